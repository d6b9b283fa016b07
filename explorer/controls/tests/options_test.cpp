// The option scheme model and the option editors: schemes as drivers and manifests write them
// (python3-libconf, the test I/O driver's getConfig), option strings, history, hostile schemes.
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/optionsmodel.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/pathedit.h"
#include "explorer/controls/tests/controlstesting.h"
#include "tests/support/testenv.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <libconfig.h++>

#include <dlfcn.h>

using namespace controlstest;

namespace {

// A scheme read from libconfig text; `path` names the setting ("" the root group).
class Scheme {
public:
    // Parses the text and looks the setting up. Bad syntax or an unknown path throws, which fails
    // the test that made the scheme.
    explicit Scheme(const QByteArray& text, const char* path = "options")
    {
        m_config.readString(text.constData());
        m_setting = &m_config.lookup(path);
    }
    // The reference points into the configuration held here, so it must not be used after this
    // object has gone.
    const libconfig::Setting& operator*() const { return *m_setting; }

private:
    libconfig::Config m_config;
    libconfig::Setting* m_setting;
};

// The system's interpreter (with python3-libconf), not one a user's environment puts first.
QString python()
{
    const QByteArray set = qgetenv("ULVO_TEST_PYTHON");
    return set.isEmpty() ? QStringLiteral("/usr/bin/python3") : QString::fromLocal8Bit(set);
}

// Runs a script with the arguments in sys.argv[1] onwards and returns its standard output. The
// checks are EXPECTs because ASSERT cannot be used in a function that returns a value, so after a
// failure the caller still gets whatever was printed.
QByteArray runPython(const QString& script, const QStringList& args = {})
{
    QProcess p;
    p.start(python(), QStringList{QStringLiteral("-c"), script} + args);
    // This also fails when the interpreter could not be started.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

// Adds a reader for whole model columns to the common fixture.
class ControlsOptions : public ControlsTest {
protected:
    // Every row is read, including the last one, which is kept empty for a new option, so the
    // expected lists end in an empty string. A cell without data reads as an empty string too.
    static QStringList column(const OptionsModel& model, int column, int role = Qt::DisplayRole)
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out.append(model.index(r, column).data(role).toString());
        return out;
    }
};

} // namespace

TEST_F(ControlsOptions, PlainNamesAndAFreeOptionMakeTheTable)
{
    const Scheme scheme("options = [ \"a\", \"b\" ];");
    OptionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setScheme(*scheme);
    // b belongs to the scheme and takes its value; c does not, so it gets a row of its own after
    // the scheme's rows.
    model.setOptions(QStringLiteral("/b=2 /c=x"));
    EXPECT_EQ(column(model, 0), (QStringList{"a", "b", "c", ""}));
    EXPECT_EQ(column(model, 1), (QStringList{"", "2", "x", ""}));
    // The coloured background marks a scheme option that has no value; b has one and stays plain.
    EXPECT_EQ(model.index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 211, 211));
    EXPECT_FALSE(model.index(1, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.index(2, 0).data(Qt::FontRole).isValid()) << "a free option is not bold";
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable) << "scheme names stay";
    EXPECT_TRUE(model.flags(model.index(2, 0)) & Qt::ItemIsEditable);
    // The last row has no name yet, so there is nothing its value could belong to.
    EXPECT_FALSE(model.flags(model.index(3, 1)) & Qt::ItemIsEditable);
    // An option without a value is written as its bare name, and the empty last row is left out.
    EXPECT_EQ(model.options(), QStringLiteral("/a /b=2 /c=x"));
    EXPECT_EQ(model.headerData(3, Qt::Vertical).toString(), QStringLiteral(" > "));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.index(3, 0).data().isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Option"));
}

