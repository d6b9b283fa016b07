// Archives from anywhere: a stream of tagged objects read by class tag without harm. One class of
// this program nests objects in vectors and carries texts, as the model records do.
#include "modelspace_mfc/persist/atlpersist.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Node : IPersistence {
    std::vector<std::unique_ptr<IPersistence>> kids;
    CString name;
    std::uint64_t id = 0;
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject() { return new Node; }
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override
    {
        DWORD n = 0;
        if (!ar.ReadCount(&n))
            return;
        kids.reserve(n);
        for (DWORD i = 0; i < n && !ar.Failed(); ++i)
            kids.push_back(ar.ReadObject());
        ar.ReadValue(id) && ar.ReadString(name);
    }
};
CRTFactory Node::sm_rtf{"CFuzzNode", 2, &Node::FactoryObject};
const bool registered = (RegisterFactory(Node::sm_rtf), true);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CMemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
    CArchPersist ar(&file, CArchPersist::load);
    CString text;
    while (!ar.Failed() && file.Remaining()) {
        ar.ReadObject();
        ar.ReadString(text);
    }
    return 0;
}
