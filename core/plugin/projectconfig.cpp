// The project file.
#include "core/plugin/projectconfig.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/configdocument_p.h"
#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSignalBlocker>
#include <QTimer>

#include <libconfig.h++>

#include <algorithm>
#include <memory>

using namespace ulvo::settings;

const char* ProjectConfig::SectionCommon = "common";
const char* ProjectConfig::SectionNetwork = "network";
const char* ProjectConfig::SectionStorage = "storage";
const char* ProjectConfig::SectionMnemoscheme = "mnemoscheme";
const char* ProjectConfig::currentVersion = "3.3.1";
const double ProjectConfig::mnemoschemeSceneMinimalWidthDefault = 850.0;
const double ProjectConfig::mnemoschemeSceneMaximalWidthDefault = 17000.0;
const double ProjectConfig::mnemoschemeSceneMinimalHeightDefault = 480.0;
const double ProjectConfig::mnemoschemeSceneMaximalHeightDefault = 9600.0;
const QColor ProjectConfig::mnemoschemeSceneColorBackgroundDefault = QColor(192, 192, 192);

namespace {

const char kTimeFormat[] = "dd.MM.yyyy hh:mm:ss";
constexpr int kSettleMs = 2000;
constexpr int kIntegrationPort = 10003;

QString title() { return QCoreApplication::applicationName(); }

void criticalBox(const QString& text) { win::messageBox(nullptr, text, title(), MB_OK | MB_ICONERROR); }

void warningBox(const QString& text) { win::messageBox(nullptr, text, title(), MB_OK | MB_ICONWARNING); }

libconfig::Config* newDocument()
{
    auto* config = new libconfig::Config;
    config->setAutoConvert(true);
    return config;
}

ProjectConfig::TypeProject typeOf(const QString& type)
{
    if (type.contains(QLatin1String("client"), Qt::CaseInsensitive))
        return ProjectConfig::TypeProjectClient;
    if (type.contains(QLatin1String("server_configuration"), Qt::CaseInsensitive))
        return ProjectConfig::TypeProjectServerConfiguration;
    if (type.contains(QLatin1String("server_registration"), Qt::CaseInsensitive))
        return ProjectConfig::TypeProjectServerRegistration;
    return ProjectConfig::TypeProjectUnknown;
}

QString aliasOf(const QMap<QString, QVariant>& hosts, const QString& server)
{
    for (auto it = hosts.constBegin(); it != hosts.constEnd(); ++it)
        if (it.value().toString() == server)
            return it.key();
    return server;
}

// The storage folder of a new project: "Storage" beside the application's folder.
QString newStorageFolder()
{
    QDir folder(QCoreApplication::applicationDirPath());
    folder.cdUp();
    const QString path = QDir::toNativeSeparators(folder.absolutePath()) + QDir::separator() + QStringLiteral("Storage");
    if (!QDir().mkpath(path))
        ulvoCritical("ProjectConfig::create") << "Can't create folder" << path;
    return path;
}

// Completes and checks a document just read; answers whether it changed. `valid` tells whether
// every setting a project needs is there.
bool upgrade(libconfig::Config& doc, bool& valid)
{
    bool changed = false;
    libconfig::Setting& root = doc.getRoot();
    libconfig::Setting& version = ensureString(root, "version", QString::fromLatin1(ProjectConfig::currentVersion), changed);
    if (text(version) != QLatin1String(ProjectConfig::currentVersion)) {
        setString(version, QString::fromLatin1(ProjectConfig::currentVersion));
        changed = true;
    }

    libconfig::Setting& common = doc.lookup(ProjectConfig::SectionCommon);
    valid = !text(common["name"]).isEmpty();
    const QString typeText = text(common["type"]);
    valid = valid && !typeText.isEmpty();
    const ProjectConfig::TypeProject type = typeOf(typeText);
    if (!common.exists("ruleBackup")) {
        common.add("ruleBackup", libconfig::Setting::TypeInt) =
            type == ProjectConfig::TypeProjectClient ? int(ProjectConfig::NoRequiredBackup) : int(ProjectConfig::MakeBackupOnExit);
        changed = true;
    }
    if (type == ProjectConfig::TypeProjectServerConfiguration) {
        libconfig::Setting& devices = ensureString(common, "devices", QString(), changed);
        const QString options = text(devices);
        // The option is added to the text as it stands, so nothing else of it changes.
        if (!options.contains(QLatin1String("/SyncRelay="))) {
            setString(devices, options.trimmed().isEmpty() ? QStringLiteral("/SyncRelay=2")
                                                           : options + QStringLiteral(" /SyncRelay=2"));
            changed = true;
        }
    }

    libconfig::Setting& network = doc.lookup(ProjectConfig::SectionNetwork);
    libconfig::Setting& local = network["localServer"];
    if (type == ProjectConfig::TypeProjectClient && text(local["address"]) != QLatin1String("auto")) {
        setString(local["address"], QStringLiteral("auto"));
        changed = true;
    }
    valid = valid && !text(local["address"]).isEmpty() && int(local["port"]) != 0;
    libconfig::Setting& host = network["hostServer"];
    valid = valid && !text(host["address"]).isEmpty() && int(host["port"]) != 0;

    bool quiet = false; // the integration server's settings do not count as a change
    libconfig::Setting& integration = group(network, "hostIServer", quiet);
    ensureString(integration, "address", QString(), quiet);
    ensureInt(integration, "port", kIntegrationPort, quiet);

    const QString web = text(network["httpGate"]["address"]);
    valid = valid && !web.isEmpty();
    if (!network.exists("repositoryServer")) {
        libconfig::Setting& repository = network.add("repositoryServer", libconfig::Setting::TypeGroup);
        setString(repository.add("address", libconfig::Setting::TypeString), web);
        changed = true;
    }
    valid = valid && !text(network["repositoryServer"]["address"]).isEmpty();
    valid = valid && !text(doc.lookup("storage.path")).isEmpty();

    changed = remove(host, "inherit") || changed;
    changed = remove(network["httpGate"], "inherit") || changed;
    changed = remove(network["httpGate"], "sameAsHostServer") || changed;
    changed = remove(network["repositoryServer"], "sameAsHostServer") || changed;
    changed = remove(network, "proxyServer") || changed;

    libconfig::Setting& scheme = group(root, ProjectConfig::SectionMnemoscheme, changed);
    libconfig::Setting& scene = group(scheme, "scene", changed);
    ensureString(scene, "colorBackground", ProjectConfig::mnemoschemeSceneColorBackgroundDefault.name(), changed);
    ensureInt(scene, "minimalWidth", int(ProjectConfig::mnemoschemeSceneMinimalWidthDefault), changed);
    ensureInt(scene, "maximalWidth", int(ProjectConfig::mnemoschemeSceneMaximalWidthDefault), changed);
    ensureInt(scene, "minimalHeight", int(ProjectConfig::mnemoschemeSceneMinimalHeightDefault), changed);
    ensureInt(scene, "maximalHeight", int(ProjectConfig::mnemoschemeSceneMaximalHeightDefault), changed);
    return changed;
}

} // namespace

