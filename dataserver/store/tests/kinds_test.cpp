// The list kinds: identifiers, child lists and default records of complexes, modules, inputs,
// parameters, categories, folders, algorithms, archives, interface devices and user groups; the
// parameters' erase options at the open; the record blocks and the lifetime of record addresses.
#include "dataserver/store/tests/storecheck.h"
#include "dataserver/store/tests/storefixture.h"

#include "dataserver/store/keytable.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordtypes.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/enumnames.h"
#include "dataserver/store/storeenv.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

using namespace storetest;
using runtime::detail::cp1251;

namespace {

// A fixed field may be full to its last byte with no ending zero, so the length is bounded by the
// field's size.
std::string name80(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Starts each test with the store already open. A test that closes it has to open it again before
// using a list, and must not use record pointers from before.
class Kinds : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        Open();
    }
    // An empty name leaves the naming to the list, which the first test relies on for its default
    // name.
    CDescribeOfComplex* AddComplex(const char* name = "")
    {
        Image c(IDI_EDescribeOfComplex);
        std::strcpy(c.as<CDescribeOfComplex>()->name, name);
        return static_cast<CDescribeOfComplex*>(Add(CGID_List::GetGID_ListOfComplex(), c.record));
    }
    // The module goes into the complex's own child list, so the complex must be a record that came
    // back from an add. The image of a complex that was never added would not do.
    CDescribeOfModul* AddModule(CDescribeOfComplex* complex, int kind, unsigned inputs)
    {
        Image m(IDI_EDescribeOfModul);
        m.as<CDescribeOfModul>()->type = EInterface(kind);
        m.as<CDescribeOfModul>()->countInput = inputs;
        return static_cast<CDescribeOfModul*>(Add(complex->gidListModule, m.record));
    }
};

} // namespace

TEST_F(Kinds, ComplexesModulesAndInputsCarryTheNumbersOfTheirOwners)
{
    CDescribeOfComplex* c0 = AddComplex();
    CDescribeOfComplex* c1 = AddComplex("named");
    ASSERT_TRUE(c0 && c1);
    // The identifier holds complex, module and input number. Parts that do not apply are filled
    // with ones: a complex has 0xFF and 0xFFFF, a module only the 0xFFFF.
    EXPECT_EQ(c0->gid.AsValue(), CGID_Input(0, 0xFF, 0xFFFF).AsValue());
    EXPECT_EQ(c1->gid.AsValue(), CGID_Input(1, 0xFF, 0xFFFF).AsValue());
    EXPECT_STREQ(c1->name, "named");
    // The kind's name is taken from the same function the program uses, so the expectation follows
    // the name table. It is copied to a std::string because the CString ends with the lambda.
    const std::string unknownComplex = [] {
        const CString s = CreateNameInterface(EInterface(700));
        return std::string(s.GetString());
    }();
    EXPECT_EQ(name80(c0->name, 80), unknownComplex + " [" + cp1251(u8"Комплекс 0").data() + "]");
    ASSERT_FALSE(c1->gidListModule.IsNull()) << "each complex gets its module list";

    // A module of kind 751 with four inputs gets four analog inputs named by the kind.
    CDescribeOfModul* m = AddModule(c1, 751, 4);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->gid.AsValue(), CGID_Input(1, 0, 0xFFFF).AsValue());
    // Records are expected in the order of their numbers, so that the one at position i is input
    // i.
    const std::vector<CDescribe*> inputs = Records(m->gidListInput);
    ASSERT_EQ(inputs.size(), 4u);
    for (std::uint16_t i = 0; i < 4; ++i) {
        auto* in = static_cast<CDescribeOfInput*>(inputs[i]);
        EXPECT_EQ(in->gid.AsValue(), CGID_Input(1, 0, i).AsValue());
        EXPECT_EQ(in->type, 851);
        EXPECT_EQ(static_cast<std::uint32_t>(in->typeAction), 0x1002u);
        EXPECT_EQ(in->ioExternalData, m->externalData + i) << "consecutive offset-44 words";
        const CString kind = CreateNameInterface(EInterface(851));
        // For input 2 this is the kind's name, then 2, then the owner's default name in brackets,
        // where 1.0 stands for complex 1, module 0.
        EXPECT_EQ(std::string(in->name), std::string(kind.GetString()) + std::to_string(i) + "[" +
                                             cp1251(u8"Модуль 1.0").data() + "]");
        EXPECT_EQ(in->periodGeneration, 1000u) << "what a new input of the store gets";
        EXPECT_EQ(in->deadbands, 0.0f);
    }
    // Kind 802: discrete inputs with 0xFFFFFFFF; kinds 750 and 840: none.
    CDescribeOfModul* d = AddModule(c1, 802, 3);
    ASSERT_NE(d, nullptr);
    // Modules are numbered within their complex whatever their kind, so this second one is 1.
    EXPECT_EQ(d->gid.AsValue(), CGID_Input(1, 1, 0xFFFF).AsValue());
    const std::vector<CDescribe*> discrete = Records(d->gidListInput);
    ASSERT_EQ(discrete.size(), 3u);
    EXPECT_EQ(static_cast<CDescribeOfInput*>(discrete[0])->type, 852);
    EXPECT_EQ(static_cast<std::uint32_t>(static_cast<CDescribeOfInput*>(discrete[0])->typeAction), 0xFFFFFFFFu);
    // Three inputs are asked for, as with kind 802 above, so the empty list comes from the kind
    // and not from the count.
    EXPECT_TRUE(Records(AddModule(c1, 750, 3)->gidListInput).empty());
    EXPECT_TRUE(Records(AddModule(c1, 840, 3)->gidListInput).empty());

    // The records are found by their identifiers.
    EXPECT_EQ(CRecordStore::FindObject(CGID_Input(1, 0xFF, 0xFFFF).AsValue(), 1), c1);
    // The same lookup kind, 1, serves complexes, modules and inputs; the parts filled with ones
    // decide which of them is meant.
    EXPECT_EQ(CRecordStore::FindObject(CGID_Input(1, 0, 0xFFFF).AsValue(), 1), m);
    EXPECT_EQ(CRecordStore::FindObject(CGID_Input(1, 0, 2).AsValue(), 1), inputs[2]);
    // Module 0 has inputs 0 to 3, so a number past them finds nothing.
    EXPECT_EQ(CRecordStore::FindObject(CGID_Input(1, 0, 9).AsValue(), 1), nullptr);
    // The store is closed before its files are read, so the check sees what a clean close leaves
    // on disk.
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    EXPECT_TRUE(disk.problems.empty()) << Problems(disk);
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfComplex()).size(), 2u);
    // Only the presence of input 3 is checked: the addresses kept from before the close no longer
    // serve for a comparison.
    EXPECT_NE(CRecordStore::FindObject(CGID_Input(1, 0, 3).AsValue(), 1), nullptr);
}

