// UIAction: descriptor, block, the published interface, variables, target lookup, picks, descriptions and the
// script it runs.
#include "uipanel/uiaction.h"

#include "holdervalidator.h"
#include "keyhelpers.h"
#include "registry.h"
#include "stringtable.h"
#include "uipanel/uipanelviewservices.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/leftscene.h>
#include <orvane/nocontroller.h>
#include <orvane/node.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>

#include <unordered_set>

namespace Script = OrvaneSDK::Script;
namespace Bridge = OrvaneSDK::ScriptBridge;

namespace {

class UIActionClassDesc : public Veltrik::RegistryClassDesc {
public:
    UIActionClassDesc() : RegistryClassDesc(22) {}
    Animatable* Create(BOOL loading) override { return new UIAction(loading); }
};

// Turns the null of a failed fetch into an empty text, so callers can concatenate the result
// without a test. The pointer may be GetString's shared buffer, so it has to be used or copied
// before the next fetch.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

}  // namespace

ClassDesc2* GetUIActionDesc()
{
    // Built on first use, because the parameter block and the interface descriptor below both ask
    // for it during static initialisation.
    static UIActionClassDesc desc;
    return &desc;
}

namespace {

// Whether an entry's target is one the scene holds: a node of the scene, or what such a node, the scene's root or the
// track-view root really holds. Anything else (a node out of the scene and what only it holds; a controller replaced
// by another, a modifier deleted, a panel control deleted or its addition undone, each kept only by the undo list;
// an object no node ever held) is no part of the scene, and the scene file keeps none of it.
bool HeldByTheScene(ReferenceTarget* target)
{
    return OrvaneSDK::SceneHoldOf(target) == OrvaneSDK::SceneHold::kScene;
}

// The "references" entries as everything reads them (the action's functions, the script it runs, scripts reading
// the table, the scene file): an entry reads as what the scene's own save gives back, so one whose target the scene
// does not hold reads as empty. An undo or redo that gives the target back to the scene brings the entry back with
// it: the entry itself keeps what it names; only the read changes. The answer is asked where an entry is read,
// never kept: it is the scene's as it stands.
// The indirect references (what the scene file and the host's walks read) are the entries as stored: the file asks
// whether to keep each (ShouldPersistIndirectRef), and a loaded file's own check that everything it holds belongs to
// the scene reads them before the scene is whole, when the answer of the scene would not be the file's.
int rawReferenceReads = 0;

class ActionReferencesAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker*, ParamID, int, TimeValue, Interval&) override
    {
        // The counter is nonzero while GetIndirectReference reads, and that caller then gets the
        // stored pointer. It is a count and not a flag, so nested raw reads would still end
        // correctly.
        if (rawReferenceReads == 0 && v.r && !HeldByTheScene(v.r))
            v.r = nullptr;
    }
};

ActionReferencesAccessor theReferencesAccessor;

// The four tabs are parallel: slot i of variables, references, sub_anim_nums and constants
// together describes one variable. A reference with a sub number of 0 or more means a track of
// that object, a reference with -1 means the object or node itself, and a null reference means the
// text in constants. Code that changes the length of one tab must change the others alike. The
// references tab is P_NO_REF; its entries are exposed through the indirect reference functions
// instead.
ParamBlockDesc2 actionPB(
    UIControlBlock(GetUIActionDesc(), L"Action", Point2(80.0f, 30.0f), Color(0.392f, 0.392f, 0.392f))
        .Param(uic_script, L"script", TYPE_STRING, 0, 265).Default(L"")
        .Param(uic_variables, L"variables", TYPE_STRING_TAB, P_VARIABLE_SIZE | P_READ_ONLY, 301).TabSizeVariable(0)
        .Param(uic_references, L"references", TYPE_REFTARG_TAB, P_VARIABLE_SIZE | P_READ_ONLY | P_NO_REF, 302)
            .TabSizeVariable(0).Accessor(&theReferencesAccessor)
        .Param(uic_constants, L"constants", TYPE_STRING_TAB, P_VARIABLE_SIZE | P_READ_ONLY, 303).TabSizeVariable(0)
        .Param(uic_sub_anim_nums, L"sub_anim_nums", TYPE_INDEX_TAB, P_VARIABLE_SIZE | P_READ_ONLY, 304)
            .TabSizeVariable(0)
        .Param(uic_description, L"description", TYPE_STRING, 0, 305).Default(L""));

