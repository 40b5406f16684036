// FPValue and FPParams: typed values of published functions.
#include <orvane/fpvalue.h>

#include <orvane/control.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/scriptvalue.h>

#include <cmath>
#include <limits>

namespace {

// Names the FPValue field that holds the data. Many type codes share one storage kind, so the
// loaders, getters and Append can decide by kind and not by each code.
enum class Store { Void, Int, Float, Vec, Matrix, Interval, Bits, String, Anim, Interface, Class, Hwnd, Value, Nested };

// The tab flag is stripped first, so TYPE_INT and a tab of TYPE_INT both give Store::Int; code
// that must tell them apart asks IsTab(). A code not listed gives Store::Void, which the numeric
// getters read as zero.
Store StoreOf(int type)
{
    switch (static_cast<int>(fp_base_type(type))) {
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_INDEX:
    case TYPE_RADIOBTN_INDEX:
    case TYPE_TIMEVALUE:
    case TYPE_ENUM:
    case TYPE_DWORD:
    case TYPE_bool:
    case TYPE_INTPTR:
    case TYPE_INT64:
        return Store::Int;
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
    case TYPE_DOUBLE:
        return Store::Float;
    case TYPE_POINT2:
    case TYPE_POINT:
    case TYPE_POINT3:
    case TYPE_RGBA:
    case TYPE_HSV:
    case TYPE_COLOR:
    case TYPE_POINT4:
    case TYPE_FRGBA:
    case TYPE_QUAT:
    case TYPE_ANGAXIS:
        return Store::Vec;
    case TYPE_MATRIX3:
        return Store::Matrix;
    case TYPE_INTERVAL:
        return Store::Interval;
    case TYPE_BITARRAY:
        return Store::Bits;
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_TSTR:
    case TYPE_NAME:
    case TYPE_BITMAP:
        return Store::String;
    case TYPE_INODE:
    case TYPE_REFTARG:
    case TYPE_CONTROL:
    case TYPE_OBJECT:
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_PBLOCK2:
        return Store::Anim;
    case TYPE_INTERFACE:
    case TYPE_IOBJECT:
        return Store::Interface;
    case TYPE_CLASS:
        return Store::Class;
    case TYPE_HWND:
        return Store::Hwnd;
    case TYPE_VALUE:
        return Store::Value;
    case TYPE_FPVALUE:
        return Store::Nested;
    default:
        return Store::Void;
    }
}

// The value a TYPE_FPVALUE value holds. A keyword argument of that type left out by the caller holds none: it then
// reads as no value (zero, empty, null), not as memory past an empty list.
const FPValue& Inner(const std::vector<FPValue>& nested)
{
    static const FPValue none;
    return nested.empty() ? none : nested.front();
}

}  // namespace

