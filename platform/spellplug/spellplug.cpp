// The spell checker over hunspell: a word is known when the Russian or the English dictionary knows
// it. Hunspell objects are not safe for concurrent use, so every call is serialised; the
// dictionaries are read on the first call, not when the plug-in loads.
#include "platform/spellplug/spellcheckerinterface.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>
#include <QtDebug>

#include <hunspell.hxx>

#include <memory>
#include <vector>

namespace {

struct Dictionary {
    std::unique_ptr<Hunspell> hunspell;
    QTextCodec* codec = nullptr;  // the dictionary's own encoding
};

} // namespace

class SpellPlug : public QObject, public SpellCheckerInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SpellCheckerInterface_iid)
    Q_INTERFACES(SpellCheckerInterface)
public:
    bool check(const QString& word) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_opened)
            open();
        // Without a dictionary nothing can be judged: no word is called wrong.
        if (m_dictionaries.empty())
            return true;
        for (const Dictionary& d : m_dictionaries) {
            const QByteArray bytes = d.codec ? d.codec->fromUnicode(word) : word.toUtf8();
            if (d.hunspell->spell(bytes.toStdString()))
                return true;
        }
        return false;
    }

private:
    void open()
    {
        m_opened = true;
        QString folder = qEnvironmentVariable("ULVO_HUNSPELL_PATH");
        if (folder.isEmpty())
            folder = QStringLiteral(SPELLPLUG_DICTIONARIES);
        for (const char* name : {"ru_RU", "en_US"}) {
            const QString aff = QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".aff"));
            const QString dic = QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".dic"));
            if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile()) {
                qWarning() << "SpellPlug: no dictionary" << name << "in" << folder;
                continue;
            }
            Dictionary d;
            d.hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            d.codec = QTextCodec::codecForName(QByteArray::fromStdString(d.hunspell->get_dict_encoding()));
            m_dictionaries.push_back(std::move(d));
        }
    }

    QMutex m_mutex;
    bool m_opened = false;
    std::vector<Dictionary> m_dictionaries;
};

#include "spellplug.moc"
