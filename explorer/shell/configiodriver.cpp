#include "explorer/shell/configiodriver.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/shellutils.h"

#include "core/model/describecomplex.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/types/corelog.h"
#include "core/types/gid.h"
#include "core/types/options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <libconfig.h++>

#include <cstring>

namespace {

constexpr qint64 kMaxManifestBytes = 1024 * 1024;
constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;
constexpr int kMaxNameLength = 200;

// Reads a manifest file into `config`: the file's bytes (bounded), parsed as text, so that a
// file that changes while it is read is judged as one text. Throws libconfig's file and parse
// exceptions; the parse exception names the file.
void readManifest(libconfig::Config& config, const QString& path)
{
    const QByteArray name = path.toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxManifestBytes)
        throw libconfig::FileIOException();
    const QByteArray text = file.read(kMaxManifestBytes + 1);
    if (text.size() > kMaxManifestBytes || text.contains('\0'))
        throw libconfig::FileIOException();
    try {
        config.readString(text.constData());
    } catch (const libconfig::ParseException& e) {
        throw libconfig::ParseException(name.constData(), e.getLine(), e.getError());
    }
}

const libconfig::Setting* lookup(const libconfig::Config* config, const char* path)
{
    if (!config)
        return nullptr;
    try {
        if (!config->exists(path))
            return nullptr;
        return &config->lookup(path);
    } catch (const libconfig::ConfigException&) {
        return nullptr;
    }
}

QString stringOf(const libconfig::Setting* setting)
{
    if (!setting || setting->getType() != libconfig::Setting::TypeString)
        return QString();
    return QString::fromUtf8(setting->c_str());
}

} // namespace

bool ConfigIoDriver::isPlainName(const QString& name)
{
    return !name.isEmpty() && name.size() <= kMaxNameLength && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) && !name.contains(QLatin1String(".."));
}

ConfigIoDriver::ConfigIoDriver() : m_manifest(new libconfig::Config), m_driverConfig(new libconfig::Config) {}

ConfigIoDriver::ConfigIoDriver(const QString& path) : ConfigIoDriver() { open(path); }

ConfigIoDriver::ConfigIoDriver(const DescribeDevice& device) : ConfigIoDriver() { open(manifestPathOfDevice(device)); }

ConfigIoDriver::ConfigIoDriver(const DescribeComplex& complex) : ConfigIoDriver()
{
    open(manifestPathOfComplex(complex));
}

ConfigIoDriver::ConfigIoDriver(const DescribeModule& module) : ConfigIoDriver() { open(manifestPathOfModule(module)); }

ConfigIoDriver::~ConfigIoDriver()
{
    m_driverConfig.reset();
    m_manifest.reset();
}

bool ConfigIoDriver::openManifest(const QString& path)
{
    m_opened = false;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ulvoCritical("ConfigIoDriver::open") << "Manifest file" << path << "is not exists";
        return false;
    }
    m_manifest.reset(new libconfig::Config);
    m_driverConfig.reset(new libconfig::Config);
    try {
        readManifest(*m_manifest, path);
    } catch (const libconfig::FileIOException&) {
        qCritical().noquote() << "I/O error while reading file" << path;
        return false;
    } catch (const libconfig::ParseException& e) {
        ulvoCritical("ConfigIoDriver::open")
            << "Parse error at" << QString::fromUtf8(e.getFile()) + QLatin1Char(':') + QString::number(e.getLine())
            << "-" << QString::fromUtf8(e.getError());
        return false;
    }
    return isValidManifest();
}

