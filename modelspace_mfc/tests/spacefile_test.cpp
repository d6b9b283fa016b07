// The space's files: the space file, the default file and the working copy; the space record read
// back by python3-olefile; a second instance and damaged files refused and kept; the exchange form
// of one model; updates from the update folder.
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/persist/transfer.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/messagebox.h"
#include "platform/win/paths.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace phm;
using oletest::readFile;
using oletest::writeFile;

namespace {

// Reads elements of a compound file with olefile: "<path>=<hex>" per stream asked for, "-" when
// missing; then one line per storage.
const char* const kDump = R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
for name in sys.argv[2:]:
    path = name.split('/')
    print(name + '=' + (ole.openstream(path).read().hex() if ole.exists(name) else '-'))
for entry in sorted('/'.join(e) for e in ole.listdir(streams=False, storages=True)):
    print('D ' + entry)
)";

// Gives each test a project folder, a described device with a context that points to it, and a
// message box sink that records reports. Spaces made from the same context share their file paths,
// which is how the tests reopen a space or start a second instance.
class SpaceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testenv::root() + "/project";
        std::filesystem::create_directories(folder);
        // The folder is the project's when it holds a project file.
        writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; };\n");
        try {
            project::SetPath(folder.c_str());
        } catch (const std::exception&) {
            // No solution file: the project folder is stored all the same.
        }
        device = CDescribeOfIUDevice{};
        std::strcpy(device.name, "Viewer");
        std::strcpy(device.nameDevice, "TestViewer");
        device.gid = CGID_IUDevice(0, 7);
        // The context holds the address of the fixture's member, so the device has to outlive
        // every Space created from it.
        context.device = &device;
        // Boxes are answered at once, Yes where the type carries MB_YESNO and OK otherwise, so no
        // test waits for a user. The texts are kept so that tests can count the reports and search
        // them.
        previous = win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return r.type & MB_YESNO ? IDYES : IDOK;
        });
    }
    // The sink captures this fixture, so it has to be replaced before the fixture goes.
    void TearDown() override { win::setMessageBoxSink(previous); }

    // Paths come from the space in code page 1251; they pass through UTF-8 to a native path that
    // std::filesystem and readFile can open.
    std::string nativeOf(const CString& path) const { return win::toNativePath(cp1251::toUtf8(path.view())); }
    // Runs kDump with the file as its first argument and the stream paths after it. A failed run
    // is recorded by EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // the caller goes on with whatever was printed.
    std::string dump(const std::string& file, const std::vector<std::string>& streams)
    {
        std::vector<std::string> args{file};
        args.insert(args.end(), streams.begin(), streams.end());
        oletest::Run r = oletest::python(kDump, args);
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    }
    // A null parent puts the model at the top of the space. The local SmartPtr ends on return, so
    // the raw pointer is good only as long as the space's tree keeps the model; do not use it
    // after Destroy.
    static RootModel* addRoot(Space& space, const char* name)
    {
        SmartPtr<Model> root(new RootModel(CString(name)));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, nullptr, root.get()))->Execute();
        return static_cast<RootModel*>(root.get());
    }
    // The same as addRoot with a parent: the result lives as long as its place in the tree.
    static Model* addChild(Space& space, Model* parent, const char* name)
    {
        SmartPtr<Model> child(new Model(CString(name)));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, parent, child.get()))->Execute();
        return child.get();
    }
    // Keeps the vector's own order, and the tests compare that order too: "Later", added after
    // "Mine", is expected before it.
    static std::vector<std::string> names(const ModelVector& v)
    {
        std::vector<std::string> out;
        for (const ModelPtr& m : v)
            out.push_back(m->Property().name.toStdString());
        return out;
    }

    std::string folder;
    CDescribeOfIUDevice device;
    SpaceCreateContext context;
    std::vector<std::string> boxes;
    win::MessageBoxSink previous;
};

