// A user at the explorer inside the service host: a Qt generic plug-in that the host's own
// QApplication loads (QT_QPA_GENERIC_PLUGINS=ulvohostprobe), so that the explorer the host made
// by name is driven in its own process, on its GUI thread, with QTest: commands of the main
// window and the tree's context menu open the object dialogs, which are filled in and confirmed
// or closed. Each step writes one line to the file ULVO_HOST_PROBE_REPORT names:
// "ok<TAB>step<TAB>what it saw", "fail<TAB>step<TAB>why"; the walk stops at the first failure
// (the later steps work on what the earlier ones made) and ends with "end".
// The probe knows the explorer only through Qt: object names, class names and display texts.
#include "platform/ui/dialogs.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <vector>

namespace {

// A step answers `Wait` until what it waits for is there, then `Done` or `Failed` with a text.
enum class Answer { Wait, Done, Failed };
struct Step {
    QString name;
    std::function<Answer(QString* said)> poll;
};

QWidget* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainWindow") && w->isVisible())
            return w;
    return nullptr;
}

QTreeView* tree()
{
    QWidget* window = mainWindow();
    return window ? window->findChild<QTreeView*>(QStringLiteral("viewExplorer")) : nullptr;
}

QAction* action(const char* name)
{
    QWidget* window = mainWindow();
    return window ? window->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

QDialog* dialogOfClass(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && qstrcmp(d->metaObject()->className(), className) == 0)
            return d;
    return nullptr;
}

QAbstractButton* button(QDialog* d, QDialogButtonBox::StandardButton which)
{
    for (auto* box : d->findChildren<QDialogButtonBox*>())
        if (QAbstractButton* b = box->button(which))
            return b;
    return nullptr;
}

// The index below `parent` (depth first, fetching lazy children) whose display text is `text`.
QModelIndex findText(QAbstractItemModel* model, const QString& text, const QModelIndex& parent = {}, int depth = 0)
{
    if (depth > 6)
        return {};
    if (model->canFetchMore(parent))
        model->fetchMore(parent);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == text)
            return index;
        if (const QModelIndex found = findText(model, text, index, depth + 1); found.isValid())
            return found;
    }
    return {};
}

QString currentText()
{
    QTreeView* view = tree();
    return view ? view->currentIndex().data().toString() : QString();
}

