// The station property dialog on the real data server: the identifiers offered, the option keys
// of their own fields, the checks, the ping line over loopback addresses, and the service point
// against a python3 stand-in on the test's own loopback address, port 10003.
#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/propertyform_p.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/types/stringconvert.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "platform/ui/messagebox.h"
#include "runtime/environment/projectenv.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cstring>
#include <memory>

using namespace dialogstest;

namespace {

// Adds to the base fixture a stub process that plays the service point. Just the tests that call
// startStub() have one, and the output it prints is gathered in `m_out` for requests().
class StationProperty : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        // 1, 2 and 5 are in use, so station 2 can be given 3, 4 or 6 besides its own identifier.
        addStation(1, "Сервер");
        addStation(2, "Пульт");
        addStation(5, "Склад");
        addUserGroup(3, "Операторы");
        // /extra has no field of its own in the dialog, unlike blink, link and project, so this
        // string shows both how options are split on opening and how they are merged on Apply.
        setStation(2, [](CDescribeOfStation& s) {
            std::strcpy(s.ipAddress, "127.0.0.1");
            std::strcpy(s.options, "/blink=1 /extra=7 /link=a /project=b");
            s.gidUserGroup = 3;
        });
        setStation(1, [](CDescribeOfStation& s) {
            std::strcpy(s.ipAddress, "127.0.0.1");
            std::strcpy(s.options, "/location=/srv");
            s.gidUserGroup = 3;
        });
    }
    void TearDown() override
    {
        // Null in the tests that start no stub. Waiting after the kill makes sure that the process
        // has ended before its QProcess is destroyed.
        if (m_stub) {
            m_stub->kill();
            m_stub->waitForFinished();
        }
        // The host set by startStub() outlives the fixture object, so it is replaced here;
        // otherwise the next test would inherit the address of a stub that is gone.
        project::SetIServerHost("NULL");
        DialogsTest::TearDown();
    }
    // Edits a stored station through the data server's change call instead of writing into the
    // live record. An assertion that fails here ends just this helper, and the calling test goes
    // on.
    void setStation(std::uint32_t gid, const std::function<void(CDescribeOfStation&)>& edit)
    {
        CDescribeOfStation* live = stored(gid);
        ASSERT_NE(live, nullptr) << gid;
        ASSERT_TRUE(change(CGID_List::GetGID_ListOfStation(), live->idRecord,
                           [&](CDescribe& r) { edit(static_cast<CDescribeOfStation&>(r)); }));
    }
    // Call it again after each Apply: it looks the record up by identifier in what the store holds
    // at that moment, and gives null when there is none.
    static CDescribeOfStation* stored(std::uint32_t gid)
    {
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfStation()))
            if (static_cast<CDescribeOfStation*>(r)->gid == gid)
                return static_cast<CDescribeOfStation*>(r);
        return nullptr;
    }
    // Builds the dialog from the station as stored now, so changes made with setStation() must
    // come before it. The caller owns the result, and leaving the scope closes the dialog.
    static std::unique_ptr<PropertyStationDialog> open(std::uint32_t gid)
    {
        const DescribeStation station = DescribeStation::find(GID_Station(gid));
        // An ASSERT cannot be used in a function that returns a value, so an unknown identifier is
        // reported here and the dialog is still built.
        EXPECT_TRUE(station.isValid());
        auto d = std::make_unique<PropertyStationDialog>(station, nullptr);
        d->show();
        settle();
        return d;
    }
    // The stand-in on a loopback address of this test's own, set as the project's server.
    void startStub(const QStringList& answers)
    {
        // The port is fixed, so the address is what keeps two runs on one machine apart. bounded()
        // excludes its upper end, which gives 1 to 249 for the third part and 2 to 249 for the
        // last.
        QRandomGenerator* generator = QRandomGenerator::global();
        m_host = QStringLiteral("127.0.%1.%2").arg(generator->bounded(1, 250)).arg(generator->bounded(2, 250));
        m_stub = std::make_unique<QProcess>();
        // Python's error text goes straight to the test's own error output and stays out of the
        // standard output, which is searched for "ready" and for request lines.
        m_stub->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_stub->start(QStringLiteral("python3"),
                      QStringList{QString::fromUtf8(ULVO_DIALOGS_STUB), m_host, QStringLiteral("10003")} + answers);
        ASSERT_TRUE(m_stub->waitForStarted());
        // Reading drains the pipe, so each piece is appended to `m_out`. The wait also ends when
        // the process stops, so a failed start is reported at once by the next assertion and not
        // after the full waiting time.
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            m_out += m_stub->readAllStandardOutput();
            return m_out.contains("ready\n") || m_stub->state() != QProcess::Running;
        }));
        ASSERT_TRUE(m_out.contains("ready\n")) << "the stub did not start";
        // Set after the stub is ready, so that a dialog opened next finds a listening server.
        project::SetIServerHost(m_host.toLatin1().constData());
    }
    // Gives the requests since the stub started, not just the new ones: it takes in fresh output
    // and parses the whole buffer again. A line "GET /servicepoint?idhost=2" yields the path from
    // "/servicepoint" on.
    QStringList requests()
    {
        m_out += m_stub->readAllStandardOutput();
        QStringList out;
        for (const QByteArray& line : m_out.split('\n'))
            if (line.startsWith("GET "))
                out << QString::fromLatin1(line.mid(4));
        return out;
    }
    static QString status(QWidget* d) { return child<QLabel>(d, "labelUpdateStatus")->text(); }

    std::unique_ptr<QProcess> m_stub;
    QString m_host;
    // Kept for the whole test and added to by both startStub() and requests(); clearing it would
    // break the request counts that the tests wait for.
    QByteArray m_out;
};

