// libFuzzer target: the scene loader must refuse or accept any bytes without crashing, leaking or running away.
// The plug-in's classes are registered, so files may hold any of its objects. What loads is evaluated (every node's
// transform, world state and tracks at a few times) and saved again, which must succeed; then the scene is reset.
// The harness writes the body length and checksum of the header itself, so that the fuzzer reaches the chunk and
// object parsers instead of failing on the checksum.
#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/control.h>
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

// Reads every controller of the track tree below anim into a value of the size its kind gives, so that a
// sub-controller of another kind than its owner reads shows up where the owner evaluates it.
void EvaluateTracks(Animatable* anim, TimeValue t, int depth)
{
    if (!anim || depth > 64)
        return;
    if (auto* c = dynamic_cast<Control*>(anim)) {
        Interval valid = FOREVER;
        switch (c->SuperClassID()) {
        case CTRL_FLOAT_CLASS_ID: {
            float v = 0.0f;
            c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
            break;
        }
        case CTRL_POINT3_CLASS_ID:
        case CTRL_POSITION_CLASS_ID: {
            Point3 v;
            c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
            break;
        }
        case CTRL_ROTATION_CLASS_ID: {
            Quat v;
            c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
            break;
        }
        case CTRL_SCALE_CLASS_ID: {
            ScaleValue v;
            c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
            break;
        }
        case CTRL_MATRIX3_CLASS_ID: {
            Matrix3 v;
            c->GetValue(t, &v, valid, CTRL_RELATIVE);
            break;
        }
        default:
            break;
        }
    }
    for (int i = 0; i < anim->NumSubs(); ++i)
        EvaluateTracks(anim->SubAnim(i), t, depth + 1);
}

void Evaluate(INode* node, TimeValue t, int depth)
{
    if (!node || depth > 256)
        return;
    node->GetNodeTM(t);
    node->EvalWorldState(t);
    EvaluateTracks(node, t, 0);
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
