// Reading FlatBuffers data that came from outside (a file, the clipboard): the root of a buffer only after the
// whole buffer has passed the FlatBuffers verifier, so that damaged or foreign bytes are refused instead of read.
#pragma once

#include <orvane/base.h>

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Veltrik {

// The root table of type Root of the buffer, or null when the bytes are no valid buffer of that root type (too
// short, offsets out of range, misaligned or cyclic data, strings without their terminator ...), or too large for a
// buffer (the verifier takes fewer than FLATBUFFERS_MAX_BUFFER_SIZE bytes and stops the program otherwise). The
// buffer has no file identifier and no size prefix.
//
// The verifier counts the tables it visits and stops at a limit, which bounds its work on a buffer whose tables are
// shared many times over. Every table a writer makes takes at least four bytes of its own, so a written buffer
// holds at most size / 4 tables: the limit grows with the buffer (a template of a million guide points is a million
// tables), and the work stays bounded by the size.
inline std::size_t VerifierTableLimit(std::size_t size, std::size_t least = 1000000)
{
    return std::max(least, size / 4 + 1);
}

template <class Root>
const Root* VerifiedRoot(const BYTE* data, std::size_t size)
{
    if (!data || size < sizeof(flatbuffers::uoffset_t) || size >= FLATBUFFERS_MAX_BUFFER_SIZE)
        return nullptr;
    flatbuffers::Verifier verifier(data, size, 64, static_cast<flatbuffers::uoffset_t>(VerifierTableLimit(size)));
    if (!verifier.VerifyBuffer<Root>(nullptr))
        return nullptr;
    return flatbuffers::GetRoot<Root>(data);
}

template <class Root>
const Root* VerifiedRoot(const std::vector<BYTE>& bytes)
{
    return VerifiedRoot<Root>(bytes.data(), bytes.size());
}

}  // namespace Veltrik
