#pragma once
// Option strings of records and command lines: each option is a slash, a name and optionally an
// equals sign and a value, as in "/period_polling=1000 /trace". Options parses such a string into
// a map of names to values (kept in ascending name order) and writes the map back.
//
// Names are made of "_", digits, Latin and Cyrillic letters. A value given after "=" may be put in
// double quotation marks (kept when it holds blanks); reading folds each run of blanks into one
// space. Only ASCII blanks before a "/" start another option: after another blank (a no-break
// space, say) the "/" and what follows belong to the value. An option that could not be written
// so that it reads back as itself alone (a name of other characters, a value holding a line break
// or a blank followed by "/", which would cut it short or start another option) is refused by
// setOption and left out by toString, each with a critical log line: text from outside can never
// add options of its own.
#include "core/ulvocore_api.h"

#include <QLatin1String>
#include <QMap>
#include <QMetaType>
#include <QString>

class ULVOCORE_API Options : public QMap<QString, QString> {
public:
    Options() = default;
    Options(const QString& text);
    Options& operator=(const QString& text);

    bool operator==(const Options& other) const { return QMap<QString, QString>::operator==(other); }
    bool operator!=(const Options& other) const { return !(*this == other); }

    static Options fromString(const QString& text);
    QString toString() const;

    bool hasOption(const QString& name) const { return contains(name); }
    bool hasOption(QLatin1String name) const { return hasOption(QString(name)); }
    QString option(const QString& name) const { return value(name); }
    QString option(QLatin1String name) const { return option(QString(name)); }
    // False, with the set unchanged, when the option would not read back as itself.
    bool setOption(const QString& name, const QString& value);
    bool setOption(QLatin1String name, const QString& value) { return setOption(QString(name), value); }
    void removeOption(const QString& name) { remove(name); }
    void removeOption(QLatin1String name) { removeOption(QString(name)); }
};

Q_DECLARE_METATYPE(Options)
