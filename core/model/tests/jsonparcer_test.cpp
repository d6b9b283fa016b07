// JSON of records: the keys of every record kind, chosen fields and their errors, the property
// block of parameters, lists; the documents are also read back with jq.
#include "core/lists/describecomplexlist.h"
#include "core/lists/describefolderlist.h"
#include "runtime/records/describe.h"
#include "core/model/jsonparcer.h"
#include "core/model/tests/handlesfixture.h"
#include "core/types/stringconvert.h"
#include "core/types/tests/msgcapture.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using handlestest::HandlesTest;

// Records keep their texts in Windows-1251 while this source is UTF-8, so names with Cyrillic
// letters must be converted before they are stored.
QByteArray cp1251(const char* utf8) { return TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(utf8)); }

QSet<QString> keys(const QJsonObject& object)
{
    // The list needs a name: calling keys() twice would take the begin and the end from two
    // different temporary lists.
    const QStringList list = object.keys();
    return QSet<QString>(list.begin(), list.end());
}

// The three keys put in first belong to every kind, so a caller gives just the kind's own: six
// names for a complex make nine keys.
QSet<QString> keySet(std::initializer_list<const char*> names)
{
    QSet<QString> set{QStringLiteral("typeDescribe"), QStringLiteral("working"), QStringLiteral("enableWork")};
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// What jq answers for `filter` on the document (compact, raw strings); the test stops on a failure.
QString jq(const QJsonDocument& document, const QString& filter)
{
    // Every call writes the same file. Truncating it on opening keeps the tail of a longer earlier
    // document out of the new one.
    const QString path = QString::fromStdString(testenv::root()) + QStringLiteral("/records.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("<cannot write %1>").arg(path);
    file.write(document.toJson());
    // Closing flushes the text to the disk. Without it jq could find an empty or incomplete file.
    file.close();
    QProcess process;
    // The filter is passed as one argument and no shell is involved, so its quotes and pipes reach
    // jq unchanged.
    process.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("-r"), filter, path});
    // The wait also fails if jq could not be started. Failures come back as text in angle
    // brackets, so the caller's comparison fails and shows the cause.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<jq failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    // Trimming removes the line end that jq puts after its result.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class JsonParcerTest : public HandlesTest {
protected:
    // A parameter record (name UTF-8 here).
    static DescribeParameter parameter(std::uint16_t number, std::uint32_t type, const char* name = "p")
    {
        // The edit captures by reference, which is fine because add() runs it before it returns.
        CDescribeOfParameter* record = add<CDescribeOfParameter>(
            CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
                r.gid = CGID_Par(0, number);
                r.type = type;
                // The converted bytes live until the end of this statement, so the pointer may not
                // be kept for later.
                r.SetName(cp1251(name).constData());
            });
        return DescribeParameter(record);
    }
    DescribeComplex complex(const char* name = "K1")
    {
        // The device comes first because the complex is created with its address, 0.3, which the
        // tests then expect under gidDevice.
        const CDescribeOfIUDevice* device = addDevice(0, 3, "Dev", "Driver");
        return DescribeComplex(addComplex(1, name, device->gid));
    }
};

// ---- the keys of every kind

