// libFuzzer target: the OrvaneScript parser on any text (script files, -e texts, action scripts). It must build a
// tree or raise a syntax error, without crashing, running out of stack or hanging; nothing is run.
#include "script/ast.h"

#include <orvane/hostfile.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Script files are read as UTF-8; bytes that are not UTF-8 come through as characters of their own.
    const std::wstring text = OrvaneSDK::DecodeFileName(std::string(reinterpret_cast<const char*>(data), size));
    try {
        OrvaneSDK::Script::NodePtr tree = OrvaneSDK::Script::Parse(text, L"fuzz.ms");
    } catch (const OrvaneSDK::Script::ScriptError&) {
    }
    return 0;
}
