// Function publishing: interfaces whose functions, properties and enumerations scripts (and other plug-ins) call
// by id through one dispatch function.
//
//   FPInterface         an interface: GetDesc() and the dispatcher _dispatch_fn(id, t, result, params).
//   FPInterfaceDesc     the description of an interface (id, internal name, owning class, flags, functions,
//                       properties, enumerations). It is itself an FPInterface: a core or static interface is
//                       usually one object that describes and implements itself.
//   FPStaticInterface   an FPInterfaceDesc that implements its functions (core and static interfaces).
//   FPMixinInterface    an interface that an object carries (the object answers it from GetInterface(id)); its
//                       GetDesc() returns a static FPInterfaceDesc registered with the object's class descriptor.
//
// Descriptors are built with FPInterfaceBuilder (see docs/fpublish.md):
//
//   static FPInterfaceDesc constraintsDesc(
//       FPInterfaceBuilder(PARENT_CONSTRAINT_ID, L"constraints", 0, GetParentConstraintDesc(), FP_MIXIN)
//           .Function(0, L"getNumTargets", TYPE_INDEX)
//           .Function(1, L"getNode", TYPE_INODE).Param(L"nodeNumber", TYPE_INDEX)
//           .Function(3, L"setWeight", TYPE_BOOL).Param(L"targetNumber", TYPE_INDEX).Param(L"weight", TYPE_FLOAT)
//           .Function(7, L"AddLayer", TYPE_VOID).KeyParam(L"name", TYPE_STRING, L"").KeyParam(L"index", TYPE_INDEX, -1)
//           .Property(L"type", 4, 5, TYPE_ENUM).OfEnum(0)
//           .Enumeration(0, {{L"Biped", 0}, {L"Hands", 1}}));
//
// Dispatch goes by function id: Invoke(id, t, result, params) answers FPS_OK, FPS_FAIL or FPS_NO_SUCH_FUNCTION.
// Scripts reach core interfaces by name (Veltrik.About()), mixins through the object (obj.interface.fn,
// obj.fn) and static interfaces through their class; the script bridge converts arguments and results.
#pragma once

#include <orvane/animatable.h>
#include <orvane/fpvalue.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class ClassDesc;
class FPInterfaceDesc;

using FunctionID = int;
using FPStatus = int;

// Dispatch results.
inline constexpr FPStatus FPS_FAIL = 0;
inline constexpr FPStatus FPS_OK = 1;
inline constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;
inline constexpr FPStatus FPS_ACTION_DISABLED = -2;

// "No function": the setter id of a read-only property.
inline constexpr FunctionID FP_NO_FUNCTION = -1;

// Descriptor flags.
inline constexpr ULONG FP_ACTIONS = 0x0001;
inline constexpr ULONG FP_MIXIN = 0x0002;   // carried by objects (also implied by a descriptor with a class and no
                                            // FP_CORE / FP_STATIC flag)
inline constexpr ULONG FP_CORE = 0x0004;    // registered by name as a core interface, reachable from scripts
inline constexpr ULONG FP_STATIC = 0x0008;  // functions of a class (ClassName.interfaceName.fn in scripts)

// The host's generic interface ids: an interface answers FPINTERFACE_ID and (a mixin) FPMIXININTERFACE_ID with
// itself and FPINTERFACEDESC_ID with its descriptor.
inline constexpr Interface_ID FPINTERFACE_ID(0, 2);
inline constexpr Interface_ID FPMIXININTERFACE_ID(0, 3);
inline constexpr Interface_ID FPINTERFACEDESC_ID(0, 4);

// Parameter flags.
inline constexpr int FPP_KEYARG = 0x0001;  // a keyword parameter (with a default)
inline constexpr int FPP_HAS_RANGE = 0x0002;

// ---------------------------------------------------------------- definitions
struct FPEnum {
    int ID = 0;
    std::vector<std::pair<WStr, int>> items;  // name, code
    // The name of a code (null when none has it); the code of a name (case-insensitive; false when unknown).
    const MCHAR* NameOf(int code) const;
    bool CodeOf(const std::wstring& name, int& code) const;
};

struct FPParamDef {
    WStr internal_name;
    StringResID description = 0;
    ParamType2 type = TYPE_VOID;
    int enumID = -1;          // TYPE_ENUM parameters: the enumeration whose names the script may use
    int flags = 0;            // FPP_KEYARG, FPP_HAS_RANGE
    FPValue defaultValue;     // keyword parameters: in stored units (0-based index, radians, fraction)
    FPValue rangeLow;         // FPP_HAS_RANGE: in stored units; a value outside is refused with a script error
    FPValue rangeHigh;
    bool IsKeyword() const { return (flags & FPP_KEYARG) != 0; }
};

