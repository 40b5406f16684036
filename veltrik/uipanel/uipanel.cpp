// UIPanel: descriptor, block, published interface, the helper object, sub-animatables and keys, messages, the
// shared model routines, and the interface functions that open the panel, create, delete and select controls and
// run actions. The editing functions are in uipanelediting.cpp.
#include "uipanel/uipanel.h"

#include "helperdisplay.h"
#include "holdervalidator.h"
#include "keyhelpers.h"
#include "nodehelpers.h"
#include "registry.h"
#include "stringtable.h"
#include "uipanel/uiaction.h"
#include "uipanel/uicolors.h"
#include "uipanel/uinodecontrols.h"
#include "uipanel/uipanelholder.h"
#include "uipanel/uipanelviewservices.h"
#include "veltrikinterface.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/scriptvalue.h>
#include <orvane/validatorrule.h>

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Turns off the selection filter in SubAnimVisible: while it is true, value controls are offered
// as sub-animatables whether or not they are selected, and the key methods, which go through
// SubAnim, reach them too.
bool uiPanelAllSubAnims = false;

QWidget* CreateUIPanelRollout(UIPanel* panel, IParamBlock2* pb, MSTR& title);

namespace {

// Turns a null from GetString into an empty string, so callers can build a WStr from the result or
// read its first character without a test of their own.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

// Ties the class to its creation and its rollout. Create passes the loading flag on, because the
// constructor makes a parameter block only for a panel that is not being loaded.
class UIPanelClassDesc : public Veltrik::RegistryClassDesc {
public:
    UIPanelClassDesc() : RegistryClassDesc(16) {}
    Animatable* Create(BOOL loading) override { return new UIPanel(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rolloutTitle, int&,
                            int&) override
    {
        // The rollout belongs to block 0, the one panelPB describes; another block id gets no
        // widget.
        if (paramBlock.ID() != 0)
            return nullptr;
        return CreateUIPanelRollout(dynamic_cast<UIPanel*>(&owner), &paramBlock, rolloutTitle);
    }
};

}  // namespace

ClassDesc2* GetUIPanelDesc()
{
    // Built on the first call, so the static objects below that ask for it while they are being
    // initialised get a finished descriptor.
    static UIPanelClassDesc desc;
    return &desc;
}

namespace {

// True when control (or a control it links, for a group picker) names something of the scene: an entry of its node
// table or of its action's references.
bool ControlNamesNodes(ReferenceTarget* control, std::vector<ReferenceTarget*>& seen)
{
    auto* c = dynamic_cast<UIControl*>(control);
    if (!c || !c->pblock || std::find(seen.begin(), seen.end(), control) != seen.end())
        return false;
    seen.push_back(control);
    IParamBlock2* pb = c->pblock;
    // Control classes differ in their parameters, so HasParam comes before Count. Null entries in
    // the tables do not count as naming a node.
    for (ParamID id : {uic_nodes, uic_references})
        if (HasParam(pb, id))
            for (int k = 0; k < pb->Count(id); ++k)
                if (pb->GetReferenceTarget(id, 0, k))
                    return true;
    if (HasParam(pb, uic_ui_controls))
        for (int k = 0; k < pb->Count(uic_ui_controls); ++k)
            if (ControlNamesNodes(pb->GetReferenceTarget(uic_ui_controls, 0, k), seen))
                return true;
    return false;
}

// uiControls takes no control that names nodes while the panel's node is out of the scene, as the controls' own
// node tables take none then: the panel would come back naming nodes that an undo took out of the scene meanwhile.
class ControlsValidator : public PBValidator, public PBValidatorRule {
public:
    // This form gets no owner, so it cannot tell whether the panel's node is in the scene and
    // accepts the value; the rule is applied by the form that takes the owner.
    BOOL Validate(PB2Value&) override { return TRUE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID, int) override
    {
        std::vector<ReferenceTarget*> seen;
        // The conditional applies to the whole chain of tests. A null entry passes, and the walk
        // through the links is made only once the owner is known to be out of the scene.
        return v.r && Veltrik::OwnerOutOfScene(owner) && ControlNamesNodes(v.r, seen) ? FALSE : TRUE;
    }
    // Gives the text of the rule while it is in force and an empty string otherwise, using the
    // same scene test as Validate so that the two agree.
    WStr Rule(ReferenceMaker* owner, ParamID, int) override
    {
        return Veltrik::OwnerOutOfScene(owner)
                   ? WStr(L"no control that names nodes while the panel's node is out of the scene")
                   : WStr();
    }
};

// A namespace object rather than a temporary, because panelPB is given its address; it is defined
// first so that it exists when the descriptor is built.
ControlsValidator controlsValidator;

// Reference number 0 is the slot that Clone replaces, and the block is also sub-animatable 0. The
// control table starts empty and grows with Append. The size can be animated and has 0 as its
// lower limit, while scroll carries no flags and so is not animatable.
ParamBlockDesc2 panelPB(
    PBBuilder(0, L"params", 0, GetUIPanelDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(0, 42)
        .Param(uip_size, L"size", TYPE_WORLD, P_ANIMATABLE, 35).Default(20.0f).Range(0.0f, 1.0e30f)
        .Param(uip_uiControls, L"uiControls", TYPE_REFTARG_TAB, P_VARIABLE_SIZE, 239).TabSizeVariable(0)
        .Validator(&controlsValidator)
        .Param(uip_scroll, L"scroll", TYPE_POINT2, 0, 756).Default(Point2(0.0f, 0.0f)));

// Describes the functions scripts can call. The order of the parameters is a contract with
// _dispatch_fn, which reads them by position: keyword parameters follow the positional ones, so
// AddControl has its type at 0, pos at 1 and select at 2. Adding or moving a parameter here means
// changing the indices there. The enumeration values are likewise the integers that AddControl,
// GetControlType and TransformSelectedControls exchange with scripts.
FPInterfaceDesc& PanelInterfaceDesc()
{
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(UIPANEL_INTERFACE, L"interface", 0, GetUIPanelDesc(), FP_MIXIN)
            .Function(IUIPanel::fnOpenInManager, L"OpenInManager", TYPE_VOID)
            .Function(IUIPanel::fnCloseInManager, L"CloseInManager", TYPE_VOID)
            .Function(IUIPanel::fnNumControls, L"NumControls", TYPE_INT)
            .Function(IUIPanel::fnAddSelectedNodes, L"AddSelectedNodes", TYPE_REFTARG_TAB_BV)
                .Param(L"pos", TYPE_POINT2).KeyParam(L"select", TYPE_bool, false)
            .Function(IUIPanel::fnAddGroup, L"AddGroup", TYPE_REFTARG)
                .Param(L"pos", TYPE_POINT2).KeyParam(L"select", TYPE_bool, false)
            .Function(IUIPanel::fnAddGroupSelection, L"AddGroupSelection", TYPE_REFTARG)
                .Param(L"pos", TYPE_POINT2).KeyParam(L"select", TYPE_bool, false)
            .Function(IUIPanel::fnAddVisibility, L"AddVisibility", TYPE_REFTARG)
                .Param(L"pos", TYPE_POINT2).KeyParam(L"select", TYPE_bool, false)
            .Function(IUIPanel::fnAddControl, L"AddControl", TYPE_REFTARG)
                .Param(L"type", TYPE_ENUM).OfEnum(0).Param(L"pos", TYPE_POINT2).KeyParam(L"select", TYPE_bool, false)
            .Function(IUIPanel::fnGetControlType, L"GetControlType", TYPE_ENUM).OfEnum(0)
                .Param(L"index", TYPE_INDEX)
            .Function(IUIPanel::fnDeleteSelectedControls, L"DeleteSelectedControls", TYPE_VOID)
            .Function(IUIPanel::fnDeleteControl, L"DeleteControl", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(IUIPanel::fnSetControlsPositionSize, L"SetControlsPositionSize", TYPE_VOID)
                .Param(L"indices", TYPE_INT_TAB).Param(L"xPositions", TYPE_FLOAT_TAB)
                .Param(L"yPositions", TYPE_FLOAT_TAB).Param(L"xSizes", TYPE_FLOAT_TAB).Param(L"ySizes", TYPE_FLOAT_TAB)
            .Function(IUIPanel::fnSelectControls, L"SelectControls", TYPE_VOID)
                .Param(L"indices", TYPE_INT_TAB).Param(L"clearSel", TYPE_bool)
            .Function(IUIPanel::fnDeselectControls, L"DeselectControls", TYPE_VOID).Param(L"indices", TYPE_INT_TAB)
            .Function(IUIPanel::fnCallActions, L"CallActions", TYPE_VOID).Param(L"indices", TYPE_INT_TAB)
            .Function(IUIPanel::fnSecondaryAction, L"SecondaryAction", TYPE_VOID).Param(L"indices", TYPE_INT_TAB)
            .Function(IUIPanel::fnOpenSelectedActionDlg, L"OpenSelectedActionDlg", TYPE_VOID)
            .Function(IUIPanel::fnSetControlsValues, L"SetControlsValues", TYPE_VOID)
                .Param(L"indices", TYPE_INT_TAB).Param(L"values1", TYPE_FLOAT_TAB).Param(L"Values2", TYPE_FLOAT_TAB)
            .Function(IUIPanel::fnSetSelectedControlsParam, L"SetSelectedControlsParam", TYPE_VOID)
                .Param(L"paramID", TYPE_INT).Param(L"paramValue", TYPE_FPVALUE)
            .Function(IUIPanel::fnGetSelectedControlsParam, L"GetSelectedControlsParam", TYPE_FPVALUE)
                .Param(L"paramID", TYPE_INT).Param(L"count", TYPE_INT_BR).Param(L"different", TYPE_bool_BR)
            .Function(IUIPanel::fnGetSelectedControlsCount, L"GetSelectedControlsCount", TYPE_INT)
            .Function(IUIPanel::fnTransformSelectedControls, L"TransformSelectedControls", TYPE_VOID)
                .Param(L"transform_type", TYPE_ENUM).OfEnum(1)
            .Function(IUIPanel::fnCopySelectedControls, L"CopySelectedControls", TYPE_VOID)
            .Function(IUIPanel::fnPasteControls, L"PasteControls", TYPE_VOID)
                .Param(L"pos", TYPE_POINT2).KeyParam(L"select", TYPE_bool, false)
            .Function(IUIPanel::fnIsControlCopied, L"IsControlCopied", TYPE_bool)
            .Function(IUIPanel::fnSetControlSelection, L"SetControlSelection", TYPE_VOID).Param(L"type", TYPE_INDEX)
            .Function(IUIPanel::fnShowSelectedInTrackView, L"ShowSelectedInTrackView", TYPE_VOID)
            .Function(IUIPanel::fnAssignSelectedObjects, L"AssignSelectedObjects", TYPE_VOID)
                .Param(L"index", TYPE_INDEX)
            .Function(IUIPanel::fnResetControls, L"ResetControls", TYPE_VOID).KeyParam(L"selected", TYPE_bool, false)
            .Function(IUIPanel::fnAddControlsKey, L"AddControlsKey", TYPE_VOID)
                .KeyParam(L"selected", TYPE_bool, false)
            .Function(IUIPanel::fnDeleteControlsKey, L"DeleteControlsKey", TYPE_VOID)
                .KeyParam(L"selected", TYPE_bool, false).KeyParam(L"all_keys", TYPE_bool, false)
            .Function(IUIPanel::fnSetColor, L"SetColor", TYPE_VOID)
                .Param(L"color_name", TYPE_STRING).Param(L"r", TYPE_FLOAT).Param(L"g", TYPE_FLOAT)
                .Param(L"b", TYPE_FLOAT)
            .Enumeration(0, {{L"Group", 0}, {L"GroupSelect", 1}, {L"Image", 2}, {L"Picker", 3}, {L"Visibility", 14},
                             {L"Toggle", 4}, {L"Action", 5}, {L"HorizontalSlider", 6}, {L"VerticalSlider", 7},
                             {L"DiagonalSlider", 8}, {L"2DSlider", 9}, {L"HorizontalSpinner", 10},
                             {L"VerticalSpinner", 11}, {L"DiagonalSpinner", 12}, {L"2DSpinner", 13}, {L"Label", 15}})
            .Enumeration(1, {{L"AlignHorizontal", 0}, {L"AlignVertical", 1}, {L"MatchSize", 2}, {L"MatchWidth", 3},
                             {L"MatchHeight", 4}, {L"LayoutHorizontal", 5}, {L"LayoutVertical", 6},
                             {L"MirrorHorizontal", 7}, {L"MirrorVertical", 8}, {L"MirrorHorizontalLocal", 9},
                             {L"MirrorVerticalLocal", 10}, {L"BringToFront", 11}, {L"SendToBack", 12}}));
    return desc;
}

// Binding this reference makes the descriptor during static initialisation instead of at the first
// script call or interface query.
FPInterfaceDesc& thePanelInterface = PanelInterfaceDesc();

// The current scene time, or 0 when there is no core interface to ask.
TimeValue Now()
{
    Interface* core = GetCOREInterface();
    return core ? core->GetTime() : 0;
}

// Skips nulls and nodes already in the table, and adds new ones at the end. The order of earlier
// entries therefore holds, which SecondaryAction relies on when it walks the nodes it started with
// while adding more.
void AppendUnique(INodeTab& nodes, INode* n)
{
    if (!n)
        return;
    for (INode* x : nodes)
        if (x == n)
            return;
    nodes.Append(1, &n);
}

// Lowers a panel's flag for a scope.
class FlagDown {
public:
    explicit FlagDown(int& f) : flag(f), old(f) { flag = 0; }
    ~FlagDown() { flag = old ? old : 1; }
    FlagDown(const FlagDown&) = delete;
    FlagDown& operator=(const FlagDown&) = delete;

private:
    int& flag;
    int old;
};

}  // namespace

// ================================================================ dispatch

namespace {

// True when a value of SetSelectedControlsParam names a node (itself, or an element of an array).
bool NamesANode(const FPValue& value)
{
    const FPValue& v = value.BaseType() == TYPE_FPVALUE && value.GetFPValue() ? *value.GetFPValue() : value;
    if (v.IsTab()) {
        for (int k = 0; k < v.TabCount(); ++k)
            if (NamesANode(v.TabItem(k)))
                return true;
        return false;
    }
    return v.BaseType() == TYPE_INODE && v.GetNode();
}

// The calls that give the panel's controls nodes (the scene's selection, a script's nodes, pasted controls) refuse
// while the panel's node is out of the scene, as the controls' node parameters do: the panel would come back naming
// nodes that an undo took out of the scene meanwhile. Opening the panel in the manager is refused then too.
void RefuseWhileOutOfScene(IUIPanel* panel, FunctionID fid, FPParams* p)
{
    // The interface is a mixin beside the object's own bases, so reaching the ReferenceMaker takes
    // a dynamic cast across the hierarchy.
    auto* owner = dynamic_cast<ReferenceMaker*>(panel);
    const wchar_t* call = nullptr;
    switch (fid) {
    case IUIPanel::fnOpenInManager:
        // Opening has a message of its own, so it throws here instead of filling in call for the
        // common refusal below.
        if (Veltrik::OwnerOutOfScene(owner))
            throw OrvaneSDK::Script::RuntimeError(L"The panel cannot open in the manager while its node is out of the "
                                                  L"scene");
        return;
    case IUIPanel::fnAddSelectedNodes: call = L"AddSelectedNodes"; break;
    case IUIPanel::fnAddGroupSelection: call = L"AddGroupSelection"; break;
    case IUIPanel::fnAddVisibility: call = L"AddVisibility"; break;
    case IUIPanel::fnAssignSelectedObjects: call = L"AssignSelectedObjects"; break;
    case IUIPanel::fnPasteControls: call = L"PasteControls"; break;
    case IUIPanel::fnSetSelectedControlsParam:
        // The value is argument 1, hence the test for more than one argument. Values that name no
        // node, such as numbers, may still be set while the node is out of the scene.
        if (p && p->Count() > 1 && NamesANode(p->GetParam(1)))
            call = L"SetSelectedControlsParam";
        break;
    default: break;
    }
    // The qualified name picks the shared helper with its three parameters, not this function
    // again.
    if (call)
        Veltrik::RefuseWhileOutOfScene(owner, call, L"the panel's node");
}

}  // namespace

FPInterfaceDesc* IUIPanel::GetDesc() { return &PanelInterfaceDesc(); }

// Unpacks the script's arguments by position, calls the matching method and loads its result. The
// refusal comes first because the cases start changing the panel at once. An unknown id is
// reported by status, not by an exception.
FPStatus IUIPanel::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    RefuseWhileOutOfScene(this, fid, p);
    auto ints = [&](int i) { return p->GetParam(i).GetIntTab(); };
    auto floats = [&](int i) { return p->GetParam(i).GetFloatTab(); };
    // The cast to Animatable chooses the base pointer that a TYPE_REFTARG value is loaded with; a
    // null control is passed on as null.
    auto ref = [&](ReferenceTarget* r) { result.Load(TYPE_REFTARG, static_cast<Animatable*>(r)); };
    switch (fid) {
    case fnOpenInManager: OpenInManager(); return FPS_OK;
    case fnCloseInManager: CloseInManager(); return FPS_OK;
    case fnNumControls: result.Load(TYPE_INT, NumControls()); return FPS_OK;
    case fnAddSelectedNodes: {
        Tab<ReferenceTarget*> made = AddSelectedNodes(p->GetPoint2(0), p->GetBool(1));
        // The result becomes an array before the loop, so a call that made no pickers still
        // returns an empty array.
        result.LoadTab(TYPE_REFTARG_TAB);
        for (ReferenceTarget* r : made)
            result.Append(FPValue(TYPE_REFTARG, static_cast<Animatable*>(r)));
        return FPS_OK;
    }
    case fnAddGroup: ref(AddGroup(p->GetPoint2(0), p->GetBool(1))); return FPS_OK;
    case fnAddGroupSelection: ref(AddGroupSelection(p->GetPoint2(0), p->GetBool(1))); return FPS_OK;
    case fnAddVisibility: ref(AddVisibility(p->GetPoint2(0), p->GetBool(1))); return FPS_OK;
    case fnAddControl: ref(AddControl(p->GetInt(0), p->GetPoint2(1), p->GetBool(2))); return FPS_OK;
    case fnGetControlType: result.Load(TYPE_ENUM, GetControlType(p->GetInt(0))); return FPS_OK;
    case fnDeleteSelectedControls: DeleteSelectedControls(); return FPS_OK;
    case fnDeleteControl: DeleteControl(p->GetInt(0)); return FPS_OK;
    case fnSetControlsPositionSize:
        SetControlsPositionSize(ints(0), floats(1), floats(2), floats(3), floats(4));
        return FPS_OK;
    case fnSelectControls: SelectControls(ints(0), p->GetBool(1)); return FPS_OK;
    case fnDeselectControls: DeselectControls(ints(0)); return FPS_OK;
    case fnCallActions: CallActions(ints(0)); return FPS_OK;
    case fnSecondaryAction: SecondaryAction(ints(0)); return FPS_OK;
    case fnOpenSelectedActionDlg: OpenSelectedActionDlg(); return FPS_OK;
    case fnSetControlsValues: SetControlsValues(ints(0), floats(1), floats(2)); return FPS_OK;
    case fnSetSelectedControlsParam: SetSelectedControlsParam(p->GetInt(0), p->GetParam(1)); return FPS_OK;
    case fnGetSelectedControlsParam: {
        int count = 0;
        bool different = false;
        result = GetSelectedControlsParam(p->GetInt(0), count, different);
        // count and different are by-reference outputs at positions 1 and 2. They are written back
        // only when the caller passed both, so a call with just the parameter id gets the value
        // alone.
        if (p->Count() > 2) {
            p->GetParam(1).Load(TYPE_INT, count);
            p->GetParam(2).Load(TYPE_bool, different);
        }
        return FPS_OK;
    }
    case fnGetSelectedControlsCount: result.Load(TYPE_INT, GetSelectedControlsCount()); return FPS_OK;
    case fnTransformSelectedControls: TransformSelectedControls(p->GetInt(0)); return FPS_OK;
    case fnCopySelectedControls: CopySelectedControls(); return FPS_OK;
    case fnPasteControls: PasteControls(p->GetPoint2(0), p->GetBool(1)); return FPS_OK;
    case fnIsControlCopied: result.Load(TYPE_bool, IsControlCopied()); return FPS_OK;
    case fnSetControlSelection: SetControlSelection(p->GetInt(0)); return FPS_OK;
    case fnShowSelectedInTrackView: ShowSelectedInTrackView(); return FPS_OK;
    case fnAssignSelectedObjects: AssignSelectedObjects(p->GetInt(0)); return FPS_OK;
    case fnResetControls: ResetControls(p->GetBool(0)); return FPS_OK;
    case fnAddControlsKey: AddControlsKey(p->GetBool(0)); return FPS_OK;
    case fnDeleteControlsKey: DeleteControlsKey(p->GetBool(0), p->GetBool(1)); return FPS_OK;
    case fnSetColor:
        SetColor(WStr(p->GetParam(0).GetString()), p->GetFloat(1), p->GetFloat(2), p->GetFloat(3));
        return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

// ================================================================ the object

UIPanel::UIPanel(BOOL loading)
{
    if (!loading)
        GetUIPanelDesc()->MakeAutoParamBlocks(this);
}

UIPanel::~UIPanel() = default;

// Several ids lead to the same published interface. The static cast matters because the mixin is a
// separate base, and its address may differ from that of the object. The descriptor has an id of
// its own, and the remaining ids go to HelperObject.
BaseInterface* UIPanel::GetInterface(Interface_ID id)
{
    if (id == UIPANEL_INTERFACE || id == FPMIXININTERFACE_ID || id == FPINTERFACE_ID)
        return static_cast<IUIPanel*>(this);
    if (id == FPINTERFACEDESC_ID)
        return &PanelInterfaceDesc();
    return HelperObject::GetInterface(id);
}

void UIPanel::GetClassName(WStr& s) { s = Text(237); }

// The object's own name: the registry's string for it ("Up World") belongs to another object; panels show their
// class name.
const MCHAR* UIPanel::GetObjectName() { return Text(237); }

void UIPanel::InitNodeName(MSTR& s) { s = Text(306); }

// ip marks an open edit session: it is set before the descriptor begins and cleared after the
// descriptor ends, so code that runs in between can use it.
void UIPanel::BeginEditParams(IObjParam* iop, ULONG flags, Animatable* prev)
{
    ip = iop;
    GetUIPanelDesc()->BeginEditParams(iop, this, flags, prev);
}

void UIPanel::EndEditParams(IObjParam* iop, ULONG flags, Animatable* next)
{
    // Without an open session there is nothing to end, so a second call does nothing.
    if (!ip)
        return;
    // The lowest flag bit is forced on, whatever the caller passed.
    GetUIPanelDesc()->EndEditParams(iop, this, flags | 1, next);
    ip = nullptr;
}

// The index is ignored because the block is the panel's one reference. controlCount is read again
// from the new block, as NotifyRefChanged compares with it to tell an added or removed control
// from a change inside one; a stale count would misjudge the next message.
void UIPanel::SetReference(int, RefTargetHandle rtarg)
{
    pblock = dynamic_cast<IParamBlock2*>(rtarg);
    controlCount = pblock ? pblock->Count(uip_uiControls) : 0;
}

// The new panel first makes its own block, which the cloned one then replaces at reference 0.
// BaseClone comes last, when the clone already has its final block.
RefTargetHandle UIPanel::Clone(RemapDir& remap)
{
    auto* clone = new UIPanel(FALSE);
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, clone, remap);
    return clone;
}

// The cast to Object chooses the base whose address is compared, as a panel has more than one
// base.
bool UIPanel::IsActivePanel() { return GetActiveUIPanel() == static_cast<Object*>(this); }

// Filters messages from the active panel's own block; for other panels and other targets they pass
// untouched. REF_STOP keeps a message from travelling on to the panel's dependents, REF_SUCCEED
// lets it through.
RefResult UIPanel::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL)
{
    if (!pblock || hTarget != pblock || !IsActivePanel())
        return REF_SUCCEED;
    // While notifyChanges is 0 the active panel's block messages end here, whichever parameter
    // they concern.
    if (!notifyChanges)
        return REF_STOP;
    int tab = -1;
    // Beyond this point only messages about one entry of the control table are of interest. A
    // negative tab index means no single entry was named.
    if (pblock->LastNotifyParamID(tab) != uip_uiControls || tab < 0)
        return REF_SUCCEED;
    if (message == REFMSG_CHANGE) {
        const int n = pblock->Count(uip_uiControls);
        // An equal count means that a control itself changed, and the message goes on. If the
        // table went from 3 controls to 4, the new count is stored and the message stops here.
        if (n == controlCount)
            return REF_SUCCEED;
        controlCount = n;
        return REF_STOP;
    }
    if (message == REFMSG_UICONTROL_CHANGED) {
        // The manager is asked to refresh only if it already exists.
        if (Veltrik::PanelViewServices::PanelManagerExists())
            Veltrik::PanelViewServices::RefreshPanelManagerView();
        return REF_STOP;
    }
    return REF_SUCCEED;
}

// ---------------------------------------------------------------- sub-animatables and keys

bool UIPanel::IsValueControl(Animatable* control)
{
    return control && control->SuperClassID() == REF_TARGET_CLASS_ID && IsUIValueControlClass(control->ClassID());
}

// Limits the active panel's tracks to its selection. With five sliders and two of them selected,
// two are visible; with nothing selected, all five are. The count covers controls of other kinds
// as well, so selecting just a label hides the sliders.
bool UIPanel::SubAnimVisible(UIControl* c)
{
    if (!uiPanelAllSubAnims && IsActivePanel() && GetSelectedControlsCount() > 0)
        return IsControlSelected(c->pblock);
    return true;
}

// Slot 0 is the block and slot i is control i - 1. Controls that are filtered out keep their slot
// and SubAnim returns null for them, so slot numbers do not shift with the selection. Without a
// block one slot remains, and it is null.
int UIPanel::NumSubs() { return pblock ? 1 + pblock->Count(uip_uiControls) : 1; }

Animatable* UIPanel::SubAnim(int i)
{
    if (i == 0)
        return pblock;
    UIControl* c = GetControl(i - 1);
    if (!c || !IsValueControl(c) || !SubAnimVisible(c))
        return nullptr;
    return c;
}

// Uses the control's label, or a name with the zero-based control index if the label is missing or
// empty: slot 3 becomes "UIControl 2". Slots that SubAnim hides are named as well.
WStr UIPanel::SubAnimName(int i)
{
    if (i == 0)
        return WStr(Text(42));
    IParamBlock2* pb = GetControlPBlock(i - 1);
    const MCHAR* label = pb ? pb->GetStr(uic_label, 0) : nullptr;
    if (label && *label)
        return WStr(label);
    wchar_t buf[32];
    std::swprintf(buf, 32, L"UIControl %d", i - 1);
    return WStr(buf);
}

// Starts at slot 1 to leave out the panel's own block, so the panel's size gets no key. Going
// through SubAnim applies its filter: in the active panel with a selection, only the selected
// value controls get keys. The incoming flags are dropped and 0 is passed on.
void UIPanel::AddNewKey(TimeValue t, DWORD)
{
    for (int i = 1; i < NumSubs(); ++i)
        if (Animatable* a = SubAnim(i))
            a->AddNewKey(t, 0);
}

// Follows the same slots and filter as AddNewKey, so the keys of hidden controls stay.
void UIPanel::DeleteKeyAtTime(TimeValue t)
{
    for (int i = 1; i < NumSubs(); ++i)
        if (Animatable* a = SubAnim(i))
            a->DeleteKeyAtTime(t);
}

// Unlike AddNewKey, hands the caller's flags on to each visible control; the panel's own block is
// left out here too.
void UIPanel::DeleteKeys(DWORD flags)
{
    for (int i = 1; i < NumSubs(); ++i)
        if (Animatable* a = SubAnim(i))
            a->DeleteKeys(flags);
}

// ---------------------------------------------------------------- viewport

int UIPanel::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
    if (!pblock || !vpt || !vpt->getGW())
        return 0;
    // The returned limits are kept and handed back to the graphics window at the end, so the
    // drawing settings used here do not carry over to what is drawn next.
    const int limits = PrepareHelperDisplay(t, inode, vpt, FALSE);
    const float h = pblock->GetFloat(uip_size, t) / 2.0f;
    const float q = h / 4.0f;
    const Point3 square[4] = {Point3(-h, h, 0.0f), Point3(h, h, 0.0f), Point3(h, -h, 0.0f), Point3(-h, -h, 0.0f)};
    DrawPolyline(square, 4, vpt, TRUE);
    const Point3 ticks[4][2] = {{Point3(0.0f, h, 0.0f), Point3(0.0f, q, 0.0f)},
                                {Point3(h, 0.0f, 0.0f), Point3(q, 0.0f, 0.0f)},
                                {Point3(0.0f, -h, 0.0f), Point3(0.0f, -q, 0.0f)},
                                {Point3(-h, 0.0f, 0.0f), Point3(-q, 0.0f, 0.0f)}};
    for (const auto& tick : ticks)
        DrawPolyline(tick, 2, vpt, FALSE);
    Point3 circle[32];
    // Thirty-two points at steps of 11.25 degrees. The last point stops one step short of the
    // first, and the closing flag of DrawPolyline joins them.
    for (int i = 0; i < 32; ++i)
        circle[i] = CirclePoint(static_cast<float>(i) * 2.0f * static_cast<float>(M_PI) / 32.0f) * q;
    DrawPolyline(circle, 32, vpt, TRUE);
    vpt->getGW()->setRndLimits(static_cast<DWORD>(limits));
    return 1;
}