TEST_F(StationProperty, OffersItsOwnAndTheFreeIdentifiersAndSplitsTheOptions)
{
    auto d = open(2);
    auto* ids = child<QComboBox>(d.get(), "comboBoxID");
    QStringList items;
    for (int i = 0; i < ids->count(); ++i)
        items << ids->itemText(i);
    // Its own 2 comes with the gaps 3 and 4, and with 6, one above the highest in use.
    EXPECT_EQ(items, (QStringList{"2", "3", "4", "6"}));
    EXPECT_EQ(ids->currentText(), QStringLiteral("2"));
    EXPECT_TRUE(ids->isEnabled());
    EXPECT_EQ(child<QLineEdit>(d.get(), "lineEditLink")->text(), QStringLiteral("a"));
    EXPECT_EQ(child<QLineEdit>(d.get(), "lineEditProject")->text(), QStringLiteral("b"));
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxEnableBlink")->isChecked());
    // What has no field of its own stays in the options editor; link, project and blink have been
    // taken out of it.
    EXPECT_EQ(child<OptionsWidget>(d.get(), "editOptions")->options(), QStringLiteral("/extra=7"));
    // Opening alone must not count as an edit, even though filling the form changes its widgets.
    EXPECT_FALSE(d->isModifiedMark());
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());

    child<QPlainTextEdit>(d.get(), "editNote")->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(d->isModifiedMark()) << "white space only";

    retype(child<QLineEdit>(d.get(), "lineEditProject"), QStringLiteral("Plant A"));
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    // The remaining option is merged back into its place in key order, between blink and link, and
    // the project is quoted because of its blank.
    EXPECT_EQ(TextCodecWindows1251::instance()->toUnicode(stored(2)->options),
              QStringLiteral("/blink=1 /extra=7 /link=a /project=\"Plant A\""));
}

TEST_F(StationProperty, AnIdentifierInUseIsRefusedAndItsOwnIsNot)
{
    auto d = open(2);
    QLineEdit* id = child<QComboBox>(d.get(), "comboBoxID")->lineEdit();
    id->clear();
    QTest::keyClicks(id, QStringLiteral("5"));
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    // A refused field is marked by a style sheet, so a non-empty one stands for the mark.
    EXPECT_FALSE(child<QComboBox>(d.get(), "comboBoxID")->styleSheet().isEmpty());
    id->clear();
    QTest::keyClicks(id, QStringLiteral("2"));
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    // The mark follows the comparison with the stored values, not the fact of typing: going from 2
    // to 5 and back to 2 leaves nothing to save.
    EXPECT_FALSE(d->isModifiedMark());
}