TEST_F(Kinds, TheComplexNumberWrapsAndATakenOneIsSkipped)
{
    CInterListItem* complexes = List(CGID_List::GetGID_ListOfComplex());
    // Puts the counter just below its top: the complex number goes up to 255, so the adds that
    // follow cross the end of the range.
    complexes->SetNextId(CGID_Input(254, 0xFF, 0xFFFF).AsValue());
    EXPECT_EQ(AddComplex()->gid.GetIdComplex(), 254);
    EXPECT_EQ(AddComplex()->gid.GetIdComplex(), 255);
    EXPECT_EQ(AddComplex()->gid.GetIdComplex(), 0) << "255 is followed by 0";
    // Setting the counter back to a taken number makes the next add step over 254, 255 and 0
    // before it finds 1 free.
    complexes->SetNextId(CGID_Input(254, 0xFF, 0xFFFF).AsValue());
    EXPECT_EQ(AddComplex()->gid.GetIdComplex(), 1) << "254, 255 and 0 are taken";
}

TEST_F(Kinds, ParametersTakeTheRegistryOverrideOnceAndNameThemselves)
{
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.m_Default = 0xFFFFFFFFu;
    reg.SelectVar("GidNextParameter");
    // The number the next parameter is to take, written to the registry before the first add,
    // which is the one that uses it up.
    reg.m_Value = 77u;
    reg.Save();
    Image a(IDI_EDescribeOfParameter), b(IDI_EDescribeOfParameter);
    a.as<CDescribeOfParameter>()->type = CDescribeOfParameter::TypeAnalog;
    auto* pa = static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), a.record));
    auto* pb = static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), b.record));
    ASSERT_TRUE(pa && pb);
    // The override gives only the number; the other half is the station, 1 here.
    EXPECT_EQ(pa->gid.AsValue(), CGID_Par(1, 77).AsValue());
    EXPECT_EQ(pb->gid.AsValue(), CGID_Par(1, 0).AsValue()) << "the counter did not move for the override";
    // Selected again to read what the add left in the registry: all ones, which means no override,
    // so the second parameter got the counter's own number.
    reg.SelectVar("GidNextParameter");
    EXPECT_EQ(static_cast<unsigned>(reg.m_Value), 0xFFFFFFFFu);
    EXPECT_STREQ(pa->shortName, "1.77");
    // The default name is a prefix, the name of the object kind and the identifier in brackets,
    // here station 1 and number 77.
    EXPECT_EQ(std::string(pa->name), std::string(cp1251(u8"Глоб.пар-р.:").data()) +
                                         CreateNameInterObj(EInterObj(56)).GetString() + "[1.77]");
    // The add changes the caller's image too, so an image used twice carries the first record's
    // identifier into the second add.
    EXPECT_EQ(a.as<CDescribeOfParameter>()->gid.AsValue(), CGID_Par(1, 77).AsValue()) << "written back";
    EXPECT_EQ(CRecordStore::FindObject(CGID_Par(1, 77).AsValue(), 0), pa);
}

