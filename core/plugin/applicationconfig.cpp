// The settings file of the installation.
#include "core/plugin/applicationconfig.h"

#include "core/plugin/configdocument_p.h"
#include "core/plugin/protectedtext_p.h"
#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/stringconvert.h"
#include "core/types/timeulvo.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "runtime/environment/projectenv.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMultiMap>
#include <QSignalBlocker>
#include <QThread>

#include <libconfig.h++>

#include <memory>
#include <mutex>

using namespace ulvo::settings;

// These names are keys in the settings file. The accessors below spell out the same paths as
// literals, such as "common.organization", so a renamed section must be changed there too, and
// values stored under the old name would no longer be read.
const char* ApplicationConfig::SectionCommon = "common";
const char* ApplicationConfig::SectionPreferences = "preferences";
const char* ApplicationConfig::SectionUpdateServer = "updateServer";
const char* ApplicationConfig::SectionNetwork = "network";
const char* ApplicationConfig::SectionBugtrap = "bugtrap";
const char* ApplicationConfig::SectionTelemetry = "telemetry";
const char* ApplicationConfig::SectionMisc = "misc";
// check() writes this into a file that states another version.
const char* ApplicationConfig::currentVersion = "3.2";

namespace {

// Does not own the object: whoever published it must withdraw it before deleting it.
const ApplicationConfig* theApplicationConfig = nullptr;

// The default address of the telemetry server when the installation gives none.
const char kTelemetryAddress[] = "127.0.0.1";

QString fromCp1251(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength()); }

void warning(const QString& text)
{
    win::messageBox(nullptr, text, ApplicationConfig::tr("Warning"), MB_OK | MB_ICONWARNING);
}

// The name starts with a slash because it is appended directly to the folder. A missing file is a
// normal case and just noted, while one that cannot be opened or parsed, or that holds no array,
// is logged as critical; all of them give an empty map.
QMap<QString, QVariant> readHosts(const QString& name)
{
    const QString path = ApplicationConfig::pathAssets() + name;
    QFile file(path);
    if (!file.exists()) {
        qInfo() << "File" << path << "is not exists";
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        ulvoCritical("ApplicationConfig::readHosts") << "Can't open file" << path << "for read";
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        ulvoCritical("ApplicationConfig::readHosts") << "File:" << name << ", error:" << error.errorString();
        return {};
    }
    if (!document.isArray()) {
        ulvoCritical("ApplicationConfig::readHosts") << "File:" << name << ", contents must be array";
        return {};
    }
    // A multi-map keeps entries with equal keys: two array elements that both have the key "main"
    // give two entries, where a plain map insert would keep the last. Elements that are not
    // objects contribute nothing.
    QMultiMap<QString, QVariant> hosts;
    for (const QJsonValue& element : document.array()) {
        const QVariantMap members = element.toObject().toVariantMap();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it)
            hosts.insert(it.key(), it.value());
    }
    return hosts;
}

// A folder below the application's folder, created when missing.
QString applicationFolder(const char* name)
{
    // The path is returned even if the folder could not be created, so callers notice that when
    // they open a file in it.
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
    if (!QFileInfo(path).isDir()) {
        ulvoCritical("ApplicationConfig::pathAssets") << "Folder" << path << "is not exists";
        if (!QDir().mkpath(path))
            ulvoCritical("ApplicationConfig::pathAssets") << "Can't create folder" << path;
    }
    return path;
}

} // namespace

// Sets up an empty document and the watch without reading the file. Until restore() or check() has
// run, stringAt(), flagAt() and numberAt() throw for the settings that are missing.
ApplicationConfig::ApplicationConfig(QObject* parent)
    : QObject(parent), m_config(new libconfig::Config), m_watcher(new QFileSystemWatcher(this))
{
    m_config->setAutoConvert(true);
    // The watcher accepts existing files; for a new installation the watch begins in storeText(),
    // once the file has been written.
    if (QFileInfo::exists(pathFileName()))
        m_watcher->addPath(pathFileName());
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ApplicationConfig::onFileChanged);
}

// The watcher is a child object and goes with its parent, but the libconfig document has no other
// owner.
ApplicationConfig::~ApplicationConfig() { delete m_config; }