TEST_F(ControlsOptions, ValuesAreWrittenBackInNormalForm)
{
    const Scheme scheme(R"(options : {
        source : { type = "string"; };
        mode : { type = "string"; items = [ "0", "1", "2", "3" ]; };
        chosen : { type = "string"; items = [ "0", "1", "2", "3" ]; value = "2"; };
        timeout : { type = "int"; value = 30; minimum = 0; suffix = " сек"; };
        scale : { type = "real"; value = 0.1; };
        on : { type = "bool"; value = true; };
    };)");
    OptionsModel model;
    model.setScheme(*scheme);
    model.setOptions(QStringLiteral("/source=\"COM1 9600 8N1\""));
    // The string is sorted by name, and a value with spaces is put in quotes. mode has items but
    // no value, so it takes the first item, 0, while chosen keeps its stated 2.
    EXPECT_EQ(model.options(), QStringLiteral("/chosen=2 /mode=0 /on=true /scale=0.1 /source=\"COM1 9600 8N1\" /timeout=30"));
    // The rows keep the scheme's order, unlike the string: timeout is the fourth descriptor, hence
    // row 3. The suffix appears only in the display text; the edit role holds the bare int.
    EXPECT_EQ(model.index(3, 1).data().toString(), u("30 сек"));
    EXPECT_EQ(model.index(3, 1).data(Qt::EditRole).userType(), int(QMetaType::Int));
    EXPECT_EQ(model.index(4, 1).data(Qt::EditRole).userType(), int(QMetaType::Double));
    EXPECT_EQ(model.index(5, 1).data(Qt::EditRole), QVariant(true));
}

TEST_F(ControlsOptions, AnEmptySchemeChangesNothingNotEvenAReset)
{
    OptionsModel model;
    // modelAboutToBeReset comes before any reset, so a count of zero means that none was even
    // begun.
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    const Scheme empty("options = [ ];");
    model.setScheme(*empty);
    EXPECT_EQ(resets.count(), 0);
    const Scheme scheme("options = [ \"a\" ];");
    model.setScheme(*scheme);
    model.setOptions(QStringLiteral("/a=5 /x=1"));
    // An empty string removes the free options but does not clear the scheme's values, so
    // setOptions() is not a full replacement.
    model.setOptions(QString());
    EXPECT_EQ(column(model, 0), (QStringList{"a", ""})) << "the free option went";
    EXPECT_EQ(column(model, 1), (QStringList{"5", ""})) << "the scheme value stayed";
}

TEST_F(ControlsOptions, NamesAreAddedRenamedAndRemovedByTheirRules)
{
    const Scheme scheme("options = [ \"a\" ];");
    OptionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setScheme(*scheme);
    model.setOptions(QStringLiteral("/free=1"));
    // Row 0 is a, row 1 is free, and row 2 is the empty last row. Naming that one creates an
    // option, which needs a new, non-empty name.
    EXPECT_FALSE(model.setData(model.index(2, 0), QStringLiteral("a"))) << "an existing name";
    EXPECT_FALSE(model.setData(model.index(2, 0), QString()));
    EXPECT_TRUE(model.setData(model.index(2, 0), QStringLiteral("new")));
    // The rows are now a, free, new and a fresh empty one.
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.setData(model.index(1, 0), QStringLiteral("new"))) << "a free option may not take an existing name";
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("b"))) << "scheme names cannot be edited";
    // Clearing the name of a free option removes its row.
    EXPECT_TRUE(model.setData(model.index(1, 0), QString()));
    EXPECT_EQ(column(model, 0), (QStringList{"a", "new", ""}));
    EXPECT_FALSE(model.setData(model.index(0, 1), QString())) << "an equal value";
    EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("v")));
    // After the removal row 2 is the empty last row again.
    EXPECT_FALSE(model.setData(model.index(2, 1), QStringLiteral("v"))) << "the last row's value";
}

