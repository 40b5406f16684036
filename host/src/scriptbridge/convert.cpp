// Script values and FPValues: conversions by published type, calls of published functions and properties, and
// the values of controllers and block parameters as scripts see them.
#include "bridge_internal.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/node.h>
#include <orvane/validatorrule.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace OrvaneSDK::ScriptBridge {

using namespace Impl;

namespace {

// 180/pi and pi/180. Scripts give and read angles in degrees, while TYPE_ANGLE values are held in
// radians.
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

// Ends every failed kind test in this source with the same error, naming the expected type. It
// does not return, so callers need no fallback value after it.
[[noreturn]] void CannotConvert(const Value& v, int type) { throw ConversionError(v, FPTypeName(type)); }

// Accepts number kinds only: a string that looks like a number, or a time, raises the conversion
// error instead of being parsed.
double Number(const Value& v, int type)
{
    if (!v.IsNumber())
        CannotConvert(v, type);
    return v.ToDouble();
}

std::int64_t Integer(const Value& v, int type)
{
    if (!v.IsNumber())
        CannotConvert(v, type);
    return v.ToInt64();
}

// 0..255 script colours to 0..1 host colours; a Point3 is taken as it is (already 0..1).
bool ColorOf(const Value& v, float rgba[4])
{
    // Alpha is scaled with the rest, and nothing is clamped: 255 gives 1.0, 51 gives 0.2 and 510
    // gives 2.0. For a value that is neither a colour nor a Point3 the function returns false with
    // rgba unset, so callers must test the result before reading it.
    if (v.kind() == Kind::Color) {
        for (int i = 0; i < 4; ++i)
            rgba[i] = static_cast<float>(v.Component(i) / 255.0);
        return true;
    }
    if (v.kind() == Kind::Point3) {
        for (int i = 0; i < 3; ++i)
            rgba[i] = static_cast<float>(v.Component(i));
        // A point carries no alpha, so the colour is made opaque.
        rgba[3] = 1.0f;
        return true;
    }
    return false;
}

// The animatable of a host value for an object-typed parameter. Undefined gives null; a deleted object raises
// the deleted-object error; anything else that is no host object raises the conversion error.
Animatable* AnimArg(const Value& v, int type)
{
    if (v.IsUndefined())
        return nullptr;
    if (!v.IsObject())
        CannotConvert(v, type);
    // Tested before the casts, because a deleted object's anim() is null and would otherwise pass
    // for an undefined argument.
    if (v.AsObject()->IsDeleted())
        throw DeletedObjectError(v);
    // A sub-animatable stands for what it currently holds, so `obj[1]` can be passed where a
    // controller is wanted. The result is null when the slot is empty, which callers treat like
    // undefined.
    if (auto* sub = dynamic_cast<SubAnimObject*>(v.AsObject().get()))
        return sub->sub();
    if (auto* a = dynamic_cast<AnimObject*>(v.AsObject().get()))
        return a->anim();
    CannotConvert(v, type);
}

// Picks the published type from the value's own kind, for places where no type is declared:
// TYPE_FPVALUE parameters and FillFPValue. Kinds without a published counterpart travel whole as
// TYPE_VALUE, and undefined, unsupplied and ok leave the result empty.
FPValue Natural(const Value& v)
{
    FPValue out;
    switch (v.kind()) {
    case Kind::Bool: out.Load(TYPE_BOOL, v.AsBool()); break;
    case Kind::Integer: out.Load(TYPE_INT, static_cast<long long>(v.AsInteger())); break;
    case Kind::Float: out.Load(TYPE_FLOAT, v.AsFloat()); break;
    case Kind::String: out.Load(TYPE_STRING, v.AsString()); break;
    case Kind::Name: out.Load(TYPE_NAME, v.AsString()); break;
    case Kind::Point2: out.Load(TYPE_POINT2, v.ToPoint2()); break;
    case Kind::Point3: out.Load(TYPE_POINT3, v.ToPoint3()); break;
    case Kind::Quat:
    case Kind::EulerAngles: out.Load(TYPE_QUAT, v.ToQuat()); break;
    case Kind::Matrix3: out.Load(TYPE_MATRIX3, v.AsMatrix3()); break;
    case Kind::Color: {
        float c[4];
        // The result needs no test, since the kind is known to be Color here. The alpha in c[3] is
        // dropped because TYPE_COLOR takes three channels.
        ColorOf(v, c);
        out.Load(TYPE_COLOR, Color(c[0], c[1], c[2]));
        break;
    }
    case Kind::Time: out.Load(TYPE_TIMEVALUE, v.AsTime()); break;
    case Kind::Interval: out.Load(TYPE_INTERVAL, Interval(v.IntervalStart(), v.IntervalEnd())); break;
    case Kind::Array: {
        // A tab of FPValues lets each element keep a type of its own, so #(1, "a") becomes an int
        // and a string. Nested arrays recurse into nested tabs.
        out.LoadTab(TYPE_FPVALUE_TAB);
        for (const Value& e : v.AsArray())
            out.Append(Natural(e));
        break;
    }
    case Kind::Object: {
        const auto& obj = v.AsObject();
        // Interface objects are tested first because they are not AnimObjects. One whose owner was
        // deleted loads a null interface, as fpi() gives null then.
        if (auto* fi = dynamic_cast<InterfaceObject*>(obj.get())) {
            out.Load(TYPE_INTERFACE, fi->fpi());
        } else if (Animatable* a = ToAnimatable(v)) {
            // The specific types are asked first, and TYPE_REFTARG takes what is neither a node
            // nor a controller.
            if (dynamic_cast<INode*>(a))
                out.Load(TYPE_INODE, a);
            else if (dynamic_cast<Control*>(a))
                out.Load(TYPE_CONTROL, a);
            else
                out.Load(TYPE_REFTARG, a);
        } else {
            out.Load(TYPE_VALUE, v);
        }
        break;
    }
    case Kind::Class: {
        // Only classes with a descriptor in the directory can be passed as TYPE_CLASS. The others,
        // such as the superclass values registered by RegisterSuperclasses, go as the script value
        // itself.
        ClassDesc* cd = ClassDirectory::GetInstance().FindClassByScriptName(WStr(v.AsClass()->Name()));
        if (cd)
            out.Load(TYPE_CLASS, cd);
        else
            out.Load(TYPE_VALUE, v);
        break;
    }
    case Kind::Undefined:
    case Kind::Unsupplied:
    case Kind::Ok:
        break;
    default:
        out.Load(TYPE_VALUE, v);
        break;
    }
    return out;
}

std::wstring InterfaceName(FPInterface* fpi)
{
    FPInterfaceDesc* d = fpi ? fpi->GetDesc() : nullptr;
    // Used while building error messages, so an interface without a descriptor gets a placeholder
    // instead of raising an error of its own.
    return d ? std::wstring(d->internal_name) : std::wstring(L"?");
}

// Turns a status from Invoke into a script error and returns quietly on FPS_OK. The two statuses
// with a known meaning get their own wording and any other counts as a plain failure. The text
// ends like "Iface: fn (id 3)".
void CheckStatus(FPStatus st, FPInterface* fpi, const std::wstring& what, FunctionID id)
{
    if (st == FPS_OK)
        return;
    const std::wstring where = InterfaceName(fpi) + L": " + what + L" (id " + std::to_wstring(id) + L")";
    if (st == FPS_NO_SUCH_FUNCTION)
        throw RuntimeError(L"No such function in interface " + where);
    if (st == FPS_ACTION_DISABLED)
        throw RuntimeError(L"Function disabled in interface " + where);
    throw RuntimeError(L"Function failed in interface " + where);
}

// Both limits are allowed values. The comparison is made on the converted value, hence in stored
// units: with a high limit of 1.0, a TYPE_PCNT_FRAC argument of 150 arrives as 1.5 and is refused,
// though the message shows the value as the script gave it.
void CheckRange(int flags, const FPValue& low, const FPValue& high, const FPValue& value, const Value& given,
                const std::wstring& what)
{
    if (!(flags & FPP_HAS_RANGE))
        return;
    const double v = value.GetDouble();
    // NaN needs its own test, since both comparisons are false for it and it would otherwise count
    // as in range.
    if (v < low.GetDouble() || v > high.GetDouble() || std::isnan(v))
        throw RuntimeError(L"Value out of range for " + what + L" (" + FormatFloat(low.GetDouble()) + L" to " +
                               FormatFloat(high.GetDouble()) + L"): ",
                           given);
}

}  // namespace