FPInterfaceDesc& ActionInterfaceDesc()
{
    // The order of the Param and KeyParam calls fixes the positions that _dispatch_fn reads, so
    // the two must be changed together. For SetTarget, which is 0, target is 1 and the key
    // parameter owner is 2.
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(UIACTION_INTERFACE, L"interface", 0, GetUIActionDesc(), FP_MIXIN)
            .Function(IUIAction::fnRunScript, L"RunScript", TYPE_VOID)
            .Function(IUIAction::fnAddConstant, L"AddConstant", TYPE_bool)
                .Param(L"name", TYPE_STRING).Param(L"value", TYPE_STRING)
            .Function(IUIAction::fnSetConstant, L"SetConstant", TYPE_bool)
                .Param(L"which", TYPE_FPVALUE).Param(L"value", TYPE_STRING)
            .Function(IUIAction::fnGetConstant, L"GetConstant", TYPE_STRING).Param(L"which", TYPE_FPVALUE)
            .Function(IUIAction::fnAddTarget, L"AddTarget", TYPE_bool)
                .Param(L"name", TYPE_STRING).Param(L"target", TYPE_VALUE).KeyParam(L"owner", TYPE_REFTARG)
            .Function(IUIAction::fnSetTarget, L"SetTarget", TYPE_bool)
                .Param(L"which", TYPE_FPVALUE).Param(L"target", TYPE_VALUE).KeyParam(L"owner", TYPE_REFTARG)
            .Function(IUIAction::fnGetTarget, L"GetTarget", TYPE_VALUE)
                .Param(L"which", TYPE_FPVALUE).KeyParam(L"asObject", TYPE_bool, false)
            .Function(IUIAction::fnPickTarget, L"PickTarget", TYPE_VOID)
                .Param(L"which", TYPE_FPVALUE).KeyParam(L"parent_hwnd", TYPE_FPVALUE)
            .Function(IUIAction::fnAddObject, L"AddObject", TYPE_bool)
                .Param(L"name", TYPE_STRING).Param(L"object", TYPE_VALUE)
            .Function(IUIAction::fnSetObject, L"SetObject", TYPE_bool)
                .Param(L"which", TYPE_FPVALUE).Param(L"object", TYPE_VALUE)
            .Function(IUIAction::fnGetObject, L"GetObject", TYPE_VALUE).Param(L"which", TYPE_FPVALUE)
            .Function(IUIAction::fnPickObject, L"PickObject", TYPE_VOID)
                .Param(L"which", TYPE_FPVALUE).KeyParam(L"parent_hwnd", TYPE_FPVALUE)
            .Function(IUIAction::fnAddNode, L"AddNode", TYPE_bool)
                .Param(L"name", TYPE_STRING).Param(L"node", TYPE_INODE)
            .Function(IUIAction::fnSetNode, L"SetNode", TYPE_bool)
                .Param(L"which", TYPE_FPVALUE).Param(L"node", TYPE_INODE)
            .Function(IUIAction::fnGetNode, L"GetNode", TYPE_INODE).Param(L"which", TYPE_FPVALUE)
            .Function(IUIAction::fnPickNode, L"PickNode", TYPE_VOID)
                .Param(L"which", TYPE_FPVALUE).KeyParam(L"parent_hwnd", TYPE_FPVALUE)
            .Function(IUIAction::fnDeleteVariable, L"DeleteVariable", TYPE_bool).Param(L"which", TYPE_FPVALUE)
            .Function(IUIAction::fnNumVariables, L"NumVariables", TYPE_INT)
            .Function(IUIAction::fnVariableExists, L"variableExists", TYPE_bool).Param(L"name", TYPE_STRING)
            .Function(IUIAction::fnGetName, L"GetName", TYPE_STRING).Param(L"index", TYPE_INDEX)
            .Function(IUIAction::fnRenameVariable, L"RenameVariable", TYPE_bool)
                .Param(L"which", TYPE_FPVALUE).Param(L"name", TYPE_STRING)
            .Function(IUIAction::fnGetIndex, L"GetIndex", TYPE_INDEX).Param(L"name", TYPE_STRING)
            .Function(IUIAction::fnGetDescription, L"GetDescription", TYPE_STRING).Param(L"which", TYPE_FPVALUE)
            .Function(IUIAction::fnOpenDlg, L"OpenDlg", TYPE_VOID));
    return desc;
}

// Binding this reference builds the descriptor during static initialisation instead of at the
// first GetDesc call.
FPInterfaceDesc& theActionInterface = ActionInterfaceDesc();

bool IsNodeAnim(Animatable* a) { return a && a->SuperClassID() == BASENODE_CLASS_ID; }

// The downcast is valid only after IsRefTarget has answered yes; null and other animatables give
// null.
ReferenceTarget* AsRefTarget(Animatable* a) { return a && a->IsRefTarget() ? static_cast<ReferenceTarget*>(a) : nullptr; }

// The sub-animatable subNum of ref when it exists.
Animatable* ExistingSub(ReferenceTarget* ref, int subNum)
{
    // A stored sub number can outlast the track it named, for instance when the object now has
    // fewer sub-animatables, so the range is tested before SubAnim is called.
    if (!ref || subNum < 0 || subNum >= ref->NumSubs())
        return nullptr;
    return ref->SubAnim(subNum);
}

// Depth-first search of the animatable tree for the holder of target as one of its sub-animatables.
class RefTargEnum {
public:
    explicit RefTargEnum(Animatable* t) : target(t) {}
    // Returns true as soon as a holder is found, with holder and number filled in. False means
    // that this branch held nothing new, which includes null and anything already visited.
    bool Visit(Animatable* anim)
    {
        // Shared sub-animatables and cycles are walked once. The set lives as long as the search
        // object, so a second Visit from another root skips what the first one covered.
        if (!anim || !seen.insert(anim).second)
            return false;
        for (int i = 0; i < anim->NumSubs(); ++i) {
            Animatable* sub = anim->SubAnim(i);
            // The comparison comes before the descent, so the first holder in depth-first order
            // wins when several hold the target.
            if (sub && sub == target) {
                holder = anim;
                number = i;
                return true;
            }
            if (Visit(sub))
                return true;
        }
        // Child nodes are reached through the node hierarchy as well as through sub-animatables.
        // They are searched here but not compared with the target.
        if (IsNodeAnim(anim)) {
            auto* node = static_cast<INode*>(anim);
            for (int c = 0; c < node->NumberOfChildren(); ++c)
                if (Visit(node->GetChildNode(c)))
                    return true;
        }
        return false;
    }
    // Until a Visit succeeds, holder stays null and number stays -1. Afterwards number is the
    // zero-based position of the target in holder.
    Animatable* target;
    Animatable* holder = nullptr;
    int number = -1;

private:
    std::unordered_set<Animatable*> seen;
};