TEST_F(JsonParcerTest, EveryKindHasTheKeysOfItsClass)
{
    // Complex 1, module 1.2 and input 1.2.3 are made in this order, since each one goes to a list
    // that belongs to the one before.
    const DescribeComplex k = complex();
    const DescribeModule module(addModule(1, 2, "M"));
    const DescribeInput input(addInput(1, 2, 3, "I"));
    // This record lives on the stack and in no list of the data server. It starts zeroed, so its
    // kind has to be set by hand before a handle can use it.
    CDescribeOfComputer link{};
    link.typeDescribe = IDI_EDescribeOfComputer;
    link.type = CDescribeOfComputer::KindOutgoing;
    // Created directly and added to no list, so the test owns this record and releases it at its
    // end.
    CDescribeOfAlgorithm* algorithm = static_cast<CDescribeOfAlgorithm*>(CDescribe::CreateDescribe(IDI_EDescribeOfAlgorithm));

    struct Case {
        QJsonObject json;
        const char* kind;
        QSet<QString> keys;
    } cases[] = {
        {JsonParcer::toJson(DescribeStation(addStation(5, "S"))), "Station",
         keySet({"gid", "type", "name", "note", "ipAddress", "ipPort", "isShowRefusal", "levelAccess", "gidUserGroup",
                 "options"})},
        {JsonParcer::toJson(DescribeConnection(&link)), "Connection",
         keySet({"gid", "type", "name", "ipAddress", "ipPort", "receivedBytes", "sentBytes", "testMessages",
                 "durationSilent", "lastError", "gidListClients"})},
        {JsonParcer::toJson(DescribeUserGroup(addUserGroup(14, "G"))), "UserGroup", keySet({"gid", "name"})},
        {JsonParcer::toJson(DescribeDevice(addDevice(0, 9, "D", "Lib"))), "Device",
         keySet({"gid", "gidDiagParameter", "name", "nameDevice", "localOptions", "globalOptions", "levelAccess",
                 "permission", "isEnableExecute", "dequeExecute", "type", "isAutoRun", "borderSleepingForExit"})},
        {JsonParcer::toJson(k), "Complex", keySet({"gid", "gidListModule", "gidDevice", "gidDiagParameter", "name", "options"})},
        {JsonParcer::toJson(module), "Module", keySet({"gid", "gidListInput", "gidDiagParameter", "type", "name", "options"})},
        {JsonParcer::toJson(input), "Input",
         keySet({"type", "gid", "gidParameter", "name", "extAddress", "extType", "lockStream", "typeRefusal",
                 "typeAction", "deadbands", "periodGeneration", "options"})},
        {JsonParcer::toJson(parameter(1, CDescribeOfParameter::TypeString)), "Parameter",
         keySet({"gid", "gidFolder", "gidOutflow", "gidArchive", "gidSource", "name", "shortName", "units", "type",
                 "sourceInfo", "property"})},
        {JsonParcer::toJson(DescribeFolder(addFolder(2, -1, "F"))), "Folder", keySet({"gid", "gidParent", "name"})},
        {JsonParcer::toJson(DescribeArchive(addArchive(6, "A"))), "Archive",
         keySet({"gid", "name", "eventPerRecord", "durationStore", "periodSaveDuplicateEvent"})},
        {JsonParcer::toJson(DescribeAlgorithm(algorithm)), "Algorithm",
         keySet({"gid", "gidDiagParameter", "name", "note", "fileName", "options"})},
    };
    // The key sets are compared whole, so a field that is added to a class or lost from it fails
    // here until the table is changed.
    for (const Case& c : cases) {
        EXPECT_EQ(keys(c.json), c.keys) << c.kind;
        EXPECT_EQ(c.json.value("typeDescribe").toString(), c.kind);
        // The state must be a JSON boolean, not a number or a text.
        EXPECT_TRUE(c.json.value("working").isBool()) << c.kind;
        // An error key appears when a requested field is unknown, so this shows that the default
        // field list of each kind names only fields that exist.
        EXPECT_FALSE(c.json.contains("error")) << c.kind;
    }
    // The record can go now: the JSON objects in the table hold their own values.
    CDescribe* record = algorithm;
    CDescribe::ReleaseDescribe(record);
}

TEST_F(JsonParcerTest, ComplexAsExpected)
{
    // Quotes and a backslash have to be escaped in JSON and angle brackets do not, so the name
    // covers both cases.
    const DescribeComplex k = complex(R"(Line "A" \ <b>)");
    // Identifiers are written as their texts and the two states as booleans. The empty options
    // stay in the object as an empty text.
    const QJsonObject expected{
        {"typeDescribe", "Complex"},
        {"working", k.isWorking()},
        {"enableWork", k.isEnableWork()},
        {"gid", GID_Input(1, 0xFF, 0xFFFF).toString()},
        {"gidListModule", k.gidListModule().toString()},
        {"gidDevice", GID_Device(0, 3).toString()},
        {"gidDiagParameter", k.gidDiagParameter().toString()},
        {"name", R"(Line "A" \ <b>)"},
        {"options", ""},
    };
    // An empty field list stands for all fields. Comparing whole objects also catches a key too
    // many.
    EXPECT_EQ(JsonParcer::toJson(k, {}), expected);
    // The name is escaped in the document: jq reads it back unchanged.
    EXPECT_EQ(jq(QJsonDocument(JsonParcer::toJson(k)), ".name"), R"(Line "A" \ <b>)");
    // For jq a missing key is null and adds nothing to a sum, so the result would be shorter and
    // the comparison would fail.
    EXPECT_EQ(jq(QJsonDocument(JsonParcer::toJson(k)), ".typeDescribe + \" \" + .gidDevice"),
              "Complex " + GID_Device(0, 3).toString());
}

