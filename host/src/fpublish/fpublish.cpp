// Interface descriptors, dispatch, the builder and the list of core interfaces.
#include <orvane/fpublish.h>

#include <orvane/classdir.h>
#include <orvane/core.h>

#include <algorithm>
#include <cwctype>

namespace {

// Compares without regard to case, so "GetTime" matches "gettime". towlower follows the current C
// locale, which decides how letters outside ASCII are folded.
bool SameName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// Holds plain pointers in registration order and owns none of them, so an interface has to leave
// the list before it is destroyed.
struct CoreRegistry {
    std::vector<FPInterface*> list;
    OrvaneSDK::CoreInterfaceListener listener;
};

CoreRegistry& Core()
{
    // A function-local static is built on first use, so descriptors that register during static
    // initialization find it ready in whatever order the source files are initialized. A static
    // descriptor that registers inside its own constructor is also destroyed before the registry,
    // so its destructor can still unregister.
    static CoreRegistry registry;
    return registry;
}

// Yields an empty string when there is no descriptor, because GetCOREInterfaceByName builds a
// wstring from the result and a null pointer would be undefined there.
const MCHAR* NameOf(FPInterface* fpi)
{
    FPInterfaceDesc* d = fpi ? fpi->GetDesc() : nullptr;
    return d ? d->internal_name.c_str() : L"";
}

}  // namespace

// ---------------------------------------------------------------- hooks of the class descriptors
namespace OrvaneSDK {

Interface_ID FPInterfaceID(FPInterface* fpi)
{
    FPInterfaceDesc* d = fpi ? fpi->GetDesc() : nullptr;
    return d ? d->ID : Interface_ID();
}

// Unlike NameOf, this answers null without a descriptor, so a caller can tell that case from an
// empty name.
const MCHAR* FPInterfaceName(FPInterface* fpi) { return fpi && fpi->GetDesc() ? NameOf(fpi) : nullptr; }

}  // namespace OrvaneSDK

// ---------------------------------------------------------------- definitions
const MCHAR* FPEnum::NameOf(int code) const
{
    // When two names share a code, the one listed first is returned.
    for (const auto& item : items)
        if (item.second == code)
            return item.first.c_str();
    return nullptr;
}

// code is written on a match and left alone on a miss, so the return value has to be checked.
bool FPEnum::CodeOf(const std::wstring& name, int& code) const
{
    for (const auto& item : items)
        if (SameName(item.first, name)) {
            code = item.second;
            return true;
        }
    return false;
}

// Once LoadDescriptor has ordered the parameters, the count is also the index of the first keyword
// one: a, keyword k, b are stored as a, b, k, and the result is 2.
int FPFunctionDef::NumPositional() const
{
    int n = 0;
    for (const FPParamDef& p : params)
        if (!p.IsKeyword())
            ++n;
    return n;
}

// A positional parameter with the same name is passed over.
const FPParamDef* FPFunctionDef::FindKeyword(const std::wstring& name) const
{
    for (const FPParamDef& p : params)
        if (p.IsKeyword() && SameName(p.internal_name, name))
            return &p;
    return nullptr;
}

// ---------------------------------------------------------------- FPInterface
Interface_ID FPInterface::GetID()
{
    FPInterfaceDesc* d = GetDesc();
    return d ? d->ID : Interface_ID(0, 0);
}

BaseInterface* FPInterface::GetInterface(Interface_ID id)
{
    if (id == FPINTERFACE_ID)
        return this;
    if (id == FPINTERFACEDESC_ID)
        return GetDesc();
    if (id == GetID())
        return this;
    return nullptr;
}

FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p)
{
    // A dispatcher always gets an argument array: one that reads an argument of a call made without any gets the
    // array's out-of-range exception instead of a null pointer.
    FPParams none;
    return _dispatch_fn(fid, t, result, p ? p : &none);
}

// The shorter overloads fill in what the caller leaves out and end in the full Invoke above, the
// one place that calls _dispatch_fn.
FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPParams* p)
{
    FPValue ignored;
    return Invoke(fid, t, ignored, p);
}

