// The stream "ConditionModel": written into a compound file and read back by python3-olefile,
// decoded with struct; read back by the map; hostile streams give a fresh map with the reason;
// the map's class registry and the space's know only their own tags.
#include "mapfixture.h"

#include "condition_map/model/conditionarchive.h"
#include "core/types/tests/heaptestaccess.h"
#include "modelspace_mfc/model/model.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>

using namespace cmap;
using namespace maptest;

namespace {

// Decodes the stream "ConditionModel" of storage "1" with struct, from the format's table.
const char* const kDecode = R"(
import sys, struct, olefile
ole = olefile.OleFileIO(sys.argv[1])
data = ole.openstream(['1', 'ConditionModel']).read()
pos = 0
def take(fmt):
    global pos
    v = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return v
classes = {}
counter = [1]
def tag():
    (w,) = take('H')
    if w == 0:
        return None
    if w == 0xFFFF:
        schema, n = take('HH')
        name = data[pos:pos + n].decode('latin-1')
        globals()['pos'] += n
        classes[counter[0]] = name
        print('class %s schema %d index %d' % (name, schema, counter[0]))
        counter[0] += 1
    elif w == 0x7FFF:
        (i,) = take('I')
        name = classes[i & 0x7FFFFFFF]
        print('long %s %08x' % (name, i))
    else:
        name = classes[w & 0x7FFF]
        print('short %s %04x' % (name, w))
    counter[0] += 1
    return name
print('size', len(data))
assert tag() == 'CConditionModel'
w, h, r1, r2, r3 = take('IIIII')
start, stop = take('qq')
(res,) = take('B')
(mode, count) = take('iI')
print('head', w, h, r1, r2, r3, res)
print('day', start, stop)
print('mode', mode, 'count', count)
for k in range(count):
    name = tag()
    if name is None:
        print('null')
        continue
    gid, t, value, state, extra = take('IqIBB')
    reserved = data[pos:pos + 16]
    pos += 16
    print('comp', name, '%d.%d' % (gid & 0xFFFF, gid >> 16), t, value, state, extra, reserved.hex())
print('left', len(data) - pos)
)";

std::string decodeFile(const std::string& path)
{
    // The script text goes to the Python peer with the file's path as its single argument, which
    // it reads as sys.argv[1]. A non-zero exit shows the peer's error text, and the output is
    // still returned so that the caller's comparison fails with what was printed up to then.
    oletest::Run r = oletest::python(kDecode, {path});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

// The map written into storage "1" of a fresh compound file.
std::string saveToFile(CConditionModel* model)
{
    // The commits go from the inside out. The storage "1" is opened transacted, so the stream
    // written into it reaches its parent with sub->commit(). The sub-storage is then released, and
    // the root's commit carries everything to the file. Leaving out the inner commit would lose
    // the stream.
    const std::string path = oletest::tempPath("map.storage");
    std::unique_ptr<stg::Storage> root;
    EXPECT_TRUE(SUCCEEDED(stg::createFile(path, stg::STGM_READWRITE | stg::STGM_CREATE, &root)));
    std::unique_ptr<stg::Storage> sub;
    EXPECT_TRUE(SUCCEEDED(root->createStorage(u"1", stg::STGM_READWRITE | stg::STGM_TRANSACTED | stg::STGM_CREATE, &sub)));
    EXPECT_TRUE(SaveConditionModel(sub.get(), kStreamName, model));
    EXPECT_TRUE(SUCCEEDED(sub->commit()));
    sub.reset();
    EXPECT_TRUE(SUCCEEDED(root->commit()));
    return path;
}

// The reason pointer goes straight on to LoadConditionModel, so a test that does not care about it
// may leave it null. Both storages are opened for reading and closed on return; the map that comes
// back does not need them.
ConditionModelPtr loadFromFile(const std::string& path, std::string* reason = nullptr)
{
    std::unique_ptr<stg::Storage> root;
    EXPECT_TRUE(SUCCEEDED(stg::openFile(path, stg::STGM_READ, &root)));
    std::unique_ptr<stg::Storage> sub;
    EXPECT_TRUE(SUCCEEDED(root->openStorage(u"1", stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &sub)));
    return LoadConditionModel(sub.get(), kStreamName, reason);
}

// The example map: two condition components and one number component.
ConditionModelPtr exampleMap()
{
    // The day is set from 15:00 and not from midnight, so tests of the written bytes also see it
    // widened to the whole local day. 31 March 2024 is the day the clocks go forward in Berlin,
    // which makes that day 23 hours long there.
    ConditionModelPtr m(new CConditionModel);
    m->SetDay(localTime(2024, 3, 31, 15));
    m->SetMode(ModeSelect);
    // The flag in the pair chooses the class: two condition components in a row make the second
    // use a class already written, and the number component then brings in a new one. That covers
    // a tag in full, a tag by index and another tag in full.
    for (auto [gid, number] : {std::pair{GID_Par(3, 1507), false}, std::pair{GID_Par(1, 2), false}, std::pair{GID_Par(11, 505), true}}) {
        SmartPtr<CConditionComp> c(number ? new NumberComp(gid) : new CConditionComp(gid));
        c->LastEvent() = CValueEvent(CTimeUlvo(1000), 7, 2, 0);
        m->Components().push_back(c);
    }
    return m;
}

// The loop variable must be unsigned: with a signed char a byte such as 0xFE would be negative,
// and c >> 4 would index before the digit table. As it is, 0xFE gives "fe", the high half first.
std::string hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

} // namespace

