// The tagged archive's bytes, checked by an independent parser in Python over python3-olefile;
// root records of every schema from files written by npm cfb; damaged and hostile streams; the
// names of sub-storages.
#include "modelspace_mfc/persist/atlpersist.h"
#include "modelspace_mfc/persist/storagepersist.h"
#include "modelspace_mfc/persist/transfer.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using oletest::tempPath;

namespace {

// Stand-ins with the records of the model space's component, model and root model, under tags of
// their own (the library's classes register the real tags).
struct TComponent : IPersistence {
    DWORD ref = 1;
    DWORD gid = 0;
    BYTE event[14] = {};
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject() { return new TComponent; }
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override
    {
        if (ar.IsLoading()) {
            // The chain stops at the first read that fails. The order must match the store branch
            // below and the Python parser: 4 + 4 + 14 = 22 bytes.
            ar.ReadValue(ref) && ar.ReadValue(gid) && ar.Read(event, sizeof event);
        } else {
            ar.WriteValue(ref);
            ar.WriteValue(gid);
            ar.Write(event, sizeof event);
        }
    }
};

// One function serves both directions: a DWORD count, then that many tagged objects. Loading
// appends to what the vector already holds.
template <class T>
void serializeVector(CArchPersist& ar, std::vector<std::unique_ptr<T>>& v)
{
    if (!ar.IsLoading()) {
        ar.WriteValue<DWORD>(static_cast<DWORD>(v.size()));
        for (auto& e : v)
            ar.WriteObject(e.get());
        return;
    }
    DWORD n = 0;
    // ReadCount refuses a count the stream cannot hold, so a false one such as 0x3FFFFFFF never
    // reaches the reserve() below.
    if (!ar.ReadCount(&n))
        return;
    v.reserve(v.size() + n);
    for (DWORD i = 0; i < n && !ar.Failed(); ++i) {
        std::unique_ptr<IPersistence> o = ar.ReadObject();
        // The object stays owned by the unique_ptr until the cast succeeds, so one of another
        // class is freed. A null object fails the cast as well and ends in the same error.
        if (auto* t = dynamic_cast<T*>(o.get())) {
            o.release();
            v.emplace_back(t);
        } else if (!ar.Failed()) {
            // Reached only when the archive has not failed yet, so an earlier and more exact
            // reason is not replaced by this one.
            ar.Fail("an element of another class");
        }
    }
}

struct TModel : IPersistence {
    std::vector<std::unique_ptr<TModel>> kids;
    std::vector<std::unique_ptr<TComponent>> components;
    std::uint64_t id = 0;
    CString storage;
    CString name;
    DWORD image = 0;
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject() { return new TModel; }
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    // The nested vectors come before the model's own fields, so in the stream a child's whole
    // record precedes its parent's id and name. The flag lets a record without a component vector
    // be read.
    void record(CArchPersist& ar, bool withComponents)
    {
        serializeVector(ar, kids);
        if (withComponents)
            serializeVector(ar, components);
        if (ar.IsLoading()) {
            ar.ReadValue(id) && ar.ReadString(storage) && ar.ReadString(name) && ar.ReadValue(image);
        } else {
            ar.WriteValue(id);
            ar.WriteString(storage);
            ar.WriteString(name);
            ar.WriteValue(image);
        }
    }
    void Serialize(CArchPersist& ar) override { record(ar, true); }
};

struct TGroup : TModel {
    std::uint64_t active = 0;
    // Remains -1 until a load; afterwards it holds the schema found in the stream, which the tests
    // compare.
    int readWith = -1;
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject() { return new TGroup; }
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override
    {
        // Storing writes one layout only, that of schema 3 as given to the factory below. A new
        // field here needs a higher schema there and a branch in the load path.
        if (!ar.IsLoading()) {
            record(ar, true);
            ar.WriteValue(active);
            ar.WriteValue<BYTE>(0);
            return;
        }
        // Taken before record(), which reads nested objects that carry schemas of their own.
        const WORD schema = ar.GetSchema();
        readWith = schema;
        if (schema == 0)
            return;
        // Schema 1 has no component vector, schema 2 adds it and schema 3 adds the closing byte.
        // Reading a field the schema lacks would shift everything after it.
        record(ar, schema >= 2);
        ar.ReadValue(active);
        BYTE reserved = 0;
        if (schema >= 3)
            ar.ReadValue(reserved);
    }
};

CRTFactory TComponent::sm_rtf{"CTestComponent", 1, &TComponent::FactoryObject};
CRTFactory TModel::sm_rtf{"CTestModel", 3, &TModel::FactoryObject};
CRTFactory TGroup::sm_rtf{"CTestGroup", 3, &TGroup::FactoryObject};
// Must stay below the three factories: within one source file, dynamic initialization runs in
// order of definition. The comma expression registers them in turn and ends in true to give the
// constant its value.
const bool registered = (RegisterFactory(TComponent::sm_rtf), RegisterFactory(TModel::sm_rtf),
                         RegisterFactory(TGroup::sm_rtf), true);

// The MFC layer's texts are Windows-1251.
CString text1251(const char* utf8) { return CString(cp1251::fromUtf8(utf8).c_str()); }

// Builds the smallest tree that uses all three classes. For id 100 the root gets storage "100000",
// its child gets id 101 and storage "100001", and the active id is 101.
std::unique_ptr<TGroup> makeRoot(std::uint64_t id, const char* name)
{
    auto root = std::make_unique<TGroup>();
    root->id = id;
    root->name = text1251(name);
    root->storage = CString(std::to_string(id * 1000).c_str());
    auto child = std::make_unique<TModel>();
    child->id = id + 1;
    child->name = text1251("Насос \"1\"");
    child->storage = CString(std::to_string(id * 1000 + 1).c_str());
    child->image = 7;
    auto c = std::make_unique<TComponent>();
    c->ref = 2;
    c->gid = 0x01020304;
    for (int i = 0; i < 14; ++i)
        c->event[i] = BYTE(i);
    // The component hangs on the child, so the root writes an empty component vector and the
    // expected dump shows no component directly below it.
    child->components.push_back(std::move(c));
    root->kids.push_back(std::move(child));
    root->active = id + 1;
    return root;
}

// The layout readSpace and the parser expect: a zero DWORD, the vector of roots, then the 64-bit
// active id.
void writeSpace(CArchPersist& ar, std::vector<std::unique_ptr<TGroup>>& roots, std::uint64_t active)
{
    ar.WriteValue<DWORD>(0);
    serializeVector(ar, roots);
    ar.WriteValue(active);
}

// The independent reader: olefile opens the file, the format is parsed here without our code.
const char* kParser = R"PY(
import struct, sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
data = ole.openstream(sys.argv[2]).read()
pos = 0
def take(n):
    global pos
    if pos + n > len(data): raise Exception("short")
    b = data[pos:pos+n]; pos += n; return b
def u8(): return take(1)[0]
def u16(): return struct.unpack("<H", take(2))[0]
def u32(): return struct.unpack("<I", take(4))[0]
def u64(): return struct.unpack("<Q", take(8))[0]
def text():
    n = u8()
    if n == 255:
        n = u16()
        if n == 0xFFFF: n = u32()
    return take(n).decode("cp1251")
counter = 0
classes = {}
refs = []
def obj(depth):
    global counter
    t = u16()
    if t == 0: refs.append("null"); return
    if t == 0xFFFF:
        schema = u16(); tag = take(u16()).decode()
        if counter == 0: counter = 1
        classes[counter] = (tag, schema); refs.append("new %s %d @%d" % (tag, schema, counter)); counter += 1
    else:
        if counter == 0: counter = 1
        i = u32() & 0x7FFFFFFF if t == 0x7FFF else t & 0x7FFF
        tag, schema = classes[i]; refs.append("ref %04x" % t)
    counter += 1
    ind = "  " * depth
    if tag == "CTestComponent":
        ref, gid = u32(), u32(); ev = take(14)
        print("%scomponent ref=%d gid=%08x event=%s" % (ind, ref, gid, ev.hex()))
        return
    kids = u32()
    print("%s%s kids=%d" % (ind, tag, kids))
    for _ in range(kids): obj(depth + 1)
    comps = u32()
    for _ in range(comps): obj(depth + 1)
    ident = u64(); stor = text(); name = text(); image = u32()
    print("%s id=%d storage=%s name=%s image=%d" % (ind, ident, stor, name, image))
    if tag == "CTestGroup":
        print("%s active=%d reserved=%d" % (ind, u64(), u8()))
if sys.argv[2] == "_Group_":
    print("magic %08x" % u32(), "name", text())
    obj(0)
else:
    print("reserved", u32())
    for _ in range(u32()): obj(0)
    print("active", u64())
print("refs", ", ".join(refs))
print("left", len(data) - pos)
)PY";