ProjectConfig::ProjectConfig(QObject* parent)
    : QObject(parent), m_config(newDocument()), m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ProjectConfig::onFileChanged);
    connect(m_settle, &QTimer::timeout, this, &ProjectConfig::onSettled);
}

ProjectConfig::ProjectConfig(const QString& path, QObject* parent) : ProjectConfig(parent) { setPathFile(path); }

ProjectConfig::~ProjectConfig() { delete m_config; }

libconfig::Config& ProjectConfig::config() { return *m_config; }

void ProjectConfig::setPathFile(const QString& newPathFile)
{
    ULVO_ASSERT(newPathFile.endsWith(dotSuffixFileProject(), Qt::CaseInsensitive), "ProjectConfig::setPathFile");
    if (newPathFile == m_path)
        return;
    if (!m_path.isEmpty() && m_watcher->files().contains(m_path))
        m_watcher->removePath(m_path);
    m_path = newPathFile;
    m_known.clear();
    watch();
}

void ProjectConfig::watch()
{
    if (m_path.isEmpty())
        return;
    if (m_watcher->files().contains(m_path))
        m_watcher->removePath(m_path);
    if (QFileInfo::exists(m_path))
        m_watcher->addPath(m_path);
}

bool ProjectConfig::create()
{
    std::unique_ptr<libconfig::Config> doc(newDocument());
    libconfig::Setting& root = doc->getRoot();
    setString(root.add("version", libconfig::Setting::TypeString), QString::fromLatin1(currentVersion));
    setString(root.add("created", libconfig::Setting::TypeString),
              TimeUlvo::currentTime().toString(QStringLiteral("yyyy.MM.dd hh:mm")));

    libconfig::Setting& common = root.add(SectionCommon, libconfig::Setting::TypeGroup);
    common.add("name", libconfig::Setting::TypeString) = "";
    common.add("type", libconfig::Setting::TypeString) = "client";
    common.add("idStation", libconfig::Setting::TypeInt) = -1;
    common.add("ruleBackup", libconfig::Setting::TypeInt) = int(NoRequiredBackup);

    libconfig::Setting& network = root.add(SectionNetwork, libconfig::Setting::TypeGroup);
    network.add("offline", libconfig::Setting::TypeBoolean) = false;
    libconfig::Setting& local = network.add("localServer", libconfig::Setting::TypeGroup);
    local.add("address", libconfig::Setting::TypeString) = "auto";
    local.add("port", libconfig::Setting::TypeInt) = 1000;
    libconfig::Setting& host = network.add("hostServer", libconfig::Setting::TypeGroup);
    host.add("address", libconfig::Setting::TypeString) = "";
    host.add("port", libconfig::Setting::TypeInt) = 1001;
    libconfig::Setting& integration = network.add("hostIServer", libconfig::Setting::TypeGroup);
    integration.add("address", libconfig::Setting::TypeString) = "";
    integration.add("port", libconfig::Setting::TypeInt) = kIntegrationPort;
    network.add("httpGate", libconfig::Setting::TypeGroup).add("address", libconfig::Setting::TypeString) = "127.0.0.1";
    network.add("repositoryServer", libconfig::Setting::TypeGroup).add("address", libconfig::Setting::TypeString) =
        "127.0.0.1";

    setString(root.add(SectionStorage, libconfig::Setting::TypeGroup).add("path", libconfig::Setting::TypeString),
              newStorageFolder());

    libconfig::Setting& scene =
        root.add(SectionMnemoscheme, libconfig::Setting::TypeGroup).add("scene", libconfig::Setting::TypeGroup);
    setString(scene.add("colorBackground", libconfig::Setting::TypeString), mnemoschemeSceneColorBackgroundDefault.name());
    scene.add("minimalWidth", libconfig::Setting::TypeInt) = int(mnemoschemeSceneMinimalWidthDefault);
    scene.add("maximalWidth", libconfig::Setting::TypeInt) = int(mnemoschemeSceneMaximalWidthDefault);
    scene.add("minimalHeight", libconfig::Setting::TypeInt) = int(mnemoschemeSceneMinimalHeightDefault);
    scene.add("maximalHeight", libconfig::Setting::TypeInt) = int(mnemoschemeSceneMaximalHeightDefault);

    delete m_config;
    m_config = doc.release();
    return true;
}