TEST(ConditionArchive, AnEmptyMapIs66BytesThatOlefileAndStructRead)
{
    Zone z("Europe/Moscow");
    ConditionModelPtr m(new CConditionModel);
    m->SetDay(localTime(2024, 6, 15, 10));
    const std::string path = saveToFile(m.get());
    std::ostringstream want;
    // The 66 bytes are a class tag of 21 (mark, schema and name length of 2 bytes each, then the
    // 15 letters of the name) and a body of 45: five 32-bit fields, two 64-bit times, one byte,
    // the mode and the count, or 20 + 16 + 1 + 4 + 4.
    want << "size 66\n"
         << "class CConditionModel schema 1 index 1\n"
         << "head 100 100 0 0 0 0\n"
         << "day " << localTime(2024, 6, 15).value() << " " << localTime(2024, 6, 15, 23, 59, 59, 999).value() << "\n"
         << "mode 6 count 0\n"
         << "left 0\n";
    EXPECT_EQ(decodeFile(path), want.str());
    EXPECT_EQ(WriteConditionModel(m.get()).size(), 66u);
}

TEST(ConditionArchive, TheExampleMapWritesClassesInFullOnceAndByIndexAfterwards)
{
    Zone z("Europe/Berlin");
    ConditionModelPtr m = exampleMap();
    const std::string path = saveToFile(m.get());
    std::ostringstream want;
    // The sum follows the stream: model tag 21, model body 45, first component tag 20 (6 + 14
    // letters), body 34, a 2-byte index tag, body 34, number tag 17 (6 + 11 letters), body 34, in
    // all 207. Classes and objects share one numbering: the model takes 1 and 2, the first
    // component 3 and 4, the second object 5, so CNumberComp becomes class 6.
    want << "size " << (21 + 45 + 20 + 34 + 2 + 34 + 17 + 34) << "\n"
         << "class CConditionModel schema 1 index 1\n"
         << "head 100 100 0 0 0 0\n"
         << "day " << localTime(2024, 3, 31).value() << " " << localTime(2024, 3, 31, 23, 59, 59, 999).value() << "\n"
         << "mode 0 count 3\n"
         << "class CConditionComp schema 1 index 3\n"
         << "comp CConditionComp 3.1507 1000 7 2 0 00000000000000000000000000000000\n"
         << "short CConditionComp 8003\n"
         << "comp CConditionComp 1.2 1000 7 2 0 00000000000000000000000000000000\n"
         << "class CNumberComp schema 1 index 6\n"
         << "comp CNumberComp 11.505 1000 7 2 0 00000000000000000000000000000000\n"
         << "left 0\n";
    EXPECT_EQ(decodeFile(path), want.str());

    // The reason starts with a text so that the check for an empty string proves that a successful
    // load clears it, and does not merely leave it alone.
    std::string reason = "untouched";
    ConditionModelPtr back = loadFromFile(path, &reason);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(back->GetMode(), ModeSelect);
    EXPECT_EQ(back->Day().start(), localTime(2024, 3, 31));
    ASSERT_EQ(back->Components().size(), 3u);
    EXPECT_EQ(back->Components()[0]->GetGID(), GID_Par(3, 1507));
    EXPECT_FALSE(back->Components()[0]->IsNumber());
    EXPECT_EQ(back->Components()[1]->GetGID(), GID_Par(1, 2));
    EXPECT_TRUE(back->Components()[2]->IsNumber());
    // The event was stored with value 7 and state 2 for every component; reading 7 from the last
    // one shows that the entries before it were consumed to the exact byte.
    EXPECT_EQ(back->Components()[2]->LastEvent().m_Value, 7u);
    // Written again, the same bytes.
    EXPECT_EQ(hex(WriteConditionModel(back.get())), hex(WriteConditionModel(m.get())));
}

