// The dialogs of the space (offscreen): the property dialog's name check and its rename, the
// create dialog and the deletion question through the dialog and message-box sinks, the model
// choice dialog with what it remembers in the registry (read back by sqlite3), the find pop-up
// under Qt's model tester while models come and go, and the progress watcher on an overlay.
#include "modelspace/choosephmodeldialog.h"
#include "modelspace/phmodelfindwidget.h"
#include "modelspace/phspace.h"
#include "modelspace/phspacewatcher.h"
#include "modelspace/propertyphmodeldialog.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "core/plugin/applicationconfig.h"
#include "widgets/small/glasswidget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

using namespace phm;

namespace {

// Built on the first call and never deleted, so it lasts until the process ends. QApplication
// keeps references to argc and argv, which is why these are statics too.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "schemespace_dialogs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A concrete Space with empty content hooks, so that only the tree of models takes part in these
// tests. The main widget may be null and is not owned.
class GuiSpace : public Space {
public:
    GuiSpace(const QString& folder, QWidget* main = nullptr)
        : Space(context(), nullptr), m_folder(folder), m_main(main)
    {
    }
    QString projectFolder() const override { return m_folder; }
    QWidget* mainWidget() override { return m_main; }
    void saveOpenContent() override {}
    void collectResources(const ModelPtr&, const QString&) override {}
    void indexResources(const ModelPtr&, const QString&) const override {}
    void writeModelXml(const ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const ModelPtr&, QXmlStreamWriter*) override {}
    QString openFileFilter(bool patternsOnly) override { return patternsOnly ? QStringLiteral("*.oscx") : QStringLiteral("Models (*.oscx)"); }
    QString saveFileFilter(bool patternsOnly) override { return openFileFilter(patternsOnly); }
    void convertModelContent(const ModelPtr&, CStoragePersist*) override {}

private:
    // Static because it runs in the constructor's initializer list for the base class, before this
    // object's own members exist.
    static SpaceCreateContext context()
    {
        SpaceCreateContext c;
        c.storageFolderName = QStringLiteral("scheme");
        c.storageSuffix = QStringLiteral("oscx");
        return c;
    }
    QString m_folder;
    QWidget* m_main;
};

// Delivers queued slots and posted events without a running event loop. Several passes are made
// because a handler may queue further work. The tests call it after deleteModel and after a click
// in the pop-up, before they look at the outcome.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct Fixture {
    // The comma expression runs app() first, so the application object exists before the Space
    // constructor starts. The folder is declared before the space: its path is ready here, and it
    // is removed only after the space is gone.
    Fixture() : space((app(), dir.path())) { space.load(); settle(); }
    // The sinks are set through free functions, and the tests' lambdas capture locals by
    // reference. Clearing them here keeps a later test from calling into the locals of a finished
    // one.
    ~Fixture()
    {
        win::setDialogSink({});
        win::setMessageBoxSink({});
    }
    // A null parent makes a root model, any other parent a plain one. The caller chooses the id,
    // so a test can state it, as with the 8 expected for Hall. The returned pointer lets a test
    // ask a model about its space even after its deletion.
    ModelPtr add(const ModelPtr& parent, const char* name, quint64 id)
    {
        ModelPtr m = parent ? ModelPtr(new Model(QString::fromUtf8(name), UniqueId(id)))
                            : ModelPtr(new RootModel(QString::fromUtf8(name), UniqueId(id)));
        space._slotCreateModel(m, parent);
        return m;
    }
    QTemporaryDir dir;
    GuiSpace space;
};

// Looks the button box up by object name and gives null when the dialog has none, so a caller that
// needs the button asserts it first.
QPushButton* okOf(QDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

// The registry database's dump, by sqlite3.
std::string registryDump()
{
    // Without a registry path in the environment, or when sqlite3 fails to start or to finish
    // within a minute, the dump is empty. The caller asserts that it is not, so these cases show
    // up as a failure there.
    const char* db = std::getenv("ULVO_REGISTRY");
    if (!db || !*db)
        return {};
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QString::fromLocal8Bit(db), QStringLiteral(".dump")});
    if (!p.waitForFinished(60000))
        return {};
    return p.readAllStandardOutput().toStdString();
}

// Two lower-case digits a byte: "ab" gives 6162. This is the form in which names and values are
// looked up in the dump.
std::string hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

} // namespace

