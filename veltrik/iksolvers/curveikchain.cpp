// The curve IK chain object: descriptor, parameter block and accessor, references, the joint hook, notifications,
// files, cloning, the display of the curve and its tangents, and the published point-list interface.
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"
#include "iksolvers/curveikrollups.h"

#include "controllers/constraintcommon.h"
#include "holdervalidator.h"
#include "maths.h"
#include "nodehelpers.h"
#include "paramholds.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/box3.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/validatorrule.h>
#include <orvane/viewport.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Save writes the lock byte under this id and Load looks for the same one; a changed value would
// leave the byte of existing files unread.
constexpr USHORT kLockChunk = 0x0000;

// Chains whose joints table an undo or redo changed: their joints' controls are matched to the table once the
// whole step has run (the records of one step come back one by one, in no order the chain can rely on).
std::vector<std::shared_ptr<ReferenceMaker*>>& ChainsToMatch()
{
    // Holds life tokens and not chains. The chain is read through its token when the list is
    // worked off, and a token that reads null is passed over.
    static std::vector<std::shared_ptr<ReferenceMaker*>> chains;
    return chains;
}

void QueueMatch(CurveIKChain* chain)
{
    // One entry is enough however many joints of the chain a step changes, because the match goes
    // over the whole table.
    auto token = chain->LifeToken();
    for (const auto& t : ChainsToMatch())
        if (t == token)
            return;
    ChainsToMatch().push_back(std::move(token));
}

// After a whole undo or redo step. Besides the chains whose joints table the step changed, every chain of the
// scene whose control drives a node it does not list at the control's index is matched: a controller record can
// give a node its control back while the table, edited outside undo since, no longer lists it there.
void MatchRestoredJoints(void*, NotifyInfo*)
{
    if (Interface* ip = GetCOREInterface()) {
        INodeTab nodes;
        ip->GetAllNodes(nodes);
        for (INode* node : nodes) {
            CurveIKControl* c = GetCurveIKControlOfNode(node);
            CurveIKChain* chain = c ? c->GetCurveIKChain() : nullptr;
            // Skips nodes without a chain's control, chains whose own node is out of the scene,
            // and controls that already agree with the table. A control whose index lies past the
            // end of the table gets null from GetJoint and so counts as a mismatch.
            if (!chain || chain->NodeOutOfScene() || chain->GetJoint(c->GetIndex()) == node)
                continue;
            // For a chain whose table the step changed the listing is already taken and this does
            // nothing. For the others the step left the table alone, so the listing taken now is
            // also the one from before the step.
            chain->TakeStepListing();
            QueueMatch(chain);
        }
    }
    std::vector<std::shared_ptr<ReferenceMaker*>> chains;
    // Emptied before the work starts: a chain queued while another is matched goes into a fresh
    // list, and the loop below does not run over a vector that grows under it.
    chains.swap(ChainsToMatch());
    for (const auto& token : chains)
        if (auto* chain = dynamic_cast<CurveIKChain*>(*token))
            chain->MatchJointControls();
}

WStr Str(UINT id, const MCHAR* fallback)
{
    // The fallback stands in when the string table has no entry for the id.
    const MCHAR* s = GetString(id);
    return WStr(s ? s : fallback);
}

const MCHAR* ChangeLabel()
{
    const MCHAR* s = GetString(705);
    return s ? s : L"Curve IK Change";
}

