#pragma once
// The XML form of single records: the members of the JSON form (recordjson.h), in the same order
// and with the same encodings, as elements "<key>value</key>" without separators and without a
// root element. Written for the restore dump of a record file and read from ".make" imports and
// from data replies of type "xml".
//
// Differences from the JSON form: texts carry the escapes "[dq]" "[q]" "[slash]" "[backslash]"
// "[leftswitch]" "[rightswitch]" "[amp]" (peers and stored dumps rely on these names); hex blobs
// are always written out ("-hex-" and two digits per byte, also for zeros) and an empty content
// changes nothing when read; logic entries are elements "val"; the children placeholder is the
// element "<modules_%s>items_%s</modules_%s>" (or "inputs_"), which the restore dump fills.
//
// The readers find elements by plain text search (FindXmlElement): not an XML parser.
#include "dataserver/datanexus_api.h"

#include <cstddef>
#include <string>
#include <string_view>

class CDescribe;
class CDescribeOfParameter;
class CDescribeOfStation;
class CDescribeOfFolder;

namespace recordxml {

// ---- writers (omit-head as in the JSON form)
DATANEXUS_API std::string RecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string ParameterRecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string StationRecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string FolderRecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string ComplexRecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string ModuleRecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string InputRecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string ArchiveRecordToXml(const CDescribe* rec, bool omitHead);
DATANEXUS_API std::string ListRecordToXml(const CDescribe* rec);
DATANEXUS_API std::string DeviceRecordToXml(const CDescribe* rec);
// The five head elements of any record.
DATANEXUS_API std::string RecordHeadToXml(const CDescribe* rec);

// ---- readers
DATANEXUS_API void ParameterRecordFromXml(std::string_view text, CDescribeOfParameter* rec, bool readEnable);
DATANEXUS_API void FolderRecordFromXml(std::string_view text, CDescribeOfFolder* rec);
DATANEXUS_API void StationRecordFromXml(std::string_view text, CDescribeOfStation* rec);

// ---- elements
// The content of the first element `tag` ("<tag>" or "<tag " ... ">") up to its first end tag;
// empty when missing or without end tag. `end` (when given) behind the end tag, else npos.
DATANEXUS_API std::string FindXmlElement(std::string_view text, std::string_view tag, std::size_t* end = nullptr);
// The tag and content of the first element of the text.
DATANEXUS_API std::string FirstXmlElement(std::string_view text, std::string* tag, std::size_t* end = nullptr);
DATANEXUS_API std::string EscapeXmlText(std::string_view text);
DATANEXUS_API std::string UnescapeXmlText(std::string_view text);
DATANEXUS_API std::string XmlHexBlob(const void* bytes, std::size_t n);

// ---- whole files (through a temporary file and a rename for writing)
DATANEXUS_API bool WriteTextFile(const std::string& path, const std::string& text);
// False (text untouched) for an empty or unreadable file.
DATANEXUS_API bool ReadTextFile(const std::string& path, std::string* text);

} // namespace recordxml
