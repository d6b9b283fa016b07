// Configuration records: sizes, field positions and the bytes of a new record of every kind.
#include "runtime/records/describe.h"

#include "runtime/events/tests/textsettings.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace testing_events;

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the raw memory of the record, so later writes to the record do not change the result. The
// size has to come from the caller, because the base pointer does not tell how long the concrete
// record is.
Bytes bytesOf(const CDescribe* d, unsigned size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d);
    return Bytes(p, p + size);
}

// The expected image of a new record: zeros, then the values given.
struct Image {
    Bytes b;
    // Sets what every kind has in common: the owner list at bytes 12 to 19 and the kind at byte
    // 24. The methods below return the image itself so that defaults can be chained, and they
    // write through at(), so an offset past the record size throws instead of damaging memory.
    explicit Image(unsigned size, EInterface kind) : b(size, 0)
    {
        fill(12, 8, 0xFF); // owner list -1, -1
        u32(24, static_cast<std::uint32_t>(kind));
    }
    // Stores the lowest byte first, as the records do in memory: 0xFFF3 at offset 32 becomes F3 FF
    // 00 00.
    Image& u32(unsigned at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
        return *this;
    }
    Image& fill(unsigned at, unsigned n, unsigned char v)
    {
        for (unsigned i = 0; i < n; ++i)
            b.at(at + i) = v;
        return *this;
    }
    // Writes no terminator; the zeros already in the image end the text.
    Image& text(unsigned at, const std::string& t)
    {
        for (std::size_t i = 0; i < t.size(); ++i)
            b.at(at + i) = static_cast<unsigned char>(t[i]);
        return *this;
    }
};

// Sizes and offsets are plain numbers, deliberately not taken from sizeof or the field
// declarations, so a changed layout or default shows up as a mismatch. When a record gains a field
// or a new default, its image here has to change too.
std::vector<Image> expectedImages()
{
    std::vector<Image> images;
    images.push_back(Image(380, IDI_EDescribeOfComputer).u32(32, 0xFFF3).fill(68, 8, 0xFF));
    images.push_back(Image(748, IDI_EDescribeOfStation).u32(36, ~0u).u32(40, ~0u).u32(216, 1));
    images.push_back(Image(148, IDI_EDescribeOfArchive).u32(36, ~0u).fill(116, 16, 0xFF));
    images.push_back(Image(932, IDI_EDescribeOfAlgorithm).u32(32, ~0u));
    // The four kinds 110 to 113 share one layout and one set of defaults, and differ only in the
    // kind number.
    for (int kind = 110; kind <= 113; ++kind)
        images.push_back(Image(124, EInterface(kind)).fill(32, 12, 0xFF));
    // By the offset table further down, 144 is periodGeneration (10), 148 is deadbands, where
    // 0x3F800000 is the float 1.0, and 156 is refusalFrequency (65535). Byte 172 lies 12 bytes
    // into lastEvent, which starts at 160, and is its state.
    images.push_back(Image(1316, IDI_EDescribeOfInput)
                         .u32(40, 850).u32(48, ~0u).u32(52, ~0u).u32(136, ~0u).u32(144, 10)
                         .u32(148, 0x3F800000).u32(156, 65535).fill(172, 1, 1).u32(704, 1));
    images.push_back(Image(1184, IDI_EDescribeOfModul).u32(40, 750).fill(48, 16, 0xFF).u32(148, ~0u));
    images.push_back(Image(1172, IDI_EDescribeOfComplex).u32(40, 700).fill(48, 20, 0xFF));
    // Byte 176 holds the number of logic states, 2. Each state then takes 11 bytes, ten for the
    // caption and one for the state code: the first caption is at 177 with code 1 at 187, the
    // second at 188 with code 5 at 198. Offsets 412 and 424 are the middle words of the two stream
    // filters that begin at 408 and 420. Byte 784 is the state of lastEvent, 772 + 12.
    images.push_back(Image(788, IDI_EDescribeOfParameter)
                         .fill(36, 24, 0xFF).u32(60, 0xFFF2).fill(64, 8, 0xFF).u32(164, ~0u)
                         .fill(176, 1, 2).text(177, cp("Норма")).fill(187, 1, 1)
                         .text(188, cp("Авария")).fill(198, 1, 5)
                         .fill(400, 8, 0xFD).u32(412, ~0u).u32(424, ~0u).u32(688, ~0u).fill(784, 1, 1));
    // Offsets 116 and 124 are the diagnostic parameter and the device's own identifier, both null
    // as all ones; 304 is dequeExecute and 316 borderSleepingForExit.
    images.push_back(Image(848, IDI_EDescribeOfIUDevice)
                         .u32(116, ~0u).u32(124, ~0u).u32(128, 0xC0000000).u32(304, ~0u).u32(316, ~0u)
                         .u32(320, ~0u).u32(328, 1));
    images.push_back(Image(120, IDI_EDescribeOfGroupUser).u32(36, ~0u));
    images.push_back(Image(556, IDI_EDescribeOfFolder).u32(36, ~0u).u32(40, ~0u));
    return images;
}

