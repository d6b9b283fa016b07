// The station creation dialog on the real data server: the free identifiers offered, the checks
// of every field, the option string written, and the station appended as another client sees it.
#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/types/network.h"
#include "core/types/stringconvert.h"
#include "explorer/controls/comboboxes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

using namespace dialogstest;

namespace {

// One row of the table. `used` goes into a set, so its order does not matter, while `offered` is
// compared element by element and must be in ascending order.
struct Free {
    std::vector<unsigned> used;
    std::vector<unsigned> offered;
};

// Both ends are included: range(1, 3) gives {1, 2, 3}, and a `from` above `to` gives an empty
// vector. `to` must be below the largest unsigned value, or the loop condition would hold forever.
std::vector<unsigned> range(unsigned from, unsigned to)
{
    std::vector<unsigned> out;
    for (unsigned n = from; n <= to; ++n)
        out.push_back(n);
    return out;
}

class FreeIdentifiers : public ::testing::TestWithParam<Free> {};

// The expected rule is the numbers from 1 to one above the highest in use, without those in use
// and capped at 127. With {1, 2, 4} the run is 1 to 5, which leaves {3, 5}.
TEST_P(FreeIdentifiers, RunUpToOneAboveTheHighestInUse)
{
    QSet<GID_Station> used;
    for (unsigned n : GetParam().used)
        used.insert(GID_Station(n));
    const QList<unsigned> offered = CreateStationDialog::freeIdentifiers(used);
    EXPECT_EQ(std::vector<unsigned>(offered.begin(), offered.end()), GetParam().offered);
}

// The rows cover the edges: nothing in use still offers 1, 126 in use leaves just 127, and a full
// range offers nothing. With 0xFFFFFFFF in use, one above the highest would wrap to 0 in 32 bits,
// yet 2 to 127 are expected. 200 lies above the cap, so the run still ends at 127.
INSTANTIATE_TEST_SUITE_P(Table, FreeIdentifiers,
                         ::testing::Values(Free{{1, 2, 4}, {3, 5}}, Free{{}, {1}}, Free{{1}, {2}},
                                           Free{range(1, 126), {127}}, Free{range(1, 127), {}},
                                           Free{{1, 0xFFFFFFFFu}, range(2, 127)}, Free{{5, 200}, []() {
                                               std::vector<unsigned> v = range(1, 127);
                                               // Index 4 of the run starting at 1 holds the value
                                               // 5, the identifier this row has in use.
                                               v.erase(v.begin() + 4);
                                               return v;
                                           }()}));

class CreateStation : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so it has to be
        // asked for here before records are added to a server that may not be up.
        if (HasFatalFailure())
            return;
        // With 1, 2 and 4 in use the free identifiers are 3 and 5, the first row of the table
        // above. Tests that type 5 or 3 depend on this gap.
        addStation(1, "Сервер");
        addStation(2, "Пульт");
        addStation(4, "Склад");
        addUserGroup(3, "Операторы");
    }
    // Enters what each role needs: identifier, name and address. The caller must still give the
    // project, or the location for identifier 1, before OK can be enabled.
    static void fill(QDialog& d, const QString& id)
    {
        QLineEdit* edit = child<QComboBox>(&d, "comboBoxID")->lineEdit();
        // The box already shows the highest free identifier and key clicks insert at the cursor,
        // so without clearing, typing 3 would add to the 5 that is there.
        edit->clear();
        QTest::keyClicks(edit, id);
        retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Пульт 2"));
        retype(child<QLineEdit>(&d, "editIpAddress"), QStringLiteral("127.0.0.5"));
    }
    static QString storedOptions(std::uint32_t gid)
    {
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfStation()))
            if (static_cast<CDescribeOfStation*>(r)->gid == gid)
                return TextCodecWindows1251::instance()->toUnicode(static_cast<CDescribeOfStation*>(r)->options);
        return QStringLiteral("<none>");
    }
    // Returns the record pointer itself, not a copy, or null when the identifier is not stored;
    // callers assert on it before use.
    static CDescribeOfStation* stored(std::uint32_t gid)
    {
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfStation()))
            if (static_cast<CDescribeOfStation*>(r)->gid == gid)
                return static_cast<CDescribeOfStation*>(r);
        return nullptr;
    }
};

TEST_F(CreateStation, OffersTheFreeIdentifiersWithTheHighestCurrent)
{
    CreateStationDialog d(nullptr);
    // The widgets of a hidden dialog report isVisible() as false, so without this the port check
    // at the end would pass whatever the form did.
    d.show();
    auto* ids = child<QComboBox>(&d, "comboBoxID");
    QStringList items;
    for (int i = 0; i < ids->count(); ++i)
        items << ids->itemText(i);
    EXPECT_EQ(items, (QStringList{"3", "5"}));
    EXPECT_EQ(ids->currentText(), QStringLiteral("5"));
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "no name, no address, no project";
    EXPECT_EQ(child<QLineEdit>(&d, "lineEditLink")->text(), QStringLiteral("all"));
    EXPECT_TRUE(child<QCheckBox>(&d, "checkBoxShowRefusal")->isChecked());
    EXPECT_FALSE(child<QSpinBox>(&d, "spinBoxIpPort")->isVisible()) << "a client has no port";
}

// One station to create and the option string expected for it. `location` is used just for
// identifier "1" and `project` for the others; the unused one stays empty.
struct Written {
    const char* id;
    const char* project;
    bool blink;
    const char* location;
    const char* options;
};

