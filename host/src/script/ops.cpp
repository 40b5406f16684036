// Operators, `as` conversions and the properties of the built-in kinds.
#include "interp.h"

#include <orvane/math.h>

#include <cmath>
#include <cwchar>
#include <limits>

namespace OrvaneSDK::Script {
namespace {

// Operators are passed around as their character codes; this gives the text for error messages.
std::wstring OpText(int op)
{
    switch (op) {
    case '+': return L"+";
    case '-': return L"-";
    case '*': return L"*";
    case '/': return L"/";
    case '^': return L"^";
    default: return L"?";
    }
}

// Being noreturn, it can end a branch of Arithmetic without a return statement after it.
[[noreturn]] void NoOperator(int op, const Value& a, const Value& b)
{
    throw TypeError(L"No \"" + OpText(op) + L"\" for " + a.PrintForm() + L" and " + b.PrintForm());
}

[[noreturn]] void DivideByZero() { throw RuntimeError(L"Divide by zero"); }

// Integers stay integers as long as the exact result fits 64 bits. On overflow the operation is
// done again in doubles, so the largest integer plus 1 gives a float of about 9.22e18 rather than
// a wrapped negative number.
Value IntArith(int op, std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    switch (op) {
    case '+':
        if (__builtin_add_overflow(a, b, &r))
            return Value::Float(static_cast<double>(a) + static_cast<double>(b));
        return Value::Integer(r);
    case '-':
        if (__builtin_sub_overflow(a, b, &r))
            return Value::Float(static_cast<double>(a) - static_cast<double>(b));
        return Value::Integer(r);
    case '*':
        if (__builtin_mul_overflow(a, b, &r))
            return Value::Float(static_cast<double>(a) * static_cast<double>(b));
        return Value::Integer(r);
    case '/':
        if (b == 0)
            DivideByZero();
        // The one quotient that does not fit: the smallest integer has no positive counterpart,
        // and dividing it by -1 directly is undefined behaviour in C++.
        if (a == INT64_MIN && b == -1)
            return Value::Float(-static_cast<double>(a));
        // Integer division drops the fraction towards zero: 7 / 2 gives 3 and -7 / 2 gives -3.
        return Value::Integer(a / b);
    case '^': {
        // A negative exponent gives a fraction, so it goes through floats: 2 ^ -1 is 0.5.
        if (b < 0)
            return Value::Float(std::pow(static_cast<double>(a), static_cast<double>(b)));
        // Raises by repeated squaring, one exponent bit per turn. For 3 ^ 5 the result becomes 3,
        // the base goes to 9 and then 81, and the last bit gives 3 * 81 = 243. An exponent of 0
        // skips the loop and gives 1.
        std::int64_t result = 1, base = a, e = b;
        while (e > 0) {
            // After an overflow result holds a wrapped number, so the float is computed from the
            // untouched a and b.
            if (e & 1)
                if (__builtin_mul_overflow(result, base, &result))
                    return Value::Float(std::pow(static_cast<double>(a), static_cast<double>(b)));
            e >>= 1;
            // The squaring is skipped once no bits remain. For 2 ^ 32 the base ends at 2 ^ 32, and
            // squaring it once more would overflow and turn an exact integer into a float for
            // nothing.
            if (e > 0 && __builtin_mul_overflow(base, base, &base))
                return Value::Float(std::pow(static_cast<double>(a), static_cast<double>(b)));
        }
        return Value::Integer(result);
    }
    }
    return Value::Undefined();
}

// Division by zero is an error here too, rather than the infinity or NaN that floating point would
// give.
Value FloatArith(int op, double a, double b)
{
    switch (op) {
    case '+': return Value::Float(a + b);
    case '-': return Value::Float(a - b);
    case '*': return Value::Float(a * b);
    case '/':
        if (b == 0.0)
            DivideByZero();
        return Value::Float(a / b);
    case '^': return Value::Float(std::pow(a, b));
    }
    return Value::Undefined();
}

// Works on one component or on a time's tick count. Powers are not handled because Arithmetic
// turns them away before it gets here.
double Comp(int op, double a, double b)
{
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/':
        if (b == 0.0)
            DivideByZero();
        return a / b;
    }
    return 0.0;
}

// Gives the number of components, or 0 for kinds without any, so callers can use it as a yes or no
// test as well.
int Dim(Kind k)
{
    switch (k) {
    case Kind::Point2: return 2;
    case Kind::Point3: case Kind::EulerAngles: return 3;
    case Kind::Quat: case Kind::Color: return 4;
    default: return 0;
    }
}

// Builds a value of kind k from plain numbers; c must hold at least Dim(k) of them. Together with
// Component it lets callers take a value apart, change the numbers and put it back together.
Value WithComponents(Kind k, const double* c)
{
    switch (k) {
    case Kind::Point2: return Value::Point2(c[0], c[1]);
    case Kind::Point3: return Value::Point3(c[0], c[1], c[2]);
    case Kind::EulerAngles: return Value::EulerAngles(c[0], c[1], c[2]);
    case Kind::Quat: return Value::Quat(c[0], c[1], c[2], c[3]);
    case Kind::Color: return Value::Color(c[0], c[1], c[2], c[3]);
    default: return Value::Undefined();
    }
}

// The limit of 2.0e9 lies just below the largest 32-bit integer, 2147483647, so the cast to int
// cannot overflow, and NaN is refused by the finite test. Halves round away from zero: 2.5 ticks
// become 3.
Value TimeValueOf(double ticks)
{
    if (!std::isfinite(ticks) || std::fabs(ticks) > 2.0e9)
        throw RuntimeError(L"Time out of range");
    return Value::Time(static_cast<int>(std::lround(ticks)));
}

}  // namespace