// ---------------------------------------------------------------- script value -> FPValue
FPValue ToFPValue(const Value& v, int type, const FPInterfaceDesc* desc, int enumID)
{
    // The passing flags (by reference and the like) are taken off first, so the tests and the
    // switch see the bare type and the result carries it too.
    const int t = fp_strip_passing(type);
    FPValue out;
    if (fp_is_tab(t)) {
        std::vector<Value> items;
        // A tab accepts an array or a block's tab parameter. A single value is not wrapped into a
        // tab of one but raises the conversion error.
        if (v.IsArray()) {
            items = v.AsArray();
        } else if (v.IsObject() && dynamic_cast<ParamTabObject*>(v.AsObject().get())) {
            v.AsObject()->Items(Engine::Current(), items);
        } else {
            CannotConvert(v, t);
        }
        out.LoadTab(t);
        // Each element goes through this function with the tab's base type, so units, indices and
        // enumeration names work as they do for a single value. An error in one element abandons
        // the whole conversion, and an empty array gives an empty tab.
        for (const Value& item : items)
            out.Append(ToFPValue(item, fp_base_type(t), desc, enumID));
        return out;
    }
    const ParamType2 b = fp_base_type(t);
    switch (static_cast<int>(b)) {
    case TYPE_INT:
    case TYPE_DWORD:
    case TYPE_INT64:
    case TYPE_INTPTR:
    case TYPE_RADIOBTN_INDEX:
        out.Load(b, static_cast<long long>(Integer(v, b)));
        break;
    case TYPE_BOOL:
    case TYPE_bool:
        out.Load(b, v.ToBool());
        break;
    // Scripts count from 1 and the host from 0, so 1 is loaded as 0. FromFPValue adds the 1 back.
    case TYPE_INDEX:
        out.Load(b, static_cast<long long>(Integer(v, b) - 1));
        break;
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
    case TYPE_DOUBLE:
        out.Load(b, Number(v, b));
        break;
    // Degrees in, radians stored: 180 is loaded as about 3.14159.
    case TYPE_ANGLE:
        out.Load(b, Number(v, b) * kDegToRad);
        break;
    // Scripts write percent while the host holds a fraction, so 50 is loaded as 0.5.
    case TYPE_PCNT_FRAC:
        out.Load(b, Number(v, b) / 100.0);
        break;
    case TYPE_TIMEVALUE:
        if (!v.IsNumber() && v.kind() != Kind::Time)
            CannotConvert(v, b);
        out.Load(b, v.ToTime());
        break;
    case TYPE_ENUM: {
        // A number is taken as the code itself and is not looked up. This matches FromFPValue,
        // which gives a number for a code that has no name, so such a value can be passed back.
        if (v.IsNumber()) {
            out.Load(b, static_cast<long long>(v.ToInt64()));
            break;
        }
        if (!v.IsName() && !v.IsString())
            CannotConvert(v, b);
        const FPEnum* e = desc ? desc->GetEnum(enumID) : nullptr;
        int code = 0;
        // Without a descriptor or an enumeration every name is refused, and the message then has
        // no list. With one, the error lists the choices, as in "(#low, #high)".
        if (!e || !e->CodeOf(v.AsString(), code)) {
            std::wstring names;
            if (e)
                for (const auto& item : e->items)
                    names += (names.empty() ? L"#" : L", #") + item.first;
            throw RuntimeError(L"Not a name of the enumeration" + (names.empty() ? L"" : L" (" + names + L")") + L": ",
                               v);
        }
        out.Load(b, code);
        break;
    }
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_TSTR:
    case TYPE_BITMAP:
    case TYPE_NAME:
        if (!v.IsString() && !v.IsName())
            CannotConvert(v, b);
        out.Load(b, v.AsString());
        break;
    case TYPE_POINT3:
    case TYPE_HSV:
        // A Point2 is accepted here as well, whereas ParamValueOf takes nothing but a Point3 for a
        // block parameter of the same types.
        if (v.kind() != Kind::Point3 && v.kind() != Kind::Point2)
            CannotConvert(v, b);
        out.Load(b, v.ToPoint3());
        break;
    case TYPE_RGBA:
    case TYPE_COLOR: {
        float c[4];
        if (!ColorOf(v, c))
            CannotConvert(v, b);
        out.Load(b, Color(c[0], c[1], c[2]));
        break;
    }
    // Unlike TYPE_COLOR this keeps alpha, which is 1.0 when the script passed a Point3.
    case TYPE_FRGBA: {
        float c[4];
        if (!ColorOf(v, c))
            CannotConvert(v, b);
        out.Load(b, AColor(c[0], c[1], c[2], c[3]));
        break;
    }
    case TYPE_POINT4: {
        // Three forms are accepted: a quaternion by components, a Point3 with w set to 0, and an
        // array of exactly four numbers. FromFPValue returns the array form, so a value that was
        // read can be written back.
        if (v.kind() == Kind::Quat) {
            out.Load(b, Point4(v.Component(0), v.Component(1), v.Component(2), v.Component(3)));
        } else if (v.kind() == Kind::Point3) {
            out.Load(b, Point4(v.ToPoint3(), 0.0f));
        } else if (v.IsArray() && v.AsArray().size() == 4) {
            const auto& a = v.AsArray();
            out.Load(b, Point4(Number(a[0], b), Number(a[1], b), Number(a[2], b), Number(a[3], b)));
        } else {
            CannotConvert(v, b);
        }
        break;
    }
    case TYPE_POINT2:
    case TYPE_POINT:
        if (v.kind() != Kind::Point2 && v.kind() != Kind::Point3)
            CannotConvert(v, b);
        out.Load(b, v.ToPoint2());
        break;
    case TYPE_QUAT:
        if (v.kind() != Kind::Quat && v.kind() != Kind::EulerAngles)
            CannotConvert(v, b);
        out.Load(b, v.ToQuat());
        break;
    case TYPE_ANGAXIS:
        if (v.kind() != Kind::Quat && v.kind() != Kind::EulerAngles)
            CannotConvert(v, b);
        out.Load(b, AngAxis(v.ToQuat()));
        break;
    case TYPE_MATRIX3:
        if (v.kind() != Kind::Matrix3)
            CannotConvert(v, b);
        out.Load(b, v.AsMatrix3());
        break;
    case TYPE_INTERVAL:
        if (v.kind() != Kind::Interval)
            CannotConvert(v, b);
        out.Load(b, Interval(v.IntervalStart(), v.IntervalEnd()));
        break;
    // An array of 1-based bit numbers: #(2, 5) makes five bits with bits 1 and 4 set. Order does
    // not matter, a repeated number sets the same bit again, and an empty array makes a BitArray
    // of size 0.
    case TYPE_BITARRAY: {
        if (!v.IsArray())
            CannotConvert(v, b);
        int size = 0;
        std::vector<int> bits;
        for (const Value& e : v.AsArray()) {
            std::int64_t i = Integer(e, b);
            // Checked before anything is allocated, because the largest number sets the size of
            // the BitArray. It also keeps the cast to int below in range.
            if (i < 1 || i > 10'000'000)
                throw RuntimeError(L"Bit index out of range (1 to 10000000): ", e);
            bits.push_back(static_cast<int>(i - 1));
            size = std::max(size, static_cast<int>(i));
        }
        // The bits are collected first, since the size is known only after the largest number has
        // been seen.
        BitArray ba(size);
        for (int i : bits)
            ba.Set(i);
        out.Load(b, ba);
        break;
    }
    case TYPE_INODE: {
        // Undefined is the script's way to pass no node.
        if (v.IsUndefined()) {
            out.Load(b, nullptr);
            break;
        }
        if (!IsNodeValue(v))
            CannotConvert(v, b);
        // A deleted node is still a node value, so it gets past the test above and needs its own
        // error before ToNode is asked for a pointer.
        if (v.AsObject()->IsDeleted())
            throw DeletedObjectError(v);
        out.Load(b, static_cast<Animatable*>(ToNode(v)));
        break;
    }
    case TYPE_REFTARG:
    case TYPE_OBJECT:
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_PBLOCK2: {
        // A null from AnimArg (undefined, or an empty sub-animatable) is passed on as no object.
        // The cast test applies only to a real pointer.
        Animatable* a = AnimArg(v, b);
        if (a && !dynamic_cast<ReferenceTarget*>(a))
            CannotConvert(v, b);
        out.Load(b, a);
        break;
    }
    case TYPE_CONTROL: {
        Animatable* a = AnimArg(v, b);
        if (a && !dynamic_cast<Control*>(a))
            CannotConvert(v, b);
        out.Load(b, a);
        break;
    }
    case TYPE_INTERFACE:
    case TYPE_IOBJECT: {
        if (v.IsUndefined()) {
            out.Load(b, static_cast<FPInterface*>(nullptr));
            break;
        }
        FPInterface* fpi = ToInterface(v);
        if (!fpi)
            CannotConvert(v, b);
        out.Load(b, fpi);
        break;
    }
    case TYPE_CLASS: {
        // The class is found through its script name, so a class value with no descriptor behind
        // it, such as a superclass, raises the conversion error.
        ClassDesc* cd = v.IsClass() ? ClassDirectory::GetInstance().FindClassByScriptName(WStr(v.AsClass()->Name()))
                                    : nullptr;
        if (!cd)
            CannotConvert(v, b);
        out.Load(b, cd);
        break;
    }
    // Window handles travel as plain integers, both here and in FromFPValue, with undefined for no
    // window.
    case TYPE_HWND:
        if (v.IsUndefined())
            out.LoadHWND(nullptr);
        else
            out.LoadHWND(reinterpret_cast<void*>(static_cast<std::intptr_t>(Integer(v, b))));
        break;
    case TYPE_VALUE:
        out.Load(b, v);
        break;
    case TYPE_FPVALUE:
        // "Any value": the argument's own value, typed by its kind (as C++ callers pass them).
        out = Natural(v);
        break;
    case TYPE_VOID:
        break;
    default:
        throw RuntimeError(L"Values of type " + std::to_wstring(static_cast<int>(b)) +
                           L" cannot be passed from scripts: ", v);
    }
    return out;
}

