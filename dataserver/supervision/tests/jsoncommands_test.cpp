// The JSON command interface on a real record store and runtime tree: requests read objects,
// change them only for a sender with the right, answer the router's sender in valid JSON, and go
// to another station's data server when the object is there.
#include "dataserver/supervision/jsoncommands.h"

#include "dataserver/net/interparameter.h"
#include "dataserver/net/parameteracceptor.h"
#include "dataserver/store/components/tests/componentfixture.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/querytext.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using runtime::detail::cp1251;

// UTF-8 as Windows-1251 bytes, and Windows-1251 bytes as Unicode.
std::string Cp(const char8_t* text)
{
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(QString::fromUtf8(reinterpret_cast<const char*>(text))).toStdString();
}
QString Uni(const std::string& bytes)
{
    return QTextCodec::codecForName("Windows-1251")->toUnicode(bytes.data(), static_cast<int>(bytes.size()));
}

// The router as the interface sees it: what it was asked to send and to command.
class FakePort final : public JsonCommandPort {
public:
    struct Sent {
        std::string host, service, data, context, body;
    };
    struct Command {
        int number;
        std::string listName, subName, name;
        UINT_PTR list;
        int index, code;
        std::string text;
        LONGLONG time;
    };
    bool HasRouter() override { return router; }
    int DataCommand(void* record, int number, const char* listName, const char* subName, const char* name,
                    UINT_PTR list, int index, int code, int, int, ulvo::ITracePage*, const char*) override
    {
        Command c{number, listName ? listName : "", subName ? subName : "", name ? name : "", list, index, code, {}, 0};
        if (code == 102 && record) {
            auto* e = static_cast<JsonTextEvent*>(record);
            c.text = e->text.GetString();
            c.time = e->time;
        }
        commands.push_back(c);
        return router ? 1 : 0;
    }
    int Send(const char* host, const char* service, const CString& data, const CString& context,
             const CString& body) override
    {
        sent.push_back({host, service, std::string(data.GetString(), data.GetLength()),
                        std::string(context.GetString(), context.GetLength()), std::string(body.GetString(), body.GetLength())});
        return 1;
    }
    CString DataHost() override { return "serverconfig"; }

    bool router = true;
    std::vector<Sent> sent;
    std::vector<Command> commands;
};

ServicePointSender Sender(const char* host, const char* service = "web")
{
    ServicePointSender s;
    s.host = host;
    s.service = service;
    return s;
}

