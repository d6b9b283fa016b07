// Text fields of records and lookups of records for the handles.
#include "core/model/handlefields_p.h"
#include "core/model/dataserverlink_p.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/listfilter.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/basetypes/elements.h"
#include "runtime/records/describe.h"

#include <cstring>

namespace model::fields {

QString readText(const char* field, std::size_t capacity)
{
    return TextCodecWindows1251::instance()->toUnicode(field, static_cast<int>(::strnlen(field, capacity)));
}

void writeText(char* field, std::size_t capacity, const QString& text)
{
    if (capacity == 0)
        return;
    // Windows-1251 uses one byte per character, so the cut below cannot split a character.
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(text);
    // One byte is kept for the terminator: a field of 80 bytes takes at most 79 characters. The
    // zero test above matters because an unsigned 0 - 1 would wrap round.
    const int count = static_cast<int>(capacity - 1);
    if (count == 0) {
        field[0] = '\0';
        return;
    }
    CharXCopy(field, bytes.constData(), count);
}

CDescribe* findRecord(DWORD id, int objectKind, EInterface expected)
{
    CDescribe* record = model::detail::findObject(id, objectKind);
    // Callers cast the result to the record class of the kind they asked for, so a record of
    // another kind is answered as null.
    return record && record->typeDescribe == expected ? record : nullptr;
}

std::vector<CDescribe*> listRecords(const CGID_List& list, const CFilterUINT* filter)
{
    std::vector<CDescribe*> out;
    IUlvoListOfItems* items = model::detail::createList();
    if (!items)
        return out;
    // Zero means success. Each later step runs only if the ones before it succeeded, and the
    // filter is set before Open.
    bool open = items->Create() == 0 && items->SetList(list) == 0;
    // The component takes the filter over and frees it.
    if (open && filter)
        open = items->SetFilter(new CFilterUINT(*filter)) == 0;
    open = open && items->Open() == 0;
    int type = kUlvoNoItemType;
    if (open)
        items->GetItemType(&type);
    if (open && type != kUlvoNoItemType) {
        int count = 0;
        items->GetCount(&count);
        // A negative count turned into size_t would ask for an enormous reservation.
        out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i) {
            CDescribe* record = nullptr;
            // Items that fail or come back null are skipped, so an index in the result need not be
            // the item's position in the list.
            if (items->GetAt(i, &record) == 0 && record)
                out.push_back(record);
        }
    }
    // Failures above only clear `open` instead of returning, so the component is released on those
    // paths too.
    items->Release();
    return out;
}

} // namespace model::fields