TimeValue Now()
{
    // Time 0 stands in when there is no core interface.
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

class CurveIKChainClassDesc : public Veltrik::RegistryClassDesc {
public:
    CurveIKChainClassDesc() : RegistryClassDesc(14) {}
    Animatable* Create(BOOL loading) override { return new CurveIKChain(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID mapId, MSTR& rollupTitle, int&,
                            int&) override
    {
        // Gives no widget for another kind of owner, for a block other than block 0 or for an
        // unknown map id.
        auto* chain = dynamic_cast<CurveIKChain*>(&owner);
        if (!chain || paramBlock.ID() != 0)
            return nullptr;
        OrvaneSDK::QOrvaneParamBlockWidget* w = nullptr;
        // The map ids and title strings have to agree with the Map entries of the block
        // descriptor, which decide the parameters that belong to a rollout.
        switch (mapId) {
        case 0:
            w = new CurveIKChainParamsRollup();
            rollupTitle = Str(369, L"Curve IK Parameters");
            break;
        case 1:
            w = new CurveIKChainWaveRollup();
            rollupTitle = Str(608, L"Curve IK Wave");
            break;
        case 2:
            w = new CurveIKChainOptionsRollup();
            rollupTitle = Str(554, L"Curve IK Options");
            break;
        case 3:
            w = new CurveIKChainPointsRollup();
            rollupTitle = Str(368, L"Curve IK Points");
            break;
        case 4:
            w = new CurveIKChainDisplayRollup();
            rollupTitle = Str(546, L"Curve IK Display");
            break;
        default:
            return nullptr;
        }
        // Reached only with a widget made by one of the cases, so w is not null here.
        w->SetParamBlock(chain, &paramBlock);
        return w;
    }
};

// The joints take nothing from scripts or rollouts while the chain's node is out of the scene.
class CurveIKChainValidator : public PBValidator, public PBValidatorRule {
public:
    WStr Rule(ReferenceMaker* owner, ParamID id, int) override
    {
        // Tests the same conditions as Validate. The two have to change together, or a script
        // would be refused without a reason or read a reason for a value that was taken.
        auto* chain = dynamic_cast<CurveIKChain*>(owner);
        if (chain && id == CurveIKChain::ci_joints && chain->NodeOutOfScene())
            return L"nothing while the chain's node is out of the scene";
        return WStr();
    }
    // Without an owner there is no chain to ask, so the value passes.
    BOOL Validate(PB2Value&) override { return TRUE; }
    BOOL Validate(PB2Value&, ReferenceMaker* owner, ParamID id, int) override
    {
        auto* chain = dynamic_cast<CurveIKChain*>(owner);
        // Looks at the state of the chain and not at the value, so clearing a joint is refused as
        // well.
        return !(chain && id == CurveIKChain::ci_joints && chain->NodeOutOfScene());
    }
};

// Refreshes the rollups after a write from outside the chain's own table edits.
class CurveIKChainAccessor : public PBAccessor {
public:
    // Only watches writes: every value reads as stored, so reads (and the chain's kept reads) skip the accessor.
    bool GetChangesValues() const override { return false; }
    void Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue t) override
    {
        auto* chain = dynamic_cast<CurveIKChain*>(owner);
        // uiRefreshEnabled is 0 while QuietEdits lives and while RefreshRollups fills the
        // rollouts. Writes made then return here, so an edit of many tables does not refresh once
        // per write and a refresh does not start another.
        if (!chain || !chain->pblock || !chain->uiRefreshEnabled)
            return;
        chain->RefreshRollups();
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(t, REDRAW_NORMAL);
    }
    void TabChanged(tab_changes, Tab<PB2Value>*, ReferenceMaker* owner, ParamID, int, int) override
    {
        auto* chain = dynamic_cast<CurveIKChain*>(owner);
        // A change of a table's count refreshes the rollouts under the same flag, but asks for no
        // redraw.
        if (chain && chain->uiRefreshEnabled)
            chain->RefreshRollups();
    }
};

CurveIKChainAccessor* TheAccessor()
{
    // One instance serves all chains, which works because it keeps no state and finds the chain
    // through the owner.
    static CurveIKChainAccessor a;
    return &a;
}

// Track-view names of the per-point items: the table's name and the point's number, with the point node's name.
WStr PointItemName(ReferenceMaker* owner, ParamID id, int tabIndex)
{
    auto* chain = dynamic_cast<CurveIKChain*>(owner);
    UINT sid = 0;
    const MCHAR* fallback = L"";
    // The default case is the inner out tangents, the fourth table that names its items here. A
    // further table with computed names needs its own case.
    switch (id) {
    case CurveIKChain::ci_points_twist:
        sid = 561, fallback = L"Points Twist";
        break;
    case CurveIKChain::ci_points_wave_amplitude:
        sid = 563, fallback = L"Points Wave Amplitude";
        break;
    case CurveIKChain::ci_inner_in_tangents:
        sid = 3054, fallback = L"Inner In Tangents";
        break;
    default:
        sid = 3055, fallback = L"Inner Out Tangents";
        break;
    }
    // Item 0 reads as number 1. With the fallback text and a point node called Knee the whole name
    // is "Points Twist 1 (Knee)".
    WStr name = Str(sid, fallback) + L" " + std::to_wstring(tabIndex + 1);
    // GetPoint answers null past the end of the points table, so an item without a point keeps
    // just its number.
    INode* point = chain ? chain->GetPoint(tabIndex) : nullptr;
    if (point)
        name += WStr(L" (") + point->GetName() + L")";
    return name;
}

ParamBlockDesc2& CurveIKChainBlockDesc()
{
    using C = CurveIKChain;
    // The joints are the one table with the weak owner's accessor and P_NO_REF: the chain names
    // its joints without holding them. Points and tangents are ordinary node tables watched by
    // TheAccessor.
    PBAccessor* weak = GetWeakRefOwnerAccessor();
    PBAccessor* acc = TheAccessor();
    // Static, as the descriptor goes on using the validators for as long as it lives itself.
    static CurveIKChainValidator validator;
    // The points, their tangents and the parent space node take nothing while the chain's node is out of the scene.
    static Veltrik::HolderValidator nodes(L"the chain's node");
    const int anim = P_ANIMATABLE | P_RESET_DEFAULT;
    // Items of these tables can be animated one by one, which is why SwapPointItems has to move
    // controllers as well as values.
    const int perPoint = P_ANIMATABLE | P_TV_SHOW_ALL | P_VARIABLE_SIZE;
    // The nine tables of the points start empty and are read as rows: index i in each of them
    // belongs to point i. Nothing in the descriptor ties their lengths together; SyncPointTabs
    // does that before rows are added, removed or moved.
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetCurveIKChainDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(0)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Map(0, 369)
            .Map(1, 608)
            .Map(2, 554)
            .Map(3, 368)
            .Map(4, 546)
            .Param(C::ci_joints, L"joints", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_REF, 425).TabSizeVariable(0)
            .Accessor(weak).Validator(&validator)
            .Param(C::ci_points, L"points", TYPE_INODE_TAB, P_VARIABLE_SIZE, 148).TabSizeVariable(0).Accessor(acc)
            .Validator(&nodes)
            .Param(C::ci_points_types, L"points_types", TYPE_INT_TAB, P_VARIABLE_SIZE, 367).TabSizeVariable(0)
            .Accessor(acc)
            .Param(C::ci_in_tangents, L"in_tangents", TYPE_INODE_TAB, P_VARIABLE_SIZE, 149).TabSizeVariable(0)
            .Accessor(acc).Validator(&nodes)
            .Param(C::ci_out_tangents, L"out_tangents", TYPE_INODE_TAB, P_VARIABLE_SIZE, 150).TabSizeVariable(0)
            .Accessor(acc).Validator(&nodes)
            .Param(C::ci_inner_in_tangents, L"inner_in_tangents", TYPE_POINT3_TAB, perPoint, 3054)
            .TabSizeVariable(0).ComputedName(&PointItemName)
            .Param(C::ci_inner_out_tangents, L"inner_out_tangents", TYPE_POINT3_TAB, perPoint, 3055)
            .TabSizeVariable(0).ComputedName(&PointItemName)
            .Param(C::ci_use_tangent_nodes, L"use_tangent_nodes", TYPE_BOOL_TAB, P_VARIABLE_SIZE, 32)
            .TabSizeVariable(0).Accessor(acc)
            .Param(C::ci_percent, L"percent", TYPE_PCNT_FRAC, anim, 31).Default(0.0f)
            .Range(-1000000.0f, 1000000.0f).Accessor(acc).InMap(0)
            .Param(C::ci_rotation, L"rotation", TYPE_ANGLE, anim, 430).Default(0.0f).Range(-1000000.0f, 1000000.0f)
            .Accessor(acc).InMap(0)
            .Param(C::ci_twist, L"twist", TYPE_ANGLE, anim, 483).Default(0.0f).Range(-1000000.0f, 1000000.0f)
            .Accessor(acc).InMap(0)
            .Param(C::ci_points_twist, L"points_twist", TYPE_ANGLE_TAB, perPoint, 561).TabSizeVariable(0)
            .Accessor(acc).ComputedName(&PointItemName)
            .Param(C::ci_manual_stretch, L"manual_stretch", TYPE_PCNT_FRAC, anim, 491).Default(1.0f)
            .Range(-1000000.0f, 1000000.0f).Accessor(acc).InMap(0)
            .Param(C::ci_auto_stretch, L"auto_stretch", TYPE_PCNT_FRAC, anim, 490).Default(1.0f).Range(0.0f, 100.0f)
            .Accessor(acc).InMap(0)
            .Param(C::ci_squash, L"squash", TYPE_PCNT_FRAC, anim, 102).Default(0.0f).Range(-1000000.0f, 1000000.0f)
            .Accessor(acc).InMap(0)
            .Param(C::ci_backwards, L"backwards", TYPE_PCNT_FRAC, anim, 547).Default(0.0f).Range(0.0f, 100.0f)
            .Accessor(acc).InMap(0)
            .Param(C::ci_slide_joints, L"slide_joints", TYPE_PCNT_FRAC, anim, 487).Default(1.0f).Range(0.0f, 100.0f)
            .Accessor(acc).InMap(0)
            .Param(C::ci_use_wave, L"use_wave", TYPE_BOOL, P_RESET_DEFAULT, 564).Default(FALSE).Accessor(acc)
            .InMap(1)
            .Param(C::ci_wave_amplitude, L"wave_amplitude", TYPE_WORLD, anim, 555).Default(0.0f)
            .Range(-1000000.0f, 1000000.0f).Accessor(acc).InMap(1)
            .Param(C::ci_points_wave_amplitude, L"points_wave_amplitude", TYPE_PCNT_FRAC_TAB, perPoint, 563)
            .TabSizeVariable(0).Accessor(acc).ComputedName(&PointItemName)
            .Param(C::ci_wave_length, L"wave_length", TYPE_WORLD, anim, 556).Default(100.0f)
            .Range(-1000000.0f, 1000000.0f).Accessor(acc).InMap(1)
            .Param(C::ci_wave_orientation, L"wave_orientation", TYPE_ANGLE, anim, 558).Default(0.0f)
            .Range(-1000000.0f, 1000000.0f).Accessor(acc).InMap(1)
            .Param(C::ci_wave_phase, L"wave_phase", TYPE_FLOAT, anim, 557).Default(0.0f)
            .Range(-1000000.0f, 1000000.0f).Accessor(acc).InMap(1)
            // Held: the curve is sampled with this many points per segment.
            .Param(C::ci_steps, L"steps", TYPE_INT, P_RESET_DEFAULT, 562).Default(16).Range(1, C::kMaxSteps)
            .Accessor(Veltrik::HeldRange::Ints(1, C::kMaxSteps, acc)).InMap(2)
            .Param(C::ci_chain_length, L"chain_length", TYPE_WORLD, anim, 164).Default(0.0f)
            .Range(0.0f, 1000000.0f).Accessor(acc).InMap(2)
            .Param(C::ci_use_points_rotation, L"use_points_rotation", TYPE_BOOL, P_RESET_DEFAULT, 152).Default(TRUE)
            .Accessor(acc).InMap(2)
            .Param(C::ci_use_points_scale, L"use_points_scale", TYPE_BOOL, P_RESET_DEFAULT, 153).Default(TRUE)
            .Accessor(acc).InMap(2)
            .Param(C::ci_additive_twist, L"additive_twist", TYPE_BOOL, P_RESET_DEFAULT, 486).Default(FALSE)
            .Accessor(acc).InMap(2)
            .Param(C::ci_closed_loop, L"closed_loop", TYPE_BOOL, P_RESET_DEFAULT, 566).Default(FALSE).Accessor(acc)
            .InMap(2)
            .Param(C::ci_follow_type, L"follow_type", TYPE_INT, P_RESET_DEFAULT, 151).Default(2).Range(0, 2)
            .Accessor(acc).InMap(2)
            .Param(C::ci_aim_axis, L"aim_axis", TYPE_INT, P_RESET_DEFAULT, 50).Default(0).Range(0, 2).Accessor(acc)
            .InMap(2)
            .Param(C::ci_aim_axis_flip, L"aim_axis_flip", TYPE_BOOL, P_RESET_DEFAULT, 51).Default(FALSE)
            .Accessor(acc).InMap(2)
            .Param(C::ci_align_axis, L"align_axis", TYPE_INT, P_RESET_DEFAULT, 52).Default(0).Range(0, 2)
            .Accessor(acc).InMap(2)
            .Param(C::ci_align_axis_flip, L"align_axis_flip", TYPE_BOOL, P_RESET_DEFAULT, 53).Default(FALSE)
            .Accessor(acc).InMap(2)
            .Param(C::ci_parent_space, L"parent_space", TYPE_INT, P_RESET_DEFAULT, 418).Default(1).Range(0, 2)
            .Accessor(acc).InMap(2)
            .Param(C::ci_parent_space_node, L"parent_space_node", TYPE_INODE, 0, 549).Validator(&nodes).InMap(2)
            .Param(C::ci_display_curve, L"display_curve", TYPE_INT, P_RESET_DEFAULT, 161).Default(1).Range(0, 2)
            .Accessor(acc).InMap(4)
            .Param(C::ci_display_tangents, L"display_tangents", TYPE_INT, P_RESET_DEFAULT, 162).Default(2)
            .Range(0, 2).Accessor(acc).InMap(4));
    return desc;
}

