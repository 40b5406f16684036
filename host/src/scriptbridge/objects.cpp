// Script values of host objects: animatables, nodes, sub-animatables, interfaces and tab parameters, and the
// order in which a property name is looked up on them.
#include "bridge_internal.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/decomp.h>
#include <orvane/derivedobj.h>
#include <orvane/modifier.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/textshape.h>
#include <orvane/tracklimits.h>

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <new>
#include <unordered_map>

namespace OrvaneSDK::ScriptBridge {

using namespace Impl;

namespace Impl {

// ---------------------------------------------------------------- AnimRef
AnimRef::AnimRef(Animatable* anim) : anim_(anim)
{
    if (!anim)
        return;
    // Just reference targets have a life token and a keep-alive count. For another kind of
    // animatable the bare pointer is stored and nothing here extends its life.
    target_ = dynamic_cast<ReferenceTarget*>(anim);
    if (target_) {
        token_ = target_->LifeToken();
        target_->IncKeepAlive();
    }
}

// Takes a pointer already known to be a reference target, so no dynamic_cast is needed.
// NodeObject's constructor casts its node to ReferenceTarget to reach this overload. A null target
// takes no token and no count.
AnimRef::AnimRef(ReferenceTarget* target) : anim_(target), target_(target)
{
    if (target_) {
        token_ = target_->LifeToken();
        target_->IncKeepAlive();
    }
}

// The token is read before the target is touched: once it reads false, target_ must not be
// dereferenced, and the count taken in the constructor is not given back.
AnimRef::~AnimRef()
{
    // DecKeepAlive may queue the target for deletion; the queue is flushed at the end of the statement.
    if (target_ && token_ && *token_)
        target_->DecKeepAlive();
}

bool IsDeletedAnim(Animatable* anim) { return !anim || anim->TestAFlag(A_IS_DELETED); }

// Both strings must already have the same length, because wmemcmp reads own.size() characters from
// name without looking at its size.
bool SameLengthName(const std::wstring& name, std::wstring_view own)
{
    // The exact comparison settles names written in the usual spelling; the one that ignores case
    // runs when that fails.
    return std::wmemcmp(name.data(), own.data(), own.size()) == 0 || EqualNoCase(name, own);
}

// Compares without regard to case and with a space equal to an underscore, so "Wire Size" matches
// wire_size. The mapping is one character to one character, which is why different lengths can be
// refused at once.
bool SameScriptName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        wchar_t x = a[i] == L' ' ? L'_' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(a[i])));
        wchar_t y = b[i] == L' ' ? L'_' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(b[i])));
        if (x != y)
            return false;
    }
    return true;
}

// The class descriptor's script name comes first. Without a descriptor the object's own class name
// is used with its spaces turned into underscores, so that "Path Rig" becomes Path_Rig, and an
// empty name becomes MAXObject.
std::wstring ClassNameOf(Animatable* anim)
{
    if (!anim)
        return L"undefined";
    if (ClassDesc* cd = GetClassDescOf(anim))
        return ScriptClassName(cd);
    WStr s;
    anim->GetClassName(s);
    for (wchar_t& c : s)
        if (c == L' ')
            c = L'_';
    return s.empty() ? std::wstring(L"MAXObject") : std::wstring(s);
}

// An inclusive range test: an id between the two ends counts as a controller even where
// SuperClassNameOf has no name for it. AnimObject::PrintForm chooses the "Controller:" form by it.
bool IsControllerSuperClass(SClass_ID s)
{
    return s >= CTRL_SHORT_CLASS_ID && s <= CTRL_POINT4_CLASS_ID;
}

bool IsObjectSuperClass(SClass_ID s)
{
    return s == GEOMOBJECT_CLASS_ID || s == SHAPE_CLASS_ID || s == HELPER_CLASS_ID || s == BONE_CLASS_ID ||
           s == 0x20 /* camera */ || s == 0x30 /* light */ || s == 0x5A /* world-space modifier object */;
}

// The mapping cannot be reversed: bones answer GeometryClass just as geometry objects do, and an
// id not listed here answers MAXWrapper.
std::wstring SuperClassNameOf(SClass_ID s)
{
    switch (s) {
    case BASENODE_CLASS_ID: return L"Node";
    case GEN_DERIVOB_CLASS_ID: return L"DerivedObject";
    case PARAMETER_BLOCK_CLASS_ID: return L"ParamBlock";
    case BONE_CLASS_ID: return L"GeometryClass";
    case 0x20: return L"camera";
    case 0x30: return L"light";
    case SHAPE_CLASS_ID: return L"shape";
    case HELPER_CLASS_ID: return L"helper";
    case GEOMOBJECT_CLASS_ID: return L"GeometryClass";
    case PARAMETER_BLOCK2_CLASS_ID: return L"ParamBlock2";
    case REF_MAKER_CLASS_ID: return L"ReferenceMaker";
    case REF_TARGET_CLASS_ID: return L"ReferenceTarget";
    case OSM_CLASS_ID: return L"modifier";
    case WSM_CLASS_ID: return L"SpacewarpModifier";
    case CUST_ATTRIB_CLASS_ID: return L"CustAttrib";
    case CTRL_FLOAT_CLASS_ID: return L"FloatController";
    case CTRL_POINT2_CLASS_ID: return L"Point2Controller";
    case CTRL_POINT3_CLASS_ID: return L"Point3Controller";
    case CTRL_MATRIX3_CLASS_ID: return L"Matrix3Controller";
    case CTRL_POSITION_CLASS_ID: return L"PositionController";
    case CTRL_ROTATION_CLASS_ID: return L"RotationController";
    case CTRL_SCALE_CLASS_ID: return L"ScaleController";
    case CTRL_POINT4_CLASS_ID: return L"Point4Controller";
    case CTRL_USERTYPE_CLASS_ID: return L"UserTypeController";
    default: return L"MAXWrapper";
    }
}

// A null node or a node without a base object gives null, which the generic property and method
// steps accept as "not found". NodeObject can therefore pass the result on unchecked.
Animatable* BaseObjectOf(INode* node)
{
    return node ? GetPipelineBaseObject(node->GetObjectRef()) : nullptr;
}

// Collects modifiers from the node's object reference inwards, in index order within each derived
// object. With two modifiers on the first derived object and one on the next, the result is first
// 0, first 1, next 0. This order decides which of two modifiers with the same name
// NodeObject::GetProperty finds.
std::vector<Animatable*> ModifiersOf(INode* node)
{
    std::vector<Animatable*> out;
    Object* obj = node ? node->GetObjectRef() : nullptr;
    // The guard ends the walk after 1000 derived objects, so a chain that led back to itself could
    // not hang the script.
    for (int guard = 0; obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID && guard < 1000; ++guard) {
        auto* d = dynamic_cast<IDerivedObject*>(obj);
        if (!d)
            break;
        for (int i = 0; i < d->NumModifiers(); ++i)
            if (Modifier* m = d->GetModifier(i))
                out.push_back(m);
        obj = d->GetObjRef();
    }
    return out;
}

CustAttrib* CustAttribOf(Animatable* anim, int i)
{
    ICustAttribContainer* cc = anim ? anim->GetCustAttribContainer() : nullptr;
    return cc ? cc->GetCustAttrib(i) : nullptr;
}

// Scripts see custom attributes as extra sub-animatables after the object's own. With 3 own ones
// and 2 attributes the count is 5, and indexes 3 and 4 are attributes 0 and 1. ScriptSubAnim and
// ScriptSubAnimName split the index the same way, so the three must change together.
int ScriptNumSubs(Animatable* anim)
{
    if (!anim)
        return 0;
    ICustAttribContainer* cc = anim->GetCustAttribContainer();
    return anim->NumSubs() + (cc ? cc->GetNumCustAttribs() : 0);
}

