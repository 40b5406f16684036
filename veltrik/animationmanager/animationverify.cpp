// The check of an animation buffer before anything reads it (VerifyAnimationData).
//
// Only this file instantiates the schema's table checks, so the build gives it inlining limits of its own
// (CMakeLists.txt): the checks of a key table (a table start and a field test per field, for every key of every
// track) are then inlined into the checks of the track tables instead of being called per field. What is accepted
// is the generated verifier's answer, unchanged.
#include "animationmanager/animationmanager.h"

#include "schemas/animationdata_generated.h"

namespace Veltrik {

bool VerifyAnimationData(const BYTE* data, size_t size)
{
    if (size == 0)
        return true;
    // The verifier takes buffers smaller than FLATBUFFERS_MAX_BUFFER_SIZE and stops the program on any other.
    if (!data || size < 8 || size >= FLATBUFFERS_MAX_BUFFER_SIZE)
        return false;
    // The nesting of tracks is bounded well above any rig; the table count bounds the work on hostile input.
    flatbuffers::Verifier v(data, size, 128, 100000000);
    return v.VerifyBuffer<AnimFormat::AnimationDataRoot>(nullptr);
}

}  // namespace Veltrik
