// Scene files as bytes, for tests that craft damaged files: the object table (class and reference list of each
// object, by object number), a link changed in place, and a fresh checksum so that the change gets past the
// checksum to the check under test. Reads the layout that orvane/scenefile.h writes; header only.
#pragma once

#include <orvane/ids.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace scenebytes {

using Bytes = std::vector<std::uint8_t>;

// One object record of the file.
struct ObjectRecord {
    SClass_ID superClass = 0;
    Class_ID classID;
    size_t refsAt = 0;  // offset of the first entry of its reference list
    int refCount = 0;
};

inline std::uint32_t U32(const Bytes& b, size_t at)
{
    std::uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

// CRC-32 (IEEE) of n bytes, bit by bit.
inline std::uint32_t Crc32(const std::uint8_t* p, size_t n)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// Stores the checksum of the body in the header.
inline void Reseal(Bytes& b)
{
    const std::uint32_t c = Crc32(b.data() + 32, b.size() - 32);
    std::memcpy(b.data() + 24, &c, 4);
}

// The object table in object-number order (empty when the bytes are not a scene with one).
inline std::vector<ObjectRecord> Objects(const Bytes& b)
{
    constexpr std::uint32_t kContainer = 0x80000000u;
    std::vector<ObjectRecord> out;
    auto chunk = [&b](size_t at, std::uint16_t& id, size_t& length) {
        if (at + 6 > b.size())
            return false;
        std::memcpy(&id, b.data() + at, 2);
        length = U32(b, at + 2) & ~kContainer;
        return at + 6 + length <= b.size();
    };
    std::uint16_t id = 0;
    size_t length = 0;
    if (!chunk(32, id, length) || id != 0x0100)
        return out;
    const size_t end = 32 + 6 + length;
    for (size_t at = 32 + 6; at < end;) {
        size_t objectLength = 0;
        if (!chunk(at, id, objectLength))
            break;
        ObjectRecord rec;
        const size_t objectEnd = at + 6 + objectLength;
        for (size_t part = at + 6; part < objectEnd;) {
            size_t partLength = 0;
            if (!chunk(part, id, partLength))
                break;
            if (id == 0x0111) {
                rec.superClass = U32(b, part + 6);
                rec.classID = Class_ID(U32(b, part + 10), U32(b, part + 14));
            } else if (id == 0x0112) {
                rec.refCount = static_cast<int>(U32(b, part + 6));
                rec.refsAt = part + 10;
            }
            part += 6 + partLength;
        }
        out.push_back(rec);
        at = objectEnd;
    }
    return out;
}

// The number of the nth object of the class, or -1.
inline int FindObject(const std::vector<ObjectRecord>& objects, SClass_ID superClass, const Class_ID& classID,
                      int nth = 0)
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].superClass == superClass && objects[i].classID == classID && nth-- == 0)
            return static_cast<int>(i);
    return -1;
}

// Points reference k of the object at object number `to` (-1 for none); false when it has no reference k.
inline bool SetLink(Bytes& b, const ObjectRecord& object, int k, int to)
{
    if (k < 0 || k >= object.refCount)
        return false;
    const std::int32_t v = to;
    std::memcpy(b.data() + object.refsAt + 4 * static_cast<size_t>(k), &v, 4);
    return true;
}

}  // namespace scenebytes