// The index is 0-based. A negative one gives null, but the upper end is for the caller to check
// against ScriptNumSubs, as SubAnimObject::sub does.
Animatable* ScriptSubAnim(Animatable* anim, int i)
{
    if (!anim || i < 0)
        return nullptr;
    const int own = anim->NumSubs();
    return i < own ? anim->SubAnim(i) : CustAttribOf(anim, i - own);
}

// An attribute without a name gives an empty string, which FindSubAnim skips, so such an attribute
// can be reached by its number but not as a property.
WStr ScriptSubAnimName(Animatable* anim, int i)
{
    if (!anim || i < 0)
        return WStr();
    const int own = anim->NumSubs();
    if (i < own)
        return anim->SubAnimName(i);
    CustAttrib* ca = CustAttribOf(anim, i - own);
    return ca && ca->GetName() ? WStr(ca->GetName()) : WStr();
}

// The first parameter with a matching internal name wins, in block order and then in descriptor
// order. `block` is written just on a match, and `anim` must not be null.
const ParamDef* FindBlockParam(Animatable* anim, const std::wstring& name, IParamBlock2*& block)
{
    for (int i = 0; i < anim->NumParamBlocks(); ++i) {
        IParamBlock2* pb = anim->GetParamBlock(i);
        ParamBlockDesc2* d = pb ? pb->GetDesc() : nullptr;
        if (!d)
            continue;
        for (int k = 0; k < d->Count(); ++k) {
            const ParamDef& def = d->GetParamDef(d->IndextoID(k));
            if (!def.int_name.empty() && SameScriptName(def.int_name, name)) {
                block = pb;
                return &def;
            }
        }
    }
    return nullptr;
}

// The object's own parameter blocks are searched before those of its custom attributes, so an
// attribute cannot hide a parameter of the object that has the same name.
const ParamDef* FindParam(Animatable* anim, const std::wstring& name, IParamBlock2*& block)
{
    if (const ParamDef* def = FindBlockParam(anim, name, block))
        return def;
    ICustAttribContainer* cc = anim->GetCustAttribContainer();
    for (int i = 0; cc && i < cc->GetNumCustAttribs(); ++i)
        if (CustAttrib* ca = cc->GetCustAttrib(i))
            if (const ParamDef* def = FindBlockParam(ca, name, block))
                return def;
    return nullptr;
}

bool GetParamTrack(Animatable* anim, const std::wstring& name, Value& out)
{
    IParamBlock2* pb = nullptr;
    const ParamDef* def = anim ? FindParam(anim, name, pb) : nullptr;
    // The tracks of a tab parameter belong to its elements, so its name alone does not pick one,
    // and tabs are turned away.
    if (!def || def->IsTab())
        return false;
    const int sub = pb->GetAnimNum(def->ID);
    if (sub < 0)
        return false;
    // The owner of the resulting value is the parameter block that holds the parameter, not
    // `anim`, because `sub` is numbered within that block.
    out = FromSubAnim(pb, sub);
    return true;
}

namespace {

// ---------------------------------------------------------------- the generic steps
Value BoundMethod(FPInterface* fpi, Animatable* owner, INode* via, const FPFunctionDef& fn);

// Three full passes over the interfaces: interface names, then properties, then functions. An
// interface name found on the last interface therefore beats a property of the first. A property
// is read at once, while a function comes back as a callable bound to this object.
bool GetInterfaceProperty(Engine& engine, Animatable* anim, const std::wstring& name, Value& out, INode* via)
{
    const std::vector<FPInterface*> list = GetObjectInterfaces(anim);
    for (FPInterface* fpi : list)
        if (SameScriptName(fpi->GetDesc()->internal_name, name)) {
            // The node the lookup went through is kept in the value, so that the value also counts
            // as deleted once that node leaves the scene.
            out = Value::Object(std::make_shared<InterfaceObject>(fpi, anim, via));
            return true;
        }
    for (FPInterface* fpi : list)
        if (const FPPropDef* p = fpi->GetDesc()->FindProperty(name)) {
            out = GetFPProperty(engine, fpi, *p);
            return true;
        }
    for (FPInterface* fpi : list)
        if (const FPFunctionDef* f = fpi->GetDesc()->FindFunction(name)) {
            out = BoundMethod(fpi, anim, via, *f);
            return true;
        }
    return false;
}

// Answers the 0-based index of the first sub-animatable with this name, or -1. Empty names are
// passed over.
int FindSubAnim(Animatable* anim, const std::wstring& name)
{
    const int count = ScriptNumSubs(anim);
    for (int i = 0; i < count; ++i) {
        WStr n = ScriptSubAnimName(anim, i);
        if (!n.empty() && SameScriptName(n, name))
            return i;
    }
    return -1;
}

Value SubAnimValue(Engine& engine, Animatable* owner, int index);
void SetSubAnimValue(Engine& engine, Animatable* owner, int index, const Value& v);

// The text interface of a text shape when the property is its `text`.
ITextObject* TextOf(Animatable* anim, const std::wstring& name)
{
    return EqualNoCase(name, L"text") ? static_cast<ITextObject*>(anim->GetInterface(I_TEXTOBJECT)) : nullptr;
}

}  // namespace

// The order for reading: interfaces with their properties and functions, the text of a text shape,
// parameters, then sub-animatable names. The first match hides the later ones, so moving a step
// changes what existing scripts read. False tells the caller to try its next object.
bool GetGenericProperty(Engine& engine, Animatable* anim, const std::wstring& name, Value& out, INode* via)
{
    if (!anim)
        return false;
    if (GetInterfaceProperty(engine, anim, name, out, via))
        return true;
    if (ITextObject* text = TextOf(anim, name)) {
        out = Value::String(text->GetString());
        return true;
    }
    IParamBlock2* pb = nullptr;
    if (const ParamDef* def = FindParam(anim, name, pb)) {
        out = GetParam(engine, pb, *def);
        return true;
    }
    int sub = FindSubAnim(anim, name);
    if (sub >= 0) {
        // A sub-animatable is handed out as a value naming owner and index, not as the number
        // beneath it; SubAnimObject reads that through its `value` property or a conversion.
        out = FromSubAnim(anim, sub);
        return true;
    }
    return false;
}

// The order for writing differs from the one for reading: text comes first, and of the interfaces
// just the properties count. A name that reads as an interface or a function is thus still looked
// for among the parameters and sub-animatables here.
bool SetGenericProperty(Engine& engine, Animatable* anim, const std::wstring& name, const Value& value)
{
    if (!anim)
        return false;
    if (ITextObject* text = TextOf(anim, name)) {
        // Once the object is known to have a text, a value of the wrong kind is an error. It does
        // not fall through to a parameter of the same name.
        if (!value.IsString() && !value.IsName())
            throw ConversionError(value, L"String");
        text->ChangeText(WStr(value.AsString()));
        return true;
    }
    for (FPInterface* fpi : GetObjectInterfaces(anim))
        if (const FPPropDef* p = fpi->GetDesc()->FindProperty(name)) {
            SetFPProperty(engine, fpi, *p, value);
            return true;
        }
    IParamBlock2* pb = nullptr;
    if (const ParamDef* def = FindParam(anim, name, pb)) {
        SetParam(engine, pb, *def, value);
        return true;
    }
    int sub = FindSubAnim(anim, name);
    if (sub >= 0) {
        // Reading this name gives a SubAnimObject, but writing it sets the value beneath, through
        // the controller or the parameter.
        SetSubAnimValue(engine, anim, sub, value);
        return true;
    }
    return false;
}

// Calls the first function of that name directly, without making a MethodCallable. False means
// that nothing was called and `args` is unused, so NodeObject::CallMethod can try the next object
// with the same arguments.
bool CallGenericMethod(Engine& engine, Animatable* anim, const std::wstring& name, Args& args, Value& out)
{
    if (!anim)
        return false;
    for (FPInterface* fpi : GetObjectInterfaces(anim))
        if (const FPFunctionDef* f = fpi->GetDesc()->FindFunction(name)) {
            out = CallFunction(engine, fpi, *f, args);
            return true;
        }
    return false;
}

