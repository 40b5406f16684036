// The entry points a plug-in library exports with C linkage, as the host looks them up.
#pragma once

#include <orvane/base.h>

class ClassDesc;

using LibDescriptionFn = const wchar_t* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = ULONG (*)();
using LibInitializeFn = int (*)();
using LibInitFn = void (*)();
using LibShutdownFn = int (*)();
using CanAutoDeferFn = ULONG (*)();

#define ORVANE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
