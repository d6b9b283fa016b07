// The data server's service point client and the real synchronisation service in one station
// (instance "st1", station 2): the service runs as a device of this process on a router of its own,
// the client on another, as a data server and its local service meet. Shown end to end: the
// migration of this station's parameters into the service, the subscriptions that bring the
// service's changes into the record store (also after the service restarted), and a record the
// data server changes reaching the service's multitude file (read by the service's independent
// file reader).
#include "dataserver/net/nettrace.h"
#include "dataserver/store/components/tests/componentfixture.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/servicepointworker.h"
#include "platform/win/cmdline.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using testsupport::eventually;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;
using namespace std::chrono_literals;
using storetest::Image;

namespace {

// The owner of the synchronisation device.
struct RelayOwner : CUlvoComDevice {
    RelayOwner() : CUlvoComDevice(CUlvoComDevice::Flavor::Core) {}
};

// One multitude as the independent reader sees its file: section -> id -> record bytes.
using Sections = std::map<std::string, std::map<int, std::string>>;

class DataServerWithSyncRelay : public comptest::ComponentTest {
protected:
    void SetUp() override
    {
        runtime::resetProjectEnvironment();
        win::setCommandLine("datanexus /nameinst=st1 /project=prj /serverhost=127.0.0.1");
        comptest::ComponentTest::SetUp();
        // This station is number 2; the store is opened again under that identity.
        Close();
        storetest::setStation(2);
        Open();
        components::SetSyncRelayMode(2); // the service's data lives on this station
        nettrace::SetNetTraceHook([this](const std::string&, const std::string& text) {
            std::lock_guard hold(linesLock);
            lines.push_back(text);
        });
        // The service's store pass (15 s) comes round quickly.
        win::setTimeScale(50);
        ASSERT_TRUE(library.Create("SyncRelay", nullptr, nullptr, DirectCommonPage)) << "older contract";
        UlvoRegister("SyncRelay");
    }
    void TearDown() override
    {
        if (worker)
            worker->Disconnect();
        worker.reset();
        // The device ends on threads of its own that are waited for with the real delays.
        win::setTimeScale(1);
        if (relay.GetInner()) {
            relay.CloseInner();
            relay.ReleaseInnerDevice();
        }
        nettrace::SetNetTraceHook(nullptr);
        comptest::ComponentTest::TearDown();
        runtime::destroyComponentRegistry();
        library.Release(1);
        runtime::resetProjectEnvironment();
    }

