// Scene files: the chunk writer and reader behind ISave/ILoad, and saving/loading a graph of reference targets.
//
// Layout (little-endian):
//   header, 32 bytes: "ORVSCENE", u32 version (1), u32 flags (0), u64 body length, u32 CRC-32 of the body,
//                     u32 reserved (0)
//   body: chunks (u16 id, u32 length; bit 31 of the length marks a chunk of chunks, the low 31 bits count the
//         bytes that follow the 6-byte header)
//     0x0100 objects: one 0x0110 chunk per object, in table order:
//         0x0111 class: u32 superclass, u32 class id a, u32 class id b
//         0x0112 references: u32 n, n x i32 (object number, -1 for none)
//         0x0113 indirect references (only for objects that have them): u32 n, n x i32
//         0x0114 custom-attribute container (only when there is one): i32
//         0x0115 the chunks (or data) the object's Save wrote
//     0x0200 roots: u32 n, n x i32
//     0x0300 host chunks
#include "kernel_internal.h"

#include <orvane/afternotifications.h>
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/hostfile.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/refclasscheck.h>
#include <orvane/scenefile.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'S', 'C', 'E', 'N', 'E'};
constexpr ULONG kVersion = 1;
constexpr size_t kHeaderSize = 32;
constexpr size_t kChunkHeader = 6;
constexpr ULONG kContainerBit = 0x80000000u;
constexpr int kMaxChunkDepth = 128;

constexpr USHORT kObjectsChunk = 0x0100;
constexpr USHORT kObjectChunk = 0x0110;
constexpr USHORT kClassChunk = 0x0111;
constexpr USHORT kRefsChunk = 0x0112;
constexpr USHORT kIndirectChunk = 0x0113;
constexpr USHORT kCustAttribChunk = 0x0114;
constexpr USHORT kDataChunk = 0x0115;
constexpr USHORT kRootsChunk = 0x0200;
constexpr USHORT kHostChunk = 0x0300;

// ---------------------------------------------------------------- little helpers
// CRC-32 (IEEE, reflected) of the running state crc (not inverted here), eight bytes a step through eight tables.
std::uint32_t Crc32Tables(std::uint32_t crc, const std::uint8_t* data, size_t size)
{
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint32_t lo = crc ^ (static_cast<std::uint32_t>(data[i]) | (static_cast<std::uint32_t>(data[i + 1]) << 8) |
                                        (static_cast<std::uint32_t>(data[i + 2]) << 16) |
                                        (static_cast<std::uint32_t>(data[i + 3]) << 24));
        const std::uint32_t hi = static_cast<std::uint32_t>(data[i + 4]) | (static_cast<std::uint32_t>(data[i + 5]) << 8) |
                                 (static_cast<std::uint32_t>(data[i + 6]) << 16) |
                                 (static_cast<std::uint32_t>(data[i + 7]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
              tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^ tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
    }
    for (; i < size; ++i)
        crc = tables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_CRC_FOLDING 1
// The same CRC of a running state over size bytes (at least 64, a multiple of 16) by carry-less multiplication:
// four 128-bit lanes folded 64 bytes a step, folded into one, then reduced to 32 bits (Barrett). The constants are
// bit-reflected powers of x modulo the polynomial for the fold distances (512 and 128 bits, then 64), the
// polynomial itself and the Barrett constant floor(x^64 / P).
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// x carried 128 bits on (multiplied by the pair k) and added to next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i next, __m128i k)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), _mm_clmulepi64_si128(x, k, 0x00));
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t Crc32Folding(std::uint32_t crc, const std::uint8_t* buf,
                                                                      size_t size)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596ll, 0x0154442bd4ll);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124ll);
    const __m128i poly = _mm_set_epi64x(0x01f7011641ll, 0x01db710641ll);

    __m128i x1 = _mm_xor_si128(Load128(buf), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load128(buf + 16), x3 = Load128(buf + 32), x4 = Load128(buf + 48);
    buf += 64;
    size -= 64;
    while (size >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00), x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00), x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), x5), Load128(buf));
        x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), x6), Load128(buf + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), x7), Load128(buf + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), x8), Load128(buf + 48));
        buf += 64;
        size -= 64;
    }
    x1 = Fold128(Fold128(Fold128(x1, x2, k3k4), x3, k3k4), x4, k3k4);
    for (; size >= 16; buf += 16, size -= 16)
        x1 = Fold128(x1, Load128(buf), k3k4);

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00), x2);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}
#endif

// CRC-32 (IEEE) of a whole buffer: by folding where the processor multiplies without carries, else by tables.
std::uint32_t Crc32(const std::uint8_t* data, size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
#ifdef ORVANE_CRC_FOLDING
    static const bool folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (folding && size >= 64) {
        const size_t whole = size & ~size_t{15};
        crc = Crc32Folding(crc, data, whole);
        data += whole;
        size -= whole;
    }
#endif
    return Crc32Tables(crc, data, size) ^ 0xFFFFFFFFu;
}

// Appends n bytes (the buffer grows geometrically, so appending stays linear).
void Append(std::vector<std::uint8_t>& b, const void* p, size_t n)
{
    const size_t at = b.size();
    if (b.capacity() < at + n)
        b.reserve(std::max(at + n, 2 * b.capacity()));
    b.resize(at + n);
    std::memcpy(b.data() + at, p, n);
}
void PutU16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    const std::uint8_t le[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    Append(b, le, 2);
}
void PutU32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    const std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    Append(b, le, 4);
}
void SetU32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t GetU64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(GetU32(p)) | (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
}

std::wstring Hex(ULONG v)
{
    wchar_t buf[16];
    std::swprintf(buf, 16, L"0x%X", static_cast<unsigned>(v));
    return buf;
}

std::wstring ClassText(SClass_ID sc, const Class_ID& id)
{
    return L"superclass " + Hex(sc) + L", class id (" + Hex(id.PartA()) + L", " + Hex(id.PartB()) + L")";
}

std::wstring NameOf(Animatable* a)
{
    WStr s;
    a->GetClassName(s);
    return L"\"" + std::wstring(s) + L"\"";
}

// The controllers a reference can demand by superclass, as a refusal names them.
const wchar_t* ControllerKind(SClass_ID sc)
{
    switch (sc) {
    case CTRL_FLOAT_CLASS_ID: return L"a float controller";
    case CTRL_POINT3_CLASS_ID: return L"a point3 controller";
    case CTRL_POINT4_CLASS_ID: return L"a point4 controller";
    case CTRL_POSITION_CLASS_ID: return L"a position controller";
    case CTRL_ROTATION_CLASS_ID: return L"a rotation controller";
    case CTRL_SCALE_CLASS_ID: return L"a scale controller";
    case CTRL_MATRIX3_CLASS_ID: return L"a transform controller";
    default: return nullptr;
    }
}