// The components the archive makes come from the family's one heap, and a released map gives
// them back to it: made from a heap of the archive's own, they were never freed.
TEST(ConditionArchive, TheComponentsOfAMapReadBackGoBackToTheirHeapWithTheMap)
{
    const ulvo::Heap& heap = ulvo::HeapOwnerAllocator<CConditionComp>::heap();
    // The example map is a temporary that dies at the end of this statement, so its own components
    // are already back in the heap when the count is taken on the next line. Keeping it in a
    // variable would change what is measured.
    const std::string path = saveToFile(exampleMap().get());
    const LONG before = ulvo::HeapTestAccess::count(heap);
    {
        ConditionModelPtr m = loadFromFile(path);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->Components().size(), 3u);
        // The number component is among the three, so objects of the derived class are expected in
        // the same heap as plain condition components.
        EXPECT_EQ(ulvo::HeapTestAccess::count(heap), before + 3);
    }
    // The inner block ended the last pointer to the map, so the count must be back where it was
    // before the load.
    EXPECT_EQ(ulvo::HeapTestAccess::count(heap), before);
}

TEST(ConditionArchive, AStoredDayOffMidnightIsNormalisedToItsLocalDay)
{
    for (const char* zone : {"UTC", "Europe/Moscow", "Europe/Berlin"}) {
        Zone z(zone);
        ConditionModelPtr m(new CConditionModel);
        std::string bytes = WriteConditionModel(m.get());
        // 27 October 2024 is the day the clocks go back in Berlin, 25 hours long, while UTC and
        // Moscow have an ordinary day. A reader that added a fixed 24 hours to midnight would miss
        // the end of the day in Berlin.
        const std::int64_t start = localTime(2024, 10, 27, 17, 45).value();
        // Offset 41 is the day's start: 21 bytes of class tag and five 32-bit fields. The stored
        // end is left as it was, so the end expected below can come only from the new start.
        std::memcpy(bytes.data() + 21 + 20, &start, 8);
        ConditionModelPtr back = ReadConditionModel(bytes);
        EXPECT_EQ(back->Day().start(), localTime(2024, 10, 27)) << zone;
        EXPECT_EQ(back->Day().stop(), localTime(2024, 10, 27, 23, 59, 59, 999)) << zone;
    }
}

