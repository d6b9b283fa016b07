// The parameter table's live values fed by a second process: this process is station 2, its data
// server running as a station runs it (the server thread with its store, runtime objects and
// listener), the table over it; station 3 is a station process of its own
// (dataserver_net_station) that subscribes station 2's parameter over the link and writes values
// to it. What station 3 writes reaches station 2's runtime object and the table's row: the newest
// value shown, the states and blinking that the owner's runtime judges by the record's borders; a
// row removed above keeps the live row with its record; switching the mode off leaves no source.
#include "explorer/tables/describeviews.h"
#include "explorer/tables/parametermodel.h"

#include "core/model/describearchive.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/messagebox.h"

#include "core/model/dataserverlink.h"
#include "dataserver/net/classtable.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/tests/storefixture.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/components/dllloaders.h"
#include "dataserver/supervision/serversulvo.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/servicepoint/tests/testing.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/components.h"
#include "runtime/records/describe.h"
#include "tests/support/freeport.h"
#include "tests/support/pump.h"
#include "tests/support/testenv.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QGuiApplication>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using M = ParameterDescribeModel;

namespace {

constexpr unsigned kStation = 2;
constexpr unsigned kFar = 3;

std::string stationProgram()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.find_last_of('/') + 1) + "dataserver_net_station";
}

