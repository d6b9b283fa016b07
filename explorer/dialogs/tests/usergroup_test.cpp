// The user group dialog on the real data server.
#include "explorer/dialogs/usergroupdialog.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/model/describeusergroup.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstring>

using namespace dialogstest;

namespace {

class UserGroupDialog : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        addUserGroup(7, "Операторы");
    }
    static CDescribe* live()
    {
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfGroupUser()))
            if (static_cast<CDescribeOfGroupUser*>(r)->gid.AsValue() == 7)
                return r;
        return nullptr;
    }
    static DescribeUserGroup group() { return DescribeUserGroup(GID_UserGroup(7)); }
};

TEST_F(UserGroupDialog, RenamesAndFollowsAnotherClient)
{
    ASSERT_TRUE(group().isValid());
    PropertyUserGroupDialog d(group(), nullptr);
    d.show();
    settle();
    auto* edit = child<QLineEdit>(&d, "editName");
    EXPECT_EQ(child<QLabel>(&d, "labelGID")->text(), QStringLiteral("7"));
    EXPECT_EQ(edit->text(), QStringLiteral("Операторы"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Property user group \"Операторы\""));
    EXPECT_EQ(edit->maxLength(), 80);

    edit->clear();
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(button(&d, QDialogButtonBox::Apply)->isEnabled());
    EXPECT_TRUE(child<QWidget>(&d, "widgetWarning")->isVisible());
    retype(edit, QStringLiteral("И"));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(button(&d, QDialogButtonBox::Apply)->isEnabled());
    retype(edit, QStringLiteral("Операторы"));
    EXPECT_FALSE(d.isModifiedMark());
    EXPECT_FALSE(child<QWidget>(&d, "widgetApplyChange")->isVisible());

    retype(edit, QStringLiteral("Инженеры"));
    QTest::mouseClick(button(&d, QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_EQ(storedUserGroupName(7), QStringLiteral("Инженеры"));
    EXPECT_FALSE(d.isModifiedMark());

    ASSERT_TRUE(change(CGID_List::GetGID_ListOfGroupUser(), live()->idRecord, [](CDescribe& r) {
        std::strcpy(static_cast<CDescribeOfGroupUser&>(r).name, "Guests");
    }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return edit->text() == QStringLiteral("Guests"); }));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Property user group \"Guests\""));

    const QString longest(80, QLatin1Char('g'));
    edit->setText(longest + QStringLiteral("h"));
    EXPECT_EQ(edit->text(), longest);
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The record keeps its terminating zero in the 80 bytes: the store holds 79 of them.
    EXPECT_EQ(storedUserGroupName(7), longest.left(79));
}

} // namespace