bool IsValueKind(Kind k)
{
    switch (k) {
    case Kind::Point2: case Kind::Point3: case Kind::Quat: case Kind::EulerAngles: case Kind::Matrix3:
    case Kind::Color: case Kind::Time: case Kind::Interval:
        return true;
    default:
        return false;
    }
}

// Tests run from the most specific pair of kinds to the least, and a pair that matches no branch
// ends in NoOperator. The integer test must come before the number test, or integers would be
// computed as floats; a mixed pair such as 7 / 2.0 does become a float, 3.5.
Value Arithmetic(int op, const Value& a, const Value& b)
{
    Kind ka = a.kind(), kb = b.kind();
    if (a.IsInteger() && b.IsInteger())
        return IntArith(op, a.AsInteger(), b.AsInteger());
    if (a.IsNumber() && b.IsNumber())
        return FloatArith(op, a.ToDouble(), b.ToDouble());
    // Only numbers have powers, so every branch below can assume another operator.
    if (op == '^')
        NoOperator(op, a, b);

    // Texts join.
    if (ka == Kind::String && kb == Kind::String && op == '+')
        return Value::String(a.AsString() + b.AsString());

    // Times: number operands count frames.
    if (ka == Kind::Time || kb == Kind::Time) {
        // Two times add or subtract to a time, but their quotient is a plain ratio: 480 ticks /
        // 160 ticks gives 3.0. Multiplying two times has no meaning and is refused.
        if (ka == Kind::Time && kb == Kind::Time) {
            if (op == '+' || op == '-')
                return TimeValueOf(Comp(op, a.AsTime(), b.AsTime()));
            if (op == '/')
                return Value::Float(Comp(op, a.AsTime(), b.AsTime()));
            NoOperator(op, a, b);
        }
        // For + and - the number is first turned into a time; for * and / it is a plain factor, so
        // 480 ticks / 2 gives 240 ticks.
        if (ka == Kind::Time && b.IsNumber()) {
            if (op == '+' || op == '-')
                return TimeValueOf(Comp(op, a.AsTime(), b.ToTime()));
            return TimeValueOf(Comp(op, a.AsTime(), b.ToDouble()));
        }
        // With the number on the left, +, - and * work, while dividing a number by a time falls
        // through to the error.
        if (a.IsNumber() && kb == Kind::Time) {
            if (op == '+' || op == '-')
                return TimeValueOf(Comp(op, a.ToTime(), b.AsTime()));
            if (op == '*')
                return TimeValueOf(a.ToDouble() * b.AsTime());
        }
        NoOperator(op, a, b);
    }

    // Component-wise kinds (points, euler angles, colours).
    int da = Dim(ka), db = Dim(kb);
    // The right side is either the same kind, taken component by component, or a number applied to
    // each one: [2,4,6] / 2 gives [1,2,3]. Quats are left out because their product is not
    // component-wise.
    if (da && ka != Kind::Quat && (kb == ka || b.IsNumber())) {
        double r[4];
        for (int i = 0; i < da; ++i)
            r[i] = Comp(op, a.Component(i), kb == ka ? b.Component(i) : b.ToDouble());
        return WithComponents(ka, r);
    }
    // A number on the left is accepted only for * and +, where the order of operands does not
    // matter; 10 - [1,2,3] is refused.
    if (db && kb != Kind::Quat && a.IsNumber() && (op == '*' || op == '+')) {
        double r[4];
        for (int i = 0; i < db; ++i)
            r[i] = Comp(op, a.ToDouble(), b.Component(i));
        return WithComponents(kb, r);
    }
    // Transforms.
    if (op == '*') {
        // The point stands on the left of the transform. The reverse order, a matrix or quat times
        // a point, has no branch and ends in the error.
        if (ka == Kind::Point3 && kb == Kind::Matrix3)
            return Value::Point3(a.ToPoint3() * b.AsMatrix3());
        if (ka == Kind::Point3 && kb == Kind::Quat) {
            ::Matrix3 m;
            // The rotation is applied through a matrix made from the quat.
            b.ToQuat().MakeMatrix(m);
            return Value::Point3(m.VectorTransform(a.ToPoint3()));
        }
        if (ka == Kind::Matrix3 && kb == Kind::Matrix3)
            return Value::Matrix3(a.AsMatrix3() * b.AsMatrix3());
        if (ka == Kind::Quat && kb == Kind::Quat)
            return Value::Quat(a.ToQuat() * b.ToQuat());
        // A number scales the quat, from either side.
        if (ka == Kind::Quat && b.IsNumber())
            return Value::Quat(a.ToQuat() * b.ToFloat());
        if (a.IsNumber() && kb == Kind::Quat)
            return Value::Quat(b.ToQuat() * a.ToFloat());
    }
    if (op == '/' && ka == Kind::Quat && kb == Kind::Quat)
        return Value::Quat(a.ToQuat() / b.ToQuat());
    if ((op == '+' || op == '-') && ka == Kind::Quat && kb == Kind::Quat)
        return Value::Quat(op == '+' ? a.ToQuat() + b.ToQuat() : a.ToQuat() - b.ToQuat());
    if ((op == '+' || op == '-') && ka == Kind::Matrix3 && kb == Kind::Matrix3)
        return Value::Matrix3(op == '+' ? a.AsMatrix3() + b.AsMatrix3() : a.AsMatrix3() - b.AsMatrix3());
    NoOperator(op, a, b);
}

