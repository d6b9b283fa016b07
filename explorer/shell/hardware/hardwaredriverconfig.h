#pragma once
// HardwareDriverConfig: what the hardware supervision reads of an I/O driver: its manifest (the
// libconfig document "<library>.manifest" in the program's folder, doctype "IoDriver.Manifest")
// and the meter descriptors of the driver's configuration text (its exported getConfig).
//
// A meter is a member of the option scheme `complex.options` or `module.options` that is a group
// whose name begins with "gidMeter" (letters compared without regard to case); its optional group
// `settings` gives `name` (the caption; the key when missing), `units` and `precision`. The
// descriptors are copied out of the documents when the file is opened, so nothing here points into
// libconfig's settings once open() returns.
//
// Everything from the files is outside input: the manifest and the configuration text are read
// only up to kMaxTextBytes; `library` (and the device name a manifest path is built from) counts
// only as a plain name (no separator, no "..", at most kMaxNameLength characters), else as
// missing; a key of the wrong type counts as absent. No libconfig exception leaves this class:
// every failure is one critical line of Qt's message log ("<text> (file: ... line: ... func: ... )")
// and an empty answer.
//
// The driver library is loaded only inside open(), to call getConfig, and unloaded before open()
// returns; its text is copied at once. GUI thread (loading a library runs its initialisation in
// the calling thread).
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describemodule.h"

#include <QList>
#include <QString>

class HardwareDriverConfig {
public:
    // One meter of a complex or a module.
    struct Meter {
        QString key;     // the option key, e.g. "gidMeterPeriodRead"
        QString caption; // `settings.name`, else the key
        QString units;   // `settings.units` when hasUnits
        bool hasUnits = false;
        int precision = 0; // `settings.precision` when hasPrecision
        bool hasPrecision = false;
    };

    static constexpr qint64 kMaxTextBytes = 1 << 20;
    static constexpr int kMaxNameLength = 80;

    HardwareDriverConfig() = default;
    // open(path).
    explicit HardwareDriverConfig(const QString& manifestPath);

    // Reads the manifest, then (when it is valid) the driver's configuration text. True when the
    // configuration text was read; a valid manifest whose library fails still answers group().
    bool open(const QString& manifestPath);

    // The manifest has doctype "IoDriver.Manifest" (case ignored) and the strings group, title
    // and library, the library a plain name.
    bool isValidManifest() const { return m_validManifest; }
    bool isOpened() const { return m_opened; }
    const QString& group() const { return m_group; }
    const QString& title() const { return m_title; }
    const QString& library() const { return m_library; }

    // Whether the configuration text has the scheme at all (a null scheme gives no meter node),
    // and the meters it declares, in the scheme's order.
    bool hasComplexScheme() const { return m_hasComplexScheme; }
    bool hasModuleScheme() const { return m_hasModuleScheme; }
    const QList<Meter>& complexMeters() const { return m_complexMeters; }
    const QList<Meter>& moduleMeters() const { return m_moduleMeters; }

    // The program's folder (where the driver libraries and their manifests are installed).
    static QString folder();
    // "<folder>/<nameDevice>.manifest"; empty when the device name is not a plain name.
    static QString manifestPathOfDevice(const DescribeDevice& device);
    // The manifest of the I/O driver device serving the complex; empty when it has none or the
    // device is not an I/O driver.
    static QString manifestPathOfComplex(const DescribeComplex& complex);
    // The manifest of the module's complex; empty when the complex is not found.
    static QString manifestPathOfModule(const DescribeModule& module);
    // A name that may stand for a file in the program's folder: not empty, bounded, without a
    // path separator, a "..", a NUL or a control character.
    static bool isPlainName(const QString& name);

private:
    bool m_validManifest = false;
    bool m_opened = false;
    QString m_group;
    QString m_title;
    QString m_library;
    bool m_hasComplexScheme = false;
    bool m_hasModuleScheme = false;
    QList<Meter> m_complexMeters;
    QList<Meter> m_moduleMeters;
};