// Admits every track but a parameter without a controller.
class ObjectFilter : public TrackViewFilter {
public:
    BOOL proc(Animatable* anim, Animatable* client, int) override
    {
        // Such a track has no object behind it that Pick could store in the variable.
        return !(client && client->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID && (!anim || IsNoControllerTrack(anim)));
    }
};

class NodeFilter : public TrackViewFilter {
public:
    BOOL proc(Animatable* anim, Animatable*, int) override { return IsNodeAnim(anim); }
};

// The result is loaded as TYPE_VALUE because GetTarget and GetObject can answer undefined, an
// object or a sub-animatable.
FPValue ScriptValueResult(const Script::Value& v)
{
    FPValue r;
    r.Load(TYPE_VALUE, v);
    return r;
}

}  // namespace

// ================================================================ dispatch

FPInterfaceDesc* IUIAction::GetDesc() { return &ActionInterfaceDesc(); }

// Unpacks the parameters by position, calls the method and loads its answer under the type
// declared in ActionInterfaceDesc. The void functions leave result as it came. A function added to
// the descriptor also needs a case here, or calls to it end in FPS_NO_SUCH_FUNCTION.
FPStatus IUIAction::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    auto str = [&](int i) { return WStr(p->GetParam(i).GetString()); };
    // The window is a key parameter, so the count is tested first; a missing one becomes null, and
    // Pick then uses the host's main window.
    auto hwnd = [&](int i) { return p->Count() > i ? p->GetParam(i).GetHWND() : nullptr; };
    switch (fid) {
    case fnRunScript: RunScript(); return FPS_OK;
    case fnAddConstant: result.Load(TYPE_bool, AddConstant(str(0), str(1))); return FPS_OK;
    case fnSetConstant: result.Load(TYPE_bool, SetConstant(p->GetParam(0), str(1))); return FPS_OK;
    case fnGetConstant: result.Load(TYPE_STRING, GetConstant(p->GetParam(0))); return FPS_OK;
    case fnAddTarget: result.Load(TYPE_bool, AddTarget(str(0), p->GetParam(1), p->GetRefTarg(2))); return FPS_OK;
    case fnSetTarget:
        result.Load(TYPE_bool, SetTarget(p->GetParam(0), p->GetParam(1), p->GetRefTarg(2)));
        return FPS_OK;
    case fnGetTarget: result = GetTarget(p->GetParam(0), p->GetBool(1)); return FPS_OK;
    case fnPickTarget: PickTarget(p->GetParam(0), hwnd(1)); return FPS_OK;
    case fnAddObject: result.Load(TYPE_bool, AddObject(str(0), p->GetParam(1))); return FPS_OK;
    case fnSetObject: result.Load(TYPE_bool, SetObject(p->GetParam(0), p->GetParam(1))); return FPS_OK;
    case fnGetObject: result = GetObject(p->GetParam(0)); return FPS_OK;
    case fnPickObject: PickObject(p->GetParam(0), hwnd(1)); return FPS_OK;
    case fnAddNode: result.Load(TYPE_bool, AddNode(str(0), p->GetNode(1))); return FPS_OK;
    case fnSetNode: result.Load(TYPE_bool, SetNode(p->GetParam(0), p->GetNode(1))); return FPS_OK;
    case fnGetNode: result.Load(TYPE_INODE, static_cast<Animatable*>(GetNode(p->GetParam(0)))); return FPS_OK;
    case fnPickNode: PickNode(p->GetParam(0), hwnd(1)); return FPS_OK;
    case fnDeleteVariable: result.Load(TYPE_bool, DeleteVariable(p->GetParam(0))); return FPS_OK;
    case fnNumVariables: result.Load(TYPE_INT, NumVariables()); return FPS_OK;
    case fnVariableExists: result.Load(TYPE_bool, variableExists(str(0))); return FPS_OK;
    case fnGetName: result.Load(TYPE_STRING, GetName(p->GetInt(0))); return FPS_OK;
    case fnRenameVariable: result.Load(TYPE_bool, RenameVariable(p->GetParam(0), str(1))); return FPS_OK;
    case fnGetIndex: result.Load(TYPE_INDEX, GetIndex(str(0))); return FPS_OK;
    case fnGetDescription: result.Load(TYPE_STRING, GetDescription(p->GetParam(0))); return FPS_OK;
    case fnOpenDlg: OpenDlg(); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

// ================================================================ the object

UIAction::UIAction(BOOL loading) { Init(loading); }

UIAction::~UIAction()
{
    // The editor is told to close while this object is still whole, since the call passes the
    // action's own pointer.
    if (scriptDlg)
        Veltrik::PanelViewServices::CloseActionScriptDlg(this);
    scriptDlg = nullptr;
}

ClassDesc2* UIAction::Desc() { return GetUIActionDesc(); }

void UIAction::GetClassName(WStr& s) { s = Desc()->ClassName(); }

BaseInterface* UIAction::GetInterface(Interface_ID id)
{
    // The general function-publishing ids are answered here, before the base classes are asked, so
    // they give the action's own interface. The cast picks the right base of an object that has
    // several.
    if (id == UIACTION_INTERFACE || id == FPINTERFACE_ID || id == FPMIXININTERFACE_ID)
        return static_cast<IUIAction*>(this);
    if (id == FPINTERFACEDESC_ID)
        return &ActionInterfaceDesc();
    if (BaseInterface* b = IUIAction::GetInterface(id))
        return b;
    return UIControl::GetInterface(id);
}

void* UIAction::GetInterface(ULONG id)
{
    // The result travels as void*, so the pointer must be converted to the requested interface
    // first; returning plain this could hand out the address of another base.
    if (id == INDIRECT_REFERENCE_MAKER_INTERFACE)
        return static_cast<IIndirectReferenceMaker*>(this);
    return UIControl::GetInterface(id);
}

void UIAction::OnParamChanged(ParamID)
{
    // Any parameter change refreshes an open editor, whichever parameter it was. Without a window
    // there is nothing to do.
    if (scriptDlg)
        Veltrik::PanelViewServices::RefreshActionScriptDlg(this);
}

int UIAction::NumIndirectRefs() { return pblock ? pblock->Count(uic_references) : 0; }

RefTargetHandle UIAction::GetIndirectReference(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(uic_references))
        return nullptr;
    // Raised for just this one read, so the accessor lets the stored pointer through even when the
    // scene does not hold the target. The decrement must follow on every path, or all later reads
    // would skip the test.
    ++rawReferenceReads;
    RefTargetHandle target = pblock->GetReferenceTarget(uic_references, 0, i);
    --rawReferenceReads;
    return target;
}

