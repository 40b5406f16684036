// OrvaneScript values: what a script computes with, and the hooks through which host objects take part.
//
// A Value is a small handle. Numbers, booleans, points, quaternions, colours, times and intervals are held inline;
// strings, names and matrices are shared immutable boxes (changing one makes a copy); arrays, functions, classes and
// host objects are shared by reference, as scripts expect (`b = a; append b 1` changes a too).
// Values belong to the thread that runs scripts (the host's one thread): a matrix's box is counted without atomic
// operations and comes from a short list of boxes given back, so a value must not be copied on another thread.
#pragma once

#include <orvane/base.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Point2;
class Point3;
class Quat;
class Matrix3;

namespace OrvaneSDK::Script {

class Engine;
class Value;
class ScriptObject;
class ScriptClass;
class Callable;
struct Args;

enum class Kind : std::uint8_t {
    Undefined,
    Unsupplied,  // a keyword parameter the caller did not give
    Ok,
    Bool,
    Integer,
    Float,
    String,
    Name,
    Array,
    Point2,
    Point3,
    Quat,
    EulerAngles,  // degrees about x, y, z
    Matrix3,
    Color,        // 0..255 per channel, alpha included
    Time,         // ticks
    Interval,     // start and end ticks
    Function,     // a script function or a primitive
    Class,        // a class value: constructor and kind test
    Object,       // a host object (node, controller, interface ...)
};

// The shared element list of an array value.
using ArrayData = std::vector<Value>;

class Value {
public:
    Value() = default;
    Value(const Value& o) : kind_(o.kind_), u_(o.u_), ref_(o.ref_)
    {
        if (kind_ == Kind::Matrix3)
            ++u_.box->count;
    }
    // A value moved from is left undefined when it held a matrix (otherwise as its members are left).
    Value(Value&& o) noexcept : kind_(o.kind_), u_(o.u_), ref_(std::move(o.ref_))
    {
        if (kind_ == Kind::Matrix3)
            o.kind_ = Kind::Undefined;
    }
    Value& operator=(const Value& o)
    {
        // The new box is counted before the old one is given back, so assigning a value to itself keeps it.
        if (o.kind_ == Kind::Matrix3)
            ++o.u_.box->count;
        BoxCount* old = kind_ == Kind::Matrix3 ? u_.box : nullptr;
        kind_ = o.kind_;
        u_ = o.u_;
        ref_ = o.ref_;
        if (old)
            DropBox(old);
        return *this;
    }
    Value& operator=(Value&& o) noexcept
    {
        if (this == &o)
            return *this;
        // o is read in full before anything is released: releasing what this value held may end o's owner.
        const Kind kind = o.kind_;
        const U u = o.u_;
        if (kind == Kind::Matrix3)
            o.kind_ = Kind::Undefined;
        BoxCount* old = kind_ == Kind::Matrix3 ? u_.box : nullptr;
        kind_ = kind;
        u_ = u;
        ref_ = std::move(o.ref_);
        if (old)
            DropBox(old);
        return *this;
    }
    ~Value()
    {
        if (kind_ == Kind::Matrix3)
            DropBox(u_.box);
    }

