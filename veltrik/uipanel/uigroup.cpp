// The UIGroup class: descriptor and parameter block (the common parameters only).
#include "uipanel/uidecorcontrols.h"

#include "registry.h"

namespace {

class UIGroupClassDesc : public Veltrik::RegistryClassDesc {
public:
    UIGroupClassDesc() : RegistryClassDesc(17) {}
    Animatable* Create(BOOL loading) override { return new UIGroup(loading); }
};

}  // namespace

ClassDesc2* GetUIGroupDesc()
{
    static UIGroupClassDesc desc;
    return &desc;
}

ClassDesc2* UIGroup::Desc() { return GetUIGroupDesc(); }

namespace {

ParamBlockDesc2 pb(UIControlBlock(GetUIGroupDesc(), L"Group", Point2(100.0f, 100.0f), Color(0.0f, 0.0f, 0.0f)));

}  // namespace