TEST_F(SpaceFileTest, ANewSpaceWritesItsRecordWhenDestroyed)
{
    Space space;
    space.Create(context);
    ASSERT_TRUE(space.IsLoaded());
    EXPECT_FALSE(space.IsStorageRefused());
    const std::string spaceFile = nativeOf(space.SpaceFilePath());
    const std::string workingCopy = nativeOf(space.WorkingCopyPath());
    EXPECT_NE(spaceFile.find("/project/"), std::string::npos) << spaceFile;
    EXPECT_TRUE(std::filesystem::exists(workingCopy));
    // Destroy writes the space file and removes the working copy, which is there only between
    // Create and Destroy.
    space.Destroy();
    EXPECT_FALSE(std::filesystem::exists(workingCopy));
    ASSERT_TRUE(std::filesystem::exists(spaceFile));
    // Reserved DWORD 0, a count of 0, an all-zero active identifier.
    EXPECT_EQ(dump(spaceFile, {"_PhysicalSpace_"}), "_PhysicalSpace_=" + std::string(32, '0') + "\n");
}

TEST_F(SpaceFileTest, TreesStoragesAndTheActiveRootSurviveAReopen)
{
    UniqueId activeId, childId;
    CString childStorage;
    {
        Space space;
        space.Create(context);
        addRoot(space, "A");
        RootModel* b = addRoot(space, "B");
        // The Cyrillic name has to survive the way from the UTF-8 source to code page 1251, into
        // the file and back.
        Model* child = addChild(space, b, cp1251::fromUtf8("Насос").c_str());
        child->RegisterComponent(GID_Par(1, 2));
        // Activating a child sets two levels: the space's active object becomes the root B, and
        // B's active object becomes the child. Both are checked after the reopening.
        space.Activate(child, false);
        // Identifiers and the storage name are copied now, because b and child point to nothing
        // once Destroy has run.
        activeId = b->GetId();
        childId = child->GetId();
        childStorage = child->Storage().GetName();
        // The child's storage has to lie inside its parent's, so the listing should hold one line
        // "D <storage of B>/<storage of child>".
        const std::string nested = "D " + b->Storage().GetName().toStdString() + "/" + childStorage.toStdString() + "\n";
        space.Destroy(); // the models go with it
        const std::string listing = dump(nativeOf(space.SpaceFilePath()), {});
        EXPECT_NE(listing.find(nested), std::string::npos) << listing;
    }
    // A new Space on the same context has only the file to go by, so whatever is found below was
    // really written.
    Space space;
    space.Create(context);
    EXPECT_EQ(names(space.Children()), (std::vector<std::string>{"A", "B"}));
    ASSERT_NE(space.GetActiveObject(), nullptr);
    EXPECT_EQ(space.GetIdActiveObject(), activeId);
    // The child is one level below the roots, so the search has to go down the tree to find it.
    Model* child = space.Find(childId, true);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(space.GetActiveObject()->GetActiveObject(), child);
    EXPECT_EQ(child->Property().name, CString(cp1251::fromUtf8("Насос")));
    EXPECT_TRUE(child->IsRegisterComponent(GID_Par(1, 2)));
    EXPECT_TRUE(child->Storage().IsOpen());
    EXPECT_EQ(child->Storage().GetName(), childStorage);
    space.Destroy();
}

TEST_F(SpaceFileTest, TheDefaultFileStartsASpaceAndIsNeverWritten)
{
    std::string defaultFile;
    {
        Space space;
        space.Create(context);
        addRoot(space, "FromDefault");
        space.Destroy();
        defaultFile = nativeOf(space.DefaultFilePath());
        // The rename leaves a default file and no space file, so the next Create has only the
        // default to start from.
        std::filesystem::rename(nativeOf(space.SpaceFilePath()), defaultFile);
    }
    const std::string before = readFile(defaultFile);
    Space space;
    space.Create(context);
    EXPECT_EQ(names(space.Children()), (std::vector<std::string>{"FromDefault"}));
    addRoot(space, "More");
    // The changed tree goes to the space file; the default file must stay the same byte for byte.
    space.Destroy();
    EXPECT_EQ(readFile(defaultFile), before);
    // Now both files exist. Finding "More" shows that the space file is taken before the default
    // one.
    Space again;
    again.Create(context);
    EXPECT_EQ(names(again.Children()), (std::vector<std::string>{"FromDefault", "More"}));
    again.Destroy();
}

