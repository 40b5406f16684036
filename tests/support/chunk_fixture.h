// Chunks in memory: what an object's Save writes (with wide strings) and a loader over such chunks, so that an
// object's chunk layout can be checked and damaged chunks fed to its Load. SaveChunks also expects the object to
// close every chunk it opened.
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

    // The first child with the id, or null.
    const Chunk* Find(USHORT cid) const;
    Chunk* Find(USHORT cid);
    // The value of type T at `offset` in the data (a zero value when the data is too short).
    template <class T>
    T As(size_t offset = 0) const
    {
        T v{};
        if (offset + sizeof(T) <= data.size())
            std::memcpy(&v, data.data() + offset, sizeof(T));
        return v;
    }
    // Replaces the data by a value's bytes.
    template <class T>
    void Set(const T& v)
    {
        data.resize(sizeof(T));
        std::memcpy(data.data(), &v, sizeof(T));
    }
};

// Saves an object's chunks into a tree; `result`, when given, receives its Save's result.
std::vector<Chunk> SaveChunks(ReferenceMaker* obj, IOResult* result = nullptr);
// Loads an object from a tree of chunks; answers its Load's result.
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
