// What a row shows for a record: its name, its kind code and its picture with or without state
// bullets, by kind and sub-type (the tables of the node class).
#include "widgets/describe/nodemodeldescribe.h"
#include "widgets/imagestorage.h"
#include "widgets/tests/widgettesting.h"

#include "core/model/describedevice.h"

#include <cstring>

using namespace widgettest;

namespace {

// Adds records to the test lists, wraps them in Describe handles and checks what NodeModelDescribe
// derives from them: the name, the kind number and the picture key. A key is a base name followed
// by bullet names, each after a vertical bar; a key with bullets becomes a 32 by 16 picture, one
// without a 16 by 16 picture. The status bits choose the bullets, and devices use the running bit
// where other records use the working bit. Records whose status a test leaves alone are expected
// to show as disabled and idle, if their kind shows a state.
constexpr std::uint32_t kEnable = Describe::StatusEnableWork;
constexpr std::uint32_t kWorking = Describe::StatusWorking;
constexpr std::uint32_t kError = Describe::StatusError;
constexpr std::uint32_t kRunning = Describe::StatusRunning;

class NodeNamesTest : public WidgetTest {
protected:
    // Overwrites the whole status word, so bits set earlier are gone, and returns the same record
    // so that the call can be nested in a Describe.
    template <class Record>
    static Record* withStatus(Record* record, std::uint32_t status)
    {
        change(record, [&](CDescribe& d) { d.status = status; });
        return record;
    }
    static CDescribeOfComputer* addConnection(std::int32_t kind, const char* name)
    {
        return add<CDescribeOfComputer>(CGID_List::GID_ListOfRegistrator, IDI_EDescribeOfComputer,
                                        [&](CDescribeOfComputer& r) {
                                            // The sub-type decides the connection's picture while
                                            // the kind stays 7: listener, outgoing and incoming
                                            // give database_connect, plug and connect.
                                            r.type = kind;
                                            // The text passes through modeltest::cp1251 into the
                                            // record, and the test expects name() to give it back
                                            // as the same Unicode text.
                                            std::strcpy(r.name, modeltest::cp1251(name).constData());
                                        });
    }
    static CDescribeOfAlgorithm* addAlgorithm(const char* name)
    {
        return add<CDescribeOfAlgorithm>(CGID_List::GID_ListOfAlgorithm, IDI_EDescribeOfAlgorithm,
                                         [&](CDescribeOfAlgorithm& r) {
                                             std::strcpy(r.name, modeltest::cp1251(name).constData());
                                         });
    }
};

struct Row {
    Describe record;
    const char* name;
    int kind;
    const char* plain;    // picture without bullets
    const char* withState; // with bullets
};

} // namespace

TEST_F(NodeNamesTest, NamesKindsAndPicturesByKind)
{
    const ThisStation station(2);
    addComplex(3);
    // Enable picks En or Dis and working picks On or Off: kEnable | kWorking | kError gives
    // bulletEnOn and bulletError, kWorking alone bulletDisOn, no bits bulletDisOff. Of the
    // interfaces, 851, 852 and 855 are kind 3, and 853 and 854 are kind 4.
    const Row rows[] = {
        {Describe(withStatus(addNamedComplex(7, "Комплекс"), kEnable | kWorking | kError)), "Комплекс", 1, "complex",
         "complex|bulletEnOn|bulletError"},
        {Describe(withStatus(addNamedModule(7, 1, "Плата"), kEnable)), "Плата", 2, "module", "module|bulletEnOff"},
        {Describe(withStatus(addTypedInput(7, 1, 1, EInterface(851), "Вход А"), kWorking)), "Вход А", 3, "input_analog2",
         "input_analog2|bulletDisOn"},
        {Describe(addTypedInput(7, 1, 2, EInterface(852), "Вход Д")), "Вход Д", 3, "input_logic2",
         "input_logic2|bulletDisOff"},
        {Describe(addTypedInput(7, 1, 3, EInterface(855), "Строка")), "Строка", 3, "input_string2",
         "input_string2|bulletDisOff"},
        {Describe(addTypedInput(7, 1, 4, EInterface(853), "Выход А")), "Выход А", 4, "output_analog2",
         "output_analog2|bulletDisOff"},
        {Describe(addTypedInput(7, 1, 5, EInterface(854), "Выход Д")), "Выход Д", 4, "output_logic2",
         "output_logic2|bulletDisOff"},
        {Describe(addFolder(1, -1, "Папка")), "Папка", 5, "folder", "folder"},
        {Describe(withStatus(addParameter(0, 1, "Аналог", CDescribeOfParameter::TypeAnalog), kEnable | kWorking)),
         "Аналог", 6, "parameter_analog", "parameter_analog|bulletEnOn"},
        {Describe(addParameter(0, 2, "Дискрет", CDescribeOfParameter::TypeDiscrete)), "Дискрет", 6, "parameter_logic",
         "parameter_logic|bulletDisOff"},
        {Describe(addParameter(0, 3, "Выход", 54)), "Выход", 6, "parameter_outflow", "parameter_outflow|bulletDisOff"},
        {Describe(addParameter(0, 4, "Текст", 71)), "Текст", 6, "parameter_string", "parameter_string|bulletDisOff"},
        {Describe(addConnection(CDescribeOfComputer::KindListener, "Слушатель")), "Слушатель", 7, "database_connect",
         "database_connect|bulletDisOff"},
        {Describe(addConnection(CDescribeOfComputer::KindOutgoing, "Исходящее")), "Исходящее", 7, "plug",
         "plug|bulletDisOff"},
        {Describe(addConnection(CDescribeOfComputer::KindIncoming, "Входящее")), "Входящее", 7, "connect",
         "connect|bulletDisOff"},
        // Not on the configuration server: stations show no work state.
        {Describe(addStation(4, "Клиент")), "Клиент", 8, "computer", "computer"},
        {Describe(addStation(5, "Сервер", true)), "Сервер", 8, "server", "server"},
        {Describe(addArchive(2, "Архив")), "Архив", 9, "database", "database|bulletDisOff"},
        {Describe(addUserGroup(3, "Группа")), "Группа", 11, "user", "user"},
        {Describe(addAlgorithm("Алгоритм")), "Алгоритм", 12, "brick", "brick|bulletDisOff"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.record.isValid());
        NodeModelDescribe node(nullptr, row.record);
        EXPECT_EQ(node.name(), QString::fromUtf8(row.name));
        EXPECT_EQ(NodeModelDescribe::nameDescribe(row.record), QString::fromUtf8(row.name));
        EXPECT_EQ(node.type(), row.kind);
        EXPECT_EQ(NodeModelDescribe::imageName(row.record, false), QLatin1String(row.plain));
        EXPECT_EQ(NodeModelDescribe::imageName(row.record, true), QLatin1String(row.withState));
        // The expected width follows from the key itself. value(0) returns an invalid size when an
        // icon has no sizes, so an empty icon fails the comparison instead of reading past the
        // list.
        const QSize expected = QLatin1String(row.withState).contains(QLatin1String("bullet")) ? QSize(32, 16) : QSize(16, 16);
        EXPECT_EQ(node.image().availableSizes().value(0), expected);
        EXPECT_EQ(node.baseImage().availableSizes().value(0), QSize(16, 16));
    }
}

