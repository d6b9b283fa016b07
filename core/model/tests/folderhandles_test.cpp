// Folder, archive and algorithm handles: fields, the null handle, folder paths and ancestry (also
// in a damaged tree), and archives found by identifier.
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describefolder.h"
#include "core/model/tests/handlesfixture.h"
#include "core/types/tests/msgcapture.h"
#include "runtime/cp1251literal.h"

#include <QMetaProperty>
#include <QVariant>

using handlestest::Fresh;
using handlestest::HandlesTest;
using handlestest::u;

// ---- folder

TEST(DescribeFolder, FieldsAndNullHandle)
{
    Fresh<CDescribeOfFolder> fresh(IDI_EDescribeOfFolder);
    DescribeFolder folder(fresh.record);
    EXPECT_EQ(folder.typeDescribe(), Describe::TypeDescribe::Folder);
    folder.setGid(GID_Folder(12));
    folder.setGidParent(GID_Folder());
    // The 600 letters exceed lenName(), so the setter cuts the text to 511 and leaves the last of
    // the 512 places for the terminating zero. The Cyrillic letter shows that each one takes a
    // single place in the record.
    folder.setName(QString(600, QChar(0x0424)));
    EXPECT_EQ(folder.gid(), GID_Folder(12));
    EXPECT_TRUE(folder.gidParent().isEmpty());
    EXPECT_EQ(folder.name(), QString(511, QChar(0x0424)));
    EXPECT_EQ(DescribeFolder::lenName(), 512);
    EXPECT_EQ(DescribeFolder::fields(), (QStringList{"gid", "gidParent", "name"}));

    // The capture has to exist before the null handle is read, because the reads themselves log
    // the message checked at the end.
    MessageCapture log;
    DescribeFolder null;
    EXPECT_EQ(null.name(), "Describe folder is null");
    EXPECT_STREQ(null.rawName(), "Describe folder is null");
    EXPECT_TRUE(null.gid().isEmpty());
    EXPECT_TRUE(null.gidParent().isEmpty());
    // Even without a record the path has one element, so joining it gives a readable text instead
    // of an empty one.
    EXPECT_EQ(null.path(), QStringList{"Unknown folder"});
    EXPECT_EQ(null.fullName("/"), "Unknown folder");
    EXPECT_TRUE(log.anyContains("Describe folder is null (file: describefolder.cpp"));
}

TEST_F(HandlesTest, FolderPathsAndAncestry)
{
    // A parent of -1 puts a folder at the top. The tree is A > B > C, with D beside A.
    CDescribeOfFolder* a = addFolder(1, -1, "A");
    CDescribeOfFolder* b = addFolder(2, 1, "B");
    addFolder(3, 2, "C");
    addFolder(4, -1, "D");
    const GID_Folder A(1), B(2), C(3), D(4), root;

    // Comparing pointers shows that a handle refers to the store's live record, not to a copy of
    // it.
    EXPECT_EQ(DescribeFolder::find(A).ptr(), a);
    EXPECT_EQ(DescribeFolder(B).ptr(), b);
    EXPECT_TRUE(DescribeFolder::find(GID_Folder(99)).isNull());

    EXPECT_EQ(DescribeFolder(a).path(), QStringList{"A"});
    EXPECT_EQ(DescribeFolder(b).path(), (QStringList{"A", "B"}));
    EXPECT_EQ(DescribeFolder(b).fullName("/"), "A/B");
    EXPECT_EQ(DescribeFolder::fullName(C, " > "), "A > B > C");
    // The root has no record and gets a fixed text that does not depend on the separator, while an
    // identifier without a record is named by its number.
    EXPECT_EQ(DescribeFolder::fullName(root, "/"), "<root>");
    EXPECT_EQ(DescribeFolder::fullName(root, "::"), "<root>");
    EXPECT_EQ(DescribeFolder::fullName(GID_Folder(99), "/"), "Unknown folder <ID 99>");

    // The ancestry rule counts a folder as inside itself. C is inside A through two steps, C to B
    // to A. The root is neither a child nor a parent here, so {A, root} is false although A has no
    // other parent.
    const struct {
        GID_Folder child, parent;
        bool inside;
    } cases[] = {
        {B, A, true}, {C, A, true}, {A, B, false}, {B, B, true},   {A, A, true},
        {D, A, false}, {root, A, false}, {A, root, false}, {C, D, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.child.toString().toStdString() << " in "
                                        << c.parent.toString().toStdString());
        EXPECT_EQ(DescribeFolder::isChildFolderOf(c.child, c.parent), c.inside);
    }
}

