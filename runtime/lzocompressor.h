#pragma once
// Compression of byte buffers with LZO1X-1, as the data servers exchange their packets. The
// output is the bare LZO1X stream: no header, length or checksum.
#include "runtime/devruntime_api.h"

#include <memory>

namespace lzo_compressor {

class DEVRUNTIME_API CZip {
public:
    // The error length of Compress and Uncompress.
    static constexpr unsigned kError = 0xFFFFFFFFu;

    // Checks the LZO library once per process and allocates the work area of the compressor.
    CZip();
    ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    // Compresses `srcLen` bytes of `src` into `dst` and sets `dstLen` to the compressed length,
    // or to kError on any error (null buffers, no work area, a library error). Answers dstLen.
    // `dst` must have room for the worst case: srcLen + srcLen / 16 + 64 + 3 bytes.
    // One object must not compress on two threads at once (the work area is shared by calls).
    unsigned Compress(unsigned char* dst, unsigned& dstLen, const unsigned char* src, unsigned srcLen);

    // Decompresses the LZO1X stream of `srcLen` bytes into `dst`. On entry `dstLen` is the room in
    // `dst`; nothing is written beyond it. Sets `dstLen` to the decompressed length, or to kError
    // on any error (corrupt or truncated input, bytes left after the end of the stream, output
    // longer than the room, null buffers). Answers dstLen. Uses no work area: any thread may call.
    unsigned Uncompress(unsigned char* dst, unsigned& dstLen, const unsigned char* src, unsigned srcLen);

private:
    struct WorkArea;
    std::unique_ptr<WorkArea> m_work;
};

} // namespace lzo_compressor