// Releases the record at the end of the scope, also when a failed ASSERT leaves the test early.
// Use one holder per record, since each destructor releases what it holds.
struct Released {
    CDescribe* d;
    explicit Released(CDescribe* record) : d(record) {}
    ~Released() { CDescribe::ReleaseDescribe(d); }
};

} // namespace

// Creates a record of each kind and compares it with its image over the full length, so padding
// and unnamed bytes are checked as well as fields.
TEST(Describe, NewRecordsOfEveryKindHaveTheirSizeAndDefaultBytes)
{
    for (const Image& expected : expectedImages()) {
        // Takes the kind back out of the image, low byte first. Two bytes are enough because the
        // kinds listed are far below 65536.
        const EInterface kind = EInterface(expected.b[24] | expected.b[25] << 8);
        SCOPED_TRACE(static_cast<int>(kind));
        Released r(CDescribe::CreateDescribe(kind));
        ASSERT_NE(r.d, nullptr);
        EXPECT_EQ(CDescribe::SizeOf(kind), expected.b.size());
        EXPECT_EQ(r.d->typeDescribe, kind);
        const Bytes actual = bytesOf(r.d, static_cast<unsigned>(expected.b.size()));
        // Compares byte by byte rather than as whole vectors, so that a failure names the offset
        // that differs.
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(int(actual[i]), int(expected.b[i])) << "byte " << i;
    }
}

// An unsupported kind has to fail the same way everywhere: no record, size 0, and null from
// initialisation even when a valid record is passed. A null record gives null as well, both
// through the general InitDescribe and through the parameter's own.
TEST(Describe, KindsWithoutARecord)
{
    for (int kind : {107, 108, 0, 102, 103, 120, 861, -1}) {
        EXPECT_EQ(CDescribe::CreateDescribe(EInterface(kind)), nullptr) << kind;
        EXPECT_EQ(CDescribe::SizeOf(EInterface(kind)), 0u);
    }
    EXPECT_EQ(CDescribe::InitDescribe(nullptr, IDI_EDescribeOfStation), nullptr);
    EXPECT_EQ(CDescribeOfParameter::InitDescribe(nullptr), nullptr);
    Released r(CDescribe::CreateDescribe(IDI_EDescribeOfFolder));
    EXPECT_EQ(CDescribe::InitDescribe(r.d, EInterface(107)), nullptr);
}

// ReleaseDescribe takes the pointer by reference, which is how it can null the caller's variable
// and make a repeated release harmless.
TEST(Describe, ReleaseClearsThePointer)
{
    CDescribe* d = CDescribe::CreateDescribe(IDI_EDescribeOfGroupUser);
    ASSERT_NE(d, nullptr);
    CDescribe::ReleaseDescribe(d);
    EXPECT_EQ(d, nullptr);
    CDescribe::ReleaseDescribe(d); // nothing for null
}

