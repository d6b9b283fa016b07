#pragma once
// The path editors of the explorer: a line edit and a tool button each.
//
//   DirPathEdit     a folder (DirPath); "..." opens the folder dialog; completion over the file
//                   system; the relative mode is only stored and reported
//   FilePathEdit    a file kept relative to the project folder (FilePath); "Open..." asks for a
//                   name when there is none, offers to create a missing file and opens it with
//                   the system's associated program; leaving the field adds the filter's first
//                   extension when the name lacks it
//   ScriptFileEdit  an algorithm's script relative to the project's "scripting" folder: framed
//                   red while the file is missing, with "Create script" / "Edit script...",
//                   "Select file script..." and "Open folder script"
//
// Every setter does nothing for an equal value and emits its changed signal once otherwise;
// typing calls the setter at every keystroke. Files are opened through the platform's shell open
// (the local path as one argument, never a command text). As item-delegate editors they report one
// focus-out when the focus leaves them as a whole, never while their own dialog or box is open.
// GUI thread only.
#include "explorer/controls/editorframe.h"

#include <QMetaType>
#include <QString>

class QAction;
class QLineEdit;
class QMenu;
class QToolButton;

// A folder option's value (meta-type "DirPath"), told apart from plain text by editor factories.
struct DirPath {
    QString path;
    DirPath() = default;
    explicit DirPath(const QString& text) : path(text) {}
    const QString& toString() const { return path; }
    bool operator==(const DirPath& other) const { return path == other.path; }
    bool operator!=(const DirPath& other) const { return path != other.path; }
};
Q_DECLARE_METATYPE(DirPath)

// A file option's value (meta-type "FilePath").
struct FilePath {
    QString path;
    FilePath() = default;
    explicit FilePath(const QString& text) : path(text) {}
    const QString& toString() const { return path; }
    bool operator==(const FilePath& other) const { return path == other.path; }
    bool operator!=(const FilePath& other) const { return path != other.path; }
};
Q_DECLARE_METATYPE(FilePath)

// Registers both meta-types with their comparisons and their conversions to and from QString
// (once per process; every user of the types calls it).
void registerPathTypes();

// What the three editors share: the line edit and the tool button in a row (the line edit the
// focus proxy) and the set rule of the edited text.
class PathEditFrame : public EditorFrame {
    Q_OBJECT
public:
    explicit PathEditFrame(QWidget* parent = nullptr);
    ~PathEditFrame() override;
    QLineEdit* lineEdit() const { return m_edit; }

protected:
    // The set rule of an edited value: `value` equal to `member` does nothing; another is stored
    // and its `text` shown in the line edit unless it is there already (the cursor keeps its
    // position number). True when it changed: the caller announces it.
    template <class T>
    bool store(T& member, const T& value, const QString& text)
    {
        if (value == member)
            return false;
        member = value;
        if (lineText() != text)
            showText(text);
        return true;
    }

    QLineEdit* m_edit;

private:
    QString lineText() const;
    void showText(const QString& text);
};

class DirPathEdit : public PathEditFrame {
    Q_OBJECT
    Q_PROPERTY(DirPath dirPath READ dirPath WRITE setDirPath NOTIFY dirPathChanged USER true)
public:
    explicit DirPathEdit(QWidget* parent = nullptr);
    ~DirPathEdit() override;
    const DirPath& dirPath() const { return m_dirPath; }
    const QString& relative() const { return m_relative; }

public slots:
    void setDirPath(DirPath dirPath);
    void setRelative(QString relative);

signals:
    void dirPathChanged(DirPath dirPath);
    void relativeChanged(QString relative);

private:
    void chooseFolder();

    DirPath m_dirPath;
    QString m_relative;
};

class FilePathEdit : public PathEditFrame {
    Q_OBJECT
    Q_PROPERTY(FilePath filePath READ filePath WRITE setFilePath NOTIFY filePathChanged USER true)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
public:
    explicit FilePathEdit(QWidget* parent = nullptr);
    ~FilePathEdit() override;
    const FilePath& filePath() const { return m_filePath; }
    const QString& filter() const { return m_filter; }
    // The project folder joined with the stored path (a path absolute here stays as it is).
    QString absolutePath() const;
    // The extensions the filter names (".qs", ".js" for "Scripts (*.qs *.js)").
    static QStringList filterExtensions(const QString& filter);
    QAction* actionOpen() const { return m_open; }

public slots:
    void setFilePath(FilePath filePath);
    void setFilter(QString filter);

signals:
    void filePathChanged(FilePath filePath);
    void filterChanged(QString filter);

private:
    void open();
    void addDefaultExtension();

    FilePath m_filePath;
    QString m_filter;
    QMenu* m_menu;
    QAction* m_open;
};

class ScriptFileEdit : public PathEditFrame {
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
public:
    explicit ScriptFileEdit(QWidget* parent = nullptr);
    ~ScriptFileEdit() override;
    const QString& fileName() const { return m_fileName; }
    int maxLength() const;
    // The project's script folder.
    static QString scriptFolder();
    // Where the stored name's script lives: ".qs" added unless it ends with ".js" or ".qs"; a
    // name that starts with a backslash or is relative lies below the script folder, a name
    // absolute here (or with a drive letter) stays absolute. Empty for an empty name.
    static QString absoluteScriptPath(const QString& name);
    // Writes the one-line template of a new script; false when the file cannot be written.
    static bool writeNewScript(const QString& path);

    QAction* actionEdit() const { return m_edit_; }
    QAction* actionCreate() const { return m_create; }
    QAction* actionSelect() const { return m_select; }
    QAction* actionFolder() const { return m_folder; }

public slots:
    void setFileName(QString fileName);
    void setMaxLength(int len);

signals:
    void fileNameChanged(QString fileName);

private slots:
    void updateUI();
    void actionEditScript();
    void actionCreateScript();
    void actionSelectFile();
    void actionOpenFolder();

private:
    QString m_fileName;
    QMenu* m_menu;
    QAction* m_edit_;
    QAction* m_create;
    QAction* m_select;
    QAction* m_folder;
};