// ---------------------------------------------------------------- FPValue -> script value
Value FromFPValue(const FPValue& v, const FPInterfaceDesc* desc, int enumID)
{
    // The counterpart of ToFPValue: the same units and index base are undone here, so a change to
    // a type's conversion has to be made in both. Tabs convert item by item and become arrays.
    if (v.IsTab()) {
        ArrayData items;
        for (const FPValue& item : v.TabItems())
            items.push_back(FromFPValue(item, desc, enumID));
        return Value::Array(std::move(items));
    }
    switch (static_cast<int>(v.BaseType())) {
    case TYPE_INT:
    case TYPE_DWORD:
    case TYPE_INT64:
    case TYPE_INTPTR:
    case TYPE_RADIOBTN_INDEX:
    case TYPE_HWND:
        return Value::Integer(v.GetInt64());
    case TYPE_BOOL:
    case TYPE_bool:
        return Value::Bool(v.GetBool());
    case TYPE_INDEX:
        // The 64-bit read leaves room for the added 1 at the top of the int range.
        return Value::Integer(v.GetInt64() + 1);
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
    case TYPE_DOUBLE:
        return Value::Float(v.GetDouble());
    case TYPE_ANGLE:
        return Value::Float(v.GetDouble() * kRadToDeg);
    case TYPE_PCNT_FRAC:
        return Value::Float(v.GetDouble() * 100.0);
    case TYPE_TIMEVALUE:
        return Value::Time(v.GetInt());
    case TYPE_ENUM: {
        const FPEnum* e = desc ? desc->GetEnum(enumID) : nullptr;
        // A code the enumeration does not know, or a missing enumeration, comes back as its number
        // so that the value is not lost.
        const MCHAR* name = e ? e->NameOf(v.GetInt()) : nullptr;
        return name ? Value::Name(name) : Value::Integer(v.GetInt64());
    }
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_TSTR:
    case TYPE_BITMAP:
        return Value::String(v.GetString());
    case TYPE_NAME:
        return Value::Name(v.GetString());
    case TYPE_POINT3:
    case TYPE_HSV:
        return Value::Point3(v.GetPoint3());
    case TYPE_RGBA:
    case TYPE_COLOR: {
        Point3 c = v.GetPoint3();
        return Value::Color(c.x * 255.0, c.y * 255.0, c.z * 255.0);
    }
    case TYPE_FRGBA: {
        Point4 c = v.GetPoint4();
        return Value::Color(c.x * 255.0, c.y * 255.0, c.z * 255.0, c.w * 255.0);
    }
    case TYPE_POINT4: {
        Point4 p = v.GetPoint4();
        return Value::Array({Value::Float(p.x), Value::Float(p.y), Value::Float(p.z), Value::Float(p.w)});
    }
    case TYPE_POINT2:
    case TYPE_POINT:
        return Value::Point2(v.GetPoint2());
    case TYPE_QUAT:
    case TYPE_ANGAXIS:
        return Value::Quat(v.GetQuat());
    case TYPE_MATRIX3:
        return Value::Matrix3(v.GetMatrix3());
    case TYPE_INTERVAL: {
        Interval iv = v.GetInterval();
        return Value::Interval(iv.Start(), iv.End());
    }
    case TYPE_BITARRAY: {
        // Gives the 1-based numbers of the set bits, so bits 1 and 4 read as #(2, 5). Clear bits
        // at the end leave no trace, hence the array does not tell the size of the BitArray.
        BitArray ba = v.GetBitArray();
        ArrayData items;
        for (int i = 0; i < ba.GetSize(); ++i)
            if (ba[i])
                items.push_back(Value::Integer(i + 1));
        return Value::Array(std::move(items));
    }
    case TYPE_INODE:
    case TYPE_REFTARG:
    case TYPE_CONTROL:
    case TYPE_OBJECT:
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_PBLOCK2:
        return FromAnimatable(v.GetAnimatable());
    case TYPE_INTERFACE:
    case TYPE_IOBJECT:
        return FromInterface(v.GetInterface());
    case TYPE_CLASS: {
        ClassDesc* cd = v.GetClassDesc();
        if (!cd)
            return Value::Undefined();
        // Classes may have joined the directory since the last scan, so the registry is brought up
        // to date before the lookup. The class is then found by name, and undefined is returned
        // when the registry has no class under it.
        SyncClasses();
        if (auto cls = Registry::Instance().FindClass(ScriptClassName(cd)))
            return Value::Class(cls);
        return Value::Undefined();
    }
    case TYPE_VALUE:
        return v.GetScriptValue() ? *v.GetScriptValue() : Value::Undefined();
    case TYPE_FPVALUE:
        // A wrapped FPValue is unwrapped by recursion, so the script sees the inner value, or
        // undefined when there is none.
        return v.GetFPValue() ? FromFPValue(*v.GetFPValue(), desc, enumID) : Value::Undefined();
    default:
        return Value::Undefined();
    }
}

