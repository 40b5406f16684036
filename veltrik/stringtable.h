// The plug-in's string table: every user-visible text, fetched by numeric id, and the product version.
//
// Texts are fetched with GetString into one shared buffer; the pointer it returns stays valid only until the next
// fetch. A caller that keeps a text, or needs two texts at once, copies the first before fetching the second.
// Ids are cited by number throughout the code; the table has no symbolic names.
#pragma once

#include <orvane/base.h>

#include <cstddef>
#include <span>

// The text of a string-table id in the shared buffer of Veltrik::kStringBufferSize wide characters (longer texts are
// cut to one character less and a terminator), or null when the id has no text or the library's module handle
// has not been stored yet.
const MCHAR* GetString(UINT id);

// The product version text read as "%d.%d.%d" into (major * 100 + minor) * 100 + patch: "2.00.01" gives 20001.
ULONG GetVersionNumber();

namespace Veltrik {

// The product version text, major.minor.patch with two digits for minor and patch.
inline constexpr const wchar_t* kVersionText = L"2.00.01";

// Number of wide characters of the shared buffer that GetString fills, terminator included.
inline constexpr std::size_t kStringBufferSize = 512;

// The library's own module handle: stored once by the library entry when the library is loaded, read by the string
// table and by every class descriptor. Null until stored.
HINSTANCE GetModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// One text of the table.
struct StringTableEntry {
    UINT id;
    const wchar_t* text;
};

// All texts of the table, in ascending id order.
std::span<const StringTableEntry> StringTableEntries();

// The text of an id straight from the table, independent of the module handle and of the shared buffer (the
// pointer stays valid for the life of the library); null when the id has no text.
const wchar_t* FindStringText(UINT id);

// GetVersionNumber's rule applied to any text: numbers are read as "%d.%d.%d"; 0 when not even the first number
// can be read; numbers missing after the first count as 0. Values out of int range are clamped.
ULONG VersionNumberFromText(const wchar_t* text);

}  // namespace Veltrik