// A failing script comes back as "ERROR" with its error text, so the cause appears in the caller's
// comparison.
std::string parse(const std::string& file, const std::string& stream)
{
    oletest::Run r = oletest::python(kParser, {file, stream});
    return r.code == 0 ? r.out : "ERROR " + r.err;
}

std::string fileOf(const CRootStoragePersist& root) { return root.NativePath(); }

// Writes `bytes` as the stream "_PhysicalSpace_" of a new file and reads the root models back.
struct ReadBack {
    std::vector<std::unique_ptr<TGroup>> roots;
    bool failed = false;
    std::string reason;
};
// The single reads are not checked; the archive's failure state is asked once at the end and holds
// the reason.
ReadBack readSpace(const std::string& bytes)
{
    // The bytes are parsed straight from memory, without a storage file around them.
    CMemoryFile file(bytes);
    CArchPersist ar(&file, CArchPersist::load);
    ReadBack r;
    DWORD reserved = 0;
    std::uint64_t active = 0;
    ar.ReadValue(reserved);
    serializeVector(ar, r.roots);
    ar.ReadValue(active);
    r.failed = ar.Failed();
    r.reason = ar.FailReason();
    // Roots completed before the failure are already in the vector, so they have to be dropped
    // here.
    if (r.failed)
        r.roots.clear(); // a whole tree or none
    return r;
}

} // namespace

