// The built-in functions, classes and system globals of OrvaneScript.
#include "interp.h"

#include <orvane/hostfile.h>
#include <orvane/math.h>
#include <orvane/profile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace OrvaneSDK::Script {
namespace {

// Scripts give and receive angles in degrees. Multiply by this before calling a C math function
// and divide by it after an inverse one: 180 * kDegToRad is pi.
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

Value Num(double d) { return Value::Float(d); }

// ---------------------------------------------------------------- helpers
const std::wstring& Text(const Args& a, int i, const wchar_t* fn)
{
    // Strings and names pass as they are. Any other kind is refused rather than converted, so a
    // number has to be made text by the script first. Callers run CheckCount before this, so that
    // index i exists.
    const Value& v = a[i];
    if (!v.IsString() && !v.IsName())
        throw ConversionError(v, L"String");
    (void)fn;
    // This is a reference into the argument's own text, so it must not outlive the arguments.
    // Callers that edit the text take a copy first.
    return v.AsString();
}

ArrayData& ArrayArg(const Args& a, int i)
{
    const Value& v = a[i];
    if (!v.IsArray())
        throw ConversionError(v, L"Array");
    // The reference is writable even though v is const: a change made through it lands in the
    // array that a[i] refers to. That is why append, join and sort can edit first and then simply
    // return a[0].
    return v.AsArray();
}

// Turns a class name into a class value, preferring the registered class. A name that nobody
// registered still gets an answer: a new ScriptClass below Value, made afresh on each call and not
// added to the registry. Compare such classes by name, not by pointer.
Value ClassValue(const std::wstring& name)
{
    if (auto cls = Registry::Instance().FindClass(name))
        return Value::Class(cls);
    return Value::Class(std::make_shared<ScriptClass>(name, L"Value"));
}

// One step up the class chain, by name. Integer and Float are answered before the registry is
// asked, Value ends the chain with an empty name, and an unregistered class counts as a direct
// child of Value. Starting at Integer the steps are Number, Value, empty.
std::wstring SuperOf(const std::wstring& className)
{
    std::wstring k = LowerCase(className);
    if (k == L"integer" || k == L"float")
        return L"Number";
    if (k == L"value")
        return L"";
    if (auto cls = Registry::Instance().FindClass(className))
        return cls->SuperName();
    return L"Value";
}

Value ClassOf(const Value& v)
{
    if (v.IsObject()) {
        // The deleted test comes first, so a script that holds on to a deleted object gets a
        // script error and the object is not asked for its class.
        if (v.AsObject()->IsDeleted())
            throw DeletedObjectError(v);
        return v.AsObject()->ClassOf();
    }
    if (v.IsFunction())
        return ClassValue(v.AsFunction()->ClassName());
    return ClassValue(v.ClassName());
}

// Host objects answer for themselves. All other values climb from their own class name through
// SuperOf, comparing without case. Integer against Number fails on the first name, moves up to
// Number and matches on the second.
bool IsKindOf(const Value& v, const Value& cls)
{
    if (!cls.IsClass())
        throw TypeError(L"isKindOf needs a class, got: " + cls.PrintForm());
    if (v.IsObject())
        return v.AsObject()->IsKindOf(*cls.AsClass());
    std::wstring name = v.IsFunction() ? v.AsFunction()->ClassName() : v.ClassName();
    // The chain normally ends at the empty name above Value. The limit of 32 steps also ends it
    // when registered classes name each other as super in a circle.
    for (int guard = 0; !name.empty() && guard < 32; ++guard) {
        if (EqualNoCase(name, cls.AsClass()->Name()))
            return true;
        name = SuperOf(name);
    }
    return false;
}

// Case-insensitive search; npos when missing.
size_t FindNoCase(const std::wstring& s, const std::wstring& sub)
{
    // An empty search text matches at the start, so findString answers 1 for it, even in an empty
    // text.
    if (sub.empty())
        return 0;
    if (sub.size() > s.size())
        return std::wstring::npos;
    // The bound keeps i + k inside s. Searching "Hello" for "LL" fails at 0 and 1 and matches at
    // index 2, which findString reports as 3.
    for (size_t i = 0; i + sub.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < sub.size() && std::towlower(static_cast<wint_t>(s[i + k])) == std::towlower(static_cast<wint_t>(sub[k])))
            ++k;
        if (k == sub.size())
            return i;
    }
    return std::wstring::npos;
}

