// Basic types shared by the whole host SDK: the fixed-width names plug-ins use, boolean words and wide strings.
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>

using BOOL = int;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;

using HWND = void*;
using HINSTANCE = void*;
using HMODULE = void*;

using MCHAR = wchar_t;

// Wide string of the host.
class WStr : public std::wstring {
public:
    using std::wstring::wstring;
    WStr() = default;
    WStr(const std::wstring& s) : std::wstring(s) {}
    WStr(std::wstring&& s) : std::wstring(std::move(s)) {}

    const wchar_t* data() const { return c_str(); }
    operator const wchar_t*() const { return c_str(); }
    int Length() const { return static_cast<int>(size()); }
    bool isNull() const { return empty(); }
};

using USHORT = unsigned short;
using SHORT = short;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using HDC = void*;

// The host's string names: plug-ins write MSTR (or TSTR) for a host string.
using MSTR = WStr;
using TSTR = WStr;

// Wide literal of the host: _M("text") is L"text".
#ifndef _M
#define _M(x) L##x
#endif
