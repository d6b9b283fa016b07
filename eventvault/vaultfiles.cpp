#include "eventvault/vaultfiles_p.h"

#include "eventvault/recordfile.h"
#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/pathsfile.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace eventvault::detail {

namespace {

std::filesystem::path nativePath(const char* path)
{
    return std::filesystem::path(win::toNativePath(cp1251::toUtf8(path ? path : "")));
}

} // namespace

CString hexTime(LONGLONG time)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(time));
    return CString(buffer);
}

bool parseHexTime(const std::string& text, LONGLONG& time)
{
    if (text.empty() || text.size() > 16)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    time = static_cast<LONGLONG>(value);
    return true;
}

bool folderExists(const char* path)
{
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const char* path)
{
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileSize(const char* path, ULONGLONG& size)
{
    std::error_code ec;
    const auto native = nativePath(path);
    if (native.empty())
        return false;
    const auto s = std::filesystem::file_size(native, ec);
    if (ec)
        return false;
    size = s;
    return true;
}

bool removeFile(const char* path)
{
    if (DeleteFileA(path))
        return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool moveAside(const char* path, const char* asideFolder, const char* reason)
{
    if (!fileExists(path))
        return true;
    std::error_code ec;
    std::filesystem::create_directories(nativePath(asideFolder), ec);
    const std::filesystem::path source = nativePath(path);
    const std::string name = source.filename().string();
    const std::filesystem::path folder = nativePath(asideFolder);
    std::filesystem::path target = folder / name;
    for (int n = 1; std::filesystem::exists(target, ec) && n < 10000; ++n)
        target = folder / (name + "." + std::to_string(n));
    std::filesystem::rename(source, target, ec);
    if (ec) {
        ReportUlvoError(path, (CString(reason) + " (не удалось отложить файл)").GetString(), 3);
        return false;
    }
    ReportUlvoError(path, (CString(reason) + ": файл отложен в " + asideFolder).GetString(), 3);
    return true;
}

int readWholeFile(const char* path, ULONGLONG maxBytes, std::vector<char>& bytes, const char* what)
{
    bytes.clear();
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return 0;
        ReportApiError(error, path, "OpenFile", 3);
        return -1;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(h, &high);
    const ULONGLONG size = ULONGLONG(high) << 32 | low;
    if (size > maxBytes) {
        CloseHandle(h);
        return -1;
    }
    bytes.resize(static_cast<std::size_t>(size));
    DWORD read = 0;
    const bool ok = size == 0 || (ReadFile(h, bytes.data(), DWORD(size), &read, nullptr) && read == size);
    if (!ok)
        ReportApiError(GetLastError(), path, what, 3);
    CloseHandle(h);
    if (!ok) {
        bytes.clear();
        return -1;
    }
    return 1;
}

bool writeWholeFile(const char* path, const void* data, std::size_t size, const char* what)
{
    CFileAsArrayRecords_AccessWrite file;
    if (!file.OpenFile(path, 1))
        return false;
    if (size && !file.WriteBytes(data, DWORD(size))) {
        ReportApiError(GetLastError(), path, what, 3);
        return false;
    }
    return file.Commit();
}

std::vector<std::string> listFiles(const char* folder, const char* suffix)
{
    std::vector<std::string> names;
    std::error_code ec;
    const std::string tail = suffix ? suffix : "";
    for (std::filesystem::directory_iterator it(nativePath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void removeTemporaryFiles(const char* folder)
{
    const std::filesystem::path base = nativePath(folder);
    for (const std::string& name : listFiles(folder, "~")) {
        std::error_code ec;
        std::filesystem::remove(base / name, ec);
    }
}

CTimeUlvoRange unite(const CTimeUlvoRange& a, const CTimeUlvoRange& b)
{
    CTimeUlvoRange r = a;
    if (b.m_Begin.m_Ticks && (!r.m_Begin.m_Ticks || b.m_Begin.m_Ticks < r.m_Begin.m_Ticks))
        r.m_Begin = b.m_Begin;
    if (b.m_End.m_Ticks && (!r.m_End.m_Ticks || b.m_End.m_Ticks > r.m_End.m_Ticks))
        r.m_End = b.m_End;
    return r;
}

} // namespace eventvault::detail