TEST(ConditionArchive, NoModelWritesTheNullTagAndAnEmptyOrMissingStreamGivesAFreshMap)
{
    const std::string path = oletest::tempPath("null.storage");
    {
        std::unique_ptr<stg::Storage> root;
        ASSERT_TRUE(SUCCEEDED(stg::createFile(path, stg::STGM_READWRITE | stg::STGM_CREATE, &root)));
        std::unique_ptr<stg::Storage> sub;
        ASSERT_TRUE(SUCCEEDED(root->createStorage(u"1", stg::STGM_READWRITE | stg::STGM_CREATE, &sub)));
        // Saving no model is a success and not an error: the stream is made and holds the two zero
        // bytes of a null tag, which the peer confirms below.
        ASSERT_TRUE(SaveConditionModel(sub.get(), kStreamName, nullptr));
        std::unique_ptr<stg::Stream> empty;
        ASSERT_TRUE(SUCCEEDED(sub->createStream(u"Empty", stg::STGM_READWRITE | stg::STGM_CREATE, &empty)));
        empty.reset();
        sub.reset();
        ASSERT_TRUE(SUCCEEDED(root->commit()));
    }
    oletest::Run r = oletest::python("import sys, olefile\nprint(olefile.OleFileIO(sys.argv[1]).openstream(['1','ConditionModel']).read().hex())", {path});
    EXPECT_EQ(r.out, "0000\n") << r.err;
    std::unique_ptr<stg::Storage> root;
    ASSERT_TRUE(SUCCEEDED(stg::openFile(path, stg::STGM_READ, &root)));
    std::unique_ptr<stg::Storage> sub;
    ASSERT_TRUE(SUCCEEDED(root->openStorage(u"1", stg::STGM_READ, &sub)));
    // The fresh map to compare with is simply a newly made one, so the expectation follows
    // whatever day a new map starts with.
    const TimeUlvoRange today = ConditionModelPtr(new CConditionModel)->Day();
    // The three names cover a null tag, a stream of no bytes and a stream that does not exist.
    // Each must give a usable map and a non-empty reason, so a caller can tell them from a stored
    // map that happens to have no components.
    for (const char* name : {"ConditionModel", "Empty", "Missing"}) {
        std::string reason;
        ConditionModelPtr m = LoadConditionModel(sub.get(), name, &reason);
        ASSERT_TRUE(m) << name;
        EXPECT_EQ(m->GetMode(), ModeFollow) << name;
        EXPECT_EQ(m->Day().start(), today.start()) << name;
        EXPECT_TRUE(m->Components().empty()) << name;
        EXPECT_FALSE(reason.empty()) << name;
    }
}

TEST(ConditionArchive, HostileStreamsGiveAFreshMapWithTheReason)
{
    Zone z("UTC");
    ConditionModelPtr m = exampleMap();
    const std::string good = WriteConditionModel(m.get());
    // Every truncation.
    for (std::size_t n = 1; n < good.size(); ++n) {
        // The loop starts at one byte, as the empty stream has its own case in the test before. It
        // runs up to 206 of the 207 bytes, so the cuts fall inside tags, names, numbers and
        // component bodies as well as between them.
        std::string reason;
        ConditionModelPtr back = ReadConditionModel(good.substr(0, n), &reason);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->Components().empty()) << n;
        // The example map stores ModeSelect, and from 62 bytes on that mode is in the stream.
        // Finding ModeFollow even there shows that a failed read drops what it had read so far,
        // and does not hand out a half-filled map.
        EXPECT_EQ(back->GetMode(), ModeFollow) << n;
        EXPECT_FALSE(reason.empty()) << n;
    }
    // The count follows 41 bytes of the body: 20 for the five fields, 16 for the day, 1 for the
    // single byte and 4 for the mode. That puts it at offset 62 and the first component's tag at
    // 66.
    const std::size_t countAt = 21 + 41;
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        std::string b = good;
        // A million entries are claimed while 141 bytes follow the count, so the read has to end
        // on the missing data.
        const std::uint32_t lie = 1000000;
        std::memcpy(b.data() + countAt, &lie, 4);
        cases.push_back({"a lying count", b});
    }
    {
        std::string b = good;
        // With a count of 4 the three real components read well and the stream ends where the
        // fourth tag should be. They must still be dropped with the rest.
        const std::uint32_t lie = 4;
        std::memcpy(b.data() + countAt, &lie, 4);
        cases.push_back({"one more entry than the stream holds", b});
    }
    {
        std::string b = good;
        // This is the tag of the second component, at 62 + 4 + 20 + 34 = 120, where the good
        // stream has 0x8003. Up to here the numbers 1 to 4 are taken, with classes at 1 and 3, so
        // 5 names nothing yet.
        const std::size_t second = countAt + 4 + 20 + 34;
        const std::uint16_t undefined = 0x8005; // an object's number, never a class
        std::memcpy(b.data() + second, &undefined, 2);
        cases.push_back({"an undefined class index", b});
    }
    {
        std::string b = good;
        // The first component's tag starts at 66, and its name comes 6 bytes later, after the
        // mark, schema and length. The new name has the same 14 letters, so the length still fits
        // and the name alone is wrong.
        b.replace(countAt + 4 + 6, 14, "CUnknownThing!");
        cases.push_back({"an unknown tag", b});
    }
    {
        std::string b = good;
        // The name of the top class is replaced letter for letter, 15 for 15, which again leaves
        // the length field right.
        b.replace(6, 15, "CPhysicalModel_");
        cases.push_back({"another class at the top", b});
    }
    // The explicit length of 6 keeps the zero bytes of the tag's head, at which a plain C string
    // would end; 0x0E is the 14 letters of the name. The 64 zero bytes are more than the 45 a
    // map's body needs, so running out of data cannot be the cause of the refusal.
    cases.push_back({"the space's model tag", std::string("\xFF\xFF\x01\x00\x0E\x00", 6) + "CPhysicalModel" + std::string(64, '\0')});
    for (const Case& c : cases) {
        std::string reason;
        ConditionModelPtr back = ReadConditionModel(c.bytes, &reason);
        ASSERT_TRUE(back) << c.what;
        EXPECT_TRUE(back->Components().empty()) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
    // A null entry in the list is no component; the others stay.
    {
        ConditionModelPtr withNull(new CConditionModel);
        withNull->Components().push_back(SmartPtr<CConditionComp>(new CConditionComp(GID_Par(1, 1))));
        withNull->Components().push_back(SmartPtr<CConditionComp>());
        withNull->Components().push_back(SmartPtr<CConditionComp>(new CConditionComp(GID_Par(1, 3))));
        std::string reason;
        ConditionModelPtr back = ReadConditionModel(WriteConditionModel(withNull.get()), &reason);
        // Unlike the cases above, a null entry is no reason for refusal: the map is read, and the
        // third component moves up to index 1.
        EXPECT_EQ(reason, "");
        ASSERT_EQ(back->Components().size(), 2u);
        EXPECT_EQ(back->Components()[1]->GetGID(), GID_Par(1, 3));
    }
}

