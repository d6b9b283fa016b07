/*
 * Line editors with a button for a folder, a file and a script file. The text line and the stored
 * path are kept in step: a text change calls the setter, and the setter emits the change signal
 * only when store() returns true. Browsing ends in the same setters. File dialogs and message
 * boxes run under a BusyGuard, and an action that goes on afterwards asks its alive() first,
 * because the editor can be destroyed meanwhile.
 */
#include "explorer/controls/pathedit.h"

#include "explorer/controls/editorfocus_p.h"
#include "core/types/projectenv.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/paths.h"
#include "platform/win/shell.h"
#include "widgets/warningstyles.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QToolButton>

void registerPathTypes()
{
    // The constructors call this for every editor, but the function-local static runs the
    // registration just once, even with several threads. Qt warns when the same converter is
    // registered a second time.
    static const bool done = [] {
        qRegisterMetaType<DirPath>("DirPath");
        qRegisterMetaType<FilePath>("FilePath");
        QMetaType::registerEqualsComparator<DirPath>();
        QMetaType::registerEqualsComparator<FilePath>();
        QMetaType::registerConverter<DirPath, QString>([](const DirPath& p) { return p.path; });
        QMetaType::registerConverter<FilePath, QString>([](const FilePath& p) { return p.path; });
        QMetaType::registerConverter<QString, DirPath>([](const QString& s) { return DirPath(s); });
        QMetaType::registerConverter<QString, FilePath>([](const QString& s) { return FilePath(s); });
        return true;
    }();
    (void)done;
}

namespace {

bool openLocal(const QString& path)
{
    return controls::openLocalPath(path);
}

// Completion of the line edit's text over the file system from `root`: files only, or every
// entry the file system model lists by default.
void completeFromFiles(QWidget* editor, QLineEdit* edit, const QString& root, bool filesOnly)
{
    // The completer belongs to the editor and the model to the completer, so both are deleted
    // along with the editor.
    auto* completer = new QCompleter(editor);
    auto* files = new QFileSystemModel(completer);
    if (filesOnly)
        files->setFilter(QDir::Files);
    files->setRootPath(root);
    completer->setModel(files);
    edit->setCompleter(completer);
}

} // namespace

// ---- frame

PathEditFrame::PathEditFrame(QWidget* parent) : EditorFrame(parent)
{
    m_button = new QToolButton(this);
    m_edit = new QLineEdit(this);
    setUpField(m_edit, Qt::StrongFocus);
    arrangeRow({m_edit, m_button}, 0, 1, m_edit);
}

PathEditFrame::~PathEditFrame() = default;

QString PathEditFrame::lineText() const
{
    return m_edit->text();
}

void PathEditFrame::showText(const QString& text)
{
    // setText() moves the cursor to the end, which would disturb typing in the middle of a path.
    // With the cursor at 3, "abcdef" replaced by "abcxdef" keeps it at 3; if the new text is
    // shorter than the old position, the cursor ends up behind its last character.
    const int cursor = m_edit->cursorPosition();
    m_edit->setText(text);
    m_edit->setCursorPosition(cursor);
}

// ---- folder

DirPathEdit::DirPathEdit(QWidget* parent) : PathEditFrame(parent)
{
    registerPathTypes();
    m_button->setText(QStringLiteral("..."));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setFocusPolicy(Qt::StrongFocus);
    m_button->installEventFilter(this);
    completeFromFiles(this, m_edit, QString(), false);
    connect(m_button, &QToolButton::clicked, this, &DirPathEdit::chooseFolder);
    // textChanged, unlike textEdited, also reports text set by code such as the completer, so the
    // stored path follows the line however it was changed.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) { setDirPath(DirPath(text)); });
}

DirPathEdit::~DirPathEdit() = default;

void DirPathEdit::setDirPath(DirPath dirPath)
{
    if (store(m_dirPath, dirPath, dirPath.path))
        emit dirPathChanged(m_dirPath);
}

void DirPathEdit::setRelative(QString relative)
{
    // The signal goes out on every call, also for an unchanged value, and m_dirPath is not
    // converted.
    m_relative = relative;
    emit relativeChanged(m_relative);
}

void DirPathEdit::chooseFolder()
{
    QString chosen;
    {
        // The inner block ends the guard right after the dialog, so setDirPath() and its signal
        // run outside it.
        const controls::BusyGuard busy(this, m_busy);
        chosen = win::existingDirectory(this, tr("Select folder"), m_dirPath.path);
        if (!busy.alive())
            return;
    }
    // A cancelled dialog gives an empty string, which must not replace the present folder.
    if (!chosen.isEmpty())
        setDirPath(DirPath(QDir::toNativeSeparators(chosen)));
}