TEST_F(JsonParcerTest, ChosenFieldsAndUnknownNames)
{
    MessageCapture capture;
    const DescribeComplex k = complex();
    const QString noName = QStringLiteral("describe of Complex does not contains field 'nosuch'");
    // Field names are case-sensitive: name is a field of the complex, Name is not.
    const QString noOther = QStringLiteral("describe of Complex does not contains field 'Name'");

    // An unknown name does not spoil the rest: the first row still gives the name K1. There is one
    // error key, so with two unknown names the later message replaces the earlier one. The common
    // keys are left out unless asked for, as the row with working shows.
    struct Case {
        QStringList fields;
        QJsonObject expected;
    } cases[] = {
        {{"name", "nosuch"}, QJsonObject{{"name", "K1"}, {"error", noName}}},
        {{"nosuch", "Name"}, QJsonObject{{"error", noOther}}},
        {{"working"}, QJsonObject{{"working", k.isWorking()}}},
        {{"options", "gidDevice"}, QJsonObject{{"options", ""}, {"gidDevice", GID_Device(0, 3).toString()}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonParcer::toJson(k, c.fields), c.expected) << c.fields.join(",").toStdString();
    // The problem is also logged, with the file and function added to the same text.
    EXPECT_TRUE(capture.anyContains(noName + " (file:"));
    EXPECT_TRUE(capture.anyContains("func: parceTo )"));
}

TEST_F(JsonParcerTest, InputTypesAndUnreadableProperties)
{
    // The result is not needed, but without complex 1 there would be no list for the module added
    // next.
    complex();
    addModule(1, 2, "M");
    CDescribeOfInput* analog = addInput(1, 2, 3, "I");
    analog->type = static_cast<EInterface>(851);
    // 0.5 is the same number as a float and as a double, so it can be compared with the JSON value
    // exactly.
    analog->deadbands = 0.5f;
    // This input keeps its creation values and serves the last check.
    const CDescribeOfInput* fresh = addInput(1, 2, 4, "J");

    MessageCapture capture;
    const QJsonObject json = JsonParcer::toJson(DescribeInput(analog));
    // The type is written as its key and not as the code 851.
    EXPECT_EQ(json.value("type"), QJsonValue("AnalogInput"));
    // An unreadable field keeps its key with a null value. A missing key would be undefined, for
    // which isNull() is false, so this check proves the key is there.
    EXPECT_TRUE(json.value("typeRefusal").isNull());
    EXPECT_TRUE(json.value("typeAction").isNull());
    EXPECT_EQ(json.value("deadbands"), QJsonValue(0.5));
    EXPECT_TRUE(json.value("periodGeneration").isDouble());
    EXPECT_TRUE(json.value("lockStream").isBool());
    EXPECT_TRUE(capture.anyContains("Can't read property typeRefusal on gadget"));
    EXPECT_TRUE(capture.anyContains("func: propertyToJson )"));

    // A new input's type code (850) has no key.
    ASSERT_EQ(static_cast<int>(fresh->type), 850);
    // The handle needs a pointer to a non-const record although it is only read here. Where
    // typeString() answers an empty text for 850, the JSON has null.
    EXPECT_TRUE(JsonParcer::toJson(DescribeInput(const_cast<CDescribeOfInput*>(fresh)), {"type"}).value("type").isNull());
}

TEST_F(JsonParcerTest, StationPortsAboveInt16StayAsWritten)
{
    DescribeStation station(addStation(5, "S"));
    // 40000 is above 32767: read as a signed 16-bit number it would turn into -25536.
    station.setIpPort(40000);
    station.setName(QStringLiteral("<Main & \"North\">"));
    const QJsonObject json = JsonParcer::toJson(station, {"ipPort", "name", "gid", "levelAccess"});
    // The port is a text in the JSON, unlike the period of an input, which is a number.
    EXPECT_EQ(json.value("ipPort"), QJsonValue("40000"));
    EXPECT_EQ(json.value("gid"), QJsonValue(GID_Station(5).toString()));
    EXPECT_EQ(json.value("levelAccess"), QJsonValue(station.levelAccess().toString()));
    // This sum works in jq because the port is a text. Adding a number to a text would be an error
    // there.
    EXPECT_EQ(jq(QJsonDocument(json), ".ipPort + \" \" + .name"), "40000 <Main & \"North\">");
}

// ---- parameters

TEST_F(JsonParcerTest, StringAndOutflowParametersHaveAnEmptyProperty)
{
    // The property block comes with these parameters although only the name was asked for, while
    // the common keys stay away. A string parameter has nothing to put in it, so the block is
    // empty.
    EXPECT_EQ(JsonParcer::toJson(parameter(1, CDescribeOfParameter::TypeString, "Текст"), {"name"}),
              (QJsonObject{{"name", QString::fromUtf8("Текст")}, {"property", QJsonObject()}}));
    EXPECT_EQ(JsonParcer::toJson(parameter(2, CDescribeOfParameter::TypeOutflow), {"type"}),
              (QJsonObject{{"type", "Outflow"}, {"property", QJsonObject()}}));
    // A type outside the four: no property.
    EXPECT_EQ(JsonParcer::toJson(parameter(3, 65522), {"name"}), (QJsonObject{{"name", "p"}}));
}

TEST_F(JsonParcerTest, DiscreteStates)
{
    const DescribeParameter p = parameter(1, CDescribeOfParameter::TypeDiscrete);
    PropertyDiscreteParameter states = p.propertyDiscrete();
    // Three states give the places 0 to 2, so the count is set before the items. The view writes
    // into the record of p, which is why the JSON of p shows them later.
    states.setCount(3);
    states.setItem(0, PropertyDiscreteParameter::StateItem{QString::fromUtf8("Закрыто"), StateObject::Normal});
    // A state without a text is kept and written as <empty>, so the later states do not move up.
    states.setItem(1, PropertyDiscreteParameter::StateItem{QString(), StateObject::Emergency});
    states.setItem(2, PropertyDiscreteParameter::StateItem{QStringLiteral("Open"), StateObject::Preemergency});

    // The array follows the state numbers, and each state is given by its short name.
    const QJsonArray expected{
        QJsonObject{{"value", QString::fromUtf8("Закрыто")}, {"state", StateObject(StateObject::Normal).toString(CStateObjectBase::ViewShortName)}},
        QJsonObject{{"value", "<empty>"}, {"state", StateObject(StateObject::Emergency).toString(CStateObjectBase::ViewShortName)}},
        QJsonObject{{"value", "Open"}, {"state", StateObject(StateObject::Preemergency).toString(CStateObjectBase::ViewShortName)}},
    };
    const QJsonObject json = JsonParcer::toJson(p, {"type"});
    EXPECT_EQ(json, (QJsonObject{{"type", "Discrete"}, {"property", QJsonObject{{"states", expected}}}}));
    EXPECT_EQ(jq(QJsonDocument(json), "[.property.states[].value] | join(\",\")"), QString::fromUtf8("Закрыто,<empty>,Open"));
}

TEST_F(JsonParcerTest, AnalogScaleBordersAndAlgorithms)
{
    const DescribeParameter p = parameter(1, CDescribeOfParameter::TypeAnalog);
    // The view and the handle p share one record, so each toJson(p) below shows the latest changes
    // made through the view.
    PropertyAnalogParameter view = p.propertyAnalog();
    view.setMinViewport(-10.0);
    view.setMaxViewport(90.0);
    view.setPrecision(3);
    view.setBorderLL(-5.0);
    // Zero is a real border value. Whether a border is in use is told by its own flag, so L is
    // active at 0.
    view.setBorderL(0.0);
    view.setBorderH(50.0);
    view.setBorderHH(75.0);
    // HH and L are switched on, H and LL stay off, so mixed-up flags would show in the checks.
    view.setActivedBorderHH(true);
    view.setActivedBorderL(true);

    // A reference into the record: changing it between the calls is enough to get another
    // algorithm block.
    CPropertyAnalogParameter::CAlgorithm& algorithm = view.ptr()->bordersAlgorithm;
    algorithm.type = CPropertyAnalogParameter::CAlgorithm::Nothing;
    const QJsonObject border = JsonParcer::toJson(p, {"name"}).value("property").toObject().value("borders").toObject();
    // With no algorithm the object holds its type and no block of settings.
    EXPECT_EQ(border.value("algorithm").toObject(), (QJsonObject{{"type", "No algorithm"}}));
    EXPECT_EQ(border.value("HH").toObject(), (QJsonObject{{"actived", true}, {"value", 75.0}}));
    // A border that is off still carries its value, so nothing set by the user is lost in the
    // JSON.
    EXPECT_EQ(border.value("H").toObject(), (QJsonObject{{"actived", false}, {"value", 50.0}}));
    EXPECT_EQ(border.value("L").toObject(), (QJsonObject{{"actived", true}, {"value", 0.0}}));
    EXPECT_EQ(border.value("LL").toObject(), (QJsonObject{{"actived", false}, {"value", -5.0}}));

    algorithm.type = CPropertyAnalogParameter::CAlgorithm::Delay;
    // Each pair is set and reset. Only the set time decides whether the border counts as active:
    // {0, 7} gives 0 and {300, 0} gives 1.
    algorithm.delay = {{0, 7}, {100, 200}, {300, 0}, {400, 500}}; // LL, L, H, HH
    QJsonObject property = JsonParcer::toJson(p, {"name"}).value("property").toObject();
    EXPECT_EQ(property.value("minViewport"), QJsonValue(-10.0));
    EXPECT_EQ(property.value("maxViewport"), QJsonValue(90.0));
    EXPECT_EQ(property.value("precision"), QJsonValue(3));
    // Here actived is the number 0 or 1, whereas for the borders themselves it is a boolean. A
    // reader of the document has to accept both.
    const QJsonObject delay{
        {"LL", QJsonObject{{"actived", 0}, {"set", 0}, {"reset", 7}}},
        {"L", QJsonObject{{"actived", 1}, {"set", 100}, {"reset", 200}}},
        {"H", QJsonObject{{"actived", 1}, {"set", 300}, {"reset", 0}}},
        {"HH", QJsonObject{{"actived", 1}, {"set", 400}, {"reset", 500}}},
    };
    EXPECT_EQ(property.value("borders").toObject().value("algorithm").toObject(),
              (QJsonObject{{"type", "Delay algorithm"}, {"delay", delay}}));

    algorithm.type = CPropertyAnalogParameter::CAlgorithm::Step;
    // Each pair is the step and the time to leave, and a nonzero step makes the border active: 0.0
    // gives 0, 0.5 gives 1. The NaN is put in H because it differs from zero too.
    algorithm.step = {{0.0f, 1}, {0.5f, 2}, {std::numeric_limits<float>::quiet_NaN(), 3}, {2.0f, 4}};
    property = JsonParcer::toJson(p, {"name"}).value("property").toObject();
    const QJsonObject step = property.value("borders").toObject().value("algorithm").toObject().value("step").toObject();
    EXPECT_EQ(step.value("LL").toObject(), (QJsonObject{{"actived", 0}, {"step", 0.0}, {"timeToLeave", 1}}));
    EXPECT_EQ(step.value("L").toObject(), (QJsonObject{{"actived", 1}, {"step", 0.5}, {"timeToLeave", 2}}));
    // Only the flag is compared for H, since NaN is not equal even to itself.
    EXPECT_EQ(step.value("H").toObject().value("actived"), QJsonValue(1)) << "a NaN step counts as set";
    EXPECT_EQ(step.value("HH").toObject(), (QJsonObject{{"actived", 1}, {"step", 2.0}, {"timeToLeave", 4}}));
    // The block of the current algorithm is the only one written: the delay block from before is
    // gone. jq sorts the keys, so the order is fixed.
    EXPECT_EQ(jq(QJsonDocument(JsonParcer::toJson(p)), ".property.borders.algorithm | keys | join(\",\")"), "step,type");

    algorithm.type = CPropertyAnalogParameter::CAlgorithm::Hysteresis;
    algorithm.hysteresis = {{1.0f, 5}, {0.0f, 6}, {0.0f, 7}, {0.0f, 8}};
    const QJsonObject hysteresis = JsonParcer::toJson(p, {"name"})
                                       .value("property").toObject()
                                       .value("borders").toObject()
                                       .value("algorithm").toObject();
    EXPECT_EQ(hysteresis.value("type"), QJsonValue("Hysteresis algorithm"));
    // The entries have the same shape as those of the step algorithm but stand under the
    // hysteresis key.
    EXPECT_EQ(hysteresis.value("hysteresis").toObject().value("LL").toObject(),
              (QJsonObject{{"actived", 1}, {"step", 1.0}, {"timeToLeave", 5}}));
    EXPECT_FALSE(hysteresis.contains("step"));

    // A code that no algorithm has gives a type text and no settings, and the call still succeeds.
    algorithm.type = 9;
    EXPECT_EQ(JsonParcer::toJson(p, {"name"}).value("property").toObject().value("borders").toObject().value("algorithm"),
              QJsonValue(QJsonObject{{"type", "Unknown algorithm"}}));
}

// ---- null handles and lists

TEST_F(JsonParcerTest, NullHandlesAndLists)
{
    // A null handle gives this one object whatever fields are asked for, without even the kind of
    // the record.
    const QJsonObject invalid{{"error", "describe is invalid"}};
    EXPECT_EQ(JsonParcer::toJson(DescribeComplex(), {}), invalid);
    EXPECT_EQ(JsonParcer::toJson(DescribeParameter(), {"name"}), invalid);
    EXPECT_EQ(JsonParcer::toJson(QList<DescribeComplex>(), {}), QJsonArray());
    // A null handle in a list keeps its place as an error object, so places in the array still
    // match places in the list.
    EXPECT_EQ(JsonParcer::toJson(QList<DescribeComplex>{DescribeComplex()}, {}), QJsonArray{invalid});

    // Braces evaluate their items from left to right, so folder 1 exists before folder 2 names it
    // as its parent.
    const QList<DescribeFolder> folders{DescribeFolder(addFolder(1, -1, "A")), DescribeFolder(addFolder(2, 1, "B"))};
    const QJsonArray array = JsonParcer::toJson(folders, {"name"});
    EXPECT_EQ(array, (QJsonArray{QJsonObject{{"name", "A"}}, QJsonObject{{"name", "B"}}}));
    // jq's map needs an array at the top of the document, so this also shows that a list is not
    // wrapped in an object.
    EXPECT_EQ(jq(QJsonDocument(JsonParcer::toJson(folders)), "map(.name) | join(\",\")"), "A,B");
}

TEST_F(JsonParcerTest, TypedListsInIndexOrder)
{
    // No complex has been added in this test, and an empty list gives an empty array and not an
    // error.
    EXPECT_EQ(JsonParcer::toJson(DescribeComplexList(), {"name"}), QJsonArray());
    addFolder(1, -1, "A");
    addFolder(2, 1, "B");
    const DescribeFolderList folders;
    // Stops the test if the list did not pick up both folders, as the order could not be judged
    // then.
    ASSERT_EQ(folders.count(), 2);
    QStringList names;
    // The array is a temporary, but the loop keeps it alive until the end. Each item becomes one
    // text of the name, a < and the parent.
    for (const QJsonValue& item : JsonParcer::toJson(folders, {"name", "gidParent"}))
        names << item.toObject().value("name").toString() + "<" + item.toObject().value("gidParent").toString();
    // The parents are compared as identifier texts, and the -1 of the top folder has such a text
    // as well.
    EXPECT_EQ(names, (QStringList{"A<" + GID_Folder(-1).toString(), "B<" + GID_Folder(1).toString()}));
}

} // namespace
