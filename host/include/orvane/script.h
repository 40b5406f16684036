// OrvaneScript as plug-ins reach it: running script text, the listener, and the names to build script values and
// register primitives (scriptvalue.h, scriptengine.h).
#pragma once

#include <orvane/scriptengine.h>
#include <orvane/scriptvalue.h>

// Filled by function publishing; the engine only passes it on.
class FPValue;

// Runs OrvaneScript text in the current engine and answers whether it ran without error.
// - result: when not null, receives the value of the last expression (through the converter function publishing
//   installs with OrvaneSDK::Script::SetFPValueFiller; without one it is left untouched).
// - quietErrors: an error is not shown to the user; with logQuietErrors it is still written to the listener's
//   error log.
// - Without quietErrors the error is always written to the listener's error log.
// The call never throws: a failed script ends here and the caller sees false, also when called from a running
// script (host code between two scripts is not unwound by a script error).
bool ExecuteOrvaneScriptScript(const wchar_t* text, bool quietErrors, FPValue* result = nullptr,
                               bool logQuietErrors = true);

namespace OrvaneSDK::Script {

// Stands for the listener of the current engine: the_listener->Write(...), ->Printf(...), ->Flush().
struct ListenerRef {
    Listener* operator->() const { return &Engine::Current().listener(); }
    Listener& operator*() const { return Engine::Current().listener(); }
};

// ExecuteOrvaneScriptScript with a script value as result.
bool Execute(const wchar_t* text, bool quietErrors, Value* result, bool logQuietErrors = true);

// Installed by function publishing: stores a script value into an FPValue.
using FPValueFiller = void (*)(const Value& value, FPValue* out);
void SetFPValueFiller(FPValueFiller filler);

}  // namespace OrvaneSDK::Script

// The script listener (output window) of the current engine.
inline constexpr OrvaneSDK::Script::ListenerRef the_listener{};