TEST(TaggedArchive, TwoRootModelsUseBackReferences8001_8003_8005)
{
    CRootStoragePersist root;
    ASSERT_TRUE(root.CreateFile(CString(tempPath("space.storage").c_str())));
    std::vector<std::unique_ptr<TGroup>> roots;
    roots.push_back(makeRoot(100, "Котельная"));
    roots.push_back(makeRoot(200, "A & <B>"));
    {
        // The block ends the archive and then the file it points to before the storage is
        // committed. The archive is declared last so that it is destroyed first.
        std::unique_ptr<stg::Stream> s;
        ASSERT_EQ(root.GetStorage()->createStream(u"_PhysicalSpace_", stg::STGM_READWRITE | stg::STGM_CREATE, &s), S_OK);
        CStreamFile file(std::move(s));
        CArchPersist ar(&file, CArchPersist::store);
        writeSpace(ar, roots, 200);
    }
    ASSERT_TRUE(root.Commit());
    // The path is fetched while the root is still open; the file is closed before the other
    // process reads it.
    const std::string path = fileOf(root);
    root.Close();
    // Classes and objects share one counter starting at 1. The first root's class takes 1 and the
    // root itself 2, the model class 3 and its object 4, the component class 5 and its object 6.
    // The second root therefore names the classes as 0x8000 plus 1, 3 and 5. The final "left 0"
    // shows that the parser consumed the whole stream.
    EXPECT_EQ(parse(path, "_PhysicalSpace_"),
              "reserved 0\n"
              "CTestGroup kids=1\n"
              "  CTestModel kids=0\n"
              "    component ref=2 gid=01020304 event=000102030405060708090a0b0c0d\n"
              "   id=101 storage=100001 name=Насос \"1\" image=7\n"
              " id=100 storage=100000 name=Котельная image=0\n"
              " active=101 reserved=0\n"
              "CTestGroup kids=1\n"
              "  CTestModel kids=0\n"
              "    component ref=2 gid=01020304 event=000102030405060708090a0b0c0d\n"
              "   id=201 storage=200001 name=Насос \"1\" image=7\n"
              " id=200 storage=200000 name=A & <B> image=0\n"
              " active=201 reserved=0\n"
              "active 200\n"
              "refs new CTestGroup 3 @1, new CTestModel 3 @3, new CTestComponent 1 @5, ref 8001, ref 8003, ref 8005\n"
              "left 0\n");

    // And our reader gets the same tree back.
    CRootStoragePersist again;
    ASSERT_TRUE(again.OpenFile(CString(path.c_str()), stg::STGM_READ));
    std::unique_ptr<stg::Stream> s;
    ASSERT_EQ(again.GetStorage()->openStream(u"_PhysicalSpace_", stg::STGM_READ, &s), S_OK);
    CStreamFile file(std::move(s));
    CArchPersist ar(&file, CArchPersist::load);
    std::vector<std::unique_ptr<TGroup>> back;
    DWORD reserved = 1;
    std::uint64_t active = 0;
    ar.ReadValue(reserved);
    serializeVector(ar, back);
    ar.ReadValue(active);
    // The failure check comes before the sizes and the indexing below, which would be meaningless
    // on a half-read tree.
    ASSERT_FALSE(ar.Failed()) << ar.FailReason();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1]->name, CString("A & <B>"));
    EXPECT_EQ(back[1]->readWith, 3);
    ASSERT_EQ(back[1]->kids.size(), 1u);
    ASSERT_EQ(back[1]->kids[0]->components.size(), 1u);
    EXPECT_EQ(back[1]->kids[0]->components[0]->gid, 0x01020304u);
    EXPECT_EQ(active, 200u);
}