TEST_F(Kinds, CategoriesNumberTheirChildrenByStation)
{
    Image top(IDI_EDescribeOfCategory);
    auto* c = static_cast<CDescribeOfCategory*>(Add(CGID_List::GetGID_ListOfCategory(), top.record));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->gid, std::uint32_t(CGID_Categ(1, 0, 0, 0)));
    EXPECT_EQ(name80(c->name, 80), std::string(cp1251(u8"Категория [1.0.0.0]").data()));
    // Adds a first-level child and answers its identifier, or 0 when it was refused.
    auto child = [&](std::uint32_t parent) {
        Image i(IDI_EDescribeOfCategory1);
        // The identifier field works both ways: it goes in holding the parent's identifier, and
        // the new record comes back with its own.
        i.as<CDescribeOfCategory>()->gid = parent;
        auto* r = static_cast<CDescribeOfCategory*>(Add(CGID_List::GetGID_ListOfCategory1(), i.record));
        return r ? r->gid : 0u;
    };
    // Children take the second part of the identifier, starting at 1 because 0 there marks the
    // parent itself.
    EXPECT_EQ(child(c->gid), std::uint32_t(CGID_Categ(1, 1, 0, 0)));
    EXPECT_EQ(child(c->gid), std::uint32_t(CGID_Categ(1, 2, 0, 0)));
    EXPECT_EQ(child(std::uint32_t(CGID_Categ(9, 0, 0, 0))), 0u) << "no such parent: refused";
    Image orphan(IDI_EDescribeOfCategory2);
    // Only children 1 and 2 exist at the first level, so a second-level category under 7 has no
    // parent.
    orphan.as<CDescribeOfCategory>()->gid = std::uint32_t(CGID_Categ(1, 7, 0, 0));
    EXPECT_EQ(Add(CGID_List::GetGID_ListOfCategory2(), orphan.record), nullptr);
    Close();
    // On another station a parent of the same number gives high-range numbers.
    setStation(2);
    Open();
    // Station 2 would number its own category otherwise; this forces the identifier that station 1
    // gave, so the children below hang under another station's parent.
    List(CGID_List::GetGID_ListOfCategory())->SetNextIdAlt(std::uint32_t(CGID_Categ(1, 0, 0, 0)));
    Image top2(IDI_EDescribeOfCategory);
    ASSERT_EQ(static_cast<CDescribeOfCategory*>(Add(CGID_List::GetGID_ListOfCategory(), top2.record))->gid,
              std::uint32_t(CGID_Categ(1, 0, 0, 0)));
    // Station 1 drew 1 and 2 under such a parent, while station 2 starts at 0x80 and goes on to
    // 0x81, so the first numbers of the two do not meet.
    EXPECT_EQ(child(std::uint32_t(CGID_Categ(1, 0, 0, 0))), std::uint32_t(CGID_Categ(1, 0x80, 0, 0)));
    EXPECT_EQ(child(std::uint32_t(CGID_Categ(1, 0, 0, 0))), std::uint32_t(CGID_Categ(1, 0x81, 0, 0)));
}

