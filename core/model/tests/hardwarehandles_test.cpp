// Complex, module and input handles: fields, identifiers, defaults of new records, the null
// handle, type texts, lookups by address and why a complex, module or input does not work.
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/tests/handlesfixture.h"
#include "core/types/tests/msgcapture.h"

#include <QMetaProperty>
#include <QVariant>

#include <limits>

using handlestest::Fresh;
using handlestest::HandlesTest;
using handlestest::u;

// ---- complex

TEST(DescribeComplex, FieldsAndIdentifier)
{
    // The handle is only a view of this record: what a setter writes can be read in fresh.record
    // at once, and the checks below use that to look behind the getters.
    Fresh<CDescribeOfComplex> fresh(IDI_EDescribeOfComplex);
    DescribeComplex complex(fresh.record);
    EXPECT_EQ(complex.typeDescribe(), Describe::TypeDescribe::Complex);
    EXPECT_TRUE(complex.gid().isEmpty()) << "a new record has no address";

    // A complex has no module or input number, so those two parts are filled with ones (0xFF and
    // 0xFFFF). This is the form gid() gives back, so the comparison below needs it.
    complex.setGid(GID_Complex(4, 0xFF, 0xFFFF));
    complex.setGidListModule(GID_List(CGID_List(0x10005, 3)));
    complex.setGidDevice(GID_Device(3, 9));
    complex.setGidDiagParameter(GID_Par(3, 100));
    complex.setName(u(u8"Котельная"));
    complex.setOptions(QStringLiteral("/ip=10.0.0.2"));
    EXPECT_EQ(complex.gid(), GID_Complex(4, 0xFF, 0xFFFF));
    EXPECT_EQ(complex.gid().toString(), u(u8"Комплекс 4"));
    EXPECT_EQ(complex.gidListModule(), GID_List(CGID_List(0x10005, 3)));
    EXPECT_EQ(complex.gidDevice(), GID_Device(3, 9));
    EXPECT_EQ(complex.gidDiagParameter(), GID_Par(3, 100));
    EXPECT_EQ(complex.name(), u(u8"Котельная"));
    EXPECT_EQ(complex.options(), "/ip=10.0.0.2");
    EXPECT_STREQ(complex.rawOptions(), "/ip=10.0.0.2");

    // Only the complex number counts, whatever else the word holds; setGid writes it whole.
    fresh.record->gid = CGID_Input(4, 2, 17);
    // The record now holds 4, 2, 17, but the getter puts 0xFF and 0xFFFF in place of 2 and 17.
    // Code that compares the raw word with a complex identifier would not find a match here.
    EXPECT_EQ(complex.gid(), GID_Complex(4, 0xFF, 0xFFFF));
    complex.setGid(GID_Complex(5, 1, 2));
    // Checked in the record itself, because gid() would hide the 1 and the 2 behind 0xFF and
    // 0xFFFF.
    EXPECT_EQ(fresh.record->gid.AsValue(), GID_Input(5, 1, 2).toUINT());

    // The letter is Cyrillic and takes one byte in Windows-1251, so 80 bytes hold 79 letters and
    // the closing zero. In UTF-8 it would take two bytes and the cut would come much earlier.
    complex.setName(QString(100, QChar(0x0411)));
    EXPECT_EQ(complex.name(), QString(79, QChar(0x0411)));
    complex.setOptions(QString(2000, QLatin1Char('o')));
    EXPECT_EQ(complex.options().size(), 1023);
    EXPECT_EQ(DescribeComplex::lenName(), 80);
    EXPECT_EQ(DescribeComplex::lenOptions(), 1024);
    // The order counts in this comparison. The same six names are the keys that the JSON of a
    // complex carries besides the three common to every kind.
    EXPECT_EQ(DescribeComplex::fields(),
              (QStringList{"gid", "gidListModule", "gidDevice", "gidDiagParameter", "name", "options"}));
}

