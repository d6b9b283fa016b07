// The small widgets, the about box, the glass overlay, the header view and the status bar, driven
// offscreen.
#include "widgets/small/aboutbox.h"
#include "widgets/small/customstatusbar.h"
#include "widgets/small/glasswidget.h"
#include "widgets/small/horizontalheaderview.h"
#include "widgets/small/messageboxtimeout.h"
#include "widgets/small/opacityanimation.h"
#include "widgets/small/progressdialog.h"
#include "widgets/small/qprogressindicator.h"
#include "widgets/tests/widgettesting.h"

#include <QCheckBox>
#include <QFrame>
#include <QMap>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace widgettest;

namespace {

class SmallWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

// Runs `action` on the first modal MessageBoxTimeout that shows up.
void onBox(const std::function<void(MessageBoxTimeout*)>& action)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageBoxTimeout*>(w); box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                action(box);
                return;
            }
    });
    poll->start(10);
}

// Pixels of `img` for which `test` holds.
int countPixels(const QImage& img, const std::function<bool(QColor)>& test)
{
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (test(QColor::fromRgba(argb.pixel(x, y))))
                ++n;
    return n;
}

bool isRed(QColor c) { return c.alpha() > 200 && c.red() > 170 && c.green() < 90 && c.blue() < 90; }
bool isBlue(QColor c) { return c.alpha() > 200 && c.blue() > 170 && c.red() < 120; }
bool isPaper(QColor c) { return c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 220; }
bool isDark(QColor c) { return c.alpha() > 200 && c.red() < 80 && c.green() < 80 && c.blue() < 90; }

// The mean row of the pixels for which `test` holds.
double meanRow(const QImage& img, const std::function<bool(QColor)>& test)
{
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (test(QColor::fromRgba(argb.pixel(x, y)))) {
                sum += y;
                ++n;
            }
    return n ? sum / n : -1;
}

// What a field of the status bar shows: its picture label as drawn on the screen.
QImage fieldPicture(QFrame* field)
{
    for (QLabel* label : field->findChildren<QLabel*>())
        if (label->pixmap() && !label->pixmap()->isNull())
            return label->grab().toImage();
    return QImage();
}

} // namespace

TEST_F(SmallWidgetsTest, QuestionCountsDownOnTheDefaultButtonThenAnswersIt)
{
    QStringList seen;
    onBox([&seen](MessageBoxTimeout* box) {
        auto* watch = new QTimer(box);
        QObject::connect(watch, &QTimer::timeout, [box, &seen] {
            const QString text = box->defaultButton()->text();
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        });
        watch->start(5);
    });
    const auto answer = MessageBoxTimeout::question(nullptr, QStringLiteral("Q"), QStringLiteral("Go?"), 3,
                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    EXPECT_EQ(answer, QMessageBox::No);
    const QString no = seen.value(0);
    ASSERT_FALSE(no.contains('(')) << seen.join('|').toStdString();
    QStringList counts;
    for (const QString& text : seen.mid(1))
        counts << text.mid(no.size());
    EXPECT_EQ(counts, (QStringList{" (3)", " (2)", " (1)", " (0)"})) << seen.join('|').toStdString();
}

TEST_F(SmallWidgetsTest, TheDefaultButtonFollowsTheRules)
{
    struct Case {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton given;
        QMessageBox::StandardButton expected; // NoButton: none, so no countdown
    };
    const Case cases[] = {
        {QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::Ok}, // outside the set
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, QMessageBox::NoButton},
    };
    for (const Case& c : cases) {
        MessageBoxTimeout box(nullptr, QMessageBox::Information, "T", "x", c.buttons, c.given, 1);
        const QPushButton* def = box.defaultButton();
        EXPECT_EQ(def ? box.standardButton(const_cast<QPushButton*>(def)) : QMessageBox::NoButton, c.expected);
        box.show();
        auto* timer = box.findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->isActive(), c.expected != QMessageBox::NoButton);
        box.hide();
    }
}

TEST_F(SmallWidgetsTest, OkOnlyInformationAnswersOkAndStoppingTheCountRestoresTheText)
{
    EXPECT_EQ(MessageBoxTimeout::information(nullptr, "I", "done", 0), QMessageBox::Ok);

    MessageBoxTimeout box(nullptr, QMessageBox::Warning, "W", "x", QMessageBox::Ok, QMessageBox::Ok, 30);
    box.show();
    const QString plain = box.defaultButton()->text();
    ASSERT_TRUE(waitFor([&] { return box.defaultButton()->text() != plain; }));
    box.stopCountdown();
    EXPECT_EQ(box.defaultButton()->text(), plain);
    EXPECT_FALSE(box.findChild<QTimer*>()->isActive());
}