FPStatus FPInterface::Invoke(FunctionID fid, FPValue& result, FPParams* p)
{
    // The time defaults to the core interface's current time, or to 0 when there is no core
    // interface.
    Interface* ip = GetCOREInterface();
    return Invoke(fid, ip ? ip->GetTime() : 0, result, p);
}

FPStatus FPInterface::Invoke(FunctionID fid, FPParams* p)
{
    FPValue ignored;
    return Invoke(fid, ignored, p);
}

// Functions are searched before properties, so a function hides a property of the same name. A
// property gives the ID of its getter; its setter is not found this way.
FunctionID FPInterface::FindFn(const MCHAR* name)
{
    FPInterfaceDesc* d = GetDesc();
    if (!d || !name)
        return FP_NO_FUNCTION;
    if (const FPFunctionDef* f = d->FindFunction(name))
        return f->ID;
    if (const FPPropDef* pr = d->FindProperty(name))
        return pr->getter_ID;
    return FP_NO_FUNCTION;
}

BaseInterface* FPMixinInterface::GetInterface(Interface_ID id)
{
    if (id == FPMIXININTERFACE_ID)
        return this;
    return FPInterface::GetInterface(id);
}

// ---------------------------------------------------------------- builder
FPInterfaceBuilder::FPInterfaceBuilder(Interface_ID iid, const MCHAR* name, StringResID descr, ClassDesc* c, ULONG f)
    : id(iid), internal_name(name ? name : L""), description(descr), cd(c), flags(f)
{
}

// Each item added becomes the target recorded in last, and the OfEnum, Description, Flags and
// SetRange calls that follow apply to that target.
FPInterfaceBuilder& FPInterfaceBuilder::Function(FunctionID fid, const MCHAR* name, int resultType)
{
    FPFunctionDef f;
    f.ID = fid;
    f.internal_name = name ? name : L"";
    f.result_type = static_cast<ParamType2>(resultType);
    functions.push_back(std::move(f));
    last = Last::Function;
    return *this;
}

FPInterfaceBuilder& FPInterfaceBuilder::Param(const MCHAR* name, int type)
{
    // A parameter declared before any function has no owner. It is dropped and last stays as it
    // was.
    if (functions.empty())
        return *this;
    FPParamDef p;
    p.internal_name = name ? name : L"";
    p.type = static_cast<ParamType2>(type);
    // Declaration order here; positional parameters are moved before keyword ones when the descriptor is built.
    functions.back().params.push_back(std::move(p));
    last = Last::Param;
    return *this;
}

FPInterfaceBuilder& FPInterfaceBuilder::KeyParam(const MCHAR* name, int type)
{
    if (functions.empty())
        return *this;
    FPParamDef p;
    p.internal_name = name ? name : L"";
    p.type = static_cast<ParamType2>(type);
    // The default starts as an empty list for a tab type and as the type's zero value otherwise,
    // so it carries the parameter's type even if nothing else sets it.
    p.flags |= FPP_KEYARG;
    if (fp_is_tab(type))
        p.defaultValue.LoadTab(type);
    else
        p.defaultValue.Load(type, nullptr);
    functions.back().params.push_back(std::move(p));
    last = Last::Param;
    return *this;
}

// Call this only while last is Last::Param. Param and KeyParam set that state right after adding
// to the newest function, and Function changes it, so neither back() meets an empty vector.
FPParamDef& FPInterfaceBuilder::LastParam()
{
    return functions.back().params.back();
}

FPInterfaceBuilder& FPInterfaceBuilder::OfEnum(int enumID)
{
    switch (last) {
    case Last::Param: LastParam().enumID = enumID; break;
    // On a function, the enumeration describes the returned value.
    case Last::Function: functions.back().resultEnumID = enumID; break;
    case Last::Property: props.back().enumID = enumID; break;
    case Last::None: break;
    }
    return *this;
}