TEST_F(StationProperty, TheConfigurationServerKeepsItsIdentifierAndWritesOnlyItsLocation)
{
    auto d = open(1);
    EXPECT_FALSE(child<QComboBox>(d.get(), "comboBoxID")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(d.get(), "lineEditLocation")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(d.get(), "lineEditLink")->isVisible());
    EXPECT_EQ(child<QLineEdit>(d.get(), "lineEditLocation")->text(), QStringLiteral("/srv"));
    child<QCheckBox>(d.get(), "checkBoxEnableBlink")->setChecked(true);
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    // The record had no blink option; Apply adds it ahead of the location and writes neither link
    // nor project for this role.
    EXPECT_EQ(QString::fromLatin1(stored(1)->options), QStringLiteral("/blink=1 /location=/srv"));
    // The location is required for the configuration server, as the project is for other stations.
    child<QLineEdit>(d.get(), "lineEditLocation")->clear();
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
}

// The property dialog checks the role's fields as the creation dialog does: a value that would
// not read back from the option string as typed (a blank before "/" starts another option) keeps
// OK and Apply off, and nothing is written.
TEST_F(StationProperty, ARoleFieldThatWouldNotReadBackIsRefusedAndNothingIsWritten)
{
    // A copy of the text, since stored() points into the live record and a comparison with that
    // pointer could not show a change.
    const QByteArray before(stored(2)->options);
    struct Case {
        const char* edit;
        const char* text;
    };
    // Written out as they stand, these would read back differently: "Plant /extra=8" would become
    // the project Plant and a second option extra with the value 8.
    const Case cases[] = {{"lineEditProject", "Plant /extra=8"}, {"lineEditLink", "a /b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new dialog for each case starts from the stored options, so the value typed in the
        // case before cannot influence the result.
        auto d = open(2);
        auto* edit = child<QLineEdit>(d.get(), c.edit);
        retype(edit, QString::fromUtf8(c.text));
        EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
        EXPECT_FALSE(button(d.get(), QDialogButtonBox::Apply)->isEnabled());
        EXPECT_FALSE(edit->styleSheet().isEmpty()) << "the field is marked";
        // A click on the disabled button must have no effect; the record is compared to prove it.
        QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
        EXPECT_EQ(QByteArray(stored(2)->options), before);
        // A valid value lifts the refusal. It is not applied, so the next case still finds the
        // stored options unchanged.
        retype(edit, QStringLiteral("PlantB"));
        EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    }
    // The configuration server's location likewise.
    auto d = open(1);
    retype(child<QLineEdit>(d.get(), "lineEditLocation"), QStringLiteral("/srv /other=1"));
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(QString::fromLatin1(stored(1)->options), QStringLiteral("/location=/srv"));
}

TEST_F(StationProperty, AServerOnPortZeroAndAnEmptyAddressAreRefused)
{
    // A client on port 0 is the starting point: it is accepted as it stands, and the same port is
    // refused once the type becomes server.
    setStation(2, [](CDescribeOfStation& s) {
        s.type = 0;
        s.ipPort = 0;
    });
    auto d = open(2);
    EXPECT_FALSE(child<QSpinBox>(d.get(), "spinBoxIpPort")->isVisible()) << "a client has no port";
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    child<ComboBoxStationType>(d.get(), "comboBoxType")->setTypeStation(DescribeStation::Type::Server);
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    child<QSpinBox>(d.get(), "spinBoxIpPort")->setValue(65000);
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    // 65000 would read as -536 in a signed 16-bit field, so just the low 16 bits are compared.
    EXPECT_EQ(unsigned(stored(2)->ipPort) & 0xFFFFu, 65000u);
    // This is looser than the creation dialog, which follows isValidIpAddress(): here any text
    // passes and an empty field is refused.
    child<QLineEdit>(d.get(), "editIpAddress")->setText(QStringLiteral("not an address"));
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled()) << "only emptiness is tested";
    child<QLineEdit>(d.get(), "editIpAddress")->clear();
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(StationProperty, ThePingLineShowsTheStateOfTheAddress)
{
    {
        auto d = open(2);
        auto* line = child<QLabel>(d.get(), "labelPingStatus");
        // Two tries show that the ping repeats by itself and is not sent just once on opening.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return d->pingTries() >= 2; }));
        // Whether the ping gets through depends on the machine, so both texts are accepted. No
        // events run between reading the text and pingTries(), so the two belong to the same try.
        EXPECT_TRUE(line->text() == QStringLiteral("Host '127.0.0.1' pinged (try %1)").arg(d->pingTries())
                    || line->text() == QStringLiteral("Host '127.0.0.1' does not ping"))
            << line->text().toStdString();
    }
    // Changed while no dialog is open, so that open(5) reads the new address. Its text is expected
    // as soon as open() returns, without waiting for a try.
    setStation(5, [](CDescribeOfStation& s) { std::strcpy(s.ipAddress, "no.such"); });
    auto d = open(5);
    EXPECT_EQ(child<QLabel>(d.get(), "labelPingStatus")->text(), QStringLiteral("Host 'no.such' not available"));
}

TEST_F(StationProperty, TheServicePointRequestAndItsStates)
{
    // The answers are used up in order, one for each request: six for the checks in the loop below
    // and the seventh for the restart.
    startStub({R"({"object":"version","query":"verify","state":2})", R"({"object":"version","query":"verify","state":0})",
               R"({"object":"version","query":"verify","state":4})", "not json", "[1,2]", "@big",
               R"({"object":"version","query":"update"})"});
    auto d = open(2);
    auto* check = child<QPushButton>(d.get(), "buttonCheckUpdate");
    auto* update = child<QPushButton>(d.get(), "buttonUpdate");
    EXPECT_EQ(status(d.get()), QStringLiteral("Версия ПО неизвестна"));
    EXPECT_FALSE(update->isEnabled());

    // State and label text for each of the first six answers. The last three give no usable reply
    // and share state 6 with the text "Error".
    const std::vector<std::pair<int, QString>> expected = {
        {2, "Доступна новая версия"}, {0, "Установлена актуальная версия"},
        {4, "В процессе обновления произошла ошибка"}, {6, "Error"}, {6, "Error"}, {6, "Error"}};
    for (const auto& [state, text] : expected) {
        QTest::mouseClick(check, Qt::LeftButton);
        // 5 means that a request is under way. The click sets it before returning, so it can be
        // checked before events are pumped, and the wait below ends when the state leaves 5.
        EXPECT_EQ(d->serviceState(), 5);
        EXPECT_EQ(status(d.get()), QStringLiteral("Check update. Wait..."));
        EXPECT_FALSE(check->isEnabled());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return d->serviceState() != 5; })) << text.toStdString();
        EXPECT_EQ(d->serviceState(), state);
        EXPECT_EQ(status(d.get()), text);
        // An update can be started only in state 2, when a newer version is reported.
        EXPECT_EQ(update->isEnabled(), state == 2);
    }
    const QStringList paths = requests();
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QStringLiteral("/servicepoint?idhost=2&object=version&action=verify"));

    // The restart asks first, and the sink answers in place of a user. After No the state is still
    // 6, left by the last check.
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDNO; });
    QTest::mouseClick(child<QPushButton>(d.get(), "buttonRestart"), Qt::LeftButton);
    EXPECT_EQ(d->serviceState(), 6) << "No sends nothing";
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDYES; });
    QTest::mouseClick(child<QPushButton>(d.get(), "buttonRestart"), Qt::LeftButton);
    EXPECT_EQ(status(d.get()), QStringLiteral("Restarting. Wait..."));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d->serviceState() != 5; }));
    // The stub's answer has the query "update" and no state, which gives -1 and not an error.
    EXPECT_EQ(d->serviceState(), -1);
    // Six checks and one restart make seven. The stub's output comes through a pipe apart from the
    // network reply, so the line may arrive after the dialog has already changed state.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return requests().size() == 7; }));
    EXPECT_EQ(requests().last(), QStringLiteral("/servicepoint?idhost=2&object=version&action=restart"));
}