    CDescribe* AddParameter(unsigned station, unsigned number, const char* name)
    {
        Image p(IDI_EDescribeOfParameter);
        auto* par = p.as<CDescribeOfParameter>();
        par->gid = CGID_Par(static_cast<std::uint16_t>(station), static_cast<std::uint16_t>(number));
        par->type = CDescribeOfParameter::TypeAnalog;
        par->gidDonor.AsRef() = 0xFFFFFFFFu;
        par->gidInput.AsRef() = 0xFFFFFFFFu;
        par->SetName(name);
        par->status |= CDescribe::StatusEnableWork;
        return Add(CGID_List::GetGID_ListOfParameter(), p.record);
    }
    // The data server's client connected with its three list views open, as the main window
    // leaves it; `pendingMigration` as the main window sets it when the station asks for a copy.
    void ConnectWorker(bool pendingMigration)
    {
        worker = std::make_unique<CServicePointWorker>();
        worker->SetListSource([this](const CGID_List& list) { return store->FindList(list); });
        worker->SetMigrationFile(folder + "/marks.param");
        worker->MigrationPending = pendingMigration ? 1 : 0;
        worker->Connect();
        ASSERT_TRUE(worker->HasRouter());
        ASSERT_EQ(worker->WSP_OpenListOfFolder(), 1);
        ASSERT_EQ(worker->WSP_OpenListOfStation(), 1);
        ASSERT_EQ(worker->WSP_OpenListOfParameter(), 1);
    }
    // Starts the synchronisation service; it announces its session to the station's data server,
    // which subscribes its lists then.
    void StartRelay()
    {
        std::memset(relay.Describe().localOptions, 0, sizeof relay.Describe().localOptions);
        std::strncpy(relay.Describe().localOptions, "/Device=SyncRelay /trace=1",
                     sizeof relay.Describe().localOptions - 1);
        const std::size_t answered = count("SubsData result eof cmd=openSubsData&name=subsfolder");
        ASSERT_NE(relay.OpenInner("SyncRelay"), 0);
        ASSERT_TRUE(eventually([&] { return !worker->SessionId().IsEmpty(); })) << "the service's session";
        // The service holds its folder list once it has answered this session's subscription to it.
        ASSERT_TRUE(eventually([&] { return count("SubsData result eof cmd=openSubsData&name=subsfolder") > answered; }));
    }
    std::size_t count(const std::string& part)
    {
        std::lock_guard hold(linesLock);
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    bool traced(const std::string& part)
    {
        std::lock_guard hold(linesLock);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    void DropTrace()
    {
        std::lock_guard hold(linesLock);
        lines.clear();
    }
    // Asks the service from a client of this station; the messages received from the request up to
    // the first answer that begins with `answerPrefix` (or an error).
    std::vector<PeerMessage> Ask(RouterPeer& client, const std::string& data, const std::string& body,
                                 const std::string& answerPrefix)
    {
        const std::size_t before = client.messages().size();
        EXPECT_TRUE(eventually([&] { return client.send("st1", "SyncRelay", data, client.context(), body); }));
        std::vector<PeerMessage> out;
        EXPECT_TRUE(eventually([&] {
            const std::vector<PeerMessage> all = client.messages();
            for (std::size_t i = before; i < all.size(); ++i)
                if (all[i].data.rfind(answerPrefix, 0) == 0 || all[i].data.rfind("ERROR", 0) == 0) {
                    out.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
                    return true;
                }
            return false;
        })) << data;
        return out;
    }
    // Another client of the service renames this station's parameter `record` (5 of station 2) in
    // the service's copy; the messages up to the service's answer.
    std::vector<PeerMessage> RenameInService(RouterPeer& client, CDescribe* record, const char* name)
    {
        Image parameter(IDI_EDescribeOfParameter);
        {
            CStoreLockGuard hold;
            std::memcpy(static_cast<void*>(parameter.record), record, sizeof(CDescribeOfParameter));
        }
        parameter.as<CDescribeOfParameter>()->SetName(name);
        return Ask(client, "cmd=changeData&adr=#parameter_2/2/5",
                   "?type=json&\r\n" + recordjson::ParameterRecordToJson(parameter.record, false, true),
                   "cmd=changeData");
    }
    std::string MultitudeFolder() const { return folder + "/Multitude"; }
    // The raw bytes of every multitude file of the service.
    std::string FileBytes()
    {
        std::string all;
        for (const QString& name : QDir(QString::fromStdString(MultitudeFolder()))
                                       .entryList({QStringLiteral("*.multitude")}, QDir::Files)) {
            std::ifstream in(MultitudeFolder() + "/" + name.toStdString(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }
    // The multitude `key` as the service's independent file reader reads it from the files; every
    // file must parse whole.
    Sections ReadMultitude(const std::string& key)
    {
        Sections out;
        const QDir dir(QString::fromStdString(MultitudeFolder()));
        for (const QString& name : dir.entryList({QStringLiteral("*.multitude")}, QDir::Files)) {
            QProcess reader;
            reader.start(QStringLiteral("/usr/bin/python3"),
                         {QString::fromUtf8(SYNCRELAY_MULTITUDE_PY), QStringLiteral("read"), dir.filePath(name)});
            EXPECT_TRUE(reader.waitForFinished(60000));
            EXPECT_EQ(reader.exitCode(), 0) << name.toStdString() << ": " << reader.readAllStandardError().toStdString();
            const QJsonObject model = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
            if (model.value(QStringLiteral("key")).toString().toStdString() != key)
                continue;
            for (const QJsonValue section : model.value(QStringLiteral("sections")).toArray()) {
                auto& items = out[section.toObject().value(QStringLiteral("name")).toString().toStdString()];
                for (const QJsonValue item : section.toObject().value(QStringLiteral("items")).toArray())
                    items[item.toObject().value(QStringLiteral("id")).toInt()] =
                        QByteArray::fromHex(item.toObject().value(QStringLiteral("data")).toString().toLatin1())
                            .toStdString();
            }
        }
        return out;
    }
    // The names of a list's records in the store, by their number.
    std::map<int, std::string> FolderNames()
    {
        std::map<int, std::string> names;
        CStoreLockGuard hold; // the worker writes the records in place under it
        for (CDescribe* r : Records(CGID_List::GetGID_ListOfFolder()))
            names[static_cast<CDescribeOfFolder*>(r)->gid.AsValue()] = static_cast<CDescribeOfFolder*>(r)->name;
        return names;
    }
    std::string ParameterName(CDescribe* record)
    {
        CStoreLockGuard hold;
        return static_cast<CDescribeOfParameter*>(record)->GetName();
    }

    CDllDevice library;
    RelayOwner relay;
    std::unique_ptr<CServicePointWorker> worker;
    std::mutex linesLock;
    std::vector<std::string> lines;
};

// Without the service nothing counts as copied and the copy is asked again; the service's session
// brings the copy, which the service holds and stores in its file by the time the station counts
// the migration as made.
TEST_F(DataServerWithSyncRelay, MigrationCopiesThisStationsParametersAndCountsOnlyOnceCopied)
{
    ASSERT_NE(AddParameter(2, 5, "level"), nullptr);
    ASSERT_NE(AddParameter(2, 6, "flow"), nullptr);
    ASSERT_NE(AddParameter(3, 7, "foreign"), nullptr);
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st1");
    ConnectWorker(false);

    Image station(IDI_EDescribeOfStation);
    station.as<CDescribeOfStation>()->gid = 2;
    EXPECT_EQ(worker->RunMigrationTospRelay("1", "", "", station.as<CDescribeOfStation>()), 0);
    EXPECT_EQ(project::GetMigrationTospRelay(), 0u) << "no service: nothing was copied";
    EXPECT_EQ(worker->MigrationPending.load(), 1u) << "asked again at the next session";

    StartRelay();
    ASSERT_TRUE(eventually([&] { return traced("migration to spRelay SUCCESS"); }));
    EXPECT_EQ(worker->MigrationPending.load(), 0u);
    ASSERT_EQ(project::GetMigrationTospRelay(), 3u);
    // Counted as made: every record is in the service already, and only this station's.
    const std::vector<PeerMessage> got = Ask(client, "cmd=getData&adr=#parameter_2/2", "", "cmd=getData&adr=#parameter_2/2/6");
    std::map<std::string, std::string> records;
    for (const PeerMessage& m : got)
        if (m.data.rfind("cmd=getData", 0) == 0)
            records[m.data] = m.body;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records["cmd=getData&adr=#parameter_2/2/5"].find("level"), std::string::npos);
    EXPECT_NE(records["cmd=getData&adr=#parameter_2/2/6"].find("flow"), std::string::npos);
    EXPECT_EQ(records["cmd=getData&adr=#parameter_2/2/5"].rfind("?type=json&\r\n", 0), 0u);

    // The service's file holds the copy.
    ASSERT_TRUE(eventually([&] {
        const std::string bytes = FileBytes();
        return bytes.find("level") != std::string::npos && bytes.find("flow") != std::string::npos;
    }));
    const Sections file = ReadMultitude("#parameter_2");
    ASSERT_EQ(file.size(), 1u);
    ASSERT_EQ(file.count("2"), 1u);
    ASSERT_EQ(file.at("2").size(), 2u);
    EXPECT_NE(file.at("2").at(5).find("level"), std::string::npos);
    EXPECT_NE(file.at("2").at(6).find("flow"), std::string::npos);

    // Made once: a second request copies nothing.
    EXPECT_EQ(worker->RunMigrationTospRelay("1", "", "", station.as<CDescribeOfStation>()), 0);
    EXPECT_TRUE(traced("migration to spRelay has already been made"));
}

// What another client changes in the service reaches the store through the subscriptions the
// session made: parameters of this station's copy and folders, added, changed and deleted.
TEST_F(DataServerWithSyncRelay, ChangesInTheServiceReachTheStoreAsExternalChanges)
{
    CDescribe* level = AddParameter(2, 5, "level");
    ASSERT_NE(level, nullptr);
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st1");
    ConnectWorker(true);
    StartRelay();
    ASSERT_TRUE(eventually([&] { return project::GetMigrationTospRelay() == 3u; }));

    // A parameter of the copy renamed in the service.
    RenameInService(client, level, "level of tank 1");
    ASSERT_TRUE(eventually([&] { return ParameterName(level) == "level of tank 1"; })) << ParameterName(level);

    // A folder added, renamed and deleted in the service.
    const std::size_t initial = FolderNames().size();
    Image image(IDI_EDescribeOfFolder);
    auto* f = image.as<CDescribeOfFolder>();
    f->gid = CGID_Folder(40);
    f->gidParent = CGID_Folder(-1);
    struct Step {
        const char* data;
        const char* name; // null: deleted
    } steps[] = {
        {"cmd=addData&adr=global/folder/40", "pumps"},
        {"cmd=changeData&adr=global/folder/40", "valves"},
        {"cmd=deleteData&adr=global/folder/40", nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.data);
        std::string body;
        if (s.name) {
            std::snprintf(f->name, sizeof f->name, "%s", s.name);
            body = "?type=json&\r\n" + recordjson::FolderRecordToJson(f, false, true);
        }
        const std::vector<PeerMessage> answer = Ask(client, s.data, body, std::string(s.data).substr(0, 14));
        ASSERT_FALSE(answer.empty());
        ASSERT_TRUE(eventually([&] {
            const std::map<int, std::string> names = FolderNames();
            return s.name ? names.count(40) && names.at(40) == s.name : names.count(40) == 0;
        }));
        EXPECT_EQ(FolderNames().size(), initial + (s.name ? 1 : 0));
    }
}

// The service stopped and started again: its file brings the copy back, and its new session
// subscribes the data server again, so that its changes reach the store once more.
TEST_F(DataServerWithSyncRelay, AfterARestartOfTheServiceItsChangesReachTheStoreAgain)
{
    CDescribe* level = AddParameter(2, 5, "level");
    ASSERT_NE(level, nullptr);
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st1");
    ConnectWorker(true);
    StartRelay();
    ASSERT_TRUE(eventually([&] { return project::GetMigrationTospRelay() == 3u; }));
    ASSERT_TRUE(eventually([&] { return FileBytes().find("level") != std::string::npos; }));
    const CString first = worker->SessionId();

    win::setTimeScale(1);
    relay.CloseInner();
    relay.ReleaseInnerDevice();
    win::setTimeScale(50);
    StartRelay();
    ASSERT_TRUE(eventually([&] { return worker->SessionId() != first; })) << "the new session";

    const std::vector<PeerMessage> answer = RenameInService(client, level, "level after restart");
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back().data, "cmd=changeData&adr=#parameter_2/2/5") << "the record came back from the file";
    ASSERT_TRUE(eventually([&] { return ParameterName(level) == "level after restart"; })) << ParameterName(level);
}

// A folder the data server adds and renames goes through the service's profile management: the
// service gives it its number, streams it back into the store, and keeps it in its file.
TEST_F(DataServerWithSyncRelay, ARecordTheDataServerChangesReachesTheServicesFile)
{
    ConnectWorker(false);
    StartRelay();
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    ASSERT_NE(list, nullptr);
    const std::map<int, std::string> before = FolderNames();

    Image image(IDI_EDescribeOfFolder);
    std::strcpy(image.as<CDescribeOfFolder>()->name, "pumps");
    image.as<CDescribeOfFolder>()->gidParent = CGID_Folder(-1);
    ASSERT_EQ(list->AddNewObject(image.record), 0) << list->GetLastError().GetString();
    const int number = image.as<CDescribeOfFolder>()->gid.AsValue();
    ASSERT_GE(number, 0);
    {
        const std::map<int, std::string> names = FolderNames();
        ASSERT_EQ(names.size(), before.size() + 1) << "added once, by the service's stream";
        ASSERT_EQ(names.count(number), 1u);
        EXPECT_EQ(names.at(number), "pumps");
    }
    // Renamed through the same list.
    CDescribe* current = nullptr;
    list->SelectByKey(image.record->idRecord, &current);
    ASSERT_NE(current, nullptr);
    {
        CStoreLockGuard hold;
        std::snprintf(static_cast<CDescribeOfFolder*>(current)->name, sizeof static_cast<CDescribeOfFolder*>(current)->name,
                      "pumps and valves");
    }
    ASSERT_EQ(list->Uodate(), 0) << list->GetLastError().GetString();
    list->Release();

    ASSERT_TRUE(eventually([&] { return FileBytes().find("pumps and valves") != std::string::npos; }));
    const Sections file = ReadMultitude("global");
    ASSERT_EQ(file.count("folder"), 1u);
    ASSERT_EQ(file.at("folder").count(number), 1u);
    const std::string& stored = file.at("folder").at(number);
    EXPECT_EQ(stored.rfind("?type=json&\r\n", 0), 0u);
    EXPECT_NE(stored.find("pumps and valves"), std::string::npos) << stored;
    EXPECT_EQ(FolderNames().at(number), "pumps and valves");
}

} // namespace

// After the migration a parameter of this station changed through the data server's list goes to
// the service, which keeps it where the migration put it: the station's section of its list.
TEST_F(DataServerWithSyncRelay, AMigratedParameterTheDataServerChangesReachesTheServicesCopy)
{
    CDescribe* level = AddParameter(2, 5, "level");
    ASSERT_NE(level, nullptr);
    ConnectWorker(true);
    StartRelay();
    ASSERT_TRUE(eventually([&] { return project::GetMigrationTospRelay() == 3u; }));
    // The subscription made after the copy brings the service's record into the store; changed
    // before it lands, the record would be overwritten by it and the old name sent on.
    ASSERT_TRUE(eventually([&] { return traced("external update cmd=getData&adr=#parameter_2/2/5 "); }));
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfParameter());
    ASSERT_NE(list, nullptr);
    CDescribe* current = nullptr;
    list->SelectByKey(level->idRecord, &current);
    ASSERT_EQ(current, level);
    {
        CStoreLockGuard hold;
        static_cast<CDescribeOfParameter*>(level)->SetName("level of tank 2");
    }
    EXPECT_EQ(list->Uodate(), 0) << list->GetLastError().GetString();
    list->Release();

    ASSERT_TRUE(eventually([&] { return FileBytes().find("level of tank 2") != std::string::npos; })) << FileBytes();
    const Sections file = ReadMultitude("#parameter_2");
    ASSERT_EQ(file.count("2"), 1u);
    ASSERT_EQ(file.at("2").count(5), 1u);
    EXPECT_NE(file.at("2").at(5).find("level of tank 2"), std::string::npos) << "the migrated record changed";
    EXPECT_EQ(file.size(), 1u) << "no second copy of the parameter";
}

// A change the service refuses fails in the data server with the service's reason, and the store
// keeps what it had.
TEST_F(DataServerWithSyncRelay, AChangeTheServiceRefusesFailsInTheDataServer)
{
    ConnectWorker(false);
    StartRelay();
    // A folder the service does not hold: it was made in the store before the service was used.
    CDescribeOfFolder* folder = AddFolder("pumps", 7);
    ASSERT_NE(folder, nullptr);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    ASSERT_NE(list, nullptr);
    CDescribe* current = nullptr;
    list->SelectByKey(folder->idRecord, &current);
    ASSERT_EQ(current, folder);
    EXPECT_EQ(list->Uodate(), 1) << "refused by the service";
    EXPECT_EQ(std::string(list->GetLastError().GetString()), "ID <global/ folder/ 7> not exist")
        << "the service's own reason";
    EXPECT_TRUE(traced("internal result operation ERROR=14&cmd=changeData&adr=global/folder/7"));
    list->Release();
}