// The pattern has to cover the whole text, so "abc" does not match "b" but does match "*b*". A '*'
// stands for any run of characters, also an empty one, and '?' for exactly one.
bool Match(const wchar_t* s, const wchar_t* p, bool ignoreCase)
{
    // Iterative wildcard match with backtracking to the last '*'.
    const wchar_t* star = nullptr;
    const wchar_t* retry = nullptr;
    auto eq = [&](wchar_t a, wchar_t b) {
        return ignoreCase ? std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b)) : a == b;
    };
    while (*s) {
        // Tested before the plain comparison, so a '*' in the pattern is a wildcard even where the
        // text has a '*' at that place. It first takes nothing; retry remembers where the text
        // continued.
        if (*p == L'*') {
            star = p++;
            retry = s;
        } else if (*p == L'?' || (*p && eq(*p, *s))) {
            ++p;
            ++s;
        } else if (star) {
            // After a mismatch the last '*' takes one more character and the rest of the pattern
            // starts over. For "abcbd" against "a*bd" the first 'b' fails at 'c', so the star
            // grows to "bc" and "bd" then fits. Earlier stars need no second try, because the last
            // one can take up whatever they would have.
            p = star + 1;
            s = ++retry;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever is left of the pattern must be able to match nothing, and
    // only stars can.
    while (*p == L'*')
        ++p;
    return *p == L'\0';
}

// Cuts characters from one end only; chars is a set, not a prefix or suffix. A text made up of
// nothing but those characters becomes empty. On the left that case needs its own test, since
// substr(npos) would throw.
std::wstring TrimChars(const std::wstring& s, const std::wstring& chars, bool left)
{
    if (left) {
        size_t b = s.find_first_not_of(chars);
        return b == std::wstring::npos ? std::wstring() : s.substr(b);
    }
    size_t e = s.find_last_not_of(chars);
    return e == std::wstring::npos ? std::wstring() : s.substr(0, e + 1);
}

// Dividing a 32-bit draw by 2^32 gives a number from 0 up to but not including 1.
double RandomUnit(Engine& e) { return e.NextRandom() / 4294967296.0; }

Value RandomBetween(Engine& e, const Value& a, const Value& b)
{
    // Two integers give an integer with both ends included, in whichever order they come. For 6
    // and 1, lo is 1 and span is 6, so r % span is 0 to 5 and the result 1 to 6.
    if (a.IsInteger() && b.IsInteger()) {
        std::int64_t lo = std::min(a.AsInteger(), b.AsInteger()), hi = std::max(a.AsInteger(), b.AsInteger());
        // In unsigned arithmetic: the span of the widest bounds does not fit a signed integer (0 here: all values).
        const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
        // Two draws are joined into 64 bits, because the span can be wider than a single 32-bit
        // draw could cover.
        std::uint64_t r = (static_cast<std::uint64_t>(e.NextRandom()) << 32) | e.NextRandom();
        return Value::Integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + (span ? r % span : r)));
    }
    // One float is enough to land here. Reversed bounds need no swap, as hi - lo is then negative:
    // 5.0 and 2.0 with a draw of 0.5 give 3.5.
    if (a.IsNumber() && b.IsNumber()) {
        double lo = a.ToDouble(), hi = b.ToDouble();
        return Num(lo + (hi - lo) * RandomUnit(e));
    }
    // Both values must be of the same kind. Each component gets a draw of its own, so a point
    // falls anywhere in the box between the two corners, not just on the line joining them. For a
    // color the alpha varies too.
    if (a.kind() == b.kind() && (a.kind() == Kind::Point3 || a.kind() == Kind::Point2 || a.kind() == Kind::Color)) {
        double c[4];
        int n = a.kind() == Kind::Point2 ? 2 : a.kind() == Kind::Point3 ? 3 : 4;
        for (int i = 0; i < n; ++i)
            c[i] = a.Component(i) + (b.Component(i) - a.Component(i)) * RandomUnit(e);
        if (a.kind() == Kind::Point2)
            return Value::Point2(c[0], c[1]);
        if (a.kind() == Kind::Point3)
            return Value::Point3(c[0], c[1], c[2]);
        return Value::Color(c[0], c[1], c[2], c[3]);
    }
    throw TypeError(L"random needs two numbers or two points, got: " + a.PrintForm() + L" and " + b.PrintForm());
}

// Shared by amin and amax. A single array argument supplies the items; otherwise the arguments
// themselves are the items, so one plain number is its own minimum and maximum. No items give
// undefined.
Value MinMax(const Args& a, bool wantMax, const wchar_t* name)
{
    std::vector<Value> items;
    if (a.count() == 1 && a[0].IsArray())
        items = a[0].AsArray();
    else
        items = a.positional;
    if (items.empty())
        return Value::Undefined();
    Value best = items[0];
    // The comparison is strict in both directions, so the earliest of several equal items is kept.
    for (size_t i = 1; i < items.size(); ++i)
        if (wantMax ? Less(best, items[i], name) : Less(items[i], best, name))
            best = items[i];
    return best;
}

// ---------------------------------------------------------------- file names
// A file name's parts as scripts take them apart: the folder is everything up to and with the last separator ("/"
// or a backslash), the type the last dot of the remaining name and what follows it. A name that starts with its
// only dot (".hidden") has no type.
size_t NameStart(const std::wstring& path)
{
    size_t sep = path.find_last_of(L"/\\");
    return sep == std::wstring::npos ? 0 : sep + 1;
}

size_t TypeStart(const std::wstring& path)
{
    size_t name = NameStart(path);
    size_t dot = path.rfind(L'.');
    // A dot before the name belongs to a folder, as in "my.dir/readme" (dot at 2, name at 7), and
    // a dot right at the name's start marks a hidden file. In both cases there is no type, and the
    // text's size is returned so that substr from there is empty. "dir/pic.tar.gz" gives 11, the
    // start of ".gz".
    return dot == std::wstring::npos || dot <= name ? path.size() : dot;
}

// The file name made absolute against the current folder, "." parts dropped (".." is kept: the folder before it
// may be a link). A name the system cannot make absolute comes back as it was.
std::wstring AbsoluteFileName(const std::wstring& file)
{
    // With an error code, a failure of absolute() is reported here instead of thrown, and the name
    // can be handed back unchanged.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(EncodeFileName(file)), ec);
    if (ec)
        return file;
    std::filesystem::path out;
    for (const std::filesystem::path& part : full)
        if (part != ".")
            out /= part;
    return DecodeFileName(out.string());
}

// ---------------------------------------------------------------- registration
void Prim(Registry& r, const wchar_t* name, PrimitiveFn fn) { r.AddPrimitive(name, std::move(fn)); }

// Adds a class by name and super name. Classes that pass no ctor are registered with an empty
// constructor function and serve for classOf, isKindOf and the like.
void Class(Registry& r, const wchar_t* name, const wchar_t* super, PrimitiveFn ctor = {})
{
    r.AddClass(std::make_shared<ScriptClass>(name, super, std::move(ctor)));
}