int UIPanel::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    return HitTestHelper(t, inode, type, crossing, flags, p, vpt, this);
}

void UIPanel::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    SnapHelperPivot(t, inode, snap, p, vpt);
}

void UIPanel::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    GetHelperWorldBoundBox(t, inode, vpt, box, this);
}

// The drawing is flat, so the box is given a thickness of a tenth of h on both sides: size 20
// gives -10 to 10 in x and y and -1 to 1 in z. Without a block the box stays empty.
void UIPanel::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box)
{
    box.Init();
    if (!pblock)
        return;
    const float h = pblock->GetFloat(uip_size, t) / 2.0f;
    box += Point3(h, h, 0.1f * h);
    box += Point3(-h, -h, -0.1f * h);
}

CreateMouseCallBack* UIPanel::GetCreateMouseCallBack()
{
    // The callback object is shared between calls, so it has to be pointed at this panel each time
    // before it is handed out.
    GetObjectCreateCallBack().SetObject(this);
    return &GetObjectCreateCallBack();
}

// ================================================================ model routines

UIControl* UIPanel::GetControl(int index)
{
    if (!pblock || index < 0 || index >= pblock->Count(uip_uiControls))
        return nullptr;
    return AsUIControl(pblock->GetReferenceTarget(uip_uiControls, 0, index));
}