// CreateStation is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CreateStationOptions : public CreateStation, public ::testing::WithParamInterface<Written> {};

TEST_P(CreateStationOptions, AreWrittenInKeyOrder)
{
    const Written w = GetParam();
    // The configuration server's own record goes first when it is the one created.
    if (QByteArray(w.id) == "1") {
        // SetUp() has stored identifier 1, and an identifier in use keeps OK disabled, so the
        // record has to go before the dialog opens.
        auto* own = stored(1);
        ASSERT_NE(own, nullptr);
        ASSERT_TRUE(remove(CGID_List::GetGID_ListOfStation(), own->idRecord));
    }
    CreateStationDialog d(nullptr);
    d.show();
    fill(d, QString::fromLatin1(w.id));
    // The typed identifier picks the role: 1 is the configuration server, which has a location,
    // and other stations have a project and a link. That is why fill() runs before the visibility
    // checks.
    const bool config = QByteArray(w.id) == "1";
    EXPECT_EQ(child<QLineEdit>(&d, "lineEditLocation")->isVisible(), config);
    EXPECT_EQ(child<QLineEdit>(&d, "lineEditProject")->isVisible(), !config);
    EXPECT_EQ(child<QLineEdit>(&d, "lineEditLink")->isVisible(), !config);
    retype(child<QLineEdit>(&d, config ? "lineEditLocation" : "lineEditProject"),
           QString::fromUtf8(config ? w.location : w.project));
    child<QCheckBox>(&d, "checkBoxEnableBlink")->setChecked(w.blink);
    ASSERT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(storedOptions(QByteArray(w.id).toUInt()), QString::fromUtf8(w.options));
}

// Keys come out alphabetically: blink, link, location, project. The link is the form's preset
// "all", and blink is written even when it is off. A value with a blank is quoted, so Plant A
// becomes "Plant A", while the slashes in /srv/plant need no quotes.
INSTANTIATE_TEST_SUITE_P(Options, CreateStationOptions,
                         ::testing::Values(Written{"5", "PlantA", false, "", "/blink=0 /link=all /project=PlantA"},
                                           Written{"3", "Plant A", true, "", "/blink=1 /link=all /project=\"Plant A\""},
                                           Written{"1", "", false, "/srv/plant", "/blink=0 /location=/srv/plant"}));

TEST_F(CreateStation, AServerNeedsAPortAndTheNoteBecomesOneLine)
{
    CreateStationDialog d(nullptr);
    d.show();
    fill(d, QStringLiteral("5"));
    retype(child<QLineEdit>(&d, "lineEditProject"), QStringLiteral("PlantA"));
    ASSERT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    // The new station starts as a client, so the port was hidden and not checked. Switching the
    // type shows the field, still at 0, and 0 is refused for a server.
    child<ComboBoxStationType>(&d, "comboBoxType")->setTypeStation(DescribeStation::Type::Server);
    EXPECT_TRUE(child<QSpinBox>(&d, "spinBoxIpPort")->isVisible());
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "a server on port 0";
    child<QSpinBox>(&d, "spinBoxIpPort")->setValue(40000);
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    // The leading and trailing blanks go, and the run of line breaks and blanks between the words
    // becomes one blank.
    child<QPlainTextEdit>(&d, "editNote")->setPlainText(QStringLiteral("  первая\n\n  вторая  "));
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    CDescribeOfStation* s = stored(5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TextCodecWindows1251::instance()->toUnicode(s->note), QStringLiteral("первая вторая"));
    // 40000 is above 32767, so a signed 16-bit field would read it as -25536. Keeping the low 16
    // bits gives 40000 whether the field is signed or not.
    EXPECT_EQ(unsigned(s->ipPort) & 0xFFFFu, 40000u);
    EXPECT_EQ(TextCodecWindows1251::instance()->toUnicode(s->name), QStringLiteral("Пульт 2"));
}

TEST_F(CreateStation, AnIdentifierInUseOrOutOfRangeKeepsOkDisabled)
{
    CreateStationDialog d(nullptr);
    d.show();
    fill(d, QStringLiteral("5"));
    retype(child<QLineEdit>(&d, "lineEditProject"), QStringLiteral("PlantA"));
    // The form is complete at this point, so each later refusal can come only from the identifier.
    ASSERT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    // 2 and 4 belong to stations from SetUp(); 0 and 128 lie just outside the range 1 to 127.
    for (const char* bad : {"2", "4", "0", "128"}) {
        QLineEdit* edit = child<QComboBox>(&d, "comboBoxID")->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(bad));
        EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << bad;
    }
}

TEST_F(CreateStation, AddressesFollowTheCoresRule)
{
    CreateStationDialog d(nullptr);
    d.show();
    fill(d, QStringLiteral("5"));
    retype(child<QLineEdit>(&d, "lineEditProject"), QStringLiteral("PlantA"));
    // The expected value is asked of isValidIpAddress(), so the test pins that dialog and core
    // agree, not which addresses are valid. The list has leading zeros, a missing part, a part
    // above 255 and a trailing blank.
    for (const char* address : {"127.0.0.5", "010.001.002.003", "1.2.3", "1.2.3.256", "1.2.3.4 "}) {
        retype(child<QLineEdit>(&d, "editIpAddress"), QString::fromLatin1(address));
        EXPECT_EQ(button(&d, QDialogButtonBox::Ok)->isEnabled(), isValidIpAddress(QString::fromLatin1(address)))
            << address;
    }
}

} // namespace
