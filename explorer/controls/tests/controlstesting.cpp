/*
 * Runs the control tests inside one process-wide QApplication and replaces everything that would
 * wait for a user with prepared answers. SetUp installs sinks that record each message box or
 * dialog and answer it from the fixture's members, so a test sets its answers before the code that
 * opens one. TearDown delivers leftover events first and then removes the sinks, which point at
 * the fixture. Log lines go to one buffer shared by the process. CellHost carries a value from the
 * model through a delegate into an editor and back, counting commits and closes.
 */
#include "explorer/controls/tests/controlstesting.h"

#include "core/types/stringconvert.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/pump.h"

#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMetaProperty>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <mutex>

namespace controlstest {

QApplication& application()
{
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "controls_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Set before any settings are opened: a default QSettings() finds its storage by these two
        // names.
        QCoreApplication::setOrganizationName(QStringLiteral("Ulvo"));
        QCoreApplication::setApplicationName(QStringLiteral("controls_tests"));
        // The user settings (the option editors' histories) in a folder of this process alone:
        // test programs run side by side.
        static QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool waitFor(const std::function<bool()>& done, int limitMs)
{
    // The value sources' notifications arrive in this thread's mailbox, which a Qt loop serves
    // only while it runs: the shared pump serves both.
    return testsupport::pumpUntil(done, std::chrono::milliseconds(limitMs));
}

// processEvents() does not delete deleteLater() objects when no event loop runs, so those events
// are sent explicitly. The rounds repeat because a handler or destructor may post more; what the
// third round's deletions post stays queued.
void serve()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The records take names in Windows-1251 while the test sources are UTF-8. A constData() pointer
// taken from the returned temporary is valid only within the same full expression.
QByteArray cp1251(const char* utf8)
{
    return TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(utf8));
}

namespace {
// Qt calls the handler as a plain function, without an object and from whichever thread logs, so
// the lines are global and locked.
std::mutex g_logLock;
QStringList g_log;
} // namespace

// Starting a capture empties the shared log, so one created inside another also wipes the outer
// one's lines.
LogCapture::LogCapture()
{
    clear();
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

// Captures must end in the reverse order of their creation, or a handler already replaced is put
// back.
LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Indexed by QtMsgType, where info has the number 4 and so comes last: an info message becomes
    // "info: text". Lines are not passed on to the previous handler.
    static const char* const levels[] = {"debug", "warning", "critical", "fatal", "info"};
    std::lock_guard lock(g_logLock);
    g_log.append(QString::fromLatin1(levels[type < 5 ? type : 0]) + QStringLiteral(": ") + text);
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(g_logLock);
    return g_log;
}

bool LogCapture::has(const QString& level, const QString& words) const
{
    // Searches a copy, so the lock is not held here. The added colon makes the level match as a
    // whole word.
    for (const QString& line : lines())
        if (line.startsWith(level + QLatin1Char(':')) && line.contains(words))
            return true;
    return false;
}

void LogCapture::clear()
{
    std::lock_guard lock(g_logLock);
    g_log.clear();
}

void ControlsTest::SetUp()
{
    application();
    HandlesTest::SetUp();
    // The editors' histories live in the user settings: each test starts without any.
    QSettings().clear();
    QSettings().sync();
    win::setMessageBoxSink([this](const win::MessageBoxRequest& request) {
        m_boxTexts.append(request.text);
        // The text is recorded first and the answer is read last, so the action may inspect the
        // texts or change the answer for this very box.
        if (m_boxAction)
            m_boxAction();
        return m_boxAnswer;
    });
    win::setDialogSink([this](const win::DialogRequest& request) {
        win::DialogAnswer answer;
        // Counts dialogs of each kind, while class names are kept for modal ones only.
        ++m_dialogs;
        if (request.kind == win::DialogKind::Modal) {
            m_dialogClasses.append(QString::fromLatin1(request.dialog->metaObject()->className()));
            answer.result = m_dialogAnswer ? m_dialogAnswer(request.dialog) : QDialog::Rejected;
        } else if (!m_path.isEmpty()) {
            answer.paths = QStringList{m_path};
        }
        return answer;
    });
}

void ControlsTest::TearDown()
{
    // Leftover events may still touch the project or open a box, so they run before the sinks and
    // the project go.
    serve();
    win::setMessageBoxSink({});
    win::setDialogSink({});
    HandlesTest::TearDown();
}

DescribeParameter ControlsTest::addParameter(std::uint16_t number, std::uint32_t type, const char* name)
{
    CDescribeOfParameter* record =
        add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
            r.gid = CGID_Par(1, number);
            r.type = type;
            r.SetName(cp1251(name).constData());
        });
    return DescribeParameter(record);
}