TEST_F(SpaceFileTest, ASecondInstanceIsRefusedAndTouchesNothing)
{
    Space first;
    first.Create(context);
    addRoot(first, "Mine");
    // Saving puts "Mine" on disk before the second instance starts, which gives the comparison
    // below a file to hold on to.
    first.saveAll();
    const std::string spaceFile = nativeOf(first.SpaceFilePath());
    const std::string saved = readFile(spaceFile);

    boxes.clear();
    Space second;
    // The first space is still open here, and that alone makes this Create fail.
    second.Create(context);
    EXPECT_TRUE(second.IsStorageRefused());
    EXPECT_EQ(boxes.size(), 1u) << "one report";
    EXPECT_FALSE(second.saveAll());
    // Destroying a refused space must neither write the space file nor remove the working copy,
    // which belongs to the first instance.
    second.Destroy();
    EXPECT_EQ(readFile(spaceFile), saved);
    EXPECT_TRUE(std::filesystem::exists(nativeOf(first.WorkingCopyPath())));

    // The first instance has to go on working after the refusal: what it adds now must still reach
    // the file.
    addRoot(first, "Later");
    first.Destroy();
    Space third;
    third.Create(context);
    EXPECT_EQ(names(third.Children()), (std::vector<std::string>{"Later", "Mine"}));
    third.Destroy();
}

TEST_F(SpaceFileTest, DamagedFilesAreReportedAndKept)
{
    Space probe;
    // One create and destroy yields the path and a valid file. The cases capture this string by
    // reference, so it has to stay in scope while they run.
    const std::string spaceFile = [&] {
        probe.Create(context);
        probe.Destroy();
        return nativeOf(probe.SpaceFilePath());
    }();
    struct Case {
        // Names the case in the failure messages, since all cases share one loop.
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"no compound file", [&] { writeFile(spaceFile, std::string(4096, 'x')); }},
        {"a record whose count lies", [&] {
             // The storage is released when the lambda ends, so the file is closed before the loop
             // reads it. An ASSERT in here leaves only the lambda, and the loop goes on.
             std::unique_ptr<stg::Storage> root;
             // STGM_CREATE replaces the file left by the case before.
             ASSERT_EQ(stg::createFile(spaceFile, stg::STGM_READWRITE | stg::STGM_CREATE, &root), S_OK);
             std::unique_ptr<stg::Stream> s;
             ASSERT_EQ(root->createStream(u"_PhysicalSpace_", stg::STGM_READWRITE | stg::STGM_CREATE | stg::STGM_SHARE_EXCLUSIVE, &s), S_OK);
             // A reserved DWORD 0, the count 0x7FFFFFFF in little-endian order, then the MFC tag
             // 0xFFFF for a new class, schema 0, name length 4 and "CPhy". The stream ends there,
             // after 18 bytes, so a reader has to give up although the count announces 2147483647
             // models.
             const unsigned char bytes[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0, 0, 4, 0, 'C', 'P', 'h', 'y'};
             s->write(bytes, sizeof bytes);
             s.reset();
             ASSERT_EQ(root->commit(), S_OK);
         }},
        {"an unknown class", [&] {
             std::unique_ptr<stg::Storage> root;
             ASSERT_EQ(stg::createFile(spaceFile, stg::STGM_READWRITE | stg::STGM_CREATE, &root), S_OK);
             std::unique_ptr<stg::Stream> s;
             ASSERT_EQ(root->createStream(u"_PhysicalSpace_", stg::STGM_READWRITE | stg::STGM_CREATE | stg::STGM_SHARE_EXCLUSIVE, &s), S_OK);
             // Here the count is 1 and the lengths agree: tag 0xFFFF, schema 3, name length 3,
             // "Bad", then eight bytes. Only the class name is wrong, so the refusal has to come
             // from looking up the class.
             const unsigned char bytes[] = {0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 3, 0, 3, 0, 'B', 'a', 'd', 1, 2, 3, 4, 5, 6, 7, 8};
             s->write(bytes, sizeof bytes);
             s.reset();
             ASSERT_EQ(root->commit(), S_OK);
         }},
    };
    for (const Case& c : cases) {
        c.damage();
        // Taken after the damage: the damaged bytes themselves are what must be preserved.
        const std::string before = readFile(spaceFile);
        boxes.clear();
        Space space;
        space.Create(context);
        EXPECT_TRUE(space.IsStorageRefused()) << c.what;
        EXPECT_TRUE(space.Children().empty()) << c.what;
        // ASSERT, because the next line reads boxes[0].
        ASSERT_EQ(boxes.size(), 1u) << c.what << ": one report";
        EXPECT_NE(boxes[0].find("«" + spaceFile + "»"), std::string::npos) << boxes[0];
        space.Destroy();
        EXPECT_EQ(readFile(spaceFile), before) << c.what << ": the space file stays as it was";
        // A refused start may leave its working copy behind. Removing it makes the next case begin
        // with its space file alone; if there is none, remove just returns false.
        std::filesystem::remove(nativeOf(space.WorkingCopyPath()));
    }
}

