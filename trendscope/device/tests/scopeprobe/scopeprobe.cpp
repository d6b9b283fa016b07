// A user at the oscilloscope inside the service host: a Qt generic plug-in that the host's own
// QApplication loads (QT_QPA_GENERIC_PLUGINS=ulvoscopeprobe), so that the window the host's device
// opened is driven in its own process, on its GUI thread, with QTest.
//
//   ULVO_SCOPE_PROBE_REPORT  the report file: "ok<TAB>step<TAB>what it saw" or
//                            "fail<TAB>step<TAB>why" per step, then "end"
//   ULVO_SCOPE_PROBE_MODE    "make": a new set, two graphs through the parameter picker, two
//                            zoom steps in, a bookmark; "check": the set the host brought back;
//                            "sets": ten sets (made when missing) opened, each one's bookmarks
//                            reported, a bookmark "run <ULVO_SCOPE_PROBE_RUN>" set in each by a
//                            double click on its time line, then "closing" and all ten closed at
//                            once (for a test that kills the host meanwhile); "live": as "make"
//                            up to the graphs, then their values changing in the table and each
//                            graph drawn in its colour
//   ULVO_SCOPE_PROBE_PICK    the names of the parameters to pick ("|" between), else the first two
//   ULVO_SCOPE_PROBE_SHOTS   the folder the window's pictures are saved in
//
// The probe knows the oscilloscope only through Qt: class names, object names and texts.
#ifndef Q_MOC_RUN // the plug-in's class needs none of it, and moc reads no C++20 headers
#include "core/types/levelaccess.h"
#endif

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QInputDialog>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QOpenGLWidget>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace {

enum class Answer { Wait, Done, Failed };
struct Step {
    QString name;
    std::function<Answer(QString* said)> poll;
};

bool isA(const QObject* o, const char* className) { return o && qstrcmp(o->metaObject()->className(), className) == 0; }

QMainWindow* scopeWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isA(w, "trendscope::MainWindow") && w->isVisible())
            return static_cast<QMainWindow*>(w);
    return nullptr;
}

QWidget* frame()
{
    QMainWindow* window = scopeWindow();
    if (!window)
        return nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (isA(w, "trendscope::GraphicsFrame") && w->isVisible())
            return w;
    return nullptr;
}

// With no window manager nothing gives the main window back its activation when a dialog it
// opened is closed, and its area then keeps no set active (the set's actions stay disabled): a
// user clicks the window. Only while no window of the application is active.
void activateLikeAClick()
{
    QMainWindow* window = scopeWindow();
    if (window && !QApplication::activeWindow() && !QApplication::activeModalWidget())
        window->activateWindow();
}

// The window's own action of that name (the frame's are mirrored onto it).
QAction* windowAction(const char* name)
{
    QMainWindow* window = scopeWindow();
    if (!window)
        return nullptr;
    for (QAction* a : window->findChildren<QAction*>(QString::fromLatin1(name)))
        if (a->parent() == window || !frame() || !frame()->isAncestorOf(qobject_cast<QWidget*>(a->parent())))
            return a;
    return nullptr;
}

QAbstractItemModel* valueRows()
{
    QMainWindow* window = scopeWindow();
    QWidget* panel = window ? window->findChild<QWidget*>(QStringLiteral("panelValuesContent")) : nullptr;
    auto* view = panel ? panel->findChild<QAbstractItemView*>() : nullptr;
    return view ? view->model() : nullptr;
}

QStringList valueNames()
{
    QStringList names;
    if (QAbstractItemModel* m = valueRows())
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QString text = m->index(r, c).data().toString();
                if (text.size() > 2) {
                    names << text;
                    break;
                }
            }
    return names;
}

QStringList bookmarkTexts()
{
    QStringList texts;
    QWidget* f = frame();
    if (QMenu* menu = f ? f->findChild<QMenu*>(QStringLiteral("menuGotoBookmark")) : nullptr)
        for (QAction* a : menu->actions())
            texts << a->text();
    return texts;
}