// Whether reference k of t, an object of class cd, can hold target by the target's class; empty when it can, else
// why not (for the refusal). A reference that cd names as the home of an automatic block holds a block of such a
// descriptor (a crafted file could put any object there, which the class would then take for its block); a
// reference that takes one superclass (LoadedRefSuperClass, a sub-controller's) holds an object of it, a
// controller when it is a controller superclass (another would be evaluated into a value of the wrong type); and
// the class's own check (IRefClassCheck), if it has one, agrees.
std::wstring ReferenceMisfit(ClassDesc* cd, ReferenceMaker* t, int k, ReferenceTarget* target)
{
    bool blockHome = false, isBlock = false;
    const int n = cd->NumParamBlockDescs();
    for (int b = 0; b < n && !isBlock; ++b) {
        ParamBlockDesc2* pbd = cd->GetParamBlockDesc(b);
        if (!pbd || !(pbd->flags & P_AUTO_CONSTRUCT) || pbd->ref_no != k)
            continue;
        blockHome = true;
        if (target->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID)
            if (auto* pb = dynamic_cast<IParamBlock2*>(target))
                isBlock = pb->GetDesc() == pbd;
    }
    if (blockHome && !isBlock)
        return L"it keeps its parameter block there";
    if (const SClass_ID want = t->LoadedRefSuperClass(k)) {
        const wchar_t* kind = ControllerKind(want);
        if (target->SuperClassID() != want || (kind && !dynamic_cast<Control*>(target)))
            return kind ? std::wstring(L"it takes ") + kind + L" there"
                        : L"it takes an object of superclass " + Hex(want) + L" there";
    }
    auto* check = static_cast<IRefClassCheck*>(t->GetInterface(REF_CLASS_CHECK_INTERFACE));
    if (check && check->CanHoldReference(k, target) == FALSE)
        return L"an object of the wrong class";
    return {};
}

// UTF-16 units of a wide string (wchar_t holds code points here).
void AppendUtf16(std::vector<std::uint8_t>& out, const wchar_t* s)
{
    for (; s && *s; ++s) {
        std::uint32_t c = static_cast<std::uint32_t>(*s);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            PutU16(out, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            PutU16(out, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            PutU16(out, static_cast<std::uint16_t>(c));
        }
    }
    PutU16(out, 0);
}

std::string ToUtf8(const wchar_t* s) { return s ? QString::fromWCharArray(s).toStdString() : std::string(); }
std::wstring FromUtf8(const char* s) { return s ? QString::fromUtf8(s).toStdWString() : std::wstring(); }

// Object numbers by address: an open-addressed table (no allocation per object), for the walks and lookups of
// saving and loading. Numbers are never removed.
class ObjectNumbers {
public:
    ObjectNumbers() { Rebuild(16); }
    explicit ObjectNumbers(size_t expected)
    {
        size_t cap = 16;
        while (cap < 2 * expected)
            cap *= 2;
        Rebuild(cap);
    }
    // Gives key the number n; false (and nothing changed) when key has one already.
    bool Insert(const void* key, int n)
    {
        if (!key)
            return false;
        if (2 * (used + 1) > slots.size())
            Rebuild(2 * slots.size());
        size_t h = Hash(key);
        while (slots[h].key) {
            if (slots[h].key == key)
                return false;
            h = (h + 1) & mask;
        }
        slots[h] = Slot{key, n};
        ++used;
        return true;
    }
    // The key's number, or -1 when it has none.
    int Find(const void* key) const
    {
        if (!key)
            return -1;
        for (size_t h = Hash(key);; h = (h + 1) & mask) {
            if (slots[h].key == key)
                return slots[h].number;
            if (!slots[h].key)
                return -1;
        }
    }
    bool Contains(const void* key) const { return Find(key) >= 0; }

private:
    struct Slot {
        const void* key = nullptr;
        int number = -1;
    };
    size_t Hash(const void* key) const
    {
        const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 29) & mask;
    }
    void Rebuild(size_t cap)
    {
        std::vector<Slot> old = std::move(slots);
        slots.assign(cap, Slot{});
        mask = cap - 1;
        used = 0;
        for (const Slot& s : old)
            if (s.key)
                Insert(s.key, s.number);
    }
    std::vector<Slot> slots;
    size_t mask = 0;
    size_t used = 0;
};

// ---------------------------------------------------------------- the writer
class SceneWriter : public ISave {
public:
    std::vector<std::uint8_t> bytes;
    ObjectNumbers ids;
    bool failed = false;
    std::wstring problem;
    size_t floor = 0;  // open chunks that an object's Save may not close

    void BeginChunk(USHORT id) override
    {
        if (!open.empty()) {
            if (open.back().hasData)
                Fail(L"a chunk holds both data and chunks");
            open.back().hasChunks = true;
        }
        open.push_back({bytes.size(), false, false});
        PutU16(bytes, id);
        PutU32(bytes, 0);
    }

    void EndChunk() override
    {
        if (open.size() <= floor) {
            Fail(L"a chunk was closed that was never opened");
            return;
        }
        const Open o = open.back();
        open.pop_back();
        const size_t length = bytes.size() - o.start - kChunkHeader;
        if (length >= kContainerBit) {
            Fail(L"a chunk is larger than 2 GiB");
            return;
        }
        SetU32(bytes, o.start + 2, static_cast<std::uint32_t>(length) | (o.hasChunks ? kContainerBit : 0));
    }

    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override
    {
        if (nwrit)
            *nwrit = 0;
        if (open.size() <= floor) {
            Fail(L"data was written outside a chunk");
            return IO_ERROR;
        }
        if (open.back().hasChunks) {
            Fail(L"a chunk holds both chunks and data");
            return IO_ERROR;
        }
        if (nbytes == 0)
            return IO_OK;
        if (!buf) {
            Fail(L"data was written from a null buffer");
            return IO_ERROR;
        }
        open.back().hasData = true;
        Append(bytes, buf, nbytes);
        if (nwrit)
            *nwrit = nbytes;
        return IO_OK;
    }

    IOResult WriteWString(const wchar_t* str) override
    {
        scratch.clear();
        AppendUtf16(scratch, str);
        ULONG n = 0;
        return Write(scratch.data(), static_cast<ULONG>(scratch.size()), &n);
    }
    IOResult WriteWString(const char* str) override { return WriteWString(FromUtf8(str).c_str()); }
    IOResult WriteCString(const char* str) override
    {
        const std::string s = str ? str : "";
        ULONG n = 0;
        return Write(s.c_str(), static_cast<ULONG>(s.size() + 1), &n);
    }
    IOResult WriteCString(const wchar_t* str) override { return WriteCString(ToUtf8(str).c_str()); }

    int GetRefID(void* ptr) override
    {
        return ids.Find(ptr);
    }

    size_t Depth() const { return open.size(); }
    void Fail(const std::wstring& why)
    {
        if (!failed) {
            failed = true;
            problem = why;
        }
    }

private:
    struct Open {
        size_t start;
        bool hasData, hasChunks;
    };
    std::vector<Open> open;
    std::vector<std::uint8_t> scratch;  // a string's bytes on their way in
};

