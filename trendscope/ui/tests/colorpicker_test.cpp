// The colour choosers: colour texts and samples, the popup's thirteen bars and their marks, the
// choice by mouse, keyboard and the colour dialog (answered by the dialog sink, its custom
// colours kept in the project's registry settings), and the two front ends.
#include "../../model/tests/fixture.h"

#include "core/plugin/applicationconfig.h"
#include "platform/ui/dialogs.h"
#include "platform/winreg/regsettings.h"
#include "trendscope/ui/colorpicker.h"

#include <QColorDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace trendscope;

namespace {

// Gives each test its own application settings and keeps two things from leaking between tests:
// Qt's custom colours, which are shared by the whole process, and the project's stored copy of
// them in the registry.
class ColorPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::app();
        setApplicationConfig(&settings);
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            savedCustom.append(QColorDialog::customColor(i));
        // Removed before the test as well as after it, so that an array left by a run that never
        // reached TearDown() cannot be read as this test's data.
        win::openRegistrySettings(getPathRegistryProject())->remove(QStringLiteral("userColorDialog"));
    }
    void TearDown() override
    {
        // The sink may hold references to local variables of the test body, which are gone by now,
        // so it is dropped first.
        win::setDialogSink({});
        for (int i = 0; i < savedCustom.size(); ++i)
            QColorDialog::setCustomColor(i, savedCustom.at(i));
        win::openRegistrySettings(getPathRegistryProject())->remove(QStringLiteral("userColorDialog"));
        // Comes last because the registry path above is still asked for with the settings
        // installed, and must not be left out because the settings die with this fixture.
        setApplicationConfig(nullptr);
    }
    // Counts the marked bars by adding up booleans; the tests use it to show that at most one bar
    // carries the mark.
    static int marked(const ColorPickerPopup& p)
    {
        int n = 0;
        for (ColorPickerItem* item : p.colorItems())
            n += item->isMarked();
        return n;
    }

    ApplicationConfig settings;
    QList<QColor> savedCustom;
};

TEST_F(ColorPickerTest, ColourTextsAndSamples)
{
    // The three forms depend on alpha: 128 is written out as RGBA, full opacity drops the alpha,
    // and 0 gives a single word whatever the other three values are.
    EXPECT_EQ(colorToString(QColor(255, 0, 0, 128)), QStringLiteral("RGBA(255, 0, 0, 128)"));
    EXPECT_EQ(colorToString(QColor(0, 128, 0)), QStringLiteral("RGB(0, 128, 0)"));
    EXPECT_EQ(colorToString(QColor(10, 20, 30, 0)), QStringLiteral("transparent"));

    // The sample is expected to take its size from this background picture.
    const QImage ground = QPixmap(QStringLiteral(":/Resources/transparent.png")).toImage();
    const QImage opaque = colorSample(QColor(0, 0, 255)).toImage();
    ASSERT_FALSE(ground.isNull());
    EXPECT_EQ(opaque.size(), ground.size());
    // The centre is read for the colour because the outermost pixels belong to the frame.
    EXPECT_EQ(opaque.pixelColor(opaque.width() / 2, opaque.height() / 2), QColor(0, 0, 255));
    EXPECT_EQ(opaque.pixelColor(0, 0), QColor(Qt::gray)) << "the grey frame";
    // A translucent colour lets the chess board show through: two cells differ.
    const QImage glass = colorSample(QColor(255, 0, 0, 100)).toImage();
    EXPECT_NE(glass.pixel(5, 5), glass.pixel(9, 5));
}

