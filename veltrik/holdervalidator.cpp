/*
 * Decides whether the owner of a node parameter stands out of the scene, and refuses values and
 * calls while it does. The two notes keep the takenOut flag, TakenOut checks it against the real
 * dependents, and OwnerOutOfScene adds the state of the holding nodes. The validator, its rule
 * text and RefuseWhileOutOfScene all ask OwnerOutOfScene, so a refusal and its wording agree.
 */
#include "holdervalidator.h"

#include "nodehelpers.h"

#include <orvane/hold.h>
#include <orvane/scriptvalue.h>

namespace Veltrik {

void TakenOutOfHolder::NoteRefAdded(ReferenceTarget* self)
{
    if (takenOut && self && self->HasRealDependents())
        takenOut = false;
}

void TakenOutOfHolder::NoteRefDeleted(ReferenceTarget* self, bool undoRedo)
{
    // A removal that is neither recorded nor replayed leaves the flag as it was.
    if (self && (undoRedo || theHold.Holding()) && !self->HasRealDependents())
        takenOut = true;
}

namespace {

// The owner as one that a step took out of its holder and that nothing holds since; null otherwise.
TakenOutOfHolder* TakenOut(ReferenceMaker* owner)
{
    auto* held = dynamic_cast<TakenOutOfHolder*>(owner);
    // The dependents are asked again, so a set flag alone does not make an owner count as taken
    // out.
    if (!held || !held->TakenOutByStep() || static_cast<ReferenceTarget*>(owner)->HasRealDependents())
        return nullptr;
    return held;
}

}  // namespace

bool OwnerOutOfScene(ReferenceMaker* owner)
{
    if (!owner || !owner->IsRefTarget())
        return false;
    return TakenOut(owner) || HolderNodesOutOfScene(static_cast<ReferenceTarget*>(owner));
}

WStr OutOfSceneRule(ReferenceMaker* owner, const wchar_t* holder)
{
    if (owner && owner->IsRefTarget())
        if (TakenOutOfHolder* held = TakenOut(owner))
            return WStr(L"nothing while ") + held->TakenOutText();
    return WStr(L"nothing while ") + holder + L" is out of the scene";
}

void RefuseWhileOutOfScene(ReferenceMaker* owner, const wchar_t* call, const wchar_t* holder)
{
    if (OwnerOutOfScene(owner))
        throw OrvaneSDK::Script::RuntimeError(std::wstring(call) + L" takes " + OutOfSceneRule(owner, holder));
}

BOOL HolderValidator::Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex)
{
    if (OwnerOutOfScene(owner) && !(clearing == Clearing::Taken && !v.r))
        return FALSE;
    return inner ? inner->Validate(v, owner, id, tabIndex) : TRUE;
}

WStr HolderValidator::Rule(ReferenceMaker* owner, ParamID id, int tabIndex)
{
    if (OwnerOutOfScene(owner))
        return OutOfSceneRule(owner, holder);
    // A null inner gives a null rule here, and so the empty text.
    if (auto* rule = dynamic_cast<PBValidatorRule*>(inner))
        return rule->Rule(owner, id, tabIndex);
    return WStr();
}

}  // namespace Veltrik