IParamBlock2* UIPanel::GetControlPBlock(int index)
{
    UIControl* c = GetControl(index);
    return c ? c->pblock : nullptr;
}

// Callers pass the result of GetControlPBlock without a test, so HasParam is where a null block
// arrives. It also answers for control classes that have no selected parameter.
bool UIPanel::IsControlSelected(IParamBlock2* pb) { return HasParam(pb, uic_selected) && pb->GetInt(uic_selected, 0); }

bool UIPanel::IsSelectedWithParam(IParamBlock2* pb, ParamID id) { return IsControlSelected(pb) && HasParam(pb, id); }

bool UIPanel::IsSelectedWithPositionSize(IParamBlock2* pb)
{
    return IsControlSelected(pb) && HasParam(pb, uic_position) && HasParam(pb, uic_size);
}

// Lists the selected controls that have a place and an extent, in table order. Selected controls
// lacking either parameter are left out, so the list can be shorter than GetSelectedControlsCount
// says. The pointers are borrowed from the controls.
std::vector<IParamBlock2*> UIPanel::GetSelectedControlsPBlocks()
{
    std::vector<IParamBlock2*> out;
    for (int i = 0; i < NumControls(); ++i)
        if (IParamBlock2* pb = GetControlPBlock(i); IsSelectedWithPositionSize(pb))
            out.push_back(pb);
    return out;
}