TEST_F(ColorPickerTest, ThirteenBarsInOneColumnWithNamesAndMarks)
{
    // An assertion rather than an expectation, because the loop and the fixed indexes below would
    // run past a shorter table.
    ASSERT_EQ(pickerColors().size(), 13);
    QWidget parent;
    ColorPickerPopup popup(pickerColors(), &parent);
    ASSERT_EQ(popup.colorItems().size(), 13);
    for (int i = 0; i < 13; ++i) {
        ColorPickerItem* item = popup.colorItems().at(i);
        EXPECT_EQ(item->color(), pickerColors().at(i).color) << i;
        EXPECT_EQ(item->size(), QSize(230, 22));
    }
    EXPECT_EQ(popup.colorItems().at(0)->toolTip(), QStringLiteral("<b>Синий</b><br>RGB(0, 0, 255)"));
    EXPECT_EQ(pickerColors().at(2).name, QStringLiteral("Зелёный"));
    EXPECT_EQ(pickerColors().at(3).name, QStringLiteral("Желтый"));
    EXPECT_EQ(popup.currentColor(), QColor(0, 0, 255)) << "the first colour added is the current one";

    // A translucent colour marks the item of its opaque form.
    popup.markColor(QColor(255, 0, 0, 40));
    // The mark ignores alpha: the colour went in with alpha 40, and the current colour comes back
    // as the table's opaque red.
    EXPECT_EQ(popup.currentColor(), QColor(255, 0, 0));
    EXPECT_EQ(marked(popup), 1);
    EXPECT_TRUE(popup.itemByColor(QColor(255, 0, 0))->isMarked());
    // A colour already there adds nothing and marks the present item.
    popup.addColorItem(QColor(0, 128, 0), QStringLiteral("again"));
    // The mark moves from red to the existing green bar, so adding a known colour acts like
    // choosing it for marking.
    EXPECT_EQ(popup.colorItems().size(), 13);
    EXPECT_TRUE(popup.itemByColor(QColor(0, 128, 0))->isMarked());
    EXPECT_FALSE(popup.itemByColor(QColor(255, 0, 0))->isMarked());
    // A colour outside the table gives null, so callers must test the result.
    EXPECT_EQ(popup.itemByColor(QColor(1, 2, 3)), nullptr);
}

TEST_F(ColorPickerTest, MouseAndKeyboardChooseOnceAndTheNextShowingMarksTheChoice)
{
    // Follows one popup through several choices, so the signal counts are cumulative: the click
    // makes 1, Return makes 2 and Down on the last bar makes 3.
    QWidget parent;
    ColorPickerPopup popup(pickerColors(), &parent);
    popup.markColor(Qt::black);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    EXPECT_EQ(marked(popup), 0) << "black is not in the table";
    QSignalSpy chosen(&popup, &ColorPickerPopup::selected);

    // Index 2 is the green bar, RGB(0, 128, 0), which the signal must carry.
    ColorPickerItem* third = popup.colorItems().at(2);
    QTest::mouseClick(third, Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<QColor>(), QColor(0, 128, 0));
    EXPECT_EQ(marked(popup), 1);

    // Down moves to the next colour; Return chooses it.
    third->setFocus();
    // The keys go to the popup, not to the focused bar. The focus walks from index 2 down to 3,
    // then twice up to 1, and Return chooses the red bar there.
    QTest::keyClick(&popup, Qt::Key_Down);
    EXPECT_TRUE(popup.colorItems().at(3)->hasFocus());
    QTest::keyClick(&popup, Qt::Key_Up);
    QTest::keyClick(&popup, Qt::Key_Up);
    EXPECT_TRUE(popup.colorItems().at(1)->hasFocus());
    QTest::keyClick(&popup, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).value<QColor>(), QColor(255, 0, 0));
    // The keyboard choice moves the mark off the bar clicked earlier.
    EXPECT_TRUE(popup.colorItems().at(1)->isMarked());
    EXPECT_FALSE(third->isMarked());
    // Down on the last colour chooses it; Up on the first stays.
    popup.colorItems().at(12)->setFocus();
    QTest::keyClick(&popup, Qt::Key_Down);
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_EQ(chosen.at(2).at(0).value<QColor>(), QColor(0, 204, 204));
    popup.colorItems().at(0)->setFocus();
    QTest::keyClick(&popup, Qt::Key_Up);
    EXPECT_TRUE(popup.colorItems().at(0)->hasFocus());

    // The last choice was index 12, while the focus was left on index 0. Showing the popup again
    // must therefore bring both the mark and the focus back to 12.
    popup.hide();
    popup.colorItems().at(5)->setMarked(false);
    popup.show();
    EXPECT_TRUE(popup.colorItems().at(12)->isMarked());
    EXPECT_TRUE(popup.colorItems().at(12)->hasFocus());
}