void RegisterClasses(Registry& r)
{
    // The second text is the super's name, which SuperOf follows one step at a time. Value alone
    // has an empty one, and that is what ends the climb.
    Class(r, L"Value", L"");
    Class(r, L"Number", L"Value");
    Class(r, L"Integer", L"Number");
    Class(r, L"Float", L"Number");
    Class(r, L"String", L"Value");
    Class(r, L"Name", L"Value");
    Class(r, L"Array", L"Value", [](Engine&, Args& a) {
        a.CheckCount(L"Array", 0);
        return Value::Array();
    });
    Class(r, L"BooleanClass", L"Value");
    Class(r, L"UndefinedClass", L"Value");
    Class(r, L"UnsuppliedClass", L"Value");
    Class(r, L"OkClass", L"Value");
    Class(r, L"Primitive", L"Value");
    Class(r, L"ScriptFunction", L"Value");
    Class(r, L"Class", L"Value");
    Class(r, L"Time", L"Value");
    Class(r, L"Point2", L"Value", [](Engine&, Args& a) {
        a.CheckCount(L"Point2", 2);
        return Value::Point2(a[0].ToDouble(), a[1].ToDouble());
    });
    Class(r, L"Point3", L"Value", [](Engine&, Args& a) {
        a.CheckCount(L"Point3", 3);
        return Value::Point3(a[0].ToDouble(), a[1].ToDouble(), a[2].ToDouble());
    });
    Class(r, L"EulerAngles", L"Value", [](Engine&, Args& a) {
        a.CheckCount(L"EulerAngles", 3);
        return Value::EulerAngles(a[0].ToDouble(), a[1].ToDouble(), a[2].ToDouble());
    });
    Class(r, L"Quat", L"Value", [](Engine&, Args& a) {
        // The range 2 to 4 also lets three arguments through, so the count is tested again below,
        // after the angle and axis form has been handled.
        a.CheckCount(L"Quat", 2, 4);
        if (a.count() == 2) {
            // quat <angle in degrees> <axis>
            ::Point3 axis = a[1].ToPoint3();
            // The axis may have any length, as it is normalized first; only its direction counts.
            // The angle is turned into radians before it is narrowed to float.
            return Value::Quat(::Quat(AngAxis(Normalize(axis), static_cast<float>(a[0].ToDouble() * kDegToRad))));
        }
        if (a.count() != 4)
            throw ArgCountError(L"Quat", 4, a.count());
        return Value::Quat(a[0].ToDouble(), a[1].ToDouble(), a[2].ToDouble(), a[3].ToDouble());
    });
    Class(r, L"Matrix3", L"Value", [](Engine&, Args& a) {
        // With one argument, an integer picks the matrix built from 1 (any nonzero number) or from
        // 0, and a matrix is returned as it is. Anything else falls through to the check for four
        // arguments and is refused there.
        if (a.count() == 1) {
            if (a[0].IsInteger())
                return Value::Matrix3(::Matrix3(a[0].AsInteger() != 0 ? 1 : 0));
            if (a[0].kind() == Kind::Matrix3)
                return a[0];
        }
        a.CheckCount(L"Matrix3", 4);
        return Value::Matrix3(::Matrix3(a[0].ToPoint3(), a[1].ToPoint3(), a[2].ToPoint3(), a[3].ToPoint3()));
    });
    Class(r, L"Color", L"Value", [](Engine&, Args& a) {
        a.CheckCount(L"Color", 3, 4);
        // Without a fourth argument the alpha is 255.
        return Value::Color(a[0].ToDouble(), a[1].ToDouble(), a[2].ToDouble(), a.count() > 3 ? a[3].ToDouble() : 255.0);
    });
    Class(r, L"Interval", L"Value", [](Engine&, Args& a) {
        a.CheckCount(L"Interval", 2);
        return Value::Interval(a[0].ToTime(), a[1].ToTime());
    });
}

void RegisterOutput(Registry& r)
{
    Prim(r, L"print", [](Engine& e, Args& a) {
        a.CheckCount(L"print", 1);
        e.listener().Write(a[0].PrintForm() + L"\n");
        // The argument itself is the result, so print can be wrapped around part of an expression
        // without changing its value.
        return a[0];
    });
    Prim(r, L"format", [](Engine& e, Args& a) {
        a.CheckCount(L"format", 1, -1);
        const std::wstring& fmt = Text(a, 0, L"format");
        std::wstring out;
        int next = 1;
        // Each '%' takes the next argument in its display form: "%-%" with 1 and 2 gives "1-2".
        // There is no escape for a literal '%', but one can be passed in as an argument. Arguments
        // left over are ignored.
        for (wchar_t c : fmt) {
            if (c != L'%') {
                out += c;
                continue;
            }
            if (next >= a.count())
                throw RuntimeError(L"format: more \"%\" in the text than arguments given: ", a[0]);
            out += a[next++].DisplayForm();
        }
        // Written only once the whole text is built, so running out of arguments raises the error
        // before any part of the line reaches the listener.
        e.listener().Write(out);
        return Value::Ok();
    });
    Prim(r, L"messageBox", [](Engine& e, Args& a) {
        a.CheckCount(L"messageBox", 1);
        Value title = a.KeywordOr(L"title", Value::String(L"Orvane"));
        e.host().MessageBox(a[0].DisplayForm(), title.DisplayForm());
        return Value::Ok();
    });
    Prim(r, L"queryBox", [](Engine& e, Args& a) {
        a.CheckCount(L"queryBox", 1);
        Value title = a.KeywordOr(L"title", Value::String(L"Orvane"));
        return Value::Bool(e.host().QueryBox(a[0].DisplayForm(), title.DisplayForm()));
    });
    Prim(r, L"clearListener", [](Engine& e, Args& a) {
        a.CheckCount(L"clearListener", 0);
        e.listener().Clear();
        return Value::Ok();
    });
}

