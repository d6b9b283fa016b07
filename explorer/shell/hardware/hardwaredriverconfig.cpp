#include "explorer/shell/hardware/hardwaredriverconfig.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/types/corelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <libconfig.h++>

#include <string>

namespace {

constexpr const char kManifestDoctype[] = "IoDriver.Manifest";

// The file `name` in `folder`: the exact name when it exists, else the first entry whose name
// matches without regard to case (components are found so); empty when there is none.
QString findInFolder(const QString& folder, const QString& name)
{
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(folder).entryList(QDir::Files);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    return QString();
}

// The text of a file, at most kMaxTextBytes; false (with the reason) when it cannot be read or is
// longer.
bool readBounded(const QString& path, QByteArray* text, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    *text = file.read(HardwareDriverConfig::kMaxTextBytes + 1);
    if (text->size() > HardwareDriverConfig::kMaxTextBytes) {
        *why = QStringLiteral("longer than %1 bytes").arg(HardwareDriverConfig::kMaxTextBytes);
        return false;
    }
    return true;
}

// Parses a libconfig text into `config`. A text that asks to include other files is refused: the
// documents here are read as they are, never as a way to read some other file.
bool parseText(libconfig::Config& config, const QByteArray& text, QString* why)
{
    if (text.contains("@include")) {
        *why = QStringLiteral("include directives are not allowed");
        return false;
    }
    if (text.contains('\0')) {
        *why = QStringLiteral("the text holds a NUL byte");
        return false;
    }
    try {
        config.readString(text.constData());
        return true;
    } catch (const libconfig::ParseException& e) {
        *why = QStringLiteral("Parse error at %1:%2 - %3")
                   .arg(QString::fromUtf8(e.getFile() ? e.getFile() : ""))
                   .arg(e.getLine())
                   .arg(QString::fromUtf8(e.getError()));
    } catch (const std::exception& e) {
        *why = QString::fromUtf8(e.what());
    } catch (...) {
        *why = QStringLiteral("unknown error");
    }
    return false;
}

// The string `name` of a group; false when absent or not a string.
bool stringOf(const libconfig::Setting& group, const char* name, QString* out)
{
    try {
        std::string value;
        if (!group.isGroup() || !group.lookupValue(name, value))
            return false;
        *out = QString::fromStdString(value);
        return true;
    } catch (...) {
        return false;
    }
}

// The meters of an option scheme (see the header), in the scheme's order.
QList<HardwareDriverConfig::Meter> metersOf(const libconfig::Setting& scheme)
{
    QList<HardwareDriverConfig::Meter> out;
    try {
        if (!scheme.isGroup())
            return out;
        for (int i = 0, n = scheme.getLength(); i < n; ++i) {
            const libconfig::Setting& member = scheme[i];
            const char* name = member.getName();
            if (!name || !member.isGroup())
                continue;
            const QString key = QString::fromUtf8(name);
            if (!key.startsWith(QLatin1String("gidMeter"), Qt::CaseInsensitive))
                continue;
            HardwareDriverConfig::Meter meter;
            meter.key = key;
            meter.caption = key;
            if (member.exists("settings") && member["settings"].isGroup()) {
                const libconfig::Setting& settings = member["settings"];
                QString caption;
                if (stringOf(settings, "name", &caption))
                    meter.caption = caption;
                meter.hasUnits = stringOf(settings, "units", &meter.units);
                int precision = 0;
                if (settings.lookupValue("precision", precision)) {
                    meter.precision = precision;
                    meter.hasPrecision = true;
                }
            }
            out << meter;
        }
    } catch (...) {
        // A scheme that cannot be walked gives the meters found so far.
    }
    return out;
}

// The setting at `path` of the document, or null (logged as the configuration's missing path).
const libconfig::Setting* configOption(const libconfig::Config& config, const char* path)
{
    try {
        if (config.exists(path))
            return &config.lookup(path);
    } catch (...) {
    }
    ulvoCritical("ConfigIoDriver::configOption") << "Config option '" << path << "' is not found";
    return nullptr;
}

} // namespace

HardwareDriverConfig::HardwareDriverConfig(const QString& manifestPath) { open(manifestPath); }

QString HardwareDriverConfig::folder() { return QCoreApplication::applicationDirPath(); }

bool HardwareDriverConfig::isPlainName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

QString HardwareDriverConfig::manifestPathOfDevice(const DescribeDevice& device)
{
    const QString name = device.nameDevice();
    if (!isPlainName(name))
        return QString();
    return folder() + QDir::separator() + name + QStringLiteral(".manifest");
}

