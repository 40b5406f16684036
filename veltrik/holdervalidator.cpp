#include "holdervalidator.h"

#include "nodehelpers.h"

#include <orvane/scriptvalue.h>

namespace Veltrik {

bool OwnerOutOfScene(ReferenceMaker* owner)
{
    return owner && owner->IsRefTarget() && HolderNodesOutOfScene(static_cast<ReferenceTarget*>(owner));
}

WStr OutOfSceneRule(const wchar_t* holder) { return WStr(L"nothing while ") + holder + L" is out of the scene"; }

void RefuseWhileOutOfScene(ReferenceMaker* owner, const wchar_t* call, const wchar_t* holder)
{
    if (OwnerOutOfScene(owner))
        throw OrvaneSDK::Script::RuntimeError(std::wstring(call) + L" takes " + OutOfSceneRule(holder));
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
        return OutOfSceneRule(holder);
    if (auto* rule = dynamic_cast<PBValidatorRule*>(inner))
        return rule->Rule(owner, id, tabIndex);
    return WStr();
}

}  // namespace Veltrik
