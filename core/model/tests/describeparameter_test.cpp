// The parameter handle: fields, texts, types, lookup, folder names, placeholder records and the
// null handle.
#include "core/model/describeparameter.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/tests/modelfixture.h"
#include "core/types/tests/msgcapture.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QMetaType>

#include <cstring>
#include <utility>

using modeltest::ModelTest;
using Type = DescribeParameter::Type;

// Values go in through the setters and are then read twice, first from the raw record and then
// through the getters. With the getters alone, a setter and a getter that share the same mistake
// would agree with each other and pass.
TEST(ParameterHandle, FieldsReadAndWriteTheRecord)
{
    DescribeParameterDummy d;
    d.setGid(GID_Par(3, 1507));
    d.setGidFolder(GID_Folder(12u));
    d.setGidArchive(GID_Archive(4u));
    d.setGidOutflow(GID_Par(0, 9));
    d.setType(Type::Analog);
    d.setName("Давление на входе");
    d.setShortName("P1");
    d.setSourceInfo("info");
    d.setRuleEnableBlink(CArrayEnableBlinkByChangeState{{1, 2}});
    d.setStreamEnableAlert(CStreamEnable{{3, 4, 5}});
    d.setStreamEnableBlink(CStreamEnable{{6, 7, 8}});

    const CDescribeOfParameter& r = std::as_const(d).obj();
    EXPECT_EQ(r.gid.AsValue(), GID_Par(3, 1507).toUINT());
    EXPECT_EQ(r.gidFolder.AsValue(), 12);
    EXPECT_EQ(r.gidArchive, 4u);
    EXPECT_EQ(r.gidOutflow.AsValue(), GID_Par(0, 9).toUINT());
    // The record stores the type by number. Pinning 56 here makes a renumbered enumerator fail,
    // which matters because records already written hold the number.
    EXPECT_EQ(r.type, 56u);
    EXPECT_STREQ(r.shortName, "P1");
    EXPECT_STREQ(r.sourceInfo, "info");
    // Each Cyrillic letter takes one byte, so the 17 characters fill 17 bytes; in UTF-8 the same
    // text would need 32.
    EXPECT_STREQ(r.name, "\xc4\xe0\xe2\xeb\xe5\xed\xe8\xe5 \xed\xe0 \xe2\xf5\xee\xe4\xe5") << "Windows-1251 in the record";
    EXPECT_EQ(r.ruleEnableBlink.words[1], 2u);
    EXPECT_EQ(r.streamEnableAlert.words[2], 5u);
    EXPECT_EQ(r.streamEnableBlink.words[0], 6u);

    EXPECT_EQ(d.gid(), GID_Par(3, 1507));
    EXPECT_EQ(d.gidFolder(), GID_Folder(12u));
    EXPECT_EQ(d.gidArchive(), GID_Archive(4u));
    EXPECT_EQ(d.gidOutflow(), GID_Par(0, 9));
    EXPECT_EQ(d.name(), "Давление на входе");
    // The addresses are compared, not the values: the getter gives access to the field itself, so
    // the reference is good only as long as the record lives.
    EXPECT_EQ(&d.ruleEnableBlink(), &r.ruleEnableBlink) << "a reference into the record";

    // The gadget's properties read the same fields.
    const QMetaObject& meta = DescribeParameter::staticMetaObject;
    // readOnGadget takes an untyped pointer and trusts it to address the gadget's class. Binding
    // the copy to a base reference first makes the compiler find the address of the
    // DescribeParameter part; the address of the derived object need not be the same.
    const DescribeParameter& handle = d;
    EXPECT_EQ(meta.property(meta.indexOfProperty("name")).readOnGadget(&handle).toString(), "Давление на входе");
    EXPECT_EQ(meta.property(meta.indexOfProperty("gid")).readOnGadget(&handle).value<GID_Par>(), GID_Par(3, 1507));
    EXPECT_EQ(meta.property(meta.indexOfProperty("type")).readOnGadget(&handle).value<Type>(), Type::Analog);
}

