// Runs the host's motion-file reader (BVH, glTF 2.0, Collada by content) on arbitrary bytes, with the default
// options and, for bytes that read, again with every animation baked as a layer and meshes left out.
#include <orvane/importer.h>

#include <cstddef>
#include <cstdint>

namespace {

// Every parent index points at an earlier bone.
void CheckParents(const OrvaneSDK::MotionData& motion)
{
    for (std::size_t i = 0; i < motion.bones.size(); ++i)
        if (motion.bones[i].parent >= static_cast<int>(i))
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OrvaneSDK::MotionData motion;
    std::wstring error;
    if (OrvaneSDK::ParseMotion(data, size, motion, &error)) {
        CheckParents(motion);
        OrvaneSDK::MotionReadOptions layered;
        layered.skin = false;
        layered.bakeAnimationLayers = true;
        layered.fileName = L"fuzz.zorvex";
        if (OrvaneSDK::ParseMotion(data, size, motion, &error, layered))
            CheckParents(motion);
    }
    return 0;
}
