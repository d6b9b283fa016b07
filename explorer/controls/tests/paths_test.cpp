// The folder, file and script editors: setters, default extensions, file creation with its
// questions, the script template read back by Python, and what is opened.
#include "explorer/controls/editorfocus_p.h"
#include "explorer/controls/pathedit.h"
#include "explorer/controls/tests/controlstesting.h"
#include "core/types/projectenv.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "widgets/warningstyles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace controlstest;

namespace {

// Records each path the editors hand to the opener instead of starting a program, so a test can
// check what would have been opened and in which order. The opener reports success with true.
class ControlsPaths : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        controls::setLocalOpenerForTests([this](const QString& path) {
            m_opened.append(path);
            return true;
        });
        m_project = project::getProjectPath();
    }
    void TearDown() override
    {
        // The opener holds a pointer to this fixture, so it must be replaced before the fixture
        // goes. Otherwise an editor opened later would append to a destroyed list.
        controls::setLocalOpenerForTests({});
        ControlsTest::TearDown();
    }
    // Grows over the whole test and is not cleared between steps, so an expected list also proves
    // that the earlier steps opened nothing.
    QStringList m_opened;
    QString m_project;
};

} // namespace

TEST_F(ControlsPaths, TheFilterGivesTheDefaultExtension)
{
    FilePathEdit edit;
    edit.setFilter(QStringLiteral("Scripts (*.qs *.js)"));
    struct Case {
        const char* typed;
        const char* left;
    };
    // Only the first extension of the filter counts, compared without case. "run" gets .qs and
    // "run.QS" stays, but "run.js" becomes "run.js.qs" although the filter also lists *.js.
    const Case cases[] = {
        {"tests\\run", "tests\\run.qs"},
        {"tests\\run.QS", "tests\\run.QS"},
        {"tests\\run.js", "tests\\run.js.qs"},
    };
    for (const Case& c : cases) {
        edit.lineEdit()->setText(QString::fromUtf8(c.typed));
        // setText() does not emit editingFinished, the signal on which the extension is added, so
        // the test emits it itself.
        emit edit.lineEdit()->editingFinished();
        EXPECT_EQ(edit.filePath().path, QString::fromUtf8(c.left)) << c.typed;
    }
    // The groups between ";;" are flattened into one list in their order. "*.png" gives ".png",
    // and a bare "*" gives an empty string.
    EXPECT_EQ(FilePathEdit::filterExtensions(QStringLiteral("Images (*.png *.jpg);;All (*)")),
              (QStringList{".png", ".jpg", ""}));
    FilePathEdit plain;
    plain.lineEdit()->setText(QStringLiteral("notes"));
    emit plain.lineEdit()->editingFinished();
    EXPECT_EQ(plain.filePath().path, QStringLiteral("notes")) << "an empty filter adds nothing";
}

