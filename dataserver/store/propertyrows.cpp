// Property rows and child lists of records.
#include "dataserver/store/propertyrows.h"

#include "dataserver/store/listitems.h"
#include "dataserver/store/records.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/recordtypes.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/records/enumnames.h"
#include "runtime/records/gid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace recordtype {

namespace {

using runtime::detail::cp1251;

// One name/value line of a record. The number is the key a viewer asks for, not the position in
// the vector: numbers may leave gaps, as the identifier row 255 does after row 15 of an input.
struct Row {
    int number;
    std::string name;
    std::string value;
};

// One list a tree shows below a record. The filter fields describe a test on the entries of that
// list: the 32-bit word at byte `offset`, ANDed with `mask`, must equal `value`. A mask of 0
// stands for no filter and is displayed as "NULL".
struct Child {
    std::string caption;
    CGID_List list;
    std::uint32_t value = 0xFFFFFFFFu;
    std::uint32_t mask = 0;
    std::uint32_t offset = 0;
    int image = 0;
    // The identifier the "Список" row shows (the list itself but for the free records).
    CGID_List shown;
    // A negative value means that GetPropertyRow falls back to `image`; GetChildList reports
    // `image` in either case.
    int rowImage = -1;   // the image of the group's rows when it is not the list's
    // Puts a row with the caption ahead of the list and filter rows and so moves those two down by
    // one. A child that sets this needs 3 in groupRows, otherwise its filter row is out of reach.
    bool captionRow = false;
};

// Everything a record can show, filled by ShapeOf and read by the four public operations. Each of
// them builds a new one on the stack, so nothing is cached and the answers follow the record's
// present contents.
struct Shape {
    int image = 0;
    std::vector<Row> own;   // numbered rows, row 255 included (not counted)
    // What a viewer is told for group -1. Rows added as not counted are missing here but can still
    // be fetched by their number.
    int ownCount = 0;
    std::vector<Child> children;
    // Row counts of child lists 0 and 1, kept apart from `children`. A count left at 0 means that
    // the child is listed but has no rows of its own, as with modules and complexes.
    int groupRows[2] = {0, 0};
    bool fillGroups = true;
};

// Reads a field by its byte offset from the start of the record. memcpy keeps this valid for
// unaligned offsets and avoids aliasing trouble. There is no length check, so the offset must lie
// inside the record type selected by the caller.
std::uint32_t Word(const CDescribe* rec, unsigned offset)
{
    std::uint32_t w = 0;
    std::memcpy(&w, reinterpret_cast<const char*>(rec) + offset, 4);
    return w;
}

// `room` is the size of the field in the record: reading stops at the first zero byte or after
// `room` bytes, so a field filled to the end without a terminator does not run into the next one.
std::string Text(const CDescribe* rec, unsigned offset, std::size_t room)
{
    const char* p = reinterpret_cast<const char*>(rec) + offset;
    return std::string(p, strnlen(p, room));
}

std::string Dec(long long v) { return std::to_string(v); }
// Shows the word as a signed number, so an identifier of 0xFFFFFFFF appears as "-1" and not as
// 4294967295.
std::string Signed(std::uint32_t w) { return Dec(static_cast<std::int32_t>(w)); }

std::string Format(const char* format, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// Each search starts again at the front, so a word that only forms when its neighbours close up is
// removed too: with "AB", the text "AABB 7" becomes "AB 7", then " 7", and the last step drops the
// space to leave "7". The words must not be empty, since an empty one is found at position 0
// without end.
std::string RemoveAll(std::string text, const std::vector<std::string>& words)
{
    for (const std::string& w : words) {
        for (std::size_t at; (at = text.find(w)) != std::string::npos;)
            text.erase(at, w.size());
    }
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string ListText(const CGID_List& id) { return CString(id).GetString(); }

// The low half of the value is the first part of the identifier and the high half the second:
// 0x00050007 gives the parts 7 and 5. The result is copied into a std::string before the local
// `out` goes away.
std::string ParText(std::uint32_t value)
{
    const CGID_Par par(static_cast<std::uint16_t>(value & 0xFFFF), static_cast<std::uint16_t>(value >> 16));
    CString out;
    return par.String(out).GetString();
}

std::string InputText(const CGID_Input& id)
{
    CString out;
    return id.String(out).GetString();
}

// Takes the number from the station's info record if there is one, otherwise from CurUserUlvo.
// Both are cut to 16 bits so that the result can be compared with the low half of a parameter
// identifier and used as a filter value under the mask 0xFFFF.
int ThisStation()
{
    if (CGID_UserUlvo::sm_pInfoThis)
        return CGID_UserUlvo::sm_pInfoThis->Ид & 0xFFFF;
    return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo);
}

bool Working(const CDescribe* rec) { return rec->status & 0x10000000u; }
bool Enabled(const CDescribe* rec) { return rec->status & 0x20000000u; }

// Appends a row; name and value are copied or moved into it, so temporaries may be passed. With
// `counted` false the row stays out of the total but is still found by number, which suits
// additional rows a viewer requests explicitly.
void Own(Shape& s, int number, const char* name, std::string value, bool counted = true)
{
    s.own.push_back({number, name, std::move(value)});
    if (counted)
        ++s.ownCount;
}

// A child without a filter. `shown` starts equal to `list`; a caller that wants another identifier
// in the row text replaces it afterwards.
Child ListChild(const char* caption, const CGID_List& list, int image)
{
    Child c;
    c.caption = caption;
    c.list = list;
    c.shown = list;
    c.image = image;
    return c;
}

Child Filtered(const char* caption, const CGID_List& list, std::uint32_t value, std::uint32_t mask,
               std::uint32_t offset, int image)
{
    Child c = ListChild(caption, list, image);
    c.value = value;
    c.mask = mask;
    c.offset = offset;
    return c;
}

const CGID_List& Parameters() { return CGID_List::GetGID_ListOfParameter(); }

// ---- the parameter's condition text and rows

std::string ConditionText(const CStreamEnable& condition)
{
    // Word 0 holds the comparison code, word 1 the identifier of the source parameter and word 2
    // the raw operand. A source with 0xFFFF in its low half, or a code outside 1 to 4, gives an
    // empty text.
    const std::uint32_t code = condition.words[0];
    const std::uint32_t source = condition.words[1];
    if ((source & 0xFFFF) == 0xFFFF || code < 1 || code > 4)
        return {};
    std::string text;
    // The lookup may find nothing, and each later use of `record` allows for that: the source is
    // then shown by its identifier and the operand as a plain number.
    const auto* record = static_cast<const CDescribeOfParameter*>(CRecordStore::FindObject(source, 0));
    if (record)
        text = Dec(source & 0xFFFF) + "." + std::string(record->name, strnlen(record->name, sizeof record->name));
    else
        text = ParText(source);
    text += " ";
    text += CreateNameComparison(static_cast<EComparison>(code));
    text += " ";
    const std::uint32_t value = condition.words[2];
    // For an analog source the operand carries the bits of a float, so they are copied and not
    // converted: 0x3F800000 prints as "1", where a numeric conversion would give 1065353216.
    if (record && record->type == CDescribeOfParameter::TypeAnalog) {
        float f = 0;
        std::memcpy(&f, &value, 4);
        std::ostringstream out;
        out << f;
        text += out.str();
    } else if (record && record->type == CDescribeOfParameter::TypeDiscrete &&
               value < static_cast<std::uint32_t>(record->propertyLogic.Count())) {
        // A discrete operand is an index into the source's captions. The range test in front keeps
        // an index past the last caption away from Caption; such a value is printed as a number by
        // the branch below.
        text += record->propertyLogic.Caption(static_cast<int>(value)).GetString();
    } else {
        text += std::to_string(value);
    }
    // Limits the text to 127 bytes, whatever the length of the names in it.
    return text.substr(0, 127);
}

void ParameterRows(const CDescribe* rec, Shape& s)
{
    const auto* p = static_cast<const CDescribeOfParameter*>(rec);
    // The low half of the identifier is the station number, the same part ThisStation is compared
    // with.
    const int station = p->gid.AsValue() & 0xFFFF;
    // The base image is 32 for station 0, 30 for this station and 31 for others; station 0 is
    // tested first and wins even if this station is 0. Working adds 12 and enabled adds 24, so a
    // working, enabled parameter of this station gets 30 + 12 + 24 = 66.
    s.image = (station == 0 ? 32 : station == ThisStation() ? 30 : 31) + (Working(rec) ? 12 : 0) +
              (Enabled(rec) ? 24 : 0);
    Own(s, 0, "name", std::string(p->name, strnlen(p->name, sizeof p->name)));
    Own(s, 1, "sname", std::string(p->shortName, strnlen(p->shortName, sizeof p->shortName)));
    Own(s, 2, "units", std::string(p->units, strnlen(p->units, sizeof p->units)));
    Own(s, 3, "hi_source_gid", ParText(p->gidDonor.AsValue()));
    Own(s, 4, "lo_source_list",
        RemoveAll(ListText(p->gidListInput), {cp1251(u8"Модуль").data(), cp1251(u8"Комплекс").data(), cp1251(u8"Вход").data()}));
    Own(s, 5, "lo_source_gid", InputText(p->gidInput));
    Own(s, 6, "stock", ParText(p->gidOutflow.AsValue()));
    char folder[16];
    // The folder is written in hexadecimal without a prefix, unlike the decimal identifier in the
    // folder's own rows: folder 26 appears here as "1a".
    std::snprintf(folder, sizeof folder, "%x", p->gidFolder.AsValue());
    Own(s, 7, "folder", folder);
    Own(s, 8, "gid", ParText(p->gid.AsValue()));
    Own(s, 9, "type_stream", CreateNameInterObj(static_cast<EInterObj>(p->type)).GetString());
    // The record keeps an option text only in the block of a string parameter.
    Own(s, 10, "params",
        p->type == CDescribeOfParameter::TypeString
            ? std::string(p->propertyString.string, strnlen(p->propertyString.string, sizeof p->propertyString.string))
            : std::string());
    Own(s, 11, "HW", std::string(p->sourceInfo, strnlen(p->sourceInfo, sizeof p->sourceInfo)));
    // Rows 12 to 14 and 255 are not counted, so the total for a parameter is 12, for rows 0 to 11.
    Own(s, 12, cp1251(u8"Управление сигн.").data(), ConditionText(p->streamEnableBlink), false);
    Own(s, 13, cp1251(u8"Управление сост.").data(), ConditionText(p->streamEnableAlert), false);
    std::string algorithm;
    // The border algorithm is read for analog parameters alone; for other types row 14 exists with
    // an empty value.
    if (p->type == CDescribeOfParameter::TypeAnalog) {
        switch (p->propertyAnalog.bordersAlgorithm.type) {
        case 0: break;
        case 1: algorithm = cp1251(u8"Задержка").data(); break;
        case 2: algorithm = cp1251(u8"Шаг").data(); break;
        case 3: algorithm = cp1251(u8"Гистерезис").data(); break;
        default: algorithm = "???"; break;
        }
    }
    Own(s, 14, cp1251(u8"Алгоритм").data(), algorithm, false);
    Own(s, 255, "GUID", ParText(p->gid.AsValue()), false);
}

void StationRows(const CDescribe* rec, Shape& s)
{
    const auto* st = static_cast<const CDescribeOfStation*>(rec);
    s.image = 6;
    Own(s, 0, "name", std::string(st->name, strnlen(st->name, sizeof st->name)));
    Own(s, 1, "gid", Signed(st->gid));
    Own(s, 2, "ipadr", std::string(st->ipAddress, strnlen(st->ipAddress, sizeof st->ipAddress)));
    Own(s, 3, "mandatory", st->type ? "1" : "0");
    Own(s, 4, "enable", Enabled(rec) ? "1" : "0");
    Own(s, 5, "active", std::to_string(st->isActive));
    Own(s, 6, "groupuser", std::to_string(st->gidUserGroup));
    Own(s, 7, "level", CreateNameLevelAccess(st->levelAccess));
    Own(s, 8, "showrefusal", st->isShowRefusal ? "1" : "0");
    Own(s, 9, "prim", std::string(st->note, strnlen(st->note, 255)));
    Own(s, 10, "params", std::string(st->options, strnlen(st->options, 255)));
}

// The whole shape of a record; false for types without rows.
bool ShapeOf(const CDescribe* rec, Shape& s)
{
    const int type = static_cast<int>(rec->typeDescribe);
    const bool w = Working(rec), e = Enabled(rec);
    // Picks the image for the working or the idle state and moves it by 24 if the record is
    // enabled. For an archive, tri(33, 45) gives 33 idle, 45 working, 57 enabled and 69 for both.
    auto tri = [&](int base, int working) { return (w ? working : base) + (e ? 24 : 0); };
    switch (type) {
    case 102: {
        const auto* l = reinterpret_cast<const CDescribeOfList*>(rec);
        s.image = 2;
        const std::string kind = CreateNameInterObj(static_cast<EInterObj>(l->head.kind)).GetString();
        Own(s, 0, cp1251(u8"Название списка").data(), kind);
        Own(s, 1, cp1251(u8"GID списка").data(), ListText(l->head.list));
        Own(s, 2, cp1251(u8"Кол-во записей").data(), Signed(l->head.count));
        // The kind's name becomes part of the caption. The joined string is a temporary, which is
        // fine because ListChild copies it within the same expression.
        s.children.push_back(ListChild((cp1251(u8"Список ").data() + kind).c_str(), l->head.list, 3));
        s.groupRows[0] = 2;
        return true;
    }
    case 103: {
        const auto* d = reinterpret_cast<const CDescribeOfDevice*>(rec);
        s.image = 2;
        // Zeroed first, so the row is empty and still terminated if no name is written.
        char name[256] = {};
        d->device.GetNameDevice(name);
        Own(s, 0, cp1251(u8"Название").data(), name);
        Own(s, 1, cp1251(u8"Размер файла").data(), Dec(d->fileSize));
        Own(s, 2, cp1251(u8"Размер записи").data(), Signed(d->recordSize));
        Own(s, 3, cp1251(u8"Кол-во записей").data(), Signed(d->recordCount));
        Own(s, 4, cp1251(u8"Приращение").data(), Signed(d->growStep));
        // A head count of 0xFFFFFFFF is displayed as 0; passed on as it is, it would read "-1".
        Own(s, 5, cp1251(u8"Свободных записей").data(),
            Signed(d->allocatorHead.count == 0xFFFFFFFFu ? 0 : d->allocatorHead.count));
        Own(s, 6, "IdItem", Signed(rec->idRecord));
        s.children.push_back(ListChild(cp1251(u8"Список хранимых объектов").data(), d->listsHead.list, 3));
        // This child has two identifiers. The one built here from 0 and the list id of the stored
        // objects goes to GetChildList, while the text row shows the identifier kept in the
        // allocator's head.
        Child free = ListChild(cp1251(u8"Список свободных записей").data(),
                               CGID_List(0, d->listsHead.list.LIdList()), 3);
        free.shown = d->allocatorHead.list;
        s.children.push_back(free);
        s.groupRows[0] = s.groupRows[1] = 2;
        return true;
    }
    case 104: {
        const int kind = static_cast<std::int32_t>(Word(rec, 32));
        // Starts at 7 and adds 8 for a local server, 4 if the word at 40 is set, 2 if working and
        // 1 if not enabled, the reverse of the usual enabled offset. A working, enabled local
        // server with that word at 0 gets 7 + 8 + 2 = 17.
        s.image = 7 + (kind == 6 ? 8 : 0) + (Word(rec, 40) ? 4 : 0) + (w ? 2 : 0) + (e ? 0 : 1);
        Own(s, 0, cp1251(u8"Название").data(), Text(rec, 114, 255));
        Own(s, 1, cp1251(u8"Тип").data(),
            kind == 6 ? cp1251(u8"Локальный сервер").data() : kind == 8 ? cp1251(u8"Удаленный сервер").data()
                                                                      : cp1251(u8"Клиент").data());
        Own(s, 2, cp1251(u8"Идентификатор").data(), Signed(Word(rec, 80)));
        Own(s, 3, cp1251(u8"Адрес TCP/IP").data(), Text(rec, 84, 30));
        Own(s, 4, cp1251(u8"Порт").data(), Signed(Word(rec, 76)));
        Own(s, 5, cp1251(u8"Принято").data(), Signed(Word(rec, 280)));
        Own(s, 6, cp1251(u8"Передано").data(), Signed(Word(rec, 284)));
        Own(s, 7, cp1251(u8"Тест").data(), Signed(Word(rec, 288)));
        Own(s, 8, cp1251(u8"Молчание").data(), Signed(Word(rec, 292)));
        Own(s, 9, cp1251(u8"Статус").data(), Text(rec, 300, 255));
        // Only kinds 6 and 8 have child lists. Any other kind is labelled a client and keeps its
        // own rows alone.
        if (kind == 6) {
            CGID_List clients;
            std::memcpy(&clients, reinterpret_cast<const char*>(rec) + 68, sizeof clients);
            Child c = ListChild(cp1251(u8"Клиенты").data(), clients, 4);
            c.captionRow = true;
            c.rowImage = 3;
            s.children.push_back(c);
            // Export and import are the same parameter list under different filters on the low
            // half of the word at byte 64: export asks for this station's number, import for the
            // number of the remote server, taken from its word at 80.
            Child x = Filtered(cp1251(u8"Экспорт").data(), Parameters(), static_cast<std::uint32_t>(ThisStation()),
                               0xFFFF, 64, 29);
            x.captionRow = true;
            s.children.push_back(x);
            // Three rows each, because both children start with a caption row.
            s.groupRows[0] = s.groupRows[1] = 3;
        } else if (kind == 8) {
            Child i = Filtered(cp1251(u8"Импорт").data(), Parameters(), Word(rec, 80) & 0xFFFF, 0xFFFF, 64, 29);
            i.captionRow = true;
            s.children.push_back(i);
            s.groupRows[0] = 3;
        }
        return true;
    }
    case 105:
        StationRows(rec, s);
        return true;
    case 106: {
        const auto* a = static_cast<const CDescribeOfArchive*>(rec);
        s.image = tri(33, 45);
        Own(s, 0, cp1251(u8"Название").data(), std::string(a->name, strnlen(a->name, sizeof a->name)));
        Own(s, 1, cp1251(u8"Идентификатор").data(), Signed(a->gid));
        Own(s, 2, cp1251(u8"Сигнал к записи").data(), ParText(a->signal));
        Own(s, 3, cp1251(u8"След до сигнала не менее,сек").data(), Signed(a->cashBeforeSignal));
        Own(s, 4, cp1251(u8"Min след после сигнала,сек").data(), Signed(a->minCashAfterSignal));
        Own(s, 5, cp1251(u8"Max след после сигнала,сек").data(), Signed(a->maxCashAfterSignal));
        Own(s, 6, cp1251(u8"Период дублирования событий,сек").data(), Signed(a->periodSaveDuplicateEvent));
        Own(s, 7, cp1251(u8"Дней на оригинале").data(), Signed(a->durationStore));
        Own(s, 8, cp1251(u8"Дней на копии").data(), Signed(a->daysForCopy));
        Own(s, 9, cp1251(u8"Событий на сегмент").data(), Signed(a->eventPerRecord));
        // Narrows the full parameter list to entries whose word at byte 36 equals the archive's
        // identifier; the mask of all ones makes this an exact match.
        Child c = Filtered(cp1251(u8"Список точек").data(), Parameters(), a->gid, 0xFFFFFFFFu, 36, 25);
        c.rowImage = 33;
        s.children.push_back(c);
        s.groupRows[0] = 2;
        return true;
    }
    case 109:
        s.image = 6;
        // The text fields follow each other without gaps, so each size is the distance to the next
        // offset: 36 + 128 = 164, 164 + 256 = 420, 420 + 256 = 676. Changing one means moving
        // those after it.
        Own(s, 0, cp1251(u8"Название").data(), Text(rec, 36, 128));
        Own(s, 1, cp1251(u8"Примечание").data(), Text(rec, 164, 256));
        Own(s, 2, cp1251(u8"Диагностика").data(), ParText(Word(rec, 32)));
        Own(s, 3, cp1251(u8"Идент-р").data(), Signed(rec->idRecord));
        Own(s, 4, cp1251(u8"Файл").data(), Text(rec, 420, 256));
        Own(s, 5, cp1251(u8"Опции").data(), Text(rec, 676, 255));
        return true;
    case 110:
    case 111:
    case 112:
    case 113: {
        s.image = 3;
        const std::uint32_t id = Word(rec, 36);
        Own(s, 0, cp1251(u8"Название").data(), Text(rec, 44, 255));
        const CGID_Categ categ(id);
        Own(s, 1, cp1251(u8"Идентификатор").data(), CString(categ).GetString());
        const Child params = Filtered(cp1251(u8"Параметры").data(), Parameters(), id, 0xFFFFFFFFu, 68, 29);
        if (type < 113) {
            // The subgroups of a category are in the list one level down, so each of the types 110
            // to 112 picks its own list. Type 113 is the lowest level and does not get here.
            const CGID_List& sub = type == 110 ? CGID_List::GID_ListOfCategory1
                                   : type == 111 ? CGID_List::GID_ListOfCategory2
                                                 : CGID_List::GID_ListOfCategory3;
            // The mask keeps the parts a subgroup shares with its parent, one more with each
            // level. Under a category (2, 5, 0, 0) of type 111, the entry (2, 5, 7, 0) masked with
            // (255, 255, 0, 0) becomes (2, 5, 0, 0) and matches.
            const std::uint32_t mask = type == 110 ? std::uint32_t(CGID_Categ(255, 0, 0, 0))
                                       : type == 111 ? std::uint32_t(CGID_Categ(255, 255, 0, 0))
                                                     : std::uint32_t(CGID_Categ(255, 255, 255, 0));
            // The order of insertion is the child index a viewer uses: subgroups are 0 and
            // parameters 1 here, while parameters are 0 for type 113.
            s.children.push_back(Filtered(cp1251(u8"Подгруппы").data(), sub, id, mask, 36, 3));
            s.children.push_back(params);
        } else {
            s.children.push_back(params);
            s.fillGroups = false;
        }
        s.groupRows[0] = s.groupRows[1] = 2;
        return true;
    }
    case 114: {
        const auto* in = static_cast<const CDescribeOfInput*>(rec);
        s.image = tri(28, 40);
        // Used twice: row 1 shows it without the type word and spaces, row 255 shows it in full.
        const std::string gid = InputText(in->gid);
        Own(s, 0, "name", std::string(in->name, strnlen(in->name, sizeof in->name)));
        Own(s, 1, "gid", RemoveAll(gid, {cp1251(u8"Вход").data()}));
        Own(s, 2, "externkey", Signed(in->ioExternalData));
        Own(s, 3, "type", CreateNameInterface(in->type).GetString());
        Own(s, 4, "reaction", CreateNameAction(in->typeAction).GetString());
        Own(s, 5, "fault", CreateNameRefusal(in->typeRefusal).GetString());
        Own(s, 6, "dest", ParText(in->gidParameter.AsValue()));
        Own(s, 7, "statestream", in->lockStream ? "lock" : "");
        Own(s, 8, "params", std::string(in->options, strnlen(in->options, sizeof in->options)));
        Own(s, 9, "min", Format("%.3f", in->minValue));
        Own(s, 10, "max", Format("%.3f", in->maxValue));
        Own(s, 11, "offsetzero", Format("%.3f", in->offset));
        Own(s, 12, "base", Signed(in->base));
        Own(s, 13, "extaddress", std::string(in->extAddress, strnlen(in->extAddress, sizeof in->extAddress)));
        Own(s, 14, "extname", std::string(in->extName, strnlen(in->extName, sizeof in->extName)));
        Own(s, 15, "exttype", std::string(in->extType, strnlen(in->extType, sizeof in->extType)));
        Own(s, 255, "gid", gid, false);
        return true;
    }
    case 115:
    case 116: {
        // Modules and complexes share their layout up to byte 148. From there a module has its
        // port, scan time and options, whereas a complex has its options at once, so the offsets
        // past that point must stay inside the branches.
        const bool module = type == 115;
        s.image = module ? tri(26, 38) : tri(24, 36);
        CGID_Input id;
        std::memcpy(&id, reinterpret_cast<const char*>(rec) + 56, sizeof id);
        const std::string gid = InputText(id);
        Own(s, 0, "name", Text(rec, 68, 80));
        Own(s, 1, "gid", RemoveAll(gid, {module ? cp1251(u8"Модуль").data() : cp1251(u8"Комплекс").data()}));
        Own(s, 2, "externkey", Signed(Word(rec, 44)));
        if (module) {
            char port[16];
            std::snprintf(port, sizeof port, "%X", Word(rec, 148));
            Own(s, 3, "port", port);
            Own(s, 4, "scan", Signed(Word(rec, 156)) + " msec");
            Own(s, 5, "params", Text(rec, 160, 255));
            Own(s, 255, "gid", gid, false);
        } else {
            Own(s, 3, "params", Text(rec, 148, 255));
            Own(s, 255, cp1251(u8"Идентификатор").data(), gid, false);
        }
        CGID_List members;
        std::memcpy(&members, reinterpret_cast<const char*>(rec) + 48, sizeof members);
        s.children.push_back(ListChild(module ? cp1251(u8"Входа").data() : cp1251(u8"Модули").data(), members,
                                       module ? 27 : 25));
        return true;
    }
    case 117:
        ParameterRows(rec, s);
        return true;
    case 118: {
        const auto* d = static_cast<const CDescribeOfIUDevice*>(rec);
        s.image = (w ? 72 : 71) + (e ? 2 : 0);
        CString gid;
        d->gid.String(gid);
        CString location;
        d->permission.String(location);
        Own(s, 0, cp1251(u8"Название").data(), std::string(d->name, strnlen(d->name, sizeof d->name)));
        Own(s, 1, cp1251(u8"Идентификатор").data(), gid.GetString());
        Own(s, 2, cp1251(u8"Библиотека").data(), std::string(d->nameDevice, strnlen(d->nameDevice, sizeof d->nameDevice)));
        Own(s, 3, cp1251(u8"Параметры запуска").data(),
            std::string(d->localOptions, strnlen(d->localOptions, sizeof d->localOptions)));
        Own(s, 4, cp1251(u8"Доступ").data(), CreateNameLevelAccess(d->levelAccess));
        Own(s, 5, cp1251(u8"Очередь").data(), Signed(d->dequeExecute));
        Own(s, 6, cp1251(u8"Тип").data(), CreateNameTypeIUDevice(d->type));
        Own(s, 7, cp1251(u8"Размещение").data(), location.GetString());
        std::uint16_t run = 0;
        std::memcpy(&run, reinterpret_cast<const char*>(rec) + 120, 2);
        Own(s, 8, cp1251(u8"Запускать").data(), run ? cp1251(u8"Да").data() : cp1251(u8"Нет").data());
        Own(s, 9, cp1251(u8"Разрешение на запуск").data(),
            d->isEnableExecute ? cp1251(u8"Есть").data() : cp1251(u8"Нет").data());
        // Both 0 and -1 mean that the device is never switched off when idle. Any other value is
        // put into the text as seconds, for example 30 as " через 30 сек".
        const std::int32_t idle = static_cast<std::int32_t>(d->borderSleepingForExit);
        std::string idleText = cp1251(u8"Никогда").data();
        if (idle != 0 && idle != -1) {
            char text[64];
            std::snprintf(text, sizeof text, cp1251(u8" через %d сек").data(), idle);
            idleText = text;
        }
        Own(s, 10, cp1251(u8"Выкл при простое").data(), idleText);
        Own(s, 11, cp1251(u8"Картинка").data(), Signed(d->reserved320));
        Own(s, 12, cp1251(u8"Работать всегда").data(), d->isAutoRun ? cp1251(u8"Да").data() : cp1251(u8"Нет").data());
        Own(s, 255, cp1251(u8"Идентификатор").data(), gid.GetString(), false);
        return true;
    }
    case 119:
        s.image = (w ? 72 : 71) + (e ? 2 : 0);
        Own(s, 0, cp1251(u8"Название").data(), Text(rec, 40, 80));
        Own(s, 1, cp1251(u8"Идентификатор").data(), Signed(Word(rec, 36)));
        return true;
    case 862: {
        const auto* f = static_cast<const CDescribeOfFolder*>(rec);
        s.image = 3;
        Own(s, 0, cp1251(u8"Название").data(), std::string(f->name, strnlen(f->name, sizeof f->name)));
        Own(s, 1, cp1251(u8"Идентификатор").data(), Signed(f->gid.AsValue()));
        const std::uint32_t id = f->gid.AsValue();
        s.children.push_back(Filtered(cp1251(u8"Подпапки").data(), CGID_List::GID_ListOfFolder, id, 0xFFFFFFFFu, 36, 3));
        // Folders and parameters refer to their folder at different offsets, 36 and 688, so the
        // two filters share the value and the mask but not the offset.
        s.children.push_back(Filtered(cp1251(u8"Параметры").data(), Parameters(), id, 0xFFFFFFFFu, 688, 29));
        s.groupRows[0] = s.groupRows[1] = 2;
        return true;
    }
    default:
        return false;
    }
}

// Cuts the text to `room` bytes and terminates it, so the field must have room + 1 bytes: the
// limits 29, 59 and 255 used below need fields of 30, 60 and 256.
void Put(char* field, std::size_t room, const std::string& text)
{
    const std::size_t n = std::min(room, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

} // namespace

std::string FormatMaskCondition(std::uint32_t value, std::uint32_t mask, std::uint32_t offset)
{
    if (mask == 0)
        return "NULL";
    char text[64];
    // Numbers are padded with spaces to eight places, so the text has a constant length of 42
    // characters and fits the buffer. Offset 64, mask 0xFFFF and value 5 give "([+      40] AND (+
    // FFFF))==(+       5)".
    std::snprintf(text, sizeof text, "([+%8X] AND (+%8X))==(+%8X)", offset, mask, value);
    return text;
}

std::string FormatRealWithPrecision(double value, int precision)
{
    char format[16];
    // Builds the format string first: a precision of 3 gives "%.3f". The limit of 20 decimals
    // keeps even the largest double, with 309 digits before the point, inside the 512-byte buffer.
    std::snprintf(format, sizeof format, "%%.%df", precision < 0 ? 0 : std::min(precision, 20));
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    std::string out = text;
    // The decimal sign of snprintf depends on the C locale. A comma would split the number in two
    // inside the JSON arrays built below.
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

std::string FormatParameterStateJson(const CDescribeOfParameter* p)
{
    if (!p)
        return {};
    if (p->type == CDescribeOfParameter::TypeDiscrete) {
        std::string text = "\"logic\":[";
        // Bounds the loop by the size of the item array as well as by the count the record
        // reports.
        const int n = std::min(p->propertyLogic.Count(), CPropertyLogicParameter::kMaxItems);
        for (int i = 0; i < n; ++i) {
            if (i)
                text += ",";
            char item[64];
            std::snprintf(item, sizeof item, "[\"%s\",%d]", p->propertyLogic.Caption(i).GetString(),
                          static_cast<int>(p->propertyLogic.items[i].state));
            text += item;
        }
        return text + "]";
    }
    if (p->type == CDescribeOfParameter::TypeAnalog) {
        const CPropertyAnalogParameter& a = p->propertyAnalog;
        const int precision = a.precision;
        std::string text = "\"analog\":{";
        const std::uint32_t mask = a.activeBorders;
        if (mask & 0xF) {
            // A border whose bit is not set becomes null, so the array keeps four places. The bits
            // are not in output order: LL is 1, L is 2, HH is 4 and H is 8, but H is written
            // before HH. A mask of 9 gives the LL value, null, the H value, null. With none of the
            // four bits set the whole array is left out.
            auto border = [&](std::uint32_t bit, float v) {
                return (mask & bit) ? FormatRealWithPrecision(v, precision) : std::string("null");
            };
            text += "\"borders\":[" + border(1, a.borderLL) + "," + border(2, a.borderL) + "," + border(8, a.borderH) +
                    "," + border(4, a.borderHH) + "],";
        }
        // "gdimax" and "gdimin" of the record's JSON form: the viewport of the parameter.
        text += "\"max\":" + FormatRealWithPrecision(a.maxViewport, precision) + ",";
        text += "\"min\":" + FormatRealWithPrecision(a.minViewport, precision) + ",";
        text += "\"precision\":" + std::to_string(precision) + "}";
        return text;
    }
    return {};
}

int GetChildListCount(CDescribe* rec)
{
    Shape s;
    return rec && ShapeOf(rec, s) ? static_cast<int>(s.children.size()) : 0;
}

int GetChildList(CDescribe* rec, ChildListInfo* request)
{
    Shape s;
    // A null argument, a type without rows or an index outside the children returns 0 before
    // anything is written, so the request keeps its old contents.
    if (!rec || !request || !ShapeOf(rec, s) || request->index < 0 ||
        request->index >= static_cast<int>(s.children.size()))
        return 0;
    const Child& c = s.children[request->index];
    request->image = c.image;
    // Hands out `list` and not `shown`, which serves the text row only; the two differ for the
    // free records of a device.
    request->list = c.list;
    request->filterValue = c.value;
    request->filterMask = c.mask;
    request->filterOffset = c.offset;
    Put(request->caption, 59, c.caption);
    return 1;
}

int GetPropertyRowFlags(CDescribe* rec, int word)
{
    Shape s;
    if (!rec || !ShapeOf(rec, s))
        return 0;
    // Only the low 16 bits count, read as signed, so both -1 and 0x0000FFFF ask for the record's
    // own rows. The result is a number of rows, and 0 for groups other than -1, 0 and 1.
    const auto group = static_cast<std::int16_t>(word & 0xFFFF);
    if (group == -1)
        return s.ownCount;
    if (group == 0 || group == 1)
        return s.groupRows[group];
    return 0;
}

int GetPropertyRow(CDescribe* rec, PropertyRowRequest* request)
{
    Shape s;
    if (!rec || !request || !ShapeOf(rec, s))
        return 0;
    const int group = request->group;
    const int row = request->row;
    if (group == -1) {
        // Set before the search, so the image is delivered even if the record has no row with that
        // number and the result is 0.
        request->image = s.image;
        // Looks the row up by its number, since numbers have gaps and uncounted rows lie beyond
        // the total.
        for (const Row& r : s.own) {
            if (r.number == row) {
                Put(request->name, 29, r.name);
                Put(request->value, 255, r.value);
                return 1;
            }
        }
        return 0;
    }
    if (group < 0 || group > 1 || group >= static_cast<int>(s.children.size()) || row < 0 || row >= s.groupRows[group])
        return 0;
    const Child& c = s.children[group];
    request->image = c.rowImage >= 0 ? c.rowImage : c.image;
    if (!s.fillGroups && group == 1)
        return 0;
    // From here `r` counts without the caption row, so one pair of tests serves both forms. For
    // the clients of a local server, row 0 is the caption, row 1 becomes 0 and shows the list, and
    // row 2 becomes 1 and shows the filter.
    int r = row;
    if (c.captionRow) {
        if (r == 0) {
            Put(request->name, 29, cp1251(u8"Название").data());
            Put(request->value, 255, c.caption);
            return 1;
        }
        --r;
    }
    if (r == 0) {
        Put(request->name, 29, cp1251(u8"Список").data());
        Put(request->value, 255, ListText(c.shown));
        return 1;
    }
    if (r == 1) {
        Put(request->name, 29, cp1251(u8"Фильтр").data());
        Put(request->value, 255, FormatMaskCondition(c.value, c.mask, c.offset));
        return 1;
    }
    return 0;
}

} // namespace recordtype
