#pragma once
// Readers of the two kinds of manifest that stand beside the component libraries (libconfig
// documents named "<library>.manifest" in the component folder, pathApplication()):
//
// ConfigIoDriver reads an I/O driver manifest (doctype "IoDriver.Manifest": group, title, library,
// option schemes) and the driver's configuration text, which it gets by loading the driver
// library "<library>.so" from the component folder, calling its getConfig, copying the text and
// unloading the library at once. Every failure is one critical line and an empty answer (false,
// a null setting, the translated default caption); nothing is thrown.
//
// DeviceManifest reads a device manifest (doctype "Device.Manifest"). It throws libconfig's
// exceptions to its caller for a missing or unreadable file (FileIOException), a syntax error
// (ParseException) and a missing key (SettingNotFoundException); a key of the wrong type gives
// the empty answer. Callers catch all three.
//
// Both are outside input: a manifest above 1 MB is refused as unreadable, a configuration text
// above 4 MB as missing; a `library` or "Device" name with a path separator, "..", or more than
// 200 characters counts as missing, so no path outside the component folder is ever formed.
//
// Settings answered by the accessors point into the reader and live as long as it does. Short
// lived values on the GUI thread; each open loads and unloads the driver library once.
#include "core/model/describedevice.h"

#include <QString>

#include <memory>

namespace libconfig {
class Config;
class Setting;
} // namespace libconfig

class DescribeComplex;
class DescribeInput;
class DescribeModule;

class ConfigIoDriver {
public:
    ConfigIoDriver();
    explicit ConfigIoDriver(const QString& path);
    explicit ConfigIoDriver(const DescribeDevice& device);
    explicit ConfigIoDriver(const DescribeComplex& complex);
    explicit ConfigIoDriver(const DescribeModule& module);
    ~ConfigIoDriver();
    ConfigIoDriver(const ConfigIoDriver&) = delete;
    ConfigIoDriver& operator=(const ConfigIoDriver&) = delete;

    // Reads the manifest at `path` and, when it is valid, the driver's configuration text; true
    // when the configuration text was read. What was read before a failure stays readable.
    bool open(const QString& path);
    // Reads the manifest at `path` alone (no driver library is loaded); true when it is a valid
    // I/O driver manifest. The driver configuration is left empty.
    bool openManifest(const QString& path);
    bool isOpened() const { return m_opened; }

    // doctype "IoDriver.Manifest" (case ignored) and the string keys group, title and a plain
    // library name.
    bool isValidManifest() const;
    QString group() const;
    QString title() const;
    QString library() const;
    const libconfig::Setting* globalOptions() const;
    const libconfig::Setting* localOptions() const;
    const libconfig::Setting* manifestOption(const char* name) const;

    const libconfig::Setting* complex() const;
    const libconfig::Setting* module() const;
    const libconfig::Setting* input() const;
    const libconfig::Setting* complexOptions() const;
    const libconfig::Setting* moduleOptions() const;
    const libconfig::Setting* inputOptions() const;
    QString complexAlias() const;
    QString moduleAlias() const;
    QString inputAlias() const;
    const libconfig::Setting* configOption(const char* path) const;

    // The manifest of the driver that serves the record; empty when it has none.
    static QString manifestPathOfDevice(const DescribeDevice& device);
    static QString manifestPathOfComplex(const DescribeComplex& complex);
    static QString manifestPathOfModule(const DescribeModule& module);
    static QString manifestPathOfInput(const DescribeInput& input);

    // A name that may stand for a file of the component folder: not empty, at most 200
    // characters, without a path separator, NUL or "..".
    static bool isPlainName(const QString& name);

private:
    QString manifestString(const char* key) const;
    QString alias(const char* path, const char* fallback) const;

    std::unique_ptr<libconfig::Config> m_manifest;
    bool m_opened = false;
    std::unique_ptr<libconfig::Config> m_driverConfig;
};

class DeviceManifest {
public:
    explicit DeviceManifest(const QString& path);
    ~DeviceManifest();
    DeviceManifest(const DeviceManifest&) = delete;
    DeviceManifest& operator=(const DeviceManifest&) = delete;

    bool isValid() const;
    const libconfig::Setting& globalOptions() const;
    const libconfig::Setting& localOptions() const;
    QString name() const;
    // Empty when the manifest's library is no plain name.
    QString library() const;
    QString description() const;
    // SystemService, UserTool, UserService; IoDriver for "IoDriver" and "IoServer"; -1 otherwise
    // (case counts).
    DescribeDevice::Type type() const;

private:
    QString string(const char* key) const;

    std::unique_ptr<libconfig::Config> m_config;
};

namespace explorer {
// The device manifest of a device: "<component folder>/<X>.manifest" with X the value of the
// option "Device" of its global options when that is a plain name, else its nameDevice.
QString deviceManifestPath(const DescribeDevice& device);
} // namespace explorer