TEST_F(StationProperty, SilenceEndsInTheTimeoutAndALateOrClosedDialogIsLeftAlone)
{
    // One silent answer for each of the two clicks.
    startStub({"@silent", "@silent"});
    {
        auto d = open(2);
        QTest::mouseClick(child<QPushButton>(d.get(), "buttonCheckUpdate"), Qt::LeftButton);
        // State 7 is the dialog's own timeout, so pumpUntil() has to wait longer than that timeout
        // does.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return d->serviceState() == 7; }));
        EXPECT_EQ(status(d.get()), QStringLiteral("Сервис не ответил за разумное время"));
        EXPECT_TRUE(child<QPushButton>(d.get(), "buttonCheckUpdate")->isEnabled());
        QTest::mouseClick(child<QPushButton>(d.get(), "buttonCheckUpdate"), Qt::LeftButton);
        // Waits until the stub has seen the second request, so that the end of the scope destroys
        // the dialog while the request is really under way.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return requests().size() == 2; }));
    }
    settle(); // the dialog is gone with two requests outstanding: nothing touches it
}

TEST_F(StationProperty, TheTabAndTheGeometryAreStoredWhereAnIniReaderFindsThem)
{
    {
        auto d = open(2);
        // Both values differ from what the test expects of a default form, and they must be stored
        // by the time the scope has destroyed the dialog.
        child<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(1);
        d->resize(720, 800);
        settle();
    }
    QSettings settings;
    // Writes pending values to disk, where the separate process below reads them.
    settings.sync();
    ASSERT_EQ(settings.format(), QSettings::NativeFormat);
    // What another program reading the settings file sees.
    QProcess python;
    // `optionxform` keeps the case of the keys, which configparser would otherwise lower, and
    // without interpolation a percent sign in a value is plain text. The four backslashes are two
    // in the Python source and one in the key, which is how Qt writes nested groups in a section.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser,sys\n"
                                 "c=configparser.ConfigParser(interpolation=None)\n"
                                 "c.optionxform=str\n"
                                 "c.read(sys.argv[1])\n"
                                 "s=c['Settings']\n"
                                 "print(s['TreeStudio\\\\PropertyStationDialog\\\\currentTab'])\n"
                                 "print(len(s['TreeStudio\\\\PropertyStationDialog\\\\Geometry'])>10)\n"),
                  settings.fileName()});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()), QStringLiteral("1\nTrue\n"))
        << python.readAllStandardError().toStdString();
    // A new dialog object has to restore the tab and the size from the settings alone.
    auto again = open(2);
    EXPECT_EQ(child<QTabWidget>(again.get(), "tabWidget")->currentIndex(), 1);
    EXPECT_EQ(again->size(), QSize(720, 800));
}

