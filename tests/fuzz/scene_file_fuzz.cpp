// libFuzzer target: the scene loader must refuse or accept any bytes without crashing, leaking or running away.
// The plug-in's classes are registered, so files may hold any of its objects. What loads is evaluated (every node's
// transform and world state at a few times) and saved again, which must succeed; then the scene is reset.
// The harness writes the body length and checksum of the header itself, so that the fuzzer reaches the chunk and
// object parsers instead of failing on the checksum.
#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/node.h>

#include <veltrik.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint32_t Crc32(const std::uint8_t* data, size_t size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutU32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

void Evaluate(INode* node, TimeValue t, int depth)
{
    if (!node || depth > 256)
        return;
    node->GetNodeTM(t);
    node->EvalWorldState(t);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        Evaluate(node->GetChildNode(i), t, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // No Qt application: loading, evaluating and saving need no windows (and Qt's offscreen screen is never freed,
    // which the leak check at exit would report).
    LibInit();
    LibInitialize();
    std::vector<ClassDesc*> descs;
    for (int i = 0; i < LibNumberClasses(); ++i)
        descs.push_back(LibClassDesc(i));
    OrvaneSDK::RegisterPluginClasses(descs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= 32) {
        const std::uint64_t body = bytes.size() - 32;
        PutU32(bytes, 16, static_cast<std::uint32_t>(body));
        PutU32(bytes, 20, static_cast<std::uint32_t>(body >> 32));
        PutU32(bytes, 24, Crc32(bytes.data() + 32, body));
    }
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    if (ip->LoadSceneFromBytes(bytes)) {
        for (TimeValue t : {0, 2400, 4800})
            Evaluate(ip->GetRootNode(), t, 0);
        std::vector<std::uint8_t> again;
        MSTR why;
        if (!ip->SaveSceneToBytes(again, &why))
            std::abort();  // what loaded must save
    }
    ip->ResetScene();
    return 0;
}