TEST_F(ControlsPaths, SettersAnnounceEachChangeOnceAndTypingAtEveryKeystroke)
{
    FilePathEdit edit;
    QSignalSpy changes(&edit, &FilePathEdit::filePathChanged);
    edit.setFilePath(FilePath(QStringLiteral("a.txt")));
    edit.setFilePath(FilePath(QStringLiteral("a.txt")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("a.txt"));
    edit.lineEdit()->setFocus();
    // The text is then "a.txtbc". Each of the two keys announces its own change, before editing is
    // finished, so the count goes from 1 to 3.
    QTest::keyClicks(edit.lineEdit(), QStringLiteral("bc"));
    EXPECT_EQ(changes.count(), 3);
    DirPathEdit dir;
    QSignalSpy dirChanges(&dir, &DirPathEdit::dirPathChanged);
    dir.lineEdit()->setText(QStringLiteral("typed\\as is"));
    EXPECT_EQ(dir.dirPath().path, QStringLiteral("typed\\as is"));
    // The answer must be set before the click, because the click runs the folder dialog to its
    // end. The typed text was the first change, the chosen folder is the second.
    answerPaths(QStringLiteral("/srv/data/logs"));
    dir.button()->click();
    EXPECT_EQ(dir.dirPath().path, QDir::toNativeSeparators(QStringLiteral("/srv/data/logs")));
    EXPECT_EQ(dirChanges.count(), 2);
}

TEST_F(ControlsPaths, OpeningAnEmptyFileEditorWhoseDialogIsCancelledDoesNothing)
{
    FilePathEdit edit;
    // An empty answer plays the cancelled file dialog. With no file chosen there is nothing to ask
    // about and nothing to open.
    answerPaths(QString());
    edit.actionOpen()->trigger();
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(ControlsPaths, AMissingFileIsCreatedOnlyWhenTheUserSaysYes)
{
    FilePathEdit edit;
    // The angle brackets are legal in a file name here but would be read as markup in the box, so
    // the same name tests both the escaping and the creation.
    edit.setFilePath(FilePath(QStringLiteral("docs/new <b>.txt")));
    answerBoxes(IDNO);
    edit.actionOpen()->trigger();
    ASSERT_EQ(boxTexts().size(), 1);
    EXPECT_TRUE(boxTexts().first().contains(QLatin1String("new &lt;b&gt;.txt"))) << "the name is escaped";
    EXPECT_TRUE(m_opened.isEmpty());
    // The folder is made beforehand, so the accepted attempt only has to create the file itself.
    QDir(m_project).mkpath(QStringLiteral("docs"));
    answerBoxes(IDYES);
    edit.actionOpen()->trigger();
    const QString path = m_project + QStringLiteral("/docs/new <b>.txt");
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(m_opened, QStringList{path}) << "the local path itself, never a command text";
}

TEST_F(ControlsPaths, ScriptNamesResolveBelowTheScriptFolderUnlessAbsolute)
{
    const QString scripts = QDir::cleanPath(m_project + QStringLiteral("/scripting"));
    struct Case {
        const char* name;
        QString path;
    };
    // Backslashes become slashes, and a leading backslash still means below the script folder,
    // while a leading slash makes the name absolute. Unlike in the plain file editor, ".js" counts
    // as an extension here. "a/../b" is cleaned to "b" and then gets .qs. An empty name stays
    // empty and does not become the folder.
    const Case cases[] = {
        {"calc", scripts + QStringLiteral("/calc.qs")},
        {"lib\\calc.js", scripts + QStringLiteral("/lib/calc.js")},
        {"\\lib\\calc", scripts + QStringLiteral("/lib/calc.qs")},
        {"/opt/scripts/x.QS", QStringLiteral("/opt/scripts/x.QS")},
        {"a/../b", scripts + QStringLiteral("/b.qs")},
        {"", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptFileEdit::absoluteScriptPath(QString::fromUtf8(c.name)), c.path) << c.name;
}

TEST_F(ControlsPaths, ANewScriptHoldsTheTemplateByteForByte)
{
    ScriptFileEdit edit;
    QSignalSpy changes(&edit, &ScriptFileEdit::fileNameChanged);
    edit.setFileName(QStringLiteral("pumps\\start"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(edit.lineEdit()->styleSheet(), styleWarningLineEdit()) << "the script does not exist";
    // isVisible() of an action is its own property, so it can be checked although the editor is
    // never shown.
    EXPECT_TRUE(edit.actionCreate()->isVisible());
    EXPECT_FALSE(edit.actionEdit()->isVisible());
    edit.actionCreate()->trigger();
    const QString path = ScriptFileEdit::absoluteScriptPath(QStringLiteral("pumps\\start"));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(m_opened, QStringList{path});
    // Creating the script must refresh the warning and the actions by itself, as the file name has
    // not changed and no setter runs again.
    EXPECT_EQ(edit.lineEdit()->styleSheet(), QString());
    EXPECT_TRUE(edit.actionEdit()->isVisible());
    QProcess python;
    // Python reads the file in binary mode and prints the repr of its bytes, so a stray carriage
    // return or byte order mark would show up in the comparison.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys; sys.stdout.write(repr(open(sys.argv[1], 'rb').read()))"), path});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.readAllStandardOutput(),
              QByteArray("b'// **************************// Script file for algorithm// **************************\\n'"));
}

TEST_F(ControlsPaths, EditingAMissingScriptAsksFirst)
{
    ScriptFileEdit edit;
    edit.setFileName(QStringLiteral("later"));
    answerBoxes(IDNO);
    // The edit action is hidden while the script is missing, but triggering it must still lead to
    // the question and not to the opener.
    edit.actionEdit()->trigger();
    EXPECT_EQ(boxTexts().size(), 1);
    EXPECT_TRUE(m_opened.isEmpty());
    answerBoxes(IDYES);
    edit.actionEdit()->trigger();
    EXPECT_EQ(m_opened.size(), 1);
    edit.actionFolder()->trigger();
    EXPECT_EQ(m_opened.last(), ScriptFileEdit::scriptFolder()) << "the folder as one path";
}

TEST_F(ControlsPaths, AScriptChosenOutsideTheScriptFolderKeepsItsFullPath)
{
    ScriptFileEdit edit;
    answerPaths(QStringLiteral("/elsewhere/tool.js"));
    edit.actionSelect()->trigger();
    EXPECT_EQ(edit.fileName(), QStringLiteral("/elsewhere/tool.js"));
    // A script below the script folder is stored relative to it, with forward slashes, so
    // absoluteScriptPath() leads back to the same file.
    answerPaths(ScriptFileEdit::scriptFolder() + QStringLiteral("/sub/in.qs"));
    edit.actionSelect()->trigger();
    EXPECT_EQ(edit.fileName(), QStringLiteral("sub/in.qs"));
}

TEST_F(ControlsPaths, EditorsDeletedUnderTheirBoxesAndDialogsTouchNothingAfterwards)
{
    auto* file = new FilePathEdit();
    file->setFilePath(FilePath(QStringLiteral("gone.txt")));
    // Deletes the editor while its question is open. The box is still answered with yes, so the
    // code after it would create and open the file if it did not notice the deletion.
    onBox([&] { delete file; });
    answerBoxes(IDYES);
    file->actionOpen()->trigger();
    EXPECT_TRUE(m_opened.isEmpty());
    // The handler refers to an editor that no longer exists, and a further box would delete it a
    // second time.
    onBox({});

    auto* script = new ScriptFileEdit();
    script->setFileName(QStringLiteral("gone"));
    onBox([&] { delete script; });
    script->actionEdit()->trigger();
    onBox({});

    auto* select = new ScriptFileEdit();
    answerDialogs([](QDialog*) { return 0; });
    answerPaths(QString());
    win::setDialogSink([&](const win::DialogRequest&) {
        delete select;
        return win::DialogAnswer{};
    });
    select->actionSelect()->trigger();
    auto* dir = new DirPathEdit();
    // Replaces the previous sink before the next dialog, since that one would delete the script
    // editor again.
    win::setDialogSink([&](const win::DialogRequest&) {
        delete dir;
        return win::DialogAnswer{};
    });
    dir->button()->click();
    serve();
    EXPECT_TRUE(m_opened.isEmpty());
}

// The line edit is the file editor's focus proxy: QWidget's destructor takes the focus from it,
// and its editingFinished then must not add the default extension to an editor that is going.
TEST_F(ControlsPaths, AFileEditorDestroyedWithTheFocusAddsNoExtension)
{
    QWidget window;
    auto* edit = new FilePathEdit(&window);
    edit->setFilter(QStringLiteral("Scripts (*.qs)"));
    window.show();
    // Keyboard focus is only given in an active window, and without it the deletion below would
    // not take the focus from anything.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QStringList paths;
    // The window is the context object, so the connection does not depend on a receiver that goes
    // together with the editor.
    QObject::connect(edit, &FilePathEdit::filePathChanged, &window,
                     [&](const FilePath& path) { paths.append(path.path); });
    edit->lineEdit()->setFocus();
    ASSERT_TRUE(edit->lineEdit()->hasFocus());
    QTest::keyClicks(edit->lineEdit(), QStringLiteral("run"));
    EXPECT_EQ(paths, (QStringList{"r", "ru", "run"}));
    // An extension added during the destruction would appear as a fourth entry, "run.qs".
    delete edit;
    EXPECT_EQ(paths, (QStringList{"r", "ru", "run"}));
}