void FillFPValue(const Value& v, FPValue* out)
{
    // A null out is allowed and makes the call do nothing.
    if (out)
        *out = Natural(v);
}

// ---------------------------------------------------------------- calls
Value CallFunction(Engine& engine, FPInterface* fpi, const FPFunctionDef& fn, Args& args)
{
    FPInterfaceDesc* desc = fpi->GetDesc();
    // Only positional parameters count here, and the number must match exactly. Keyword parameters
    // are optional and are looked up by name further down.
    const int positional = fn.NumPositional();
    if (args.count() != positional)
        throw ArgCountError(fn.internal_name, positional, args.count());
    FPParams params;
    // By-reference parameters given `&place`: where each one's value goes back after the call.
    struct WriteBack {
        // The parameter's position in params. Keyword parameters take places there too, so it can
        // differ from the position among the script's arguments.
        size_t index;
        // Not owned: the argument in args keeps the place alive until the values are written back.
        ValueRef* place;
        const FPParamDef* def;
    };
    std::vector<WriteBack> writeBacks;
    // Converts one argument and appends it to params. Called once per supplied parameter in
    // declaration order, which is what keeps params lined up with fn.params.
    auto convert = [&](const Value& given, const FPParamDef& pd) {
        auto* place = given.IsObject() ? dynamic_cast<ValueRef*>(given.AsObject().get()) : nullptr;
        // A plain value is passed even to a by-reference parameter. The function may then change
        // it, but nothing is written back.
        if (!place) {
            FPValue fv = ToFPValue(given, pd.type, desc, pd.enumID);
            CheckRange(pd.flags, pd.rangeLow, pd.rangeHigh, fv, given, fn.internal_name + L" " + pd.internal_name);
            params.Add(fv);
            return;
        }
        // An & argument is refused where the function only reads, as the script would otherwise
        // expect a change that cannot come.
        if (!(pd.type & TYPE_BY_REF))
            throw RuntimeError(L"Not a by-reference parameter of " + fn.internal_name + L": " + pd.internal_name +
                                   L" takes no argument with &, got: ",
                               given);
        // What the place holds goes in (nothing yet: the type's zero), what the function leaves goes back.
        const Value current = place->Get(engine);
        FPValue fv;
        if (current.IsUndefined()) {
            const int t = fp_strip_passing(pd.type);
            if (fp_is_tab(t))
                fv.LoadTab(t);
            else
                fv.Load(t, nullptr);
        } else {
            fv = ToFPValue(current, pd.type, desc, pd.enumID);
            // A value already held by the place has to satisfy the declared range like a direct
            // argument. The type's zero used for an empty place is not checked.
            CheckRange(pd.flags, pd.rangeLow, pd.rangeHigh, fv, current, fn.internal_name + L" " + pd.internal_name);
        }
        // Count() is read before the Add below, so it is the index this parameter is about to get.
        writeBacks.push_back({static_cast<size_t>(params.Count()), place, &pd});
        params.Add(fv);
    };
    // Advances on positional parameters only, so keyword parameters may stand between them in the
    // definition without shifting the arguments.
    int next = 0;
    for (const FPParamDef& pd : fn.params) {
        if (!pd.IsKeyword()) {
            convert(args[next++], pd);
            continue;
        }
        const Value* given = args.Keyword(pd.internal_name);
        // A keyword left out takes the published default as it stands, with neither conversion nor
        // range check.
        if (!given || given->IsUnsupplied()) {
            params.Add(pd.defaultValue);
            continue;
        }
        convert(*given, pd);
    }
    FPValue result;
    FPStatus st = fpi->Invoke(fn.ID, engine.CurrentTime(), result, &params);
    // Comes before the write-backs, so when the function reports a failure the script's places
    // keep what they held.
    CheckStatus(st, fpi, fn.internal_name, fn.ID);
    // Reads from params and not from the script's arguments, since that is where the function left
    // its changes. They are converted back with the parameter's own enumeration.
    for (const WriteBack& w : writeBacks)
        w.place->Set(engine, FromFPValue(params.params[static_cast<int>(w.index)], desc, w.def->enumID));
    // A function declared void gives ok. One that declares a result but leaves it empty gives
    // undefined, so a script can tell the two apart.
    if (fp_base_type(fn.result_type) == TYPE_VOID && !fp_is_tab(fn.result_type))
        return Value::Ok();
    if (result.IsVoid())
        return Value::Undefined();
    return FromFPValue(result, desc, fn.resultEnumID);
}