TEST(ParameterHandle, TextsAreCutToTheirFields)
{
    // One row per text field, with its setter, its getter and the number of characters that
    // survive. That number is the field size less the closing zero: 256 gives 255, 60 gives 59, 16
    // gives 15.
    struct Case {
        void (DescribeParameter::*set)(const QString&);
        QString (DescribeParameter::*get)() const;
        int kept;
    };
    const Case cases[] = {
        {&DescribeParameter::setName, &DescribeParameter::name, 255},
        {&DescribeParameter::setShortName, &DescribeParameter::shortName, 59},
        {&DescribeParameter::setUnits, &DescribeParameter::units, 15},
        {&DescribeParameter::setSourceInfo, &DescribeParameter::sourceInfo, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        DescribeParameterDummy d;
        // 300 letters overflow even the longest field. The letter takes a single byte in
        // Windows-1251, so characters and bytes are cut at the same count.
        const QString longText = QString(300, QChar(u'ж'));
        (d.*c.set)(longText);
        EXPECT_EQ((d.*c.get)(), longText.left(c.kept));
        (d.*c.set)("short");
        // A short text written over a full field must end where it ends. Without its own closing
        // zero, the rest of the long text would still be read after it.
        EXPECT_EQ((d.*c.get)(), "short");
    }
    EXPECT_EQ(DescribeParameter::lenName(), 256);
    EXPECT_EQ(DescribeParameter::lenShortName(), 60);
    EXPECT_EQ(DescribeParameter::lenUnits(), 16);

    // A character Windows-1251 cannot hold becomes one byte.
    DescribeParameterDummy d;
    d.setName("a\u4e2db");
    // Three characters give three bytes: the two Latin letters and one substitute between them.
    // The neighbours keep their places, and the character is neither dropped nor spread over
    // several bytes.
    EXPECT_EQ(std::strlen(d.rawName()), 3u);
}

TEST(ParameterHandle, SquareAndCubicMetresSurviveTheUnitsField)
{
    DescribeParameterDummy d;
    d.setUnits("м²");
    // Windows-1251 has no superscript digits, so the field holds a plain 2 after the letter and
    // the getter turns it back into the superscript. It follows that a record whose units already
    // read "м2" is shown as "м²" too.
    EXPECT_STREQ(d.rawUnits(), "\xec\x32");
    EXPECT_EQ(d.units(), "м²");
    // The digit is recognised inside a longer unit as well, with text before it and a slash after
    // it.
    d.setUnits("тыс. м³/ч");
    EXPECT_EQ(d.units(), "тыс. м³/ч");
    d.setUnits("");
    EXPECT_EQ(d.units(), "");
}

TEST(ParameterHandle, Types)
{
    EXPECT_EQ(DescribeParameter::typeString(Type::Analog), "Analog");
    EXPECT_EQ(DescribeParameter::typeString(Type::UnknownType), "UnknownType");
    // A number without an enumerator has no key, so the answer is empty. The translated text and
    // the picture path fall back to a general answer for such numbers instead.
    EXPECT_EQ(DescribeParameter::typeString(Type(65522)), "");
    EXPECT_EQ(DescribeParameter::typeStringTr(Type::Discrete), "Discrete");
    EXPECT_EQ(DescribeParameter::typeStringTr(Type(65522)), "Unknown type");
    EXPECT_EQ(DescribeParameter::typeIconPath(Type::Discrete), QLatin1String(":/Resources/parameter_logic.png"));
    EXPECT_EQ(DescribeParameter::typeIconPath(Type(3)), QLatin1String(":/Resources/cancel_gray.png"));
    // The list comes in alphabetical order and leaves out UnknownType, which is why the count is
    // 4.
    EXPECT_EQ(DescribeParameter::typesString(), (QStringList{"Analog", "Discrete", "Outflow", "String"}));
    EXPECT_EQ(DescribeParameter::types().size(), 4);

    const struct {
        const char* text;
        Type type;
    } names[] = {{"ANALOG", Type::Analog}, {"discrete", Type::Discrete}, {"Outflow", Type::Outflow},
                 {"string", Type::String}, {"bool", Type::UnknownType}, {"", Type::UnknownType}};
    // Names match without regard to case. A name that is not known, the empty one included, gives
    // UnknownType and not an error.
    for (const auto& n : names)
        EXPECT_EQ(DescribeParameter::fromString(n.text), n.type) << n.text;

    // One bit per type: 1, 2, 4 and 8 can be joined into a set of types without overlapping.
    const struct {
        Type type;
        int scope;
        bool (DescribeParameter::*test)() const;
    } scopes[] = {{Type::Analog, 1, &DescribeParameter::isAnalog},
                  {Type::Discrete, 2, &DescribeParameter::isDiscrete},
                  {Type::Outflow, 4, &DescribeParameter::isOutflow},
                  {Type::String, 8, &DescribeParameter::isString}};
    for (const auto& s : scopes) {
        DescribeParameterDummy d;
        // The qualified call reaches the setter of the handle itself, whatever the stand-alone
        // copy declares under that name. The scope and the tests below must follow from the type
        // alone.
        d.DescribeParameter::setType(s.type);
        EXPECT_EQ(d.scopeFromType(), s.scope);
        // Comparing addresses works because both loops walk the same array by reference; with
        // copies in the loop variables no pair would be equal. Thus each type answers true to its
        // own test and false to the other three.
        for (const auto& other : scopes)
            EXPECT_EQ((d.*other.test)(), &other == &s);
    }
}

TEST(ParameterHandle, TypeIconsAreThere)
{
    int argc = 1;
    char name[] = "model";
    char* argv[] = {name, nullptr};
    // Qt needs a GUI application object before pictures can be made. It keeps referring to argc
    // and argv, so they are declared first and outlive it.
    QGuiApplication app(argc, argv);
    for (const Type type : {Type::Analog, Type::Discrete, Type::Outflow, Type::String, Type::UnknownType})
        EXPECT_FALSE(DescribeParameter::typeIcon(type).isNull()) << DescribeParameter::typeIconPath(type).data();
}

TEST(ParameterHandle, FieldsAreTheOwnPropertiesAndTheBlock)
{
    // The comparison includes the order. The property block appears as the single entry "property"
    // at the end, not as its separate values.
    EXPECT_EQ(DescribeParameter::fields(), (QStringList{"gid", "gidFolder", "gidOutflow", "gidArchive", "gidSource",
                                                        "name", "shortName", "units", "type", "sourceInfo",
                                                        "property"}));
    EXPECT_EQ(DescribeParameter::typeDescribe(), Describe::TypeDescribe::Parameter);
    // Looking a type up by its name finds it only once it has been registered. An unregistered
    // name gives UnknownType, and values of that type could then not be handled by name.
    for (const char* type : {"DescribeParameter", "DescribeParameter::Type", "Describe::TypeDescribe", "BorderAlgorithm",
                             "ConversionDiscreteParameter", "StateItems", "PropertyAnalogParameter"})
        EXPECT_NE(QMetaType::type(type), QMetaType::UnknownType) << type;
}

TEST(ParameterHandle, NullHandleAnswersDefaultsAndLogsWhereItWasUsed)
{
    MessageCapture log;
    DescribeParameter d;
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(d.name(), "Describe parameter is null");
    EXPECT_STREQ(d.rawUnits(), "Describe parameter is null");
    // Asking isNull is not worth a message, but name and rawUnits each log one, which makes two.
    // Both also return the message text as their value, so a caller that shows the text shows the
    // cause.
    ASSERT_EQ(log.critical().size(), 2);
    // The start and the end are checked separately, because the line number between them changes
    // with any edit of the source.
    EXPECT_TRUE(log.critical()[0].startsWith("Describe parameter is null (file: describeparameter.cpp line: "));
    EXPECT_TRUE(log.critical()[0].endsWith("func: DescribeParameter::name )"));

    EXPECT_TRUE(d.gid().isEmpty());
    EXPECT_TRUE(d.gidFolder().isEmpty());
    EXPECT_EQ(d.type(), Type::UnknownType);
    EXPECT_FALSE(d.isAnalog());
    // The property views of a null handle are null or invalid themselves, so they can be asked for
    // without a check beforehand.
    EXPECT_FALSE(d.propertyAnalog().ptr());
    EXPECT_FALSE(d.propertyDiscrete().isValid());
    d.setName("x");
    d.setUnits("x");
    // On a null handle the setters log and do nothing else; a call with a result answers false.
    EXPECT_FALSE(d.connectToSource(GID_Par(0, 1)));
    EXPECT_TRUE(log.anyContains("func: DescribeParameter::setUnits )"));
    EXPECT_TRUE(log.anyContains("func: DescribeParameter::connectToSource )"));
}

// ---- lookup and placeholders

TEST_F(ModelTest, FindAsksTheDataServerOnlyForAnIdentifier)
{
    CDescribeOfParameter* live = addParameter(2, 40, "P");
    EXPECT_EQ(DescribeParameter::find(GID_Par(2, 40)).ptr(), live);
    EXPECT_EQ(DescribeParameter(GID_Par(2, 40)).ptr(), live);
    EXPECT_TRUE(DescribeParameter::find(GID_Par(2, 41)).isNull());

    const int components = liveComponents();
    // 0xFFFF as the first number makes this no identifier at all, so the lookup must end before it
    // creates a component. The unchanged count shows that none was created and left alive.
    EXPECT_EQ(DescribeParameter::find(GID_Par(0xFFFF, 40)).ptr(), nullptr);
    EXPECT_EQ(liveComponents(), components);

    // A missing parameter of a type stands in as that type's placeholder.
    const DescribeParameter missing = DescribeParameter::find(GID_Par(2, 41), Type::Discrete);
    EXPECT_EQ(missing.name(), "Дискретный параметр не существует.");
    // A placeholder is null and valid at once: null because no such parameter exists, valid
    // because there is a record whose texts and type can be read. Code that asks only isValid
    // takes it for a parameter.
    EXPECT_TRUE(missing.isNull());
    EXPECT_TRUE(missing.isValid());
    // The type merely chooses the placeholder. Where the parameter exists, its own record is
    // returned.
    EXPECT_EQ(DescribeParameter::find(GID_Par(2, 40), Type::Discrete).ptr(), live);
}

TEST(ParameterPlaceholder, OnePerTypeWithItsTexts)
{
    const struct {
        Type type;
        const char* name;
        const char* shortName;
        const char* units;
    } cases[] = {
        {Type::Analog, "Аналоговый параметр не существует.", "А.Парам.НеСуществует", "?"},
        {Type::Discrete, "Дискретный параметр не существует.", "Д.Парам.НеСуществует", ""},
        {Type::Outflow, "Стоковый параметр не существует.", "Сток.Парам.НеСуществует", ""},
        {Type::String, "Строковый параметр не существует.", "Строк.Парам.НеСуществует", ""},
    };
    for (const auto& c : cases) {
        const DescribeParameter d = DescribeParameter::getNullDescribe(c.type);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.type(), c.type);
        EXPECT_EQ(d.name(), QString::fromUtf8(c.name));
        EXPECT_EQ(d.shortName(), QString::fromUtf8(c.shortName));
        EXPECT_EQ(d.units(), QString::fromUtf8(c.units));
        EXPECT_EQ(d.idRecord(), 0xFFFFFFFFu);
        EXPECT_TRUE(d.isNull());
        EXPECT_TRUE(d.isValid());
        EXPECT_TRUE(DescribeParameter::isNullDescribe(d));
        // Equal handles mean the same record, so asking again does not make a second placeholder.
        EXPECT_EQ(DescribeParameter::getNullDescribe(c.type), d) << "one record per type";
    }
    EXPECT_EQ(DescribeParameter::getNullAnalogDescribe(), DescribeParameter::getNullDescribe(Type::Analog));
    EXPECT_EQ(DescribeParameter::getNullStringDescribe(), DescribeParameter::getNullDescribe(Type::String));
    // UnknownType is answered with the discrete placeholder, while the number 0 gives a handle
    // with no record at all. A caller that passes an unchecked number can still get a null
    // pointer.
    EXPECT_EQ(DescribeParameter::getNullDescribe(Type::UnknownType), DescribeParameter::getNullDiscreteDescribe());
    EXPECT_EQ(DescribeParameter::getNullDescribe(Type(0)).ptr(), nullptr);
    EXPECT_EQ(DescribeParameter::getNullDiscreteDescribe().propertyDiscrete().count(), 2u);

    // A copy of a placeholder is an ordinary record.
    const DescribeParameterDummy copy(DescribeParameter::getNullAnalogDescribe());
    // Being a placeholder belongs to that one record and not to its contents, so it does not carry
    // over to a copy.
    EXPECT_FALSE(copy.isNull());
}

