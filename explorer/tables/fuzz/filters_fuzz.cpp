// Saved filter bytes of a table from the settings store, which any program of the user can
// write: the header reads any bytes without crashing and without allocating by a hostile count;
// bytes it accepts are written back as bytes that read again to the same texts.
#include "explorer/tables/filterheader.h"

#include "explorer/shell/treeproxies.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Table {
    Table()
    {
        source.setColumnCount(3);
        filter.setSourceModel(&source);
        view.setModel(&filter);
        header = new FilterHorizontalHeaderView(&filter, &view);
    }
    QStandardItemModel source;
    MultiFilterProxyModel filter;
    QTableView view;
    FilterHorizontalHeaderView* header;
};

QApplication* application()
{
    static int argc = 1;
    static char name[] = "fuzz_tables_filters";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(&quiet);
    static QApplication* app = new QApplication(argc, argv); // never destroyed: the fuzzer exits
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    application();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    Table first;
    if (!first.header->restoreFilters(bytes, 0))
        return 0;
    const QByteArray again = first.header->saveFilters(0);
    Table second;
    if (!second.header->restoreFilters(again, 0))
        std::abort();
    for (int column = 0; column < 3; ++column)
        if (second.header->filterEditor(column)->text() != first.header->filterEditor(column)->text())
            std::abort();
    return 0;
}