// Uses the same test as the accessor, so the entries kept in the file are those that ordinary
// reads show.
BOOL UIAction::ShouldPersistIndirectRef(RefTargetHandle target) { return HeldByTheScene(target) ? TRUE : FALSE; }

void UIAction::SetIndirectReference(int i, RefTargetHandle target)
{
    if (!pblock || i < 0 || i >= pblock->Count(uic_references))
        return;
    // Keeps this write out of the undo record. It fills an existing slot and does not lengthen the
    // tab, so an index beyond the count is ignored.
    OrvaneSDK::HoldSuspend suspend;
    pblock->SetValue(uic_references, 0, target, i);
}

// ================================================================ variables

bool IsActionWrapperName(const WStr& name)
{
    // Every name the generated text looks up besides the variables (BuildScriptText): a variable of that name would
    // be assigned before the lookup, and every run of the action would then fail, its error message with it.
    static const std::unordered_set<std::wstring> used = {L"veltrik", L"getsubanim", L"messagebox",
                                                           L"getcurrentexception"};
    // Only A to Z are folded, independent of the locale: "MessageBox" becomes "messagebox" and is
    // found in the set.
    std::wstring lower(name);
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return used.count(lower) != 0;
}

// Decides which names may be assigned in the generated script. Adding and renaming apply it, and
// BuildScriptText applies it again because names loaded from a file have not passed through
// either.
bool IsValidVariableName(const WStr& name)
{
    if (!Script::IsPlainName(name) || IsActionWrapperName(name))
        return false;
    // Words the script reads as values, in any case: "true = ..." is no assignment, and the whole generated text
    // would fail to parse at every run.
    static const std::unordered_set<std::wstring> literals = {L"true", L"false", L"ok", L"undefined", L"unsupplied"};
    // Folded in the same way, so "TRUE" is refused just as "true" is.
    std::wstring lower(name);
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return literals.count(lower) == 0;
}

// Turns what a script passes to name a variable into a zero-based slot, or -1. Numbers count from
// 1: with three variables, 1 gives slot 0, 3 gives slot 2, and 0 or 4 gives -1. The answer is also
// -1 without a parameter block, so callers that got a slot may use pblock untested.
int UIAction::FindVariable(const FPValue& which)
{
    if (!pblock)
        return -1;
    const int n = pblock->Count(uic_variables);
    switch (which.BaseType()) {
    case TYPE_INT:
    case TYPE_INT64:
    case TYPE_DWORD: {
        if (which.IsTab())
            return -1;
        // Read as 64 bits, so that the range is checked before the value is narrowed to int.
        const std::int64_t i = which.GetInt64();
        return i >= 1 && i <= n ? static_cast<int>(i - 1) : -1;
    }
    case TYPE_STRING:
    case TYPE_TSTR:
    case TYPE_NAME: {
        if (which.IsTab())
            return -1;
        const WStr name(which.GetString());
        // An empty name matches nothing, even when the table holds an empty entry.
        if (name.empty())
            return -1;
        // The comparison is exact, case included, and the first match wins.
        for (int i = 0; i < n; ++i) {
            const MCHAR* s = pblock->GetStr(uic_variables, 0, i);
            if (s && name == s)
                return i;
        }
        return -1;
    }
    default:
        return -1;
    }
}

// Brings the other three tabs to the length of the variables tab, cutting longer ones and padding
// shorter ones with null, -1 and the empty text. With three variables and one reference, slots 1
// and 2 become null, and a following Append lands in slot 3 of every tab. Without this step, an
// append or delete could pair a name with another variable's target.
void UIAction::SyncVariableTables()
{
    if (!pblock)
        return;
    const int n = pblock->Count(uic_variables);
    if (pblock->Count(uic_references) != n) {
        const int old = pblock->Count(uic_references);
        pblock->SetCount(uic_references, n);
        // When the tab was too long, SetCount has already cut it and this loop does not run.
        for (int i = old; i < n; ++i)
            pblock->SetValue(uic_references, 0, static_cast<ReferenceTarget*>(nullptr), i);
    }
    if (pblock->Count(uic_sub_anim_nums) != n) {
        const int old = pblock->Count(uic_sub_anim_nums);
        pblock->SetCount(uic_sub_anim_nums, n);
        // The padding has to be -1, because 0 would name the first sub-animatable.
        for (int i = old; i < n; ++i)
            pblock->SetValue(uic_sub_anim_nums, 0, -1, i);
    }
    if (pblock->Count(uic_constants) != n) {
        const int old = pblock->Count(uic_constants);
        pblock->SetCount(uic_constants, n);
        for (int i = old; i < n; ++i)
            pblock->SetValue(uic_constants, 0, L"", i);
    }
}

