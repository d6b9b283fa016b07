// Display names of the legacy enumerations: constant tables of (text, code) rows, searched in
// order; the first row with the code gives the text.
#include "runtime/records/enumnames.h"

#include "runtime/cp1251literal.h"

#include <span>

namespace {

// One row: a text of up to 51 bytes with its terminator, then the code.
struct NameRow {
    char text[52] = {};
    std::int32_t code = 0;
};

consteval NameRow row(std::int32_t code, const char8_t* utf8)
{
    NameRow r;
    runtime::detail::cp1251Into(utf8, r.text, sizeof r.text);
    r.code = code;
    return r;
}

const char* lookup(std::span<const NameRow> table, std::int32_t code, const char* fallback)
{
    for (const NameRow& r : table)
        if (r.code == code)
            return r.text;
    return fallback;
}

constexpr NameRow kActions[] = {
    row(1, u8"устарел Реакция по изменению"),
    row(2, u8"устарел Реакция по времени"),
    row(3, u8"устарел Реакция по изменению и времени"),
    row(4096, u8"устарел1"),
    row(4097, u8"устарел2"),
    row(4098, u8"Прямой"),
    row(4099, u8"Инверсный"),
    row(-1, u8"Реакция неизвестна"),
};

constexpr NameRow kComparisons[] = {
    row(0, u8"нет сравнения"), row(1, u8"больше"), row(2, u8"меньше"), row(3, u8"равно"), row(4, u8"не равно"),
};

constexpr NameRow kLevelsAccess[] = {
    row(0, u8"Пользователь"),     row(1, u8"Опытный пользователь"), row(2, u8"Редактор"),
    row(3, u8"Главный редактор"), row(4, u8"Администратор"),
};

constexpr NameRow kRefusals[] = {
    row(0, u8"Без отказов"),
    row(1, u8"По верхней границе"),
    row(2, u8"По нижней границе"),
    row(3, u8"По любой границе"),
    row(4, u8"По приращению"),
    row(5, u8"По приращению и верхней границе"),
    row(6, u8"По приращению и нижней границе"),
    row(7, u8"По приращению и любой границе"),
    row(17, u8"По количеству изменений в сек."),
    row(-1, u8"По всем критериям"),
};

// Run states first, then load states. The "c" of "Искл.cит." is a Latin c, as the stored name
// has it.
constexpr NameRow kStatesIUDevice[] = {
    row(8, u8"Остановлен"),
    row(9, u8"Завершить"),
    row(10, u8"Ошибка"),
    row(11, u8"Критическая ошибка"),
    row(12, u8"Запускается"),
    row(13, u8"Работает"),
    row(14, u8"Не отвечает"),
    row(15, u8"Простаивает"),
    row(16, u8"Активизировать"),
    row(17, u8"Активизировано"),
    row(18, u8"Скрыть"),
    row(19, u8"Скрыто"),
    row(0, u8"Библиотека не проверена"),
    row(1, u8"CLSID не найден"),
    row(2, u8"Не смог загрузить"),
    row(3, u8"Нет фабрики"),
    row(4, u8"Объект не содержит интерфейсов"),
    row(5, u8"Фабрика отказалась создать объект"),
    row(6, u8"Искл.cит. в фабрике"),
    row(7, u8"Библиотека не исправна"),
};

// The "c" of "Инcтрумент" is a Latin c, as the stored name has it.
constexpr NameRow kTypesIUDevice[] = {
    row(0, u8"Системный сервис"),
    row(1, u8"Инcтрумент пользователя"),
    row(2, u8"Сервис пользователя"),
    row(3, u8"Сервис операционной системы"),
    row(4, u8"Сервер ввода-вывода"),
};

constexpr NameRow kShortTypesIUDevice[] = {
    row(0, u8"Service"), row(1, u8"Tools"), row(2, u8"UsrService"), row(3, u8"OsService"), row(4, u8"IOServer"),
};

constexpr NameRow kInterfaces[] = {
    row(0, u8"IDI_InterObj"),
    row(1, u8"IDI_InterActiveSocketObj"),
    row(2, u8"IDI_ActiveSocket"),
    row(3, u8"IDI_InterActiveSocketThreadObj"),
    row(4, u8"IDI_ActiveSocketThread"),
    row(5, u8"IDI_ActiveSocketWnd"),
    row(6, u8"IDI_InterPassiveSocketObj"),
    row(7, u8"IDI_PassiveSocket"),
    row(8, u8"IDI_InterPassiveSocketThreadObj"),
    row(9, u8"IDI_PassiveSocketThread"),
    row(10, u8"IDI_InterPSWorkThreadObj"),
    row(11, u8"IDI_PSWorkThread"),
    row(12, u8"IDI_InterListenSocketObj"),
    row(13, u8"IDI_ListenSocket"),
    row(14, u8"IDI_InterListenSocketThreadObj"),
    row(15, u8"IDI_ListenSocketThread"),
    row(16, u8"IDI_InterServerObj"),
    row(17, u8"IDI_ServersUlvoThread"),
    row(18, u8"IDI_InterServerRegThreadObj"),
    row(19, u8"IDI_ServerRegThread"),
    row(20, u8"IDI_InterChanalSocketObj"),
    row(21, u8"IDI_ChanalSocket"),
    row(100, u8"IDI_ENonDescribe"),
    row(101, u8"IDI_EDescribe"),
    row(102, u8"IDI_EDescribeOfList"),
    row(103, u8"IDI_EDescribeOfDevice"),
    row(104, u8"IDI_EDescribeOfComputer"),
    row(105, u8"IDI_EDescribeOfStation"),
    row(106, u8"IDI_EDescribeOfArchive"),
    row(107, u8"IDI_EDescribeOfWasPoint"),
    row(108, u8"IDI_EDescribeOfRefsArchive"),
    row(109, u8"IDI_EDescribeOfAlgorithm"),
    row(110, u8"IDI_EDescribeOfCategory"),
    row(111, u8"IDI_EDescribeOfCategory1"),
    row(112, u8"IDI_EDescribeOfCategory2"),
    row(113, u8"IDI_EDescribeOfCategory3"),
    row(114, u8"IDI_EDescribeOfInput"),
    row(115, u8"IDI_EDescribeOfModul"),
    row(116, u8"IDI_EDescribeOfComplex"),
    row(117, u8"IDI_EDescribeOfParameter"),
    row(118, u8"IDI_EDescribeOfIUDevice"),
    row(119, u8"IDI_EDescribeOfGroupUser"),
    row(200, u8"IDI_ListItems"),
    row(201, u8"IDI_DeviceRecords"),
    row(202, u8"IDI_ListRecords"),
    row(203, u8"IDI_ListRecordsAsFile"),
    row(204, u8"IDI_ListDescribesAsFile"),
    row(205, u8"IDI_ListRecordsAsMemory"),
    row(206, u8"IDI_ListDescribesAsMemory"),
    row(207, u8"IDI_ListItemsWithDevice"),
    row(208, u8"IDI_ListDescribes"),
    row(209, u8"IDI_ListArchives"),
    row(210, u8"IDI_ListComputers"),
    row(211, u8"IDI_ArchiveUlvo"),
    row(300, u8"IDI_InterDeviceRecords"),
    row(301, u8"IDI_DeviceRecordsAsFile"),
    row(302, u8"IDI_DeviceForDescStation"),
    row(303, u8"IDI_DeviceForDescComp"),
    row(304, u8"IDI_StartUpDevice"),
    row(305, u8"IDI_DeviceForDescAlgorithm"),
    row(306, u8"IDI_DeviceForDescCategory"),
    row(307, u8"IDI_DeviceForDescComplex"),
    row(308, u8"IDI_DeviceForDescPar"),
    row(309, u8"IDI_DeviceForDescArchive"),
    row(400, u8"IDI_UnknownList"),
    row(401, u8"IDI_InterListItem"),
    row(402, u8"IDI_ListOfItem"),
    row(403, u8"IDI_AllocatorAsListItem"),
    row(404, u8"IDI_AllocatorAsListDescribe"),
    row(405, u8"IDI_ListOfDescribe"),
    row(406, u8"IDI_ListOfList"),
    row(407, u8"IDI_ListOfDevice"),
    row(408, u8"IDI_ListOfArchive"),
    row(409, u8"IDI_ListOfPoint"),
    row(410, u8"IDI_ListOfComputer"),
    row(411, u8"IDI_ListOfRegistrator"),
    row(412, u8"IDI_ListOfClient"),
    row(413, u8"IDI_ListOfStation"),
    row(414, u8"IDI_ListOfAlgorithm"),
    row(415, u8"IDI_ListOfCategory"),
    row(416, u8"IDI_ListOfCategory1"),
    row(417, u8"IDI_ListOfCategory2"),
    row(418, u8"IDI_ListOfCategory3"),
    row(419, u8"IDI_ListOfInput"),
    row(420, u8"IDI_ListOfModul"),
    row(421, u8"IDI_ListOfComplex"),
    row(422, u8"IDI_ListOfParameter"),
    row(423, u8"IDI_ListOfIUDevice"),
    row(424, u8"IDI_ListOfGroupUser"),
    row(450, u8"IDI_InterProxyListItem"),
    row(451, u8"IDI_ProxyListItem"),
    row(500, u8"IDI_InterParameter"),
    row(501, u8"IDI_ParameterAcceptor"),
    row(502, u8"IDI_ComplexAsParameter"),
    row(503, u8"IDI_ModulAsParameter"),
    row(504, u8"IDI_InputAsParameter"),
    row(505, u8"IDI_Parameter"),
    row(506, u8"IDI_ParameterFinal"),
    row(507, u8"IDI_RandomScanerAnalogPar"),
    row(508, u8"IDI_RandomAnalogPar"),
    row(509, u8"IDI_RandomDiscretPar"),
    row(510, u8"IDI_WasRegistratorAsParameter"),
    row(511, u8"IDI_OutflowEventPar"),
    row(512, u8"IDI_IUDeviceAsParameter"),
    row(513, u8"IDI_GroupUserAsParameter"),
    row(550, u8"IDI_InterProxyParameter"),
    row(551, u8"IDI_ProxyParameter"),
    row(552, u8"IDI_ProxyNetParameter"),
    row(553, u8"IDI_ProxyNetFarParameter"),
    // complex types
    row(700, u8"Комплекс неизвестный"),
    row(701, u8"Тывела стана"),
    row(702, u8"Аварийный осциллограф"),
    row(703, u8"Шкаф ШК-1/Подсистема контроля/"),
    row(714, u8"Шкаф ШУ-2/Подсистема управления/"),
    // module types
    row(750, u8"Модуль неизвестный"),
    row(751, u8"Модуль АЦП-32"),
    row(752, u8"Модуль АЦП-256"),
    row(753, u8"Модуль Мульти-АЦП"),
    row(754, u8"Модуль АЦП-Виртуальный"),
    row(755, u8"Модуль АЦП-20 (QNX)"),
    row(756, u8"Модуль АЦП Fastwel AI8S-5A"),
    row(800, u8"Модуль УМДВВ"),
    row(801, u8"Модуль Мульти-УМДВВ"),
    row(802, u8"Модуль дискретного вывода"),
    row(803, u8"Модуль Fastwel UNIO96-5"),
    row(840, u8"Модуль смешанный универсальный"),
    // input types
    row(850, u8"Вход неизвестный"),
    row(851, u8"Вход аналоговый"),
    row(852, u8"Вход дискретный"),
    row(853, u8"Выход аналоговый"),
    row(854, u8"Выход дискретный"),
    row(855, u8"Вход строковый"),
    row(861, u8"IDI_ListOfFolder"),
    row(862, u8"IDI_EDescribeOfFolder"),
    row(-2, u8"IDI_Inter"),
};
static_assert(std::size(kInterfaces) == 135);

// In table order (not sorted by code).
constexpr NameRow kInterObjs[] = {
    row(0, u8"IDO_ActiveSocket"),
    row(1, u8"IDO_ActiveSocketThread"),
    row(2, u8"IDO_PassiveSocket"),
    row(3, u8"IDO_PassiveSocketThread"),
    row(4, u8"IDO_PSWorkThread"),
    row(5, u8"IDO_ListenSocket"),
    row(6, u8"IDO_ListenSocketThread"),
    row(7, u8"IDO_ServersUlvoThread"),
    row(8, u8"IDO_ServerRegThread"),
    row(9, u8"IDO_ChanalSocket"),
    row(10, u8"IDO_ListRecordsAsFile"),
    row(11, u8"IDO_ListDescribesAsFile"),
    row(12, u8"IDO_DeviceRecords"),
    row(13, u8"IDO_ListDescribes"),
    row(14, u8"IDO_ListArchives"),
    row(15, u8"IDO_ListComputers"),
    row(16, u8"IDO_ArchiveUlvo"),
    row(17, u8"IDO_DeviceRecordsAsFile"),
    row(18, u8"IDO_StartUpDevice"),
    row(19, u8"IDO_MainDeviceForDescDev"),
    row(20, u8"IDO_MainDeviceForDescList"),
    row(21, u8"IDO_DeviceForDescStation"),
    row(22, u8"IDO_DeviceForDescComp"),
    row(23, u8"IDO_DeviceForDescAlgorithm"),
    row(24, u8"IDO_DeviceForDescCategory"),
    row(25, u8"IDO_DeviceForDescComplex"),
    row(26, u8"IDO_DeviceForDescPar"),
    row(27, u8"IDO_DeviceForDescArchive"),
    row(28, u8"IDO_DeviceForDescIUDevice"),
    row(68, u8"IDO_DeviceForDescFolder"),
    row(30, u8"IDO_ListOfItem"),
    row(31, u8"IDO_AllocatorAsListItem"),
    row(32, u8"IDO_AllocatorAsListDescribe"),
    row(33, u8"IDO_ListOfDescribe"),
    row(34, u8"IDO_ListOfList"),
    row(35, u8"IDO_MainListOfList"),
    row(36, u8"IDO_ListOfDevice"),
    row(37, u8"IDO_MainListOfDevice"),
    row(38, u8"IDO_ListOfRegistrator"),
    row(39, u8"IDO_ListOfClient"),
    row(40, u8"IDO_ListOfStation"),
    row(41, u8"IDO_ListOfAlgorithm"),
    row(42, u8"IDO_ListOfCategory"),
    row(43, u8"IDO_ListOfCategory1"),
    row(44, u8"IDO_ListOfCategory2"),
    row(45, u8"IDO_ListOfCategory3"),
    row(46, u8"IDO_ListOfInput"),
    row(47, u8"IDO_ListOfModul"),
    row(48, u8"IDO_ListOfComplex"),
    row(49, u8"IDO_ListOfParameter"),
    row(50, u8"IDO_ListOfArchive"),
    row(51, u8"IDO_ListOfIUDevice"),
    row(52, u8"IDO_ListOfGroupUser"),
    row(69, u8"IDO_ListOfFolder"),
    row(53, u8"Список случайных событий"),
    row(54, u8"Сток событий"),
    row(55, u8"Аналоговый с алгоритмом"),
    row(56, u8"Аналоговый"),
    row(57, u8"Дискретный"),
    row(71, u8"Строковый"),
    row(58, u8"IDO_WasRegistratorAsParameter"),
    row(59, u8"IDO_ComplexAsParameter"),
    row(60, u8"IDO_ModulAsParameter"),
    row(61, u8"IDO_InputAsParameter"),
    row(62, u8"IDO_IUDeviceAsParameter"),
    row(64, u8"IDO_ProxyParameter"),
    row(65, u8"IDO_ProxyNetParameter"),
    row(66, u8"IDO_ProxyNetFarParameter"),
    row(67, u8"IDO_OutputAsParameter"),
    row(63, u8"IDO_GroupUserAsParameter"),
    row(70, u8"IDO_FolderAsParameter"),
    row(65520, u8"IDO_DeviceOff"),
    row(65521, u8"IDO_ListOff"),
    row(65522, u8"IDO_ParameterOff"),
    row(65523, u8"IDO_ComputerOff"),
};
static_assert(std::size(kInterObjs) == 75);

} // namespace

CString CreateNameAction(EAction action) { return lookup(kActions, action, "Action_Undefined"); }

const char* CreateNameComparison(EComparison comparison) { return lookup(kComparisons, comparison, "-?-"); }

const char* CreateNameLevelAccess(ERTLevelAccess level) { return lookup(kLevelsAccess, level, "-?-"); }

CString CreateNameRefusal(ERefusal refusal) { return lookup(kRefusals, refusal, "Refusal_Undefined"); }

const char* CreateNameStateIUDevice(EStateIUDevice state) { return lookup(kStatesIUDevice, state, "-?-"); }

const char* CreateNameTypeIUDevice(ETypeIUDevice type) { return lookup(kTypesIUDevice, type, "-?-"); }

const char* CreateShortNameTypeIUDevice(ETypeIUDevice type) { return lookup(kShortTypesIUDevice, type, "-?-"); }

CString CreateNameInterface(EInterface kind) { return lookup(kInterfaces, kind, "IDI_Undefined"); }

CString CreateNameInterObj(EInterObj kind)
{
    CString s;
    s.Format("%s", lookup(kInterObjs, kind, "IDO_Undefined"));
    return s;
}