void RegisterReflection(Registry& r)
{
    Prim(r, L"classOf", [](Engine&, Args& a) {
        a.CheckCount(L"classOf", 1);
        return ClassOf(a[0]);
    });
    Prim(r, L"superClassOf", [](Engine&, Args& a) {
        a.CheckCount(L"superClassOf", 1);
        const Value& v = a[0];
        if (v.IsObject()) {
            if (v.AsObject()->IsDeleted())
                throw DeletedObjectError(v);
            return ClassValue(v.AsObject()->SuperClassName());
        }
        // For a class value the answer is its own super, not that of Class. Value has none and
        // gives undefined.
        if (v.IsClass())
            return v.AsClass()->SuperName().empty() ? Value::Undefined() : ClassValue(v.AsClass()->SuperName());
        std::wstring cls = v.IsFunction() ? v.AsFunction()->ClassName() : v.ClassName();
        return ClassValue(SuperOf(cls));
    });
    Prim(r, L"isKindOf", [](Engine&, Args& a) {
        a.CheckCount(L"isKindOf", 2);
        return Value::Bool(IsKindOf(a[0], a[1]));
    });
    Prim(r, L"isValidNode", [](Engine&, Args& a) {
        a.CheckCount(L"isValidNode", 1);
        const Value& v = a[0];
        // The order matters: AsObject may be used only after IsObject has said yes. Values that
        // are no objects answer false instead of raising an error.
        return Value::Bool(v.IsObject() && v.AsObject()->IsNode() && !v.AsObject()->IsDeleted());
    });
    Prim(r, L"isDeleted", [](Engine&, Args& a) {
        a.CheckCount(L"isDeleted", 1);
        return Value::Bool(a[0].IsObject() && a[0].AsObject()->IsDeleted());
    });
    Prim(r, L"getProperty", [](Engine& e, Args& a) {
        a.CheckCount(L"getProperty", 2);
        return e.GetProperty(a[0], a[1].DisplayForm());
    });
    Prim(r, L"setProperty", [](Engine& e, Args& a) {
        a.CheckCount(L"setProperty", 3);
        e.SetProperty(a[0], a[1].DisplayForm(), a[2]);
        // The result is the value as it was passed in; the property is not read back, so a change
        // made by its setter does not show here.
        return a[2];
    });
    Prim(r, L"isProperty", [](Engine& e, Args& a) {
        a.CheckCount(L"isProperty", 2);
        // The test really reads the property, so whatever reading it does happens here too. Only
        // the unknown property error means false; every other script error goes on to the caller,
        // since it does not say that the property is missing.
        try {
            e.GetProperty(a[0], a[1].DisplayForm());
            return Value::Bool(true);
        } catch (const ScriptError& err) {
            if (err.type() == ScriptError::Type::UnknownProperty)
                return Value::Bool(false);
            throw;
        }
    });
    Prim(r, L"execute", [](Engine& e, Args& a) {
        a.CheckCount(L"execute", 1);
        return e.Evaluate(Text(a, 0, L"execute"));
    });
    Prim(r, L"getCurrentException", [](Engine& e, Args& a) {
        a.CheckCount(L"getCurrentException", 0);
        if (e.CurrentException().empty())
            return Value::Undefined();
        return Value::String(e.CurrentException());
    });
    Prim(r, L"copy", [](Engine&, Args& a) {
        a.CheckCount(L"copy", 1);
        // Only the outer array is duplicated, and its elements are copied as plain Values with no
        // copy made of arrays nested inside. Any other value is returned as it came.
        if (a[0].IsArray())
            return Value::Array(ArrayData(a[0].AsArray()));
        return a[0];
    });
}