TEST_F(ControlsOptions, BadDescriptorsAreLoggedAndTheReadingStopsAtAWrongType)
{
    LogCapture log;
    // The first entry has a type but no name and the third is a number. Both are logged and
    // skipped, and reading goes on, so "plain" still gets its row.
    const Scheme list(R"(options = ( { type = "int"; }, "plain", 5 );)");
    OptionsModel model;
    model.setScheme(*list);
    EXPECT_TRUE(log.has(QStringLiteral("critical"), QStringLiteral("key option is empty,")));
    EXPECT_TRUE(log.has(QStringLiteral("critical"), QStringLiteral("unknown format option,")));
    EXPECT_EQ(column(model, 0), (QStringList{"plain", ""}));

    log.clear();
    // libconfig keeps integers and floating-point numbers apart, so value = 2 is not accepted
    // where 1.5 is. Reading stops there, and the descriptors third and odd get no rows either.
    const Scheme typed(R"(options : {
        first : { type = "real"; value = 1.5; };
        second : { type = "real"; value = 2; };
        third : { type = "string"; };
        odd : { type = "colour"; };
    };)");
    OptionsModel stopped;
    stopped.setScheme(*typed);
    EXPECT_EQ(column(stopped, 0), (QStringList{"first", ""})) << "an integer value in a real descriptor ends it";
    // The name is registered among the scheme's keys although its row was never made.
    EXPECT_TRUE(stopped.schemeKeys().contains(QStringLiteral("second")));
    EXPECT_FALSE(log.lines().filter(QStringLiteral("critical:")).isEmpty());

    // An unknown type word still gives a row with its value, red; an empty type gives none, so
    // only the empty last row follows.
    const Scheme unsupported(R"(options : { odd : { type = "colour"; value = "red"; }; empty : { type = ""; }; };)");
    OptionsModel other;
    log.clear();
    other.setScheme(*unsupported);
    EXPECT_TRUE(log.has(QStringLiteral("critical"), QStringLiteral("unsupported type option,")));
    EXPECT_TRUE(log.has(QStringLiteral("critical"), QStringLiteral("type option is empty,")));
    EXPECT_EQ(column(other, 1), (QStringList{"red", ""}));
}

TEST_F(ControlsOptions, AParameterOptionStoresTheIdentifiersText)
{
    DescribeParameter p = addParameter(21, 56, "flow");
    const Scheme scheme(R"(options : { gid : { type = "gid_parameter"; value = "NULL"; filter = "analog"; }; };)");
    OptionsModel model;
    model.setScheme(*scheme);
    // The text NULL is turned into an identifier object, so the editor receives a typed value and
    // not a string.
    EXPECT_EQ(model.index(0, 1).data(Qt::EditRole).userType(), qMetaTypeId<GID_Par>());
    EXPECT_TRUE(model.setData(model.index(0, 1), QVariant::fromValue(p.gid())));
    EXPECT_EQ(model.options(), QStringLiteral("/gid=") + p.gid().toString());
    EXPECT_EQ(p.gid().toString(), QStringLiteral("1.21")) << "its two numbers joined by a point";
    // An identifier without a parameter is written as the word null, not as a missing value.
    EXPECT_TRUE(model.setData(model.index(0, 1), QVariant::fromValue(GID_Par())));
    EXPECT_EQ(model.options(), QStringLiteral("/gid=null"));
}