class StationOnlineTest : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        port = testsupport::freePort();
        farPort = testsupport::freePort();
        for (int i = 0; i < 100 && farPort == port; ++i)
            farPort = testsupport::freePort();
        ASSERT_NE(port, farPort);
        // The configuration station is station 1, where nobody listens: a station other than the
        // configuration station runs a listener for the stations that link to it.
        CRegInfoStation self{};
        self.Ид = static_cast<INT>(kStation);
        self.m_Port = port;
        std::snprintf(self.m_Name, sizeof self.m_Name, "Station%u", kStation);
        std::snprintf(self.m_Address, sizeof self.m_Address, "127.0.0.1");
        CRegInfoStation config{};
        config.Ид = 1;
        config.m_Port = testsupport::freePort();
        std::snprintf(config.m_Name, sizeof config.m_Name, "Station1");
        std::snprintf(config.m_Address, sizeof config.m_Address, "127.0.0.2");
        CGID_UserUlvo::sm_ConfigServerId = 1;
        CGID_UserUlvo::SetUser(kStation, &self, &config);
        components::SetSyncRelayMode(0);
        Prepare();
        if (HasFatalFailure())
            return;
        thread = CreateInterObjAs<CInterObj>(kClassServersUlvoThread, kIdServersUlvoThread);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(thread->Init(), 1);
        ASSERT_EQ(thread->Open(), 1);
        // The blink masks of the records' first profile apply (the tree's profile of no blinking
        // stands until a station's setting chooses one).
        ASSERT_NE(TreeObject(), nullptr);
        TreeObject()->SetBlinkProfile(0);
        // The explorer's components are the running server's.
        components::RegisterWithRuntime(true);
        previous = model::setDataServerCreators({
            [](IUlvoUnknown** out) { return UlvoCreateServer(out); },
            [](IUlvoUnknown** out) { return UlvoCreateList(out); },
            [](IUlvoUnknown** out) { return UlvoCreateParameter(out); },
        });
        creators = true;
        // List components find their lists through a server data component held by the process.
        ASSERT_EQ(UlvoCreateServer(&server), 0);
        ASSERT_NE(server, nullptr);
        far = std::make_unique<sptest::Child>(
            stationProgram(), std::vector<std::string>{testenv::root() + "/station3", std::to_string(kFar), std::to_string(farPort),
                                                       std::to_string(kStation), std::to_string(port), std::to_string(kStation)});
        std::string line;
        ASSERT_TRUE(far->pid() > 0 && far->readUntil([](const std::string& l) { return l == "ready"; }, line, 60s));
    }
    void TearDown() override
    {
        if (far && far->pid() > 0) {
            far->writeLine("quit");
            std::string line;
            far->readUntil([](const std::string& l) { return l == "bye"; }, line, 60s);
        }
        far.reset();
        if (creators) {
            model::releaseWriteBackLists();
            if (server)
                server->Release();
            model::setDataServerCreators(previous);
        }
        if (thread) {
            thread->Close(1);
            thread->Shutdown();
            thread->ReleaseObject();
        }
        components::SetSyncRelayMode(-1);
        StoreTest::TearDown();
    }

    // Three working parameters of this station, its record listening on `port`, station 3's record.
    void Prepare()
    {
        Open();
        for (std::uint16_t number = 1; number <= 3; ++number) {
            storetest::Image p(IDI_EDescribeOfParameter);
            auto* par = p.as<CDescribeOfParameter>();
            par->gid = CGID_Par(kStation, number);
            par->type = CDescribeOfParameter::TypeAnalog;
            par->gidDonor.AsRef() = 0xFFFFFFFFu;
            par->gidInput.AsRef() = 0xFFFFFFFFu;
            par->SetName(std::string("P" + std::to_string(number)).c_str());
            par->status |= CDescribe::StatusEnableWork | CDescribe::StatusWork;
            // Borders the owner's runtime judges values by: 10, 20, 80 and 90, all four active.
            auto& analog = par->propertyAnalog;
            analog.borderLL = 10;
            analog.borderL = 20;
            analog.borderH = 80;
            analog.borderHH = 90;
            analog.activeBorders = 0xF;
            std::memset(&analog.bordersAlgorithm, 0, sizeof analog.bordersAlgorithm);
            // A change into a warning blinks; no other parameter's value switches alerts or
            // blinking on and off.
            reinterpret_cast<std::uint8_t*>(&par->ruleEnableBlink)[0] = 0x10;
            par->streamEnableAlert.words[0] = par->streamEnableBlink.words[0] = 0;
            ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr);
        }
        storetest::Image s(IDI_EDescribeOfStation);
        auto* station = s.as<CDescribeOfStation>();
        station->gid = kFar;
        station->type = 1;
        station->ipPort = farPort;
        station->SetIPAddress("127.0.0.1");
        std::snprintf(station->name, sizeof station->name, "Station%u", kFar);
        station->status |= CDescribe::StatusEnableWork;
        ASSERT_NE(Add(CGID_List::GetGID_ListOfStation(), s.record), nullptr);
        CInterListItem* stations = List(CGID_List::GetGID_ListOfStation());
        bool own = false;
        for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation())) {
            auto* st = static_cast<CDescribeOfStation*>(r);
            if (st->gid != kStation)
                continue;
            stations->Lock();
            st->ipPort = port;
            st->SetIPAddress("127.0.0.1");
            std::snprintf(st->options, sizeof st->options, "/link=%u", kStation);
            stations->CommitRecord(r, 1);
            stations->Unlock();
            own = true;
        }
        ASSERT_TRUE(own);
        Close();
    }

    std::string ask(const std::string& command, const std::string& until)
    {
        far->writeLine(command);
        std::string line;
        while (far->readLine(line, 20s))
            if (line.rfind(until, 0) == 0 || line.rfind("error", 0) == 0)
                return line;
        return {};
    }
    // The far station's account of its links, for a failure's message.
    std::string links()
    {
        far->writeLine("links");
        std::string text, line;
        while (far->readLine(line, 20s)) {
            text += line + " | ";
            if (line.rfind("clients", 0) == 0)
                break;
        }
        return text;
    }
    static QModelIndex rowOf(const M& model, const QString& name)
    {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.index(row, 1).data().toString() == name)
                return model.index(row, M::ColumnOnline);
        return {};
    }
    // Whether the row's cell, read as a paint reads it, shows the value ("42.500000 (time)").
    static bool showing(const M& model, const QString& name, const std::string& value)
    {
        return rowOf(model, name).data().toString().startsWith(QString::fromStdString(value));
    }
    static bool shows(const M& model, const QString& name, const std::string& value)
    {
        return testsupport::pumpUntil([&] { return showing(model, name, value); }, 30s);
    }
    // Station 3 writes the value until the row shows it: the first writes may come before the
    // link carries the subscription.
    bool writeUntilShown(const M& model, const QString& name, const std::string& gid, const std::string& value)
    {
        return testsupport::pumpUntil([&] {
            if (showing(model, name, value))
                return true;
            ask("write " + gid + " " + value, "written");
            return testsupport::pumpUntil([&] { return showing(model, name, value); }, 500ms);
        }, 60s);
    }
    // Deletes the parameter as another client of the running server does.
    bool removeParameter(std::uint16_t number)
    {
        CInterListItem* list =
            static_cast<CServersUlvoThread*>(thread)->Wnd()->GetList(CGID_List::GetGID_ListOfParameter());
        if (!list)
            return false;
        int id = -1;
        ForEachListRecord(list, [&](CDescribe* r) {
            if (static_cast<CDescribeOfParameter*>(r)->gid.AsValue() == CGID_Par(kStation, number).AsValue())
                id = static_cast<int>(r->idRecord);
        });
        int next = -1;
        const bool removed = id >= 0 && list->DeleteRecord(id, &next) != 0;
        list->ReleaseObject();
        return removed;
    }

    int port = 0;
    int farPort = 0;
    CInterObj* thread = nullptr;
    model::DataServerCreators previous;
    bool creators = false;
    IUlvoServerData* server = nullptr;
    std::unique_ptr<sptest::Child> far;
};

