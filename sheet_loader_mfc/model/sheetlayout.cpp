/*
 * Translates between the Russian words of the sheet and the numeric codes of the records, and
 * supplies the two header texts of each column. The words are Windows-1251 constants built at
 * compile time, so a CString from a cell is compared with them byte for byte, without trimming or
 * case folding. Text that is not recognised does not raise an error: each function falls back to a
 * neutral code or an empty text, and the caller decides what to do with it.
 */
#include "sheet_loader_mfc/model/sheetlayout.h"

#include "platform/mfc/qcodepage.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/stateobject.h"
#include "runtime/records/describe.h"

#include <array>

namespace sheetloader {

namespace {

struct ColumnText {
    const char* key;
    const char* descriptionUtf8;
};

// The position in this table is the Column value, so the entries must stay in the order of the
// enum: kColumns[3] is "Type" because ColType is 3. An entry left out in the middle would shift
// the keys after it and leave a null key at the end.
constexpr std::array<ColumnText, ColumnCount> kColumns{{
    {"plcAddress", "Адрес переменной в контроллере"},
    {"plcNameInDB", "Имя переменной в DB"},
    {"plcType", "Тип переменной в контроллере"},
    {"Type", "Тип параметра (аналоговый / дискретный)"},
    {"Name", "Полное имя параметра"},
    {"ShortName", "Короткое имя параметра"},
    {"GidInput", "GID входа"},
    {"GidParam", "GID параметра"},
    {"ValueMin", "Минимальное значение. Только для аналоговых сигналов"},
    {"ValueMax", "Максимальное значение. Только для аналоговых сигналов"},
    {"ValueUnits", "Единицы измерения. Только для аналоговых сигналов"},
    {"ValuePresition", "Точность отображения. Только для аналоговых сигналов"},
    {"HH_Alarm", "Верхняя аварийная уставка. Только для аналоговых сигналов"},
    {"H_Alarm", "Верхняя предаварийная уставка. Только для аналоговых сигналов"},
    {"L_Alarm", "Нижняя предаварийная уставка. Только для аналоговых сигналов"},
    {"LL_Alarm", "Нижняя аварийная уставка. Только для аналоговых сигналов"},
    {"Value0", "Текст, который отображается при значении равном 0 (не более 10 знаков). Только для дискретных сигналов"},
    {"Status0", "Состояние для значения =0 (А - авария, П-предавария, Н или пустая клетка  - норма). Только для дискретных сигналов"},
    {"Value1", "Текст, который отображается при значении равном 1 (не более 10 знаков). Только для дискретных сигналов"},
    {"Status1", "Состояние для значения =1 (А - авария, П-предавария, Н или пустая клетка  - норма). Только для дискретных сигналов"},
    {"TypeLogicInput", "Тип дискретного входа (прямой / инверсный). Только для дискретных сигналов"},
    {"Params", "Настроечные параметры входа"},
}};

constexpr auto kAnalog = runtime::detail::cp1251(u8"аналоговый");
constexpr auto kDiscrete = runtime::detail::cp1251(u8"дискретный");
constexpr auto kInverted = runtime::detail::cp1251(u8"инверсный");
constexpr auto kDirect = runtime::detail::cp1251(u8"прямой");
constexpr auto kPreAlarmUpper = runtime::detail::cp1251(u8"П");
constexpr auto kPreAlarmLower = runtime::detail::cp1251(u8"п");
constexpr auto kAlarmUpper = runtime::detail::cp1251(u8"А");
constexpr auto kAlarmLower = runtime::detail::cp1251(u8"а");

} // namespace

// An index outside 0 to 21 gives the empty key instead of reading past the table.
const char* columnKey(int column) { return column >= 0 && column < ColumnCount ? kColumns[column].key : ""; }

const CString& columnDescription(int column)
{
    // Converted from UTF-8 once, on the first call, and kept for the life of the program, because
    // the function returns references into this array.
    static const std::array<CString, ColumnCount> texts = [] {
        std::array<CString, ColumnCount> out;
        for (int i = 0; i < ColumnCount; ++i)
            out[i] = cp1251::fromQString(QString::fromUtf8(kColumns[i].descriptionUtf8));
        return out;
    }();
    static const CString none;
    return column >= 0 && column < ColumnCount ? texts[column] : none;
}

int inputTypeCode(const CString& text)
{
    if (text == kAnalog.data())
        return kInputAnalog;
    if (text == kDiscrete.data())
        return kInputDiscrete;
    return kInputNeither;
}

CString inputTypeText(const CDescribeOfInput& input)
{
    switch (static_cast<int>(input.type)) {
    case kInputAnalog:
        return kAnalog.data();
    case kInputDiscrete:
        return kDiscrete.data();
    default:
        return CString();
    }
}

BYTE statusCode(const CString& text)
{
    // One byte is one character in Windows-1251, so this turns away whole words such as "Авария",
    // which count as the norm.
    if (text.GetLength() != 1)
        return kStateNorm;
    if (text == kPreAlarmUpper.data() || text == kPreAlarmLower.data())
        return kStatePreAlarm;
    // The Latin letters look the same on the sheet but have other codes: Cyrillic "А" is 0xC0 and
    // Latin "A" is 0x41, so both forms are compared.
    if (text == kAlarmUpper.data() || text == kAlarmLower.data() || text == "A" || text == "a")
        return kStateAlarm;
    return kStateNorm;
}

// An empty or misspelt cell counts as direct, so the caller cannot tell it from "прямой".
int inputAction(const CString& text) { return text == kInverted.data() ? kActionInverted : kActionDirect; }

CString actionText(int typeAction)
{
    // Not a full mirror of inputAction: a code that is neither of the two, such as 0, leaves the
    // cell empty rather than claiming a direct input.
    if (typeAction == kActionDirect)
        return kDirect.data();
    if (typeAction == kActionInverted)
        return kInverted.data();
    return CString();
}

CString statusText(BYTE code)
{
    CString out;
    CStateObject(code).String(out, CStateObjectBase::ViewShortName);
    return out;
}

} // namespace sheetloader