FPInterfaceDesc& CurveIKChainInterfaceDesc()
{
    using I = ICurveIKChain;
    // The order of Param and KeyParam is the order in which _dispatch_fn reads its arguments, so a
    // new argument has to be added in both. Left out of a call, type is 3 (Smooth), the tangents
    // are null, twist is 0, amplitude is 1 and use_tangent_nodes is true.
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(CURVEIKCHAIN_INTERFACE_ID, L"interface", 0, GetCurveIKChainDesc(), FP_MIXIN)
            .Function(I::kNumPoints, L"NumPoints", TYPE_INT)
            .Function(I::kAddPoint, L"AddPoint", TYPE_BOOL)
            .Param(L"point", TYPE_INODE)
            .KeyParam(L"type", TYPE_ENUM, 3).OfEnum(0)
            .KeyParam(L"in_tangent", TYPE_INODE, static_cast<INode*>(nullptr))
            .KeyParam(L"out_tangent", TYPE_INODE, static_cast<INode*>(nullptr))
            .KeyParam(L"twist", TYPE_ANGLE, 0.0f)
            .KeyParam(L"amplitude", TYPE_PCNT_FRAC, 1.0f)
            .KeyParam(L"use_tangent_nodes", TYPE_BOOL, true)
            .Function(I::kRemovePoint, L"RemovePoint", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Function(I::kSetPoint, L"SetPoint", TYPE_BOOL).Param(L"index", TYPE_INDEX).Param(L"point", TYPE_INODE)
            .Function(I::kGetPoint, L"GetPoint", TYPE_INODE).Param(L"index", TYPE_INDEX)
            .Function(I::kSetPointType, L"SetPointType", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Param(L"type", TYPE_ENUM).OfEnum(0)
            .Function(I::kGetPointType, L"GetPointType", TYPE_ENUM).OfEnum(0).Param(L"index", TYPE_INDEX)
            .Function(I::kSetInTangent, L"SetInTangent", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Param(L"in_tangent", TYPE_INODE)
            .Function(I::kGetInTangent, L"GetInTangent", TYPE_INODE).Param(L"index", TYPE_INDEX)
            .Function(I::kSetOutTangent, L"SetOutTangent", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Param(L"out_tangent", TYPE_INODE)
            .Function(I::kGetOutTangent, L"GetOutTangent", TYPE_INODE).Param(L"index", TYPE_INDEX)
            .Function(I::kSetTwist, L"SetTwist", TYPE_BOOL).Param(L"index", TYPE_INDEX).Param(L"twist", TYPE_ANGLE)
            .Function(I::kGetTwist, L"GetTwist", TYPE_FLOAT).Param(L"index", TYPE_INDEX)
            .Function(I::kSetAmplitude, L"SetAmplitude", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Param(L"amplitude", TYPE_PCNT_FRAC)
            .Function(I::kGetAmplitude, L"GetAmplitude", TYPE_PCNT_FRAC).Param(L"index", TYPE_INDEX)
            .Function(I::kResetLength, L"ResetLength", TYPE_VOID)
            .Function(I::kResetTangents, L"ResetTangents", TYPE_VOID)
            .Function(I::kSetUseTangentNodes, L"SetUseTangentNodes", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Param(L"use_tangent_nodes", TYPE_BOOL)
            .Function(I::kGetUseTangentNodes, L"GetUseTangentNodes", TYPE_BOOL).Param(L"index", TYPE_INDEX)
            .Enumeration(0, {{L"BezierCorner", 0}, {L"Bezier", 1}, {L"Corner", 2}, {L"Smooth", 3}}));
    return desc;
}

struct RegisterDescriptors {
    // Builds both descriptors while the library's static objects are set up, before a chain is
    // made. Later calls return the same static objects.
    RegisterDescriptors()
    {
        CurveIKChainBlockDesc();
        CurveIKChainInterfaceDesc();
    }
} registerDescriptors;

// Keeps the chain's own writes from refreshing the rollups through the accessor.
struct QuietEdits {
    // The end sets the flag to 1 and not to what it was, so one guard per edit: an inner guard's
    // end would switch refreshing on for the rest of the outer one.
    explicit QuietEdits(CurveIKChain* c) : chain(c) { chain->uiRefreshEnabled = 0; }
    ~QuietEdits() { chain->uiRefreshEnabled = 1; }
    CurveIKChain* chain;
};

}  // namespace

ClassDesc2* GetCurveIKChainDesc()
{
    static CurveIKChainClassDesc desc;
    return &desc;
}

CurveIKChain* AsCurveIKChain(Animatable* anim)
{
    // Null in gives null out. The class id is compared first, so an object of another class does
    // not reach the cast.
    if (!anim || anim->ClassID() != CURVEIKCHAIN_CLASS_ID)
        return nullptr;
    return dynamic_cast<CurveIKChain*>(anim);
}

// ================================================================ the published interface
FPInterfaceDesc* ICurveIKChain::GetDesc() { return &CurveIKChainInterfaceDesc(); }

FPStatus ICurveIKChain::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    // The calls that give the chain nodes refuse while its node is out of the scene, as its node parameters do.
    const wchar_t* givesNodes = fid == kAddPoint        ? L"AddPoint"
                                : fid == kSetPoint      ? L"SetPoint"
                                : fid == kSetInTangent  ? L"SetInTangent"
                                : fid == kSetOutTangent ? L"SetOutTangent"
                                                        : nullptr;
    // Throws before an argument is read or a table touched, so a refused call leaves the chain
    // unchanged. A new call that hands the chain a node belongs in the list above.
    if (givesNodes)
        Veltrik::RefuseWhileOutOfScene(dynamic_cast<ReferenceMaker*>(this), givesNodes, L"the chain's node");
    // The arguments are read in the order the interface descriptor declares them. Each setter
    // answers with its own success as a bool, and an id without a case is reported as
    // FPS_NO_SUCH_FUNCTION.
    switch (fid) {
    case kNumPoints:
        result.Load(TYPE_INT, NumPoints());
        return FPS_OK;
    case kAddPoint: {
        INode* point = (*p)[0].GetNode();
        const int type = (*p)[1].GetInt();
        INode* in = (*p)[2].GetNode();
        INode* out = (*p)[3].GetNode();
        const float twist = (*p)[4].GetFloat();
        const float amplitude = (*p)[5].GetFloat();
        const bool use = (*p)[6].GetBool();
        result.Load(TYPE_BOOL, AddPoint(point, type, in, out, twist, amplitude, use) ? 1 : 0);
        return FPS_OK;
    }
    case kRemovePoint:
        result.Load(TYPE_BOOL, RemovePoint((*p)[0].GetInt()) ? 1 : 0);
        return FPS_OK;
    case kMovePointUp:
        result.Load(TYPE_BOOL, MovePointUp((*p)[0].GetInt()) ? 1 : 0);
        return FPS_OK;
    case kMovePointDown:
        result.Load(TYPE_BOOL, MovePointDown((*p)[0].GetInt()) ? 1 : 0);
        return FPS_OK;
    case kSetPoint: {
        const int index = (*p)[0].GetInt();
        INode* node = (*p)[1].GetNode();
        result.Load(TYPE_BOOL, SetPoint(index, node) ? 1 : 0);
        return FPS_OK;
    }
    case kGetPoint:
        result.Load(TYPE_INODE, GetPoint((*p)[0].GetInt()));
        return FPS_OK;
    case kSetPointType: {
        const int index = (*p)[0].GetInt();
        const int type = (*p)[1].GetInt();
        result.Load(TYPE_BOOL, SetPointType(index, type) ? 1 : 0);
        return FPS_OK;
    }
    case kGetPointType:
        result.Load(TYPE_ENUM, GetPointType((*p)[0].GetInt()));
        return FPS_OK;
    case kSetInTangent: {
        const int index = (*p)[0].GetInt();
        INode* node = (*p)[1].GetNode();
        result.Load(TYPE_BOOL, SetInTangent(index, node) ? 1 : 0);
        return FPS_OK;
    }
    case kGetInTangent:
        result.Load(TYPE_INODE, GetInTangent((*p)[0].GetInt()));
        return FPS_OK;
    case kSetOutTangent: {
        const int index = (*p)[0].GetInt();
        INode* node = (*p)[1].GetNode();
        result.Load(TYPE_BOOL, SetOutTangent(index, node) ? 1 : 0);
        return FPS_OK;
    }
    case kGetOutTangent:
        result.Load(TYPE_INODE, GetOutTangent((*p)[0].GetInt()));
        return FPS_OK;
    case kSetTwist: {
        const int index = (*p)[0].GetInt();
        const float v = (*p)[1].GetFloat();
        result.Load(TYPE_BOOL, SetTwist(index, v) ? 1 : 0);
        return FPS_OK;
    }
    case kGetTwist:
        result.Load(TYPE_FLOAT, GetTwist((*p)[0].GetInt()));
        return FPS_OK;
    case kSetAmplitude: {
        const int index = (*p)[0].GetInt();
        const float v = (*p)[1].GetFloat();
        result.Load(TYPE_BOOL, SetAmplitude(index, v) ? 1 : 0);
        return FPS_OK;
    }
    case kGetAmplitude:
        result.Load(TYPE_PCNT_FRAC, GetAmplitude((*p)[0].GetInt()));
        return FPS_OK;
    case kResetLength:
        ResetLength();
        return FPS_OK;
    case kResetTangents:
        ResetTangents();
        return FPS_OK;
    case kSetUseTangentNodes: {
        const int index = (*p)[0].GetInt();
        const bool v = (*p)[1].GetBool();
        result.Load(TYPE_BOOL, SetUseTangentNodes(index, v) ? 1 : 0);
        return FPS_OK;
    }
    case kGetUseTangentNodes:
        result.Load(TYPE_BOOL, GetUseTangentNodes((*p)[0].GetInt()) ? 1 : 0);
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

// ================================================================ construction
CurveIKChain::CurveIKChain(BOOL loading)
{
    // Both descriptors have to exist before MakeAutoParamBlocks makes the block from them.
    CurveIKChainBlockDesc();
    CurveIKChainInterfaceDesc();
    CallAfterEveryUndoAndRedo(MatchRestoredJoints);
    // Computed here so that the pair agrees from the start, before the first evaluation.
    inverseSpaceTM = Inverse(spaceTM);
    // A chain made for loading gets no block here. The methods test pblock for null because of
    // that state.
    if (!loading)
        GetCurveIKChainDesc()->MakeAutoParamBlocks(this);
}

CurveIKChain::~CurveIKChain()
{
    // The pick mode and the five rollouts keep plain pointers to the chain they serve. They are
    // cleared here so that none of them calls into a deleted chain.
    CurveIKChainPickNode& pick = CurveIKChainPickNode::Get();
    if (pick.chain == this)
        pick.chain = nullptr;
    // editInterface is set exactly while the chain is being edited, which is when the time
    // callback is registered.
    if (editInterface)
        if (Interface* ip = GetCOREInterface())
            ip->UnRegisterTimeChangeCallback(this);
    if (paramsRollup)
        paramsRollup->chain = nullptr;
    if (waveRollup)
        waveRollup->chain = nullptr;
    if (optionsRollup)
        optionsRollup->chain = nullptr;
    if (pointsRollup)
        pointsRollup->chain = nullptr;
    if (displayRollup)
        displayRollup->chain = nullptr;
    // Called while the object is still a CurveIKChain, before the destructors of its bases run.
    DeleteAllRefsFromMe();
}

void CurveIKChain::GetClassName(WStr& s) { s = Str(147, L"CurveIK Chain"); }

WStr CurveIKChain::SubAnimName(int) { return Str(42, L"Parameters"); }

void CurveIKChain::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    // A locked chain shows no rollouts, and neither does a panel other than the motion panel.
    // editInterface then stays null, which also tells the destructor that no callback is
    // registered.
    if (GetLocked(true) || !(flags & BEGIN_EDIT_MOTION))
        return;
    editInterface = ip;
    GetCurveIKChainDesc()->BeginEditParams(ip, this, flags, prev);
    if (Interface* core = GetCOREInterface())
        core->RegisterTimeChangeCallback(this);
    // Last, once the rollouts have been made, so the point list and the parent space button start
    // from the current values.
    RefreshRollups();
}

void CurveIKChain::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    if (Interface* core = GetCOREInterface())
        core->UnRegisterTimeChangeCallback(this);
    // When the next object is a chain too, the rollouts stay up for it to take over. Otherwise
    // they are removed, and the pointers to them are cleared with them.
    if (!(next && next->ClassID() == ClassID())) {
        GetCurveIKChainDesc()->EndEditParams(ip, this, flags | END_EDIT_REMOVEUI, next);
        paramsRollup = nullptr;
        waveRollup = nullptr;
        optionsRollup = nullptr;
        pointsRollup = nullptr;
        displayRollup = nullptr;
    }
    editInterface = nullptr;
}

// Twist and amplitude of a point can be animated, so the values shown depend on the time.
void CurveIKChain::TimeChanged(TimeValue) { RefreshPointsRollup(); }

// ================================================================ notifications, files, clone
RefResult CurveIKChain::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                                         BOOL)
{
    // Goes on only for a change of the chain's own block. Moves of the joints arrive through
    // OnWeakRefMessage instead.
    if (!pblock || hTarget != pblock || message != REFMSG_CHANGE)
        return REF_SUCCEED;
    // Set for every parameter, display settings included; the next Update works the chain out
    // again.
    cacheDirty = 1;
    int tab = -1;
    // tab receives the index of the changed item, which the test below compares with the point on
    // show.
    const ParamID id = pblock->LastNotifyParamID(tab);
    // A change of one of these three refreshes the rollouts as a whole. A twist or amplitude just
    // updates the point's fields, and only when it belongs to the point on show.
    if (id == ci_use_wave || id == ci_parent_space || id == ci_use_tangent_nodes)
        RefreshRollups();
    else if ((id == ci_points_twist || id == ci_points_wave_amplitude) && tab == currentPoint)
        RefreshPointsRollup();
    // Whatever parameter changed, the dependents hear of a changed transform, because the chain's
    // output is the transforms of its joints.
    partID = PART_TM;
    return REF_SUCCEED;
}

IOResult CurveIKChain::Save(ISave* isave) { return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked); }

IOResult CurveIKChain::Load(ILoad* iload)
{
    // Whatever was worked out before the load no longer counts.
    cacheDirty = 1;
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked);
}

