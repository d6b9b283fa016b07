// The file association of the storage suffix, read back from the registry.
#include "testspace.h"

#include "core/types/stringconvert.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// Registers the suffix oscx for the current user and reads back the default values of four keys:
// the type's description, its icon, its open command and the suffix key that points to the type. A
// failed read comes back as a marker text instead of an error code, so a missing key or value
// shows itself in the failed comparison.
QString defaultValue(const QString& subKey)
{
    HKEY key = nullptr;
    const QByteArray name = TextCodecWindows1251::instance()->fromUnicode(subKey);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name.constData(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QStringLiteral("<no key>");
    char buffer[1024] = {};
    // One byte is held back, so the zeroed buffer ends in a null even if the stored string lacks
    // one; the conversion below is given no length.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return QStringLiteral("<no value>");
    return TextCodecWindows1251::instance()->toUnicode(buffer, -1);
}

} // namespace

TEST(SchemeSpaceRegistry, TheAssociationNamesTheProgramQuoted)
{
    testspace::app();
    phm::Space::registerAssociateFileSuffics(QStringLiteral("StationService"), QStringLiteral("Oscilloscope"),
                                             QStringLiteral("oscx"), 3);
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
        + QStringLiteral("StationService");
    EXPECT_EQ(defaultValue(QStringLiteral("Software\\Classes\\Norvane.oscx")), QString::fromUtf8("Тывела.Oscilloscope (.oscx)"));
    EXPECT_EQ(defaultValue(QStringLiteral("Software\\Classes\\Norvane.oscx\\DefaultIcon")), program + QStringLiteral(",3"));
    // Both places are filled in one pass, so the %1 put in for %2 stays literal: Windows replaces
    // it with the opened file.
    EXPECT_EQ(defaultValue(QStringLiteral("Software\\Classes\\Norvane.oscx\\shell\\open\\command")),
              QStringLiteral("\"%1\" \"%2\"").arg(program, QStringLiteral("%1")));
    EXPECT_EQ(defaultValue(QStringLiteral("Software\\Classes\\.oscx")), QStringLiteral("Norvane.oscx"));
}