TEST_F(NodeNamesTest, OnTheConfigurationServerEveryStationShowsItsWork)
{
    const ThisStation station(1);
    const Describe client(withStatus(addStation(4, "Клиент"), kEnable | kWorking));
    const Describe self(addStation(1, "Конфигурация", true));
    EXPECT_EQ(NodeModelDescribe::imageName(client, true), QStringLiteral("computer|bulletEnOn"));
    EXPECT_EQ(NodeModelDescribe::imageName(self, true), QStringLiteral("server|bulletDisOff"));
}

TEST_F(NodeNamesTest, DevicesShowRunStateCrossAndShare)
{
    // Disabled, still running, not allowed to execute, global identifier.
    CDescribeOfIUDevice* device = addDevice(3, 9, "Устройство", 1, "SomeTool");
    withStatus(device, kRunning);
    // The lambda receives the base type; the cast holds because this record was added as a
    // CDescribeOfIUDevice. The zero is what brings bulletCross into the key.
    change(device, [](CDescribe& d) { static_cast<CDescribeOfIUDevice&>(d).isEnableExecute = 0; });
    // The bullets come in a fixed order: run state, cross, share. Running without enable is
    // StopOn.
    EXPECT_EQ(NodeModelDescribe::imageName(Describe(device), true),
              QStringLiteral("lib:SomeTool|bulletStopOn|bulletCross|bulletShared"));
    EXPECT_EQ(NodeModelDescribe::imageName(Describe(device), false), QStringLiteral("lib:SomeTool"));
    EXPECT_EQ(NodeModelDescribe(nullptr, Describe(device)).type(), 10);

    const struct {
        std::uint32_t status;
        const char* bullet;
    } states[] = {{kEnable | kRunning, "bulletRunOn"},
                  {kEnable, "bulletRunOff"},
                  {kRunning, "bulletStopOn"},
                  {0, "bulletStopOff"}};
    // With 0 as its first argument this device gets no bulletShared, and with isEnableExecute left
    // alone no bulletCross, so the key ends with the run state.
    CDescribeOfIUDevice* local = addDevice(0, 2, "Локальное", 1, "Other");
    for (const auto& s : states) {
        withStatus(local, s.status);
        EXPECT_EQ(NodeModelDescribe::imageName(Describe(local), true), QStringLiteral("lib:Other|") + QLatin1String(s.bullet));
    }
}

TEST_F(NodeNamesTest, ANullHandleAndAnUnknownSubTypeShowNothingFromTheStore)
{
    EXPECT_EQ(NodeModelDescribe::nameDescribe(Describe()), QStringLiteral("UnknownDescribeName"));
    // A null handle still yields a real 16 by 16 icon, unlike the unknown sub-type below, which
    // yields a null one.
    const QIcon blank = NodeModelDescribe::imageDescribe(Describe(), true);
    EXPECT_FALSE(blank.isNull());
    EXPECT_EQ(blank.availableSizes().value(0), QSize(16, 16));
    // A node made from a text has no record behind it, and its kind is 0.
    NodeModelDescribe named(nullptr, QStringLiteral("Группа"), QIcon());
    EXPECT_EQ(named.type(), 0);
    EXPECT_EQ(named.name(), QStringLiteral("Группа"));

    addComplex(1);
    addModule(1, 1);
    const Describe odd(addTypedInput(1, 1, 1, EInterface(850), "Непонятный"));
    // Drops what earlier calls may have logged, so a load error found below could only come from
    // this lookup.
    m_log.clear();
    EXPECT_TRUE(NodeModelDescribe::imageDescribe(odd, true).isNull()) << "no picture, and no red square";
    EXPECT_FALSE(m_log.anyContains(QStringLiteral("can load image")));
    // An interface outside 851, 852 and 855 counts as kind 4 here, as 853 and 854 do.
    EXPECT_EQ(NodeModelDescribe(nullptr, odd).type(), 4);
}
