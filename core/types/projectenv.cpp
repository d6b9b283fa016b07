#include "core/types/projectenv.h"

#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "platform/mfc/cstring.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"

#include <QDir>

#include <exception>
#include <map>

namespace {

QString decode(const char* text) { return TextCodecWindows1251::instance()->toUnicode(text, -1); }

QString decode(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength()); }

QString& projectFileName()
{
    static QString name;
    return name;
}

} // namespace

namespace project {

QString getServerAddress() { return decode(GetServerHost()); }

QString getIntegrateServerAddress() { return decode(GetIServerHost()); }

unsigned int getServerPort() { return GetServerPort(); }

QMap<QString, QString> getAddressAliases()
{
    std::map<CString, CString> aliases;
    GetAlias(aliases);
    QMap<QString, QString> result;
    for (const auto& [alias, text] : aliases)
        result.insert(decode(alias), decode(text));
    return result;
}

QString getProjectPath()
{
    const QString path = decode(GetPath());
    if (path.isEmpty()) {
        ulvoCritical("project::getProjectPath") << "The project folder is empty";
        return QString();
    }
    return QDir::toNativeSeparators(path);
}

const QString& getProjectFileName() { return projectFileName(); }

void setProjectFileName(const QString& name)
{
    projectFileName() = name;
    if (name.isEmpty())
        return;
    const QByteArray path = TextCodecWindows1251::instance()->fromUnicode(name);
    try {
        SetPath(path.constData());
    } catch (const std::exception& e) {
        ulvoCritical("project::setProjectFileName") << "The project" << name << "is not read:" << e.what();
    } catch (...) {
        ulvoCritical("project::setProjectFileName") << "The project" << name << "is not read";
    }
}

} // namespace project
