// The UISlider class: descriptor and parameter block (the class itself is in uivaluecontrols.h).
#include "uipanel/uivaluecontrols.h"

#include "registry.h"

namespace {

// Creates sliders on request: the loading flag goes straight to the UISlider constructor, and each
// call allocates a new object.
class UISliderClassDesc : public Veltrik::RegistryClassDesc {
public:
    UISliderClassDesc() : RegistryClassDesc(23) {}
    Animatable* Create(BOOL loading) override { return new UISlider(loading); }
};

}  // namespace

ClassDesc2* GetUISliderDesc()
{
    // Built on the first call, so it is ready even when sliderPB asks for it during static
    // initialization, and every caller gets the same object.
    static UISliderClassDesc desc;
    return &desc;
}

ClassDesc2* UISlider::Desc() { return GetUISliderDesc(); }

namespace {

// By default the value 0 sits at the lower end of the range 0 to 1. Only joystick_radius goes
// through the geometry accessor; has_key is transient and read-only, with its own accessor.
ParamBlockDesc2 sliderPB(
    UIControlBlock(GetUISliderDesc(), L"Slider", Point2(100.0f, 20.0f), Color(0.78f, 0.78f, 0.78f))
        .Param(uic_type, L"type", TYPE_INDEX, 0, 266).Default(0)
        .Param(uic_value, L"value", TYPE_FLOAT, P_ANIMATABLE, 267).Default(0.0f)
        .Param(uic_value_min, L"value_min", TYPE_FLOAT, 0, 268).Default(0.0f)
        .Param(uic_value_max, L"value_max", TYPE_FLOAT, 0, 269).Default(1.0f)
        .Param(uic_joystick_radius, L"joystick_radius", TYPE_FLOAT, 0, 281).Default(6.0f)
            .Accessor(GetControlGeometryAccessor())
        .Param(uic_display_label, L"display_label", TYPE_BOOL, 0, 603).Default(true)
        .Param(uic_display_value, L"display_value", TYPE_BOOL, 0, 278).Default(false)
        .Param(uic_default, L"default", TYPE_FLOAT, 0, 298).Default(0.0f)
        .Param(uic_has_key, L"", TYPE_BOOL, P_TRANSIENT | P_READ_ONLY, 0).Accessor(GetParamHasKeyAccessor()));

}  // namespace