TEST(TaggedArchive, StringLengthsTakeOneThreeOrSevenBytes)
{
    // Up to 254 the length is one byte. 255 becomes FF and a 16-bit length, and 65534 becomes FF
    // FF FF and a 32-bit one. The 16-bit form ends at 65533 because MFC archives use FFFE in that
    // place to mark Unicode text. Prefixes with zero bytes need an explicit size, or the literal
    // would end at the first zero.
    struct Case {
        std::size_t n;
        std::string prefix;
    } cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {65533, "\xFF\xFD\xFF"},
        {65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
    };
    for (const Case& c : cases) {
        CMemoryFile file;
        {
            // The archive goes out of scope before the bytes are examined, so they are looked at
            // only once it has finished with the file.
            CArchPersist ar(&file, CArchPersist::store);
            ar.WriteString(CString(std::string(c.n, 'x').c_str()));
        }
        ASSERT_EQ(file.Bytes().size(), c.prefix.size() + c.n) << c.n;
        EXPECT_EQ(file.Bytes().substr(0, c.prefix.size()), c.prefix) << c.n;
        CMemoryFile in(file.Bytes());
        CArchPersist ar(&in, CArchPersist::load);
        CString back;
        ASSERT_TRUE(ar.ReadString(back));
        EXPECT_EQ(std::size_t(back.GetLength()), c.n);
    }
}