namespace {

// ---------------------------------------------------------------- bound methods
class MethodCallable : public Callable {
public:
    // Holds an InterfaceObject rather than the bare interface pointer, and the function's id
    // rather than its definition. A script may store the function and call it much later, so both
    // are looked up again at the call.
    MethodCallable(FPInterface* fpi, Animatable* owner, INode* via, FunctionID id, std::wstring name)
        : holder_(std::make_shared<InterfaceObject>(fpi, owner, via)), id_(id), name_(std::move(name))
    {
    }
    std::wstring Name() const override { return name_; }
    bool TakesReferences() const override { return true; }  // CallFunction writes `&var` arguments back
    Value Call(Engine& engine, Args& args) override
    {
        // Asked for at each call: a null interface means that the object has gone since the method
        // was read, and the call ends in a script error.
        FPInterface* fpi = holder_->fpi();
        if (!fpi)
            throw RuntimeError(L"Attempt to access deleted scene object");
        const FPFunctionDef* fn = fpi->GetDesc()->GetFunction(id_);
        if (!fn)
            throw RuntimeError(L"No such function in interface: " + name_);
        return CallFunction(engine, fpi, *fn, args);
    }

private:
    std::shared_ptr<InterfaceObject> holder_;
    FunctionID id_;
    std::wstring name_;
};

Value BoundMethod(FPInterface* fpi, Animatable* owner, INode* via, const FPFunctionDef& fn)
{
    return Value::Function(std::make_shared<MethodCallable>(fpi, owner, via, fn.ID, fn.internal_name));
}

// ---------------------------------------------------------------- sub-animatable values
Value SubAnimValue(Engine& engine, Animatable* owner, int index)
{
    // A controller on the track answers its value. Without one, a track of a parameter block
    // answers the parameter's value, so a parameter that was never animated still reads as a
    // number. Whatever remains is answered as an object, or undefined when there is nothing at the
    // index.
    Animatable* sub = ScriptSubAnim(owner, index);
    if (auto* c = dynamic_cast<Control*>(sub))
        return GetControllerValue(engine, c);
    if (auto* pb = dynamic_cast<IParamBlock2*>(owner)) {
        int tab = 0;
        // Converts the track number into a parameter index and, for a tab, the element within it.
        // A negative result means that the track is no parameter of the block.
        int pi = pb->AnimNumToParamNum(index, tab);
        if (pi >= 0)
            return GetParamValue(engine, pb, pb->GetParamDef(pb->IndextoID(pi)), tab);
    }
    return FromAnimatable(sub);
}

void SetSubAnimValue(Engine& engine, Animatable* owner, int index, const Value& v)
{
    // Follows the same order as SubAnimValue, so that a value is written where it would be read. A
    // sub-animatable that is neither a controller nor a parameter has no value to set and ends in
    // the error below.
    Animatable* sub = ScriptSubAnim(owner, index);
    if (auto* c = dynamic_cast<Control*>(sub)) {
        SetControllerValue(engine, c, v);
        return;
    }
    if (auto* pb = dynamic_cast<IParamBlock2*>(owner)) {
        int tab = 0;
        int pi = pb->AnimNumToParamNum(index, tab);
        if (pi >= 0) {
            SetParamValue(engine, pb, pb->GetParamDef(pb->IndextoID(pi)), tab, v);
            return;
        }
    }
    throw RuntimeError(L"Cannot set the value of sub-animatable " + std::wstring(ScriptSubAnimName(owner, index)) +
                           L": ",
                       v);
}

// Turns a 1-based script index into a 0-based one. With a count of 5, index 1 gives 0, 5 gives 4,
// and 0 or 6 is an error; with a count of 0 no index passes. The range is checked in 64 bits,
// before the cast to int can cut anything off.
int IndexArg(const Value& index, int count)
{
    if (!index.IsNumber())
        throw ConversionError(index, L"Integer");
    std::int64_t i = index.ToInt64();
    if (i < 1 || i > count)
        throw RuntimeError(L"Index out of range (1 to " + std::to_wstring(count) + L"): ", index);
    return static_cast<int>(i - 1);
}

// Node transforms.
// In double and held at the largest float: the rows of a finite matrix can be longer than a float holds.
Point3 RowLengths(const Matrix3& m)
{
    // Row (3, 4, 0) gives 5. With x at 1e20 the square is 1e40, beyond the largest float of about
    // 3.4e38 but well within a double. A length carries no sign, so row (-2, 0, 0) gives 2.
    auto length = [](const Point3& r) {
        return HeldFloat(std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z));
    };
    return Point3(length(m.GetRow(0)), length(m.GetRow(1)), length(m.GetRow(2)));
}

// Builds a transform from rotation, scale and position alone, so a skew in the matrix these were
// taken from is not carried over. NodeObject uses it when a script sets the rotation or the scale.
Matrix3 Compose(const Quat& q, const Point3& scale, const Point3& pos)
{
    Matrix3 m;
    q.MakeMatrix(m);
    // Row i is the i-th axis of the rotation, and scaling whole rows is what RowLengths measures
    // again later: scale (2, 1, 1) makes the first row twice as long.
    for (int i = 0; i < 3; ++i)
        m.SetRow(i, m.GetRow(i) * scale[i]);
    m.SetTrans(pos);
    return m;
}

// Takes the rotation from a full affine decomposition, because the rows of a scaled matrix are not
// of unit length and cannot be read as a rotation directly.
Quat RotationOf(const Matrix3& m)
{
    AffineParts ap;
    decomp_affine(m, &ap);
    return ap.q;
}

}  // namespace

// Accepts a name, a string or a 1-based number and answers a 0-based index. Names go through
// SameScriptName, and the first match wins. An unknown name is a script error here, unlike in
// FindSubAnim, which answers -1.
int SubIndexOf(Animatable* anim, const Value& index)
{
    const int count = ScriptNumSubs(anim);
    if (index.IsName() || index.IsString()) {
        for (int i = 0; i < count; ++i) {
            if (SameScriptName(ScriptSubAnimName(anim, i), index.AsString()))
                return i;
        }
        throw RuntimeError(L"No sub-animatable of that name: ", index);
    }
    return IndexArg(index, count);
}


// ---------------------------------------------------------------- AnimObject
std::wstring AnimObject::ClassName() const { return ClassNameOf(anim()); }

std::wstring AnimObject::SuperClassName() const
{
    Animatable* a = anim();
    return a ? SuperClassNameOf(a->SuperClassID()) : L"Value";
}

// Controllers are told by superclass before the modifier test. A modifier of class Bend named Top
// prints as Bend:Top, while another object repeats its class, as in Sphere:Sphere.
std::wstring AnimObject::PrintForm() const
{
    Animatable* a = anim();
    if (!a)
        return L"<Deleted object>";
    if (IsControllerSuperClass(a->SuperClassID()))
        return L"Controller:" + ClassName();
    if (auto* m = dynamic_cast<Modifier*>(a))
        return ClassName() + L":" + std::wstring(m->GetName());
    return ClassName() + L":" + ClassName();
}

bool AnimObject::IsDeleted() const { return IsDeletedAnim(anim()); }

bool AnimObject::GetProperty(Engine& engine, const std::wstring& name, Value& out)
{
    Animatable* a = anim();
    if (!a)
        return false;
    // These names are answered before the generic lookup, so an interface or parameter called
    // `value` or `keys` on a controller does not hide the controller's own.
    if (auto* c = dynamic_cast<Control*>(a)) {
        if (EqualNoCase(name, L"value")) {
            out = GetControllerValue(engine, c);
            return true;
        }
        if (EqualNoCase(name, L"keys")) {
            out = KeysOf(c);
            return true;
        }
    }
    if (auto* m = dynamic_cast<Modifier*>(a); m && EqualNoCase(name, L"name")) {
        out = Value::String(m->GetName());
        return true;
    }
    return GetGenericProperty(engine, a, name, out);
}