TEST(DescribeComplex, NullHandle)
{
    // The capture has to exist before the first call on the null handle, since the messages
    // checked at the end are logged by those calls.
    MessageCapture log;
    DescribeComplex complex;
    EXPECT_EQ(complex.name(), "Describe complex is null");
    EXPECT_EQ(complex.options(), "Describe complex is null");
    // The raw text of a null handle is a readable message too and not a null pointer, so it can be
    // printed as it is.
    EXPECT_STREQ(complex.rawName(), "Describe complex is null");
    EXPECT_TRUE(complex.gid().isEmpty());
    // The empty identifier is all ones, not zero: a test against 0 would take it for a real
    // address.
    EXPECT_EQ(complex.gid().toUINT(), 0xFFFFFFFFu);
    EXPECT_TRUE(complex.gidListModule().isEmpty());
    EXPECT_TRUE(complex.gidDevice().isEmpty());
    EXPECT_TRUE(complex.gidDiagParameter().isEmpty());
    EXPECT_EQ(complex.reasonNotWorking(), "Reason unknown");
    // With no record there is nowhere to write. The setter returns normally and leaves a message
    // that names its source file and its own function.
    complex.setGidDevice(GID_Device(1, 1));
    EXPECT_TRUE(log.anyContains("Describe complex is null (file: describecomplex.cpp"));
    EXPECT_TRUE(log.anyContains("func: DescribeComplex::setGidDevice )"));
}

// ---- module

TEST(DescribeModule, FieldsTypesAndIdentifier)
{
    Fresh<CDescribeOfModul> fresh(IDI_EDescribeOfModul);
    DescribeModule module(fresh.record);
    EXPECT_EQ(module.typeDescribe(), Describe::TypeDescribe::Module);
    // For modules the creation value 750 is the UnknownType code itself. Inputs differ: they start
    // at 850, while their UnknownType is -1.
    EXPECT_EQ(module.type(), DescribeModule::Type::UnknownType) << "a new record holds 750";
    module.setGid(GID_Module(4, 2, 0xFFFF));
    module.setGidListInput(GID_List(CGID_List(0x10005, 8)));
    module.setGidDiagParameter(GID_Par(3, 101));
    module.setType(DescribeModule::Type::Fastwel_AI8S);
    module.setName(QStringLiteral("AI8S"));
    module.setOptions(QStringLiteral("/address=1"));
    EXPECT_EQ(module.gid(), GID_Module(4, 2, 0xFFFF));
    EXPECT_EQ(module.gid().toString(), u(u8"Модуль 4.2"));
    // The word names input 9 of the module. The getter keeps complex 4 and module 2 and replaces
    // only the input part with 0xFFFF.
    fresh.record->gid = CGID_Input(4, 2, 9);
    EXPECT_EQ(module.gid(), GID_Module(4, 2, 0xFFFF));
    EXPECT_EQ(module.gidListInput(), GID_List(CGID_List(0x10005, 8)));
    EXPECT_EQ(module.gidDiagParameter(), GID_Par(3, 101));
    // The enumeration values are the record's own codes, so the setter stores 756 without any
    // translation table.
    EXPECT_EQ(static_cast<int>(fresh.record->type), 756);
    EXPECT_EQ(module.typeString(), "Fastwel_AI8S");
    // The shown text of a module type equals its key. Input types have two different texts, such
    // as AnalogInput and Analog input.
    EXPECT_EQ(module.typeStringTr(), "Fastwel_AI8S");
    EXPECT_EQ(module.name(), "AI8S");
    EXPECT_EQ(module.options(), "/address=1");
    EXPECT_EQ(DescribeModule::fields(), (QStringList{"gid", "gidListInput", "gidDiagParameter", "type", "name", "options"}));

    using T = DescribeModule::Type;
    // The list follows neither the alphabet nor the codes, and UnknownType is left out of it. A
    // place in this list must mean the same type as that place in types(), which the loop below
    // checks.
    EXPECT_EQ(DescribeModule::typesString(),
              (QStringList{"Universal", "SM1810_ACP32", "SM1810_ACP256", "SM1810_MultiACP", "SM1810_DDIO",
                           "SM1810_DO8", "Fastwel_AI8S", "Fastwel_UNIO96"}));
    // Codes in the order of the names above: place 0 is Universal with 840, place 6 is
    // Fastwel_AI8S with 756.
    const int codes[] = {840, 751, 752, 753, 800, 802, 756, 803};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<int>(DescribeModule::types()[i]), codes[i]);
    // 801 lies between the known codes 800 and 802 but has no name, so the answer is an empty text
    // and not that of a neighbour.
    EXPECT_EQ(DescribeModule::typeString(T(801)), QString());
    // A variant turns an enumeration into its key only if the meta-object system knows the
    // enumeration, so this fails if the type loses its registration.
    EXPECT_EQ(QVariant::fromValue(T::SM1810_DO8).toString(), "SM1810_DO8");
}