    // ---- construction
    static Value Undefined() { return Value(); }
    static Value Unsupplied() { Value v; v.kind_ = Kind::Unsupplied; return v; }
    static Value Ok() { Value v; v.kind_ = Kind::Ok; return v; }
    static Value Bool(bool b) { Value v; v.kind_ = Kind::Bool; v.u_.b = b; return v; }
    static Value Integer(std::int64_t i) { Value v; v.kind_ = Kind::Integer; v.u_.i = i; return v; }
    static Value Float(double f) { Value v; v.kind_ = Kind::Float; v.u_.f = f; return v; }
    static Value String(std::wstring s);
    static Value Name(std::wstring s);
    static Value Array(ArrayData items = {});
    static Value Array(std::shared_ptr<ArrayData> items);
    static Value Point2(double x, double y);
    static Value Point2(const ::Point2& p);
    static Value Point3(double x, double y, double z);
    static Value Point3(const ::Point3& p);
    static Value Quat(double x, double y, double z, double w);
    static Value Quat(const ::Quat& q);
    static Value EulerAngles(double x, double y, double z);
    static Value Matrix3(const ::Matrix3& m);
    // Makes this value a matrix value whose box no other value shares and answers its matrix, for the caller to
    // write at once: a value that is the only holder of its matrix keeps its box (and the matrix as it was), any
    // other value takes a box holding the identity.
    ::Matrix3& OwnMatrix3()
    {
        if (kind_ == Kind::Matrix3 && u_.box->count == 1)
            return *reinterpret_cast<::Matrix3*>(u_.box + 1);
        return NewOwnMatrix3();
    }
    static Value Color(double r, double g, double b, double a = 255.0);
    static Value Time(int ticks) { Value v; v.kind_ = Kind::Time; v.u_.t[0] = ticks; return v; }
    static Value Interval(int start, int end) { Value v; v.kind_ = Kind::Interval; v.u_.t[0] = start; v.u_.t[1] = end; return v; }
    static Value Function(std::shared_ptr<Callable> fn);
    static Value Class(std::shared_ptr<ScriptClass> cls);
    static Value Object(std::shared_ptr<ScriptObject> obj);

    // ---- kind tests
    Kind kind() const { return kind_; }
    bool IsUndefined() const { return kind_ == Kind::Undefined; }
    bool IsUnsupplied() const { return kind_ == Kind::Unsupplied; }
    bool IsOk() const { return kind_ == Kind::Ok; }
    bool IsBool() const { return kind_ == Kind::Bool; }
    bool IsInteger() const { return kind_ == Kind::Integer; }
    bool IsFloat() const { return kind_ == Kind::Float; }
    bool IsNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Float; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsName() const { return kind_ == Kind::Name; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsPoint3() const { return kind_ == Kind::Point3; }
    bool IsFunction() const { return kind_ == Kind::Function; }
    bool IsClass() const { return kind_ == Kind::Class; }
    bool IsObject() const { return kind_ == Kind::Object; }
    // A value that can be called: a function, a class (its constructor) or a callable host object.
    bool IsCallable() const;

    // ---- raw access (the kind must match; checked ones below raise script errors)
    bool AsBool() const { return u_.b; }
    std::int64_t AsInteger() const { return u_.i; }
    double AsFloat() const { return u_.f; }
    const std::wstring& AsString() const;  // String and Name
    ArrayData& AsArray() const;
    std::shared_ptr<ArrayData> ArrayPtr() const;
    const double* Components() const { return u_.v; }  // Point2/3, Quat, EulerAngles, Color
    double Component(int i) const { return u_.v[i]; }
    const ::Matrix3& AsMatrix3() const { return *reinterpret_cast<const ::Matrix3*>(u_.box + 1); }
    int AsTime() const { return u_.t[0]; }
    int IntervalStart() const { return u_.t[0]; }
    int IntervalEnd() const { return u_.t[1]; }
    const std::shared_ptr<Callable>& AsFunction() const;
    const std::shared_ptr<ScriptClass>& AsClass() const;
    const std::shared_ptr<ScriptObject>& AsObject() const;
    // The host object itself, borrowed (held as long as the value holds it); null for the other kinds.
    ScriptObject* ObjectPtr() const
    {
        return kind_ == Kind::Object ? static_cast<ScriptObject*>(ref_.get()) : nullptr;
    }

    // ---- checked conversions: raise a script type error ("-- Unable to convert: ...") when impossible
    bool ToBool() const;               // Bool (also 0/1 integers)
    int ToInt() const;                 // Integer, Float (truncated), Time (ticks), Bool
    std::int64_t ToInt64() const;
    float ToFloat() const;             // Integer, Float, Time (ticks)
    double ToDouble() const;
    std::wstring ToString() const;     // String or Name as text; other kinds: their print form
    ::Point2 ToPoint2() const;
    ::Point3 ToPoint3() const;         // Point3, Point2 (z 0), Color (r, g, b)
    ::Quat ToQuat() const;             // Quat, EulerAngles
    ::Matrix3 ToMatrix3() const;
    int ToTime() const;                // Time; a number counts as frames

    // Texts: the print form (strings quoted: "abc") and the display form (strings unquoted: abc), as `print`
    // and `format` show them.
    std::wstring PrintForm() const;
    std::wstring DisplayForm() const;
    // The script name of the value's class ("Integer", "String", "Point3" ... or the host object's class name).
    std::wstring ClassName() const;

    // Equality as the script's == sees it: numbers by value (integer 1 equals float 1.0), texts case-sensitively,
    // names case-insensitively, points and matrices by components, arrays/functions by identity, host objects
    // through ScriptObject::Equals.
    bool Equals(const Value& other) const;

private:
    // The head of a matrix's box: its count of values, the matrix right after it.
    struct alignas(8) BoxCount {
        std::size_t count;
    };
    static void DropBox(BoxCount* box)
    {
        if (--box->count == 0)
            FreeBox(box);
    }
    static void FreeBox(BoxCount* box);
    ::Matrix3& NewOwnMatrix3();

    Kind kind_ = Kind::Undefined;
    union U {
        bool b;
        std::int64_t i;
        double f;
        double v[4];
        int t[2];
        BoxCount* box;  // Matrix3
    } u_{};
    std::shared_ptr<void> ref_;  // String, Name, Array, Function, Class, Object
};

// ---------------------------------------------------------------- errors
// A script error. Its text is what the listener shows, e.g. "-- Runtime error: Divide by zero". Script code catches
// these with try/catch; getCurrentException() answers the text.
class ScriptError : public std::runtime_error {
public:
    enum class Type { Runtime, Type, UnknownProperty, Syntax, Call, ArgCount, Conversion, Deleted, Budget };

