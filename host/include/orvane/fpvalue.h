// Values and argument lists of published functions: the type codes, FPValue (one typed value) and FPParams (the
// argument array of a call).
//
// Type codes. The parameter-block types of paramtype.h (TYPE_FLOAT 0 ... TYPE_POINT2 30) are published types too;
// the codes from 45 on exist only here. A code may carry modifiers: TYPE_TAB (0x800, an array of the base type),
// TYPE_BY_REF (0x1000, _BR), TYPE_BY_VAL (0x2000, _BV) and TYPE_BY_PTR (0x4000, _BP). Values are converted by the
// base type; the modifiers only say how the C++ side of a function takes them.
//
// FPValue is a regular value: copying copies what it holds (a Point3, a string, a tab ...). It never owns the
// objects it points at (nodes, controllers, interfaces): those belong to the scene.
#pragma once

#include <orvane/base.h>
#include <orvane/bitarray.h>
#include <orvane/color.h>
#include <orvane/interval.h>
#include <orvane/matrix3.h>
#include <orvane/paramtype.h>
#include <orvane/point.h>
#include <orvane/quat.h>
#include <orvane/tab.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class Animatable;
class ReferenceTarget;
class INode;
class Control;
class Object;
class FPInterface;
class ClassDesc;

namespace OrvaneSDK::Script {
class Value;
}

// ---------------------------------------------------------------- type codes
inline constexpr ParamType2 TYPE_ENUM = static_cast<ParamType2>(45);       // int, names from an enumeration
inline constexpr ParamType2 TYPE_VOID = static_cast<ParamType2>(46);       // no value / no result
inline constexpr ParamType2 TYPE_INTERVAL = static_cast<ParamType2>(47);
inline constexpr ParamType2 TYPE_ANGAXIS = static_cast<ParamType2>(48);
inline constexpr ParamType2 TYPE_QUAT = static_cast<ParamType2>(49);
inline constexpr ParamType2 TYPE_RAY = static_cast<ParamType2>(50);        // not carried
inline constexpr ParamType2 TYPE_BITARRAY = static_cast<ParamType2>(51);
inline constexpr ParamType2 TYPE_CLASS = static_cast<ParamType2>(52);      // a class descriptor
inline constexpr ParamType2 TYPE_MESH = static_cast<ParamType2>(53);       // not carried
inline constexpr ParamType2 TYPE_OBJECT = static_cast<ParamType2>(54);     // a scene object (reference target)
inline constexpr ParamType2 TYPE_CONTROL = static_cast<ParamType2>(55);    // a controller
inline constexpr ParamType2 TYPE_POINT = static_cast<ParamType2>(56);      // integer point, carried as Point2
inline constexpr ParamType2 TYPE_TSTR = static_cast<ParamType2>(57);       // string (the C++ side takes a WStr)
inline constexpr ParamType2 TYPE_IOBJECT = static_cast<ParamType2>(58);    // an interface object
inline constexpr ParamType2 TYPE_INTERFACE = static_cast<ParamType2>(59);  // a published interface
inline constexpr ParamType2 TYPE_NAME = static_cast<ParamType2>(60);       // a name (#foo in scripts)
inline constexpr ParamType2 TYPE_COLOR = static_cast<ParamType2>(61);      // Color, 0..1 per channel
inline constexpr ParamType2 TYPE_FPVALUE = static_cast<ParamType2>(62);    // any value, carried as an FPValue
inline constexpr ParamType2 TYPE_VALUE = static_cast<ParamType2>(63);      // a script value, carried as it is
inline constexpr ParamType2 TYPE_DWORD = static_cast<ParamType2>(64);
inline constexpr ParamType2 TYPE_bool = static_cast<ParamType2>(65);       // C++ bool
inline constexpr ParamType2 TYPE_INTPTR = static_cast<ParamType2>(66);
inline constexpr ParamType2 TYPE_HWND = static_cast<ParamType2>(67);       // a native window id
inline constexpr ParamType2 TYPE_INT64 = static_cast<ParamType2>(68);
inline constexpr ParamType2 TYPE_DOUBLE = static_cast<ParamType2>(69);
inline constexpr ParamType2 TYPE_ACOLOR = TYPE_FRGBA;