// Only parameters and properties carry a range; after Function, or before anything is declared,
// the call has no effect. FPP_HAS_RANGE marks the two bounds as set.
void FPInterfaceBuilder::SetRange(const FPValue& low, const FPValue& high)
{
    if (last == Last::Param) {
        FPParamDef& p = LastParam();
        p.flags |= FPP_HAS_RANGE;
        p.rangeLow = low;
        p.rangeHigh = high;
    } else if (last == Last::Property) {
        FPPropDef& p = props.back();
        p.flags |= FPP_HAS_RANGE;
        p.rangeLow = low;
        p.rangeHigh = high;
    }
}

FPInterfaceBuilder& FPInterfaceBuilder::Description(StringResID sid)
{
    switch (last) {
    case Last::Param: LastParam().description = sid; break;
    case Last::Function: functions.back().description = sid; break;
    case Last::Property: props.back().description = sid; break;
    // Before the first function or property the text belongs to the interface itself; Flags treats
    // that state the same way.
    case Last::None: description = sid; break;
    }
    return *this;
}

FPInterfaceBuilder& FPInterfaceBuilder::Flags(int f)
{
    switch (last) {
    case Last::Param: LastParam().flags |= f; break;
    case Last::Function: functions.back().flags |= f; break;
    case Last::Property: props.back().flags |= f; break;
    case Last::None: flags |= static_cast<ULONG>(f); break;
    }
    return *this;
}

FPInterfaceBuilder& FPInterfaceBuilder::Property(const MCHAR* name, FunctionID getter, FunctionID setter, int type)
{
    FPPropDef p;
    p.internal_name = name ? name : L"";
    p.getter_ID = getter;
    p.setter_ID = setter;
    p.prop_type = static_cast<ParamType2>(type);
    props.push_back(std::move(p));
    last = Last::Property;
    return *this;
}

// last is not changed here, so a Description or OfEnum call placed after an enumeration still
// applies to the item declared before it.
FPInterfaceBuilder& FPInterfaceBuilder::Enumeration(int eid, std::initializer_list<std::pair<const MCHAR*, int>> items)
{
    FPEnum e;
    e.ID = eid;
    for (const auto& item : items)
        e.items.emplace_back(WStr(item.first ? item.first : L""), item.second);
    enumerations.push_back(std::move(e));
    return *this;
}

// ---------------------------------------------------------------- FPInterfaceDesc
FPInterfaceDesc::FPInterfaceDesc() = default;

FPInterfaceDesc::FPInterfaceDesc(const FPInterfaceBuilder& builder) { LoadDescriptor(builder); }

FPInterfaceDesc::~FPInterfaceDesc()
{
    // Without this the core list would keep a pointer to a destroyed descriptor. The listener is
    // told while the members, such as the name and ID, are still alive.
    if (registeredCore)
        UnRegisterCOREInterface(this);
}

// Copies from the builder, which stays usable. Every field is set before the class descriptor and
// the core list receive this, since the listener may read the descriptor at once. Loading again
// replaces the vectors, so pointers obtained earlier from GetFunction, FindProperty or GetEnum
// become invalid.
void FPInterfaceDesc::LoadDescriptor(const FPInterfaceBuilder& b)
{
    ID = b.id;
    internal_name = b.internal_name;
    description = b.description;
    cd = b.cd;
    flags = b.flags;
    functions = b.functions;
    props = b.props;
    enumerations = b.enumerations;
    // Positional parameters before keyword ones, each group in declaration order.
    for (FPFunctionDef& f : functions)
        std::stable_partition(f.params.begin(), f.params.end(), [](const FPParamDef& p) { return !p.IsKeyword(); });
    if (cd)
        cd->AddInterface(this);
    // registeredCore lets a descriptor be loaded twice without registering twice, and tells the
    // destructor that there is something to undo.
    if (IsCore() && !registeredCore) {
        registeredCore = true;
        RegisterCOREInterface(this);
    }
}