RefTargetHandle CurveIKChain::Clone(RemapDir& remap)
{
    // Made as a full chain with its own block, which reference 0 then swaps for the cloned block.
    // The joints are not references, so CloneWeakRefs has to carry them over separately.
    auto* c = new CurveIKChain(FALSE);
    c->ReplaceReference(0, remap.CloneRef(pblock));
    CloneWeakRefs(c, remap);
    BaseClone(this, c, remap);
    return c;
}

void CurveIKChain::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod)
{
    if (!pblock)
        return;
    // Brings jointTMs and cacheValidity up to date; both are read below, so it has to come first.
    Update(t);
    // Without joints neither val nor valid is touched, and the node keeps the transform it came in
    // with.
    if (jointTMs.Count() == 0 || !val)
        return;
    // The chain is the controller of the node at its end, so its value is the last joint's
    // transform. It replaces the incoming matrix and is not multiplied onto it.
    valid &= cacheValidity;
    *static_cast<Matrix3*>(val) = jointTMs[jointTMs.Count() - 1];
}

// ================================================================ joints
// ================================================================ kept reads
bool CurveIKChain::KeepReads()
{
    if (!pblock)
        return false;
    // Copies the parameters the evaluation needs out of the block, so that it does not go through
    // the block for each value. A parameter newly used there needs a Take here, and a table needs
    // a case in KeptCount too.
    reads.block.Update(pblock, [&] {
        IParamBlock2* pb = pblock;
        Reads& r = reads;
        r.closedLoop.Take(pb, ci_closed_loop);
        r.parentSpace.Take(pb, ci_parent_space);
        r.usePointsRotation.Take(pb, ci_use_points_rotation);
        r.usePointsScale.Take(pb, ci_use_points_scale);
        r.alignAxis.Take(pb, ci_align_axis);
        r.alignAxisFlip.Take(pb, ci_align_axis_flip);
        r.steps.Take(pb, ci_steps);
        r.useWave.Take(pb, ci_use_wave);
        r.followType.Take(pb, ci_follow_type);
        r.additiveTwist.Take(pb, ci_additive_twist);
        r.aimAxis.Take(pb, ci_aim_axis);
        r.aimAxisFlip.Take(pb, ci_aim_axis_flip);
        r.slideJoints.Take(pb, ci_slide_joints);
        r.chainLength.Take(pb, ci_chain_length);
        r.percent.Take(pb, ci_percent);
        r.manualStretch.Take(pb, ci_manual_stretch);
        r.squash.Take(pb, ci_squash);
        r.autoStretch.Take(pb, ci_auto_stretch);
        r.backwards.Take(pb, ci_backwards);
        r.rotation.Take(pb, ci_rotation);
        r.twist.Take(pb, ci_twist);
        r.waveAmplitude.Take(pb, ci_wave_amplitude);
        r.waveLength.Take(pb, ci_wave_length);
        r.waveOrientation.Take(pb, ci_wave_orientation);
        r.wavePhase.Take(pb, ci_wave_phase);
        r.parentSpaceNode.Take(pb, ci_parent_space_node);
        Veltrik::TakeTab(r.joints, pb, ci_joints);
        Veltrik::TakeTab(r.points, pb, ci_points);
        Veltrik::TakeTab(r.inTangents, pb, ci_in_tangents);
        Veltrik::TakeTab(r.outTangents, pb, ci_out_tangents);
        Veltrik::TakeTab(r.pointTypes, pb, ci_points_types);
        Veltrik::TakeTab(r.useTangentNodes, pb, ci_use_tangent_nodes);
        Veltrik::TakeTab(r.innerInTangents, pb, ci_inner_in_tangents);
        Veltrik::TakeTab(r.innerOutTangents, pb, ci_inner_out_tangents);
        Veltrik::TakeTab(r.pointsTwist, pb, ci_points_twist);
        Veltrik::TakeTab(r.pointsWaveAmplitude, pb, ci_points_wave_amplitude);
    });
    return true;
}