namespace {

// The error of a name failing the name test: string 319 and the name, and why when the action uses it itself.
[[noreturn]] void ThrowInvalidName(const WStr& name)
{
    // The fetched text is copied into a WStr at once, so it no longer depends on the shared
    // buffer.
    WStr text = WStr(Text(319)) + name;
    if (IsActionWrapperName(name))
        text += L": the action's own script text uses this name";
    throw Script::RuntimeError(text);
}

// A variable that names something takes nothing while the panel's node is out of the scene: the panel would come
// back naming a node that an undo took out of the scene meanwhile.
constexpr const wchar_t* kActionHolder = L"the panel's node";

}  // namespace

// Every new variable passes through here, whether constant, target, object or node. All checks
// that can throw come before theHold.Begin, so a refused name or target leaves no hold open and
// changes no tab.
bool UIAction::AddVariable(const WStr& name, ReferenceTarget* ref, int subNum, const WStr& constant)
{
    if (!IsValidVariableName(name))
        ThrowInvalidName(name);
    if (variableExists(name))
        throw Script::RuntimeError(WStr(Text(320)) + name);
    if (!pblock)
        return false;
    // Constants and empty variables carry no reference and are accepted wherever the panel's node
    // is.
    if (ref)
        Veltrik::RefuseWhileOutOfScene(this, L"The action", kActionHolder);
    // Begin and Accept enclose the padding and all four appends, so a single undo takes the whole
    // variable away and the tabs keep equal lengths.
    theHold.Begin();
    SyncVariableTables();
    const MCHAR* nameText = name.c_str();
    pblock->Append(uic_variables, 1, &nameText);
    pblock->Append(uic_references, 1, &ref);
    pblock->Append(uic_sub_anim_nums, 1, &subNum);
    const MCHAR* constText = constant.c_str();
    pblock->Append(uic_constants, 1, &constText);
    theHold.Accept(Text(282));
    return true;
}

// Replaces what a variable stands for and keeps its name. All three value tabs are written each
// time, so a variable that changes from a target to a constant keeps no old reference, and the
// reverse keeps no old text.
bool UIAction::SetVariable(const FPValue& which, ReferenceTarget* ref, int subNum, const WStr& constant)
{
    const int i = FindVariable(which);
    if (i < 0)
        return false;
    if (ref)
        Veltrik::RefuseWhileOutOfScene(this, L"The action", kActionHolder);
    theHold.Begin();
    SyncVariableTables();
    pblock->SetValue(uic_references, 0, ref, i);
    pblock->SetValue(uic_sub_anim_nums, 0, subNum, i);
    pblock->SetValue(uic_constants, 0, constant.c_str(), i);
    theHold.Accept(Text(282));
    return true;
}

// Resolves a value into the pair that the tabs store. A sub-animatable value gives its owner and
// index, a node gives itself and -1, and any other object is searched for, giving its holder and
// position. A value without a reference target leaves null and -1, which the callers store as an
// empty variable. Deleted objects, and objects found nowhere, throw.
void UIAction::GetDirectOwner(const FPValue& value, ReferenceTarget* owner, ReferenceTarget*& ref, int& subNum)
{
    ref = nullptr;
    subNum = -1;
    Animatable* target = nullptr;
    if (const Script::Value* sv = value.GetScriptValue()) {
        Animatable* subOwner = nullptr;
        int index = -1;
        bool deleted = false;
        // A sub-animatable value already knows its owner, so no search is needed and the owner
        // argument is not used.
        if (Bridge::ToSubAnim(*sv, subOwner, index, deleted)) {
            if (deleted || !subOwner)
                throw Script::DeletedObjectError(*sv);
            ref = AsRefTarget(subOwner);
            // The index is dropped when the owner is no reference target, so a sub number is not
            // stored without its object.
            subNum = ref ? index : -1;
            return;
        }
        if (Bridge::IsNodeValue(*sv)) {
            INode* node = Bridge::ToNode(*sv);
            if (!node)
                throw Script::DeletedObjectError(*sv);
            ref = node;
            return;
        }
        if (sv->IsObject() && sv->AsObject()->IsDeleted())
            throw Script::DeletedObjectError(*sv);
        target = Bridge::ToAnimatable(*sv);
    } else if (value.BaseType() == TYPE_INODE) {
        ref = value.GetNode();
        return;
    } else {
        target = value.GetAnimatable();
    }
    ReferenceTarget* targetRef = AsRefTarget(target);
    if (!targetRef)
        return;
    RefTargEnum search(targetRef);
    bool found = false;
    // A given owner limits the search to its own tree, and the scene is not tried afterwards.
    // Without one, the scene root comes first and the track-view root second.
    if (owner)
        found = search.Visit(owner);
    else if (Interface* core = GetCOREInterface()) {
        found = search.Visit(core->GetRootNode());
        if (!found)
            found = search.Visit(core->GetTrackViewRootNode());
    }
    if (!found) {
        // The error shows the caller's own script value where there is one; otherwise the object
        // is wrapped for display.
        const Script::Value shown =
            value.GetScriptValue() ? *value.GetScriptValue() : Bridge::FromAnimatable(targetRef);
        throw Script::RuntimeError(Text(314), shown);
    }
    if (ReferenceTarget* holder = AsRefTarget(search.holder)) {
        ref = holder;
        subNum = search.number;
    }
}