// ---- folder names

TEST_F(ModelTest, FolderPathOfAParameterName)
{
    // Folder 1 has no parent and folder 2 lies in it. A path is built by following the parents
    // upwards and is written from the top down.
    addFolder(1, -1, "Цех");
    addFolder(2, 1, "Линия");
    DescribeParameter p(addParameter(0, 1, ""));
    p.setName("Цех. Линия. Давление");
    p.setGidFolder(GID_Folder(2u));

    EXPECT_EQ(p.nameFolder(". "), "Цех. Линия");
    EXPECT_EQ(p.nameFolder("/"), "Цех/Линия");
    // The path and a separator are taken off the front: "Цех. Линия" and ". " leave "Давление".
    // The separator has to be the one used in the name; joined with an empty one the path would be
    // "ЦехЛиния", which the name does not start with.
    EXPECT_EQ(p.nameWithoutFolder(". "), "Давление");
    EXPECT_EQ(p.nameWithoutFolder(""), "Цех. Линия. Давление");

    p.setGidFolder(GID_Folder());
    EXPECT_EQ(p.nameWithoutFolder(". "), "Цех. Линия. Давление");
    p.setGidFolder(GID_Folder(77u));
    // A folder that cannot be found still gives a path, made from its id. The parameter's name
    // does not start with that text, so nothing is cut from it.
    EXPECT_EQ(p.nameFolder(". "), "Unknown folder <ID 77>");
    EXPECT_EQ(p.nameWithoutFolder(". "), "Цех. Линия. Давление");
}