bool AnimObject::SetProperty(Engine& engine, const std::wstring& name, const Value& value)
{
    Animatable* a = anim();
    if (!a)
        return false;
    if (auto* c = dynamic_cast<Control*>(a); c && EqualNoCase(name, L"value")) {
        SetControllerValue(engine, c, value);
        return true;
    }
    return SetGenericProperty(engine, a, name, value);
}

bool AnimObject::GetTrack(Engine&, const std::wstring& name, Value& out) { return GetParamTrack(anim(), name, out); }

bool AnimObject::CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out)
{
    return CallGenericMethod(engine, anim(), name, args, out);
}

bool AnimObject::GetIndex(Engine& engine, const Value& index, Value& out)
{
    Animatable* a = anim();
    if (!a)
        return false;
    // The result is a sub-animatable value that refers to this object and a 0-based index.
    // SubIndexOf throws for an unknown name or an index out of range, so false is left for a
    // missing object.
    out = FromSubAnim(a, SubIndexOf(a, index));
    return true;
}

// Two values are equal when they refer to the same animatable. FromAnimatable makes a fresh object
// on each call, so comparing the objects themselves would not do. A value whose animatable is gone
// equals nothing, not even itself.
bool AnimObject::Equals(const ScriptObject& other) const
{
    auto* o = dynamic_cast<const AnimObject*>(&other);
    return o && o->anim() == anim() && anim() != nullptr;
}

std::wstring AnimObject::ScriptPath() const { return ScriptPathOf(anim()); }

// ---------------------------------------------------------------- NodeObject
NodeObject::NodeObject(INode* node) : AnimObject(static_cast<ReferenceTarget*>(node)) {}

// A node takes its class from the base object under its modifiers. With no base object it reports
// Dummy, and SuperClassName reports helper to match.
std::wstring NodeObject::ClassName() const
{
    Animatable* base = BaseObjectOf(node());
    return base ? ClassNameOf(base) : L"Dummy";
}

std::wstring NodeObject::SuperClassName() const
{
    Animatable* base = BaseObjectOf(node());
    return base ? SuperClassNameOf(base->SuperClassID()) : L"helper";
}

std::wstring NodeObject::PrintForm() const
{
    INode* n = node();
    // The deletion test comes before GetName, so a node that has left the scene is not asked for
    // its name.
    if (!n || IsDeleted())
        return L"<Deleted scene node>";
    return L"$" + QuoteName(n->GetName());
}

bool NodeObject::IsDeleted() const
{
    // A node in the scene is never flagged deleted (IsInScene): the in-scene mark alone, which lies beside what a
    // transform read touches, tells both.
    INode* n = node();
    return !n || !n->IsInScene();
}

namespace {

// The transform properties of a node at the script's time, in its `in coordsys` system: what GetProperty answers
// for them and the readers FindPropertyReader hands out.
void NodePos(Engine& engine, INode* n, Value& out)
{
    out = Value::Point3(NodeTMIn(engine, n, engine.CurrentTime()).GetTrans());
}
void NodeRotation(Engine& engine, INode* n, Value& out)
{
    out = Value::Quat(RotationOf(NodeTMIn(engine, n, engine.CurrentTime())));
}
void NodeScale(Engine& engine, INode* n, Value& out)
{
    out = Value::Point3(RowLengths(NodeTMIn(engine, n, engine.CurrentTime())));
}
// A value that was the only holder of its matrix keeps its box (a loop reading transforms into one value), and the
// transform is made in the box.
void NodeTransform(Engine& engine, INode* n, Value& out)
{
    // Placement new writes over the matrix in the box without running a destructor, so Matrix3
    // must remain a type that needs none.
    const TimeValue t = engine.CurrentTime();
    new (&out.OwnMatrix3()) Matrix3(NodeTMIn(engine, n, t));
}

// A reader of one of them: the node is taken from the object first (the object is only borrowed), and a node out
// of the scene leaves the answer, deleted-object error included, to the engine's read.
template <void (*Read)(Engine&, INode*, Value&)>
bool ReadNode(Engine& engine, ScriptObject& self, Value& out)
{
    // The unchecked cast relies on FindPropertyReader, which hands these readers out just for
    // objects that are exactly NodeObject.
    INode* n = static_cast<NodeObject&>(self).node();
    if (!n || !n->IsInScene())
        return false;
    Read(engine, n, out);
    return true;
}

}  // namespace

// Answers a function that reads one transform property without comparing names again, or null for
// other names. The readers and GetProperty share NodePos, NodeRotation, NodeScale and
// NodeTransform, so both ways give the same answer; a name added here has to be answered by
// GetProperty in the same way.
ScriptObject::PropertyReader NodeObject::FindPropertyReader(const std::wstring& name) const
{
    // Only for nodes as this class answers them: a subclass may answer these names otherwise.
    if (typeid(*this) != typeid(NodeObject))
        return nullptr;
    if (IsName(name, L"transform"sv))
        return &ReadNode<NodeTransform>;
    if (IsName(name, L"pos"sv) || IsName(name, L"position"sv))
        return &ReadNode<NodePos>;
    if (IsName(name, L"rotation"sv))
        return &ReadNode<NodeRotation>;
    if (IsName(name, L"scale"sv))
        return &ReadNode<NodeScale>;
    return nullptr;
}

