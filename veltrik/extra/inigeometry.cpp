/*
 * Stores a window's position and size in the host's ini file and puts them back. Save and Restore
 * build the same section and keys from name, so a window must use one name for both.
 */
#include "extra/inigeometry.h"

#include <orvane/core.h>
#include <orvane/profile.h>

#include <QWidget>

#include <string>

namespace Veltrik::IniGeometry {
namespace {

const MCHAR* IniFile()
{
    Interface* ip = GetCOREInterface();
    const MCHAR* ini = ip ? ip->GetOrvaneIniFile() : nullptr;
    // An empty path counts as no ini file, so callers test only for null.
    return ini && *ini ? ini : nullptr;
}

std::wstring Key(const MCHAR* name, const wchar_t* field) { return std::wstring(name) + L"_" + field; }

}  // namespace

bool Restore(QWidget* window, const MCHAR* name, const QSize& fallback)
{
    const MCHAR* ini = IniFile();
    if (!ini || !window)
        return false;
    using OrvaneSDK::Util::GetPrivateProfileIntW;
    // A missing key reads as -1 and so fails the tests below, just like a stored value that is too
    // small.
    const int px = static_cast<int>(GetPrivateProfileIntW(name, Key(name, L"PosX").c_str(), -1, ini));
    const int py = static_cast<int>(GetPrivateProfileIntW(name, Key(name, L"PosY").c_str(), -1, ini));
    const int sx = static_cast<int>(GetPrivateProfileIntW(name, Key(name, L"SizeX").c_str(), -1, ini));
    const int sy = static_cast<int>(GetPrivateProfileIntW(name, Key(name, L"SizeY").c_str(), -1, ini));
    // Both halves must be valid: 400 by 0 uses the whole fallback.
    if (sx >= 1 && sy >= 1)
        window->resize(sx, sy);
    else
        window->resize(fallback);
    if (px >= 1 && py >= 1)
        window->move(px, py);
    // True means there was an ini file, even if it held no usable values.
    return true;
}

void Save(const QWidget* window, const MCHAR* name)
{
    const MCHAR* ini = IniFile();
    if (!ini || !window)
        return;
    using OrvaneSDK::Util::WritePrivateProfileStringW;
    // pos() includes the window frame while width() and height() do not, which matches move() and
    // resize() in Restore.
    WritePrivateProfileStringW(name, Key(name, L"PosX").c_str(), std::to_wstring(window->pos().x()).c_str(), ini);
    WritePrivateProfileStringW(name, Key(name, L"PosY").c_str(), std::to_wstring(window->pos().y()).c_str(), ini);
    WritePrivateProfileStringW(name, Key(name, L"SizeX").c_str(), std::to_wstring(window->width()).c_str(), ini);
    WritePrivateProfileStringW(name, Key(name, L"SizeY").c_str(), std::to_wstring(window->height()).c_str(), ini);
}

}  // namespace Veltrik::IniGeometry
