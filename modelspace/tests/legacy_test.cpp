// Trees of the older generation's archive read into this generation's models, and both
// generations' registries side by side in one process.
#include "modelspace/phmodel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>

using namespace phm;

namespace {

// Writes archive bytes as the older generation lays them out: classes by tag, raw fields.
struct Writer {
    CMemoryFile file;
    CArchPersist ar{&file, CArchPersist::store};
    void cls(const char* tag, WORD schema)
    {
        static std::vector<std::unique_ptr<CRTFactory>> keep;
        keep.push_back(std::make_unique<CRTFactory>(CRTFactory{tag, schema, nullptr}));
        ar.WriteClass(keep.back().get());
    }
    void count(std::uint32_t n) { ar.WriteValue(n); }
    void id(std::uint64_t v) { ar.WriteValue(v); }
    void text(const char* cp1251) { ar.WriteString(CString(cp1251)); }
    void word(std::uint32_t v) { ar.WriteValue(v); }
};

ModelPtr readTree(const std::string& bytes, bool* failed)
{
    CMemoryFile file(bytes);
    CArchPersist ar(&file, CArchPersist::load);
    ModelVector list;
    list.Serialize(ar);
    *failed = ar.Failed();
    if (ar.Failed())
        std::printf("archive: %s\n", ar.FailReason().c_str());
    return list.isEmpty() ? ModelPtr() : list.first();
}

void release(const ModelPtr& m)
{
    if (!m)
        return;
    for (const ModelPtr& c : m->children())
        release(c);
    m->setChild(ModelVector());
}

} // namespace

TEST(SchemeSpaceLegacy, GroupsOfEverySchemaAndModelsWithComponentsReadBack)
{
    Writer w;
    w.count(1);
    w.cls("CPhysicalGroup", 3);
    // the model fields: children, components, id, storage name, name, word
    w.count(1);
    w.cls("CPhysicalModel", 3);
    w.count(0);
    w.count(1);
    w.cls("CPhysicalComponent", 1);
    w.word(2);
    w.word(GID_Par(3, 1507).toUINT());
    CValueEvent event;
    std::memset(static_cast<void*>(&event), 0, sizeof event);
    event.m_State = CStateObject(5);
    w.ar.Write(&event, sizeof event);
    w.id(12);
    w.text("3");
    w.text("  \xcd\xe0\xf1\xee\xf1   1 "); // "  Насос   1 " in Windows-1251
    w.word(0);
    w.count(0); // the group's components
    w.id(11);
    w.text("1");
    w.text("\xca\xee\xf2\xe5\xeb\xfc\xed\xe0\xff"); // Котельная
    w.word(0);
    w.id(12); // current
    w.ar.Write("\0", 1);
    bool failed = true;
    ModelPtr root = readTree(w.file.Bytes(), &failed);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(root && root->asRootModel());
    EXPECT_EQ(root->name(), QString::fromUtf8("Котельная"));
    EXPECT_EQ(root->storageName(), QStringLiteral("1"));
    EXPECT_EQ(root->asRootModel()->currentId(), UniqueId(12));
    ASSERT_EQ(root->children().size(), 1);
    const ModelPtr pump = root->children().first();
    EXPECT_EQ(pump->name(), QString::fromUtf8("Насос 1")) << "simplified";
    EXPECT_EQ(pump->id(), UniqueId(12));
    ASSERT_EQ(pump->components().size(), 1);
    EXPECT_EQ(pump->components().first()->gid(), GID_Par(3, 1507));
    EXPECT_EQ(pump->components().first()->persistRef(), 2);
    release(root);
}

TEST(SchemeSpaceLegacy, ASchemaOneGroupHasNoComponentsAndKeepsItsName)
{
    Writer w;
    w.count(1);
    w.cls("CPhysicalGroup", 1);
    w.count(0);
    w.id(7);
    w.text("\xd0\x9a"); // the storage name as UTF-8: "К"
    w.text("  A  B ");
    w.word(0);
    w.id(0);
    bool failed = true;
    ModelPtr root = readTree(w.file.Bytes(), &failed);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), QStringLiteral("  A  B "));
    EXPECT_EQ(root->storageName(), QString::fromUtf8("К"));
}

TEST(SchemeSpaceLegacy, AnUnknownClassOrACountTooLargeFailsTheArchive)
{
    Writer w;
    w.count(1);
    w.cls("CSomethingElse", 1);
    bool failed = false;
    readTree(w.file.Bytes(), &failed);
    // An unknown tag cannot be read past: the archive fails, nothing is kept.
    EXPECT_TRUE(failed);
    Writer t;
    t.count(0x7FFFFFFF);
    readTree(t.file.Bytes(), &failed);
    EXPECT_TRUE(failed) << "a count the stream cannot hold";
}

TEST(SchemeSpaceLegacy, EachGenerationHasItsOwnRegistry)
{
    // This library's "CPhysicalModel" makes this generation's model.
    const CRTFactory* ours = FindFactory("CPhysicalModel");
    ASSERT_NE(ours, nullptr);
    std::unique_ptr<IPersistence> object(ours->m_fnCreateObject());
    EXPECT_NE(dynamic_cast<Model*>(object.get()), nullptr);
    EXPECT_EQ(ours, &Model::sm_rtf);
}
