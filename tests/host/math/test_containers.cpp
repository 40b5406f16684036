// Time intervals, bit arrays, tabs, boxes and colours.
#include "math_test_util.h"

#include <cstring>
#include <string>

using namespace mathtest;

// At 4800 ticks a second, a default frame of 160 ticks is 1/30 of a second, 1.5 s is 7200 ticks
// and 2400 ticks are 0.5 s. NEVER has both ends at TIME_NegInfinity, a form the intersection test
// relies on.
TEST(TimeAndIntervals, Constants) {
    EXPECT_EQ(TIME_TICKSPERSEC, 4800);
    EXPECT_EQ(TIME_DEFAULT_TICKSPERFRAME, 160);
    EXPECT_EQ(SecToTicks(1.5), 7200);
    EXPECT_DOUBLE_EQ(TicksToSec(2400), 0.5);
    EXPECT_TRUE(FOREVER.IsInfinite());
    EXPECT_TRUE(NEVER.Empty());
    EXPECT_TRUE(Interval().Empty());
    EXPECT_EQ(NEVER.Start(), TIME_NegInfinity);
    EXPECT_EQ(NEVER.End(), TIME_NegInfinity);
}

TEST(TimeAndIntervals, Intersection) {
    struct Case {
        Interval a, b, expected;
    };
    // Both ends of an interval belong to it: 0..100 and 100..200 share the single tick 100, while
    // 0..100 and 101..200 share none and give NEVER.
    const Case cases[] = {
        {FOREVER, Interval(0, 100), Interval(0, 100)},
        {Interval(0, 100), Interval(50, 200), Interval(50, 100)},
        {Interval(0, 100), Interval(100, 200), Interval(100, 100)},
        {Interval(0, 100), Interval(101, 200), NEVER},
        {NEVER, FOREVER, NEVER},
        {FOREVER, NEVER, NEVER},
        {Interval(TIME_NegInfinity, 10), Interval(-5, TIME_PosInfinity), Interval(-5, 10)},
        {Interval(5, 5), Interval(5, 5), Interval(5, 5)},
    };
    for (const Case& c : cases) {
        Interval r = c.a;
        r &= c.b;
        EXPECT_EQ(r, c.expected) << c.a.Start() << ".." << c.a.End() << " & " << c.b.Start() << ".." << c.b.End();
        EXPECT_EQ(c.a & c.b, c.expected);
        EXPECT_EQ(c.b & c.a, c.expected);
        // An empty result must take NEVER's exact ends. Taking the larger start and the smaller
        // end alone would leave 101..100 here.
        if (c.expected.Empty()) {
            EXPECT_EQ(r.Start(), TIME_NegInfinity);
            EXPECT_EQ(r.End(), TIME_NegInfinity);
        }
    }
    Interval iv(0, 160);
    EXPECT_TRUE(iv.InInterval(0));
    EXPECT_TRUE(iv.InInterval(160));
    EXPECT_FALSE(iv.InInterval(161));
    // NEVER starts and ends at TIME_NegInfinity, so a bare start <= t <= end test would wrongly
    // accept this time.
    EXPECT_FALSE(NEVER.InInterval(TIME_NegInfinity));
    EXPECT_TRUE(FOREVER.InInterval(iv));
    EXPECT_FALSE(iv.InInterval(FOREVER));
    iv.SetInfinite();
    EXPECT_EQ(iv, FOREVER);
    iv.SetEmpty();
    EXPECT_TRUE(iv.Empty());
    // Adding a time to an empty interval makes it that single tick, 20..20; adding -10 then
    // stretches the start, giving -10..20.
    iv += 20;
    iv += -10;
    EXPECT_EQ(iv, Interval(-10, 20));
    iv.Set(3, 9);
    EXPECT_EQ(iv.Start(), 3);
    EXPECT_EQ(iv.End(), 9);
    // The duration is end minus start, 9 - 3 = 6, although seven ticks lie inside.
    EXPECT_EQ(iv.Duration(), 6);
}

