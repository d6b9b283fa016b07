// Pictures of the overlay, the header menu, the status bar, the date and time dialogs, the timed
// box, the about box, the export dialog and a card, on a real X server (Xvfb) with the system's
// fonts, written as PNG files for a person to look at (ULVO_SCREENSHOT_DIR). The tests check that
// each picture is not blank.
#include "widgets/card/parameterinfo.h"
#include "widgets/datetime/datetimedialogs.h"
#include "widgets/export/tableexportfiledialog.h"
#include "widgets/small/aboutbox.h"
#include "widgets/small/customstatusbar.h"
#include "widgets/small/glasswidget.h"
#include "widgets/small/horizontalheaderview.h"
#include "widgets/small/messageboxtimeout.h"
#include "widgets/tests/widgettesting.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>

using namespace widgettest;

namespace {

// An unset variable and an empty one are treated alike: both lead to the folder of the test
// environment. The folder is made if needed, so callers can write to it at once.
QString outputFolder()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir && *dir ? QString::fromUtf8(dir) : QString::fromStdString(testenv::root());
    QDir().mkpath(folder);
    return folder;
}

// Takes each second pixel in both directions, so a picture of 640 by 360 gives 320 * 180 = 57600
// samples. A null image has no pixels and gives 0, which fails any of the lower bounds used here.
int colours(const QImage& image)
{
    QSet<QRgb> set;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            set.insert(image.pixel(x, y));
    return set.size();
}

// A failed write is noted as a failure but does not stop the test; the colour count is returned in
// either case.
int save(const QImage& image, const char* name)
{
    EXPECT_TRUE(image.save(outputFolder() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
    return colours(image);
}

// Events are served for settleMs after the window is exposed, so that timers and delayed painting
// can run before the picture is taken. The widget stays visible afterwards, and a test may shoot
// it again in a later state.
int shoot(QWidget& widget, const char* name, int settleMs = 300)
{
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    serveFor(settleMs);
    return save(widget.grab().toImage(), name);
}

std::unique_ptr<QStandardItemModel> sampleModel()
{
    auto model = std::make_unique<QStandardItemModel>(6, 4);
    model->setHorizontalHeaderLabels({"Идентификатор", "Имя", "Значение", "Единицы"});
    for (int r = 0; r < 6; ++r) {
        model->setItem(r, 0, new QStandardItem(QStringLiteral("1.%1").arg(100 + r)));
        model->setItem(r, 1, new QStandardItem(QStringLiteral("Насос %1").arg(r + 1)));
        model->setItem(r, 2, new QStandardItem(QString::number(12.5 * r)));
        model->setItem(r, 3, new QStandardItem(QStringLiteral("кПа")));
    }
    return model;
}

class PictureTest : public WidgetTest {};

} // namespace

TEST_F(PictureTest, OverlayStatusBarAndHeaderMenu)
{
    // A view does not own its model. The model is declared before the window, so it is destroyed
    // after it and the table never outlives its data.
    auto model = sampleModel();
    QMainWindow window;
    auto* table = new QTableView;
    auto* header = new HorizontalHeaderView(table);
    table->setHorizontalHeader(header);
    table->setModel(model.get());
    window.setCentralWidget(table);
    auto* bar = new CustomStatusBar(&window);
    window.setStatusBar(bar);
    bar->refreshClock();
    bar->showSave();
    window.resize(640, 360);
    EXPECT_GT(shoot(window, "statusbar", 900), 20);

    QImage menuPicture;
    // The slot runs when the menu is shown, but the picture is taken 300 ms later, from a timer
    // bound to the menu. Closing the menu then lets the emit below return.
    QObject::connect(header, &HorizontalHeaderView::sectionMenuShown, [&](QMenu* menu, int) {
        QTimer::singleShot(300, menu, [menu, &menuPicture] {
            menuPicture = menu->grab().toImage();
            menu->close();
        });
    });
    // The menu is asked for over the middle of the second column. The picture is used right after
    // this line, so it must be filled by the time the emit returns; an empty one would count 0
    // colours.
    emit header->customContextMenuRequested(header->sectionRect(1).center());
    EXPECT_GT(save(menuPicture, "headermenu"), 5);

    // The overlay is a child of the table, so it appears in the picture of the window. Being a
    // local declared after the window, it is destroyed first and leaves its parent before that
    // deletes its children.
    GlassWidget glass(templateGlassCaption("Загрузка схемы"), templateGlassMessage("Чтение файлов", "3 из 12"), table);
    glass.setSubMessage("подождите");
    EXPECT_GT(shoot(window, "overlay", 600), 20);
}

TEST_F(PictureTest, DateAndTimeDialogs)
{
    const CTimeUlvo time = WTL::fieldsAsTicks(QDateTime(QDate(2026, 12, 17), QTime(10, 8, 30), Qt::UTC));
    for (int id : {11501, 11502, 11503}) {
        WTL::CDlgDateTimeChoose dialog(id, time);
        // The name is kept in a variable because shoot() gets a bare pointer into it. The number
        // keeps the three pictures apart, as in datetime11501.png.
        const QByteArray name = "datetime" + QByteArray::number(id);
        EXPECT_GT(shoot(dialog, name.constData(), 700), 10) << id;
    }
}

TEST_F(PictureTest, CountdownAndAboutBoxes)
{
    MessageBoxTimeout box(nullptr, QMessageBox::Question, "Вопрос", "Закрыть схему без сохранения?",
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 5);
    EXPECT_GT(shoot(box, "countdown", 1300), 10);
    // The box is still open here. With its count stopped it does not run on while the next picture
    // is taken.
    box.stopCountdown();

    QMessageBox about(QMessageBox::Information, aboutSystemTitle("Тывела", "Обозреватель"),
                      aboutSystemText("Обозреватель", "<i>Linux x86_64</i>"), QMessageBox::Ok);
    EXPECT_GT(shoot(about, "aboutbox"), 10);
}

TEST_F(PictureTest, ExportDialogAndCard)
{
    auto model = sampleModel();
    QTableView table;
    table.setModel(model.get());
    TableExportFileDialog dialog("Параметры_1", &table);
    EXPECT_GT(shoot(dialog, "exportdialog"), 10);

    CDescribeOfParameter* p = addParameter(1, 7, "Давление в коллекторе");
    DescribeParameter d(p);
    d.setUnits("кПа");
    CPropertyAnalogParameter& block = *d.propertyAnalog().ptr();
    // Three borders are active, and the value 85 set below lies between H at 80 and HH at 90. The
    // card therefore describes a value that is past the first upper border but not the second.
    block.activeBorders = CPropertyAnalogParameter::ActiveHH | CPropertyAnalogParameter::ActiveH |
                          CPropertyAnalogParameter::ActiveL;
    block.borderHH = 90;
    block.borderH = 80;
    block.borderL = 10;
    block.bordersAlgorithm.type = CPropertyAnalogParameter::CAlgorithm::Delay;
    block.bordersAlgorithm.delay.H = {1500, 500};
    CValueEvent event(0, 0, 4);
    event.SetFloat(85);
    CParameterInfo card(GID_Par(CGID_Par(1, 7)), d, event);
    QLabel label(card.getInfo(0x10 | 0x02 | 0x04 | 0x20 | 0x40));
    label.setTextFormat(Qt::RichText);
    label.setMargin(6);
    label.resize(640, 220);
    EXPECT_GT(shoot(label, "card"), 5);
}