Value GetFPProperty(Engine& engine, FPInterface* fpi, const FPPropDef& prop)
{
    // A property without a getter can only be written; reading it is an error and not undefined.
    if (prop.getter_ID == FP_NO_FUNCTION)
        throw RuntimeError(L"Property cannot be read: " + prop.internal_name);
    FPValue result;
    FPStatus st = fpi->Invoke(prop.getter_ID, engine.CurrentTime(), result, nullptr);
    CheckStatus(st, fpi, prop.internal_name, prop.getter_ID);
    if (result.IsVoid())
        return Value::Undefined();
    return FromFPValue(result, fpi->GetDesc(), prop.enumID);
}

void SetFPProperty(Engine& engine, FPInterface* fpi, const FPPropDef& prop, const Value& v)
{
    if (prop.setter_ID == FP_NO_FUNCTION)
        throw RuntimeError(L"Cannot assign to read-only property: " + prop.internal_name);
    // Conversion and range check come before the setter is invoked, so a bad value raises its
    // error with the property unchanged.
    FPValue fv = ToFPValue(v, prop.prop_type, fpi->GetDesc(), prop.enumID);
    CheckRange(prop.flags, prop.rangeLow, prop.rangeHigh, fv, v, prop.internal_name);
    FPParams params;
    params.Add(fv);
    // Invoke needs somewhere to put a result. A setter's result has no meaning for the script, and
    // only the status counts.
    FPValue ignored;
    FPStatus st = fpi->Invoke(prop.setter_ID, engine.CurrentTime(), ignored, &params);
    CheckStatus(st, fpi, prop.internal_name, prop.setter_ID);
}

// ---------------------------------------------------------------- controllers
namespace Impl {

// The superclass decides which type the controller writes through the pointer it is given, so each
// local must match its case. SetControllerValue has the same cases and has to be kept in step. A
// superclass not listed reads as undefined.
Value GetControllerValue(Engine& engine, Control* c)
{
    const TimeValue t = engine.CurrentTime();
    // Required by GetValue. The interval it returns is not used, as the value is read for the
    // current time only.
    Interval valid = FOREVER;
    switch (c->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID: {
        float f = 0.0f;
        c->GetValue(t, &f, valid, CTRL_ABSOLUTE);
        return Value::Float(f);
    }
    case CTRL_POINT3_CLASS_ID:
    case CTRL_POSITION_CLASS_ID: {
        Point3 p(0.0f, 0.0f, 0.0f);
        c->GetValue(t, &p, valid, CTRL_ABSOLUTE);
        return Value::Point3(p);
    }
    case CTRL_ROTATION_CLASS_ID: {
        Quat q;
        c->GetValue(t, &q, valid, CTRL_ABSOLUTE);
        return Value::Quat(q);
    }
    case CTRL_SCALE_CLASS_ID: {
        ScaleValue s;
        c->GetValue(t, &s, valid, CTRL_ABSOLUTE);
        // Only the scale vector goes to the script; the rest of the ScaleValue is left out.
        return Value::Point3(s.s);
    }
    case CTRL_MATRIX3_CLASS_ID: {
        Matrix3 m;  // the controller's own transform: relative to the identity
        c->GetValue(t, &m, valid, CTRL_RELATIVE);
        return Value::Matrix3(m);
    }
    case CTRL_POINT4_CLASS_ID: {
        Point4 p;
        c->GetValue(t, &p, valid, CTRL_ABSOLUTE);
        // Four components have no script kind of their own here, so they are given as an array, in
        // the form FromFPValue uses for TYPE_POINT4.
        return Value::Array({Value::Float(p.x), Value::Float(p.y), Value::Float(p.z), Value::Float(p.w)});
    }
    default:
        return Value::Undefined();
    }
}

void NotFiniteProperty(const std::wstring& name, const Value& v)
{
    throw RuntimeError(L"Property " + name + L" takes finite numbers only: ", v);
}

float FiniteFloat(const std::wstring& name, const Value& v)
{
    const double x = v.ToDouble();
    // The test is made on the double, before narrowing. A finite 1e300 thus passes and is held at
    // the largest float, while a real infinity is refused.
    if (!std::isfinite(x))
        NotFiniteProperty(name, v);
    return HeldFloat(x);
}

namespace {
// The first count components of a Point or Quat-like value, finite, held at the float range.
void FiniteComponents(const std::wstring& name, const Value& v, int count, float* out)
{
    // An error in any component throws before the caller has built a value, so a partly filled out
    // is never used.
    for (int i = 0; i < count; ++i) {
        const double x = v.Component(i);
        if (!std::isfinite(x))
            NotFiniteProperty(name, v);
        out[i] = HeldFloat(x);
    }
}
}  // namespace

::Point3 FinitePoint3(const std::wstring& name, const Value& v)
{
    float c[3] = {0.0f, 0.0f, 0.0f};
    // A Point2 has no third component to ask for, and its z stays 0 from the initializer.
    FiniteComponents(name, v, v.kind() == Kind::Point2 ? 2 : 3, c);
    return ::Point3(c[0], c[1], c[2]);
}

::Quat FiniteQuat(const std::wstring& name, const Value& v)
{
    // The three angles are checked and held first, and the conversion to a quaternion is left to
    // the script value, so both spellings of a rotation follow the same rules as elsewhere.
    if (v.kind() == Kind::EulerAngles) {
        float a[3];
        FiniteComponents(name, v, 3, a);
        return Value::EulerAngles(a[0], a[1], a[2]).ToQuat();
    }
    float c[4];
    FiniteComponents(name, v, 4, c);
    // Brought near unit length first, so that the normalization that follows cannot overflow.
    const float m = std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2]), std::fabs(c[3])});
    // Dividing by the largest component keeps the direction: (0, 0, 3e38, 3e38) becomes (0, 0, 1,
    // 1), whose squares no longer overflow a float. Components of size 1 or less stay as they are,
    // which also avoids dividing by zero for an all-zero quaternion.
    if (m > 1.0f)
        for (float& x : c)
            x /= m;
    return ::Quat(c[0], c[1], c[2], c[3]);
}

