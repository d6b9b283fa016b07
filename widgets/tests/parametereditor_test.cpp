// The parameter edit widget: its emissions, name and identifier in step, the scope warning, the
// picker and explorer plug-ins (test stand-ins from the tests' own plug-in folder), what happens
// when they cannot be had, and its life as an item delegate's editor.
#include "widgets/hintlineedit.h"
#include "widgets/parametereditwidget.h"
#include "widgets/tests/widgettesting.h"
#include "widgets/warningstyles.h"

#include "core/lists/describeparameterlist.h"
#include "core/plugin/qtplugins.h"
#include "platform/ui/messagebox.h"
#include "tests/support/testenv.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

using namespace widgettest;

namespace {

// Drives ParameterEditWidget through its setters, its text field and its button menu, and watches
// what it emits, shows and commits. SetUp() adds three parameters and points the plug-in loader at
// the folder named by ULVO_TEST_QTPLUGINS. Tests and plug-ins talk through dynamic properties of
// qApp: a test sets the picker's answer, triggers a menu action, then reads back the recorded
// calls, flags or record. Those properties outlive a test, which is why SetUp() removes them. The
// focus tests need a shown and active window, since Qt delivers no focus events to an inactive
// one.
QString testPlugins() { return QString::fromUtf8(std::getenv("ULVO_TEST_QTPLUGINS")); }

// Makes the folder under the test root if it is not there yet; mkpath also succeeds for an
// existing one.
QString folder(const char* name)
{
    const QString path = QString::fromStdString(testenv::root()) + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(path);
    return path;
}

// Sends a press and a release for each character straight to the widget. The character travels as
// the event's text with an unknown key code, so Cyrillic letters need no keyboard mapping.
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Types into a line edit and closes the completer's list, as a user who goes on elsewhere would.
void typeName(QLineEdit* field, const QString& text)
{
    typeText(field, text);
    // Escape closes the list without taking an entry, so the field keeps exactly the typed text. A
    // field need not have a completer, hence the null test.
    if (QCompleter* completer = field->completer(); completer && completer->popup()->isVisible())
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
}

// Counts the focus-outs that reach the widget itself.
class FocusOuts : public QObject {
public:
    // The filter sees events sent to the watched object, not those of its children. Qt drops the
    // filter by itself when this object goes first.
    explicit FocusOuts(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            ++count;
        // False lets the event go on to the widget, so counting does not change its behaviour.
        return false;
    }
};

class ParameterEditTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // An unset variable gives a null pointer and from it an empty string, which stops the test
        // here. A fatal failure in SetUp() skips the test body, while TearDown() still runs.
        ASSERT_FALSE(testPlugins().isEmpty()) << "ULVO_TEST_QTPLUGINS names the tests' plug-in folder";
        ASSERT_TRUE(qtplugins::setTestFolder(testPlugins()));
        // Setting an invalid QVariant removes a dynamic property. Tests rely on that when they
        // take isValid() being false as proof that a plug-in was never asked.
        for (const char* key : {"ulvo.test.picker.answer", "ulvo.test.picker.modal", "ulvo.test.picker.calls",
                                "ulvo.test.picker.flags", "ulvo.test.picker.filter", "ulvo.test.explorer.shown",
                                "ulvo.test.explorer.record"})
            qApp->setProperty(key, QVariant());
        m_analog = DescribeParameter(addParameter(0, 1, "Температура", CDescribeOfParameter::TypeAnalog));
        m_discrete = DescribeParameter(addParameter(0, 2, "Авария", CDescribeOfParameter::TypeDiscrete));
        // A name with a tag, an entity and wildcard characters, to show whether record text is
        // taken literally.
        m_hostile = DescribeParameter(addParameter(0, 3, "<b>&amp; (a**)", CDescribeOfParameter::TypeAnalog));
    }
    void TearDown() override
    {
        qtplugins::setTestFolder(QString());
        WidgetTest::TearDown();
    }

    // The lookup goes by type and object name; renaming the child would make this return null and
    // break nearly all the tests here.
    static QLineEdit* field(ParameterEditWidget& w) { return w.findChild<HintLineEdit*>(QStringLiteral("editName")); }
    static QLabel* icon(ParameterEditWidget& w) { return w.findChild<QLabel*>(); }
    // Positions in the button's menu: 0 is Select, 1 is Clear and 3 is Property. Inserting an
    // action before one of them shifts what the tests trigger.
    static QAction* action(ParameterEditWidget& w, int i) { return w.button()->menu()->actions().at(i); }

    DescribeParameter m_analog;
    DescribeParameter m_discrete;
    DescribeParameter m_hostile;
};

} // namespace