TEST(ConditionArchive, AClassRecurringAtIndex32767TakesTheLongFormAnd32766TheShort)
{
    // The model takes numbers 1 and 2, the component class 3 and its objects 4 to comps + 3, so
    // the number class gets comps + 4: 32766 for the first count and 32767 for the second, one on
    // either side of the limit.
    for (std::uint32_t comps : {32762u, 32763u}) {
        ConditionModelPtr m(new CConditionModel);
        for (std::uint32_t i = 0; i < comps; ++i)
            m->Components().push_back(SmartPtr<CConditionComp>(new CConditionComp(GID_Par(1, static_cast<std::uint16_t>(i)))));
        m->Components().push_back(SmartPtr<CConditionComp>(new NumberComp(GID_Par(11, 505))));
        m->Components().push_back(SmartPtr<CConditionComp>(new NumberComp(GID_Par(11, 506))));
        const std::string bytes = WriteConditionModel(m.get());
        // The number class is new at index comps + 4; its second object refers to it.
        const std::size_t first = 21 + 45 + 20 + 34 + (comps - 1) * 36;
        ASSERT_EQ(bytes.substr(first, 6), std::string("\xFF\xFF\x01\x00\x0B\x00", 6));
        const std::size_t second = first + 17 + 34;
        // A short tag is 0x8000 with the index added. For 32767 that would be 0xFFFF, the mark of
        // a new class, so the long form is needed: 0x7FFF and then the index in 32 bits with the
        // top bit set, 0x80007FFF, low byte first. For 32766 the short tag is 0xFFFE, which is
        // still free.
        if (comps + 4 == 32767) {
            EXPECT_EQ(hex(bytes.substr(second, 6)), "ff7fff7f0080");
        } else {
            EXPECT_EQ(hex(bytes.substr(second, 2)), "feff");
        }
        std::string reason;
        ConditionModelPtr back = ReadConditionModel(bytes, &reason);
        EXPECT_EQ(reason, "");
        // Both number components must come back. A wrong reading of the second tag would lose the
        // last one or shift everything after it.
        ASSERT_EQ(back->Components().size(), comps + 2);
        EXPECT_TRUE(back->Components().back()->IsNumber());
        EXPECT_EQ(back->Components().back()->GetGID(), GID_Par(11, 506));
    }
}

