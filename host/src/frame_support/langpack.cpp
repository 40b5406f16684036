// The language-pack locale of plug-in libraries.
//
// The host has one language pack: its own texts. A library that asks to follow it keeps the process locale (the
// numbers it formats stay in the "C" form that files and scripts rely on); the host only remembers which libraries
// asked, so that a plug-in's load step can be checked.
#include <orvane/base.h>

#include <algorithm>
#include <vector>

namespace OrvaneSDK::Util {

namespace {
std::vector<HINSTANCE>& Modules()
{
    static std::vector<HINSTANCE> modules;
    return modules;
}
}  // namespace

__attribute__((visibility("default"))) void UseLanguagePackLocale(HINSTANCE imageBase)
{
    auto& m = Modules();
    if (std::find(m.begin(), m.end(), imageBase) == m.end())
        m.push_back(imageBase);
}

// True when the library with that image base has switched to the language pack's locale.
__attribute__((visibility("default"))) bool UsesLanguagePackLocale(HINSTANCE imageBase)
{
    const auto& m = Modules();
    return std::find(m.begin(), m.end(), imageBase) != m.end();
}

}  // namespace OrvaneSDK::Util