// An answer's JSON object after its "link=" line; fails the test when the answer is no such thing.
QJsonObject Json(const std::string& answer, int link = 7)
{
    const std::string head = "link=" + std::to_string(link) + "\r\n";
    EXPECT_EQ(answer.compare(0, head.size(), head), 0) << answer;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(Uni(answer.substr(std::min(head.size(), answer.size()))).toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << answer;
    EXPECT_TRUE(doc.isObject()) << answer;
    return doc.object();
}

class JsonCommands : public comptest::RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        SetDataServerClosing(false);
        // Station 1 (this one) administers; station 2 is an operator's server "opstation" with
        // the right to change; station 3 is a viewer's client station without it.
        ConfigureStation(1, "", 4, true);
        ConfigureStation(2, "/project=opstation", 2, true);
        ConfigureStation(3, "/project=viewer", 0, false);
        ConfigureStation(4, "/project=admin4", 4, true);

        storetest::Image c(IDI_EDescribeOfComplex);
        std::strcpy(c.as<CDescribeOfComplex>()->name, "plc");
        complex = static_cast<CDescribeOfComplex*>(Add(CGID_List::GetGID_ListOfComplex(), c.record));
        ASSERT_NE(complex, nullptr);
        storetest::Image m(IDI_EDescribeOfModul);
        m.as<CDescribeOfModul>()->type = EInterface(751);
        m.as<CDescribeOfModul>()->countInput = 3;
        module = static_cast<CDescribeOfModul*>(Add(complex->gidListModule, m.record));
        ASSERT_NE(module, nullptr);
        input = static_cast<CDescribeOfInput*>(Records(module->gidListInput).at(2));

        folder = AddFolder(Cp(u8"Насосы").c_str(), 3);
        ASSERT_NE(folder, nullptr);

        // Inputs are bound into the tree when the server builds it (their lists are walked then).
        {
            CStoreLockGuard hold;
            loader->LoadAll();
        }

        analog = AddParameterOf(5, CDescribeOfParameter::TypeAnalog, "level");
        discrete = AddParameterOf(6, CDescribeOfParameter::TypeDiscrete, "valve");
        records->Flush();
        interface = std::make_unique<JsonCommandInterface>(port);
        interface->SetProcessEnder([this](int pid) { ended.push_back(pid); });
    }
    void TearDown() override
    {
        interface.reset();
        RuntimeTest::TearDown();
    }

    void ConfigureStation(DWORD number, const char* options, int level, bool server)
    {
        CDescribeOfStation* station = nullptr;
        for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation()))
            if (static_cast<CDescribeOfStation*>(r)->gid == number)
                station = static_cast<CDescribeOfStation*>(r);
        if (!station) {
            storetest::Image s(IDI_EDescribeOfStation);
            s.as<CDescribeOfStation>()->gid = number;
            station = static_cast<CDescribeOfStation*>(Add(CGID_List::GetGID_ListOfStation(), s.record));
        }
        ASSERT_NE(station, nullptr);
        CInterListItem* stations = List(CGID_List::GetGID_ListOfStation());
        stations->Lock();
        station->gid = number;
        std::snprintf(station->options, sizeof station->options, "%s", options);
        std::snprintf(station->name, sizeof station->name, "Station%u", number);
        station->SetIPAddress(("127.0.0." + std::to_string(number)).c_str());
        station->levelAccess = ERTLevelAccess(level);
        station->type = server ? 1 : 0;
        station->status |= CDescribe::StatusEnableWork;
        stations->CommitRecord(station, 1);
        stations->Unlock();
        records->Flush();
    }

    CDescribeOfParameter* AddParameterOf(std::uint16_t number, std::uint32_t type, const char* name)
    {
        auto* p = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
        p->gid = CGID_Par(1, number);
        p->type = type;
        p->gidDonor.AsRef() = 0xFFFFFFFFu;
        p->gidInput.AsRef() = 0xFFFFFFFFu;
        p->SetName(name);
        p->status |= CDescribe::StatusEnableWork;
        if (type == CDescribeOfParameter::TypeAnalog) {
            auto& a = p->propertyAnalog;
            a.borderLL = 10, a.borderL = 20, a.borderH = 80, a.borderHH = 90, a.activeBorders = 0xF, a.precision = 2;
        } else {
            auto& l = p->propertyLogic;
            l.count = 2;
            std::strcpy(l.items[0].caption, "off");
            std::strcpy(l.items[1].caption, "a\"b\\c"); // a caption the state fragment must not break on
            l.items[0].state = 1;
            l.items[1].state = 5;
        }
        return AddParameter(p);
    }

    // Sends the request from `from` and answers the one message sent back.
    std::string Ask(const std::string& request, const ServicePointSender& from, const std::string& context = "10.0.0.9,8080&point=web")
    {
        const std::size_t before = port.sent.size();
        interface->OnDataRead(CString(request.c_str()), CString(context.c_str()), CString(), from);
        EXPECT_GT(port.sent.size(), before) << "an answer for " << request;
        if (port.sent.size() == before)
            return {};
        const FakePort::Sent& answer = port.sent.back();
        EXPECT_EQ(answer.host, std::string(from.host.GetString())) << "the answer goes to the router's sender";
        EXPECT_EQ(answer.service, std::string(from.service.GetString()));
        return answer.data;
    }
    QJsonObject AskJson(const std::string& request, const ServicePointSender& from)
    {
        return Json(Ask("link=7&idhost=1&" + request, from));
    }

    FakePort port;
    std::unique_ptr<JsonCommandInterface> interface;
    std::vector<int> ended;
    CDescribeOfComplex* complex = nullptr;
    CDescribeOfModul* module = nullptr;
    CDescribeOfInput* input = nullptr;
    CDescribeOfFolder* folder = nullptr;
    CDescribeOfParameter* analog = nullptr;
    CDescribeOfParameter* discrete = nullptr;
    const ServicePointSender admin = Sender("admin4");
    const ServicePointSender operatorStation = Sender("opstation");
    const ServicePointSender viewer = Sender("viewer");
    const ServicePointSender stranger = Sender("somewhere");
};