bool ConfigIoDriver::open(const QString& path)
{
    if (!openManifest(path))
        return false;

    const QString libraryPath = pathApplication() + QDir::separator() + library() + explorer::kLibrarySuffix;
    if (!QFileInfo(libraryPath).isFile()) {
        ulvoCritical("ConfigIoDriver::open") << "File" << libraryPath << "is not exists";
        return false;
    }
    QLibrary driver(libraryPath);
    if (!driver.load()) {
        ulvoCritical("ConfigIoDriver::open") << "Can't load" << libraryPath;
        return false;
    }
    using GetConfig = const char* (*)();
    auto getConfig = reinterpret_cast<GetConfig>(driver.resolve("getConfig"));
    if (!getConfig) {
        ulvoCritical("ConfigIoDriver::open") << "Can't resolve function 'getConfig' in" << libraryPath;
        driver.unload();
        return false;
    }
    const char* text = getConfig();
    const std::size_t length = text ? strnlen(text, kMaxConfigBytes + 1) : 0;
    if (!text || length > kMaxConfigBytes) {
        ulvoCritical("ConfigIoDriver::open") << "Can not load config for" << libraryPath;
    } else {
        // The text is copied before the library goes away.
        const std::string copy(text, length);
        try {
            m_driverConfig->readString(copy);
            m_opened = true;
        } catch (const libconfig::ParseException& e) {
            ulvoCritical("ConfigIoDriver::open")
                << libraryPath << "Parse error at"
                << QString::fromUtf8(e.getFile() ? e.getFile() : "") + QLatin1Char(':') + QString::number(e.getLine())
                << "-" << QString::fromUtf8(e.getError());
        }
    }
    driver.unload();
    return m_opened;
}

QString ConfigIoDriver::manifestString(const char* key) const { return stringOf(lookup(m_manifest.get(), key)); }

bool ConfigIoDriver::isValidManifest() const
{
    const libconfig::Setting* doctype = lookup(m_manifest.get(), "doctype");
    if (!doctype || doctype->getType() != libconfig::Setting::TypeString)
        return false;
    if (QString::fromUtf8(doctype->c_str()).compare(QLatin1String("IoDriver.Manifest"), Qt::CaseInsensitive) != 0)
        return false;
    for (const char* key : {"group", "title"}) {
        const libconfig::Setting* s = lookup(m_manifest.get(), key);
        if (!s || s->getType() != libconfig::Setting::TypeString)
            return false;
    }
    return isPlainName(manifestString("library"));
}

QString ConfigIoDriver::group() const { return manifestString("group"); }
QString ConfigIoDriver::title() const { return manifestString("title"); }

QString ConfigIoDriver::library() const
{
    const QString name = manifestString("library");
    return isPlainName(name) ? name : QString();
}

const libconfig::Setting* ConfigIoDriver::manifestOption(const char* name) const
{
    const libconfig::Setting* s = lookup(m_manifest.get(), name);
    if (!s)
        ulvoCritical("ConfigIoDriver::manifestOption") << QStringLiteral("Manifest option '%1' is not found").arg(QLatin1String(name));
    return s;
}

const libconfig::Setting* ConfigIoDriver::globalOptions() const { return manifestOption("global_options"); }
const libconfig::Setting* ConfigIoDriver::localOptions() const { return manifestOption("local_options"); }

const libconfig::Setting* ConfigIoDriver::configOption(const char* path) const
{
    const libconfig::Setting* s = lookup(m_driverConfig.get(), path);
    if (!s)
        ulvoCritical("ConfigIoDriver::configOption") << QStringLiteral("Config option '%1' is not found").arg(QLatin1String(path));
    return s;
}

const libconfig::Setting* ConfigIoDriver::complex() const { return configOption("complex"); }
const libconfig::Setting* ConfigIoDriver::module() const { return configOption("module"); }
const libconfig::Setting* ConfigIoDriver::input() const { return configOption("input"); }
const libconfig::Setting* ConfigIoDriver::complexOptions() const { return configOption("complex.options"); }
const libconfig::Setting* ConfigIoDriver::moduleOptions() const { return configOption("module.options"); }
const libconfig::Setting* ConfigIoDriver::inputOptions() const { return configOption("input.options"); }

QString ConfigIoDriver::alias(const char* path, const char* fallback) const
{
    const libconfig::Setting* s = configOption(path);
    if (!s || s->getType() != libconfig::Setting::TypeString)
        return QCoreApplication::translate("ConfigIoDriver", fallback);
    return QString::fromUtf8(s->c_str());
}