TEST(ConditionArchive, ALongClassNameIsMatchedOnItsFirst128BytesAndTheRestSkipped)
{
    ConditionModelPtr m(new CConditionModel);
    std::string bytes = WriteConditionModel(m.get());
    // "CConditionModel" padded to 200 bytes matches nothing: a fresh map.
    std::string longName = std::string("CConditionModel") + std::string(185, 'x');
    std::string hostile = std::string("\xFF\xFF\x01\x00", 4) + std::string(1, char(200)) + std::string(1, '\0') + longName + bytes.substr(21);
    std::string reason;
    ConditionModelPtr back = ReadConditionModel(hostile, &reason);
    // The text of the reason is checked, not just its presence, so that a refusal for some other
    // cause, such as a short read, does not pass for this one.
    EXPECT_NE(reason.find("unknown class tag"), std::string::npos) << reason;
}

TEST(ConditionArchive, EachLibraryKnowsOnlyItsOwnTags)
{
    EXPECT_NE(MapClasses().Find("CConditionModel"), nullptr);
    EXPECT_NE(MapClasses().Find("CConditionComp"), nullptr);
    EXPECT_NE(MapClasses().Find("CNumberComp"), nullptr);
    // The same schema number appears in the class tags the other tests decode; changing it here
    // changes the written bytes too.
    EXPECT_EQ(MapClasses().Find("CConditionModel")->m_wSchema, 1);
    // The space's registry has its own classes, not the map's; the map's has none of the space's.
    EXPECT_EQ(FindFactory("CConditionModel"), nullptr);
    EXPECT_EQ(FindFactory("CNumberComp"), nullptr);
    // This lookup must succeed, or the null answers above would prove nothing: a registry that
    // found no class at all would give them as well.
    EXPECT_NE(FindFactory(phm::Model::sm_rtf.m_tag), nullptr);
    EXPECT_EQ(MapClasses().Find(phm::Model::sm_rtf.m_tag), nullptr);
}

// The declaration is repeated here by hand and has to agree with the definition. With C linkage
// the linker sees the bare name, so a difference in the parameters would not be reported.
extern "C" int ConditionModelFuzzOne(const std::uint8_t* data, std::size_t size);

TEST(ConditionArchive, TheFuzzEntryTakesEveryTruncationAndManyDamagedCopiesOfARealStream)
{
    Zone z("UTC");
    const std::string good = WriteConditionModel(exampleMap().get());
    auto one = [](const std::string& b) { return ConditionModelFuzzOne(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()); };
    EXPECT_EQ(one(good), 0);
    // The cuts start at zero bytes, so the entry also gets an empty input, though with a valid
    // pointer, since data() of an empty string is never null.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(one(good.substr(0, n)), 0);
    // The fixed seed gives the same 4000 damaged streams on every run, so a failure can be
    // repeated. The generator relies on unsigned arithmetic wrapping at 32 bits.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 4000; ++round) {
        std::string b = good;
        const int flips = 1 + static_cast<int>(next() % 4);
        // One to four bytes are overwritten. Positions may coincide and a new byte may equal the
        // old one, so a round can leave fewer bytes changed, or none.
        for (int f = 0; f < flips; ++f)
            b[next() % b.size()] = static_cast<char>(next() >> 16);
        EXPECT_EQ(one(b), 0);
    }
}

namespace {

// Reads `bytes`; when they read as a map (no reason), the map must write bytes that read back
// without a reason and write again as the same bytes. Answers what went wrong, empty when sound.
std::string roundTripFault(const std::string& bytes)
{
    std::string reason;
    ConditionModelPtr model = ReadConditionModel(bytes, &reason);
    if (!model)
        return "no model";
    // A refused stream counts as sound, because there is no map to write back. A test that needs
    // the stream to be accepted or refused has to ask for the reason itself.
    if (!reason.empty())
        return {};
    // The comparison starts from these bytes and not from the input, as reading may rightly change
    // things: a day's start is moved to midnight and null entries are dropped. What was once
    // written must then stay the same.
    const std::string once = WriteConditionModel(model.get());
    std::string again;
    ConditionModelPtr back = ReadConditionModel(once, &again);
    if (!again.empty())
        return "written bytes read back with the reason: " + again;
    if (WriteConditionModel(back.get()) != once)
        return "written bytes read back as another map";
    return {};
}

} // namespace