    ScriptError(Type type, std::wstring text);

    Type type() const { return type_; }
    // The full text, starting with "-- ".
    const std::wstring& text() const { return text_; }
    // Where it happened (1-based; 0 when unknown) and in which file ("" for text given directly).
    int line = 0;
    int column = 0;
    std::wstring file;
    // Errors that try/catch cannot catch (the step budget): the run must end.
    bool fatal() const { return type_ == Type::Budget; }

private:
    Type type_;
    std::wstring text_;
};

// "-- Runtime error: <message>" and, with a value, the value's print form after the message.
ScriptError RuntimeError(const std::wstring& message);
ScriptError RuntimeError(const std::wstring& message, const Value& value);
// "-- Type error: <message>"
ScriptError TypeError(const std::wstring& message);
// "-- Unknown property: "<name>" in <value>"
ScriptError UnknownPropertyError(const std::wstring& name, const Value& target);
// "-- Call needs function or class, got: <value>"
ScriptError CallError(const Value& callee);
// "-- Argument count error: <function> wanted <expected>, got <got>"
ScriptError ArgCountError(const std::wstring& function, int expected, int got);
// "-- Unable to convert: <value> to type: <type>"
ScriptError ConversionError(const Value& value, const std::wstring& typeName);
// "-- Runtime error: Attempt to access deleted scene object: <value>"
ScriptError DeletedObjectError(const Value& value);

// ---------------------------------------------------------------- calls
// The arguments of one call: positional values in order and keyword arguments (name as written, value).
struct Args {
    std::vector<Value> positional;
    std::vector<std::pair<std::wstring, Value>> keywords;
    // Some argument was written `&var` (a ValueRef): only callees that take references may get it.
    bool hasRefs = false;