TEST(DescribeModule, NullHandle)
{
    MessageCapture log;
    DescribeModule module;
    // A null handle answers the same 750 as a new record, so the type cannot tell the two apart.
    EXPECT_EQ(static_cast<int>(module.type()), 750);
    EXPECT_EQ(module.typeString(), "UnknownType");
    EXPECT_EQ(module.name(), "Describe module is null");
    EXPECT_EQ(module.options(), "Describe module is null");
    EXPECT_TRUE(module.gid().isEmpty());
    EXPECT_TRUE(module.gidListInput().isEmpty());
    EXPECT_EQ(module.reasonNotWorking(), "Reason unknown");
    EXPECT_TRUE(log.anyContains("func: DescribeModule::type )"));
}

// ---- input

TEST(DescribeInput, FieldsReadAndWrittenThroughTheHandle)
{
    Fresh<CDescribeOfInput> fresh(IDI_EDescribeOfInput);
    DescribeInput input(fresh.record);
    EXPECT_EQ(input.typeDescribe(), Describe::TypeDescribe::Input);
    // The defaults of a new record.
    EXPECT_EQ(static_cast<int>(input.type()), 850);
    // 850 is one below the known codes 851 to 855 and has no key. The key text is therefore empty,
    // while the text for the user falls back to Unknown type.
    EXPECT_EQ(input.typeString(), QString());
    EXPECT_EQ(input.typeStringTr(), "Unknown type");
    // All five tests are false for a new input. Code that branches on input or output must allow
    // for a record that is neither.
    EXPECT_FALSE(input.isAnalog() || input.isDiscrete() || input.isString() || input.isInput() || input.isOutput());
    EXPECT_TRUE(input.gid().isEmpty());
    EXPECT_TRUE(input.gidParameter().isEmpty());
    EXPECT_EQ(static_cast<int>(input.typeAction()), -1);
    EXPECT_EQ(static_cast<int>(input.typeRefusal()), 0);
    EXPECT_EQ(input.periodGeneration(), 10u);
    EXPECT_EQ(input.deadbands(), 1.0f);
    EXPECT_FALSE(input.lockStream());
    EXPECT_EQ(input.minValue(), 0.0f);
    EXPECT_EQ(input.maxValue(), 0.0f);
    EXPECT_EQ(static_cast<unsigned>(input.ioExternalData()), 0u);

    // Most values from here on differ from the creation values above, for example a period of 60
    // against 10 and a lock of true against false, so a setter that wrote nothing would be
    // noticed.
    input.setType(DescribeInput::Type::AnalogInput);
    input.setGid(GID_Input(4, 2, 17));
    input.setGidParameter(GID_Par(3, 1507));
    input.setName(u(u8"Давление на входе"));
    input.setExtAddress(QStringLiteral("DB10.DBD4"));
    input.setExtType(QStringLiteral("REAL"));
    input.setLockStream(true);
    input.setTypeRefusal(ERefusal(3));
    // 4099 is 0x1003: stored in a single byte it would come back as 3, so the check below also
    // covers the width of the field.
    input.setTypeAction(EAction(4099));
    // 0.5, -1.5 and 16 are exact in binary, which allows the plain equality checks on these
    // floats.
    input.setDeadbands(0.5f);
    input.setPeriodGeneration(60);
    input.setOptions(QStringLiteral("/scale=10"));
    input.setIoExternalData(IoExternalData(IoExternalData::S7Real, 4));
    input.setMinValue(-1.5f);
    input.setMaxValue(16.0f);

    EXPECT_EQ(input.type(), DescribeInput::Type::AnalogInput);
    EXPECT_EQ(input.gid(), GID_Input(4, 2, 17));
    EXPECT_EQ(input.gidParameter(), GID_Par(3, 1507));
    EXPECT_EQ(input.name(), u(u8"Давление на входе"));
    EXPECT_EQ(input.extAddress(), "DB10.DBD4");
    EXPECT_STREQ(input.rawExtAddress(), "DB10.DBD4");
    EXPECT_EQ(input.extType(), "REAL");
    EXPECT_STREQ(input.rawExtType(), "REAL");
    EXPECT_TRUE(input.lockStream());
    EXPECT_EQ(fresh.record->lockStream, 1u);
    EXPECT_EQ(static_cast<int>(input.typeRefusal()), 3);
    EXPECT_EQ(static_cast<int>(input.typeAction()), 4099);
    EXPECT_EQ(input.deadbands(), 0.5f);
    EXPECT_EQ(input.periodGeneration(), 60u);
    EXPECT_EQ(input.options(), "/scale=10");
    EXPECT_EQ(input.ioExternalData(), IoExternalData(IoExternalData::S7Real, 4));
    EXPECT_EQ(input.minValue(), -1.5f);
    EXPECT_EQ(input.maxValue(), 16.0f);

    // Any nonzero word of the lock reads as set.
    fresh.record->lockStream = 7;
    // The getter tests for nonzero, not for 1. Comparing the word with 1 would report this record
    // as unlocked.
    EXPECT_TRUE(input.lockStream());
    input.setLockStream(false);
    // Clearing writes the whole word. Dropping just the lowest bit of 7 would leave 6, which still
    // reads as locked.
    EXPECT_EQ(fresh.record->lockStream, 0u);

    // Texts are cut to their fields.
    input.setName(QString(300, QLatin1Char('n')));
    // Each text keeps one place for the closing zero: 256 gives 255 here, 32 gives 31 and 512
    // gives 511 below.
    EXPECT_EQ(input.name().size(), 255);
    input.setExtAddress(QString(300, QLatin1Char('a')));
    EXPECT_EQ(input.extAddress().size(), 255);
    input.setExtType(QString(40, QLatin1Char('t')));
    EXPECT_EQ(input.extType().size(), 31);
    input.setOptions(QString(600, QLatin1Char('o')));
    EXPECT_EQ(input.options().size(), 511);
    EXPECT_EQ(DescribeInput::lenName(), 256);
    EXPECT_EQ(DescribeInput::lenOptions(), 512);
    EXPECT_EQ(DescribeInput::lenExtAddress(), 256);
    EXPECT_EQ(DescribeInput::lenExtType(), 32);

    // The smallest and largest value and the external data have getters and setters but are not
    // listed, so they do not appear in the JSON of an input unless this list grows.
    EXPECT_EQ(DescribeInput::fields(),
              (QStringList{"type", "gid", "gidParameter", "name", "extAddress", "extType", "lockStream", "typeRefusal",
                           "typeAction", "deadbands", "periodGeneration", "options"}));
    // The refusal and the action are plain runtime enumerations: the meta-object cannot read them.
    const QMetaObject& meta = DescribeInput::staticMetaObject;
    // The read gives an invalid variant instead of failing loudly. The JSON writer meets the same
    // case and puts null under the key.
    EXPECT_FALSE(meta.property(meta.indexOfProperty("typeRefusal")).readOnGadget(&input).isValid());
    EXPECT_EQ(meta.property(meta.indexOfProperty("deadbands")).readOnGadget(&input).toFloat(), 0.5f);
}

