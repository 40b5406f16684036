// Veltrik: the plug-in's main header. Library identity and entry points.
#pragma once

#include <orvane/plugin.h>

namespace Veltrik {

constexpr int kNumberClasses = 68;
constexpr ULONG kLibVersion = 0x55F03700;

// The descriptor of registry entry i, or null outside 0..67 (and, for now, for entries not built yet).
ClassDesc* GetClassDescByIndex(int i);

}  // namespace Veltrik

ORVANE_PLUGIN_EXPORT const wchar_t* LibDescription();
ORVANE_PLUGIN_EXPORT int LibNumberClasses();
ORVANE_PLUGIN_EXPORT ClassDesc* LibClassDesc(int i);
ORVANE_PLUGIN_EXPORT ULONG LibVersion();
ORVANE_PLUGIN_EXPORT int LibInitialize();
ORVANE_PLUGIN_EXPORT void LibInit();
ORVANE_PLUGIN_EXPORT int LibShutdown();
ORVANE_PLUGIN_EXPORT ULONG CanAutoDefer();