TEST(BitArrays, SetClearCountAndResize) {
    BitArray b(130);
    EXPECT_EQ(b.GetSize(), 130);
    EXPECT_FALSE(b.AnyBitSet());
    // Bits 0 and 129 are the two ends of the array, and 64 is the first bit past a 64-bit
    // boundary.
    b.Set(0);
    b.Set(64);
    b.Set(129);
    b[70] = 1;
    b.Set(130);  // outside: ignored
    b.Set(-1);
    EXPECT_EQ(b.NumberSet(), 4);
    EXPECT_EQ(b[129], 1);
    EXPECT_EQ(b[130], 0);
    EXPECT_EQ(b[-3], 0);
    b.Clear(64);
    b[70] = 0;
    EXPECT_EQ(b.NumberSet(), 2);
    b.SetAll();
    // The count must stop at 130, whatever spare bits the storage holds after the last one.
    EXPECT_EQ(b.NumberSet(), 130);
    b.ClearAll();
    EXPECT_TRUE(b.IsEmpty());

    b.Set(3);
    b.Set(100);
    // Shrinking to 50 drops bit 100 and keeps bit 3. Growing to 200 afterwards must not bring bit
    // 100 back, so a stale bit left in storage would show in the checks below.
    b.SetSize(50, 1);  // keeps the surviving bits
    EXPECT_EQ(b.NumberSet(), 1);
    EXPECT_EQ(b[3], 1);
    b.SetSize(200, 1);  // new bits are clear
    EXPECT_EQ(b.NumberSet(), 1);
    EXPECT_EQ(b[100], 0);
    b.SetSize(10);  // without save everything is cleared
    EXPECT_EQ(b.NumberSet(), 0);
    b.SetSize(-4);
    EXPECT_EQ(b.GetSize(), 0);
}

TEST(BitArrays, BitwiseOperatorsAndBytes) {
    BitArray a(70), b(70);
    // Of the indexes 0..69, 35 are even and 24 are multiples of 3. The 12 in both sets are taken
    // off once for the union (47) and twice for the exclusive or (35).
    for (int i = 0; i < 70; i += 2) a.Set(i);
    for (int i = 0; i < 70; i += 3) b.Set(i);
    EXPECT_EQ((a & b).NumberSet(), 12);  // multiples of 6 in 0..69
    EXPECT_EQ((a | b).NumberSet(), 35 + 24 - 12);
    EXPECT_EQ((a ^ b).NumberSet(), 35 + 24 - 24);
    EXPECT_EQ((~a).NumberSet(), 35);
    EXPECT_EQ(~~a, a);
    BitArray c = a;
    EXPECT_TRUE(c == a);
    c.Clear(68);
    EXPECT_TRUE(c != a);
    BitArray shorter(10);
    shorter.SetAll();
    // The result takes the longer size, and the shorter operand counts as 0 past its end: ten ones
    // from it plus the 30 even bits from 10 to 68 make 40.
    BitArray merged = shorter | a;
    EXPECT_EQ(merged.GetSize(), 70);
    EXPECT_EQ(merged.NumberSet(), 35 + 5);
    // Bytes round trip.
    const auto bytes = a.ToBytes();
    // 70 bits round up to 9 bytes. Bit 0 is the lowest bit of byte 0, so the even bits 0, 2, 4 and
    // 6 give 0x55.
    EXPECT_EQ(bytes.size(), 9u);
    EXPECT_EQ(bytes[0], 0x55);
    BitArray back;
    back.FromBytes(70, bytes.data(), bytes.size());
    EXPECT_EQ(back, a);
    // Two bytes cover bits 0..15, which hold 8 even indexes. The array was full of a's bits
    // before, so the count also shows that they were cleared.
    back.FromBytes(70, bytes.data(), 2);  // short input: the rest reads as 0
    EXPECT_EQ(back.NumberSet(), 8);
    // Shift.
    BitArray s(8);
    s.Set(0);
    s.Set(7);
    // A positive shift moves bits to higher indexes: bit 0 becomes bit 1, and bit 7 falls off the
    // end instead of wrapping round.
    s.Shift(1);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s.NumberSet(), 1);
}

