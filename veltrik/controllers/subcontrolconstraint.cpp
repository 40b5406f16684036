/*
 * Stores a parameter block and an owned transform controller behind one pair of numbers, so a
 * reference and the sub-animatable with the same number are the same object. Creation goes through
 * MakeReferences and cloning through CloneReferencesInto, while SetReference is the one place here
 * that writes pblock and subControl after construction. The track calls hand subControl as it
 * stands, null included, to the shared helpers in Constraints.
 */
#include "controllers/subcontrolconstraint.h"

#include "controllers/constraintcommon.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>

namespace {

using namespace Veltrik::Constraints;

constexpr USHORT kLockChunk = 0x0000;

}  // namespace

void SubControlConstraint::MakeReferences(BOOL loading, ClassDesc2* desc)
{
    if (loading)
        return;
    // The block and the default Sub-Control are part of creating the controller, so they must
    // leave no undo records of their own.
    OrvaneSDK::HoldSuspend noUndo;
    desc->MakeAutoParamBlocks(this);
    ReplaceReference(kRefSubControl, NewDefaultMatrix3Controller());
}

void SubControlConstraint::CloneReferencesInto(SubControlConstraint* c, RemapDir& remap)
{
    c->ReplaceReference(kRefParams, remap.CloneRef(pblock));
    c->ReplaceReference(kRefSubControl, remap.CloneRef(subControl));
}

void* SubControlConstraint::GetInterface(ULONG id)
{
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

WStr SubControlConstraint::SubAnimName(int i)
{
    if (i != kRefParams && i != kRefSubControl)
        return WStr();
    // The derived class picks the name of slot 0 and slot 1 has a fixed string. A string that is
    // not found gives an empty name, because WStr must not be built from null.
    const MCHAR* s = GetString(static_cast<UINT>(i == kRefParams ? ParamsNameString() : 545));
    return s ? WStr(s) : WStr();
}

BOOL SubControlConstraint::AssignController(Animatable* control, int)
{
    return AssignSubControl(this, kRefSubControl, control);
}

IParamBlock2* SubControlConstraint::GetParamBlockByID(BlockID id)
{
    return pblock && pblock->ID() == id ? pblock : nullptr;
}

RefTargetHandle SubControlConstraint::GetReference(int i)
{
    switch (i) {
    case kRefParams:
        return pblock;
    case kRefSubControl:
        return subControl;
    default:
        return nullptr;
    }
}

void SubControlConstraint::SetReference(int i, RefTargetHandle rtarg)
{
    switch (i) {
    case kRefParams:
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        break;
    case kRefSubControl:
        // The cast down to Control relies on the test before it. A target of another kind leaves
        // the slot null rather than holding a pointer of the wrong type.
        subControl = IsTransformController(rtarg) ? static_cast<Control*>(static_cast<Animatable*>(rtarg)) : nullptr;
        break;
    default:
        break;
    }
}

IOResult SubControlConstraint::Save(ISave* isave) { return SaveLockByte(isave, kLockChunk, mLocked); }

IOResult SubControlConstraint::Load(ILoad* iload) { return LoadLockByteOnly(iload, kLockChunk, mLocked); }

void SubControlConstraint::Copy(Control* from) { CopyIntoSubControl(this, kRefSubControl, from); }

Control* SubControlConstraint::GetPositionController() { return SubPositionController(subControl); }
Control* SubControlConstraint::GetScaleController() { return SubScaleController(subControl); }
BOOL SubControlConstraint::SetPositionController(Control* c) { return SetSubPositionController(subControl, c); }
BOOL SubControlConstraint::SetRotationController(Control* c) { return SetSubRotationController(subControl, c); }
BOOL SubControlConstraint::SetScaleController(Control* c) { return SetSubScaleController(subControl, c); }