// The reports name the file the user knows and say what is wrong with it.
TEST_F(SpaceFileTest, ASpaceFileThatLosesPartsIsReportedAndKeptThroughTwoStarts)
{
    std::string spaceFile, shownName;
    {
        Space space;
        space.Create(context);
        RootModel* root = addRoot(space, "Котельная");
        addChild(space, root, "Насос");
        addRoot(space, "Склад");
        space.Destroy();
        spaceFile = nativeOf(space.SpaceFilePath());
        shownName = spaceFile;
    }
    // Every case damages its own copy of this image, and the image is written back at the end of
    // the case.
    const std::string sound = readFile(spaceFile);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        // Text the report has to contain, so that each kind of damage is told apart from the
        // others.
        const char* cause;
    };
    // Builds a damage function that overwrites the field at offset 0x78 of the named directory
    // entry, where a compound file keeps the stream's size. The data stays as it was; only the
    // announced size becomes false. The entry name is captured as a pointer, which is fine for a
    // literal.
    const auto size = [](const char16_t* entry, std::uint32_t value) {
        return [entry, value](std::string& bytes) { ASSERT_TRUE(oletest::setEntryField(bytes, entry, 0x78, value)); };
    };
    const Case cases[] = {
        {"record size 0xFFFFFFF0", size(u"_PhysicalSpace_", 0xFFFFFFF0u), "повреждён"},
        {"record size 0x7FFFFFFF", size(u"_PhysicalSpace_", 0x7FFFFFFFu), "повреждён"},
        {"record size 100000", size(u"_PhysicalSpace_", 100000u), "повреждён"},
        {"no record beside the models", [](std::string& bytes) {
             // The record's entry renamed: the model storages stay, the record is gone.
             const std::string key("_\0P\0h\0y\0s\0i\0c\0a\0l\0S\0p\0a\0c\0e\0_\0\0\0", 32);
             // The key is the UTF-16 name with its terminator: 15 characters and a zero, 32 bytes.
             // The search starts at 512 to skip the file header.
             const std::size_t at = bytes.find(key, 512);
             ASSERT_NE(at, std::string::npos);
             // Directory entries are 128 bytes long and begin with their name, and the 512-byte
             // header is four times 128, so a real entry starts at a multiple of 128. A match
             // anywhere else is not the entry.
             ASSERT_EQ(at % 128, 0u);
             // Offset 2 is the low byte of the second character: "_PhysicalSpace_" becomes
             // "_QhysicalSpace_". The length is unchanged, so the entry itself stays well formed.
             bytes[at + 2] = 'Q';
         }, "нет записи пространства «_PhysicalSpace_»"},
    };
    for (const Case& c : cases) {
        std::string damaged = sound;
        c.damage(damaged);
        writeFile(spaceFile, damaged);
        // The second start meets whatever the first one left beside the file, and has to refuse in
        // the same way instead of opening an empty space.
        for (int start = 1; start <= 2; ++start) {
            boxes.clear();
            Space space;
            space.Create(context);
            EXPECT_TRUE(space.IsStorageRefused()) << c.what << ", start " << start;
            EXPECT_TRUE(space.Children().empty()) << c.what;
            ASSERT_EQ(boxes.size(), 1u) << c.what << ", start " << start;
            EXPECT_NE(boxes[0].find(shownName), std::string::npos) << boxes[0] << " / " << shownName;
            EXPECT_NE(boxes[0].find(c.cause), std::string::npos) << boxes[0];
            // A "%" would be a placeholder of the message that was not filled in.
            EXPECT_EQ(boxes[0].find("%"), std::string::npos) << boxes[0];
            space.Destroy();
            EXPECT_EQ(readFile(spaceFile), damaged) << c.what << ", start " << start << ": the file is kept";
        }
        // Once the file is sound again (written after the left working copy), the scheme is back.
        writeFile(spaceFile, sound);
        Space space;
        space.Create(context);
        EXPECT_FALSE(space.IsStorageRefused()) << c.what;
        EXPECT_EQ(names(space.Children()), (std::vector<std::string>{"Котельная", "Склад"})) << c.what;
        space.Destroy();
    }
}

