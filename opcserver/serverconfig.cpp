/*
 * Keeps the settings as one libconfig tree in memory and moves it between that tree and a file
 * named after the running executable. open() first writes a default file if none exists, then in
 * either case reads the file back, repairs the tree and only then makes it current. The getters
 * and setPathProject() touch the tree alone, so a changed path reaches the disk only through
 * save(). Since open() replaces the whole tree, a path has to be set after it.
 */
#include "opcserver/serverconfig.h"

#include "core/types/timeulvo.h"
#include "platform/win/replacefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <libconfig.h++>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char kVersion[] = "1.0";

QString programFolder() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2); }

QString programBaseName()
{
    // Cuts at the first dot, not the last: an executable "server.x.bin" gives "server".
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).fileName().section(QLatin1Char('.'), 0, 0);
}

std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

} // namespace

ServerConfig::ServerConfig() : m_config(std::make_unique<libconfig::Config>()) {}

ServerConfig::~ServerConfig() = default;

QString ServerConfig::fileName()
{
    // An unset and an empty variable are treated alike. With ULVO_APPDATA=/var/data and an
    // executable "server.bin" the result is "/var/data/server.cfg".
    const QByteArray root = qgetenv("ULVO_APPDATA");
    const QString folder = root.isEmpty() ? programFolder() : QFile::decodeName(root);
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + programBaseName() + QStringLiteral(".cfg"));
}

bool ServerConfig::open()
{
    const QString path = fileName();
    if (!QFileInfo::exists(path)) {
        m_config = std::make_unique<libconfig::Config>();
        libconfig::Setting& root = m_config->getRoot();
        root.add("version", libconfig::Setting::TypeString) = kVersion;
        root.add("created", libconfig::Setting::TypeString) =
            TimeUlvo::currentTime().toString(QStringLiteral("yyyy.MM.dd hh:mm")).toStdString();
        root.add("common", libconfig::Setting::TypeGroup).add("pathProject", libconfig::Setting::TypeString) = "";
        if (!save()) {
            qCritical().noquote() << QStringLiteral("Can't create config file %1").arg(path);
            return false;
        }
    }
    // Parsed into a separate tree, so a failure in any branch below leaves m_config as it was.
    auto config = std::make_unique<libconfig::Config>();
    try {
        config->readFile(local(path).c_str());
        // A missing version throws here and open() fails, whereas a string that differs from
        // kVersion is overwritten in memory.
        const std::string version = config->lookup("version");
        if (version != kVersion)
            config->lookup("version") = kVersion;
        libconfig::Setting& root = config->getRoot();
        if (!root.exists("common") || !root["common"].isGroup()) {
            // libconfig refuses to add a name that already exists, so a "common" of another type
            // has to go first.
            if (root.exists("common"))
                root.remove("common");
            root.add("common", libconfig::Setting::TypeGroup);
        }
        libconfig::Setting& common = root["common"];
        if (!common.exists("pathProject"))
            common.add("pathProject", libconfig::Setting::TypeString) = "";
        else if (common["pathProject"].getType() != libconfig::Setting::TypeString) {
            // Removed and added again because a setting keeps its type; a number here becomes an
            // empty string.
            common.remove("pathProject");
            common.add("pathProject", libconfig::Setting::TypeString) = "";
        }
    } catch (const libconfig::FileIOException&) {
        qCritical().noquote() << QStringLiteral("I/O error while reading file %1").arg(path);
        return false;
    } catch (const libconfig::ParseException& e) {
        qCritical().noquote() << QStringLiteral("Parse error at %1:%2 - %3")
                                     .arg(QString::fromUtf8(e.getFile() ? e.getFile() : ""))
                                     .arg(e.getLine())
                                     .arg(QString::fromUtf8(e.getError()));
        return false;
    } catch (const libconfig::SettingNotFoundException& e) {
        qCritical().noquote() << QStringLiteral("No '%1' setting in config file %2.").arg(QString::fromUtf8(e.getPath()), path);
        return false;
    } catch (const libconfig::SettingTypeException& e) {
        qCritical().noquote() << QStringLiteral("No '%1' setting in config file %2.").arg(QString::fromUtf8(e.getPath()), path);
        return false;
    }
    // Reached only when the read and all repairs succeeded. The repairs stay in memory until
    // save().
    m_config = std::move(config);
    return true;
}

bool ServerConfig::save()
{
    const QString path = fileName();
    // libconfig writes to a stream; the text is made in memory and the file replaced whole.
    char* text = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    bool ok = memory != nullptr;
    if (ok) {
        try {
            m_config->write(memory);
        } catch (...) {
            // Caught here so that the stream is still closed and the buffer freed below.
            ok = false;
        }
        // Closing flushes the stream; text and size are dependable only after this, and the buffer
        // then belongs to this function.
        std::fclose(memory);
    }
    ok = ok && QDir().mkpath(QFileInfo(path).absolutePath());
    ok = ok && win::replaceFile(local(path), std::string_view(text, size));
    std::free(text);
    if (!ok)
        qCritical().noquote() << QStringLiteral("I/O error while writing file %1").arg(path);
    return ok;
}

QString ServerConfig::pathProject() const
{
    try {
        // The lookup throws when the setting is absent, as in a tree that was never opened, and
        // the cast throws when it is no string; both give a null QString.
        return QString::fromUtf8(static_cast<const char*>(m_config->lookup("common.pathProject")));
    } catch (...) {
        return {};
    }
}

void ServerConfig::setPathProject(const QString& path)
{
    try {
        libconfig::Setting& root = m_config->getRoot();
        if (!root.exists("common"))
            root.add("common", libconfig::Setting::TypeGroup);
        libconfig::Setting& common = root["common"];
        if (!common.exists("pathProject"))
            common.add("pathProject", libconfig::Setting::TypeString);
        common["pathProject"] = path.toUtf8().toStdString();
    } catch (...) {
    }
}

QString ServerConfig::version() const
{
    try {
        return QString::fromUtf8(static_cast<const char*>(m_config->lookup("version")));
    } catch (...) {
        return {};
    }
}