TEST_F(JsonCommands, EveryKindOfObjectIsReadAsOneJsonObjectOfItsRows)
{
    struct Case {
        std::string object;
        QString kind;
        QString row;   // a row the object must carry
        QString value; // its value (empty: only present)
    };
    CString inputName;
    const std::vector<Case> cases = {
        {"complex%200", "complex", "name", ""},
        {"module0.0", "module", "name", ""},
        {"input 0.0.2", "input", "name", Uni(input->name)},
        {"station2", "station", "name", "Station2"},
        {"folder3", "folder", Uni(Cp(u8"Название")), Uni(Cp(u8"Насосы"))},
        {"parameter1.5", "parameter", "name", "level"},
        {"parameter1.6", "parameter", "name", "valve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        const QJsonObject o = AskJson("object=" + std::string(project::UrlDecode(CString(c.object.c_str())).GetString()), stranger);
        EXPECT_EQ(o.value("object").toString(), c.kind);
        EXPECT_FALSE(o.contains("error")) << QJsonDocument(o).toJson().toStdString();
        bool found = false;
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key() == c.row && (c.value.isEmpty() || it.value().toString() == c.value))
                found = true;
        EXPECT_TRUE(found) << QJsonDocument(o).toJson().toStdString();
    }
    // The parameters' state members: an analog's borders, a discrete's table (whose caption holds
    // a quote and a backslash).
    const QJsonObject a = AskJson("object=parameter1.5", stranger);
    EXPECT_EQ(a.value("analog").toObject().value("precision").toInt(), 2);
    const QJsonObject d = AskJson("object=parameter1.6", stranger);
    EXPECT_EQ(d.value("logic").toArray().at(1).toArray().at(0).toString(), QString("a\"b\\c"));

    // Lists of stations and of devices: station objects.
    for (const char* list : {"stations", "devices"}) {
        const QJsonObject o = AskJson(std::string("object=") + list, stranger);
        EXPECT_EQ(o.value("object").toString(), list);
        ASSERT_TRUE(o.value("lst").isArray());
        for (const QJsonValue item : o.value("lst").toArray())
            EXPECT_EQ(item.toObject().value("object").toString(), "station");
        if (std::string(list) == "stations")
            EXPECT_GE(o.value("lst").toArray().size(), 4);
    }
}

TEST_F(JsonCommands, MissingObjectsAndUnknownKindsAnswerNotFound)
{
    const char* const missing[][2] = {
        {"complex 9", "complex"},   {"module 0.7", "module"},       {"input 0.0.9", "input"},
        {"station77", "station"},   {"stationX", "station"},       {"device 1.999", "device"},
        {"folder 999", "folder"},   {"parameter 1.999", "parameter"},
        // The identifier of a module given to the complex kind is not a complex.
        {"complex 0.0", "complex"},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c[0]);
        const QJsonObject o = AskJson(std::string("object=") + c[0], stranger);
        EXPECT_EQ(o.value("object").toString(), c[1]);
        EXPECT_EQ(o.value("error").toString(), "not found");
    }
    EXPECT_EQ(AskJson("object=nothing1", stranger).value("error").toString(), "unknown object");
    // A parameter without a record read for its event.
    EXPECT_EQ(AskJson("object=parameter1.999&getevent=1", stranger).value("action").toString(), Uni(Cp(u8"не найден описатель")));
    EXPECT_EQ(AskJson("object=parameter1.999&getevent=1&setevent=5", operatorStation).value("action").toString(),
              Uni(Cp(u8"не найден описатель")));
    // The station's version row with "version=verify": the update-check library's answer.
    EXPECT_TRUE(AskJson("object=station1&version=verify", stranger).contains("version"));
}