TEST_F(SpaceFileTest, AWorkingCopyLeftByACrashKeepsWhatWasCommittedToIt)
{
    std::string spaceFile, workingCopy, committed, saved;
    {
        Space space;
        space.Create(context);
        addRoot(space, "Saved");
        ASSERT_TRUE(space.saveAll());
        spaceFile = nativeOf(space.SpaceFilePath());
        workingCopy = nativeOf(space.WorkingCopyPath());
        // This image holds "Saved" only; the root added next is missing from it.
        saved = readFile(spaceFile);
        addRoot(space, "Committed");
        space.commitStorage();
        ASSERT_TRUE(space.saveAll());
        // Read while the space is still open, since Destroy removes the working copy. This image
        // holds both roots.
        committed = readFile(workingCopy);
        space.Destroy();
    }
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        bool workingCopyNewer;
        std::vector<std::string> roots;
    } cases[] = {
        // What a crash after the commit leaves: the older space file and the newer working copy.
        {"working copy newer", true, {"Committed", "Saved"}},
        // A space file written after the working copy (put back by hand) is the one taken.
        {"space file newer", false, {"Saved"}},
    };
    for (const auto& c : cases) {
        // Both files are put back for every case, because the Destroy of the previous one rewrote
        // the space file and removed the working copy.
        writeFile(spaceFile, saved);
        writeFile(workingCopy, committed);
        const auto now = fs::file_time_type::clock::now();
        // The times are set by hand, ten seconds apart, because files written one right after the
        // other may get times too close to tell. With workingCopyNewer the space file gets the
        // older time; without it the working copy does.
        fs::last_write_time(c.workingCopyNewer ? spaceFile : workingCopy, now - std::chrono::seconds(10));
        fs::last_write_time(c.workingCopyNewer ? workingCopy : spaceFile, now);
        Space space;
        space.Create(context);
        // The newer file decides: a newer working copy gives "Committed" and "Saved", a newer
        // space file gives "Saved" alone.
        EXPECT_EQ(names(space.Children()), c.roots) << c.what;
        space.Destroy();
    }
}

