/*
 * Builds the export form, fills it from the view's header and the stored settings, and writes the
 * chosen columns to a file when the dialog is accepted. The checkable list is the record of the
 * choice: its rows carry model column numbers, and exportedColumns() reads them back in the order
 * shown. Changes to a check mark or the path go through updateUI(), which decides whether OK can
 * be pressed. accept() stores the settings, picks a writer by suffix, and if a file was written
 * emits exported() and runs the chosen action.
 */
#include "widgets/export/tableexportfiledialog.h"

#include "platform/ui/messagebox.h"
#include "platform/win/shell.h"
#include "widgets/export/tabledocuments.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

namespace {

const char* const KeyPath = "Settings/TableExportFileDialog/PathExportFile";
// %1 takes m_settingsName, so names with the same beginning share one list: "Users_all" and
// "Users_active" both use "UncheckedColumns_Users".
const char* const KeyUnchecked = "Settings/TableExportFileDialog/UncheckedColumns_%1";
const char* const KeyAction = "Settings/TableExportFileDialog/ActionAfterExport";

} // namespace

// The widgets and the layout become children of the dialog and are deleted with it; the pointers
// kept here own nothing.
void Ui_TableExportFileDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("TableExportFileDialog"));
    dialog->resize(618, 550);
    auto* grid = new QGridLayout(dialog);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    labelColumns = new QLabel(dialog);
    labelColumns->setObjectName(QStringLiteral("labelColumns"));
    grid->addWidget(labelColumns, 0, 0, 1, 2);
    listColumns = new QListWidget(dialog);
    listColumns->setObjectName(QStringLiteral("listColumns"));
    listColumns->setDefaultDropAction(Qt::MoveAction);
    listColumns->setMovement(QListView::Static);
    listColumns->setLayoutMode(QListView::Batched);
    // Sorting must stay off: the row order is the column order of the export, and sorting would
    // undo what the user dragged.
    listColumns->setSortingEnabled(false);
    grid->addWidget(listColumns, 1, 0, 1, 2);
    labelFile = new QLabel(dialog);
    labelFile->setObjectName(QStringLiteral("labelFile"));
    grid->addWidget(labelFile, 2, 0, 1, 1);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    editFile = new QLineEdit(dialog);
    editFile->setObjectName(QStringLiteral("editFile"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHorizontalStretch(1);
    editFile->setSizePolicy(policy);
    row->addWidget(editFile);
    buttonSelectFile = new QToolButton(dialog);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    row->addWidget(buttonSelectFile);
    grid->addLayout(row, 4, 0, 1, 2);
    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    grid->addWidget(label, 5, 0, 1, 1);
    comboBoxActionAfterExport = new QComboBox(dialog);
    comboBoxActionAfterExport->setObjectName(QStringLiteral("comboBoxActionAfterExport"));
    // The three empty items must exist before retranslateUi() runs, because setItemText() does
    // nothing for an index that has no item.
    comboBoxActionAfterExport->addItems({QString(), QString(), QString()});
    grid->addWidget(comboBoxActionAfterExport, 6, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 7, 0, 1, 2);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttonBox, 8, 0, 1, 2);
    retranslateUi(dialog);
    // accept() is virtual, so this connection reaches TableExportFileDialog::accept() and starts
    // the export.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void Ui_TableExportFileDialog::retranslateUi(QDialog* dialog)
{
    auto tr = [](const char* text) { return QApplication::translate("TableExportFileDialog", text); };
    dialog->setWindowTitle(tr("Export to file"));
    labelColumns->setText(tr("Columns:"));
    labelFile->setText(tr("File:"));
    buttonSelectFile->setText(QStringLiteral("..."));
    label->setText(tr("Action after export:"));
    // The positions are a contract: actionAfterExport() switches on the index, and the settings
    // store the index, not the text.
    comboBoxActionAfterExport->setItemText(0, tr("To do nothing"));
    comboBoxActionAfterExport->setItemText(1, tr("Open folder with file"));
    comboBoxActionAfterExport->setItemText(2, tr("Open file"));
}

QString TableExportFileDialog::defaultFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

TableExportFileDialog::TableExportFileDialog(const QString& name, QTableView* view)
    : QDialog(view), m_view(view), m_settingsName(name.section(QLatin1Char('_'), 0, 0))
{
    m_ui.setupUi(this);
    // The dialog owns the completer and the completer owns the file model, so both go with the
    // dialog.
    auto* completer = new QCompleter(this);
    auto* files = new QFileSystemModel(completer);
    files->setRootPath(QString());
    completer->setModel(files);
    m_ui.editFile->setCompleter(completer);

    QSettings settings;
    QString folder = settings.value(QLatin1String(KeyPath)).toString();
    // With no stored folder the export starts in the user's documents, not wherever the process
    // happens to run.
    if (folder.isEmpty())
        folder = defaultFolder();
    m_ui.editFile->setText(QDir::toNativeSeparators(folder + QDir::separator() + name + QStringLiteral(".xlsx")));

    QAbstractItemModel* model = m_view->model();
    const QStringList unchecked = settings.value(QString::fromLatin1(KeyUnchecked).arg(m_settingsName)).toStringList();
    // Without a model the list stays empty, and updateUI() then keeps OK disabled.
    for (int column = 0; model && column < model->columnCount(); ++column) {
        // Hidden columns get no row, so they cannot be exported and storeSetting() does not record
        // them.
        if (m_view->isColumnHidden(column))
            continue;
        const QString text = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        auto* item = new QListWidgetItem(text, m_ui.listColumns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The model column travels with the row, so it stays right after dragging, when the row
        // number no longer matches it.
        item->setData(Qt::UserRole, column);
        // Matched by header text, so the choice survives a change in column numbers. A column
        // whose text is not stored starts checked.
        item->setCheckState(unchecked.contains(text) ? Qt::Unchecked : Qt::Checked);
    }
    m_ui.listColumns->setDragDropMode(QAbstractItemView::InternalMove);
    m_ui.comboBoxActionAfterExport->setCurrentIndex(settings.value(QLatin1String(KeyAction), 0).toInt());

    // Connected only after the list is filled, so that adding rows does not call updateUI() for
    // each of them; the one call below sets the first state.
    connect(m_ui.listColumns, &QListWidget::itemClicked, this, &TableExportFileDialog::updateUI);
    connect(m_ui.listColumns, &QListWidget::itemChanged, this, &TableExportFileDialog::updateUI);
    connect(m_ui.buttonSelectFile, &QToolButton::clicked, this, &TableExportFileDialog::buttonSelectFileClicked);
    connect(m_ui.editFile, &QLineEdit::textChanged, this, &TableExportFileDialog::updateUI);
    updateUI();
}

TableExportFileDialog::~TableExportFileDialog() = default;

// Walks the rows from top to bottom. With columns 0, 1, 2 dragged into the order 2, 0, 1 and
// column 1 unchecked, the result is 2, 0.
QList<int> TableExportFileDialog::exportedColumns() const
{
    QList<int> columns;
    for (int i = 0; i < m_ui.listColumns->count(); ++i) {
        const QListWidgetItem* item = m_ui.listColumns->item(i);
        if (item->checkState() == Qt::Checked)
            columns << item->data(Qt::UserRole).toInt();
    }
    return columns;
}

QString TableExportFileDialog::exportedFilePath() const { return m_ui.editFile->text(); }

void TableExportFileDialog::updateUI()
{
    const bool anyChecked = !exportedColumns().isEmpty();
    const QString text = m_ui.editFile->text();
    // A path that ends in a separator names a folder: "/home/out/" disables OK, while
    // "/home/out/list" passes and gets its suffix in accept().
    const bool hasName = !text.endsWith(QLatin1Char('/')) && !text.endsWith(QDir::separator()) &&
                         !QFileInfo(text).fileName().isEmpty();
    m_ui.buttonBox->button(QDialogButtonBox::Ok)->setEnabled(anyChecked && hasName);
}

void TableExportFileDialog::buttonSelectFileClicked()
{
    QString folder = QSettings().value(QLatin1String(KeyPath)).toString();
    if (folder.isEmpty())
        folder = defaultFolder();
    // Only the file name comes from the edit field; the folder is the stored one, even if another
    // has been typed.
    const QString start = folder + QDir::separator() + QFileInfo(m_ui.editFile->text()).fileName();
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("Select file for export"), start,
        tr("Excel files (*.xlsx *.xls);; Comma-separated files (*.csv);; Tab-separated files (*.txt)"));
    // An empty result means the user cancelled, and the path already entered stays.
    if (!chosen.isEmpty())
        m_ui.editFile->setText(chosen);
    updateUI();
}

// Called from accept() before anything is written, so the choices are kept even if the export
// fails; cancelling the dialog stores nothing.
void TableExportFileDialog::storeSetting()
{
    QSettings settings;
    settings.setValue(QLatin1String(KeyAction), m_ui.comboBoxActionAfterExport->currentIndex());
    // Only the folder is kept; the constructor joins it with the name proposed by the next caller.
    settings.setValue(QLatin1String(KeyPath), QFileInfo(m_ui.editFile->text()).path());
    QStringList unchecked;
    for (int i = 0; i < m_ui.listColumns->count(); ++i)
        if (m_ui.listColumns->item(i)->checkState() != Qt::Checked)
            unchecked << m_ui.listColumns->item(i)->text();
    settings.setValue(QString::fromLatin1(KeyUnchecked).arg(m_settingsName), unchecked);
}

// Runs the export from start to end. The dialog finishes as accepted whether or not a file was
// written; exported() is what reports a written file.
void TableExportFileDialog::accept()
{
    // The writers serve events while they work: the dialog (with its view) may go meanwhile.
    QPointer<TableExportFileDialog> self(this);
    storeSetting();
    hide();
    const QList<int> columns = exportedColumns();
    QString path = exportedFilePath();
    // "list" becomes "list.xlsx", but "list.v2" already has the suffix "v2" and ends in the
    // warning below.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xlsx");
    // Creates missing parent folders first, so that a path into a new folder can be written.
    QDir().mkpath(QFileInfo(path).path());

    QAbstractItemModel* model = m_view->model();
    // Lower case makes "LIST.XLSX" choose the same writer as "list.xlsx"; the file keeps the name
    // as typed.
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool written = false;
    // Checked here as well as in updateUI(), since accept() is a public slot and can be called
    // without the OK button.
    if (!model || columns.isEmpty()) {
        written = false;
    } else if (suffix == QLatin1String("xlsx")) {
        written = XlsxDocument(m_view, model, columns).save(path);
    } else if (suffix == QLatin1String("xls")) {
        written = XlsDocument(m_view, model, columns).save(path);
    } else if (suffix == QLatin1String("csv")) {
        written = CsvDocument(m_view, model, columns).save(path);
    } else if (suffix == QLatin1String("txt")) {
        written = TxtDocument(m_view, model, columns).save(path);
    } else {
        qCritical("TableExportFileDialog::accept: the suffix \"%s\" is not supported (%s:%d)", qUtf8Printable(suffix),
                  __FILE__, __LINE__);
        win::messageBox(nullptr,
                        tr("The file type \"%1\" is not supported. Choose a file ending in .xlsx, .xls, .csv or .txt.")
                            .arg(suffix.toHtmlEscaped()),
                        tr("Warning"), MB_OK | MB_ICONWARNING);
    }
    // From here on members may be used only while the dialog still exists; written and path are
    // locals and stay valid either way.
    if (!self)
        return;
    if (written) {
        emit exported(path);
        // A slot connected to exported() may delete the dialog too, so the check is repeated
        // before the combo box is read.
        if (!self)
            return;
        actionAfterExport(path);
    }
    QDialog::accept();
}

void TableExportFileDialog::actionAfterExport(const QString& path)
{
    // A relative path is resolved against the current directory, so the shell gets an absolute one
    // in both cases.
    const QFileInfo file(path);
    switch (m_ui.comboBoxActionAfterExport->currentIndex()) {
    case 1:
        win::shellOpen(file.absolutePath().toStdString());
        break;
    case 2:
        // Opened with the program the desktop associates with it; never run itself: a file that
        // carries execute permission is shown in its folder instead.
        win::shellOpen((file.isExecutable() ? file.absolutePath() : file.absoluteFilePath()).toStdString());
        break;
    default:
        break;
    }
}