TEST_F(ParameterEditTest, ANewWidgetNamesNoParameter)
{
    ParameterEditWidget w;
    EXPECT_TRUE(w.gidParameter().isEmpty());
    EXPECT_EQ(field(w)->placeholderText(), QStringLiteral("<select parameter>"));
    EXPECT_TRUE(icon(w)->isHidden());
    EXPECT_EQ(field(w)->toolTip(), QStringLiteral("Parameter is not specified"));
    EXPECT_FALSE(action(w, 1)->isEnabled()) << "Clear";
    EXPECT_FALSE(action(w, 3)->isEnabled()) << "Property";
    EXPECT_EQ(w.scopeParameter(), 15u);
    // QStyledItemDelegate moves data to and from an editor through its user property. The table
    // test at the end works only while gidParameter is that property.
    EXPECT_EQ(w.metaObject()->userProperty().name(), QByteArray("gidParameter"));
}

TEST_F(ParameterEditTest, EmissionsOfTheIdentifier)
{
    ParameterEditWidget w;
    QSignalSpy changed(&w, &ParameterEditWidget::gidParameterChanged);

    w.setGidParameter(m_analog.gid());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(w.nameParameter(), QStringLiteral("Температура"));
    EXPECT_EQ(field(w)->text(), QStringLiteral("Температура"));
    EXPECT_TRUE(action(w, 1)->isEnabled());
    EXPECT_TRUE(field(w)->styleSheet().isEmpty());
    w.setGidParameter(m_analog.gid());
    EXPECT_EQ(changed.count(), 1) << "the current identifier again emits nothing";

    // An unknown identifier while a name is shown: first the warning and that identifier, then
    // the name is cleared and the empty identifier follows.
    QStringList seenTips;
    QStringList seenStyles;
    // The slot copies tool tip and style at the moment of each emission. Two emissions follow from
    // one call, and the second state overwrites the first, so reading the field afterwards would
    // miss the warning.
    QObject::connect(&w, &ParameterEditWidget::gidParameterChanged, &w, [&] {
        seenTips << field(w)->toolTip();
        seenStyles << field(w)->styleSheet();
    });
    // The records of SetUp() have the numbers 1 to 3, so 999 belongs to none.
    const GID_Par unknown(0, 999);
    w.setGidParameter(unknown);
    // One emission from the first identifier plus two from the unknown one: index 1 carries the
    // unknown identifier, index 2 the empty one.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(1).at(0).value<GID_Par>(), unknown);
    EXPECT_TRUE(changed.at(2).at(0).value<GID_Par>().isEmpty());
    EXPECT_EQ(seenTips.first(), patternRedText().arg(QStringLiteral("Parameter &lt;%1&gt; is not found").arg(unknown.toString())));
    EXPECT_EQ(seenStyles.first(), styleWarningLineEdit());
    EXPECT_TRUE(field(w)->text().isEmpty());

    // The same with the field empty: the identifier stays, once emitted.
    changed.clear();
    // The current identifier is empty by now, so the unknown one counts as a change again. With no
    // name to clear, no second emission follows.
    w.setGidParameter(unknown);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(w.gidParameter(), unknown);
    EXPECT_EQ(field(w)->toolTip(), QStringLiteral("Parameter is not specified"));
}

