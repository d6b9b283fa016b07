#pragma once
// The JSON form of single records, in which the data server exchanges records with the
// synchronisation service through the service point's data commands ("getData", "addData",
// "changeData": the body "?type=json&\r\n" followed by the record's text).
//
// The form is JSON in outline only, as the peers speak it: a record is a bare sequence of members
// "key":value without surrounding braces; values stand bare (integers "%d", reals "%f", texts with
// bracket escapes, binary fields as hex blobs, objects in braces). Texts are escaped with
// "[slash]" "[colon]" "[comma]" "[leftbrace]" "[rightbrace]" and, so that a text can never end a
// key, a double quote as "[dq]" (which every reader undoes); readers undo the escapes of this form
// and of the XML form. A hex blob of N bytes is "-hex-" and two lower-case digits per byte, the low
// nibble first, or "0" when every byte is zero.
//
// Writers take omit-head (the common head "this", "next", "state", "owner", "typedesc" is left
// out; a parameter writes "enable" instead) and last (no comma after the last member). Readers look
// members up by their first occurrence (FindJsonValue), so they rely on the writers' member order;
// a missing member leaves a hex field as it was, makes an integer 0 and empties a text.
//
// Plain functions over a record in memory; the caller holds whatever protects the record.
#include "dataserver/datanexus_api.h"

#include <cstddef>
#include <string>
#include <string_view>

class CDescribe;
class CDescribeOfParameter;
class CDescribeOfStation;
class CDescribeOfFolder;

namespace recordjson {

// ---- writers
// Types 105, 114, 115, 116, 117, 862; any other type gives an empty text.
DATANEXUS_API std::string RecordToJson(const CDescribe* rec, bool omitHead, bool last);
DATANEXUS_API std::string ParameterRecordToJson(const CDescribe* rec, bool omitHead, bool last);
DATANEXUS_API std::string StationRecordToJson(const CDescribe* rec, bool omitHead, bool last);
DATANEXUS_API std::string FolderRecordToJson(const CDescribe* rec, bool omitHead, bool last);
DATANEXUS_API std::string ComplexRecordToJson(const CDescribe* rec, bool omitHead, bool last);
DATANEXUS_API std::string ModuleRecordToJson(const CDescribe* rec, bool omitHead, bool last);
DATANEXUS_API std::string InputRecordToJson(const CDescribe* rec, bool omitHead, bool last);
DATANEXUS_API std::string ArchiveRecordToJson(const CDescribe* rec, bool omitHead, bool last);
// Types 102 and 103: always with the head.
DATANEXUS_API std::string ListRecordToJson(const CDescribe* rec, bool last);
DATANEXUS_API std::string DeviceRecordToJson(const CDescribe* rec, bool last);

// ---- readers (the text without the "type=" line)
DATANEXUS_API void ParameterRecordFromJson(std::string_view text, CDescribeOfParameter* rec, bool readEnable);
DATANEXUS_API void FolderRecordFromJson(std::string_view text, CDescribeOfFolder* rec);
DATANEXUS_API void StationRecordFromJson(std::string_view text, CDescribeOfStation* rec);

// ---- the pieces
// The value of the first "key": (object mode: "key":{) up to the next comma (object mode: "}"), or
// empty; `end` (when given) behind the delimiter, or the text's length.
DATANEXUS_API std::string FindJsonValue(std::string_view text, std::string_view key, bool object,
                                        std::size_t* end = nullptr);
DATANEXUS_API std::string EscapeText(std::string_view text);
DATANEXUS_API std::string UnescapeText(std::string_view text);
DATANEXUS_API std::string HexBlob(const void* bytes, std::size_t n);
// Overwrites the first min(pairs, n) bytes; "0" zeroes all n; empty changes nothing.
DATANEXUS_API void ReadHexBlob(std::string_view value, void* bytes, std::size_t n);

} // namespace recordjson