// ---------------------------------------------------------------- the reader
struct Span {
    USHORT id = 0;
    size_t begin = 0;  // first byte after the header
    size_t end = 0;
    bool container = false;
};

class SceneReader : public ILoad {
public:
    SceneReader(const std::uint8_t* data, const Span& start, ULONG version) : data(data), version(version)
    {
        stack.reserve(8);
        stack.push_back({start, start.begin});
    }

    // Starts over on another span of the same bytes, keeping what was registered and the room already taken.
    void Restart(const Span& start)
    {
        stack.clear();
        stack.push_back({start, start.begin});
    }

    IOResult OpenChunk() override
    {
        Frame& top = stack.back();
        if (!top.span.container || top.pos >= top.span.end)
            return IO_END;
        if (stack.size() >= kMaxChunkDepth)
            return IO_ERROR;
        Span child;
        if (!ParseChunk(data, top.pos, top.span.end, child))
            return IO_ERROR;
        top.pos = child.end;
        stack.push_back({child, child.begin});
        return IO_OK;
    }

    USHORT CurChunkID() override { return stack.size() > 1 ? stack.back().span.id : 0; }
    ULONG CurChunkLength() override
    {
        const Span& s = stack.back().span;
        return s.container ? 0 : static_cast<ULONG>(s.end - s.begin);
    }

    IOResult CloseChunk() override
    {
        if (stack.size() <= 1)
            return IO_ERROR;
        stack.pop_back();
        return IO_OK;
    }

    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override
    {
        if (nread)
            *nread = 0;
        Frame& top = stack.back();
        if (top.span.container)
            return nbytes == 0 ? IO_OK : IO_ERROR;
        const size_t left = top.span.end - top.pos;
        const size_t n = std::min<size_t>(left, nbytes);
        if (n > 0) {
            if (!buf)
                return IO_ERROR;
            std::memcpy(buf, data + top.pos, n);
        }
        top.pos += n;
        if (nread)
            *nread = static_cast<ULONG>(n);
        return n == nbytes ? IO_OK : IO_ERROR;
    }

    IOResult ReadWStringChunk(wchar_t*& buf) override
    {
        const IOResult r = ReadWStringChunk(wideBuf);
        buf = &wideBuf[0];
        return r;
    }

    IOResult ReadWStringChunk(WStr& str) override
    {
        str.clear();
        Frame& top = stack.back();
        if (top.span.container)
            return IO_ERROR;
        std::wstring& out = str;
        out.reserve((top.span.end - top.pos) / 2);
        while (top.pos < top.span.end) {
            if (top.span.end - top.pos < 2) {
                str.clear();
                return IO_ERROR;  // half a character
            }
            std::uint32_t u = GetU16(data + top.pos);
            top.pos += 2;
            if (u == 0)
                break;
            if (u >= 0xD800 && u <= 0xDBFF && top.span.end - top.pos >= 2) {
                const std::uint32_t lo = GetU16(data + top.pos);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    top.pos += 2;
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                } else {
                    u = 0xFFFD;
                }
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                u = 0xFFFD;
            }
            out.push_back(static_cast<wchar_t>(u));
        }
        return IO_OK;
    }

    IOResult ReadCStringChunk(char*& buf) override
    {
        const IOResult r = ReadCStringChunk(narrowBuf);
        buf = narrowBuf.data();
        return r;
    }

    IOResult ReadCStringChunk(std::string& str) override
    {
        str.clear();
        Frame& top = stack.back();
        if (top.span.container)
            return IO_ERROR;
        while (top.pos < top.span.end) {
            const char c = static_cast<char>(data[top.pos++]);
            if (c == 0)
                break;
            str.push_back(c);
        }
        return IO_OK;
    }

    void RegisterPostLoadCallback(PostLoadCallback* cb) override
    {
        if (cb && callbacks)
            callbacks->push_back(cb);
    }

    void* GetAddr(int refID) override
    {
        if (!objects || refID < 0 || refID >= static_cast<int>(objects->size()))
            return nullptr;
        return (*objects)[static_cast<size_t>(refID)];
    }

    void RecordBackpatch(int refID, void** patchThis) override
    {
        if (patchThis && backpatches)
            backpatches->emplace_back(refID, patchThis);
    }

    ULONG GetFileSaveVersion() override { return version; }

    // See TakeLinkedEntries.
    bool TakeLinked(size_t n)
    {
        if (n > linkedLeft)
            return false;
        linkedLeft -= n;
        return true;
    }

    // Parses the chunk header at pos (inside [.., end)); false when it does not fit.
    static bool ParseChunk(const std::uint8_t* data, size_t pos, size_t end, Span& out)
    {
        if (end < pos || end - pos < kChunkHeader)
            return false;
        out.id = GetU16(data + pos);
        const std::uint32_t raw = GetU32(data + pos + 2);
        const size_t length = raw & ~kContainerBit;
        out.container = (raw & kContainerBit) != 0;
        out.begin = pos + kChunkHeader;
        if (end - out.begin < length)
            return false;
        out.end = out.begin + length;
        return true;
    }

    std::vector<void*>* objects = nullptr;
    const std::vector<SClass_ID>* superClasses = nullptr;  // by object number, as the file gives them
    std::vector<PostLoadCallback*>* callbacks = nullptr;
    std::vector<std::pair<int, void**>>* backpatches = nullptr;
    size_t linkedLeft = 0;  // lines of the file's reference and indirect-reference lists not yet taken

private:
    struct Frame {
        Span span;
        size_t pos;
    };
    const std::uint8_t* data;
    ULONG version;
    std::vector<Frame> stack;
    WStr wideBuf;
    std::string narrowBuf;
};

// Checks that the chunks of a container tile it exactly, to the depth limit; with deep false only the chunks
// directly inside it (not what they hold).
bool ValidateChunks(const std::uint8_t* data, const Span& span, int depth, bool deep = true)
{
    if (!span.container)
        return true;
    if (depth > kMaxChunkDepth)
        return false;
    size_t pos = span.begin;
    while (pos < span.end) {
        Span child;
        if (!SceneReader::ParseChunk(data, pos, span.end, child) || (deep && !ValidateChunks(data, child, depth + 1)))
            return false;
        pos = child.end;
    }
    return pos == span.end;
}

bool Tiles(const std::uint8_t* data, const Span& span) { return ValidateChunks(data, span, 0, false); }

// The chunks directly inside a validated span, into out (emptied first).
void Children(const std::uint8_t* data, const Span& span, std::vector<Span>& out)
{
    out.clear();
    if (!span.container)
        return;
    for (size_t pos = span.begin; pos < span.end;) {
        Span child;
        SceneReader::ParseChunk(data, pos, span.end, child);  // validated before
        out.push_back(child);
        pos = child.end;
    }
}

