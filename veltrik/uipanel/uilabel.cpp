// The UILabel class: descriptor and parameter block (the common parameters only).
#include "uipanel/uidecorcontrols.h"

#include "registry.h"

namespace {

class UILabelClassDesc : public Veltrik::RegistryClassDesc {
public:
    UILabelClassDesc() : RegistryClassDesc(56) {}
    Animatable* Create(BOOL loading) override { return new UILabel(loading); }
};

}  // namespace

ClassDesc2* GetUILabelDesc()
{
    static UILabelClassDesc desc;
    return &desc;
}

ClassDesc2* UILabel::Desc() { return GetUILabelDesc(); }

namespace {

ParamBlockDesc2 pb(UIControlBlock(GetUILabelDesc(), L"Label", Point2(100.0f, 30.0f), Color(0.0f, 0.0f, 0.0f)));

}  // namespace