void RegisterMath(Registry& r)
{
    // Wraps a function of one number as a primitive. A NaN result becomes a script error that
    // names the function and the argument, while an infinity passes, as from exp 1000. The inner
    // lambda holds copies of n and fn because it lives on after this registration.
    auto unary = [&r](const wchar_t* name, double (*fn)(double)) {
        std::wstring n = name;
        r.AddPrimitive(n, [n, fn](Engine&, Args& a) {
            a.CheckCount(n, 1);
            double v = fn(a[0].ToDouble());
            if (std::isnan(v))
                throw RuntimeError(n + L": no result for ", a[0]);
            return Num(v);
        });
    };
    unary(L"sqrt", [](double x) { return x < 0 ? std::nan("") : std::sqrt(x); });
    unary(L"sin", [](double x) { return std::sin(x * kDegToRad); });
    unary(L"cos", [](double x) { return std::cos(x * kDegToRad); });
    unary(L"tan", [](double x) { return std::tan(x * kDegToRad); });
    unary(L"asin", [](double x) { return std::asin(x) / kDegToRad; });
    unary(L"acos", [](double x) { return std::acos(x) / kDegToRad; });
    unary(L"atan", [](double x) { return std::atan(x) / kDegToRad; });
    unary(L"exp", [](double x) { return std::exp(x); });
    // The explicit test is needed for 0, where std::log gives minus infinity and not NaN; the
    // wrapper's check would let that through.
    unary(L"log", [](double x) { return x <= 0 ? std::nan("") : std::log(x); });
    unary(L"log10", [](double x) { return x <= 0 ? std::nan("") : std::log10(x); });
    unary(L"floor", [](double x) { return std::floor(x); });
    unary(L"ceil", [](double x) { return std::ceil(x); });
    Prim(r, L"atan2", [](Engine&, Args& a) {
        a.CheckCount(L"atan2", 2);
        // The first argument is y and the second x, and their signs pick the quadrant: 1 and -1
        // give 135 degrees, where atan of the quotient would give -45.
        return Num(std::atan2(a[0].ToDouble(), a[1].ToDouble()) / kDegToRad);
    });
    Prim(r, L"pow", [](Engine&, Args& a) {
        a.CheckCount(L"pow", 2);
        return Arithmetic('^', a[0], a[1]);
    });
    Prim(r, L"abs", [](Engine&, Args& a) {
        a.CheckCount(L"abs", 1);
        // An integer stays an integer; other numbers go through double and come back as a float.
        if (a[0].IsInteger())
            return a[0].AsInteger() < 0 ? Negate(a[0]) : a[0];
        return Num(std::fabs(a[0].ToDouble()));
    });
    Prim(r, L"mod", [](Engine&, Args& a) {
        a.CheckCount(L"mod", 2);
        if (a[0].IsInteger() && a[1].IsInteger()) {
            if (a[1].AsInteger() == 0)
                throw RuntimeError(L"Divide by zero");
            // Anything modulo -1 is 0. It is answered without dividing, because the smallest
            // 64-bit integer % -1 overflows and can stop the program.
            if (a[1].AsInteger() == -1)
                return Value::Integer(0);
            // The sign follows the first number, as C++ defines it: -7 and 3 give -1, not 2. fmod
            // below does the same for floats, and 7.5 with 2 gives 1.5.
            return Value::Integer(a[0].AsInteger() % a[1].AsInteger());
        }
        double d = a[1].ToDouble();
        if (d == 0.0)
            throw RuntimeError(L"Divide by zero");
        return Num(std::fmod(a[0].ToDouble(), d));
    });
    Prim(r, L"random", [](Engine& e, Args& a) {
        a.CheckCount(L"random", 2);
        return RandomBetween(e, a[0], a[1]);
    });
    Prim(r, L"seed", [](Engine& e, Args& a) {
        a.CheckCount(L"seed", 1);
        // Only the low 32 bits count, so 1 and 4294967297 start the same sequence.
        e.Seed(static_cast<std::uint32_t>(a[0].ToInt64()));
        return Value::Ok();
    });
    Prim(r, L"amin", [](Engine&, Args& a) { return MinMax(a, false, L"<"); });
    Prim(r, L"amax", [](Engine&, Args& a) { return MinMax(a, true, L">"); });
    Prim(r, L"length", [](Engine&, Args& a) {
        a.CheckCount(L"length", 1);
        const Value& v = a[0];
        // Quaternions and 2D points are taken out first because each has its own measure; what
        // remains must convert to a Point3.
        if (v.kind() == Kind::Quat)
            return Num(v.ToQuat().Length());
        if (v.kind() == Kind::Point2)
            return Num(std::hypot(v.Component(0), v.Component(1)));
        ::Point3 p = v.ToPoint3();
        // The products are formed in double. A component of 1e20 squares to 1e40, which is more
        // than a float can hold.
        return Num(std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y + static_cast<double>(p.z) * p.z));
    });
    Prim(r, L"normalize", [](Engine&, Args& a) {
        a.CheckCount(L"normalize", 1);
        const Value& v = a[0];
        if (v.kind() == Kind::Quat)
            return Value::Quat(Normalize(v.ToQuat()));
        if (v.kind() == Kind::Point2)
            return Value::Point2(Normalize(v.ToPoint2()));
        return Value::Point3(Normalize(v.ToPoint3()));
    });
    Prim(r, L"dot", [](Engine&, Args& a) {
        a.CheckCount(L"dot", 2);
        // The first argument alone chooses the kind of product, and the second is converted to
        // match it.
        if (a[0].kind() == Kind::Quat)
            return Num(DotProd(a[0].ToQuat(), a[1].ToQuat()));
        return Num(DotProd(a[0].ToPoint3(), a[1].ToPoint3()));
    });
    Prim(r, L"cross", [](Engine&, Args& a) {
        a.CheckCount(L"cross", 2);
        return Value::Point3(CrossProd(a[0].ToPoint3(), a[1].ToPoint3()));
    });
    Prim(r, L"distance", [](Engine&, Args& a) {
        a.CheckCount(L"distance", 2);
        return Num(Length(a[0].ToPoint3() - a[1].ToPoint3()));
    });
    Prim(r, L"inverse", [](Engine&, Args& a) {
        a.CheckCount(L"inverse", 1);
        // Whatever is not a quaternion is treated as a matrix, so other kinds are left to
        // ToMatrix3 to convert or refuse.
        if (a[0].kind() == Kind::Quat)
            return Value::Quat(Inverse(a[0].ToQuat()));
        return Value::Matrix3(Inverse(a[0].ToMatrix3()));
    });
    Prim(r, L"transMatrix", [](Engine&, Args& a) {
        a.CheckCount(L"transMatrix", 1);
        return Value::Matrix3(TransMatrix(a[0].ToPoint3()));
    });
    Prim(r, L"scaleMatrix", [](Engine&, Args& a) {
        a.CheckCount(L"scaleMatrix", 1);
        return Value::Matrix3(ScaleMatrix(a[0].ToPoint3()));
    });
    Prim(r, L"rotateXMatrix", [](Engine&, Args& a) {
        a.CheckCount(L"rotateXMatrix", 1);
        return Value::Matrix3(RotateXMatrix(static_cast<float>(a[0].ToDouble() * kDegToRad)));
    });
    Prim(r, L"rotateYMatrix", [](Engine&, Args& a) {
        a.CheckCount(L"rotateYMatrix", 1);
        return Value::Matrix3(RotateYMatrix(static_cast<float>(a[0].ToDouble() * kDegToRad)));
    });
    Prim(r, L"rotateZMatrix", [](Engine&, Args& a) {
        a.CheckCount(L"rotateZMatrix", 1);
        return Value::Matrix3(RotateZMatrix(static_cast<float>(a[0].ToDouble() * kDegToRad)));
    });
    r.AddGlobal(L"pi", Value::Float(3.14159265358979323846));
    r.AddGlobal(L"x_axis", Value::Point3(1, 0, 0));
    r.AddGlobal(L"y_axis", Value::Point3(0, 1, 0));
    r.AddGlobal(L"z_axis", Value::Point3(0, 0, 1));
}

