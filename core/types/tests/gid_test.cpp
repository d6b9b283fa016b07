// Record identifiers: words, predicates, text forms and the reading of texts.
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "core/types/gidsource.h"
#include "core/types/stringconvert.h"

#include "core/types/tests/msgcapture.h"
#include "core/types/tests/qtprint.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

QByteArray cp(const char* utf8) { return TextCodecWindows1251::instance()->fromUnicode(u(utf8)); }

constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

// This station is 3 in every test here.
struct GidTest : ::testing::Test {
    void SetUp() override { CGID_UserUlvo::CurUserUlvo = 3; }
};

// How a text reads: to a word, to the empty identifier silently, or refused (the empty identifier
// and one critical line).
enum class Read { Word, Empty, Error };

struct TextCase {
    const char* text; // UTF-8
    Read read;
    std::uint32_t word;
};

} // namespace

TEST_F(GidTest, ParameterWordsAndPredicates)
{
    const GID_Par p(3, 1507);
    EXPECT_EQ(p.toUINT(), 3u | 1507u << 16);
    EXPECT_EQ(p.toNormUINT(), 3u << 16 | 1507u);
    EXPECT_EQ(GID_Par(p.toUINT()), p);
    EXPECT_EQ(GID_Par(CGID_Par(3, 1507)), p);
    EXPECT_EQ(p.toCGID_Par(), CGID_Par(3, 1507));
    GID_Par q;
    q.refUINT() = p.toUINT();
    EXPECT_EQ(q, p);
    q.clear();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.toUINT(), kEmpty);

    const struct {
        std::uint16_t registrator;
        bool empty, local, global, my, myGlobal;
    } cases[] = {
        {0, false, true, false, true, false},
        {1, false, false, true, false, false},
        {3, false, false, true, true, true},
        {0xFFFD, false, false, true, false, false},
        {0xFFFE, false, false, false, false, false},
        {0xFFFF, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registrator);
        const GID_Par gid(c.registrator, 7);
        EXPECT_EQ(gid.isEmpty(), c.empty);
        EXPECT_EQ(gid.isLocal(), c.local);
        EXPECT_EQ(gid.isGlobal(), c.global);
        EXPECT_EQ(gid.isMy(), c.my);
        EXPECT_EQ(gid.isMyGlobal(), c.myGlobal);
    }
}

TEST_F(GidTest, DeviceWordsAndPredicates)
{
    const GID_Device d(3, 12);
    EXPECT_EQ(d.toUINT(), 3u | 12u << 16);
    EXPECT_EQ(d.toNormUINT(), 3u << 16 | 12u);
    EXPECT_EQ(d.idRegistrator(), 3u);
    EXPECT_EQ(d.idDevice(), 12u);
    EXPECT_EQ(GID_Device(CGID_IUDevice(3, 12)), d);
    EXPECT_EQ(d.toCGID_IUDevice(), CGID_IUDevice(3, 12));
    EXPECT_TRUE(d.isMy());
    EXPECT_TRUE(d.isGlobal());
    EXPECT_FALSE(GID_Device(0, 7).isMy());
    EXPECT_TRUE(GID_Device(0, 7).isLocal());
    EXPECT_FALSE(GID_Device(0, 7).isGlobal());
    EXPECT_FALSE(GID_Device(4, 7).isMy());
    EXPECT_TRUE(GID_Device().isEmpty());
    EXPECT_TRUE(GID_Device(0xFFFF, 5).isEmpty());
}