TEST_F(SpaceFileTest, ExchangeFormOfRootAndChildModels)
{
    Space space;
    space.Create(context);
    RootModel* root = addRoot(space, "Root");
    Model* child = addChild(space, root, "Child");
    addChild(space, child, "Grandchild");
    // Root and child get different parameters, so a loaded model shows by its components which of
    // the two it came from.
    root->RegisterComponent(GID_Par(4, 1));
    child->RegisterComponent(GID_Par(4, 2));

    const CString rootFile = CString((folder + "/root.TestViewer").c_str());
    const CString childFile = CString((folder + "/child.TestViewer").c_str());
    // The same steps write both files: the root with the whole tree below it, the child with its
    // grandchild.
    for (const auto& [model, path] : {std::pair<Model*, CString>{root, rootFile}, {child, childFile}}) {
        CRootStoragePersist file;
        ASSERT_TRUE(file.CreateFile(path));
        ASSERT_TRUE(space.saveModelToStorage(file, model));
        // Commit and Close come before the dump, which reads the file from another process.
        ASSERT_TRUE(file.Commit());
        file.Close();
    }
    {
        const std::string out = dump(nativeOf(rootFile), {"_Group_", "_Version_"});
        // Sixteen characters are the eight of "_Group_=" and eight hex digits: the bytes 12 03 00
        // 00, little-endian 0x312.
        EXPECT_EQ(out.substr(0, 16), "_Group_=12030000") << out;
        const std::size_t v = out.find("_Version_=");
        ASSERT_NE(v, std::string::npos);
        // Skips the ten characters of "_Version_=" and takes 16 hex digits, the eight bytes of the
        // version.
        const std::string version = out.substr(v + 10, 16);
        EXPECT_NE(version, "-");
        // The model storage holds the same version.
        const std::size_t d = out.find("D ");
        ASSERT_NE(d, std::string::npos);
        // The listing is sorted, so a storage comes before those inside it and the first "D " line
        // is the model's own storage. The name runs from behind "D " to the end of that line.
        const std::string sub = out.substr(d + 2, out.find('\n', d) - d - 2);
        EXPECT_NE(dump(nativeOf(rootFile), {sub + "/_Version_"}).find(sub + "/_Version_=" + version), std::string::npos);
    }
    // The dump prints "-" for a stream that is missing.
    EXPECT_NE(dump(nativeOf(childFile), {"_Version_"}).find("_Version_=-"), std::string::npos) << "a child's file has no version";

    // A root model read under a parent becomes a plain model with its components and children.
    {
        CRootStoragePersist file;
        ASSERT_TRUE(file.OpenFile(rootFile, stg::STGM_READ));
        // The second argument is the intended parent and decides the class of the result. The
        // model is only read: it is not yet among the space's children, and the SmartPtr holds it.
        SmartPtr<Model> loaded = space.loadModelFromStorage(file, child);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(dynamic_cast<RootModel*>(loaded.get()), nullptr);
        EXPECT_STREQ(loaded->Property().name, "Root");
        EXPECT_TRUE(loaded->IsRegisterComponent(GID_Par(4, 1)));
        EXPECT_EQ(names(loaded->Children()), (std::vector<std::string>{"Child"}));
        EXPECT_FALSE(space.RemappedIds().empty()) << "the ids the space holds were replaced";
    }
    // A plain model read at the top becomes a root model without components.
    {
        CRootStoragePersist file;
        ASSERT_TRUE(file.OpenFile(childFile, stg::STGM_READ));
        SmartPtr<Model> loaded = space.loadModelFromStorage(file, nullptr);
        ASSERT_NE(dynamic_cast<RootModel*>(loaded.get()), nullptr);
        EXPECT_STREQ(loaded->Property().name, "Child");
        EXPECT_TRUE(loaded->Components().empty());
        EXPECT_EQ(names(loaded->Children()), (std::vector<std::string>{"Grandchild"}));
    }
    // LoadAndCreate only reads the file.
    const std::string bytes = readFile(nativeOf(childFile));
    // Unlike loadModelFromStorage, this also puts the model into the space: "Child" now stands at
    // the top beside "Root".
    ASSERT_TRUE(space.LoadAndCreate(childFile, nullptr));
    EXPECT_EQ(readFile(nativeOf(childFile)), bytes);
    EXPECT_EQ(names(space.Children()), (std::vector<std::string>{"Child", "Root"}));
    // A file without a model yields nothing and changes nothing.
    writeFile(nativeOf(childFile), "not a storage");
    EXPECT_FALSE(space.LoadAndCreate(childFile, nullptr));
    EXPECT_EQ(space.Children().size(), 2u);
    space.Destroy();
}

