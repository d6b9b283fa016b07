// A device of the station inside the service host that hands work to the applet host: a Qt
// generic plug-in that the host's own QApplication loads (QT_QPA_GENERIC_PLUGINS=ulvoappletprobe),
// so that it runs in the host's process, on its GUI thread, and reaches the running "Applet"
// service as any device does, through IDeviceApplet from the station's device lookup.
//
// It answers the message boxes the host shows (as a user presses their first button) and, with
// ULVO_APPLET_PROBE_WALK set, opens applets and a modal dialog through the service. Each step
// writes one line to the file ULVO_APPLET_PROBE_REPORT names: "ok<TAB>step<TAB>what it saw",
// "fail<TAB>step<TAB>why", "box<TAB>text" for a box; the walk stops at the first failure and
// ends with "end". The applets' pages write what they saw into their own folders. With
// ULVO_APPLET_PROBE_SHOTS naming a folder, what the user sees is saved there as PNG pictures: each
// box, an applet window with its Tools menu open, a dialog applet.
#include "applets/ideviceapplet.h"
#include "core/model/describeparameter.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <vector>

namespace {

class AppletWalk : public QObject {
public:
    AppletWalk(const QString& report, bool walk, const QString& projectApplets) : m_report(report), m_folder(projectApplets)
    {
        m_report.open(QIODevice::WriteOnly | QIODevice::Append);
        if (walk)
            addSteps();
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, &AppletWalk::tick);
        m_timer.start(50);
        // A timer is not delivered again while its own handler runs: a step that waits in a modal
        // dialog is watched from a second one.
        connect(&m_watch, &QTimer::timeout, this, &AppletWalk::watch);
        m_watch.start(50);
    }

private:
    // A step answers false while what it waits for is not there yet; `failed` ends the walk.
    struct Step {
        QString name;
        std::function<bool(QString* said, bool* failed)> poll;
    };