std::vector<Span> Children(const std::uint8_t* data, const Span& span)
{
    std::vector<Span> out;
    Children(data, span, out);
    return out;
}

// A list of object numbers read where it lies in the file's bytes.
struct IndexView {
    const std::uint8_t* at = nullptr;
    size_t count = 0;
    size_t size() const { return count; }
    int operator[](size_t i) const { return static_cast<int>(GetU32(at + 4 * i)); }
};

// Finds "u32 n, n x i32" in a data chunk; false when the length does not match.
bool ReadIndexList(const std::uint8_t* data, const Span& s, IndexView& out)
{
    if (s.container || s.end - s.begin < 4)
        return false;
    const std::uint32_t n = GetU32(data + s.begin);
    if ((s.end - s.begin - 4) / 4 != n || (s.end - s.begin - 4) % 4 != 0)
        return false;
    out.at = data + s.begin + 4;
    out.count = n;
    return true;
}

bool ReadIndexList(const std::uint8_t* data, const Span& s, std::vector<int>& out)
{
    IndexView v;
    if (!ReadIndexList(data, s, v))
        return false;
    out.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = v[i];
    return true;
}

IIndirectReferenceMaker* IndirectOf(ReferenceTarget* t)
{
    return static_cast<IIndirectReferenceMaker*>(t->GetInterface(INDIRECT_REFERENCE_MAKER_INTERFACE));
}

// What the file keeps of each reference of t: the target, or null for none / a weak one not to be saved.
ReferenceTarget* PersistedRef(ReferenceTarget* t, int i)
{
    ReferenceTarget* r = t->GetReference(i);
    if (r && !t->IsRealDependency(r) && !t->ShouldPersistWeakRef(r))
        return nullptr;
    return r;
}

ReferenceTarget* PersistedIndirectRef(IIndirectReferenceMaker* im, int i)
{
    ReferenceTarget* r = im->GetIndirectReference(i);
    return r && im->ShouldPersistIndirectRef(r) ? r : nullptr;
}

// The objects to save, in the file's order (a depth-first walk from the roots, each object before what it holds),
// with what each one's record lists: its persisted references and indirect references by object number (-1 for
// none) and its custom-attribute container. Each reference is asked for once.
struct Collected {
    std::vector<ReferenceTarget*> order;
    ObjectNumbers ids;      // object -> number
    std::vector<int> links;                    // per object: its references, then its indirect references
    struct Span {
        size_t begin = 0;
        int refs = 0, indirect = 0;
        bool hasIndirect = false;
        ReferenceTarget* custAttribs = nullptr;
    };
    std::vector<Span> spans;  // per object
};

Collected CollectObjects(const std::vector<ReferenceTarget*>& roots)
{
    Collected c;
    std::vector<ReferenceTarget*> targets;  // the links as objects until every object has its number
    std::vector<ReferenceTarget*> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        ReferenceTarget* t = stack.back();
        stack.pop_back();
        if (!t || !c.ids.Insert(t, static_cast<int>(c.order.size())))
            continue;
        c.order.push_back(t);
        Collected::Span span;
        span.begin = targets.size();
        const int n = t->NumRefs();
        for (int i = 0; i < n; ++i)
            targets.push_back(PersistedRef(t, i));
        span.refs = n;
        if (IIndirectReferenceMaker* im = IndirectOf(t)) {
            const int m = im->NumIndirectRefs();
            for (int i = 0; i < m; ++i)
                targets.push_back(PersistedIndirectRef(im, i));
            span.indirect = m;
            span.hasIndirect = true;
        }
        span.custAttribs = t->GetCustAttribContainer();
        c.spans.push_back(span);
        if (span.custAttribs && !c.ids.Contains(span.custAttribs))
            stack.push_back(span.custAttribs);
        for (size_t k = targets.size(); k-- > span.begin;)
            if (targets[k] && !c.ids.Contains(targets[k]))
                stack.push_back(targets[k]);
    }
    c.links.resize(targets.size());
    for (size_t k = 0; k < targets.size(); ++k)
        c.links[k] = c.ids.Find(targets[k]);
    return c;
}

// A node taken out of the scene (deleted) that some object still reaches: the reader would find a node outside the
// node tree and refuse the file, so the writer refuses it first. It names who holds the node by what the user can
// find: the node of the scene whose references lead to the holder (and the holder's class), else the holder.
std::wstring DeletedNodeReached(const Collected& c)
{
    auto isNode = [&](size_t k) { return c.order[k]->SuperClassID() == BASENODE_CLASS_ID; };
    auto nodeName = [&](size_t k) { return std::wstring(OrvaneSDK::NameInScene(static_cast<INode*>(c.order[k]))); };
    // The objects that link to object k.
    auto holdersOf = [&](size_t k) {
        std::vector<size_t> holders;
        for (size_t o = 0; o < c.order.size(); ++o) {
            const Collected::Span& span = c.spans[o];
            const int* links = c.links.data() + span.begin;
            if (std::find(links, links + span.refs + span.indirect, static_cast<int>(k)) !=
                    links + span.refs + span.indirect ||
                (span.custAttribs && span.custAttribs == c.order[k]))
                holders.push_back(o);
        }
        return holders;
    };
    for (size_t i = 0; i < c.order.size(); ++i) {
        if (!isNode(i) || !c.order[i]->TestAFlag(A_IS_DELETED))
            continue;
        std::wstring holder = L"an object";
        const std::vector<size_t> direct = holdersOf(i);
        if (!direct.empty()) {
            const size_t o = direct.front();
            holder = L"object " + std::to_wstring(o) + L" " + NameOf(c.order[o]);
            if (isNode(o) && !c.order[o]->TestAFlag(A_IS_DELETED)) {
                holder = L"the node \"" + nodeName(o) + L"\"";
            } else {
                // Back from the holder to the nearest node of the scene that reaches it.
                std::vector<size_t> queue{o};
                std::vector<bool> seen(c.order.size(), false);
                seen[o] = true;
                for (size_t q = 0; q < queue.size(); ++q) {
                    const size_t k = queue[q];
                    if (k != o && isNode(k)) {
                        if (!c.order[k]->TestAFlag(A_IS_DELETED)) {
                            holder = L"the node \"" + nodeName(k) + L"\" (through its " + NameOf(c.order[o]) + L")";
                            break;
                        }
                        continue;
                    }
                    for (size_t h : holdersOf(k))
                        if (!seen[h]) {
                            seen[h] = true;
                            queue.push_back(h);
                        }
                }
            }
        }
        return holder + L" refers to the deleted node \"" + nodeName(i) + L"\", which the file could not hold";
    }
    return {};
}

void WriteIndexChunk(SceneWriter& w, USHORT id, const int* list, int count, std::vector<std::uint8_t>& b)
{
    w.BeginChunk(id);
    b.clear();
    PutU32(b, static_cast<std::uint32_t>(count));
    for (int k = 0; k < count; ++k)
        PutU32(b, static_cast<std::uint32_t>(list[k]));
    ULONG n = 0;
    w.Write(b.data(), static_cast<ULONG>(b.size()), &n);
    w.EndChunk();
}