TEST_F(SpaceFileTest, UpdatesReplaceNewerRootsInPlace)
{
    std::string updateFile;
    UniqueId oldId;
    {
        Space space;
        space.Create(context);
        RootModel* r = addRoot(space, "R");
        addRoot(space, "S");
        addChild(space, r, "Fresh");
        space.Activate(r, false);
        CString folderPath;
        Space::GetUpdateStoragePath(folderPath);
        std::filesystem::create_directories(nativeOf(folderPath) + "/TestViewer");
        // The update file lies in a subfolder named after the device's nameDevice and carries the
        // root's name, with the device name as its extension.
        updateFile = nativeOf(folderPath) + "/TestViewer/R.TestViewer";
        CRootStoragePersist file;
        ASSERT_TRUE(file.CreateFile(CString(updateFile.c_str())));
        ASSERT_TRUE(space.saveModelToStorage(file, r));
        ASSERT_TRUE(file.Commit());
        file.Close();
        // The space's own copy loses the child: an update brings it back.
        SmartPtr<CmdModelDestroy>(new CmdModelDestroy(&space, r->Children().front().get()))->Execute();
        oldId = r->GetId();
        space.Destroy();
    }
    // Lists the children of the root "R". The result of Find is used unchecked, so "R" has to be
    // in the space.
    auto children = [&](Space& s) { return names(s.Children().Find(CString("R"))->Children()); };
    // Equal versions: nothing changes.
    {
        Space space;
        space.Create(context);
        // The file still holds "Fresh" while the space's own root has no child, so an empty list
        // shows that the update was not taken.
        EXPECT_TRUE(children(space).empty());
        space.Destroy();
    }
    // A broken update file leaves the root as it is.
    const std::string good = readFile(updateFile);
    // 600 bytes are the 512-byte header and 88 bytes of what follows: the start looks like a
    // compound file, but its contents are cut off.
    writeFile(updateFile, good.substr(0, 600));
    {
        Space space;
        space.Create(context);
        // Checked first, because children() dereferences what Find returns.
        ASSERT_NE(space.Children().Find(CString("R")), nullptr);
        EXPECT_TRUE(children(space).empty());
        space.Destroy();
    }
    // A later version replaces the root in its place and keeps it active.
    writeFile(updateFile, good);
    {
        std::unique_ptr<stg::Storage> root;
        ASSERT_EQ(stg::openFile(updateFile, stg::STGM_READWRITE, &root), S_OK);
        // Only the version at the top of the file is raised; the one inside the model storage
        // keeps its old value. So the top one has to be what marks the update as later.
        const std::uint64_t later = ReadVersionStream(*root) + 10'000'000;
        ASSERT_TRUE(WriteVersionStream(*root, later));
        ASSERT_EQ(root->commit(), S_OK);
    }
    Space space;
    space.Create(context);
    // "R" was replaced, yet it appears once and still before "S".
    EXPECT_EQ(names(space.Children()), (std::vector<std::string>{"R", "S"}));
    EXPECT_EQ(children(space), (std::vector<std::string>{"Fresh"}));
    ASSERT_NE(space.GetActiveObject(), nullptr);
    EXPECT_STREQ(space.GetActiveObject()->Property().name, "R");
    space.Destroy();
    // Once replaced, its version equals the file's: the next opening keeps it.
    Space again;
    again.Create(context);
    EXPECT_EQ(children(again), (std::vector<std::string>{"Fresh"}));
    again.Destroy();
    (void)oldId;
}

} // namespace
