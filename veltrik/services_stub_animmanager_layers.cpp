// Stand-ins for the services of the animation manager that the animation layers call: the modifier's links to the
// layer set (reference 1) and to the node's local weights (reference 2), and the collection of whole rigs from the
// selection. They work on any modifier that has those references; the animation manager may define the same
// functions strongly, and its definitions are linked instead.
#include "animationmanager/layerenable.h"
#include "controllers/rigcontrol.h"

#include <orvane/core.h>
#include <orvane/modifier.h>

#include <algorithm>

namespace Veltrik::AnimManagerServices {

namespace {
constexpr int kLayersRef = 1;
constexpr int kLocalWeightsRef = 2;

void Link(Modifier* mod, int ref, ReferenceTarget* target)
{
    if (mod && ref < mod->NumRefs())
        mod->ReplaceReference(ref, target);
}

void AddTree(INode* node, INodeTab& nodes, int depth)
{
    if (!node || depth > 4096)
        return;
    if (GetAnimationManagerMod(node) && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
        nodes.Append(1, &node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        AddTree(node->GetChildNode(i), nodes, depth + 1);
}
}  // namespace

__attribute__((weak)) void SetAnimationLayers(Modifier* mod, ReferenceTarget* set) { Link(mod, kLayersRef, set); }

__attribute__((weak)) void SetAnimLayersLocalWeights(Modifier* mod, ReferenceTarget* weights)
{
    Link(mod, kLocalWeightsRef, weights);
}

__attribute__((weak)) ReferenceTarget* GetAnimLayersLocalWeights(Modifier* mod)
{
    return mod && kLocalWeightsRef < mod->NumRefs() ? mod->GetReference(kLocalWeightsRef) : nullptr;
}

__attribute__((weak)) void GetNodes(INodeTab& nodes, DWORD flags)
{
    Interface* ip = GetCOREInterface();
    if (!ip || ip->GetSelNodeCount() == 0)
        return;
    nodes.SetCount(0);
    INodeTab roots;
    for (int i = 0; i < ip->GetSelNodeCount(); ++i) {
        INode* sel = ip->GetSelNode(i);
        INode* root = (flags & kGetNodesWholeRig) ? GetRigRoot(sel) : sel;
        if (root && std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.Append(1, &root);
    }
    for (INode* root : roots) {
        if (flags & kGetNodesWholeRig)
            AddTree(root, nodes, 0);
        else if (GetAnimationManagerMod(root))
            nodes.Append(1, &root);
    }
}

}  // namespace Veltrik::AnimManagerServices
