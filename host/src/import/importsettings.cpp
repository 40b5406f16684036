// The interchange importer's settings from scripts: ZorvexImporterSetParam "Mode" "create" (or "merge"),
// ZorvexImporterSetParam "Skin" false, ZorvexImporterSetParam "BakeAnimationLayers" true, and
// ZorvexImporterGetParam "Mode" to read one back. Names are compared ignoring case; an unknown name or a value of
// the wrong kind is a script error and changes nothing.
#include <orvane/importer.h>
#include <orvane/script.h>

#include <cwctype>

namespace OrvaneSDK {

namespace {

using Script::Args;
using Script::Engine;
using Script::Value;

// Setting names and mode words both pass through here, so the literals they are compared with must
// be lower case: "BakeAnimationLayers" matches only as L"bakeanimationlayers".
std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Takes a script string or a name value; a value of another kind throws before any text is read
// from it.
std::wstring TextArg(const Value& v)
{
    if (!v.IsString() && !v.IsName())
        throw Script::ConversionError(v, L"String");
    return v.AsString();
}

// There is no coercion: a value that is not a Boolean throws, even a number such as 1.
bool BoolArg(const Value& v)
{
    if (!v.IsBool())
        throw Script::ConversionError(v, L"Boolean");
    return v.ToBool();
}

// Shared by both error messages; a new setting needs its name here and a branch in both SetParam
// and GetParam.
const wchar_t* const kKnown = L" (known: \"Mode\", \"Skin\", \"BakeAnimationLayers\")";

Value SetParam(Engine&, Args& a)
{
    a.CheckCount(L"ZorvexImporterSetParam", 2);
    const std::wstring name = Lower(TextArg(a[0]));
    // This is the shared settings object itself, so a change takes effect at the next
    // ImportMotionFile call. In each branch below the value is converted and checked before the
    // assignment, so a throw leaves the old setting in place.
    MotionImportSettings& s = GetMotionImportSettings();
    if (name == L"mode") {
        const std::wstring mode = Lower(TextArg(a[1]));
        if (mode == L"create")
            s.mode = MotionImportSettings::Mode::Create;
        else if (mode == L"merge")
            s.mode = MotionImportSettings::Mode::Merge;
        else
            throw Script::RuntimeError(L"ZorvexImporterSetParam: the mode is \"create\" or \"merge\", got: ", a[1]);
    } else if (name == L"skin") {
        s.skin = BoolArg(a[1]);
    } else if (name == L"bakeanimationlayers") {
        s.bakeAnimationLayers = BoolArg(a[1]);
    } else {
        throw Script::RuntimeError(L"ZorvexImporterSetParam: no such setting" + std::wstring(kKnown) + L": ", a[0]);
    }
    return Value::Bool(true);
}

Value GetParam(Engine&, Args& a)
{
    a.CheckCount(L"ZorvexImporterGetParam", 1);
    const std::wstring name = Lower(TextArg(a[0]));
    const MotionImportSettings& s = GetMotionImportSettings();
    // Gives back the lower-case word that SetParam accepts, so a script can save the mode and
    // restore it later.
    if (name == L"mode")
        return Value::String(s.mode == MotionImportSettings::Mode::Merge ? L"merge" : L"create");
    if (name == L"skin")
        return Value::Bool(s.skin);
    if (name == L"bakeanimationlayers")
        return Value::Bool(s.bakeAnimationLayers);
    throw Script::RuntimeError(L"ZorvexImporterGetParam: no such setting" + std::wstring(kKnown) + L": ", a[0]);
}

// The constructor of the one static object registers both functions during static initialization,
// before a script can call them.
struct Registration {
    Registration()
    {
        Script::RegisterPrimitive(L"ZorvexImporterSetParam", &SetParam);
        Script::RegisterPrimitive(L"ZorvexImporterGetParam", &GetParam);
    }
} registration;

}  // namespace

}  // namespace OrvaneSDK