TEST_F(JsonCommands, TheKindIsTheLeadingWordOfTheObjectFieldOnly)
{
    // Words of other kinds elsewhere in the request ("devices", "complex") choose nothing.
    const QJsonObject o = AskJson("note=devices+complex&object=folder3&station=1", stranger);
    EXPECT_EQ(o.value("object").toString(), "folder");
    EXPECT_EQ(o.value(Uni(Cp(u8"Название"))).toString(), Uni(Cp(u8"Насосы")));
}

TEST_F(JsonCommands, ChangesAreMadeForASenderWithTheRight)
{
    // setkey of a module and an input.
    EXPECT_EQ(AskJson("object=module0.0&setkey=4711", operatorStation).value("externkey").toString(), "4711");
    EXPECT_EQ(module->externalData, 4711u);
    AskJson("object=input0.0.2&setkey=12", operatorStation);
    EXPECT_EQ(input->ioExternalData, 12u);

    // A station's name, options and address.
    const QJsonObject s = AskJson("object=station2&setname=Op&setparams=/project=opstation%20/link=1&setipadr=10.1.1.2",
                                  operatorStation);
    EXPECT_EQ(s.value("name").toString(), "Op");
    {
        // The net thread binds station records into the tree meanwhile: the store lock, then the tree's.
        CStoreLockGuard store;
        TreeLockGuard tree;
        auto* station2 = static_cast<CDescribeOfStation*>(TreeObject()->GetStationNode(2)->Record());
        EXPECT_STREQ(station2->options, "/project=opstation /link=1");
        EXPECT_STREQ(station2->ipAddress, "10.1.1.2");
    }

    // An analog parameter's borders and algorithm, command text and permissions.
    AskJson("object=parameter1.5&setalgorithm=2&setcheckborder=5&settopemergencyborder=95.5"
            "&setbottomemergencyborder=1.5&settoppreemergencyborder=75&setbottompreemergencyborder=25"
            "&setparams=/ss=1.9",
            operatorStation);
    {
        CStoreLockGuard hold; // the parameter runtime refreshes the record's state in place under it
        EXPECT_EQ(analog->propertyAnalog.bordersAlgorithm.type, 2);
        EXPECT_EQ(analog->propertyAnalog.activeBorders, 5u);
        EXPECT_FLOAT_EQ(analog->propertyAnalog.borderHH, 95.5f);
        EXPECT_FLOAT_EQ(analog->propertyAnalog.borderLL, 1.5f);
        EXPECT_FLOAT_EQ(analog->propertyAnalog.borderH, 75.0f);
        EXPECT_FLOAT_EQ(analog->propertyAnalog.borderL, 25.0f);
    }
    // The command text's commands run once the runtime has taken the change in: "/ss=" chose the
    // source and is consumed.
    records->Flush();
    {
        CStoreLockGuard hold;
        EXPECT_STREQ(analog->reservedText132, "/s=1.9");
        EXPECT_EQ(analog->gidDonor.AsValue(), CGID_Par(1, 9).AsValue());
    }
    AskJson("object=parameter1.5&setalgorithm=9", operatorStation);
    {
        CStoreLockGuard hold;
        EXPECT_EQ(analog->propertyAnalog.bordersAlgorithm.type, 0) << "an unknown algorithm is the classic one";
    }

    // The runtime takes the changed record in on its own thread and may make the parameter's
    // runtime object again: the permissions go to the object it settles on.
    records->Flush();
    const QJsonObject p = AskJson("object=parameter1.5&setalarmenable=1&setblinkenable=0", operatorStation);
    EXPECT_EQ(p.value("alarm").toString(), "1");
    EXPECT_EQ(p.value("blink").toString(), "0");
    {
        TreeLockGuard hold;
        auto* parameter = static_cast<CParameter*>(TreeObject()->FindParameterNode(analog->gid.AsValue())->Object());
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->AlertPermission(), 1);
        EXPECT_EQ(parameter->BlinkPermission(), 0);
    }

    // An event fired into the parameter's runtime object, and read back.
    const QJsonObject fired = AskJson("object=parameter1.5&setevent=42.5&time=10:20:30.000%2001.02.2024", operatorStation);
    EXPECT_EQ(fired.value("action").toString(), "fireevent");
    EXPECT_TRUE(fired.value("value").toString().startsWith("42.5")) << fired.value("value").toString().toStdString();
    const QJsonObject read = AskJson("object=parameter1.5&getevent=1", stranger);
    EXPECT_EQ(read.value("action").toString(), "getevent");
    EXPECT_EQ(read.value("value").toString(), fired.value("value").toString());
    EXPECT_EQ(read.value("time").toString(), fired.value("time").toString());
}