int CurveIKChain::KeptCount(ParamID id)
{
    // Refreshes the kept reads first, so the sizes match the tables that callers index right
    // afterwards. Without a block the count is 0.
    if (!KeepReads())
        return 0;
    auto count = [](const auto& tab) { return static_cast<int>(tab.size()); };
    switch (id) {
    case ci_joints: return count(reads.joints);
    case ci_points: return count(reads.points);
    case ci_in_tangents: return count(reads.inTangents);
    case ci_out_tangents: return count(reads.outTangents);
    case ci_points_types: return count(reads.pointTypes);
    case ci_use_tangent_nodes: return count(reads.useTangentNodes);
    case ci_inner_in_tangents: return count(reads.innerInTangents);
    case ci_inner_out_tangents: return count(reads.innerOutTangents);
    case ci_points_twist: return count(reads.pointsTwist);
    case ci_points_wave_amplitude: return count(reads.pointsWaveAmplitude);
    // Tables that are not kept are counted in the block itself.
    default: return pblock->Count(id);
    }
}

int CurveIKChain::NumJoints() { return KeptCount(ci_joints); }

INode* CurveIKChain::GetJoint(int i)
{
    // NumJoints does two things here: it bounds the index, and through KeptCount it refreshes
    // reads.joints, which ReadTabEntry reads next.
    if (i < 0 || i >= NumJoints())
        return nullptr;
    INode* node = nullptr;
    Interval iv = FOREVER;
    ReadTabEntry(reads.joints, i, 0, node, iv);
    return node;
}

Matrix3 CurveIKChain::GetJointTM(int i, TimeValue t, Interval& valid)
{
    Update(t);
    valid &= cacheValidity;
    // An index out of range answers with the identity. valid is narrowed all the same, so a caller
    // asks again once the chain has changed.
    return i >= 0 && i < jointTMs.Count() ? jointTMs[i] : Matrix3();
}

bool CurveIKChain::IsAnyPointSelected()
{
    if (!pblock)
        return false;
    // Looks at points and both kinds of tangent nodes, passing over empty entries, and stops at
    // the first selected one.
    for (ParamID id : {ci_points, ci_in_tangents, ci_out_tangents})
        for (int i = 0; i < pblock->Count(id); ++i)
            if (INode* n = pblock->GetINode(id, 0, i))
                if (n->Selected())
                    return true;
    return false;
}

bool CurveIKChain::ReleaseJoint(INode* node)
{
    CurveIKControl* c = GetCurveIKControlOfNode(node);
    // A control that belongs to another chain is left alone, so a joint taken over by that chain
    // is not pulled out of it.
    if (!c || c->GetCurveIKChain() != this)
        return false;
    // The kept controller is the one WrapJoint put under the control. A joint that had none gets a
    // new matrix controller, so that the node is not left without one.
    Control* kept = c->GetSubControl();
    if (!kept)
        if (Interface* ip = GetCOREInterface())
            kept = dynamic_cast<Control*>(ip->CreateInstance(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID));
    // Reads the controller back from the node: the release counts only if the kept controller is
    // really in place. SetWeakNode and MatchJointControls mark a joint as released on the strength
    // of this answer.
    return kept && node->SetTMController(kept) && node->GetTMController() == kept;
}

// The node's own controller becomes the control's kept controller, set to the identity at the current time first
// so that it adds nothing on top of the curve: the joint sits exactly on the curve, and what the kept controller
// holds from then on is the joint's pose relative to the curve. The identity is written with animate mode
// suspended, so joining keys nothing.
void CurveIKChain::WrapJoint(INode* node, int tabIndex)
{
    Control* old = node->GetTMController();
    // A node that already carries a curve IK control, of this chain or another, is not wrapped a
    // second time, and a controller that may not be replaced stays. A null controller goes on and
    // is wrapped with nothing under the control.
    if (AsCurveIKControl(old) || (old && !old->IsReplaceable()))
        return;
    // The joint is about to carry a control again, so it no longer counts as released outside
    // undo.
    releasedOutsideUndo.erase(node->GetHandle());
    if (old) {
        SetXFormPacket identity{Matrix3(), Matrix3()};
        SuspendAnimate();
        old->SetValue(Now(), &identity, 1, CTRL_ABSOLUTE);
        ResumeAnimate();
    }
    // Chain, index and kept controller are set before the node receives the control, so the node
    // is not evaluated through a half-made one. The old controller is also held by the control
    // before the node lets go of it.
    auto* c = new CurveIKControl(FALSE);
    c->SetChainNode(this);
    c->SetIndex(tabIndex);
    if (old)
        c->ReplaceReference(CurveIKControl::kRefSubControl, old);
    node->SetTMController(c);
}

void CurveIKChain::ForgetRegainedJoints()
{
    if (releasedOutsideUndo.empty())
        return;
    Interface* ip = GetCOREInterface();
    // Drops the joints that carry this chain's control again, however they came by it. The set
    // holds node handles, not pointers; a handle that finds no node stays in the set, since its
    // node may come back by an undo.
    for (auto it = releasedOutsideUndo.begin(); it != releasedOutsideUndo.end();) {
        INode* node = ip ? ip->GetINodeByHandle(*it) : nullptr;
        CurveIKControl* c = node ? GetCurveIKControlOfNode(node) : nullptr;
        if (c && c->GetCurveIKChain() == this)
            it = releasedOutsideUndo.erase(it);
        else
            ++it;
    }
}

void CurveIKChain::SetWeakNode(INode* node, ParamID id, int tabIndex)
{
    // Done before the set is used or added to below, so that it holds just the joints that are
    // still without this chain's control.
    if (id == ci_joints && pblock)
        ForgetRegainedJoints();
    // An edit changes the controllers at once. An undo or redo does not: the controllers have
    // records of their own in the same step, so the chain is merely queued and matched when the
    // step is over.
    if (!theHold.RestoreOrRedoing() && id == ci_joints && pblock) {
        // The node that leaves gets its controller back; the one that enters is wrapped. The same node set again
        // goes through both: a new control (percent and squash at their defaults) around its own controller, which
        // is set to the identity again.
        stepListingTaken = false;  // an edit: any undo or redo before it is over
        // A joint released here stays listed when the edit set it at another index first (a reorder): it is not
        // marked, as it is not left unlisted.
        INode* leaving = GetWeakNode(ci_joints, tabIndex);
        // Marked only when nothing is being recorded. A recorded release comes back through its
        // own controller record, but one made outside undo has none, and MatchJointControls has to
        // wrap that joint again if a later step lists it.
        if (ReleaseJoint(leaving) && !theHold.Holding() && !ListedElsewhere(leaving, tabIndex))
            releasedOutsideUndo.insert(leaving->GetHandle());
        if (node)
            WrapJoint(node, tabIndex);
    } else if (id == ci_joints && pblock && theHold.RestoreOrRedoing()) {
        TakeStepListing();  // the first change of a step comes here before it is stored
        QueueMatch(this);
    }
    // Stored last: GetWeakNode, ListedElsewhere and TakeStepListing above have to see the table as
    // it was before this change.
    WeakRefOwner::SetWeakNode(node, id, tabIndex);
    cacheDirty = 1;
    RefreshRollups();
}

bool CurveIKChain::MadeBySolve(INode* node)
{
    // Walks from the node up to the root. The node counts as made by the solve when it, or a node
    // above it, is driven by this chain or by one of its joint controls, because children move
    // with their parents. A null node gives false.
    for (INode* n = node; n && !n->IsRootNode(); n = n->GetParentNode()) {
        Control* c = n->GetTMController();
        if (c == this)
            return true;
        if (CurveIKControl* k = AsCurveIKControl(c); k && k->GetCurveIKChain() == this)
            return true;
    }
    return false;
}

bool CurveIKChain::ReadsParentOf(RefTargetHandle target)
{
    // Only parent space 1 follows the parent of the first joint, so the answer is true for no
    // other setting and for no other joint.
    if (!target || !pblock || pblock->GetInt(ci_parent_space, 0) != 1)
        return false;
    const int w = FindWeakParamIndex(ci_joints);
    return NumWeakEntries(w) > 0 && GetWeakEntry(w, 0) == target;
}