// Each named field lands at its offset: writing a marker into it changes exactly its bytes.
TEST(Describe, FieldsLieAtTheirOffsets)
{
    using W = std::function<void(CDescribe*)>;
    // One row of the table: which kind to create, where the field should begin, how many bytes it
    // takes, and a function that fills it with the marker.
    struct Case {
        EInterface kind;
        unsigned offset;
        unsigned width;
        W write;
    };
    // Every byte of the marker is 0x5A, so byte order does not matter and a shifted field is still
    // noticed at its edges.
    const std::uint32_t m = 0x5A5A5A5A;
    // The same bits seen as a float. They form an ordinary finite number, so assigning it keeps
    // the pattern intact.
    const float mf = std::bit_cast<float>(m);
    const std::uint16_t m16 = 0x5A5A;
// The value is variadic because initialisers such as CStreamEnable{{m, m, m}} contain commas that
// the preprocessor would otherwise take as argument separators. The width comes from sizeof, whose
// operand is not evaluated, so the null pointer is never followed. The lambda captures the markers
// by value.
#define U(K, T, off, f, ...) Case{K, off, unsigned(sizeof(static_cast<T*>(nullptr)->f)), [=](CDescribe* d) { static_cast<T*>(d)->f = __VA_ARGS__; }}
// Arrays cannot be assigned, so the whole array is filled with memset. This leaves the text
// without a terminator, which does no harm here because the bytes are compared and never read as a
// string.
#define TXT(K, T, off, f) Case{K, off, unsigned(sizeof(static_cast<T*>(nullptr)->f)), [](CDescribe* d) { std::memset(static_cast<T*>(d)->f, 0x5A, sizeof(static_cast<T*>(d)->f)); }}
    using St = CDescribeOfStation;
    using Dv = CDescribeOfIUDevice;
    using Co = CDescribeOfComputer;
    using Cx = CDescribeOfComplex;
    using Md = CDescribeOfModul;
    using In = CDescribeOfInput;
    using Pa = CDescribeOfParameter;
    using Fo = CDescribeOfFolder;
    using Ar = CDescribeOfArchive;
    using Al = CDescribeOfAlgorithm;
    using Gu = CDescribeOfGroupUser;
    using Ca = CDescribeOfCategory;
    // Category2 represents the four category kinds, whose expected images are alike apart from the
    // kind number.
    const EInterface st = IDI_EDescribeOfStation, dv = IDI_EDescribeOfIUDevice, cx = IDI_EDescribeOfComplex,
                     md = IDI_EDescribeOfModul, in = IDI_EDescribeOfInput, pa = IDI_EDescribeOfParameter,
                     fo = IDI_EDescribeOfFolder, ar = IDI_EDescribeOfArchive, al = IDI_EDescribeOfAlgorithm,
                     gu = IDI_EDescribeOfGroupUser, ca = IDI_EDescribeOfCategory2,
                     co = IDI_EDescribeOfComputer;
    // Rows may stand in any order, since each gets a fresh record. Some rows overwrite
    // typeDescribe or status, so the size used for checking is taken from the row's kind and not
    // from the record.
    const Case cases[] = {
        U(st, St, 0, idNext, std::int32_t(m)), U(st, St, 4, idRecord, m), U(st, St, 8, wordStore, m),
        U(st, St, 12, gidListOwner, CGID_List(m, m)), U(st, St, 20, status, m),
        U(st, St, 24, typeDescribe, EInterface(m)), U(st, St, 28, reserved28, m),
        U(st, St, 32, type, m), U(st, St, 36, gid, m), U(st, St, 40, ipPort, std::int32_t(m)), TXT(st, St, 44, ipAddress),
        TXT(st, St, 74, name), TXT(st, St, 154, shortNote), U(st, St, 216, isShowRefusal, m),
        U(st, St, 220, isActive, m), U(st, St, 228, gidUserGroup, m), U(st, St, 232, levelAccess, ERTLevelAccess(m)),
        TXT(st, St, 236, options), TXT(st, St, 492, note),

        TXT(dv, Dv, 36, localOptions), U(dv, Dv, 116, gidDiagParameter, CGID_Par(m16, m16)),
        U(dv, Dv, 120, startedMark, m16), U(dv, Dv, 122, restartCounter, m16), U(dv, Dv, 132, restartLimit, m),
        U(dv, Dv, 124, gid, CGID_IUDevice(m16, m16)), TXT(dv, Dv, 140, name), TXT(dv, Dv, 220, nameDevice),
        U(dv, Dv, 300, type, ETypeIUDevice(m)), U(dv, Dv, 304, dequeExecute, m),
        U(dv, Dv, 308, levelAccess, ERTLevelAccess(m)), U(dv, Dv, 312, isEnableExecute, m),
        U(dv, Dv, 316, borderSleepingForExit, m), U(dv, Dv, 324, isAutoRun, m), TXT(dv, Dv, 332, globalOptions),
        U(dv, Dv, 844, reserved844, m16), U(dv, Dv, 846, reserved846, m16),

        U(cx, Cx, 36, typeParameter, m), U(cx, Cx, 40, type, EInterface(m)), U(cx, Cx, 44, externalData, m),
        U(cx, Cx, 48, gidListModule, CGID_List(m, m)), U(cx, Cx, 56, gid, CGID_Input(0x5A, 0x5A, m16)),
        U(cx, Cx, 60, gidDiagParameter, CGID_Par(m16, m16)), U(cx, Cx, 64, gidDevice, CGID_IUDevice(m16, m16)),
        TXT(cx, Cx, 68, name), TXT(cx, Cx, 148, options),

        U(md, Md, 40, type, EInterface(m)), U(md, Md, 48, gidListInput, CGID_List(m, m)),
        U(md, Md, 56, gid, CGID_Input(0x5A, 0x5A, m16)), U(md, Md, 60, gidDiagParameter, CGID_Par(m16, m16)),
        TXT(md, Md, 68, name), U(md, Md, 148, address, m), U(md, Md, 152, countInput, m),
        U(md, Md, 156, pooling, m), TXT(md, Md, 160, options),

        U(in, In, 40, type, EInterface(m)), U(in, In, 44, ioExternalData, m),
        U(in, In, 48, gid, CGID_Input(0x5A, 0x5A, m16)), U(in, In, 52, gidParameter, CGID_Par(m16, m16)),
        U(in, In, 136, typeAction, EAction(m)), U(in, In, 140, typeRefusal, ERefusal(m)),
        U(in, In, 144, periodGeneration, m), U(in, In, 148, deadbands, mf), U(in, In, 152, refusalDeltaValue, mf),
        U(in, In, 156, refusalFrequency, m), U(in, In, 160, lastEvent, CValueEvent(0x5A5A5A5A5A5A5A5A, m, 0x5A, 0x5A)),
        U(in, In, 176, lockStream, m), TXT(in, In, 180, options), U(in, In, 692, minValue, mf),
        U(in, In, 696, maxValue, mf), U(in, In, 700, offset, mf), U(in, In, 704, base, m),
        TXT(in, In, 740, extName), TXT(in, In, 772, extType), TXT(in, In, 804, name), TXT(in, In, 1060, extAddress),

        U(pa, Pa, 36, gidArchive, m), U(pa, Pa, 44, gidDonor, CGID_Par(m16, m16)),
        U(pa, Pa, 48, gidListInput, CGID_List(m, m)), U(pa, Pa, 56, gidInput, CGID_Input(0x5A, 0x5A, m16)),
        U(pa, Pa, 60, type, m), U(pa, Pa, 64, gid, CGID_Par(m16, m16)), U(pa, Pa, 68, category, CGID_Categ(m)),
        TXT(pa, Pa, 72, shortName), TXT(pa, Pa, 148, units), U(pa, Pa, 164, gidOutflow, CGID_Par(m16, m16)),
        TXT(pa, Pa, 176, propertyString.string), U(pa, Pa, 400, ruleEnableBlink, CArrayEnableBlinkByChangeState{{m, m}}),
        U(pa, Pa, 408, streamEnableAlert, CStreamEnable{{m, m, m}}),
        U(pa, Pa, 420, streamEnableBlink, CStreamEnable{{m, m, m}}), TXT(pa, Pa, 432, name),
        U(pa, Pa, 688, gidFolder, CGID_Folder(std::int32_t(m))), TXT(pa, Pa, 692, sourceInfo),
        U(pa, Pa, 772, lastEvent, CValueEvent(0x5A5A5A5A5A5A5A5A, m, 0x5A, 0x5A)),

        U(fo, Fo, 36, gidParent, CGID_Folder(std::int32_t(m))), U(fo, Fo, 40, gid, CGID_Folder(std::int32_t(m))),
        TXT(fo, Fo, 44, name),
        U(ar, Ar, 36, gid, m), TXT(ar, Ar, 56, name), U(ar, Ar, 116, signal, m), U(ar, Ar, 120, cashBeforeSignal, m),
        U(ar, Ar, 124, minCashAfterSignal, m), U(ar, Ar, 128, maxCashAfterSignal, m),
        U(ar, Ar, 132, periodSaveDuplicateEvent, m), U(ar, Ar, 136, eventPerRecord, m),
        U(ar, Ar, 140, durationStore, m), U(ar, Ar, 144, daysForCopy, m),
        U(al, Al, 32, gidDiagParameter, CGID_Par(m16, m16)), TXT(al, Al, 36, name), TXT(al, Al, 164, note),
        TXT(al, Al, 420, fileName), TXT(al, Al, 676, options),
        U(gu, Gu, 36, gid, CGID_GroupUser(m)), TXT(gu, Gu, 40, name),
        U(ca, Ca, 36, gid, m), TXT(ca, Ca, 44, name),

        U(co, Co, 32, type, std::int32_t(m)), TXT(co, Co, 36, runtimeWords), U(co, Co, 64, stamp, m),
        U(co, Co, 68, gidListClients, CGID_List(m, m)), U(co, Co, 76, ipPort, std::int32_t(m)), U(co, Co, 80, gid, m),
        TXT(co, Co, 84, ipAddress), TXT(co, Co, 114, name), TXT(co, Co, 194, secondName), TXT(co, Co, 274, reserved274),
        U(co, Co, 280, receivedBytes, m), U(co, Co, 284, sentBytes, m), U(co, Co, 288, testMessages, m),
        U(co, Co, 292, durationSilent, m), U(co, Co, 296, lastErrorCode, m), TXT(co, Co, 300, lastError),
    };
#undef U
#undef TXT
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " offset " << c.offset);
        Released r(CDescribe::CreateDescribe(c.kind));
        ASSERT_NE(r.d, nullptr);
        const unsigned size = CDescribe::SizeOf(c.kind);
        Bytes before = bytesOf(r.d, size);
        // A marker byte that differs from the default everywhere in the field.
        std::memset(reinterpret_cast<unsigned char*>(r.d) + c.offset, 0, c.width);
        // The snapshot comes after the field is zeroed and before the write, so any difference
        // outside the field is due to the write alone.
        before = bytesOf(r.d, size);
        c.write(r.d);
        const Bytes after = bytesOf(r.d, size);
        for (unsigned i = 0; i < size; ++i) {
            // The range is half open: lockStream at offset 176 with width 4 covers bytes 176 to
            // 179. A wrong offset fails twice, with missing markers inside the range and
            // unexpected ones outside it.
            const bool inField = i >= c.offset && i < c.offset + c.width;
            if (inField)
                EXPECT_EQ(int(after[i]), 0x5A) << "byte " << i;
            else
                EXPECT_EQ(int(after[i]), int(before[i])) << "byte " << i;
        }
    }
}