// Different codes can share a name: TYPE_ANGLE and TYPE_WORLD are both "Float", and TYPE_BITMAP is
// "String" because it is stored as one. A tab of TYPE_INT gives "Array of Integer".
std::wstring FPTypeName(int type)
{
    std::wstring name;
    switch (static_cast<int>(fp_base_type(type))) {
    case TYPE_FLOAT: name = L"Float"; break;
    case TYPE_INT: name = L"Integer"; break;
    case TYPE_RGBA: name = L"Color"; break;
    case TYPE_POINT3: name = L"Point3"; break;
    case TYPE_BOOL: name = L"BooleanClass"; break;
    case TYPE_ANGLE: name = L"Float"; break;
    case TYPE_PCNT_FRAC: name = L"Float"; break;
    case TYPE_WORLD: name = L"Float"; break;
    case TYPE_STRING: name = L"String"; break;
    case TYPE_FILENAME: name = L"String"; break;
    case TYPE_HSV: name = L"Point3"; break;
    case TYPE_COLOR_CHANNEL: name = L"Float"; break;
    case TYPE_TIMEVALUE: name = L"Time"; break;
    case TYPE_RADIOBTN_INDEX: name = L"Integer"; break;
    case TYPE_MTL: name = L"Material"; break;
    case TYPE_TEXMAP: name = L"TextureMap"; break;
    case TYPE_BITMAP: name = L"String"; break;
    case TYPE_INODE: name = L"Node"; break;
    case TYPE_REFTARG: name = L"ReferenceTarget"; break;
    case TYPE_INDEX: name = L"Integer"; break;
    case TYPE_MATRIX3: name = L"Matrix3"; break;
    case TYPE_PBLOCK2: name = L"ParamBlock2"; break;
    case TYPE_POINT4: name = L"Point4"; break;
    case TYPE_FRGBA: name = L"Color"; break;
    case TYPE_POINT2: name = L"Point2"; break;
    case TYPE_ENUM: name = L"Name"; break;
    case TYPE_VOID: name = L"OK"; break;
    case TYPE_INTERVAL: name = L"Interval"; break;
    case TYPE_ANGAXIS: name = L"AngleAxis"; break;
    case TYPE_QUAT: name = L"Quat"; break;
    case TYPE_BITARRAY: name = L"BitArray"; break;
    case TYPE_CLASS: name = L"Class"; break;
    case TYPE_OBJECT: name = L"Object"; break;
    case TYPE_CONTROL: name = L"Controller"; break;
    case TYPE_POINT: name = L"Point2"; break;
    case TYPE_TSTR: name = L"String"; break;
    case TYPE_IOBJECT: name = L"Interface"; break;
    case TYPE_INTERFACE: name = L"Interface"; break;
    case TYPE_NAME: name = L"Name"; break;
    case TYPE_COLOR: name = L"Color"; break;
    case TYPE_FPVALUE: name = L"Value"; break;
    case TYPE_VALUE: name = L"Value"; break;
    case TYPE_DWORD: name = L"Integer"; break;
    case TYPE_bool: name = L"BooleanClass"; break;
    case TYPE_INTPTR: name = L"Integer"; break;
    case TYPE_HWND: name = L"Integer"; break;
    case TYPE_INT64: name = L"Integer"; break;
    case TYPE_DOUBLE: name = L"Float"; break;
    default: name = L"Value"; break;
    }
    return fp_is_tab(type) ? L"Array of " + name : name;
}

// ---------------------------------------------------------------- FPValue
void FPValue::Reset(int t)
{
    *this = FPValue();
    // The assignment above clears whatever an earlier load left in the other fields. Getters that
    // return a field without testing the type, such as GetAnimatable, depend on that.
    type = static_cast<ParamType2>(t);
}

void FPValue::Free() { Reset(TYPE_VOID); }

// The declared type picks the field, not the argument: 3 loaded as TYPE_FLOAT is kept as 3.0 in
// f_, where GetDouble looks for it.
void FPValue::LoadInt(int t, std::int64_t v)
{
    Reset(t);
    switch (StoreOf(t)) {
    case Store::Float: f_ = static_cast<double>(v); break;
    case Store::Int: i_ = v; break;
    default: i_ = v; break;
    }
}

void FPValue::LoadFloat(int t, double v)
{
    Reset(t);
    // For example, 2.9 becomes 2 and -2.9 becomes -2. The limit 9.2e18 lies a little below 2^63,
    // about 9.223e18, so the cast is reached only with values that fit; converting NaN or a larger
    // value would be undefined.
    if (StoreOf(t) == Store::Int) {
        // Truncation toward zero, clamped to the range of the integer.
        if (std::isnan(v))
            i_ = 0;
        else if (v >= 9.2e18)
            i_ = std::numeric_limits<std::int64_t>::max();
        else if (v <= -9.2e18)
            i_ = std::numeric_limits<std::int64_t>::min();
        else
            i_ = static_cast<std::int64_t>(v);
    } else {
        f_ = v;
    }
}