TEST(SchemeSpaceDialogs, ThePropertyDialogChecksTheNameAsTypedAndRenamesOnceOnOk)
{
    Fixture f;
    ModelPtr plant = f.add(nullptr, "Plant", 7);
    ModelPtr hall = f.add(plant, "Hall", 8);
    ModelPtr pump = f.add(hall, "Pump", 9);
    ModelPtr tank = f.add(plant, "Tank", 10);
    f.add(nullptr, "Other", 11);
    // One parameter sits on Hall itself and another on its child Pump, so the counts below show
    // whether the nested model is taken in.
    hall->registerComponent(GID_Par(quint16(1), quint16(5)));
    pump->registerComponent(GID_Par(quint16(1), quint16(6)));

    PropertyPhModelDialog dialog(hall.get(), nullptr);
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("editName"));
    auto* mark = dialog.findChild<QLabel*>(QStringLiteral("labelExclamation"));
    ASSERT_TRUE(edit && mark && okOf(dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Property: Hall"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("labelUID"))->text(), QStringLiteral("8"));
    // Hall has one model below it, and the fixture added five in all. The two parameters are both
    // in Hall's branch, so there the part and the total are the same.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("labelCountsNode"))->text(), QStringLiteral("1 / 5"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("labelCountsParameter"))->text(), QStringLiteral("2 / 2"));
    EXPECT_TRUE(okOf(dialog)->isEnabled()) << "its own name";

    // The two flags are separate because an empty name blocks OK without any warning. Its row
    // follows refused ones, so it also shows that an earlier mark, style and hint are taken away
    // again. The hint is compared as a beginning only, since the text may go on after it.
    const struct {
        const char* text;
        bool ok;
        bool warning;
        const char* hint;
    } cases[] = {
        {"tank", false, true, "The name must be unique!"},
        {"hall", false, true, "The name must be unique!"}, // its own name in another case
        {"a:b", false, true, "Name contains invalid characters: <b>"},
        {"", false, false, ""},
        {"Hall.", true, false, ""},
        {"Other", true, false, ""}, // a root model's name, not a sibling's
        {"  Big   hall ", true, false, ""},
    };
    dialog.show();
    for (const auto& c : cases) {
        edit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(okOf(dialog)->isEnabled(), c.ok) << c.text;
        // isVisibleTo asks whether the label is hidden relative to the dialog, so the answer does
        // not depend on the window really being on a screen.
        EXPECT_EQ(mark->isVisibleTo(&dialog), c.warning) << c.text;
        EXPECT_EQ(edit->styleSheet().isEmpty(), !c.warning) << c.text;
        if (*c.hint)
            EXPECT_TRUE(edit->toolTip().startsWith(QString::fromUtf8(c.hint))) << c.text;
        else
            EXPECT_TRUE(edit->toolTip().isEmpty()) << c.text;
        EXPECT_EQ(mark->toolTip(), edit->toolTip());
    }
    // The spy starts after the typing above, so it counts only what accept() causes.
    QSignalSpy caption(&f.space, &Space::captionChanged);
    edit->setText(QStringLiteral("Tank"));
    // A direct accept() goes past the disabled OK button, so the refusal tested here has to come
    // from the dialog's own check.
    dialog.accept();
    EXPECT_EQ(hall->name(), QStringLiteral("Hall")) << "a refused name is never taken";
    EXPECT_EQ(caption.count(), 0);
    // The same dialog is accepted again after its refusal. Blanks at the ends are dropped and
    // inner runs become one: "  Big   hall " is stored as "Big hall", with a single caption
    // change.
    edit->setText(QStringLiteral("  Big   hall "));
    dialog.accept();
    EXPECT_EQ(hall->name(), QStringLiteral("Big hall")) << "stored without the blanks";
    EXPECT_EQ(caption.count(), 1);

    // OK on an unchanged name renames nothing.
    PropertyPhModelDialog again(hall.get(), nullptr);
    again.accept();
    EXPECT_EQ(caption.count(), 1);

    // A root model is compared with the other root models.
    PropertyPhModelDialog root(plant.get(), nullptr);
    // The very name that Hall was allowed to take above is refused here, because Plant and Other
    // are on the same level. The difference in case does not help.
    root.findChild<QLineEdit*>(QStringLiteral("editName"))->setText(QStringLiteral("OTHER"));
    EXPECT_FALSE(okOf(root)->isEnabled());
}

TEST(SchemeSpaceDialogs, CreateAndDeleteAskThroughTheSinks)
{
    Fixture f;
    ModelPtr plant = f.add(nullptr, "Plant", 1);
    QString typed = QStringLiteral("Boiler");
    QString seenTitle;
    // The sink stands in for the user. It captures typed by reference, so the test steers the next
    // answer by changing that string between the calls.
    win::setDialogSink([&](const win::DialogRequest& r) {
        win::DialogAnswer a;
        seenTitle = r.dialog ? r.dialog->windowTitle() : QString();
        if (auto* edit = r.dialog ? r.dialog->findChild<QLineEdit*>(QStringLiteral("editName")) : nullptr) {
            // Both calls below expect this same proposal: the first among the root models, where
            // Plant is taken, the second under plant, which has no children yet.
            EXPECT_EQ(edit->text(), QStringLiteral("Plant 1")) << "the proposal is already unique";
            edit->setText(typed);
            // An empty string plays the user's Cancel, any other text is confirmed.
            a.result = typed.isEmpty() ? QDialog::Rejected : QDialog::Accepted;
        }
        return a;
    });
    ASSERT_TRUE(f.space.createModel(nullptr, QStringLiteral("Plant"), true, QStringLiteral("New scheme")));
    EXPECT_EQ(seenTitle, QStringLiteral("New scheme"));
    ASSERT_EQ(f.space.children().size(), 2);
    // The new root model comes after the existing one, hence index 1. It is also expected to be
    // the current model.
    ModelPtr boiler = f.space.children().at(1);
    EXPECT_EQ(boiler->name(), QStringLiteral("Boiler"));
    EXPECT_EQ(f.space.currentModel(), boiler.get());
    // From here the sink rejects the dialog, so the count of root models has to stay at two.
    typed.clear();
    EXPECT_FALSE(f.space.createModel(plant, QStringLiteral("Plant"), true, QString())) << "cancelled";
    EXPECT_EQ(f.space.countChild(), 2);

    // Captured by reference like the typed name above: one sink says No first and Yes after the
    // assignment further down.
    int answer = IDNO;
    QString question;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        question = r.text;
        EXPECT_EQ(r.caption, QStringLiteral("Deleting"));
        // The mask leaves only the choice of buttons, so icon and default-button flags may vary
        // without failing the test.
        EXPECT_EQ(r.type & MB_TYPEMASK, MB_YESNO);
        return answer;
    });
    // The name holds characters that rich text would treat as markup, so a box that rendered them
    // would show something else.
    ModelPtr odd = f.add(plant, "a<b>&c", 3);
    f.space.deleteModel(odd, false);
    settle();
    // A plain-text box: the name as it is, no markup.
    EXPECT_EQ(question, QString::fromUtf8("Вы действительно желаете удалить a<b>&c?"));
    // A model's space pointer tells whether it still belongs to the tree. The test's own pointer
    // keeps the model readable once it has been removed.
    EXPECT_TRUE(odd->space()) << "No deletes nothing";
    answer = IDYES;
    f.space.deleteModel(odd, false);
    settle();
    EXPECT_FALSE(odd->space());
}