// ================================================================ IUIAction

bool UIAction::AddConstant(const WStr& name, const WStr& value) { return AddVariable(name, nullptr, -1, value); }

// The null reference with -1 makes the slot a constant and drops any target it had.
bool UIAction::SetConstant(const FPValue& which, const WStr& value) { return SetVariable(which, nullptr, -1, value); }

WStr UIAction::GetConstant(const FPValue& which)
{
    const int i = FindVariable(which);
    // The reading functions do not pad the tabs, so each tests the length of the tab it reads. A
    // variable set to a target gives an empty text here, because its constant was cleared.
    if (i < 0 || i >= pblock->Count(uic_constants))
        return WStr();
    const MCHAR* s = pblock->GetStr(uic_constants, 0, i);
    return WStr(s ? s : L"");
}

bool UIAction::AddTarget(const WStr& name, const FPValue& target, ReferenceTarget* owner)
{
    ReferenceTarget* ref = nullptr;
    int subNum = -1;
    // Runs before AddVariable, so a value that cannot be resolved throws before anything is
    // changed.
    GetDirectOwner(target, owner, ref, subNum);
    return AddVariable(name, ref, subNum, WStr());
}

bool UIAction::SetTarget(const FPValue& which, const FPValue& target, ReferenceTarget* owner)
{
    // Tested first, so an unknown variable gives false without a search through the scene and
    // without that search's errors.
    if (FindVariable(which) < 0)
        return false;
    ReferenceTarget* ref = nullptr;
    int subNum = -1;
    GetDirectOwner(target, owner, ref, subNum);
    return SetVariable(which, ref, subNum, WStr());
}

// Answers undefined for an unknown variable, for a constant, for a target the scene does not hold,
// and for a track that no longer exists. A slot without a sub number gives the object itself,
// whatever asObject says.
FPValue UIAction::GetTarget(const FPValue& which, bool asObject)
{
    const int i = FindVariable(which);
    if (i < 0 || i >= pblock->Count(uic_references))
        return ScriptValueResult(Script::Value::Undefined());
    ReferenceTarget* ref = pblock->GetReferenceTarget(uic_references, 0, i);
    if (!ref)
        return ScriptValueResult(Script::Value::Undefined());
    const int subNum = i < pblock->Count(uic_sub_anim_nums) ? pblock->GetInt(uic_sub_anim_nums, 0, i) : -1;
    if (subNum < 0)
        return ScriptValueResult(Bridge::FromAnimatable(ref));
    Animatable* sub = ExistingSub(ref, subNum);
    if (!sub)
        return ScriptValueResult(Script::Value::Undefined());
    // With asObject the caller gets what sits in the track; without it, the track itself, as an
    // owner and a position.
    return ScriptValueResult(asObject ? Bridge::FromAnimatable(sub) : Bridge::FromSubAnim(ref, subNum));
}

// Stores the object itself with -1 and searches for no holder, unlike AddTarget. A sub-animatable
// value is passed on to AddTarget, since it names a track and not an object.
bool UIAction::AddObject(const WStr& name, const FPValue& object)
{
    if (const Script::Value* sv = object.GetScriptValue()) {
        Animatable* owner = nullptr;
        int index = -1;
        bool deleted = false;
        if (Bridge::ToSubAnim(*sv, owner, index, deleted))
            return AddTarget(name, object, nullptr);
        if (sv->IsObject() && sv->AsObject()->IsDeleted())
            throw Script::DeletedObjectError(*sv);
        // A value that is no reference target becomes null here, and the variable is then added
        // empty.
        return AddVariable(name, AsRefTarget(Bridge::ToAnimatable(*sv)), -1, WStr());
    }
    return AddVariable(name, AsRefTarget(object.GetAnimatable()), -1, WStr());
}

// Follows the same split as AddObject, but for an existing slot: sub-animatable values go to
// SetTarget, others are stored whole.
bool UIAction::SetObject(const FPValue& which, const FPValue& object)
{
    if (const Script::Value* sv = object.GetScriptValue()) {
        Animatable* owner = nullptr;
        int index = -1;
        bool deleted = false;
        if (Bridge::ToSubAnim(*sv, owner, index, deleted))
            return SetTarget(which, object, nullptr);
        if (sv->IsObject() && sv->AsObject()->IsDeleted())
            throw Script::DeletedObjectError(*sv);
        return SetVariable(which, AsRefTarget(Bridge::ToAnimatable(*sv)), -1, WStr());
    }
    return SetVariable(which, AsRefTarget(object.GetAnimatable()), -1, WStr());
}

FPValue UIAction::GetObject(const FPValue& which)
{
    const int i = FindVariable(which);
    if (i < 0 || i >= pblock->Count(uic_references))
        return ScriptValueResult(Script::Value::Undefined());
    const int subNum = i < pblock->Count(uic_sub_anim_nums) ? pblock->GetInt(uic_sub_anim_nums, 0, i) : -1;
    // A slot that names a track is answered as the sub-animatable value, not as the object in it.
    if (subNum >= 0)
        return GetTarget(which, false);
    return ScriptValueResult(Bridge::FromAnimatable(pblock->GetReferenceTarget(uic_references, 0, i)));
}