TEST_F(Kinds, FoldersAlgorithmsAndArchivesGetTheirDefaults)
{
    Image f(IDI_EDescribeOfFolder), g(IDI_EDescribeOfFolder);
    auto* folder1 = static_cast<CDescribeOfFolder*>(Add(CGID_List::GetGID_ListOfFolder(), f.record));
    ASSERT_NE(folder1, nullptr);
    EXPECT_EQ(folder1->gid.AsValue(), 0) << "-1 draws the next free number";
    EXPECT_EQ(f.as<CDescribeOfFolder>()->gid.AsValue(), 0) << "and the image learns it";
    g.as<CDescribeOfFolder>()->gid = CGID_Folder(17);
    // A number set beforehand is kept as it is; only -1 asks for one to be drawn.
    EXPECT_EQ(static_cast<CDescribeOfFolder*>(Add(CGID_List::GetGID_ListOfFolder(), g.record))->gid.AsValue(), 17);
    EXPECT_EQ(CRecordStore::FindObject(17, 5), CRecordStore::FindObject(17, 5));
    EXPECT_NE(CRecordStore::FindObject(17, 5), nullptr);

    Image a(IDI_EDescribeOfAlgorithm);
    auto* algorithm = static_cast<CDescribeOfAlgorithm*>(Add(CGID_List::GetGID_ListOfAlgorithm(), a.record));
    ASSERT_NE(algorithm, nullptr);
    // The expected texts are built from the record's own number, so the test does not depend on
    // which number the list hands out first.
    const int n = static_cast<int>(algorithm->idRecord);
    EXPECT_EQ(std::string(algorithm->name), cp1251(u8"Алгоритм N").data() + std::to_string(n));
    EXPECT_EQ(std::string(algorithm->note), cp1251(u8"Алгоритм ").data() + std::to_string(n));

    Image r(IDI_EDescribeOfArchive);
    auto* archive = static_cast<CDescribeOfArchive*>(Add(CGID_List::GetGID_ListOfArchive(), r.record));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->gid, archive->idRecord) << "the archive number is its record number";
    EXPECT_EQ(std::string(archive->name), cp1251(u8"Архив ").data() + std::to_string(archive->idRecord));
}

TEST_F(Kinds, TheEraseOptionsApplyWhenTheParameterListOpens)
{
    // Two local parameters under station 0, one of the foreign station 5 and one of this station,
    // so each option has something to erase and something to leave. Their numbers are given, not
    // drawn.
    for (const CGID_Par& gid : {CGID_Par(0, 1), CGID_Par(0, 2), CGID_Par(5, 1), CGID_Par(1, 4)}) {
        Image p(IDI_EDescribeOfParameter);
        p.as<CDescribeOfParameter>()->gid = gid;
        ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr);
    }
    // The options act while the list opens, so each new text is set between a close and an open.
    Close();
    // "<local>" with erasing disabled: local parameters stay, each traced.
    storeenv::SetEraseTextForTests("<local><disable>");
    CListOfParameter::ResetEraseOptions();
    // Made before the open, because the messages come during it. It lives on through the second
    // open, so its text gathers both.
    TraceCapture trace;
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 4u);
    EXPECT_TRUE(trace.Contains(cp1251(u8".отказался удалять. ничего не стал делать").data()));
    Close();
    // "<extern>" with erasing enabled: the foreign one goes.
    storeenv::SetEraseTextForTests("<extern>");
    CListOfParameter::ResetEraseOptions();
    Open();
    std::vector<std::uint32_t> left;
    for (CDescribe* r : Records(CGID_List::GetGID_ListOfParameter()))
        left.push_back(static_cast<CDescribeOfParameter*>(r)->gid.AsValue());
    // This is the order in which they were added, with only the one of station 5 missing.
    EXPECT_EQ(left, (std::vector<std::uint32_t>{CGID_Par(0, 1).AsValue(), CGID_Par(0, 2).AsValue(),
                                                CGID_Par(1, 4).AsValue()}));
    EXPECT_TRUE(trace.Contains(cp1251(u8"удалил глобальный").data()));
    // Clears the test's text, so that tests run later in the same process do not erase by it.
    storeenv::SetEraseTextForTests(nullptr);
    CListOfParameter::ResetEraseOptions();
}

// ---- record blocks and addresses