TEST_F(SmallWidgetsTest, ProgressDialogWithoutParentIsModalCentredAndDeafToEscape)
{
    ProgressDialog dialog("Export", "%v / %m (%p%)", nullptr, true);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog.isVisible());
    dialog.setRange(0, 10);
    dialog.setValue(5);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    serveFor(50);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.wasCanceled());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(SmallWidgetsTest, StoppedIndicatorPaintsNothingAndSpinsWhenStarted)
{
    QProgressIndicator indicator;
    indicator.resize(48, 48);
    auto opaquePixels = [&] {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        indicator.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int n = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                n += qAlpha(image.pixel(x, y)) != 0;
        return n;
    };
    EXPECT_EQ(opaquePixels(), 0);
    indicator.setDisplayedWhenStopped(true);
    EXPECT_GT(opaquePixels(), 0);
    indicator.setDisplayedWhenStopped(false);
    indicator.startAnimation();
    EXPECT_TRUE(indicator.isAnimated());
    indicator.setAnimationDelay(5);
    ASSERT_TRUE(waitFor([&] { return indicator.angle() == 90; }));
    indicator.stopAnimation();
    EXPECT_FALSE(indicator.isAnimated());
    EXPECT_EQ(indicator.sizeHint(), QSize(20, 20));
    EXPECT_EQ(indicator.heightForWidth(33), 33);
}

TEST_F(SmallWidgetsTest, StoppingDuringFadeInFadesInFullyThenOutToZero)
{
    QWidget widget;
    widget.show();
    auto* animation = new OpacityAnimation(&widget);
    qreal highest = 0;
    QObject::connect(animation, &QVariantAnimation::valueChanged,
                     [&](const QVariant& v) { highest = qMax(highest, v.toReal()); });
    bool backward = false;
    QObject::connect(animation, &QAbstractAnimation::directionChanged,
                     [&](QAbstractAnimation::Direction d) { backward = backward || d == QAbstractAnimation::Backward; });
    animation->start();
    ASSERT_TRUE(waitFor([&] { return animation->currentTime() > 0; }));
    animation->stop();
    ASSERT_TRUE(waitFor([&] { return backward && animation->state() == QAbstractAnimation::Stopped; }));
    EXPECT_DOUBLE_EQ(highest, 1.0);
    EXPECT_DOUBLE_EQ(animation->effect()->opacity(), 0.0);
}

TEST_F(SmallWidgetsTest, DeletingTheWidgetMidPulseTakesTheAnimationAlong)
{
    auto* widget = new QWidget;
    widget->show();
    QPointer<OpacityAnimation> animation = new OpacityAnimation(widget);
    animation->start();
    ASSERT_TRUE(waitFor([&] { return animation->currentTime() > 0; }));
    delete widget;
    EXPECT_TRUE(animation.isNull());
    serveFor(50);
}

TEST_F(SmallWidgetsTest, BuildNumberIsTheLastTwoPartsOfAFourPartVersion)
{
    const std::pair<const char*, const char*> cases[] = {
        {"4.2.118.310", "118.310"}, {"1.2.3", "1.2.3"}, {"", ""}, {"7", "7"}};
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(buildVersionFromFileVersion(QString::fromUtf8(version)), QString::fromUtf8(expected)) << version;
}

TEST_F(SmallWidgetsTest, AboutTitleAndBodyAreNeutralWithoutSettings)
{
    QCoreApplication::setApplicationName("widgets_tests");
    EXPECT_EQ(aboutSystemTitle(QString(), QString()), QStringLiteral("О системе widgets_tests"));
    EXPECT_EQ(aboutSystemTitle("Тывела", "Обозреватель"), QStringLiteral("О системе Тывела. Обозреватель"));
    const QString empty = aboutSystemText(QString(), QString());
    EXPECT_TRUE(empty.startsWith(QStringLiteral("<b>widgets_tests. </b>"))) << empty.toStdString();
    EXPECT_TRUE(empty.contains(QStringLiteral("<br>Сборка <b>")));
    EXPECT_TRUE(empty.contains(QStringLiteral("Дата сборки ")));
    EXPECT_FALSE(empty.contains(QStringLiteral("почтовый ящик")));
    EXPECT_FALSE(empty.contains(QStringLiteral("<hr>")));
    const QString info = aboutSystemText("Tool", "<i>cpu</i>");
    EXPECT_TRUE(info.endsWith(QStringLiteral("<br><hr><b>Системная информация:</b><i>cpu</i>")));
}