bool UIAction::AddNode(const WStr& name, INode* node) { return AddVariable(name, node, -1, WStr()); }

bool UIAction::SetNode(const FPValue& which, INode* node) { return SetVariable(which, node, -1, WStr()); }

INode* UIAction::GetNode(const FPValue& which)
{
    const int i = FindVariable(which);
    if (i < 0 || i >= pblock->Count(uic_references))
        return nullptr;
    ReferenceTarget* ref = pblock->GetReferenceTarget(uic_references, 0, i);
    // The sub number is not consulted, so a variable naming a track directly on a node answers
    // with that node. Any other object gives null.
    return IsNodeAnim(ref) ? static_cast<INode*>(ref) : nullptr;
}

// Shared body of the three pick functions: kind 0 offers every track, kind 1 filters for objects
// and kind 2 for nodes. Cancelling the dialog changes nothing.
void UIAction::Pick(const FPValue& which, void* parentHwnd, int kind)
{
    Interface* core = GetCOREInterface();
    // Tested before the dialog opens, because SetVariable would refuse the pick anyway while the
    // panel's node is out of the scene.
    if (!core || Veltrik::OwnerOutOfScene(this))
        return;
    ObjectFilter objectFilter;
    NodeFilter nodeFilter;
    TrackViewFilter* filter = kind == 1 ? static_cast<TrackViewFilter*>(&objectFilter)
                              : kind == 2 ? static_cast<TrackViewFilter*>(&nodeFilter)
                                          : nullptr;
    HWND parent = parentHwnd ? static_cast<HWND>(parentHwnd) : core->GetOrvaneHWnd();
    TrackViewPick res;
    if (!core->TrackViewPickDlg(parent, &res, filter))
        return;
    // Looked up after the dialog has closed and before the hold begins, so an unknown variable
    // leaves no undo entry.
    if (FindVariable(which) < 0)
        return;
    theHold.Begin();
    // A picked node stands for itself. Any other pick of kind 0 is stored as its client and sub
    // number, the pair that GetTarget turns back into a track.
    if (kind == 0 && IsNodeAnim(res.anim))
        SetVariable(which, res.anim, -1, WStr());
    else if (kind == 0)
        SetVariable(which, res.client, res.subNum, WStr());
    else
        SetVariable(which, res.anim, -1, WStr());
    theHold.Accept(Text(282));
}

void UIAction::PickTarget(const FPValue& which, void* parentHwnd) { Pick(which, parentHwnd, 0); }
void UIAction::PickObject(const FPValue& which, void* parentHwnd) { Pick(which, parentHwnd, 1); }
void UIAction::PickNode(const FPValue& which, void* parentHwnd) { Pick(which, parentHwnd, 2); }

bool UIAction::DeleteVariable(const FPValue& which)
{
    const int i = FindVariable(which);
    if (i < 0)
        return false;
    theHold.Begin();
    // Equal lengths are needed before slot i is cut from each tab; otherwise the slots after it
    // would no longer belong together. Later variables move down by one, so after deleting number
    // 1, the former number 2 answers to 1.
    SyncVariableTables();
    pblock->Delete(uic_variables, i, 1);
    pblock->Delete(uic_references, i, 1);
    pblock->Delete(uic_sub_anim_nums, i, 1);
    pblock->Delete(uic_constants, i, 1);
    theHold.Accept(Text(282));
    return true;
}

int UIAction::NumVariables() { return pblock ? pblock->Count(uic_variables) : 0; }

bool UIAction::variableExists(const WStr& name) { return GetIndex(name) >= 0; }

// The index counts from 0 here, unlike the numbers that FindVariable accepts.
WStr UIAction::GetName(int index)
{
    if (!pblock || index < 0 || index >= pblock->Count(uic_variables))
        return WStr();
    const MCHAR* s = pblock->GetStr(uic_variables, 0, index);
    return WStr(s ? s : L"");
}

bool UIAction::RenameVariable(const FPValue& which, const WStr& name)
{
    const int i = FindVariable(which);
    if (i < 0)
        return false;
    if (!IsValidVariableName(name))
        ThrowInvalidName(name);
    theHold.Begin();
    // Only the names tab changes. The script and the constants keep their text, so a use of the
    // old name in them is no longer bound by this variable.
    pblock->SetValue(uic_variables, 0, name.c_str(), i);
    theHold.Accept(Text(282));
    return true;
}

// Returns the zero-based slot of the first exact match, or -1, which variableExists tests for.
int UIAction::GetIndex(const WStr& name)
{
    if (!pblock)
        return -1;
    for (int i = 0; i < pblock->Count(uic_variables); ++i) {
        const MCHAR* s = pblock->GetStr(uic_variables, 0, i);
        if (s && name == s)
            return i;
    }
    return -1;
}

