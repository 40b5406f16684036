// The rig build: CreateRig and its host-state bracketing, the rig root, the body dispatch, the root control and the
// final organisation.
#include "rig/body/rigbuildkit.h"
#include "rig/body/rigbuildbodies.h"
#include "rig/body/rigbuildlimbs.h"

#include "controllers/floatconnection.h"
#include "controllers/rigcontrol.h"
#include "controllers/rootconstraint.h"
#include "helpers/controlshape.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"
#include "rig/face/facekit.h"
#include "stringtable.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uinodecontrols.h"

#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/layer.h>

#include <exception>
#include <set>
#include <string>

namespace Veltrik::RigBuilders {

namespace {

std::function<void(const char*)>& StepObserver()
{
    static std::function<void(const char*)> observer;
    return observer;
}

void Step(const char* name)
{
    if (StepObserver())
        StepObserver()(name);
}

Point3 CentreSecondary(RigSystem* rig) { return rig->sideColors[5]; }

// Puts the host state a build changes back, whichever way the build ends.
class BuildBracket {
public:
    explicit BuildBracket(Interface* ip) : ip(ip)
    {
        if (!ip)
            return;
        ip->DisableSceneRedraw();
        recorder = ip->GetMacroRecorder();
        if (recorder && recorder->Enabled()) {
            recorder->Disable();
            recorderWasOn = true;
        }
        if (ip->GetRefCoordSys() == 6) {
            ip->SetRefCoordSys(2);
            wasGimbal = true;
        }
    }
    ~BuildBracket()
    {
        if (!ip)
            return;
        if (wasGimbal)
            ip->SetRefCoordSys(6);
        if (recorderWasOn && recorder)
            recorder->Enable();
        if (ip->GetSubObjectLevel() != 0)
            ip->SetSubObjectLevel(0);
        ip->EnableSceneRedraw();
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    }
    BuildBracket(const BuildBracket&) = delete;
    BuildBracket& operator=(const BuildBracket&) = delete;

private:
    Interface* ip;
    MacroRecorder* recorder = nullptr;
    bool recorderWasOn = false;
    bool wasGimbal = false;
};

float GuideDiagonal(RigSystem* rig)
{
    rig->selectionDirty = 1;
    rig->UpdateSelectionCache();
    const Box3& box = rig->pointsBox;
    return box.IsEmpty() ? 0.0f : Length(box.pmax - box.pmin);
}

// The spine, then what hangs from it: the head, arm pairs (front leg pairs on a four-legged body), one leg of the
// given variant per side under the pelvis when the rig has legs, and the tails. Without legs it leaves the legs'
// rows of the panel empty: what the extras and the organisation add after it moves up into them.
void BuildSpineBody(RigSystem* rig, int spineFlags, int legVariant)
{
    RigBuildState& b = rig->build;
    INode *tip = nullptr, *chest = nullptr, *pelvis = nullptr, *pelvisCtrl = nullptr, *chain = nullptr;
    BuildSpine(rig, b.rootNode, b.mainControl, &tip, &chest, &pelvis, &pelvisCtrl, &chain, spineFlags, -1);
    if (rig->GetParamInt(rig_heads) == 1)
        BuildHead(rig, tip, chest, 0);
    if (rig->quadrupedMode)
        BuildFrontLegPairs(rig, 2, tip, chest, chain);
    else
        BuildArmPairs(rig, 2, tip, chest, chain);
    const bool legs = rig->GetCount(rig_leg_pairs) > 0;
    if (legs)
        BuildLegsBySide(rig, 2, legVariant, pelvis, pelvisCtrl);
    BuildTails(rig, pelvis, pelvisCtrl, nullptr);
    if (!legs)
        b.uiPanelOrigin = Point2(0.0f, -194.0f);
}

}  // namespace

// ================================================================ lookups and pairing
INode* FindRigBoneByName(RigSystem* rig, std::wstring partName)
{
    const std::wstring want = MakeNodeName(rig, partName, L"bone");
    for (int i = 0; i < rig->build.rigBones.Count(); ++i)
        if (INode* n = rig->build.rigBones[i]; n && want == n->GetName())
            return n;
    return nullptr;
}

INode* FindRigControlByName(RigSystem* rig, std::wstring partName)
{
    const std::wstring want = MakeNodeName(rig, partName, L"");
    for (int i = 0; i < rig->build.rigControls.Count(); ++i)
        if (INode* n = rig->build.rigControls[i]; n && want == n->GetName())
            return n;
    return nullptr;
}

void PadSideControlLists(RigSystem* rig)
{
    INodeTab& r = rig->build.rightControls;
    INodeTab& l = rig->build.leftControls;
    INode* none = nullptr;
    while (r.Count() < l.Count())
        r.Append(1, &none);
    while (l.Count() < r.Count())
        l.Append(1, &none);
}

void ShareControlShapes(INodeTab right, INodeTab left)
{
    const int n = std::min(right.Count(), left.Count());
    for (int i = 0; i < n; ++i) {
        if (!right[i] || !left[i])
            continue;
        Object* shape = GetNodeBaseObject(left[i]);
        if (!shape)
            continue;
        IDerivedObject* derived = nullptr;
        GetNodeBaseObjectAndDerived(right[i], derived);
        if (derived)
            derived->ReferenceObject(shape);
        else
            right[i]->SetObjectRef(shape);
    }
}

void LinkMirrorControls(INodeTab right, INodeTab left)
{
    const int n = std::min(right.Count(), left.Count());
    for (int i = 0; i < n; ++i)
        if (right[i] && left[i])
            LinkMirrorNodes(right[i], left[i]);
}

// ================================================================ the rig root
void BuildRigRoot(RigSystem* rig)
{
    RigBuildState& b = rig->build;
    b.Reset();
    rig->quadrupedMode = 0;
    b.rigLayers[0] = GetRigLayer(rig, L"Controls");
    b.rigLayers[1] = GetRigLayer(rig, L"Helpers");
    b.rigLayers[2] = GetRigLayer(rig, L"Bones");
    const float D = GuideDiagonal(rig);

    b.mainControl = CreateControlNode(rig, Matrix3(), nullptr, kShapeCircle, D * 0.5f, 0, L"main", RigSide_Center, -1,
                                      -1, 0, Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
    if (b.mainControl) {
        SetRootFlag(b.mainControl);
        SetMirrorFlags(b.mainControl, 0, 0);
        SetObjectIntParam(b.mainControl, cs_axis, 2);
        if (auto* shape = dynamic_cast<ControlShape*>(GetNodeBaseObject(b.mainControl)))
            shape->SetSteps(0, 12);
    }
    b.mainUIPanel = CreateUIPanelNode(rig, b.mainControl);
    b.mainPoseKit = CreatePoseKitNode(rig, b.mainControl);
    if (rig->GetParamBool(rig_root_bone))
        b.rootNode = CreateRigBone(rig, Matrix3(), b.mainControl, D * 0.02f, D * 0.02f, 0, L"root", RigSide_Center,
                                   -1, -1, 1);
    else
        b.rootNode = b.mainControl;

    if (b.mainUIPanel) {
        const struct { const wchar_t* label; float y; const wchar_t* script; } buttons[] = {
            {L"Add Key", 35.0f, L"Veltrik.activeUIPanel.AddControlsKey selected:true"},
            {L"Del Key", 61.0f, L"Veltrik.activeUIPanel.DeleteControlsKey selected:true"},
            {L"Reset", 87.0f, L"Veltrik.activeUIPanel.ResetControls selected:true"},
        };
        for (const auto& button : buttons) {
            Point2 pos(432.0f, button.y);
            if (ReferenceTarget* c = AddUIPanelAction(rig, pos, Point2(59.0f, 22.0f), button.label))
                SetObjectStringParam(c, uic_script, button.script);
        }
    }
}

// ================================================================ the root control
void BuildRootControl(RigSystem* rig)
{
    RigBuildState& b = rig->build;
    const float size = 0.1f * GuideDiagonal(rig);
    INode* root = CreateControlNode(rig, Matrix3(), b.mainControl, kShapeArrowMixed, size, 0, L"root",
                                    RigSide_Center, -1, -1, 0, Point3(0.0f, 0.0f, 0.0f), 0, 0, 0);
    b.rootControl = root;
    if (!root)
        return;
    SetObjectIntParam(root, cs_axis, 2);

    auto* rc = new RootConstraint(FALSE);
    if (rc->pblock)
        rc->pblock->SetValue(RootConstraint::rt_target, 0, b.hipTarget);
    auto* attrib = new RootAttrib(FALSE);
    const ParamID pairs[6][2] = {{ra_follow_horizontal, RootConstraint::rt_follow_horizontal},
                                 {ra_follow_vertical, RootConstraint::rt_follow_vertical},
                                 {ra_follow_turning, RootConstraint::rt_follow_turning},
                                 {ra_vertical_offset, RootConstraint::rt_vertical_offset},
                                 {ra_ground_offset, RootConstraint::rt_ground_offset},
                                 {ra_use_ground, RootConstraint::rt_use_ground}};
    for (const auto& p : pairs) {
        FloatConnection* fc = CreateFloatConnectionToParam(attrib, p[0], 1);
        if (fc && !AssignParamController(rc, p[1], fc))
            fc->DeleteThis();
    }
    Matrix3 tm;
    tm.SetRow(0, Point3(0.0f, -1.0f, 0.0f));
    tm.SetRow(1, Point3(1.0f, 0.0f, 0.0f));
    tm.SetRow(2, Point3(0.0f, 0.0f, 1.0f));
    tm.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
    root->SetNodeTM(0, tm);
    if (Control* old = root->GetTMController())
        rc->Copy(old);
    SetNodeTMControllerResumed(root, rc);
    AddCustAttribToNode(root, attrib);
    AssignTransformConstraint(b.rootNode, root, 0);
}

// ================================================================ the organisation
void FinishRig(RigSystem* rig)
{
    RigBuildState& b = rig->build;
    if (rig->GetParamBool(rig_root_bone))
        BuildRootControl(rig);

    if (b.mainUIPanel) {
        const INodeTab controls = b.rigControls;
        const INodeTab bones = b.rigBones;
        const INodeTab helpers = b.rigHelpers;
        const Point3 centre = CentreSecondary(rig);
        Point2 p1(300.0f, 565.0f);
        AddUIPanelPicker(rig, b.mainControl, p1, Point2(80.0f, 20.0f), L"Main");
        Point2 p2(415.0f, 565.0f);
        AddUIPanelPicker(rig, b.rootControl, p2, Point2(30.0f, 20.0f), L"RB");
        Point2 p3(333.0f, 605.0f);
        AddUIPanelPickerGroup(rig, controls, p3, centre);
        Point2 p4(211.0f, 56.0f);
        AddUIPanelGroupSelection(rig, controls, p4, Point2(23.0f, 21.0f), L"All", centre);
        AddUIPanelVisibility(rig, controls, L"Controls");
        AddUIPanelVisibility(rig, bones, L"Bones");
        AddUIPanelVisibility(rig, helpers, L"Helpers");
        Point2 p5(669.0f, 400.0f);
        AddUIPanelGroupSelection(rig, controls, p5, Point2(81.0f, 23.0f), L"Controls", Point3(1.0f, 0.5f, 0.0f));
        Point2 p6(669.0f, 430.0f);
        AddUIPanelGroupSelection(rig, bones, p6, Point2(81.0f, 23.0f), L"Bones", Point3(0.5f, 0.5f, 0.5f));
        Point2 p7(669.0f, 460.0f);
        AddUIPanelGroupSelection(rig, helpers, p7, Point2(81.0f, 23.0f), L"Helpers", Point3(0.33f, 0.85f, 0.1f));
    }
    ShareControlShapes(b.rightControls, b.leftControls);
    LinkMirrorControls(b.rightControls, b.leftControls);
    if (b.mainControl) {
        b.mainControl->SetNodeTM(0, rig->GetRigObjectTM(0));
        if (RigControl* rc = FindRigControlOfNode(b.mainControl))
            rc->SetFigureMode(FALSE);
    }
    b.EndBuild();
}

// ================================================================ the body
void BuildBiped(RigSystem* rig) { BuildSpineBody(rig, 0, 0); }

void BuildQuadruped(RigSystem* rig)
{
    rig->quadrupedMode = 1;
    BuildSpineBody(rig, kSpineFourLegged, 2);
}

void BuildMinotaur(RigSystem* rig) { BuildSpineBody(rig, 0, 2); }

void BuildBody(RigSystem* rig, int type)
{
    RigBuildState& b = rig->build;
    switch (type) {
    case RigType_Biped:
        BuildBiped(rig);
        break;
    case RigType_Quadruped:
        BuildQuadruped(rig);
        break;
    case RigType_Minotaur:
        BuildMinotaur(rig);
        break;
    case RigType_Spine: {
        INode *tip = nullptr, *chest = nullptr, *pelvis = nullptr, *pelvisCtrl = nullptr, *chain = nullptr;
        BuildSpine(rig, b.rootNode, b.mainControl, &tip, &chest, &pelvis, &pelvisCtrl, &chain, 0, -1);
        break;
    }
    case RigType_Hands:
        BuildHandsType(rig);
        break;
    case RigType_Feet:
        BuildFeetType(rig, 0);
        break;
    case RigType_Arms:
        BuildArmsType(rig);
        break;
    case RigType_Legs:
        BuildLegsType(rig);
        break;
    case RigType_Head:
        BuildHead(rig, b.mainControl, b.mainControl, 0);
        break;
    case RigType_Tail:
        BuildTails(rig, b.mainControl, b.mainControl, nullptr);
        break;
    case RigType_FrontLegs:
        BuildFrontLegsType(rig);
        break;
    case RigType_BackLegs:
        BuildBackLegsType(rig);
        break;
    case RigType_FrontPaws:
        BuildFeetType(rig, 1);
        break;
    case RigType_BackPaws:
        BuildFeetType(rig, 2);
        break;
    case RigType_Centaur:
        BuildCentaur(rig);
        break;
    case RigType_InsectLeg:
        BuildInsectLegsType(rig);
        break;
    case RigType_Insect:
        BuildInsect(rig);
        break;
    case RigType_Face:
        BuildFace(rig, b.mainControl, b.mainControl);
        break;
    default:
        // Types 19 to 27 have no body: the rig gets its root and its organisation only.
        break;
    }
}

// ================================================================ the entry
void SetBuildStepObserver(std::function<void(const char*)> observer) { StepObserver() = std::move(observer); }

namespace {
int buildNodeLimit = kMaxRigBuildNodes;
}  // namespace

void SetBuildNodeLimit(int limit) { buildNodeLimit = limit > 0 ? limit : kMaxRigBuildNodes; }

int BuildNodeLimit() { return buildNodeLimit; }

namespace {

std::wstring TooLargeMessage()
{
    return L"The rig would have more than " + std::to_wstring(BuildNodeLimit()) +
           L" nodes: lower its counts. Nothing was built.";
}

// How many limbs a one-limb rig type builds for its side: 0 right and 1 left one each, 2 both, anything else none.
int LimbsOfSide(int side) { return side == 0 || side == 1 ? 1 : side == 2 ? 2 : 0; }

// What follows counts the nodes each builder makes, from the counts and switches it reads, as it makes them; where
// a builder's count depends on the guides (the face) or on a switch the figure takes the larger of its ways, so a
// figure is never below what the build makes.

bool Sub(RigSystem* rig) { return rig->GetParamBool(rig_sub_controls); }

// One hand (BuildHand): its bone and control, per finger two nodes a segment, a metacarpal's bone and control, an
// end bone; a hand without fingers may have an end bone of its own.
long long HandNodes(RigSystem* rig)
{
    const long long nF = rig->GetCount(rig_fingers), nB = std::max(1, rig->GetCount(rig_finger_bones));
    const bool metacarpals = rig->GetParamBool(rig_metacarpals), endBones = rig->GetParamBool(rig_end_bones);
    long long n = 2 + (nF == 0 && endBones ? 1 : 0);
    for (long long k = 0; k < nF; ++k)
        n += 2 * nB + (metacarpals && (k > 0 || nF == 1) ? 2 : 0) + (endBones ? 1 : 0);
    return n;
}

// A twist chain of t bones (BuildTwistChain): its bones and chain node, a sub control a bone, two tangent controls
// with bendy controls.
long long TwistChainNodes(RigSystem* rig, long long t)
{
    return t + 1 + (Sub(rig) ? t : 0) + (rig->GetParamBool(rig_bendy_controls) ? 2 : 0);
}

// One arm (BuildArm): clavicle control and bone, upper arm and forearm controls, the hand, the IK/FK controls, the
// upper arm and forearm bones (or twist chains, the forearm's with its hand_rot), two corrective bones and the
// bendy elbow helper.
long long ArmNodes(RigSystem* rig)
{
    const long long tU = rig->GetCount(rig_upper_arm_twist_bones), tF = rig->GetCount(rig_forearm_twist_bones);
    long long n = 4 + HandNodes(rig) + (rig->GetParamBool(rig_ikfk_solvers) ? 3 : 0) +
                  (rig->GetParamBool(rig_corrective_bones) ? 2 : 0);
    if (tU <= 1 && tF <= 1)
        return n + 2;
    return n + (tU > 1 ? TwistChainNodes(rig, tU) : 1) + (tF > 1 ? 1 + TwistChainNodes(rig, tF) : 1) +
           (rig->GetParamBool(rig_bendy_controls) ? 1 : 0);
}

// One foot (BuildFoot of the given kind): its bone, an end bone when it has no toes, the FK control (with a reverse
// foot also its five pivots, toe roll and IK control), per toe two nodes a segment (the big toe of a two-legged foot
// one segment fewer), a metatarsal's bone and control, an end bone. The front feet of a four-legged body take the
// fingers' counts.
long long FootNodes(RigSystem* rig, int kind, bool quadFront)
{
    const long long nT = rig->GetCount(quadFront ? rig_fingers : rig_toes);
    const long long nb = std::max(1, rig->GetCount(quadFront ? rig_finger_bones : rig_toe_bones));
    const bool metatarsals = rig->GetParamBool(rig_metatarsals) && kind == 0;
    const bool endBones = rig->GetParamBool(rig_end_bones);
    long long n = 2 + (nT == 0 && endBones ? 1 : 0) + (rig->GetParamBool(rig_reverse_foot) ? 7 : 0);
    for (long long k = 0; k < nT; ++k) {
        const long long nbk = (k == 0 && kind == 0 && nT > 1 && nb > 1) ? nb - 1 : nb;
        n += 2 * nbk + (metatarsals ? 2 : 0) + (endBones && nbk > 0 ? 1 : 0);
    }
    return n;
}

// One leg (BuildLeg of the given kind: 0 two-legged, 1 front, 2 back): a front leg's clavicle control and bone, two
// or three FK controls, the IK goal, knee and IK/FK controls, the foot, and the bones: plain, or twist chains with
// the upper rotation helper and the bendy halfway helpers; the corrective bones (and, plain, their hip helper). The
// front legs of a four-legged body (quadFront) are its arms: they take the arms' twist counts and the hand's digits.
long long LegNodes(RigSystem* rig, int kind, bool quadFront = false)
{
    const long long t1 = rig->GetCount(quadFront ? rig_upper_arm_twist_bones : rig_thigh_twist_bones);
    const long long t2 = rig->GetCount(quadFront ? rig_forearm_twist_bones : rig_calf_twist_bones);
    const long long t3 = kind == 0 ? 1 : rig->GetCount(quadFront ? rig_front_cannon_twist_bones : rig_cannon_twist_bones);
    const bool lowerTwist = kind != 0 && t3 >= 2;
    const bool corrective = rig->GetParamBool(rig_corrective_bones);
    long long n = (kind == 1 ? 2 : 0) + (kind != 0 ? 3 : 2) + (rig->GetParamBool(rig_ikfk_solvers) ? 3 : 0) +
                  FootNodes(rig, kind, quadFront);
    if (t1 <= 1 && t2 <= 1 && !lowerTwist)
        return n + 2 + (corrective ? 3 : 0) + (kind != 0 ? 1 + (corrective ? 1 : 0) : 0);
    n += (kind == 1 ? 0 : 1) + (t1 > 1 ? TwistChainNodes(rig, t1) : 1) + (t2 > 1 ? TwistChainNodes(rig, t2) : 1) +
         (corrective ? 2 : 0);
    if (kind != 0)
        n += (lowerTwist ? TwistChainNodes(rig, t3) : 1) + (corrective ? 1 : 0);
    if (rig->GetParamBool(rig_bendy_controls))
        n += 1 + (lowerTwist ? 1 : 0);
    return n;
}

// The nodes of a curve chain of nc controls (BuildCurveIKChain): without bones one bone a control; with, its bones
// and end bone, its chain node, and with sub controls one a joint.
long long CurveChainNodes(RigSystem* rig, long long nc, bool useBones, long long numBones)
{
    const long long nb = std::max<long long>(1, numBones);
    return useBones ? nb + 2 + (Sub(rig) ? nb + 1 : 0) : nc;
}

// Tails or ponytails (BuildAppendages): one chain each, its controls and its curve chain.
long long AppendageNodes(RigSystem* rig, ParamID countId, ParamID controlsId, ParamID bonesId, ParamID useBonesId)
{
    const long long count = std::max(0, rig->GetCount(countId));
    const long long n = std::max(2, rig->GetCount(controlsId) + 1);
    return count * (n + CurveChainNodes(rig, n, rig->GetParamBool(useBonesId), rig->GetCount(bonesId)));
}

long long ExtraNodes(RigSystem* rig, const std::vector<RigExtra>& extras)
{
    long long total = 0;
    for (const RigExtra& e : extras) {
        const int sides = e.side == RigSide_Center ? 1 : LimbsOfSide(e.side);
        const long long n = std::max(1, std::min(e.numControls, kMaxRigCount) + 1);
        total += sides * (n + CurveChainNodes(rig, n, (e.flags & RE_USE_BONES) != 0, std::min(e.numBones, kMaxRigCount)));
    }
    return total;
}

// The spine (BuildSpine): the torso control and bone; FK, one control a link and the shoulders, or IK, an FK and
// an IK control a link but the last with the chest, hip and hip helper; its curve chain; the pelvis bone and
// control.
long long SpineNodes(RigSystem* rig, bool pelvis)
{
    const long long n = std::max(1, rig->GetCount(rig_spine_controls));
    return 2 + (rig->GetParamBool(rig_ik_spine) ? 2 * (n - 1) + 3 : n + 1) +
           CurveChainNodes(rig, n + 1, rig->GetParamBool(rig_use_spine_bones), rig->GetCount(rig_spine_bones)) +
           (pelvis ? 2 : 0);
}

// The face (BuildFace): its control and root bone, the panel and pose kit of a bone face, and what each part's
// guides make. The parts lay out guides in proportion to their counts and make a few nodes a guide; the figure
// takes, for each count, the most any of the switches makes per unit of it, and the most the parts make at no
// count, so it is never below what a face build makes.
long long FaceNodes(RigSystem* rig)
{
    static constexpr ParamID kFaceCounts[] = {
        rig_eyelids_controls, rig_eyelids_bones, rig_eyebrows_controls, rig_eyebrows_bones, rig_cheekbone_controls,
        rig_cheekbone_bones, rig_nose_controls, rig_nose_bones, rig_lips_controls, rig_lips_bones,
        rig_nasolabial_controls, rig_nasolabial_bones, rig_chin_controls, rig_chin_bones, rig_tongue_controls,
        rig_tongue_bones};
    // The most nodes one unit of each count adds (eyelids: two rows of a control, an aim and a tip helper and a bone
    // a side, and an odd count's middle controls; the loops and the nose: a control and a bone a side; the tongue:
    // a control and a bone), and the most the parts make with every count at 0, the morph face's few included.
    static constexpr long long kPerUnit[] = {20, 4, 4, 2, 4, 2, 4, 2, 8, 4, 4, 2, 4, 2, 2, 2};
    static_assert(std::size(kPerUnit) == std::size(kFaceCounts));
    long long n = 100;
    for (size_t k = 0; k < std::size(kFaceCounts); ++k)
        n += kPerUnit[k] * std::max(0, rig->GetCount(kFaceCounts[k]));
    return n;
}

// The head (BuildHead): the neck controls, the head control, the neck's curve chain, the head's end bone and
// control, the fangs (three controls and bones a side), the ponytails and the face.
long long HeadNodes(RigSystem* rig, bool withFangs)
{
    const long long nc = std::max(1, rig->GetCount(rig_neck_controls));
    return nc + 2 + (rig->GetParamBool(rig_end_bones) ? 1 : 0) +
           CurveChainNodes(rig, nc + 1, rig->GetParamBool(rig_use_neck_bones), rig->GetCount(rig_neck_bones)) +
           (withFangs && rig->GetParamBool(rig_fangs) ? 12 : 0) +
           AppendageNodes(rig, rig_ponytails, rig_ponytail_controls, rig_ponytail_bones, rig_use_ponytail_bones) +
           (rig->GetParamBool(rig_face) ? FaceNodes(rig) : 0);
}

// One insect leg (BuildInsectLeg): five controls and bones, and the IK foot, goal, knee and IK/FK controls.
long long InsectLegNodes(RigSystem* rig) { return 10 + (rig->GetParamBool(rig_ikfk_solvers) ? 4 : 0); }

}  // namespace

long long MostRigBuildNodes(RigSystem* rig, const std::vector<RigExtra>* extras)
{
    if (!rig || !rig->pblock)
        return 0;
    const int side = LimbsOfSide(rig->GetParamInt(rig_side));
    const long long armPairs = std::max(0, rig->GetCount(rig_arm_pairs));
    const long long legPairs = std::max(0, rig->GetCount(rig_leg_pairs));
    const bool head = rig->GetParamInt(rig_heads) == 1;
    const long long tails = AppendageNodes(rig, rig_tails, rig_tail_controls, rig_tail_bones, rig_use_tail_bones);
    const long long ponytails =
        AppendageNodes(rig, rig_ponytails, rig_ponytail_controls, rig_ponytail_bones, rig_use_ponytail_bones);
    // The root (BuildRigRoot, FinishRig): the main control, the panel and the pose kit, the root bone and control.
    long long n = 3 + (rig->GetParamBool(rig_root_bone) ? 2 : 0);
    switch (rig->GetParamInt(rig_type)) {
    case RigType_Biped:
    case RigType_Minotaur:
        n += SpineNodes(rig, true) + (head ? HeadNodes(rig, false) : 0) + armPairs * 2 * ArmNodes(rig) +
             (legPairs > 0 ? 2 * LegNodes(rig, rig->GetParamInt(rig_type) == RigType_Biped ? 0 : 2) : 0) + tails;
        break;
    case RigType_Quadruped:
        n += SpineNodes(rig, true) + (head ? HeadNodes(rig, false) : 0) + armPairs * 2 * LegNodes(rig, 1, true) +
             (legPairs > 0 ? 2 * LegNodes(rig, 2) : 0) + tails;
        break;
    case RigType_Centaur:
        n += SpineNodes(rig, true) + SpineNodes(rig, false) + (legPairs > 0 ? 2 * LegNodes(rig, 2) : 0) + tails +
             (head ? HeadNodes(rig, false) : 0) + armPairs * 2 * ArmNodes(rig) + legPairs * 2 * LegNodes(rig, 1);
        break;
    case RigType_Spine: n += SpineNodes(rig, true); break;
    case RigType_Hands: n += side * HandNodes(rig); break;
    case RigType_Feet: n += side * FootNodes(rig, 0, false); break;
    case RigType_Arms: n += armPairs * side * ArmNodes(rig); break;
    case RigType_Legs: n += side * LegNodes(rig, 0); break;
    case RigType_Head: n += HeadNodes(rig, false); break;
    case RigType_Tail: n += tails; break;
    case RigType_FrontLegs: n += side * LegNodes(rig, 1); break;
    case RigType_BackLegs: n += side * LegNodes(rig, 2); break;
    case RigType_FrontPaws: n += side * FootNodes(rig, 1, false); break;
    case RigType_BackPaws: n += side * FootNodes(rig, 2, false); break;
    case RigType_InsectLeg: n += side * InsectLegNodes(rig); break;
    case RigType_Insect:
        n += SpineNodes(rig, false) + (head ? HeadNodes(rig, true) : (rig->GetParamBool(rig_fangs) ? 12 : 0) + ponytails) +
             legPairs * 2 * InsectLegNodes(rig) + tails;
        break;
    case RigType_Face: n += FaceNodes(rig); break;
    default: break;
    }
    return n + ExtraNodes(rig, extras ? *extras : rig->extras);
}

namespace {

// The names of the scene's layers.
std::set<std::wstring> LayerNames(ILayerManager* layers)
{
    std::set<std::wstring> names;
    for (int i = 0; layers && i < layers->GetLayerCount(); ++i)
        if (ILayer* layer = layers->GetLayer(i))
            names.insert(layer->GetName());
    return names;
}

// Deletes what a build made without records (its nodes, the rig's table entries for them, and the layers it added,
// once empty), with the hold still suspended.
void TakeBackUnrecordedBuild(RigSystem* rig, int nodesBefore, ILayerManager* layers,
                             const std::set<std::wstring>& layersBefore)
{
    INodeTab made;
    const int n = rig->pblock->Count(rig_nodes);
    for (int i = nodesBefore; i < n; ++i)
        if (INode* node = rig->pblock->GetINode(rig_nodes, 0, i); node && node->IsInScene())
            made.Append(1, &node);
    if (Interface* ip = GetCOREInterface(); ip && made.Count() > 0)
        ip->DeleteNodes(made, true, false);
    if (rig->pblock->Count(rig_nodes) > nodesBefore)
        rig->pblock->SetCount(rig_nodes, nodesBefore);
    // A layer goes once it has no nodes and no child layers: a rig's parent layer was made after its first child.
    for (bool gone = true; layers && gone;) {
        gone = false;
        for (const std::wstring& name : LayerNames(layers))
            if (!layersBefore.count(name) && layers->DeleteLayer(MSTR(name)))
                gone = true;
    }
}

}  // namespace

bool CreateRig(RigSystem* rig)
{
    if (!rig || !rig->pblock || !rig->pblock->GetInt(rig_active, 0))
        return false;
    // A rig whose counts alone pass the limit is refused before anything is built.
    rig->build.failure.clear();
    if (MostRigBuildNodes(rig) > BuildNodeLimit()) {
        rig->build.failure = TooLargeMessage();
        return false;
    }
    Interface* ip = GetCOREInterface();
    BuildBracket bracket(ip);
    // The pickers' key marks are looked at once, when the build has ended, not after every message it sends.
    PickerKeyLooksHeld keyLooks;
    theHold.Begin();
    // The build's own suspension, always one more: the kit lifts only that one where it records, so a caller's
    // (a script's "undo off") still holds there and the build then records nothing.
    const bool callerSuspended = theHold.IsSuspended() != 0;
    theHold.Suspend();
    const int nodesBefore = rig->pblock->Count(rig_nodes);
    ILayerManager* layers = ip ? ip->GetLayerManager() : nullptr;
    const std::set<std::wstring> layersBefore = callerSuspended ? LayerNames(layers) : std::set<std::wstring>();
    rig->build.nodesMade = 0;
    rig->build.failure.clear();
    bool failed = false;
    std::wstring why;
    try {
        const int type = rig->pblock->GetInt(rig_type, 0);
        BuildRigRoot(rig);
        Step("root");
        BuildBody(rig, type);
        Step("body");
        BuildExtras(rig);
        Step("extras");
        FinishRig(rig);
        Step("organise");
    } catch (const RigBuildTooLarge&) {
        failed = true;
        why = TooLargeMessage();
    } catch (...) {
        failed = true;
    }
    rig->build.nodesMade = -1;
    if (failed) {
        // A failed build leaves nothing behind: the nodes made so far go with the hold, the rig stays active.
        // Where the caller kept the hold from recording, they go here, for good, with the layers the build made.
        if (callerSuspended)
            TakeBackUnrecordedBuild(rig, nodesBefore, layers, layersBefore);
        theHold.Resume();
        theHold.Cancel();
        rig->build.Reset();
        rig->build.failure = why;
        return false;
    }
    theHold.Resume();
    rig->pblock->SetValue(rig_active, 0, FALSE);
    theHold.Accept(GetString(609));
    return true;
}

}  // namespace Veltrik::RigBuilders
