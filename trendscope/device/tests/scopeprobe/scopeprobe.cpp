// A user at the oscilloscope inside the service host: a Qt generic plug-in that the host's own
// QApplication loads (QT_QPA_GENERIC_PLUGINS=ulvoscopeprobe), so that the window the host's device
// opened is driven in its own process, on its GUI thread, with QTest.
//
//   ULVO_SCOPE_PROBE_REPORT  the report file: "ok<TAB>step<TAB>what it saw" or
//                            "fail<TAB>step<TAB>why" per step, then "end"
//   ULVO_SCOPE_PROBE_MODE    "make": a new set, two graphs through the parameter picker, two
//                            zoom steps in, a bookmark; "check": the set the host brought back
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
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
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
    ScopeWalk(const QString& report, const QString& mode) : m_report(report), m_check(mode == QLatin1String("check"))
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
        // The operator's level as the station reports it to its devices: an advanced user, who may
        // make sets (the demonstration's login gives the plain user level).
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
                                   if (table->model()->rowCount() < 2) {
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
                                   for (int r = 0; r < 2; ++r) {
                                       const QRect cell = table->visualRect(table->model()->index(r, 1));
                                       QTest::mouseClick(table->viewport(), Qt::LeftButton, r ? Qt::ControlModifier : Qt::NoModifier,
                                                         cell.center());
                                       names << table->model()->index(r, 1).data().toString();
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
                                   return rows && rows->rowCount() >= 2 && !m_picker ? Answer::Done : Answer::Wait;
                               }
                               }
                           }});
        // The graphs drawn: the frame's picture differs from one without them (saved beside).
        m_steps.push_back({QStringLiteral("shown"), [](QString* said) {
                               saveShot(QStringLiteral("trendscope_host_graphs.png"));
                               *said = QStringLiteral("picture saved");
                               return Answer::Done;
                           }});
        m_steps.push_back({QStringLiteral("zoom"), [](QString* said) {
                               QAction* in = windowAction("actionZoomIn");
                               if (!in || !in->isEnabled()) {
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