    int count() const { return static_cast<int>(positional.size()); }
    const Value& operator[](int i) const { return positional[static_cast<size_t>(i)]; }
    // The keyword argument of that name (case-insensitive), or null.
    const Value* Keyword(const std::wstring& name) const;
    Value KeywordOr(const std::wstring& name, const Value& fallback) const;
    // Raises the argument-count error for `function` unless the count is in [min, max] (max < 0: no upper bound).
    void CheckCount(const std::wstring& function, int min, int max) const;
    void CheckCount(const std::wstring& function, int exact) const { CheckCount(function, exact, exact); }
};

// Anything a script can call: primitives of the host and the plug-ins, script functions, bound methods.
class Callable {
public:
    virtual ~Callable() = default;
    virtual std::wstring Name() const = 0;
    virtual Value Call(Engine& engine, Args& args) = 0;
    // Print form of the function value, e.g. "print()" or "myFunction()".
    virtual std::wstring PrintForm() const { return Name() + L"()"; }
    // "Primitive" for host functions, "ScriptFunction" for functions defined in script.
    virtual std::wstring ClassName() const { return L"Primitive"; }
    // Whether the callee handles `&var` arguments (ValueRef); the engine refuses them for every other callee.
    virtual bool TakesReferences() const { return false; }
};

using PrimitiveFn = std::function<Value(Engine& engine, Args& args)>;

// A host function as a callable value.
std::shared_ptr<Callable> MakePrimitive(std::wstring name, PrimitiveFn fn);

// ---------------------------------------------------------------- classes
// A class value: its script name, its superclass's script name, a constructor (optional) and the test that tells
// whether a value is of this class. Built-in classes (Integer, Point3 ...) and host classes registered by script
// name (the object bridge registers one per class descriptor) are both ScriptClass objects.
class ScriptClass {
public:
    ScriptClass(std::wstring name, std::wstring superName, PrimitiveFn constructor = {});
    virtual ~ScriptClass() = default;

    const std::wstring& Name() const { return name_; }
    const std::wstring& SuperName() const { return superName_; }
    bool HasConstructor() const { return static_cast<bool>(constructor_); }
    virtual Value Construct(Engine& engine, Args& args);
    // Properties of the class value itself (e.g. a host class's class id); default none.
    virtual bool GetProperty(Engine& engine, const std::wstring& name, Value& out) { return false; }

private:
    std::wstring name_;
    std::wstring superName_;
    PrimitiveFn constructor_;
};

// ---------------------------------------------------------------- host objects
// A host object as a script sees it. The object bridge (nodes, controllers, interfaces, sub-animatables) derives
// from this; every hook has a default that says "not handled", so a subclass overrides only what it offers.
// Property and method names arrive as the script wrote them; compare them case-insensitively (EqualNoCase).
class ScriptObject : public std::enable_shared_from_this<ScriptObject> {
public:
    virtual ~ScriptObject() = default;

    // Script name of the object's class and of its superclass, e.g. "Bezier_Float" and "FloatController".
    virtual std::wstring ClassName() const = 0;
    virtual std::wstring SuperClassName() const { return L"Value"; }
    // The class value classOf answers; default: a class named ClassName() without constructor.
    virtual Value ClassOf() const;
    // Whether the object is of the class (its own class or one of its superclasses); default compares names.
    virtual bool IsKindOf(const ScriptClass& cls) const;
    // How print shows the object, e.g. "$Box001" or "Controller:Bezier_Float".
    virtual std::wstring PrintForm() const { return L"<" + ClassName() + L">"; }
    // A deleted scene object: every access raises the deleted-object error.
    virtual bool IsDeleted() const { return false; }
    // A scene node (isValidNode answers true for a node that is not deleted).
    virtual bool IsNode() const { return false; }