TEST_F(ParameterEditTest, TypingNeverEmitsAndLeavingTheFieldTakesTheExactName)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* w = new ParameterEditWidget(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(w);
    layout->addWidget(other);
    window.show();
    // Activation is asked for and then awaited; without it the setFocus() calls below would bring
    // no focus-out, and nothing would be looked up.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy changed(w, &ParameterEditWidget::gidParameterChanged);

    field(*w)->setFocus();
    // The record is named with a capital letter, so this lower-case text differs from it in one
    // character only.
    typeName(field(*w), QStringLiteral("авария"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(field(*w)->styleSheet(), styleWarningLineEdit()) << "no parameter of that name (case counts)";
    other->setFocus();
    EXPECT_EQ(changed.count(), 0) << "the empty identifier was current already";
    EXPECT_TRUE(w->gidParameter().isEmpty());

    field(*w)->setFocus();
    // Typing adds to what the field holds, so the wrong name has to go first.
    field(*w)->clear();
    typeName(field(*w), QStringLiteral("Авария"));
    EXPECT_EQ(changed.count(), 0);
    other->setFocus();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(w->gidParameter(), m_discrete.gid());
}

// QWidget's destructor takes the focus from the line edit (the widget's focus proxy), which then
// reports editingFinished: a widget that is going takes no parameter and announces none.
TEST_F(ParameterEditTest, AWidgetDestroyedWithTheFocusTakesNothing)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* w = new ParameterEditWidget(&window);
    layout->addWidget(w);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int changed = 0;
    // The connection's context is the window, which outlives the widget, so an emission during the
    // widget's destruction would still be counted.
    QObject::connect(w, &ParameterEditWidget::gidParameterChanged, &window, [&] { ++changed; });
    field(*w)->setFocus();
    // Without the focus the deletion would not reach the case under test, and the check at the end
    // would pass for nothing.
    ASSERT_TRUE(field(*w)->hasFocus());
    typeName(field(*w), QStringLiteral("Авария"));
    // Deleting a child takes it out of its parent, so the window does not delete it a second time.
    delete w;
    EXPECT_EQ(changed, 0);
}

TEST_F(ParameterEditTest, ANarrowerScopeKeepsTheParameterWithAWarning)
{
    ParameterEditWidget w;
    w.setGidParameter(m_discrete.gid());
    // Only the four low bits count as scope: 0x01 | 0xF0 = 0xF1, and of that 0x01 remains.
    w.setScopeParameter(DescribeParameter::ShowFlagParameterAnalog | 0xF0);
    EXPECT_EQ(w.scopeParameter(), 1u);
    EXPECT_EQ(w.gidParameter(), m_discrete.gid());
    // The type warning is added after the usual tip instead of replacing it, hence the check of
    // the ending only.
    EXPECT_TRUE(field(w)->toolTip().endsWith(QStringLiteral("<br>Type parameter is not corrected!")));
    EXPECT_EQ(field(w)->styleSheet(), styleWarningLineEdit());
    w.setScopeParameter(DescribeParameter::ShowFlagParameterAnyType);
    EXPECT_TRUE(field(w)->styleSheet().isEmpty());
}

TEST_F(ParameterEditTest, RecordTextsAreEscapedInTheToolTip)
{
    ParameterEditWidget w;
    w.setGidParameter(m_hostile.gid());
    EXPECT_EQ(w.nameParameter(), QStringLiteral("<b>&amp; (a**)"));
    // Escaping also covers the ampersand of an entity that stands in the name, so the tip shows
    // the five characters as they were typed and not a lone ampersand.
    EXPECT_TRUE(field(w)->toolTip().contains(QStringLiteral("&lt;b&gt;&amp;amp; (a**)"))) << qPrintable(field(w)->toolTip());
    // A name of 10,000 characters names nothing and breaks nothing.
    w.setNameParameter(QString(10000, QLatin1Char('x')));
    EXPECT_TRUE(w.gidParameter().isEmpty());
}

TEST_F(ParameterEditTest, TheNameLookupKeepsTheScopeAndTheCallersFilter)
{
    ParameterEditWidget w;
    w.setScopeParameter(DescribeParameter::ShowFlagParameterDiscrete);
    w.setNameParameter(QStringLiteral("Температура"));
    EXPECT_TRUE(w.gidParameter().isEmpty()) << "an analog parameter outside the scope";
    w.setNameParameter(QStringLiteral("Авария"));
    EXPECT_EQ(w.gidParameter(), m_discrete.gid());

    // Name, then scope, then the caller's filter: all three apply after setFilter.
    w.setFilter(FilterDescibeListPtr(new DescribeParameterList::FilterByRegistrator(7)));
    // The widget still holds the same name, so it is emptied first and the next call has to look
    // the name up under the new filter.
    w.setNameParameter(QString());
    w.setNameParameter(QStringLiteral("Авария"));
    EXPECT_TRUE(w.gidParameter().isEmpty()) << "the caller's filter refuses it";
    // The records were added under registrator 0, so this filter lets them through where 7 refused
    // them; what is refused now is refused by the scope.
    w.setFilter(FilterDescibeListPtr(new DescribeParameterList::FilterByRegistrator(0)));
    w.setNameParameter(QString());
    w.setNameParameter(QStringLiteral("Температура"));
    EXPECT_TRUE(w.gidParameter().isEmpty()) << "the scope still applies";
    w.setNameParameter(QStringLiteral("Авария"));
    EXPECT_EQ(w.gidParameter(), m_discrete.gid());
}

TEST_F(ParameterEditTest, SelectAsksThePickerWithTheScopeAndSingleSelection)
{
    ParameterEditWidget w;
    const FilterDescibeListPtr filter(new DescribeParameterList::FilterByOwner(GID_Station(0)));
    w.setFilter(filter);
    w.setScopeParameter(5);
    // Two answers are offered to a widget that holds a single parameter.
    qApp->setProperty("ulvo.test.picker.answer", QVariantList{m_analog.gid().toUINT(), m_hostile.gid().toUINT()});
    QSignalSpy changed(&w, &ParameterEditWidget::gidParameterChanged);
    action(w, 0)->trigger();
    EXPECT_EQ(qApp->property("ulvo.test.picker.calls").toInt(), 1);
    // The scope 5 with the bit 0x8000 added: 0x8000 + 0x0005.
    EXPECT_EQ(qApp->property("ulvo.test.picker.flags").toUInt(), 0x8005u);
    // Compared by address: the picker has to receive the caller's own filter object, not the
    // widget's name and scope filters.
    EXPECT_EQ(qApp->property("ulvo.test.picker.filter").value<quintptr>(), reinterpret_cast<quintptr>(filter.get()));
    EXPECT_EQ(qApp->property("ulvo.test.picker.parent").value<quintptr>(), reinterpret_cast<quintptr>(&w));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(w.gidParameter(), m_analog.gid()) << "the first chosen parameter";
    EXPECT_TRUE(boxes().isEmpty());

    // Cancelled: nothing changes.
    qApp->setProperty("ulvo.test.picker.answer", QVariantList());
    action(w, 0)->trigger();
    EXPECT_EQ(changed.count(), 1);
    action(w, 1)->trigger();
    EXPECT_TRUE(w.gidParameter().isEmpty()) << "Clear";
}

TEST_F(ParameterEditTest, PropertyOpensTheExplorersDialogForTheParameter)
{
    ParameterEditWidget w;
    action(w, 3)->trigger();
    EXPECT_FALSE(qApp->property("ulvo.test.explorer.shown").isValid()) << "no parameter: nothing happens";
    w.setGidParameter(m_analog.gid());
    action(w, 3)->trigger();
    EXPECT_EQ(qApp->property("ulvo.test.explorer.shown").toInt(), 1);
    EXPECT_EQ(qApp->property("ulvo.test.explorer.record").toUInt(), m_analog.idRecord());
    // The dialog is a child of the widget, so Qt destroys it together with the widget at the
    // latest.
    EXPECT_EQ(w.findChildren<QWidget*>(QStringLiteral("testPropertyDialog")).size(), 1);
}

TEST_F(ParameterEditTest, PlugInsThatCannotBeHadShowACriticalBoxAndChangeNothing)
{
    const QString empty = folder("empty");
    const QString garbage = folder("garbage");
    // These files have the names the loader looks for, but their content is no library, so loading
    // itself fails.
    for (const char* name : {"ParamPicker.so", "TreeStudio.so"}) {
        QFile file(garbage + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no library");
    }
    const QString alien = folder("alien");
    // Each real plug-in is copied under the other's name: the file is a genuine library but offers
    // the wrong plug-in.
    ASSERT_TRUE(QFile::copy(testPlugins() + QStringLiteral("/TreeStudio.so"), alien + QStringLiteral("/ParamPicker.so")));
    ASSERT_TRUE(QFile::copy(testPlugins() + QStringLiteral("/ParamPicker.so"), alien + QStringLiteral("/TreeStudio.so")));
    // Good plug-ins planted in the working folder, under both names, are never taken.
    const QString work = folder("work");
    // Two names with two suffixes make four copies, so either platform's naming would find one if
    // the working folder were searched.
    for (const char* from : {"ParamPicker", "TreeStudio"})
        for (const char* suffix : {".so", ".dll"})
            ASSERT_TRUE(QFile::copy(testPlugins() + QLatin1Char('/') + QLatin1String(from) + QStringLiteral(".so"),
                                    work + QLatin1Char('/') + QLatin1String(from) + QLatin1String(suffix)));
    // The current folder belongs to the whole process, so it is kept here and put back at the end
    // for later tests.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));

    ParameterEditWidget w;
    w.setGidParameter(m_analog.gid());
    // If a picker ran after all, this answer would replace the analog parameter, and the
    // identifier check in the loop would show it.
    qApp->setProperty("ulvo.test.picker.answer", QVariantList{m_discrete.gid().toUINT()});
    for (const QString& where : {empty, garbage, alien}) {
        SCOPED_TRACE(qPrintable(where));
        ASSERT_TRUE(qtplugins::setTestFolder(where));
        // Boxes pile up over the three folders, two for each, so each pass counts from where it
        // began: 0, 2 and 4.
        const int seen = boxes().size();
        action(w, 0)->trigger();
        ASSERT_EQ(boxes().size(), seen + 1);
        EXPECT_EQ(boxes().last(), QStringLiteral("Can't create manager parameter"));
        action(w, 3)->trigger();
        ASSERT_EQ(boxes().size(), seen + 2);
        EXPECT_EQ(boxes().last(), QStringLiteral("Can't create property parameter dialog"));
        EXPECT_EQ(w.gidParameter(), m_analog.gid());
    }
    EXPECT_FALSE(qApp->property("ulvo.test.picker.calls").isValid());
    const auto record = win::messageBoxRecord();
    // Fatal, since back() on an empty record is undefined.
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back().request.caption, QStringLiteral("widgets_tests"));
    // The type also holds the button bits; the mask leaves the icon bits alone to be compared.
    EXPECT_EQ(record.back().request.type & MB_ICONMASK, MB_ICONERROR);
    QDir::setCurrent(before);
}

TEST_F(ParameterEditTest, OneFocusOutLeavesTheEditorAndNoneWhileThePickerRuns)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* w = new ParameterEditWidget(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(w);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    FocusOuts outs(w);

    field(*w)->setFocus();
    // Field and button both lie inside the editor, so moving between them must not look like
    // leaving it; a delegate would otherwise commit and close too early.
    w->button()->setFocus();
    EXPECT_EQ(outs.count, 0) << "from the field to the button";
    field(*w)->setFocus();
    EXPECT_EQ(outs.count, 0);

    // The picker's modal dialog takes the focus: not the end of editing.
    qApp->setProperty("ulvo.test.picker.modal", true);
    qApp->setProperty("ulvo.test.picker.answer", QVariantList{m_analog.gid().toUINT()});
    action(*w, 0)->trigger();
    EXPECT_EQ(outs.count, 0);
    EXPECT_EQ(w->gidParameter(), m_analog.gid());
    // The offscreen platform has no window manager to give the window back its activation.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(field(*w)->hasFocus()) << "the focus comes back to the field";

    other->setFocus();
    // The count covers the whole test: the moves inside the editor and the picker's dialog added
    // nothing, and leaving for the other field adds one.
    EXPECT_EQ(outs.count, 1);
}

namespace {

// Only the creation of the editor is replaced. Loading the value and writing it back stay with the
// base class, which uses the editor's user property.
class EditorDelegate : public QStyledItemDelegate {
public:
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return new ParameterEditWidget(parent);
    }
};

} // namespace

