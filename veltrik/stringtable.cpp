/*
 * Compiles the text table in from stringtable.inc and answers lookups by id. Compile-time checks
 * fix the order and the length of the texts, and the lookups rely on both: FindStringText does a
 * binary search, and GetString copies the text it finds into the one shared buffer. GetString
 * answers null until SetModuleInstance has stored a handle. The version number is computed
 * straight from kVersionText and needs neither the table nor the handle.
 */
#include "stringtable.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cwctype>

namespace Veltrik {
namespace {

constexpr StringTableEntry kStringTable[] = {
#include "stringtable.inc"
};

// The binary search in FindStringText depends on this order. Comparing with >= also rejects a
// duplicate id, whose second text the search could not reach.
constexpr bool IdsAscending()
{
    for (std::size_t i = 1; i < std::size(kStringTable); ++i)
        if (kStringTable[i - 1].id >= kStringTable[i].id)
            return false;
    return true;
}
static_assert(IdsAscending(), "string table ids must be unique and ascending");
// Pins the number of rows, so adding or removing one in stringtable.inc means changing this number
// too.
static_assert(std::size(kStringTable) == 1069);

constexpr bool TextsFitBuffer()
{
    for (const StringTableEntry& e : kStringTable) {
        std::size_t n = 0;
        while (e.text[n])
            ++n;
        // The 1 is the terminator: 511 characters pass, 512 fail.
        if (n + 1 > kStringBufferSize)
            return false;
    }
    return true;
}
static_assert(TextsFitBuffer(), "every text must fit the shared fetch buffer whole");

HINSTANCE g_moduleInstance = nullptr;

// Shared by every fetch for the life of the library; see GetString.
wchar_t g_buffer[kStringBufferSize];

// Reads one "%d" at *p: leading white space, an optional sign, then at least one digit. Clamps to int range.
bool ReadInt(const wchar_t*& p, int& value)
{
    const wchar_t* s = p;
    while (*s && std::iswspace(static_cast<wint_t>(*s)))
        ++s;
    bool negative = false;
    if (*s == L'+' || *s == L'-')
        negative = *s++ == L'-';
    if (*s < L'0' || *s > L'9')
        return false;
    long long v = 0;
    // Stopping at INT_MAX + 1 keeps the sum from overflowing and still lets a negative number
    // reach INT_MIN.
    for (; *s >= L'0' && *s <= L'9'; ++s)
        v = std::min<long long>(v * 10 + (*s - L'0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        v = -v;
    value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    p = s;
    return true;
}

}  // namespace

HINSTANCE GetModuleInstance() { return g_moduleInstance; }
void SetModuleInstance(HINSTANCE instance) { g_moduleInstance = instance; }

std::span<const StringTableEntry> StringTableEntries() { return kStringTable; }

const wchar_t* FindStringText(UINT id)
{
    auto it = std::lower_bound(std::begin(kStringTable), std::end(kStringTable), id,
                               [](const StringTableEntry& e, UINT key) { return e.id < key; });
    if (it == std::end(kStringTable) || it->id != id)
        return nullptr;
    return it->text;
}

ULONG VersionNumberFromText(const wchar_t* text)
{
    if (!text)
        return 0;
    int parts[3] = {0, 0, 0};
    const wchar_t* p = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != L'.')
                break;
            ++p;
        }
        if (!ReadInt(p, parts[i]))
            break;
    }
    // Missing parts stay 0, so "3.1" gives (3 * 100 + 1) * 100 + 0 = 30100. 64 bits hold the
    // result even for clamped parts.
    const std::int64_t number = (static_cast<std::int64_t>(parts[0]) * 100 + parts[1]) * 100 + parts[2];
    return static_cast<ULONG>(number);
}

}  // namespace Veltrik

const MCHAR* GetString(UINT id)
{
    if (!Veltrik::GetModuleInstance())
        return nullptr;
    const wchar_t* text = Veltrik::FindStringText(id);
    if (!text)
        return nullptr;
    // Texts longer than the buffer are cut, never written past its end.
    std::size_t n = 0;
    for (; n + 1 < Veltrik::kStringBufferSize && text[n]; ++n)
        Veltrik::g_buffer[n] = text[n];
    Veltrik::g_buffer[n] = L'\0';
    return Veltrik::g_buffer;
}

ULONG GetVersionNumber() { return Veltrik::VersionNumberFromText(Veltrik::kVersionText); }
