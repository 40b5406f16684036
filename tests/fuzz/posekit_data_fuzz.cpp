// libFuzzer target: the pose-kit readers (".pkit" files and the clipboard share one reader, and the paste path reads
// the clipboard) must refuse or append any bytes without crashing, reading outside the buffer or hanging; refused
// bytes leave the kit as it was.
#include "extra/fileio.h"
#include "poses/posekit.h"

#include <orvane/core.h>
#include <orvane/hold.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static PoseKit* kit = [] {
        auto* k = new PoseKit(FALSE);
        GetCOREInterface()->CreateObjectNode(k);
        return k;
    }();
    const std::vector<BYTE> bytes(data, data + size);
    kit->DeleteAllPoses();
    if (!kit->AddPosesFromData(bytes, false) && kit->NumPoses() != 0)
        std::abort();
    // Walk what was read, as the manager's view and a save would.
    std::vector<BYTE> out;
    kit->BuildPoseKitData(out, nullptr);
    kit->DeleteAllPoses();
    if (PutClipboardBytes(bytes) && !kit->Paste() && kit->NumPoses() != 0)
        std::abort();
    kit->DeleteAllPoses();
    theHold.ClearUndoBuffer();
    return 0;
}