bool ProjectConfig::restore(bool accept)
{
    const char* const where = "ProjectConfig::restore";
    if (m_path.isEmpty()) {
        ulvoCritical(where) << "Name file project config is empty.";
        return false;
    }
    const QFileInfo info(m_path);
    if (!info.exists()) {
        ulvoCritical(where) << "File project" << m_path << "is not exists";
        criticalBox(tr("File project <b>%1</b> is not exists").arg(m_path));
        return false;
    }
    if (!info.isFile()) {
        ulvoCritical(where) << "File project" << m_path << "is not file";
        criticalBox(tr("File project <b>%1</b> is not file").arg(m_path));
        return false;
    }
    if (info.suffix().compare(suffixFileProject(), Qt::CaseInsensitive) != 0) {
        ulvoCritical(where) << "File project" << m_path << "has not suffix" << suffixFileProject();
        criticalBox(tr("File project <b>%1</b> has not suffix <b>%2</b>").arg(m_path, suffixFileProject()));
        return false;
    }
    if (info.size() == 0) {
        ulvoCritical(where) << "File project" << m_path << "has size zero";
        criticalBox(tr("File project <b>%1</b> has size zero").arg(m_path));
        return false;
    }
    {
        const QSignalBlocker blocker(this);
        removeBOM(m_path);
    }
    // Read into a new document: a failure leaves the current one as it was.
    std::unique_ptr<libconfig::Config> doc(newDocument());
    bool valid = false;
    bool changed = false;
    QByteArray bytes;
    try {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw libconfig::FileIOException();
        bytes = file.readAll();
        doc->readString(bytes.toStdString());
        changed = upgrade(*doc, valid);
    } catch (const libconfig::FileIOException&) {
        warningBox(tr("I/O error while reading file <b>%1</b>").arg(m_path));
        return false;
    } catch (const libconfig::ParseException& e) {
        warningBox(tr("Parse error at %1:%2 - %3").arg(m_path).arg(e.getLine()).arg(QString::fromUtf8(e.getError())));
        return false;
    } catch (const libconfig::SettingNotFoundException& e) {
        warningBox(tr("No <b>'%1'</b> setting in project file <b>%2</b>.").arg(QString::fromUtf8(e.getPath()), m_path));
        return false;
    } catch (const libconfig::SettingException& e) {
        warningBox(tr("Wrong type of <b>'%1'</b> setting in project file <b>%2</b>.").arg(QString::fromUtf8(e.getPath()), m_path));
        return false;
    }
    delete m_config;
    m_config = doc.release();
    m_known = bytes;
    if (changed)
        store();
    return valid || accept;
}