// Decides whether the panel's own node belongs in the scene selection: SelectControls adds the
// node when this is true, and DeselectControls takes it out when it is false.
bool UIPanel::HasSelectedValueControl()
{
    for (int i = 0; i < NumControls(); ++i)
        if (UIControl* c = GetControl(i); c && IsValueControl(c) && IsControlSelected(c->pblock))
            return true;
    return false;
}

// Returns the value of the first selected control that has the parameter and counts the others
// without comparing them: values 5, 7 and 7 give 5 with a count of 3. A count of 0 tells the
// caller that the returned 0 is not a real value.
float UIPanel::GetSelectedControlsFloat(ParamID id, int& count)
{
    count = 0;
    float first = 0.0f;
    for (int i = 0; i < NumControls(); ++i)
        if (IParamBlock2* pb = GetControlPBlock(i); IsSelectedWithParam(pb, id)) {
            if (count == 0)
                first = pb->GetFloat(id, Now());
            ++count;
        }
    return first;
}

// Writes to the selected controls that have the parameter and skips the rest. The hold makes it
// one undo step, however many controls change.
void UIPanel::SetSelectedControlsFloat(ParamID id, float value)
{
    if (!pblock)
        return;
    theHold.Begin();
    for (int i = 0; i < NumControls(); ++i)
        if (IParamBlock2* pb = GetControlPBlock(i); IsSelectedWithParam(pb, id))
            pb->SetValue(id, 0, value);
    theHold.Accept(Text(282));
}

