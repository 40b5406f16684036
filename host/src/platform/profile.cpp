// Ini files with the profile-string rules (see profile.h).
#include <orvane/hostfile.h>
#include <orvane/profile.h>
#include <orvane/scriptvalue.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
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

// The file's text and how it was stored.
struct IniText {
    std::vector<std::wstring> lines;  // without line ends
    bool crlf = false;
    bool bom = false;
    bool exists = false;
};

bool Load(const std::wstring& file, IniText& out)
{
    std::ifstream in(NativePath(file), std::ios::binary);
    if (!in) {
        out.exists = false;
        return true;  // missing: empty
    }
    out.exists = true;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // UTF-16 little-endian.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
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
    } else {
        if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
            static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
            out.bom = true;
            bytes.erase(0, 3);
        }
        text = FromUtf8(bytes);
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find(L'\n', start);
        std::wstring line = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
            out.crlf = true;
        }
        if (nl == std::wstring::npos) {
            if (!line.empty())
                out.lines.push_back(line);
            break;
        }
        out.lines.push_back(line);
        start = nl + 1;
    }
    return true;
}

bool Save(const std::wstring& file, const IniText& ini)
{
    namespace fs = std::filesystem;
    std::string path = NativePath(file);
    if (path.empty())
        return false;
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path() && !target.parent_path().empty())
        fs::create_directories(target.parent_path(), ec);
    std::wstring text;
    for (const std::wstring& line : ini.lines) {
        text += line;
        text += ini.crlf ? L"\r\n" : L"\n";
    }
    std::string bytes = (ini.bom ? std::string("\xEF\xBB\xBF") : std::string()) + ToUtf8(text);
    std::wstring why;
    return WriteFileReplacing(DecodeFileName(path), bytes.data(), bytes.size(), why);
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

std::string NativePath(const std::wstring& file)
{
    std::wstring f = file;
    std::replace(f.begin(), f.end(), L'\\', L'/');
    return EncodeFileName(f);
}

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

bool Write(const std::wstring& file, const std::wstring& sectionIn, const std::wstring& keyIn, const std::wstring& value)
{
    std::wstring section = Trim(sectionIn), key = Trim(keyIn);
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.find(L']') != std::wstring::npos || key.find(L'=') != std::wstring::npos || key[0] == L'[' ||
        key[0] == L';')
        return false;
    IniText ini;
    Load(file, ini);
    std::wstring line = key + L"=" + Stored(value);
    size_t header, end;
    FindSection(ini, section, header, end);
    if (header == std::wstring::npos) {
        if (!ini.lines.empty() && !Trim(ini.lines.back()).empty())
            ini.lines.push_back(L"");
        ini.lines.push_back(L"[" + section + L"]");
        ini.lines.push_back(line);
    } else {
        size_t at = FindKey(ini, header, end, key);
        if (at != std::wstring::npos) {
            ini.lines[at] = line;
        } else {
            size_t insert = end;
            while (insert > header + 1 && Trim(ini.lines[insert - 1]).empty())
                --insert;
            ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insert), line);
        }
    }
    return Save(file, ini);
}

bool DeleteKey(const std::wstring& file, const std::wstring& section, const std::wstring& key)
{
    IniText ini;
    Load(file, ini);
    size_t header, end;
    FindSection(ini, Trim(section), header, end);
    if (header == std::wstring::npos)
        return true;
    size_t at = FindKey(ini, header, end, Trim(key));
    if (at == std::wstring::npos)
        return true;
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(at));
    return Save(file, ini);
}

bool DeleteSection(const std::wstring& file, const std::wstring& section)
{
    IniText ini;
    Load(file, ini);
    size_t header, end;
    FindSection(ini, Trim(section), header, end);
    if (header == std::wstring::npos)
        return true;
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(header),
                    ini.lines.begin() + static_cast<std::ptrdiff_t>(end));
    return Save(file, ini);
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
