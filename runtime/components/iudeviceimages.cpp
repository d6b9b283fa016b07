// The image lists of device icons that tools show beside device names.
#include "platform/ui/imagelist.h"
#include "platform/win/errors.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/gid.h"
#include "runtime/components/iudevice.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"

#include <cstring>
#include <mutex>

namespace {

using runtime::detail::cp1251;

constexpr auto kUnsupportedSize = cp1251(u8"Указанный тип картинок не поддерживается данной библиотекой");
constexpr COLORREF kTransparent = RGB(0, 128, 128);

std::mutex gImageLock;
HIMAGELIST gImages[2] = {};

// A registry text below the project's registry path, read without writing a default.
CString registryText(const char* name)
{
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    char buffer[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!reg.ReadBinary(name, buffer, size))
        return {};
    return CString(std::string(fieldText(buffer)));
}

} // namespace

HIMAGELIST IIUDeviceImp::GetIUDeviceImageList(ESizeIcon size)
{
    if (size != SizeIconSmall && size != SizeIconBig) {
        runtime::events::reportError(kUnsupportedSize.data(), nullptr, 3);
        return nullptr;
    }
    std::lock_guard guard(gImageLock);
    if (gImages[size])
        return gImages[size];
    const char* sizeName = size == SizeIconBig ? "Big" : "Small";
    const int width = size == SizeIconBig ? 32 : 16;

    CString folders[3] = {registryText("InstallPath"), registryText("DefaultPath"), CString()};
    if (const CRegInfoStation* info = CGID_UserUlvo::sm_pInfoThis)
        folders[2] = CString(std::string(fieldText(info->m_Path)));
    const char* sources[3] = {"Image0:", "Image1:", "Image2:"};
    for (int i = 0; i < 3; ++i) {
        if (folders[i].IsEmpty())
            continue;
        runtime::events::report(folders[i], sources[i], 3);
        CString file;
        file.Format("%s\\IUDeviceImageList_%s.bmp", folders[i].GetString(), sizeName);
        HIMAGELIST list = ImageList_LoadImageA(nullptr, file, width, 1, kTransparent, IMAGE_BITMAP,
                                               LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        if (list) {
            gImages[size] = list;
            return list;
        }
        runtime::events::reportApiError(::GetLastError(), file, nullptr, 3);
    }
    return nullptr;
}
