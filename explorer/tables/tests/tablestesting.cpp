/*
 * Gives a table test a private settings folder, scripted message-box answers and, on demand, a
 * shown main window whose models fill while the event loop is pumped. SetUp changes state shared
 * by the whole program (settings paths, message box sink, current station); TearDown destroys the
 * window first and only then clears the sink and puts the station back. openTable makes the window
 * if there is none, walks the tree by name, replays a double click and waits for the table's
 * model.
 */
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/mainwindow.h"
#include "explorer/shell/treeobjectmodel.h"
#include "explorer/shell/treeproxies.h"
#include "explorer/tables/basedescribemodel.h"
#include "explorer/tables/describeviews.h"

#include "core/types/gidnumber.h"
#include "platform/ui/messagebox.h"
#include "tests/support/pump.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeView>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tablestest {

bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    // The zeroed struct and the limit of IFNAMSIZ - 1 keep the name terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // IFF_UP is added to the flags just read, so writing them back leaves the other flags as they
    // were. A failed read skips the write.
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

void TablesTest::SetUp()
{
    KindsTest::SetUp();
    m_settings = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_settings->isValid());
    // QSettings keeps a path for each format and scope, so both formats are redirected. This must
    // come before the window is made, because only QSettings objects constructed later use the new
    // path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings->path());
    m_previousStation = CGID_UserUlvo::CurUserUlvo.get();
    CGID_UserUlvo::CurUserUlvo = 1;
    win::setMessageBoxSink([this](const win::MessageBoxRequest& request) {
        boxes << request.text;
        titles << request.caption;
        return answer;
    });
}

void TablesTest::TearDown()
{
    // The window goes while the sink still answers, so a box raised during its destruction does
    // not wait for a user. Deleting a null pointer is fine when the test made no window.
    delete window.data();
    testsupport::pumpFor(std::chrono::milliseconds(20));
    win::setMessageBoxSink({});
    CGID_UserUlvo::CurUserUlvo = m_previousStation;
    m_settings.reset();
    KindsTest::TearDown();
}

QString TablesTest::settingsFile() const { return QSettings().fileName(); }

void TablesTest::makeWindow()
{
    window = new MainWindow(nullptr);
    window->show();
    // The spy counts only signals emitted from here on, so the tree model has to finish from the
    // event loop.
    QSignalSpy finished(window->treeModel(), &AbstractDescribeModel::initializeFinished);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() > 0; }));
    testsupport::pumpFor(std::chrono::milliseconds(20));
}

NodeModelDescribe* TablesTest::select(const QStringList& path)
{
    TreeObjectModel* model = window->treeModel();
    NodeModelDescribe* node = model->rootItem();
    for (const QString& name : path) {
        model->fetchNode(model->indexFromNode(node));
        NodeModelDescribe* next = nullptr;
        // The lookup is repeated while events run, as children may arrive after fetchNode returns.
        // A name that does not appear within 10 seconds ends the walk with null.
        testsupport::pumpUntil([&] { return (next = node->findChildrenByName(name)) != nullptr; },
                               std::chrono::seconds(10));
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

AbstractDescribeView* TablesTest::openTable(const QStringList& path)
{
    if (!window)
        makeWindow();
    NodeModelDescribe* node = select(path);
    if (!node)
        return nullptr;
    // The view shows the proxy, so the source index must be mapped before it is used there.
    const QModelIndex index = window->treeProxy()->mapFromSource(window->treeModel()->indexFromNode(node));
    window->treeView()->setCurrentIndex(index);
    QMetaObject::invokeMethod(window, "viewExplorerItemDoubleClicked", Q_ARG(QModelIndex, index));
    QMdiSubWindow* sub = window->mdiArea()->activeSubWindow();
    // No subwindow is active when the main window itself is not; the list is in creation order, so
    // its last entry is the newest.
    if (!sub && !window->mdiArea()->subWindowList().isEmpty())
        sub = window->mdiArea()->subWindowList().last();
    auto* view = sub ? qobject_cast<AbstractDescribeView*>(sub->widget()) : nullptr;
    if (!view || !view->model())
        return view;
    QSignalSpy finished(view->model(), &AbstractDescribeModel::initializeFinished);
    // Rows are accepted as well as the signal, since the model may have filled before the spy was
    // attached.
    testsupport::pumpUntil([&] { return finished.count() > 0 || view->model()->rowCount() > 0; }, std::chrono::seconds(30));
    testsupport::pumpFor(std::chrono::milliseconds(20));
    return view;
}

} // namespace tablestest
