#pragma once
// ProjectConfig: the project file ("*.tyvproj", a libconfig document, UTF-8 texts). It names the
// project and the kind of station it serves (client, registration server, configuration server),
// where the station's servers are (local data server, host data server, integration server, web
// server, repository), where the project's storage lies, the backup rule, the last run's start
// and stop, and the limits of the mimic-scheme scene. It creates new project files, reads and
// upgrades existing ones (every failure shown to the user), writes them back, re-reads the file
// 2 s after the last outside change, and describes the last run in one line.
//
// Used from the GUI thread. Boxes go through the message-box service.
#include "core/ulvocore_api.h"
// The meta-object compiler cannot read the C++20 library headers the time types bring in.
#ifndef Q_MOC_RUN
#include "core/types/timeulvo.h"
#endif

#include <QColor>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;
namespace libconfig {
class Config;
}

class ULVOCORE_API ProjectConfig : public QObject {
    Q_OBJECT
public:
    enum TypeProject : int {
        TypeProjectClient = 0,
        TypeProjectServerRegistration = 1,
        TypeProjectServerConfiguration = 2,
        TypeProjectUnknown = -1,
    };
    Q_ENUM(TypeProject)

    enum RuleBackup : int {
        NoRequiredBackup = 0,
        MakeBackupOnExit = 1,
        AskAboutToBackup = 2,
    };
    Q_ENUM(RuleBackup)

    static const char* SectionCommon;     // "common"
    static const char* SectionNetwork;    // "network"
    static const char* SectionStorage;    // "storage"
    static const char* SectionMnemoscheme; // "mnemoscheme"
    static const char* currentVersion;    // "3.3.1"
    static const double mnemoschemeSceneMinimalWidthDefault;  // 850
    static const double mnemoschemeSceneMaximalWidthDefault;  // 17000
    static const double mnemoschemeSceneMinimalHeightDefault; // 480
    static const double mnemoschemeSceneMaximalHeightDefault; // 9600
    static const QColor mnemoschemeSceneColorBackgroundDefault; // (192, 192, 192)

    // Neither reads the file.
    explicit ProjectConfig(QObject* parent = nullptr);
    explicit ProjectConfig(const QString& path, QObject* parent = nullptr);
    ~ProjectConfig() override;

    const QString& pathFile() const { return m_path; }
    // The path must end with ".tyvproj" (any case); the new path is watched.
    void setPathFile(const QString& path);

    // A new document with the settings of a new project (the storage folder "Storage" beside the
    // application's folder is created). Nothing is written.
    bool create();
    // Reads the file, upgrades it (writing it when it changed) and answers whether it is complete
    // (or `accept`). Every failure is shown in a box and answered false.
    bool restore(bool accept = false);
    // Writes the document; false (and a box) on failure, false without a path.
    bool store();

    libconfig::Config& config();

    // Accessors read or write their setting at the call; a missing setting raises
    // libconfig::SettingNotFoundException, except where said.
    QString version() const;
    QString created() const;
    // Local time stored as "dd.MM.yyyy hh:mm:ss"; the zero time when missing.
    TimeUlvo timeStart() const;
    void setTimeStart(const TimeUlvo& time);
    TimeUlvo timeStop() const;
    void setTimeStop(const TimeUlvo& time);
    // `time` less timeStart().
    TimeUlvoSpan timeSpanAtStart(const TimeUlvo& time) const;

    QString name() const;
    void setName(const QString& name);
    QString typeProjectString() const;
    void setType(TypeProject type);
    // By common.type, case ignored: "client", else "server_configuration", else
    // "server_registration" found in it; TypeProjectUnknown otherwise.
    TypeProject typeProject() const;
    bool isTypeProjectClient() const { return typeProject() == TypeProjectClient; }
    bool isTypeProjectServerRegistration() const { return typeProject() == TypeProjectServerRegistration; }
    bool isTypeProjectServerConfiguration() const { return typeProject() == TypeProjectServerConfiguration; }
    static QString typeProjectString(TypeProject type);