TEST_F(ColorPickerTest, TheColourDialogChoosesAndItsCustomColoursStayWithTheProject)
{
    {
        // The inner scope releases the settings object before the popup opens the same group.
        // Entry 0 holds a real colour and entry 1 a text that cannot be turned into one.
        const auto s = win::openRegistrySettings(getPathRegistryProject());
        s->beginWriteArray(QStringLiteral("userColorDialog"));
        s->setArrayIndex(0);
        s->setValue(QStringLiteral("color"), QColor(1, 2, 3));
        s->setArrayIndex(1);
        s->setValue(QStringLiteral("color"), QStringLiteral("not a colour at all"));
        s->endArray();
    }
    // The second colour starts as red so that the check below fails if the sink never ran and
    // never replaced it.
    QColor seenCustom0, seenCustom1(Qt::red);
    int answer = QDialog::Accepted;
    // Stands in for the user. It runs while the dialog is being executed, so it sees the custom
    // colours as loaded from the registry, and its change to entry 2 happens before they are
    // stored.
    win::setDialogSink([&](const win::DialogRequest& r) {
        auto* dialog = qobject_cast<QColorDialog*>(r.dialog);
        if (dialog) {
            seenCustom0 = QColorDialog::customColor(0);
            seenCustom1 = QColorDialog::customColor(1);
            dialog->setCurrentColor(QColor(10, 20, 30));
            QColorDialog::setCustomColor(2, QColor(7, 8, 9));
        }
        win::DialogAnswer a;
        a.result = answer;
        // Accepting the dialog itself makes Qt take the current colour as the selected one; the
        // answer's result code alone would not do that.
        if (dialog && answer == QDialog::Accepted)
            dialog->accept();
        return a;
    });

    QWidget parent;
    ColorPickerPopup popup(pickerColors(), &parent);
    QSignalSpy chosen(&popup, &ColorPickerPopup::selected);
    popup.getColorFromDialog();
    EXPECT_EQ(seenCustom0, QColor(1, 2, 3)) << "read from the project's settings";
    EXPECT_FALSE(seenCustom1.isValid() && seenCustom1 == QColor(Qt::red)) << "an unreadable value is no colour";
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<QColor>(), QColor(10, 20, 30));
    // The chosen colour is not in the table, so it becomes the current one without any bar being
    // marked.
    EXPECT_EQ(popup.currentColor(), QColor(10, 20, 30));
    EXPECT_EQ(marked(popup), 0);

    // Cancelled: nothing chosen, the custom colours still written back.
    answer = QDialog::Rejected;
    QColorDialog::setCustomColor(2, QColor(0, 0, 0));
    // The sink reads the answer by reference, so this second run is a Cancel with the same sink.
    // It still sets entry 2 to (7, 8, 9), which replaces the black set just above.
    popup.getColorFromDialog();
    EXPECT_EQ(chosen.count(), 1);
    const auto s = win::openRegistrySettings(getPathRegistryProject());
    const int size = s->beginReadArray(QStringLiteral("userColorDialog"));
    // The whole of Qt's custom table is stored, not just the two entries written at the start.
    EXPECT_EQ(size, QColorDialog::customCount());
    s->setArrayIndex(2);
    EXPECT_EQ(s->value(QStringLiteral("color")).value<QColor>(), QColor(7, 8, 9));
    s->endArray();
}