// Gives strict less-than; opText serves only the error message, so a caller can name the operator
// the script actually used.
bool Less(const Value& a, const Value& b, const wchar_t* opText)
{
    // Integers are compared exactly, since doubles cannot tell neighbouring integers apart above 2
    // ^ 53.
    if (a.IsInteger() && b.IsInteger())
        return a.AsInteger() < b.AsInteger();
    if (a.IsNumber() && b.IsNumber())
        return a.ToDouble() < b.ToDouble();
    // Once one side is a time, a number on the other side is converted with ToTime. Any other
    // partner falls through to the error.
    if (a.kind() == Kind::Time || b.kind() == Kind::Time) {
        if ((a.kind() == Kind::Time || a.IsNumber()) && (b.kind() == Kind::Time || b.IsNumber()))
            return a.ToTime() < b.ToTime();
    }
    // Strings compare by character code, so case counts: "B" is less than "a". Names below ignore
    // case, and a string against a name is an error.
    if (a.IsString() && b.IsString())
        return a.AsString() < b.AsString();
    if (a.IsName() && b.IsName())
        return LowerCase(a.AsString()) < LowerCase(b.AsString());
    throw TypeError(L"No \"" + std::wstring(opText) + L"\" for " + a.PrintForm() + L" and " + b.PrintForm());
}

Value Negate(const Value& a)
{
    switch (a.kind()) {
    case Kind::Integer:
        // The smallest integer cannot be negated within 64 bits, so it becomes a float.
        if (a.AsInteger() == INT64_MIN)
            return Value::Float(-static_cast<double>(a.AsInteger()));
        return Value::Integer(-a.AsInteger());
    case Kind::Float: return Value::Float(-a.AsFloat());
    case Kind::Time: return Value::Time(-a.AsTime());
    // Colours are not listed, so negating one is an error even though they have components.
    case Kind::Point2: case Kind::Point3: case Kind::EulerAngles: case Kind::Quat: {
        double r[4];
        for (int i = 0; i < Dim(a.kind()); ++i)
            r[i] = -a.Component(i);
        return WithComponents(a.kind(), r);
    }
    case Kind::Matrix3: return Value::Matrix3(a.AsMatrix3() * -1.0f);
    default: throw TypeError(L"No \"-\" for " + a.PrintForm());
    }
}

