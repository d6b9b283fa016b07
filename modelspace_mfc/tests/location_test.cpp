// The site variant read from the project's registry key.
#include "modelspace_mfc/location/location.h"

#include "core/plugin/applicationconfig.h"
#include "platform/winreg/regsettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {
// Opens the settings anew, so it reads what was stored and not what a Location object remembers.
QVariant stored()
{
    return win::openRegistrySettings(getPathRegistryProject())->value(QStringLiteral("Location"));
}
void store(const QString& text)
{
    auto s = win::openRegistrySettings(getPathRegistryProject());
    s->setValue(QStringLiteral("Location"), text);
    // Writes the value out before the Location under test opens the key with settings of its own.
    s->sync();
}
} // namespace

TEST(Location, IsReadUpperCasedAndAMissingValueGetsThePlaceholder)
{
    {
        // Must come before the first store(), while the value is still missing; constructing the
        // object also writes the placeholder back to the key.
        phm::Location missing;
        EXPECT_EQ(missing.location(), QStringLiteral("set WKS9 or WKS10"));
        EXPECT_FALSE(missing.isLocationWKS9());
        EXPECT_FALSE(missing.isLocationWKS10());
        EXPECT_EQ(stored().toString(), QStringLiteral("set WKS9 or WKS10"));
    }
    struct Case {
        const char* value;
        bool wks9, wks10;
    } cases[] = {{"wks10", false, true}, {"WKS9", true, false}, {"Wks9 ", false, false}, {"WKS11", false, false}};
    // Only the case is folded: "Wks9 " becomes "WKS9 " with its trailing space, which matches
    // neither site.
    for (const Case& c : cases) {
        store(QString::fromLatin1(c.value));
        // A new object for each case, since the value is read on construction.
        phm::Location l;
        EXPECT_EQ(l.location(), QString::fromLatin1(c.value).toUpper());
        EXPECT_EQ(l.isLocationWKS9(), c.wks9) << c.value;
        EXPECT_EQ(l.isLocationWKS10(), c.wks10) << c.value;
    }
}