const FPFunctionDef* FPInterfaceDesc::GetFunction(FunctionID fid) const
{
    for (const FPFunctionDef& f : functions)
        if (f.ID == fid)
            return &f;
    return nullptr;
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(const std::wstring& name) const
{
    for (const FPFunctionDef& f : functions)
        if (SameName(f.internal_name, name))
            return &f;
    return nullptr;
}

const FPPropDef* FPInterfaceDesc::FindProperty(const std::wstring& name) const
{
    for (const FPPropDef& p : props)
        if (SameName(p.internal_name, name))
            return &p;
    return nullptr;
}

const FPEnum* FPInterfaceDesc::GetEnum(int eid) const
{
    for (const FPEnum& e : enumerations)
        if (e.ID == eid)
            return &e;
    return nullptr;
}

// ---------------------------------------------------------------- core interfaces
FPInterface* GetCOREInterface(Interface_ID id)
{
    // With a duplicate ID, the interface registered first is found.
    for (FPInterface* fpi : Core().list)
        if (fpi->GetID() == id)
            return fpi;
    return nullptr;
}

FPInterface* GetCOREInterfaceByName(const MCHAR* name)
{
    if (!name)
        return nullptr;
    for (FPInterface* fpi : Core().list)
        if (SameName(NameOf(fpi), name))
            return fpi;
    return nullptr;
}

int NumCOREInterfaces() { return static_cast<int>(Core().list.size()); }

FPInterface* GetCOREInterfaceAt(int i)
{
    const auto& list = Core().list;
    return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<size_t>(i)] : nullptr;
}

void RegisterCOREInterface(FPInterface* fpi)
{
    CoreRegistry& r = Core();
    // A repeated registration returns early, so the listener is not told twice. The pointer is
    // added before the listener runs, so a lookup made from the listener already finds it.
    if (!fpi || std::find(r.list.begin(), r.list.end(), fpi) != r.list.end())
        return;
    r.list.push_back(fpi);
    if (r.listener)
        r.listener(fpi, true);
}

void UnRegisterCOREInterface(FPInterface* fpi)
{
    CoreRegistry& r = Core();
    auto it = std::find(r.list.begin(), r.list.end(), fpi);
    if (it == r.list.end())
        return;
    // Removed before the listener is told, so the listener no longer finds the interface in the
    // list.
    r.list.erase(it);
    if (r.listener)
        r.listener(fpi, false);
}

namespace OrvaneSDK {

// An empty listener turns notifications off. The replay walks a copy of the list, because a
// listener that registers or unregisters an interface would otherwise invalidate the iteration.
void SetCoreInterfaceListener(CoreInterfaceListener listener)
{
    CoreRegistry& r = Core();
    r.listener = std::move(listener);
    // Tell the new listener about the interfaces registered before it.
    if (r.listener)
        for (FPInterface* fpi : std::vector<FPInterface*>(r.list))
            r.listener(fpi, true);
}

ClassDesc* GetClassDescOf(Animatable* anim)
{
    if (!anim)
        return nullptr;
    return ClassDirectory::GetInstance().FindClass(anim->SuperClassID(), anim->ClassID());
}

// Takes the interfaces listed on the object's class descriptor and asks the object itself for each
// ID, so the result holds what this object returns and not the class's listed entries. Core and
// static interfaces are skipped.
std::vector<FPInterface*> GetObjectInterfaces(Animatable* anim)
{
    std::vector<FPInterface*> out;
    ClassDesc* cd = GetClassDescOf(anim);
    if (!cd)
        return out;
    for (int i = 0; i < cd->NumInterfaces(); ++i) {
        FPInterface* listed = cd->GetInterfaceAt(i);
        FPInterfaceDesc* desc = listed ? listed->GetDesc() : nullptr;
        if (!desc || desc->IsCore() || desc->IsStatic())
            continue;
        BaseInterface* bi = anim->GetInterface(desc->ID);
        // The cast gives null both when the object returned nothing and when the result is no
        // FPInterface. The search through out keeps an interface reached under several IDs from
        // appearing twice.
        auto* fpi = dynamic_cast<FPInterface*>(bi);
        if (fpi && fpi->GetDesc() && std::find(out.begin(), out.end(), fpi) == out.end())
            out.push_back(fpi);
    }
    return out;
}

}  // namespace OrvaneSDK