class DialogWalk : public QObject {
public:
    explicit DialogWalk(const QString& reportPath) : m_report(reportPath)
    {
        if (!m_report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return;
        buildSteps();
        // The host's display shows nothing, so its modal dialogs would be answered at once by
        // default: the probe stands in for the user who sees them, and a modal dialog runs until
        // the steps close it, as its own loop would. A file to save is the template file the
        // test names (ULVO_HOST_PROBE_TEMPLATE); other file and folder dialogs are cancelled.
        win::setDialogSink([](const win::DialogRequest& request) {
            win::DialogAnswer answer;
            if (request.kind == win::DialogKind::SaveFile) {
                const QString path = qEnvironmentVariable("ULVO_HOST_PROBE_TEMPLATE");
                answer.result = path.isEmpty() ? 0 : 1;
                if (!path.isEmpty())
                    answer.paths = QStringList{path};
                return answer;
            }
            const QPointer<QDialog> dialog(request.kind == win::DialogKind::Modal ? request.dialog : nullptr);
            if (!dialog)
                return answer;
            QEventLoop loop;
            connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
            if (dialog->isVisible())
                loop.exec();
            answer.result = dialog ? dialog->result() : int(QDialog::Rejected);
            return answer;
        });
        connect(&m_timer, &QTimer::timeout, this, &DialogWalk::tick);
        m_timer.start(50);
        m_clock.start();
    }

private:
    void write(const char* verdict, const QString& name, const QString& said)
    {
        QString line = QString::fromLatin1(verdict) + QLatin1Char('\t') + name + QLatin1Char('\t') + said;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    void tick()
    {
        if (m_busy)
            return;
        if (m_next >= m_steps.size()) {
            m_timer.stop();
            write("end", QString(), QString());
            return;
        }
        // A modal dialog runs a nested loop from inside a step's queued command: a tick that
        // comes in there must not run the same step again from within itself.
        m_busy = true;
        const Step& step = m_steps[m_next];
        QString said;
        const Answer answer = step.poll(&said);
        m_busy = false;
        if (answer == Answer::Wait) {
            // Generous: the first step waits for the host to start its station and the explorer.
            if (m_clock.elapsed() < (m_next == 0 ? 180000 : 60000))
                return;
            write("fail", step.name, QStringLiteral("timed out: ") + said);
            m_next = m_steps.size();
            return;
        }
        write(answer == Answer::Done ? "ok" : "fail", step.name, said);
        m_next = answer == Answer::Done ? m_next + 1 : m_steps.size();
        m_phase = 0;
        m_clock.restart();
    }

    // Selects the node of that display text in the tree.
    static bool select(const QString& text)
    {
        QTreeView* view = tree();
        if (!view)
            return false;
        const QModelIndex index = findText(view->model(), text);
        if (!index.isValid())
            return false;
        view->scrollTo(index);
        view->setCurrentIndex(index);
        return view->currentIndex() == index;
    }

    // A command of the main window, as its menu or tool bar runs it: queued, since the command
    // may open a modal dialog whose loop must not run inside this tick.
    static bool command(const char* name)
    {
        QAction* a = action(name);
        if (!a || !a->isEnabled())
            return false;
        QTimer::singleShot(0, a, [p = QPointer<QAction>(a)] {
            if (p)
                p->trigger();
        });
        return true;
    }

    // The tree's context menu over the current node, as a right click opens it.
    static bool contextMenu()
    {
        QTreeView* view = tree();
        if (!view || !view->currentIndex().isValid())
            return false;
        const QPoint at = view->visualRect(view->currentIndex()).center();
        QCoreApplication::postEvent(view->viewport(), new QContextMenuEvent(QContextMenuEvent::Mouse, at,
                                                                             view->viewport()->mapToGlobal(at)));
        return true;
    }

    // In the open context menu, clicks the entry of the action named so. Answers false while no
    // menu is open; `said` names what the menu offers when the entry is missing.
    static Answer clickInMenu(const char* name, QString* said)
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return Answer::Wait;
        QStringList offered;
        for (QAction* a : menu->actions()) {
            if (a->objectName() == QLatin1String(name) && a->isEnabled() && a->isVisible()) {
                // Queued: the entry's command may open a modal dialog, whose loop must not run
                // inside this tick.
                QTimer::singleShot(0, menu, [menu, at = menu->actionGeometry(a).center()] {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
                });
                return Answer::Done;
            }
            if (!a->isSeparator())
                offered << a->objectName();
        }
        *said = QStringLiteral("the context menu offers ") + offered.join(QLatin1Char(','));
        menu->close();
        return Answer::Failed;
    }

    static void retype(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // One key event per character with its text (the keys of a Cyrillic layout have no
        // ASCII key code).
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // A creation: opened by the command (or the context menu), filled by `fill` (which names what
    // it saw, or answers false to fail), confirmed with OK; done once the tree's current node is
    // the new one, named `created`.
    Step creation(const QString& name, const QString& at, const char* commandName, bool byContextMenu,
                  const char* dialogClass, std::function<bool(QDialog*, QString*)> fill, QString created)
    {
        return {name, [=, this](QString* said) {
                    switch (m_phase) {
                    case 0:
                        if (!at.isEmpty() && !select(at)) {
                            *said = QStringLiteral("no node ") + at;
                            return Answer::Wait;
                        }
                        if (byContextMenu ? !contextMenu() : !command(commandName)) {
                            *said = QStringLiteral("the command is not available");
                            return Answer::Failed;
                        }
                        m_phase = byContextMenu ? 1 : 2;
                        return Answer::Wait;
                    case 1: {
                        const Answer a = clickInMenu(commandName, said);
                        if (a == Answer::Done)
                            m_phase = 2;
                        return a == Answer::Failed ? a : Answer::Wait;
                    }
                    case 2: {
                        QDialog* d = dialogOfClass(dialogClass);
                        if (!d) {
                            *said = QStringLiteral("no dialog ") + QLatin1String(dialogClass);
                            return Answer::Wait;
                        }
                        m_seen = QStringLiteral("title=") + d->windowTitle();
                        QString more;
                        if (!fill(d, &more)) {
                            *said = m_seen + QLatin1Char(' ') + more;
                            d->reject();
                            return Answer::Failed;
                        }
                        if (!more.isEmpty())
                            m_seen += QLatin1Char(' ') + more;
                        QAbstractButton* ok = button(d, QDialogButtonBox::Ok);
                        if (!ok || !ok->isEnabled()) {
                            *said = m_seen + QStringLiteral(" OK is not enabled");
                            d->reject();
                            return Answer::Failed;
                        }
                        QTest::mouseClick(ok, Qt::LeftButton);
                        m_phase = 3;
                        return Answer::Wait;
                    }
                    default:
                        *said = m_seen + QStringLiteral(" current=") + currentText();
                        if (dialogOfClass(dialogClass) || currentText() != created)
                            return Answer::Wait;
                        return Answer::Done;
                    }
                }};
    }

    // A property dialog of the node named `at`, opened by the context menu's Properties entry,
    // read and closed with Cancel.
    Step property(const QString& name, const QString& at, const char* dialogClass,
                  std::function<bool(QDialog*, QString*)> read)
    {
        return {name, [=, this](QString* said) {
                    switch (m_phase) {
                    case 0:
                        if (!select(at)) {
                            *said = QStringLiteral("no node ") + at;
                            return Answer::Wait;
                        }
                        contextMenu();
                        m_phase = 1;
                        return Answer::Wait;
                    case 1: {
                        const Answer a = clickInMenu("actionProperty", said);
                        if (a == Answer::Done)
                            m_phase = 2;
                        return a == Answer::Failed ? a : Answer::Wait;
                    }
                    case 2: {
                        QDialog* d = dialogOfClass(dialogClass);
                        if (!d) {
                            *said = QStringLiteral("no dialog ") + QLatin1String(dialogClass);
                            return Answer::Wait;
                        }
                        QString more;
                        const bool good = read(d, &more);
                        *said = QStringLiteral("title=") + d->windowTitle() + QLatin1Char(' ') + more;
                        if (QAbstractButton* cancel = button(d, QDialogButtonBox::Cancel))
                            QTest::mouseClick(cancel, Qt::LeftButton);
                        else
                            d->reject();
                        if (!good)
                            return Answer::Failed;
                        m_seen = *said;
                        m_phase = 3;
                        return Answer::Wait;
                    }
                    default:
                        *said = m_seen;
                        return dialogOfClass(dialogClass) ? Answer::Wait : Answer::Done;
                    }
                }};
    }

    static bool nameIs(QDialog* d, const QString& expected, QString* said)
    {
        // The dialog's own name field: on its main page where it has pages (the reference
        // editors inside have name fields of their own).
        QWidget* page = d->findChild<QWidget*>(QStringLiteral("tabMain"));
        auto* edit = page ? page->findChild<QLineEdit*>(QStringLiteral("editName"), Qt::FindDirectChildrenOnly)
                          : d->findChild<QLineEdit*>(QStringLiteral("editName"));
        *said = QStringLiteral("name=") + (edit ? edit->text() : QStringLiteral("(none)"));
        return edit && edit->text() == expected;
    }

    void buildSteps()
    {
        const QString driverGroup = QStringLiteral("Драйверы ввода-вывода");
        m_steps.push_back({QStringLiteral("window"), [=](QString* said) {
                               if (!mainWindow() || !tree()) {
                                   *said = QStringLiteral("no explorer window");
                                   return Answer::Wait;
                               }
                               if (!select(driverGroup)) {
                                   *said = QStringLiteral("no group ") + driverGroup;
                                   return Answer::Wait;
                               }
                               return Answer::Done;
                           }});
        // The I/O driver from the main window's command: the list comes from the manifests.
        m_steps.push_back(creation(
            QStringLiteral("create-iodriver"), driverGroup, "actionCreateNewIoDriver", false, "CreateIoDriverDialog",
            [](QDialog* d, QString* said) {
                auto* types = d->findChild<QComboBox*>(QStringLiteral("comboBoxType"));
                if (!types)
                    return false;
                QStringList offered;
                for (int i = 0; i < types->count(); ++i)
                    offered << types->itemData(i).toString();
                *said = QStringLiteral("drivers=") + offered.join(QLatin1Char(','));
                const int at = types->findData(QStringLiteral("IoTestDriver"));
                if (at < 0)
                    return false;
                types->setCurrentIndex(at);
                retype(d->findChild<QLineEdit*>(QStringLiteral("editName")), QStringLiteral("Опрос"));
                return true;
            },
            QStringLiteral("Опрос")));
        // The complex, module and input from the tree's context menu, each on the one made before;
        // their forms come from the driver's own configuration (its getConfig).
        m_steps.push_back(creation(QStringLiteral("create-complex"), QStringLiteral("Опрос"), "actionCreateComplex", true,
                                   "CreateComplexDialog",
                                   [](QDialog* d, QString* said) {
                                       const bool named = nameIs(d, QStringLiteral("Сервер"), said);
                                       retype(d->findChild<QLineEdit*>(QStringLiteral("editName")),
                                              QStringLiteral("Котельная"));
                                       return named;
                                   },
                                   QStringLiteral("Котельная")));
        m_steps.push_back(creation(QStringLiteral("create-module"), QStringLiteral("Котельная"), "actionCreateModule", true,
                                   "CreateModuleDialog",
                                   [](QDialog* d, QString* said) { return nameIs(d, QStringLiteral("Область данных"), said); },
                                   QStringLiteral("Область данных")));
        m_steps.push_back(creation(QStringLiteral("create-input"), QStringLiteral("Область данных"), "actionCreateInput", true,
                                   "CreateInputDialog",
                                   [](QDialog* d, QString* said) {
                                       const bool named = nameIs(d, QStringLiteral("Сигнал"), said);
                                       if (auto* types = d->findChild<QComboBox*>(QStringLiteral("editDataType"))) {
                                           QStringList offered;
                                           for (int i = 0; i < types->count(); ++i)
                                               offered << types->itemText(i);
                                           *said += QStringLiteral(" types=") + offered.join(QLatin1Char(','));
                                       }
                                       return named;
                                   },
                                   QStringLiteral("Сигнал")));
        // The property dialogs of what was made, from the context menu, showing the stored names.
        const auto shows = [](const QString& expected) {
            return [expected](QDialog* d, QString* said) { return nameIs(d, expected, said); };
        };
        m_steps.push_back(property(QStringLiteral("property-input"), QStringLiteral("Сигнал"), "PropertyInputDialog",
                                   shows(QStringLiteral("Сигнал"))));
        m_steps.push_back(property(QStringLiteral("property-module"), QStringLiteral("Область данных"),
                                   "PropertyModuleDialog", shows(QStringLiteral("Область данных"))));
        m_steps.push_back(property(QStringLiteral("property-complex"), QStringLiteral("Котельная"), "PropertyComplexDialog",
                                   shows(QStringLiteral("Котельная"))));
        m_steps.push_back(property(QStringLiteral("property-iodriver"), QStringLiteral("Опрос"), "PropertyIoDriverDialog",
                                   shows(QStringLiteral("Опрос"))));
        // A user tool from the main window's command, then its property dialog.
        m_steps.push_back(creation(
            QStringLiteral("create-device"), QStringLiteral("Инструменты"), "actionCreateNewUserTool", false,
            "CreateDeviceDialog",
            [](QDialog* d, QString* said) {
                auto* library = d->findChild<QComboBox*>(QStringLiteral("comboBoxLibraryName"));
                auto* name = d->findChild<QLineEdit*>(QStringLiteral("editName"));
                if (!library || !name) {
                    *said = QStringLiteral("no library or name field");
                    return false;
                }
                retype(name, QStringLiteral("Журнал"));
                library->setCurrentText(QStringLiteral("JournalTool"));
                return true;
            },
            QStringLiteral("Журнал")));
        m_steps.push_back(property(QStringLiteral("property-device"), QStringLiteral("Журнал"), "PropertyDeviceDialog",
                                   shows(QStringLiteral("Журнал"))));
        // The tool kept as a template (the Save to file command into the user tools' template
        // folder), then a second tool made from it through the device dialog's templates.
        m_steps.push_back({QStringLiteral("save-template"), [this](QString* said) {
                               const QString path = qEnvironmentVariable("ULVO_HOST_PROBE_TEMPLATE");
                               if (m_phase == 0) {
                                   if (!select(QStringLiteral("Журнал")) || !command("actionSaveToFile")) {
                                       *said = QStringLiteral("no node or command");
                                       return Answer::Wait;
                                   }
                                   m_phase = 1;
                               }
                               *said = path;
                               return QFile::exists(path) ? Answer::Done : Answer::Wait;
                           }});
        m_steps.push_back(creation(
            QStringLiteral("create-from-template"), QStringLiteral("Инструменты"), "actionCreateNewUserTool", false,
            "CreateDeviceDialog",
            [](QDialog* d, QString* said) {
                auto* menu = d->findChild<QMenu*>(QStringLiteral("menuTemplates"));
                if (!menu || !QMetaObject::invokeMethod(d, "initMenuTemplates")) {
                    *said = QStringLiteral("no templates menu");
                    return false;
                }
                QStringList offered;
                QAction* chosen = nullptr;
                for (QAction* a : menu->actions()) {
                    offered << a->text();
                    if (a->text() == QStringLiteral("Журнал"))
                        chosen = a;
                }
                *said = QStringLiteral("templates=") + offered.join(QLatin1Char(','));
                if (!chosen)
                    return false;
                chosen->trigger();
                auto* library = d->findChild<QComboBox*>(QStringLiteral("comboBoxLibraryName"));
                auto* name = d->findChild<QLineEdit*>(QStringLiteral("editName"));
                *said += QStringLiteral(" filled=") + (name ? name->text() : QString()) + QLatin1Char('/') +
                         (library ? library->currentText() : QString());
                if (!name)
                    return false;
                retype(name, QStringLiteral("Журнал 2"));
                return true;
            },
            QStringLiteral("Журнал 2")));
        // A parameter in the parameters' group from the context menu, then its property dialog.
        m_steps.push_back(creation(QStringLiteral("create-parameter"), QStringLiteral("Параметры"), "actionCreateParameter",
                                   true, "CreateParameterDialog",
                                   [](QDialog* d, QString*) {
                                       // The full and the short name, both wanted.
                                       auto* name = d->findChild<QLineEdit*>(QStringLiteral("editName"));
                                       auto* shortName = d->findChild<QLineEdit*>(QStringLiteral("editShortName"));
                                       if (!name || !shortName)
                                           return false;
                                       retype(name, QStringLiteral("Давление котла"));
                                       retype(shortName, QStringLiteral("Давление котла"));
                                       return true;
                                   },
                                   QStringLiteral("Давление котла")));
        m_steps.push_back(property(QStringLiteral("property-parameter"), QStringLiteral("Давление котла"),
                                   "PropertyParameterDialog", shows(QStringLiteral("Давление котла"))));
    }

    QFile m_report;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    int m_phase = 0;
    bool m_busy = false;
    QString m_seen;
};

} // namespace

class HostProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "hostprobe.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("ulvohostprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString report = qEnvironmentVariable("ULVO_HOST_PROBE_REPORT");
        return report.isEmpty() ? nullptr : new DialogWalk(report);
    }
};

#include "hostprobe.moc"
