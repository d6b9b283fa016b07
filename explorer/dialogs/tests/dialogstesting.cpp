/*
 * Puts each dialog test in a closed environment: private settings, scripted answers to message
 * boxes and modal dialogs, and a Qt message handler that gathers warnings. SetUp installs these
 * over the store of KindsTest, and TearDown takes them off again before the base class ends. The
 * handler is a plain function, so its list, lock and predecessor live at file level, and the
 * fixture's warnings() reads that list. The free functions at the end go round the dialogs and
 * read the fixture store's records directly, so a test can compare what a form shows with what was
 * stored.
 */
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/types/stringconvert.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/pump.h"

#include <QPushButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

namespace dialogstest {

namespace {

QMutex g_lock;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

// Every message goes on to the earlier handler, but only warnings are kept. The lock covers the
// append alone and is released before that handler runs, since g_lock is not recursive.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg) {
        QMutexLocker hold(&g_lock);
        g_warnings << text;
    }
    if (g_previous)
        g_previous(type, context, text);
}

QString fromRecord(const char* text) { return TextCodecWindows1251::instance()->toUnicode(text); }

} // namespace

void usePrivateSettings()
{
    // A function static, so the folder lasts until the process ends and then removes itself; a
    // local would vanish while settings still point into it.
    static QTemporaryDir folder;
    // The initialiser runs on the first call only, which makes the later calls from each SetUp
    // free of effect. QSettings keeps a separate path per format, hence the two setPath calls.
    static const bool done = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    (void)done;
}

void DialogsTest::SetUp()
{
    // Comes before the base set-up because setPath does not affect QSettings objects that already
    // exist.
    usePrivateSettings();
    KindsTest::SetUp();
    {
        QMutexLocker hold(&g_lock);
        g_warnings.clear();
    }
    // Installed after the base set-up, so warnings logged there are not counted against the test.
    g_previous = qInstallMessageHandler(collect);
    win::clearMessageBoxRecord();
    win::clearDialogRecord();
    win::setMessageBoxSink([](const win::MessageBoxRequest& request) { return win::defaultMessageBoxAnswer(request.type); });
    // The sink captures this and reads m_answer at the time of each request, so a test may set or
    // change its script after SetUp. TearDown has to remove the sink before the fixture object
    // dies.
    win::setDialogSink([this](const win::DialogRequest& request) {
        win::DialogAnswer answer;
        answer.result = QDialog::Rejected;
        // A request of another kind is rejected even when a script is set.
        if (request.kind == win::DialogKind::Modal && m_answer)
            answer.result = m_answer(request.dialog);
        return answer;
    });
}

void DialogsTest::TearDown()
{
    // The sinks go first, so nothing that runs during the pump below can reach m_answer. The
    // warning collector stays installed until after that pump.
    win::setDialogSink({});
    win::setMessageBoxSink({});
    m_answer = nullptr;
    testsupport::pumpUntil([] { return true; });
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    KindsTest::TearDown();
}

QStringList DialogsTest::boxTexts()
{
    QStringList out;
    // Texts come in the order of the record, repeats included; SetUp cleared the record, so
    // earlier tests add nothing.
    for (const win::MessageBoxRecord& r : win::messageBoxRecord())
        out << r.request.text;
    return out;
}

QStringList DialogsTest::warnings() const
{
    // The returned copy is made while the lock is still held.
    QMutexLocker hold(&g_lock);
    return g_warnings;
}

void DialogsTest::settle()
{
    // Two passes of the loop: the watchers' lists are made on the first, their first
    // notifications delivered on the next.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass has its own flag, so the second waits for a new timer instead of ending on the
        // first one's.
        bool done = false;
        QTimer::singleShot(0, [&] { done = true; });
        testsupport::pumpUntil([&] { return done; });
    }
}

QAbstractButton* DialogsTest::button(QWidget* dialog, int standardButton)
{
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Null when the form has no "buttonBox" or the box lacks that button.
    return box ? box->button(QDialogButtonBox::StandardButton(standardButton)) : nullptr;
}

void DialogsTest::retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    // An empty text stops after this key, which is how tests clear a field.
    QTest::keyClick(edit, Qt::Key_Delete);
    // The character travels as the event's text with an unknown key, so Cyrillic letters can be
    // typed too.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

StoredFolder storedFolder(std::uint32_t gid)
{
    StoredFolder out;
    // The loop runs to the end, so among records with the same number the last one wins. With no
    // match, found stays false. The parent is unsigned: a stored -1 reads as 4294967295.
    for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfFolder())) {
        auto* f = static_cast<CDescribeOfFolder*>(r);
        if (std::uint32_t(f->gid.AsValue()) == gid) {
            out.found = true;
            out.name = fromRecord(f->name);
            out.parent = std::uint32_t(f->gidParent.AsValue());
        }
    }
    return out;
}

QString storedUserGroupName(std::uint32_t gid)
{
    for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfGroupUser())) {
        auto* g = static_cast<CDescribeOfGroupUser*>(r);
        // The first match wins. An absent group gives an empty string, the same as a group with an
        // empty name.
        if (g->gid.AsValue() == gid)
            return fromRecord(g->name);
    }
    return {};
}

CDescribeOfComputer* addCountedLink()
{
    return modeltest::FixtureStore::add<CDescribeOfComputer>(
        CGID_List::GetGID_ListOfRegistrator(), IDI_EDescribeOfComputer, [](CDescribeOfComputer& r) {
            r.type = CDescribeOfComputer::KindOutgoing;
            r.gid = 7;
            std::strcpy(r.name, "Line 7");
            std::strcpy(r.ipAddress, "127.0.0.7");
            r.ipPort = 50000;
            // 1048575 is 1024 * 1024 - 1, so the two counters fall on either side of a change of
            // unit.
            r.receivedBytes = 1048575;
            r.sentBytes = 1048576;
            r.testMessages = 12;
            r.durationSilent = 3;
            std::strcpy(r.lastError, "<b>refused</b>");
        });
}

QStringList storedFolderNames()
{
    QStringList out;
    for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfFolder()))
        out << fromRecord(static_cast<CDescribeOfFolder*>(r)->name);
    return out;
}

} // namespace dialogstest