// A change whose journal write fails answers an error, not the changed object.
TEST_F(JsonCommands, AChangeTheJournalCouldNotTakeAnswersAnError)
{
    struct NoFault {
        ~NoFault() { StoreLock().SetTestFailJournalWriteAfter(0); }
    } noFault;
    StoreLock().SetTestFailJournalWriteAfter(1);
    const QJsonObject failed = AskJson("object=module0.0&setkey=4711", operatorStation);
    EXPECT_TRUE(failed.value("error").toString().contains("journal")) << QJsonDocument(failed).toJson().toStdString();
    EXPECT_FALSE(failed.contains("externkey"));
    // The next change goes through, and carries the one before it.
    EXPECT_EQ(AskJson("object=module0.0&setkey=4712", operatorStation).value("externkey").toString(), "4712");
    // A read after a failed commit is answered as a read.
    StoreLock().SetTestFailJournalWriteAfter(1);
    AskJson("object=module0.0&setkey=4713", operatorStation);
    EXPECT_FALSE(AskJson("object=module0.0", stranger).contains("error"));
}

TEST_F(JsonCommands, ChangesWithoutTheRightAreRefusedAndChangeNothing)
{
    const std::vector<std::string> changes = {
        "object=module0.0&setkey=4711",
        "object=input0.0.2&setkey=12",
        "object=station2&setname=Evil",
        "object=station2&setparams=/link=all",
        "object=station2&setipadr=1.2.3.4",
        "object=parameter1.5&setalgorithm=3",
        "object=parameter1.5&setcheckborder=0",
        "object=parameter1.5&settopemergencyborder=1",
        "object=parameter1.5&setbottomemergencyborder=1",
        "object=parameter1.5&settoppreemergencyborder=1",
        "object=parameter1.5&setbottompreemergencyborder=1",
        "object=parameter1.5&setparams=/sd=1.77",
        "object=parameter1.5&setalarmenable=1",
        "object=parameter1.5&setblinkenable=1",
        "object=parameter1.5&setevent=99",
        "object=folder3&setevent=hello",
        "object=folder3&getevent=1&reset=1",
        "object=version&action=stop",
        "object=version&action=update",
        "object=version&version=verify",
        "object=version&action=stopsprelay",
    };
    auto snapshot = [&] {
        CStoreLockGuard hold;
        TreeLockGuard tree;
        std::string bytes;
        for (const CDescribe* r : {static_cast<CDescribe*>(module), static_cast<CDescribe*>(input),
                                   static_cast<CDescribe*>(analog),
                                   TreeObject()->GetStationNode(2)->Record()})
            bytes.append(reinterpret_cast<const char*>(r), CDescribe::SizeOf(r->typeDescribe));
        return bytes;
    };
    const std::string before = snapshot();
    auto lastEventOf = [&] {
        CStoreLockGuard hold;
        return static_cast<LONGLONG>(analog->lastEvent.m_Time);
    };
    const LONGLONG lastEvent = lastEventOf();
    for (const ServicePointSender& who : {viewer, stranger, Sender("opstation", "web")}) {
        for (const std::string& change : changes) {
            // The operator's station may change, but not control the version.
            if (std::string(who.host.GetString()) == "opstation" && change.find("version") == std::string::npos)
                continue;
            SCOPED_TRACE(std::string(who.host.GetString()) + ": " + change);
            const QJsonObject o = AskJson(change, who);
            EXPECT_TRUE(o.value("error").toString().size() > 0) << QJsonDocument(o).toJson().toStdString();
        }
    }
    EXPECT_EQ(snapshot(), before) << "no record changed";
    EXPECT_EQ(lastEventOf(), lastEvent) << "no event fired";
    EXPECT_TRUE(port.commands.empty()) << "no data command sent";
    EXPECT_TRUE(ended.empty()) << "the process was not stopped";
    for (const FakePort::Sent& s : port.sent)
        EXPECT_NE(s.service, "SyncRelay");
}

