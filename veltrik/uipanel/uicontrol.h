// The UI controls of a picker panel: the shared model of the eleven control classes.
//
// A control is a small reference target (not a scene node) whose whole state is its parameter block 0 "params"
// (reference 0, its only sub-animatable). The panel holds controls in draw order; the view paints them from their
// parameters; the manager, the dialogs and the rig builders write the parameters. Every class numbers its
// parameters from one shared set, UIControlParamId, so callers read and write a parameter by id on any control after
// testing that the control has it (IParamBlock2::IDtoIndex >= 0).
//
// Change reporting: every change of a parameter makes the control send REFMSG_UICONTROL_CHANGED to its dependents,
// with the parameter id as part id; a change of the class's animated value ("value", "x_value", "y_value", or a
// toggle's "state") sends it a second time with part id 34 (uic_has_key), because the key mark may have changed.
//
// has_key (id 34, transient, read-only, no internal name) is computed on every read: true when the controller of
// some parameter (entry 0, definition order) has a key at the queried time; for a picker, when its first node is
// keyed there.
//
// Key operations (value controls): AddNewKey makes the value's default float controller when there is none, then
// keys it; DeleteKeyAtTime / DeleteKeys skip values without a controller. Colours are linear RGB; positions and sizes
// are Point2 in panel units (y downward, position the top-left corner; sizes may be negative), read back within
// +-kUIControlCoordLimit. Host UI thread only.
#pragma once

#include "holdervalidator.h"

#include <orvane/classdesc.h>
#include <orvane/color.h>
#include <orvane/paramblock.h>
#include <orvane/point.h>
#include <orvane/ref.h>

#include <vector>

// ---------------------------------------------------------------- class ids (superclass REF_TARGET_CLASS_ID)
inline constexpr ULONG kUIClassIdA = 0x45596D56;
inline constexpr Class_ID UIGROUP_CLASS_ID(kUIClassIdA, 0x1E847F01);
inline constexpr Class_ID UIIMAGE_CLASS_ID(kUIClassIdA, 0x1E847F03);
inline constexpr Class_ID UIPICKER_CLASS_ID(kUIClassIdA, 0x1E847F04);
inline constexpr Class_ID UITOGGLE_CLASS_ID(kUIClassIdA, 0x1E847F05);
inline constexpr Class_ID UIACTION_CLASS_ID(kUIClassIdA, 0x1E847F06);
inline constexpr Class_ID UISLIDER_CLASS_ID(kUIClassIdA, 0x1E847F07);
inline constexpr Class_ID UI2DSLIDER_CLASS_ID(kUIClassIdA, 0x1E847F08);
inline constexpr Class_ID UISPINNER_CLASS_ID(kUIClassIdA, 0x1E847F09);
inline constexpr Class_ID UI2DSPINNER_CLASS_ID(kUIClassIdA, 0x1E847F0A);
inline constexpr Class_ID UIVISIBILITY_CLASS_ID(kUIClassIdA, 0x1E847F0B);
inline constexpr Class_ID UILABEL_CLASS_ID(kUIClassIdA, 0x1E847F0C);

// A control's change of one of its parameters (part id: the parameter id; 34 for the key mark).
inline constexpr RefMessage REFMSG_UICONTROL_CHANGED = 0x1E886F45;
// Sent by a panel to scene nodes that were already selected when it selected nodes, so that pickers re-evaluate.
inline constexpr RefMessage REFMSG_UIPANEL_RESELECT = 0xDF2858E5;

// ---------------------------------------------------------------- parameter ids shared by every control class
enum UIControlParamId : ParamID {
    uic_label = 0,            // string
    uic_color = 1,            // RGBA (linear)
    uic_position = 2,         // Point2, top-left
    uic_size = 3,             // Point2
    uic_selected = 4,         // bool
    uic_ui_controls = 5,      // reference table (UIPicker)
    uic_image = 6,            // file name (UIImage)
    uic_nodes = 7,            // node table held weakly (UIPicker, UIVisibility)
    uic_state = 8,            // bool (UIToggle animatable, UIVisibility not)
    uic_script = 9,           // string (UIAction)
    uic_type = 10,            // index: 0 horizontal, 1 vertical, 2 diagonal; picker 0 single, 1 group
    uic_value = 11,           // float, animatable
    uic_value_min = 12,
    uic_value_max = 13,
    uic_joystick_radius = 14,
    uic_display_label = 15,
    uic_display_value = 16,
    uic_x_value = 17,         // float, animatable
    uic_y_value = 18,         // float, animatable
    uic_x_value_min = 19,
    uic_x_value_max = 20,
    uic_y_value_min = 21,
    uic_y_value_max = 22,
    uic_scale = 23,
    uic_x_scale = 24,
    uic_y_scale = 25,
    uic_default = 26,
    uic_x_default = 27,
    uic_y_default = 28,
    uic_variables = 29,       // string table (UIAction)
    uic_references = 30,      // reference table held weakly (UIAction)
    uic_constants = 31,       // string table (UIAction)
    uic_sub_anim_nums = 32,   // index table (UIAction): 0-based inside, 1-based in scripts; -1 the object itself
    uic_description = 33,     // string (UIAction)
    uic_has_key = 34,         // bool, computed
};

