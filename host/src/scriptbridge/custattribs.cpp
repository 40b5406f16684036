// Custom attributes and property lists for scripts:
//   custAttributes.count obj [baseObject:true]   the number of custom attributes on obj (for a node: on its base
//                                                object, or on the node itself with baseObject:false)
//   custAttributes.get obj i [baseObject:true]   attribute i (1-based) itself; undefined past the last one
//   getPropNames obj                             the names of obj's block parameters, then those of its custom
//                                                attributes (a node answers for its base object), as #names
// The parameters of an attribute are properties of what it sits on and the attribute is a sub-animatable of it
// (objects.cpp); these give the attribute itself and the names a script can use.
#include "bridge_internal.h"

#include <orvane/custattrib.h>
#include <orvane/node.h>
#include <orvane/textshape.h>

namespace OrvaneSDK::ScriptBridge {

using namespace Impl;

namespace {

// The animatable whose attributes a call means: obj itself, or a node's base object unless baseObject:false.
Animatable* Holder(const Value& v, Args& args, const std::wstring& fn)
{
    if (v.IsObject() && v.AsObject()->IsDeleted())
        throw DeletedObjectError(v);
    Animatable* a = ToAnimatable(v);
    if (!a)
        throw RuntimeError(fn + L" needs a scene object, got: ", v);
    const Value* base = args.Keyword(L"baseObject");
    if (auto* n = dynamic_cast<INode*>(a); n && (!base || base->IsUnsupplied() || base->ToBool()))
        return BaseObjectOf(n);
    return a;
}

int CountOf(Animatable* a)
{
    ICustAttribContainer* cc = a ? a->GetCustAttribContainer() : nullptr;
    return cc ? cc->GetNumCustAttribs() : 0;
}

// The global custAttributes: its functions are methods (custAttributes.count obj).
class CustAttributesObject : public ScriptObject {
public:
    std::wstring ClassName() const override { return L"custAttributes"; }
    std::wstring PrintForm() const override { return L"custAttributes"; }
    bool CallMethod(Engine&, const std::wstring& name, Args& args, Value& out) override
    {
        if (EqualNoCase(name, L"count")) {
            args.CheckCount(L"custAttributes.count", 1);
            out = Value::Integer(CountOf(Holder(args[0], args, L"custAttributes.count")));
            return true;
        }
        if (EqualNoCase(name, L"get")) {
            args.CheckCount(L"custAttributes.get", 2);
            Animatable* a = Holder(args[0], args, L"custAttributes.get");
            if (!args[1].IsNumber())
                throw ConversionError(args[1], L"Integer");
            const std::int64_t i = args[1].ToInt64();
            if (i < 1)
                throw RuntimeError(L"custAttributes.get: index must be >= 1, got: ", args[1]);
            out = i <= CountOf(a) ? FromAnimatable(CustAttribOf(a, static_cast<int>(i - 1))) : Value::Undefined();
            return true;
        }
        return false;
    }
};

void AddBlockParamNames(Animatable* a, ArrayData& out)
{
    for (int b = 0; b < a->NumParamBlocks(); ++b) {
        IParamBlock2* pb = a->GetParamBlock(b);
        ParamBlockDesc2* d = pb ? pb->GetDesc() : nullptr;
        for (int k = 0; d && k < d->Count(); ++k) {
            const ParamDef& def = d->GetParamDef(d->IndextoID(k));
            if (!def.int_name.empty())
                out.push_back(Value::Name(def.int_name));
        }
    }
}

void RegisterCustAttribPrimitives()
{
    RegisterGlobal(L"custAttributes", Value::Object(std::make_shared<CustAttributesObject>()));
    RegisterPrimitive(L"getPropNames", [](Engine&, Args& a) {
        a.CheckCount(L"getPropNames", 1);
        if (a[0].IsObject() && a[0].AsObject()->IsDeleted())
            throw DeletedObjectError(a[0]);
        Animatable* anim = ToAnimatable(a[0]);
        if (!anim)
            throw RuntimeError(L"getPropNames needs a scene object, got: ", a[0]);
        if (auto* n = dynamic_cast<INode*>(anim))
            anim = BaseObjectOf(n);
        ArrayData names;
        if (!anim)
            return Value::Array(std::move(names));
        if (anim->GetInterface(I_TEXTOBJECT))
            names.push_back(Value::Name(L"text"));
        AddBlockParamNames(anim, names);
        for (int i = 0; i < CountOf(anim); ++i)
            if (CustAttrib* ca = CustAttribOf(anim, i))
                AddBlockParamNames(ca, names);
        return Value::Array(std::move(names));
    });
}

struct CustAttribPrimitives {
    CustAttribPrimitives() { RegisterCustAttribPrimitives(); }
};

CustAttribPrimitives registerAtLoad;

}  // namespace

}  // namespace OrvaneSDK::ScriptBridge
