// libFuzzer target: reading a rig template must refuse or apply any bytes without crashing, reading outside the
// buffer or hanging; a refused buffer leaves the rig as it was.
#include "rig/rigsystem.h"

#include <orvane/core.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static RigSystem* rig = [] {
        auto* r = new RigSystem(FALSE);
        GetCOREInterface()->CreateObjectNode(r);
        return r;
    }();
    const std::vector<BYTE> bytes(data, data + size);
    const size_t before = rig->points.size();
    if (!rig->ReadRigTemplate(bytes) && rig->points.size() != before)
        std::abort();
    return 0;
}
