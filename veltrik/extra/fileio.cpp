/*
 * Moves byte buffers to and from files and the clipboard, runs the host's file dialogs and
 * converts between wide text and UTF-8. File and clipboard work goes to OrvaneSDK helpers; a
 * failed read or write hands its reason to the caller's error string and to one shared last-error
 * string, which a later success does not clear. The dialogs check the chosen path against the file
 * system before storing it. The conversion overloads share one strict decoder and one strict
 * encoder, and turn a failure into empty text rather than partial text.
 */
#include "extra/fileio.h"

#include "stringtable.h"

#include <orvane/clipboard.h>
#include <orvane/hostfile.h>
#include <orvane/hostui.h>
#include <orvane/script.h>

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace Veltrik {
namespace {

// ---------------------------------------------------------------- UTF-8
// Decodes len bytes of UTF-8 (stopping at a NUL). False for anything that is not well-formed UTF-8: stray
// continuation bytes, truncated or overlong sequences, surrogates and values beyond U+10FFFF.
bool DecodeUtf8(const unsigned char* s, std::size_t len, std::wstring& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < len && s[i] != 0) {
        const unsigned char c = s[i];
        std::uint32_t cp = 0;
        int extra = 0;
        // C0 and C1 could only start overlong forms, and F5 and above would exceed U+10FFFF, so
        // neither is taken as a lead byte.
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra: with len 3, a three-byte lead at i = 1
        // would need index 3 and is refused.
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= len)
            return false;  // cut off
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = s[i + static_cast<std::size_t>(k)];
            // A NUL inside a sequence fails here too, since it is no continuation byte.
            if ((cc & 0xC0) != 0x80)
                return false;
            // For E2 82 AC, cp starts as 0x2, becomes 0x82 and ends as 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong two-byte forms are already gone through the lead test; E0 80 80 would decode to
        // 0 and is refused here.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0x10000) {
                // U+1F600 leaves 0xF600: the high half is 0xD800 + 0x3D = 0xD83D, the low half
                // 0xDC00 + 0x200 = 0xDE00.
                cp -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (cp >> 10));
                out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            } else {
                out += static_cast<wchar_t>(cp);
            }
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Stops at len or the first NUL. On false, out may hold the characters encoded so far, so callers
// must discard it.
bool EncodeUtf8(const wchar_t* s, std::size_t len, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < len && s[i] != 0; ++i) {
        std::uint32_t cp = static_cast<std::uint32_t>(s[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len) {
                const std::uint32_t lo = static_cast<std::uint16_t>(s[i + 1]);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment
                    // steps over the low half.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        // A surrogate that found no partner above is caught here, as is any surrogate where
        // wchar_t is wider than 16 bits.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // 0x20AC comes out as E2 82 AC, the reverse of the decoder's steps.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

}  // namespace

std::string NativeFilePath(const std::wstring& path) { return OrvaneSDK::NativeFilePath(path); }

void ReportFileError(const std::wstring& error)
{
    if (!error.empty())
        the_listener->WriteError(L"-- " + error + L"\n");
}

namespace {
// Holds the latest failure of either a read or a write. LastFileError returns a reference to it,
// so a caller that needs the text past the next failure must copy it.
std::wstring& LastError()
{
    static std::wstring error;
    return error;
}
}  // namespace

const std::wstring& LastFileError() { return LastError(); }

}  // namespace Veltrik

// ---------------------------------------------------------------- files
bool ReadFileBytes(ByteBuffer& bytes, const std::wstring& path, std::wstring* error, std::uint64_t maxSize)
{
    std::wstring why;
    // A caller can lower the size limit but not raise it above kMaxFlatBufferFileBytes.
    if (!OrvaneSDK::ReadWholeFile(path, bytes, why, std::min(maxSize, OrvaneSDK::kMaxFlatBufferFileBytes))) {
        if (error)
            *error = why;
        Veltrik::LastError() = why;
        return false;
    }
    return true;
}

bool WriteFileBytes(const ByteBuffer& bytes, const std::wstring& path, std::wstring* error)
{
    std::wstring why;
    if (!OrvaneSDK::WriteFileReplacing(path, bytes.data(), bytes.size(), why)) {
        if (error)
            *error = why;
        Veltrik::LastError() = why;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- clipboard
bool PutClipboardBytes(const ByteBuffer& bytes)
{
    return OrvaneSDK::ClipboardPut(Veltrik::kClipboardFormat, bytes);
}

bool GetClipboardBytes(ByteBuffer& bytes)
{
    return OrvaneSDK::ClipboardGet(Veltrik::kClipboardFormat, bytes);
}

// ---------------------------------------------------------------- file dialogs
namespace Veltrik {
namespace {

OrvaneSDK::FileDialogRequest MakeRequest(const std::wstring& description, const std::wstring& pattern,
                                         const std::wstring& title)
{
    OrvaneSDK::FileDialogRequest request;
    request.title = title;
    request.filters.emplace_back(description, pattern);
    const MCHAR* all = GetString(990);
    request.filters.emplace_back(all ? std::wstring(all) : std::wstring(L"All Files (*.*)"), L"*.*");
    return request;
}

}  // namespace
}  // namespace Veltrik

bool OpenFileDialog(const std::wstring& description, const std::wstring& pattern, const std::wstring& title,
                    std::wstring& path)
{
    OrvaneSDK::FileDialogRequest request = Veltrik::MakeRequest(description, pattern, title);
    const std::optional<std::wstring> chosen = OrvaneSDK::GetHostUI().OpenFile(request);
    if (!chosen || chosen->empty())
        return false;
    // The dialog only lets an existing file through.
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as not a file instead of
    // throwing.
    if (!fs::is_regular_file(Veltrik::NativeFilePath(*chosen), ec))
        return false;
    path = *chosen;
    return true;
}

bool SaveFileDialog(const std::wstring& description, const std::wstring& pattern, const std::wstring& title,
                    std::wstring& path)
{
    OrvaneSDK::FileDialogRequest request = Veltrik::MakeRequest(description, pattern, title);
    // "*.pkit" gives the default extension "pkit"; a pattern without one ("*.*", "*") gives none.
    if (pattern.size() > 2 && pattern.compare(0, 2, L"*.") == 0) {
        // A list such as *.a;*.b leaves a;*.b, which its semicolon and star rule out; *.tar.gz is
        // ruled out by its second dot.
        const std::wstring ext = pattern.substr(2);
        if (ext.find_first_of(L"*?;. ") == std::wstring::npos)
            request.defaultExt = ext;
    }
    const std::optional<std::wstring> chosen = OrvaneSDK::GetHostUI().SaveFile(request);
    if (!chosen || chosen->empty())
        return false;
    // The folder must exist.
    std::error_code ec;
    const fs::path native(Veltrik::NativeFilePath(*chosen));
    // A bare file name has no parent path, so the current folder is tested in its place.
    const fs::path folder = native.has_parent_path() ? native.parent_path() : fs::path(".");
    // Without the empty test, an unusable name would pass as a file in the current folder. An
    // existing folder is refused as a save target.
    if (native.empty() || !fs::is_directory(folder, ec) || fs::is_directory(native, ec))
        return false;
    path = *chosen;
    return true;
}

// ---------------------------------------------------------------- UTF-8
MSTR Utf8ToWide(const flatbuffers::String* s)
{
    if (!s)
        return MSTR();
    std::wstring out;
    if (!Veltrik::DecodeUtf8(reinterpret_cast<const unsigned char*>(s->data()), s->size(), out))
        return MSTR();
    return MSTR(out);
}

MSTR Utf8ToWide(const char* s)
{
    if (!s)
        return MSTR();
    std::wstring out;
    if (!Veltrik::DecodeUtf8(reinterpret_cast<const unsigned char*>(s), std::strlen(s), out))
        return MSTR();
    return MSTR(out);
}

MSTR Utf8ToWide(const std::string& s)
{
    std::wstring out;
    if (!Veltrik::DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out))
        return MSTR();
    return MSTR(out);
}

std::string WideToUtf8(const std::wstring& s)
{
    std::string out;
    if (!Veltrik::EncodeUtf8(s.c_str(), s.size(), out))
        return std::string();
    return out;
}

std::string WideToUtf8(const wchar_t* s)
{
    if (!s)
        return std::string();
    std::string out;
    if (!Veltrik::EncodeUtf8(s, std::wcslen(s), out))
        return std::string();
    return out;
}