TEST(SchemeSpaceDialogs, TheChoiceDialogShowsTheTreeAndRemembersTheFocusedModelAndItsSize)
{
    Fixture f;
    ModelPtr plant = f.add(nullptr, "Plant", 1);
    ModelPtr hall = f.add(plant, "Hall", 2);
    ModelPtr pump = f.add(hall, "Pump", 3);
    ModelPtr other = f.add(nullptr, "Other", 4);

    {
        // Nothing is remembered for this space yet, so the caller's model gets the focus. The
        // block ends the dialog before the next one is opened and reads what this one left behind.
        CDlgChoosePhModel dialog(QStringLiteral("Pick"), &f.space, pump.get(), nullptr);
        QTreeWidget* tree = dialog.tree();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pick"));
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Plant"));
        EXPECT_EQ(tree->topLevelItem(0)->child(0)->child(0)->text(0), QStringLiteral("Pump"));
        EXPECT_TRUE(tree->topLevelItem(0)->child(0)->isExpanded()) << "the focused model is visible";
        EXPECT_EQ(dialog.focusedModel(), pump.get());
        dialog.show();
        dialog.resize(dialog.size() + QSize(120, 80));
        // Moves the focus from Pump to Other, so that the remembered model differs from the one
        // passed to the next opening. Otherwise the two could not be told apart.
        tree->setCurrentItem(tree->topLevelItem(1));
        EXPECT_EQ(dialog.focusedModel(), other.get());
        dialog.reject(); // Cancel remembers it too
    }
    // The next opening focuses the remembered model, not the caller's, at the stored size.
    CDlgChoosePhModel dialog(QString(), &f.space, pump.get(), nullptr);
    EXPECT_EQ(dialog.focusedModel(), other.get());
    EXPECT_EQ(dialog.tree()->selectedItems().value(0)->text(0), QStringLiteral("Other"));
    // The width is first read through the settings layer and then searched for in the raw dump, so
    // both the value and the form in which it is stored are checked.
    auto custom = win::openRegistrySettings(f.space.getRegEntry() + QStringLiteral("\\Custom"));
    const int cx = custom->value(QStringLiteral("dialog_0111_cx")).toInt();
    EXPECT_GT(cx, 0);
    const std::string dump = registryDump();
    ASSERT_FALSE(dump.empty());
    // The four bytes of the number in the machine's own order. On a little-endian machine a width
    // of 520, which is 0x208, becomes 08020000.
    const QByteArray cxBytes(reinterpret_cast<const char*>(&cx), 4);
    // The searched text is a row's middle part: the value's name as a blob, the type 4 and the
    // data as a blob, in that order.
    EXPECT_NE(dump.find("X'" + hex("dialog_0111_cx") + "',4,X'" + hex(cxBytes) + "'"), std::string::npos)
        << "a DWORD in the space's own key";
    EXPECT_NE(dump.find(hex("IdFocusedModel")), std::string::npos);

    // A double click answers its item at once; through chooseModel with the sink.
    win::setDialogSink([&](const win::DialogRequest& r) {
        auto* tree = r.dialog->findChild<QTreeWidget*>(QStringLiteral("tree"));
        QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
        // Emitting the signal replaces a real double click. The dialog has to finish within this
        // call, because its result is read right after it and no event loop runs in between.
        emit tree->itemDoubleClicked(item, 0);
        win::DialogAnswer a;
        a.result = r.dialog->result();
        return a;
    });
    EXPECT_EQ(f.space.chooseModel(QStringLiteral("Pick"), nullptr), hall.get());
    // A default answer counts as a cancelled dialog, so chooseModel gives null although a model is
    // remembered and focused.
    win::setDialogSink([&](const win::DialogRequest&) { return win::DialogAnswer{}; });
    EXPECT_EQ(f.space.chooseModel(QStringLiteral("Pick"), nullptr), nullptr) << "cancelled";

    // The remembered model deleted: nothing selected, the caller's model not used.
    f.space.deleteModel(hall, true);
    settle();
    CDlgChoosePhModel after(QString(), &f.space, other.get(), nullptr);
    EXPECT_EQ(after.focusedModel(), nullptr);
    EXPECT_TRUE(after.tree()->selectedItems().isEmpty());
}