libconfig::Config& ApplicationConfig::config() { return *m_config; }

// Loads the file, completes it and tells whether the settings can be used. False stands for a read
// or parse error as well as for a file that was read but lacks a needed value.
bool ApplicationConfig::restore()
{
    const QString path = pathFileName();
    try {
        if (!QFileInfo::exists(path)) {
            // A new installation: the full document of defaults.
            delete m_config;
            // A new document drops the values of a file that has disappeared. It has to be given
            // the conversion option again, because that belongs to the document.
            m_config = new libconfig::Config;
            m_config->setAutoConvert(true);
        } else {
            {
                const QSignalBlocker blocker(this);
                // The mark is taken out of the file before the bytes are read, so the bytes
                // remembered in m_known match the file on disk.
                removeBOM(path);
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw libconfig::FileIOException();
            const QByteArray bytes = file.readAll();
            try {
                m_config->readString(bytes.toStdString());
            } catch (const libconfig::ParseException& e) {
                warning(tr("Parse error at %1:%2 - %3").arg(path).arg(e.getLine()).arg(QString::fromUtf8(e.getError())));
                // Leaving before check() matters: check() could store the half-read document over
                // the file the user still has to correct.
                return false;
            }
            // Remembered before check(), which may store a completed text and then replaces this
            // value with the new bytes.
            m_known = bytes;
        }
        // Adds what the file lacks, so the lookups that follow find their settings.
        check();

        // The names are needed in every case, the servers' values just when their switch is on: an
        // enabled proxy with port 0 makes the result false, a disabled one does not matter.
        bool valid = !organizationName().isEmpty() && !applicationName().isEmpty();
        if (useUpdateServer())
            valid = valid && !stringAt("updateServer.address").isEmpty() && !stringAt("updateServer.scenario").isEmpty();
        if (enabledProxyServer())
            valid = valid && !addressProxyServer().isEmpty() && portProxyServer() != 0;
        if (enabledBugtrap())
            valid = valid && !addressBugtrapServer().isEmpty() && portBugtrapServer() != 0;

        // The tray-icon switch used to be a per-user setting of the application.
        const std::unique_ptr<QSettings> old = win::openRegistrySettings(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\%1\\%2").arg(organizationName(), applicationName()));
        // The move happens once: with the registry value removed, later starts skip this block and
        // the choice in the file stays in force.
        if (old && old->contains(QStringLiteral("ShowTrace"))) {
            m_config->lookup("misc.showTracerTrayIcon") = old->value(QStringLiteral("ShowTrace"), true).toBool();
            old->remove(QStringLiteral("ShowTrace"));
            store();
        }
        return valid;
    } catch (const libconfig::FileIOException&) {
        warning(tr("I/O error while reading file <b>%1</b>").arg(path));
    } catch (const libconfig::SettingNotFoundException& e) {
        // This handler must stand before the next one, since SettingNotFoundException derives from
        // SettingException and would otherwise be reported as a wrong type.
        warning(tr("No <b>'%1'</b> setting in config file <b>%2</b>.").arg(QString::fromUtf8(e.getPath()), path));
    } catch (const libconfig::SettingException& e) {
        warning(tr("Wrong type of <b>'%1'</b> setting in config file <b>%2</b>.").arg(QString::fromUtf8(e.getPath()), path));
    }
    return false;
}

bool ApplicationConfig::check()
{
    const std::unique_ptr<QSettings> registry = win::openRegistrySettings(getPathRegistry());
    // Supplies the default for a setting that used to live in the registry: the registry value if
    // there is one, otherwise the built-in text. Without "Update/scenario" in the registry, for
    // example, the default is "client".
    auto legacy = [&registry](const char* key, const QString& fallback) {
        const QString name = QString::fromLatin1(key);
        return registry && registry->contains(name) ? registry->value(name).toString() : fallback;
    };

    bool changed = false;
    libconfig::Setting& root = m_config->getRoot();
    libconfig::Setting& version = ensureString(root, "version", QString::fromLatin1(currentVersion), changed);
    if (ulvo::settings::text(version) != QLatin1String(currentVersion)) {
        setString(version, QString::fromLatin1(currentVersion));
        changed = true;
    }
    ensureString(root, "created", TimeUlvo::currentTime().toString(QStringLiteral("yyyy.MM.dd hh:mm")), changed);

    libconfig::Setting& preferences = group(root, SectionPreferences, changed);
    ensureBool(preferences, "useHttpGate", true, changed);
    ensureBool(preferences, "useRepositoryServer", true, changed);
    ensureBool(preferences, "useUpdateServer", true, changed);
    ensureBool(preferences, "useBugtrapServer", true, changed);
    ensureBool(preferences, "useTelemetryServer", true, changed);
    ensureBool(preferences, "useOpenGL", false, changed);

    libconfig::Setting& common = group(root, SectionCommon, changed);
    ensureString(common, "organization", QStringLiteral("Norvane"), changed);
    ensureString(common, "name", legacy("Location", QStringLiteral("Тывела")), changed);
    ensureInt(common, "startUp", StartUpDefault, changed);
    group(common, "launchedProjects", changed);

    libconfig::Setting& update = group(root, SectionUpdateServer, changed);
    ensureBool(update, "enabled", true, changed);
    ensureString(update, "address", legacy("Update/src", QStringLiteral("127.0.0.1")), changed);
    ensureBool(update, "warnIfDisabled", true, changed);
    ensureString(update, "scenario", legacy("Update/scenario", QStringLiteral("client")), changed);
    ensureString(update, "support", legacy("Update/support", QStringLiteral("Contacts support team")), changed);

    libconfig::Setting& network = group(root, SectionNetwork, changed);
    libconfig::Setting& proxy = group(network, "proxyServer", changed);
    ensureBool(proxy, "enabled", false, changed);
    ensureString(proxy, "address", QString(), changed);
    ensureInt(proxy, "port", 8080, changed);
    ensureString(proxy, "user", QString(), changed);
    libconfig::Setting& password = ensureString(proxy, "password", QString(), changed);
    // A password of an older file is in clear text: sealed at once.
    const QString stored = ulvo::settings::text(password);
    // The test for an already sealed text prevents a second sealing at the next start, after which
    // one unsealing would no longer give the password.
    if (!stored.isEmpty() && !isProtectedText(stored)) {
        const QString sealed = protectText(stored);
        // An empty result means that sealing did not work; writing it would erase the stored
        // password.
        if (!sealed.isEmpty()) {
            setString(password, sealed);
            changed = true;
        }
    }

    libconfig::Setting& bugtrap = group(root, SectionBugtrap, changed);
    ensureBool(bugtrap, "enabled", false, changed);
    ensureString(bugtrap, "address", QStringLiteral("127.0.0.1"), changed);
    ensureInt(bugtrap, "port", 10050, changed);
    ensureBool(bugtrap, "startAppAfterCrash", true, changed);

    libconfig::Setting& telemetry = group(root, SectionTelemetry, changed);
    ensureBool(telemetry, "enabled", false, changed);
    ensureString(telemetry, "address", QString::fromLatin1(kTelemetryAddress), changed);
    ensureInt(telemetry, "port", 9009, changed);
    ensureBool(telemetry, "detailed", false, changed);

    libconfig::Setting& misc = group(root, SectionMisc, changed);
    ensureBool(misc, "showSplashWindow", true, changed);
    ensureBool(misc, "showMessageOnExit", false, changed);
    ensureBool(misc, "showTracerTrayIcon", false, changed);

    // The removal stands on the left so that it runs even when changed is already true; the other
    // way round, the short-circuit would skip it.
    changed = remove(common, "start") || changed;
    changed = remove(root, "storage") || changed;
    changed = remove(misc, "doBackupProjectOnExit") || changed;

    ensureBool(misc, "enabledLeakMemoryDetector", false, changed);
    // A complete file is left untouched, so an ordinary start causes neither a write nor a change
    // notice.
    if (!changed)
        return true;
    return store();
}

bool ApplicationConfig::store() { return storeText(documentText(*m_config)); }

bool ApplicationConfig::storeText(const QByteArray& bytes)
{
    const QString path = pathFileName();
    {
        // Keeps the watcher from reporting this write while it happens. A notice that arrives
        // later through the event loop is recognised in onFileChanged() by its contents.
        const QSignalBlocker blocker(m_watcher);
        // An empty text counts as a failure, so the existing settings are not replaced by an empty
        // file.
        if (bytes.isEmpty() || !writeFileAtomically(path, bytes)) {
            warning(tr("I/O error while writing file %1").arg(path));
            return false;
        }
    }
    // Set just after a successful write, because onFileChanged() takes a file with these bytes for
    // this object's own work.
    m_known = bytes;
    // The file was replaced: the watch follows the new one.
    watch(path);
    return true;
}

void ApplicationConfig::watch(const QString& path)
{
    // The path is removed and added again because a watch can stay tied to the file that was
    // replaced, or be dropped with it.
    if (m_watcher->files().contains(path))
        m_watcher->removePath(path);
    if (QFileInfo::exists(path))
        m_watcher->addPath(path);
}

// Tells the program's own writes from foreign ones by content. A changed file is loaded again and
// a deleted one is rebuilt from the settings in memory.
void ApplicationConfig::onFileChanged(const QString& path)
{
    const bool exists = QFileInfo::exists(path);
    if (exists) {
        // The watch is renewed before the comparison, so it continues even when the function
        // returns early.
        watch(path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == m_known)
            return; // what this object wrote
    }
    qInfo() << "application config file changed";
    if (exists) {
        restore();
    } else {
        // Completed and written again in full.
        check();
        // check() writes only when it had to add something; with a complete document in memory it
        // leaves the file missing, and it is stored here.
        if (!QFileInfo::exists(path))
            store();
    }
    // Sent after a failed restore() too, so receivers cannot conclude from the signal that the new
    // file was valid.
    emit configFileChanged();
}

// ---- accessors

QString ApplicationConfig::stringAt(const char* path) const { return ulvo::settings::text(m_config->lookup(path)); }

// The lookup throws if the path is missing or the value has an unsuitable type. restore() catches
// this, but other callers have to expect it.
bool ApplicationConfig::flagAt(const char* path) const { return m_config->lookup(path); }

int ApplicationConfig::numberAt(const char* path) const { return m_config->lookup(path); }

bool ApplicationConfig::preference(const char* name) const
{
    const std::string path = std::string(SectionPreferences) + "." + name;
    // A missing preference counts as switched on, so this also works on a document that check()
    // has not completed yet.
    return !m_config->exists(path) || static_cast<bool>(m_config->lookup(path));
}

QString ApplicationConfig::version() const { return stringAt("version"); }
QString ApplicationConfig::created() const { return stringAt("created"); }
bool ApplicationConfig::useHttpGate() const { return preference("useHttpGate"); }
bool ApplicationConfig::useRepositoryServer() const { return preference("useRepositoryServer"); }
bool ApplicationConfig::useUpdateServer() const { return preference("useUpdateServer"); }
bool ApplicationConfig::useBugtrapServer() const { return preference("useBugtrapServer"); }
bool ApplicationConfig::useTelemetryServer() const { return preference("useTelemetryServer"); }
// Does not go through preference(), which would answer true for a missing entry, whereas the
// default of this setting is false.
bool ApplicationConfig::useOpegGL() const { return flagAt("preferences.useOpenGL"); }
QString ApplicationConfig::organizationName() const { return stringAt("common.organization"); }
QString ApplicationConfig::applicationName() const { return stringAt("common.name"); }

ApplicationConfig::StartUp ApplicationConfig::startUp() const { return StartUp(numberAt("common.startUp")); }

// Changes the document in memory; the file follows with the next store(). The setting must exist
// already, as lookup() does not create it.
void ApplicationConfig::setStartUp(StartUp startUp) { m_config->lookup("common.startUp") = int(startUp); }

QStringList ApplicationConfig::launchedProjects() const
{
    QStringList paths;
    if (!m_config->exists("common.launchedProjects"))
        return paths;
    const libconfig::Setting& projects = m_config->lookup("common.launchedProjects");
    for (int i = 0; i < projects.getLength(); ++i) {
        // Entries that are not strings are skipped, so a hand-edited list does not raise a type
        // error.
        if (projects[i].getType() == libconfig::Setting::TypeString)
            paths << QDir::toNativeSeparators(ulvo::settings::text(projects[i]));
    }
    return paths;
}

// Replaces the whole list in memory; store() is needed to write it.
void ApplicationConfig::setLaunchedProjects(const QStringList& paths)
{
    bool changed = false;
    libconfig::Setting& projects = group(m_config->lookup(SectionCommon), "launchedProjects", changed);
    // The first entry is removed until none is left, because the others move up each time. The
    // unsigned literal selects the overload that takes an index; a plain 0 could also mean a null
    // name.
    while (projects.getLength() > 0)
        projects.remove(0u);
    // Members of a libconfig group need distinct names, so the paths are numbered: file0, file1
    // and so on. The reader goes by position and ignores the names.
    for (int i = 0; i < paths.size(); ++i)
        setString(projects.add(QStringLiteral("file%1").arg(i).toStdString(), libconfig::Setting::TypeString), paths[i]);
}

bool ApplicationConfig::enabledUpdateServer() const { return flagAt("updateServer.enabled"); }

// Reduces the setting to the bare host, with its port if given, by taking off an http scheme and a
// closing "/update". Other schemes, or a path with a slash after "update", are left as they are.
QString ApplicationConfig::addressUpdateServer() const
{
    QString address = stringAt("updateServer.address");
    if (!address.isEmpty() && address.startsWith(QLatin1String("http://")))
        address.remove(QStringLiteral("http://"));
    if (address.endsWith(QLatin1String("/update")))
        address.remove(QStringLiteral("/update"));
    return address;
}

bool ApplicationConfig::enableWarningIfDisabled() const { return flagAt("updateServer.warnIfDisabled"); }
QString ApplicationConfig::scenarioUpdateServer() const { return stringAt("updateServer.scenario"); }
QString ApplicationConfig::supportUpdateServer() const { return stringAt("updateServer.support"); }
bool ApplicationConfig::enabledProxyServer() const { return flagAt("network.proxyServer.enabled"); }
QString ApplicationConfig::addressProxyServer() const { return stringAt("network.proxyServer.address"); }
int ApplicationConfig::portProxyServer() const { return numberAt("network.proxyServer.port"); }
QString ApplicationConfig::userProxyServer() const { return stringAt("network.proxyServer.user"); }

QString ApplicationConfig::passwordProxyServer() const
{
    // A text that cannot be unsealed gives an empty password, which a caller cannot tell from one
    // that was never set.
    return unprotectText(stringAt("network.proxyServer.password")).value_or(QString());
}

bool ApplicationConfig::enabledBugtrap() const { return flagAt("bugtrap.enabled"); }
QString ApplicationConfig::addressBugtrapServer() const { return stringAt("bugtrap.address"); }
int ApplicationConfig::portBugtrapServer() const { return numberAt("bugtrap.port"); }
bool ApplicationConfig::startAppAfterCrash() const { return flagAt("bugtrap.startAppAfterCrash"); }
bool ApplicationConfig::enabledCollectionTelemetry() const { return flagAt("telemetry.enabled"); }
QString ApplicationConfig::addressTelemetryServer() const { return stringAt("telemetry.address"); }
int ApplicationConfig::portTelemetryServer() const { return numberAt("telemetry.port"); }
bool ApplicationConfig::detailedTelemetry() const { return flagAt("telemetry.detailed"); }
bool ApplicationConfig::showSplashWindow() const { return flagAt("misc.showSplashWindow"); }
bool ApplicationConfig::showMessageOnExit() const { return flagAt("misc.showMessageOnExit"); }
bool ApplicationConfig::showTracerTrayIcon() const { return flagAt("misc.showTracerTrayIcon"); }

// ---- host lists and paths

QMap<QString, QVariant> ApplicationConfig::dataserverHosts() { return readHosts(QStringLiteral("/DataServerHosts.json")); }
// The file is read on each call, so edits to it show without a restart, at the price of disk
// access each time.
QMap<QString, QVariant> ApplicationConfig::integrateserverHosts() { return readHosts(QStringLiteral("/IntegrateServerHosts.json")); }
QMap<QString, QVariant> ApplicationConfig::repositoryHosts() { return readHosts(QStringLiteral("/RepositoryHosts.json")); }
QMap<QString, QVariant> ApplicationConfig::httpgateHosts() { return readHosts(QStringLiteral("/HttpGateHosts.json")); }

QString ApplicationConfig::pathFileName()
{
    // Reading, writing and watching all use this exact string; watch() compares it with the
    // watcher's list, so the form of its separators must stay the same.
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator() + QStringLiteral("app.cfg");
}

QString ApplicationConfig::pathAssets() { return applicationFolder("assets"); }

// Calling this can create the folder, unlike pathFileName(), which just builds a name.
QString ApplicationConfig::pathLogs() { return applicationFolder("logs"); }

// ---- free functions

QString getPathRegistry() { return QStringLiteral("HKEY_CURRENT_USER\\") + fromCp1251(GetPathRegistry()); }

QString getPathRegistrySolution() { return QStringLiteral("HKEY_CURRENT_USER\\") + fromCp1251(solution::GetPathRegistry()); }

QString getPathRegistryProject() { return QStringLiteral("HKEY_CURRENT_USER\\") + fromCp1251(project::GetPathRegistry()); }

void setApplicationConfig(const ApplicationConfig* config)
{
    // The condition holds for publishing when nothing is published and for withdrawing when
    // something is. Replacing one object by another therefore takes a call with null first.
    ULVO_ASSERT(bool(config) != bool(theApplicationConfig), "setApplicationConfig");
    theApplicationConfig = config;
}

bool hasApplicationConfig() { return theApplicationConfig != nullptr; }

// A holder that goes away gives up its share, so the settings do not outlive the last one.
OwnApplicationConfig::~OwnApplicationConfig() { withdraw(); }

namespace {
// The devices' own settings while one of them keeps them published.
std::mutex g_ownSettingsMutex;
// A weak reference lets a later device join the existing settings without keeping them alive;
// their lifetime depends on the holders alone.
std::weak_ptr<ApplicationConfig> g_ownSettings;
} // namespace

// Joins the settings that other devices share, or creates and publishes them if there are none.
// When the application has published its own, m_config stays empty and withdraw() has nothing to
// undo. The lock covers the whole sequence, so two devices on different threads cannot both create
// an object.
void OwnApplicationConfig::publishIfNone(Source source, const char* who)
{
    std::lock_guard<std::mutex> hold(g_ownSettingsMutex);
    if (m_config)
        return;
    // Must come before the test for a published object, which is true for shared settings as well.
    // In the other order a second device would take no share, and the settings would vanish when
    // the first one withdrew.
    if (std::shared_ptr<ApplicationConfig> shared = g_ownSettings.lock()) {
        m_config = std::move(shared);
        return;
    }
    if (hasApplicationConfig())
        return;
    // The last device to withdraw them may live on another thread than the one that made them
    // (the condition map's device thread, the GUI thread): they go on their own thread's loop.
    m_config = std::shared_ptr<ApplicationConfig>(new ApplicationConfig, [](ApplicationConfig* config) {
        if (config->thread() == QThread::currentThread())
            delete config;
        else
            config->deleteLater();
    });
    // Incomplete settings are still published, with a warning, so the device can go on with the
    // values that are there.
    if (source == Source::SettingsFile && !m_config->restore())
        ulvoWarning(who) << "the application settings" << ApplicationConfig::pathFileName() << "are incomplete";
    setApplicationConfig(m_config.get());
    g_ownSettings = m_config;
}

void OwnApplicationConfig::withdraw()
{
    std::lock_guard<std::mutex> hold(g_ownSettingsMutex);
    if (!m_config)
        return;
    // A count of one means that this is the last holder. publishIfNone() takes its shares under
    // the same mutex, so none can be added between this test and the reset. The global pointer is
    // cleared first, before the object it points to is destroyed.
    if (m_config.use_count() == 1)
        setApplicationConfig(nullptr);
    m_config.reset();
}

// Settings must have been published before this is called; hasApplicationConfig() tells whether
// they are. The reference is good until they are withdrawn, so it should not be kept beyond that.
const ApplicationConfig& applicationConfig()
{
    ULVO_ASSERT(theApplicationConfig, "applicationConfig");
    return *theApplicationConfig;
}