TEST_F(ColorPickerTest, TheActionShowsItsColourAndReportsChanges)
{
    ColorAction action(QStringLiteral(":/Resources/pen_color.png"), nullptr);
    EXPECT_EQ(action.color(), QColor(Qt::black));
    EXPECT_EQ(action.colorMenu()->objectName(), QStringLiteral("osc::menuColorAction"));
    // Checked with an assertion because the next line reads index 1.
    ASSERT_EQ(action.colorMenu()->actions().size(), 2);
    EXPECT_EQ(action.colorMenu()->actions().at(1)->text(), QStringLiteral("More colors..."));
    action.setToolTip(QStringLiteral("Change color"));
    // The action adds the colour's text to the tool tip it is given.
    EXPECT_EQ(action.toolTip(), QStringLiteral("Change color (RGB(0, 0, 0))"));

    QSignalSpy changed(&action, &ColorAction::colorChanged);
    action.setColor(QColor(Qt::black));
    action.setColor(QColor());
    EXPECT_EQ(changed.count(), 0) << "the present colour and an invalid one change nothing";
    action.setColor(QColor(204, 0, 0));
    ASSERT_EQ(changed.count(), 1);
    // The colour text is replaced, not appended to the earlier one, so the action must keep the
    // plain tip apart from the shown one.
    EXPECT_EQ(action.toolTip(), QStringLiteral("Change color (RGB(204, 0, 0))"));
    // Setting the colour on the action also marks its bar in the popup.
    EXPECT_TRUE(action.popup()->itemByColor(QColor(204, 0, 0))->isMarked());
    // At 16 by 16 pixels, row 14 is the last but one, which lies inside the bar.
    const QImage icon = action.icon().pixmap(16, 16).toImage();
    EXPECT_EQ(icon.pixelColor(8, 14), QColor(204, 0, 0)) << "the colour bar along the icon's bottom";
    // Read by name through Qt's property system, so the property must keep this name.
    EXPECT_EQ(action.property("color").value<QColor>(), QColor(204, 0, 0));

    // A choice in the popup is reported even when it is the same colour.
    emit action.popup()->selected(QColor(204, 0, 0));
    EXPECT_EQ(changed.count(), 2);

    ColorAction sample(QString(), nullptr);
    sample.setColor(QColor(0, 0, 255));
    const QImage s = sample.icon().pixmap(colorSample(Qt::blue).size()).toImage();
    EXPECT_EQ(s.pixelColor(s.width() / 2, s.height() / 2), QColor(0, 0, 255)) << "without a file: the colour sample";
}

// Checks the row's label, sample and button, then that it does not swallow the keys a surrounding
// dialog needs for its default and cancel buttons.
TEST_F(ColorPickerTest, TheEditRowShowsSampleAndTextAndLetsEnterAndEscapeGoToTheDialog)
{
    QWidget dialog;
    // Owned by the parent widget, so it is not deleted here.
    auto* edit = new ColorEditWidget(&dialog);
    EXPECT_EQ(edit->textLabel()->text(), QStringLiteral("RGB(0, 0, 0)"));
    EXPECT_EQ(edit->button()->text(), QStringLiteral("..."));
    EXPECT_EQ(edit->button()->width(), 20);
    EXPECT_EQ(edit->button()->menu()->objectName(), QStringLiteral("osc::menuColorEditWidget"));
    QSignalSpy changed(edit, &ColorEditWidget::colorChanged);
    edit->setColor(Qt::black);
    // Black is the starting colour, so setting it again sends no signal; the first count comes
    // from the popup's choice.
    EXPECT_EQ(changed.count(), 0);
    emit edit->popup()->selected(QColor(128, 0, 128));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(edit->color(), QColor(128, 0, 128));
    EXPECT_EQ(edit->textLabel()->text(), QStringLiteral("RGB(128, 0, 128)"));
    EXPECT_EQ(edit->sampleLabel()->pixmap()->toImage().pixelColor(8, 8), QColor(128, 0, 128));

    // Return on the button reaches the widgets around it.
    struct Catcher : QObject {
        // Counts key presses and returns false, so that it observes events without stopping them.
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++keys;
            return false;
        }
    } catcher;
    // Installed on the outer widget, not on the button. A key press is counted only if the button
    // and the row leave it unaccepted and Qt passes it up to their parent.
    dialog.installEventFilter(&catcher);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(edit->button(), Qt::Key_Return);
    EXPECT_EQ(catcher.keys, 1);
    QTest::keyClick(edit->button(), Qt::Key_Escape);
    EXPECT_EQ(catcher.keys, 2);

    // A picture of the row and of the popup for review.
    edit->resize(260, 22);
    ColorPickerPopup* popup = edit->popup();
    popup->markColor(QColor(128, 0, 128));
    popup->colorItems().at(4)->setFocus();
    QDir().mkpath(TRENDSCOPE_IMAGE_DIR);
    edit->grab().save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/color-edit.png")));
    // The popup has not been shown in this test, so it is given its natural size before it is
    // drawn.
    popup->adjustSize();
    popup->grab().save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/color-popup.png")));
}

} // namespace