TEST(SchemeSpaceDialogs, TheFindPopupListsSortsMarksAndChoosesWhileModelsComeAndGo)
{
    Fixture f;
    ModelPtr plant = f.add(nullptr, "Plant", 1);
    f.add(plant, "Pump 10", 2);
    ModelPtr pump2 = f.add(plant, "Pump 2", 3);
    ModelPtr hall = f.add(nullptr, "hall", 4);
    ModelPtr small = f.add(hall, "pump 3", 5);
    f.add(hall, "a*b.c", 6);
    {
        // The widget reads its pattern from the settings when it is built. One left by an earlier
        // run would filter the list and spoil the count of six.
        auto settings = win::openRegistrySettings(getPathRegistryProject());
        settings->remove(QStringLiteral("Panels/PhModelFindWidget/pattern"));
    }

    PhModelFindWidget widget(&f.space, nullptr);
    // In the fatal mode the first breach of the model rules ends the program. The proxy and its
    // source each get a tester, as each sends its own signals. Both are declared after the widget
    // and so are destroyed before it.
    QAbstractItemModelTester proxyTester(widget.proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester listTester(widget.proxy()->sourceModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Reads the rows in the proxy's order, so a comparison checks the filter and the sorting
    // together.
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < widget.proxy()->rowCount(); ++r)
            out << widget.proxy()->index(r, 0).data().toString();
        return out;
    };
    EXPECT_EQ(widget.proxy()->rowCount(), 6) << "every model, nested ones too";
    // The pattern is plain text found anywhere in the name, in either case: "*" and "." match only
    // themselves. Numbers sort by value, so "Pump 2" precedes "Pump 10". Capitals come before
    // small letters, which puts "pump 3" last although 3 is less than 10.
    const struct {
        const char* pattern;
        QStringList expected;
    } cases[] = {
        {"pu", {"Pump 2", "Pump 10", "pump 3"}},
        {"UM", {"Pump 2", "Pump 10", "pump 3"}},
        {"*", {"a*b.c"}},
        {".", {"a*b.c"}},
        {"ll", {"hall"}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        widget.patternEdit()->setText(QString::fromUtf8(c.pattern));
        EXPECT_EQ(names(), c.expected) << c.pattern;
    }
    widget.patternEdit()->setText(QStringLiteral("pu"));
    // Row 2 is "pump 3" under the filter just set. Its tool tip gives the path from the root
    // model, which tells apart models of the same name.
    const QModelIndex small3 = widget.proxy()->index(2, 0);
    EXPECT_EQ(small3.data(Qt::ToolTipRole).toString(), QStringLiteral("hall\\pump 3"));
    EXPECT_FALSE(small3.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(small3.data(Qt::UserRole), small3.data(Qt::DisplayRole));

    // Models come and go under the testers.
    ModelPtr late = f.add(hall, "Pumpkin", 7);
    EXPECT_EQ(names(), (QStringList{"Pump 2", "Pump 10", "Pumpkin", "pump 3"}));
    // Takes away the whole branch: "pump 3" and "Pumpkin" leave the filtered list along with their
    // parent.
    f.space.deleteModel(hall, true);
    settle();
    EXPECT_EQ(names(), (QStringList{"Pump 2", "Pump 10"}));

    // A click makes the model current on the next pass and hides the pop-up.
    widget.show();
    const QModelIndex first = widget.proxy()->index(0, 0);
    // The pop-up is hidden during the signal itself, but the current model is checked only after
    // the queued work has run.
    emit widget.resultView()->clicked(first);
    EXPECT_FALSE(widget.isVisible());
    settle();
    EXPECT_EQ(f.space.currentModel(), pump2.get());

    // The pattern is saved at a close and read by the next pop-up.
    widget.show();
    // The click hid the pop-up, so it was shown again to be closed from the visible state.
    widget.close();
    PhModelFindWidget next(&f.space, nullptr);
    EXPECT_EQ(next.patternEdit()->text(), QStringLiteral("pu"));
    // The two pumps left under Plant match, which shows that the restored pattern also filters and
    // does not merely fill the edit.
    EXPECT_EQ(next.proxy()->rowCount(), 2);
}

TEST(SchemeSpaceDialogs, TheWatcherShowsProgressOnTheOverlayOnlyWhileItLives)
{
    Fixture f;
    QWidget window;
    window.resize(400, 300);
    window.show();
    GlassWidget overlay(&window);
    QStringList errors;
    // A dummy address that is never dereferenced. Starting from a non-null value, the later check
    // for null proves that the sink really stored the request's parent.
    QWidget* errorParent = reinterpret_cast<QWidget*>(1);
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        errors << r.text;
        errorParent = r.parent;
        return IDOK;
    });
    {
        // Lives only inside this block, while the space and the overlay outlive it. The signals
        // after the block therefore reach an overlay that no watcher feeds.
        PhSpaceWatcher watcher(&f.space, &overlay);
        emit f.space.progressOperationChanged(QStringLiteral("packing"));
        EXPECT_EQ(overlay.message(), QStringLiteral("packing"));
        emit f.space.progressSubOperationChanged(QStringLiteral("file 1"));
        EXPECT_EQ(overlay.subMessage(), QStringLiteral("file 1"));
        emit f.space.progressCaptionChanged(QStringLiteral("Saving"));
        EXPECT_EQ(overlay.caption(), QStringLiteral("Saving"));
        EXPECT_TRUE(overlay.message().isEmpty()) << "a caption clears the message";
        emit f.space.progressOperationChanged(QStringLiteral("again"));
        // An error goes to a message box. Its parent comes from the space's main widget, which is
        // null in this fixture.
        emit f.space.progressErrorChanged(QStringLiteral("it broke"));
        EXPECT_EQ(errors, QStringList{QStringLiteral("it broke")});
        EXPECT_EQ(errorParent, nullptr) << "the space has no main widget";
    }
    // Taken after the watcher has gone, so whatever its end does to the overlay is part of the
    // starting point, and only an effect of the late signals would show.
    const QString caption = overlay.caption();
    emit f.space.progressOperationChanged(QStringLiteral("late"));
    emit f.space.progressCaptionChanged(QStringLiteral("late caption"));
    emit f.space.progressErrorChanged(QStringLiteral("late error"));
    EXPECT_EQ(overlay.caption(), caption);
    EXPECT_NE(overlay.message(), QStringLiteral("late"));
    EXPECT_EQ(errors.size(), 1);
}