// Picks the lowest free number: with "Slider 001" and "Slider 003" in use, the base "Slider" gives
// "Slider 002". The labels of the whole panel are compared, not just those of the same class. If
// all of 1 to 1000 are in use, the last candidate is returned although it is taken. Without a
// block the base comes back unnumbered.
WStr UIPanel::MakeUniqueControlLabel(const WStr& base)
{
    if (!pblock)
        return base;
    // Collected once, so that the search does not read every control's label again for each
    // candidate.
    std::vector<WStr> labels;
    for (int i = 0; i < NumControls(); ++i)
        if (IParamBlock2* pb = GetControlPBlock(i))
            if (const MCHAR* s = pb->GetStr(uic_label, 0))
                labels.emplace_back(s);
    WStr candidate;
    for (int n = 1; n <= 1000; ++n) {
        wchar_t number[16];
        std::swprintf(number, 16, L"%03d", n);
        candidate = base + L" " + number;
        if (std::find(labels.begin(), labels.end(), candidate) == labels.end())
            return candidate;
    }
    return candidate;
}

// Makes a control, sets it up and then adds it to the table. The selected flag is written directly
// instead of through SelectControls, so the new control does not itself bring nodes into the scene
// selection. An empty label leaves the class's own default in place.
ReferenceTarget* UIPanel::CreateUIControl(const Class_ID& classId, const Point2& position, bool select, WStr label,
                                          int sliderType)
{
    if (!pblock)
        return nullptr;
    theHold.Begin();
    // Comes before the control is made, so the new one ends up as the only one selected. It also
    // goes through SelectControls, which changes the scene selection.
    if (select)
        DeselectAllControls();
    auto* made = static_cast<ReferenceTarget*>(
        ClassDirectory::GetInstance().CreateInstance(REF_TARGET_CLASS_ID, classId, FALSE));
    if (UIControl* c = AsUIControl(made); c && c->pblock) {
        IParamBlock2* pb = c->pblock;
        pb->SetValue(uic_selected, 0, select ? 1 : 0);
        // The control is not in the table yet, so its default label cannot clash with the name
        // being chosen.
        if (!label.empty())
            pb->SetValue(uic_label, 0, MakeUniqueControlLabel(label).c_str());
        pb->SetValue(uic_position, 0, position);
        if (HasParam(pb, uic_type)) {
            pb->SetValue(uic_type, 0, sliderType);
            // The size the class starts with is for the horizontal form, and the other forms
            // derive from it. Type 1 swaps the sides: 100 by 20 becomes 20 by 100.
            const Point2 s = pb->GetPoint2(uic_size, 0);
            if (sliderType == 1)
                pb->SetValue(uic_size, 0, Point2(s.y, s.x));
            else if (sliderType == 2) {
                // Type 2 uses a square whose diagonal is as long as the horizontal control: a
                // width of 100 gives sides of about 70.7, and 70.7 times the square root of 2 is
                // 100 again.
                const float side = s.x / std::sqrt(2.0f);
                pb->SetValue(uic_size, 0, Point2(side, side));
            }
        }
    }
    // Added after the setup, so the table receives a finished control. When creation fails nothing
    // is added and the caller gets null.
    if (made)
        pblock->Append(uip_uiControls, 1, &made);
    theHold.Accept(Text(282));
    return made;
}

// An empty list with clearSel set: SelectControls clears the flags and, unless a transform is
// under way, empties the scene selection as well. Callers that need the scene selection must read
// it before this.
void UIPanel::DeselectAllControls() { SelectControls(Tab<int>(), true); }

void UIPanel::SelectControl(int index)
{
    Tab<int> one;
    one.Append(1, &index);
    SelectControls(one, true);
}

// Puts controls back to their defaults at the current time, reading each default at time 0. The
// class decides the route: pickers reset their nodes, toggles go to 0, and the rest copy their
// default parameters.
void UIPanel::ResetControlsImpl(bool selectedOnly, bool resetPickerNodes)
{
    if (!pblock)
        return;
    const TimeValue t = Now();
    theHold.Begin();
    for (int i = 0; i < NumControls(); ++i) {
        UIControl* c = GetControl(i);
        IParamBlock2* pb = c ? c->pblock : nullptr;
        if (!pb || (selectedOnly && !IsControlSelected(pb)))
            continue;
        // A picker met while resetPickerNodes is false goes on to the branches below, where it is
        // handled by the parameters it has, and its nodes are left alone.
        if (c->ClassID() == UIPICKER_CLASS_ID && resetPickerNodes) {
            for (int k = 0; k < pb->Count(uic_nodes); ++k)
                if (INode* node = pb->GetINode(uic_nodes, 0, k))
                    ResetNodeToDefaults(node, t);
        } else if (c->ClassID() == UITOGGLE_CLASS_ID) {
            pb->SetValue(uic_state, t, 0);
        } else if (HasParam(pb, uic_value) && HasParam(pb, uic_default)) {
            pb->SetValue(uic_value, t, pb->GetFloat(uic_default, 0));
        } else {
            // The axes are tested apart, so a control with a value and a default on one axis is
            // still reset on that one.
            if (HasParam(pb, uic_x_value) && HasParam(pb, uic_x_default))
                pb->SetValue(uic_x_value, t, pb->GetFloat(uic_x_default, 0));
            if (HasParam(pb, uic_y_value) && HasParam(pb, uic_y_default))
                pb->SetValue(uic_y_value, t, pb->GetFloat(uic_y_default, 0));
        }
    }
    theHold.Accept(Text(282));
}

// The entry for callers that hold a plain Object. Both ids are compared before the static cast,
// which makes no check of its own; null or an object of another class is ignored.
void Veltrik::ResetUIPanelControls(Object* panel, bool selectedOnly, bool resetNodes)
{
    if (panel && panel->ClassID() == UIPANEL_CLASS_ID && panel->SuperClassID() == HELPER_CLASS_ID)
        static_cast<UIPanel*>(panel)->ResetControlsImpl(selectedOnly, resetNodes);
}

// Clears the selected flag of controls other than pickers when the scene selection changes.
void UIPanel::OnSceneSelectionChanged()
{
    // syncSceneSelection is lowered while the panel itself changes the scene selection; without
    // this test the controls that SelectControls has just marked would lose their flag again.
    // Changes made during a transform or while undo restores are ignored too.
    if (!pblock || !syncSceneSelection || GetUIPanelTransforming() || IsHoldRestoring())
        return;
    for (int i = 0; i < NumControls(); ++i) {
        UIControl* c = GetControl(i);
        if (!c || !c->pblock || c->ClassID() == UIPICKER_CLASS_ID || !HasParam(c->pblock, uic_selected))
            continue;
        // Written only where the flag is set, so unselected controls send no change message.
        if (c->pblock->GetInt(uic_selected, 0))
            c->pblock->SetValue(uic_selected, 0, 0);
    }
    // SubAnimVisible depends on the selected flags, so dependents are told that the set of tracks
    // may have changed.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED, NOTIFY_ALL, TRUE);
}