bool ProjectConfig::store()
{
    if (m_path.isEmpty())
        return false;
    const QByteArray bytes = documentText(*m_config);
    {
        const QSignalBlocker blocker(m_watcher);
        if (bytes.isEmpty() || !writeFileAtomically(m_path, bytes)) {
            warningBox(tr("I/O error while writing file %1").arg(m_path));
            return false;
        }
    }
    m_known = bytes;
    // The file was replaced: the watch follows the new one.
    watch();
    return true;
}

void ProjectConfig::onFileChanged(const QString& path)
{
    if (path != m_path)
        return;
    if (!QFileInfo::exists(path)) {
        qWarning() << "config file is not exists";
        return;
    }
    watch();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == m_known)
        return; // what this object wrote or read last
    m_settle->start();
}

void ProjectConfig::onSettled()
{
    restore(false);
    emit projectFileChanged();
}

// ---- accessors

QString ProjectConfig::stringAt(const char* path) const { return text(m_config->lookup(path)); }

int ProjectConfig::numberAt(const char* path) const { return m_config->lookup(path); }

void ProjectConfig::setStringAt(const char* path, const QString& value) { setString(m_config->lookup(path), value); }

void ProjectConfig::setNumberAt(const char* path, int value) { m_config->lookup(path) = value; }

TimeUlvo ProjectConfig::timeAt(const char* key) const
{
    if (!m_config->exists(key))
        return TimeUlvo();
    return TimeUlvo::fromString(stringAt(key), QString::fromLatin1(kTimeFormat));
}

void ProjectConfig::setTimeAt(const char* key, const TimeUlvo& time)
{
    libconfig::Setting& root = m_config->getRoot();
    if (!root.exists(key))
        root.add(key, libconfig::Setting::TypeString);
    setString(root[key], time.toString(QString::fromLatin1(kTimeFormat)));
}

QString ProjectConfig::version() const { return stringAt("version"); }
QString ProjectConfig::created() const { return stringAt("created"); }
TimeUlvo ProjectConfig::timeStart() const { return timeAt("timeStart"); }
void ProjectConfig::setTimeStart(const TimeUlvo& time) { setTimeAt("timeStart", time); }
TimeUlvo ProjectConfig::timeStop() const { return timeAt("timeStop"); }
void ProjectConfig::setTimeStop(const TimeUlvo& time) { setTimeAt("timeStop", time); }

TimeUlvoSpan ProjectConfig::timeSpanAtStart(const TimeUlvo& time) const
{
    return TimeUlvoSpan(time.value() - timeStart().value());
}

QString ProjectConfig::name() const { return stringAt("common.name"); }
void ProjectConfig::setName(const QString& name) { setStringAt("common.name", name); }
QString ProjectConfig::typeProjectString() const { return stringAt("common.type"); }
void ProjectConfig::setType(TypeProject type) { setStringAt("common.type", typeProjectString(type)); }
ProjectConfig::TypeProject ProjectConfig::typeProject() const { return typeOf(typeProjectString()); }