TEST(RecordBlocks, ReferencesOnForeignPointersAndTheSharedNullRecord)
{
    EXPECT_EQ(GetRecordBlock(nullptr), nullptr);
    EXPECT_EQ(GetRecordRefCount(nullptr), nullptr);
    AddRefDescribeRecord(nullptr);
    // A pointer that is no record of the store answers 0, the same as the release of a last
    // reference, so 0 alone does not tell the two apart.
    EXPECT_EQ(ReleaseDescribeRecordRef(nullptr), 0);
    CDescribe* null = SharedNullRecord();
    EXPECT_EQ(GetRecordBlock(null), nullptr);
    // The shared null record is not counted, so adding and releasing references leaves it as it
    // is.
    AddRefDescribeRecord(null);
    EXPECT_EQ(ReleaseDescribeRecordRef(null), 0);
    CDescribe onStack{};
    EXPECT_EQ(GetRecordBlock(&onStack), nullptr) << "not a record of the store";
    EXPECT_EQ(ReleaseDescribeRecordRef(&onStack), 0);

    // A new block starts with one reference: the add makes two, and the releases answer 1 and then
    // 0. Reaching 0 does not free it here, as the block is still used below and freed by hand.
    DescribeRecordBlock* block = NewMemoryBlock(64);
    CDescribe* rec = GetBlockRecord(block);
    ASSERT_EQ(GetRecordBlock(rec), block);
    AddRefDescribeRecord(rec);
    EXPECT_EQ(ReleaseDescribeRecordRef(rec), 1);
    EXPECT_EQ(ReleaseDescribeRecordRef(rec), 0);
    block->marker = 1233;
    EXPECT_EQ(GetRecordBlock(rec), nullptr) << "a wrong marker makes it foreign";
    EXPECT_EQ(GetBlockRecord(block), nullptr);
    // The marker is put back so that FreeMemoryBlock is given the block as it was made.
    block->marker = DescribeRecordBlock::kMarker;
    FreeMemoryBlock(block);
}

// The unique keys of a list against a plain map: keys laid out as identifiers are (a station in one
// half, a number in the other), added, looked up and removed in a random order.
TEST(RecordKeys, TheKeyTableAgreesWithAPlainMap)
{
    // The records serve as addresses only; nothing is read from them.
    std::vector<CDescribe> records(4000);
    std::vector<std::uint32_t> keys;
    // Odd n goes into the high half and even n into the low half: 3 gives 0x00030005 and 4 gives
    // 0x00060004. No two n give the same key, so each key has one record of its own.
    for (std::uint32_t n = 0; n < records.size(); ++n)
        keys.push_back(n % 2 ? (std::uint32_t(2 + n % 5) | (n << 16)) : ((std::uint32_t(2 + n % 5) << 16) | n));
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(7);
    CRecordKeyTable table;
    std::map<std::uint32_t, CDescribe*> plain;
    for (int round = 0; round < 20000; ++round) {
        const std::size_t i = random() % keys.size();
        const std::uint32_t key = keys[i];
        CDescribe* rec = &records[i];
        switch (random() % 3) {
        case 0: {
            // For a key already there emplace answers its present entry, and the table must do
            // likewise: null for a new key, the holder for a taken one.
            auto [at, added] = plain.emplace(key, rec);
            EXPECT_EQ(table.Insert(key, rec), added ? nullptr : at->second);
            break;
        }
        case 1: {
            // A removal by a record that does not hold the key changes nothing.
            CDescribe* other = &records[(i + 1) % records.size()];
            EXPECT_FALSE(table.Erase(key, other));
            // Noted before the removal, since the table must answer true just when the key was
            // there.
            const bool held = plain.count(key) != 0;
            EXPECT_EQ(table.Erase(key, rec), held);
            plain.erase(key);
            break;
        }
        default: {
            auto at = plain.find(key);
            EXPECT_EQ(table.Find(key), at == plain.end() ? nullptr : at->second);
        }
        }
        // Checked after every step, so a wrong count shows at the step that caused it.
        ASSERT_EQ(table.Size(), plain.size());
    }
    // The random rounds may look up a key seldom or not at all, so the whole set is gone through
    // at the end, missing keys included.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto at = plain.find(keys[i]);
        EXPECT_EQ(table.Find(keys[i]), at == plain.end() ? nullptr : at->second);
    }
    std::vector<std::uint32_t> listed;
    table.ForEachKey([&listed](std::uint32_t key) { listed.push_back(key); });
    // The order in which the table lists its keys is not relied on; the map's keys are already
    // sorted.
    std::sort(listed.begin(), listed.end());
    std::vector<std::uint32_t> expected;
    for (const auto& [key, rec] : plain)
        expected.push_back(key);
    EXPECT_EQ(listed, expected);
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(keys[0]), nullptr);
}

