// Ini files with the profile-string rules (see profile.h).
#include <orvane/hostfile.h>
#include <orvane/profile.h>
#include <orvane/script.h>
#include <orvane/scriptvalue.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvaneSDK::Profile {
namespace {

using Script::EqualNoCase;
using Script::FromUtf8;
using Script::ToUtf8;

std::wstring& IniDirectoryOverride()
{
    static std::wstring dir;
    return dir;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\f' || c == L'\v'; }

std::wstring Trim(const std::wstring& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The file's lines as text, and the bytes each line had in the file: a line that is not changed is written back
// byte for byte (bytes that are not UTF-8 included), so that writing one key changes nothing else.
struct IniText {
    std::vector<std::wstring> lines;             // without line ends
    std::vector<std::optional<std::string>> raw;  // the line's bytes without its end; none once changed or new
    std::vector<std::string> ends;               // the bytes that ended the line; empty for the last one without
    bool utf16 = false;                          // UTF-16 little-endian (with its byte-order mark)
    std::string head;                            // the byte-order mark, kept as it was
    std::string newline = "\n";                  // line end of new lines: the first line end of the file

    void Set(size_t i, const std::wstring& text)
    {
        lines[i] = text;
        raw[i].reset();
    }
    void Insert(size_t i, const std::wstring& text)
    {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), text);
        raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(i), std::nullopt);
        ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(i), std::string());
    }
    void Append(const std::wstring& text) { Insert(lines.size(), text); }
    void Erase(size_t from, size_t to)
    {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(to));
        raw.erase(raw.begin() + static_cast<std::ptrdiff_t>(from), raw.begin() + static_cast<std::ptrdiff_t>(to));
        ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(from), ends.begin() + static_cast<std::ptrdiff_t>(to));
    }
};

std::string Utf16Bytes(const std::wstring& text)
{
    std::string out;
    auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (wchar_t w : text) {
        auto c = static_cast<std::uint32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c & 0xFFFF);
        }
    }
    return out;
}

std::wstring FromUtf16(const std::string& bytes)
{
    std::wstring text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            std::uint32_t d = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                i += 2;
            }
        }
        text += static_cast<wchar_t>(c);
    }
    return text;
}

// Settings, not data: a larger file is refused whole (reading it would take many times its size in memory).
constexpr std::uint64_t kMaxIniBytes = 4u << 20;
constexpr const wchar_t* kMaxIniText = L"an ini file may be at most 4 MiB";

// A file too large to read: said once per file and size in the listener's error output, for the reads (and the
// writes of callers that take no reason), which then go on with the defaults.
void ReportTooLarge(const std::wstring& file, std::uint64_t size, const std::wstring& why)
{
    static std::set<std::pair<std::string, std::uint64_t>> told;
    if (told.insert({NativePath(file), size}).second)
        the_listener->WriteError(L"-- " + why + L"; its settings are not read\n");
}