QString ProjectConfig::typeProjectString(TypeProject type)
{
    switch (type) {
    case TypeProjectClient: return QStringLiteral("client");
    case TypeProjectServerRegistration: return QStringLiteral("server_registration");
    case TypeProjectServerConfiguration: return QStringLiteral("server_configuration");
    default: return QStringLiteral("unknown_type");
    }
}

int ProjectConfig::idStation() const { return numberAt("common.idStation"); }
void ProjectConfig::setIdStation(int id) { setNumberAt("common.idStation", id); }
ProjectConfig::RuleBackup ProjectConfig::ruleBackup() const { return RuleBackup(numberAt("common.ruleBackup")); }
void ProjectConfig::setRuleBackup(RuleBackup rule) { setNumberAt("common.ruleBackup", int(rule)); }

QString ProjectConfig::addressLocalServer() const { return stringAt("network.localServer.address"); }
void ProjectConfig::setAddressLocalServer(const QString& address) { setStringAt("network.localServer.address", address); }
int ProjectConfig::portLocalServer() const { return numberAt("network.localServer.port"); }
void ProjectConfig::setPortLocalServer(int port) { setNumberAt("network.localServer.port", port); }
QString ProjectConfig::addressHostServer() const { return stringAt("network.hostServer.address"); }
void ProjectConfig::setAddressHostServer(const QString& address) { setStringAt("network.hostServer.address", address); }
int ProjectConfig::portHostServer() const { return numberAt("network.hostServer.port"); }
void ProjectConfig::setPortHostServer(int port) { setNumberAt("network.hostServer.port", port); }

QString ProjectConfig::addressIntegrationServer() const
{
    return m_config->exists("network.hostIServer.address") ? stringAt("network.hostIServer.address") : QString();
}

void ProjectConfig::setAddressIntegrationServer(const QString& address)
{
    bool added = false;
    libconfig::Setting& integration = group(m_config->lookup(SectionNetwork), "hostIServer", added);
    setString(ensureString(integration, "address", QString(), added), address);
}

int ProjectConfig::portIntegrationServer() const
{
    return m_config->exists("network.hostIServer.port") ? numberAt("network.hostIServer.port") : kIntegrationPort;
}

void ProjectConfig::setPortIntegrationServer(int port)
{
    bool added = false;
    libconfig::Setting& integration = group(m_config->lookup(SectionNetwork), "hostIServer", added);
    ensureInt(integration, "port", kIntegrationPort, added) = port;
}

QString ProjectConfig::addressHttpGate() const { return stringAt("network.httpGate.address"); }
void ProjectConfig::setAddressHttpGate(const QString& address) { setStringAt("network.httpGate.address", address); }
QString ProjectConfig::addressRepositoryServer() const { return stringAt("network.repositoryServer.address"); }
void ProjectConfig::setAddressRepositoryServer(const QString& address) { setStringAt("network.repositoryServer.address", address); }
QString ProjectConfig::pathStorage() const { return stringAt("storage.path"); }
void ProjectConfig::setPathStorage(const QString& path) { setStringAt("storage.path", path); }

QString ProjectConfig::aliasHostServer() const
{
    return aliasOf(ApplicationConfig::dataserverHosts(), QStringLiteral("%1:%2").arg(addressHostServer()).arg(portHostServer()));
}

QString ProjectConfig::aliasIntegrationServer() const
{
    return aliasOf(ApplicationConfig::integrateserverHosts(),
                   QStringLiteral("%1:%2").arg(addressIntegrationServer()).arg(portIntegrationServer()));
}

QString ProjectConfig::aliasRepositoryServer() const { return aliasOf(ApplicationConfig::repositoryHosts(), addressRepositoryServer()); }

QString ProjectConfig::aliasHttpGate() const { return aliasOf(ApplicationConfig::httpgateHosts(), addressHttpGate()); }

QString ProjectConfig::fullAddressHostServer() const
{
    const QString address = QStringLiteral("%1:%2").arg(addressHostServer()).arg(portHostServer());
    const QString alias = aliasHostServer();
    return alias == address ? alias : alias + QStringLiteral(" ( %1 )").arg(address);
}

