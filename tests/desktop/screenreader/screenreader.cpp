// What a user reads on the tools' windows, for the desktop tests: a Qt generic plug-in that the
// station's service loads (QT_QPA_GENERIC_PLUGINS=ulvoscreenreader) and that writes, four times a
// second, the texts the visible windows show in their tables and lists to a JSON file. It only
// reads: it calls no action, presses nothing and changes no widget, so the test still drives the
// tools with keys and clicks alone.
//
//   ULVO_SCREEN_READER_FILE  the file written (a temporary file renamed over it, so a reader
//                            never meets half a file):
//     [{"window": title, "views": [{"name": object name, "columns": [header texts],
//                                   "rows": [[cell texts], ...]}, ...]}, ...]
//   Only the rows a view shows are written (hidden columns and rows are left out), in the view's
//   order, at most 2000 of each view. A cell's text is what a screen reader reads there: its
//   accessible text where the model gives one (a cell that paints more than its text), else its
//   display text.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

namespace {

constexpr int kRowLimit = 2000;

QString cellText(const QModelIndex& index)
{
    const QVariant accessible = index.data(Qt::AccessibleTextRole);
    return accessible.isValid() ? accessible.toString() : index.data(Qt::DisplayRole).toString();
}

bool columnHidden(const QAbstractItemView* view, int column)
{
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->isColumnHidden(column);
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->isColumnHidden(column);
    return column > 0;
}

bool rowHidden(const QAbstractItemView* view, int row)
{
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->isRowHidden(row);
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->isRowHidden(row, tree->rootIndex());
    if (auto* list = qobject_cast<const QListView*>(view))
        return list->isRowHidden(row);
    return false;
}

QHeaderView* headerOf(const QAbstractItemView* view)
{
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    return nullptr;
}

// The columns in the order the header shows them.
QList<int> shownColumns(const QAbstractItemView* view, const QAbstractItemModel* model)
{
    QList<int> columns;
    const QHeaderView* header = headerOf(view);
    for (int visual = 0; visual < model->columnCount(view->rootIndex()); ++visual) {
        const int column = header ? header->logicalIndex(visual) : visual;
        if (column >= 0 && !columnHidden(view, column))
            columns << column;
    }
    return columns;
}

QJsonObject readView(const QAbstractItemView* view)
{
    QJsonObject out;
    out[QStringLiteral("name")] = view->objectName();
    const QAbstractItemModel* model = view->model();
    if (!model)
        return out;
    const QList<int> columns = shownColumns(view, model);
    QJsonArray heads;
    for (int c : columns)
        heads.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    out[QStringLiteral("columns")] = heads;
    QJsonArray rows;
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < model->rowCount(root) && rows.size() < kRowLimit; ++r) {
        if (rowHidden(view, r))
            continue;
        QJsonArray cells;
        for (int c : columns)
            cells.append(cellText(model->index(r, c, root)));
        rows.append(cells);
    }
    out[QStringLiteral("rows")] = rows;
    return out;
}

class ScreenReader : public QObject {
public:
    ScreenReader(const QString& file, QObject* parent) : QObject(parent), m_file(file)
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &ScreenReader::read);
        timer->start(250);
    }

private:
    void read()
    {
        QJsonArray windows;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QJsonArray views;
            // A dialog is a window of its own, also where a window is its parent.
            for (QAbstractItemView* view : top->findChildren<QAbstractItemView*>())
                if (view->isVisible() && view->window() == top)
                    views.append(readView(view));
            QJsonObject window;
            window[QStringLiteral("window")] = top->windowTitle();
            window[QStringLiteral("views")] = views;
            windows.append(window);
        }
        const QByteArray text = QJsonDocument(windows).toJson(QJsonDocument::Compact);
        if (text == m_last)
            return;
        QSaveFile out(m_file);
        if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit())
            m_last = text;
    }

    QString m_file;
    QByteArray m_last;
};

} // namespace

class ScreenReaderPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "screenreader.json")
public:
    QObject* create(const QString& name, const QString&) override
    {
        const QString file = qEnvironmentVariable("ULVO_SCREEN_READER_FILE");
        if (name.compare(QLatin1String("ulvoscreenreader"), Qt::CaseInsensitive) != 0 || file.isEmpty())
            return nullptr;
        // Made once the application's event loop runs: the generic plug-ins are created while
        // the application is still being made.
        // The application owns it: a program that ends leaves nothing behind (the address
        // sanitizer's leak check fails a program that does).
        QTimer::singleShot(0, qApp, [file] { new ScreenReader(file, qApp); });
        return new QObject;
    }
};

#include "screenreader.moc"
