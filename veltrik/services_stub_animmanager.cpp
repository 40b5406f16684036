// Stand-ins for the services of the animation manager that the rig transform controller calls: finding a node's
// AnimationManagerMod and its rig root. They walk the host's modifier stacks and read the modifier's parameter block
// by parameter id, so they work with any modifier of that class; the animation manager may define the same
// functions strongly, and its definitions are linked instead.
#include "controllers/rigcontrol.h"

#include <orvane/derivedobj.h>
#include <orvane/modifier.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

namespace Veltrik::AnimManagerServices {

IParamBlock2* GetAnimationManagerParams(Modifier* mod)
{
    if (!mod)
        return nullptr;
    IParamBlock2* pb = mod->GetParamBlockByID(0);
    return pb ? pb : mod->GetParamBlock(0);
}

__attribute__((weak)) Modifier* GetAnimationManagerMod(INode* node)
{
    if (!node)
        return nullptr;
    Object* obj = node->GetObjOrWSMRef();
    // Derived objects nest only as deep as the pipeline does; the bound keeps a damaged chain from looping.
    for (int depth = 0; obj && depth < 256 && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID; ++depth) {
        auto* derived = dynamic_cast<IDerivedObject*>(obj);
        if (!derived)
            break;
        for (int i = 0; i < derived->NumModifiers(); ++i) {
            Modifier* mod = derived->GetModifier(i);
            if (mod && mod->ClassID() == kAnimationManagerModClassID)
                return mod;
        }
        obj = derived->GetObjRef();
    }
    return nullptr;
}

__attribute__((weak)) INode* GetRigRoot(INode* node)
{
    if (!node)
        return nullptr;
    INode* topmost = node;
    for (INode* n = node; n && !n->IsRootNode(); n = n->GetParentNode()) {
        if (Modifier* mod = GetAnimationManagerMod(n))
            if (IParamBlock2* pb = GetAnimationManagerParams(mod); pb && pb->GetInt(kAMRoot, 0) != 0)
                return n;
        topmost = n;
    }
    return topmost;
}

}  // namespace Veltrik::AnimManagerServices