// Deletes the objects made by a refused load. Nothing of them reached the scene.
void DestroyLoaded(std::vector<ReferenceTarget*>& objects)
{
    OrvaneSDK::HoldSuspend suspend;
    OrvaneSDK::DeferredDeletionBlock block;
    for (ReferenceTarget* t : objects)
        if (t)
            t->SetCustAttribContainer(nullptr);
    for (ReferenceTarget* t : objects)
        if (t)
            t->DeleteAllRefsFromMe();
    for (ReferenceTarget* t : objects)
        if (t)
            t->DeleteThis();
    objects.clear();
}

}  // namespace

namespace OrvaneSDK {

bool SaveSceneToBytes(const std::vector<ReferenceTarget*>& roots, std::vector<std::uint8_t>& bytes,
                      std::wstring& error, const HostChunkWriter& hostChunks)
{
    for (size_t i = 0; i < roots.size(); ++i)
        if (!roots[i]) {
            error = L"cannot save the scene: root " + std::to_wstring(i) + L" is null";
            return false;
        }
    Collected collected = CollectObjects(roots);
    const std::vector<ReferenceTarget*>& objects = collected.order;
    if (const std::wstring why = DeletedNodeReached(collected); !why.empty()) {
        error = L"cannot save the scene: " + why;
        return false;
    }
    ClassDirectory& dir = ClassDirectory::GetInstance();
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!dir.FindClass(objects[i]->SuperClassID(), objects[i]->ClassID())) {
            error = L"cannot save the scene: object " + std::to_wstring(i) + L" " + NameOf(objects[i]) + L" (" +
                    ClassText(objects[i]->SuperClassID(), objects[i]->ClassID()) +
                    L") belongs to no known class, so it could not be loaded again";
            return false;
        }
    }
    SceneWriter w;
    w.ids = std::move(collected.ids);
    auto index = [&](ReferenceTarget* t) { return w.ids.Find(t); };

    w.bytes.reserve(kHeaderSize + 512 * objects.size());
    w.bytes.assign(kHeaderSize, 0);
    OrvaneSDK::HoldSuspend suspend;
    std::vector<std::uint8_t> piece;  // the bytes of small chunks
    w.BeginChunk(kObjectsChunk);
    for (size_t i = 0; i < objects.size(); ++i) {
        ReferenceTarget* t = objects[i];
        const Collected::Span& span = collected.spans[i];
        w.BeginChunk(kObjectChunk);
        w.BeginChunk(kClassChunk);
        const Class_ID cid = t->ClassID();
        piece.clear();
        PutU32(piece, t->SuperClassID());
        PutU32(piece, cid.PartA());
        PutU32(piece, cid.PartB());
        ULONG written = 0;
        w.Write(piece.data(), static_cast<ULONG>(piece.size()), &written);
        w.EndChunk();
        const int* links = collected.links.data() + span.begin;
        WriteIndexChunk(w, kRefsChunk, links, span.refs, piece);
        if (span.hasIndirect)
            WriteIndexChunk(w, kIndirectChunk, links + span.refs, span.indirect, piece);
        if (span.custAttribs) {
            w.BeginChunk(kCustAttribChunk);
            piece.clear();
            PutU32(piece, static_cast<std::uint32_t>(index(span.custAttribs)));
            w.Write(piece.data(), 4, &written);
            w.EndChunk();
        }
        w.BeginChunk(kDataChunk);
        const size_t depth = w.Depth();
        w.floor = depth;
        IOResult r = IO_ERROR;
        try {
            r = t->Save(&w);
        } catch (...) {
            r = IO_ERROR;
        }
        w.floor = 0;
        if (r != IO_OK || w.failed || w.Depth() != depth) {
            error = L"cannot save the scene: object " + std::to_wstring(i) + L" " + NameOf(t) +
                    L" failed to save its data" + (w.failed ? L" (" + w.problem + L")" :
                                                   w.Depth() != depth ? L" (it left a chunk open)" : L"");
            return false;
        }
        w.EndChunk();
        w.EndChunk();
    }
    w.EndChunk();
    std::vector<int> rootIds;
    for (ReferenceTarget* r : roots)
        rootIds.push_back(index(r));
    WriteIndexChunk(w, kRootsChunk, rootIds.data(), static_cast<int>(rootIds.size()), piece);
    w.BeginChunk(kHostChunk);
    if (hostChunks) {
        const size_t depth = w.Depth();
        w.floor = depth;
        std::wstring why;
        const bool ok = hostChunks(w, why);
        w.floor = 0;
        if (!ok || w.failed || w.Depth() != depth) {
            error = L"cannot save the scene: " +
                    (!why.empty() ? why : w.failed ? w.problem : std::wstring(L"the host data was not written"));
            return false;
        }
    }
    w.EndChunk();
    if (w.failed) {
        error = L"cannot save the scene: " + w.problem;
        return false;
    }
    // A scene the reader would refuse for its size is not written.
    if (w.bytes.size() > kMaxSceneFileBytes) {
        error = L"cannot save the scene: it takes " + std::to_wstring(w.bytes.size()) + L" bytes, more than the " +
                std::to_wstring(kMaxSceneFileBytes) + L" bytes a scene file may hold";
        return false;
    }

    std::memcpy(w.bytes.data(), kMagic, 8);
    SetU32(w.bytes, 8, kVersion);
    SetU32(w.bytes, 12, 0);
    const std::uint64_t body = w.bytes.size() - kHeaderSize;
    SetU32(w.bytes, 16, static_cast<std::uint32_t>(body));
    SetU32(w.bytes, 20, static_cast<std::uint32_t>(body >> 32));
    SetU32(w.bytes, 24, Crc32(w.bytes.data() + kHeaderSize, body));
    SetU32(w.bytes, 28, 0);
    bytes = std::move(w.bytes);
    return true;
}

bool SaveSceneFile(const std::wstring& path, const std::vector<ReferenceTarget*>& roots, std::wstring& error,
                   const HostChunkWriter& hostChunks)
{
    std::vector<std::uint8_t> bytes;
    if (!SaveSceneToBytes(roots, bytes, error, hostChunks))
        return false;
    std::wstring why;
    if (!WriteFileReplacing(path, bytes.data(), bytes.size(), why)) {
        error = L"cannot save the scene to " + why;
        return false;
    }
    return true;
}