// ---- file

FilePathEdit::FilePathEdit(QWidget* parent) : PathEditFrame(parent)
{
    registerPathTypes();
    controls::setUpDropDownButton(m_button, this);
    m_menu = new QMenu(this);
    m_open = m_menu->addAction(QIcon(QStringLiteral(":/Resources/edit-replace.png")), tr("Open..."));
    m_button->setMenu(m_menu);
    completeFromFiles(this, m_edit, project::getProjectPath(), true);
    connect(m_open, &QAction::triggered, this, &FilePathEdit::open);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) { setFilePath(FilePath(text)); });
    // The extension is added when editing ends and not on each change; otherwise typing the first
    // letter "a" would already turn the line into "a.txt".
    connect(m_edit, &QLineEdit::editingFinished, this, &FilePathEdit::addDefaultExtension);
}

FilePathEdit::~FilePathEdit()
{
    // As the focus proxy the line edit loses the focus in QWidget's destructor and reports
    // editingFinished then; no extension is added to a path of an editor that is going.
    disconnect(m_edit, nullptr, this, nullptr);
}

void FilePathEdit::setFilePath(FilePath filePath)
{
    if (store(m_filePath, filePath, filePath.path))
        emit filePathChanged(m_filePath);
}

void FilePathEdit::setFilter(QString filter)
{
    m_filter = filter;
    emit filterChanged(m_filter);
}

// A path that is absolute after mapping is used as it is, and anything else is placed under the
// project folder: "data/a.txt" in the project /p gives /p/data/a.txt. If the mapping gives
// nothing, the stored text is used in its place. An empty path would give the project folder
// itself, so callers have to rule it out first.
QString FilePathEdit::absolutePath() const
{
    const QString local = QString::fromStdString(win::toNativePath(m_filePath.path.toStdString()));
    if (!local.isEmpty() && QDir::isAbsolutePath(local))
        return local;
    return project::getProjectPath() + QDir::separator() + (local.isEmpty() ? m_filePath.path : local);
}

