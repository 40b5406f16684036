// Bit array operations.
#include <orvane/bitarray.h>

#include <bit>

namespace {
// Rounds up to whole 64-bit words: 64 bits take one word, 65 take two and 0 take none.
std::size_t WordsFor(int n) { return static_cast<std::size_t>((n + 63) / 64); }
}  // namespace

// A size of 70 keeps the low 6 bits of the last word. A multiple of 64 is skipped, because its
// mask would come out as 0 and wipe a full word.
void BitArray::TrimTail() {
    // Keep the bits beyond the size zero so that comparisons and counts stay exact.
    if (numBits % 64 != 0 && !bits.empty()) bits.back() &= (std::uint64_t{1} << (numBits % 64)) - 1;
}

void BitArray::SetSize(int n, int save) {
    if (n < 0) n = 0;
    if (!save) bits.assign(WordsFor(n), 0);
    else bits.resize(WordsFor(n), 0);
    numBits = n;
    // Shrinking from 100 to 70 keeps both words, so bits 70 to 99 must be cleared here or a later
    // growth would expose them; numBits has to be set first.
    TrimTail();
}

void BitArray::Set(int i) {
    if (i >= 0 && i < numBits) bits[static_cast<std::size_t>(i >> 6)] |= std::uint64_t{1} << (i & 63);
}

void BitArray::Clear(int i) {
    if (i >= 0 && i < numBits) bits[static_cast<std::size_t>(i >> 6)] &= ~(std::uint64_t{1} << (i & 63));
}

void BitArray::ClearAll() {
    for (auto& w : bits) w = 0;
}

void BitArray::SetAll() {
    for (auto& w : bits) w = ~std::uint64_t{0};
    TrimTail();
}

int BitArray::NumberSet() const {
    int n = 0;
    for (auto w : bits) n += std::popcount(w);
    return n;
}

bool BitArray::AnyBitSet() const {
    for (auto w : bits)
        if (w) return true;
    return false;
}

void BitArray::Invert() {
    for (auto& w : bits) w = ~w;
    TrimTail();
}

void BitArray::Shift(int n) {
    if (n == 0 || numBits == 0) return;
    // Filling a separate array keeps moved bits from being read again. With n = 3, bit 5 goes to
    // bit 8; bits pushed past either end are lost.
    BitArray r(numBits);
    for (int i = 0; i < numBits; ++i) {
        const int j = i + n;
        if ((*this)[i] && j >= 0 && j < numBits) r.Set(j);
    }
    bits.swap(r.bits);
}

BitArray& BitArray::operator&=(const BitArray& b) {
    if (b.numBits > numBits) SetSize(b.numBits, 1);
    // Words that b lacks count as zero, so a shorter b clears the rest.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] &= i < b.bits.size() ? b.bits[i] : 0;
    return *this;
}

BitArray& BitArray::operator|=(const BitArray& b) {
    if (b.numBits > numBits) SetSize(b.numBits, 1);
    for (std::size_t i = 0; i < b.bits.size(); ++i) bits[i] |= b.bits[i];
    return *this;
}

BitArray& BitArray::operator^=(const BitArray& b) {
    if (b.numBits > numBits) SetSize(b.numBits, 1);
    for (std::size_t i = 0; i < b.bits.size(); ++i) bits[i] ^= b.bits[i];
    return *this;
}

std::vector<std::uint8_t> BitArray::ToBytes() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>((numBits + 7) / 8), 0);
    // Bit i lands in byte i / 8 at position i % 8 whatever the host's byte order, so bit 9 is bit
    // 1 of byte 1.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(bits[i / 8] >> ((i % 8) * 8));
    return out;
}

void BitArray::FromBytes(int n, const std::uint8_t* data, std::size_t size) {
    SetSize(n);
    const std::size_t nbytes = static_cast<std::size_t>((numBits + 7) / 8);
    for (std::size_t i = 0; i < nbytes && i < size && data; ++i)
        bits[i / 8] |= static_cast<std::uint64_t>(data[i]) << ((i % 8) * 8);
    TrimTail();
}
