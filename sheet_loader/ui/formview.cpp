/*
 * Lays out the form, checks the workbook, hands one model task at a time to the thread pool and
 * shows what the task reports. A start passes its checks and the question to the user, marks the
 * model queued, sets m_operation and only then queues the task. From there control comes back
 * through the model's signals: processStarted, processDo and at last processFinished, which clears
 * m_operation. Log lines and message rows are passed on to the one MainWindow and are dropped when
 * there is none. updateUI() derives the file row and button states from the model and m_operation,
 * so it must follow a change of either.
 */
#include "sheet_loader/ui/formview.h"

#include "core/types/corelog.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "sheet_loader/model/downloadmodel.h"
#include "sheet_loader/ui/console.h"
#include "sheet_loader/ui/mainwindow.h"
#include "sheet_loader/ui/messageview.h"
#include "sheet_loader/ui/phspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QThreadPool>
#include <QUrl>

namespace sheetloader {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("FormView", text); }
QString appName() { return QApplication::applicationName(); }
} // namespace

// The child widgets belong to the form through their Qt parents. The model is only borrowed: it is
// not deleted here and must outlive both the form and a task queued with it.
FormView::FormView(DownloadModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    ULVO_ASSERT(m_model, "FormView::FormView");
    setObjectName(QStringLiteral("FormView"));
    resize(946, 116);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);

    m_widgetFile = new QWidget(this);
    m_widgetFile->setObjectName(QStringLiteral("widgetFile"));
    auto* fileRow = new QHBoxLayout(m_widgetFile);
    fileRow->setSpacing(3);
    fileRow->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Файл:"), m_widgetFile);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lineEditFile = new QLineEdit(m_widgetFile);
    m_lineEditFile->setObjectName(QStringLiteral("lineEditFile"));
    m_lineEditFile->setReadOnly(true);
    m_lineEditFile->setPlaceholderText(QStringLiteral("<выберете файл>"));
    fileRow->addWidget(label);
    fileRow->addWidget(m_lineEditFile, 1);
    grid->addWidget(m_widgetFile, 0, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    m_buttonOpenFile = new QPushButton(QIcon(QStringLiteral(":/Resources/excel_document.png")),
                                       QStringLiteral("Редактировать файл"), this);
    m_buttonOpenFile->setObjectName(QStringLiteral("buttonOpenFile"));
    m_buttonOpenFolder = new QPushButton(QIcon(QStringLiteral(":/Resources/folder-open.png")),
                                         QStringLiteral("Открыть папку с файлом"), this);
    m_buttonOpenFolder->setObjectName(QStringLiteral("buttonOpenFolder"));
    buttons->addWidget(m_buttonOpenFile);
    buttons->addWidget(m_buttonOpenFolder);
    grid->addLayout(buttons, 1, 0, 1, 2);

    m_labelCurrentOperation = new QLabel(this);
    m_labelCurrentOperation->setObjectName(QStringLiteral("labelCurrentOperation"));
    m_labelCurrentOperation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelCurrentOperation->setWordWrap(true);
    m_labelCurrentOperation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_labelTimeMeter = new QLabel(this);
    m_labelTimeMeter->setObjectName(QStringLiteral("labelTimeMeter"));
    grid->addWidget(m_labelCurrentOperation, 2, 0);
    grid->addWidget(m_labelTimeMeter, 2, 1);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setFormat(QStringLiteral("%p% (%v / %m)"));
    m_progressBar->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_progressBar, 3, 0, 1, 2);
    m_progressBar->hide();
    m_labelTimeMeter->hide();

    // The path is read at the click, not when the connection is made, so a file assigned later is
    // the one opened.
    connect(m_buttonOpenFile, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_model->filePath())); });
    connect(m_buttonOpenFolder, &QPushButton::clicked, this, [this] {
        // The cast gives null for a missing space as well as for one of another class; no folder
        // is opened then.
        auto* space = qobject_cast<PhSpace*>(m_model->phSpace());
        ULVO_ASSERT(space, "FormView::buttonOpenFolder");
        if (space)
            QDesktopServices::openUrl(QUrl::fromLocalFile(space->pathXlsFiles()));
    });
    // The tasks emit from pool threads, where widgets must not be touched. With every one of these
    // connections queued to the same receiver, signals from one task also keep their order, so its
    // processStarted slot runs before its processDo and processFinished slots.
    connect(m_model, &DownloadModel::changed, this, &FormView::updateUI, Qt::QueuedConnection);
    connect(m_model, &DownloadModel::logProgress, this, &FormView::logProgress, Qt::QueuedConnection);
    connect(m_model, &DownloadModel::logConsole, this, &FormView::logConsole, Qt::QueuedConnection);
    connect(m_model, &DownloadModel::processStarted, this, &FormView::processStarted, Qt::QueuedConnection);
    connect(m_model, &DownloadModel::processDo, this, &FormView::processDo, Qt::QueuedConnection);
    connect(m_model, &DownloadModel::processFinished, this, &FormView::processFinished, Qt::QueuedConnection);
    connect(m_model, &DownloadModel::messageWarning, this, &FormView::messageWarningReceived, Qt::QueuedConnection);
    connect(m_model, &DownloadModel::messageError, this, &FormView::messageErrorReceived, Qt::QueuedConnection);
    if (phm::Space* space = m_model->phSpace())
        connect(space, &phm::Space::levelAccessChanged, this, &FormView::updateUI);
    updateUI();
}