bool CheckSceneHeader(const std::uint8_t* head, size_t headSize, std::uint64_t fileSize, std::wstring& error)
{
    auto refuse = [&error](const std::wstring& why) {
        error = L"cannot load the scene: " + why;
        return false;
    };
    if (!head || headSize < kHeaderSize || std::memcmp(head, kMagic, 8) != 0)
        return refuse(L"this is not a scene file");
    const ULONG version = GetU32(head + 8);
    if (version != kVersion)
        return refuse(L"the file has format version " + std::to_wstring(version) + L", this host reads version " +
                      std::to_wstring(kVersion));
    if (GetU32(head + 12) != 0 || GetU32(head + 28) != 0)
        return refuse(L"the file header is damaged");
    const std::uint64_t body = GetU64(head + 16);
    if (body != fileSize - kHeaderSize)
        return refuse(L"the file is " + std::to_wstring(fileSize) + L" bytes long but its header expects " +
                      (body > UINT64_MAX - kHeaderSize ? std::wstring(L"more") : std::to_wstring(body + kHeaderSize)) +
                      L" (it is truncated or damaged)");
    return true;
}

bool ReadSceneFile(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::wstring& error)
{
    std::vector<std::uint8_t> head;
    std::uint64_t size = 0;
    std::wstring why;
    if (!ReadFileStart(path, kHeaderSize, head, size, why)) {
        error = L"cannot load the scene from " + why;
        return false;
    }
    // The header tells the body's length: a file of another length is refused before the rest is read.
    if (!CheckSceneHeader(head.data(), head.size(), size, error))
        return false;
    // So is a scene larger than the host reads (the header may well agree with a size it cannot take).
    if (!ReadWholeFile(path, bytes, why, kMaxSceneFileBytes)) {
        error = L"cannot load the scene from " + why;
        return false;
    }
    return true;
}

