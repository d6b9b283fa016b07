// The form page's widget (offscreen): it shows a state and hands the engineer's edits back.
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/formwidget.h"

#include "platform/mfc/qcodepage.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sheetloader;

namespace {
// A FormState is pushed into the widget with apply, its child controls are read back, and then the
// controls are worked as a user would to see the callbacks fire. The state carries its Cyrillic
// text as code page 1251 strings, which this helper makes from UTF-8 literals, while the controls
// are compared as Unicode, so the conversion is tested as well. The application object must exist
// before the widget is built.
CString cp(const char* utf8) { return CString(cp1251::fromQString(QString::fromUtf8(utf8))); }

QApplication& app()
{
    // QApplication keeps references to argc and argv, so they are static and live as long as it
    // does.
    static int argc = 1;
    static char name[] = "formwidget";
    static char* argv[] = {name, nullptr};
    static QApplication* a = qApp ? nullptr : new QApplication(argc, argv);
    (void)a;
    return *static_cast<QApplication*>(QCoreApplication::instance());
}
} // namespace

TEST(FormWidget, ShowsTheStateAndHandsEditsBack)
{
    app();
    FormWidget widget;
    widget.resize(640, 360);
    FormState state;
    state.fileName = cp("/data/Котельная.xlsx");
    state.categoryText = "1.2.3.4";
    state.categoryName = cp("Температуры");
    state.moduleText = cp("Модуль 1.0");
    state.moduleName = cp("Модуль ввода");
    state.log = cp("Загрузка...\r\nГотово\r\n");
    state.progressVisible = true;
    state.progressLow = 0;
    state.progressHigh = 10;
    state.progressPosition = 4;
    QStringList edited;
    // Connected before the first apply, so a change echoed back by it would be caught.
    widget.onPathEdited = [&](const QString& t) { edited << t; };
    widget.apply(state);
    EXPECT_TRUE(edited.isEmpty()) << "a state applied is no edit";
    EXPECT_EQ(widget.pathEdit()->text(), QStringLiteral("/data/Котельная.xlsx"));
    EXPECT_EQ(widget.moduleNameEdit()->text(), QStringLiteral("Модуль ввода"));
    EXPECT_TRUE(widget.categoryNameEdit()->isReadOnly());
    EXPECT_EQ(widget.log()->toPlainText(), QStringLiteral("Загрузка...\nГотово\n"));
    // isVisible is true only when the parents are shown too, hence show comes before the progress
    // check.
    widget.show();
    EXPECT_TRUE(widget.progress()->isVisible());
    EXPECT_EQ(widget.progress()->value(), 4);

    // setText stands in for typing: outside apply, a changed text must reach the callback exactly
    // once.
    widget.pathEdit()->setText(QStringLiteral("/data/new.xlsx"));
    EXPECT_EQ(edited, QStringList{QStringLiteral("/data/new.xlsx")});
    int chosen = 0;
    widget.onChooseFile = [&] { ++chosen; };
    widget.fileButton()->click();
    EXPECT_EQ(chosen, 1);

    state.progressVisible = false;
    widget.apply(state);
    EXPECT_FALSE(widget.progress()->isVisible());
    // Something is painted: the log's text is not the background colour alone.
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // A pixel near the corner is taken as the background; at 640 by 360 the loop samples 214 * 120
    // = 25680 points, of which over 100 must differ.
    const QRgb background = image.pixel(2, 2);
    int other = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            other += image.pixel(x, y) != background;
    EXPECT_GT(other, 100);
}