TEST(ConditionArchive, AStoredDayAtTheLowestTickIsRefusedAsAFreshMap)
{
    Zone z("UTC");
    // A found stream: schema 0xFF00, the day's start at the lowest 64-bit tick, no components
    // and 26 bytes past the map.
    const std::string found(
        "\xFF\xFF\x00\xFF\x0F\x00\x43\x43\x6F\x6E\x64\x69\x74\x69\x6F\x6E"
        "\x4D\x6F\x64\x65\x6C\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFE\xFF"
        "\xFF\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x1F\x00\x00\x00\x00\x00\x02\xFF\xFF\xFF\xFF\xFF",
        92);
    // The empty answer holds for an accepted stream with a stable round trip as well as for a
    // refused one, so the lines below check separately that this one is refused.
    EXPECT_EQ(roundTripFault(found), "");
    std::string reason;
    ConditionModelPtr back = ReadConditionModel(found, &reason);
    ASSERT_TRUE(back);
    EXPECT_NE(reason, "");
    EXPECT_EQ(back->Day().start(), ConditionModelPtr(new CConditionModel)->Day().start());
    // The mode stored in these bytes is 0, which is ModeSelect, so ModeFollow can come only from a
    // fresh map.
    EXPECT_EQ(back->GetMode(), ModeFollow);
    EXPECT_TRUE(back->Components().empty());
}

TEST(ConditionArchive, StoredDaysAtTheEndsOfTheTickRangeAreReadBackAsTheyAreWrittenOrRefused)
{
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
    // A tick is 100 nanoseconds, so a day of 86400 seconds has 86400 * 10000000 of them.
    constexpr std::int64_t kOneDay = 864'000'000'000LL;
    // Near the lowest tick the local midnight before the stored time can lie below the range, and
    // near the highest the end of the day can lie above it. The values a day or three inside show
    // where a whole day fits again; those around zero check the change of sign.
    const std::int64_t starts[] = {kLowest,           kLowest + 1,       kLowest + kOneDay - 1, kLowest + kOneDay,
                                   kLowest + 3 * kOneDay, -1,             0,                     1,
                                   kHighest - 3 * kOneDay, kHighest - kOneDay, kHighest - 1,      kHighest};
    // The zones reach from 11 hours behind UTC to 14 ahead, so the offset pushes the computed
    // midnight over either end of the range.
    for (const char* zone : {"UTC", "Europe/Moscow", "America/New_York", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        Zone z(zone);
        const std::string empty = WriteConditionModel(ConditionModelPtr(new CConditionModel).get());
        for (std::int64_t start : starts) {
            std::string b = empty;
            std::memcpy(b.data() + 21 + 20, &start, sizeof start);
            // Either outcome is accepted here: a refusal, or a map that writes back to the same
            // bytes. What may not happen is a day that comes out different on the second reading.
            EXPECT_EQ(roundTripFault(b), "") << zone << " " << start;
            // What is read is a whole day.
            std::string reason;
            ConditionModelPtr back = ReadConditionModel(b, &reason);
            // This holds for a refused start too, since the fresh map also has a whole day. An
            // overflow in working out the end would show as an end before the start.
            EXPECT_LE(back->Day().start(), back->Day().stop()) << zone << " " << start;
        }
        // An ordinary stored day is still read.
        std::string b = empty;
        const std::int64_t june = localTime(2024, 6, 15, 10).value();
        std::memcpy(b.data() + 21 + 20, &june, sizeof june);
        std::string reason;
        ConditionModelPtr back = ReadConditionModel(b, &reason);
        EXPECT_EQ(reason, "") << zone;
        EXPECT_EQ(back->Day().start(), localTime(2024, 6, 15)) << zone;
    }
}