TEST_F(StationProperty, TheRemoteDesktopGetsTheAddressAsOneArgument)
{
    // A stand-in client found first on the PATH records its arguments, one per line.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString record = bin.filePath(QStringLiteral("argv.txt"));
    QFile client(bin.filePath(QStringLiteral("xfreerdp")));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    // The script writes each argument on a line of its own, so an address split into several
    // arguments would show as several lines.
    client.write(QStringLiteral("#!/usr/bin/python3\nimport sys\nopen(%1, 'w').write('\\n'.join(sys.argv[1:]) + '\\n')\n")
                     .arg(QStringLiteral("'") + record + QStringLiteral("'"))
                     .toUtf8());
    // Closing flushes the script to disk; it must be complete before it is made executable and
    // started.
    client.close();
    client.setPermissions(client.permissions() | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The folder goes in front, so this client is found before an installed one, and the rest of
    // PATH stays usable.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);

    // Blanks, both kinds of quotes and a second /v: would break the address apart if it went
    // through a command line that is split again.
    const char* address = "127.0.0.9 \"/v:x\" 'y'";
    setStation(2, [&](CDescribeOfStation& s) { std::strcpy(s.ipAddress, address); });
    {
        auto d = open(2);
        auto* rdp = child<QPushButton>(d.get(), "buttonConnectToRemoteDesktop");
        ASSERT_TRUE(rdp->isEnabled());
        QTest::mouseClick(rdp, Qt::LeftButton);
    }
    // The result is kept and checked after PATH is restored, since a failing ASSERT leaves the
    // test at once and would leave the changed PATH to later tests.
    const bool written = testsupport::pumpUntil([&] { return QFile::exists(record); });
    qputenv("PATH", path);
    ASSERT_TRUE(written);
    QFile out(record);
    // The file exists from the moment the script opens it, possibly still empty. The final line
    // break is the last thing written, so it shows that the record is complete.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        out.open(QIODevice::ReadOnly);
        const bool complete = out.readAll().endsWith('\n');
        out.close();
        return complete;
    }));
    out.open(QIODevice::ReadOnly);
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("/v:") + QString::fromLatin1(address) + QLatin1Char('\n'));

    auto own = open(1);
    // Station 1 has an address as station 2 does, so the disabled button comes from its being this
    // station and not from a missing address.
    EXPECT_FALSE(child<QPushButton>(own.get(), "buttonConnectToRemoteDesktop")->isEnabled()) << "this station itself";

    // Without the client the failed start is said, as the main window says it.
    const int before = int(boxTexts().size());
    // With no usable folder on PATH the client cannot be found and its start fails.
    qputenv("PATH", QByteArray("/nonexistent"));
    {
        auto d = open(2);
        QTest::mouseClick(child<QPushButton>(d.get(), "buttonConnectToRemoteDesktop"), Qt::LeftButton);
    }
    qputenv("PATH", path);
    ASSERT_EQ(int(boxTexts().size()), before + 1) << qPrintable(boxTexts().join(QStringLiteral(" / ")));
    EXPECT_EQ(boxTexts().last(), QStringLiteral(u"Не удалось запустить клиент удалённого рабочего стола «xfreerdp»."));
}

} // namespace

