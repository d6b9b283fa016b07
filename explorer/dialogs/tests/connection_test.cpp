// The connection dialogs on the real data server: the form and its counters, addresses typed
// with commas or Russian keys, ports above 32767 kept as stored, the restart, and the creation of
// connections.
#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/lists/describeconnectionlist.h"
#include "core/types/stringconvert.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/tables/describeviews.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <memory>

using namespace dialogstest;

namespace {

// Drives the connection property and creation dialogs with simulated typing and clicks, then
// judges them by what the store holds, not by what the form shows. The fixture adds one connection
// in SetUp() and keeps its record id in m_id, which open() uses to find the handle for a property
// dialog. storedConnection() reads a record by id into this plain snapshot, so a test can compare
// fields after Apply or Ok. The creation tests take the id from the dialog's describe() instead.
struct Stored {
    bool found = false;
    QString name, address;
    unsigned port = 0;
    bool work = false;
    std::uint32_t gid = 0;
};

// An id that matches no record gives the default snapshot with found false, so a test that
// compares only other fields sees an empty name and port 0 rather than an error.
Stored storedConnection(DWORD id)
{
    Stored out;
    for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfRegistrator())) {
        if (r->idRecord != id)
            continue;
        auto* c = static_cast<CDescribeOfComputer*>(r);
        out.found = true;
        // The record holds the name as Windows-1251 bytes; it must be decoded before it can equal
        // a Cyrillic literal.
        out.name = TextCodecWindows1251::instance()->toUnicode(c->name);
        out.address = QString::fromLatin1(c->ipAddress);
        // The mask drops sign extension: a field that reads as -15536 becomes 0xFFFFC350 as a
        // 32-bit unsigned, and its low 16 bits are 0xC350, which is 50000.
        out.port = unsigned(c->ipPort) & 0xFFFFu;
        out.work = c->isEnableWork();
        out.gid = c->gid;
    }
    return out;
}

class ConnectionDialogs : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        // A failed ASSERT in the base SetUp() leaves only that function, so this one has to check
        // before it builds on the base state.
        if (HasFatalFailure())
            return;
        auto* live = addCountedLink();
        ASSERT_NE(live, nullptr);
        m_id = live->idRecord;
    }
    // The caller owns the dialog, and the widget pointers taken from it with child() die with it.
    std::unique_ptr<PropertyConnectionDialog> open() const
    {
        DescribeConnection handle;
        for (const DescribeConnection& c : DescribeConnectionList().toList())
            if (c.idRecord() == m_id)
                handle = c;
        // A fatal ASSERT needs a void function, so a missing record is reported here and the
        // dialog is still built.
        EXPECT_TRUE(handle.isValid());
        auto d = std::make_unique<PropertyConnectionDialog>(handle, nullptr);
        d->show();
        settle();
        return d;
    }

    DWORD m_id = 0;
};

// The first Apply changes just the name, so a stored port of 50000 shows that the untouched value
// passed through the spin box and back. 65535 is then written as the top of the range, while 0 is
// tested for an enabled Apply and not applied.
TEST_F(ConnectionDialogs, AHighPortSurvivesOpenAndApplyUnchanged)
{
    auto d = open();
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Линия 7"));
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    const Stored s = storedConnection(m_id);
    EXPECT_EQ(s.name, QStringLiteral("Линия 7"));
    EXPECT_EQ(s.port, 50000u);
    child<QSpinBox>(d.get(), "spinBoxIpPort")->setValue(65535);
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_EQ(storedConnection(m_id).port, 65535u);
    child<QSpinBox>(d.get(), "spinBoxIpPort")->setValue(0);
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Apply)->isEnabled()) << "port 0 is accepted";
}

// A row of the address table: the UTF-8 text typed, the text the field must then show, and whether
// Ok is enabled for it.
struct Typed {
    const char* typed;
    const char* shown;
    bool good;
};

class ConnectionAddresses : public ConnectionDialogs, public ::testing::WithParamInterface<Typed> {};