inline constexpr int TYPE_BY_REF = 0x1000;
inline constexpr int TYPE_BY_VAL = 0x2000;
inline constexpr int TYPE_BY_PTR = 0x4000;
inline constexpr int TYPE_MODIFIERS = TYPE_TAB | TYPE_BY_REF | TYPE_BY_VAL | TYPE_BY_PTR;

// The code without its tab and passing modifiers.
inline constexpr ParamType2 fp_base_type(int type) { return static_cast<ParamType2>(type & ~TYPE_MODIFIERS); }
// The code without its passing modifiers (the tab flag stays).
inline constexpr ParamType2 fp_strip_passing(int type) {
    return static_cast<ParamType2>(type & ~(TYPE_BY_REF | TYPE_BY_VAL | TYPE_BY_PTR));
}
inline constexpr bool fp_is_tab(int type) { return (type & TYPE_TAB) != 0; }

#define ORVANE_FP_TYPE(name, base, mods) inline constexpr ParamType2 name = static_cast<ParamType2>((base) | (mods));
#define ORVANE_FP_TYPE_FAMILY(base)                                  \
    ORVANE_FP_TYPE(base##_BR, base, TYPE_BY_REF)                     \
    ORVANE_FP_TYPE(base##_BV, base, TYPE_BY_VAL)                     \
    ORVANE_FP_TYPE(base##_BP, base, TYPE_BY_PTR)                     \
    ORVANE_FP_TYPE(base##_TAB_BR, base, TYPE_TAB | TYPE_BY_REF)      \
    ORVANE_FP_TYPE(base##_TAB_BV, base, TYPE_TAB | TYPE_BY_VAL)

// Tabs of the published-only types (the parameter-block ones are in paramtype.h).
ORVANE_FP_TYPE(TYPE_ENUM_TAB, TYPE_ENUM, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_INTERVAL_TAB, TYPE_INTERVAL, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_ANGAXIS_TAB, TYPE_ANGAXIS, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_QUAT_TAB, TYPE_QUAT, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_BITARRAY_TAB, TYPE_BITARRAY, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_CLASS_TAB, TYPE_CLASS, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_OBJECT_TAB, TYPE_OBJECT, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_CONTROL_TAB, TYPE_CONTROL, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_POINT_TAB, TYPE_POINT, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_TSTR_TAB, TYPE_TSTR, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_IOBJECT_TAB, TYPE_IOBJECT, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_INTERFACE_TAB, TYPE_INTERFACE, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_NAME_TAB, TYPE_NAME, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_COLOR_TAB, TYPE_COLOR, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_FPVALUE_TAB, TYPE_FPVALUE, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_VALUE_TAB, TYPE_VALUE, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_DWORD_TAB, TYPE_DWORD, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_bool_TAB, TYPE_bool, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_INTPTR_TAB, TYPE_INTPTR, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_HWND_TAB, TYPE_HWND, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_INT64_TAB, TYPE_INT64, TYPE_TAB)
ORVANE_FP_TYPE(TYPE_DOUBLE_TAB, TYPE_DOUBLE, TYPE_TAB)

// _BR, _BV, _BP, _TAB_BR and _TAB_BV forms.
ORVANE_FP_TYPE_FAMILY(TYPE_FLOAT)
ORVANE_FP_TYPE_FAMILY(TYPE_INT)
ORVANE_FP_TYPE_FAMILY(TYPE_RGBA)
ORVANE_FP_TYPE_FAMILY(TYPE_POINT3)
ORVANE_FP_TYPE_FAMILY(TYPE_BOOL)
ORVANE_FP_TYPE_FAMILY(TYPE_ANGLE)
ORVANE_FP_TYPE_FAMILY(TYPE_PCNT_FRAC)
ORVANE_FP_TYPE_FAMILY(TYPE_WORLD)
ORVANE_FP_TYPE_FAMILY(TYPE_STRING)
ORVANE_FP_TYPE_FAMILY(TYPE_FILENAME)
ORVANE_FP_TYPE_FAMILY(TYPE_TIMEVALUE)
ORVANE_FP_TYPE_FAMILY(TYPE_INODE)
ORVANE_FP_TYPE_FAMILY(TYPE_REFTARG)
ORVANE_FP_TYPE_FAMILY(TYPE_INDEX)
ORVANE_FP_TYPE_FAMILY(TYPE_MATRIX3)
ORVANE_FP_TYPE_FAMILY(TYPE_POINT4)
ORVANE_FP_TYPE_FAMILY(TYPE_FRGBA)
ORVANE_FP_TYPE_FAMILY(TYPE_POINT2)
ORVANE_FP_TYPE_FAMILY(TYPE_ENUM)
ORVANE_FP_TYPE_FAMILY(TYPE_INTERVAL)
ORVANE_FP_TYPE_FAMILY(TYPE_ANGAXIS)
ORVANE_FP_TYPE_FAMILY(TYPE_QUAT)
ORVANE_FP_TYPE_FAMILY(TYPE_BITARRAY)
ORVANE_FP_TYPE_FAMILY(TYPE_CONTROL)
ORVANE_FP_TYPE_FAMILY(TYPE_OBJECT)
ORVANE_FP_TYPE_FAMILY(TYPE_TSTR)
ORVANE_FP_TYPE_FAMILY(TYPE_NAME)
ORVANE_FP_TYPE_FAMILY(TYPE_COLOR)
ORVANE_FP_TYPE_FAMILY(TYPE_FPVALUE)
ORVANE_FP_TYPE_FAMILY(TYPE_DWORD)
ORVANE_FP_TYPE_FAMILY(TYPE_bool)
ORVANE_FP_TYPE_FAMILY(TYPE_INT64)
ORVANE_FP_TYPE_FAMILY(TYPE_DOUBLE)

#undef ORVANE_FP_TYPE_FAMILY
#undef ORVANE_FP_TYPE

// A short English name of a code for messages: "Integer", "Point3 table" ...
std::wstring FPTypeName(int type);

// ---------------------------------------------------------------- FPValue
// One typed value. `type` names what it holds; Load sets both, the Get functions read with the conversions that
// make sense (GetFloat of an int value, GetPoint3 of a colour ...) and answer a zero value otherwise.
//
// What each base type holds:
//   int     INT BOOL INDEX RADIOBTN_INDEX TIMEVALUE ENUM DWORD bool INTPTR INT64   (INDEX is 0-based here)
//   float   FLOAT ANGLE PCNT_FRAC WORLD COLOR_CHANNEL DOUBLE   (ANGLE in radians, PCNT_FRAC a fraction)
//   vector  POINT2 POINT POINT3 RGBA HSV COLOR POINT4 FRGBA QUAT ANGAXIS   (colours 0..1)
//   MATRIX3, INTERVAL, BITARRAY
//   string  STRING FILENAME TSTR NAME BITMAP
//   object  INODE REFTARG CONTROL OBJECT MTL TEXMAP PBLOCK2 (an Animatable, not owned), CLASS (a ClassDesc),
//           INTERFACE IOBJECT (an FPInterface), HWND
//   VALUE   a script value; FPVALUE another FPValue (a parameter declared TYPE_FPVALUE receives the argument's
//           own value instead: a string argument arrives as TYPE_STRING)
//   tabs    any of these with TYPE_TAB: a list of values of the base type
class FPValue {
public:
    ParamType2 type = TYPE_VOID;

    FPValue() = default;
    // FPValue(TYPE_INT, 3), FPValue(TYPE_INODE, node) ...: the same as Load.
    template <class T>
    FPValue(int t, const T& v) { Load(t, v); }
    FPValue(int t, const MCHAR* s) { Load(t, s); }
    FPValue(int t, std::nullptr_t) { Load(t, nullptr); }

    // Back to TYPE_VOID, dropping what the value held.
    void Free();
    bool IsVoid() const { return fp_base_type(type) == TYPE_VOID && !fp_is_tab(type); }
    ParamType2 BaseType() const { return fp_base_type(type); }
    bool IsTab() const { return fp_is_tab(type); }

    // ---- loading: sets the type and the value (converted to what the type holds)
    void Load(int t, int v) { LoadInt(t, v); }
    void Load(int t, unsigned v) { LoadInt(t, v); }
    void Load(int t, long v) { LoadInt(t, v); }
    void Load(int t, unsigned long v) { LoadInt(t, static_cast<std::int64_t>(v)); }
    void Load(int t, long long v) { LoadInt(t, v); }
    void Load(int t, unsigned long long v) { LoadInt(t, static_cast<std::int64_t>(v)); }
    void Load(int t, short v) { LoadInt(t, v); }
    void Load(int t, bool v) { LoadInt(t, v ? 1 : 0); }
    void Load(int t, float v) { LoadFloat(t, v); }
    void Load(int t, double v) { LoadFloat(t, v); }
    void Load(int t, const Point2& v);
    void Load(int t, const IPoint2& v);
    void Load(int t, const Point3& v);
    void Load(int t, const Point4& v);
    void Load(int t, const Color& v);
    void Load(int t, const AColor& v);
    void Load(int t, const Quat& v);
    void Load(int t, const AngAxis& v);
    void Load(int t, const Matrix3& v);
    void Load(int t, const Interval& v);
    void Load(int t, const BitArray& v);
    void Load(int t, const MCHAR* s);
    void Load(int t, const std::wstring& s);
    void Load(int t, const WStr& s) { Load(t, static_cast<const std::wstring&>(s)); }
    // Nodes, controllers, objects and other animatables (not owned).
    void Load(int t, Animatable* a);
    void Load(int t, FPInterface* fpi);
    void Load(int t, ClassDesc* cd);
    // A native window id (TYPE_HWND). Not an overload of Load: a pointer to a class that is only declared
    // must never pass as a window id.
    void LoadHWND(void* hwnd);
    void Load(int t, std::nullptr_t);
    void Load(int t, const OrvaneSDK::Script::Value& v);  // TYPE_VALUE
    void Load(int t, const FPValue& v);                   // TYPE_FPVALUE: the value nested
    // Tabs: each element loaded with the base type.
    template <class T>
    void Load(int t, const Tab<T>& tab) {
        LoadTab(t);
        for (const T& item : tab) {
            FPValue e;
            e.Load(fp_base_type(t), item);
            tab_.push_back(std::move(e));
        }
    }
    template <class T>
    void Load(int t, const std::vector<T>& items) {
        LoadTab(t);
        for (const T& item : items) {
            FPValue e;
            e.Load(fp_base_type(t), item);
            tab_.push_back(std::move(e));
        }
    }
    // An empty tab of type t (t with or without TYPE_TAB).
    void LoadTab(int t);
    // Appends one element to a tab. It takes the tab's base type: numbers convert, a value of another kind
    // becomes the type's zero value; a tab of TYPE_FPVALUE (any value) keeps elements as they are.
    void Append(const FPValue& item);

    // ---- reading
    int GetInt() const;
    std::int64_t GetInt64() const;
    bool GetBool() const { return GetInt64() != 0; }
    float GetFloat() const { return static_cast<float>(GetDouble()); }
    double GetDouble() const;
    TimeValue GetTime() const { return static_cast<TimeValue>(GetInt()); }
    Point2 GetPoint2() const;
    Point3 GetPoint3() const;
    Point4 GetPoint4() const;
    Color GetColor() const { return Color(GetPoint3()); }
    AColor GetAColor() const;
    Quat GetQuat() const;
    AngAxis GetAngAxis() const;
    Matrix3 GetMatrix3() const;
    Interval GetInterval() const;
    BitArray GetBitArray() const;
    // The text of a string value ("" for anything else); valid while the value lives unchanged.
    const MCHAR* GetString() const;
    // The whole text of a string value, null characters included (a file name that holds one is refused whole, not
    // cut short); "" for anything else.
    WStr GetTSTR() const;
    // Object readers look into a nested value (TYPE_FPVALUE) too.
    Animatable* GetAnimatable() const;
    ReferenceTarget* GetRefTarg() const;
    INode* GetNode() const;
    Control* GetControl() const;
    Object* GetObject() const;
    FPInterface* GetInterface() const;
    ClassDesc* GetClassDesc() const;
    void* GetHWND() const;
    // The script value of a TYPE_VALUE value, the nested value of a TYPE_FPVALUE one; null otherwise.
    const OrvaneSDK::Script::Value* GetScriptValue() const { return value_.get(); }
    const FPValue* GetFPValue() const { return nested_.empty() ? nullptr : &nested_.front(); }

    // ---- tabs
    int TabCount() const { return static_cast<int>(tab_.size()); }
    // Element i; throws FPParamsOutOfRange outside the tab.
    const FPValue& TabItem(int i) const;
    FPValue& TabItem(int i);
    const std::vector<FPValue>& TabItems() const { return tab_; }
    Tab<int> GetIntTab() const;
    Tab<float> GetFloatTab() const;
    Tab<Point3> GetPoint3Tab() const;
    Tab<Quat> GetQuatTab() const;
    Tab<Matrix3> GetMatrix3Tab() const;
    Tab<INode*> GetNodeTab() const;
    Tab<ReferenceTarget*> GetRefTargTab() const;
    Tab<Control*> GetControlTab() const;
    Tab<WStr> GetStringTab() const;

private:
    void LoadInt(int t, std::int64_t v);
    void LoadFloat(int t, double v);
    void LoadVec(int t, float x, float y, float z, float w);
    void Reset(int t);

    std::int64_t i_ = 0;
    double f_ = 0.0;
    float v_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TimeValue ivStart_ = 0;
    TimeValue ivEnd_ = 0;
    std::shared_ptr<const Matrix3> m_;
    std::shared_ptr<const BitArray> bits_;
    std::wstring s_;
    Animatable* anim_ = nullptr;
    FPInterface* fpi_ = nullptr;
    ClassDesc* cd_ = nullptr;
    void* hwnd_ = nullptr;
    std::shared_ptr<const OrvaneSDK::Script::Value> value_;
    std::vector<FPValue> nested_;  // one element for TYPE_FPVALUE
    std::vector<FPValue> tab_;
};

// ---------------------------------------------------------------- FPParams
// The exception an argument array (or a tab) raises when asked for an element it does not have: a function that
// reads an argument the caller did not give. The script engine reports it as a runtime error with this text.
class FPParamsOutOfRange : public std::out_of_range {
public:
    FPParamsOutOfRange(int index, int count);
    int index;
    int count;
};

// The arguments of one call, in the order of the function's parameters (keyword parameters after the positional
// ones, each filled with its default when the caller left it out).
class FPParams {
public:
    Tab<FPValue> params;

    FPParams() = default;
    FPParams(std::initializer_list<FPValue> values);

    int Count() const { return params.Count(); }
    // Argument i; throws FPParamsOutOfRange when there is none.
    FPValue& operator[](int i);
    const FPValue& operator[](int i) const;
    FPValue& GetParam(int i) { return (*this)[i]; }
    const FPValue& GetParam(int i) const { return (*this)[i]; }

    FPParams& Add(const FPValue& v);
    template <class T>
    FPParams& Add(int type, const T& v) { return Add(FPValue(type, v)); }
    FPParams& Add(int type, const MCHAR* s) { return Add(FPValue(type, s)); }

    // Typed reads of argument i (each throws FPParamsOutOfRange when there is none).
    int GetInt(int i) const { return (*this)[i].GetInt(); }
    bool GetBool(int i) const { return (*this)[i].GetBool(); }
    float GetFloat(int i) const { return (*this)[i].GetFloat(); }
    TimeValue GetTime(int i) const { return (*this)[i].GetTime(); }
    Point2 GetPoint2(int i) const { return (*this)[i].GetPoint2(); }
    Point3 GetPoint3(int i) const { return (*this)[i].GetPoint3(); }
    Color GetColor(int i) const { return (*this)[i].GetColor(); }
    Quat GetQuat(int i) const { return (*this)[i].GetQuat(); }
    Matrix3 GetMatrix3(int i) const { return (*this)[i].GetMatrix3(); }
    BitArray GetBitArray(int i) const { return (*this)[i].GetBitArray(); }
    const MCHAR* GetString(int i) const { return (*this)[i].GetString(); }
    WStr GetTSTR(int i) const { return (*this)[i].GetTSTR(); }
    INode* GetNode(int i) const { return (*this)[i].GetNode(); }
    ReferenceTarget* GetRefTarg(int i) const { return (*this)[i].GetRefTarg(); }
    Control* GetControl(int i) const { return (*this)[i].GetControl(); }
    FPInterface* GetInterface(int i) const { return (*this)[i].GetInterface(); }
    Tab<INode*> GetNodeTab(int i) const { return (*this)[i].GetNodeTab(); }
    Tab<int> GetIntTab(int i) const { return (*this)[i].GetIntTab(); }
    Tab<float> GetFloatTab(int i) const { return (*this)[i].GetFloatTab(); }
};
