// Display names of the legacy enumerations: known codes, the order of the tables and the
// fallback texts.
#include "runtime/records/enumnames.h"

#include "platform/mfc/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The name functions hand out Windows-1251 bytes, while the tables below hold UTF-8 literals, so a
// name passes through here before it is compared.
std::string utf8(const char* s) { return cp1251::toUtf8(s); }

// The code is a signed number and not an enumerator, so a row can also hold values the enumeration
// does not name, such as -1 or the first code past the end.
struct Row {
    std::int32_t code;
    const char* text; // UTF-8
};

// E has to be given at the call because nothing in the arguments reveals it; F is deduced from the
// function passed in.
template <class E, class F>
void expectNames(F name, std::initializer_list<Row> rows)
{
    // EXPECT_EQ does not stop the test, so one run reports every wrong row, and the code streamed
    // after it tells which row failed.
    for (const Row& r : rows)
        EXPECT_EQ(utf8(CString(name(static_cast<E>(r.code)))), r.text) << "code " << r.code;
}

TEST(EnumNames, Actions)
{
    // The codes are sparse: 1 and 3 are followed by 4096 and up. Here -1 has a text of its own,
    // while 0 and 4100, just past 4099, get the fallback, so a check that rejects all negative
    // codes first would break the -1 row.
    expectNames<EAction>(CreateNameAction, {
        {1, "устарел Реакция по изменению"},
        {3, "устарел Реакция по изменению и времени"},
        {4096, "устарел1"},
        {4098, "Прямой"},
        {4099, "Инверсный"},
        {-1, "Реакция неизвестна"},
        {0, "Action_Undefined"},
        {4100, "Action_Undefined"},
    });
}

TEST(EnumNames, Comparisons)
{
    // Unlike the actions, -1 is no special value here and falls back to the same text as 9.
    expectNames<EComparison>(CreateNameComparison, {
        {0, "нет сравнения"}, {1, "больше"}, {2, "меньше"}, {3, "равно"}, {4, "не равно"},
        {9, "-?-"}, {-1, "-?-"},
    });
}

TEST(EnumNames, LevelsOfAccess)
{
    // Codes 0 to 4 are in use; 5 and -1 probe both sides of that range, where a plain table lookup
    // would read outside its bounds.
    expectNames<ERTLevelAccess>(CreateNameLevelAccess, {
        {0, "Пользователь"}, {1, "Опытный пользователь"}, {2, "Редактор"}, {3, "Главный редактор"},
        {4, "Администратор"}, {5, "-?-"}, {-1, "-?-"},
    });
}

TEST(EnumNames, Refusals)
{
    // The code 17 stands apart from the low ones: 8 and its neighbour 16 already give the
    // fallback. As with the actions, -1 has a real text.
    expectNames<ERefusal>(CreateNameRefusal, {
        {0, "Без отказов"},
        {5, "По приращению и верхней границе"},
        {7, "По приращению и любой границе"},
        {17, "По количеству изменений в сек."},
        {-1, "По всем критериям"},
        {8, "Refusal_Undefined"},
        {16, "Refusal_Undefined"},
    });
}

TEST(EnumNames, DeviceStates)
{
    // The range ends at 19, so 20 is the first code to get the fallback. The rows sample the range
    // rather than list it.
    expectNames<EStateIUDevice>(CreateNameStateIUDevice, {
        {0, "Библиотека не проверена"},
        {6, "Искл.cит. в фабрике"},
        {7, "Библиотека не исправна"},
        {8, "Остановлен"},
        {13, "Работает"},
        {16, "Активизировать"},
        {17, "Активизировано"},
        {18, "Скрыть"},
        {19, "Скрыто"},
        {20, "-?-"},
        {-1, "-?-"},
    });
}

TEST(EnumNames, DeviceTypes)
{
    // The same enumeration has two sets of texts, a long one and a short one, and codes outside 0
    // to 4 give the same fallback in both.
    expectNames<ETypeIUDevice>(CreateNameTypeIUDevice, {
        {0, "Системный сервис"}, {1, "Инcтрумент пользователя"}, {4, "Сервер ввода-вывода"}, {5, "-?-"},
    });
    expectNames<ETypeIUDevice>(CreateShortNameTypeIUDevice, {
        {0, "Service"}, {1, "Tools"}, {2, "UsrService"}, {3, "OsService"}, {4, "IOServer"}, {-1, "-?-"},
    });
}

