// HolderValidator: the validator of a node parameter whose owner must stand in the scene to take nodes.
//
// While every node that holds the block's owner is out of the scene (HolderNodesOutOfScene: deleted, or its creation
// undone, and kept by the undo list), the parameter refuses every value and every change of its count on the checked
// path (scripts, the host's rollouts), and a script's refusal says why ("which takes nothing while <holder> is out of
// the scene"). An owner that no node holds, or that a node of the scene holds, takes what it took before: what the
// parameter's own validator (when given) takes. The owner's own writes (SetValue, Append) are not checked.
// A validator made with Clearing::Taken (for a parameter of one node, where an empty value names nothing) takes an
// empty value at any time, as the parameter's own validator does: clearing gives the owner no node to come back with.
// One instance per wording and inner validator; it lives as long as the library.
//
// Published calls that give an owner nodes past its parameters' checked path (AddPoint, AddNode, a panel's calls
// that add the scene's selection ...) refuse through RefuseWhileOutOfScene, with the same words.
#pragma once

#include <orvane/paramblock.h>
#include <orvane/validatorrule.h>

namespace Veltrik {

class HolderValidator : public PBValidator, public PBValidatorRule {
public:
    // Whether an empty value is taken while the owner is out of the scene.
    enum class Clearing { Refused, Taken };

    // what: what holds the owner, as the refusal names it ("the constraint's node"). own: the parameter's own
    // validator, asked while the owner stands in the scene (or none), and for an empty value when clearing is taken.
    explicit HolderValidator(const wchar_t* what, PBValidator* own = nullptr, Clearing clear = Clearing::Refused)
        : holder(what), inner(own), clearing(clear) {}

    BOOL Validate(PB2Value& v) override { return inner ? inner->Validate(v) : TRUE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) override;
    WStr Rule(ReferenceMaker* owner, ParamID id, int tabIndex) override;

private:
    const wchar_t* holder;
    PBValidator* inner;
    Clearing clearing;
};

// An object that lives in a holder (a panel's control, a node's modifier) and that a step took out of it: deleted
// from the holder by a recorded change, or taken out by the undo or redo of one. The undo list keeps it and would put
// it back naming whatever it took meanwhile, so it stands out of the scene as a holder whose node is out
// (OwnerOutOfScene). Once a real dependent holds it again, it is held as before. An object taken out with nothing
// recorded is free: no undo or redo puts it back. The class calls the two notes from its RefAdded / RefDeleted
// overrides (both ways: as the change is made, and as an undo or redo makes it).
class TakenOutOfHolder {
public:
    bool TakenOutByStep() const { return takenOut; }
    // Why a refusal refuses while taken out, after "nothing while" ("the control is out of its panel").
    virtual const wchar_t* TakenOutText() const = 0;

protected:
    virtual ~TakenOutOfHolder() = default;
    // self gained a dependent: held again when a real dependent holds it.
    void NoteRefAdded(ReferenceTarget* self);
    // self lost a dependent (undoRedo: an undo or redo made the change): taken out when no real dependent holds it
    // any more and the change is recorded or replayed.
    void NoteRefDeleted(ReferenceTarget* self, bool undoRedo);

private:
    bool takenOut = false;
};

// True while owner is a reference target whose holding nodes are all out of the scene, or one that a step took out
// of its holder and that nothing holds since (TakenOutOfHolder); false for null.
bool OwnerOutOfScene(ReferenceMaker* owner);

// What a holder out of the scene takes, as a refusal words it: "nothing while <holder> is out of the scene", or for
// an owner taken out of its holder by a step, "nothing while <its TakenOutText>".
WStr OutOfSceneRule(ReferenceMaker* owner, const wchar_t* holder);

// While OwnerOutOfScene(owner), throws the script error "<call> takes nothing while <holder> is out of the scene";
// otherwise does nothing. For the published calls (the script's path) only: the owner's own code stays unchecked.
void RefuseWhileOutOfScene(ReferenceMaker* owner, const wchar_t* call, const wchar_t* holder);

}  // namespace Veltrik
