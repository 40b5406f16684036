// UIPanel: the scene object behind a picker panel, and IUIPanel, the published interface through which the panel
// manager, its view, the property dialogs, the rig builders and scripts work on it.
//
// - A helper object drawn in the viewports as a square marker of edge "size" with four ticks and a circle. Its
//   block "params" (block 0, reference 0) holds "size", "uiControls" (the controls in draw order: entry 0 at the
//   back) and "scroll" (kept for the view). The panel is saved through its block only.
// - Sub-animatables: 0 the block, i >= 1 control i - 1 when it is a value control. While the panel is the active UI
//   panel, no capture or apply of all nodes runs (uiPanelAllSubAnims) and some control is selected, only the
//   selected value controls are sub-animatables (the track bar then shows just those). Keys given to the panel go
//   to those sub-animatables.
// - Every change is one host undo step: "UI Panel Change" for edits, "UI Panel Selection" / "UI Panel Select
//   Children" for selections, "UI Controls Copy" / "UI Controls Paste" for copy and paste. Indices are 0-based in
//   C++ (and in tables of int), 1-based for script index arguments. Empty entries, indices outside the table and
//   controls without a block are skipped; without a block every function answers empty and records nothing.
// - Selecting controls and the scene selection move together (SelectControls): a selected picker selects its
//   nodes, a selected value control the panel's own node; nodes already selected are sent REFMSG_UIPANEL_RESELECT.
//   While the view is transforming controls (uiPanelTransforming) only the controls' "selected" change.
// - Values set through the interface are checked against the parameter's type: a value of another kind changes
//   nothing (no undefined value is written into a float or a colour parameter).
#pragma once

#include "uipanel/uicontrol.h"

#include <orvane/fpublish.h>
#include <orvane/object.h>
#include <orvane/tab.h>

#include <orvane/node.h>

inline constexpr Class_ID UIPANEL_CLASS_ID(0x45596D56, 0x1E847F00);
inline constexpr Interface_ID UIPANEL_INTERFACE(0x45596D56, 0x1E847F00);

enum UIPanelParam : ParamID { uip_size = 0, uip_uiControls = 1, uip_scroll = 2 };

// What AddControl makes (enumeration 0 of the interface).
enum UIControlType {
    kUICGroup = 0, kUICGroupSelect = 1, kUICImage = 2, kUICPicker = 3, kUICToggle = 4, kUICAction = 5,
    kUICHorizontalSlider = 6, kUICVerticalSlider = 7, kUICDiagonalSlider = 8, kUIC2DSlider = 9,
    kUICHorizontalSpinner = 10, kUICVerticalSpinner = 11, kUICDiagonalSpinner = 12, kUIC2DSpinner = 13,
    kUICVisibility = 14, kUICLabel = 15,
};

// The arrangement commands of TransformSelectedControls (enumeration 1).
enum UITransformType {
    kUITAlignHorizontal = 0, kUITAlignVertical, kUITMatchSize, kUITMatchWidth, kUITMatchHeight,
    kUITLayoutHorizontal, kUITLayoutVertical, kUITMirrorHorizontal, kUITMirrorVertical,
    kUITMirrorHorizontalLocal, kUITMirrorVerticalLocal, kUITBringToFront, kUITSendToBack,
};

class IUIPanel : public FPMixinInterface {
public:
    enum FunctionId {
        fnOpenInManager = 0, fnCloseInManager, fnNumControls, fnAddSelectedNodes, fnAddGroup, fnAddGroupSelection,
        fnAddVisibility, fnAddControl, fnGetControlType, fnDeleteSelectedControls, fnDeleteControl,
        fnSetControlsPositionSize, fnSelectControls, fnDeselectControls, fnCallActions, fnSecondaryAction,
        fnOpenSelectedActionDlg, fnSetControlsValues, fnSetSelectedControlsParam, fnGetSelectedControlsParam,
        fnGetSelectedControlsCount, fnTransformSelectedControls, fnCopySelectedControls, fnPasteControls,
        fnIsControlCopied, fnSetControlSelection, fnShowSelectedInTrackView, fnAssignSelectedObjects,
        fnResetControls, fnAddControlsKey, fnDeleteControlsKey, fnSetColor,
    };