TEST_F(HandlesTest, FolderWalksEndInADamagedTree)
{
    MessageCapture log;
    // A parent that does not exist ends the path with a mark.
    CDescribeOfFolder* lost = addFolder(10, 77, "Lost");
    // The walk goes from the folder up, so the mark for the missing parent 77 stands where that
    // ancestor's name would be, before "Lost".
    EXPECT_EQ(DescribeFolder(lost).path(), (QStringList{"Unknown folder <ID 77>", "Lost"}));
    // Looking for folder 5 forces the walk past 10 to the missing 77, where it has to give up with
    // false.
    EXPECT_FALSE(DescribeFolder::isChildFolderOf(GID_Folder(10), GID_Folder(5)));
    EXPECT_TRUE(log.anyContains("Can't find folder gid 77 (file: describefolder.cpp"));

    // A folder that is its own parent.
    log.clear();
    // The log was cleared so that the checks below can't be met by messages from the missing
    // parent.
    CDescribeOfFolder* self = addFolder(20, 20, "Self");
    CDescribeOfFolder* under = addFolder(21, 20, "Under");
    // A folder that names itself as parent is left out of the path. Self therefore yields an empty
    // list, and Under keeps only its own name because the walk stops on reaching 20.
    EXPECT_EQ(DescribeFolder(self).path(), QStringList());
    EXPECT_EQ(DescribeFolder(under).path(), QStringList{"Under"});
    EXPECT_TRUE(log.anyContains("Folder list corrupted. m_GidThis == m_GidParent. Folder name: Self , gid: 20"));
    EXPECT_TRUE(log.anyContains("func: FolderName::folderPath )"));
    EXPECT_TRUE(log.anyContains("(file: foldername.cpp"));
    // Folder 5 is not on the way up, so only the check for a self-parent ends this walk. The next
    // call finds its match at 20 and returns true despite the damage.
    EXPECT_FALSE(DescribeFolder::isChildFolderOf(GID_Folder(21), GID_Folder(5)));
    EXPECT_TRUE(DescribeFolder::isChildFolderOf(GID_Folder(21), GID_Folder(20)));

    // A longer cycle of parents: both walks end.
    log.clear();
    // The parents run 30 to 32 to 31 and back to 30. From X the walk collects X, Z and Y, then
    // stops before taking X again, and top-down order gives Y, Z, X.
    CDescribeOfFolder* x = addFolder(30, 32, "X");
    addFolder(31, 30, "Y");
    addFolder(32, 31, "Z");
    EXPECT_EQ(DescribeFolder(x).path(), (QStringList{"Y", "Z", "X"}));
    EXPECT_TRUE(log.anyContains("Folder list corrupted. A cycle of parents"));
    // Folder 5 is outside the cycle, so the walk has to notice the repetition to end with false.
    // Folder 31 is met after 32, so the next call returns true.
    EXPECT_FALSE(DescribeFolder::isChildFolderOf(GID_Folder(30), GID_Folder(5)));
    EXPECT_TRUE(DescribeFolder::isChildFolderOf(GID_Folder(30), GID_Folder(31)));
    EXPECT_TRUE(log.anyContains("func: DescribeFolder::isChildFolderOf )"));
}

// ---- archive