TEST_F(ControlsOptions, TheHistoryIsKeptWithoutSecretsAndReadByConfigparser)
{
    const Scheme scheme(R"(options : { host : { type = "string"; }; Password : { type = "string"; }; api_TOKEN : { type = "string"; }; };)");
    {
        OptionsModel model;
        model.setScheme(*scheme);
        model.setOptions(QStringLiteral("/host=plc1 /Password=hunter2 /api_TOKEN=abc /zeta=1"));
    }
    {
        OptionsModel model;
        model.setScheme(*scheme);
        model.setOptions(QStringLiteral("/host=plc0"));
        // The user role lists earlier values only; the plc0 just set is not among them yet.
        EXPECT_EQ(model.index(0, 1).data(Qt::UserRole).toStringList(), (QStringList{"plc1"}))
            << "what earlier editors kept";
        EXPECT_FALSE(model.index(1, 1).data(Qt::UserRole).isValid()) << "no history of a secret";
    }
    QSettings settings;
    // The settings must be written to their file before another process reads it.
    settings.sync();
    // RawConfigParser leaves percent signs alone, and replacing optionxform keeps the case of the
    // keys, which would otherwise be lowered.
    const QByteArray read = runPython(QStringLiteral(R"(
import configparser, sys
c = configparser.RawConfigParser()
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8')
for s in c.sections():
    for k, v in c.items(s):
        print(s + '/' + k + '=' + v)
)"),
                                      {settings.fileName()});
    const QString text = QString::fromUtf8(read);
    // The newest value comes first.
    EXPECT_TRUE(text.contains(QStringLiteral("plc0, plc1"))) << settings.fileName().toStdString() << "\n" << text.toStdString();
    // The names of the secret options are kept, only their values are not. Capitals sort before
    // small letters, and the free option zeta is included.
    EXPECT_TRUE(text.contains(QStringLiteral("names=Password, api_TOKEN, host, zeta"))) << text.toStdString();
    // Password and api_TOKEN are recognised as secrets in spite of their different spelling in
    // capitals and small letters.
    EXPECT_FALSE(text.contains(QStringLiteral("hunter2"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("abc"))) << text.toStdString();
}

TEST_F(ControlsOptions, ASchemeWrittenByPythonLibconfIsRead)
{
    // The scheme text comes from another libconfig writer, so it tests the reader against a layout
    // these tests did not type by hand.
    const QByteArray text = runPython(QStringLiteral(R"(
import libconf, sys
print(libconf.dumps({'options': {
    'period': {'type': 'int', 'value': 1000, 'minimum': 10, 'maximum': 60000, 'suffix': ' ms'},
    'ratio': {'type': 'real', 'value': 0.25, 'decimals': 2},
    'port': {'type': 'string', 'items': ['COM1', 'COM2']},
    'log': {'type': 'folder', 'relative': 'PROJECT'},
    'trace': {'type': 'bool', 'value': False},
    'note': {'type': 'string', 'description': 'Текст <b>bold</b>'},
}}))
)"));
    const Scheme scheme(text);
    OptionsModel model;
    model.setScheme(*scheme);
    // The folder and the note have no value and appear as bare names; the port takes its first
    // item, COM1.
    EXPECT_EQ(model.options(), QStringLiteral("/log /note /period=1000 /port=COM1 /ratio=0.25 /trace=false"));
    // The row is found by name, so the test does not depend on the order in which Python wrote the
    // settings. The loop leaves out the empty last row.
    int note = -1;
    for (int r = 0; r + 1 < model.rowCount(); ++r)
        if (model.index(r, 0).data().toString() == QLatin1String("note"))
            note = r;
    ASSERT_GE(note, 0);
    // The description reaches the tooltip with its markup unchanged.
    EXPECT_EQ(model.index(note, 0).data(Qt::ToolTipRole).toString(), u("Текст <b>bold</b>"));
}

TEST_F(ControlsOptions, TheTestDriversConfigurationGivesItsSchemes)
{
    const std::string path = testenv::testsFolder("ULVO_TEST_DRIVERS", "plugins") + "/IoTestDriver.so";
    ASSERT_TRUE(testenv::built(path, "ULVO_TEST_DRIVERS"));
    // The driver is opened directly, with its symbols kept local to this handle.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using GetConfig = const char* (*)();
    auto getConfig = reinterpret_cast<GetConfig>(dlsym(library, "getConfig"));
    ASSERT_NE(getConfig, nullptr);
    // QByteArray copies the text, which must happen before dlclose(), since the string may lie in
    // memory that is unmapped with the library.
    const QByteArray text(getConfig());
    dlclose(library);
    const Scheme input(text, "input.options");
    OptionsModel model;
    model.setScheme(*input);
    model.setOptions(QStringLiteral("/timeout=5 /extra=\"a b\""));
    // mode and scale come from the driver's defaults, timeout from the string, and extra is free;
    // its value needs quotes because of the space.
    EXPECT_EQ(model.options(), QStringLiteral("/extra=\"a b\" /mode=read /scale=1 /timeout=5"));
    EXPECT_EQ(model.index(1, 1).data().toString(), u("5 сек"));
    // The same text holds a second scheme under another path. No option string is set for it, so
    // the result consists of its defaults alone.
    const Scheme complex(text, "complex.options");
    OptionsModel other;
    other.setScheme(*complex);
    EXPECT_EQ(other.options(), QStringLiteral("/gidMeterPeriodRead=NULL /period_polling=1s"));
}

TEST_F(ControlsOptions, HostileSchemesAndStringsNeverBreakTheFixedPoint)
{
    LogCapture log;
    // The first case is about size: 100001 names in one scheme.
    QByteArray big = "options = [ ";
    for (int i = 0; i < 100000; ++i)
        big += "\"o" + QByteArray::number(i) + "\", ";
    big += "\"last\" ];";
    // The others put numbers where words belong, strings where numbers belong, nested lists in
    // place of descriptors, bytes that are no valid UTF-8, and a default value that looks like a
    // further option.
    const QByteArray hostile[] = {
        big,
        "options : { a : { type = 5; }; };",
        "options : { a : { type = \"int\"; value = \"x\"; }; };",
        "options : { a : { type = \"string\"; items = [ 1, 2 ]; }; };",
        "options = ( { }, [ 1 ], ( \"x\" ) );",
        "options = [ \"\\xff\\xfe bad\", \"ok\" ];",
        "options : { \"q\" : { type = \"string\"; value = \"x /evil=1\"; }; };",
    };
    for (const QByteArray& text : hostile) {
        libconfig::Config config;
        try {
            config.readString(text.constData());
        } catch (const libconfig::ParseException&) {
            // A text the parser itself refuses never reaches the model, so there is nothing to
            // compare.
            continue;
        }
        OptionsModel model;
        model.setScheme(config.lookup("options"));
        // The strings cover no options at all, words without a slash, a slash without a name, a
        // value without a name, and invalid UTF-8.
        for (const QString& string : {QString(), QStringLiteral("/a=1 /b=\"x y\" /\xd1\x8f=2 junk / /=3"),
                                      QString::fromUtf8("/c=\xff\xfe")}) {
            model.setOptions(string);
            // The first result may differ from the input, as junk is dropped and quotes are
            // normalised. Reading that result and writing it again must change nothing, or a
            // stored string would drift with every edit.
            const QString once = model.options();
            model.setOptions(once);
            EXPECT_EQ(model.options(), once) << text.left(60).constData();
        }
    }
}

TEST_F(ControlsOptions, FilterWordsGiveParameterKinds)
{
    LogCapture log;
    // The words give bits that are joined: analog alone is 1, and together with logic it is 3.
    EXPECT_EQ(stringFilterToScope(QStringLiteral("analog|logic")), 3u);
    EXPECT_EQ(stringFilterToScope(QStringLiteral(" ANY ")), 15u);
    // The empty part between the two bars is skipped without a warning; in the line above, case
    // and outer spaces do not matter either.
    EXPECT_EQ(stringFilterToScope(QStringLiteral("outflow||discrete")), 6u);
    EXPECT_FALSE(log.has(QStringLiteral("warning"), QStringLiteral("unknown filter")));
    // An unknown word adds no bits and is logged, so analog still counts. With no known word the
    // result is 0, not the 15 of any.
    EXPECT_EQ(stringFilterToScope(QStringLiteral("analog|colour")), 1u);
    EXPECT_TRUE(log.has(QStringLiteral("warning"), QStringLiteral("unknown filter")));
    EXPECT_EQ(stringFilterToScope(QStringLiteral("colour")), 0u);
}

TEST_F(ControlsOptions, TheValueDelegateBuildsTypedEditors)
{
    // The raw string has the delimiter X because the file filter contains a closing bracket
    // followed by a quote, which would end a plain raw string.
    const Scheme scheme(R"X(options : {
        count : { type = "int"; };
        ratio : { type = "real"; };
        mode : { type = "string"; items = [ "read", "write" ]; value = "write"; };
        name : { type = "string"; description = "The <b>name</b>"; };
        log : { type = "folder"; relative = "PROJECT"; };
        plain : { type = "folder"; };
        script : { type = "file"; filter = "Scripts (*.qs *.js)"; };
        source : { type = "gid_parameter"; filter = "analog|logic"; };
        any : { type = "gid_parameter"; };
    };)X");
    OptionsWidget widget;
    widget.setScheme(*scheme);
    widget.show();
    auto* delegate = widget.itemDelegateForColumn(1);
    QStyleOptionViewItem option;
    // The editors are asked from the delegate directly, without opening a cell; the viewport is
    // their parent and deletes them.
    auto editor = [&](int row) { return delegate->createEditor(widget.viewport(), option, widget.model()->index(row, 1)); };
    auto* count = qobject_cast<QSpinBox*>(editor(0));
    ASSERT_NE(count, nullptr);
    // With no limits in the descriptor the box allows the whole int range; Qt's own default would
    // be 0 to 99.
    EXPECT_EQ(count->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(count->maximum(), std::numeric_limits<int>::max());
    auto* ratio = qobject_cast<QDoubleSpinBox*>(editor(1));
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->decimals(), 3);
    auto* mode = qobject_cast<QComboBox*>(editor(2));
    ASSERT_NE(mode, nullptr);
    // A fixed list of items gives a box in which nothing else can be typed.
    EXPECT_FALSE(mode->isEditable());
    // createEditor() only builds the widget; its value arrives in this separate step.
    delegate->setEditorData(mode, widget.model()->index(2, 1));
    EXPECT_EQ(mode->currentText(), QStringLiteral("write"));
    QWidget* name = editor(3);
    EXPECT_NE(qobject_cast<QLineEdit*>(name), nullptr);
    EXPECT_EQ(name->toolTip(), QStringLiteral("The <b>name</b>"));
    auto* log = qobject_cast<DirPathEdit*>(editor(4));
    ASSERT_NE(log, nullptr);
    // The base folder's name is compared in lower case, and a descriptor without one falls back to
    // the application folder.
    EXPECT_EQ(log->relative(), QStringLiteral("project"));
    EXPECT_EQ(qobject_cast<DirPathEdit*>(editor(5))->relative(), QStringLiteral("application"));
    auto* script = qobject_cast<FilePathEdit*>(editor(6));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->filter(), QStringLiteral("Scripts (*.qs *.js)"));
    auto* source = qobject_cast<ReceiverEditWidget*>(editor(7));
    ASSERT_NE(source, nullptr);
    // The filter words pass through the same bits as in stringFilterToScope(): analog and logic
    // make 3, and no filter means every kind, 15.
    EXPECT_EQ(source->scopeParameter(), 3u);
    EXPECT_EQ(qobject_cast<ReceiverEditWidget*>(editor(8))->scopeParameter(), 15u);
}

