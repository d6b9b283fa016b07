#pragma once
// ApplicationConfig: the settings file of an installation, "app.cfg" beside the programs (a
// libconfig document, UTF-8 texts): the application's name and organisation, the optional
// network services (update server, proxy, crash-report server, telemetry), user preferences, the
// recently launched projects and a few display switches. Reading completes missing settings with
// their defaults and upgrades older files (writing the file only when something changed); the
// file is watched and re-read when another program changes it. One instance per process is
// published as the process-wide application settings (setApplicationConfig).
//
// The proxy password is kept sealed for the current user (see protectedtext_p.h); a clear-text
// password found in the file is sealed and written back when the file is read.
//
// Also here: the host lists of the assets folder and the registry paths of the application, the
// current solution and the current project.
//
// Used from the GUI thread. Failures to read or write the file are shown in a warning box (the
// message-box service) and answered false.
#include "core/ulvocore_api.h"

#include <memory>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class QFileSystemWatcher;
namespace libconfig {
class Config;
}

class ULVOCORE_API ApplicationConfig : public QObject {
    Q_OBJECT
public:
    // What the application shows when it starts (common.startUp).
    enum StartUp : int {
        StartUpDefault = 0,     // its start page
        StartUpLastProject = 1, // the project it ran last
    };
    Q_ENUM(StartUp)

    static const char* SectionCommon;       // "common"
    static const char* SectionPreferences;  // "preferences"
    static const char* SectionUpdateServer; // "updateServer"
    static const char* SectionNetwork;      // "network"
    static const char* SectionBugtrap;      // "bugtrap"
    static const char* SectionTelemetry;    // "telemetry"
    static const char* SectionMisc;         // "misc"
    static const char* currentVersion;      // "3.2"

    // The empty document, with pathFileName() watched. The file is not read.
    explicit ApplicationConfig(QObject* parent = nullptr);
    ~ApplicationConfig() override;

    // Reads pathFileName() (a missing file is a new installation: the full document of defaults
    // is written), completes it and answers whether the settings are usable: organisation and
    // name set, and address settings of the enabled services filled in.
    bool restore();
    // Writes the document to pathFileName().
    bool store();

    libconfig::Config& config();

    // Accessors: each reads its setting at the call; a setting that is missing raises
    // libconfig::SettingNotFoundException (after restore() none is missing), except the use...
    // preferences, which answer true then.
    QString version() const;
    QString created() const;
    bool useHttpGate() const;
    bool useRepositoryServer() const;
    bool useUpdateServer() const;
    bool useBugtrapServer() const;
    bool useTelemetryServer() const;
    bool useOpegGL() const;
    QString organizationName() const;
    QString applicationName() const;
    StartUp startUp() const;
    void setStartUp(StartUp startUp);
    // Project file paths in list order, with native separators; empty when the group is missing.
    QStringList launchedProjects() const;
    void setLaunchedProjects(const QStringList& paths);
    bool enabledUpdateServer() const;
    // The address without "http://" and without a final "/update".
    QString addressUpdateServer() const;
    bool enableWarningIfDisabled() const;
    QString scenarioUpdateServer() const;
    QString supportUpdateServer() const;
    bool enabledProxyServer() const;
    QString addressProxyServer() const;
    int portProxyServer() const;
    QString userProxyServer() const;
    // The clear text; empty when the stored form cannot be opened (logged).
    QString passwordProxyServer() const;
    bool enabledBugtrap() const;
    QString addressBugtrapServer() const;
    int portBugtrapServer() const;
    bool startAppAfterCrash() const;
    bool enabledCollectionTelemetry() const;
    QString addressTelemetryServer() const;
    int portTelemetryServer() const;
    bool detailedTelemetry() const;
    bool showSplashWindow() const;
    bool showMessageOnExit() const;
    bool showTracerTrayIcon() const;

    // Alias to server ("address:port" for the data and integration servers, the address for the
    // repository and web servers), from the JSON arrays of objects in the assets folder; an alias
    // given twice gives two entries. Empty when the file is missing or unusable (logged).
    static QMap<QString, QVariant> dataserverHosts();
    static QMap<QString, QVariant> integrateserverHosts();
    static QMap<QString, QVariant> repositoryHosts();
    static QMap<QString, QVariant> httpgateHosts();

    // "<application folder>/app.cfg" with native separators.
    static QString pathFileName();
    // "<application folder>/assets" and ".../logs", created when missing.
    static QString pathAssets();
    static QString pathLogs();

signals:
    // The file was changed by another program and read again.
    void configFileChanged();

private:
    bool check();
    void onFileChanged(const QString& path);
    void watch(const QString& path);
    bool storeText(const QByteArray& bytes);
    QString stringAt(const char* path) const;
    bool flagAt(const char* path) const;
    int numberAt(const char* path) const;
    bool preference(const char* name) const;

    libconfig::Config* m_config;
    QFileSystemWatcher* m_watcher;
    // The file's bytes as last read or written here: a change notice for these bytes is our own.
    QByteArray m_known;
};

// "HKEY_CURRENT_USER\" and the registry path of the application, the current solution or the
// current project.
ULVOCORE_API QString getPathRegistry();
ULVOCORE_API QString getPathRegistrySolution();
ULVOCORE_API QString getPathRegistryProject();

// Publishes the process-wide settings (from none to one, or back to none).
ULVOCORE_API void setApplicationConfig(const ApplicationConfig* config);
// The published settings; calling it while none is published stops the process.
ULVOCORE_API const ApplicationConfig& applicationConfig();
// Whether settings are published (a device that needs them publishes its own when its host has
// none).
ULVOCORE_API bool hasApplicationConfig();

// Settings a device publishes for itself while its host has none (a service host, a test), and
// withdraws at its close or, at the latest, when it ends. Devices of one host share them: a device
// that finds another's own settings published keeps them too, and they are withdrawn when the last
// of them withdraws (a tool closed first must not take them from the tools still open).
class ULVOCORE_API OwnApplicationConfig {
public:
    enum class Source { Defaults, SettingsFile };
    OwnApplicationConfig() = default;
    ~OwnApplicationConfig();
    OwnApplicationConfig(const OwnApplicationConfig&) = delete;
    OwnApplicationConfig& operator=(const OwnApplicationConfig&) = delete;
    // Publishes settings of its own unless some are published: the defaults, or those read from
    // the settings file (one that reads incomplete is warned of in the name of `who`).
    void publishIfNone(Source source, const char* who);
    // Withdraws what it published, if anything.
    void withdraw();

private:
    std::shared_ptr<ApplicationConfig> m_config;
};