// Reads the defaults through the named fields and accessors, to show that they interpret the bytes
// as the image intends.
TEST(Describe, NewParameterRecord)
{
    Released r(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
    auto* p = static_cast<CDescribeOfParameter*>(r.d);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->typeDescribe, IDI_EDescribeOfParameter);
    EXPECT_EQ(p->type, 0xFFF2u);
    EXPECT_TRUE(p->category.IsNull());
    // The folder at offset 688 is all ones, which reads as -1 when signed.
    EXPECT_EQ(p->GetIdFolder().AsValue(), -1);
    // The count, captions and codes come from the bytes at 176 to 198. Captions are kept in the
    // record's own code page, so they are converted to UTF-8 before being compared with the
    // literals.
    EXPECT_EQ(p->propertyLogic.Count(), 2);
    EXPECT_EQ(utf8(p->propertyLogic.Caption(0).view()), "Норма");
    EXPECT_EQ(p->propertyLogic.items[0].state, 1);
    EXPECT_EQ(utf8(p->propertyLogic.Caption(1).view()), "Авария");
    EXPECT_EQ(p->propertyLogic.items[1].state, 5);
    EXPECT_EQ(std::uint8_t(p->lastEvent.m_State), 1);
    EXPECT_EQ(std::string(p->GetName()), "");
    EXPECT_EQ(std::string(p->GetShortName()), "");
    EXPECT_EQ(std::string(p->GetSourceInfo()), "");

    Released in(CDescribe::CreateDescribe(IDI_EDescribeOfInput));
    EXPECT_EQ(std::uint8_t(static_cast<CDescribeOfInput*>(in.d)->lastEvent.m_State), 1);
}

