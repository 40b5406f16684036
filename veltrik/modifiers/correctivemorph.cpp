// The corrective morph modifier: descriptor, parameter block, references, cloning and the deformation.
#include "modifiers/correctivemorph.h"

#include "modifiers/morphrollups.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/node.h>

namespace {

// Shifts the points of an object by the difference between two models chosen in a parameter block.
// An evaluation enters at ModifyObject, which reads both nodes, evaluates them through ModelObject
// and loads the results into one deformer shared by every instance; the object's Deform call then
// reaches Map for the points it moves. The deformer must be filled after both models are evaluated
// and emptied once Deform returns. The class descriptor creates the modifier, its block and its
// rollup, and modifier and rollup point at each other while the rollup is open.
WStr Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return WStr(s ? s : L"");
}

class CorrectiveMorphClassDesc : public Veltrik::RegistryClassDesc {
public:
    CorrectiveMorphClassDesc() : RegistryClassDesc(49) {}
    Animatable* Create(BOOL loading) override { return new CorrectiveMorphMod(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        // The cast gives null for any other owner class, so a rollup is made just for map 0 of
        // block 0 on a corrective morph.
        auto* mod = dynamic_cast<CorrectiveMorphMod*>(&owner);
        if (paramBlock.ID() != 0 || paramMapID != 0 || !mod)
            return nullptr;
        auto* r = new CorrectiveMorphRollup;
        mod->rollup = r;
        r->SetParamBlock(&owner, &paramBlock);
        rollupTitle = CorrectiveMorphRollup::tr("Corrective Morph").toStdWString();
        return r;
    }
};

// The descriptor comes from a function-local static, so it exists by the time this file-scope
// object is constructed. RefNo 0 has to agree with SetReference and GetReference, and map 0 with
// the check in CreateQtWidget.
ParamBlockDesc2 correctiveMorphPB(
    PBBuilder(0, L"params", 0, GetCorrectiveMorphDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(0, 835)
        .Param(cm_main_model, L"main_model", TYPE_INODE, 0, 832)
        .Param(cm_pose_model, L"pose_model", TYPE_INODE, 0, 837)
        .Param(cm_type, L"type", TYPE_INT, P_RESET_DEFAULT, 421).Default(0).Range(0, 2));

// The geometry of a model's object as its pipeline gives it at t, and how long that stays so.
Object* ModelObject(INode* node, TimeValue t, Interval& valid)
{
    if (!node)
        return nullptr;
    Object* obj = node->EvalWorldState(t).obj;
    if (obj) {
        // Intersecting keeps the shorter span: frames 0 to 10 from one model and 5 to 20 from the
        // other leave 5 to 10. Topology counts too, since a changed point count changes which
        // points get a term.
        valid &= obj->ChannelValidity(t, GEOM_CHAN_NUM);
        valid &= obj->ChannelValidity(t, TOPO_CHAN_NUM);
    }
    return obj;
}

}  // namespace

ClassDesc2* GetCorrectiveMorphDesc()
{
    static CorrectiveMorphClassDesc desc;
    return &desc;
}

ParamBlockDesc2* GetCorrectiveMorphParamBlockDesc() { return &correctiveMorphPB; }

CorrectiveMorphDeformer& GetCorrectiveMorphDeformer()
{
    static CorrectiveMorphDeformer deformer;
    return deformer;
}

// ================================================================ the deformer
void CorrectiveMorphDeformer::Fill(Object* mainObject, Object* poseObject)
{
    mainObj = mainObject;
    poseObj = poseObject;
    // The counts are taken once here, so Map can check an index without asking the object for
    // every point. A null model gets count 0.
    mainCount = mainObj ? mainObj->NumPoints() : 0;
    poseCount = poseObj ? poseObj->NumPoints() : 0;
}

Point3 CorrectiveMorphDeformer::Map(int i, Point3 p)
{
    // The two terms are independent. With p.x = 5, pose 2 and main 3 the result is 6; if the main
    // model lacks point i, only the pose is subtracted and the result is 3.
    if (poseObj && i >= 0 && i < poseCount)
        p -= poseObj->GetPoint(i);
    if (mainObj && i >= 0 && i < mainCount)
        p += mainObj->GetPoint(i);
    return p;
}

// ================================================================ the modifier
CorrectiveMorphMod::CorrectiveMorphMod(BOOL loading)
{
    // When loading, no block is made here, so pblock stays null until reference 0 is set.
    if (!loading)
        GetCorrectiveMorphDesc()->MakeAutoParamBlocks(this);
}

CorrectiveMorphMod::~CorrectiveMorphMod()
{
    // The rollup holds a pointer back to this modifier, so it is told before the modifier goes.
    if (rollup)
        rollup->OwnerGone();
    DeleteAllRefsFromMe();
}

void CorrectiveMorphMod::GetClassName(WStr& s) { s = Text(835); }

WStr CorrectiveMorphMod::SubAnimName(int) { return Text(42); }

const MCHAR* CorrectiveMorphMod::GetObjectName() { return GetString(835); }

void CorrectiveMorphMod::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 0)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
}

RefTargetHandle CorrectiveMorphMod::Clone(RemapDir& remap)
{
    auto* clone = new CorrectiveMorphMod(FALSE);
    // The constructor has already made a default block; this replaces it with the copy of the
    // source's block.
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, clone, remap);
    return clone;
}

void CorrectiveMorphMod::BeginEditParams(IObjParam* iparam, ULONG flags, Animatable* prev)
{
    ip = iparam;
    GetCorrectiveMorphDesc()->BeginEditParams(iparam, this, flags, prev);
}

void CorrectiveMorphMod::EndEditParams(IObjParam* iparam, ULONG flags, Animatable* next)
{
    // An end without a matching begin, or a second end, does nothing.
    if (!ip)
        return;
    GetCorrectiveMorphDesc()->EndEditParams(iparam, this, flags | 1, next);
    ip = nullptr;
}

void CorrectiveMorphMod::ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*)
{
    if (!pblock || !os || !os->obj)
        return;
    INode* mainNode = pblock->GetINode(cm_main_model, 0);
    INode* poseNode = pblock->GetINode(cm_pose_model, 0);
    Interval valid = FOREVER;
    // Both models are evaluated before the shared deformer is filled. A model may carry a
    // corrective morph itself, and its evaluation would fill and then empty the same deformer.
    Object* mainObj = ModelObject(mainNode, t, valid);
    Object* poseObj = ModelObject(poseNode, t, valid);
    CorrectiveMorphDeformer& deformer = GetCorrectiveMorphDeformer();
    deformer.Fill(mainObj, poseObj);
    os->obj->Deform(&deformer, TRUE);
    // Drops the object pointers, which the shared deformer must not keep beyond this evaluation.
    deformer.Fill(nullptr, nullptr);
    // The result holds only as long as the models do.
    os->obj->UpdateValidity(GEOM_CHAN_NUM, valid);
}