// ---------------------------------------------------------------- as
namespace {

// A whole text as a number: integer when it is one, float otherwise; nothing for anything else.
bool ParseNumber(const std::wstring& text, Value& out)
{
    std::wstring t = text;
    // Blanks around the number are allowed, but a text of nothing else is not a number.
    size_t b = t.find_first_not_of(L" \t\r\n");
    size_t e = t.find_last_not_of(L" \t\r\n");
    if (b == std::wstring::npos)
        return false;
    t = t.substr(b, e - b + 1);
    wchar_t* end = nullptr;
    // The library sets errno on overflow but does not clear it on success, so an old value would
    // spoil the test below.
    errno = 0;
    long long i = std::wcstoll(t.c_str(), &end, 10);
    // Success needs the whole text to be used up: "12" ends here as an integer, while "1.5" stops
    // at the dot and goes on to the float attempt. Digits too large for 64 bits set errno and also
    // become a float.
    if (end && *end == L'\0' && errno == 0) {
        out = Value::Integer(i);
        return true;
    }
    end = nullptr;
    double f = std::wcstod(t.c_str(), &end);
    // The finite test turns away "inf" and "nan", which wcstod accepts as numbers.
    if (end && *end == L'\0' && std::isfinite(f)) {
        out = Value::Float(f);
        return true;
    }
    return false;
}

}  // namespace