TEST(TaggedArchive, TransferStreamBeginsWith12030000)
{
    CRootStoragePersist root;
    ASSERT_TRUE(root.CreateFile(CString(tempPath("transfer.storage").c_str())));
    CStoragePersist saved;
    ASSERT_TRUE(saved.Create(root, stg::STGM_READWRITE));
    ASSERT_TRUE(saved.Commit());
    auto model = makeRoot(7, "Группа");
    {
        std::unique_ptr<stg::Stream> s;
        ASSERT_EQ(root.GetStorage()->createStream(u"_Group_", stg::STGM_READWRITE | stg::STGM_CREATE, &s), S_OK);
        CStreamFile file(std::move(s));
        CArchPersist ar(&file, CArchPersist::store);
        // Stored little-endian, 0x312 gives the bytes 12 03 00 00 that the check at the end looks
        // for.
        ar.WriteValue<DWORD>(0x312);
        ar.WriteString(saved.GetName());
        ar.WriteObject(model.get());
    }
    ASSERT_TRUE(root.Commit());
    const std::string path = fileOf(root);
    // The sub-storage is released before the root that contains it. Its name is still needed
    // afterwards, so GetName() has to keep answering after Release().
    saved.Release();
    root.Close();
    const std::string out = parse(path, "_Group_");
    // Only the first line is compared here; the object behind the name has the same layout as in
    // the root model test.
    EXPECT_EQ(out.substr(0, out.find('\n')), "magic 00000312 name " + saved.GetName().toStdString());
    oletest::Run head = oletest::python(
        "import sys, olefile; print(olefile.OleFileIO(sys.argv[1]).openstream('_Group_').read()[:5].hex())", {path});
    // Room for two hex digits and the terminator. This works because a short name has a one-byte
    // length, the fifth byte of the stream.
    char lengthByte[3];
    std::snprintf(lengthByte, sizeof lengthByte, "%02x", saved.GetName().GetLength());
    EXPECT_EQ(head.out, std::string("12030000") + lengthByte + "\n");
}

TEST(TaggedArchive, RootRecordsOfSchemas1To3FromFilesOfNpmCfb)
{
    // Each stream holds one root model of the given schema, with a child model (schema 3) inside.
    const char* script = R"JS(
const CFB = require('cfb');
function str(s) { const b = Buffer.from(s, 'latin1'); return Buffer.concat([Buffer.from([b.length]), b]); }
function w16(v) { const b = Buffer.alloc(2); b.writeUInt16LE(v); return b; }
function w32(v) { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b; }
function w64(v) { const b = Buffer.alloc(8); b.writeBigUInt64LE(BigInt(v)); return b; }
function cls(tag, schema) { return Buffer.concat([w16(0xFFFF), w16(schema), w16(tag.length), Buffer.from(tag)]); }
function child() { return Buffer.concat([cls('CTestModel', 3), w32(0), w32(0), w64(11), str('11'), str('child'), w32(2)]); }
const cfb = CFB.utils.cfb_new();
for (const schema of [1, 2, 3]) {
  const parts = [w32(0), w32(1), cls('CTestGroup', schema), w32(1), child()];
  if (schema >= 2) parts.push(w32(0));
  parts.push(w64(10), str('10'), str('root' + schema), w32(5), w64(11));
  if (schema >= 3) parts.push(Buffer.from([0]));
  parts.push(w64(10));
  CFB.utils.cfb_add(cfb, '/schema' + schema, Buffer.concat(parts));
}
CFB.writeFile(cfb, process.argv[2]);
)JS";
    const std::string path = tempPath("schemas.storage");
    oletest::Run r = oletest::nodeCfb(script, {path});
    // A code of -1 skips the test; any other nonzero code means the script ran and failed, which
    // the next assertion reports.
    if (r.code == -1)
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    std::unique_ptr<stg::Storage> root;
    ASSERT_EQ(stg::openFile(path, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &root), S_OK);
    for (int schema = 1; schema <= 3; ++schema) {
        SCOPED_TRACE(schema);
        std::unique_ptr<stg::Stream> s;
        // Builds the stream name in UTF-16 from one digit, so 2 gives "schema2"; this holds for
        // single-digit schemas only.
        const std::u16string name = u"schema" + std::u16string(1, char16_t(u'0' + schema));
        ASSERT_EQ(root->openStream(name, stg::STGM_READ, &s), S_OK);
        CStreamFile file(std::move(s));
        CArchPersist ar(&file, CArchPersist::load);
        std::vector<std::unique_ptr<TGroup>> roots;
        DWORD reserved = 0;
        std::uint64_t active = 0;
        ar.ReadValue(reserved);
        serializeVector(ar, roots);
        ar.ReadValue(active);
        ASSERT_FALSE(ar.Failed()) << ar.FailReason();
        // Nothing may be left over: a reader that skipped a field of this schema would leave bytes
        // behind or misread the ones that follow.
        EXPECT_EQ(file.Remaining(), 0u);
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0]->readWith, schema);
        EXPECT_EQ(roots[0]->name, CString(("root" + std::to_string(schema)).c_str()));
        // The script writes 11 as the root's active id and 10 as the space's, so a mix-up of the
        // two fields would show.
        EXPECT_EQ(roots[0]->active, 11u);
        ASSERT_EQ(roots[0]->kids.size(), 1u);
        EXPECT_EQ(roots[0]->kids[0]->name, CString("child"));
        EXPECT_EQ(active, 10u);
    }
}