TEST_F(ModelTest, FolderWalksEndInADamagedTree)
{
    MessageCapture log;
    // A missing parent, a folder that is its own parent, and a cycle of two.
    addFolder(1, 50, "Orphan");
    addFolder(2, 2, "Self");
    addFolder(3, 4, "A");
    addFolder(4, 3, "B");
    DescribeParameterDummy p;
    p.setGidFolder(GID_Folder(1u));
    // The walk ends at the missing parent, which is named by its id in front of the folder that
    // was found.
    EXPECT_EQ(p.nameFolder("/"), "Unknown folder <ID 50>/Orphan");
    p.setGidFolder(GID_Folder(2u));
    // A folder that is its own parent gives an empty path; even its own name is left out.
    EXPECT_EQ(p.nameFolder("/"), "");
    EXPECT_TRUE(log.anyContains("Folder list corrupted. m_GidThis == m_GidParent. Folder name: Self , gid: 2"));
    p.setGidFolder(GID_Folder(3u));
    // From folder 3 the walk goes to 4 and would then return to 3. It stops there, so each folder
    // appears once. Without that stop it would never end.
    EXPECT_EQ(p.nameFolder("/"), "B/A");
    EXPECT_TRUE(log.anyContains("A cycle of parents"));
}

// ---- state and property block

