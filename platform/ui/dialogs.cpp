#include "platform/ui/dialogs.h"

#include "platform/ui/guithread_p.h"
#include "platform/ui/messagebox.h"

#include <QDebug>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QPointer>

#include <deque>
#include <memory>
#include <mutex>

namespace win {

namespace {

constexpr std::size_t kRecordLimit = 1000;

std::mutex g_lock;
std::shared_ptr<DialogSink> g_sink;
std::deque<DialogRecord> g_record;

std::shared_ptr<DialogSink> currentSink()
{
    std::lock_guard guard(g_lock);
    return g_sink;
}

void record(DialogRequest request, const DialogAnswer& answer, bool byDefault)
{
    request.dialog = nullptr;
    std::lock_guard guard(g_lock);
    g_record.push_back({std::move(request), answer, byDefault});
    while (g_record.size() > kRecordLimit)
        g_record.pop_front();
}

const char* kindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::OpenFile: return "open file";
    case DialogKind::OpenFiles: return "open files";
    case DialogKind::SaveFile: return "save file";
    case DialogKind::Folder: return "folder";
    case DialogKind::Modal: return "modal";
    case DialogKind::AnyFile: return "any file";
    }
    return "dialog";
}

DialogAnswer answerByDefault(const DialogRequest& request)
{
    qWarning().noquote() << QStringLiteral("dialog (%1) \"%2\" answered by default: nobody could see it")
                                .arg(QLatin1String(kindName(request.kind)),
                                     request.caption.isEmpty() ? request.objectName : request.caption);
    DialogAnswer answer;
    record(request, answer, true);
    return answer;
}

// Shows a file or folder dialog on the GUI thread.
DialogAnswer showFileDialog(const DialogRequest& request)
{
    DialogAnswer answer;
    QString filter;
    switch (request.kind) {
    case DialogKind::OpenFile:
        if (QString path = QFileDialog::getOpenFileName(request.parent, request.caption, request.directory,
                                                        request.filter, &filter);
            !path.isEmpty())
            answer.paths << path;
        break;
    case DialogKind::OpenFiles:
        answer.paths = QFileDialog::getOpenFileNames(request.parent, request.caption, request.directory,
                                                     request.filter, &filter);
        break;
    case DialogKind::SaveFile:
        if (QString path = QFileDialog::getSaveFileName(request.parent, request.caption, request.directory,
                                                        request.filter, &filter);
            !path.isEmpty())
            answer.paths << path;
        break;
    case DialogKind::Folder:
        if (QString path = QFileDialog::getExistingDirectory(request.parent, request.caption, request.directory);
            !path.isEmpty())
            answer.paths << path;
        break;
    case DialogKind::AnyFile: {
        // An open dialog that also takes a name not there yet, and asks nothing about one that is.
        QFileDialog dialog(request.parent, request.caption, request.directory, request.filter);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            answer.paths << dialog.selectedFiles().front();
            filter = dialog.selectedNameFilter();
        }
        break;
    }
    case DialogKind::Modal:
        break;
    }
    answer.selectedFilter = filter;
    answer.result = answer.paths.isEmpty() ? QDialog::Rejected : QDialog::Accepted;
    return answer;
}

DialogAnswer askFile(DialogRequest request)
{
    auto sink = currentSink();
    const bool haveSink = sink && *sink;
    if (!haveSink && unattended())
        return answerByDefault(request);
    if (!detail::hasWidgetApplication()) {
        // Only a sink can answer here (unattended() is true without an application).
        DialogAnswer answer = (*sink)(request);
        record(request, answer, false);
        return answer;
    }
    const QPointer<QWidget> parent(request.parent);
    auto onGui = [request, parent, haveSink]() mutable {
        request.parent = parent.data();
        if (auto s = currentSink(); haveSink && s && *s)
            return (*s)(request);
        return showFileDialog(request);
    };
    const auto answer = detail::callOnGui<DialogAnswer>(onGui);
    if (!answer)
        return answerByDefault(request);
    record(request, *answer, false);
    return *answer;
}