TEST(TaggedArchive, HostileStreamsStopWithOneReasonAndNoTree)
{
    // A sound stream to spoil.
    CMemoryFile sound;
    {
        std::vector<std::unique_ptr<TGroup>> roots;
        roots.push_back(makeRoot(1, "a"));
        roots.push_back(makeRoot(2, "b"));
        CArchPersist ar(&sound, CArchPersist::store);
        writeSpace(ar, roots, 1);
    }
    const std::string good = sound.Bytes();
    // The undamaged stream has to load first; otherwise the failures below would say nothing about
    // the damage.
    ASSERT_FALSE(readSpace(good).failed);
    ASSERT_EQ(readSpace(good).roots.size(), 2u);

    // Copies the value's bytes as they lie in memory, which is little-endian only on a
    // little-endian machine.
    auto le32 = [](DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // Bytes 05 80 read as 0x8005, a reference to class 5 before any class exists. Bytes 34 12 read
    // as 0x1234, which lacks the reference bit and is no new-class mark. In the text case the cut
    // falls just after the length byte 4 of the child's storage "1001". Four FF bytes are thus
    // taken as that text, and the remaining FF FF 7F announces a name of 32767 characters.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"lying count", le32(0) + le32(0x3FFFFFFF) + std::string(16, '\0'), "an element count larger than the stream"},
        {"count above the container's", le32(0) + le32(0xFFFFFFFF), "an element count larger than the stream"},
        {"unknown tag", le32(0) + le32(1) + std::string("\xFF\xFF\x03\x00\x05\x00Other", 11) + std::string(40, '\0'),
         "unknown class tag \"Other\""},
        {"reference never defined", le32(0) + le32(1) + std::string("\x05\x80", 2) + std::string(40, '\0'),
         "a reference to a class never defined"},
        {"bad reference", le32(0) + le32(1) + std::string("\x34\x12", 2) + std::string(40, '\0'), "a bad class reference"},
        {"tag past the end", le32(0) + le32(1) + std::string("\xFF\xFF\x03\x00\xF0\x00CTest", 11), "the stream ends early"},
        {"text past the end", good.substr(0, good.find("100")) + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7),
         "a text longer than the stream"},
    };
    for (const Case& c : cases) {
        // The reason is compared word for word, so a change to the reader's messages has to be
        // repeated in the table above.
        ReadBack r = readSpace(c.bytes);
        EXPECT_TRUE(r.failed) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_TRUE(r.roots.empty()) << c.what;
    }
    // Every truncation stops with a reason and no tree.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // Covers each proper prefix, from the empty stream up to one byte short, so cuts fall
        // inside counts, tags, texts and numbers alike.
        ReadBack r = readSpace(good.substr(0, n));
        EXPECT_TRUE(r.failed) << n;
        EXPECT_TRUE(r.roots.empty()) << n;
    }
    // Random damage: never a crash, never a partial tree.
    std::mt19937 random(7);
    // The generator has a fixed seed, so a failing round can be repeated. Each round overwrites
    // one to five bytes, and the same position may be hit twice.
    for (int i = 0; i < 2000; ++i) {
        std::string bad = good;
        for (int k = 0; k < 1 + i % 5; ++k)
            bad[random() % bad.size()] = char(random());
        ReadBack r = readSpace(bad);
        // Damage inside a name or an id can still leave a readable stream, so success is allowed
        // and only failed reads are checked for leftovers.
        if (r.failed) {
            EXPECT_TRUE(r.roots.empty());
        }
    }
    // Deep nesting stops at the limit instead of exhausting the stack.
    std::string deep = le32(0) + le32(1) + std::string("\xFF\xFF\x03\x00\x0A\x00" "CTestModel", 16) + le32(1);
    // Each step adds a back reference to class 1 (bytes 01 80) and a child count of 1, so every
    // model lies inside the one before. The reader has to descend before serializeVector can check
    // the outermost object's class. The literal above is split before "CTestModel" because a hex
    // escape swallows all hex digits that follow, and C is one.
    for (int i = 0; i < 5000; ++i)
        deep += std::string("\x01\x80", 2) + le32(1);
    deep += std::string(64, '\0');
    ReadBack r = readSpace(deep);
    EXPECT_TRUE(r.failed);
}

