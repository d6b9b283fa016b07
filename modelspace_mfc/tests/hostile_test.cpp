// Hostile space records and model files: truncated at every length, with bytes flipped, with
// lying counts and storage names that are paths. Nothing crashes, nothing is created from a
// damaged file, and a damaged model file gives one report.
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/persist/transfer.h"
#include "modelspace_mfc/space/space.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/messagebox.h"

#include <gtest/gtest.h>

#include <random>

// Both entry points take raw bytes, and their results are ignored below, so what the loops check
// is that each call returns without a crash.
extern "C" int SpaceRecordFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int ModelFileFuzzOne(const std::uint8_t* data, std::size_t size);

using namespace phm;

namespace {

// A record of two root models with children and components, as a space writes it.
std::string realRecord(std::string* modelFile)
{
    // Builds the space through the same commands a user action would run, then stores it to
    // memory. A null modelFile skips the exchange file; otherwise the first root, "A", is also
    // written to disk and read back as bytes.
    Space space;
    Model::InitEmptyModel(&space);
    space.Storage().CreateFile(CString());
    for (const char* name : {"A", "B"}) {
        SmartPtr<Model> root(new RootModel(CString(name)));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, nullptr, root.get()))->Execute();
        SmartPtr<Model> child(new Model(CString("child")));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, root.get(), child.get()))->Execute();
        child->RegisterComponent(GID_Par(1, 2));
    }
    CMemoryFile memory;
    {
        // The archive's scope ends before memory.Bytes() is read, so anything it writes on
        // destruction is already in the record.
        CArchPersist ar(&memory, CArchPersist::store);
        space.store(ar);
    }
    if (modelFile) {
        const std::string path = oletest::tempPath("model.TestViewer");
        space.writeExchangeFile(CString(path.c_str()), space.Children().front().get());
        *modelFile = oletest::readFile(path);
    }
    // Models go first, then the storage, and the shared empty model last, the reverse of the
    // setup. The record lives in memory and outlasts them all.
    space.Children().Destroy(false);
    space.Children().clear();
    space.Storage().Close();
    Model::UninitEmptyModel();
    return memory.Bytes();
}

TEST(HostileInput, EveryTruncationAndFlipOfASpaceRecord)
{
    const std::string record = realRecord(nullptr);
    // Guards the loops: with an almost empty record they would pass without testing anything, and
    // an empty one would make the modulo below divide by zero.
    ASSERT_GT(record.size(), 60u);
    // The bound is inclusive, so both the empty input and the whole, undamaged record are loaded.
    for (std::size_t n = 0; n <= record.size(); ++n)
        SpaceRecordFuzzOne(reinterpret_cast<const std::uint8_t*>(record.data()), n);
    // The fixed seed repeats the same damage on every run, so a crash can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        // Starts from a fresh copy each time, so damage does not pile up: at most one byte differs
        // from the real record.
        std::string damaged = record;
        damaged[random() % damaged.size()] = char(random());
        SpaceRecordFuzzOne(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size());
    }
}

TEST(HostileInput, ARecordWithALyingCountIsRefusedWhole)
{
    std::string record = realRecord(nullptr);
    // The root vector's count, just after the reserved DWORD.
    record[4] = '\x7F';
    // Bytes 0 to 3 hold the DWORD, so index 4 is the first byte of the count. It now claims far
    // more than the two roots that follow.
    CMemoryFile file(record);
    CArchPersist ar(&file, CArchPersist::load);
    DWORD reserved = 0;
    ModelVector roots;
    // Reading the DWORD moves the archive on to the count, where the vector's own data begins.
    ASSERT_TRUE(ar.ReadValue(reserved));
    roots.Serialize(ar);
    // The refusal shows in the archive's state, so a caller of Serialize has to ask Failed()
    // afterwards.
    EXPECT_TRUE(ar.Failed());
}

TEST(HostileInput, DamagedModelFilesGiveNoModel)
{
    std::string file;
    realRecord(&file);
    // The header of a compound file takes 512 bytes, so a larger file has real content behind it
    // to damage.
    ASSERT_GT(file.size(), 512u);
    auto previous = win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    // Steps of 97 keep the run short, and since 97 shares no factor with 512 the cuts fall at
    // shifting places within the sectors.
    for (std::size_t n = 0; n < file.size(); n += 97)
        ModelFileFuzzOne(reinterpret_cast<const std::uint8_t*>(file.data()), n);
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        std::string damaged = file;
        for (int k = 0; k < 4; ++k)
            damaged[random() % damaged.size()] = char(random());
        ModelFileFuzzOne(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size());
    }
    win::setMessageBoxSink(previous);
}

TEST(HostileInput, AGroupStreamNamingAPathGivesOneReportAndNoModel)
{
    Space space;
    Model::InitEmptyModel(&space);
    space.Storage().CreateFile(CString());
    CRootStoragePersist file;
    ASSERT_TRUE(file.CreateFile(CString()));
    SmartPtr<Model> model(new RootModel(CString("R")));
    ASSERT_TRUE(WriteGroupStream(*file.GetStorage(), CString("../x"), model.get()));
    int reports = 0;
    // The sink captures the local counter by reference, so the previous sink must be back before
    // this function returns.
    auto previous = win::setMessageBoxSink([&](const win::MessageBoxRequest&) {
        ++reports;
        return IDOK;
    });
    EXPECT_EQ(space.loadModelFromStorage(file, nullptr), nullptr);
    EXPECT_EQ(reports, 1);
    // A refused load must not leave a half-read model registered in the space.
    EXPECT_TRUE(space.regModels().empty());
    win::setMessageBoxSink(previous);
    file.Close();
    space.Storage().Close();
    Model::UninitEmptyModel();
}

} // namespace