struct FPFunctionDef {
    FunctionID ID = FP_NO_FUNCTION;
    WStr internal_name;
    StringResID description = 0;
    ParamType2 result_type = TYPE_VOID;
    int resultEnumID = -1;    // TYPE_ENUM results: the enumeration that names them
    int flags = 0;
    std::vector<FPParamDef> params;  // positional ones first, then keyword ones

    int NumPositional() const;
    int NumKeyword() const { return static_cast<int>(params.size()) - NumPositional(); }
    // The keyword parameter of that name (case-insensitive), or null.
    const FPParamDef* FindKeyword(const std::wstring& name) const;
};

struct FPPropDef {
    WStr internal_name;
    StringResID description = 0;
    FunctionID getter_ID = FP_NO_FUNCTION;
    FunctionID setter_ID = FP_NO_FUNCTION;  // FP_NO_FUNCTION: read-only
    ParamType2 prop_type = TYPE_VOID;
    int enumID = -1;
    int flags = 0;            // FPP_HAS_RANGE
    FPValue rangeLow;
    FPValue rangeHigh;
};

// ---------------------------------------------------------------- FPInterface
class FPInterface : public BaseInterface {
public:
    // The interface's descriptor (for a descriptor: itself).
    virtual FPInterfaceDesc* GetDesc() = 0;

    // The descriptor's id.
    Interface_ID GetID() override;
    // FPINTERFACE_ID and the interface's own id: this interface; FPINTERFACEDESC_ID: its descriptor.
    BaseInterface* GetInterface(Interface_ID id) override;

    // Calls function fid at time t with the arguments p (none when null) and puts its result into result.
    // Answers what the dispatcher answers: FPS_OK, FPS_FAIL or FPS_NO_SUCH_FUNCTION. A function that reads an
    // argument it was not given throws FPParamsOutOfRange.
    FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p = nullptr);
    FPStatus Invoke(FunctionID fid, TimeValue t, FPParams* p = nullptr);
    // At the host's current time.
    FPStatus Invoke(FunctionID fid, FPValue& result, FPParams* p = nullptr);
    FPStatus Invoke(FunctionID fid, FPParams* p);

    // The id of the function (or property accessor: "get"/"set" prefix not needed, the property's getter) with
    // that internal name, case-insensitively; FP_NO_FUNCTION when none.
    FunctionID FindFn(const MCHAR* name);

protected:
    // The dispatcher: runs function fid. Never given a null p. Answer FPS_NO_SUCH_FUNCTION for ids it does not
    // know; leave result alone for functions without a result.
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) {
        return FPS_NO_SUCH_FUNCTION;
    }
};

// ---------------------------------------------------------------- the builder
// Declares a descriptor in one expression. Options apply to the item declared last:
//   Function(id, name, resultType)       a function; Param / KeyParam add its parameters in order
//   Param(name, type)                    a required positional parameter
//   KeyParam(name, type[, default])      a keyword parameter (name:value in scripts) with its default in stored
//                                        units (0-based index, radians, fraction); without one: the type's zero
//   OfEnum(enumID)                       the last parameter, else the function's result, or the property takes
//                                        the names of that enumeration
//   Range(low, high)                     the last parameter or property refuses values outside (stored units)
//   Description(stringID), Flags(f)      the last function, parameter or property
//   Property(name, getterID, setterID, type)   setterID FP_NO_FUNCTION for a read-only property
//   Enumeration(id, {{name, code} ...})  a published enumeration
class FPInterfaceBuilder {
public:
    FPInterfaceBuilder(Interface_ID id, const MCHAR* internalName, StringResID description, ClassDesc* cd,
                       ULONG flags);

    FPInterfaceBuilder& Function(FunctionID id, const MCHAR* name, int resultType);
    FPInterfaceBuilder& Param(const MCHAR* name, int type);
    FPInterfaceBuilder& KeyParam(const MCHAR* name, int type);
    template <class T>
    FPInterfaceBuilder& KeyParam(const MCHAR* name, int type, const T& defaultValue) {
        KeyParam(name, type);
        LastParam().defaultValue = FPValue(type, defaultValue);
        return *this;
    }
    FPInterfaceBuilder& KeyParam(const MCHAR* name, int type, const MCHAR* defaultValue) {
        KeyParam(name, type);
        LastParam().defaultValue = FPValue(type, defaultValue);
        return *this;
    }
    FPInterfaceBuilder& OfEnum(int enumID);
    template <class T>
    FPInterfaceBuilder& Range(const T& low, const T& high) {
        SetRange(FPValue(TYPE_DOUBLE, static_cast<double>(low)), FPValue(TYPE_DOUBLE, static_cast<double>(high)));
        return *this;
    }
    FPInterfaceBuilder& Description(StringResID id);
    FPInterfaceBuilder& Flags(int flags);
    FPInterfaceBuilder& Property(const MCHAR* name, FunctionID getter, FunctionID setter, int type);
    FPInterfaceBuilder& Enumeration(int id, std::initializer_list<std::pair<const MCHAR*, int>> items);

private:
    friend class FPInterfaceDesc;
    enum class Last { None, Function, Param, Property };
    FPParamDef& LastParam();
    void SetRange(const FPValue& low, const FPValue& high);

