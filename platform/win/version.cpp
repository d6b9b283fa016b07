/*
 * Serves version queries from a text file that lies beside a module, named after it with
 * ".version" added. The path is made native, the file is parsed into key and value pairs, and
 * these are packed into one flat block that the caller stores. The size query and the copy each
 * read the file again, as nothing is cached. VerQueryValueA then works on the caller's block alone
 * and answers pointers into it, so they last only as long as that memory.
 */
#include "platform/win/version.h"

#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/pathsprivate.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kBlockMagic = 0x56564C55; // "ULVV"
constexpr std::size_t kMaxSideCar = 64 * 1024;
constexpr DWORD kDefaultTranslation = 0x04B00419; // language 0x0419, code page 0x04B0

// The block GetFileVersionInfoA writes: this header, then "key\0value\0" pairs.
struct BlockHeader {
    DWORD magic;
    DWORD totalSize;
    VS_FIXEDFILEINFO fixed;
    DWORD translation; // language in the low word, code page in the high word
    DWORD count;
};
// The strings start right behind the header, and VerQueryValueA finds them by this size, so writer
// and reader must share the layout.
static_assert(sizeof(BlockHeader) == 68);

// Pairs keep the order of the file, and readSideCar leaves no two keys that differ only in ASCII
// case.
struct SideCar {
    std::vector<std::pair<std::string, std::string>> values; // UTF-8
    bool library = false;
};

// Folds ASCII letters only, whatever the locale. Keys in other alphabets must match in case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string trim(const std::string& s)
{
    // The carriage return is in the set so that files with CRLF line ends read the same; getline
    // has already removed the line feed.
    auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

const std::string* valueOf(const SideCar& car, std::string_view key)
{
    for (const auto& [k, v] : car.values)
        if (sameNoCase(k, key))
            return &v;
    return nullptr;
}

// Reads "<module>.version"; false with the last error set when there is none.
bool readSideCar(const std::string& module, SideCar& car)
{
    std::string path = module + ".version";
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        struct stat moduleStat{};
        // Tells two failures apart: the module exists but carries no version data, or the module
        // itself is missing.
        SetLastError(::stat(module.c_str(), &moduleStat) == 0 ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Checked before the file is opened, so an oversized file is refused without reading it.
    if (static_cast<std::size_t>(st.st_size) > kMaxSideCar) {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        // The first equals sign splits the line, so "a=b=c" is key "a" with value "b=c". Lines
        // without a key or without the sign are skipped, not reported.
        auto eq = t.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string key = trim(t.substr(0, eq));
        std::string value = trim(t.substr(eq + 1));
        // A zero byte inside a key or value would shift the pairs in the block, where zero bytes
        // are the separators.
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
            continue;
        bool replaced = false;
        // A repeated key takes the later value but keeps its first position.
        for (auto& [k, v] : car.values)
            if (sameNoCase(k, key)) {
                v = value;
                replaced = true;
            }
        if (!replaced)
            car.values.emplace_back(key, value);
    }
    car.library = module.size() > 3 && module.compare(module.size() - 3, 3, ".so") == 0;
    return true;
}

// "1.2.3.4" or "1, 2, 3, 4" as the two DWORDs of the fixed part.
std::pair<DWORD, DWORD> versionNumbers(const std::string* text)
{
    DWORD parts[4] = {0, 0, 0, 0};
    if (text) {
        std::size_t i = 0;
        for (int k = 0; k < 4 && i < text->size(); ++k) {
            while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '.' || (*text)[i] == ','))
                ++i;
            unsigned long v = 0;
            bool digits = false;
            // The bound on v ends the loop as soon as a part passes 16 bits, so a long run of
            // digits cannot overflow.
            while (i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9' && v <= 0xFFFF) {
                v = v * 10 + static_cast<unsigned long>((*text)[i] - '0');
                digits = true;
                ++i;
            }
            if (!digits || v > 0xFFFF)
                break;
            parts[k] = static_cast<DWORD>(v);
        }
    }
    return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

DWORD translationOf(const SideCar& car)
{
    const std::string* t = valueOf(car, "Translation");
    // The text must be exactly eight hex digits in either case; anything else falls back to the
    // default as a whole.
    if (!t || t->size() != 8)
        return kDefaultTranslation;
    unsigned long v = 0;
    for (char c : *t) {
        int d = c >= '0' && c <= '9' ? c - '0' : lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
        if (d < 0)
            return kDefaultTranslation;
        v = v * 16 + static_cast<unsigned long>(d);
    }
    // The text is language then code page: "041904b0".
    return static_cast<DWORD>(((v & 0xFFFF) << 16) | (v >> 16));
}

std::string buildBlock(const SideCar& car)
{
    BlockHeader header{};
    header.magic = kBlockMagic;
    header.fixed.dwSignature = VS_FFI_SIGNATURE;
    header.fixed.dwStrucVersion = 0x00010000;
    const std::string* fileVersion = valueOf(car, "FileVersion");
    const std::string* productVersion = valueOf(car, "ProductVersion");
    auto [fileMS, fileLS] = versionNumbers(fileVersion);
    // Without a ProductVersion the file version stands in, in the fixed part only; no string pair
    // is added for it.
    auto [productMS, productLS] = versionNumbers(productVersion ? productVersion : fileVersion);
    header.fixed.dwFileVersionMS = fileMS;
    header.fixed.dwFileVersionLS = fileLS;
    header.fixed.dwProductVersionMS = productMS;
    header.fixed.dwProductVersionLS = productLS;
    header.fixed.dwFileFlagsMask = 0x3F;
    header.fixed.dwFileType = car.library ? VFT_DLL : VFT_APP;
    header.translation = translationOf(car);
    std::string strings;
    for (const auto& [key, value] : car.values) {
        bool lost = false;
        strings += win::priv::utf8ToCp1251Path(key, lost);
        strings += '\0';
        strings += win::priv::utf8ToCp1251Path(value, lost);
        strings += '\0';
        ++header.count;
    }
    // The header is copied into the block last, because count and totalSize are known only once
    // the strings are built.
    header.totalSize = static_cast<DWORD>(sizeof header + strings.size());
    std::string block(reinterpret_cast<const char*>(&header), sizeof header);
    return block + strings;
}

// `block` is assigned only on success.
bool blockOf(LPCSTR path, std::string& block)
{
    std::string native;
    if (!win::priv::nativeFromAnsi(path, native))
        return false;
    SideCar car;
    if (!readSideCar(native, car))
        return false;
    block = buildBlock(car);
    return true;
}

BOOL found(LPVOID* buffer, UINT* length, const void* p, UINT n)
{
    *buffer = const_cast<void*>(p);
    *length = n;
    return TRUE;
}

} // namespace