TEST(ParameterHandle, DefineStateFollowsTheType)
{
    DescribeParameterDummy d;
    d.initDescribeAnalog();
    PropertyAnalogParameter analog = d.propertyAnalog();
    // The property object is a view into the parameter's record, so this switches the border on
    // for d itself. The value 900 below lies above the default HH border of 800, which has no
    // effect until it is active.
    analog.setActivedBorderHH(true);
    CValueEvent e;
    e.SetFloat(900.0f);
    d.defineState(e);
    // Just the low five bits are compared, as the state word may carry other bits. Both halves of
    // the test end in state 5, one through a border and the other through the table.
    EXPECT_EQ(e.m_State.m_State & 0x1F, 5);

    DescribeParameterDummy discrete;
    discrete.initDescribeDiscrete();
    PropertyDiscreteParameter table = discrete.propertyDiscrete();
    table.setItem(1, StateObject(StateObject::Emergency), "Alarm");
    CValueEvent v;
    // The value selects the row of the table: 1 takes the second item, the one set to Emergency.
    v.m_Value = 1;
    discrete.defineState(v);
    EXPECT_EQ(v.m_State.m_State & 0x1F, 5);
    EXPECT_EQ(table.item(1).caption, "Alarm");
}

TEST(ParameterHandle, SettingThePropertyBlock)
{
    DescribeParameterDummy source;
    source.initDescribeDiscrete();
    // Although the view is a temporary, the change stays, because it is written into the source's
    // record.
    source.propertyDiscrete().setItem(0, PropertyDiscreteParameter::StateItem{"Вкл", StateObject(StateObject::Reserve)});

    DescribeParameterDummy target;
    target.initDescribeDiscrete();
    target.setPropertyDiscrete(PropertyDiscreteParameterDummy(source.propertyDiscrete()));
    // Property blocks compare by contents, unlike the parameter handles, so blocks in two
    // different records can be equal.
    EXPECT_EQ(target.propertyDiscrete(), source.propertyDiscrete());
    source.propertyDiscrete().setItem(1, PropertyDiscreteParameter::StateItem{"other", StateObject(StateObject::Normal)});
    EXPECT_EQ(target.propertyDiscrete().item(1).caption, "#1") << "the target's own block";

    MessageCapture log;
    DescribeParameterDummy analog;
    analog.initDescribeAnalog();
    PropertyAnalogParameterDummy block;
    block.setPrecision(4);
    analog.setPropertyAnalog(block);
    EXPECT_EQ(analog.propertyAnalog().precision(), 4);
    // Not on a record of another type.
    const CDescribeOfParameter before = std::as_const(target).obj();
    target.setPropertyAnalog(block);
    EXPECT_EQ(std::memcmp(&before, &std::as_const(target).obj(), sizeof before), 0);
    // The refused call logs one critical message. The capture began after the discrete part, so
    // nothing from there is counted.
    EXPECT_EQ(log.critical().size(), 1);

    DescribeParameterDummy text;
    text.initDescribeString();
    // Zeroed first, so that the bytes after the copied text are defined too. The block passes
    // through its own stand-alone copy before it reaches the parameter.
    CPropertyStringParameter raw{};
    std::strcpy(raw.string, "abc");
    const PropertyStringParameterDummy textBlock(raw);
    text.setPropertyString(textBlock);
    EXPECT_EQ(text.propertyString().string(), "abc");
}
