// Pictures of the object tables on an X server of the test's own (Xvfb, tests/support/xvfb.h)
// with the system's fonts, written as PNG files for a person to look at (ULVO_SCREENSHOT_DIR):
// the parameter table online, a filtered table, an open editor, the delete question and the
// station table with its pings (loopback addresses only).
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/filterheader.h"
#include "explorer/tables/parametermodel.h"
#include "explorer/tables/pingpoll.h"
#include "explorer/tables/stationmodel.h"

#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/types/network.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "runtime/events/valueevent.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"
#include "tests/support/screenshot.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>


using tablestest::TablesTest;

namespace {

// Saves the widget's picture; answers the number of distinct colours in it.
int save(QWidget& widget, const char* name)
{
    // QWidget::grab() paints the widget and its child widgets, not separate top-level windows, so
    // a message box needs a save() of its own. An editor open inside the table is a child and
    // appears in the window's picture.
    const QImage image = widget.grab().toImage();
    testsupport::saveShot(image, name);
    return testsupport::distinctColours(image);
}

// Fixture for both tests. seed() is no part of SetUp(): the parameter test calls it before
// makeWindow(), while the station test fills in its own records.
class ScreenshotTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        inmemory::registerWithRuntime();
    }
    void seed()
    {
        // The archive and the folder come first because each parameter below refers to them by
        // number: GID_Archive(1) and GID_Folder(3).
        addArchive(1, "Суточный");
        addFolder(3, -1, "Котельная");
        const char* names[] = {"Давление в котле", "Температура воды", "Расход газа", "Насос № 1", "Насос № 2"};
        // Record numbers run from 1 to 5 while i runs from 0 to 4. Records 1 to 3 become analog
        // with units, records 4 and 5 discrete without. The online test relies on this split when
        // it chooses the kind of value to fire.
        for (int i = 0; i < 5; ++i) {
            CDescribeOfParameter* p = addParameter(1, std::uint16_t(i + 1), names[i], "P");
            ASSERT_NE(p, nullptr);
            // The handle works on the record passed in, so its setters change r itself. The type
            // initialisation runs before folder, archive and units are set, so no default it
            // writes can replace them. The work flags are added with |=, which keeps other status
            // bits; the delete part of the test clears them again.
            change(p->gidListOwner, p->idRecord, [i](CDescribe& r) {
                DescribeParameter handle(&r);
                const auto type = i < 3 ? DescribeParameter::Type::Analog : DescribeParameter::Type::Discrete;
                handle.setType(type);
                DescribeParameter::initializeDescribeParameterForType(type, handle);
                handle.setGidFolder(GID_Folder(3));
                handle.setGidArchive(GID_Archive(1));
                handle.setUnits(i < 3 ? QStringLiteral("кПа") : QString());
                r.status |= CDescribe::StatusEnableWork | CDescribe::StatusWork;
            });
        }
    }
};