TEST(EnumNames, ConstantTextsStayValid)
{
    // Both variables are plain pointers, so the comparison below is of addresses and not of
    // characters: two calls with one code must return the same storage.
    const char* a = CreateNameComparison(static_cast<EComparison>(1));
    const char* b = CreateNameComparison(static_cast<EComparison>(1));
    EXPECT_EQ(a, b) << "constant texts of the library, not copies";
    // The conversion runs the other way than in expectNames: the expected text is turned into
    // Windows-1251 and the returned bytes are compared as they are. The std::string makes this a
    // comparison of contents.
    EXPECT_EQ(std::string(CreateNameStateIUDevice(static_cast<EStateIUDevice>(5))),
              cp1251::fromUtf8("Фабрика отказалась создать объект"))
        << "Windows-1251 bytes";
}

TEST(EnumNames, Interfaces)
{
    // Raw numbers stand beside the enumerators, and 704 lies inside the numeric span of the named
    // codes yet still gives the fallback, so a range check alone cannot replace the lookup.
    expectNames<EInterface>(CreateNameInterface, {
        {IDI_InterObj, "IDI_InterObj"},
        {IDI_ChanalSocket, "IDI_ChanalSocket"},
        {IDI_EDescribeOfParameter, "IDI_EDescribeOfParameter"},
        {IDI_ArchiveUlvo, "IDI_ArchiveUlvo"},
        {IDI_DeviceForDescArchive, "IDI_DeviceForDescArchive"},
        {IDI_ListOfGroupUser, "IDI_ListOfGroupUser"},
        {IDI_ProxyListItem, "IDI_ProxyListItem"},
        {IDI_GroupUserAsParameter, "IDI_GroupUserAsParameter"},
        {IDI_ProxyNetFarParameter, "IDI_ProxyNetFarParameter"},
        {700, "Комплекс неизвестный"},
        {702, "Аварийный осциллограф"},
        {751, "Модуль АЦП-32"},
        {756, "Модуль АЦП Fastwel AI8S-5A"},
        {840, "Модуль смешанный универсальный"},
        {851, "Вход аналоговый"},
        {855, "Вход строковый"},
        {IDI_ListOfFolder, "IDI_ListOfFolder"},
        {IDI_EDescribeOfFolder, "IDI_EDescribeOfFolder"},
        {IDI_Inter, "IDI_Inter"},
        {22, "IDI_Undefined"},
        {-1, "IDI_Undefined"},
        {704, "IDI_Undefined"},
    });
    // The installation-specific complex and module types have names of their own.
    for (int code : {703, 714, 755})
        EXPECT_NE(CreateNameInterface(static_cast<EInterface>(code)), "IDI_Undefined") << code;
}

TEST(EnumNames, InterObjs)
{
    // Code 72 directly follows 71, which has a name, and so marks the upper edge of that group.
    expectNames<EInterObj>(CreateNameInterObj, {
        {IDO_ActiveSocket, "IDO_ActiveSocket"},
        {IDO_DeviceForDescIUDevice, "IDO_DeviceForDescIUDevice"},
        {IDO_DeviceForDescFolder, "IDO_DeviceForDescFolder"},
        {IDO_ListOfFolder, "IDO_ListOfFolder"},
        {53, "Список случайных событий"},
        {54, "Сток событий"},
        {56, "Аналоговый"},
        {57, "Дискретный"},
        {71, "Строковый"},
        {IDO_GroupUserAsParameter, "IDO_GroupUserAsParameter"},
        {IDO_FolderAsParameter, "IDO_FolderAsParameter"},
        {IDO_DeviceOff, "IDO_DeviceOff"},
        {IDO_ComputerOff, "IDO_ComputerOff"},
        {29, "IDO_Undefined"},
        {72, "IDO_Undefined"},
        {65524, "IDO_Undefined"},
    });
}

} // namespace