TEST_F(StationOnlineTest, ValuesWrittenByAnotherStationProcessReachTheTable)
{
    M model{GID_Folder(), nullptr};
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 3; }, 30s)) << model.rowCount();
    EXPECT_EQ(model.liveSourceCount(), 0);
    model.setOnlineMode(true);
    for (const char* name : {"P1", "P2", "P3"})
        EXPECT_EQ(rowOf(model, QString::fromLatin1(name)).data().toString(), QStringLiteral("No data")) << name;
    EXPECT_EQ(model.liveSourceCount(), 3);

    // Station 3 subscribes the last row's parameter over its link and writes to it.
    ASSERT_EQ(ask("watch 2.3 2", "watching"), "watching");
    ASSERT_TRUE(writeUntilShown(model, QStringLiteral("P3"), "2.3", "42.5"))
        << rowOf(model, QStringLiteral("P3")).data().toString().toStdString() << "; " << links();
    // Events 100 ms apart, then 300 ms apart: the newest is the one shown each time.
    ASSERT_EQ(ask("write 2.3 43.5", "written"), "written");
    testsupport::pumpFor(100ms);
    ASSERT_EQ(ask("write 2.3 44.5", "written"), "written");
    EXPECT_TRUE(shows(model, QStringLiteral("P3"), "44.5")) << rowOf(model, QStringLiteral("P3")).data().toString().toStdString();
    testsupport::pumpFor(300ms);
    ASSERT_EQ(ask("write 2.3 45.5", "written"), "written");
    EXPECT_TRUE(shows(model, QStringLiteral("P3"), "45.5")) << rowOf(model, QStringLiteral("P3")).data().toString().toStdString();

    // Another state, judged by the owner's runtime: 85 is an upper warning, and a change into a
    // warning blinks (the record's blink rule); back at 50 the state is normal again.
    const QVariant normal = rowOf(model, QStringLiteral("P3")).data(Qt::ForegroundRole);
    ASSERT_EQ(ask("write 2.3 85", "written"), "written");
    ASSERT_TRUE(shows(model, QStringLiteral("P3"), "85")) << rowOf(model, QStringLiteral("P3")).data().toString().toStdString();
    EXPECT_TRUE(rowOf(model, QStringLiteral("P3")).data().toString().contains(QStringLiteral(" (Миг.)(")))
        << rowOf(model, QStringLiteral("P3")).data().toString().toStdString();
    EXPECT_NE(rowOf(model, QStringLiteral("P3")).data(Qt::ForegroundRole), normal);
    EXPECT_EQ(rowOf(model, QStringLiteral("P3")).data(M::NameRole).toFloat(), 85.0f);
    ASSERT_EQ(ask("write 2.3 50", "written"), "written");
    ASSERT_TRUE(shows(model, QStringLiteral("P3"), "50"));
    EXPECT_FALSE(rowOf(model, QStringLiteral("P3")).data().toString().contains(QStringLiteral("Миг.")));
    EXPECT_EQ(rowOf(model, QStringLiteral("P3")).data(Qt::ForegroundRole), normal);

    // A row above goes: the live row stays with its record.
    ASSERT_TRUE(removeParameter(1));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 2; }, 30s));
    EXPECT_EQ(model.liveSourceCount(), 2);
    EXPECT_TRUE(showing(model, QStringLiteral("P3"), "50"));
    ASSERT_EQ(ask("write 2.3 46.5", "written"), "written");
    EXPECT_TRUE(shows(model, QStringLiteral("P3"), "46.5"));
    EXPECT_EQ(rowOf(model, QStringLiteral("P2")).data().toString(), QStringLiteral("No data"));

    // Switched off: no source left, and what station 3 writes next opens none.
    model.setOnlineMode(false);
    EXPECT_EQ(model.liveSourceCount(), 0);
    ASSERT_EQ(ask("write 2.3 47.5", "written"), "written");
    testsupport::pumpFor(300ms);
    EXPECT_EQ(model.liveSourceCount(), 0);
    EXPECT_EQ(rowOf(model, QStringLiteral("P3")).data().toString(), QString());
}

// The pasting side of a copy made in another process (the tables' clipboard test, on its X
// server): the records go into this station's running data server, and are read back from the
// server's own list, as another client reads them. Run only by that test.
TEST_F(StationOnlineTest, PasteRoleOnTheRunningServer)
{
    if (!std::getenv("ULVO_TABLES_PASTE_ROLE"))
        GTEST_SKIP() << "the pasting side runs in the process the clipboard test starts";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return 6; }); // IDYES
    auto names = [this] {
        std::vector<std::string> out;
        CInterListItem* list = static_cast<CServersUlvoThread*>(thread)->Wnd()->GetList(CGID_List::GetGID_ListOfArchive());
        if (!list)
            return out;
        ForEachListRecord(list, [&](CDescribe* r) { out.push_back(DescribeArchive(r).name().toStdString()); });
        list->ReleaseObject();
        return out;
    };
    const std::size_t before = names().size();
    {
        ArchiveDescribeView view(nullptr);
        view.show();
        ASSERT_TRUE(testsupport::pumpUntil([] { return Clipboard::countAvailableDescribe() == 2; }, 60s));
        QMetaObject::invokeMethod(&view, "updateUI");
        ASSERT_TRUE(view.frameAction("Paste")->isEnabled());
        view.frameAction("Paste")->trigger();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return names().size() == before + 2; }, 60s));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return view.tableView()->model()->rowCount() == int(before + 2); }, 60s));
    }
    win::setMessageBoxSink({});
    for (const std::string& name : names())
        std::printf("PASTED\t%s\n", name.c_str());
    std::fflush(stdout);
}

} // namespace
