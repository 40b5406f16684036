// The attribute holder: an empty modifier whose only use is to carry custom attributes on a node's stack.
#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/stdobjects.h>

namespace {

class AttribHolderClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL) override { return new AttribHolderModifier(); }
    const MCHAR* ClassName() override { return L"Attribute Holder"; }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return ATTRIB_HOLDER_CLASS_ID; }
    const MCHAR* Category() override { return L"Standard"; }
    const MCHAR* InternalName() override { return L"EmptyModifier"; }
};

ClassDesc* GetAttribHolderDescBase() { return GetAttribHolderDesc(); }
OrvaneSDK::HostClassRegistration gRegisterAttribHolder(&GetAttribHolderDescBase);

}  // namespace

ClassDesc2* GetAttribHolderDesc()
{
    static AttribHolderClassDesc desc;
    return &desc;
}

RefTargetHandle AttribHolderModifier::Clone(RemapDir& remap)
{
    auto* m = new AttribHolderModifier();
    // The name and switches go with the copy; BaseClone brings the custom attributes.
    if (GetName() != WStr(GetObjectName()))
        m->SetName(GetName());
    if (!IsEnabled())
        m->DisableMod();
    if (!IsEnabledInViews())
        m->DisableModInViews();
    if (!IsEnabledInRender())
        m->DisableModInRender();
    BaseClone(this, m, remap);
    return m;
}