TEST_F(ControlsOptions, ThePathAndParameterEditorsWriteEachChangeAtOnce)
{
    DescribeParameter p = addParameter(30, 56, "level");
    const Scheme scheme(R"(options : { log : { type = "folder"; }; source : { type = "gid_parameter"; }; };)");
    OptionsWidget widget;
    widget.setScheme(*scheme);
    widget.resize(400, 300);
    widget.show();
    QApplication::setActiveWindow(&widget);
    QSignalSpy changed(&widget, &OptionsWidget::changed);
    const QModelIndex folder = widget.model()->index(0, 1);
    widget.setCurrentIndex(folder);
    widget.edit(folder);
    auto* dir = qobject_cast<DirPathEdit*>(widget.indexWidget(folder));
    ASSERT_NE(dir, nullptr);
    // The editor is neither closed nor left, so the new string below shows that the value was
    // written straight away.
    dir->setDirPath(DirPath(QStringLiteral("/srv/log")));
    EXPECT_EQ(widget.options(), QStringLiteral("/log=/srv/log /source"));
    const QModelIndex source = widget.model()->index(1, 1);
    widget.setCurrentIndex(source);
    // Opening the second cell ends the first editor. That must not write its value again, as the
    // final count of 2 confirms.
    widget.edit(source);
    auto* receiver = qobject_cast<ReceiverEditWidget*>(widget.indexWidget(source));
    ASSERT_NE(receiver, nullptr);
    receiver->setGidParameter(p.gid());
    EXPECT_EQ(widget.options(), QStringLiteral("/log=/srv/log /source=") + p.gid().toString());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ControlsOptions, TheLineEditAndThePopupTableStayInStep)
{
    const Scheme scheme(R"(options : { speed : { type = "int"; value = 9600; }; };)");
    OptionsEdit edit;
    edit.setSchemeOptions(*scheme);
    edit.show();
    QSignalSpy changes(&edit, &OptionsEdit::optionsChanged);
    // Setting the empty string on a new editor is no change, even though the scheme has a default
    // for speed.
    edit.setOptions(QString());
    EXPECT_EQ(changes.count(), 0) << "the stored string starts empty";
    edit.lineEdit()->setFocus();
    QTest::keyClicks(edit.lineEdit(), QStringLiteral("/x=1"));
    // Four characters are typed, and each one updates the stored string.
    EXPECT_EQ(changes.count(), 4) << "one per keystroke";
    // Row 0 belongs to the scheme's speed; the typed x is free and comes after it.
    EXPECT_EQ(edit.optionsWidget()->model()->index(1, 0).data().toString(), QStringLiteral("x"));
    EXPECT_EQ(edit.optionsWidget()->model()->index(1, 1).data().toString(), QStringLiteral("1"));

    // QLineEdit::setText() moves the cursor to the end, so the position is checked once the table
    // has rewritten the text.
    edit.lineEdit()->setCursorPosition(2);
    auto* model = edit.optionsWidget()->model();
    // An edit in the table rebuilds the whole string, so speed now appears in it although it was
    // never typed.
    ASSERT_TRUE(model->setData(model->index(0, 1), 19200));
    EXPECT_EQ(edit.options(), QStringLiteral("/speed=19200 /x=1"));
    EXPECT_EQ(edit.lineEdit()->text(), edit.options());
    EXPECT_EQ(edit.lineEdit()->cursorPosition(), 2);
    // The rebuilt text in the line edit must not count as typing: four keystrokes and one table
    // edit make five signals.
    EXPECT_EQ(changes.count(), 5);
    // Serving events lets any delayed reload happen; the table and the string must still agree
    // afterwards.
    serve();
    EXPECT_EQ(edit.optionsWidget()->options(), edit.options()) << "the table reloaded from the rebuilt string";
}