    virtual bool GetProperty(Engine& engine, const std::wstring& name, Value& out) { return false; }
    // A property read chosen once per place in a script: the interpreter asks an object for the reader of a name
    // once per property site and class of object, and from then on calls the reader for objects of that class
    // instead of going through IsDeleted and GetProperty. A reader answers exactly what the engine's property read
    // would answer, or false when it cannot this time (a deleted object, say): the engine then goes the whole way
    // (the deleted test and its error, GetProperty, the resolvers). self is only borrowed: a reader takes what it
    // needs from it before running anything that can run script code. Null (the default): GetProperty answers
    // every time. A subclass that overrides GetProperty must not hand out its base class's readers unchecked.
    using PropertyReader = bool (*)(Engine& engine, ScriptObject& self, Value& out);
    virtual PropertyReader FindPropertyReader(const std::wstring& name) const { return nullptr; }
    virtual bool SetProperty(Engine& engine, const std::wstring& name, const Value& value) { return false; }
    // obj.name args...; answer false when the object has no such method (the engine then looks for a property
    // holding a function, then reports the unknown property).
    virtual bool CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out) { return false; }
    virtual bool GetIndex(Engine& engine, const Value& index, Value& out) { return false; }
    // The track behind a property whose value is a plain value (a node's pos: its position track), for
    // `obj.prop.controller` and the like; false when the property has no track.
    virtual bool GetTrack(Engine& engine, const std::wstring& name, Value& out) { return false; }
    virtual bool SetIndex(Engine& engine, const Value& index, const Value& value) { return false; }
    // obj args... (a callable object); false when the object cannot be called.
    virtual bool Call(Engine& engine, Args& args, Value& out) { return false; }
    virtual bool IsCallable() const { return false; }
    // The elements that `for x in obj` walks; false when the object is not a collection.
    virtual bool Items(Engine& engine, std::vector<Value>& out) { return false; }
    // Equality for ==; default identity.
    virtual bool Equals(const ScriptObject& other) const { return this == &other; }
    // `obj as <class>`: false when the object has no conversion to that class (then only "String", giving the
    // print form, works).
    virtual bool ConvertTo(Engine& engine, const std::wstring& className, Value& out) { return false; }
    // The text a script uses to address the object (e.g. "$Box001" or "$Box001.pos.controller"); default the
    // print form.
    virtual std::wstring ScriptPath() const { return PrintForm(); }
};

// A by-reference argument, `&var` (also `&obj.prop`, `&a[i]`): the place the argument was written, read before a
// call and written after it. A published function's by-reference (_BR) parameter reads it in and writes its value
// back when the call succeeds; the engine refuses it for callees that do not take references
// (Callable::TakesReferences), so a script never loses a write-back silently. Get and Set evaluate the place
// anew each time (`&a[i]` with the i of that moment).
class ValueRef : public ScriptObject {
public:
    std::wstring ClassName() const override { return L"ValueRef"; }
    virtual Value Get(Engine& engine) = 0;
    virtual void Set(Engine& engine, const Value& value) = 0;
};

// ---------------------------------------------------------------- text helpers
// Case-insensitive comparison and lower-casing of names (the script's names are case-insensitive).
// EqualNoCase makes no copies (a property name against a literal costs a comparison).
bool EqualNoCase(std::wstring_view a, std::wstring_view b);
std::wstring LowerCase(const std::wstring& s);
// Float as a script prints it: 6 significant digits, always with a decimal point ("1.0", "0.333333", "1e+10").
std::wstring FormatFloat(double f);
// Number as it appears inside a point: no forced decimal point ("[1,2.5,0]").
std::wstring FormatComponent(double f);

// Quotes a text as a script string literal: "..." with \" \\ \n \r \t escaped, so that any text put into a
// statement built by code stays one string (a double quote in the value can never end it early).
std::wstring QuoteString(const std::wstring& text);
// Quotes a name for a property path: plain when it is a valid identifier, else '...' with \' and \\ escaped.
std::wstring QuoteName(const std::wstring& name);
// True when the lexer reads name, written unquoted, as one identifier that is no keyword, so that a script built by
// code can use it as a variable as it stands. A letter or '_' starts it; letters, digits, '_', combining marks and
// connector punctuation follow, classified by Unicode whatever the locale (no space of any kind, no line separator,
// no symbol such as an emoji).
bool IsPlainName(const std::wstring& name);

// UTF-8 <-> wide text.
std::string ToUtf8(const std::wstring& s);
std::wstring FromUtf8(const std::string& s);

}  // namespace OrvaneSDK::Script