void RegisterStrings(Registry& r)
{
    // Positions count from 1. "hello" from 2 with count 3 gives from = 1 and n = 3, so "ell".
    // Without a count, or with a negative one, the rest of the text is taken.
    Prim(r, L"substring", [](Engine&, Args& a) {
        a.CheckCount(L"substring", 2, 3);
        const std::wstring& s = Text(a, 0, L"substring");
        std::int64_t start = a[1].ToInt64();
        std::int64_t count = a.count() > 2 ? a[2].ToInt64() : -1;
        // A start below 1 is raised before the cast to size_t, where a negative number would turn
        // into a huge one. The count is not shortened for it: start -1 with count 3 gives the
        // first three characters.
        if (start < 1)
            start = 1;
        if (static_cast<size_t>(start) > s.size())
            return Value::String(L"");
        size_t from = static_cast<size_t>(start - 1);
        size_t n = count < 0 ? std::wstring::npos : static_cast<size_t>(count);
        return Value::String(s.substr(from, n));
    });
    Prim(r, L"findString", [](Engine&, Args& a) {
        a.CheckCount(L"findString", 2);
        size_t at = FindNoCase(Text(a, 0, L"findString"), Text(a, 1, L"findString"));
        // Scripts see positions from 1, and a miss is undefined, not 0. The search ignores case,
        // unlike substituteString.
        return at == std::wstring::npos ? Value::Undefined() : Value::Integer(static_cast<std::int64_t>(at) + 1);
    });
    Prim(r, L"toUpper", [](Engine&, Args& a) {
        a.CheckCount(L"toUpper", 1);
        std::wstring s = Text(a, 0, L"toUpper");
        // Each character is replaced by exactly one other, so the length stays the same and
        // letters whose capital form needs two characters are not expanded.
        for (wchar_t& c : s)
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        return Value::String(s);
    });
    Prim(r, L"toLower", [](Engine&, Args& a) {
        a.CheckCount(L"toLower", 1);
        return Value::String(LowerCase(Text(a, 0, L"toLower")));
    });
    // Every character of the second text is a separator by itself. "a,,b" split at "," gives "a"
    // and "b"; with splitEmptyTokens it gives "a", "" and "b".
    Prim(r, L"filterString", [](Engine&, Args& a) {
        a.CheckCount(L"filterString", 2);
        const std::wstring& s = Text(a, 0, L"filterString");
        const std::wstring& delims = Text(a, 1, L"filterString");
        bool keepEmpty = a.KeywordOr(L"splitEmptyTokens", Value::Bool(false)).ToBool();
        ArrayData out;
        std::wstring token;
        bool any = false;
        for (wchar_t c : s) {
            if (delims.find(c) != std::wstring::npos) {
                if (!token.empty() || keepEmpty)
                    out.push_back(Value::String(token));
                token.clear();
                any = true;
            } else {
                token += c;
            }
        }
        // The last token has no separator after it and is added here. With splitEmptyTokens "a,"
        // ends in an empty token, but a text without any separator gets none, so an empty text
        // gives an empty array.
        if (!token.empty() || (keepEmpty && any))
            out.push_back(Value::String(token));
        return Value::Array(std::move(out));
    });
    Prim(r, L"substituteString", [](Engine&, Args& a) {
        a.CheckCount(L"substituteString", 3);
        std::wstring s = Text(a, 0, L"substituteString");
        const std::wstring& from = Text(a, 1, L"substituteString");
        const std::wstring& to = Text(a, 2, L"substituteString");
        // An empty search text would be found at every position without moving pos forward, and
        // the loop below would never end.
        if (from.empty())
            return Value::String(s);
        std::wstring out;
        size_t pos = 0;
        for (;;) {
            size_t at = s.find(from, pos);
            if (at == std::wstring::npos)
                break;
            out.append(s, pos, at - pos);
            out += to;
            // The search goes on behind the match in the source text, so inserted text is not
            // searched again. Replacing "a" by "aa" in "aba" gives "aabaa" and stops.
            pos = at + from.size();
        }
        out.append(s, pos, std::wstring::npos);
        return Value::String(out);
    });
    Prim(r, L"replace", [](Engine&, Args& a) {
        a.CheckCount(L"replace", 4);
        std::wstring s = Text(a, 0, L"replace");
        std::int64_t start = a[1].ToInt64(), count = a[2].ToInt64();
        // A start one past the end is allowed and appends: "abc" with 4, 0 and "d" gives "abcd". A
        // count that runs past the end is cut off by the string's own replace. The test for less
        // than 1 comes first so that the cast sees no negative number.
        if (start < 1 || static_cast<size_t>(start) > s.size() + 1 || count < 0)
            throw RuntimeError(L"replace: range out of the text: ", a[1]);
        s.replace(static_cast<size_t>(start - 1), static_cast<size_t>(count), Text(a, 3, L"replace"));
        return Value::String(s);
    });
    Prim(r, L"trimLeft", [](Engine&, Args& a) {
        a.CheckCount(L"trimLeft", 1, 2);
        return Value::String(TrimChars(Text(a, 0, L"trimLeft"), a.count() > 1 ? Text(a, 1, L"trimLeft") : L" \t\r\n", true));
    });
    Prim(r, L"trimRight", [](Engine&, Args& a) {
        a.CheckCount(L"trimRight", 1, 2);
        return Value::String(TrimChars(Text(a, 0, L"trimRight"), a.count() > 1 ? Text(a, 1, L"trimRight") : L" \t\r\n", false));
    });
    Prim(r, L"stricmp", [](Engine&, Args& a) {
        a.CheckCount(L"stricmp", 2);
        std::wstring x = LowerCase(Text(a, 0, L"stricmp")), y = LowerCase(Text(a, 1, L"stricmp"));
        // Compares the lowercased texts by character code, not by the sorting rules of a language.
        return Value::Integer(x < y ? -1 : (x == y ? 0 : 1));
    });
    Prim(r, L"matchPattern", [](Engine&, Args& a) {
        a.CheckCount(L"matchPattern", 1);
        // The pattern comes as a keyword argument, so the count check above does not cover it and
        // its absence needs an error of its own.
        const Value* pattern = a.Keyword(L"pattern");
        if (!pattern)
            throw RuntimeError(L"matchPattern needs pattern:");
        bool ignoreCase = a.KeywordOr(L"ignoreCase", Value::Bool(true)).ToBool();
        std::wstring s = Text(a, 0, L"matchPattern");
        std::wstring p = pattern->ToString();
        return Value::Bool(Match(s.c_str(), p.c_str(), ignoreCase));
    });
}

