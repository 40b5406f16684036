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

private:
    void TrimTail();
    int numBits = 0;
    std::vector<std::uint64_t> bits;
};