// ---------------------------------------------------------------- the shared base
// A control that a step deleted from its panel (or whose addition an undo took back) stands out of the scene as a
// control of a panel whose node is out (Veltrik::TakenOutOfHolder): it takes no nodes until a panel holds it again.
class UIControl : public ReferenceTarget, public Veltrik::TakenOutOfHolder {
public:
    IParamBlock2* pblock = nullptr;

    ~UIControl() override;

    // The class's descriptor (also used to make clones).
    virtual ClassDesc2* Desc() = 0;
    // The animated value parameters of the class (empty for the decorating and node controls).
    virtual std::vector<ParamID> ValueParams() const { return {}; }

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable*) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable*) override {}
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override;
    int SubNumToRefNum(int) override { return 0; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }

    // ---- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    // Takes a parameter block only (anything else leaves the reference empty); the scene loader refuses a file that
    // links anything but the class's own block here.
    void SetReference(int, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    // A new control of the class with the remap's clone of the block (and the weak tables, by the classes that
    // have them, through CloneExtra).
    RefTargetHandle Clone(RemapDir& remap) override;
    void RefAdded(RefMakerHandle) override { NoteRefAdded(this); }
    void RefAddedUndoRedo(RefMakerHandle) override { NoteRefAdded(this); }
    void RefDeleted() override { NoteRefDeleted(this, false); }
    void RefDeletedUndoRedo() override { NoteRefDeleted(this, true); }
    const wchar_t* TakenOutText() const override { return L"the control is out of its panel"; }

protected:
    // Makes the default block unless loading (called by each class's constructor).
    void Init(BOOL loading);
    // What a class adds after the common change report (UIAction refreshes its editor).
    virtual void OnParamChanged(ParamID) {}
    // Copies what lives outside the block into a clone.
    virtual void CloneExtra(UIControl* clone, RemapDir& remap) {}
};

// A control with animated values: keys them as its own track.
class UIValueControl : public UIControl {
public:
    void AddNewKey(TimeValue t, DWORD flags) override;
    void DeleteKeyAtTime(TimeValue t) override;
    void DeleteKeys(DWORD flags) override;
};

// ---------------------------------------------------------------- parameter-block building
// The block of a control class: block 0 "params" on reference 0, auto-constructed, with the common parameters
// 0..4 (label, color, position (0, 0), size, selected false) and the class's defaults. Used as
//     ParamBlockDesc2 pb(UIControlBlock(GetUISliderDesc(), L"Slider", Point2(100, 20), Color(...)).Param(...));
PBBuilder& UIControlBlock(ClassDesc2* cd, const MCHAR* label, const Point2& size, const Color& color);

// has_key of a value control (its block's first controller with a key at t).
class ParamHasKeyAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
};
ParamHasKeyAccessor* GetParamHasKeyAccessor();

// Positions, sizes and handle radii read back within this many panel units either way (a value that is no number as
// 0), whatever was stored: a script, a caller or a scene file may hold 1e21 or NaN there, and the view turns them
// into whole pixels. The stored value itself is kept.
inline constexpr float kUIControlCoordLimit = 1.0e6f;
float ClampControlCoord(float v);

// Holds the values of the geometry parameters (position, size: Point2; joystick_radius: float) to the limit above.
class ControlGeometryAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
};
ControlGeometryAccessor* GetControlGeometryAccessor();

// ---------------------------------------------------------------- helpers
// The control of a reference target when it is one of the eleven classes, else null.
UIControl* AsUIControl(Animatable* a);
bool IsUIControlClass(const Class_ID& cid);
// True for UIToggle, UISlider, UI2DSlider, UISpinner, UI2DSpinner.
bool IsUIValueControlClass(const Class_ID& cid);
// True when the block has the parameter.
inline bool HasParam(IParamBlock2* pb, ParamID id) { return pb && pb->IDtoIndex(id) >= 0; }