TEST_F(ControlsOptions, TheOptionsEditInACellEndsWhenTheFocusLeavesTheWholeEditor)
{
    CellHost host([](QWidget* parent) { return new OptionsEdit(parent); }, QStringLiteral("/a=1"));
    QApplication::setActiveWindow(&host.view());
    auto* edit = qobject_cast<OptionsEdit*>(host.edit(0));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->options(), QStringLiteral("/a=1"));
    edit->button()->setFocus();
    serve();
    // The focus now moves from the button into the pop-up table, which must not end the editing.
    edit->optionsWidget()->setFocus();
    serve();
    EXPECT_EQ(host.closes(), 0) << "the pop-up table is inside the editor";
    edit->button()->setFocus();
    serve();
    // The view is outside both the line and the pop-up, so now the editor closes; the number of
    // closes is left open above one.
    host.view().setFocus();
    serve();
    EXPECT_GE(host.closes(), 1);
}

// QWidget's destructor takes the focus from an editor whose line edit is its focus proxy, and the
// line edit then reports editingFinished; by then the editor is no longer itself, so nothing of
// it may answer (the sanitizer's downcast check, and no signal after its end).
TEST_F(ControlsOptions, AnOptionsEditDestroyedWithTheFocusFinishesNothing)
{
    QWidget window;
    auto* edit = new OptionsEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    // Without an active window the line edit would not get the focus, and the deletion below would
    // test nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int finished = 0, changed = 0;
    // The window is the context object, so these connections do not depend on a receiver that goes
    // away together with the editor.
    QObject::connect(edit, &OptionsEdit::editingFinished, &window, [&] { ++finished; });
    QObject::connect(edit, &OptionsEdit::optionsChanged, &window, [&] { ++changed; });
    edit->lineEdit()->setFocus();
    ASSERT_TRUE(edit->lineEdit()->hasFocus());
    QTest::keyClicks(edit->lineEdit(), QStringLiteral("/a=1"));
    // One change per typed character; this is the count that must still hold after the deletion.
    EXPECT_EQ(changed, 4);
    // The line edit has the focus and typed text at this point, the state in which losing the
    // focus reports the end of editing.
    delete edit;
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(changed, 4);
}