// Looks at the node's built-in names first, then the node's generic properties, the base object,
// modifiers by name, and finally the transform controller. The first match wins: a parameter
// called `scale` on the base object stays hidden behind the node's own scale.
bool NodeObject::GetProperty(Engine& engine, const std::wstring& name, Value& out)
{
    INode* n = node();
    if (!n)
        return false;
    if (IsName(name, L"name"sv)) {
        out = Value::String(n->GetName());
    } else if (IsName(name, L"pos"sv) || IsName(name, L"position"sv)) {
        NodePos(engine, n, out);
    } else if (IsName(name, L"rotation"sv)) {
        NodeRotation(engine, n, out);
    } else if (IsName(name, L"scale"sv)) {
        NodeScale(engine, n, out);
    } else if (IsName(name, L"transform"sv)) {
        NodeTransform(engine, n, out);
    } else if (IsName(name, L"parent"sv)) {
        INode* p = n->GetParentNode();
        // The root node is not shown to scripts, so a node directly below it has the parent
        // undefined.
        out = (p && !p->IsRootNode()) ? FromNode(p) : Value::Undefined();
    } else if (IsName(name, L"children"sv)) {
        ArrayData items;
        for (int i = 0; i < n->NumberOfChildren(); ++i)
            items.push_back(FromNode(n->GetChildNode(i)));
        out = Value::Array(std::move(items));
    } else if (IsName(name, L"controller"sv)) {
        out = FromAnimatable(n->GetTMController());
    } else if (IsName(name, L"baseobject"sv)) {
        out = FromAnimatable(BaseObjectOf(n));
    } else if (IsName(name, L"modifiers"sv)) {
        ArrayData items;
        for (Animatable* m : ModifiersOf(n))
            items.push_back(FromAnimatable(m));
        out = Value::Array(std::move(items));
    } else if (IsName(name, L"wirecolor"sv)) {
        DWORD c = n->GetWireColor();
        // The first component lies in the low byte: 0x336699 gives 153, 102, 51.
        out = Value::Color(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    } else if (IsName(name, L"isselected"sv)) {
        out = Value::Bool(n->Selected() != 0);
    } else if (IsName(name, L"ishidden"sv)) {
        out = Value::Bool(n->IsHidden() != 0);
    } else if (IsName(name, L"isfrozen"sv)) {
        out = Value::Bool(n->IsFrozen() != 0);
    } else if (IsName(name, L"boneenable"sv)) {
        out = Value::Bool(n->GetBoneNodeOnOff() != FALSE);
    } else if (IsName(name, L"handle"sv) || IsName(name, L"inode"sv)) {
        out = Value::Integer(n->GetHandle());
    } else if (GetGenericProperty(engine, n, name, out)) {
    } else if (GetGenericProperty(engine, BaseObjectOf(n), name, out, n)) {
    } else {
        // Reached when neither the node nor its base object knows the name. A match answers the
        // modifier itself, and spaces match underscores, so a modifier called "Bend 01" is found
        // as Bend_01.
        for (Animatable* m : ModifiersOf(n))
            if (auto* mod = dynamic_cast<Modifier*>(m); mod && SameScriptName(mod->GetName(), name)) {
                out = FromAnimatable(m);
                return true;
            }
        // The node goes along as `via`, as for the base object, so interface values and methods
        // found on the controller follow the node's deletion.
        return GetGenericProperty(engine, n->GetTMController(), name, out, n);
    }
    return true;
}

// Values for the transform properties and the wire colour are checked for kind and for finite
// numbers before the node is touched, so a refused value leaves it as it was. Names that are not
// built in go on to the node, its base object and its transform controller.
bool NodeObject::SetProperty(Engine& engine, const std::wstring& name, const Value& value)
{
    INode* n = node();
    if (!n)
        return false;
    const TimeValue t = engine.CurrentTime();
    auto is = [&name](std::wstring_view w) { return IsName(name, w); };
    if (is(L"name"sv)) {
        if (!value.IsString() && !value.IsName())
            throw ConversionError(value, L"String");
        n->SetName(value.AsString().c_str());
    } else if (is(L"pos"sv) || is(L"position"sv)) {
        if (value.kind() != Kind::Point3)
            throw ConversionError(value, L"Point3");
        const Point3 p = FinitePoint3(name, value);
        // The matrix is read and written at the same time and in the same coordinate system. Just
        // the translation is replaced, so rotation, scale and skew stay.
        Matrix3 tm = NodeTMIn(engine, n, t);
        tm.SetTrans(p);
        SetNodeTMIn(engine, n, t, tm);
    } else if (is(L"rotation"sv)) {
        if (value.kind() != Kind::Quat && value.kind() != Kind::EulerAngles)
            throw ConversionError(value, L"Quat");
        const Quat q = FiniteQuat(name, value);
        Matrix3 tm = NodeTMIn(engine, n, t);
        // The new rotation is combined with the scale and position the node has now.
        SetNodeTMIn(engine, n, t, Compose(q, RowLengths(tm), tm.GetTrans()));
    } else if (is(L"scale"sv)) {
        Point3 s;
        // A single number scales evenly: 2 becomes (2, 2, 2).
        if (value.IsNumber())
            s = Point3(1.0f, 1.0f, 1.0f) * FiniteFloat(name, value);
        else if (value.kind() == Kind::Point3)
            s = FinitePoint3(name, value);
        else
            throw ConversionError(value, L"Point3");
        Matrix3 tm = NodeTMIn(engine, n, t);
        // The rotation is taken out of the old matrix first, so the new scale replaces the old one
        // and is not multiplied onto it.
        SetNodeTMIn(engine, n, t, Compose(RotationOf(tm), s, tm.GetTrans()));
    } else if (is(L"transform"sv)) {
        if (value.kind() != Kind::Matrix3)
            throw ConversionError(value, L"Matrix3");
        CheckFiniteMatrix(name, value);
        SetNodeTMIn(engine, n, t, value.AsMatrix3());
    } else if (is(L"parent"sv)) {
        // Undefined unlinks the node. It is tested first because ToNode also answers null for it,
        // which below would be a conversion error.
        if (value.IsUndefined()) {
            n->Detach(t, 1);
        } else {
            INode* p = ToNode(value);
            if (!p) {
                // ToNode gives null both for a deleted node and for a value that is no node;
                // IsNodeValue tells the two apart, so that each gets its own message.
                if (IsNodeValue(value))
                    throw DeletedObjectError(value);
                throw ConversionError(value, L"Node");
            }
            if (!p->AttachChild(n, 1))
                throw RuntimeError(L"Cannot link " + PrintForm() + L" to this parent: ", value);
        }
    } else if (is(L"controller"sv)) {
        // The value may be a controller or a sub-animatable that has one beneath it, since
        // ToAnimatable resolves both. Anything else leaves `c` null, which skips the nesting check
        // and ends in the "Not a transform controller" error.
        auto* c = dynamic_cast<Control*>(ToAnimatable(value));
        // A node's transform controller is one of its own tracks: only how deep it reaches counts.
        if (c && !OrvaneSDK::TrackNestingFits(nullptr, c))
            throw RuntimeError(L"Cannot assign this controller to " + PrintForm() + L": " +
                               OrvaneSDK::TrackLimitRefusal(nullptr, 0, c));
        if (!c || !n->SetTMController(c))
            throw RuntimeError(L"Not a transform controller for " + PrintForm() + L": ", value);
    } else if (is(L"wirecolor"sv)) {
        if (value.kind() != Kind::Color)
            throw ConversionError(value, L"Color");
        // This must come before the packing: a NaN would pass both comparisons in `byte`, and
        // converting it to an integer is undefined. The fourth component is checked too, though
        // three are stored.
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(value.Component(i)))
                NotFiniteProperty(name, value);
        // Rounds first and then clamps to a byte: 127.5 gives 128, -3 gives 0 and 300 gives 255.
        auto byte = [&](int i) {
            double c = std::round(value.Component(i));
            return static_cast<DWORD>(c < 0 ? 0 : (c > 255 ? 255 : c));
        };
        n->SetWireColor(byte(0) | (byte(1) << 8) | (byte(2) << 16));
    } else if (is(L"isselected"sv)) {
        if (value.ToBool())
            GetCOREInterface()->SelectNode(n, 0);
        else
            GetCOREInterface()->DeSelectNode(n);
    } else if (is(L"ishidden"sv)) {
        n->Hide(value.ToBool() ? TRUE : FALSE);
    } else if (is(L"isfrozen"sv)) {
        n->Freeze(value.ToBool() ? TRUE : FALSE);
    } else if (is(L"boneenable"sv)) {
        // Bone behaviour: the node takes part in bone chains (a stretch constraint's ResetLength moves its child).
        n->SetBoneNodeOnOff(value.ToBool() ? TRUE : FALSE, t);
    } else if (is(L"handle"sv) || is(L"children"sv) || is(L"baseobject"sv) || is(L"modifiers"sv)) {
        // Refused here by name. Without this branch the generic steps below could set a parameter
        // of the same name on the base object, although reading the name answers the node's own
        // property.
        throw RuntimeError(L"Cannot assign to read-only property: " + name);
    } else if (SetGenericProperty(engine, n, name, value)) {
    } else if (SetGenericProperty(engine, BaseObjectOf(n), name, value)) {
    } else {
        return SetGenericProperty(engine, n->GetTMController(), name, value);
    }
    return true;
}

bool NodeObject::CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out)
{
    INode* n = node();
    if (!n)
        return false;
    // The || stops at the first object that has the function, so at most one function runs. The
    // order is node, base object, transform controller.
    return CallGenericMethod(engine, n, name, args, out) ||
           CallGenericMethod(engine, BaseObjectOf(n), name, args, out) ||
           CallGenericMethod(engine, n->GetTMController(), name, args, out);
}

bool NodeObject::GetTrack(Engine&, const std::wstring& name, Value& out)
{
    INode* n = node();
    // The node's own tracks, then parameters in the order GetProperty finds them.
    return n && (TrackOfNode(n, name, out) || GetParamTrack(n, name, out) || GetParamTrack(BaseObjectOf(n), name, out) ||
                 GetParamTrack(n->GetTMController(), name, out));
}

// ---------------------------------------------------------------- SubAnimObject
Animatable* SubAnimObject::sub() const
{
    // The index is resolved again on each use, because tracks can come and go while a script holds
    // the value. An index that no longer exists gives null, and after a removal the same index can
    // name another track.
    Animatable* o = owner();
    if (!o || index_ < 0 || index_ >= ScriptNumSubs(o))
        return nullptr;
    return ScriptSubAnim(o, index_);
}