TEST(StoragePersist, NamesAreDecimalAndATakenNameIsReplaced)
{
    CRootStoragePersist root;
    ASSERT_TRUE(root.CreateFile(CString()));
    // Both objects ask for the same name; the clash is settled only in Create(), where the first
    // keeps "42" and the second receives another decimal name.
    CStoragePersist a(CString("42")), b(CString("42"));
    ASSERT_TRUE(a.Create(root, stg::STGM_READWRITE));
    EXPECT_EQ(a.GetName(), CString("42"));
    ASSERT_TRUE(b.Create(root, stg::STGM_READWRITE));
    EXPECT_NE(b.GetName(), CString("42"));
    for (char c : b.GetName().toStdString())
        EXPECT_TRUE(c >= '0' && c <= '9') << b.GetName().toStdString();
    EXPECT_TRUE(root.Contains(CString("42")));
    // Opening never renames; a second opening of an open storage fails.
    CStoragePersist again(CString("42"));
    // The first object still holds the storage open, which makes this attempt fail; the same call
    // succeeds once it is released.
    EXPECT_FALSE(again.Open(root, stg::STGM_READ));
    a.Release();
    EXPECT_TRUE(again.Open(root, stg::STGM_READ));
    // A name the storage layer refuses fails.
    CStoragePersist hostile(CString("../x"));
    EXPECT_FALSE(hostile.Open(root, stg::STGM_READ));
    EXPECT_FALSE(hostile.Create(root, stg::STGM_READWRITE));
}

TEST(StoragePersist, CopyIntoAndRemove)
{
    CRootStoragePersist root;
    ASSERT_TRUE(root.CreateFile(CString()));
    CStoragePersist from, into, inner;
    ASSERT_TRUE(from.Create(root, stg::STGM_READWRITE));
    ASSERT_TRUE(inner.Create(from, stg::STGM_READWRITE));
    ASSERT_TRUE(inner.Commit());
    // The inner storage is committed and released before its parent is copied. The checks below
    // still ask it for its name.
    inner.Release();
    ASSERT_TRUE(into.Create(root, stg::STGM_READWRITE));
    ASSERT_TRUE(from.CopyInto(into));
    EXPECT_TRUE(into.Contains(inner.GetName()));
    ASSERT_TRUE(into.Remove(inner.GetName()));
    EXPECT_FALSE(into.Contains(inner.GetName()));
    // Removing a name that is no longer there reports false instead of passing silently.
    EXPECT_FALSE(into.Remove(inner.GetName()));
}