bool LoadSceneFromBytes(const std::uint8_t* data, size_t size, SceneLoadResult& result, std::wstring& error,
                        const HostChunkReader& hostChunks, const SceneLoadOptions& options)
{
    auto refuse = [&error](const std::wstring& why) {
        error = L"cannot load the scene: " + why;
        return false;
    };
    if (!CheckSceneHeader(data, size, size, error))
        return false;
    const ULONG version = GetU32(data + 8);
    if (options.verifyChecksum && Crc32(data + kHeaderSize, size - kHeaderSize) != GetU32(data + 24))
        return refuse(L"the file is damaged (its checksum does not match)");

    // Chunks must tile their parents exactly, to the depth limit. The objects' chunks are checked one object at a
    // time as it is parsed below (before anything of it is read), while its bytes are at hand.
    Span whole{0, kHeaderSize, size, true};
    if (!Tiles(data, whole))
        return refuse(L"the file's chunks are damaged");
    const std::vector<Span> top = Children(data, whole);
    for (size_t s = 0; s < top.size(); ++s)
        if (!(s == 0 && top[s].id == kObjectsChunk ? Tiles(data, top[s]) : ValidateChunks(data, top[s], 1)))
            return refuse(L"the file's chunks are damaged");
    if (top.size() != 3 || top[0].id != kObjectsChunk || top[1].id != kRootsChunk || top[2].id != kHostChunk ||
        (!top[0].container && top[0].end != top[0].begin) || top[1].container)
        return refuse(L"the file does not have the sections of a scene");

    // Parse every object record before creating anything. The reference lists are copied out of the file while its
    // bytes are at hand, into one array that the checks and the linking below then read in order.
    struct Ints {
        const int* at = nullptr;
        size_t count = 0;
        size_t size() const { return count; }
        int operator[](size_t i) const { return at[i]; }
    };
    struct Record {
        SClass_ID superClass = 0;
        Class_ID classID;
        Ints refs;
        size_t refsFrom = 0;  // where refs starts in refList
        IndexView indirect;
        bool hasIndirect = false;
        int custAttribs = -1;
        Span data;
    };
    std::vector<Record> records;
    std::vector<int> refList;
    std::vector<Span> parts;  // reused for every object
    const std::vector<Span> objectSpans = Children(data, top[0]);
    records.reserve(objectSpans.size());
    refList.reserve(objectSpans.size() * 4);
    for (const Span& o : objectSpans) {
        const size_t n = records.size();
        auto where = [n] { return L"object " + std::to_wstring(n); };  // only when refusing
        if (!ValidateChunks(data, o, 2))
            return refuse(L"the file's chunks are damaged");
        if (o.id != kObjectChunk || !o.container)
            return refuse(L"the object table is damaged at " + where());
        Children(data, o, parts);
        size_t k = 0;
        Record rec;
        if (k >= parts.size() || parts[k].id != kClassChunk || parts[k].container || parts[k].end - parts[k].begin != 12)
            return refuse(where() + L" has no class");
        rec.superClass = GetU32(data + parts[k].begin);
        rec.classID = Class_ID(GetU32(data + parts[k].begin + 4), GetU32(data + parts[k].begin + 8));
        ++k;
        IndexView refs;
        if (k >= parts.size() || parts[k].id != kRefsChunk || !ReadIndexList(data, parts[k], refs))
            return refuse(where() + L" has a damaged reference list");
        rec.refsFrom = refList.size();
        rec.refs.count = refs.size();
        refList.resize(rec.refsFrom + refs.size());
        for (size_t q = 0; q < refs.size(); ++q)
            refList[rec.refsFrom + q] = refs[q];
        ++k;
        if (k < parts.size() && parts[k].id == kIndirectChunk) {
            if (!ReadIndexList(data, parts[k], rec.indirect))
                return refuse(where() + L" has a damaged indirect reference list");
            rec.hasIndirect = true;
            ++k;
        }
        if (k < parts.size() && parts[k].id == kCustAttribChunk) {
            if (parts[k].container || parts[k].end - parts[k].begin != 4)
                return refuse(where() + L" has a damaged custom-attribute entry");
            rec.custAttribs = static_cast<int>(GetU32(data + parts[k].begin));
            ++k;
        }
        if (k + 1 != parts.size() || parts[k].id != kDataChunk)
            return refuse(where() + L" has no data section");
        rec.data = parts[k];
        records.push_back(std::move(rec));
    }
    for (Record& rec : records)
        rec.refs.at = refList.data() + rec.refsFrom;
    const int count = static_cast<int>(records.size());
    auto inRange = [count](int i) { return i >= -1 && i < count; };
    for (int i = 0; i < count; ++i) {
        const Record& r = records[static_cast<size_t>(i)];
        auto allInRange = [&inRange](const auto& v) {
            for (size_t k = 0; k < v.size(); ++k)
                if (!inRange(v[k]))
                    return false;
            return true;
        };
        const bool ok = allInRange(r.refs) && allInRange(r.indirect) && inRange(r.custAttribs) && r.custAttribs != i;
        if (!ok)
            return refuse(L"object " + std::to_wstring(i) + L" refers to an object the file does not have");
    }
    std::vector<int> rootIds;
    if (!ReadIndexList(data, top[1], rootIds))
        return refuse(L"the list of roots is damaged");
    for (int r : rootIds)
        if (r < 0 || r >= count)
            return refuse(L"a root refers to an object the file does not have");

    // Every class must be known before anything is made.
    ClassDirectory& dir = ClassDirectory::GetInstance();
    std::vector<ClassDesc*> descs;
    descs.reserve(records.size());
    for (int i = 0; i < count; ++i) {
        const Record& r = records[static_cast<size_t>(i)];
        ClassDesc* cd = dir.FindClass(r.superClass, r.classID);
        if (!cd)
            return refuse(L"object " + std::to_wstring(i) + L" is of an unknown class (" +
                          ClassText(r.superClass, r.classID) + L")");
        descs.push_back(cd);
    }

    HoldSuspend suspend;
    DeferredDeletionBlock block;
    // Work queued after a message (a link keeping its places, a panel looking again at its keys) waits until the
    // whole scene is linked and its post-load calls have run: run in the middle, it would read a half-made scene and
    // keep what it read (a chain's element lookups) as if whole. A failed load lets it run before the objects go, as
    // they stand.
    std::optional<AfterNotificationsHold> afterLoad;
    afterLoad.emplace();
    std::vector<ReferenceTarget*> objects;
    objects.reserve(records.size());
    auto fail = [&](const std::wstring& why) {
        afterLoad.reset();
        DestroyLoaded(objects);
        return refuse(why);
    };

    for (int i = 0; i < count; ++i) {
        Animatable* a = nullptr;
        try {
            a = descs[static_cast<size_t>(i)]->Create(TRUE);
        } catch (...) {
            a = nullptr;
        }
        // Only reference targets answer IsRefTarget (a cheaper question than a cast for every object).
        auto* t = a && a->IsRefTarget() ? static_cast<ReferenceTarget*>(a) : nullptr;
        if (!t) {
            if (a)
                a->DeleteThis();
            return fail(L"object " + std::to_wstring(i) + L" (" + ClassText(records[static_cast<size_t>(i)].superClass,
                                                                               records[static_cast<size_t>(i)].classID) +
                        L") could not be created");
        }
        objects.push_back(t);
    }
    std::vector<void*> addrs(objects.begin(), objects.end());
    std::vector<PostLoadCallback*> callbacks;
    std::vector<std::pair<int, void**>> backpatches;

    std::vector<SClass_ID> superClasses(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        superClasses[i] = records[i].superClass;
    SceneReader reader(data, whole, version);
    reader.objects = &addrs;
    reader.superClasses = &superClasses;
    reader.callbacks = &callbacks;
    reader.backpatches = &backpatches;
    reader.linkedLeft = refList.size();
    for (const Record& rec : records)
        reader.linkedLeft += rec.indirect.size();
    for (int i = 0; i < count; ++i) {
        reader.Restart(records[static_cast<size_t>(i)].data);
        IOResult r = IO_ERROR;
        try {
            r = objects[static_cast<size_t>(i)]->Load(&reader);
        } catch (...) {
            r = IO_ERROR;
        }
        if (r != IO_OK)
            return fail(L"object " + std::to_wstring(i) + L" " + NameOf(objects[static_cast<size_t>(i)]) +
                        L" could not read its data");
    }

    // Object numbers by address, made only when a reference holds something other than what the file linked there
    // (an object that refused a link or made a reference of its own), an indirect reference or a container.
    ObjectNumbers index;
    bool indexed = false;
    auto numberOf = [&](const void* p) {
        if (!p)
            return -1;
        if (!indexed) {
            index = ObjectNumbers(objects.size());
            for (int i = 0; i < count; ++i)
                index.Insert(objects[static_cast<size_t>(i)], i);
            indexed = true;
        }
        return index.Find(p);
    };
    // Links the references the file gives and, while the object is at hand, takes its references as they then
    // stand, as object numbers for the two walks below: per object its references in order (-1 for none or a
    // target outside the file) and whether each is a real dependency.
    std::vector<size_t> linkStart(static_cast<size_t>(count) + 1, 0);
    std::vector<int> linkTo;
    std::vector<char> linkReal;
    linkTo.reserve(objects.size() * 4);
    linkReal.reserve(objects.size() * 4);
    std::vector<std::pair<int, int>> linked;  // per link of the object at hand: its reference, the object number
    std::vector<int> expect;                  // per reference of the object at hand: the object linked there, or -1
    // Links the file gives to each object, from the others and to them: each list of dependents and of targets is
    // made once at its full size, on the first link that reaches it.
    std::vector<int> incoming(static_cast<size_t>(count), 0);
    for (int to : refList)
        if (to >= 0)
            ++incoming[static_cast<size_t>(to)];
    for (int i = 0; i < count; ++i) {
        ReferenceTarget* t = objects[static_cast<size_t>(i)];
        const Record& rec = records[static_cast<size_t>(i)];
        linked.clear();
        size_t outgoing = 0;
        for (size_t j = 0; j < rec.refs.size(); ++j)
            outgoing += rec.refs[j] >= 0 ? 1 : 0;
        if (outgoing > 1)
            ReserveLinksForLoad(nullptr, 0, t, outgoing);
        int numRefs = t->NumRefs();  // asked again only for a reference past it (linking may add references)
        for (size_t j = 0; j < rec.refs.size(); ++j) {
            const int to = rec.refs[j];
            if (to < 0)
                continue;
            const int k = t->RemapRefOnLoad(static_cast<int>(j));
            if (k < 0)
                continue;
            if (k >= numRefs && k >= (numRefs = t->NumRefs()))
                return fail(L"object " + std::to_wstring(i) + L" " + NameOf(t) + L" has no reference " +
                            std::to_wstring(k) + L" for the file's reference " + std::to_wstring(j));
            ReferenceTarget* target = objects[static_cast<size_t>(to)];
            if (const std::wstring misfit = ReferenceMisfit(descs[static_cast<size_t>(i)], t, k, target);
                !misfit.empty())
                return fail(L"object " + std::to_wstring(i) + L" " + NameOf(t) + L" cannot hold object " +
                            std::to_wstring(to) + L" " + NameOf(target) + L" in its reference " +
                            std::to_wstring(k) + L" (" + misfit + L")");
            if (int& more = incoming[static_cast<size_t>(to)]; more > 0) {
                if (more > 1)
                    ReserveLinksForLoad(target, static_cast<size_t>(more), nullptr, 0);
                more = 0;
            }
            if (LinkReferenceForLoad(t, k, target) != target)
                return fail(L"object " + std::to_wstring(i) + L" " + NameOf(t) + L" refused its reference " +
                            std::to_wstring(k) + L" to object " + std::to_wstring(to) + L" " + NameOf(target));
            linked.emplace_back(k, to);
        }
        if (rec.custAttribs >= 0) {
            auto* cc = dynamic_cast<ICustAttribContainer*>(objects[static_cast<size_t>(rec.custAttribs)]);
            if (!cc || cc->GetOwner())
                return fail(L"object " + std::to_wstring(i) + L" has a damaged custom-attribute container");
            t->SetCustAttribContainer(cc);
        }
        const int n = t->NumRefs();
        expect.assign(static_cast<size_t>(std::max(n, 0)), -1);
        for (const auto& [k, to] : linked)
            if (k < n)
                expect[static_cast<size_t>(k)] = to;
        for (int k = 0; k < n; ++k) {
            ReferenceTarget* r = t->GetReference(k);
            const int e = expect[static_cast<size_t>(k)];
            linkTo.push_back(e >= 0 && objects[static_cast<size_t>(e)] == r ? e : numberOf(r));
            linkReal.push_back(r && t->IsRealDependency(r) ? 1 : 0);
        }
        linkStart[static_cast<size_t>(i) + 1] = linkTo.size();
    }
    for (int i = 0; i < count; ++i) {
        const Record& rec = records[static_cast<size_t>(i)];
        if (!rec.hasIndirect)
            continue;
        IIndirectReferenceMaker* im = IndirectOf(objects[static_cast<size_t>(i)]);
        if (!im)
            return fail(L"object " + std::to_wstring(i) + L" " + NameOf(objects[static_cast<size_t>(i)]) +
                        L" cannot take back its indirect references");
        for (size_t k = 0; k < rec.indirect.size(); ++k)
            if (rec.indirect[k] >= 0)
                im->SetIndirectReference(static_cast<int>(k), objects[static_cast<size_t>(rec.indirect[k])]);
    }

    // Real references must not form a loop: messages would go round for ever.
    {
        std::vector<int> state(static_cast<size_t>(count), 0);  // 0 new, 1 on the path, 2 done
        std::vector<std::pair<int, size_t>> stack;              // object, its next link
        for (int s = 0; s < count; ++s) {
            if (state[static_cast<size_t>(s)])
                continue;
            stack.assign(1, {s, linkStart[static_cast<size_t>(s)]});
            state[static_cast<size_t>(s)] = 1;
            while (!stack.empty()) {
                auto& [node, next] = stack.back();
                if (next >= linkStart[static_cast<size_t>(node) + 1]) {
                    state[static_cast<size_t>(node)] = 2;
                    stack.pop_back();
                    continue;
                }
                const size_t at = next++;
                const int c = linkTo[at];
                if (c < 0 || !linkReal[at])
                    continue;
                if (state[static_cast<size_t>(c)] == 1)
                    return fail(L"the references of object " + std::to_wstring(c) + L" " +
                                NameOf(objects[static_cast<size_t>(c)]) + L" lead back to it");
                if (state[static_cast<size_t>(c)] == 0) {
                    state[static_cast<size_t>(c)] = 1;
                    stack.emplace_back(c, linkStart[static_cast<size_t>(c)]);
                }
            }
        }
    }
    // Every object must hang from a root, by the links actually made: a reference an object dropped on load
    // (RemapRefOnLoad) holds nothing, and an object held only through it would be owned by nobody. Only objects
    // the file gives indirect references or a container can hold them (neither is made while loading).
    {
        std::vector<char> extra(static_cast<size_t>(count), 0);  // the object has indirect references or a container
        for (int i = 0; i < count; ++i)
            extra[static_cast<size_t>(i)] =
                records[static_cast<size_t>(i)].hasIndirect || records[static_cast<size_t>(i)].custAttribs >= 0;
        std::vector<bool> reached(static_cast<size_t>(count), false);
        std::vector<int> stack(rootIds.begin(), rootIds.end());
        auto follow = [&](int c) {
            if (c >= 0 && !reached[static_cast<size_t>(c)])
                stack.push_back(c);
        };
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            if (reached[static_cast<size_t>(i)])
                continue;
            reached[static_cast<size_t>(i)] = true;
            for (size_t k = linkStart[static_cast<size_t>(i)]; k < linkStart[static_cast<size_t>(i) + 1]; ++k)
                follow(linkTo[k]);
            if (!extra[static_cast<size_t>(i)])
                continue;
            const Record& rec = records[static_cast<size_t>(i)];
            ReferenceTarget* t = objects[static_cast<size_t>(i)];
            if (rec.hasIndirect)
                if (IIndirectReferenceMaker* im = IndirectOf(t))
                    for (int k = 0; k < im->NumIndirectRefs(); ++k)
                        follow(numberOf(im->GetIndirectReference(k)));
            if (rec.custAttribs >= 0)
                if (ICustAttribContainer* cc = t->GetCustAttribContainer())
                    follow(numberOf(dynamic_cast<ReferenceTarget*>(cc)));
        }
        for (int i = 0; i < count; ++i)
            if (!reached[static_cast<size_t>(i)])
                return fail(L"object " + std::to_wstring(i) + L" belongs to nothing in the scene");
    }
    auto applyBackpatches = [&] {
        for (auto& [id, slot] : backpatches)
            *slot = (id >= 0 && id < count) ? addrs[static_cast<size_t>(id)] : nullptr;
        backpatches.clear();
    };
    applyBackpatches();
    if (hostChunks) {
        reader.Restart(top[2]);
        std::wstring why;
        bool ok = false;
        try {
            ok = hostChunks(reader, why);
        } catch (...) {
            ok = false;
        }
        if (!ok)
            return fail(why.empty() ? std::wstring(L"the host data is damaged") : why);
        applyBackpatches();
    }

    std::stable_sort(callbacks.begin(), callbacks.end(),
                     [](PostLoadCallback* a, PostLoadCallback* b) { return a->Priority() < b->Priority(); });
    SceneReader finalReader(data, top[2], version);
    finalReader.objects = &addrs;
    for (PostLoadCallback* cb : callbacks)
        cb->proc(&finalReader);

    result.objects = objects;
    result.roots.clear();
    for (int r : rootIds)
        result.roots.push_back(objects[static_cast<size_t>(r)]);
    result.version = version;
    return true;
}

bool LoadSceneFile(const std::wstring& path, SceneLoadResult& result, std::wstring& error,
                   const HostChunkReader& hostChunks)
{
    std::vector<std::uint8_t> bytes;
    return ReadSceneFile(path, bytes, error) &&
           LoadSceneFromBytes(bytes.data(), bytes.size(), result, error, hostChunks);
}

std::uint32_t SceneChecksum(const std::uint8_t* data, size_t size) { return Crc32(data, size); }

const std::vector<SClass_ID>* FileSuperClasses(ILoad& iload)
{
    const auto* reader = dynamic_cast<const SceneReader*>(&iload);
    return reader ? reader->superClasses : nullptr;
}

bool TakeLinkedEntries(ILoad& iload, size_t n)
{
    auto* reader = dynamic_cast<SceneReader*>(&iload);
    return !reader || reader->TakeLinked(n);
}

void DiscardLoadedScene(SceneLoadResult& result)
{
    for (ReferenceTarget* r : result.roots)
        r->MaybeAutoDelete();
    result.roots.clear();
    result.objects.clear();
    FlushDeferredDeletions();
}

}  // namespace OrvaneSDK
