// The shared model of the UI controls: change reporting, cloning, key operations of value controls, the computed
// key state and the common parameters of every block.
#include "uipanel/uicontrol.h"

#include "keyhelpers.h"
#include "stringtable.h"

#include <orvane/control.h>
#include <orvane/interval.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Replaces a null string with an empty one, so callers can build a WStr from the result without a
// test.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

// One instance of each accessor serves all control classes; they hold no state, and the parameter
// blocks get plain pointers to them.
ParamHasKeyAccessor theHasKeyAccessor;
ControlGeometryAccessor theGeometryAccessor;

}  // namespace

// ================================================================ UIControl

UIControl::~UIControl() = default;

// Desc() is pure virtual here, so this has to run from the derived class's constructor, not from
// UIControl's own. When loading, no default block is made; the block arrives through SetReference.
void UIControl::Init(BOOL loading)
{
    if (!loading)
        Desc()->MakeAutoParamBlocks(this);
}

void UIControl::GetClassName(WStr& s) { s = Desc()->ClassName(); }

WStr UIControl::SubAnimName(int) { return WStr(Text(42)); }

// A null target also ends up here and clears pblock, which is why the notification and key methods
// test it first.
void UIControl::SetReference(int, RefTargetHandle rtarg) { pblock = dynamic_cast<IParamBlock2*>(rtarg); }

RefResult UIControl::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL)
{
    if (!pblock || hTarget != pblock || message != REFMSG_CHANGE)
        return REF_SUCCEED;
    // Kept in a local so that both messages and OnParamChanged speak of the same parameter, even
    // if a dependent writes to the block while handling the first message.
    const ParamID id = pblock->LastNotifyParamID();
    NotifyDependents(FOREVER, static_cast<PartID>(id), REFMSG_UICONTROL_CHANGED, NOTIFY_ALL, TRUE);
    // For a class whose ValueParams holds uic_value, a change of it sends part id 11 and then 34;
    // a change of the label sends 0 alone.
    for (ParamID v : ValueParams())
        if (v == id) {
            NotifyDependents(FOREVER, static_cast<PartID>(uic_has_key), REFMSG_UICONTROL_CHANGED, NOTIFY_ALL, TRUE);
            break;
        }
    // Runs last, after the dependents have been told.
    OnParamChanged(id);
    return REF_SUCCEED;
}

// Create(FALSE) asks for a normal, non-loading control, and ReplaceReference then puts the cloned
// block in place of whatever block it has. This comes before CloneExtra, so a class's hook finds
// the final block in the clone.
RefTargetHandle UIControl::Clone(RemapDir& remap)
{
    auto* clone = static_cast<UIControl*>(Desc()->Create(FALSE));
    if (!clone)
        return nullptr;
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    CloneExtra(clone, remap);
    BaseClone(this, clone, remap);
    return clone;
}

// ================================================================ UIValueControl

void UIValueControl::AddNewKey(TimeValue t, DWORD flags)
{
    if (!pblock)
        return;
    // A control with two values gets a key on both at the same time, so its axes stay keyed
    // together.
    for (ParamID id : ValueParams())
        AddParamKey(pblock, id, 0, t, flags);
}

void UIValueControl::DeleteKeyAtTime(TimeValue t)
{
    if (!pblock)
        return;
    for (ParamID id : ValueParams())
        DeleteParamKeyAtTime(pblock, id, 0, t);
}

void UIValueControl::DeleteKeys(DWORD flags)
{
    if (!pblock)
        return;
    for (ParamID id : ValueParams())
        DeleteParamKeys(pblock, id, 0, flags);
}

// ================================================================ key state

void ParamHasKeyAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue t, Interval&)
{
    // Without an owner or a block, v is left as the caller passed it.
    if (!owner)
        return;
    IParamBlock2* pb = owner->GetParamBlockByID(0);
    if (!pb)
        return;
    // Walks by index because ids have gaps between classes. All parameters count here, not just
    // ValueParams, so a key on the colour also sets the mark, and DeleteKeyAtTime may leave it
    // set.
    for (int i = 0; i < pb->NumParams(); ++i)
        if (Control* c = pb->GetController(i, 0); c && c->IsKeyAtTime(t, 0)) {
            v.i = TRUE;
            return;
        }
    v.i = FALSE;
}

ParamHasKeyAccessor* GetParamHasKeyAccessor() { return &theHasKeyAccessor; }

// ================================================================ geometry limits

float ClampControlCoord(float v)
{
    // std::clamp would hand NaN back unchanged, since its comparisons with NaN are false.
    // Infinities need no such test and end at the limit.
    if (std::isnan(v))
        return 0.0f;
    return std::clamp(v, -kUIControlCoordLimit, kUIControlCoordLimit);
}

// The id decides which member of v is read: the two Point2 ids use p2, anything else is taken as a
// float. Attach this accessor to another Point2 parameter only after adding its id here.
void ControlGeometryAccessor::Get(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue, Interval&)
{
    if (id == uic_position || id == uic_size)
        v.p2 = Point2(ClampControlCoord(v.p2.x), ClampControlCoord(v.p2.y));
    else
        v.f = ClampControlCoord(v.f);
}

ControlGeometryAccessor* GetControlGeometryAccessor() { return &theGeometryAccessor; }

// ================================================================ blocks

PBBuilder& UIControlBlock(ClassDesc2* cd, const MCHAR* label, const Point2& size, const Color& color)
{
    // Every class's block descriptor is a static built once; its builder lives as long as the library, which
    // owns it.
    static std::vector<std::unique_ptr<PBBuilder>> builders;
    // The vector holds pointers, so its growth does not move earlier builders and the returned
    // references stay valid. As a function-local static, it is also ready when descriptors in
    // other files are built during static initialisation.
    auto* b = builders.emplace_back(std::make_unique<PBBuilder>(0, L"params", 0, cd, P_AUTO_CONSTRUCT)).get();
    // Default and Accessor apply to the Param just before them, so each must stay directly behind
    // its own parameter. Callers continue the chain after uic_selected.
    b->RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Param(uic_label, L"label", TYPE_STRING, 0, 242).Default(label)
        .Param(uic_color, L"color", TYPE_RGBA, 0, 246).Default(color)
        .Param(uic_position, L"position", TYPE_POINT2, 0, 250).Default(Point2(0.0f, 0.0f))
            .Accessor(GetControlGeometryAccessor())
        .Param(uic_size, L"size", TYPE_POINT2, 0, 35).Default(size).Accessor(GetControlGeometryAccessor())
        .Param(uic_selected, L"selected", TYPE_BOOL, 0, 251).Default(false);
    return *b;
}

// ================================================================ helpers

bool IsUIControlClass(const Class_ID& cid)
{
    if (cid.PartA() != kUIClassIdA)
        return false;
    const ULONG b = cid.PartB();
    // The range spans twelve ids, and leaving out 0x1E847F02, which no control class uses, gives
    // the eleven classes.
    return b >= 0x1E847F01 && b <= 0x1E847F0C && b != 0x1E847F02;
}

bool IsUIValueControlClass(const Class_ID& cid)
{
    return cid == UITOGGLE_CLASS_ID || cid == UISLIDER_CLASS_ID || cid == UI2DSLIDER_CLASS_ID ||
           cid == UISPINNER_CLASS_ID || cid == UI2DSPINNER_CLASS_ID;
}

// The static_cast checks nothing itself, so the tests above it must hold first. The superclass is
// compared too, because a Class_ID is unique only within its superclass.
UIControl* AsUIControl(Animatable* a)
{
    if (!a || a->SuperClassID() != REF_TARGET_CLASS_ID || !IsUIControlClass(a->ClassID()))
        return nullptr;
    return static_cast<UIControl*>(a);
}