TEST(TransferStreams, VersionIsZeroWhenMissingAndComparedHighSigned)
{
    CRootStoragePersist root;
    ASSERT_TRUE(root.CreateFile(CString()));
    // A storage without the stream reads as version 0, so an offered version of 1 counts as later.
    EXPECT_EQ(ReadVersionStream(*root.GetStorage()), 0u);
    EXPECT_TRUE(IsLaterVersion(1, ReadVersionStream(*root.GetStorage())));
    ASSERT_TRUE(WriteVersionStream(*root.GetStorage(), 0x01D0000012345678ull));
    EXPECT_EQ(ReadVersionStream(*root.GetStorage()), 0x01D0000012345678ull);
    // The high halves are compared first as signed numbers, then the low halves as unsigned. In
    // the last case the stored high half is -1 and the offered one 0, so 1 is later, although a
    // plain unsigned 64-bit comparison would say the opposite. Equal versions are not later.
    struct Case {
        std::uint64_t offered, stored;
        bool later;
    } cases[] = {
        {5, 5, false},
        {6, 5, true},
        {5, 6, false},
        {0x0000000100000000ull, 0x00000000FFFFFFFFull, true},
        {0x00000000FFFFFFFFull, 0x0000000100000000ull, false},
        {0x0000000180000000ull, 0x0000000170000000ull, true}, // low words unsigned
        {0x0000000000000001ull, 0xFFFFFFFF00000000ull, true}, // high words signed
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLaterVersion(c.offered, c.stored), c.later) << std::hex << c.offered << " " << c.stored;
}

TEST(TransferStreams, GroupStreamRoundTripAndHostileNames)
{
    CRootStoragePersist root;
    ASSERT_TRUE(root.CreateFile(CString()));
    // Before anything is written the stream is merely absent, which is reported apart from a
    // failure.
    EXPECT_FALSE(ReadGroupStream(*root.GetStorage()).present);

    auto model = makeRoot(9, "m");
    ASSERT_TRUE(WriteGroupStream(*root.GetStorage(), CString("123"), model.get()));
    GroupStream g = ReadGroupStream(*root.GetStorage());
    EXPECT_TRUE(g.present);
    EXPECT_EQ(g.failure, "");
    EXPECT_EQ(g.storageName, CString("123"));
    // The pointer only borrows from g.model and dangles once g is assigned again below.
    auto* back = dynamic_cast<TGroup*>(g.model.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->id, 9u);

    ASSERT_TRUE(WriteGroupStream(*root.GetStorage(), CString(), nullptr));
    g = ReadGroupStream(*root.GetStorage());
    // Presence says only that the stream exists; whether its content can be used is told by the
    // failure text, so callers need both.
    EXPECT_TRUE(g.present);
    EXPECT_EQ(g.failure, "a storage name that is no element name");

    // Compound files forbid slashes and backslashes in element names and allow at most 31
    // characters; the last name has 32 digits, one too many.
    for (const char* hostile : {"../x", "a/b", "a\\b", "12345678901234567890123456789012"}) {
        // Writing accepts such a name, so the check under test is the one made on reading.
        ASSERT_TRUE(WriteGroupStream(*root.GetStorage(), CString(hostile), model.get()));
        g = ReadGroupStream(*root.GetStorage());
        // A sound model was stored behind the bad name, yet none may be handed out: the name alone
        // rejects the whole stream.
        EXPECT_EQ(g.model, nullptr) << hostile;
        EXPECT_EQ(g.failure, "a storage name that is no element name") << hostile;
    }
}