namespace {

// A reply body and the state it must give: 0 to 4 as reported, -1 for a JSON object without a
// usable state, and 6 for a body that is not a JSON object.
struct Reply {
    const char* body;
    int state;
};

class ServiceReplies : public ::testing::TestWithParam<Reply> {};

TEST_P(ServiceReplies, GiveTheStateTheDialogShows)
{
    QString problem;
    EXPECT_EQ(dialogs::serviceStateOfReply(QByteArray(GetParam().body), &problem), GetParam().state)
        << GetParam().body;
    // A problem text comes with state 6 and with no other; -1 leaves it empty.
    EXPECT_EQ(GetParam().state == 6, !problem.isEmpty());
}

// State 5 in a reply gives -1, so a server cannot put the dialog into its own waiting state. A
// fraction, a number in quotes, a missing state and a different query or object give -1 too.
// "[1,2]" and a bare string are valid JSON but not objects, so they end in 6 like an empty body.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ServiceReplies,
    ::testing::Values(Reply{R"({"object":"version","query":"verify","state":0})", 0},
                      Reply{R"({"object":"version","query":"verify","state":1})", 1},
                      Reply{R"({"object":"version","query":"verify","state":2})", 2},
                      Reply{R"({"object":"version","query":"verify","state":3})", 3},
                      Reply{R"({"object":"version","query":"verify","state":4})", 4},
                      Reply{R"({"object":"version","query":"verify","state":5})", -1},
                      Reply{R"({"object":"version","query":"verify","state":2.5})", -1},
                      Reply{R"({"object":"version","query":"verify","state":"2"})", -1},
                      Reply{R"({"object":"version","query":"verify"})", -1},
                      Reply{R"({"object":"version","query":"update","state":2})", -1},
                      Reply{R"({"object":"other","query":"verify","state":2})", -1}, Reply{"[1,2]", 6},
                      Reply{"not json", 6}, Reply{"", 6}, Reply{"\"text\"", 6}));

} // namespace