// Brings the scene selection in line with the given nodes, touching only those that differ. With A
// and B selected, nodes B and C and replace set, C is selected, A is deselected, and B just gets
// the reselect message. Without replace, A stays selected.
void UIPanel::SelectSceneNodes(const INodeTab& nodes, bool replace, bool redraw)
{
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    // Filled before anything is selected, because the loop reads the live selection by index and
    // later calls change it.
    INodeTab toDeselect;
    if (replace)
        for (int i = 0; i < core->GetSelNodeCount(); ++i) {
            INode* n = core->GetSelNode(i);
            bool given = false;
            for (INode* x : nodes)
                given = given || x == n;
            if (!given)
                toDeselect.Append(1, &n);
        }
    INodeTab already, others;
    for (INode* n : nodes)
        if (n)
            (n->Selected() ? already : others).Append(1, &n);
    // The new nodes join before the old ones leave, so the selection is not empty in between when
    // there is something to select. Both calls leave redrawing to the single one at the end.
    if (others.Count() > 0)
        core->SelectNodeTab(others, TRUE, FALSE);
    if (replace && toDeselect.Count() > 0)
        core->SelectNodeTab(toDeselect, FALSE, FALSE);
    // These nodes were selected before and their state does not change, so this message is what
    // tells their dependents that the panel picked them again.
    for (INode* n : already)
        n->NotifyDependents(FOREVER, PART_ALL, REFMSG_UIPANEL_RESELECT, NOTIFY_ALL, TRUE);
    if (redraw)
        core->RedrawViews(core->GetTime());
}

// ================================================================ interface: the panel in the manager

void UIPanel::OpenInManager()
{
    // A panel whose nodes are all out of the scene does not open: the manager would keep and show a node the scene
    // no longer holds.
    INode* node = FindSceneNodeOfObject(this);
    // The holder is asked for only when a scene node was found, so a refused opening does not
    // touch the manager.
    UIPanelHolder* holder = node ? GetUIPanelHolder() : nullptr;
    if (!holder)
        return;
    holder->AddPanel(node, true);
    Veltrik::PanelViewServices::ShowPanelManagerDlg();
}

void UIPanel::CloseInManager()
{
    UIPanelHolder* holder = GetUIPanelHolder();
    // Looks the node up with a different function than OpenInManager does, so closing is not tied
    // to the node being in the scene. It removes the panel from the holder and leaves the dialog
    // as it is.
    INode* node = FindFirstNodeOfObject(this);
    if (!holder || !node)
        return;
    holder->RemovePanel(node);
}

int UIPanel::NumControls() { return pblock ? pblock->Count(uip_uiControls) : 0; }

// ================================================================ interface: creating controls

namespace {

// What CreateUIControl needs for one entry of the type enumeration. Three slider types share one
// class, as do three spinner types, and sliderType tells them apart: 0 horizontal, 1 vertical, 2
// diagonal.
struct ControlKind {
    Class_ID cid;
    int sliderType;
    UINT labelId;  // 0: the class's default label
};

// Maps the enumeration value a script passes to a class, a form and a label. GetControlType goes
// the other way, so a new type needs an entry in both.
bool KindOf(int type, ControlKind& k)
{
    switch (type) {
    case kUICGroup: k = {UIGROUP_CLASS_ID, 0, 283}; return true;
    case kUICImage: k = {UIIMAGE_CLASS_ID, 0, 0}; return true;
    case kUICPicker: k = {UIPICKER_CLASS_ID, 0, 0}; return true;
    case kUICToggle: k = {UITOGGLE_CLASS_ID, 0, 287}; return true;
    case kUICAction: k = {UIACTION_CLASS_ID, 0, 288}; return true;
    case kUICHorizontalSlider: k = {UISLIDER_CLASS_ID, 0, 289}; return true;
    case kUICVerticalSlider: k = {UISLIDER_CLASS_ID, 1, 289}; return true;
    case kUICDiagonalSlider: k = {UISLIDER_CLASS_ID, 2, 289}; return true;
    case kUIC2DSlider: k = {UI2DSLIDER_CLASS_ID, 0, 290}; return true;
    case kUICHorizontalSpinner: k = {UISPINNER_CLASS_ID, 0, 291}; return true;
    case kUICVerticalSpinner: k = {UISPINNER_CLASS_ID, 1, 291}; return true;
    case kUICDiagonalSpinner: k = {UISPINNER_CLASS_ID, 2, 291}; return true;
    case kUIC2DSpinner: k = {UI2DSPINNER_CLASS_ID, 0, 292}; return true;
    case kUICVisibility: k = {UIVISIBILITY_CLASS_ID, 0, 781}; return true;
    case kUICLabel: k = {UILABEL_CLASS_ID, 0, 926}; return true;
    // Unknown numbers end here with k untouched. There is no case for a group selection either, so
    // AddControl returns null for it; AddGroupSelection makes those.
    default: return false;
    }
}

Color WireColorOf(INode* n) { return Color(static_cast<COLORREF>(n->GetWireColor())); }

// Copies the selection into a table of its own, so the result stays the same when the caller
// deselects or selects nodes afterwards.
INodeTab SelectedSceneNodes()
{
    INodeTab nodes;
    if (Interface* core = GetCOREInterface())
        for (int i = 0; i < core->GetSelNodeCount(); ++i)
            if (INode* n = core->GetSelNode(i))
                nodes.Append(1, &n);
    return nodes;
}

}  // namespace

// Makes a bare control: a picker or visibility control added this way has no nodes until they are
// assigned. Returns null for an unknown type.
ReferenceTarget* UIPanel::AddControl(int type, Point2 pos, bool select)
{
    ControlKind k;
    if (!pblock || !KindOf(type, k))
        return nullptr;
    return CreateUIControl(k.cid, pos, select, WStr(k.labelId ? Text(k.labelId) : L""), k.sliderType);
}

// Adds a group framed around the selected controls, or at pos when none is selected. The select
// argument is ignored: the group is marked as selected in either case, and the controls it frames
// keep their selection.
ReferenceTarget* UIPanel::AddGroup(Point2 pos, bool)
{
    if (!pblock)
        return nullptr;
    theHold.Begin();
    // Read before the group is made, so the group does not count towards its own bounds.
    const std::vector<IParamBlock2*> selected = GetSelectedControlsPBlocks();
    ReferenceTarget* group = CreateUIControl(UIGROUP_CLASS_ID, pos, false, WStr(Text(283)), 0);
    UIControl* g = AsUIControl(group);
    if (g && g->pblock) {
        if (!selected.empty()) {
            // The limits start beyond usual coordinates, so the first corner replaces them. Both p
            // and p + s go into the minimum and the maximum, which also handles a negative size.
            float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
            for (IParamBlock2* pb : selected) {
                const Point2 p = pb->GetPoint2(uic_position, 0);
                const Point2 s = pb->GetPoint2(uic_size, 0);
                for (const Point2& q : {p, p + s}) {
                    minX = std::min(minX, q.x);
                    minY = std::min(minY, q.y);
                    maxX = std::max(maxX, q.x);
                    maxY = std::max(maxY, q.y);
                }
            }
            // Leaves a margin of 10 at the sides and 15 above and below. Controls at (10, 20)
            // sized 30 by 10 and at (60, 40) sized 20 by 20 span (10, 20) to (80, 60), so the
            // group goes to (0, 5) with size 90 by 70 and ends at (90, 75).
            g->pblock->SetValue(uic_position, 0, Point2(minX - 10.0f, minY - 15.0f));
            g->pblock->SetValue(uic_size, 0, Point2(maxX - minX + 20.0f, maxY - minY + 30.0f));
        }
        g->pblock->SetValue(uic_selected, 0, 1);
    }
    theHold.Accept(Text(282));
    return group;
}

