/*
 * Gives the widget tests their common ground: one application object, event serving with a time
 * limit, and a fixture that puts the in-memory store behind the device runtime. The fixture sends
 * settings to the test's own folder and answers message boxes by itself while it records their
 * texts. Its add methods create records in the store and fill in names in the Windows-1251
 * encoding, and later edits go through change(), which finds the record again by its keys. SetUp
 * and TearDown mirror each other, so a step added to one usually needs its opposite in the other.
 */
#include "widgets/tests/widgettesting.h"

#include "platform/ui/messagebox.h"
#include "runtime/devruntime.h"
#include "tests/support/testenv.h"
#include "tests/support/testapplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cstdlib>
#include <cstring>

namespace widgettest {

QApplication& application()
{
    // Kept to the end of the process: pictures and widgets cached in statics outlive any scope.
    return *testsupport::namedApplication("widgets_tests");
}

bool waitFor(const std::function<bool()>& done, int limitMs) { return QTest::qWaitFor(done, limitMs); }

// Serves events for the full time, whatever happens, unlike waitFor(), which returns as soon as
// its condition holds. Each pass is limited to 5 ms so that a stream of events cannot keep the
// clock from being read.
void serveFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void WidgetTest::SetUp()
{
    application();
    // Value sources reach the data server through the device runtime's creators.
    DevRuntimeInstall();
    inmemory::registerWithRuntime();
    ModelTest::SetUp();
    // The path counts for QSettings objects made after this call, so it is set before the test
    // body makes one. Otherwise the tests would write to the settings of the person running them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(testenv::root()) + QStringLiteral("/settings"));
    win::clearMessageBoxRecord();
    // No box is opened and nobody has to click: the default answer for the box type is returned at
    // once.
    win::setMessageBoxSink([this](const win::MessageBoxRequest& request) {
        m_boxes.push_back(request.text);
        return win::defaultMessageBoxAnswer(request.type);
    });
}

void WidgetTest::TearDown()
{
    // The sink holds a pointer to this fixture, so it is taken out first, before the closing
    // windows below can ask for another box.
    win::setMessageBoxSink({});
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    // Lets the events caused by closing be handled while the model still exists.
    serveFor(10);
    ModelTest::TearDown();
    inmemory::registerWithRuntime(false);
    DevRuntimeUninstall();
}

QString WidgetTest::settingsFile() const { return QSettings().fileName(); }

// Reads the file with a second parser, so the tests see what is on disk and not what QSettings
// remembers; values not yet synced do not show up. Interpolation is off because percent signs in
// values must stay as they are, and optionxform keeps the case of the keys. A key a\b in section S
// with the value 1 comes out as "S/a/b=1". On a timeout the only line is a message, which no
// comparison with settings would match.
QStringList WidgetTest::settingsByPython() const
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser,sys\n"
                                 "c=configparser.ConfigParser(interpolation=None)\n"
                                 "c.optionxform=str\n"
                                 "c.read(sys.argv[1])\n"
                                 "for s in c.sections():\n"
                                 "  for k,v in c.items(s):\n"
                                 "    print(s+'/'+k.replace('\\\\','/')+'='+v)\n"),
                  settingsFile()});
    if (!python.waitForFinished(30000))
        return {QStringLiteral("python did not finish")};
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList WidgetTest::boxes() const { return QStringList(m_boxes.begin(), m_boxes.end()); }

namespace {

// The field size comes from the array type, so a pointer cannot be passed by mistake. Longer names
// are cut to N - 1 bytes and the last byte is set to zero. The encoding has one byte to a letter,
// so a cut never splits one: eight letters in a field of 8 keep seven.
template <std::size_t N>
void copyName(char (&field)[N], const char* utf8)
{
    const QByteArray text = modeltest::cp1251(utf8);
    std::strncpy(field, text.constData(), N - 1);
    field[N - 1] = 0;
}

} // namespace

CDescribeOfArchive* WidgetTest::addArchive(std::uint32_t gid, const char* name)
{
    return add<CDescribeOfArchive>(CGID_List::GID_ListOfArchive, IDI_EDescribeOfArchive, [&](CDescribeOfArchive& r) {
        r.gid = gid;
        copyName(r.name, name);
    });
}

CDescribeOfStation* WidgetTest::addStation(std::uint32_t gid, const char* name, bool server)
{
    return add<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [&](CDescribeOfStation& r) {
        r.gid = gid;
        r.type = server ? 1 : 0;
        copyName(r.name, name);
    });
}

CDescribeOfGroupUser* WidgetTest::addUserGroup(std::uint32_t gid, const char* name)
{
    return add<CDescribeOfGroupUser>(CGID_List::GID_ListOfGroupUser, IDI_EDescribeOfGroupUser,
                                     [&](CDescribeOfGroupUser& r) {
                                         r.gid = CGID_GroupUser(gid);
                                         copyName(r.name, name);
                                     });
}

CDescribeOfIUDevice* WidgetTest::addDevice(std::uint16_t station, std::uint16_t number, const char* name,
                                           std::int32_t type, const char* library)
{
    return add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [&](CDescribeOfIUDevice& r) {
        r.gid = CGID_IUDevice(station, number);
        r.type = static_cast<ETypeIUDevice>(type);
        r.isEnableExecute = 1;
        copyName(r.name, name);
        copyName(r.nameDevice, library);
    });
}

CDescribeOfComplex* WidgetTest::addNamedComplex(std::uint8_t complex, const char* name)
{
    CDescribeOfComplex* r = addComplex(complex);
    // No check for null is needed here, because change() returns false for a null record without
    // calling the edit.
    change(r, [&](CDescribe& d) { copyName(static_cast<CDescribeOfComplex&>(d).name, name); });
    return r;
}

CDescribeOfModul* WidgetTest::addNamedModule(std::uint8_t complex, std::uint8_t module, const char* name)
{
    CDescribeOfModul* r = addModule(complex, module);
    if (r)
        change(r, [&](CDescribe& d) { copyName(static_cast<CDescribeOfModul&>(d).name, name); });
    return r;
}

CDescribeOfInput* WidgetTest::addTypedInput(std::uint8_t complex, std::uint8_t module, std::uint16_t input,
                                            EInterface type, const char* name)
{
    CDescribeOfInput* r = addInput(complex, module, input);
    if (r)
        change(r, [&](CDescribe& d) {
            auto& in = static_cast<CDescribeOfInput&>(d);
            in.type = type;
            in.SetName(modeltest::cp1251(name).constData());
        });
    return r;
}

// The record serves only as the key, its list and its number, and the edit works on the reference
// the store hands it. Callers cast that reference to the type they added, so the key must belong
// to a record of that type.
bool WidgetTest::change(CDescribe* record, const std::function<void(CDescribe&)>& edit)
{
    return record && inmemory::store().change(record->gidListOwner, record->idRecord, edit);
}

bool WidgetTest::remove(CDescribe* record)
{
    return record && inmemory::store().remove(record->gidListOwner, record->idRecord);
}

// Keeps the former number and puts it back at the end of the scope, so nested objects unwind
// correctly in reverse order.
ThisStation::ThisStation(std::uint16_t number) : m_previous(CGID_UserUlvo::CurUserUlvo)
{
    CGID_UserUlvo::CurUserUlvo = number;
}

ThisStation::~ThisStation() { CGID_UserUlvo::CurUserUlvo = m_previous; }

} // namespace widgettest
