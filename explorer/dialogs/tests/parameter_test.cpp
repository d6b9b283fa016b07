// The parameter creation dialog on the real data server: the identifier typed by hand (commas and
// Russian point keys made points, two 16-bit parts) or left to the system, the types of a scope,
// and the record appended as another client sees it.
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/types/stringconvert.h"
#include "explorer/controls/comboboxes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace dialogstest;

namespace {

// Fixture with folder 3 as a place for a new parameter. stored() reads the record from the
// server's side, so a test compares what was really appended and not the dialog's own copy.
class CreateParameter : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        addFolder(3, -1, "Насосы");
    }
    // Searches the store's list of parameters by record id and gives null when none matches. The
    // pointer still belongs to the store. The cast holds because this list has parameters in it.
    static CDescribeOfParameter* stored(std::uint32_t id)
    {
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfParameter()))
            if (r->idRecord == id)
                return static_cast<CDescribeOfParameter*>(r);
        return nullptr;
    }
};

// One row of the table: the keys typed, the text the edit must then show, and whether it makes a
// complete identifier. The texts are UTF-8, as some rows hold Cyrillic letters.
struct Typed {
    const char* typed;
    const char* shown;
    bool good;
};

class ParameterIdentifiers : public CreateParameter, public ::testing::WithParamInterface<Typed> {};

TEST_P(ParameterIdentifiers, AreNormalisedAndChecked)
{
    // The name is already filled in, so OK depends on the identifier alone.
    CreateParameterDialog d(QStringLiteral("P"), GID_Folder(), 15, nullptr);
    d.show();
    // While the system chooses the identifier the edit is disabled, so the box has to be cleared
    // before typing.
    child<QCheckBox>(&d, "checkBoxGidDefineSystem")->setChecked(false);
    auto* edit = child<QLineEdit>(&d, "editGID");
    EXPECT_TRUE(edit->isEnabled());
    retype(edit, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(edit->text(), QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(button(&d, QDialogButtonBox::Ok)->isEnabled(), GetParam().good);
    // A style sheet is the edit's mark for a bad identifier, so an empty one goes together with an
    // enabled OK.
    EXPECT_EQ(edit->styleSheet().isEmpty(), GetParam().good);
}

// Each part must fit 16 bits: 65535 passes in both places, 65536 fails in the first and 99999 in
// the second. A bad number stays in the edit as typed and only blocks OK, just like the empty text
// and the lone 12.
INSTANTIATE_TEST_SUITE_P(Typed, ParameterIdentifiers,
                         ::testing::Values(Typed{"12,5", "12.5", true}, Typed{"12ю5", "12.5", true},
                                           Typed{"12б5", "12.5", true}, Typed{"7.3", "7.3", true},
                                           Typed{"", "", false}, Typed{"12", "12", false},
                                           Typed{"65535.65535", "65535.65535", true},
                                           Typed{"65536.1", "65536.1", false}, Typed{"1.99999", "1.99999", false}));

TEST_F(CreateParameter, ANameArgumentOpensWithOkAndTheSystemChoosesTheIdentifier)
{
    CreateParameterDialog d(QStringLiteral("Давление"), GID_Folder(3), 15, nullptr);
    d.show();
    EXPECT_TRUE(child<QCheckBox>(&d, "checkBoxGidDefineSystem")->isChecked());
    EXPECT_FALSE(child<QLineEdit>(&d, "editGID")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&d, "editShortName")->text(), QStringLiteral("Давление"));
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->maxLength(), 256);
    EXPECT_EQ(child<QLineEdit>(&d, "editShortName")->maxLength(), 60);
    ASSERT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    child<ComboBoxParameterType>(&d, "comboBoxType")->setTypeParameter(DescribeParameter::Type::Analog);
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.describe().isValid());
    // The id from the dialog's handle leads to the stored record, which the checks below read
    // field by field.
    CDescribeOfParameter* s = stored(d.describe().idRecord());
    ASSERT_NE(s, nullptr);
    // The record keeps its name as Windows-1251 bytes, so it is decoded before the comparison.
    EXPECT_EQ(TextCodecWindows1251::instance()->toUnicode(s->name), QStringLiteral("Давление"));
    EXPECT_EQ(s->type, unsigned(CDescribeOfParameter::TypeAnalog));
    EXPECT_EQ(std::uint32_t(s->gidFolder.AsValue()), 3u);
    EXPECT_TRUE(s->isEnableWork());
    EXPECT_FALSE(s->gid.IsEmpty()) << "the system gave it an identifier";
}

// The long and the short name are both required, so OK is checked again after each is filled. The
// second dialog differs in its scope argument, which leaves a single type to choose.
TEST_F(CreateParameter, EmptyNamesDisableOkAndTheOutflowScopeHidesItsRow)
{
    CreateParameterDialog d(QString(), GID_Folder(), 15, nullptr);
    d.show();
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(&d, "editName")->styleSheet().isEmpty());
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("x"));
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "the short name is empty";
    retype(child<QLineEdit>(&d, "editShortName"), QStringLiteral("x"));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());

    CreateParameterDialog outflow(QStringLiteral("Сток"), GID_Folder(), 4, nullptr);
    // Shown before the last check, because isVisible() is false for any child of a window that is
    // not shown, and the check would then prove nothing.
    outflow.show();
    auto* types = child<ComboBoxParameterType>(&outflow, "comboBoxType");
    EXPECT_EQ(types->count(), 1);
    EXPECT_TRUE(types->isOutflow());
    EXPECT_FALSE(child<QLabel>(&outflow, "labelOutflow")->isVisible());
}

} // namespace