std::wstring SubAnimObject::PrintForm() const
{
    Animatable* o = owner();
    if (!o)
        return L"<Deleted SubAnim>";
    return L"SubAnim:" + QuoteName(ScriptSubAnimName(o, index_));
}

bool SubAnimObject::IsDeleted() const
{
    Animatable* o = owner();
    // The owner decides: the value counts as deleted with its owner. An owner that is a node must
    // also still be in the scene, as for NodeObject.
    if (!o || IsDeletedAnim(o))
        return true;
    if (auto* n = dynamic_cast<INode*>(o))
        return !n->IsInScene();
    return false;
}

bool SubAnimObject::GetProperty(Engine& engine, const std::wstring& name, Value& out)
{
    Animatable* o = owner();
    if (!o)
        return false;
    auto is = [&name](std::wstring_view w) { return IsName(name, w); };
    if (is(L"value"sv)) {
        // An index that has fallen off the end is reported as an error here, since answering false
        // would look like an unknown property.
        if (index_ >= ScriptNumSubs(o))
            throw RuntimeError(L"Sub-animatable no longer exists: ", Value::Object(shared_from_this()));
        out = SubAnimValue(engine, o, index_);
    } else if (is(L"controller"sv) || is(L"track"sv)) {
        // A sub-animatable that is not a controller makes the cast null, and FromAnimatable turns
        // that into undefined.
        out = FromAnimatable(dynamic_cast<Control*>(sub()));
    } else if (is(L"isanimated"sv)) {
        Animatable* s = sub();
        out = Value::Bool(s && s->IsAnimated());
    } else if (is(L"object"sv)) {
        out = FromAnimatable(sub());
    } else if (is(L"keys"sv)) {
        Animatable* s = sub();
        out = s ? KeysOf(s) : Value::Array();
    } else if (is(L"name"sv)) {
        out = Value::String(ScriptSubAnimName(o, index_));
    } else if (is(L"parent"sv)) {
        out = FromAnimatable(o);
    } else if (is(L"index"sv)) {
        // Stored 0-based and shown 1-based, so this number can be used directly as an index on the
        // owner.
        out = Value::Integer(index_ + 1);
    } else if (is(L"numsubs"sv)) {
        out = Value::Integer(ScriptNumSubs(sub()));
    } else {
        // Other names are looked up on the sub-animatable itself. With nothing beneath, sub() is
        // null and the answer is false.
        return GetGenericProperty(engine, sub(), name, out);
    }
    return true;
}

bool SubAnimObject::SetProperty(Engine& engine, const std::wstring& name, const Value& value)
{
    Animatable* o = owner();
    if (!o)
        return false;
    auto is = [&name](std::wstring_view w) { return IsName(name, w); };
    if (is(L"value"sv)) {
        if (index_ >= ScriptNumSubs(o))
            throw RuntimeError(L"Sub-animatable no longer exists: ", Value::Object(shared_from_this()));
        SetSubAnimValue(engine, o, index_, value);
        return true;
    }
    if (is(L"controller"sv)) {
        auto* c = dynamic_cast<Control*>(ToAnimatable(value));
        // Custom attributes (the sub-animatables after the owner's own) are no controller slots.
        if (!c || index_ >= o->NumSubs() || !o->CanAssignController(index_))
            throw RuntimeError(L"Cannot assign this controller to " + PrintForm() + L": ", value);
        // A full list or a nesting too deep is refused by its limit, which the message names.
        if (c != sub())
            if (const std::wstring why = OrvaneSDK::TrackLimitRefusal(o, index_, c); !why.empty())
                throw RuntimeError(L"Cannot assign this controller to " + PrintForm() + L": " + why);
        // The new controller takes over the track it replaces, whoever owns the track.
        OrvaneSDK::HandOverScope handOver(c, dynamic_cast<Control*>(sub()));
        // The hand-over scope has to be open during the assignment and must have asked for the old
        // controller before it, because afterwards sub() answers the new one.
        if (!o->AssignController(c, index_))
            throw RuntimeError(L"Cannot assign this controller to " + PrintForm() + L": ", value);
        return true;
    }
    return SetGenericProperty(engine, sub(), name, value);
}

bool SubAnimObject::CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out)
{
    return CallGenericMethod(engine, sub(), name, args, out);
}

bool SubAnimObject::GetTrack(Engine&, const std::wstring& name, Value& out) { return GetParamTrack(sub(), name, out); }

bool SubAnimObject::GetIndex(Engine& engine, const Value& index, Value& out)
{
    Animatable* s = sub();
    if (!s)
        return false;
    out = FromSubAnim(s, SubIndexOf(s, index));
    return true;
}

// Same owner and same index make two values equal, whatever controller is there at the time.
// Values whose owner is gone are not equal to anything.
bool SubAnimObject::Equals(const ScriptObject& other) const
{
    auto* o = dynamic_cast<const SubAnimObject*>(&other);
    return o && o->owner() == owner() && o->index_ == index_ && owner() != nullptr;
}

// Lets a sub-animatable stand in for its plain value. A number converts to Float or Integer
// whichever kind it is stored as; any other value converts just to its own class.
bool SubAnimObject::ConvertTo(Engine& engine, const std::wstring& className, Value& out)
{
    Animatable* o = owner();
    if (!o || index_ >= ScriptNumSubs(o))
        return false;
    Value v = SubAnimValue(engine, o, index_);
    // An object means that SubAnimValue gave no plain value, so there is nothing to convert.
    if (v.IsObject())
        return false;
    if (EqualNoCase(className, L"Float") && v.IsNumber()) {
        out = Value::Float(v.ToDouble());
        return true;
    }
    if (EqualNoCase(className, L"Integer") && v.IsNumber()) {
        out = Value::Integer(v.ToInt64());
        return true;
    }
    if (EqualNoCase(className, v.ClassName())) {
        out = v;
        return true;
    }
    return false;
}

std::wstring SubAnimObject::ScriptPath() const { return SubAnimScriptPath(owner(), index_); }

// ---------------------------------------------------------------- InterfaceObject
std::wstring InterfaceObject::PrintForm() const
{
    FPInterface* f = fpi();
    if (!f)
        return L"<Interface of a deleted object>";
    return L"<Interface:" + std::wstring(f->GetDesc()->internal_name) + L">";
}

// `hasOwner_` records whether there was an owner at the start. Later a null owner_ means that the
// owner has gone, whereas an interface made without one, such as a core interface, must not count
// as deleted for that reason.
InterfaceObject::InterfaceObject(FPInterface* fpi, Animatable* owner, INode* node)
    : fpi_(fpi), owner_(owner), hasOwner_(owner != nullptr), node_(node)
{
}

// node_ is set from an INode in the constructor and nowhere else in this class's code here, so
// casting back down holds.
INode* InterfaceObject::viaNode() const { return static_cast<INode*>(node_.get()); }

bool InterfaceObject::IsDeleted() const
{
    if (hasOwner_ && IsDeletedAnim(owner_.get()))
        return true;
    INode* n = viaNode();
    return n ? (n->TestAFlag(A_IS_DELETED) || !n->IsInScene()) : false;
}

// Properties win over functions, and both over the built-in `name`, so an interface that defines
// its own `name` property answers with that.
bool InterfaceObject::GetProperty(Engine& engine, const std::wstring& name, Value& out)
{
    FPInterface* f = fpi();
    if (!f)
        return false;
    FPInterfaceDesc* d = f->GetDesc();
    if (const FPPropDef* p = d->FindProperty(name)) {
        out = GetFPProperty(engine, f, *p);
        return true;
    }
    if (const FPFunctionDef* fn = d->FindFunction(name)) {
        out = BoundMethod(f, owner_.get(), viaNode(), *fn);
        return true;
    }
    if (EqualNoCase(name, L"name")) {
        out = Value::Name(d->internal_name);
        return true;
    }
    return false;
}