TEST(DescribeArchive, FieldsAndNullHandle)
{
    Fresh<CDescribeOfArchive> fresh(IDI_EDescribeOfArchive);
    DescribeArchive archive(fresh.record);
    EXPECT_EQ(archive.typeDescribe(), Describe::TypeDescribe::Archive);
    archive.setGid(GID_Archive(3));
    // Of the 70 letters 59 are kept, one less than lenName(), for the terminating zero.
    archive.setName(QString(70, QLatin1Char('a')));
    archive.setEventPerRecord(500);
    archive.setDurationStore(30);
    archive.setPeriodSaveDuplicateEvent(3600);
    EXPECT_EQ(archive.gid(), GID_Archive(3));
    EXPECT_EQ(archive.name(), QString(59, QLatin1Char('a')));
    EXPECT_EQ(archive.eventPerRecord(), 500u);
    EXPECT_EQ(archive.durationStore(), 30u);
    // Reading the raw field shows that the setter writes into the record and not into the handle.
    EXPECT_EQ(fresh.record->durationStore, 30u);
    EXPECT_EQ(archive.periodSaveDuplicateEvent(), 3600u);
    EXPECT_EQ(DescribeArchive::lenName(), 60);
    EXPECT_EQ(DescribeArchive::fields(),
              (QStringList{"gid", "name", "eventPerRecord", "durationStore", "periodSaveDuplicateEvent"}));

    MessageCapture log;
    DescribeArchive null;
    EXPECT_EQ(null.name(), "Describe archive is null");
    EXPECT_TRUE(null.gid().isEmpty());
    // Numeric fields of a null handle read as zero, so a caller can tell them from stored zeros
    // only by isNull() or the log.
    EXPECT_EQ(null.eventPerRecord(), 0u);
    EXPECT_EQ(null.durationStore(), 0u);
    EXPECT_EQ(null.periodSaveDuplicateEvent(), 0u);
    EXPECT_TRUE(log.anyContains("func: DescribeArchive::durationStore )"));
}

TEST_F(HandlesTest, ArchivesAreFoundByIdentifier)
{
    // The record holds the name as cp1251 bytes, and the name lookup below must give it back as
    // Unicode text.
    CDescribeOfArchive* one = addArchive(1, runtime::detail::cp1251(u8"Архив 1").data());
    addArchive(2, "Two");
    // The store accepts a second record with identifier 2. The lookup then refuses to choose
    // between them and gives a null handle.
    addArchive(2, "Two again");

    EXPECT_EQ(DescribeArchive::find(GID_Archive(1)).ptr(), one);
    EXPECT_EQ(DescribeArchive(GID_Archive(1)).ptr(), one);
    EXPECT_EQ(DescribeArchive::nameArchive(GID_Archive(1)), u(u8"Архив 1"));
    EXPECT_TRUE(DescribeArchive::find(GID_Archive(2)).isNull()) << "two records carry it";
    EXPECT_TRUE(DescribeArchive::find(GID_Archive(9)).isNull());
    EXPECT_EQ(DescribeArchive::nameArchive(GID_Archive(9)), "Archive is not exists");

    // The empty identifier opens no list.
    const int components = liveComponents();
    // Equal counts before and after the call show that it leaves no additional component alive.
    EXPECT_TRUE(DescribeArchive::find(GID_Archive()).isNull());
    EXPECT_EQ(liveComponents(), components);
}

// ---- algorithm