namespace {
// Comparing instead of subtracting avoids overflow for ints that are far apart.
int CompareInts(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
// Strings of equal length compare as 0, so their final order shows whether the sort is stable. The
// sizes are cast before the subtraction so that the difference can be negative.
int CompareByLength(const void* a, const void* b) {
    return static_cast<int>(static_cast<const std::wstring*>(a)->size()) -
           static_cast<int>(static_cast<const std::wstring*>(b)->size());
}
}  // namespace

TEST(Tabs, AppendInsertDeleteSort) {
    Tab<int> t;
    EXPECT_EQ(t.Count(), 0);
    const int vals[] = {5, 3, 9};
    // Append returns the index of the first element added, hence 0 here and 3 for the next call.
    // Delete, further down, returns the count that remains.
    EXPECT_EQ(t.Append(3, vals, 10), 0);
    const int one = 7;
    EXPECT_EQ(t.Append(1, &one), 3);
    EXPECT_EQ(t.Insert(1, 1, &one), 1);  // 5 7 3 9 7
    EXPECT_EQ(t.Insert(99, 1, vals), 5);  // clamped to the end: 5 7 3 9 7 5
    EXPECT_EQ(t.Count(), 6);
    EXPECT_EQ(t.Delete(1, 2), 4);  // 5 9 7 5
    EXPECT_EQ(t[1], 9);
    EXPECT_EQ(t.Delete(3, 10), 3);  // clipped
    // The range covers indexes -1 and 0, of which only 0 exists, so 5 9 7 becomes 9 7.
    EXPECT_EQ(t.Delete(-1, 2), 2);  // clipped at the front: removes index 0
    EXPECT_EQ(t[0], 9);
    EXPECT_EQ(t.Addr(5), nullptr);
    *t.Addr(1) = 4;
    // A null source appends zeroed elements: 9 4 becomes 9 4 0 0, which sorts to 0 0 4 9.
    t.Append(2, nullptr);
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t[3], 0);
    t.Sort(CompareInts);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[3], 9);
    t.SetCount(6);
    EXPECT_EQ(t[5], 0);
    // Resize and Shrink leave the count alone; it is still 6 after both.
    t.Resize(100);
    t.Shrink();
    EXPECT_EQ(t.Count(), 6);
    t.ZeroCount();
    EXPECT_EQ(t.Count(), 0);

    // Non-trivial elements copy and sort safely (stable for equal keys).
    Tab<std::wstring> names;
    const std::wstring words[] = {L"ccc", L"a", L"bb", L"d"};
    names.Append(4, words);
    names.Sort(CompareByLength);
    EXPECT_EQ(names[0], L"a");
    EXPECT_EQ(names[1], L"d");
    EXPECT_EQ(names[3], L"ccc");
    // The copy owns its elements, so emptying the source with Init leaves it with all four.
    Tab<std::wstring> copy = names;
    names.Init();
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(names.Count(), 0);
}

TEST(Boxes, GrowTransformAndQuery) {
    Box3 b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Center(), Point3());
    EXPECT_FALSE(b.Contains(Point3()));
    b += Point3(1, 2, 3);
    EXPECT_FALSE(b.IsEmpty());
    b += Point3(-1, 0, 5);
    EXPECT_EQ(b.pmin, Point3(-1, 0, 3));
    EXPECT_EQ(b.pmax, Point3(1, 2, 5));
    EXPECT_EQ(b.Center(), Point3(0, 1, 4));
    EXPECT_EQ(b.Width(), Point3(2, 2, 2));
    EXPECT_TRUE(b.Contains(Point3(0, 1, 4)));
    EXPECT_FALSE(b.Contains(Point3(0, 3, 4)));
    Box3 e = b;
    // Each face moves out by 1, so the width grows from 2 to 4; scaling by 0.5 brings it back to
    // 2.
    e.EnlargeBy(1);
    EXPECT_EQ(e.pmin, Point3(-2, -1, 2));
    EXPECT_TRUE(e.Contains(b));
    e.Scale(0.5f);
    EXPECT_EQ(e.Width(), Point3(2, 2, 2));
    // The left factor applies first. The quarter turn sends (x, y) to (-y, x), so x spans -2..0
    // and y spans -1..1; the translation then moves x to 8..10.
    const Box3 r = b * (RotateZMatrix(HALFPI) * TransMatrix({10, 0, 0}));
    EXPECT_TRUE(Near(r.pmin, Point3(8, -1, 3), 1e-5f));
    EXPECT_TRUE(Near(r.pmax, Point3(10, 1, 5), 1e-5f));
    Box3 none;
    // An empty box must stay empty under a transform, and adding b to it must give exactly b, with
    // no trace of the empty box's own corners.
    EXPECT_TRUE((none * RotateZMatrix(1.0f)).IsEmpty());
    none += b;
    EXPECT_EQ(none, b);
}