    void write(const QString& verdict, const QString& step, const QString& said)
    {
        QString text = said;
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        m_report.write((verdict + QLatin1Char('\t') + step + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
        m_report.flush();
    }

    void shoot(QWidget* widget, const QString& name) const
    {
        const QString folder = qEnvironmentVariable("ULVO_APPLET_PROBE_SHOTS");
        if (!folder.isEmpty())
            widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // A box of the message-box service waits for a user: its text is written and its first
    // button pressed. The host's own box of its debug mode, the one without an icon (closing it
    // ends the run), stays.
    void answerBoxes()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->icon() == QMessageBox::NoIcon || m_answered.contains(box))
                continue;
            m_answered << box;
            shoot(box, QStringLiteral("box-%1").arg(m_answered.size()));
            m_report.write(("box\t" + box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) + "\t\n").toUtf8());
            m_report.flush();
            const QList<QAbstractButton*> buttons = box->buttons();
            if (!buttons.isEmpty())
                QMetaObject::invokeMethod(buttons.first(), "click", Qt::QueuedConnection);
        }
    }

    // Boxes are answered, and the dialog applet of a step waiting in it is pictured (it answers
    // once it is seen).
    void watch()
    {
        answerBoxes();
        if (m_busy)
            shootDialogApplet();
    }

    void tick()
    {
        if (m_busy || m_next >= m_steps.size())
            return;
        m_busy = true;
        Step& step = m_steps[m_next];
        QString said;
        bool failed = false;
        const bool done = step.poll(&said, &failed);
        if (failed || (!done && m_clock.elapsed() > 60000)) {
            write(QStringLiteral("fail"), step.name, said.isEmpty() ? QStringLiteral("not seen in time") : said);
            m_next = m_steps.size();
            write(QStringLiteral("end"), QString(), QString());
        } else if (done) {
            write(QStringLiteral("ok"), step.name, said);
            m_clock.restart();
            if (++m_next == m_steps.size())
                write(QStringLiteral("end"), QString(), QString());
        }
        m_busy = false;
    }

    // The running service, enumerated anew for each call as a device that hands work would.
    template <class Call>
    bool withService(QString* said, bool* failed, Call call)
    {
        DeviceAppletService service;
        if (!service.enumerate() || service.count() != 1 || !service.at(0)) {
            *said = QStringLiteral("services: %1").arg(service.count());
            return false;
        }
        return call(service.at(0), said, failed);
    }

    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void addSteps()
    {
        // The applet's page writes "ready" once it listens for commands.
        m_steps.push_back({QStringLiteral("open"), [this](QString* said, bool* failed) {
                               return withService(said, failed, [this](IDeviceApplet* s, QString* said, bool* failed) {
                                   m_first = s->executeApplet(QStringLiteral("Steps"), QStringLiteral("first"), false);
                                   *failed = !m_first;
                                   *said = m_first ? m_first->property("arg").toString() : QStringLiteral("no window");
                                   return true;
                               });
                           }});
        m_steps.push_back({QStringLiteral("listening"), [this](QString* said, bool*) {
                               *said = QString::fromUtf8(readFile(m_folder + QStringLiteral("/Steps/ready.txt")));
                               return !said->isEmpty();
                           }});
        m_steps.push_back({QStringLiteral("reuse"), [this](QString* said, bool* failed) {
                               return withService(said, failed, [this](IDeviceApplet* s, QString* said, bool* failed) {
                                   IApplet* again = s->executeApplet(QStringLiteral("  steps "), QStringLiteral("second"), false);
                                   *failed = !again || again != m_first;
                                   *said = again == m_first ? QStringLiteral("same window") : QStringLiteral("another window");
                                   return true;
                               });
                           }});
        m_steps.push_back({QStringLiteral("command"), [this](QString* said, bool*) {
                               *said = QString::fromUtf8(readFile(m_folder + QStringLiteral("/Steps/command.txt")));
                               return !said->isEmpty();
                           }});
        m_steps.push_back({QStringLiteral("new-instance"), [this](QString* said, bool* failed) {
                               return withService(said, failed, [this](IDeviceApplet* s, QString* said, bool* failed) {
                                   IApplet* other = s->executeApplet(QStringLiteral("Steps"), QStringLiteral("third"), true);
                                   *failed = !other || other == m_first;
                                   *said = QStringLiteral("%1 %2").arg(other && other != m_first ? QStringLiteral("another")
                                                                                                 : QStringLiteral("same"),
                                                                       other ? other->property("arg").toString() : QString());
                                   return true;
                               });
                           }});
        m_steps.push_back({QStringLiteral("dialog"), [](QString* said, bool* failed) {
                               DeviceAppletService service;
                               if (!service.enumerate() || service.count() != 1 || !service.at(0))
                                   return false;
                               *said = service.at(0)->executeDialog(QStringLiteral("Answer"), QStringLiteral("question"), nullptr);
                               *failed = said->isEmpty();
                               return true;
                           }});
        // An applet of the system folder (the programs' assets), opened by name as well.
        m_steps.push_back({QStringLiteral("system"), [this](QString* said, bool* failed) {
                               return withService(said, failed, [](IDeviceApplet* s, QString* said, bool* failed) {
                                   IApplet* shelf = s->executeApplet(QStringLiteral("Shelf"), QStringLiteral("from the probe"), false);
                                   *failed = !shelf;
                                   *said = shelf ? shelf->property("arg").toString() : QStringLiteral("no window");
                                   return true;
                               });
                           }});
        addPageSteps();
    }

    // The dialog of a dialog applet (a dialog holding an applet window's menus), once its page
    // has loaded: pictured, then its page is let to send its result (it waits for "go.txt").
    void shootDialogApplet()
    {
        if (m_dialogShot)
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (!d || !d->isVisible() || !d->findChild<QMenu*>(QStringLiteral("menuTools")) ||
                !QFile::exists(m_folder + QStringLiteral("/Answer/waiting.txt")))
                continue;
            m_dialogShot = true;
            shoot(d, QStringLiteral("dialog"));
            QFile go(m_folder + QStringLiteral("/Answer/go.txt"));
            if (go.open(QIODevice::WriteOnly))
                go.write("go");
            return;
        }
    }

    // The visible applet window of `applet` (its title ends with the applet's title).
    static QMainWindow* appletWindow(const QString& applet)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<QMainWindow*>(w);
                window && window->isVisible() && window->findChild<QMenu*>(QStringLiteral("menuTools")) &&
                window->windowTitle().endsWith(QStringLiteral(". ") + applet))
                return window;
        return nullptr;
    }

    // The parameter picker's dialog (a dialog named as the picker names its form).
    static QDialog* pickerDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w);
                d && d->isVisible() && d->objectName() == QLatin1String("MainWindow") &&
                d->findChild<QTableView*>(QStringLiteral("viewParameters")))
                return d;
        return nullptr;
    }

    static QDialog* dialogOfClass(const char* className)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && qstrcmp(d->metaObject()->className(), className) == 0)
                return d;
        return nullptr;
    }

    void addPageSteps()
    {
        // The Tools menu of an applet window lists the station's user tools.
        m_steps.push_back({QStringLiteral("tools-menu"), [this](QString* said, bool*) {
                               QMainWindow* window = appletWindow(QStringLiteral("Steps"));
                               if (!window) {
                                   *said = QStringLiteral("no window of Steps");
                                   return false;
                               }
                               QStringList texts;
                               for (QAction* a : window->findChild<QMenu*>(QStringLiteral("menuTools"))->actions())
                                   if (!a->isSeparator())
                                       texts << a->text();
                               *said = texts.join(QLatin1Char('|'));
                               if (!texts.contains(QStringLiteral("Архив")) || !texts.contains(QStringLiteral("Журнал")))
                                   return false;
                               // The window, then its Tools menu open as a user opens it.
                               shoot(window, QStringLiteral("window"));
                               auto* bar = window->findChild<QMenuBar*>(QStringLiteral("menuBar"));
                               auto* menu = window->findChild<QMenu*>(QStringLiteral("menuTools"));
                               if (bar && menu) {
                                   bar->setActiveAction(menu->menuAction());
                                   QCoreApplication::processEvents();
                                   shoot(menu, QStringLiteral("tools-menu"));
                                   menu->hide();
                               }
                               return true;
                           }});
        // The about box from the Help menu (answered and pictured as a box).
        m_steps.push_back({QStringLiteral("about"), [this](QString* said, bool*) {
                               QMainWindow* window = appletWindow(QStringLiteral("Steps"));
                               auto* about = window ? window->findChild<QAction*>(QStringLiteral("actionAbout")) : nullptr;
                               if (!about) {
                                   *said = QStringLiteral("no about command");
                                   return false;
                               }
                               const int before = m_answered.size();
                               about->trigger();
                               *said = QString::number(before);
                               return true;
                           }});
        m_steps.push_back({QStringLiteral("about-box"), [this](QString* said, bool*) {
                               *said = QString::number(m_answered.size());
                               return !m_answered.isEmpty();
                           }});
        // A page asks the user to pick a parameter and shows the chosen one's properties.
        m_steps.push_back({QStringLiteral("picker-page"), [this](QString* said, bool* failed) {
                               return withService(said, failed, [](IDeviceApplet* s, QString* said, bool* failed) {
                                   IApplet* picker = s->executeApplet(QStringLiteral("Picker"), QString(), false);
                                   *failed = !picker;
                                   *said = picker ? QStringLiteral("opened") : QStringLiteral("no window");
                                   return true;
                               });
                           }});
        m_steps.push_back({QStringLiteral("picker"), [this](QString* said, bool*) {
                               QDialog* d = pickerDialog();
                               if (!d) {
                                   *said = QStringLiteral("no picker");
                                   return false;
                               }
                               auto* table = d->findChild<QTableView*>(QStringLiteral("viewParameters"));
                               if (table->model()->rowCount() == 0) {
                                   // Folder after folder until one holds parameters; each lists its
                                   // parameters a moment after it is chosen.
                                   auto* folders = d->findChild<QTreeView*>(QStringLiteral("viewFolders"));
                                   if (folders && folders->model() && m_folderLooks++ % 20 == 0) {
                                       const QModelIndexList all = folders->model()->match(
                                           folders->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("*"), -1,
                                           Qt::MatchWildcard | Qt::MatchRecursive);
                                       if (!all.isEmpty())
                                           folders->setCurrentIndex(all.at(m_folderTried++ % all.size()));
                                   }
                                   *said = QStringLiteral("no rows");
                                   return false;
                               }
                               table->selectRow(0);
                               const auto parameter =
                                   table->model()->index(0, 0).data(Qt::UserRole + 1).value<DescribeParameter>();
                               auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                               QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
                               if (!ok || !ok->isEnabled()) {
                                   *said = QStringLiteral("OK not enabled");
                                   return false;
                               }
                               m_picked = parameter.name();
                               *said = m_picked;
                               QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
                               return true;
                           }});
        m_steps.push_back({QStringLiteral("picked"), [this](QString* said, bool*) {
                               *said = QString::fromUtf8(readFile(m_folder + QStringLiteral("/Picker/picked.txt")));
                               return !said->isEmpty();
                           }});
        m_steps.push_back({QStringLiteral("property"), [this](QString* said, bool*) {
                               QDialog* d = dialogOfClass("PropertyParameterDialog");
                               if (!d) {
                                   *said = QStringLiteral("no property dialog");
                                   return false;
                               }
                               QWidget* page = d->findChild<QWidget*>(QStringLiteral("tabMain"));
                               auto* edit = page ? page->findChild<QLineEdit*>(QStringLiteral("editName"), Qt::FindDirectChildrenOnly)
                                                 : d->findChild<QLineEdit*>(QStringLiteral("editName"));
                               *said = edit ? edit->text() : QString();
                               if (said->isEmpty())
                                   return false;
                               *said += QStringLiteral(" (picked ") + m_picked + QLatin1Char(')');
                               QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
                               return true;
                           }});
    }

    QFile m_report;
    QString m_folder;
    QString m_picked;
    int m_folderTried = 0;
    int m_folderLooks = 0;
    QTimer m_timer;
    QTimer m_watch;
    QElapsedTimer m_clock;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_busy = false;
    bool m_dialogShot = false;
    QList<QPointer<QMessageBox>> m_answered;
    QPointer<IApplet> m_first;
};

} // namespace

class AppletProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "appletprobe.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("ulvoappletprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString report = qEnvironmentVariable("ULVO_APPLET_PROBE_REPORT");
        if (report.isEmpty())
            return nullptr;
        return new AppletWalk(report, qEnvironmentVariableIsSet("ULVO_APPLET_PROBE_WALK"),
                              qEnvironmentVariable("ULVO_APPLET_PROBE_FOLDER"));
    }
};

#include "appletprobe.moc"