void CheckFiniteMatrix(const std::wstring& name, const Value& v)
{
    // The elements are floats already, so there is nothing to hold at the range; only infinity and
    // NaN have to be found.
    const Matrix3& m = v.AsMatrix3();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.GetRow(r)[c]))
                NotFiniteProperty(name, v);
}

Matrix3 HeldProduct(const Matrix3& a, const Matrix3& b)
{
    Point3 rows[4];
    for (int r = 0; r < 4; ++r) {
        const Point3 ar = a.GetRow(r);
        for (int c = 0; c < 3; ++c) {
            // Points are rows, so each row of a is multiplied by the columns of b. The product of
            // two floats is at most about 1.2e77, far inside the double range, so no intermediate
            // sum overflows before the hold.
            double x = double(ar.x) * b.GetRow(0)[c] + double(ar.y) * b.GetRow(1)[c] + double(ar.z) * b.GetRow(2)[c];
            // Only row 3, the translation, picks up b's translation. With 10 in a's x translation,
            // and b scaling by 2 and moving by 5, the result is 10 * 2 + 5 = 25.
            if (r == 3)
                x += b.GetRow(3)[c];
            rows[r][c] = HeldFloat(x);
        }
    }
    return Matrix3(rows[0], rows[1], rows[2], rows[3]);
}

// In each case the kind and the finite numbers are checked before SetValue, so a refused value
// leaves the controller as it was.
void SetControllerValue(Engine& engine, Control* c, const Value& v)
{
    const TimeValue t = engine.CurrentTime();
    // The property name the finite-number errors show, since this function serves the controller's
    // value property.
    static const std::wstring kValue = L"value";
    switch (c->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID: {
        if (!v.IsNumber())
            CannotConvert(v, TYPE_FLOAT);
        float f = FiniteFloat(kValue, v);
        c->SetValue(t, &f, 1, CTRL_ABSOLUTE);
        return;
    }
    case CTRL_POINT3_CLASS_ID:
    case CTRL_POSITION_CLASS_ID: {
        if (v.kind() != Kind::Point3)
            CannotConvert(v, TYPE_POINT3);
        Point3 p = FinitePoint3(kValue, v);
        c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
        return;
    }
    case CTRL_ROTATION_CLASS_ID: {
        if (v.kind() != Kind::Quat && v.kind() != Kind::EulerAngles)
            CannotConvert(v, TYPE_QUAT);
        Quat q = FiniteQuat(kValue, v);
        c->SetValue(t, &q, 1, CTRL_ABSOLUTE);
        return;
    }
    case CTRL_SCALE_CLASS_ID: {
        ScaleValue s;
        // A scale may be given as one number or as a Point3, but GetControllerValue reads it back
        // as a Point3 in both cases.
        if (v.IsNumber())
            s = ScaleValue(FiniteFloat(kValue, v));
        else if (v.kind() == Kind::Point3)
            s = ScaleValue(FinitePoint3(kValue, v));
        else
            CannotConvert(v, TYPE_POINT3);
        c->SetValue(t, &s, 1, CTRL_ABSOLUTE);
        return;
    }
    case CTRL_MATRIX3_CLASS_ID: {
        if (v.kind() != Kind::Matrix3)
            CannotConvert(v, TYPE_MATRIX3);
        CheckFiniteMatrix(kValue, v);
        // The packet pairs the matrix with an identity parent and is set as relative, matching the
        // way GetControllerValue reads the controller's own transform.
        SetXFormPacket packet(v.AsMatrix3(), Matrix3());
        c->SetValue(t, &packet, 1, CTRL_RELATIVE);
        return;
    }
    default:
        // Writing is stricter than reading: a superclass that GetControllerValue reports as
        // undefined raises an error here.
        throw RuntimeError(L"Cannot set the value of this controller: ", FromAnimatable(c));
    }
}

Value KeyTimes(Animatable* anim)
{
    ArrayData items;
    // A count of zero or below skips the loop and gives an empty array.
    const int n = anim->NumKeys();
    for (int i = 0; i < n; ++i)
        items.push_back(Value::Time(anim->GetKeyTime(i)));
    return Value::Array(std::move(items));
}

// ---------------------------------------------------------------- block parameters
namespace {

// Held as a double so that the comparisons below are made in double, where a shown number past the
// float range is still finite.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// A stored float of a scaled type (percent, angle) in shown units, as the parameter shows it; where that passes the
// float range, worked in double, so that a value near the float limit reads finite and writes back as it was.
double ShownNumber(const ParamDef& def, float stored)
{
    // For a stored 0.5 percent fraction the exact value is 50, and the parameter's own ToDisplay
    // is used. For a stored 1e37 it is 1e39, beyond the largest float (about 3.4e38), so the
    // double is returned. ScaledParamFloat reverses both branches.
    const double exact =
        static_cast<double>(stored) * (def.BaseType() == TYPE_PCNT_FRAC ? 100.0 : kRadToDeg);
    return std::fabs(exact) <= kFloatMax ? static_cast<double>(def.ToDisplay(stored)) : exact;
}

}  // namespace