DialogRequest fileRequest(DialogKind kind, QWidget* parent, const QString& caption, const QString& directory,
                          const QString& filter)
{
    DialogRequest request;
    request.kind = kind;
    request.parent = parent;
    request.caption = caption;
    request.directory = directory;
    request.filter = filter;
    return request;
}

QString firstPath(const DialogAnswer& answer, QString* selectedFilter)
{
    if (selectedFilter)
        *selectedFilter = answer.selectedFilter;
    return answer.paths.isEmpty() ? QString() : answer.paths.front();
}

// Runs a modal dialog on the GUI thread.
int runModal(QDialog* dialog)
{
    DialogRequest request;
    request.kind = DialogKind::Modal;
    request.parent = dialog->parentWidget();
    request.caption = dialog->windowTitle();
    request.objectName = dialog->objectName();
    request.dialog = dialog;

    auto sink = currentSink();
    if (sink && *sink) {
        const QPointer<QDialog> guard(dialog);
        dialog->open();
        DialogAnswer answer = (*sink)(request);
        if (guard && guard->isVisible())
            guard->done(answer.result);
        else if (guard)
            answer.result = guard->result();
        record(request, answer, false);
        return answer.result;
    }
    if (unattended()) {
        dialog->setResult(QDialog::Rejected);
        return answerByDefault(request).result;
    }
    DialogAnswer answer;
    answer.result = dialog->exec();
    if (dialog->property(detail::kClosedByEnding).toBool()) {
        // The process's end rejected it (setProcessEnding).
        answer.result = QDialog::Rejected;
        return answerByDefault(request).result;
    }
    record(request, answer, false);
    return answer.result;
}

} // namespace

DialogSink setDialogSink(DialogSink sink)
{
    std::lock_guard guard(g_lock);
    auto previous = g_sink ? *g_sink : DialogSink();
    g_sink = sink ? std::make_shared<DialogSink>(std::move(sink)) : nullptr;
    return previous;
}

std::vector<DialogRecord> dialogRecord()
{
    std::lock_guard guard(g_lock);
    return {g_record.begin(), g_record.end()};
}

void clearDialogRecord()
{
    std::lock_guard guard(g_lock);
    g_record.clear();
}

QString openFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                     QString* selectedFilter)
{
    return firstPath(askFile(fileRequest(DialogKind::OpenFile, parent, caption, directory, filter)), selectedFilter);
}

QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                          QString* selectedFilter)
{
    const DialogAnswer answer = askFile(fileRequest(DialogKind::OpenFiles, parent, caption, directory, filter));
    if (selectedFilter)
        *selectedFilter = answer.selectedFilter;
    return answer.paths;
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                     QString* selectedFilter)
{
    return firstPath(askFile(fileRequest(DialogKind::SaveFile, parent, caption, directory, filter)), selectedFilter);
}

QString anyFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                    QString* selectedFilter)
{
    return firstPath(askFile(fileRequest(DialogKind::AnyFile, parent, caption, directory, filter)), selectedFilter);
}

QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    return firstPath(askFile(fileRequest(DialogKind::Folder, parent, caption, directory, {})), nullptr);
}

int execDialog(QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (detail::isGuiThread() || !detail::hasGuiApplication())
        return runModal(dialog);
    // Whether anybody sees it is the caller's question: a service's thread never waits for one.
    if (auto sink = currentSink(); !(sink && *sink) && unattended()) {
        DialogRequest request;
        request.kind = DialogKind::Modal;
        request.caption = dialog->windowTitle();
        request.objectName = dialog->objectName();
        dialog->setResult(QDialog::Rejected);
        return answerByDefault(request).result;
    }
    const QPointer<QDialog> guard(dialog);
    const auto result = detail::callOnGui<int>([guard] { return guard ? runModal(guard) : int(QDialog::Rejected); });
    return result.value_or(QDialog::Rejected);
}

} // namespace win
