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

// True while owner is a reference target whose holding nodes are all out of the scene (false for null).
bool OwnerOutOfScene(ReferenceMaker* owner);

// What a holder out of the scene takes, as a refusal words it: "nothing while <holder> is out of the scene".
WStr OutOfSceneRule(const wchar_t* holder);

// While OwnerOutOfScene(owner), throws the script error "<call> takes nothing while <holder> is out of the scene";
// otherwise does nothing. For the published calls (the script's path) only: the owner's own code stays unchecked.
void RefuseWhileOutOfScene(ReferenceMaker* owner, const wchar_t* call, const wchar_t* holder);

}  // namespace Veltrik
