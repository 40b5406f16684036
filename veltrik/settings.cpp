#include "settings.h"

#include <orvane/core.h>
#include <orvane/profile.h>
#include <orvane/script.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace Veltrik {
namespace {

// The read buffers of the profile functions: numbers up to 63 characters, strings up to 255.
constexpr DWORD kNumberBufferSize = 64;
constexpr DWORD kStringBufferSize = 256;

// The host script's expression for its own ini file.
constexpr const wchar_t* kIniFileExpression = L"(getOrvaneIniFile())";

// Leading blanks, an optional sign and decimal digits, as _wtoi reads them; 0 when there are none. Out-of-range
// values are clamped to the int range.
int ParseInt(const MCHAR* text)
{
    if (!text)
        return 0;
    while (*text && std::iswspace(static_cast<wint_t>(*text)))
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-') {
        negative = *text == L'-';
        ++text;
    }
    long long value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        value = value * 10 + (*text - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Leading blanks, then the longest decimal floating-point number, as _wtof reads it (independent of the process
// locale); 0 when there is none.
float ParseFloat(const MCHAR* text)
{
    if (!text)
        return 0.0f;
    while (*text && std::iswspace(static_cast<wint_t>(*text)))
        ++text;
    std::string narrow;
    for (; *text && *text < 0x80; ++text)
        narrow += static_cast<char>(*text);
    const char* first = narrow.c_str();
    if (*first == '+')
        ++first;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(first, narrow.c_str() + narrow.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        return first[0] == '-' ? -HUGE_VALF : HUGE_VALF;
    if (ec != std::errc() || std::isnan(value))
        return 0.0f;
    return static_cast<float>(value);
}

// "%f": six decimals, a point as the decimal separator whatever the process locale.
MSTR FormatFixed6(double value)
{
    char buf[512];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 6);
    if (ec != std::errc())
        return MSTR(L"0.000000");
    return MSTR(std::wstring(buf, ptr));
}

bool HasLineBreak(const MCHAR* text)
{
    return text && (std::wcschr(text, L'\n') || std::wcschr(text, L'\r'));
}

// The value of a read statement: found when the statement gave a non-empty text.
bool RunReadStatement(const MCHAR* key, MSTR& out)
{
    if (!key)
        return false;
    OrvaneSDK::Script::Value result;
    if (!OrvaneSDK::Script::Execute(IniReadStatement(key).c_str(), true, &result, true))
        return false;
    if (!result.IsString() || result.AsString().empty())
        return false;
    out = result.AsString();
    return true;
}

void RunWriteStatement(const MCHAR* key, const MSTR& value)
{
    if (!key || HasLineBreak(key) || HasLineBreak(value.c_str()))
        return;
    ExecuteOrvaneScriptScript(IniWriteStatement(key, value).c_str(), true, nullptr, true);
}

}  // namespace

MSTR JoinIniPath(const MSTR& directory, const MSTR& fileName)
{
    MSTR path = directory;
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/'))
        path += L'\\';
    path += fileName;
    return path;
}

MSTR GetINIPath()
{
    // The core interface answers the folder of the host's ini file; without it, the host's default folder.
    Interface* ip = GetCOREInterface();
    const MCHAR* dir = ip ? ip->GetDir(APP_USER_SETTINGS_DIR) : nullptr;
    return JoinIniPath(dir ? MSTR(dir) : MSTR(OrvaneSDK::Profile::HostIniDirectory()),
                       OrvaneSDK::Profile::kHostIniFileName);
}

MSTR IniReadStatement(const MSTR& key)
{
    using OrvaneSDK::Script::QuoteString;
    return MSTR(L"GetINISetting ") + kIniFileExpression + L" " + QuoteString(kIniSection) + L" " + QuoteString(key) +
           L";";
}

MSTR IniWriteStatement(const MSTR& key, const MSTR& value)
{
    using OrvaneSDK::Script::QuoteString;
    return MSTR(L"SetINISetting ") + kIniFileExpression + L" " + QuoteString(kIniSection) + L" " + QuoteString(key) +
           L" " + QuoteString(value) + L";";
}

}  // namespace Veltrik

// ---------------------------------------------------------------- script settings
bool ReadIniInt(const MCHAR* key, int* value)
{
    MSTR text;
    if (!Veltrik::RunReadStatement(key, text))
        return false;
    if (value)
        *value = Veltrik::ParseInt(text.c_str());
    return true;
}

bool ReadIniString(const MCHAR* key, MSTR* value)
{
    MSTR text;
    if (!Veltrik::RunReadStatement(key, text))
        return false;
    if (value)
        *value = text;
    return true;
}

void WriteIniInt(const MCHAR* key, int value)
{
    Veltrik::RunWriteStatement(key, MSTR(std::to_wstring(value)));
}

void WriteIniString(const MCHAR* key, const MCHAR* value)
{
    Veltrik::RunWriteStatement(key, MSTR(value ? value : L""));
}

void GetINIPath(MCHAR* path)
{
    if (!path)
        return;
    const MSTR full = Veltrik::GetINIPath();
    if (full.size() >= static_cast<size_t>(Veltrik::kIniPathSize)) {
        path[0] = L'\0';
        return;
    }
    std::wmemcpy(path, full.c_str(), full.size() + 1);
}

// ---------------------------------------------------------------- profile settings
// A null section or key would make the host list or delete whole sections: such calls read the default and
// write nothing.
int ReadProfileInt(const MCHAR* section, const MCHAR* key)
{
    if (!section || !key)
        return 0;
    MCHAR buf[Veltrik::kNumberBufferSize] = {};
    const MSTR path = Veltrik::GetINIPath();
    OrvaneSDK::Util::GetPrivateProfileStringW(section, key, L"0", buf, Veltrik::kNumberBufferSize, path.c_str());
    return Veltrik::ParseInt(buf);
}

float ReadProfileFloat(const MCHAR* section, const MCHAR* key)
{
    if (!section || !key)
        return 0.0f;
    MCHAR buf[Veltrik::kNumberBufferSize] = {};
    const MSTR path = Veltrik::GetINIPath();
    OrvaneSDK::Util::GetPrivateProfileStringW(section, key, L"0.0", buf, Veltrik::kNumberBufferSize, path.c_str());
    return Veltrik::ParseFloat(buf);
}

MSTR ReadProfileString(const MCHAR* section, const MCHAR* key)
{
    if (!section || !key)
        return MSTR();
    MCHAR buf[Veltrik::kStringBufferSize] = {};
    const MSTR path = Veltrik::GetINIPath();
    OrvaneSDK::Util::GetPrivateProfileStringW(section, key, L"", buf, Veltrik::kStringBufferSize, path.c_str());
    return MSTR(buf);
}

BOOL WriteProfileInt(const MCHAR* section, const MCHAR* key, int value)
{
    if (!section || !key)
        return FALSE;
    const MSTR path = Veltrik::GetINIPath();
    return OrvaneSDK::Util::WritePrivateProfileStringW(section, key, std::to_wstring(value).c_str(), path.c_str());
}

BOOL WriteProfileFloat(const MCHAR* section, const MCHAR* key, float value)
{
    if (!section || !key)
        return FALSE;
    const MSTR path = Veltrik::GetINIPath();
    return OrvaneSDK::Util::WritePrivateProfileStringW(section, key, Veltrik::FormatFixed6(value).c_str(),
                                                       path.c_str());
}

BOOL WriteProfileString(const MCHAR* section, const MCHAR* key, const MCHAR* value)
{
    if (!section || !key)
        return FALSE;
    const MSTR path = Veltrik::GetINIPath();
    return OrvaneSDK::Util::WritePrivateProfileStringW(section, key, value ? value : L"", path.c_str());
}