QString ConfigIoDriver::complexAlias() const { return alias("complex.alias", "Complex"); }
QString ConfigIoDriver::moduleAlias() const { return alias("module.alias", "Module"); }
QString ConfigIoDriver::inputAlias() const { return alias("input.alias", "Input"); }

QString ConfigIoDriver::manifestPathOfDevice(const DescribeDevice& device)
{
    const QString name = device.nameDevice();
    if (!isPlainName(name))
        return QString();
    return pathApplication() + QDir::separator() + name + QStringLiteral(".manifest");
}

QString ConfigIoDriver::manifestPathOfComplex(const DescribeComplex& complex)
{
    if (!complex.isValid())
        return QString();
    const GID_Device gid = complex.gidDevice();
    if (gid.isEmpty())
        return QString();
    const DescribeDevice device = DescribeDevice::find(gid);
    if (!device.isValid() || !device.isIoDriver())
        return QString();
    return manifestPathOfDevice(device);
}

QString ConfigIoDriver::manifestPathOfModule(const DescribeModule& module)
{
    if (!module.isValid())
        return QString();
    const GID_Input gid = module.gid();
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(GID_Input(gid.idComplex(), 0xFF, 0xFFFF)));
    return complex.isValid() ? manifestPathOfComplex(complex) : QString();
}

QString ConfigIoDriver::manifestPathOfInput(const DescribeInput& input)
{
    if (!input.isValid())
        return QString();
    const GID_Input gid = input.gid();
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(GID_Input(gid.idComplex(), 0xFF, 0xFFFF)));
    return complex.isValid() ? manifestPathOfComplex(complex) : QString();
}

DeviceManifest::DeviceManifest(const QString& path) : m_config(new libconfig::Config)
{
    readManifest(*m_config, path);
}

DeviceManifest::~DeviceManifest() = default;

bool DeviceManifest::isValid() const
{
    const libconfig::Setting* doctype = lookup(m_config.get(), "doctype");
    return doctype && doctype->getType() == libconfig::Setting::TypeString &&
           QString::fromUtf8(doctype->c_str()).compare(QLatin1String("Device.Manifest"), Qt::CaseInsensitive) == 0;
}

const libconfig::Setting& DeviceManifest::globalOptions() const { return m_config->lookup("global_options"); }
const libconfig::Setting& DeviceManifest::localOptions() const { return m_config->lookup("local_options"); }

QString DeviceManifest::string(const char* key) const
{
    const libconfig::Setting& s = m_config->lookup(key); // throws SettingNotFoundException
    return s.getType() == libconfig::Setting::TypeString ? QString::fromUtf8(s.c_str()) : QString();
}

QString DeviceManifest::name() const { return string("name"); }

QString DeviceManifest::library() const
{
    const QString name = string("library");
    return ConfigIoDriver::isPlainName(name) ? name : QString();
}

QString DeviceManifest::description() const
{
    return stringOf(lookup(m_config.get(), "description"));
}

DescribeDevice::Type DeviceManifest::type() const
{
    const QString text = stringOf(lookup(m_config.get(), "type"));
    if (text == QLatin1String("SystemService"))
        return DescribeDevice::Type::SystemService;
    if (text == QLatin1String("UserTool"))
        return DescribeDevice::Type::UserTool;
    if (text == QLatin1String("UserService"))
        return DescribeDevice::Type::UserService;
    if (text == QLatin1String("IoDriver") || text == QLatin1String("IoServer"))
        return DescribeDevice::Type::IoDriver;
    return DescribeDevice::Type::UnknownType;
}

namespace explorer {
QString deviceManifestPath(const DescribeDevice& device)
{
    const Options options(device.globalOptions());
    QString name = options.hasOption(QStringLiteral("Device")) ? options.option(QStringLiteral("Device")) : QString();
    if (!ConfigIoDriver::isPlainName(name))
        name = device.nameDevice();
    if (!ConfigIoDriver::isPlainName(name))
        return QString();
    // The component folder, where the manifests are installed, rather than the program's folder.
    return pathApplication() + QDir::separator() + name + QStringLiteral(".manifest");
}
} // namespace explorer