QString ProjectConfig::fullAddressIntegrationServer() const
{
    const QString address = QStringLiteral("%1:%2").arg(addressIntegrationServer()).arg(portIntegrationServer());
    const QString alias = aliasIntegrationServer();
    return alias == address ? alias : alias + QStringLiteral(" ( %1 )").arg(address);
}

QString ProjectConfig::projectDescription(bool running) const
{
    const TimeUlvo start = timeStart();
    const TimeUlvo stop = timeStop();
    if (start.isNull() || stop.isNull())
        return QString();
    const QDate day = start.toQDateTime().date();
    const QDate today = QDate::currentDate();
    QString startText;
    if (day == today)
        startText = QStringLiteral("в ") + start.toString(QStringLiteral("h:mm"));
    else if (day == today.addDays(-1))
        startText = QStringLiteral("вчера в ") + start.toString(QStringLiteral("h:mm"));
    else
        startText = start.toString(QStringLiteral("d MMMM "));
    QString text = tr("Was launched %1").arg(startText) + QStringLiteral(" | ");
    if (stop <= start) {
        text += tr("was completed emergency");
        if (running)
            text += QStringLiteral(" | ") + tr("now works");
    } else if (running) {
        text += tr("now works");
    } else {
        text += tr("worked %1").arg(TimeUlvoSpan(stop.value() - start.value()).toStringRound());
    }
    return text;
}

QColor ProjectConfig::mnemoschemeSceneColorBackground() const
{
    return QColor(stringAt("mnemoscheme.scene.colorBackground"));
}

void ProjectConfig::setMnemoschemeSceneColorBackground(const QColor& color)
{
    setStringAt("mnemoscheme.scene.colorBackground", color.name());
}

int ProjectConfig::mnemoschemeSceneMinimalWidth() const { return numberAt("mnemoscheme.scene.minimalWidth"); }
int ProjectConfig::mnemoschemeSceneMaximalWidth() const { return numberAt("mnemoscheme.scene.maximalWidth"); }
int ProjectConfig::mnemoschemeSceneMinimalHeight() const { return numberAt("mnemoscheme.scene.minimalHeight"); }
int ProjectConfig::mnemoschemeSceneMaximalHeight() const { return numberAt("mnemoscheme.scene.maximalHeight"); }

void ProjectConfig::setScene(const char* key, int value, int lowest, int highest, void (ProjectConfig::*changed)())
{
    value = std::max(std::min(value, highest), lowest);
    libconfig::Setting& setting = m_config->lookup(std::string("mnemoscheme.scene.") + key);
    if (int(setting) == value)
        return;
    setting = value;
    emit(this->*changed)();
}

void ProjectConfig::setMnemoschemeSceneMinimalWidth(int width)
{
    setScene("minimalWidth", width, 320, 17000, &ProjectConfig::mnemoschemeSceneMinimalWidthChanged);
}

void ProjectConfig::setMnemoschemeSceneMaximalWidth(int width)
{
    setScene("maximalWidth", width, 320, 17000, &ProjectConfig::mnemoschemeSceneMaximalWidthChanged);
}

void ProjectConfig::setMnemoschemeSceneMinimalHeight(int height)
{
    setScene("minimalHeight", height, 240, 9600, &ProjectConfig::mnemoschemeSceneMinimalHeightChanged);
}

void ProjectConfig::setMnemoschemeSceneMaximalHeight(int height)
{
    setScene("maximalHeight", height, 240, 9600, &ProjectConfig::mnemoschemeSceneMaximalHeightChanged);
}

QString ProjectConfig::suffixFileProject() { return QStringLiteral("tyvproj"); }
QString ProjectConfig::suffixFileProjectX() { return QStringLiteral("tyvprojx"); }
QString ProjectConfig::dotSuffixFileProject() { return QStringLiteral(".tyvproj"); }
QString ProjectConfig::dotSuffixFileProjectX() { return QStringLiteral(".tyvprojx"); }
QString ProjectConfig::mimeProject() { return QStringLiteral("application/vnd.ulvo.tyvela.project/tyvproj"); }
QString ProjectConfig::mimeProjectX() { return QStringLiteral("application/vnd.ulvo.tyvela.project/tyvprojx"); }