TEST_F(SmallWidgetsTest, GlassOverlayCoversFollowsAndKeepsTheFocus)
{
    QWidget parent;
    parent.resize(400, 300);
    auto* edit = new QLineEdit(&parent);
    parent.show();
    QApplication::setActiveWindow(&parent);
    GlassWidget glass(templateGlassCaption("Busy"), templateGlassMessage("Loading", "a detail"), &parent);
    EXPECT_EQ(glass.geometry(), QRect(0, 0, 400, 300));
    EXPECT_TRUE(glass.busyIndicatorVisible());
    EXPECT_TRUE(glass.caption().contains("<b>Busy</b>"));
    ASSERT_TRUE(waitFor([&] { return glass.hasFocus(); }));

    QTest::mouseClick(edit, Qt::LeftButton);
    QEvent update(QEvent::UpdateRequest);
    QApplication::sendEvent(&parent, &update);
    QTest::keyClick(&parent, Qt::Key_A);
    EXPECT_TRUE(glass.hasFocus());
    EXPECT_TRUE(edit->text().isEmpty());

    const int before = glass.snapshotCount();
    parent.resize(500, 350);
    ASSERT_TRUE(waitFor([&] { return glass.size() == QSize(500, 350); }));
    EXPECT_EQ(glass.snapshotCount(), before + 1);

    glass.setCaption("Only a caption");
    EXPECT_TRUE(glass.message().isEmpty());
    EXPECT_TRUE(glass.busyIndicatorVisible());
    glass.setSubMessage("sub");
    EXPECT_EQ(glass.subMessage(), "sub");
    glass.setCaption(QString(), QString());
    EXPECT_FALSE(glass.busyIndicatorVisible());
    EXPECT_TRUE(glass.subMessage().isEmpty());
}

TEST_F(SmallWidgetsTest, DeletingTheOverlayInsideItsOwnFadeIsSafe)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto* glass = new GlassWidget(&parent);
    QPointer<GlassWidget> guard(glass);
    QTimer::singleShot(100, glass, [glass] { delete glass; });
    glass->setCaption("A long caption", "and a message"); // fades in for 500 ms
    EXPECT_TRUE(guard.isNull());
}

TEST_F(SmallWidgetsTest, HeaderMenuHidesColumnsButNeverTheLastOne)
{
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"Name", "Value"});
    QTableView view;
    auto* header = new HorizontalHeaderView(&view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    EXPECT_TRUE(header->hiddenSection().isEmpty());

    auto* own = new QMenu;
    own->addAction("Mine");
    header->setSectionContextMenu(0, own);

    // Opens the menu of section 0 and runs `inMenu` on it, then closes it.
    auto openMenu = [&](const std::function<void(QMenu*)>& inMenu) {
        QMetaObject::Connection c = QObject::connect(header, &HorizontalHeaderView::sectionMenuShown,
                                                     [&](QMenu* menu, int) {
                                                         QTimer::singleShot(0, menu, [menu, &inMenu] {
                                                             inMenu(menu);
                                                             menu->close();
                                                         });
                                                     });
        emit header->customContextMenuRequested(header->sectionRect(0).center());
        QObject::disconnect(c);
    };
    auto boxes = [](QMenu* menu) { return menu->findChildren<QCheckBox*>(); };

    header->setSortIndicator(0, Qt::AscendingOrder);
    openMenu([&](QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                texts << a->text();
        EXPECT_EQ(texts, (QStringList{"Mine", "Sort descending", "Adjust width", "Columns"}));
        auto list = boxes(menu);
        ASSERT_EQ(list.size(), 2);
        list[1]->setChecked(false); // hides "Value"
        EXPECT_FALSE(list[0]->isEnabled());
        list[0]->setChecked(false); // the last one: refused
        EXPECT_TRUE(list[0]->isChecked());
    });
    EXPECT_EQ(header->hiddenSection(), QSet<int>{1});

    header->setSectionContextMenu(0, nullptr);
    QPointer<QMenu> gone(own);
    ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
}