void* CurveIKChain::GetInterface(ULONG id)
{
    // The cast comes before the pointer turns into void: the interface is one of several bases,
    // and the caller needs the address of that base, not of the chain.
    if (id == WORKED_FROM_WATCHED_INTERFACE)
        return static_cast<IWorkedFromWatched*>(this);
    return IKChainControl::GetInterface(id);
}

void CurveIKChain::WorkedFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out)
{
    if (!ReadsParentOf(target))
        return;
    // The other joints, and whatever follows the chain node: its children and what names it through a real
    // reference (a constraint, a link entry). The joints' controls name the chain node only to find their chain. The
    // first joint itself is made from its parent, not from itself.
    const int w = FindWeakParamIndex(ci_joints);
    for (int i = 0; i < NumWeakEntries(w); ++i)
        if (INode* joint = GetWeakEntry(w, i); joint && joint != target)
            out.push_back(joint);
    // The test picks out the blocks of this chain's own joint controls, so the search for
    // followers does not take a joint for something that hangs on the chain node.
    AppendNodeFollowers(FindNodeOfTMController(this), [this](IParamBlock2* block) {
        CurveIKControl* c = AsCurveIKControl(dynamic_cast<Animatable*>(block->GetOwner()));
        return c && c->GetCurveIKChain() == this;
    }, out);
}

void CurveIKChain::MadeFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out)
{
    // The one node made from the first joint's parent in this sense is the node that carries the
    // chain.
    if (ReadsParentOf(target))
        if (INode* own = FindNodeOfTMController(this))
            out.push_back(own);
}

bool CurveIKChain::FindsHolderThrough(ReferenceMaker* maker)
{
    auto* block = dynamic_cast<IParamBlock2*>(maker);
    if (!block)
        return false;
    CurveIKControl* c = AsCurveIKControl(dynamic_cast<Animatable*>(block->GetOwner()));
    // The block has to be the control's own parameter block, and the control has to serve this
    // chain; a block that merely belongs to some control is not enough.
    if (!c || c->pblock != block || c->GetCurveIKChain() != this)
        return false;
    INode* own = FindNodeOfTMController(this);
    // Compares the node stored in the control with the node that carries the chain now, and
    // answers false when no node carries it.
    return own && block->GetINode(CurveIKControl::cc_curveikchain_node, 0) == own;
}

bool CurveIKChain::ListedElsewhere(INode* node, int tabIndex)
{
    const int w = FindWeakParamIndex(ci_joints);
    // Leaves out tabIndex itself, the entry that is about to be overwritten.
    for (int i = 0; i < NumWeakEntries(w); ++i)
        if (i != tabIndex && GetWeakEntry(w, i) == node)
            return true;
    return false;
}

void CurveIKChain::TakeStepListing()
{
    // The first call of a step wins. Later ones come when part of the table has already been put
    // back and would record a mixture of old and new. An edit in SetWeakNode or the end of
    // MatchJointControls clears the flag for the next step.
    if (stepListingTaken)
        return;
    stepListingTaken = true;
    listedBeforeStep.clear();
    const int w = FindWeakParamIndex(ci_joints);
    // Stored as handles, with empty entries left out.
    for (int i = 0; i < NumWeakEntries(w); ++i)
        if (INode* joint = GetWeakEntry(w, i))
            listedBeforeStep.insert(joint->GetHandle());
}

void CurveIKChain::MatchJointControls()
{
    Interface* ip = GetCOREInterface();
    std::unordered_set<ULONG> before;
    // Takes the listing and clears the flag before the early return, so the next step starts fresh
    // even when nothing can be matched now.
    before.swap(listedBeforeStep);
    stepListingTaken = false;
    if (!pblock || !ip)
        return;
    // The step may have given joints their controls back; those must not count as released in the
    // second pass.
    ForgetRegainedJoints();
    std::unordered_map<INode*, int> listed;
    const int n = NumJoints();
    // Maps each joint in the scene to its index. emplace keeps the first entry, so a node listed
    // at 1 and 4 is matched to 1.
    for (int i = 0; i < n; ++i)
        if (INode* joint = GetJoint(i); joint && joint->IsInScene())
            listed.emplace(joint, i);
    bool changed = false;
    INodeTab nodes;
    ip->GetAllNodes(nodes);
    // First pass, from the controls to the table: a node that carries a control of this chain but
    // is not listed gets its own controller back, and a listed one gets the index the table gives
    // it.
    for (INode* node : nodes) {
        CurveIKControl* c = GetCurveIKControlOfNode(node);
        if (!c || c->GetCurveIKChain() != this)
            continue;
        const auto it = listed.find(node);
        if (it == listed.end()) {
            if (ReleaseJoint(node))
                releasedOutsideUndo.insert(node->GetHandle());  // no record takes this back either
            changed = true;
        } else if (c->GetIndex() != it->second) {
            c->SetIndex(it->second);
            changed = true;
        }
    }
    // Second pass, from the table to the controls. A listed joint without this chain's control is
    // wrapped only if it was released outside undo and the step has just listed it. A joint that
    // was listed before the step too keeps the controller it has, since the step did not bring it
    // in.
    for (const auto& [joint, i] : listed) {
        CurveIKControl* c = GetCurveIKControlOfNode(joint);
        if ((!c || c->GetCurveIKChain() != this) && releasedOutsideUndo.count(joint->GetHandle()) &&
            !before.count(joint->GetHandle())) {
            WrapJoint(joint, i);
            changed = true;
        }
    }
    // The dependents are told once for the whole match, and over all time, because a changed set
    // of joints is not bound to a range of frames.
    if (changed) {
        cacheDirty = 1;
        TellDependents(FOREVER);
    }
}

// A joint that moved changes the evaluation, and with it the chain node (on the last joint) and every joint: the
// chain space follows the first joint's parent, and each joint may aim at the next. The first such move after an
// evaluation tells the dependents (the chain node, through it every joint's control); later ones find them told
// already. A joint that went, or came back by an undo or redo of its deletion, changes the set of joints: that
// tells them over all time, once until the chain is read again (after it, no message tells them anything new).
RefResult CurveIKChain::OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                         RefMessage message, bool)
{
    if (!pblock)
        return REF_STOP;
    if (message == REFMSG_CHANGE && (partID & PART_TM)) {
        // Set before the returns below: even when nobody is told, the next evaluation has to work
        // the chain out again.
        cacheDirty = 1;
        // The message is an echo of the chain's own NotifyDependents coming back through a joint,
        // and goes no further.
        if (notifyBusy)
            return REF_STOP;
        if (toldForeverSinceUpdate)
            return REF_SUCCEED;
        // Once the dependents were told, only a move of the last joint, the one whose transform
        // GetValue returns, is passed on again. After a message over all time even that adds
        // nothing, hence the test before this one.
        if (toldSinceUpdate) {
            const int n = NumJoints();
            if (!(n > 0 && target == GetJoint(n - 1)))
                return REF_SUCCEED;
        }
        TellDependents(changeInt);
        return REF_SUCCEED;
    }
    if (message == REFMSG_WEAKREF_TARGET_DELETED || message == REFMSG_REFTARG_MONITOR_NOTIFY) {
        cacheDirty = 1;
        // The interval is FOREVER since joints that come or go change the solution at each time,
        // not just at the current one.
        if (!notifyBusy && !toldForeverSinceUpdate)
            TellDependents(FOREVER);
    }
    return REF_SUCCEED;
}

void CurveIKChain::TellDependents(const Interval& changeInt)
{
    // Set around the call because the message travels through the joints' controls to the joints,
    // which the chain watches; without it the message would come back in and be sent on again.
    notifyBusy = 1;
    toldSinceUpdate = true;
    // Both flags are raised before the message goes out, so whatever arrives during it already
    // finds them set.
    if (changeInt == FOREVER)
        toldForeverSinceUpdate = true;
    NotifyDependents(changeInt, PART_TM, REFMSG_CHANGE);
    notifyBusy = 0;
}

// ================================================================ rollouts
void CurveIKChain::RefreshRollups()
{
    if (!pblock)
        return;
    // The old value is put back at the end instead of 1, so a refresh inside a QuietEdits scope
    // does not switch refreshing on for the edits still to come.
    const int saved = uiRefreshEnabled;
    uiRefreshEnabled = 0;
    if (optionsRollup)
        optionsRollup->UpdateParentSpaceNodeButton();
    if (pointsRollup) {
        pointsRollup->UpdatePointsList();
        pointsRollup->UpdatePointUI(Now());
    }
    uiRefreshEnabled = saved;
}

void CurveIKChain::RefreshPointsRollup()
{
    if (pointsRollup)
        pointsRollup->UpdatePointUI(Now());
}