TEST_F(JsonCommands, FolderTextsAreFiredToTheFolderListAndReadBack)
{
    // A UTF-8 text, URL-encoded, with a quote, a backslash and Cyrillic.
    const std::string text = "\xD0\x9D\xD0\xB0\xD1\x81\xD0\xBE\xD1\x81 \"1\" \\ ok";
    const std::string encoded = project::UrlEncode(CString(text.c_str())).GetString();
    const QJsonObject o = AskJson("object=folder3&setevent=" + encoded, operatorStation);
    EXPECT_EQ(o.value("setevent").toString(), QString::fromUtf8(text.c_str()));
    ASSERT_EQ(port.commands.size(), 1u);
    const FakePort::Command& c = port.commands[0];
    EXPECT_EQ(c.code, 102);
    EXPECT_EQ(c.listName, "global");
    EXPECT_EQ(c.subName, "folder");
    EXPECT_EQ(c.name, "explorer");
    EXPECT_EQ(c.number, 3);
    EXPECT_EQ(c.list, 3u);
    EXPECT_EQ(Uni(c.text), QString::fromUtf8(text.c_str())) << "Windows-1251 in the command";
    EXPECT_NE(c.time, 0);

    // The folder object's current text (as the synchronisation service would set it) is read,
    // appended to, and emptied by a read with "reset".
    CTreeObjectNode* node = nullptr;
    {
        TreeLockGuard hold;
        node = TreeObject()->FindFolderNode(3);
    }
    ASSERT_NE(node, nullptr);
    {
        TreeLockGuard hold;
        ASSERT_NE(node->Object(), nullptr);
        node->Object()->SetText("old", 3);
    }
    EXPECT_EQ(AskJson("object=folder3&setevent=%2Bnew&add=1", operatorStation).value("setevent").toString(), "old+new");
    EXPECT_EQ(AskJson("object=folder3&getevent=1", stranger).value("getevent").toString(), "old");
    EXPECT_EQ(AskJson("object=folder3&getevent=1&reset=1", operatorStation).value("getevent").toString(), "old");
    EXPECT_EQ(AskJson("object=folder3&getevent=1", stranger).value("getevent").toString(), "");
}