QStringList FilePathEdit::filterExtensions(const QString& filter)
{
    // Takes what stands in the last pair of parentheses, as the first group is greedy. "Text
    // (*.txt *.log)" gives ".txt" and ".log", and "Data (old) (*.dat)" gives ".dat".
    static const QRegularExpression part(QStringLiteral("(.*\\()(.*)(\\).*)"));
    QStringList extensions;
    for (const QString& piece : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = part.match(piece);
        if (!m.hasMatch())
            continue;
        for (QString word : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (word.startsWith(QLatin1Char('*')))
                extensions.append(word.remove(QLatin1Char('*')));
    }
    return extensions;
}

void FilePathEdit::addDefaultExtension()
{
    if (m_filePath.path.isEmpty())
        return;
    const QStringList extensions = filterExtensions(m_filter);
    // With the first extension ".txt", "a" becomes "a.txt" and "a.TXT" stays as it is. A filter
    // without extensions leaves the path alone.
    if (!extensions.isEmpty() && !m_filePath.path.endsWith(extensions.first(), Qt::CaseInsensitive))
        setFilePath(FilePath(m_filePath.path + extensions.first()));
}

void FilePathEdit::open()
{
    const controls::BusyGuard busy(this, m_busy);
    if (m_filePath.path.isEmpty()) {
        const QString chosen = win::saveFileName(this, tr("Open file"), m_filePath.path, m_filter);
        if (!busy.alive())
            return;
        // Stored relative to the project folder: /p/data/a.txt in the project /p becomes
        // data/a.txt, with the platform's separators. absolutePath() turns it back below.
        if (!chosen.isEmpty())
            setFilePath(FilePath(QDir::toNativeSeparators(QDir(project::getProjectPath()).relativeFilePath(chosen))));
    }
    // The path is still empty when the dialog was cancelled; going on would open the project
    // folder.
    if (m_filePath.path.isEmpty())
        return;
    const QString path = absolutePath();
    if (!QFileInfo::exists(path)) {
        const QString text = tr("File <b>%1</b> is not exists. Create file ?").arg(m_filePath.path.toHtmlEscaped());
        // The second button, No, is the default, so a hasty Enter does not create a file.
        const int answer = win::messageBoxOver(this, text, tr("Create file"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (!busy.alive() || answer != IDYES)
            return;
        QFile file(path);
        // Append creates a missing file but does not cut one that has appeared since the check
        // above. The QFile ends with this block, so the file is closed again before openLocal()
        // runs.
        if (!file.open(QIODevice::Append)) {
            win::messageBoxOver(this, tr("Can't create file <b>%1</b>").arg(path.toHtmlEscaped()), tr("Error"),
                                MB_OK | MB_ICONERROR);
            return; // nothing of the editor is touched after the box

        }
    }
    openLocal(path);
}

// ---- script file

ScriptFileEdit::ScriptFileEdit(QWidget* parent) : PathEditFrame(parent)
{
    controls::setUpDropDownButton(m_button, this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(tr("<input name file of script>"));
    m_menu = new QMenu(this);
    // m_edit_ is the menu action, while m_edit without the trailing underscore is the text line of
    // the base class.
    m_edit_ = new QAction(QIcon(QStringLiteral(":/Resources/script_edit.png")), tr("Edit script..."), this);
    m_create = new QAction(QIcon(QStringLiteral(":/Resources/script_add.png")), tr("Create script"), this);
    m_select = new QAction(QIcon(QStringLiteral(":/Resources/folder.png")), tr("Select file script..."), this);
    m_folder = new QAction(tr("Open folder script"), this);
    m_menu->addAction(m_edit_);
    m_menu->addAction(m_create);
    m_menu->addAction(m_select);
    m_menu->addSeparator();
    m_menu->addAction(m_folder);
    m_button->setMenu(m_menu);
    connect(m_button, &QToolButton::clicked, m_button, &QToolButton::showMenu);
    connect(m_edit_, &QAction::triggered, this, &ScriptFileEdit::actionEditScript);
    connect(m_create, &QAction::triggered, this, &ScriptFileEdit::actionCreateScript);
    connect(m_select, &QAction::triggered, this, &ScriptFileEdit::actionSelectFile);
    connect(m_folder, &QAction::triggered, this, &ScriptFileEdit::actionOpenFolder);
    connect(m_edit, &QLineEdit::textChanged, this, &ScriptFileEdit::setFileName);
    updateUI();
}

ScriptFileEdit::~ScriptFileEdit() = default;

int ScriptFileEdit::maxLength() const
{
    return m_edit->maxLength();
}

void ScriptFileEdit::setMaxLength(int len)
{
    m_edit->setMaxLength(len);
}

QString ScriptFileEdit::scriptFolder()
{
    return QDir::toNativeSeparators(project::getProjectPath() + QDir::separator() + QStringLiteral("scripting"));
}

// Turns the stored name into a full path, or into an empty string for an empty name. ".qs" is
// added unless the name ends in ".js" or ".qs" in any case, so "test" becomes test.qs in the
// script folder and "a.JS" keeps its ending.
QString ScriptFileEdit::absoluteScriptPath(const QString& name)
{
    if (name.isEmpty())
        return {};
    QString file = name;
    if (!file.endsWith(QLatin1String(".js"), Qt::CaseInsensitive) &&
        !file.endsWith(QLatin1String(".qs"), Qt::CaseInsensitive))
        file += QLatin1String(".qs");
    // A drive letter: the platform's mapping of Windows drives (refused without a drive root).
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // Has to come before the separator handling, which would otherwise put a name such as
    // "C:\a.qs" under the script folder.
    if (drive.match(file).hasMatch()) {
        const QString local = QString::fromStdString(win::toNativePath(file.toStdString()));
        return QDir::cleanPath(local.isEmpty() ? file : local);
    }
    // A leading backslash is the stored form of "inside the script folder"; a slash in front is
    // an absolute path here.
    bool inScripts = false;
    // "\sub\a.qs" loses its backslash and ends as sub/a.qs in the script folder, while "/tmp/a.qs"
    // is returned below as an absolute path.
    while (file.startsWith(QLatin1Char('\\'))) {
        file.remove(0, 1);
        inScripts = true;
    }
    if (!inScripts && file.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(file);
    // Only a name that began with a backslash can still have a slash in front here: "\/a.qs" is
    // now "/a.qs" and becomes "a.qs".
    while (file.startsWith(QLatin1Char('/')) || file.startsWith(QLatin1Char('\\')))
        file.remove(0, 1);
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QDir::cleanPath(scriptFolder()) + QLatin1Char('/') + file);
}

bool ScriptFileEdit::writeNewScript(const QString& path)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(). On an early return
    // the data is discarded, so no half-written script is left at `path`.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // The three literals join into one line with a single line break at the end, so the two
    // slashes at its start make all of it a comment in the script.
    const QByteArray line = QByteArrayLiteral("// **************************"
                                              "// Script file for algorithm"
                                              "// **************************\n");
    if (file.write(line) != line.size())
        return false;
    return file.commit();
}

void ScriptFileEdit::setFileName(QString fileName)
{
    if (!store(m_fileName, fileName, fileName))
        return;
    // Runs before the signal, so receivers find the warning style and the actions already matching
    // the new name.
    updateUI();
    emit fileNameChanged(m_fileName);
}

// Exactly one of the create and edit actions is visible, depending on whether the file exists. An
// empty name shows a disabled "Create script" and no warning; a missing file gives the warning
// style. The state comes from the disk at the time of the call, so it has to be called again after
// a file is created.
void ScriptFileEdit::updateUI()
{
    const QString path = absoluteScriptPath(m_fileName);
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    m_edit->setStyleSheet(m_fileName.isEmpty() || exists ? QString() : styleWarningLineEdit());
    m_create->setEnabled(!m_fileName.isEmpty());
    m_create->setVisible(!exists);
    m_edit_->setEnabled(!m_fileName.isEmpty());
    m_edit_->setVisible(exists);
}

void ScriptFileEdit::actionEditScript()
{
    if (m_fileName.isEmpty())
        return;
    const controls::BusyGuard busy(this, m_busy);
    const QString path = absoluteScriptPath(m_fileName);
    // The edit action is hidden for a missing file, but that reflects the last updateUI(); the
    // file may have been removed since.
    if (!QFileInfo::exists(path)) {
        const QString text = tr("Do create file script <b>%1</b>?").arg(path.toHtmlEscaped());
        const int answer =
            win::messageBoxOver(this, text, tr("Create file script"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (!busy.alive() || answer != IDYES)
            return;
        // QSaveFile does not create folders, so for a name like "sub\a.qs" the folder has to be
        // made first.
        QDir().mkpath(QFileInfo(path).path());
        if (!writeNewScript(path)) {
            win::messageBoxOver(this, tr("Can not create file <b>%1</b>").arg(path.toHtmlEscaped()), tr("Warning"),
                                MB_OK | MB_ICONWARNING);
            return;
        }
        updateUI();
    }
    openLocal(path);
}

void ScriptFileEdit::actionCreateScript()
{
    const QString path = absoluteScriptPath(m_fileName);
    // An existing script must not get as far as writeNewScript(), whose commit() would replace its
    // content.
    if (m_fileName.isEmpty() || QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).path());
    if (!writeNewScript(path)) {
        const controls::BusyGuard busy(this, m_busy);
        win::messageBoxOver(this, tr("Can not create file <b>%1</b>").arg(path.toHtmlEscaped()), tr("Warning"),
                            MB_OK | MB_ICONWARNING);
        return;
    }
    updateUI();
    // The file exists now, so this skips the question and goes on to open it.
    actionEditScript();
}

void ScriptFileEdit::actionSelectFile()
{
    // The trailing separator is part of what is removed from the chosen path below, so
    // /p/scripting/sub/a.qs becomes "sub/a.qs" without a slash in front, which
    // absoluteScriptPath() would take for an absolute path.
    const QString start = scriptFolder() + QDir::separator();
    QString chosen;
    {
        const controls::BusyGuard busy(this, m_busy);
        chosen = win::openFileName(this, tr("Select file"), start, QStringLiteral("Scripts (*.qs *.js)"));
        if (!busy.alive())
            return;
    }
    if (!chosen.isEmpty()) {
        QString name = QDir::toNativeSeparators(chosen);
        // A file from outside the script folder does not contain `start` and keeps its full path.
        // Case is ignored, as the dialog may spell the same folder differently.
        name.remove(start, Qt::CaseInsensitive);
        setFileName(name);
    }
    // Called even after a cancelled dialog or for an unchanged name, because files may have been
    // added or removed while it was open.
    updateUI();
}

void ScriptFileEdit::actionOpenFolder()
{
    const QString folder = scriptFolder();
    // Creates the folder on first use, so there is something to open; an existing folder is left
    // as it is.
    QDir().mkpath(folder);
    openLocal(folder);
}
