// The rig side of a motion import: the measures that scale and re-centre the imported motion on the target rig,
// force-FK on the rig's IK/FK chains while the joints are written, and the matching of the chains' IK to the
// imported FK motion afterwards.
#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/animationmanagerimpl.h"
#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/import/skeletonpresets.h"
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfklink.h"
#include "keyhelpers.h"

#include <orvane/custattrib.h>

namespace Veltrik {

namespace {

// A leg length or ratio of zero or less counts as not measured; EndImportRetarget puts both back
// to -1.
ImportMeasures measures;

IKFKChain* ChainOf(INode* node)
{
    Control* c = node ? node->GetTMController() : nullptr;
    if (!c || c->SuperClassID() != CTRL_MATRIX3_CLASS_ID || c->ClassID() != IKFKCHAIN_CLASS_ID)
        return nullptr;
    return dynamic_cast<IKFKChain*>(c);
}

// Deletes keys at t on the leaf controllers at and below a, going through sub-anims and custom
// attributes. IK/FK links, local layer weights and the layers class itself are passed over, and a
// layered controller is entered through its active layer alone, so the other layers keep their
// keys. The depth limit of 512 ends a walk through references that form a loop.
void DeleteKeyAtTimeImpl(Animatable* a, TimeValue t, int depth)
{
    if (!a || depth > 512)
        return;
    const Class_ID cid = a->ClassID();
    if (cid == IKFKLINK_CLASS_ID || cid == ANIMLAYERSLOCALWEIGHTS_CLASS_ID || cid == ANIMATIONLAYERS_CLASS_ID)
        return;
    if (IAnimationLayers* il = GetAnimationLayersInterface(a)) {
        DeleteKeyAtTimeImpl(il->GetLayerControl(il->GetActiveLayer()), t, depth + 1);
        return;
    }
    for (int i = 0; i < a->NumSubs(); ++i)
        DeleteKeyAtTimeImpl(a->SubAnim(i), t, depth + 1);
    if (ICustAttribContainer* cc = a->GetCustAttribContainer())
        for (int i = 0; i < cc->GetNumCustAttribs(); ++i)
            DeleteKeyAtTimeImpl(cc->GetCustAttrib(i), t, depth + 1);
    if (IsControlAnim(a) && static_cast<Control*>(a->GetInterface(I_CONTROL))->IsLeaf())
        a->DeleteKeyAtTime(t);
}

}  // namespace

namespace AnimManagerImpl {
ImportMeasures& ImportMeasuresState() { return measures; }

void EndImportRetarget(const INodeTab& nodes)
{
    for (INode* n : nodes)
        if (IKFKChain* chain = ChainOf(n))
            chain->forceFK = 0;
    measures.sourceLegLength = -1.0f;
    measures.legRatio = -1.0f;
}
}  // namespace AnimManagerImpl

const ImportMeasures& GetImportMeasures() { return measures; }

void PrepareImportRetarget(const INodeTab& nodes)
{
    // With a source leg of 45 and a target leg of 90 the ratio is 2, and a source torso at (10, 0,
    // 0) is taken as (20, 0, 0) before the target's position is subtracted. Without a source
    // length the ratio stays -1 and the torso position is used unscaled.
    measures.legRatio = -1.0f;
    if (measures.sourceLegLength > 0.0f)
        measures.legRatio = MeasureLegLength(nodes) / measures.sourceLegLength;
    const Point3 source = measures.legRatio > 0.0f ? measures.sourceTorsoGround * measures.legRatio
                                                   : measures.sourceTorsoGround;
    measures.relativeOffset = source - GetTorsoGroundPosition(nodes, GetImportStartOffset());
    measures.targetHipCenter = MeasureHipCenter(nodes);
    for (INode* n : nodes)
        if (IKFKChain* chain = ChainOf(n))
            chain->forceFK = 1;
}

void MatchImportedIKFK(const INodeTab& nodes)
{
    // Turned on only if it was off, so that the guard below gives the caller back the state it
    // had.
    const bool switched = !Animating();
    if (switched)
        AnimateOn();
    struct End {
        bool switched;
        const INodeTab& nodes;
        ~End()
        {
            // Also when a match fails: no chain stays forced to FK, and the next import starts unmeasured.
            AnimManagerImpl::EndImportRetarget(nodes);
            if (switched)
                AnimateOff();
        }
    } end{switched, nodes};
    for (INode* n : nodes) {
        IKFKChain* chain = ChainOf(n);
        if (!chain)
            continue;
        INode* target = chain->GetTargetNode();
        if (target)
            ClearAnimationRecursive(target);
        Tab<AMKey> keys;
        for (int j = 0; j < chain->NumJoints(); ++j)
            if (INode* joint = chain->GetJoint(j))
                CollectKeyTimes(chain->GetFKSubControl(joint), keys, 0, false);
        bool first = true;
        for (const AMKey& k : keys) {
            chain->MatchIKAtTime(k.time, true, true, -1, false, true);
            // With keys at 800 and 1600 a key at 0 is removed right after the first match, so the
            // target's motion begins at 800; with a first key at 0 that key is kept.
            if (first && k.time != 0 && target)
                DeleteKeyAtTimeRecursive(target, 0);
            first = false;
        }
        // Released one by one: chains later in the list stay in FK until their own match is done.
        chain->forceFK = 0;
    }
}

void DeleteKeyAtTimeRecursive(Animatable* anim, TimeValue t) { DeleteKeyAtTimeImpl(anim, t, 0); }

}  // namespace Veltrik