TEST_F(JsonCommands, AValueWithQuotesBackslashesAndCyrillicSurvivesTheAnswer)
{
    const std::string name = Cp(u8"Ст\"ан\\ция ''x'' {}");
    const std::string request = "object=station2&setname=" + name;
    const QJsonObject o = AskJson(request, operatorStation);
    EXPECT_EQ(o.value("name").toString(), Uni(name));
    {
        CStoreLockGuard store;
        TreeLockGuard tree;
        auto* station2 = static_cast<CDescribeOfStation*>(TreeObject()->GetStationNode(2)->Record());
        EXPECT_EQ(std::string(station2->name), name);
    }
    // Read again by anyone: the same text, and the answer is still one valid object.
    EXPECT_EQ(AskJson("object=station2", stranger).value("name").toString(), Uni(name));
    EXPECT_EQ(AskJson("object=stations", stranger).value("lst").toArray().size() >= 4, true);
}

TEST_F(JsonCommands, AnswersGoToTheRouterSenderNeverToTheContextAddress)
{
    interface->OnDataRead("link=3&idhost=1&object=folder3", "203.0.113.9,80&point=evilservice",
                          CString(), Sender("asker", "HttpGate"));
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].host, "asker");
    EXPECT_EQ(port.sent[0].service, "HttpGate");
    EXPECT_EQ(Json(port.sent[0].data, 3).value("object").toString(), "folder");
    // A router event is no request.
    ServicePointSender loop = Sender("me", "loop");
    loop.routerEvent = TRUE;
    interface->OnDataRead("link=3&idhost=1&object=folder3", "", CString(), loop);
    EXPECT_EQ(port.sent.size(), 1u);
}

TEST_F(JsonCommands, VersionActionsNeedTheAdministratorsRight)
{
    // The project's main window receives the update and restart requests.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "JsonCommandsMain";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "JsonCommandsMain", "main", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    project::SetHwndMainWindow(window);
    const UINT update = RegisterWindowMessageA("TyvelaUpdate");

    for (const auto& [action, wParam] : {std::pair{"update", 1}, std::pair{"restart", 0}}) {
        const QJsonObject o = AskJson(std::string("object=version&action=") + action, admin);
        EXPECT_EQ(o.value("object").toString(), "version");
        EXPECT_EQ(o.value("query").toString(), action);
        EXPECT_EQ(o.value("state").toString(), "0");
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, window, update, update, PM_REMOVE)) << action;
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(wParam));
    }

    // stop: the process ends by its own id, after the answer went out.
    const QJsonObject stop = AskJson("object=version&action=stop", admin);
    EXPECT_EQ(stop.value("query").toString(), "stop");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], static_cast<int>(getpid()));

    // stopsprelay: "cmd=terminate" to the synchronisation service's host.
    AskJson("object=version&version=stopsprelay", admin);
    const FakePort::Sent& terminate = port.sent[port.sent.size() - 2];
    EXPECT_EQ(terminate.host, "serverconfig");
    EXPECT_EQ(terminate.service, "SyncRelay");
    EXPECT_EQ(terminate.data, "cmd=terminate");
    EXPECT_EQ(terminate.context.rfind("host=", 0), 0u);
    EXPECT_NE(terminate.context.find("&service=rt_tyvela"), std::string::npos);

    project::SetHwndMainWindow(nullptr);
    DestroyWindow(window);
    UnregisterClassA("JsonCommandsMain", nullptr);
}