// Makes one picker that stands for the whole selection: it holds the selected scene nodes and
// links the selected controls. SelectControls later follows both lists when the picker is
// selected.
ReferenceTarget* UIPanel::AddGroupSelection(Point2 pos, bool select)
{
    if (!pblock)
        return nullptr;
    theHold.Begin();
    // Gathered before the deselection below clears the flags it reads, and before the new picker
    // exists, so the picker cannot link itself.
    std::vector<ReferenceTarget*> linked;
    for (int i = 0; i < NumControls(); ++i)
        if (UIControl* c = GetControl(i); c && IsControlSelected(c->pblock))
            linked.push_back(c);
    // The scene selection is taken before the controls are deselected: deselecting them deselects their nodes.
    INodeTab nodes = SelectedSceneNodes();
    if (select)
        DeselectAllControls();
    auto* picker = static_cast<ReferenceTarget*>(
        ClassDirectory::GetInstance().CreateInstance(REF_TARGET_CLASS_ID, UIPICKER_CLASS_ID, FALSE));
    if (UIControl* c = AsUIControl(picker); c && c->pblock) {
        IParamBlock2* pb = c->pblock;
        pb->SetValue(uic_selected, 0, select ? 1 : 0);
        // Type 1 is the group form, the value AssignSelectedObjects sets for more than one target;
        // AddSelectedNodes uses 0 for its single-node pickers.
        pb->SetValue(uic_type, 0, 1);
        pb->SetValue(uic_position, 0, pos);
        if (nodes.Count() > 0) {
            pb->Append(uic_nodes, nodes.Count(), nodes.Addr(0));
            // The colour is the mean of the nodes' wire colours, component by component: pure red
            // and pure blue give (0.5, 0, 0.5) before the display gamma. The count test above also
            // keeps the division away from zero.
            Color sum(0.0f, 0.0f, 0.0f);
            for (INode* n : nodes) {
                const Color w = WireColorOf(n);
                sum = Color(sum.r + w.r, sum.g + w.g, sum.b + w.b);
            }
            const float k = static_cast<float>(nodes.Count());
            pb->SetValue(uic_color, 0, ApplyDisplayGamma(Color(sum.r / k, sum.g / k, sum.b / k)));
        }
        if (!linked.empty())
            pb->Append(uic_ui_controls, static_cast<int>(linked.size()), linked.data());
    }
    if (picker)
        pblock->Append(uip_uiControls, 1, &picker);
    theHold.Accept(Text(282));
    return picker;
}

// Makes one picker per selected node and lays them out in columns of ten, going down and then to
// the right. The returned table has them in selection order.
Tab<ReferenceTarget*> UIPanel::AddSelectedNodes(Point2 pos, bool select)
{
    Tab<ReferenceTarget*> made;
    if (!pblock)
        return made;
    theHold.Begin();
    // Taken before the controls are deselected, since that can empty the scene selection this
    // reads.
    INodeTab nodes = SelectedSceneNodes();
    if (select)
        DeselectAllControls();
    float x = pos.x, y = pos.y;
    for (int i = 0; i < nodes.Count(); ++i) {
        auto* picker = static_cast<ReferenceTarget*>(
            ClassDirectory::GetInstance().CreateInstance(REF_TARGET_CLASS_ID, UIPICKER_CLASS_ID, FALSE));
        UIControl* c = AsUIControl(picker);
        if (!c || !c->pblock)
            continue;
        IParamBlock2* pb = c->pblock;
        pb->SetValue(uic_selected, 0, select ? 1 : 0);
        pb->SetValue(uic_type, 0, 0);
        INode* n = nodes[i];
        pb->Append(uic_nodes, 1, &n);
        pb->SetValue(uic_color, 0, ApplyDisplayGamma(WireColorOf(n)));
        const Point2 p = pb->GetPoint2(uic_position, 0) + Point2(x, y);
        pb->SetValue(uic_position, 0, p);
        const Point2 s = pb->GetPoint2(uic_size, 0);
        // The step is 1.2 times the picker's size, rounded down. With a default position of (0,
        // 0), a size of 50 by 20 and pos (100, 100), the second picker goes to y 124. After the
        // tenth, y returns to 100 and x moves on to 160.
        if (i % 10 != 9) {
            y = std::floor(p.y + s.y + 0.2f * s.y);
        } else {
            y = pos.y;
            x = std::floor(p.x + s.x + 0.2f * s.x);
        }
        pblock->Append(uip_uiControls, 1, &picker);
        made.Append(1, &picker);
    }
    theHold.Accept(Text(282));
    return made;
}

// Makes a visibility control for the selected scene nodes; with none selected it is still made,
// with an empty node table.
ReferenceTarget* UIPanel::AddVisibility(Point2 pos, bool select)
{
    if (!pblock)
        return nullptr;
    theHold.Begin();
    INodeTab nodes = SelectedSceneNodes();
    if (select)
        DeselectAllControls();
    // Passes false for select because the deselection is already done here, after the nodes were
    // read; the flag is set on the finished control instead.
    ReferenceTarget* vis = CreateUIControl(UIVISIBILITY_CLASS_ID, pos, false, WStr(Text(781)), 0);
    if (UIControl* c = AsUIControl(vis); c && c->pblock) {
        c->pblock->SetValue(uic_selected, 0, select ? 1 : 0);
        c->pblock->SetValue(uic_position, 0, pos);
        if (nodes.Count() > 0)
            c->pblock->Append(uic_nodes, nodes.Count(), nodes.Addr(0));
    }
    theHold.Accept(Text(282));
    return vis;
}

// Finds the enumeration value from the class and, for sliders and spinners, the type parameter. A
// picker is reported as Picker even when it stands for a group selection. An index without a
// control gives 0, which the published enumeration also uses for Group, so scripts should check
// the index against NumControls.
int UIPanel::GetControlType(int index)
{
    UIControl* c = GetControl(index);
    if (!c)
        return 0;
    const Class_ID cid = c->ClassID();
    const int type = c->pblock && HasParam(c->pblock, uic_type) ? c->pblock->GetInt(uic_type, 0) : 0;
    if (cid == UIIMAGE_CLASS_ID) return kUICImage;
    if (cid == UIPICKER_CLASS_ID) return kUICPicker;
    if (cid == UITOGGLE_CLASS_ID) return kUICToggle;
    if (cid == UIACTION_CLASS_ID) return kUICAction;
    if (cid == UISLIDER_CLASS_ID) return type == 1 ? kUICVerticalSlider : type == 2 ? kUICDiagonalSlider : kUICHorizontalSlider;
    if (cid == UI2DSLIDER_CLASS_ID) return kUIC2DSlider;
    if (cid == UISPINNER_CLASS_ID)
        return type == 1 ? kUICVerticalSpinner : type == 2 ? kUICDiagonalSpinner : kUICHorizontalSpinner;
    if (cid == UI2DSPINNER_CLASS_ID) return kUIC2DSpinner;
    if (cid == UIVISIBILITY_CLASS_ID) return kUICVisibility;
    if (cid == UILABEL_CLASS_ID) return kUICLabel;
    return kUICGroup;
}

// ================================================================ interface: deleting

void UIPanel::DeleteSelectedControls()
{
    if (!pblock)
        return;
    theHold.Begin();
    // Runs from the end so that a deletion does not shift the controls still to be visited.
    for (int i = NumControls() - 1; i >= 0; --i)
        if (IParamBlock2* pb = GetControlPBlock(i); IsControlSelected(pb))
            pblock->Delete(uip_uiControls, i, 1);
    theHold.Accept(Text(282));
}

void UIPanel::DeleteControl(int index)
{
    // Checked before the hold begins, so a bad index leaves no undo entry.
    if (!pblock || index < 0 || index >= NumControls())
        return;
    theHold.Begin();
    pblock->Delete(uip_uiControls, index, 1);
    theHold.Accept(Text(282));
}

// ================================================================ interface: selection

