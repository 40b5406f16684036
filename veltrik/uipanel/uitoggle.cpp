// The UIToggle class: descriptor and parameter block (the class itself is in uivaluecontrols.h).
#include "uipanel/uivaluecontrols.h"

#include "registry.h"

namespace {

class UIToggleClassDesc : public Veltrik::RegistryClassDesc {
public:
    // The number 21 matches the zero-based position of GetUIToggleDesc in the kGetters table of
    // veltrik.cpp.
    UIToggleClassDesc() : RegistryClassDesc(21) {}
    Animatable* Create(BOOL loading) override { return new UIToggle(loading); }
};

}  // namespace

ClassDesc2* GetUIToggleDesc()
{
    // Built on the first call, so togglePB below can ask for the descriptor during static
    // initialisation and get a constructed object.
    static UIToggleClassDesc desc;
    return &desc;
}

ClassDesc2* UIToggle::Desc() { return GetUIToggleDesc(); }

namespace {

// The state is animatable, unlike the one in the UIVisibility block.
ParamBlockDesc2 togglePB(
    UIControlBlock(GetUIToggleDesc(), L"Toggle", Point2(80.0f, 30.0f), Color(0.392f, 0.392f, 0.392f))
        .Param(uic_state, L"state", TYPE_BOOL, P_ANIMATABLE, 264).Default(false)
        .Param(uic_has_key, L"", TYPE_BOOL, P_TRANSIENT | P_READ_ONLY, 0).Accessor(GetParamHasKeyAccessor()));

}  // namespace