void RegisterArrays(Registry& r)
{
    // The two forms differ in effect: with a string the result is a new string and the argument
    // keeps its text, with an array the item is added to the array itself.
    Prim(r, L"append", [](Engine&, Args& a) {
        a.CheckCount(L"append", 2);
        if (a[0].IsString())
            return Value::String(a[0].AsString() + Text(a, 1, L"append"));
        ArrayArg(a, 0).push_back(a[1]);
        return a[0];
    });
    Prim(r, L"deleteItem", [](Engine&, Args& a) {
        a.CheckCount(L"deleteItem", 2);
        ArrayData& arr = ArrayArg(a, 0);
        std::int64_t i = a[1].ToInt64();
        // Testing i < 1 first keeps a negative index away from the cast, where it would look like
        // a very large position.
        if (i < 1 || static_cast<size_t>(i) > arr.size())
            throw RuntimeError(L"Array index out of range: ", a[1]);
        arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(i - 1));
        return a[0];
    });
    Prim(r, L"insertItem", [](Engine&, Args& a) {
        a.CheckCount(L"insertItem", 3);
        // The argument order is item, array, index, so the array is argument 1 here and not 0 as
        // in the other array functions.
        ArrayData& arr = ArrayArg(a, 1);
        std::int64_t i = a[2].ToInt64();
        // An index past the end makes the array grow, so the upper limit keeps a mistyped index
        // from asking for an enormous amount of memory.
        if (i < 1 || i > 100'000'000)
            throw RuntimeError(L"Array index out of range: ", a[2]);
        // Fills the gap with default Values up to just before the new item. With 2 items and index
        // 5 the array grows to 4, and the item goes in as the fifth.
        if (static_cast<size_t>(i) > arr.size() + 1)
            arr.resize(static_cast<size_t>(i - 1));
        arr.insert(arr.begin() + static_cast<std::ptrdiff_t>(i - 1), a[0]);
        return a[1];
    });
    Prim(r, L"findItem", [](Engine&, Args& a) {
        a.CheckCount(L"findItem", 2);
        const ArrayData& arr = ArrayArg(a, 0);
        for (size_t i = 0; i < arr.size(); ++i)
            if (arr[i].Equals(a[1]))
                return Value::Integer(static_cast<std::int64_t>(i) + 1);
        // 0 is never a valid position, as positions count from 1, so it stands for not found.
        // findString answers undefined in the same case.
        return Value::Integer(0);
    });
    Prim(r, L"join", [](Engine&, Args& a) {
        a.CheckCount(L"join", 2);
        ArrayData& arr = ArrayArg(a, 0);
        ArrayData other = ArrayArg(a, 1);  // copy: joining an array with itself
        arr.insert(arr.end(), other.begin(), other.end());
        return a[0];
    });
    Prim(r, L"sort", [](Engine&, Args& a) {
        a.CheckCount(L"sort", 1);
        ArrayData& arr = ArrayArg(a, 0);
        // Sorts the array in place, and items that compare equal keep their order.
        std::stable_sort(arr.begin(), arr.end(), [](const Value& x, const Value& y) { return Less(x, y, L"<"); });
        return a[0];
    });
    Prim(r, L"makeUniqueArray", [](Engine&, Args& a) {
        a.CheckCount(L"makeUniqueArray", 1);
        ArrayData out;
        // Keeps the first of equal items, in their old order, in a new array: 1, 2, 1 gives 1, 2.
        // Only Equals is needed, so items without an order work too, but each one is compared with
        // all those kept so far, which gets slow for large arrays.
        for (const Value& v : ArrayArg(a, 0))
            if (std::none_of(out.begin(), out.end(), [&](const Value& o) { return o.Equals(v); }))
                out.push_back(v);
        return Value::Array(std::move(out));
    });
}

void RegisterIni(Registry& r)
{
    Prim(r, L"getOrvaneIniFile", [](Engine& e, Args& a) {
        a.CheckCount(L"getOrvaneIniFile", 0);
        return Value::String(e.host().IniFilePath());
    });
    Prim(r, L"GetINISetting", [](Engine&, Args& a) {
        a.CheckCount(L"GetINISetting", 1, 3);
        const std::wstring& file = Text(a, 0, L"GetINISetting");
        auto names = [](const std::vector<std::wstring>& list) {
            ArrayData out;
            for (const std::wstring& n : list)
                out.push_back(Value::String(n));
            return Value::Array(std::move(out));
        };
        // The number of arguments chooses the question: the file alone lists its sections, with a
        // section its keys, and with a key the value is read.
        if (a.count() == 1)
            return names(Profile::Sections(file));
        const std::wstring& section = Text(a, 1, L"GetINISetting");
        if (a.count() == 2)
            return names(Profile::Keys(file, section));
        auto v = Profile::Read(file, section, Text(a, 2, L"GetINISetting"));
        // A value that was not found comes back as an empty text, not as undefined or an error;
        // hasINISetting tells the two apart.
        return Value::String(v ? *v : std::wstring());
    });
    // A write that fails answers false and says why in the listener's error output.
    Prim(r, L"SetINISetting", [](Engine& e, Args& a) {
        a.CheckCount(L"SetINISetting", 4);
        std::wstring why;
        // The value is written in its display form, so numbers and other kinds need no conversion
        // by the script, while file, section and key must be text.
        const bool ok = Profile::Write(Text(a, 0, L"SetINISetting"), Text(a, 1, L"SetINISetting"),
                                       Text(a, 2, L"SetINISetting"), a[3].DisplayForm(), &why);
        if (!ok)
            e.listener().WriteError(L"-- SetINISetting: " + why + L"\n");
        return Value::Bool(ok);
    });
    Prim(r, L"hasINISetting", [](Engine&, Args& a) {
        a.CheckCount(L"hasINISetting", 2, 3);
        const std::wstring& file = Text(a, 0, L"hasINISetting");
        const std::wstring& section = Text(a, 1, L"hasINISetting");
        if (a.count() == 2) {
            // Looks for the section among the listed names, ignoring case.
            auto list = Profile::Sections(file);
            return Value::Bool(std::any_of(list.begin(), list.end(), [&](const std::wstring& s) { return EqualNoCase(s, section); }));
        }
        return Value::Bool(Profile::Read(file, section, Text(a, 2, L"hasINISetting")).has_value());
    });
    Prim(r, L"delINISetting", [](Engine& e, Args& a) {
        a.CheckCount(L"delINISetting", 2, 3);
        const std::wstring& file = Text(a, 0, L"delINISetting");
        const std::wstring& section = Text(a, 1, L"delINISetting");
        std::wstring why;
        // Leaving out the key deletes the whole section, not just one entry.
        const bool ok = a.count() == 2 ? Profile::DeleteSection(file, section, &why)
                                       : Profile::DeleteKey(file, section, Text(a, 2, L"delINISetting"), &why);
        if (!ok)
            e.listener().WriteError(L"-- delINISetting: " + why + L"\n");
        return Value::Bool(ok);
    });
}