TEST_F(GidTest, AddressWordsAndForms)
{
    const GID_Input a(2, 4, 17);
    EXPECT_EQ(a.toUINT(), 2u | 4u << 8 | 17u << 16);
    EXPECT_EQ(a.toNormUINT(), 2u << 24 | 4u << 16 | 17u);
    EXPECT_EQ(GID_Input(CGID_Input(2, 4, 17)), a);
    EXPECT_EQ(a.toCGID_Input(), CGID_Input(2, 4, 17));

    const struct {
        std::uint8_t complex, module;
        std::uint16_t input;
        bool empty, isComplex, isModule, isInput;
        const char* text;
    } cases[] = {
        {2, 0xFF, 0xFFFF, false, true, false, false, "Комплекс 2"},
        {2, 4, 0xFFFF, false, false, true, false, "Модуль 2.4"},
        {0xFF, 4, 0xFFFF, false, false, true, false, "Модуль 255.4"},
        {2, 4, 17, false, false, false, true, "Вход 2.4.17"},
        {0, 0, 0, false, false, false, true, "Вход 0.0.0"},
        {2, 0xFF, 17, false, false, false, true, "Вход 2.255.17"},
        {0xFF, 0xFF, 0xFFFF, true, false, false, false, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const GID_Input gid(c.complex, c.module, c.input);
        EXPECT_EQ(gid.isEmpty(), c.empty);
        EXPECT_EQ(gid.isComplex(), c.isComplex);
        EXPECT_EQ(gid.isModule(), c.isModule);
        EXPECT_EQ(gid.isInput(), c.isInput);
        EXPECT_EQ(gid.toString(), u(c.text));
        // Every text form reads back to its identifier.
        EXPECT_EQ(GID_Input(gid.toString()), gid);
        EXPECT_EQ(GID_Complex(gid).toString(), u(c.text));
        EXPECT_EQ(GID_Module(gid).toString(), u(c.text));
    }
}

TEST_F(GidTest, TextForms)
{
    const struct {
        QString text;
        const char* expected;
    } cases[] = {
        {GID_Par().toString(), "null"},
        {GID_Par(3, 1507).toString(), "3.1507"},
        {GID_Par(0, 0).toString(), "0.0"},
        {GID_Par(3, 0xFFFF).toString(), "3.65535"},
        {GID_Par(0xFFFF, 5).toString(), "null"},
        {GID_Device().toString(), "null"},
        {GID_Device(3, 12).toString(), "3.12"},
        {GID_Device(0, 65535).toString(), "0.65535"},
        {GID_Station().toString(), "null"},
        {GID_Station(12).toString(), "12"},
        {GID_Folder().toString(), "null"},
        {GID_Folder(405).toString(), "405"},
        {GID_Folder(CGID_Folder(-1)).toString(), "null"},
        {GID_Archive(5).toString(), "5"},
        {GID_Algorithm(0).toString(), "0"},
        {GID_Algorithm().toString(), "null"},
        {GID_UserGroup(0xFFFFFFFEu).toString(), "4294967294"},
        {GID_UserGroup().toString(), "null"},
        {GID_List().toString(), "Null.Null"},
        {GID_List(CGID_List(CGID_Device(1, 6), 0)).toString(), "10006.   0"},
        {GID_List(CGID_List(CGID_Device(1, 0xFFFE), 0xFFFFFFF9u)).toString(), "StartUp.Allocator"},
        {GID_List(CGID_List(CGID_Device(1, 0xFFFD), 0x1AB)).toString(), "DevDev. 1AB"},
        {GID_List(CGID_List(CGID_Device(0x12, 9), 0x12345)).toString(), "120009.12345"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, u(c.expected));
    // The legacy text of a parameter.
    CString legacy;
    EXPECT_EQ(GID_Par(3, 1507).String(legacy), CString("3.1507"));
    EXPECT_EQ(GID_Par().String(legacy), CString("NULL"));
}

TEST_F(GidTest, ReadingParameterTexts)
{
    const TextCase cases[] = {
        // Every form the identifiers print, and the MFC layer's separators.
        {"3.1507", Read::Word, 3u | 1507u << 16},
        {"3/1507", Read::Word, 3u | 1507u << 16},
        {"3\\1507", Read::Word, 3u | 1507u << 16},
        {"3\\\\1507", Read::Word, 3u | 1507u << 16},
        {"3 1507", Read::Word, 3u | 1507u << 16},
        {" 3 . 1507 ", Read::Word, 3u | 1507u << 16},
        {"0.0", Read::Word, 0u},
        {"3.65535", Read::Word, 3u | 0xFFFFu << 16},
        {"65534.1", Read::Word, 0xFFFEu | 1u << 16},
        {"", Read::Empty, kEmpty},
        {"NULL", Read::Empty, kEmpty},
        {"null", Read::Empty, kEmpty},
        {"Null", Read::Empty, kEmpty},
        {"   ", Read::Empty, kEmpty},
        // Texts the MFC layer reads to another identifier than they name.
        {"3", Read::Error, kEmpty},            // the parameter number would be 65535
        {"3.", Read::Error, kEmpty},
        {".1507", Read::Error, kEmpty},
        {"3.70000", Read::Error, kEmpty},      // would be 3.65535
        {"70000.1", Read::Error, kEmpty},
        {"65535.5", Read::Error, kEmpty},      // would be the empty identifier
        {"3.12.5", Read::Error, kEmpty},       // would be 3.12
        {"3.12abc", Read::Error, kEmpty},
        {"-3.12", Read::Error, kEmpty},
        {"3.-12", Read::Error, kEmpty},
        {"+3.12", Read::Error, kEmpty},
        {"3,12", Read::Error, kEmpty},
        {"abc", Read::Error, kEmpty},
        {"0x3.12", Read::Error, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture capture;
        const GID_Par fromQString(u(c.text));
        EXPECT_EQ(fromQString.toUINT(), c.word);
        const QByteArray bytes = cp(c.text);
        const GID_Par fromBytes(bytes.constData());
        EXPECT_EQ(fromBytes.toUINT(), c.word);
        GID_Par assigned(1, 1);
        assigned = bytes.constData();
        EXPECT_EQ(assigned.toUINT(), c.word);
        const int lines = c.read == Read::Error ? 3 : 0;
        EXPECT_EQ(capture.critical().size(), lines) << capture.critical().join('\n').toStdString();
        if (c.read == Read::Error) {
            EXPECT_TRUE(capture.anyContains(QStringLiteral("Wrong text of a parameter identifier")));
            EXPECT_TRUE(capture.anyContains(QStringLiteral("func: GID_Par::GID_Par )")));
        }
        // What is read agrees with the MFC layer's reader wherever the text is accepted.
        if (c.read != Read::Error) {
            CGID_Par legacy;
            legacy = bytes.constData();
            EXPECT_EQ(legacy.AsValue(), c.word);
        }
    }
    // A null pointer: the constructor gives the empty identifier, the assignment changes nothing.
    EXPECT_TRUE(GID_Par(static_cast<const char*>(nullptr)).isEmpty());
    GID_Par kept(3, 4);
    kept = static_cast<const char*>(nullptr);
    EXPECT_EQ(kept, GID_Par(3, 4));
}

TEST_F(GidTest, ReadingAddressTexts)
{
    auto word = [](unsigned c, unsigned m, unsigned i) { return std::uint32_t(c | m << 8 | i << 16); };
    const TextCase cases[] = {
        {"Комплекс 2", Read::Word, word(2, 0xFF, 0xFFFF)},
        {"Модуль 2.4", Read::Word, word(2, 4, 0xFFFF)},
        {"Модуль 255.4", Read::Word, word(0xFF, 4, 0xFFFF)},
        {"Вход 2.4.17", Read::Word, word(2, 4, 17)},
        {"Вход2.4.17", Read::Word, word(2, 4, 17)},
        {"  Вход 2 . 4 . 17 ", Read::Word, word(2, 4, 17)},
        {"Вход 2/4\\17", Read::Word, word(2, 4, 17)},
        {"2", Read::Word, word(2, 0xFF, 0xFFFF)},
        {"2.4", Read::Word, word(2, 4, 0xFFFF)},
        {"2.4.17", Read::Word, word(2, 4, 17)},
        {"255.255.17", Read::Word, word(0xFF, 0xFF, 17)},
        {"Вход 2.255.17", Read::Word, word(2, 0xFF, 17)},
        {"", Read::Empty, kEmpty},
        {"NULL", Read::Empty, kEmpty},
        {"null", Read::Empty, kEmpty},
        // Texts the MFC layer reads to another address than they name.
        {"2 4 17", Read::Error, kEmpty},         // blanks go first: one number, 2417
        {"Вход 300.4.17", Read::Error, kEmpty},  // the complex would keep 44
        {"Модуль 2.256", Read::Error, kEmpty},   // the module would keep 0
        {"Вход 2.4", Read::Error, kEmpty},       // would be the module 2.4
        {"Модуль 2.4.17", Read::Error, kEmpty},  // would be the input
        {"Комплекс 2.4", Read::Error, kEmpty},
        {"Комплекс 255", Read::Error, kEmpty},   // would be the empty address
        {"Модуль 2.255", Read::Error, kEmpty},   // would be the complex 2
        {"2.4.65535", Read::Error, kEmpty},      // would be the module 2.4
        {"Вход Вход 2.4.17", Read::Error, kEmpty},
        {"вход 2.4.17", Read::Error, kEmpty},    // the MFC layer knows only the capitalised words
        {"2.4.17.5", Read::Error, kEmpty},
        {"Input 2.4.17", Read::Error, kEmpty},
        {"2.4.17x", Read::Error, kEmpty},
        {"-2.4.17", Read::Error, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture capture;
        EXPECT_EQ(GID_Input(u(c.text)).toUINT(), c.word);
        const QByteArray bytes = cp(c.text);
        EXPECT_EQ(GID_Input(bytes.constData()).toUINT(), c.word);
        GID_Input assigned(1, 1, 1);
        assigned = bytes.constData();
        EXPECT_EQ(assigned.toUINT(), c.word);
        EXPECT_EQ(capture.critical().size(), c.read == Read::Error ? 3 : 0);
        if (c.read == Read::Error) {
            EXPECT_TRUE(capture.anyContains(QStringLiteral("Wrong text of a hardware address")));
        } else {
            CGID_Input legacy;
            legacy = bytes.constData();
            EXPECT_EQ(legacy.AsValue(), c.word);
        }
    }
}

TEST_F(GidTest, ReadingDeviceTexts)
{
    const TextCase cases[] = {
        {"3.12", Read::Word, 3u | 12u << 16},
        {"3/12", Read::Word, 3u | 12u << 16},
        {"3:12", Read::Word, 3u | 12u << 16},
        {"3 12", Read::Word, 3u | 12u << 16},
        {" 3 . 12 ", Read::Word, 3u | 12u << 16},
        {"0.65535", Read::Word, 0xFFFFu << 16},
        {"", Read::Empty, kEmpty},
        {"null", Read::Empty, kEmpty},
        {"Null", Read::Empty, kEmpty}, // the MFC layer's text of the empty device
        {"3", Read::Error, kEmpty},
        {"3.", Read::Error, kEmpty},
        {"3..12", Read::Error, kEmpty},
        {"3.12.1", Read::Error, kEmpty},
        {"3.70000", Read::Error, kEmpty},
        {"65535.1", Read::Error, kEmpty},
        {"-3.12", Read::Error, kEmpty},
        {"3.-12", Read::Error, kEmpty},
        {"x3.12", Read::Error, kEmpty},
        {"nullx", Read::Error, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture capture;
        EXPECT_EQ(GID_Device(u(c.text)).toUINT(), c.word);
        EXPECT_EQ(capture.critical().size(), c.read == Read::Error ? 1 : 0);
        if (c.read == Read::Error) {
            EXPECT_TRUE(capture.anyContains(QStringLiteral("Wrong text of a device identifier")));
        }
    }
    // Every text form reads back.
    for (const GID_Device d : {GID_Device(3, 12), GID_Device(0, 0), GID_Device(65534, 65535), GID_Device()})
        EXPECT_EQ(GID_Device(d.toString()), d);
}

TEST_F(GidTest, NumberIdentifiers)
{
    EXPECT_TRUE(GID_Station().isValid());
    EXPECT_TRUE(GID_Station(0).isValid());
    EXPECT_TRUE(GID_Station(127).isValid());
    EXPECT_FALSE(GID_Station(128).isValid());
    EXPECT_FALSE(GID_Station(0xFFFFFFFEu).isValid());
    EXPECT_TRUE(GID_Station(1).isServerConfig());
    EXPECT_FALSE(GID_Station(3).isServerConfig());
    EXPECT_TRUE(GID_Station(3).isSelf());
    EXPECT_FALSE(GID_Station(4).isSelf());
    EXPECT_EQ(GID_Station::gidThisStation(), GID_Station(3));
    EXPECT_EQ(GID_Station::gidSelfStation(), GID_Station(3));
    EXPECT_TRUE(GID_Station(5) < GID_Station());
    EXPECT_TRUE(GID_Archive(5) < GID_Archive(0xFFFFFFFFu));
    EXPECT_TRUE(GID_Algorithm(0xFFFFFFFEu) > GID_Algorithm(7));
    EXPECT_TRUE(GID_UserGroup(5) <= GID_UserGroup(5));
    EXPECT_TRUE(GID_UserGroup(6) >= GID_UserGroup(5));
    EXPECT_TRUE(GID_UserGroup(CGID_GroupUser()).isEmpty());
    EXPECT_EQ(GID_UserGroup(CGID_GroupUser(9)).toUINT(), 9u);
    EXPECT_EQ(GID_UserGroup(9).toCGID_GroupUser(), CGID_GroupUser(9));
    EXPECT_TRUE(GID_Folder(CGID_Folder()).isEmpty());
    EXPECT_EQ(GID_Folder(CGID_Folder(42)).toUINT(), 42u);
    EXPECT_EQ(GID_Folder(42).toCGID_Folder(), CGID_Folder(42));
    GID_Archive archive(4);
    archive.clear();
    EXPECT_TRUE(archive.isEmpty());
    archive = 8u;
    EXPECT_EQ(archive.toUINT(), 8u);
}

TEST_F(GidTest, Lists)
{
    GID_List list;
    EXPECT_TRUE(list.isEmpty());
    list = CGID_List(CGID_Device(1, 6), 0);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_EQ(list, GID_List(CGID_List(CGID_Device(1, 6), 0)));
    EXPECT_NE(list, GID_List(CGID_List(CGID_Device(1, 6), 1)));
    EXPECT_EQ(list.toCGID_List(), CGID_List(CGID_Device(1, 6), 0));
    list.clear();
    EXPECT_TRUE(list.isEmpty());

    // The fixed lists follow the process's station.
    CGID_List::SetUserOfSystemIdentifiers(1);
    const struct {
        const CGID_List& list;
        std::uint16_t kind;
        std::uint32_t number;
    } fixed[] = {
        {GID_List::gidListStation(), 1, 0},   {GID_List::gidListConnection(), 2, 0},
        {GID_List::gidListAlgorithm(), 3, 0}, {GID_List::gidListComplex(), 5, 0},
        {GID_List::gidListParameter(), 6, 0}, {GID_List::gidListArchive(), 7, 0},
        {GID_List::gidListDevice(), 8, 0},    {GID_List::gidListUserGroup(), 8, 1},
        {GID_List::gidListFolder(), 9, 0},
    };
    for (const auto& f : fixed) {
        SCOPED_TRACE(f.kind);
        EXPECT_EQ(f.list, CGID_List(CGID_Device(1, f.kind), f.number));
    }
    EXPECT_EQ(GID_List(GID_List::gidListParameter()).toString(), u("10006.   0"));
}

TEST_F(GidTest, Sources)
{
    const struct {
        GID_Source source;
        bool empty, parameter, input, algorithm;
        std::uint32_t word, norm;
        const char* text;
    } cases[] = {
        {GID_Source(), true, false, false, false, 0, 0, "null"},
        {GID_Source(GID_Par()), true, true, false, false, kEmpty, kEmpty, "source: parameter null"},
        {GID_Source(GID_Par(3, 12)), false, true, false, false, 3u | 12u << 16, 3u << 16 | 12u,
         "source: parameter 3.12"},
        {GID_Source(GID_Input(2, 4, 17)), false, false, true, false, 2u | 4u << 8 | 17u << 16,
         2u << 24 | 4u << 16 | 17u, "source: input Вход 2.4.17"},
        {GID_Source(GID_Complex(2, 0xFF, 0xFFFF)), false, false, true, false, 2u | 0xFFu << 8 | 0xFFFFu << 16,
         2u << 24 | 0xFFu << 16 | 0xFFFFu, "source: input Комплекс 2"},
        {GID_Source(GID_Algorithm(7)), false, false, false, true, 7, 7, "source: algorithm 7"},
        {GID_Source(GID_Algorithm()), true, false, false, true, kEmpty, kEmpty, "source: algorithm null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.source.isEmpty(), c.empty);
        EXPECT_EQ(c.source.isParameter(), c.parameter);
        EXPECT_EQ(c.source.isInput(), c.input);
        EXPECT_EQ(c.source.isAlgorithm(), c.algorithm);
        EXPECT_EQ(c.source.toUINT(), c.word);
        EXPECT_EQ(c.source.toNormUINT(), c.norm);
        EXPECT_EQ(c.source.toString(), u(c.text));
        // A kind the source does not hold answers the empty identifier.
        if (!c.parameter) {
            EXPECT_TRUE(c.source.gidParameter().isEmpty());
        }
        if (!c.input) {
            EXPECT_TRUE(c.source.gidInput().isEmpty());
        }
        if (!c.algorithm) {
            EXPECT_TRUE(c.source.gidAlgorithm().isEmpty());
        }
        EXPECT_EQ(c.source, GID_Source(c.source));
        EXPECT_EQ(c.source.toVariant().value<GID_Source>(), c.source);
    }
    EXPECT_EQ(GID_Source(GID_Par(3, 12)).gidParameter(), GID_Par(3, 12));
    EXPECT_EQ(GID_Source(GID_Input(2, 4, 17)).gidInput(), GID_Input(2, 4, 17));
    EXPECT_EQ(GID_Source(GID_Algorithm(7)).gidAlgorithm(), GID_Algorithm(7));
    // Sources of different kinds with the same word are unequal.
    EXPECT_NE(GID_Source(GID_Par(7u)), GID_Source(GID_Algorithm(7)));
    EXPECT_NE(GID_Source(GID_Par(3, 12)), GID_Source(GID_Par(3, 13)));
    EXPECT_NE(GID_Source(), GID_Source(GID_Par()));
    GID_Source source = GID_Par(1, 2);
    source = GID_Input(1, 2, 3);
    EXPECT_TRUE(source.isInput());
    source = GID_Algorithm(4);
    EXPECT_TRUE(source.isAlgorithm());
    source.clear();
    EXPECT_EQ(source, GID_Source());
}
