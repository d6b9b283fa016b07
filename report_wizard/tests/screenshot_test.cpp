// Pictures of the report wizard as a user sees it, under an X server of the test's own (Xvfb,
// ULVO_TEST_XVFB) with DejaVu fonts: the main window with a table of values, the progress window
// of a running report, the abort question over it, and the warning of an inverted interval. Each
// is saved under REPORT_IMAGE_DIR and must show more than a blank face.
#include "windowfixture.h"

#include "report_wizard/reportbuilder.h"

#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSet>

namespace {

// Saves the widget's picture; answers how many colours it holds.
int shoot(QWidget* widget, const QString& name)
{
    QDir().mkpath(QString::fromUtf8(REPORT_IMAGE_DIR));
    testsupport::pumpFor(std::chrono::milliseconds(100));
    const QImage image = widget->grab().toImage();
    image.save((QString::fromUtf8(REPORT_IMAGE_DIR) + QStringLiteral("/%1.png")).arg(name));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

TEST_F(ReportWindow, PicturesOfTheWindowTheProgressTheQuestionAndTheWarning)
{
    if (qEnvironmentVariableIsEmpty("ULVO_TEST_XVFB"))
        GTEST_SKIP() << "pictures are taken under Xvfb (ULVO_TEST_XVFB)";
    window->resize(1000, 760);
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)), 600000000);
    model()->setParameters({GID_Par(0, 1), GID_Par(0, 2), GID_Par(1, 3)});
    window->showNormal();
    window->resize(1000, 760);
    EXPECT_GT(shoot(window, QStringLiteral("mainwindow")), 20);

    Play play;
    play.hold = true;
    play.totalSteps = 10;
    window->createReport(new PlayBuilder(model(), &play, QStringLiteral("Котельная. Смена 1")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.running.load(); }));
    report::ReportTask* task = window->tasks().value(0);
    ASSERT_NE(task, nullptr);
    task->progressDialog()->setStatus(QStringLiteral("<Давление в коллекторе>. Прием данных... \\"));
    task->progressDialog()->setCommonRange(0, 3);
    task->progressDialog()->setCommonPos(1);
    task->progressDialog()->setRange(0, 100);
    task->progressDialog()->setPos(40);
    EXPECT_GT(shoot(task->progressDialog(), QStringLiteral("progress")), 20);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("[ Creating 1 reports ]")));

    int questionColours = 0;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        QMessageBox box(r.parent);
        box.setWindowTitle(r.caption);
        box.setText(r.text);
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.show();
        questionColours = shoot(&box, QStringLiteral("abortquestion"));
        return IDYES;
    });
    task->progressDialog()->abortButton()->click();
    EXPECT_GT(questionColours, 10);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return play.destroyed.load(); }));

    const CTimeUlvoRange r = model()->range();
    model()->setRange(CTimeUlvoRange(r.m_End, r.m_Begin));
    ASSERT_FALSE(view->part<QLabel>("labelWarning")->isHidden());
    EXPECT_GT(shoot(view->part<QLabel>("labelWarning"), QStringLiteral("warning")), 3);
    EXPECT_GT(shoot(window, QStringLiteral("mainwindow-warning")), 20);

    // At the level "Пользователь": the status bar says what the grey create and load actions need.
    window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(0)));
    EXPECT_GT(shoot(window, QStringLiteral("mainwindow-user-level")), 20);
    window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(4)));

    // A table too large, refused in Russian as the message box shows it (plain text).
    model()->setRange(r);
    model()->setPeriod(100000);
    model()->setRange(CTimeUlvoRange(CTimeUlvo(0), CTimeUlvo(30 * 864000000000LL)));
    const QString refusal = report::ReportBuilder::refusal(model());
    ASSERT_FALSE(refusal.isEmpty());
    QMessageBox refused(QMessageBox::Warning, QStringLiteral("ReportComposer"), refusal, QMessageBox::Ok);
    refused.setTextFormat(Qt::PlainText);
    refused.show();
    EXPECT_GT(shoot(&refused, QStringLiteral("refusal")), 3);
}