TEST_F(SmallWidgetsTest, TheStatusBarFieldsShowADiskAClockAndACalendar)
{
    QWidget window;
    auto* bar = new CustomStatusBar(&window);
    window.resize(800, 40);
    bar->resize(800, bar->sizeHint().height());
    window.show();
    bar->showSave();
    ASSERT_FALSE(bar->autosaveField()->isHidden());
    QApplication::processEvents(); // the fields laid out
    // Each field shows its picture at full size (the label may be taller than the picture).
    const auto fits = [](const QImage& img) { return img.width() >= 16 && img.height() >= 16; };
    const QImage disk = fieldPicture(bar->autosaveField());
    ASSERT_TRUE(fits(disk)) << "the autosave field has a picture";
    EXPECT_GT(countPixels(disk, isRed), 40) << "a red disk";
    EXPECT_GT(countPixels(disk, isPaper), 10) << "with its white label";
    const QImage clock = fieldPicture(bar->timeField());
    ASSERT_TRUE(fits(clock));
    EXPECT_GT(countPixels(clock, isPaper), 60) << "a clock face";
    EXPECT_GT(countPixels(clock, isDark), 4) << "with hands";
    const QImage calendar = fieldPicture(bar->dateField());
    ASSERT_TRUE(fits(calendar));
    EXPECT_GT(countPixels(calendar, isRed), 15) << "a calendar's red band";
    EXPECT_GT(countPixels(calendar, isPaper), 20) << "and its sheet of days";
    EXPECT_LT(meanRow(calendar, isRed), meanRow(calendar, isPaper)) << "the band at the top";
    bar->hideSave();
}

TEST_F(SmallWidgetsTest, TheHeaderMenuSortCommandsHavePictures)
{
    QStandardItemModel model(2, 2);
    QTableView view;
    auto* header = new HorizontalHeaderView(&view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    view.show();
    QMap<QString, QImage> seen;
    QMetaObject::Connection c = QObject::connect(header, &HorizontalHeaderView::sectionMenuShown, [&](QMenu* menu, int) {
        QTimer::singleShot(0, menu, [menu, &seen] {
            for (QAction* a : menu->actions())
                if (a->isVisible() && a->text().startsWith("Sort"))
                    seen[a->text()] = a->icon().pixmap(16, 16).toImage();
            menu->close();
        });
    });
    header->setSortIndicator(0, Qt::AscendingOrder);
    emit header->customContextMenuRequested(header->sectionRect(0).center());
    header->setSortIndicator(0, Qt::DescendingOrder);
    emit header->customContextMenuRequested(header->sectionRect(0).center());
    QObject::disconnect(c);
    ASSERT_EQ(seen.keys(), (QStringList{"Sort ascending", "Sort descending"}));
    for (const QString& name : seen.keys()) {
        const QImage& img = seen[name];
        ASSERT_FALSE(img.isNull()) << name.toStdString();
        EXPECT_GT(countPixels(img, isBlue), 20) << name.toStdString() << ": bars";
    }
    // Ascending: the bars grow downwards; descending: they shrink.
    const auto barWidth = [](const QImage& img, int y) { return countPixels(img.copy(6, y, 10, 1), isBlue); };
    EXPECT_LT(barWidth(seen["Sort ascending"], 2), barWidth(seen["Sort ascending"], 12));
    EXPECT_GT(barWidth(seen["Sort descending"], 2), barWidth(seen["Sort descending"], 12));
}

TEST_F(SmallWidgetsTest, StatusBarShowsWaitingTheClockAndAPulsingDisk)
{
    QWidget window;
    auto* bar = new CustomStatusBar(&window);
    window.show();
    EXPECT_EQ(bar->currentMessage(), "Waiting");
    EXPECT_TRUE(bar->autosaveField()->isHidden());
    bar->refreshClock();
    EXPECT_TRUE(QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d$").match(bar->timeLabel()->text()).hasMatch())
        << bar->timeLabel()->text().toStdString();
    EXPECT_TRUE(bar->timeField()->toolTip().contains("System time:"));
    EXPECT_TRUE(bar->dateField()->toolTip().contains("<b>" + bar->dateLabel()->text() + "</b>"));

    bar->hideSave(); // nothing running: nothing changes
    EXPECT_TRUE(bar->autosaveField()->isHidden());
    bar->showSave();
    EXPECT_FALSE(bar->autosaveField()->isHidden());
    bar->hideSave(50);
    bar->hideSave(60);
    ASSERT_TRUE(waitFor([&] { return bar->autosaveField()->isHidden(); }));
    EXPECT_DOUBLE_EQ(bar->autosaveAnimation()->effect()->opacity(), 0.0);
}