TEST_F(Kinds, AnAddressThatOutlivesItsRecordReadsARecordMarkedDeleted)
{
    CInterListItem* params = List(CGID_List::GetGID_ListOfParameter());
    Image p(IDI_EDescribeOfParameter);
    p.as<CDescribeOfParameter>()->SetName("first");
    auto* old = static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), p.record));
    ASSERT_NE(old, nullptr);
    const std::uint32_t number = old->idRecord;
    int next = -1;
    ASSERT_EQ(params->DeleteRecord(static_cast<int>(number), &next), 1);
    // The old address still holds the record as it was, marked deleted.
    EXPECT_EQ(old->status & 1u, 1u);
    EXPECT_TRUE(old->gidListOwner.IsNull());
    EXPECT_STREQ(old->name, "first");
    // The number is used again (free records are handed out in the order they were freed): the
    // new record lives elsewhere, the old address keeps its bytes.
    CDescribeOfParameter* fresh = nullptr;
    // Other free records may be handed out first, so adds go on until the number comes round, for
    // at most 200 tries.
    for (int i = 0; i < 200 && (!fresh || fresh->idRecord != number); ++i) {
        Image q(IDI_EDescribeOfParameter);
        q.as<CDescribeOfParameter>()->SetName("second");
        fresh = static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), q.record));
        ASSERT_NE(fresh, nullptr);
    }
    ASSERT_EQ(fresh->idRecord, number);
    // With the number equal, a different address shows that the deleted record's memory was not
    // reused while the old pointer is still being read.
    EXPECT_NE(static_cast<void*>(fresh), static_cast<void*>(old));
    EXPECT_STREQ(old->name, "first");
    EXPECT_STREQ(fresh->name, "second");
    // The old block is never written again.
    old->SetName("stale");
    // Closing and opening makes the names come from the files, which shows that the write through
    // the old address did not reach them.
    Close();
    Open();
    // Starts as null, since a null block has no record, and stays so if the search does not find
    // the number. The search goes by number because addresses do not outlast the close.
    auto* again = static_cast<CDescribeOfParameter*>(GetBlockRecord(nullptr));
    for (CDescribe* r : Records(CGID_List::GetGID_ListOfParameter()))
        if (r->idRecord == number)
            again = static_cast<CDescribeOfParameter*>(r);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->name, "second");
}

// A link writes its connection record's fields under the store lock and commits the record after
// leaving it, while another thread may be writing the same record (its far registration, the
// station supervisor's address): the registrator list's copy of the owner word is taken under the
// store lock, so it is never a torn or stale read of a word another thread is writing, and it
// ends as the record's last word.
TEST_F(Kinds, AConnectionRecordCommittedBesideAWriterKeepsItsOwnerWordCopyCurrent)
{
    Image c(IDI_EDescribeOfComputer);
    c.as<CDescribeOfComputer>()->type = CDescribeOfComputer::KindOutgoing;
    c.as<CDescribeOfComputer>()->gid = 3;
    auto* rec = static_cast<CDescribeOfComputer*>(Add(CGID_List::GetGID_ListOfRegistrator(), c.record));
    ASSERT_NE(rec, nullptr);
    CInterListItem* list = List(CGID_List::GetGID_ListOfRegistrator());
    ASSERT_NE(GetRecordBlock(rec), nullptr);
    // The block's extra word is the copy of the record's owner word, already set by the add.
    EXPECT_EQ(GetRecordBlock(rec)->extra, 3u);

    constexpr int kRounds = 300;
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The write and its commit share one hold of the lock, so no other commit can copy the
            // word between them.
            list->Lock();
            rec->gid = (i % 2) ? 4u : 3u;
            list->CommitRecord(rec, 0);
            list->Unlock();
        }
        list->Lock();
        // The last write is a value the loop never uses, so a copy left from an earlier round, 3
        // or 4, would be seen at the end.
        rec->gid = 5;
        list->CommitRecord(rec, 1);
        list->Unlock();
    });
    // Commits the same record without taking the lock here and without touching the word. Such a
    // commit may come after the writer's last one, and must then copy 5, not a value read earlier.
    for (int i = 0; i < kRounds; ++i)
        list->CommitRecord(rec, 0);
    writer.join();
    // The word and its copy are read under one hold, after the writer has ended.
    list->Lock();
    EXPECT_EQ(rec->gid, 5u);
    EXPECT_EQ(GetRecordBlock(rec)->extra, 5u);
    list->Unlock();
}