// Starts from a status with all bits set, so that every bit the initialisation clears becomes
// visible.
TEST(Describe, InitialisationClearsTheWorkBitsExceptForStations)
{
    for (EInterface kind : {IDI_EDescribeOfParameter, IDI_EDescribeOfIUDevice, IDI_EDescribeOfStation}) {
        Released r(CDescribe::CreateDescribe(kind));
        r.d->status = 0xFFFFFFFFu;
        r.d->idRecord = 42;
        CDescribe::InitDescribe(r.d, kind);
        if (kind == IDI_EDescribeOfStation)
            EXPECT_EQ(r.d->status, 0xFFFFFFFFu);
        else
            EXPECT_EQ(r.d->status, 0xCFFFFFFFu);
        // 0xFFFFFFFF becoming 0xCFFFFFFF means that bits 28 and 29 were cleared and the rest kept.
        // A station keeps those two as well.
        EXPECT_EQ(r.d->idRecord, 42u); // the header beyond kind and status is the store's
        // These three flags are read from status bits that initialisation leaves alone, so they
        // hold for all three kinds.
        EXPECT_TRUE(r.d->isError());
        EXPECT_TRUE(r.d->isSpare());
        EXPECT_TRUE(r.d->isRunning());
        // isEnableWork depends on the cleared bits, so of the three kinds it stays true for the
        // station alone.
        EXPECT_EQ(r.d->isEnableWork(), kind == IDI_EDescribeOfStation);
    }
}