TEST(DescribeAlgorithm, FieldsAndNullHandle)
{
    Fresh<CDescribeOfAlgorithm> fresh(IDI_EDescribeOfAlgorithm);
    // The algorithm's identifier is the record number, so it is set on the record directly and
    // read back through gid() as 14.
    fresh.record->idRecord = 14;
    DescribeAlgorithm algorithm(fresh.record);
    EXPECT_EQ(algorithm.typeDescribe(), Describe::TypeDescribe::Algorithm);
    EXPECT_EQ(algorithm.gid(), GID_Algorithm(14)) << "the record's identifier";
    algorithm.setGidDiagParameter(GID_Par(3, 7));
    // Each text is cut to its own field: 200 letters become 127 for the name, and 300 become 255
    // for the options.
    algorithm.setName(QString(200, QLatin1Char('n')));
    algorithm.setNote(u(u8"Расчёт расхода"));
    algorithm.setFileName(QStringLiteral("flow.lua"));
    algorithm.setOptions(QString(300, QLatin1Char('o')));
    EXPECT_EQ(algorithm.gidDiagParameter(), GID_Par(3, 7));
    EXPECT_EQ(algorithm.name().size(), 127);
    EXPECT_EQ(algorithm.note(), u(u8"Расчёт расхода"));
    EXPECT_EQ(algorithm.fileName(), "flow.lua");
    EXPECT_STREQ(algorithm.rawFileName(), "flow.lua");
    EXPECT_EQ(algorithm.options().size(), 255);
    EXPECT_EQ(DescribeAlgorithm::lenName(), 128);
    EXPECT_EQ(DescribeAlgorithm::lenNote(), 256);
    EXPECT_EQ(DescribeAlgorithm::lenFileName(), 256);
    EXPECT_EQ(DescribeAlgorithm::lenOptions(), 256);
    EXPECT_EQ(DescribeAlgorithm::fields(), (QStringList{"gid", "gidDiagParameter", "name", "note", "fileName", "options"}));

    MessageCapture log;
    DescribeAlgorithm null;
    EXPECT_TRUE(null.gid().isEmpty());
    // The empty identifier converts to all bits set, not to zero, so code that compares raw
    // numbers must not test for 0.
    EXPECT_EQ(null.gid().toUINT(), 0xFFFFFFFFu);
    for (const QString& text : {null.name(), null.note(), null.fileName(), null.options()})
        EXPECT_EQ(text, "Describe algorithm is null");
    EXPECT_TRUE(log.anyContains("func: DescribeAlgorithm::gid )"));
}

// ---- all kinds

// Every handle class is a meta-type under its own name and reads its fields through its
// meta-object.
TEST(Handles, MetaTypesAndGadgetProperties)
{
    const char* names[] = {"DescribeStation", "DescribeConnection", "DescribeUserGroup", "DescribeDevice",
                           "DescribeComplex", "DescribeModule",     "DescribeInput",     "DescribeFolder",
                           "DescribeArchive", "DescribeAlgorithm"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The lookup by string gives UnknownType for a name that was not registered, so a class
        // missing its registration fails here under its own trace.
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType);
    }
    Fresh<CDescribeOfFolder> fresh(IDI_EDescribeOfFolder);
    fresh.record->gid = CGID_Folder(5);
    const DescribeFolder folder(fresh.record);
    const QMetaObject& meta = DescribeFolder::staticMetaObject;
    EXPECT_EQ(meta.superClass(), &Describe::staticMetaObject);
    // The property is found by its string name, so renaming it breaks this read at run time and
    // not at compile time.
    const QVariant gid = meta.property(meta.indexOfProperty("gid")).readOnGadget(&folder);
    EXPECT_EQ(gid.value<GID_Folder>(), GID_Folder(5));
    // QVariant can turn a custom type into text only through a registered converter, so this also
    // checks that GID_Folder has one.
    EXPECT_EQ(gid.toString(), "5");
    // The property search includes base classes, which is why the kind can be read through the
    // folder's meta-object.
    EXPECT_EQ(meta.property(meta.indexOfProperty("typeDescribe")).readOnGadget(&folder).value<Describe::TypeDescribe>(),
              Describe::TypeDescribe::Folder);
    // A handle stored in a QVariant must come out equal to the one put in.
    EXPECT_EQ(QVariant::fromValue(folder).value<DescribeFolder>(), folder);
}