// ================================================================ display
int CurveIKChain::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
    if (!pblock || !vpt)
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    if (!gw)
        return 0;
    const Matrix3 saved = gw->getTransform();
    // The points below are in world space, so the window draws them with the identity. The saved
    // transform goes back at the end, past the last early return.
    gw->setTransform(Matrix3());
    // 0 draws no curve, 2 draws it at all times, and 1 draws it while the chain's node or one of
    // the point nodes is selected.
    const int curve = pblock->GetInt(ci_display_curve, 0);
    bool drawCurve = curve == 2;
    if (curve == 1) {
        drawCurve = inode && inode->Selected();
        // drawCurve is part of the loop condition, so the search ends at the first selected point
        // and is left out when the chain's node is selected.
        for (int i = 0; !drawCurve && i < pblock->Count(ci_points); ++i)
            if (INode* n = pblock->GetINode(ci_points, 0, i))
                drawCurve = n->Selected() != 0;
    }
    if (drawCurve) {
        // The chain is worked out only when the curve is really drawn; the tangent lines come
        // straight from the nodes.
        Update(t);
        if (vertices.Count() > 0) {
            std::vector<Point3> pts(static_cast<size_t>(vertices.Count()));
            // The vertices are kept in the chain's space, and spaceTM takes them to world space.
            for (int k = 0; k < vertices.Count(); ++k)
                pts[static_cast<size_t>(k)] = vertices[k].position * spaceTM;
            gw->setColor(LINE_COLOR, Point3(0.388f, 0.588f, 0.878f));
            gw->polyline(static_cast<int>(pts.size()), pts.data(), nullptr, 0, nullptr);
        }
    }
    // 0 draws no tangents, 1 only those whose tangent node is selected, and 2 all that belong to
    // the point's type.
    const int tangents = pblock->GetInt(ci_display_tangents, 0);
    if (tangents != 0) {
        gw->setColor(LINE_COLOR, Point3(0.496f, 0.564f, 0.661f));
        const int np = pblock->Count(ci_points);
        auto line = [&](INode* a, INode* b) {
            Point3 pts[2] = {a->GetNodeTM(t).GetTrans(), b->GetNodeTM(t).GetTrans()};
            gw->polyline(2, pts, nullptr, 0, nullptr);
        };
        // Bounded by both tables, because their lengths can differ until SyncPointTabs has run.
        for (int i = 0; i < pblock->Count(ci_in_tangents) && i < np; ++i) {
            INode* p = pblock->GetINode(ci_points, 0, i);
            INode* h = pblock->GetINode(ci_in_tangents, 0, i);
            // In tangents are drawn for Bezier corners alone, while the out tangents below are
            // drawn for Bezier points as well. A Bezier point therefore shows a single line.
            if (p && h && GetPointType(i) == kBezierCorner && (tangents != 1 || h->Selected()))
                line(p, h);
        }
        for (int i = 0; i < pblock->Count(ci_out_tangents) && i < np; ++i) {
            INode* p = pblock->GetINode(ci_points, 0, i);
            INode* h = pblock->GetINode(ci_out_tangents, 0, i);
            const int type = GetPointType(i);
            if (p && h && (type == kBezierCorner || type == kBezier) && (tangents != 1 || h->Selected()))
                line(p, h);
        }
    }
    gw->setTransform(saved);
    return 1;
}

void CurveIKChain::GetWorldBoundBox(TimeValue t, INode*, ViewExp*, Box3& box)
{
    if (!pblock)
        return;
    auto add = [&](ParamID id) {
        for (int i = 0; i < pblock->Count(id); ++i)
            if (INode* n = pblock->GetINode(id, 0, i))
                box += n->GetNodeTM(t).GetTrans();
    };
    // Tests the display modes against 0 and nothing more, so in mode 1 the nodes count towards the
    // box whether they are selected or not.
    if (pblock->GetInt(ci_display_curve, 0) != 0)
        add(ci_points);
    if (pblock->GetInt(ci_display_tangents, 0) != 0) {
        add(ci_in_tangents);
        add(ci_out_tangents);
    }
}

// ================================================================ point tables
void CurveIKChain::SyncPointTabs()
{
    if (!pblock)
        return;
    // The points table sets the length and the other eight follow it, growing or being cut.
    // Appending depends on this: with 3 points and 2 twists, a new twist would land at index 2
    // while its point lands at 3. The count is set only where it differs, so equal tables see no
    // write.
    const int n = pblock->Count(ci_points);
    for (ParamID id : {ci_points_types, ci_in_tangents, ci_out_tangents, ci_points_twist, ci_points_wave_amplitude,
                       ci_inner_in_tangents, ci_inner_out_tangents, ci_use_tangent_nodes})
        if (pblock->Count(id) != n)
            pblock->SetCount(id, n);
}

int CurveIKChain::NumPoints() { return pblock ? pblock->Count(ci_points) : 0; }

bool CurveIKChain::AddPoint(INode* point, int type, INode* inTangent, INode* outTangent, float twist, float amplitude,
                            bool useTangentNodes)
{
    if (!pblock)
        return false;
    bool ok = false;
    {
        // The scope ends the quiet edits before the refresh below, so nine appends lead to one
        // refresh. The hold stays open over both, and the whole call is one undo step.
        QuietEdits quiet(this);
        theHold.Begin();
        // Comes first, so that each append below lands at the same index n.
        SyncPointTabs();
        const int n = pblock->Count(ci_points);
        const Point3 zero;
        const int use = useTangentNodes ? 1 : 0;
        const int a = pblock->Append(ci_points, 1, &point);
        pblock->Append(ci_points_types, 1, &type);
        const int b = pblock->Append(ci_in_tangents, 1, &inTangent);
        const int c = pblock->Append(ci_out_tangents, 1, &outTangent);
        pblock->Append(ci_points_twist, 1, &twist);
        pblock->Append(ci_points_wave_amplitude, 1, &amplitude);
        // Placeholders: the inner tangents start at zero and are worked out below when the point
        // uses them.
        pblock->Append(ci_inner_in_tangents, 1, &zero);
        pblock->Append(ci_inner_out_tangents, 1, &zero);
        pblock->Append(ci_use_tangent_nodes, 1, &use);
        // n is the count before the append, and so the index of the new point.
        currentPoint = n;
        // Needed only for the two types with tangents, and only when they come from the inner
        // tables and not from nodes.
        if ((type == kBezierCorner || type == kBezier) && !useTangentNodes)
            ResetPointTangents(n);
        // The result speaks for the three node tables; the value tables are not asked.
        ok = a > 0 && b > 0 && c > 0;
    }
    RefreshRollups();
    theHold.Accept(ChangeLabel());
    return ok;
}

bool CurveIKChain::RemovePoint(int index)
{
    if (!pblock || index < 0 || index >= NumPoints())
        return false;
    theHold.Begin();
    {
        QuietEdits quiet(this);
        // Levels the tables first, so that index exists in each of the nine and the rows still
        // belong together after the delete.
        SyncPointTabs();
        for (ParamID id : {ci_points, ci_points_types, ci_in_tangents, ci_out_tangents, ci_points_twist,
                           ci_points_wave_amplitude, ci_inner_in_tangents, ci_inner_out_tangents,
                           ci_use_tangent_nodes})
            pblock->Delete(id, index, 1);
    }
    // The selection stays at the same index, which now holds the point that followed the removed
    // one.
    currentPoint = index;
    cacheDirty = 1;
    RefreshRollups();
    theHold.Accept(ChangeLabel());
    return true;
}

// Items a and b of one table trade places. An animated item moves with its controller; the plain value of an item
// without one moves with it too (swapping the controllers alone would leave such a value behind).
void CurveIKChain::SwapPointItems(int a, int b)
{
    auto moveValue = [&](ParamID id, int from, int to) {
        PB2Value v;
        Interval iv = FOREVER;
        pblock->GetValue(id, 0, v, iv, from);
        PB2Value copy = v;
        // Inserts a copy, then deletes the original, whose index has shifted if the copy went in
        // before it. For a, b, c with from 1 and to 2: a, b, c, b, then a, c, b. With from 2 and
        // to 1: a, c, b, c, then a, c, b. This is a swap only for neighbours, and both callers
        // pass neighbours.
        const int insertAt = to > from ? to + 1 : to;
        pblock->Insert(id, insertAt, 1, &copy);
        pblock->Delete(id, to > from ? from : from + 1, 1);
    };
    // The items of these tables cannot be animated, so moving the value is enough.
    for (ParamID id : {ci_points, ci_points_types, ci_in_tangents, ci_out_tangents})
        moveValue(id, a, b);
    for (ParamID id : {ci_points_twist, ci_points_wave_amplitude, ci_inner_in_tangents, ci_inner_out_tangents,
                       ci_use_tangent_nodes}) {
        const int pi = pblock->IDtoIndex(id);
        Control* ca = pblock->GetController(pi, a);
        Control* cb = pblock->GetController(pi, b);
        // Neither item is animated, so a plain move does. use_tangent_nodes has no animatable
        // items and takes this way.
        if (!ca && !cb) {
            moveValue(id, a, b);
            continue;
        }
        // Both values are read before the controllers change places; afterwards an item would read
        // through the other's controller.
        PB2Value va, vb;
        Interval iv = FOREVER;
        pblock->GetValue(id, 0, va, iv, a);
        pblock->GetValue(id, 0, vb, iv, b);
        pblock->SwapControllers(id, a, id, b);
        // After the swap item a has the controller b had. If b had none, a now has none either and
        // needs b's plain value, and the same the other way round. If only a was animated, b takes
        // over a's controller and a gets the value vb.
        if (!cb)
            pblock->SetValue(id, 0, vb, a);
        if (!ca)
            pblock->SetValue(id, 0, va, b);
    }
}