// Covers a record that is used again: names, type and type-dependent properties must all go back
// to their defaults, not just those of a new allocation.
TEST(Describe, InitialisationOfAParameterResetsItsNamesAndType)
{
    Released r(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
    auto* p = static_cast<CDescribeOfParameter*>(r.d);
    p->SetName("flow");
    p->SetShortName("F1");
    p->type = CDescribeOfParameter::TypeAnalog;
    // Makes the record analog and writes an analog property, so the later count of 2 proves that
    // initialisation rebuilt the logic states rather than finding them still in place.
    p->propertyAnalog.precision = 3;
    CDescribeOfParameter::InitDescribe(p);
    EXPECT_STREQ(p->GetName(), "");
    EXPECT_STREQ(p->GetShortName(), "");
    EXPECT_EQ(p->type, 0xFFF2u);
    EXPECT_EQ(p->propertyLogic.Count(), 2);
}

// A text longer than its field is cut to leave room for the terminator: 70 characters become 59 in
// the short name, and 300 become 255 in the name. Null empties these fields.
TEST(Describe, TextSettersCutAndTerminate)
{
    Released r(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
    auto* p = static_cast<CDescribeOfParameter*>(r.d);
    const std::string seventy(70, 's');
    p->SetShortName(seventy.c_str());
    EXPECT_EQ(std::string(p->GetShortName()), std::string(59, 's'));
    const std::string long300(300, 'n');
    p->SetName(long300.c_str());
    EXPECT_EQ(std::string(p->GetName()), std::string(255, 'n'));
    p->SetName(nullptr);
    EXPECT_STREQ(p->GetName(), "");
    p->SetIdFolder(CGID_Folder(12));
    EXPECT_EQ(p->GetIdFolder().AsValue(), 12);

    Released ri(CDescribe::CreateDescribe(IDI_EDescribeOfInput));
    auto* in = static_cast<CDescribeOfInput*>(ri.d);
    in->SetName(long300.c_str());
    in->SetExtAddress("DB1.DBW4");
    EXPECT_EQ(std::string(in->GetName()), std::string(255, 'n'));
    EXPECT_STREQ(in->GetExtAddress(), "DB1.DBW4");
    in->SetExtAddress(nullptr);
    EXPECT_STREQ(in->GetExtAddress(), "");

    Released rs(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
    auto* st = static_cast<CDescribeOfStation*>(rs.d);
    // This text has 31 characters. The address field runs from offset 44 to the name at 74, which
    // is 30 bytes, so 29 characters and the terminator fit.
    st->SetIPAddress("192.168.100.200.and.a.long.tail");
    EXPECT_EQ(std::string(st->GetIPAddress()), std::string("192.168.100.200.and.a.long.tail").substr(0, 29));
    // Unlike the name setters, null leaves the address as it was, so the 29 characters remain.
    st->SetIPAddress(nullptr);
    EXPECT_EQ(std::string(st->GetIPAddress()).size(), 29u);
}

namespace {
// A lookup for the test below; an empty string is its way of saying that the key has no alias.
CString aliasOf(const char* key)
{
    if (std::string(key) == "srv1")
        return "10.0.0.5";
    return CString(); // "srv2" and everything else: no value
}
} // namespace

// Checks the three outcomes in turn: with no lookup set the stored address is returned, a found
// alias replaces it, and an empty answer falls back to the stored address.
TEST(Describe, RealAddressGoesThroughTheAliasList)
{
    Released r(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
    auto* st = static_cast<CDescribeOfStation*>(r.d);
    st->SetIPAddress("srv1");
    EXPECT_EQ(st->GetRealIPAddress(), "srv1"); // no alias list yet
    // The lookup is registered outside the record, so it takes effect on a station that already
    // exists.
    runtime::setStationAliasLookup(&aliasOf);
    EXPECT_EQ(st->GetRealIPAddress(), "10.0.0.5");
    st->SetIPAddress("srv2");
    EXPECT_EQ(st->GetRealIPAddress(), "srv2");
    // Removes the lookup again, because it would otherwise stay in force for tests that run later
    // in the same process.
    runtime::setStationAliasLookup(nullptr);
}

// The flag belongs to the class and not to a record. The first check relies on its starting value
// of 1, so it must come before the change and would fail if an earlier test had left the flag at
// 0.
TEST(Describe, TranslateRefusalFlag)
{
    EXPECT_EQ(CDescribeOfParameter::GetTranslateRefusal(), 1);
    const testing_events::KeepTextSettings keep;
    CDescribeOfParameter::SetTranslateRefusal(0);
    EXPECT_EQ(CDescribeOfParameter::GetTranslateRefusal(), 0);
}
