// HolderValidator: the validator of a node parameter whose owner must stand in the scene to take nodes.
//
// While every node that holds the block's owner is out of the scene (HolderNodesOutOfScene: deleted, or its creation
// undone, and kept by the undo list), the parameter refuses every value and every change of its count on the checked
// path (scripts, the host's rollouts), and a script's refusal says why ("which takes nothing while <holder> is out of
// the scene"). An owner that no node holds, or that a node of the scene holds, takes what it took before. The owner's
// own writes (SetValue, Append) are not checked. One instance per wording; it lives as long as the library.
#pragma once

#include <orvane/paramblock.h>
#include <orvane/validatorrule.h>

namespace Veltrik {

class HolderValidator : public PBValidator, public PBValidatorRule {
public:
    // what: what holds the owner, as the refusal names it ("the constraint's node").
    explicit HolderValidator(const wchar_t* what) : holder(what) {}

    BOOL Validate(PB2Value&) override { return TRUE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) override;
    WStr Rule(ReferenceMaker* owner, ParamID id, int tabIndex) override;

private:
    const wchar_t* holder;
};

// True while owner is a reference target whose holding nodes are all out of the scene (false for null).
bool OwnerOutOfScene(ReferenceMaker* owner);

}  // namespace Veltrik
