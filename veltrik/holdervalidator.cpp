#include "holdervalidator.h"

#include "nodehelpers.h"

namespace Veltrik {

bool OwnerOutOfScene(ReferenceMaker* owner)
{
    return owner && owner->IsRefTarget() && HolderNodesOutOfScene(static_cast<ReferenceTarget*>(owner));
}

BOOL HolderValidator::Validate(PB2Value&, ReferenceMaker* owner, ParamID, int)
{
    return OwnerOutOfScene(owner) ? FALSE : TRUE;
}

WStr HolderValidator::Rule(ReferenceMaker* owner, ParamID, int)
{
    if (!OwnerOutOfScene(owner))
        return WStr();
    return WStr(L"nothing while ") + holder + L" is out of the scene";
}

}  // namespace Veltrik