// The time step the panels show ("2 minute(s)/division"): the scale of the set's time axis.
QString stepTexts()
{
    QStringList texts;
    QWidget* f = frame();
    if (f)
        for (QAbstractButton* b : f->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text().endsWith(QLatin1String("/division")))
                texts << b->text();
    return texts.join(QLatin1Char(','));
}

QDialog* modalDialog() { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }

void saveShot(const QString& name)
{
    const QString folder = qEnvironmentVariable("ULVO_SCOPE_PROBE_SHOTS");
    QMainWindow* window = scopeWindow();
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name);
}

class ScopeWalk : public QObject {
public:
    ScopeWalk(const QString& report, const QString& mode)
        : m_report(report), m_check(mode == QLatin1String("check")), m_sets(mode == QLatin1String("sets")),
          m_live(mode == QLatin1String("live"))
    {
        QFile::remove(m_report);
        buildSteps();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &ScopeWalk::poll);
        timer->start(100);
    }

private:
    void write(const QString& line)
    {
        QFile f(m_report);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(line.toUtf8() + '\n');
    }
    void poll()
    {
        if (m_busy || m_index >= m_steps.size())
            return;
        m_busy = true;
        QString said;
        const Answer a = m_steps[m_index].poll(&said);
        m_busy = false;
        if (a == Answer::Wait) {
            // What the step waits for, for the test to tell when its deadline passes.
            if (said != m_last) {
                m_last = said;
                QFile f(m_report + QStringLiteral(".wait"));
                if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                    f.write((m_steps[m_index].name + QLatin1Char('\t') + said).toUtf8());
            }
            return;
        }
        write((a == Answer::Done ? QStringLiteral("ok\t") : QStringLiteral("fail\t")) + m_steps[m_index].name + QLatin1Char('\t') +
              said);
        m_phase = 0;
        m_count = 0;
        if (a == Answer::Failed)
            m_index = m_steps.size();
        else
            ++m_index;
        if (m_index >= m_steps.size())
            write(QStringLiteral("end"));
    }
    // Triggers an action after this turn: an action that opens a modal dialog returns only when
    // the dialog is closed, and the walk has to answer it meanwhile.
    static void later(QAction* a)
    {
        QPointer<QAction> guard(a);
        QTimer::singleShot(0, [guard] {
            if (guard)
                guard->trigger();
        });
    }

    void buildSteps()
    {
        m_steps.push_back({QStringLiteral("window"), [](QString* said) {
                               *said = QStringLiteral("no oscilloscope window");
                               return scopeWindow() ? Answer::Done : Answer::Wait;
                           }});
        if (m_check) {
            buildCheck();
            return;
        }
        addLevelStep();
        if (m_sets) {
            buildSets();
            return;
        }
        buildMake();
    }

    // The operator's level as the station reports it to its devices: an advanced user, who may
    // make sets (the demonstration's login gives the plain user level).
    void addLevelStep()
    {
        m_steps.push_back({QStringLiteral("level"), [](QString* said) {
                               QObject* devices = nullptr;
                               for (QObject* o : scopeWindow()->children())
                                   if (isA(o, "DevicesWidget"))
                                       devices = o;
                               if (!devices) {
                                   *said = QStringLiteral("no devices panel");
                                   return Answer::Wait;
                               }
                               const LevelAccess advanced(ERTLevelAccess(1));
                               QMetaObject::invokeMethod(devices, "levelAccessChanged", Qt::DirectConnection,
                                                         Q_ARG(LevelAccess, advanced));
                               *said = QStringLiteral("advanced user");
                               return Answer::Done;
                           }});
    }

    void buildMake()
    {
        // A new set from the space's tool: the name proposed by its dialog, confirmed.
        m_steps.push_back({QStringLiteral("create-set"), [this](QString* said) {
                               if (m_phase == 0) {
                                   QAction* create = scopeWindow()->findChild<QAction*>(QStringLiteral("actionCreateRoot"));
                                   if (!create || !create->isEnabled()) {
                                       *said = QStringLiteral("the create action is not enabled");
                                       return Answer::Wait;
                                   }
                                   later(create);
                                   m_phase = 1;
                                   return Answer::Wait;
                               }
                               if (m_phase == 1) {
                                   QDialog* d = modalDialog();
                                   if (!d) {
                                       *said = QStringLiteral("no dialog for the new set");
                                       return Answer::Wait;
                                   }
                                   m_seen = QStringLiteral("dialog=") + d->windowTitle();
                                   auto* box = d->findChild<QDialogButtonBox*>();
                                   QAbstractButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
                                   if (ok && ok->isEnabled())
                                       QTest::mouseClick(ok, Qt::LeftButton);
                                   else
                                       d->accept();
                                   m_phase = 2;
                                   return Answer::Wait;
                               }
                               *said = m_seen + QStringLiteral(" no frame open");
                               return frame() ? Answer::Done : Answer::Wait;
                           }});
        // Two graphs through the parameter picker: the first folder that lists parameters, its
        // first two rows (the second with Ctrl), OK.
        m_steps.push_back({QStringLiteral("pick"), [this](QString* said) {
                               switch (m_phase) {
                               case 0: {
                                   QAction* add = windowAction("actionAppendParameters");
                                   if (!add || !add->isEnabled()) {
                                       *said = QStringLiteral("the append action is not enabled");
                                       return Answer::Wait;
                                   }
                                   later(add);
                                   m_phase = 1;
                                   return Answer::Wait;
                               }
                               case 1: {
                                   QDialog* d = modalDialog();
                                   auto* folders = d ? d->findChild<QTreeView*>(QStringLiteral("viewFolders")) : nullptr;
                                   auto* table = d ? d->findChild<QTableView*>(QStringLiteral("viewParameters")) : nullptr;
                                   if (!folders || !table || !folders->currentIndex().isValid()) {
                                       *said = QStringLiteral("no picker: modal ") +
                                               (d ? QLatin1String(d->metaObject()->className()) + QLatin1Char(' ') + d->objectName() +
                                                        QLatin1Char(' ') + d->windowTitle()
                                                  : QStringLiteral("none")) +
                                               (folders ? QStringLiteral(" folders %1").arg(folders->model()->rowCount()) : QString());
                                       if (folders && !folders->currentIndex().isValid() && folders->model()->rowCount() > 0)
                                           folders->setCurrentIndex(folders->model()->index(0, 0));
                                       return Answer::Wait;
                                   }
                                   m_picker = d;
                                   // Named parameters: the rows of those names, else the first two.
                                   const QStringList wanted =
                                       qEnvironmentVariable("ULVO_SCOPE_PROBE_PICK").split(QLatin1Char('|'), Qt::SkipEmptyParts);
                                   int nameColumn = 1;
                                   for (int c = 0; c < table->model()->columnCount(); ++c)
                                       if (table->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Имя"))
                                           nameColumn = c;
                                   // Chosen in the order named (the list may be sorted otherwise).
                                   QList<int> rows;
                                   for (int r = 0; wanted.isEmpty() && r < std::min(2, table->model()->rowCount()); ++r)
                                       rows << r;
                                   for (const QString& name : wanted)
                                       for (int r = 0; r < table->model()->rowCount(); ++r)
                                           if (table->model()->index(r, nameColumn).data().toString() == name)
                                               rows << r;
                                   if (rows.size() < std::max<int>(2, int(wanted.size()))) {
                                       // Walks the folders one by one (each lists after a pause).
                                       if (++m_waits % 20 == 0) {
                                           const QModelIndex next = folders->indexBelow(folders->currentIndex());
                                           folders->expand(folders->currentIndex());
                                           if (next.isValid())
                                               folders->setCurrentIndex(next);
                                       }
                                       *said = QStringLiteral("folder ") + folders->currentIndex().data().toString() +
                                               QStringLiteral(" lists fewer than two");
                                       return Answer::Wait;
                                   }
                                   QStringList names;
                                   for (int r : rows) {
                                       table->scrollTo(table->model()->index(r, nameColumn));
                                       const QRect cell = table->visualRect(table->model()->index(r, nameColumn));
                                       QTest::mouseClick(table->viewport(), Qt::LeftButton, names.isEmpty() ? Qt::NoModifier : Qt::ControlModifier,
                                                         cell.center());
                                       names << table->model()->index(r, nameColumn).data().toString();
                                   }
                                   m_seen = QStringLiteral("folder=") + folders->currentIndex().data().toString() +
                                            QStringLiteral(" chosen=") + names.join(QLatin1Char(','));
                                   auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                                   QAbstractButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
                                   if (!ok || !ok->isEnabled()) {
                                       *said = m_seen + QStringLiteral(" OK is not enabled");
                                       d->reject();
                                       return Answer::Failed;
                                   }
                                   QTest::mouseClick(ok, Qt::LeftButton);
                                   m_phase = 2;
                                   return Answer::Wait;
                               }
                               default: {
                                   QAbstractItemModel* rows = valueRows();
                                   *said = m_seen + QStringLiteral(" graphs=") + valueNames().join(QLatin1Char('|'));
                                   const int wanted = std::max<int>(
                                       2, int(qEnvironmentVariable("ULVO_SCOPE_PROBE_PICK").split(QLatin1Char('|'), Qt::SkipEmptyParts).size()));
                                   return rows && rows->rowCount() >= wanted && !m_picker ? Answer::Done : Answer::Wait;
                               }
                               }
                           }});
        // The graphs drawn: the frame's picture differs from one without them (saved beside).
        m_steps.push_back({QStringLiteral("shown"), [](QString* said) {
                               saveShot(QStringLiteral("trendscope_host_graphs.png"));
                               *said = QStringLiteral("picture saved");
                               return Answer::Done;
                           }});
        if (m_live) {
            buildLive();
            return;
        }
        m_steps.push_back({QStringLiteral("zoom"), [](QString* said) {
                               QAction* in = windowAction("actionZoomIn");
                               if (!in || !in->isEnabled()) {
                                   activateLikeAClick();
                                   *said = QStringLiteral("zoom in is not enabled");
                                   return Answer::Wait;
                               }
                               in->trigger();
                               in->trigger();
                               *said = QStringLiteral("two steps in");
                               return Answer::Done;
                           }});
        m_steps.push_back({QStringLiteral("bookmark"), [this](QString* said) {
                               if (m_phase == 0) {
                                   QAction* add = windowAction("actionAppendBookmark");
                                   if (!add || !add->isEnabled()) {
                                       activateLikeAClick();
                                       *said = QStringLiteral("append bookmark is not enabled");
                                       return Answer::Wait;
                                   }
                                   later(add);
                                   m_phase = 1;
                                   return Answer::Wait;
                               }
                               if (m_phase == 1) {
                                   auto* d = qobject_cast<QInputDialog*>(modalDialog());
                                   if (!d || d->objectName() != QLatin1String("bookmarkDialog")) {
                                       *said = QStringLiteral("no bookmark dialog");
                                       return Answer::Wait;
                                   }
                                   m_seen = QStringLiteral("proposed=") + d->textValue();
                                   d->setTextValue(QStringLiteral("Пуск насоса"));
                                   d->accept();
                                   m_phase = 2;
                                   return Answer::Wait;
                               }
                               *said = m_seen + QStringLiteral(" bookmarks=") + bookmarkTexts().join(QLatin1Char('|'));
                               // The menu's entries are the comments with their times.
                               for (const QString& text : bookmarkTexts())
                                   if (text.startsWith(QStringLiteral("Пуск насоса (")))
                                       return Answer::Done;
                               return Answer::Wait;
                           }});
        m_steps.push_back({QStringLiteral("state"), [](QString* said) {
                               saveShot(QStringLiteral("trendscope_host_zoomed.png"));
                               *said = QStringLiteral("graphs=") + valueNames().join(QLatin1Char('|')) + QStringLiteral(" bookmarks=") +
                                       bookmarkTexts().join(QLatin1Char('|')) + QStringLiteral(" step=") + stepTexts();
                               return Answer::Done;
                           }});
    }

    // ---- live values ------------------------------------------------------------------------
    // The column of the value table whose header reads `title`, or -1.
    static int valueColumn(const QString& title)
    {
        QAbstractItemModel* m = valueRows();
        for (int c = 0; m && c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == title)
                return c;
        return -1;
    }
    // The graph views' own pictures (an OpenGL widget's frame buffer), beside the window's.
    static QList<QImage> viewPictures()
    {
        QList<QImage> pictures;
        QWidget* f = frame();
        for (QOpenGLWidget* v : f ? f->findChildren<QOpenGLWidget*>() : QList<QOpenGLWidget*>())
            if (isA(v, "trendscope::GraphicsView") && v->isVisible())
                pictures << v->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        return pictures;
    }

    void buildLive()
    {
        // Every graph's value in the table: a value (not "No data"), and for the analog ones a
        // value that changes while the simulator feeds the station.
        m_steps.push_back({QStringLiteral("live"), [this](QString* said) {
                               QAbstractItemModel* m = valueRows();
                               const int name = valueColumn(QStringLiteral("Name"));
                               const int value = valueColumn(QStringLiteral("Value"));
                               if (!m || name < 0 || value < 0) {
                                   *said = QStringLiteral("no value table");
                                   return Answer::Wait;
                               }
                               QStringList state;
                               int changing = 0, valued = 0;
                               for (int r = 0; r < m->rowCount(); ++r) {
                                   const QString graph = m->index(r, name).data().toString();
                                   const QString text = m->index(r, value).data().toString();
                                   QStringList& seen = m_readings[graph];
                                   if (!text.isEmpty() && text != QLatin1String("No data") && !seen.contains(text))
                                       seen << text;
                                   valued += seen.isEmpty() ? 0 : 1;
                                   changing += seen.size() >= 3 ? 1 : 0;
                                   state << graph + QLatin1Char('=') + seen.join(QLatin1Char('/'));
                               }
                               *said = state.join(QLatin1Char(' '));
                               // Two analog graphs change; the discrete one has its state.
                               return m->rowCount() >= 3 && valued == m->rowCount() && changing >= 2 ? Answer::Done : Answer::Wait;
                           }});
        // Each graph drawn in its colour (the colour of its name in the table) in the views. The
        // simulator ramps every analog input alike, so the analog lines lie one over the other: a
        // graph whose colour does not show is looked for again with the graphs over it hidden
        // (their check boxes in the table), and those are shown again after.
        m_steps.push_back({QStringLiteral("drawn"), [this](QString* said) {
                               QAbstractItemModel* m = valueRows();
                               const int name = valueColumn(QStringLiteral("Name"));
                               if (!m || name < 0 || m->rowCount() < 3) {
                                   *said = QStringLiteral("no value table");
                                   return Answer::Wait;
                               }
                               const QList<QImage> pictures = viewPictures();
                               const auto columnsOf = [&](int row) {
                                   const QVariant fg = m->index(row, name).data(Qt::ForegroundRole);
                                   const QColor c = fg.canConvert<QBrush>() ? fg.value<QBrush>().color() : fg.value<QColor>();
                                   // Columns that hold the colour, right of the graphs' names
                                   // (their labels blink in that colour a while after they come).
                                   int n = 0;
                                   for (const QImage& p : pictures)
                                       for (int x = 240; x < p.width(); ++x)
                                           for (int y = 0; y < p.height(); ++y) {
                                               const QRgb px = p.pixel(x, y);
                                               if (std::abs(qRed(px) - c.red()) + std::abs(qGreen(px) - c.green()) +
                                                       std::abs(qBlue(px) - c.blue()) <
                                                   40) {
                                                   ++n;
                                                   break;
                                               }
                                           }
                                   return n;
                               };
                               QStringList counts;
                               for (int r = 0; r < m->rowCount(); ++r) {
                                   const int n = columnsOf(r);
                                   counts << m->index(r, name).data().toString() + QLatin1Char(':') + QString::number(n);
                                   if (n >= 40)
                                       m_drawnRows.insert(r);
                               }
                               *said = counts.join(QLatin1Char(' ')) + QStringLiteral(" hidden=%1").arg(m_hiddenRows.size());
                               if (++m_waits % 20 == 0)
                                   saveShot(QStringLiteral("trendscope_host_live.png"));
                               if (int(m_drawnRows.size()) < m->rowCount()) {
                                   // Hide what is drawn already (all but the discrete lane keep
                                   // their place), to see what lies under it.
                                   if (m_hiddenRows.empty() && m_drawnRows.size() >= 2)
                                       for (int r : m_drawnRows)
                                           if (m->setData(m->index(r, 0), Qt::Unchecked, Qt::CheckStateRole))
                                               m_hiddenRows.insert(r);
                                   return Answer::Wait;
                               }
                               for (int r : m_hiddenRows)
                                   m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole);
                               m_hiddenRows.clear();
                               saveShot(QStringLiteral("trendscope_host_live.png"));
                               if (!pictures.isEmpty())
                                   pictures.first().save(qEnvironmentVariable("ULVO_SCOPE_PROBE_SHOTS") +
                                                         QStringLiteral("/trendscope_host_live_view.png"));
                               return Answer::Done;
                           }});
    }

    // ---- ten sets closed at once ------------------------------------------------------------
    static QTreeView* setTree()
    {
        // The tree over the space's own model (the panel holds other views as well).
        QMainWindow* window = scopeWindow();
        // (The space's classes sit in a versioned inline namespace: the name's end is compared.)
        for (QTreeView* tree : window ? window->findChildren<QTreeView*>() : QList<QTreeView*>())
            for (const QMetaObject* m = tree->model() ? tree->model()->metaObject() : nullptr; m; m = m->superClass())
                if (QByteArray(m->className()).endsWith("::SpaceModel"))
                    return tree;
        return nullptr;
    }
    static QMdiArea* mdi()
    {
        QMainWindow* window = scopeWindow();
        return window ? window->findChild<QMdiArea*>(QStringLiteral("mdiArea")) : nullptr;
    }
    static QStringList rootSetNames()
    {
        QStringList names;
        if (QTreeView* tree = setTree())
            for (int r = 0; r < tree->model()->rowCount(); ++r)
                names << tree->model()->index(r, 0).data().toString();
        return names;
    }
    static QWidget* frameOf(QMdiSubWindow* sub)
    {
        if (!sub)
            return nullptr;
        for (QWidget* w : sub->findChildren<QWidget*>())
            if (isA(w, "trendscope::GraphicsFrame"))
                return w;
        return nullptr;
    }
    // The bookmarks' comments of a frame, sorted (the menu shows "comment (time)").
    static QStringList commentsOf(QWidget* f)
    {
        QStringList comments;
        if (QMenu* menu = f ? f->findChild<QMenu*>(QStringLiteral("menuGotoBookmark")) : nullptr)
            for (QAction* a : menu->actions()) {
                const QString text = a->text();
                const int at = text.lastIndexOf(QStringLiteral(" ("));
                if (!a->isSeparator() && at > 0)
                    comments << text.left(at);
            }
        comments.sort();
        return comments;
    }
    QList<QMdiSubWindow*> openSets() const
    {
        QMdiArea* area = mdi();
        return area ? area->subWindowList(QMdiArea::CreationOrder) : QList<QMdiSubWindow*>();
    }

    void buildSets()
    {
        const QString run = qEnvironmentVariable("ULVO_SCOPE_PROBE_RUN");
        // Ten sets, each made through the space's tool with a name of its own.
        m_steps.push_back({QStringLiteral("ten-sets"), [this](QString* said) {
                               const QStringList names = rootSetNames();
                               QAction* create = scopeWindow()->findChild<QAction*>(QStringLiteral("actionCreateRoot"));
                               *said = QStringLiteral("phase %1 tree %2 create %3 sets=")
                                           .arg(m_phase)
                                           .arg(setTree() ? QStringLiteral("found") : QStringLiteral("missing"))
                                           .arg(!create ? QStringLiteral("missing") : create->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled")) +
                                       names.join(QLatin1Char('|'));
                               if (names.size() >= 10 && m_phase == 0)
                                   return Answer::Done;
                               if (m_phase == 0) {
                                   if (!create || !create->isEnabled())
                                       return Answer::Wait;
                                   m_count = names.size();
                                   later(create);
                                   m_phase = 1;
                                   return Answer::Wait;
                               }
                               if (m_phase == 1) {
                                   QDialog* d = modalDialog();
                                   if (!d)
                                       return Answer::Wait;
                                   if (auto* edit = d->findChild<QLineEdit*>())
                                       edit->setText(QStringLiteral("Set %1").arg(m_count + 1));
                                   auto* box = d->findChild<QDialogButtonBox*>();
                                   QAbstractButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
                                   if (ok && ok->isEnabled())
                                       QTest::mouseClick(ok, Qt::LeftButton);
                                   else
                                       d->accept();
                                   m_phase = 2;
                                   return Answer::Wait;
                               }
                               // (The host's own box of the debug run is modal too: the
                               // new row tells that the dialog was answered.)
                               if (names.size() > m_count)
                                   m_phase = 0;
                               return Answer::Wait;
                           }});
        // Every set open in a window of its own (a double click on its row in the tree).
        m_steps.push_back({QStringLiteral("open-all"), [this](QString* said) {
                               QTreeView* tree = setTree();
                               const QList<QMdiSubWindow*> open = openSets();
                               *said = QStringLiteral("open=%1").arg(open.size());
                               if (open.size() >= 10)
                                   return Answer::Done;
                               if (!tree || ++m_waits % 5 != 0)
                                   return Answer::Wait;
                               for (int r = 0; r < tree->model()->rowCount(); ++r) {
                                   const QString name = tree->model()->index(r, 0).data().toString();
                                   const bool shown = std::any_of(open.begin(), open.end(), [&](QMdiSubWindow* w) {
                                       return w->windowTitle().endsWith(name);
                                   });
                                   if (shown)
                                       continue;
                                   const QModelIndex index = tree->model()->index(r, 0);
                                   tree->scrollTo(index);
                                   const QPoint at = tree->visualRect(index).center();
                                   QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                                   break;
                               }
                               return Answer::Wait;
                           }});
        // What each set read back from its file.
        m_steps.push_back({QStringLiteral("seen"), [this](QString* said) {
                               QStringList sets;
                               for (QMdiSubWindow* w : openSets())
                                   sets << w->windowTitle() + QLatin1Char('=') + commentsOf(frameOf(w)).join(QLatin1Char(','));
                               sets.sort();
                               *said = sets.join(QLatin1Char(';'));
                               return Answer::Done;
                           }});
        // A bookmark in each: a double click on the set's time line, the dialog answered.
        m_steps.push_back({QStringLiteral("bookmarks"), [this, run](QString* said) {
                               const QList<QMdiSubWindow*> open = openSets();
                               if (m_count >= open.size()) {
                                   *said = QStringLiteral("%1 bookmarks set").arg(m_count);
                                   return Answer::Done;
                               }
                               QMdiSubWindow* sub = open.at(m_count);
                               QWidget* f = frameOf(sub);
                               const QString comment = QStringLiteral("run ") + run;
                               switch (m_phase) {
                               case 0: {
                                   mdi()->setActiveSubWindow(sub);
                                   QWidget* line = nullptr;
                                   for (QWidget* w : f ? f->findChildren<QWidget*>() : QList<QWidget*>())
                                       if (w->inherits("trendscope::TimelineBase") && w->isVisible())
                                           line = w;
                                   *said = sub->windowTitle() + QStringLiteral(": no time line shown");
                                   if (!line || !f->isVisible())
                                       return Answer::Wait;
                                   // Each run on a column of its own, clear of the bookmarks of
                                   // the runs before.
                                   const QPoint at(80 + 23 * run.toInt() % qMax(1, line->width() - 120), line->height() / 2);
                                   QPointer<QWidget> guard(line);
                                   QTimer::singleShot(0, [guard, at] {
                                       if (guard)
                                           QTest::mouseDClick(guard, Qt::LeftButton, Qt::NoModifier, at);
                                   });
                                   m_phase = 1;
                                   return Answer::Wait;
                               }
                               case 1: {
                                   auto* d = qobject_cast<QInputDialog*>(modalDialog());
                                   *said = sub->windowTitle() + QStringLiteral(": no bookmark dialog");
                                   if (!d || d->objectName() != QLatin1String("bookmarkDialog"))
                                       return Answer::Wait;
                                   d->setTextValue(comment);
                                   d->accept();
                                   m_phase = 2;
                                   return Answer::Wait;
                               }
                               default:
                                   *said = sub->windowTitle() + QStringLiteral(": ") + commentsOf(f).join(QLatin1Char(','));
                                   if (!commentsOf(f).contains(comment))
                                       return Answer::Wait;
                                   ++m_count;
                                   m_phase = 0;
                                   return Answer::Wait;
                               }
                           }});
        // "closing" first, so that the test knows; the sets close a moment later, all at once.
        m_steps.push_back({QStringLiteral("closing"), [this](QString* said) {
                               if (m_phase == 0) {
                                   write(QStringLiteral("closing"));
                                   m_phase = 1;
                                   m_clock.start();
                                   return Answer::Wait;
                               }
                               if (m_clock.elapsed() < 200)
                                   return Answer::Wait;
                               QElapsedTimer took;
                               took.start();
                               mdi()->closeAllSubWindows();
                               *said = QStringLiteral("%1 ms").arg(took.elapsed());
                               return Answer::Done;
                           }});
    }

    // After a restart: the host opens the set that was current, with its graphs and bookmarks.
    void buildCheck()
    {
        m_steps.push_back({QStringLiteral("state"), [](QString* said) {
                               QAbstractItemModel* rows = valueRows();
                               *said = QStringLiteral("graphs=") + valueNames().join(QLatin1Char('|')) + QStringLiteral(" bookmarks=") +
                                       bookmarkTexts().join(QLatin1Char('|')) + QStringLiteral(" step=") + stepTexts();
                               if (!frame() || !rows || rows->rowCount() < 2 || bookmarkTexts().isEmpty())
                                   return Answer::Wait;
                               saveShot(QStringLiteral("trendscope_host_restarted.png"));
                               return Answer::Done;
                           }});
    }

    QString m_report;
    bool m_check = false;
    bool m_sets = false;
    bool m_live = false;
    QMap<QString, QStringList> m_readings;
    std::set<int> m_drawnRows, m_hiddenRows;
    int m_count = 0;
    QElapsedTimer m_clock;
    std::vector<Step> m_steps;
    std::size_t m_index = 0;
    int m_phase = 0;
    int m_waits = 0;
    bool m_busy = false;
    QString m_seen, m_last;
    QPointer<QDialog> m_picker;
};

class ScopeProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "scopeprobe.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("ulvoscopeprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString report = qEnvironmentVariable("ULVO_SCOPE_PROBE_REPORT");
        return report.isEmpty() ? nullptr : new ScopeWalk(report, qEnvironmentVariable("ULVO_SCOPE_PROBE_MODE"));
    }
};

} // namespace

#include "scopeprobe.moc"