// Where the running script's file is, file-name parts, and running another script file.
void RegisterScriptFiles(Registry& r)
{
    Prim(r, L"getSourceFileName", [](Engine& e, Args& a) {
        a.CheckCount(L"getSourceFileName", 0);
        if (e.currentFile().empty())
            return Value::Undefined();
        return Value::String(AbsoluteFileName(e.currentFile()));
    });
    Prim(r, L"getFilenamePath", [](Engine&, Args& a) {
        a.CheckCount(L"getFilenamePath", 1);
        const std::wstring& s = Text(a, 0, L"getFilenamePath");
        // The path keeps its last separator, so path, file and type put together give the original
        // name again. A name without a folder gives an empty path.
        return Value::String(s.substr(0, NameStart(s)));
    });
    Prim(r, L"getFilenameFile", [](Engine&, Args& a) {
        a.CheckCount(L"getFilenameFile", 1);
        const std::wstring& s = Text(a, 0, L"getFilenameFile");
        size_t name = NameStart(s);
        // TypeStart is never before the name's start, so the length cannot go below zero.
        // "dir/pic.tar.gz" gives "pic.tar".
        return Value::String(s.substr(name, TypeStart(s) - name));
    });
    Prim(r, L"getFilenameType", [](Engine&, Args& a) {
        a.CheckCount(L"getFilenameType", 1);
        const std::wstring& s = Text(a, 0, L"getFilenameType");
        return Value::String(s.substr(TypeStart(s)));
    });
    Prim(r, L"fileIn", [](Engine& e, Args& a) {
        a.CheckCount(L"fileIn", 1);
        const std::wstring& file = Text(a, 0, L"fileIn");
        std::vector<std::uint8_t> data;
        std::wstring why;
        // The size limit and any read failure end in a script error that carries the reason,
        // before any of the file is run.
        if (!ReadWholeFile(file, data, why, kMaxScriptFileBytes))
            throw RuntimeError(L"fileIn cannot read the script: " + why);
        std::string bytes(data.begin(), data.end());
        // Drops a UTF-8 byte order mark, which would otherwise become the first character of the
        // script. On a text shorter than three bytes compare just finds a difference.
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
            bytes.erase(0, 3);
        return e.Evaluate(FromUtf8(bytes), file);
    });
}

void RegisterTime(Registry& r)
{
    // sliderTime is the host's time and can be set. currentTime below is asked of the engine
    // instead and has no setter.
    r.AddSystemGlobal(L"sliderTime", [](Engine& e) { return Value::Time(e.host().GetTime()); },
                      [](Engine& e, const Value& v) { e.host().SetTime(v.ToTime()); });
    r.AddSystemGlobal(L"currentTime", [](Engine& e) { return Value::Time(e.CurrentTime()); });
    r.AddSystemGlobal(L"animationRange",
                      [](Engine& e) { return Value::Interval(e.host().GetAnimRangeStart(), e.host().GetAnimRangeEnd()); },
                      [](Engine& e, const Value& v) {
                          // The kind is checked before the ends are read, and the ends are
                          // compared before the host is touched, so a refused value leaves the
                          // range as it was. Equal ends are refused as well.
                          if (v.kind() != Kind::Interval)
                              throw ConversionError(v, L"Interval");
                          if (v.IntervalStart() >= v.IntervalEnd())
                              throw RuntimeError(L"animationRange must start before it ends, got: ", v);
                          e.host().SetAnimRange(v.IntervalStart(), v.IntervalEnd());
                      });
    r.AddSystemGlobal(L"animButtonState", [](Engine& e) { return Value::Bool(e.host().GetAnimate()); },
                      [](Engine& e, const Value& v) { e.host().SetAnimate(v.ToBool()); });
    r.AddSystemGlobal(L"ticksPerFrame", [](Engine& e) { return Value::Integer(e.host().GetTicksPerFrame()); });
    r.AddSystemGlobal(L"frameRate", [](Engine& e) {
        int tpf = e.host().GetTicksPerFrame();
        // A whole-number division that drops the remainder: 160 ticks per frame give 30. The test
        // avoids a division by zero and answers 0 instead.
        return Value::Integer(tpf > 0 ? 4800 / tpf : 0);
    });
}

}  // namespace

// Fills r with everything above, group by group. ClassValue and SuperOf look classes up in
// Registry::Instance(), so they find these classes only if r is that registry.
void RegisterBuiltins(Registry& r)
{
    RegisterClasses(r);
    RegisterOutput(r);
    RegisterReflection(r);
    RegisterMath(r);
    RegisterStrings(r);
    RegisterArrays(r);
    RegisterIni(r);
    RegisterScriptFiles(r);
    RegisterTime(r);
}

}  // namespace OrvaneSDK::Script