void UIPanel::SelectControls(const Tab<int>& indices, bool clearSel)
{
    if (!pblock)
        return;
    theHold.Begin();
    {
        // Stays lowered while flags and nodes change, so that OnSceneSelectionChanged does not
        // undo the work. The inner scope ends before the notification below is sent.
        FlagDown down(syncSceneSelection);
        const int n = NumControls();
        // Clearing comes first, so a control that was selected before and is also in the list ends
        // up selected.
        if (clearSel)
            for (int i = 0; i < n; ++i)
                if (IParamBlock2* pb = GetControlPBlock(i); pb && HasParam(pb, uic_selected) &&
                                                            pb->GetInt(uic_selected, 0))
                    pb->SetValue(uic_selected, 0, 0);
        INodeTab nodes;
        std::vector<IParamBlock2*> linked;
        for (int index : indices) {
            UIControl* c = GetControl(index);
            if (!c || !c->pblock)
                continue;
            c->pblock->SetValue(uic_selected, 0, 1);
            if (c->ClassID() == UIPICKER_CLASS_ID) {
                for (int k = 0; k < c->pblock->Count(uic_nodes); ++k)
                    AppendUnique(nodes, c->pblock->GetINode(uic_nodes, 0, k));
                // Links are followed one level: a linked control gets marked, but the nodes or
                // links of a linked picker are not gathered.
                for (int k = 0; k < c->pblock->Count(uic_ui_controls); ++k)
                    if (UIControl* l = AsUIControl(c->pblock->GetReferenceTarget(uic_ui_controls, 0, k)); l && l->pblock)
                        linked.push_back(l->pblock);
            }
        }
        // During a transform just the flags of the given controls change; their links and the
        // scene selection stay as they are.
        if (!GetUIPanelTransforming()) {
            for (IParamBlock2* pb : linked)
                if (HasParam(pb, uic_selected))
                    pb->SetValue(uic_selected, 0, 1);
            // Asked after the linked controls are marked, so that a slider reached through a group
            // picker counts as well. Having the panel's node selected is what lets its value
            // controls show as tracks.
            if (HasSelectedValueControl()) {
                INodeTab own;
                CollectNodesOfObject(this, own);
                for (INode* x : own)
                    AppendUnique(nodes, x);
            }
            SelectSceneNodes(nodes, clearSel, true);
        }
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED, NOTIFY_ALL, TRUE);
    theHold.Accept(Text(604));
}

// The counterpart of SelectControls for the given controls: it clears their flags and deselects
// the nodes of the pickers among them. Controls linked to a group picker are not followed and keep
// their flags.
void UIPanel::DeselectControls(const Tab<int>& indices)
{
    if (!pblock)
        return;
    theHold.Begin();
    {
        FlagDown down(syncSceneSelection);
        INodeTab nodes;
        for (int index : indices) {
            UIControl* c = GetControl(index);
            if (!c || !c->pblock)
                continue;
            c->pblock->SetValue(uic_selected, 0, 0);
            if (c->ClassID() == UIPICKER_CLASS_ID)
                for (int k = 0; k < c->pblock->Count(uic_nodes); ++k)
                    AppendUnique(nodes, c->pblock->GetINode(uic_nodes, 0, k));
        }
        if (!GetUIPanelTransforming()) {
            // Tested after the flags are cleared: the panel's own node leaves the scene selection
            // once no value control is selected any more.
            if (!HasSelectedValueControl()) {
                INodeTab own;
                CollectNodesOfObject(this, own);
                for (INode* x : own)
                    AppendUnique(nodes, x);
            }
            if (Interface* core = GetCOREInterface(); core && nodes.Count() > 0)
                core->SelectNodeTab(nodes, FALSE, TRUE);
        }
    }
    theHold.Accept(Text(604));
}

// Type 0 selects all controls, 1 none and 2 inverts; other values do nothing. With four controls
// and numbers 1 and 2 selected, inverting gives 0 and 3. The list has to be complete before
// SelectControls is called, as that clears the flags the inversion reads.
void UIPanel::SetControlSelection(int type)
{
    if (!pblock || type < 0 || type > 2)
        return;
    Tab<int> list;
    for (int i = 0; i < NumControls(); ++i) {
        if (type == 0)
            list.Append(1, &i);
        else if (type == 2)
            if (IParamBlock2* pb = GetControlPBlock(i); pb && !IsControlSelected(pb))
                list.Append(1, &i);
    }
    theHold.Begin();
    SelectControls(list, true);
    theHold.Accept(Text(282));
}

// Counts selected controls of whatever class, with or without a position and size. SubAnimVisible
// uses it to tell whether there is a selection to filter by.
int UIPanel::GetSelectedControlsCount()
{
    int n = 0;
    for (int i = 0; i < NumControls(); ++i)
        if (IsControlSelected(GetControlPBlock(i)))
            ++n;
    return n;
}

void UIPanel::ShowSelectedInTrackView()
{
    // The host offers no named track views here: the panel's node joins the selection so that its selected value
    // controls show as its tracks.
    INode* node = FindFirstNodeOfObject(this);
    Interface* core = GetCOREInterface();
    if (!pblock || !node || !core)
        return;
    // Selecting the node changes the scene selection, which would otherwise clear the value
    // controls that are meant to be shown. The hold is suspended so that this adds nothing to
    // undo.
    FlagDown down(syncSceneSelection);
    OrvaneSDK::HoldSuspend suspend;
    core->SelectNode(node, 0);
}

// ================================================================ interface: actions and assignments

void UIPanel::CallActions(const Tab<int>& indices)
{
    if (!pblock)
        return;
    theHold.Begin();
    for (int index : indices)
        if (UIControl* c = GetControl(index); c && c->ClassID() == UIACTION_CLASS_ID)
            static_cast<UIAction*>(c)->RunScript();
    theHold.Accept(Text(282));
}

// Replaces the scene selection with the nodes of the given pickers and everything below them. The
// selected flags of the controls are not changed. If the pickers hold no nodes, the scene
// selection is left alone.
void UIPanel::SecondaryAction(const Tab<int>& indices)
{
    if (!pblock)
        return;
    INodeTab nodes;
    for (int index : indices)
        if (UIControl* c = GetControl(index); c && c->pblock && c->ClassID() == UIPICKER_CLASS_ID)
            for (int k = 0; k < c->pblock->Count(uic_nodes); ++k)
                AppendUnique(nodes, c->pblock->GetINode(uic_nodes, 0, k));
    if (nodes.Count() == 0)
        return;
    // The table grows inside the loop, so the number of nodes taken from the pickers is fixed
    // first. Descendants added on the way need no visit of their own, and a child that a picker
    // also names is entered once.
    const int direct = nodes.Count();
    for (int i = 0; i < direct; ++i) {
        INodeTab below;
        CollectDescendantNodes(nodes[i], below);
        for (INode* n : below)
            AppendUnique(nodes, n);
    }
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    theHold.Begin();
    {
        FlagDown down(syncSceneSelection);
        // Clears without a redraw; the call that follows redraws once for both.
        core->ClearNodeSelection(FALSE);
        core->SelectNodeTab(nodes, TRUE, TRUE);
    }
    theHold.Accept(Text(605));
}

// Opens the dialog of the first selected action in table order and stops, so several selected
// actions do not open several dialogs.
void UIPanel::OpenSelectedActionDlg()
{
    for (int i = 0; i < NumControls(); ++i)
        if (UIControl* c = GetControl(i); c && c->ClassID() == UIACTION_CLASS_ID && IsControlSelected(c->pblock)) {
            static_cast<UIAction*>(c)->OpenDlg();
            return;
        }
}

// Replaces what a control refers to with the current selection: scene nodes for controls with a
// node table, the other selected controls for those that can link them. With nothing selected, the
// lists end up empty.
void UIPanel::AssignSelectedObjects(int index)
{
    UIControl* c = GetControl(index);
    if (!c || !c->pblock)
        return;
    IParamBlock2* pb = c->pblock;
    theHold.Begin();
    int count = 0;
    if (HasParam(pb, uic_nodes)) {
        INodeTab nodes = SelectedSceneNodes();
        // Append adds at the end, so the old entries have to go first.
        pb->ZeroCount(uic_nodes);
        if (nodes.Count() > 0)
            pb->Append(uic_nodes, nodes.Count(), nodes.Addr(0));
        count += nodes.Count();
    }
    if (HasParam(pb, uic_ui_controls)) {
        std::vector<ReferenceTarget*> others;
        for (int i = 0; i < NumControls(); ++i)
            if (UIControl* o = GetControl(i); o && o != c && IsControlSelected(o->pblock))
                others.push_back(o);
        pb->ZeroCount(uic_ui_controls);
        if (!others.empty())
            pb->Append(uic_ui_controls, static_cast<int>(others.size()), others.data());
        count += static_cast<int>(others.size());
    }
    // One target makes a single picker, type 0, and more make a group picker, type 1: two nodes
    // and one linked control count as 3. With no target the type stays as it was.
    if (c->ClassID() == UIPICKER_CLASS_ID && count >= 1)
        pb->SetValue(uic_type, 0, count == 1 ? 0 : 1);
    theHold.Accept(Text(282));
}