TEST_P(ConnectionAddresses, AreNormalisedAndChecked)
{
    const Typed t = GetParam();
    auto d = open();
    auto* edit = child<QLineEdit>(d.get(), "editIpAddress");
    retype(edit, QString::fromUtf8(t.typed));
    EXPECT_EQ(edit->text(), QString::fromUtf8(t.shown));
    EXPECT_EQ(button(d.get(), QDialogButtonBox::Ok)->isEnabled(), t.good);
    EXPECT_EQ(child<QWidget>(d.get(), "widgetWarning")->isVisible(), !t.good);
    // The mark is expected for the rejected rows too: it follows the edit, not the validity.
    EXPECT_TRUE(d->isModifiedMark());
}

INSTANTIATE_TEST_SUITE_P(Typed, ConnectionAddresses,
                         ::testing::Values(Typed{"127,0,0,8", "127.0.0.8", true}, Typed{"127ю0б0ю9", "127.0.0.9", true},
                                           Typed{"12,5", "12.5", false}, Typed{"12ю5", "12.5", false},
                                           Typed{"10.0.0.256", "10.0.0.256", false},
                                           Typed{"10.0.0", "10.0.0", false}, Typed{"", "", false}));

TEST_F(ConnectionDialogs, ARestartWritesWorkOffThenOn)
{
    // Both bits are set before the dialog opens, as the restart button has to be enabled for the
    // click to count.
    ASSERT_TRUE(change(CGID_List::GetGID_ListOfRegistrator(), m_id, [](CDescribe& r) {
        r.status |= CDescribe::StatusWork | CDescribe::StatusEnableWork;
    }));
    auto d = open();
    QToolButton* restart = child<DescribeStatusWidget>(d.get(), "widgetDescribeStatus")->restartButton();
    ASSERT_TRUE(restart->isEnabled());
    QTest::mouseClick(restart, Qt::LeftButton);
    // Checked before events are pumped, because the switch back on arrives while pumpUntil() runs.
    EXPECT_FALSE(storedConnection(m_id).work);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return storedConnection(m_id).work; }));
    EXPECT_EQ(storedConnection(m_id).port, 50000u);
}

// ---- creation

TEST_F(ConnectionDialogs, ANewConnectionIsAppendedWithWorkDisabled)
{
    CreateConnectDialog d(nullptr);
    d.show();
    EXPECT_EQ(child<QSpinBox>(&d, "spinBoxIpPort")->value(), 1000);
    auto* ok = button(&d, QDialogButtonBox::Ok);
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Склад"));
    retype(child<QLineEdit>(&d, "editIpAddress"), QStringLiteral("127.0.0.20"));
    EXPECT_FALSE(ok->isEnabled()) << "no identifier yet";
    EXPECT_FALSE(child<QComboBox>(&d, "comboBoxID")->styleSheet().isEmpty());
    QLineEdit* id = child<QComboBox>(&d, "comboBoxID")->lineEdit();
    // Name and address are already good here, so the identifier alone decides the state of Ok.
    QTest::keyClicks(id, QStringLiteral("0"));
    EXPECT_FALSE(ok->isEnabled()) << "0 names no station";
    id->clear();
    QTest::keyClicks(id, QStringLiteral("7"));
    EXPECT_TRUE(ok->isEnabled()) << "an identifier in use is the data server's to refuse";
    child<QSpinBox>(&d, "spinBoxIpPort")->setValue(40000);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.describe().isValid());
    const Stored s = storedConnection(d.describe().idRecord());
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.name, QStringLiteral("Склад"));
    EXPECT_EQ(s.address, QStringLiteral("127.0.0.20"));
    EXPECT_EQ(s.port, 40000u);
    EXPECT_EQ(s.gid, 7u);
    EXPECT_FALSE(s.work);
}

// Identifier and name are filled first, so the address is the one field that can hold Ok back. The
// good address at the end proves that the form could be accepted.
TEST_F(ConnectionDialogs, BadAddressesKeepOkDisabled)
{
    CreateConnectDialog d(nullptr);
    d.show();
    QTest::keyClicks(child<QComboBox>(&d, "comboBoxID")->lineEdit(), QStringLiteral("9"));
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("x"));
    for (const char* bad : {"1.2.3.256", "1.2.3", "1.2.3.4.5", "a.b.c.d", ""}) {
        retype(child<QLineEdit>(&d, "editIpAddress"), QString::fromLatin1(bad));
        EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << bad;
    }
    retype(child<QLineEdit>(&d, "editIpAddress"), QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
}

} // namespace