// All vector, color and rotation types share these four floats, and a component the source lacks
// gets a filler value. The getters must read the slots in the same order.
void FPValue::LoadVec(int t, float x, float y, float z, float w)
{
    Reset(t);
    v_[0] = x;
    v_[1] = y;
    v_[2] = z;
    v_[3] = w;
}

void FPValue::Load(int t, const Point2& v) { LoadVec(t, v.x, v.y, 0.0f, 0.0f); }
void FPValue::Load(int t, const IPoint2& v) { LoadVec(t, static_cast<float>(v.x), static_cast<float>(v.y), 0.0f, 0.0f); }
void FPValue::Load(int t, const Point3& v) { LoadVec(t, v.x, v.y, v.z, 0.0f); }
void FPValue::Load(int t, const Point4& v) { LoadVec(t, v.x, v.y, v.z, v.w); }
// A color without alpha is stored as opaque.
void FPValue::Load(int t, const Color& v) { LoadVec(t, v.r, v.g, v.b, 1.0f); }
void FPValue::Load(int t, const AColor& v) { LoadVec(t, v.r, v.g, v.b, v.a); }
void FPValue::Load(int t, const Quat& v) { LoadVec(t, v.x, v.y, v.z, v.w); }
// The angle goes in the fourth slot, after the axis.
void FPValue::Load(int t, const AngAxis& v) { LoadVec(t, v.axis.x, v.axis.y, v.axis.z, v.angle); }

void FPValue::Load(int t, const Matrix3& v)
{
    Reset(t);
    // The matrix is kept on the heap behind a pointer to const, so values that share it cannot
    // change it for one another.
    m_ = std::make_shared<const Matrix3>(v);
}

void FPValue::Load(int t, const Interval& v)
{
    Reset(t);
    ivStart_ = v.Start();
    ivEnd_ = v.End();
}

void FPValue::Load(int t, const BitArray& v)
{
    Reset(t);
    bits_ = std::make_shared<const BitArray>(v);
}

void FPValue::Load(int t, const MCHAR* s)
{
    Reset(t);
    // Assigning a null pointer to a wstring is undefined, so null is stored as an empty string.
    s_ = s ? s : L"";
}

void FPValue::Load(int t, const std::wstring& s)
{
    Reset(t);
    s_ = s;
}

void FPValue::Load(int t, Animatable* a)
{
    Reset(t);
    anim_ = a;
}

void FPValue::Load(int t, FPInterface* fpi)
{
    Reset(t);
    fpi_ = fpi;
}

void FPValue::Load(int t, ClassDesc* cd)
{
    Reset(t);
    cd_ = cd;
}

void FPValue::LoadHWND(void* hwnd)
{
    Reset(TYPE_HWND);
    hwnd_ = hwnd;
    // The handle is also kept as a number, so GetInt64 can return it.
    i_ = reinterpret_cast<std::intptr_t>(hwnd);
}

// Takes a literal nullptr, which would otherwise be ambiguous between the pointer overloads. The
// result is the zero or empty value of type t, which KeyParam and Append rely on.
void FPValue::Load(int t, std::nullptr_t) { Reset(t); }

void FPValue::Load(int t, const OrvaneSDK::Script::Value& v)
{
    Reset(t);
    value_ = std::make_shared<const OrvaneSDK::Script::Value>(v);
}

// Wraps a whole value, type included, inside this one. With TYPE_FPVALUE the getters pass through
// to it, so a wrapped TYPE_INT 5 still reads as 5.
void FPValue::Load(int t, const FPValue& v)
{
    FPValue copy(v);  // v may be this value or a part of it
    Reset(t);
    // A vector with a single element, because a class cannot contain a member of its own type
    // directly.
    nested_.push_back(std::move(copy));
}

void FPValue::LoadTab(int t) { Reset(t | TYPE_TAB); }

