// Which stations a data server links to, from the options of the station records.
#include "dataserver/supervision/stationlinks.h"

#include <gtest/gtest.h>

namespace {

TEST(StationLinks, OptionsAreReadByWholeKey)
{
    // The text surrounds the wanted key with near misses: "linkx" comes first and "nolink" ends in
    // "link", so a search by prefix or by substring would return 9 or all instead of 2,3.
    const char* text = "/linkx=9 /Link=2,3 /nolink=all /empty= /flag";
    EXPECT_EQ(StationOption(text, "link"), "2,3");
    EXPECT_EQ(StationOption(text, "NOLINK"), "all");
    EXPECT_EQ(StationOption(text, "linkx"), "9");
    // An empty value, a key without "=", an absent key and a null text give the same empty string,
    // so a caller cannot tell them apart from the result.
    EXPECT_EQ(StationOption(text, "empty"), "");
    EXPECT_EQ(StationOption(text, "flag"), "");
    EXPECT_EQ(StationOption(text, "missing"), "");
    EXPECT_EQ(StationOption(nullptr, "link"), "");
}

TEST(StationLinks, LinkedStationsFollowTheOptions)
{
    struct Case {
        const char* name;
        StationLinkView view;
        unsigned station;
        bool server;
        bool linked;
    };
    // The view holds, in order, the own station, the configuration station, the own link list, the
    // own nolink list, station 1's nolink list and the address prefixes. In {3, 1, "4,5", "5", "",
    // {}} station 3 links 4 and 5 but drops 5 again.
    const Case cases[] = {
        {"station 1 is linked at once", {3, 1, "", "", "", {}}, 1, false, true},
        {"station 1 despite nolink", {3, 1, "", "1", "", {}}, 1, false, true},
        {"a station 1 that is not the configuration station asks its options", {1, 2, "", "", "", {}}, 1, false, false},
        {"no link option links nothing", {3, 1, "", "", "", {}}, 4, true, false},
        {"a listed station", {3, 1, "4,5", "", "", {}}, 5, false, true},
        {"numbers are matched whole", {3, 1, "14,5", "", "", {}}, 4, false, false},
        {"all links servers", {3, 1, "all", "", "", {}}, 4, true, true},
        {"all does not link clients", {3, 1, "all", "", "", {}}, 4, false, false},
        {"own nolink drops", {3, 1, "4,5", "5", "", {}}, 5, false, false},
        {"station 1's nolink all drops", {3, 1, "all", "", "all", {}}, 4, true, false},
        {"station 1's nolink of another number keeps", {3, 1, "4", "", "6", {}}, 4, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StationLinked(c.view, c.station, c.server), c.linked) << c.name;
}

TEST(StationLinks, ConnectionRecordsAreKeptForTheConfigurationOwnAndServerStations)
{
    const StationLinkView onStation3{3, 1, "", "", "", {}};
    EXPECT_TRUE(NeedsConnectionRecord(onStation3, 1, false));
    EXPECT_TRUE(NeedsConnectionRecord(onStation3, 3, false));
    EXPECT_TRUE(NeedsConnectionRecord(onStation3, 7, true));
    EXPECT_FALSE(NeedsConnectionRecord(onStation3, 7, false));
    // Here the own station is the configuration station, so even the server station 7, which
    // station 3 keeps a record for, needs none.
    const StationLinkView onConfig{1, 1, "", "", "", {}};
    EXPECT_TRUE(NeedsConnectionRecord(onConfig, 1, false));
    EXPECT_FALSE(NeedsConnectionRecord(onConfig, 7, true));
}

// The installation's link address prefixes: a station whose real address contains one needs a
// connection record too; no prefixes (the default) adds none, and an empty entry matches nothing.
TEST(StationLinks, StationsWhoseAddressHasAConfiguredPrefixNeedAConnectionRecord)
{
    struct Case {
        const char* name;
        const char* setting;
        unsigned own;
        const char* address;
        bool needs;
    };
    // Comma, semicolon and blank all separate entries, and reading stops after two prefixes.
    const Case cases[] = {
        {"no prefixes", "", 3, "10.20.0.7", false},
        {"blanks only", " , ;", 3, "10.20.0.7", false},
        {"the first prefix", "10.20.,192.168.5.", 3, "10.20.0.7", true},
        {"the second prefix", "10.20.;192.168.5.", 3, "192.168.5.9", true},
        {"contained, not only leading", "168.5.", 3, "192.168.5.9", true},
        {"neither prefix", "10.20. 192.168.5.", 3, "172.16.0.1", false},
        {"a third entry is not read", "10.20.,192.168.5.,172.16.", 3, "172.16.0.1", false},
        {"no address read", "10.20.", 3, "", false},
        {"the configuration station adds none", "10.20.", 1, "10.20.0.7", false},
    };
    for (const Case& c : cases) {
        // Station 7 is neither the own nor the configuration station and is passed as no server,
        // so the prefixes alone can make the answer true.
        StationLinkView view{c.own, 1, "", "", "", ParseAddressPrefixes(c.setting)};
        EXPECT_EQ(NeedsConnectionRecord(view, 7, false, c.address), c.needs) << c.name;
    }
    // The blanks around "a" leave no empty entries that would use up one of the two places.
    EXPECT_EQ(ParseAddressPrefixes(" a ;b,c"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ParseAddressPrefixes("").empty());
}

} // namespace