TEST_F(ScreenshotTest, ParameterTableOnlineFilteredEditingAndTheDeleteQuestion)
{
    // Under another platform plugin, such as offscreen, the pictures would not show what the X
    // server displays, so the test stops here.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test needs its Xvfb";
    seed();
    makeWindow();
    window->resize(1400, 600);
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    // The rows arrive while events are processed, hence the wait for all five seeded records
    // before anything is done to them.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 5; }));

    // The action is a toggle: this trigger switches online mode on, and a second one before the
    // delete question switches it off.
    window->action("actionOnlineMode")->trigger();
    ASSERT_TRUE(window->action("actionOnlineMode")->isChecked());
    testsupport::pumpFor(std::chrono::milliseconds(100));
    const LONGLONG now = 133500000000000000LL;
    // i is the record number here, counted from 1 as seed() numbered the records. Records 1, 2 and
    // 3 get the floats 12.5, 25 and 37.5; the discrete records 4 and 5 get 1 and 2. Record 2 alone
    // is fired with 3 as the last constructor argument, so the picture has one row that differs.
    for (std::uint16_t i = 1; i <= 5; ++i) {
        CValueEvent event(now, 0, i == 2 ? 3 : 1);
        if (i <= 3)
            event.SetFloat(float(i) * 12.5f);
        else
            event.m_Value = i - 3;
        inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(1, i).AsValue(), event);
    }
    // One row still showing "No data" keeps the wait going, so the picture is taken only once all
    // five values have reached the table.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        for (int row = 0; row < 5; ++row)
            if (table->model()->index(row, ParameterDescribeModel::ColumnOnline).data().toString() == QStringLiteral("No data"))
                return false;
        return true;
    }, std::chrono::seconds(10)));
    // The column fits the values in the next turn of the event loop.
    testsupport::pumpFor(std::chrono::milliseconds(100));
    // A column narrower than the hint of its first cell would cut the value off in the picture.
    EXPECT_GE(table->columnWidth(ParameterDescribeModel::ColumnOnline),
              table->sizeHintForIndex(table->model()->index(0, ParameterDescribeModel::ColumnOnline)).width());
    // The colour count guards against an empty picture: a window that painted nothing but a flat
    // background would not get past 20.
    EXPECT_GT(save(*window, "tables_parameters_online"), 20);

    // setText() from code does not emit editingFinished, which QLineEdit sends on Return or loss
    // of focus, so the test emits it itself. The lower-case text must match "Насос № 1" and "Насос
    // № 2", and the row count is checked without pumping: the filter has to act within the signal.
    view->filterHeader()->filterEditor(1)->setText(QStringLiteral("насос"));
    emit view->filterHeader()->filterEditor(1)->editingFinished();
    ASSERT_EQ(table->model()->rowCount(), 2);
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_GT(save(*window, "tables_parameters_filtered"), 20);

    // The cell lies in the short name column of the first row the filter left. It is made current
    // before edit() opens the editor, and the pump lets the editor be painted.
    const QModelIndex units = table->model()->index(0, ParameterDescribeModel::ColumnShortName);
    table->setCurrentIndex(units);
    table->edit(units);
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_GT(save(*window, "tables_parameters_editor"), 20);

    // The delete question as the message box shows it (the sink hands its text to the test).
    window->action("actionOnlineMode")->trigger();
    // Status 0 removes the work flags seed() set on each parameter. The waits below let the table
    // catch up, with all five rows back and the first row's check box in column 2 unchecked,
    // before the selection is made.
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfParameter))
        change(CGID_List::GID_ListOfParameter, r->idRecord, [](CDescribe& d) { d.status = 0; });
    view->filterHeader()->clearFilters();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 5; }, std::chrono::seconds(10)));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return table->model()->index(0, 2).data(Qt::CheckStateRole).toInt() == Qt::Unchecked;
    }, std::chrono::seconds(10)));
    table->selectAll();
    // updateUI is called by name through the meta-object, so the action's enabled state is brought
    // up to date at once for the new selection.
    QMetaObject::invokeMethod(view, "updateUI");
    ASSERT_TRUE(view->frameAction("Delete")->isEnabled());
    // Answering No keeps the records, which the refused deletion further down still needs.
    answer = IDNO;
    boxes.clear();
    view->frameAction("Delete")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    // A real box is built from the title and text the sink recorded. show() returns at once,
    // whereas exec() would block the test waiting for a click.
    QMessageBox box(QMessageBox::Question, titles.last(), boxes.last(), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::RichText);
    box.show();
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_GT(save(box, "tables_delete_question"), 5);

    // A deletion the data server refuses, as the message box shows it (plain text).
    const QByteArray reason = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("запись используется архивом"));
    // The reason is handed over as Windows-1251 bytes and looked for below as Unicode text, so the
    // check also covers its decoding on the way to the box. The byte array stays in scope until
    // the refusal is switched off.
    inmemory::store().refuseChanges(reason.constData());
    answer = IDYES;
    boxes.clear();
    // The earlier selectAll() still holds, so it is dropped first and the deletion concerns a
    // single record.
    table->clearSelection();
    table->selectRow(0);
    QMetaObject::invokeMethod(view, "updateUI");
    view->frameAction("Delete")->trigger();
    // Two boxes are expected after the clear: the question, answered Yes, and then the refusal.
    // Waiting for only one would read the question as if it were the error.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return boxes.size() >= 2; }, std::chrono::seconds(10)));
    inmemory::store().refuseChanges(nullptr);
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("запись используется архивом"))) << qPrintable(boxes.last());
    QMessageBox refused(QMessageBox::Critical, titles.last(), boxes.last(), QMessageBox::Ok);
    refused.setTextFormat(Qt::PlainText);
    refused.show();
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_GT(save(refused, "tables_delete_refused"), 5);
}

TEST_F(ScreenshotTest, StationTableWithItsPings)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test needs its Xvfb";
    struct Station {
        std::uint32_t gid;
        const char* name;
        bool server;
        const char* address;
    };
    const Station stations[] = {
        {1, "Сервер конфигурации", true, "127.0.0.1"},
        {2, "Диспетчерская", false, "127.0.0.2"},
        {3, "Котельная", true, "127.0.0.3"},
        {4, "Без адреса", false, "192.168.001.010"},
    };
    for (const Station& station : stations) {
        CDescribeOfStation* record = addStation(station.gid, station.name, station.server);
        ASSERT_NE(record, nullptr);
        const QString address = QString::fromLatin1(station.address);
        change(CGID_List::GID_ListOfStation, record->idRecord,
               [&](CDescribe& r) { DescribeStation(&r).setIpAddress(address); });
    }
    makeWindow();
    window->resize(1400, 400);
    auto* view = qobject_cast<StationDescribeView*>(openTable({explorer::kGroupStations}));
    ASSERT_NE(view, nullptr);
    auto* model = qobject_cast<StationDescribeModel*>(view->model());
    ASSERT_NE(model, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 4; }));
    // The first finished cycle is awaited because the list of pinged addresses and the status
    // cells are compared only after it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->ping()->cycles() >= 1; }, std::chrono::seconds(60)));
    QStringList pinged = model->ping()->lastPinged();
    // Sorting makes the comparison independent of the order in which the addresses were pinged; a
    // missing, extra or repeated one still fails.
    pinged.sort();
    EXPECT_EQ(pinged, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}))
        << "the text that is no address is never pinged";
    // The table shows what the check itself answers here (an echo needs the ICMP datagram socket or
    // the raw-socket right).
    const QString expected = pingHost(QStringLiteral("127.0.0.1")) ? QStringLiteral("Pinged") : QStringLiteral("Does not ping");
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex cell = table->model()->index(row, 5);
        const QString address = table->model()->index(row, 3).data().toString();
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(cell.data().toString(), isValidIpAddress(address) ? expected : QStringLiteral("Not available"));
    }
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_GT(save(*window, "tables_stations_pings"), 20);
}

} // namespace