TEST(DescribeInput, TypeTestsAndTexts)
{
    // Has to run before the first typeIcon() in the loop, because Qt pictures need a GUI
    // application object.
    handlestest::needPictures();
    using T = DescribeInput::Type;
    // Direction does not follow the order of the codes: 855 is an input although it lies above the
    // outputs 853 and 854. A range test on the code would sort it wrongly, so each row spells out
    // its answers.
    const struct {
        int code;
        const char* key;
        const char* text;
        const char* picture;
        bool analog, discrete, input, output, string;
    } cases[] = {
        {851, "AnalogInput", "Analog input", "input_analog2.png", true, false, true, false, false},
        {852, "DiscreteInput", "Discrete input", "input_logic2.png", false, true, true, false, false},
        {855, "StringInput", "String input", "input_string2.png", false, false, true, false, true},
        {853, "AnalogOutput", "Analog output", "output_analog2.png", true, false, false, true, false},
        {854, "DiscreteOutput", "Discrete output", "output_logic2.png", false, true, false, true, false},
        {850, "", "Unknown type", nullptr, false, false, false, false, false},
        {-1, "UnknownType", "Unknown type", nullptr, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Fresh<CDescribeOfInput> fresh(IDI_EDescribeOfInput);
        // The code goes straight into the record, so the rows for 850 and -1 show what the handle
        // makes of a value that is no usable type.
        fresh.record->type = static_cast<EInterface>(c.code);
        const DescribeInput input(fresh.record);
        EXPECT_EQ(input.typeString(), c.key);
        EXPECT_EQ(input.typeStringTr(), c.text);
        // Rows without a picture name expect an empty icon, not some default picture.
        EXPECT_TRUE(handlestest::shows(input.typeIcon(), c.picture));
        EXPECT_EQ(input.isAnalog(), c.analog);
        EXPECT_EQ(input.isDiscrete(), c.discrete);
        EXPECT_EQ(input.isInput(), c.input);
        EXPECT_EQ(input.isOutput(), c.output);
        EXPECT_EQ(input.isString(), c.string);
        EXPECT_EQ(input.isAnalogInput(), c.code == 851);
        EXPECT_EQ(input.isDiscreteInput(), c.code == 852);
        EXPECT_EQ(input.isStringInput(), c.code == 855);
        EXPECT_EQ(input.isAnalogOutput(), c.code == 853);
        EXPECT_EQ(input.isDiscreteOutput(), c.code == 854);
    }
    // The key order here puts AnalogOutput (853) before DiscreteInput (852). Neither 850 nor
    // UnknownType is offered as a choice.
    EXPECT_EQ(DescribeInput::typesString(),
              (QStringList{"AnalogInput", "AnalogOutput", "DiscreteInput", "DiscreteOutput", "StringInput"}));
    EXPECT_EQ(DescribeInput::types().size(), 5);
    EXPECT_EQ(QVariant::fromValue(T::StringInput).toString(), "StringInput");
}

TEST(DescribeInput, NullHandle)
{
    MessageCapture log;
    DescribeInput input;
    for (const QString& text : {input.name(), input.extAddress(), input.extType(), input.options()})
        EXPECT_EQ(text, "Describe input is null");
    // Unlike a module, a null input answers another code (-1) than a new record (850).
    EXPECT_EQ(static_cast<int>(input.type()), -1);
    EXPECT_EQ(static_cast<int>(input.typeRefusal()), -1);
    EXPECT_EQ(static_cast<int>(input.typeAction()), -1);
    // The deadband of a null handle is the largest float, while a new record has 1. The next check
    // pins the number itself.
    EXPECT_EQ(input.deadbands(), std::numeric_limits<float>::max());
    EXPECT_EQ(input.deadbands(), 3.4028235e38f);
    EXPECT_EQ(input.periodGeneration(), 0u);
    EXPECT_FALSE(input.lockStream());
    EXPECT_FALSE(input.isAnalog());
    // Twenty-three ones, against 0 in a new record.
    EXPECT_EQ(static_cast<unsigned>(input.ioExternalData()), 0x7FFFFFu);
    // The limits are 0 for a null handle and for a new record alike, so they cannot show whether a
    // record is there.
    EXPECT_EQ(input.minValue(), 0.0f);
    EXPECT_EQ(input.maxValue(), 0.0f);
    EXPECT_TRUE(input.gid().isEmpty());
    EXPECT_EQ(input.reasonNotWorking(), "Reason unknown");
    EXPECT_TRUE(log.anyContains("Describe input is null (file: describeinput.cpp"));
    EXPECT_TRUE(log.anyContains("func: DescribeInput::typeRefusal )"));
}

// ---- lookups and reasons in the data server

TEST_F(HandlesTest, HardwareIsFoundByAddressAndKind)
{
    // The order of the three calls is fixed: a module goes to the list of its complex and an input
    // to the list of its module, so the parent must already exist.
    CDescribeOfComplex* complex = addComplex(4, "C4", CGID_IUDevice(3, 9));
    CDescribeOfModul* module = addModule(4, 2, "M2");
    CDescribeOfInput* input = addInput(4, 2, 17, "I17");

    // Pointers are compared, so the lookup has to give the live record itself and not an equal
    // copy. The constructor that takes an identifier does the same search.
    EXPECT_EQ(DescribeComplex::find(GID_Complex(4, 0xFF, 0xFFFF)).ptr(), complex);
    EXPECT_EQ(DescribeComplex(GID_Complex(4, 0xFF, 0xFFFF)).ptr(), complex);
    EXPECT_EQ(DescribeModule::find(GID_Module(4, 2, 0xFFFF)).ptr(), module);
    EXPECT_EQ(DescribeModule(GID_Module(4, 2, 0xFFFF)).ptr(), module);
    EXPECT_EQ(DescribeInput::find(GID_Input(4, 2, 17)).ptr(), input);
    EXPECT_EQ(DescribeInput(GID_Input(4, 2, 17)).ptr(), input);

    // An address of another kind's record is no record of this kind.
    EXPECT_TRUE(DescribeModule::find(GID_Module(4, 0xFF, 0xFFFF)).isNull());
    // The lookup compares the whole address. Module 4.2 does not fall back to complex 4, although
    // the getter of a complex ignores the module part.
    EXPECT_TRUE(DescribeComplex::find(GID_Complex(4, 2, 0xFFFF)).isNull());
    EXPECT_TRUE(DescribeInput::find(GID_Input(4, 2, 0xFFFF)).isNull());
    // The right kind and an existing module, but no input 18 in it: the result is a null handle.
    EXPECT_TRUE(DescribeInput::find(GID_Input(4, 2, 18)).isNull());
    EXPECT_TRUE(DescribeComplex::find(GID_Complex()).isNull());
}

TEST_F(HandlesTest, ReasonHardwareDoesNotWork)
{
    // The address 3, 9 must match the one given to the complex below, since that is how the
    // complex reaches its driver.
    CDescribeOfIUDevice* driver = addDevice(3, 9, "Modbus", "IoModbusPoll");
    driver->type = static_cast<ETypeIUDevice>(4);
    CDescribeOfComplex* complexRecord = addComplex(4, "C4", CGID_IUDevice(3, 9));
    CDescribeOfModul* moduleRecord = addModule(4, 2, "M2");
    CDescribeOfInput* inputRecord = addInput(4, 2, 17, "I17");
    DescribeComplex complex(complexRecord);
    DescribeModule module(moduleRecord);
    DescribeInput input(inputRecord);
    // The copies made here share the records of the three handles, so the flag reaches the real
    // data. Without it each reason would be unknown, as the last check shows for a disabled
    // complex.
    for (Describe d : {Describe(complex), Describe(module), Describe(input)})
        d.setEnableWork(true);

    // Configuration errors come first.
    input.setError(true);
    // Module M2 is not working at this moment either, so this shows that the error is looked at
    // before the module.
    EXPECT_EQ(input.reasonNotWorking(), "There are configuration errors");
    input.setError(false);

    // A complex whose I/O driver does not work.
    EXPECT_EQ(complex.reasonNotWorking(), u(u8"Драйвер ввода-вывода Modbus is not working"));
    // A temporary handle is enough, as the flag is kept in the record. The complex still does not
    // work, but no cause is left to name, hence the unknown reason.
    DescribeDevice(driver).setWorking(true);
    EXPECT_EQ(complex.reasonNotWorking(), "Reason unknown");

    // A module whose complex does not work; an input whose module does not work.
    EXPECT_EQ(module.reasonNotWorking(), "Complex C4 is not working");
    // The reason goes one step up and stops: complex C4 is down as well, yet the input names only
    // its module.
    EXPECT_EQ(input.reasonNotWorking(), "Module M2 is not working");
    // The handle is of the base type, so the answer must be chosen by the kind stored in the
    // record.
    EXPECT_EQ(Describe(inputRecord).reasonNotWorking(), "Module M2 is not working") << "the base asks the input";
    EXPECT_EQ(Describe(moduleRecord).reasonNotWorking(), "Complex C4 is not working");
    complex.setWorking(true);
    module.setWorking(true);
    EXPECT_EQ(module.reasonNotWorking(), "Reason unknown");
    // The input itself is still not working, but its module and complex are, so nothing can be
    // blamed.
    EXPECT_EQ(input.reasonNotWorking(), "Reason unknown");

    // An input whose complex is missing: whatever its module does.
    module.setWorking(false);
    // (an input list belongs to a module: this one sits in module 4.2's list, numbered for 6.2)
    CDescribeOfInput* orphan = add<CDescribeOfInput>(moduleRecord->gidListInput, IDI_EDescribeOfInput,
                                                     [](CDescribeOfInput& r) {
                                                         // Complex 6 does not exist, while the list that
                                                         // holds the record belongs to module 4.2, which has
                                                         // just stopped.
                                                         r.gid = CGID_Input(6, 2, 1);
                                                         r.SetName("Orphan");
                                                     });
    DescribeInput(orphan).setEnableWork(true);
    // A search through the owning list would answer that module M2 is not working. The input's own
    // address decides, and it leads nowhere.
    EXPECT_EQ(DescribeInput(orphan).reasonNotWorking(), "Reason unknown");

    // Not asked of a working record, nor of one disabled for work.
    input.setWorking(true);
    // Module M2 is stopped here, so the answer would name it if the input's own working state were
    // not looked at first.
    EXPECT_EQ(input.reasonNotWorking(), "Reason unknown");
    complex.setWorking(false);
    complex.setEnableWork(false);
    EXPECT_EQ(complex.reasonNotWorking(), "Reason unknown");
}