TEST_F(ParameterEditTest, AsATableEditorItCommitsOnceWithTheTypedParameter)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* table = new QTableView(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(table);
    layout->addWidget(other);
    QStandardItemModel model(1, 1);
    // Stored under the edit role as a GID_Par, which the base delegate reads when the editor
    // opens.
    model.setData(model.index(0, 0), QVariant::fromValue(m_analog.gid()), Qt::EditRole);
    EditorDelegate delegate;
    table->setModel(&model);
    table->setItemDelegate(&delegate);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy commits(&delegate, &QAbstractItemDelegate::commitData);
    QSignalSpy closes(&delegate, &QAbstractItemDelegate::closeEditor);

    table->setCurrentIndex(model.index(0, 0));
    table->edit(model.index(0, 0));
    auto* editor = table->findChild<ParameterEditWidget*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->gidParameter(), m_analog.gid()) << "the model's value reaches the editor";
    field(*editor)->setFocus();
    field(*editor)->clear();
    typeName(field(*editor), QStringLiteral("Авария"));
    // Focus goes to the button and back before it leaves, so a commit on an inner move would raise
    // the counts above one.
    editor->button()->setFocus();
    field(*editor)->setFocus();
    other->setFocus();
    // Gives a late second commit or close the time to arrive before the signals are counted.
    serveFor(20);
    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).value<GID_Par>(), m_discrete.gid());
}