    virtual void OpenInManager() = 0;
    virtual void CloseInManager() = 0;
    virtual int NumControls() = 0;
    virtual Tab<ReferenceTarget*> AddSelectedNodes(Point2 pos, bool select) = 0;
    virtual ReferenceTarget* AddGroup(Point2 pos, bool select) = 0;
    virtual ReferenceTarget* AddGroupSelection(Point2 pos, bool select) = 0;
    virtual ReferenceTarget* AddVisibility(Point2 pos, bool select) = 0;
    virtual ReferenceTarget* AddControl(int type, Point2 pos, bool select) = 0;
    virtual int GetControlType(int index) = 0;
    virtual void DeleteSelectedControls() = 0;
    virtual void DeleteControl(int index) = 0;
    virtual void SetControlsPositionSize(const Tab<int>& indices, const Tab<float>& xPositions,
                                         const Tab<float>& yPositions, const Tab<float>& xSizes,
                                         const Tab<float>& ySizes) = 0;
    virtual void SelectControls(const Tab<int>& indices, bool clearSel) = 0;
    virtual void DeselectControls(const Tab<int>& indices) = 0;
    virtual void CallActions(const Tab<int>& indices) = 0;
    virtual void SecondaryAction(const Tab<int>& indices) = 0;
    virtual void OpenSelectedActionDlg() = 0;
    virtual void SetControlsValues(const Tab<int>& indices, const Tab<float>& values1, const Tab<float>& values2) = 0;
    virtual void SetSelectedControlsParam(int paramID, const FPValue& paramValue) = 0;
    virtual FPValue GetSelectedControlsParam(int paramID, int& count, bool& different) = 0;
    virtual int GetSelectedControlsCount() = 0;
    virtual void TransformSelectedControls(int transformType) = 0;
    virtual void CopySelectedControls() = 0;
    virtual void PasteControls(Point2 pos, bool select) = 0;
    virtual bool IsControlCopied() = 0;
    virtual void SetControlSelection(int type) = 0;
    virtual void ShowSelectedInTrackView() = 0;
    virtual void AssignSelectedObjects(int index) = 0;
    virtual void ResetControls(bool selected) = 0;
    virtual void AddControlsKey(bool selected) = 0;
    virtual void DeleteControlsKey(bool selected, bool allKeys) = 0;
    virtual void SetColor(const WStr& colorName, float r, float g, float b) = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class UIPanel : public HelperObject, public IUIPanel {
public:
    explicit UIPanel(BOOL loading = FALSE);
    ~UIPanel() override;

    IObjParam* ip = nullptr;
    IParamBlock2* pblock = nullptr;
    int controlCount = 0;
    int notifyChanges = 1;       // 0 while SetControlsPositionSize runs
    int syncSceneSelection = 1;  // 0 while the panel itself changes the scene selection
    int extendedDisplay = 0;

    // ---- model routines
    // Creates a control of the class at position (0 = not selected), one undo step; a non-empty label is made
    // unique ("Slider 001" ...). sliderType sets "type" where the class has it and shapes the default size (1: w and
    // h swapped; 2: a square of side w / sqrt 2). Null without a block.
    ReferenceTarget* CreateUIControl(const Class_ID& classId, const Point2& position, bool select, WStr label,
                                     int sliderType);
    // base + " " + the first free number of at least three digits (001 ...); the 1000th when all are taken.
    WStr MakeUniqueControlLabel(const WStr& base);
    void DeselectAllControls();
    void SelectControl(int index);
    // Resets values to their defaults (toggles off), one undo step; pickers reset their nodes when asked.
    void ResetControlsImpl(bool selectedOnly, bool resetPickerNodes);
    UIControl* GetControl(int index);
    IParamBlock2* GetControlPBlock(int index);
    std::vector<IParamBlock2*> GetSelectedControlsPBlocks();
    bool HasSelectedValueControl();
    float GetSelectedControlsFloat(ParamID id, int& count);
    void SetSelectedControlsFloat(ParamID id, float value);
    // Called by the holder when the scene selection changed: non-picker controls are deselected.
    void OnSceneSelectionChanged();
    // Selects the given nodes in the scene (replace: deselects the others); already selected ones are sent
    // REFMSG_UIPANEL_RESELECT.
    void SelectSceneNodes(const INodeTab& nodes, bool replace, bool redraw);

    static bool IsControlSelected(IParamBlock2* pb);
    static bool IsSelectedWithParam(IParamBlock2* pb, ParamID id);
    static bool IsSelectedWithPositionSize(IParamBlock2* pb);
    static bool HasControlParam(IParamBlock2* pb, ParamID id) { return HasParam(pb, id); }
    static bool IsValueControl(Animatable* control);

    // ---- IUIPanel
    void OpenInManager() override;
    void CloseInManager() override;
    int NumControls() override;
    Tab<ReferenceTarget*> AddSelectedNodes(Point2 pos, bool select) override;
    ReferenceTarget* AddGroup(Point2 pos, bool select) override;
    ReferenceTarget* AddGroupSelection(Point2 pos, bool select) override;
    ReferenceTarget* AddVisibility(Point2 pos, bool select) override;
    ReferenceTarget* AddControl(int type, Point2 pos, bool select) override;
    int GetControlType(int index) override;
    void DeleteSelectedControls() override;
    void DeleteControl(int index) override;
    void SetControlsPositionSize(const Tab<int>& indices, const Tab<float>& xPositions, const Tab<float>& yPositions,
                                 const Tab<float>& xSizes, const Tab<float>& ySizes) override;
    void SelectControls(const Tab<int>& indices, bool clearSel) override;
    void DeselectControls(const Tab<int>& indices) override;
    void CallActions(const Tab<int>& indices) override;
    void SecondaryAction(const Tab<int>& indices) override;
    void OpenSelectedActionDlg() override;
    void SetControlsValues(const Tab<int>& indices, const Tab<float>& values1, const Tab<float>& values2) override;
    void SetSelectedControlsParam(int paramID, const FPValue& paramValue) override;
    FPValue GetSelectedControlsParam(int paramID, int& count, bool& different) override;
    int GetSelectedControlsCount() override;
    void TransformSelectedControls(int transformType) override;
    void CopySelectedControls() override;
    void PasteControls(Point2 pos, bool select) override;
    bool IsControlCopied() override;
    void SetControlSelection(int type) override;
    void ShowSelectedInTrackView() override;
    void AssignSelectedObjects(int index) override;
    void ResetControls(bool selected) override;
    void AddControlsKey(bool selected) override;
    void DeleteControlsKey(bool selected, bool allKeys) override;
    void SetColor(const WStr& colorName, float r, float g, float b) override;

    // ---- Animatable / references
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return HelperObject::GetInterface(id); }
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return UIPANEL_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override;
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum == 0 ? 0 : -1; }
    void AddNewKey(TimeValue t, DWORD flags) override;
    void DeleteKeyAtTime(TimeValue t) override;
    void DeleteKeys(DWORD flags) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- BaseObject / Object
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    void SetExtendedDisplay(int flags) override { extendedDisplay = flags; }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override;
    void InitNodeName(MSTR& s) override;
    int UsesWireColor() override { return TRUE; }
    int DoOwnSelectHilite() override { return TRUE; }
    ObjectState Eval(TimeValue t) override { return ObjectState(this); }
    int CanConvertToType(Class_ID) override { return FALSE; }
    Object* ConvertToType(TimeValue, Class_ID) override { return nullptr; }
    Interval ObjectValidity(TimeValue) override { return FOREVER; }

private:
    // Whether sub-anim i >= 1 passes the selection filter.
    bool SubAnimVisible(UIControl* c);
    bool IsActivePanel();
};

// The scene-wide flag that makes every panel expose all its value controls as sub-animatables (raised by the
// animation manager while it captures or applies all nodes or whole rigs).
extern bool uiPanelAllSubAnims;

// Conversions between parameters and FPValues, by the parameter's type.
FPValue GetFPValue(IParamBlock2* pb, ParamID id, TimeValue t);
// Writes value when its type fits the parameter's type; false when it was refused.
bool SetFPValue(IParamBlock2* pb, ParamID id, TimeValue t, const FPValue& value);
bool CompareFPValues(const FPValue& a, const FPValue& b);

ClassDesc2* GetUIPanelDesc();
