// LZO1X-1 through the LZO library. The work area has the size the library asks for on this
// platform (LZO1X_1_MEM_COMPRESS: 128 KiB with 64-bit pointers), never a fixed size.
#include "runtime/lzocompressor.h"

#include <lzo/lzo1x.h>

#include <mutex>
#include <new>

namespace lzo_compressor {

namespace {

// lzo_init checks that the library was built with the sizes of the types this program expects.
bool libraryReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = lzo_init() == LZO_E_OK; });
    return ready;
}

} // namespace

struct CZip::WorkArea {
    // lzo_align_t gives the alignment the compressor needs.
    lzo_align_t words[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)];
};

CZip::CZip()
{
    if (libraryReady())
        m_work.reset(new (std::nothrow) WorkArea);
}

CZip::~CZip() = default;

unsigned CZip::Compress(unsigned char* dst, unsigned& dstLen, const unsigned char* src, unsigned srcLen)
{
    dstLen = kError;
    if (!m_work || !dst || (!src && srcLen != 0))
        return dstLen;
    static const unsigned char none = 0;
    lzo_uint out = 0;
    if (lzo1x_1_compress(src ? src : &none, srcLen, dst, &out, m_work->words) == LZO_E_OK && out < kError)
        dstLen = static_cast<unsigned>(out);
    return dstLen;
}

unsigned CZip::Uncompress(unsigned char* dst, unsigned& dstLen, const unsigned char* src, unsigned srcLen)
{
    const unsigned room = dstLen;
    dstLen = kError;
    if (!libraryReady() || !dst || !src || srcLen == 0)
        return dstLen;
    lzo_uint out = room;
    if (lzo1x_decompress_safe(src, srcLen, dst, &out, nullptr) == LZO_E_OK && out <= room)
        dstLen = static_cast<unsigned>(out);
    return dstLen;
}

} // namespace lzo_compressor