// Adds one element and converts it to the tab's type where the storage allows. Each call adds
// exactly one element, even when nothing can be converted, so positions in the list match the
// order of the calls.
void FPValue::Append(const FPValue& item)
{
    // A plain value becomes an empty list of its own type first, and the single value it held is
    // discarded.
    if (!IsTab())
        LoadTab(type);
    const ParamType2 base = BaseType();
    // A tab of "any value" (or of no declared type) keeps each element as it is.
    if (base == TYPE_FPVALUE || base == TYPE_VOID || item.type == base) {
        tab_.push_back(item);
        return;
    }
    const Store to = StoreOf(base);
    const Store from = StoreOf(item.type);
    FPValue e;
    // Must come before the storage comparison: StoreOf ignores the tab flag, so a list of integers
    // would look like a plain integer and be copied in with its list type overwritten.
    if (item.IsTab()) {
        e.Load(base, nullptr);  // a list is no element: a zero value of the tab's type
    } else if (to == from) {
        e = item;  // same storage, another code of it (TSTR into STRING, INDEX into INT ...)
        e.type = base;
    } else if (to == Store::Int && from == Store::Float) {
        e.Load(base, item.GetDouble());
    } else if (to == Store::Float && from == Store::Int) {
        e.Load(base, static_cast<double>(item.GetInt64()));
    } else {
        // No conversion exists between these kinds, such as a string into a tab of floats, so a
        // zero value takes the place.
        e.Load(base, nullptr);
    }
    tab_.push_back(std::move(e));
}

