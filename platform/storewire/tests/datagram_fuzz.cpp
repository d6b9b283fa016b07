// The datagram reader and the reassembly of answers on arbitrary bytes: a datagram the reader
// takes has exactly the payload its header says, within 1200 bytes; fragments never grow the
// reassembly past its bounds; an answer put together is read back only when its count fits its
// bytes, and then holds exactly that many events. No vector is left behind.
#include "platform/storewire/datagram_p.h"

#include "runtime/events/vectorregistry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = [] {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
        return true;
    }();
    (void)installed;
    static storewire::Reassembly reassembly;
    storewire::Datagram d;
    const storewire::Drop drop = storewire::readDatagram(data, size, d);
    if (drop == storewire::Drop::None) {
        if (size > storewire::kMaxDatagram || d.size + storewire::kHeader != size || d.payload != data + storewire::kHeader)
            std::abort();
        if (d.header.kind == storewire::KindGetSegmentAnswer) {
            std::string whole;
            std::uint64_t dropped = 0;
            if (reassembly.add(data[size - 1] & 3, d, whole, dropped)) {
                if (whole.size() > storewire::kMaxAnswerBytes)
                    std::abort();
                Root::CGetSegmentAnswer* a =
                    storewire::readAnswer(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
                if (a && (a->m_Count * 14 + 80 != whole.size() || (a->m_Count && a->m_Train.Newest()->Count() != a->m_Count)))
                    std::abort();
                Root::Free(a);
            }
            if (reassembly.size() > storewire::Reassembly::kTotal)
                std::abort();
        } else if (d.size != storewire::recordSize(d.header.kind)) {
            std::abort();
        }
    }
    // The bytes as a whole answer too.
    Root::CGetSegmentAnswer* a = storewire::readAnswer(data, size);
    if (a && a->m_Count * 14 + 80 != size)
        std::abort();
    Root::Free(a);
    if (runtime::registeredVectorCount() != 0)
        std::abort();
    return 0;
}
