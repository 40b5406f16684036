// Runs the host's motion-file reader (BVH, glTF 2.0, Collada by content) on arbitrary bytes.
#include <orvane/importer.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OrvaneSDK::MotionData motion;
    std::wstring error;
    if (OrvaneSDK::ParseMotion(data, size, motion, &error)) {
        // Every parent index points at an earlier bone.
        for (std::size_t i = 0; i < motion.bones.size(); ++i)
            if (motion.bones[i].parent >= static_cast<int>(i))
                __builtin_trap();
    }
    return 0;
}