Value GetParamValue(Engine& engine, IParamBlock2* pb, const ParamDef& def, int tabIndex)
{
    const TimeValue t = engine.CurrentTime();
    PB2Value v;
    Interval valid = FOREVER;
    // When the block gives no value for this parameter and index, the script sees undefined and no
    // error is raised.
    if (!pb->GetValue(def.ID, t, v, valid, tabIndex))
        return Value::Undefined();
    // The base type tells which field of the PB2Value was filled, and reading another one would
    // give an unrelated default. ParamValueOf has to fill the same field for each type.
    switch (def.BaseType()) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
        return Value::Float(v.f);
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
        return Value::Float(ShownNumber(def, v.f));
    case TYPE_INT:
    case TYPE_RADIOBTN_INDEX:
        return Value::Integer(v.i);
    case TYPE_BOOL:
        return Value::Bool(v.i != 0);
    case TYPE_INDEX:
        // Widened before the addition, so the largest int reads as 2147483648 and does not
        // overflow.
        return Value::Integer(static_cast<std::int64_t>(v.i) + 1);
    case TYPE_TIMEVALUE:
        return Value::Time(v.i);
    case TYPE_POINT3:
    case TYPE_HSV:
        return Value::Point3(v.p);
    case TYPE_RGBA:
        return Value::Color(v.p.x * 255.0, v.p.y * 255.0, v.p.z * 255.0);
    case TYPE_FRGBA:
        return Value::Color(v.p4.x * 255.0, v.p4.y * 255.0, v.p4.z * 255.0, v.p4.w * 255.0);
    case TYPE_POINT4:
        return Value::Array({Value::Float(v.p4.x), Value::Float(v.p4.y), Value::Float(v.p4.z), Value::Float(v.p4.w)});
    case TYPE_POINT2:
        return Value::Point2(v.p2);
    case TYPE_MATRIX3:
        return Value::Matrix3(v.m);
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_BITMAP:
        return Value::String(v.s);
    case TYPE_INODE:
    case TYPE_REFTARG:
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_PBLOCK2:
        // Object parameters share one field and one conversion, with the script object chosen by
        // what the reference points to.
        return FromAnimatable(v.r);
    default:
        return Value::Undefined();
    }
}

namespace {

// A parameter takes finite numbers only: a script that writes infinity or NaN gets this error, naming the parameter.
[[noreturn]] void NotFinite(const ParamDef& def, const Value& v)
{
    throw RuntimeError(L"Parameter " + def.int_name + L" takes finite numbers only: ", v);
}

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A float parameter's number from a script (in shown units): finite, and saturated at the float range; the block
// stores it as given (a declared range is no hold).
float ParamFloat(const ParamDef& def, const Value& v, int type)
{
    const double x = Number(v, type);
    if (!std::isfinite(x))
        NotFinite(def, v);
    return HeldFloat(x);
}

// A scaled float parameter's number (percent, angle) from a script, in stored units: a shown number past the float
// range (the read of a value near the float limit) is scaled in double before the hold, so it writes back as read.
float ScaledParamFloat(const ParamDef& def, const Value& v, int type)
{
    const double x = Number(v, type);
    if (!std::isfinite(x))
        NotFinite(def, v);
    // Within the float range the parameter's own FromDisplay is used, the reverse of ToDisplay on
    // reading. Beyond it the cast to float would not fit, so the scaling is done in double first:
    // 1e39 percent becomes 1e37, which a float can hold.
    if (std::fabs(x) <= kFloatMax)
        return def.FromDisplay(static_cast<float>(x));
    return HeldFloat(def.BaseType() == TYPE_PCNT_FRAC ? x / 100.0 : x * kDegToRad);
}

// An int parameter's number from a script, less `offset` (1 for indices, which scripts count from 1): any finite
// number, rounded and saturated at the int range; the block stores it as given.
int ParamInt(const ParamDef& def, const Value& v, int type, int offset)
{
    if (!v.IsNumber())
        CannotConvert(v, type);
    constexpr std::int64_t kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // Integers stay in 64 bits and do not pass through a double, which could not hold the larger
    // ones exactly.
    if (v.kind() != Kind::Float) {
        const std::int64_t i = v.ToInt64();
        // Keeps i - offset from overflowing at the very bottom of the 64-bit range. With offset 0
        // the condition is never true.
        const std::int64_t shifted = i < std::numeric_limits<std::int64_t>::min() + offset ? kMin : i - offset;
        return static_cast<int>(std::clamp(shifted, kMin, kMax));
    }
    const double x = v.ToDouble();
    if (!std::isfinite(x))
        NotFinite(def, v);
    // The fraction is cut toward zero before the offset comes off: an index of 3.7 becomes 3 and
    // then 2, and -2.9 with no offset becomes -2. Both int limits are exact in a double, so after
    // the clamp the cast is within range.
    const double held = std::clamp(std::trunc(x) - offset, static_cast<double>(kMin), static_cast<double>(kMax));
    return static_cast<int>(held);
}

}  // namespace