QString FormView::fileName() const { return m_model->fileName(); }

// Below one second the milliseconds are padded to three digits: 45 gives "0.045", or "0.045 sec."
// with withSeconds. From 1000 ms on, withSeconds has no effect and the fraction is cut: 61500
// gives "01:01". Hours are not split off, so 3725000 gives "62:05".
QString FormView::formatElapsed(qint64 ms, bool withSeconds)
{
    if (ms < 1000) {
        const QString text = QStringLiteral("0.%1").arg(ms, 3, 10, QLatin1Char('0'));
        return withSeconds ? tr("%1 sec.").arg(text) : text;
    }
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Calls the slot directly, so the row is posted before the caller goes on to a message box. The
// number passed is one past the model's error count, which itself is not raised here.
void FormView::postError(const QString& text)
{
    messageErrorReceived(m_model->errorCount() + 1, 0, text, QString(), -1, -1);
}

// The first failed check ends the method, and their order matters: a path is only looked up once a
// file name is assigned, and the file is only tested for being open once it is known to exist.
bool FormView::readyForOperation()
{
    // A model without a phModel() yields an empty node name, which then appears in the texts and
    // in the name comparison.
    const QString name = m_model->phModel() ? m_model->phModel()->name() : QString();
    if (fileName().isEmpty()) {
        ulvoCritical("FormView::readyForOperation") << "For node" << name << "file is not assigned";
        postError(tr("For node %1 file is not assigned.").arg(name));
        return false;
    }
    const QString path = m_model->filePath();
    if (!QFileInfo::exists(path)) {
        ulvoCritical("FormView::readyForOperation") << "file is not exists" << path;
        postError(tr("File %1 is not exist.").arg(path));
        return false;
    }
    // completeBaseName() drops only the last suffix and the comparison is case-sensitive. For node
    // "Sales" the file "Sales.xlsx" passes, while "Sales.v2.xlsx" gives "Sales.v2" and
    // "sales.xlsx" gives "sales", so both are refused.
    if (QFileInfo(fileName()).completeBaseName() != name) {
        postError(tr("Name of file %1 in not equal name of node %2").arg(fileName(), name));
        win::messageBoxOver(this, tr("Name of file <b>%1</b> is not equal name of node %2.").arg(fileName(), name),
                            appName(), MB_OK | MB_ICONERROR);
        return false;
    }
    if (m_model->isFileOpened()) {
        postError(tr("File %1 is opened. Close this file and repeat operation.").arg(path));
        win::messageBoxOver(this, tr("File <b>%1</b> is opened.<br>Close this file and repeat operation.").arg(path),
                            appName(), MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void FormView::clickButtonCheck() { start(Task::Check); }

void FormView::clickButtonDownoad() { start(Task::Download); }

// Common path of check and download. Each early return comes before m_operation is set, so a
// refused or declined start leaves the form idle and queues nothing.
void FormView::start(Task task)
{
    ULVO_ASSERT(!m_operation, task == Task::Check ? "FormView::clickButtonCheck" : "FormView::clickButtonDownoad");
    if (m_operation || !readyForOperation())
        return;
    // The old output is cleared only after a yes, so answering no keeps the results of the
    // previous run readable.
    if (!m_model->shellFlag()) {
        const QString title = task == Task::Check ? tr("Confirm to checking") : tr("Confirm to download");
        const QString text =
            task == Task::Check ? tr("Do you want to start checking?") : tr("Do you want to start downloading?");
        if (win::messageBoxOver(this, text, title, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        if (MainWindow* window = MainWindow::instance())
            window->clearOutput();
    }
    // Busy from the moment the task is queued: a second start waits for this one's end.
    if (!m_model->markQueued())
        return;
    // Set here without waiting for processStarted, which arrives only through the event loop;
    // until then the buttons would stay enabled and another start could get past the first test.
    m_operation = true;
    // The task captures the model pointer and not the form, so it never touches widgets and
    // reports through signals alone.
    DownloadModel* model = m_model;
    if (task == Task::Check)
        QThreadPool::globalInstance()->start([model] { DownloadModel::runCheck(model); });
    else
        QThreadPool::globalInstance()->start([model] { DownloadModel::runDownload(model); });
    updateUI();
}

// Only asks the model to stop. The form stays operating until processFinished arrives, so no new
// task can start while the old one is still winding up.
void FormView::clickButtonAbort()
{
    if (win::messageBoxOver(this, tr("Do you want to abort operation?"), tr("Confirm to abort"),
                            MB_YESNO | MB_ICONQUESTION) == IDYES)
        m_model->requestAbort();
}

// Merges a workbook the user picks into the model's own file. It has its own checks instead of
// readyForOperation(): apart from the missing file, refusals are written to the console in dark
// yellow and add no error row. The target is checked before the file dialog opens, the picked file
// after it.
void FormView::clickButtonMergeFromFile()
{
    ULVO_ASSERT(!m_operation, "FormView::clickButtonMergeFromFile");
    if (m_operation)
        return;
    MainWindow* window = MainWindow::instance();
    const QString path = m_model->filePath();
    if (fileName().isEmpty() || !QFileInfo::exists(path)) {
        ulvoCritical("void __thiscall FormView::clickButtonMergeFromFile(void)") << "file is not exists";
        return;
    }
    if (m_model->isFileOpened()) {
        logConsole(tr("File %1 is opened. Close this file and repeat operation.").arg(path), Qt::darkYellow);
        win::messageBoxOver(this, tr("File <b>%1</b> is opened.<br>Close this file and repeat operation.").arg(path),
                            appName(), MB_OK | MB_ICONWARNING);
        return;
    }
    phm::Space* space = m_model->phSpace();
    ULVO_ASSERT(space, "FormView::clickButtonMergeFromFile");
    if (!space)
        return;
    // The start folder of the dialog is the one remembered from an earlier merge for this space's
    // registry entry; with no stored value it is an empty string.
    auto settings = win::openRegistrySettings(space->getRegEntry());
    const QString folder = settings->value(QStringLiteral("PathProjectXLS")).toString();
    const QString chosen = win::openFileName(this, tr("Open File"), folder, tr("Excel files (*.xls *.xlsx)"));
    if (chosen.isEmpty())
        return;
    // Only the names are compared, without regard to case and with the suffix: "SALES.xlsx"
    // matches "Sales.xlsx", but "Sales.xls" does not, although the dialog's filter offers both
    // types.
    if (QFileInfo(chosen).fileName().compare(fileName(), Qt::CaseInsensitive) != 0) {
        logConsole(tr("File names are different"), Qt::darkYellow);
        win::messageBoxOver(this, tr("File names are different"), tr("Warning"), MB_OK | MB_ICONWARNING);
        return;
    }
    if (DownloadModel::isOpenedInExcel(chosen)) {
        logConsole(tr("File %1 to append is open. Close this file and repeat operation.").arg(chosen), Qt::darkYellow);
        win::messageBoxOver(this,
                            tr("File <b>%1</b> to append is open.<br>Close this file and repeat operation.").arg(chosen),
                            appName(), MB_OK | MB_ICONWARNING);
        return;
    }
    // Stored only once the picked file has passed its checks, so a cancelled or refused choice
    // leaves the remembered folder as it was.
    settings->setValue(QStringLiteral("PathProjectXLS"), QFileInfo(chosen).absolutePath());
    if (window)
        window->console()->clear();
    if (!m_model->markQueued())
        return;
    m_operation = true;
    DownloadModel* model = m_model;
    // The chosen path is captured by value because the task can run after this method has returned
    // and its locals are gone.
    QThreadPool::globalInstance()->start([model, chosen] { DownloadModel::runMerge(model, chosen); });
    updateUI();
}

// The refresh is needed because the flag decides whether the file row is visible; an unchanged
// value returns early and skips it.
void FormView::setBatchMode(bool b)
{
    if (b == m_model->shellFlag())
        return;
    m_model->setShellFlag(b);
    updateUI();
}

void FormView::updateUI()
{
    m_lineEditFile->setText(fileName());
    const QString path = m_model->filePath();
    // The suffix only has to contain "xls" in either case, so "xls", "XLSX" and "xlsm" are usable
    // and "csv" is not. An unassigned or missing file also gets the coloured field and a disabled
    // edit button.
    const bool usable = !fileName().isEmpty() && QFileInfo::exists(path)
                        && QFileInfo(path).suffix().contains(QStringLiteral("xls"), Qt::CaseInsensitive);
    m_widgetFile->setVisible(!m_model->shellFlag());
    m_lineEditFile->setStyleSheet(usable ? QString() : QStringLiteral("QLineEdit { background: rgb(255, 213, 176); }"));
    m_buttonOpenFile->setEnabled(!m_operation && usable);
    // Does not depend on a usable file, so the folder can still be opened when the workbook is
    // missing from it.
    m_buttonOpenFolder->setEnabled(!m_operation);
}

void FormView::logProgress(QString msg) { m_labelCurrentOperation->setText(msg); }

void FormView::logConsole(QString msg, QColor color)
{
    if (MainWindow* window = MainWindow::instance())
        window->console()->write(msg, color);
}

void FormView::processStarted()
{
    MainWindow* window = MainWindow::instance();
    if (window) {
        window->updateErrorCount(0);
        window->updateWarningCount(0);
    }
    // A range of 0 to 0 makes QProgressBar show a busy indicator without a percentage until
    // processDo supplies a total.
    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(0);
    m_progressBar->show();
    m_labelTimeMeter->show();
    m_labelTimeMeter->clear();
    m_startTime.start();
    if (window) {
        // In batch mode the current tab is left as it is, here and in processFinished.
        if (!m_model->shellFlag())
            window->tabWidget()->setCurrentIndex(0);
        window->console()->setFocus();
    }
    // Already true for a task started from this form; setting it again also covers a run of the
    // model that was started elsewhere.
    m_operation = true;
    updateUI();
}

void FormView::processDo(int current, int total, QString status)
{
    m_progressBar->setRange(0, total);
    m_progressBar->setValue(current);
    if (!status.isEmpty())
        m_labelCurrentOperation->setText(status);
    // An update that comes before the timer was ever started counts as 0 ms and shows 0.000
    // instead of reading an invalid timer.
    const qint64 ms = m_startTime.isValid() ? m_startTime.elapsed() : 0;
    // The unit is part of the text here, so formatElapsed() is asked for the bare number: 250 ms
    // reads "Passed: 0.250 sec." and 2500 ms reads "Passed: 00:02".
    m_labelTimeMeter->setText(ms < 1000 ? tr("Passed: %1 sec.").arg(formatElapsed(ms, false))
                                        : tr("Passed: %1").arg(formatElapsed(ms, false)));
}

// The abort state is read from the model when this slot runs. An aborted task ends here as well
// and gets the closing time line too.
void FormView::processFinished()
{
    m_progressBar->hide();
    if (m_model->isAbortRequested()) {
        m_labelCurrentOperation->setText(tr("Operation is aborted."));
        logConsole(tr("Operation is aborted."), Qt::darkRed);
    } else {
        m_labelCurrentOperation->setText(tr("Operation is finished."));
    }
    m_labelTimeMeter->hide();
    const qint64 ms = m_startTime.isValid() ? m_startTime.elapsed() : 0;
    logConsole(tr("Operation completed at %1").arg(formatElapsed(ms, true)), Qt::black);
    // Must be cleared before the updateUI() at the end, or the buttons would stay disabled after
    // the task.
    m_operation = false;
    if (!m_model->shellFlag()) {
        if (MainWindow* window = MainWindow::instance())
        {
            // Warnings alone are enough to bring the second tab to the front; a run without
            // messages stays on the tab the user has open.
            if (m_model->errorCount() > 0 || m_model->warningCount() > 0)
                window->tabWidget()->setCurrentIndex(1);
            window->messageView()->resizeColumnsToContents();
        }
    }
    updateUI();
}

// The count and position are passed on as received; the form keeps no tally of its own.
void FormView::messageWarningReceived(int count, int code, QString msg, QString fileName, int row, int col)
{
    if (MainWindow* window = MainWindow::instance())
        window->messageWarningReceived(count, code, msg, fileName, row, col);
}

void FormView::messageErrorReceived(int count, int code, QString msg, QString fileName, int row, int col)
{
    if (MainWindow* window = MainWindow::instance())
        window->messageErrorReceived(count, code, msg, fileName, row, col);
}

} // namespace sheetloader