QString HardwareDriverConfig::manifestPathOfComplex(const DescribeComplex& complex)
{
    const GID_Device gid = complex.gidDevice();
    if (gid.isEmpty())
        return QString();
    const DescribeDevice device = DescribeDevice::find(gid);
    if (!device || !device.isIoDriver())
        return QString();
    return manifestPathOfDevice(device);
}

QString HardwareDriverConfig::manifestPathOfModule(const DescribeModule& module)
{
    const GID_Module gid = module.gid();
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(GID_Input(gid.idComplex(), 0xFF, 0xFFFF)));
    if (!complex)
        return QString();
    return manifestPathOfComplex(complex);
}

bool HardwareDriverConfig::open(const QString& manifestPath)
{
    constexpr const char* kFunction = "ConfigIoDriver::open";
    m_opened = false;
    m_validManifest = false;
    m_hasComplexScheme = m_hasModuleScheme = false;
    m_complexMeters.clear();
    m_moduleMeters.clear();

    if (manifestPath.isEmpty() || !QFileInfo(manifestPath).isFile()) {
        ulvoCritical(kFunction) << "Manifest file" << manifestPath << "is not exists";
        return false;
    }
    QByteArray text;
    QString why;
    if (!readBounded(manifestPath, &text, &why)) {
        ulvoCritical(kFunction) << "I/O error while reading file" << manifestPath << qUtf8Printable(why);
        return false;
    }
    libconfig::Config manifest;
    if (!parseText(manifest, text, &why)) {
        ulvoCritical(kFunction) << qUtf8Printable(manifestPath) << qUtf8Printable(why);
        return false;
    }

    QString doctype;
    const libconfig::Setting& root = manifest.getRoot();
    if (!stringOf(root, "doctype", &doctype) || doctype.compare(QLatin1String(kManifestDoctype), Qt::CaseInsensitive))
        return false;
    if (!stringOf(root, "group", &m_group) || !stringOf(root, "title", &m_title) ||
        !stringOf(root, "library", &m_library))
        return false;
    // A library that is not a plain name counts as missing: the manifest names a file of the
    // program's folder, never a path.
    if (!isPlainName(m_library)) {
        ulvoCritical(kFunction) << "Library name" << m_library << "of" << manifestPath << "is not a plain file name";
        m_library.clear();
        return false;
    }
    m_validManifest = true;

    const QString libraryPath = findInFolder(folder(), m_library + QStringLiteral(".so"));
    if (libraryPath.isEmpty()) {
        ulvoCritical(kFunction) << "File" << folder() + QLatin1Char('/') + m_library + QStringLiteral(".so")
                                << "is not exists";
        return false;
    }
    QLibrary library(libraryPath);
    if (!library.load()) {
        ulvoCritical(kFunction) << "Can't load" << libraryPath << qUtf8Printable(library.errorString());
        return false;
    }
    using GetConfig = const char* (*)();
    const auto getConfig = reinterpret_cast<GetConfig>(library.resolve("getConfig"));
    if (!getConfig) {
        ulvoCritical(kFunction) << "Can't resolve function 'getConfig' in" << libraryPath;
        library.unload();
        return false;
    }
    const char* raw = getConfig();
    QByteArray configText;
    if (raw) {
        // Copied at once, bounded: the text belongs to the library, which goes below.
        const qsizetype length = qstrnlen(raw, static_cast<uint>(kMaxTextBytes + 1));
        configText = QByteArray(raw, static_cast<int>(length));
    }
    library.unload();

    if (!raw) {
        ulvoCritical(kFunction) << "Can not load config for" << libraryPath;
        return false;
    }
    if (configText.size() > kMaxTextBytes) {
        ulvoCritical(kFunction) << "Config of" << libraryPath << "is longer than" << kMaxTextBytes << "bytes";
        return false;
    }
    libconfig::Config driver;
    if (!parseText(driver, configText, &why)) {
        ulvoCritical(kFunction) << libraryPath << qUtf8Printable(why);
        return false;
    }
    if (const libconfig::Setting* scheme = configOption(driver, "complex.options")) {
        m_hasComplexScheme = true;
        m_complexMeters = metersOf(*scheme);
    }
    if (const libconfig::Setting* scheme = configOption(driver, "module.options")) {
        m_hasModuleScheme = true;
        m_moduleMeters = metersOf(*scheme);
    }
    m_opened = true;
    return true;
}
