// Growable array of bits of the host.
// Indices outside 0..GetSize()-1 are ignored by the setters and read as 0. Bitwise operators between arrays of
// different sizes give an array of the larger size, the missing bits counting as 0.
#pragma once

#include <cstdint>
#include <vector>

class BitArray {
public:
    // Reference to one bit, so that ba[i] = 1 works.
    class BitRef {
    public:
        BitRef(BitArray& a, int i) : arr(a), idx(i) {}
        operator int() const { return static_cast<const BitArray&>(arr)[idx]; }
        BitRef& operator=(int v) { arr.Set(idx, v != 0); return *this; }
        BitRef& operator=(const BitRef& o) { return *this = static_cast<int>(o); }

    private:
        BitArray& arr;
        int idx;
    };

    BitArray() = default;
    explicit BitArray(int n) { SetSize(n); }

    int GetSize() const { return numBits; }
    // Resizes to n bits (n < 0 counts as 0). With save the bits that stay keep their values, otherwise all bits are
    // cleared; new bits are 0.
    void SetSize(int n, int save = 0);

    void Set(int i);
    void Set(int i, bool value) { value ? Set(i) : Clear(i); }
    void Clear(int i);
    void ClearAll();
    void SetAll();
    int operator[](int i) const {
        return (i >= 0 && i < numBits) ? static_cast<int>((bits[i >> 6] >> (i & 63)) & 1u) : 0;
    }
    BitRef operator[](int i) { return BitRef(*this, i); }

    int NumberSet() const;
    bool AnyBitSet() const;
    bool IsEmpty() const { return !AnyBitSet(); }
    // Flips every bit.
    void Invert();
    // Moves bits by n places toward higher indices (negative n: toward lower); bits shifted out are lost.
    void Shift(int n);

    BitArray operator~() const { BitArray r(*this); r.Invert(); return r; }
    BitArray& operator&=(const BitArray& b);
    BitArray& operator|=(const BitArray& b);
    BitArray& operator^=(const BitArray& b);
    BitArray operator&(const BitArray& b) const { BitArray r(*this); return r &= b; }
    BitArray operator|(const BitArray& b) const { BitArray r(*this); return r |= b; }
    BitArray operator^(const BitArray& b) const { BitArray r(*this); return r ^= b; }
    // Equal when the sizes and every bit match.
    bool operator==(const BitArray& b) const { return numBits == b.numBits && bits == b.bits; }
    bool operator!=(const BitArray& b) const { return !(*this == b); }

    // The bits packed little-endian, 8 per byte (bit i is bit i % 8 of byte i / 8), for saving.
    std::vector<std::uint8_t> ToBytes() const;
    // Restores from ToBytes output for n bits (missing bytes read as 0).
    void FromBytes(int n, const std::uint8_t* data, std::size_t size);

    // Writes the array into the current chunk of a scene file (the host's ISave): the bit count as a little-endian
    // int32, then ToBytes. Answers the saver's result code (IO_OK when all was written).
    template <class Saver>
    auto Save(Saver* isave) const -> decltype(isave->Write(nullptr, 0u, nullptr)) {
        using Result = decltype(isave->Write(nullptr, 0u, nullptr));
        std::vector<std::uint8_t> out = ToBytes();
        const std::uint32_t n = static_cast<std::uint32_t>(numBits);
        out.insert(out.begin(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
        std::uint32_t written = 0;
        const Result r = isave->Write(out.data(), static_cast<std::uint32_t>(out.size()), &written);
        if (r != Result(0)) return r;
        return written == out.size() ? Result(0) : Result(2);  // IO_OK, IO_ERROR
    }
    // Reads what Save wrote from the current chunk of a scene file (the host's ILoad). A count that is negative or
    // larger than the chunk can hold is refused with IO_ERROR and leaves the array unchanged.
    template <class Loader>
    auto Load(Loader* iload) -> decltype(iload->Read(nullptr, 0u, nullptr)) {
        using Result = decltype(iload->Read(nullptr, 0u, nullptr));
        std::uint8_t head[4] = {0, 0, 0, 0};
        std::uint32_t got = 0;
        Result r = iload->Read(head, 4u, &got);
        if (r != Result(0)) return r;
        if (got != 4) return Result(2);
        const std::int32_t n = static_cast<std::int32_t>(static_cast<std::uint32_t>(head[0]) |
                                                         (static_cast<std::uint32_t>(head[1]) << 8) |
                                                         (static_cast<std::uint32_t>(head[2]) << 16) |
                                                         (static_cast<std::uint32_t>(head[3]) << 24));
        const std::uint64_t nbytes = n < 0 ? 0 : (static_cast<std::uint64_t>(n) + 7) / 8;
        if (n < 0 || nbytes + 4 > static_cast<std::uint64_t>(iload->CurChunkLength())) return Result(2);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(nbytes));
        got = 0;
        if (nbytes) {
            r = iload->Read(data.data(), static_cast<std::uint32_t>(nbytes), &got);
            if (r != Result(0)) return r;
            if (got != nbytes) return Result(2);
        }
        FromBytes(n, data.data(), data.size());
        return Result(0);
    }

private:
    void TrimTail();
    int numBits = 0;
    std::vector<std::uint64_t> bits;
};
