// The readers of identifier texts on arbitrary bytes: no crash, no read outside the text, and the
// text form of whatever was read reads back to the same identifier.
#include "runtime/records/gid.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at a zero byte when read as C text

    CGID_Categ categ;
    categ = text.c_str();
    CGID_Categ categBack;
    categBack = CString(categ).GetString();
    if (!(categBack == categ))
        std::abort();

    CGID_Par par;
    par = text.c_str();
    CString parText;
    CGID_Par parBack;
    parBack = par.String(parText).GetString();
    if (!(parBack == par) && !par.IsEmpty())
        std::abort();

    CGID_Input input;
    input = text.c_str();
    CString inputText;
    CGID_Input inputBack;
    inputBack = input.String(inputText).GetString();
    if (!(inputBack == input))
        std::abort();

    // The printers on raw words taken from the input.
    if (size >= 4) {
        std::uint32_t word;
        std::memcpy(&word, data, 4);
        CGID_IUDevice device;
        device.AsRef() = word;
        CGID_Location location;
        location.AsRef() = word;
        CString s;
        device.String(s);
        location.String(s);
        CGID_Input raw;
        raw.AsRef() = word;
        CGID_Input rawBack;
        rawBack = raw.String(s).GetString();
        if (!(rawBack == raw))
            std::abort();
    }
    return 0;
}