DescribeParameter ControlsTest::addDiscrete(std::uint16_t number, const char* name, const QStringList& captions)
{
    DescribeParameter parameter = addParameter(number, 57, name);
    PropertyDiscreteParameter table = parameter.propertyDiscrete();
    PropertyDiscreteParameter::StateItems items;
    for (const QString& caption : captions)
        items.append({caption, StateObject(StateObject::Unknown)});
    table.setItems(items);
    // A failed update is reported but does not stop the helper, which still returns the parameter.
    EXPECT_TRUE(parameter.update());
    return parameter;
}

void ControlsTest::answerBoxes(int answer)
{
    m_boxAnswer = answer;
}

void ControlsTest::answerDialogs(std::function<int(QDialog*)> answer)
{
    m_dialogAnswer = std::move(answer);
}

void ControlsTest::answerPaths(const QString& path)
{
    m_path = path;
}

// ---- cell host

namespace {

// Works with any editor through its USER property, so the controls need no code of their own here.
// An editor without one opens unfilled and writes nothing back.
class HostDelegate : public QStyledItemDelegate {
public:
    HostDelegate(CellHost::Factory make, QObject* parent) : QStyledItemDelegate(parent), m_make(std::move(make)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return m_make(parent);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QMetaProperty user = editor->metaObject()->userProperty();
        if (user.isValid())
            user.write(editor, index.data(Qt::EditRole));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QMetaProperty user = editor->metaObject()->userProperty();
        if (user.isValid())
            model->setData(index, user.read(editor), Qt::EditRole);
    }

private:
    CellHost::Factory m_make;
};

} // namespace

CellHost::CellHost(Factory make, const QVariant& value, int rows) : m_model(rows, 2), m_view(std::make_unique<QTableView>())
{
    for (int r = 0; r < rows; ++r) {
        m_model.setData(m_model.index(r, 0), value, Qt::EditRole);
        m_model.setData(m_model.index(r, 1), QStringLiteral("other %1").arg(r));
    }
    m_view->setModel(&m_model);
    // The view does not take ownership of a delegate, so the view is given as its parent. Column 1
    // keeps the default delegate.
    auto* delegate = new HostDelegate(std::move(make), m_view.get());
    m_view->setItemDelegateForColumn(0, delegate);
    connect(delegate, &QAbstractItemDelegate::commitData, this, [this] { ++m_commits; });
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { ++m_closes; });
    m_view->resize(500, 200);
    m_view->show();
    m_view->activateWindow();
    m_view->setFocus();
}

// The view is declared after the model and is therefore destroyed first, together with its
// delegate.
CellHost::~CellHost() = default;

QWidget* CellHost::edit(int row)
{
    const QModelIndex index = m_model.index(row, 0);
    // Must precede the lookup: editor() finds the widget through the current index, so after a
    // move to another cell it answers for that cell.
    m_view->setCurrentIndex(index);
    m_view->edit(index);
    return editor();
}

QWidget* CellHost::editor() const
{
    return m_view->indexWidget(m_view->currentIndex());
}

} // namespace controlstest