bool CurveIKChain::MovePointDown(int index)
{
    // The last point cannot move down: with 4 points, indices 0 to 2 are taken.
    if (!pblock || index < 0 || index >= NumPoints() - 1)
        return false;
    theHold.Begin();
    {
        QuietEdits quiet(this);
        SyncPointTabs();
        SwapPointItems(index, index + 1);
    }
    // The selection goes with the moved point, so repeated calls from the list move the same one
    // on.
    currentPoint = index + 1;
    cacheDirty = 1;
    RefreshRollups();
    theHold.Accept(ChangeLabel());
    return true;
}

bool CurveIKChain::MovePointUp(int index)
{
    // Point 0 cannot move up, so the lowest index taken is 1.
    if (!pblock || index < 1 || index >= NumPoints())
        return false;
    theHold.Begin();
    {
        QuietEdits quiet(this);
        SyncPointTabs();
        // Moving up is the same swap with the lower neighbour as the target, which makes
        // SwapPointItems insert before it deletes further down.
        SwapPointItems(index, index - 1);
    }
    currentPoint = index - 1;
    cacheDirty = 1;
    RefreshRollups();
    theHold.Accept(ChangeLabel());
    return true;
}

bool CurveIKChain::SetPoint(int index, INode* point)
{
    if (!pblock || index < 0 || index >= NumPoints())
        return false;
    // Written without QuietEdits, so the accessor of the points table does the refresh and the
    // redraw. No undo step is opened here; the caller's applies.
    return pblock->SetValue(ci_points, 0, point, index) != FALSE;
}

INode* CurveIKChain::GetPoint(int index)
{
    // Asks the block itself and not the kept reads, and does not wrap on closed chains, unlike
    // GetPointType.
    if (!pblock || index < 0 || index >= pblock->Count(ci_points))
        return nullptr;
    return pblock->GetINode(ci_points, 0, index);
}

bool CurveIKChain::SetPointType(int index, int type)
{
    if (!pblock || index < 0 || index >= pblock->Count(ci_points_types))
        return false;
    // The type is stored first, so that the reset below works with the new one.
    const BOOL ok = pblock->SetValue(ci_points_types, 0, type, index);
    if ((type == kBezierCorner || type == kBezier) && !GetUseTangentNodes(index)) {
        // A reset writes into the inner tangent tables, which have to be as long as the points
        // table for that.
        SyncPointTabs();
        ResetPointTangents(index);
    }
    cacheDirty = 1;
    RefreshRollups();
    return ok != FALSE;
}

// An empty table answers -1 on closed chains too (there is nothing to wrap onto).
int CurveIKChain::GetPointType(int index)
{
    if (!pblock)
        return -1;
    // KeptCount also refreshes the kept reads that ReadTabEntry uses below.
    const int n = KeptCount(ci_points_types);
    if (n <= 0)
        return -1;
    // On a closed chain the index goes round: with 4 points, 4 is point 0 and -1 is point 3. Code
    // that looks at a point's neighbours can then pass index + 1 or index - 1 unchecked. On an
    // open chain such an index answers -1.
    if (closedLoop)
        index = ModPositive(index, n);
    else if (index < 0 || index >= n)
        return -1;
    int type = 0;
    Interval iv = FOREVER;
    ReadTabEntry(reads.pointTypes, index, 0, type, iv);
    return type;
}

bool CurveIKChain::SetTangentNode(ParamID id, int index, INode* node)
{
    if (!pblock || index < 0 || index >= pblock->Count(id))
        return false;
    // Opens an undo step only when none is open. Inside a larger edit the change joins that edit's
    // step and leaves accepting it to the one who opened it.
    const bool own = !theHold.Holding();
    if (own)
        theHold.Begin();
    const BOOL ok = pblock->SetValue(id, 0, node, index);
    RefreshRollups();
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    if (own)
        theHold.Accept(ChangeLabel());
    return ok != FALSE;
}

INode* CurveIKChain::GetTangentNode(ParamID id, int index)
{
    // An entry that is empty and an index out of range both read as null, so a caller cannot tell
    // them apart here.
    if (!pblock || index < 0 || index >= pblock->Count(id))
        return nullptr;
    return pblock->GetINode(id, 0, index);
}

bool CurveIKChain::SetInTangent(int index, INode* node) { return SetTangentNode(ci_in_tangents, index, node); }

INode* CurveIKChain::GetInTangent(int index) { return GetTangentNode(ci_in_tangents, index); }

bool CurveIKChain::SetOutTangent(int index, INode* node) { return SetTangentNode(ci_out_tangents, index, node); }

INode* CurveIKChain::GetOutTangent(int index) { return GetTangentNode(ci_out_tangents, index); }

bool CurveIKChain::SetTwist(int index, float twist)
{
    if (!pblock || index < 0 || index >= pblock->Count(ci_points_twist))
        return false;
    // Written at the current time because twist can be animated; types and the use flag, which
    // cannot, are written at time 0.
    return pblock->SetValue(ci_points_twist, Now(), twist, index) != FALSE;
}

float CurveIKChain::GetTwist(int index)
{
    // Out of range reads as 0, the same as a point without twist.
    if (!pblock || index < 0 || index >= pblock->Count(ci_points_twist))
        return 0.0f;
    return pblock->GetFloat(ci_points_twist, Now(), index);
}

bool CurveIKChain::SetAmplitude(int index, float amplitude)
{
    if (!pblock || index < 0 || index >= pblock->Count(ci_points_wave_amplitude))
        return false;
    // Like the twist, at the current time, and refreshed through the accessor of its table.
    return pblock->SetValue(ci_points_wave_amplitude, Now(), amplitude, index) != FALSE;
}

float CurveIKChain::GetAmplitude(int index)
{
    // Out of range reads as 0, not as the 1 that a new point gets from a script by default.
    if (!pblock || index < 0 || index >= pblock->Count(ci_points_wave_amplitude))
        return 0.0f;
    return pblock->GetFloat(ci_points_wave_amplitude, Now(), index);
}

void CurveIKChain::ResetLength()
{
    theHold.Begin();
    const TimeValue t = Now();
    // Brings curveLength up to date for time t; without it the length stored would be that of an
    // earlier evaluation.
    Update(t);
    if (pblock)
        pblock->SetValue(ci_chain_length, t, curveLength);
    theHold.Accept(ChangeLabel());
}

void CurveIKChain::ResetTangents()
{
    // One undo step around all points. Each point is reset whatever its type and whether or not it
    // uses tangent nodes.
    theHold.Begin();
    for (int i = 0; i < NumPoints(); ++i)
        ResetPointTangents(i);
    theHold.Accept(ChangeLabel());
}

bool CurveIKChain::SetUseTangentNodes(int index, bool use)
{
    if (!pblock || index < 0 || index >= pblock->Count(ci_use_tangent_nodes))
        return false;
    const BOOL ok = pblock->SetValue(ci_use_tangent_nodes, 0, use ? 1 : 0, index);
    // Switching the nodes off hands the point over to its inner tangents, so they are reset for
    // the two types that have tangents. Switching them on leaves the stored inner tangents as they
    // are.
    if (!use) {
        SyncPointTabs();
        const int type = GetPointType(index);
        if (type == kBezierCorner || type == kBezier)
            ResetPointTangents(index);
    }
    cacheDirty = 1;
    RefreshRollups();
    return ok != FALSE;
}

// An empty table answers true on closed chains too.
bool CurveIKChain::GetUseTangentNodes(int index)
{
    // True is the answer wherever there is nothing to read: no block, an empty table or, on an
    // open chain, an index out of range. It is also the value a point added by script gets by
    // default.
    if (!pblock)
        return true;
    const int n = KeptCount(ci_use_tangent_nodes);
    if (n <= 0)
        return true;
    // Goes round in the same way as GetPointType, so both answer for the same point when given the
    // same index and tables of equal length.
    if (closedLoop)
        index = ModPositive(index, n);
    else if (index < 0 || index >= n)
        return true;
    int use = 0;
    Interval iv = FOREVER;
    ReadTabEntry(reads.useTangentNodes, index, 0, use, iv);
    return use != 0;
}
