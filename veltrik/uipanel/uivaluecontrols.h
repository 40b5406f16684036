// The five value controls of a panel: UISlider (one value along a horizontal, vertical or diagonal track),
// UISpinner (one value changed by dragging), UI2DSlider and UI2DSpinner (an x and a y value), and UIToggle (an
// on/off state). Their values are ordinary animatable parameters of the block: they key like any track, show as the
// control's sub-animatables, and are never clamped to the range parameters (those are data for the painters and
// editors). Model shared with the other controls: uicontrol.h.
#pragma once

#include "uipanel/uicontrol.h"

class UISlider : public UIValueControl {
public:
    explicit UISlider(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UISLIDER_CLASS_ID; }
    std::vector<ParamID> ValueParams() const override { return {uic_value}; }
};

class UISpinner : public UIValueControl {
public:
    explicit UISpinner(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UISPINNER_CLASS_ID; }
    std::vector<ParamID> ValueParams() const override { return {uic_value}; }
};

class UI2DSlider : public UIValueControl {
public:
    explicit UI2DSlider(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UI2DSLIDER_CLASS_ID; }
    std::vector<ParamID> ValueParams() const override { return {uic_x_value, uic_y_value}; }
};

class UI2DSpinner : public UIValueControl {
public:
    explicit UI2DSpinner(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UI2DSPINNER_CLASS_ID; }
    std::vector<ParamID> ValueParams() const override { return {uic_x_value, uic_y_value}; }
};

class UIToggle : public UIValueControl {
public:
    explicit UIToggle(BOOL loading = FALSE) { Init(loading); }
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UITOGGLE_CLASS_ID; }
    std::vector<ParamID> ValueParams() const override { return {uic_state}; }
};