// Names the kind of the variable and then its path or text. An unknown variable, an empty one, and
// a track that no longer exists all read "undefined".
WStr UIAction::GetDescription(const FPValue& which)
{
    WStr text = L"undefined";
    const int i = FindVariable(which);
    if (i < 0)
        return text;
    ReferenceTarget* ref =
        i < pblock->Count(uic_references) ? pblock->GetReferenceTarget(uic_references, 0, i) : nullptr;
    if (ref) {
        const int subNum = i < pblock->Count(uic_sub_anim_nums) ? pblock->GetInt(uic_sub_anim_nums, 0, i) : -1;
        if (subNum >= 0) {
            if (ExistingSub(ref, subNum))
                text = WStr(L"Target: ") + GetSubAnimScriptPath(ref, subNum);
        } else {
            text = WStr(IsNodeAnim(ref) ? L"Node: " : L"Object: ") + GetSubAnimScriptPath(ref, -1);
        }
        // A slot with a reference ends here, so a missing track does not fall through to the
        // constant.
        return text;
    }
    const MCHAR* c = i < pblock->Count(uic_constants) ? pblock->GetStr(uic_constants, 0, i) : nullptr;
    if (c && *c)
        text = WStr(L"Constant: ") + c;
    return text;
}

// The stored window is what OnParamChanged and the destructor test; when the call gives null, both
// leave the editor alone.
void UIAction::OpenDlg() { scriptDlg = Veltrik::PanelViewServices::OpenActionScriptDlg(this); }

// ================================================================ running

WStr UIAction::BuildScriptText(WStr* error)
{
    if (!pblock)
        return WStr();
    const WStr title = Script::QuoteString(L"UI Action");
    // The text opens a try and, inside it, an undo block. Assignments for the variables come next,
    // in table order, then the action's script, so one undo covers the whole run and any error
    // reaches the catch at the end.
    WStr text = L"try(\nundo " + title + L" on(\n";
    const int n = pblock->Count(uic_variables);
    for (int i = 0; i < n; ++i) {
        const MCHAR* nameText = pblock->GetStr(uic_variables, 0, i);
        const WStr name(nameText ? nameText : L"");
        // An empty name is passed over; one that is no plain name (a damaged file) could change the statement.
        if (IsActionWrapperName(name)) {
            // A name the action's own text uses (kept from an older file): binding it would break the lines below
            // and the error report with them, so the action stops with the reason.
            const WStr why = WStr(Text(319)) + name + L": the action's own script text uses this name";
            // The first problem found is the one reported; later ones do not overwrite it.
            if (error && error->empty())
                *error = why;
            // The throw goes into the text, so the reason appears in the message box when the
            // action runs, and the lines after it are not executed.
            text += L"throw " + Script::QuoteString(why) + L"\n";
            continue;
        }
        if (name.empty() || !IsValidVariableName(name))
            continue;
        ReferenceTarget* ref =
            i < pblock->Count(uic_references) ? pblock->GetReferenceTarget(uic_references, 0, i) : nullptr;
        const int subNum = i < pblock->Count(uic_sub_anim_nums) ? pblock->GetInt(uic_sub_anim_nums, 0, i) : -1;
        // Script arrays and getSubAnim count from 1. Slot 0 named x with sub number 2 becomes
        // x=(getSubAnim Veltrik.currentUIAction.references[1] 3).value.
        const WStr index = std::to_wstring(i + 1);
        if (ref && subNum >= 0) {
            if (ExistingSub(ref, subNum))
                text += name + L"=(getSubAnim Veltrik.currentUIAction.references[" + index + L"] " +
                        std::to_wstring(subNum + 1) + L").value\n";
            else
                text += name + L"=undefined\n";
        } else if (ref) {
            // Objects and nodes are read from the references table at run time, so their pointers
            // do not appear in the text.
            text += name + L"=Veltrik.currentUIAction.references[" + index + L"]\n";
        } else {
            const MCHAR* c = i < pblock->Count(uic_constants) ? pblock->GetStr(uic_constants, 0, i) : nullptr;
            // The constant is an expression of the action's own scope (it may use the variables before it),
            // spliced in brackets only when it parses on its own: then its brackets, strings and comments are
            // closed within it and nothing in it can pair with the wrapper's; the newline ends a trailing
            // comment. One that does not parse stops the action with its syntax error.
            const WStr constant(c ? c : L"");
            if (constant.empty()) {
                text += name + L"=undefined\n";
            } else if (auto syntax = Script::Engine::Current().CheckSyntax(constant)) {
                const WStr why = name + L": " + syntax->text();
                if (error && error->empty())
                    *error = why;
                text += L"throw " + Script::QuoteString(why) + L"\n";
            } else {
                // For a variable x with the constant 5, this writes x=(5, a line break and the
                // closing bracket.
                text += name + L"=(" + constant + L"\n)\n";
            }
        }
    }
    const MCHAR* scriptText = pblock->GetStr(uic_script, 0);
    const WStr script(scriptText ? scriptText : L"");
    if (auto syntax = Script::Engine::Current().CheckSyntax(script)) {
        // A script that does not parse on its own would pair its brackets with the wrapper's: run nothing of it.
        if (error && error->empty())
            *error = syntax->text();
        text += L"throw " + Script::QuoteString(syntax->text()) + L"\n";
    } else {
        text += script;
    }
    // The leading line break ends a comment on the script's last line, which would otherwise
    // swallow the closing brackets.
    text += L"\n)\n)catch(messagebox (getCurrentException()) title:" + title + L")";
    return text;
}

void UIAction::RunScript()
{
    if (!pblock)
        return;
    // The generated text reads its targets through Veltrik.currentUIAction, so this must be set
    // before the run; it is cleared once the run returns.
    SetCurrentUIAction(this);
    // No error text is requested, since the generated script carries its own throw statements and
    // shows them itself.
    const WStr text = BuildScriptText();
    ExecuteOrvaneScriptScript(text.c_str(), false, nullptr, true);
    SetCurrentUIAction(nullptr);
}