bool InterfaceObject::SetProperty(Engine& engine, const std::wstring& name, const Value& value)
{
    FPInterface* f = fpi();
    if (!f)
        return false;
    if (const FPPropDef* p = f->GetDesc()->FindProperty(name)) {
        SetFPProperty(engine, f, *p, value);
        return true;
    }
    return false;
}

bool InterfaceObject::CallMethod(Engine& engine, const std::wstring& name, Args& args, Value& out)
{
    FPInterface* f = fpi();
    if (!f)
        return false;
    if (const FPFunctionDef* fn = f->GetDesc()->FindFunction(name)) {
        out = CallFunction(engine, f, *fn, args);
        return true;
    }
    return false;
}

// Just the interface pointer counts. The same interface reached through a node and through its
// object compares equal.
bool InterfaceObject::Equals(const ScriptObject& other) const
{
    auto* o = dynamic_cast<const InterfaceObject*>(&other);
    return o && o->fpi_ == fpi_;
}

// ---------------------------------------------------------------- ParamTabObject
IParamBlock2* ParamTabObject::block() const { return static_cast<IParamBlock2*>(block_.get()); }

bool ParamTabObject::IsDeleted() const { return block() == nullptr; }

std::wstring ParamTabObject::PrintForm() const
{
    std::vector<Value> items;
    // Printing is const while Items is not, hence the cast; Items just reads the block. If the
    // block is gone nothing is added and the result is "#()". Three elements print as #(1, 2, 3).
    const_cast<ParamTabObject*>(this)->Items(Engine::Current(), items);
    std::wstring s = L"#(";
    for (size_t i = 0; i < items.size(); ++i)
        s += (i ? L", " : L"") + items[i].PrintForm();
    return s + L")";
}

bool ParamTabObject::GetProperty(Engine& engine, const std::wstring& name, Value& out)
{
    IParamBlock2* pb = block();
    if (!pb || !EqualNoCase(name, L"count"))
        return false;
    out = Value::Integer(pb->Count(id_));
    return true;
}

bool ParamTabObject::SetProperty(Engine& engine, const std::wstring& name, const Value& value)
{
    IParamBlock2* pb = block();
    if (!pb || !EqualNoCase(name, L"count"))
        return false;
    // The limits are checked in 64 bits, so the casts to int below cannot cut off a larger count.
    if (!value.IsNumber() || value.ToInt64() < 0 || value.ToInt64() > 1'000'000)
        throw RuntimeError(L"Tab count must be 0 to 1000000, got: ", value);
    CheckTabCount(pb, pb->GetParamDef(id_), static_cast<int>(value.ToInt64()));
    if (!pb->SetCount(id_, static_cast<int>(value.ToInt64())))
        throw RuntimeError(L"The size of this parameter cannot be changed: ", value);
    return true;
}

bool ParamTabObject::GetIndex(Engine& engine, const Value& index, Value& out)
{
    IParamBlock2* pb = block();
    if (!pb)
        return false;
    if (!index.IsNumber())
        throw ConversionError(index, L"Integer");
    std::int64_t i = index.ToInt64();
    if (i < 1)
        throw RuntimeError(L"Array index must be >= 1, got: ", index);
    // Reading past the end gives undefined and not an error, as opposed to an index below 1. In a
    // tab of 3, index 4 is undefined and index 0 throws.
    if (i > pb->Count(id_)) {
        out = Value::Undefined();
        return true;
    }
    out = GetParamValue(engine, pb, pb->GetParamDef(id_), static_cast<int>(i - 1));
    return true;
}

bool ParamTabObject::SetIndex(Engine& engine, const Value& index, const Value& value)
{
    IParamBlock2* pb = block();
    if (!pb)
        return false;
    if (!index.IsNumber())
        throw ConversionError(index, L"Integer");
    std::int64_t i = index.ToInt64();
    // Because a write past the end makes the tab grow, this upper limit also bounds how far one
    // assignment can extend it. It is the same limit as for setting `count`.
    if (i < 1 || i > 1'000'000)
        throw RuntimeError(L"Array index must be 1 to 1000000, got: ", index);
    const ParamDef& def = pb->GetParamDef(id_);
    if (i > pb->Count(id_)) {
        // Writing past the end extends the tab, as with arrays; the value is checked first.
        PB2Value pv = ParamValueOf(def, value);
        if (!pb->Validate(id_, pv, static_cast<int>(i - 1)))
            Refused(pb, def, static_cast<int>(i - 1), pv, value);
        // The tab grows just far enough: writing index 6 of a tab with 3 elements sets the count
        // to 6, and elements 4 and 5 keep what SetCount gave them.
        CheckTabCount(pb, def, static_cast<int>(i));
        if (!pb->SetCount(id_, static_cast<int>(i)))
            throw RuntimeError(L"The size of this parameter cannot be changed: ", index);
    }
    SetParamValue(engine, pb, def, static_cast<int>(i - 1), value);
    return true;
}

// Appends to `out` without clearing it, so callers pass an empty vector when they want the tab
// alone.
bool ParamTabObject::Items(Engine& engine, std::vector<Value>& out)
{
    IParamBlock2* pb = block();
    if (!pb)
        return false;
    const ParamDef& def = pb->GetParamDef(id_);
    for (int i = 0; i < pb->Count(id_); ++i)
        out.push_back(GetParamValue(engine, pb, def, i));
    return true;
}

bool ParamTabObject::ConvertTo(Engine& engine, const std::wstring& className, Value& out)
{
    if (!EqualNoCase(className, L"Array"))
        return false;
    std::vector<Value> items;
    if (!Items(engine, items))
        return false;
    // The array is a copy of the elements; changing it afterwards does not change the parameter.
    out = Value::Array(std::move(items));
    return true;
}

}  // namespace Impl

// ---------------------------------------------------------------- public values
Value FromAnimatable(Animatable* anim)
{
    if (!anim)
        return Value::Undefined();
    // Nodes have to go through FromNode: IsNodeValue and ToNode recognise NodeObject, so a node
    // wrapped as a plain AnimObject would not count as a node.
    if (auto* n = dynamic_cast<INode*>(anim))
        return FromNode(n);
    return Value::Object(std::make_shared<AnimObject>(anim));
}

namespace {

// A statement that makes more node values than this (a scene far larger than any rig) starts over, so that an
// engine whose host never ends statements cannot grow the table without bound.
constexpr size_t kMaxNodeValues = 1u << 16;

// Never destroyed: at exit the nodes it may still name can be gone, and nothing must touch them then.
std::unordered_map<INode*, std::shared_ptr<NodeObject>>& NodeValues()
{
    static auto* values = new std::unordered_map<INode*, std::shared_ptr<NodeObject>>();
    return *values;
}

// The last array SceneNodes made while node values are shared, with the objects it was made of (held here too, so
// that an item of the array is one of them exactly when it points at the same object) and the hierarchy stamp of
// the walk it was made from.
struct NodeArrayMemo {
    std::shared_ptr<ArrayData> items;
    std::vector<std::shared_ptr<ScriptObject>> objects;
    unsigned long long stamp = 0;
};

NodeArrayMemo& LastNodeArray()
{
    static auto* memo = new NodeArrayMemo();
    return *memo;
}

// Counts the drops of the node values, so that an array made across one is not kept.
unsigned g_nodeValueDrops = 0;

// Sharing needs someone to drop the values. The bridge's host does so at the end of a statement
// through DropNodeValues, and EndsStatements is true for that host type alone.
bool SharesNodeValues(Engine& engine) { return engine.Running() && EndsStatements(engine); }

// Whether the memo's array is what SceneNodes would make now: the hierarchy is as it was when it was made, nothing
// else holds it (a script that kept it may still change it, and a second `objects` must not be the first one), and
// item by item it still holds the objects it was made of. While the stamp stands, every node of the walk is still in
// the scene (leaving it moves the stamp), so each object still names its node.
bool MemoMatches(const NodeArrayMemo& memo, unsigned long long stamp)
{
    // A use count of 1 means that the memo is the sole holder. While a script still has the array
    // the count is at least 2, and a new array is made.
    if (!memo.items || memo.items.use_count() != 1 || memo.stamp != stamp)
        return false;
    const ArrayData& items = *memo.items;
    const size_t count = memo.objects.size();
    if (items.size() != count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (items[i].ObjectPtr() != memo.objects[i].get())
            return false;
    }
    return true;
}

// The scene's nodes below the root, depth first, walked again only when the hierarchy changed since the last walk.
// Never destroyed, as the node values.
const INodeTab& AllNodes()
{
    static auto* all = new INodeTab();
    static unsigned long long walked = 0;
    static bool any = false;
    // The stamp is taken before the walk and stored after it, so a change during the walk leaves
    // the table marked with the older stamp and the next call walks again. `any` covers the first
    // call, whatever the stamp is then.
    const unsigned long long stamp = INode::HierarchyStamp();
    if (!any || walked != stamp) {
        all->ZeroCount();
        GetCOREInterface()->GetAllNodes(*all, false);
        walked = stamp;
        any = true;
    }
    return *all;
}

}  // namespace

