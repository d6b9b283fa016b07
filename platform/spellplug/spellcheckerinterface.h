#pragma once
// The spell checker's interface: the root object of the plug-in SpellPlug.so offers it under the
// Qt interface id below (found with qobject_cast). Its first operation is the only one the loader
// calls: a word in, true when the word is known.
//
// Threads: check may be called from any thread; the plug-in serialises the calls.
#include <QObject>
#include <QString>

class SpellCheckerInterface {
public:
    virtual ~SpellCheckerInterface() = default;
    virtual bool check(const QString& word) = 0;
};

#define SpellCheckerInterface_iid "org.ulvo.tyvela.spellchecker"
Q_DECLARE_INTERFACE(SpellCheckerInterface, SpellCheckerInterface_iid)