TEST_F(JsonCommands, VerifyRunsTheUpdateProgramWithoutAShellAndAnswersItsExitCode)
{
    const std::string dir = testenv::root() + "/jsonverify-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string program = dir + "/ulvoupdate";
    {
        std::ofstream out(program);
        // Exit 7 only for exactly the two arguments, each its own word.
        out << "#!/bin/sh\n[ \"$#\" = 2 ] && [ \"$1\" = --mode=verify ] && [ \"$2\" = --hide ] && exit 7\nexit 3\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    interface->SetUpdateProgram(program);
    const QJsonObject o = AskJson("object=version&version=verify", admin);
    EXPECT_EQ(o.value("query").toString(), "verify");
    EXPECT_EQ(o.value("state").toString(), "7");
    EXPECT_EQ(o.value("result").toString(), "7");

    interface->SetUpdateProgram(dir + "/missing");
    EXPECT_EQ(interface->VerifyUpdate(), -1);
    std::filesystem::remove_all(dir);
}

TEST_F(JsonCommands, RequestsForAnotherStationGoToItsDataServerAndItsAnswerBackToTheAsker)
{
    // Station 2 is a server named "opstation": the request goes there unchanged, nothing is
    // answered here yet.
    const std::string request = "link=5&idhost=2&object=parameter2.5&getevent=1";
    interface->OnDataRead(request.c_str(), "10.0.0.9,8080&point=web", CString(), Sender("asker", "web"));
    ASSERT_EQ(port.sent.size(), 1u);
    const FakePort::Sent forwarded = port.sent[0];
    EXPECT_EQ(forwarded.host, "opstation");
    EXPECT_EQ(forwarded.service, "rt_tyvela");
    EXPECT_EQ(forwarded.data, request);
    EXPECT_EQ(forwarded.context.rfind("10.0.0.9\n8080&point=web&fwdid=", 0), 0u) << forwarded.context;

    // A forged answer (another token) is dropped; the real one goes to the asker.
    interface->OnDataRead("link=5\r\n{\"object\":\"parameter\"}", "10.0.0.9\n8080&point=web&fwdid=1",
                          CString(), Sender("opstation", "rt_tyvela"));
    EXPECT_EQ(port.sent.size(), 1u);
    interface->OnDataRead("link=5\r\n{\"object\":\"parameter\"}", forwarded.context.c_str(), CString(),
                          Sender("opstation", "rt_tyvela"));
    ASSERT_EQ(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[1].host, "asker");
    EXPECT_EQ(port.sent[1].service, "web");
    EXPECT_EQ(port.sent[1].data, "link=5\r\n{\"object\":\"parameter\"}");
    // Only once.
    interface->OnDataRead("link=5\r\n{}", forwarded.context.c_str(), CString(), Sender("opstation", "rt_tyvela"));
    EXPECT_EQ(port.sent.size(), 2u);

    // A client station (no server flag) is reached as "<project>_4_<number>".
    interface->OnDataRead("link=6&idhost=3&object=folder1", "", CString(), Sender("asker", "web"));
    ASSERT_EQ(port.sent.size(), 3u);
    EXPECT_EQ(port.sent[2].host, "viewer_4_3");

    // A request that came forwarded is not forwarded again: it is answered with an error.
    const QJsonObject again = Json(Ask("link=7&idhost=2&object=folder1", Sender("station9", "rt_tyvela"), "x&fwdid=99"));
    EXPECT_FALSE(again.value("error").toString().isEmpty());
    // An unknown station: an error answer.
    EXPECT_FALSE(Json(Ask("link=7&idhost=77&object=folder1", stranger)).value("error").toString().isEmpty());
    // A change the asker may not make is refused here, not forwarded.
    const QJsonObject refused = Json(Ask("link=7&idhost=2&object=parameter2.5&setevent=1", viewer));
    EXPECT_FALSE(refused.value("error").toString().isEmpty());
}

} // namespace

TEST(JsonCommandsWithoutServer, ARequestBeforeTheTreeExistsAnswersNotReady)
{
    ASSERT_EQ(TreeObject(), nullptr);
    FakePort port;
    JsonCommandInterface json(port);
    json.OnDataRead("link=2&idhost=1&object=folder1", "h,1", CString(), Sender("asker"));
    ASSERT_EQ(port.sent.size(), 1u);
    const QJsonObject o = Json(port.sent[0].data, 2);
    EXPECT_EQ(o.value("error").toString(), Uni(Cp(u8"устройство не готово")));
}
