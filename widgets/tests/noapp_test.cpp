// Without a QApplication (services, device hosts): nothing is shown and the callers get their
// answers at once.
#include "widgets/datetime/datetimedialogs.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(WithoutApplicationTest, GetDateTimeAnswersNotOkAndTheTimeUnchanged)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const CTimeUlvo time(133000000000000000LL);
    for (auto kind : {WTL::CDialogChooseDateTimeBase::ChooseDate, WTL::CDialogChooseDateTimeBase::ChooseTime,
                      WTL::CDialogChooseDateTimeBase::Choose(3)}) {
        bool ok = true;
        EXPECT_EQ(LONGLONG{WTL::CDialogChooseDateTimeBase::getDateTime(time, kind, &ok).m_Ticks}, LONGLONG{time.m_Ticks});
        EXPECT_FALSE(ok);
    }
    WTL::CDialogChooseDateTime dialog(time);
    EXPECT_FALSE(dialog.DoModal());
    EXPECT_EQ(LONGLONG{dialog.m_time.m_Ticks}, LONGLONG{time.m_Ticks});
}