namespace win {

// The text comes back as it stands in the file, without the conversion buildBlock applies. An
// empty result may mean no usable path, no readable version file, no such key or an empty value.
std::string fileVersionText(const std::string& modulePath)
{
    std::string native = toNativePath(modulePath);
    SideCar car;
    if (native.empty() || !readSideCar(native, car))
        return {};
    const std::string* v = valueOf(car, "FileVersion");
    return v ? *v : std::string();
}

} // namespace win

DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    std::string block;
    if (!blockOf(path, block))
        return 0;
    // The exact size GetFileVersionInfoA needs. A success is at least the header's 68 bytes, so 0
    // can only mean failure.
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data)
{
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string block;
    if (!blockOf(path, block))
        return FALSE;
    // The block is rebuilt here, so a version file that grew since the size query ends in this
    // error, with nothing copied.
    if (size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (!block || !subBlock || !buffer || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *buffer = nullptr;
    *length = 0;
    const auto* header = static_cast<const BlockHeader*>(block);
    // The magic is tested before other header fields are used, which turns away memory that
    // GetFileVersionInfoA did not fill.
    if (header->magic != kBlockMagic || header->totalSize < sizeof(BlockHeader)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::string query = subBlock;
    for (char& c : query)
        if (c == '/')
            c = '\\';
    // Trailing separators are dropped, but a lone one stays, since it asks for the fixed part.
    while (query.size() > 1 && query.back() == '\\')
        query.pop_back();
    if (query.empty() || query == "\\")
        return found(buffer, length, &header->fixed, sizeof(VS_FIXEDFILEINFO));
    // The answer is four bytes, with the language in the low word and the code page in the high
    // word.
    if (sameNoCase(query, "\\VarFileInfo\\Translation"))
        return found(buffer, length, &header->translation, sizeof(DWORD));

    static constexpr std::string_view kStrings = "\\StringFileInfo\\";
    // Eight hex digits, a separator and at least one character of key must follow the prefix. The
    // length test comes first so that the index after it stays inside the query.
    if (query.size() > kStrings.size() + 9 && sameNoCase(std::string_view(query).substr(0, kStrings.size()), kStrings) &&
        query[kStrings.size() + 8] == '\\') {
        char expected[9];
        // Language first, as in the text form: 0x04B00419 prints as "041904b0". A query for
        // another language or code page finds nothing.
        std::snprintf(expected, sizeof expected, "%04x%04x", header->translation & 0xFFFF, header->translation >> 16);
        std::string_view lang = std::string_view(query).substr(kStrings.size(), 8);
        std::string_view key = std::string_view(query).substr(kStrings.size() + 9);
        if (sameNoCase(lang, expected)) {
            const char* p = static_cast<const char*>(block) + sizeof(BlockHeader);
            const char* end = static_cast<const char*>(block) + header->totalSize;
            // Walks the pairs in order, bounded by both the count and the end of the block, and
            // gives up at a string that has no terminator before that end.
            for (DWORD i = 0; i < header->count && p < end; ++i) {
                const char* keyEnd = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
                if (!keyEnd)
                    break;
                const char* value = keyEnd + 1;
                const char* valueEnd =
                    value < end ? static_cast<const char*>(std::memchr(value, '\0', static_cast<std::size_t>(end - value)))
                                : nullptr;
                if (!valueEnd)
                    break;
                if (sameNoCase(std::string_view(p, static_cast<std::size_t>(keyEnd - p)), key))
                    return found(buffer, length, value, static_cast<UINT>(valueEnd - value + 1));
                p = valueEnd + 1;
            }
        }
    }
    // Reached for an unknown path, another translation or a key that is not there; the outputs are
    // still null and 0.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}
