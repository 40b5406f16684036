// Chunks in memory: what an object's Save writes (with wide strings) and a loader over such chunks, so that an
// object's chunk layout can be checked and damaged chunks fed to its Load.
#pragma once

#include <orvane/iosave.h>
#include <orvane/ref.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chunktest {

struct Chunk {
    USHORT id = 0;
    std::vector<std::uint8_t> data;
    std::vector<Chunk> children;
};

std::vector<Chunk> SaveChunks(ReferenceMaker* obj);
IOResult LoadChunks(ReferenceMaker* obj, const std::vector<Chunk>& chunks);
// A leaf chunk holding a value's bytes, or a wide string as the loader reads it.
template <class T>
Chunk DataChunk(USHORT id, const T& v)
{
    Chunk c;
    c.id = id;
    c.data.resize(sizeof(T));
    std::memcpy(c.data.data(), &v, sizeof(T));
    return c;
}
Chunk StringChunk(USHORT id, const std::wstring& s);

}  // namespace chunktest