TEST(Colours, PackedConversions) {
    // Red lies in the lowest byte and blue in the third.
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x00563412u);
    EXPECT_EQ(GetRValue(0x00563412u), 0x12);
    EXPECT_EQ(GetGValue(0x00563412u), 0x34);
    EXPECT_EQ(GetBValue(0x00563412u), 0x56);
    const Color c(RGB(255, 128, 0));
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
    EXPECT_EQ(c.b, 0.0f);
    // Every byte value must survive the trip through float, which a conversion that truncated a
    // product just below a whole number could break.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(Color(RGB(v, 255 - v, v / 2)).toRGB(), RGB(v, 255 - v, v / 2));
    // Components outside 0..1 are clamped, and 0.5 * 255 = 127.5 rounds up to 128. The alpha of
    // 0.5 below becomes 128 in the top byte in the same way.
    EXPECT_EQ(Color(2.0f, -1.0f, 0.5f).toRGB(), RGB(255, 0, 128));
    const AColor a(c, 0.5f);
    EXPECT_EQ(a.toRGB(), c.toRGB());
    EXPECT_EQ(a.toRGBA(), c.toRGB() | (128u << 24));
    const Point3 p = c;
    EXPECT_EQ(p.x, 1.0f);
    Color sum = c + Color(0.0f, 0.0f, 0.25f);
    EXPECT_FLOAT_EQ(sum.b, 0.25f);
}

namespace {
// In-memory stand-ins with the scene file's Write/Read/CurChunkLength calls.
enum class Io { Ok = 0, End = 1, Error = 2 };
struct MemorySaver {
    std::vector<std::uint8_t> bytes;
    Io Write(const void* buf, std::uint32_t n, std::uint32_t* written) {
        const auto* p = static_cast<const std::uint8_t*>(buf);
        bytes.insert(bytes.end(), p, p + n);
        *written = n;
        return Io::Ok;
    }
};
struct MemoryLoader {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    std::uint32_t CurChunkLength() const { return static_cast<std::uint32_t>(bytes.size()); }
    // A short read still copies what is left and reports that count, but returns Error. Since pos
    // never passes the size, the subtraction cannot wrap.
    Io Read(void* buf, std::uint32_t n, std::uint32_t* got) {
        const std::size_t take = std::min<std::size_t>(n, bytes.size() - pos);
        // With nothing to copy, memcpy is skipped, because an empty vector's data pointer may be
        // null.
        if (take) std::memcpy(buf, bytes.data() + pos, take);
        pos += take;
        *got = static_cast<std::uint32_t>(take);
        return take == n ? Io::Ok : Io::Error;
    }
};
}  // namespace

TEST(BitArrays, SaveAndLoadThroughChunks) {
    BitArray a(21);
    a.Set(0);
    a.Set(9);
    a.Set(20);
    MemorySaver saver;
    EXPECT_EQ(a.Save(&saver), Io::Ok);
    // The count 21 comes first as four bytes, lowest first, then three bytes of bits: bit 0 is
    // 0x01, bit 9 is bit 1 of the second byte (0x02), and bit 20 is bit 4 of the third (0x10).
    EXPECT_EQ(saver.bytes, (std::vector<std::uint8_t>{21, 0, 0, 0, 0x01, 0x02, 0x10}));
    MemoryLoader loader{saver.bytes};
    // Starting from another size shows that Load resizes the array to the stored count.
    BitArray b(3);
    EXPECT_EQ(b.Load(&loader), Io::Ok);
    EXPECT_EQ(b, a);

    // Damaged chunks are refused and leave the array as it was.
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {},                                  // no count
        {21, 0, 0},                          // short count
        {21, 0, 0, 0, 0x01},                 // count larger than the data
        {0xFF, 0xFF, 0xFF, 0xFF, 0x01},      // negative count
        {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02},  // huge count
    };
    for (const auto& bytes : damaged) {
        MemoryLoader bad{bytes};
        // Each round loads into a fresh copy of a, so any change made before the refusal shows up
        // against the original.
        BitArray c = a;
        EXPECT_EQ(c.Load(&bad), Io::Error);
        EXPECT_EQ(c, a);
    }
    // An empty array round-trips.
    MemorySaver empty;
    EXPECT_EQ(BitArray().Save(&empty), Io::Ok);
    MemoryLoader emptyLoader{empty.bytes};
    BitArray d(5);
    EXPECT_EQ(d.Load(&emptyLoader), Io::Ok);
    EXPECT_EQ(d.GetSize(), 0);
}
