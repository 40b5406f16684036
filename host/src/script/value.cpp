// Script values: construction, conversion, printing, equality; script errors; text helpers.
#include <orvane/math.h>
#include <orvane/scriptengine.h>

#include "ast.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <new>
#include <type_traits>
#include <unordered_set>

namespace OrvaneSDK::Script {

namespace {

// Matrix values come and go at a high rate (a script reading a transform per node and time makes one and drops it
// at once): a matrix's box (its count, then the matrix) goes back to a short list and is taken from there again,
// not from the heap. Scripts run on one thread, as everything in the host does. The list is plain data, so that it
// is never destroyed before a value that may still give a box back; what is on it at exit stays allocated (a few
// boxes, still reachable).
struct FreeBoxList {
    // Upper bound on the boxes kept back. When the list is full, FreeBox gives further boxes
    // straight to the heap.
    static constexpr int kCapacity = 32;
    void* boxes[kCapacity];
    // Number of boxes held now. Entries 0 to count - 1 are valid, and the list works as a stack:
    // the box given back last is taken first.
    int count;
};
// The empty braces make this start out zeroed, so count is 0 before any value is built, whichever
// source file's statics are set up first.
FreeBoxList g_freeMatrixBoxes{};

}  // namespace

// ---------------------------------------------------------------- construction
Value Value::String(std::wstring s)
{
    Value v;
    v.kind_ = Kind::String;
    v.ref_ = std::make_shared<std::wstring>(std::move(s));
    return v;
}

// Stores its text the same way as a String; only the kind differs. That is why AsString serves
// both, while Equals compares names without regard to case and Print puts a # in front.
Value Value::Name(std::wstring s)
{
    Value v;
    v.kind_ = Kind::Name;
    v.ref_ = std::make_shared<std::wstring>(std::move(s));
    return v;
}

namespace {

// Every array made. Arrays are shared, so one can hold itself, directly or through others, and then outlives every
// variable that named it; when the program ends, the arrays still alive are emptied so that such rings come apart
// and every value in them is released.
class ArrayRegistry {
public:
    // Emptying an array drops the references it holds, which breaks a ring: if A holds B and B
    // holds A, clearing A lets go of B, and B in turn lets go of A.
    ~ArrayRegistry()
    {
        // Set before the first release, because releasing values can run code that makes new
        // arrays. Make then hands them out without adding to the list this loop is walking.
        closing_ = true;
        for (size_t i = 0; i < arrays_.size(); ++i)
            if (std::shared_ptr<ArrayData> a = arrays_[i].lock()) {
                // The items are swapped out first, so the array is already empty and consistent
                // while they are being destroyed. The locked pointer is declared outside this
                // block, so the array itself outlives its former items.
                ArrayData dropped;
                dropped.swap(*a);
            }
    }
    // Makes a shared array and records it by weak reference, so the registry does not keep it
    // alive. Dead entries are swept out now and then rather than on each release.
    std::shared_ptr<ArrayData> Make(ArrayData items)
    {
        auto a = std::make_shared<ArrayData>(std::move(items));
        if (closing_)
            return a;
        // Sweeping only at a threshold that follows the number of survivors keeps the average cost
        // of a new array low.
        if (arrays_.size() >= nextPrune_) {
            arrays_.erase(std::remove_if(arrays_.begin(), arrays_.end(), [](const auto& w) { return w.expired(); }),
                          arrays_.end());
            // With 900 arrays still alive the next sweep comes at 1800 entries; with 100 alive it
            // comes at 1024, the lower bound, so that a small set is not swept again and again.
            nextPrune_ = std::max<size_t>(1024, arrays_.size() * 2);
        }
        arrays_.push_back(a);
        return a;
    }

private:
    std::vector<std::weak_ptr<ArrayData>> arrays_;
    size_t nextPrune_ = 1024;
    bool closing_ = false;
};

// The registry is built at the first array and destroyed at program exit, which is when the
// remaining arrays are emptied.
ArrayRegistry& Arrays()
{
    static ArrayRegistry registry;
    return registry;
}

}  // namespace

Value Value::Array(ArrayData items) { return Array(Arrays().Make(std::move(items))); }

// Shares the caller's array instead of copying it, so changes made through either side are seen by
// both. An array passed in here is not added to the registry by this call.
Value Value::Array(std::shared_ptr<ArrayData> items)
{
    Value v;
    v.kind_ = Kind::Array;
    // A null pointer becomes a new empty array, because AsArray dereferences the reference without
    // a test.
    v.ref_ = items ? std::move(items) : Arrays().Make({});
    return v;
}

Value Value::Point2(double x, double y)
{
    Value v;
    v.kind_ = Kind::Point2;
    v.u_.v[0] = x;
    v.u_.v[1] = y;
    return v;
}
Value Value::Point2(const ::Point2& p) { return Point2(p.x, p.y); }

Value Value::Point3(double x, double y, double z)
{
    Value v;
    v.kind_ = Kind::Point3;
    v.u_.v[0] = x;
    v.u_.v[1] = y;
    v.u_.v[2] = z;
    return v;
}
Value Value::Point3(const ::Point3& p) { return Point3(p.x, p.y, p.z); }

Value Value::Quat(double x, double y, double z, double w)
{
    Value v;
    v.kind_ = Kind::Quat;
    v.u_.v[0] = x;
    v.u_.v[1] = y;
    v.u_.v[2] = z;
    v.u_.v[3] = w;
    return v;
}
Value Value::Quat(const ::Quat& q) { return Quat(q.x, q.y, q.z, q.w); }

// Angles are held in degrees, in the same three components as a Point3; ToQuat turns them into
// radians.
Value Value::EulerAngles(double x, double y, double z)
{
    Value v = Point3(x, y, z);
    v.kind_ = Kind::EulerAngles;
    return v;
}

// Builds a box with a count of one followed directly by a copy of the matrix. The memory comes
// from the free list if it has a box, otherwise from the heap.
Value Value::Matrix3(const ::Matrix3& m)
{
    // The matrix sits right behind the count, so its alignment must not be stricter than the
    // count's. It must also need no destructor, since FreeBox recycles the memory without running
    // one.
    static_assert(alignof(::Matrix3) <= alignof(BoxCount) && std::is_trivially_destructible_v<::Matrix3>);
    FreeBoxList& list = g_freeMatrixBoxes;
    // With a count of 3 this takes boxes[2] and leaves 2. Every box has this same size, so a
    // recycled one fits without a check.
    void* p = list.count > 0 ? list.boxes[--list.count] : ::operator new(sizeof(BoxCount) + sizeof(::Matrix3));
    auto* box = new (p) BoxCount{1};
    new (box + 1) ::Matrix3(m);
    Value v;
    v.kind_ = Kind::Matrix3;
    v.u_.box = box;
    return v;
}

::Matrix3& Value::NewOwnMatrix3()
{
    *this = Matrix3(::Matrix3());
    // The box was made on the line before, so no other value shares this matrix yet and the caller
    // can fill it in through the reference. The reference is good only as long as the box is.
    return *reinterpret_cast<::Matrix3*>(u_.box + 1);
}

// Takes back the memory of a box that no value uses any more. The count is not looked at here, so
// the caller must have established that the last reference is gone.
void Value::FreeBox(BoxCount* box)
{
    FreeBoxList& list = g_freeMatrixBoxes;
    if (list.count < FreeBoxList::kCapacity) {
        list.boxes[list.count++] = box;
        return;
    }
    ::operator delete(box);
}

// Color reuses the four components of a Quat, with alpha in the fourth. Print leaves alpha out
// when it is 255.
Value Value::Color(double r, double g, double b, double a)
{
    Value v = Quat(r, g, b, a);
    v.kind_ = Kind::Color;
    return v;
}

// The callable must not be null: unlike Object, this does not turn null into undefined, and Print
// and ClassName call through the pointer.
Value Value::Function(std::shared_ptr<Callable> fn)
{
    Value v;
    v.kind_ = Kind::Function;
    v.ref_ = std::move(fn);
    return v;
}

Value Value::Class(std::shared_ptr<ScriptClass> cls)
{
    Value v;
    v.kind_ = Kind::Class;
    v.ref_ = std::move(cls);
    return v;
}

Value Value::Object(std::shared_ptr<ScriptObject> obj)
{
    // A null object becomes the undefined value, so code that finds Kind::Object can call through
    // AsObject without testing for null.
    if (!obj)
        return Undefined();
    Value v;
    v.kind_ = Kind::Object;
    v.ref_ = std::move(obj);
    return v;
}

// ---------------------------------------------------------------- access
const std::wstring& Value::AsString() const
{
    // Static, so that the reference returned for other kinds stays valid after the call.
    static const std::wstring empty;
    return (kind_ == Kind::String || kind_ == Kind::Name) ? *static_cast<const std::wstring*>(ref_.get()) : empty;
}

// The kind must already be known to be Array; nothing is checked here. ArrayPtr is the form that
// tests the kind and gives null for anything else.
ArrayData& Value::AsArray() const { return *static_cast<ArrayData*>(ref_.get()); }
std::shared_ptr<ArrayData> Value::ArrayPtr() const
{
    return kind_ == Kind::Array ? std::static_pointer_cast<ArrayData>(ref_) : nullptr;
}

const std::shared_ptr<Callable>& Value::AsFunction() const
{
    return *reinterpret_cast<const std::shared_ptr<Callable>*>(&ref_);
}
const std::shared_ptr<ScriptClass>& Value::AsClass() const
{
    return *reinterpret_cast<const std::shared_ptr<ScriptClass>*>(&ref_);
}
const std::shared_ptr<ScriptObject>& Value::AsObject() const
{
    return *reinterpret_cast<const std::shared_ptr<ScriptObject>*>(&ref_);
}

// Functions and classes count as callable by kind alone; an object decides for itself.
bool Value::IsCallable() const
{
    if (kind_ == Kind::Function || kind_ == Kind::Class)
        return true;
    return kind_ == Kind::Object && AsObject()->IsCallable();
}

// ---------------------------------------------------------------- conversions
bool Value::ToBool() const
{
    if (kind_ == Kind::Bool)
        return u_.b;
    throw ConversionError(*this, L"Boolean");
}

std::int64_t Value::ToInt64() const
{
    switch (kind_) {
    case Kind::Integer: return u_.i;
    case Kind::Float:
        // Converting a float outside the 64-bit range is undefined in C++, so infinities, NaN and
        // large values are refused first. The limit lies a little below 2^63, which is about
        // 9.223e18.
        if (!std::isfinite(u_.f) || std::fabs(u_.f) >= 9.2e18)
            throw ConversionError(*this, L"Integer");
        return static_cast<std::int64_t>(u_.f);
    case Kind::Bool: return u_.b ? 1 : 0;
    default: throw ConversionError(*this, L"Integer");
    }
}

int Value::ToInt() const
{
    std::int64_t i = ToInt64();
    // Tested on the 64-bit value before narrowing, so 3000000000 raises an error instead of
    // wrapping to a negative number.
    if (i < INT32_MIN || i > INT32_MAX)
        throw ConversionError(*this, L"Integer");
    return static_cast<int>(i);
}

double Value::ToDouble() const
{
    switch (kind_) {
    case Kind::Integer: return static_cast<double>(u_.i);
    case Kind::Float: return u_.f;
    default: throw ConversionError(*this, L"Float");
    }
}

float Value::ToFloat() const { return static_cast<float>(ToDouble()); }

// Strings and names give their bare text. Everything else gives its print form, so this conversion
// does not fail on the kind of value.
std::wstring Value::ToString() const
{
    if (kind_ == Kind::String || kind_ == Kind::Name)
        return AsString();
    return PrintForm();
}

::Point2 Value::ToPoint2() const
{
    // A Point3 is accepted and loses its z.
    if (kind_ == Kind::Point2 || kind_ == Kind::Point3)
        return ::Point2(u_.v[0], u_.v[1]);
    throw ConversionError(*this, L"Point2");
}

::Point3 Value::ToPoint3() const
{
    switch (kind_) {
    // A color gives red, green and blue and drops alpha; Euler angles come out in degrees, as
    // stored.
    case Kind::Point3: case Kind::EulerAngles: case Kind::Color:
        return ::Point3(u_.v[0], u_.v[1], u_.v[2]);
    case Kind::Point2:
        return ::Point3(u_.v[0], u_.v[1], 0.0);
    default:
        throw ConversionError(*this, L"Point3");
    }
}

::Quat Value::ToQuat() const
{
    if (kind_ == Kind::Quat)
        return ::Quat(u_.v[0], u_.v[1], u_.v[2], u_.v[3]);
    if (kind_ == Kind::EulerAngles) {
        // The math library works in radians, so each angle is converted first: 180 becomes about
        // 3.14159.
        float ang[3] = {DegToRad(static_cast<float>(u_.v[0])), DegToRad(static_cast<float>(u_.v[1])),
                        DegToRad(static_cast<float>(u_.v[2]))};
        ::Quat q;
        EulerToQuat(ang, q, EULERTYPE_XYZ);
        return q;
    }
    throw ConversionError(*this, L"Quat");
}

::Matrix3 Value::ToMatrix3() const
{
    if (kind_ == Kind::Matrix3)
        return AsMatrix3();
    if (kind_ == Kind::Quat || kind_ == Kind::EulerAngles) {
        ::Matrix3 m;
        // Both kinds go through ToQuat, so Euler angles follow the same XYZ order here as in a
        // conversion to Quat.
        ToQuat().MakeMatrix(m);
        return m;
    }
    throw ConversionError(*this, L"Matrix3");
}

// A Time gives its ticks unchanged, while a plain number is taken as a count of frames. At 160
// ticks per frame, 2.5 becomes 400 ticks.
int Value::ToTime() const
{
    if (kind_ == Kind::Time)
        return u_.t[0];
    if (kind_ == Kind::Integer || kind_ == Kind::Float) {
        double ticks = ToDouble() * Engine::Current().host().GetTicksPerFrame();
        // The limit keeps the result inside a 32-bit integer, whose largest value is 2147483647,
        // so the rounding and the cast below cannot overflow.
        if (!std::isfinite(ticks) || std::fabs(ticks) > 2.0e9)
            throw ConversionError(*this, L"Time");
        return static_cast<int>(std::lround(ticks));
    }
    throw ConversionError(*this, L"Time");
}

// ---------------------------------------------------------------- printing
namespace {

std::wstring Num(const wchar_t* fmt, double v)
{
    // Ample for the %.6g format used by the callers: the longest results, such as -1.23457e+308,
    // take 13 characters.
    wchar_t buf[64];
    std::swprintf(buf, 64, fmt, v);
    return buf;
}

// Prints ticks as frames where it can. At 160 ticks per frame, 800 gives "5f" and 400 gives
// "2.5f". Without a positive frame length it falls back to raw ticks, as in "400t".
std::wstring TimeForm(int ticks)
{
    int tpf = Engine::Current().host().GetTicksPerFrame();
    // The test for a positive frame length must come first, since the remainder would otherwise
    // divide by zero.
    if (tpf > 0 && ticks % tpf == 0)
        return std::to_wstring(ticks / tpf) + L"f";
    if (tpf > 0)
        return FormatComponent(static_cast<double>(ticks) / tpf) + L"f";
    return std::to_wstring(ticks) + L"t";
}

// Components are separated by a comma without a space, as in [1,2.5,0], whereas ArrayForm puts a
// space after each comma.
std::wstring PointForm(const double* v, int n)
{
    std::wstring s = L"[";
    for (int i = 0; i < n; ++i) {
        if (i)
            s += L",";
        s += FormatComponent(v[i]);
    }
    return s + L"]";
}

// Arrays already printed in one print form: an array that holds itself, or one held in several places, is shown in
// full once and as "#(...)" wherever it appears again, so that the text stays as long as the data.
using PrintedArrays = std::unordered_set<const ArrayData*>;

// Declared ahead because Print and ArrayForm call each other for nested arrays.
std::wstring Print(const Value& v, int depth, PrintedArrays& printed);

std::wstring ArrayForm(const Value& v, int depth, PrintedArrays& printed)
{
    const ArrayData& a = v.AsArray();
    // The insert fails if the array is already in the set, and entries are not removed afterwards.
    // An array holding the same #(1) twice therefore prints as #(#(1), #(...)). The depth limit
    // bounds the recursion for long chains of distinct arrays.
    if (depth > 32 || !printed.insert(&a).second)
        return L"#(...)";
    std::wstring s = L"#(";
    for (size_t i = 0; i < a.size(); ++i) {
        if (i)
            s += L", ";
        s += Print(a[i], depth + 1, printed);
    }
    return s + L")";
}

// Turns one value into text by kind. The depth and the set matter only to arrays and are passed
// through from PrintForm, so one set covers the whole print.
std::wstring Print(const Value& v, int depth, PrintedArrays& printed)
{
    switch (v.kind()) {
    case Kind::Undefined: return L"undefined";
    case Kind::Unsupplied: return L"unsupplied";
    case Kind::Ok: return L"OK";
    case Kind::Bool: return v.AsBool() ? L"true" : L"false";
    case Kind::Integer: return std::to_wstring(v.AsInteger());
    case Kind::Float: return FormatFloat(v.AsFloat());
    case Kind::String: return QuoteString(v.AsString());
    case Kind::Name: {
        const std::wstring& n = v.AsString();
        std::wstring q = QuoteName(n);
        return L"#" + q;
    }
    case Kind::Array: return ArrayForm(v, depth, printed);
    case Kind::Point2: return PointForm(v.Components(), 2);
    case Kind::Point3: return PointForm(v.Components(), 3);
    case Kind::Quat: {
        const double* c = v.Components();
        return L"(quat " + FormatComponent(c[0]) + L" " + FormatComponent(c[1]) + L" " + FormatComponent(c[2]) +
               L" " + FormatComponent(c[3]) + L")";
    }
    case Kind::EulerAngles: {
        const double* c = v.Components();
        return L"(eulerAngles " + FormatComponent(c[0]) + L" " + FormatComponent(c[1]) + L" " +
               FormatComponent(c[2]) + L")";
    }
    case Kind::Matrix3: {
        const ::Matrix3& m = v.AsMatrix3();
        std::wstring s = L"(matrix3";
        // A matrix prints as its four rows, each in the form of a Point3.
        for (int r = 0; r < 4; ++r) {
            double row[3] = {m[r].x, m[r].y, m[r].z};
            s += L" " + PointForm(row, 3);
        }
        return s + L")";
    }
    case Kind::Color: {
        const double* c = v.Components();
        std::wstring s = L"(color " + FormatComponent(c[0]) + L" " + FormatComponent(c[1]) + L" " +
                         FormatComponent(c[2]);
        if (c[3] != 255.0)
            s += L" " + FormatComponent(c[3]);
        return s + L")";
    }
    case Kind::Time: return TimeForm(v.AsTime());
    case Kind::Interval: return L"(interval " + TimeForm(v.IntervalStart()) + L" " + TimeForm(v.IntervalEnd()) + L")";
    case Kind::Function: return v.AsFunction()->PrintForm();
    case Kind::Class: return v.AsClass()->Name();
    case Kind::Object:
        // A deleted object is recognised here, before its own PrintForm is called, so printing it,
        // for instance inside an error message, does not ask it to describe itself.
        if (v.AsObject()->IsDeleted())
            return L"<Deleted scene object>";
        return v.AsObject()->PrintForm();
    }
    return L"?";
}

const wchar_t* KindClassName(Kind k)
{
    switch (k) {
    case Kind::Undefined: return L"UndefinedClass";
    case Kind::Unsupplied: return L"UnsuppliedClass";
    case Kind::Ok: return L"OkClass";
    case Kind::Bool: return L"BooleanClass";
    case Kind::Integer: return L"Integer";
    case Kind::Float: return L"Float";
    case Kind::String: return L"String";
    case Kind::Name: return L"Name";
    case Kind::Array: return L"Array";
    case Kind::Point2: return L"Point2";
    case Kind::Point3: return L"Point3";
    case Kind::Quat: return L"Quat";
    case Kind::EulerAngles: return L"EulerAngles";
    case Kind::Matrix3: return L"Matrix3";
    case Kind::Color: return L"Color";
    case Kind::Time: return L"Time";
    case Kind::Interval: return L"Interval";
    case Kind::Function: return L"Primitive";
    case Kind::Class: return L"Class";
    case Kind::Object: return L"Value";
    }
    return L"Value";
}

}  // namespace

std::wstring Value::PrintForm() const
{
    // A fresh set for each call, so an array cut short in one print appears in full in the next.
    PrintedArrays printed;
    return Print(*this, 0, printed);
}

// Differs from PrintForm at the top level only: a string is shown without quotes and a name
// without its #. Strings inside an array keep their quotes, because the array goes through
// PrintForm.
std::wstring Value::DisplayForm() const
{
    if (kind_ == Kind::String || kind_ == Kind::Name)
        return AsString();
    return PrintForm();
}

std::wstring Value::ClassName() const
{
    // Objects and functions name their own class; for the other kinds the name follows from the
    // kind alone.
    if (kind_ == Kind::Object)
        return AsObject()->ClassName();
    if (kind_ == Kind::Function)
        return AsFunction()->ClassName();
    return KindClassName(kind_);
}

// Numbers and times are compared across kinds first. After that, values of different kinds are
// unequal, and the switch can rely on both sides having the same kind.
bool Value::Equals(const Value& o) const
{
    if (IsNumber() && o.IsNumber()) {
        // Two integers are compared as integers because a double cannot hold every 64-bit value:
        // 9007199254740993 and 9007199254740992 would become equal as doubles.
        if (kind_ == Kind::Integer && o.kind_ == Kind::Integer)
            return u_.i == o.u_.i;
        return ToDouble() == o.ToDouble();
    }
    // The number is taken as frames and rounded to whole ticks by ToTime. At 160 ticks per frame,
    // a time of 400 ticks equals 2.5. A number outside ToTime's range raises its conversion error
    // here.
    if (kind_ == Kind::Time && o.IsNumber())
        return u_.t[0] == o.ToTime();
    if (IsNumber() && o.kind_ == Kind::Time)
        return ToTime() == o.u_.t[0];
    if (kind_ != o.kind_)
        return false;
    switch (kind_) {
    case Kind::Undefined: case Kind::Unsupplied: case Kind::Ok: return true;
    case Kind::Bool: return u_.b == o.u_.b;
    case Kind::String: return AsString() == o.AsString();
    case Kind::Name: return EqualNoCase(AsString(), o.AsString());
    // Arrays are equal only if they are the same shared array; two arrays with the same items are
    // not.
    case Kind::Array: return ref_ == o.ref_;
    case Kind::Point2: return u_.v[0] == o.u_.v[0] && u_.v[1] == o.u_.v[1];
    case Kind::Point3: case Kind::EulerAngles:
        return u_.v[0] == o.u_.v[0] && u_.v[1] == o.u_.v[1] && u_.v[2] == o.u_.v[2];
    case Kind::Quat: case Kind::Color:
        return u_.v[0] == o.u_.v[0] && u_.v[1] == o.u_.v[1] && u_.v[2] == o.u_.v[2] && u_.v[3] == o.u_.v[3];
    case Kind::Matrix3: return AsMatrix3() == o.AsMatrix3();
    case Kind::Time: return u_.t[0] == o.u_.t[0];
    case Kind::Interval: return u_.t[0] == o.u_.t[0] && u_.t[1] == o.u_.t[1];
    case Kind::Function: return ref_ == o.ref_;
    // Names are compared as well as pointers because ClassOf can make a new class value on each
    // call for a class that is not registered.
    case Kind::Class: return ref_ == o.ref_ || EqualNoCase(AsClass()->Name(), o.AsClass()->Name());
    case Kind::Object: return ref_ == o.ref_ || AsObject()->Equals(*o.AsObject());
    default: return false;
    }
}

// ---------------------------------------------------------------- errors
ScriptError::ScriptError(Type type, std::wstring text)
    : std::runtime_error(ToUtf8(text)), type_(type), text_(std::move(text))
{
}

ScriptError RuntimeError(const std::wstring& message)
{
    return ScriptError(ScriptError::Type::Runtime, L"-- Runtime error: " + message);
}
ScriptError RuntimeError(const std::wstring& message, const Value& value)
{
    // The print form is added directly after the message, so the message must bring its own
    // separator, such as a colon and a space.
    return ScriptError(ScriptError::Type::Runtime, L"-- Runtime error: " + message + value.PrintForm());
}
ScriptError TypeError(const std::wstring& message)
{
    return ScriptError(ScriptError::Type::Type, L"-- Type error: " + message);
}
ScriptError UnknownPropertyError(const std::wstring& name, const Value& target)
{
    return ScriptError(ScriptError::Type::UnknownProperty,
                       L"-- Unknown property: \"" + name + L"\" in " + target.PrintForm());
}
ScriptError CallError(const Value& callee)
{
    return ScriptError(ScriptError::Type::Call, L"-- Call needs function or class, got: " + callee.PrintForm());
}
ScriptError ArgCountError(const std::wstring& function, int expected, int got)
{
    return ScriptError(ScriptError::Type::ArgCount, L"-- Argument count error: " + function + L" wanted " +
                                                        std::to_wstring(expected) + L", got " + std::to_wstring(got));
}
ScriptError ConversionError(const Value& value, const std::wstring& typeName)
{
    // Uses the print form, so a string shows in quotes and can be told from a number: "5" against
    // 5.
    return ScriptError(ScriptError::Type::Conversion,
                       L"-- Unable to convert: " + value.PrintForm() + L" to type: " + typeName);
}
ScriptError DeletedObjectError(const Value& value)
{
    (void)value;
    return ScriptError(ScriptError::Type::Deleted, L"-- Runtime error: Attempt to access deleted scene object");
}

// ---------------------------------------------------------------- calls
const Value* Args::Keyword(const std::wstring& name) const
{
    for (const auto& [k, v] : keywords)
        if (EqualNoCase(k, name))
            return &v;
    return nullptr;
}

Value Args::KeywordOr(const std::wstring& name, const Value& fallback) const
{
    const Value* v = Keyword(name);
    // The fallback is used only when the keyword is missing. One passed explicitly as undefined is
    // returned as it is.
    return v ? *v : fallback;
}

// Checks the argument count against min and max, both inclusive. A negative max means there is no
// upper limit.
void Args::CheckCount(const std::wstring& function, int min, int max) const
{
    int n = count();
    if (n < min || (max >= 0 && n > max))
        throw ArgCountError(function, n < min ? min : max, n);
}

namespace {
// Adapts a C++ function object to the Callable interface, so scripts call it like any other
// function. Checking the arguments is left to the wrapped function.
class Primitive : public Callable {
public:
    Primitive(std::wstring name, PrimitiveFn fn) : name_(std::move(name)), fn_(std::move(fn)) {}
    std::wstring Name() const override { return name_; }
    Value Call(Engine& engine, Args& args) override { return fn_(engine, args); }

private:
    std::wstring name_;
    PrimitiveFn fn_;
};
}  // namespace

std::shared_ptr<Callable> MakePrimitive(std::wstring name, PrimitiveFn fn)
{
    return std::make_shared<Primitive>(std::move(name), std::move(fn));
}

// ---------------------------------------------------------------- classes and objects
ScriptClass::ScriptClass(std::wstring name, std::wstring superName, PrimitiveFn constructor)
    : name_(std::move(name)), superName_(std::move(superName)), constructor_(std::move(constructor))
{
}

Value ScriptClass::Construct(Engine& engine, Args& args)
{
    // A class without a constructor function is still usable as a name, for instance in IsKindOf,
    // but cannot make instances.
    if (!constructor_)
        throw RuntimeError(L"Cannot create an instance of class: " + name_);
    return constructor_(engine, args);
}

Value ScriptObject::ClassOf() const
{
    if (auto cls = Registry::Instance().FindClass(ClassName()))
        return Value::Class(cls);
    // An unregistered class gets a stand-alone description with names but no constructor, so
    // Construct on it raises an error.
    return Value::Class(std::make_shared<ScriptClass>(ClassName(), SuperClassName()));
}

bool ScriptObject::IsKindOf(const ScriptClass& cls) const
{
    // Looks by name at the class and its direct superclass, no further up. Every object also
    // counts as a Value.
    return EqualNoCase(cls.Name(), ClassName()) || EqualNoCase(cls.Name(), SuperClassName()) ||
           EqualNoCase(cls.Name(), L"Value");
}

// ---------------------------------------------------------------- text helpers
bool EqualNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// Uses the same folding as EqualNoCase, so under one locale two texts match there exactly when
// their lowered forms are equal.
std::wstring LowerCase(const std::wstring& s)
{
    std::wstring r(s);
    for (wchar_t& c : r)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return r;
}

std::wstring FormatFloat(double f)
{
    if (std::isnan(f))
        return L"nan";
    if (std::isinf(f))
        return f < 0 ? L"-inf" : L"inf";
    // Negative zero compares equal to 0.0, so this assignment replaces it with positive zero.
    if (f == 0.0)
        f = 0.0;  // no "-0.0"
    std::wstring s = Num(L"%.6g", f);
    // Marks the text as a float: 4 prints as "4.0", while 2.5 and 1e+20 already show it.
    // FormatComponent leaves this out, so the same 4 inside a point prints as "4".
    if (s.find_first_of(L".e") == std::wstring::npos)
        s += L".0";
    return s;
}

std::wstring FormatComponent(double f)
{
    if (std::isnan(f))
        return L"nan";
    if (std::isinf(f))
        return f < 0 ? L"-inf" : L"inf";
    if (f == 0.0)
        f = 0.0;
    std::wstring s = Num(L"%.6g", f);
    if (s == L"-0")
        s = L"0";
    return s;
}

// Puts the text in double quotes and escapes quotes, backslashes, line feeds, carriage returns and
// tabs. Other characters go through unchanged.
std::wstring QuoteString(const std::wstring& text)
{
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default: out += c; break;
        }
    }
    return out + L"\"";
}

std::wstring QuoteName(const std::wstring& name)
{
    // A plain name needs no quotes. Any other is put in single quotes, with a backslash before
    // each quote or backslash, so that it's prints as 'it\'s'.
    if (IsPlainName(name))
        return name;
    std::wstring out = L"'";
    for (wchar_t c : name) {
        if (c == L'\'' || c == L'\\')
            out += L'\\';
        out += c;
    }
    return out + L"'";
}

std::string ToUtf8(const std::wstring& s)
{
    std::string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // The size of the code decides the length, from one to four bytes. The first byte carries
        // the length mark and the top bits, each further byte six bits. U+20AC takes three bytes:
        // E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes byte by byte and does not fail on malformed input: a byte that cannot start or complete
// a sequence gives U+FFFD, and decoding goes on.
std::wstring FromUtf8(const std::string& s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t c;
        int extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
        else { out += L'\xFFFD'; ++i; continue; }
        // Makes sure the last byte of the sequence is inside the text, so the loop below cannot
        // read past the end when the input is cut short.
        bool ok = i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            out += L'\xFFFD';
            // Steps over the first byte only, so a valid character right after a broken start is
            // kept: C3 41 gives U+FFFD and then A.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace OrvaneSDK::Script