// Reads the file. A missing file reads as empty; any other failure (no right to read, not a plain file, a file
// larger than an ini file may be) answers false with the reason, so that a write never replaces a file it could
// not read.
bool Load(const std::wstring& file, IniText& out, std::wstring* error = nullptr)
{
    std::vector<std::uint8_t> data;
    std::wstring why;
    auto tooLarge = [&](std::uint64_t size) {
        why = file + L": the file is " + std::to_wstring(size) + L" bytes long, " + kMaxIniText;
        if (error)
            *error = why;
        else
            ReportTooLarge(file, size, why);
        return false;
    };
    std::uint64_t size = 0;
    bool ok = CheckPlainFile(file, why, &size);
    if (ok && size > kMaxIniBytes)
        return tooLarge(size);
    ok = ok && ReadWholeFile(file, data, why);
    if (!ok) {
        const std::string native = NativePath(file);
        struct stat st {};
        if (!native.empty() && ::stat(native.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return true;  // missing: empty
        if (error)
            *error = why;
        return false;
    }
    if (data.size() > kMaxIniBytes)
        return tooLarge(data.size());  // grown since it was looked at
    std::string bytes(data.begin(), data.end());
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t pos = 0;
    if (bytes.size() >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        out.utf16 = true;
        pos = 2;
    } else if (bytes.size() >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        pos = 3;
    }
    out.head = bytes.substr(0, pos);
    const size_t unit = out.utf16 ? 2 : 1;
    auto isChar = [&](size_t at, char c) {
        return at + unit <= bytes.size() && bytes[at] == c && (unit == 1 || bytes[at + 1] == '\0');
    };
    bool firstEnd = true;
    while (pos < bytes.size()) {
        size_t nl = pos;
        while (nl < bytes.size() && !isChar(nl, '\n'))
            nl += unit;
        size_t bodyEnd = std::min(nl, bytes.size());
        std::string end;
        if (nl < bytes.size()) {
            end = bytes.substr(nl, unit);
            if (bodyEnd >= pos + unit && isChar(bodyEnd - unit, '\r')) {
                bodyEnd -= unit;
                end = bytes.substr(bodyEnd, 2 * unit);
            }
            if (firstEnd) {
                out.newline = end;
                firstEnd = false;
            }
        }
        std::string body = bytes.substr(pos, bodyEnd - pos);
        out.lines.push_back(out.utf16 ? FromUtf16(body) : FromUtf8(body));
        // Half a UTF-16 unit at the end of the file is not kept: what follows would be read out of step.
        if (out.utf16 && body.size() % 2 != 0)
            out.raw.emplace_back(std::nullopt);
        else
            out.raw.emplace_back(std::move(body));
        out.ends.push_back(end);
        pos = nl < bytes.size() ? nl + unit : bytes.size();
    }
    if (out.utf16 && firstEnd)
        out.newline = Utf16Bytes(L"\n");
    return true;
}

bool Save(const std::wstring& file, const IniText& ini, std::wstring* error)
{
    std::string bytes = ini.head;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        if (ini.raw[i])
            bytes += *ini.raw[i];
        else
            bytes += ini.utf16 ? Utf16Bytes(ini.lines[i]) : ToUtf8(ini.lines[i]);
        // A line keeps its own end; a new line, and a last line that gets a line after it, end as the file does.
        if (!ini.ends[i].empty())
            bytes += ini.ends[i];
        else if (!ini.raw[i] || i + 1 < ini.lines.size())
            bytes += ini.newline;
    }
    std::wstring why;
    if (bytes.size() <= kMaxIniBytes) {
        if (WriteFileReplacing(file, bytes.data(), bytes.size(), why))
            return true;
    } else {
        why = file + L": the file would be " + std::to_wstring(bytes.size()) + L" bytes long, " + kMaxIniText;
        if (!error)
            the_listener->WriteError(L"-- " + why + L"\n");
    }
    if (error)
        *error = why;
    return false;
}

// Section header: "[name]" (blanks allowed around); answers the trimmed name.
bool SectionName(const std::wstring& line, std::wstring& name)
{
    std::wstring t = Trim(line);
    if (t.size() < 2 || t[0] != L'[')
        return false;
    size_t close = t.find(L']');
    if (close == std::wstring::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Key line: "key = value"; comments (";") and lines without "=" are not keys.
bool KeyValue(const std::wstring& line, std::wstring& key, std::wstring& value)
{
    std::wstring t = Trim(line);
    if (t.empty() || t[0] == L';')
        return false;
    size_t eq = t.find(L'=');
    if (eq == std::wstring::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

std::wstring Unquote(const std::wstring& v)
{
    if (v.size() >= 2 && (v[0] == L'"' || v[0] == L'\'') && v.back() == v[0])
        return v.substr(1, v.size() - 2);
    return v;
}

// The stored form of a value: quoted when reading would otherwise change it.
std::wstring Stored(const std::wstring& v)
{
    if (v.empty())
        return v;
    bool blankEnds = IsBlank(v.front()) || IsBlank(v.back());
    bool quoted = v.size() >= 2 && (v[0] == L'"' || v[0] == L'\'') && v.back() == v[0];
    return (blankEnds || quoted) ? L"\"" + v + L"\"" : v;
}

bool HasLineBreak(const std::wstring& s) { return s.find_first_of(L"\r\n") != std::wstring::npos; }

// Index range [begin, end) of the section's lines after its header; begin = npos when missing.
void FindSection(const IniText& ini, const std::wstring& section, size_t& header, size_t& end)
{
    header = std::wstring::npos;
    end = ini.lines.size();
    std::wstring name;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        if (!SectionName(ini.lines[i], name))
            continue;
        if (header != std::wstring::npos) {
            end = i;
            return;
        }
        if (EqualNoCase(name, section))
            header = i;
    }
}

size_t FindKey(const IniText& ini, size_t header, size_t end, const std::wstring& key)
{
    std::wstring k, v;
    for (size_t i = header + 1; i < end; ++i)
        if (KeyValue(ini.lines[i], k, v) && EqualNoCase(k, key))
            return i;
    return std::wstring::npos;
}

}  // namespace

std::string NativePath(const std::wstring& file) { return NativeFilePath(file); }

std::optional<std::wstring> Read(const std::wstring& file, const std::wstring& section, const std::wstring& key)
{
    IniText ini;
    Load(file, ini);
    size_t header, end;
    FindSection(ini, Trim(section), header, end);
    if (header == std::wstring::npos)
        return std::nullopt;
    size_t line = FindKey(ini, header, end, Trim(key));
    if (line == std::wstring::npos)
        return std::nullopt;
    std::wstring k, v;
    KeyValue(ini.lines[line], k, v);
    return Unquote(v);
}

std::vector<std::wstring> Sections(const std::wstring& file)
{
    IniText ini;
    Load(file, ini);
    std::vector<std::wstring> out;
    std::wstring name;
    for (const std::wstring& line : ini.lines)
        if (SectionName(line, name) &&
            std::none_of(out.begin(), out.end(), [&](const std::wstring& s) { return EqualNoCase(s, name); }))
            out.push_back(name);
    return out;
}

std::vector<std::wstring> Keys(const std::wstring& file, const std::wstring& section)
{
    IniText ini;
    Load(file, ini);
    size_t header, end;
    FindSection(ini, Trim(section), header, end);
    std::vector<std::wstring> out;
    if (header == std::wstring::npos)
        return out;
    std::wstring k, v;
    for (size_t i = header + 1; i < end; ++i)
        if (KeyValue(ini.lines[i], k, v) &&
            std::none_of(out.begin(), out.end(), [&](const std::wstring& s) { return EqualNoCase(s, k); }))
            out.push_back(k);
    return out;
}

bool Write(const std::wstring& file, const std::wstring& sectionIn, const std::wstring& keyIn, const std::wstring& value,
           std::wstring* error)
{
    std::wstring section = Trim(sectionIn), key = Trim(keyIn);
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.find(L']') != std::wstring::npos || key.find(L'=') != std::wstring::npos || key[0] == L'[' ||
        key[0] == L';') {
        if (error)
            *error = L"the section, key or value cannot be stored in an ini file";
        return false;
    }
    // The folder must exist: a write into a missing one fails with the system's reason, as every writer's does.
    // Reading, changing and writing back happen under the file's lock, so that another process's write in between
    // is not lost.
    FileUpdateLock lock(file);
    IniText ini;
    if (!Load(file, ini, error))
        return false;
    std::wstring line = key + L"=" + Stored(value);
    size_t header, end;
    FindSection(ini, section, header, end);
    if (header == std::wstring::npos) {
        if (!ini.lines.empty() && !Trim(ini.lines.back()).empty())
            ini.Append(L"");
        ini.Append(L"[" + section + L"]");
        ini.Append(line);
    } else {
        size_t at = FindKey(ini, header, end, key);
        if (at != std::wstring::npos) {
            ini.Set(at, line);
        } else {
            size_t insert = end;
            while (insert > header + 1 && Trim(ini.lines[insert - 1]).empty())
                --insert;
            ini.Insert(insert, line);
        }
    }
    return Save(file, ini, error);
}

bool DeleteKey(const std::wstring& file, const std::wstring& section, const std::wstring& key, std::wstring* error)
{
    FileUpdateLock lock(file);
    IniText ini;
    if (!Load(file, ini, error))
        return false;
    size_t header, end;
    FindSection(ini, Trim(section), header, end);
    if (header == std::wstring::npos)
        return true;
    size_t at = FindKey(ini, header, end, Trim(key));
    if (at == std::wstring::npos)
        return true;
    ini.Erase(at, at + 1);
    return Save(file, ini, error);
}

bool DeleteSection(const std::wstring& file, const std::wstring& section, std::wstring* error)
{
    FileUpdateLock lock(file);
    IniText ini;
    if (!Load(file, ini, error))
        return false;
    size_t header, end;
    FindSection(ini, Trim(section), header, end);
    if (header == std::wstring::npos)
        return true;
    ini.Erase(header, end);
    return Save(file, ini, error);
}

std::wstring HostIniDirectory()
{
    if (!IniDirectoryOverride().empty())
        return IniDirectoryOverride();
    if (const char* home = std::getenv("ORVANE_HOME"); home && *home)
        return FromUtf8(home);
    if (const char* home = std::getenv("HOME"); home && *home)
        return FromUtf8(home) + L"/.orvane";
    return L".orvane";
}

std::wstring HostIniPath()
{
    std::wstring dir = HostIniDirectory();
    if (!dir.empty() && dir.back() != L'/' && dir.back() != L'\\')
        dir += L'/';
    return dir + kHostIniFileName;
}

void SetHostIniDirectory(const std::wstring& directory) { IniDirectoryOverride() = directory; }

bool MakeHostIniDirectory(std::wstring* error)
{
    namespace fs = std::filesystem;
    const std::wstring dir = HostIniDirectory();
    const std::string native = NativePath(dir);
    if (native.empty()) {
        if (error)
            *error = dir + L": not a valid folder name";
        return false;
    }
    std::error_code made, looked;
    fs::create_directories(native, made);
    if (fs::is_directory(native, looked))
        return true;
    if (error)
        *error = dir + L": " + FromUtf8(made ? made.message() : std::string("not a folder"));
    return false;
}

}  // namespace OrvaneSDK::Profile

namespace OrvaneSDK::Util {
namespace {

// Copies a list of names, each followed by a null, then one more null; cut lists end in two nulls and answer
// size - 2.
DWORD CopyList(const std::vector<std::wstring>& names, wchar_t* buffer, DWORD size)
{
    if (size < 2) {
        if (size == 1)
            buffer[0] = L'\0';
        return 0;
    }
    DWORD pos = 0;
    for (const std::wstring& n : names) {
        if (pos + n.size() + 1 > size - 1) {
            // Cut: fill what fits, then end with two nulls.
            for (size_t i = 0; pos < size - 2 && i < n.size(); ++i)
                buffer[pos++] = n[i];
            buffer[size - 2] = L'\0';
            buffer[size - 1] = L'\0';
            return size - 2;
        }
        std::copy(n.begin(), n.end(), buffer + pos);
        pos += static_cast<DWORD>(n.size());
        buffer[pos++] = L'\0';
    }
    buffer[pos] = L'\0';
    return pos;
}

DWORD CopyText(const std::wstring& text, wchar_t* buffer, DWORD size)
{
    if (size == 0)
        return 0;
    DWORD n = std::min<DWORD>(static_cast<DWORD>(text.size()), size - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = L'\0';
    return n;
}

}  // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, DWORD size, const wchar_t* file)
{
    if (!buffer || size == 0)
        return 0;
    if (!file) {
        buffer[0] = L'\0';
        return 0;
    }
    if (!section)
        return CopyList(Profile::Sections(file), buffer, size);
    if (!key)
        return CopyList(Profile::Keys(file, section), buffer, size);
    if (auto v = Profile::Read(file, section, key))
        return CopyText(*v, buffer, size);
    std::wstring def = defaultValue ? defaultValue : L"";
    while (!def.empty() && (def.back() == L' ' || def.back() == L'\t'))
        def.pop_back();
    return CopyText(def, buffer, size);
}

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file)
{
    if (!section || !file || !*file)
        return FALSE;
    if (!key)
        return Profile::DeleteSection(file, section) ? TRUE : FALSE;
    if (!value)
        return Profile::DeleteKey(file, section, key) ? TRUE : FALSE;
    return Profile::Write(file, section, key, value) ? TRUE : FALSE;
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue, const wchar_t* file)
{
    if (!section || !key || !file)
        return static_cast<UINT>(defaultValue);
    auto v = Profile::Read(file, section, key);
    if (!v)
        return static_cast<UINT>(defaultValue);
    return static_cast<UINT>(std::wcstol(v->c_str(), nullptr, 10));
}

}  // namespace OrvaneSDK::Util