// Converts without touching a block, which lets SetParam test every element before it writes the
// first. The type picks the field to fill, as in GetParamValue. Wrong kinds and numbers that are
// not finite throw from here.
PB2Value ParamValueOf(const ParamDef& def, const Value& v)
{
    PB2Value pv;
    const ParamType2 b = def.BaseType();
    switch (static_cast<int>(b)) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
        pv.f = ParamFloat(def, v, b);
        break;
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
        pv.f = ScaledParamFloat(def, v, b);
        break;
    case TYPE_INT:
    case TYPE_RADIOBTN_INDEX:
        pv.i = ParamInt(def, v, b, 0);
        break;
    case TYPE_BOOL:
        pv.i = v.ToBool() ? 1 : 0;
        break;
    case TYPE_INDEX:
        // The offset of 1 turns the script's index into the stored one, so 1 is stored as 0.
        pv.i = ParamInt(def, v, b, 1);
        break;
    case TYPE_TIMEVALUE:
        if (!v.IsNumber() && v.kind() != Kind::Time)
            CannotConvert(v, b);
        pv.i = v.ToTime();
        break;
    case TYPE_POINT3:
    case TYPE_HSV:
        if (v.kind() != Kind::Point3)
            CannotConvert(v, b);
        pv.p = v.ToPoint3();
        break;
    case TYPE_RGBA: {
        float c[4];
        if (!ColorOf(v, c))
            CannotConvert(v, b);
        pv.p = Point3(c[0], c[1], c[2]);
        break;
    }
    case TYPE_FRGBA: {
        float c[4];
        if (!ColorOf(v, c))
            CannotConvert(v, b);
        pv.p4 = Point4(c[0], c[1], c[2], c[3]);
        break;
    }
    case TYPE_POINT4: {
        // Borrows the forms ToFPValue accepts for four components: a quaternion, a Point3 or an
        // array of four numbers.
        FPValue fv = ToFPValue(v, TYPE_POINT4);
        pv.p4 = fv.GetPoint4();
        break;
    }
    case TYPE_POINT2:
        if (v.kind() != Kind::Point2 && v.kind() != Kind::Point3)
            CannotConvert(v, b);
        pv.p2 = v.ToPoint2();
        break;
    case TYPE_MATRIX3:
        if (v.kind() != Kind::Matrix3)
            CannotConvert(v, b);
        pv.m = v.AsMatrix3();
        // The matrix has to be tested here, as the shared test after the switch does not look at
        // pv.m.
        for (int r = 0; r < 4; ++r)
            if (!Finite(pv.m.GetRow(r)))
                NotFinite(def, v);
        break;
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_BITMAP:
        if (!v.IsString() && !v.IsName())
            CannotConvert(v, b);
        pv.s = WStr(v.AsString());
        break;
    case TYPE_INODE: {
        // Goes through ToFPValue for its node rules: undefined clears the parameter, a deleted
        // node raises the deleted-object error, and a value that is no node raises the conversion
        // error.
        FPValue fv = ToFPValue(v, TYPE_INODE);
        pv.r = fv.GetNode();
        break;
    }
    case TYPE_REFTARG:
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_PBLOCK2: {
        // All four types are converted as TYPE_REFTARG, so this step asks for a reference target
        // or undefined and does not tell a material from a map.
        FPValue fv = ToFPValue(v, TYPE_REFTARG);
        pv.r = fv.GetRefTarg();
        break;
    }
    default:
        throw RuntimeError(L"Parameter " + def.int_name + L" cannot be set from scripts");
    }
    // One test for all point and colour types. It reads p, p4 and p2 whatever the type was, so it
    // depends on a new PB2Value holding finite numbers in the fields the switch did not fill.
    // Single floats were tested when they were converted.
    if (!Finite(pv.p) || !Finite(Point3(pv.p4.x, pv.p4.y, pv.p4.z)) || !std::isfinite(pv.p4.w) ||
        !std::isfinite(pv.p2.x) || !std::isfinite(pv.p2.y))
        NotFinite(def, v);
    return pv;
}

void Refused(IParamBlock2* pb, const ParamDef& def, int tabIndex, const PB2Value& pv, const Value& v)
{
    std::wstring what = L"Value refused by parameter " + def.int_name;
    // Validate gets a copy, because the refused value is const here.
    PB2Value check = pv;
    // The rule is added only if the validator itself turns the value down when asked again; a
    // refusal with another cause must not be explained by a rule the value meets. Without a
    // validator, or with one that states no rule, the cast gives null and the plain message is
    // used.
    if (auto* r = dynamic_cast<PBValidatorRule*>(def.validator);
        r && !def.validator->Validate(check, pb->GetOwner(), def.ID, tabIndex)) {
        const WStr rule = r->Rule(pb->GetOwner(), def.ID, tabIndex);
        if (!rule.empty())
            what += L", which takes " + rule;
    }
    throw RuntimeError(what + L": ", v);
}

void SetParamValue(Engine& engine, IParamBlock2* pb, const ParamDef& def, int tabIndex, const Value& v)
{
    const PB2Value pv = ParamValueOf(def, v);
    // The block validates as part of the write. Refused always throws, so a false result cannot
    // pass unnoticed.
    if (!pb->SetValueChecked(def.ID, engine.CurrentTime(), pv, tabIndex))
        Refused(pb, def, tabIndex, pv, v);
}

void CheckTabCount(IParamBlock2* pb, const ParamDef& def, int n)
{
    const int now = pb->Count(def.ID);
    // Walks just the entries that differ between the two sizes. Going from 3 to 5 asks about 3 and
    // 4, and so does going from 5 to 3. An unchanged size asks about none.
    for (int k = std::min(now, n); k < std::max(now, n); ++k) {
        PB2Value empty;
        if (pb->Validate(def.ID, empty, k))
            continue;
        // Named by what the parameter's validator takes, when it says.
        std::wstring what = L"The size of parameter " + def.int_name + L" cannot be changed";
        if (auto* r = dynamic_cast<PBValidatorRule*>(def.validator)) {
            const WStr rule = r->Rule(pb->GetOwner(), def.ID, k);
            if (!rule.empty())
                what += L": the parameter takes " + rule;
        }
        throw RuntimeError(what);
    }
}

Value GetParam(Engine& engine, IParamBlock2* pb, const ParamDef& def)
{
    // A tab is not copied: the script gets an object that refers to the block and the parameter
    // id, so indexing it later reaches the block's current entries.
    if (def.IsTab())
        return Value::Object(std::make_shared<ParamTabObject>(pb, def.ID));
    return GetParamValue(engine, pb, def, 0);
}

// The order matters for a tab: collect the items, convert and validate them all, check the new
// size, resize, then write. Nothing in the block is changed before SetCount.
void SetParam(Engine& engine, IParamBlock2* pb, const ParamDef& def, const Value& v)
{
    if (!def.IsTab()) {
        SetParamValue(engine, pb, def, 0, v);
        return;
    }
    std::vector<Value> items;
    // The items are copied out before the block is touched, so assigning a tab parameter to itself
    // reads its old entries. Besides arrays, any object that can list its items is accepted.
    if (v.IsArray())
        items = v.AsArray();
    else if (!(v.IsObject() && v.AsObject()->Items(engine, items)))
        CannotConvert(v, def.type);
    // Convert and check everything first, so that a bad element (or one the parameter refuses) leaves the tab as it
    // was.
    for (size_t i = 0; i < items.size(); ++i) {
        // This result serves the check only; SetParamValue converts the element again when it
        // writes.
        PB2Value pv = ParamValueOf(def, items[i]);
        if (!pb->Validate(def.ID, pv, static_cast<int>(i)))
            Refused(pb, def, static_cast<int>(i), pv, items[i]);
    }
    // Runs before SetCount so that a validator's objection to the size is reported with its rule
    // and the old entries still in place.
    CheckTabCount(pb, def, static_cast<int>(items.size()));
    // The block may still decline the size on its own account, and the error then has no rule to
    // quote.
    if (!pb->SetCount(def.ID, static_cast<int>(items.size())))
        throw RuntimeError(L"The size of parameter " + def.int_name + L" cannot be changed");
    // Writing comes after the resize, so every index from 0 to the new size less one exists by
    // now.
    for (size_t i = 0; i < items.size(); ++i)
        SetParamValue(engine, pb, def, static_cast<int>(i), items[i]);
}

}  // namespace Impl

}  // namespace OrvaneSDK::ScriptBridge