// Clamps instead of wrapping: 5000000000 gives 2147483647 with a 32-bit int.
int FPValue::GetInt() const
{
    std::int64_t v = GetInt64();
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::int64_t FPValue::GetInt64() const
{
    switch (StoreOf(type)) {
    case Store::Int:
    case Store::Hwnd:
        return i_;
    case Store::Float: {
        // Same limits as in LoadFloat, since the conversion is undefined for NaN and for values
        // outside the 64-bit range.
        if (std::isnan(f_))
            return 0;
        if (f_ >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        if (f_ <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(f_);
    }
    case Store::Nested:
        // A wrapped value is asked the same question in turn, so several levels of wrapping are
        // followed down to the innermost one.
        return Inner(nested_).GetInt64();
    default:
        return 0;
    }
}

double FPValue::GetDouble() const
{
    switch (StoreOf(type)) {
    // Integers beyond 2^53 may be rounded, as a double has 53 bits of precision.
    case Store::Int: return static_cast<double>(i_);
    case Store::Float: return f_;
    case Store::Nested: return Inner(nested_).GetDouble();
    default: return 0.0;
    }
}

Point2 FPValue::GetPoint2() const
{
    if (StoreOf(type) == Store::Vec)
        return Point2(v_[0], v_[1]);
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetPoint2();
    return Point2(0.0f, 0.0f);
}

// Any type with vector storage is accepted and its raw components are returned: a Point2 of (1, 2)
// reads as (1, 2, 0). Other types give zeros.
Point3 FPValue::GetPoint3() const
{
    if (StoreOf(type) == Store::Vec)
        return Point3(v_[0], v_[1], v_[2]);
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetPoint3();
    return Point3(0.0f, 0.0f, 0.0f);
}

Point4 FPValue::GetPoint4() const
{
    if (StoreOf(type) == Store::Vec)
        return Point4(v_[0], v_[1], v_[2], v_[3]);
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetPoint4();
    return Point4(0.0f, 0.0f, 0.0f, 0.0f);
}

AColor FPValue::GetAColor() const
{
    const ParamType2 b = BaseType();
    // These types have three components. A Point3 is stored with 0 in the fourth slot, which would
    // read as fully transparent, so alpha is set to 1 here.
    if (b == TYPE_POINT3 || b == TYPE_RGBA || b == TYPE_HSV || b == TYPE_COLOR)
        return AColor(v_[0], v_[1], v_[2], 1.0f);
    Point4 p = GetPoint4();
    return AColor(p.x, p.y, p.z, p.w);
}

// Angle-axis and matrix values are converted through their own getters. For TYPE_ANGAXIS,
// GetAngAxis returns the stored components directly, so the two functions do not call each other
// in a loop.
Quat FPValue::GetQuat() const
{
    const ParamType2 b = BaseType();
    if (b == TYPE_QUAT)
        return Quat(v_[0], v_[1], v_[2], v_[3]);
    if (b == TYPE_ANGAXIS)
        return Quat(GetAngAxis());
    if (b == TYPE_MATRIX3)
        return Quat(GetMatrix3());
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetQuat();
    return Quat();
}

AngAxis FPValue::GetAngAxis() const
{
    const ParamType2 b = BaseType();
    if (b == TYPE_ANGAXIS)
        return AngAxis(v_[0], v_[1], v_[2], v_[3]);
    if (b == TYPE_QUAT)
        return AngAxis(GetQuat());
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetAngAxis();
    // The fallback is a zero angle about Z, so the axis has unit length even when there is no
    // rotation to report.
    return AngAxis(Point3(0.0f, 0.0f, 1.0f), 0.0f);
}

Matrix3 FPValue::GetMatrix3() const
{
    // m_ is set by the Matrix3 loader and cleared by each Reset, so a pointer here belongs to the
    // current value. A TYPE_MATRIX3 value loaded from nullptr has none and falls through to the
    // default matrix.
    if (m_)
        return *m_;
    if (BaseType() == TYPE_QUAT) {
        Matrix3 m;
        GetQuat().MakeMatrix(m);
        return m;
    }
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetMatrix3();
    return Matrix3();
}

Interval FPValue::GetInterval() const
{
    if (StoreOf(type) == Store::Interval)
        return Interval(ivStart_, ivEnd_);
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetInterval();
    // NEVER marks the absence of an interval, so it is not mistaken for a range that begins and
    // ends at time 0.
    return NEVER;
}

BitArray FPValue::GetBitArray() const
{
    if (bits_)
        return *bits_;
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetBitArray();
    return BitArray();
}

// The pointer refers to text inside this value or the one it wraps, and is good until that value
// is reloaded or destroyed. GetTSTR returns a separate string instead.
const MCHAR* FPValue::GetString() const
{
    if (StoreOf(type) == Store::String)
        return s_.c_str();
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetString();
    return L"";
}

WStr FPValue::GetTSTR() const
{
    if (StoreOf(type) == Store::String)
        return WStr(s_);
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetTSTR();
    return WStr();
}

Animatable* FPValue::GetAnimatable() const
{
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetAnimatable();
    // Returned without a type check: Reset leaves the field empty, so a value loaded with
    // something else gives null.
    return anim_;
}

FPInterface* FPValue::GetInterface() const
{
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetInterface();
    return fpi_;
}

ClassDesc* FPValue::GetClassDesc() const
{
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetClassDesc();
    return cd_;
}

void* FPValue::GetHWND() const
{
    if (StoreOf(type) == Store::Nested)
        return Inner(nested_).GetHWND();
    return hwnd_;
}

// These four narrow the pointer at run time. An object of another class gives null, as does an
// empty value, so the result has to be tested before use.
ReferenceTarget* FPValue::GetRefTarg() const { return dynamic_cast<ReferenceTarget*>(GetAnimatable()); }
INode* FPValue::GetNode() const { return dynamic_cast<INode*>(GetAnimatable()); }
Control* FPValue::GetControl() const { return dynamic_cast<Control*>(GetAnimatable()); }
Object* FPValue::GetObject() const { return dynamic_cast<Object*>(GetAnimatable()); }

// The bound is TabCount(), so a bad index, including a negative one, throws and no element past
// the list is read.
const FPValue& FPValue::TabItem(int i) const
{
    if (i < 0 || i >= TabCount())
        throw FPParamsOutOfRange(i, TabCount());
    return tab_[static_cast<size_t>(i)];
}

FPValue& FPValue::TabItem(int i)
{
    if (i < 0 || i >= TabCount())
        throw FPParamsOutOfRange(i, TabCount());
    return tab_[static_cast<size_t>(i)];
}

// This and the tab getters below convert element by element with the matching single getter. An
// element that does not fit becomes that getter's fallback and is not skipped, so indexes stay the
// same; a value without elements gives an empty Tab.
Tab<int> FPValue::GetIntTab() const
{
    Tab<int> out;
    for (const FPValue& v : tab_)
        out.Append(v.GetInt());
    return out;
}

Tab<float> FPValue::GetFloatTab() const
{
    Tab<float> out;
    for (const FPValue& v : tab_)
        out.Append(v.GetFloat());
    return out;
}

Tab<Point3> FPValue::GetPoint3Tab() const
{
    Tab<Point3> out;
    for (const FPValue& v : tab_)
        out.Append(v.GetPoint3());
    return out;
}

Tab<Quat> FPValue::GetQuatTab() const
{
    Tab<Quat> out;
    for (const FPValue& v : tab_)
        out.Append(v.GetQuat());
    return out;
}

Tab<Matrix3> FPValue::GetMatrix3Tab() const
{
    Tab<Matrix3> out;
    for (const FPValue& v : tab_)
        out.Append(v.GetMatrix3());
    return out;
}

Tab<INode*> FPValue::GetNodeTab() const
{
    Tab<INode*> out;
    // An element that is no node is kept as null, so a caller walking the list has to test each
    // entry.
    for (const FPValue& v : tab_)
        out.Append(v.GetNode());
    return out;
}

Tab<ReferenceTarget*> FPValue::GetRefTargTab() const
{
    Tab<ReferenceTarget*> out;
    for (const FPValue& v : tab_)
        out.Append(v.GetRefTarg());
    return out;
}

Tab<Control*> FPValue::GetControlTab() const
{
    Tab<Control*> out;
    for (const FPValue& v : tab_)
        out.Append(v.GetControl());
    return out;
}

Tab<WStr> FPValue::GetStringTab() const
{
    Tab<WStr> out;
    // WStr takes its own copy, so the list does not depend on this value staying alive.
    for (const FPValue& v : tab_)
        out.Append(WStr(v.GetString()));
    return out;
}

// ---------------------------------------------------------------- FPParams
namespace {
// The index is shown counting from 1: index 2 in an array of two reads "argument 3 asked for, 2
// given".
std::string OutOfRangeText(int index, int count)
{
    return "Argument array index out of range: argument " + std::to_string(index + 1) + " asked for, " +
           std::to_string(count) + (count == 1 ? " given" : " given");
}
}  // namespace

// The numbers are also kept as fields, so a handler can use them without parsing the text. The
// index field still counts from 0.
FPParamsOutOfRange::FPParamsOutOfRange(int i, int n) : std::out_of_range(OutOfRangeText(i, n)), index(i), count(n) {}

FPParams::FPParams(std::initializer_list<FPValue> values)
{
    // The order of the initializer list becomes the order of the arguments.
    for (const FPValue& v : values)
        params.Append(v);
}

// Throws when the caller passed fewer arguments than the dispatcher reads. Invoke supplies an
// empty array for a missing one, so that case ends here too.
FPValue& FPParams::operator[](int i)
{
    if (i < 0 || i >= params.Count())
        throw FPParamsOutOfRange(i, params.Count());
    return params[i];
}

const FPValue& FPParams::operator[](int i) const
{
    if (i < 0 || i >= params.Count())
        throw FPParamsOutOfRange(i, params.Count());
    return params[i];
}

// Returns the same object, so calls can be chained; the first value added becomes argument 0 of an
// empty array.
FPParams& FPParams::Add(const FPValue& v)
{
    params.Append(v);
    return *this;
}
