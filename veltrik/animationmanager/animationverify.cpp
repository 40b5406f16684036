// The check of an animation buffer before anything reads it (VerifyAnimationData).
//
// Only this file instantiates the schema's table checks, so the build gives it inlining limits of its own
// (CMakeLists.txt): the checks of a key table (a table start and a field test per field, for every key of every
// track) are then inlined into the checks of the track tables instead of being called per field. What is accepted
// is the generated verifier's answer, unchanged.
#include "animationmanager/animationmanager.h"

#include "schemas/animationdata_generated.h"

#include <algorithm>

namespace Veltrik {

bool VerifyAnimationData(const BYTE* data, size_t size)
{
    if (size == 0)
        return true;
    // The verifier takes buffers smaller than FLATBUFFERS_MAX_BUFFER_SIZE and stops the program on any other.
    if (!data || size < 8 || size >= FLATBUFFERS_MAX_BUFFER_SIZE)
        return false;
    // Tracks nest as deep as a capture records them, with the few tables around a track; the table count bounds the
    // work on hostile input and grows with the buffer (every table a writer makes takes four bytes of its own).
    flatbuffers::Verifier v(data, size, kMaxAnimTrackDepth + 16,
                            static_cast<flatbuffers::uoffset_t>(std::max<size_t>(100000000, size / 4 + 1)));
    return v.VerifyBuffer<AnimFormat::AnimationDataRoot>(nullptr);
}

}  // namespace Veltrik