    int idStation() const;
    void setIdStation(int id);
    RuleBackup ruleBackup() const;
    void setRuleBackup(RuleBackup rule);
    bool isNoRequiredBackup() const { return ruleBackup() == NoRequiredBackup; }
    bool isMakeBackupOnExit() const { return ruleBackup() == MakeBackupOnExit; }
    bool isAskAboutToBackup() const { return ruleBackup() == AskAboutToBackup; }

    QString addressLocalServer() const;
    void setAddressLocalServer(const QString& address);
    int portLocalServer() const;
    void setPortLocalServer(int port);
    QString addressHostServer() const;
    void setAddressHostServer(const QString& address);
    int portHostServer() const;
    void setPortHostServer(int port);
    // Empty and 10003 when missing; the setters add what is missing.
    QString addressIntegrationServer() const;
    void setAddressIntegrationServer(const QString& address);
    int portIntegrationServer() const;
    void setPortIntegrationServer(int port);
    bool useIntegrationServer() const { return !addressIntegrationServer().isEmpty(); }
    QString addressHttpGate() const;
    void setAddressHttpGate(const QString& address);
    QString addressRepositoryServer() const;
    void setAddressRepositoryServer(const QString& address);
    QString pathStorage() const;
    void setPathStorage(const QString& path);

    // The alias of the server among the host lists of the application settings, or the
    // server's own text ("address:port", or the address) when no alias names it.
    QString aliasHostServer() const;
    QString aliasIntegrationServer() const;
    QString aliasRepositoryServer() const;
    QString aliasHttpGate() const;
    // The alias, and " ( address:port )" when the alias is another text.
    QString fullAddressHostServer() const;
    QString fullAddressIntegrationServer() const;

    // "Was launched ... | now works", "... | worked 2 hour(s)", ... ; empty before a first run.
    QString projectDescription(bool running) const;

    QColor mnemoschemeSceneColorBackground() const;
    void setMnemoschemeSceneColorBackground(const QColor& color);
    int mnemoschemeSceneMinimalWidth() const;
    int mnemoschemeSceneMaximalWidth() const;
    int mnemoschemeSceneMinimalHeight() const;
    int mnemoschemeSceneMaximalHeight() const;
    // Widths are kept within 320 ... 17000 and heights within 240 ... 9600; a change is signalled.
    void setMnemoschemeSceneMinimalWidth(int width);
    void setMnemoschemeSceneMaximalWidth(int width);
    void setMnemoschemeSceneMinimalHeight(int height);
    void setMnemoschemeSceneMaximalHeight(int height);

    static QString suffixFileProject();     // "tyvproj"
    static QString suffixFileProjectX();    // "tyvprojx", the packed project
    static QString dotSuffixFileProject();  // ".tyvproj"
    static QString dotSuffixFileProjectX(); // ".tyvprojx"
    static QString mimeProject();           // "application/vnd.ulvo.tyvela.project/tyvproj"
    static QString mimeProjectX();          // "application/vnd.ulvo.tyvela.project/tyvprojx"

signals:
    // The file was changed by another program and read again.
    void projectFileChanged();
    void mnemoschemeSceneMinimalWidthChanged();
    void mnemoschemeSceneMaximalWidthChanged();
    void mnemoschemeSceneMinimalHeightChanged();
    void mnemoschemeSceneMaximalHeightChanged();

private:
    void onFileChanged(const QString& path);
    void onSettled();
    void watch();
    QString stringAt(const char* path) const;
    int numberAt(const char* path) const;
    void setStringAt(const char* path, const QString& value);
    void setNumberAt(const char* path, int value);
    void setScene(const char* key, int value, int lowest, int highest, void (ProjectConfig::*changed)());
    TimeUlvo timeAt(const char* key) const;
    void setTimeAt(const char* key, const TimeUlvo& time);

    QString m_path;
    libconfig::Config* m_config;
    QFileSystemWatcher* m_watcher;
    QTimer* m_settle;
    // The file's bytes as last read or written here: a change notice for these bytes is our own.
    QByteArray m_known;
};
