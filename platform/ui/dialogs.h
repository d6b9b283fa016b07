#pragma once
// The dialog service: file, folder and modal tool dialogs (message boxes have their own service,
// messagebox.h). A dialog is shown on the GUI thread: from the GUI thread at once, from any other
// thread through a call that the caller waits for while still serving messages sent to it.
//
// A sink installed by a test answers in place of the user. For a file or folder dialog the sink
// gives the paths. For a modal dialog the sink runs while the dialog is shown (not modal, so the
// sink may fill its widgets and press its buttons, e.g. call accept() and look whether the dialog
// refused to close); a dialog the sink left open is then closed with the sink's result. Every
// request is kept in a record.
//
// A process that shows nothing (unattended(): no QApplication, an "offscreen" or "minimal" Qt
// platform, a process that is ending, or a service on a thread not marked attended, messagebox.h)
// never waits on a dialog: without a sink every dialog takes its default answer at once (no path,
// QDialog::Rejected) and a warning names it in Qt's message log. A modal dialog asked from another
// thread is judged by the asking thread.
#include "platform/platform_api.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace win {

// AnyFile: one file, existing or new, taken without a question about either (a file that a
// command then reads or writes, as the Windows open dialog without its must-exist flag).
enum class DialogKind { OpenFile, OpenFiles, SaveFile, Folder, Modal, AnyFile };

struct DialogRequest {
    DialogKind kind = DialogKind::Modal;
    QWidget* parent = nullptr;
    QString caption;
    QString directory;     // file and folder dialogs: the folder (or file) offered first
    QString filter;        // file dialogs: "Images (*.png);;All files (*)"
    QDialog* dialog = nullptr; // Modal: the dialog being run (only valid inside the sink)
    QString objectName;    // Modal: the dialog's object name (kept in the record)
};

struct DialogAnswer {
    int result = 0;           // QDialog::Accepted (1) or QDialog::Rejected (0)
    QStringList paths;        // file and folder dialogs; empty: cancelled
    QString selectedFilter;   // file dialogs: the filter chosen (empty: the first)
};

struct DialogRecord {
    DialogRequest request; // `dialog` is cleared in the record
    DialogAnswer answer;
    bool byDefault = false; // answered by the default, neither by a user nor by the sink
};

using DialogSink = std::function<DialogAnswer(const DialogRequest&)>;

// Installs the sink (empty: none); answers the previous one. It runs on the GUI thread when a
// QApplication exists, else on the asking thread.
PLATFORM_API DialogSink setDialogSink(DialogSink sink);
PLATFORM_API std::vector<DialogRecord> dialogRecord(); // the most recent (at most 1000), oldest first
PLATFORM_API void clearDialogRecord();

// File and folder dialogs; an empty answer is a cancel. `selectedFilter` (may be null) receives
// the filter chosen.
PLATFORM_API QString openFileName(QWidget* parent, const QString& caption, const QString& directory = {},
                                  const QString& filter = {}, QString* selectedFilter = nullptr);
PLATFORM_API QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory = {},
                                       const QString& filter = {}, QString* selectedFilter = nullptr);
PLATFORM_API QString saveFileName(QWidget* parent, const QString& caption, const QString& directory = {},
                                  const QString& filter = {}, QString* selectedFilter = nullptr);
PLATFORM_API QString anyFileName(QWidget* parent, const QString& caption, const QString& directory = {},
                                 const QString& filter = {}, QString* selectedFilter = nullptr);
PLATFORM_API QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory = {});

// Runs a modal dialog of the GUI thread (in place of QDialog::exec) and answers its result.
PLATFORM_API int execDialog(QDialog* dialog);

} // namespace win