// Classes are matched by lower-cased name. A pair with no conversion reaches the throw at the end,
// but a string that cannot be read as a number gives undefined instead, so scripts can test for
// it.
Value ConvertAs(Engine& engine, const Value& v, const Value& cls)
{
    if (!cls.IsClass())
        throw TypeError(L"\"as\" needs a class, got: " + cls.PrintForm());
    const std::wstring target = LowerCase(cls.AsClass()->Name());
    // Objects are settled entirely in this block. The object's own ConvertTo is asked first, then
    // string works for any object, and last the object passes unchanged if it already is of that
    // class.
    if (v.IsObject()) {
        if (v.AsObject()->IsDeleted())
            throw DeletedObjectError(v);
        Value out;
        if (v.AsObject()->ConvertTo(engine, cls.AsClass()->Name(), out))
            return out;
        if (target == L"string")
            return Value::String(v.PrintForm());
        if (v.AsObject()->IsKindOf(*cls.AsClass()))
            return v;
        throw ConversionError(v, cls.AsClass()->Name());
    }
    int tpf = engine.host().GetTicksPerFrame();
    Kind k = v.kind();
    if (target == L"string")
        return Value::String(v.DisplayForm());
    if (target == L"name") {
        if (k == Kind::String || k == Kind::Name)
            return Value::Name(v.AsString());
    } else if (target == L"integer") {
        switch (k) {
        case Kind::Integer: return v;
        case Kind::Float: return Value::Integer(v.ToInt64());
        case Kind::Bool: return Value::Integer(v.AsBool() ? 1 : 0);
        // Counts whole frames, dropping the rest: with 160 ticks per frame, 400 ticks give 2,
        // where the float conversion gives 2.5. A frame length of zero would divide by zero, so
        // the ticks are used as they are.
        case Kind::Time: return Value::Integer(tpf ? v.AsTime() / tpf : v.AsTime());
        case Kind::String: {
            Value n;
            if (!ParseNumber(v.AsString(), n))
                return Value::Undefined();
            // A text such as "1.5" parses as a float, so it is converted once more to honour the
            // integer class.
            return n.IsInteger() ? n : Value::Integer(Value(n).ToInt64());
        }
        default: break;
        }
    } else if (target == L"float" || target == L"number") {
        switch (k) {
        // Number accepts an integer as it is, while float widens it.
        case Kind::Integer: return target == L"number" ? v : Value::Float(v.ToDouble());
        case Kind::Float: return v;
        case Kind::Bool: return Value::Float(v.AsBool() ? 1.0 : 0.0);
        case Kind::Time: return Value::Float(tpf ? static_cast<double>(v.AsTime()) / tpf : v.AsTime());
        case Kind::String: {
            Value n;
            if (!ParseNumber(v.AsString(), n))
                return Value::Undefined();
            return Value::Float(n.ToDouble());
        }
        default: break;
        }
    } else if (target == L"time") {
        if (k == Kind::Time || v.IsNumber())
            return Value::Time(v.ToTime());
    } else if (target == L"point3") {
        if (k == Kind::Point3 || k == Kind::Point2 || k == Kind::Color || k == Kind::EulerAngles)
            return Value::Point3(v.ToPoint3());
    } else if (target == L"point2") {
        // A 3D point loses its z here.
        if (k == Kind::Point2 || k == Kind::Point3)
            return Value::Point2(v.Component(0), v.Component(1));
    } else if (target == L"color") {
        if (k == Kind::Color)
            return v;
        if (k == Kind::Point3)
            return Value::Color(v.Component(0), v.Component(1), v.Component(2));
    } else if (target == L"quat") {
        if (k == Kind::Quat || k == Kind::EulerAngles)
            return Value::Quat(v.ToQuat());
        if (k == Kind::Matrix3)
            return Value::Quat(::Quat(v.AsMatrix3()));
    } else if (target == L"eulerangles") {
        if (k == Kind::EulerAngles)
            return v;
        if (k == Kind::Quat || k == Kind::Matrix3) {
            float ang[3];
            if (k == Kind::Quat)
                QuatToEuler(v.ToQuat(), ang, EULERTYPE_XYZ);
            else
                MatrixToEuler(v.AsMatrix3(), ang, EULERTYPE_XYZ);
            // The math functions give radians, while euler angle values hold degrees.
            return Value::EulerAngles(RadToDeg(ang[0]), RadToDeg(ang[1]), RadToDeg(ang[2]));
        }
    } else if (target == L"matrix3") {
        if (k == Kind::Matrix3 || k == Kind::Quat || k == Kind::EulerAngles)
            return Value::Matrix3(v.ToMatrix3());
    } else if (target == L"array") {
        if (k == Kind::Array)
            return v;
        if (k == Kind::String) {
            // The text is split into one-character strings, so "abc" becomes an array of three.
            ArrayData chars;
            for (wchar_t c : v.AsString())
                chars.push_back(Value::String(std::wstring(1, c)));
            return Value::Array(std::move(chars));
        }
    } else if (target == L"booleanclass") {
        if (k == Kind::Bool)
            return v;
    } else if (target == L"value") {
        // Anything that is not an object already counts as a value; the last test then lets
        // through a value whose own class is asked for.
        return v;
    } else if (EqualNoCase(v.ClassName(), cls.AsClass()->Name())) {
        return v;
    }
    throw ConversionError(v, cls.AsClass()->Name());
}