    Interface_ID id;
    WStr internal_name;
    StringResID description = 0;
    ClassDesc* cd = nullptr;
    ULONG flags = 0;
    std::vector<FPFunctionDef> functions;
    std::vector<FPPropDef> props;
    std::vector<FPEnum> enumerations;
    Last last = Last::None;
};

// ---------------------------------------------------------------- FPInterfaceDesc
class FPInterfaceDesc : public FPInterface {
public:
    Interface_ID ID;
    WStr internal_name;
    StringResID description = 0;
    ClassDesc* cd = nullptr;
    ULONG flags = 0;
    std::vector<FPFunctionDef> functions;
    std::vector<FPPropDef> props;
    std::vector<FPEnum> enumerations;

    // An empty descriptor, registered nowhere (fill it with LoadDescriptor).
    FPInterfaceDesc();
    // Built and registered: with its class descriptor (cd->AddInterface) when it has one, and as a core
    // interface when flags hold FP_CORE.
    explicit FPInterfaceDesc(const FPInterfaceBuilder& builder);
    // Leaves the core interfaces (the class descriptor's list is left alone: descriptors live as long as their
    // library).
    ~FPInterfaceDesc() override;
    FPInterfaceDesc(const FPInterfaceDesc&) = delete;
    FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;

    // Takes the builder's contents and registers as the constructor does (for descriptors made in steps).
    void LoadDescriptor(const FPInterfaceBuilder& builder);

    FPInterfaceDesc* GetDesc() override { return this; }
    Interface_ID GetID() override { return ID; }

    bool IsCore() const { return (flags & FP_CORE) != 0; }
    bool IsStatic() const { return (flags & FP_STATIC) != 0; }
    bool IsMixin() const { return !IsCore() && !IsStatic(); }

    // Lookups (names case-insensitive); null when missing.
    const FPFunctionDef* GetFunction(FunctionID id) const;
    const FPFunctionDef* FindFunction(const std::wstring& name) const;
    const FPPropDef* FindProperty(const std::wstring& name) const;
    const FPEnum* GetEnum(int id) const;

private:
    bool registeredCore = false;
};

// A descriptor that implements its own functions: derive, build the base from a builder and override
// _dispatch_fn. Core interfaces (FP_CORE) and static interfaces (FP_STATIC) are made this way.
class FPStaticInterface : public FPInterfaceDesc {
public:
    using FPInterfaceDesc::FPInterfaceDesc;
};

// An interface carried by an object. The object answers it from GetInterface(Interface_ID) for the
// descriptor's id; GetDesc() returns the static descriptor.
class FPMixinInterface : public FPInterface {
public:
    // FPMIXININTERFACE_ID and FPINTERFACE_ID: this; FPINTERFACEDESC_ID: the descriptor; the descriptor's id: this.
    BaseInterface* GetInterface(Interface_ID id) override;
};

// ---------------------------------------------------------------- core interfaces
// Core interfaces, registered by their descriptors (FP_CORE) when they are built, so a plug-in's are there once
// its library is loaded. Looking up by id gives the first registered; by name is case-insensitive.
FPInterface* GetCOREInterface(Interface_ID id);
FPInterface* GetCOREInterfaceByName(const MCHAR* name);
int NumCOREInterfaces();
FPInterface* GetCOREInterfaceAt(int i);
// Registers a core interface by hand (its descriptor's name and id are used); the same one twice is ignored.
void RegisterCOREInterface(FPInterface* fpi);
void UnRegisterCOREInterface(FPInterface* fpi);

namespace OrvaneSDK {
// Called for each core interface registered or unregistered (the script bridge publishes them as globals).
using CoreInterfaceListener = std::function<void(FPInterface* fpi, bool added)>;
void SetCoreInterfaceListener(CoreInterfaceListener listener);

// The published interfaces of an animatable: every descriptor registered with its class descriptor that the
// object answers from GetInterface(id), with the interface it answered. Mixins only (no core or static ones).
std::vector<FPInterface*> GetObjectInterfaces(Animatable* anim);
// The class descriptor of an animatable (by superclass and class id in the class directory), or null.
ClassDesc* GetClassDescOf(Animatable* anim);
}  // namespace OrvaneSDK
