// The UI2DSlider class: descriptor and parameter block (the class itself is in uivaluecontrols.h).
#include "uipanel/uivaluecontrols.h"

#include "registry.h"

namespace {

class UI2DSliderClassDesc : public Veltrik::RegistryClassDesc {
public:
    UI2DSliderClassDesc() : RegistryClassDesc(24) {}
    Animatable* Create(BOOL loading) override { return new UI2DSlider(loading); }
};

}  // namespace

ClassDesc2* GetUI2DSliderDesc()
{
    // Built on the first call, so the parameter block below gets a finished descriptor during
    // static initialisation, whatever the order in which files are initialised.
    static UI2DSliderClassDesc desc;
    return &desc;
}

ClassDesc2* UI2DSlider::Desc() { return GetUI2DSliderDesc(); }

namespace {

// Default and Accessor apply to the Param before them. The two values are animatable while their
// limits are not; the limits default to -1 and 1, so the default position 0, 0 is the middle of
// both ranges. The x_default and y_default entries are stored apart from the values and start out
// equal to them. The last entry is transient and read-only, with an accessor behind it.
ParamBlockDesc2 slider2DPB(
    UIControlBlock(GetUI2DSliderDesc(), L"2D Slider", Point2(100.0f, 100.0f), Color(0.78f, 0.78f, 0.78f))
        .Param(uic_x_value, L"x_value", TYPE_FLOAT, P_ANIMATABLE, 271).Default(0.0f)
        .Param(uic_y_value, L"y_value", TYPE_FLOAT, P_ANIMATABLE, 272).Default(0.0f)
        .Param(uic_x_value_min, L"x_value_min", TYPE_FLOAT, 0, 273).Default(-1.0f)
        .Param(uic_x_value_max, L"x_value_max", TYPE_FLOAT, 0, 274).Default(1.0f)
        .Param(uic_y_value_min, L"y_value_min", TYPE_FLOAT, 0, 275).Default(-1.0f)
        .Param(uic_y_value_max, L"y_value_max", TYPE_FLOAT, 0, 276).Default(1.0f)
        .Param(uic_joystick_radius, L"joystick_radius", TYPE_FLOAT, 0, 281).Default(6.0f)
            .Accessor(GetControlGeometryAccessor())
        .Param(uic_display_label, L"display_label", TYPE_BOOL, 0, 603).Default(true)
        .Param(uic_display_value, L"display_value", TYPE_BOOL, 0, 278).Default(false)
        .Param(uic_x_default, L"x_default", TYPE_FLOAT, 0, 299).Default(0.0f)
        .Param(uic_y_default, L"y_default", TYPE_FLOAT, 0, 300).Default(0.0f)
        .Param(uic_has_key, L"", TYPE_BOOL, P_TRANSIENT | P_READ_ONLY, 0).Accessor(GetParamHasKeyAccessor()));

}  // namespace