// ---------------------------------------------------------------- properties of built-in kinds
bool BuiltinProperty(Engine& engine, const Value& t, const std::wstring& key, Value& out)
{
    switch (t.kind()) {
    case Kind::Array:
        if (key == L"count") {
            out = Value::Integer(static_cast<std::int64_t>(t.AsArray().size()));
            return true;
        }
        return false;
    case Kind::String:
        if (key == L"count") {
            out = Value::Integer(static_cast<std::int64_t>(t.AsString().size()));
            return true;
        }
        return false;
    case Kind::Point2: case Kind::Point3: case Kind::EulerAngles: {
        // Limiting the loop by kind makes z an unknown property on a 2D point.
        int n = t.kind() == Kind::Point2 ? 2 : 3;
        static const wchar_t* names[] = {L"x", L"y", L"z"};
        for (int i = 0; i < n; ++i)
            if (key == names[i]) {
                out = Value::Float(t.Component(i));
                return true;
            }
        return false;
    }
    case Kind::Color: {
        static const wchar_t* names[] = {L"r", L"g", L"b", L"a"};
        static const wchar_t* longNames[] = {L"red", L"green", L"blue", L"alpha"};
        for (int i = 0; i < 4; ++i)
            if (key == names[i] || key == longNames[i]) {
                out = Value::Float(t.Component(i));
                return true;
            }
        return false;
    }
    case Kind::Quat: {
        static const wchar_t* names[] = {L"x", L"y", L"z", L"w"};
        for (int i = 0; i < 4; ++i)
            if (key == names[i]) {
                out = Value::Float(t.Component(i));
                return true;
            }
        // Angle and axis are derived on request from the quat, with the angle in degrees.
        if (key == L"angle" || key == L"axis") {
            AngAxis aa(t.ToQuat());
            out = key == L"angle" ? Value::Float(RadToDeg(aa.angle)) : Value::Point3(aa.axis);
            return true;
        }
        return false;
    }
    case Kind::Matrix3: {
        const ::Matrix3& m = t.AsMatrix3();
        static const wchar_t* rows[] = {L"row1", L"row2", L"row3", L"row4"};
        for (int i = 0; i < 4; ++i)
            if (key == rows[i]) {
                out = Value::Point3(m[i]);
                return true;
            }
        if (key == L"translation" || key == L"pos" || key == L"translationpart") {
            out = Value::Point3(m.GetTrans());
            return true;
        }
        if (key == L"rotation" || key == L"rotationpart") {
            out = Value::Quat(::Quat(m));
            return true;
        }
        // The scale along each axis is the length of that row, so it comes out without a sign, and
        // a mirrored matrix shows positive numbers.
        if (key == L"scale" || key == L"scalepart") {
            out = Value::Point3(Length(m[0]), Length(m[1]), Length(m[2]));
            return true;
        }
        return false;
    }
    case Kind::Time: {
        int tpf = engine.host().GetTicksPerFrame();
        if (key == L"frame") {
            // Frames keep their fraction: 400 ticks at 160 per frame read as 2.5. The ticks
            // property gives the exact integer.
            out = Value::Float(tpf ? static_cast<double>(t.AsTime()) / tpf : t.AsTime());
            return true;
        }
        if (key == L"ticks") {
            out = Value::Integer(t.AsTime());
            return true;
        }
        return false;
    }
    case Kind::Interval:
        if (key == L"start" || key == L"end") {
            out = Value::Time(key == L"start" ? t.IntervalStart() : t.IntervalEnd());
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The source value is not modified; the changed copy goes to out, and the caller has to store it.
// On false out is untouched.
bool WithProperty(const Value& t, const std::wstring& key, const Value& value, Value& out)
{
    switch (t.kind()) {
    case Kind::Point2: case Kind::Point3: case Kind::EulerAngles: case Kind::Quat: case Kind::Color: {
        static const wchar_t* xyz[] = {L"x", L"y", L"z", L"w"};
        static const wchar_t* rgb[] = {L"r", L"g", L"b", L"a"};
        static const wchar_t* longRgb[] = {L"red", L"green", L"blue", L"alpha"};
        int n = Dim(t.kind());
        // The array has room for the largest kind. Component is not asked for an index the kind
        // lacks, and the unused places hold 0.
        double c[4] = {t.Component(0), t.Component(1), n > 2 ? t.Component(2) : 0.0, n > 3 ? t.Component(3) : 0.0};
        for (int i = 0; i < n; ++i) {
            // Only the stored components can be set on a quat; angle and axis can be read but are
            // unknown here.
            bool match = t.kind() == Kind::Color ? (key == rgb[i] || key == longRgb[i]) : key == xyz[i];
            if (match) {
                c[i] = value.ToDouble();
                out = WithComponents(t.kind(), c);
                return true;
            }
        }
        return false;
    }
    case Kind::Matrix3: {
        ::Matrix3 m = t.AsMatrix3();
        static const wchar_t* rows[] = {L"row1", L"row2", L"row3", L"row4"};
        for (int i = 0; i < 4; ++i)
            if (key == rows[i]) {
                // The row is changed in a local copy, and the flags are validated after the change
                // and before the matrix is wrapped as a value.
                m.SetRow(i, value.ToPoint3());
                m.ValidateFlags();
                out = Value::Matrix3(m);
                return true;
            }
        if (key == L"translation" || key == L"pos") {
            m.SetTrans(value.ToPoint3());
            m.ValidateFlags();
            out = Value::Matrix3(m);
            return true;
        }
        return false;
    }
    case Kind::Interval:
        if (key == L"start") {
            // The other end is carried over from the old interval, so only one end changes.
            out = Value::Interval(value.ToTime(), t.IntervalEnd());
            return true;
        }
        if (key == L"end") {
            out = Value::Interval(t.IntervalStart(), value.ToTime());
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace OrvaneSDK::Script