void Impl::DropNodeValues()
{
    // Tells a SceneNodes call in progress that the objects it collected are no longer the shared
    // ones, so it must not keep its array.
    ++g_nodeValueDrops;
    // Swapped out first: releasing a value may run code that makes node values again.
    std::unordered_map<INode*, std::shared_ptr<NodeObject>> dropped;
    dropped.swap(NodeValues());
    NodeArrayMemo droppedArray;
    std::swap(droppedArray, LastNodeArray());
}

void Impl::DropValuesOfRemovedNodes(INode* node)
{
    // Released after the table is changed: releasing a value may run code that makes node values again.
    std::vector<std::shared_ptr<NodeObject>> released;
    auto& values = NodeValues();
    if (node) {
        auto it = values.find(node);
        if (it == values.end())
            return;
        released.push_back(std::move(it->second));
        values.erase(it);
    } else {
        for (auto it = values.begin(); it != values.end();) {
            INode* n = it->first;
            // The object is asked first. If it no longer names this node the && stops there, and
            // the stored pointer, which may be dangling by then, is not dereferenced.
            if (it->second->node() == n && n->IsInScene()) {
                ++it;
                continue;
            }
            released.push_back(std::move(it->second));
            it = values.erase(it);
        }
    }
    // The array of the scene's nodes holds the same objects; the hierarchy moved, so it would not be handed out
    // again anyway.
    NodeArrayMemo droppedArray;
    std::swap(droppedArray, LastNodeArray());
}

Value Impl::SceneNodes()
{
    const unsigned long long stamp = INode::HierarchyStamp();
    if (!SharesNodeValues(Engine::Current())) {
        const INodeTab& nodes = AllNodes();
        ArrayData items;
        items.reserve(static_cast<size_t>(nodes.Count()));
        for (INode* n : nodes)
            items.push_back(FromNode(n));
        return Value::Array(std::move(items));
    }
    // Hands out the same array as last time without making a single value, which is what keeps
    // repeated reads of a large scene cheap.
    if (MemoMatches(LastNodeArray(), stamp))
        return Value::Array(LastNodeArray().items);
    const INodeTab& nodes = AllNodes();
    // Noted before the loop, because FromNode can empty the node table when it is full, and
    // releasing values can run other code.
    const unsigned drops = g_nodeValueDrops;
    NodeArrayMemo made;
    made.stamp = stamp;
    made.items = std::make_shared<ArrayData>();
    made.items->reserve(static_cast<size_t>(nodes.Count()));
    made.objects.reserve(static_cast<size_t>(nodes.Count()));
    bool allNodes = true;
    for (INode* n : nodes) {
        Value v = FromNode(n);
        // The object list runs parallel to the items. An item that is not an object would break
        // that pairing, so such an array is still returned but not remembered.
        if (v.IsObject())
            made.objects.push_back(v.AsObject());
        else
            allNodes = false;
        made.items->push_back(std::move(v));
    }
    Value result = Value::Array(made.items);
    // The array is kept just if its items are all objects, no drop happened and the hierarchy
    // stood still while it was made. `result` already holds the array, so the swap does not affect
    // what is returned.
    if (allNodes && drops == g_nodeValueDrops && stamp == INode::HierarchyStamp())
        std::swap(made, LastNodeArray());
    return result;
}

Value FromNode(INode* node)
{
    if (!node || node->IsRootNode())
        return Value::Undefined();
    // Outside a run, or under a host that does not end statements, nothing would drop a shared value.
    Engine& engine = Engine::Current();
    if (!SharesNodeValues(engine))
        return Value::Object(std::make_shared<NodeObject>(node));
    auto& values = NodeValues();
    auto it = values.find(node);
    // The address alone is not enough: a new node can be given the address of one that is gone, so
    // the stored object must still name this node.
    if (it != values.end() && it->second->node() == node)
        return Value::Object(it->second);
    auto obj = std::make_shared<NodeObject>(node);
    // At 65536 entries the whole table is dropped and starts again with this node. Values that
    // scripts hold stay valid through their own shared pointers, and a second object for the same
    // node still compares equal through AnimObject::Equals.
    if (values.size() >= kMaxNodeValues)
        Impl::DropNodeValues();
    NodeValues()[node] = obj;
    return Value::Object(std::move(obj));
}

// Just a negative index or a missing owner gives undefined. The upper end is left to
// SubAnimObject, which checks it on use since the number of tracks can change.
Value FromSubAnim(Animatable* owner, int index)
{
    if (!owner || index < 0)
        return Value::Undefined();
    return Value::Object(std::make_shared<SubAnimObject>(owner, index));
}

Value FromInterface(FPInterface* fpi, Animatable* owner)
{
    if (!fpi || !fpi->GetDesc())
        return Value::Undefined();
    return Value::Object(std::make_shared<InterfaceObject>(fpi, owner));
}

// Resolves a sub-animatable to what lies beneath it, so callers can take either form. Deleted
// objects, interfaces and tab parameters give null.
Animatable* ToAnimatable(const Value& v)
{
    if (!v.IsObject() || v.AsObject()->IsDeleted())
        return nullptr;
    if (auto* a = dynamic_cast<AnimObject*>(v.AsObject().get()))
        return a->anim();
    if (auto* s = dynamic_cast<SubAnimObject*>(v.AsObject().get()))
        return s->sub();
    return nullptr;
}

// A deleted node answers null although IsNodeValue is still true for it; callers use the pair to
// choose between a deleted-object error and a wrong-type error.
INode* ToNode(const Value& v)
{
    if (!v.IsObject())
        return nullptr;
    auto* n = dynamic_cast<NodeObject*>(v.AsObject().get());
    return n && !n->IsDeleted() ? n->node() : nullptr;
}

bool IsNodeValue(const Value& v) { return v.IsObject() && dynamic_cast<NodeObject*>(v.AsObject().get()) != nullptr; }

// The outputs are written just when the answer is true. A deleted owner is reported through
// `deleted` and does not make the call fail, so the caller must look at the flag before using
// `owner`.
bool ToSubAnim(const Value& v, Animatable*& owner, int& index, bool& deleted)
{
    auto* s = v.IsObject() ? dynamic_cast<SubAnimObject*>(v.AsObject().get()) : nullptr;
    if (!s)
        return false;
    owner = s->owner();
    index = s->index();
    deleted = s->IsDeleted();
    return true;
}

FPInterface* ToInterface(const Value& v)
{
    if (!v.IsObject())
        return nullptr;
    auto* i = dynamic_cast<InterfaceObject*>(v.AsObject().get());
    return i ? i->fpi() : nullptr;
}

}  // namespace OrvaneSDK::ScriptBridge
