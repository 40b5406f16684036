// Legs of the three kinds (two-legged, front, back): FK controls, IK goal, knee target and switch with the IK/FK
// chain, the foot, the toe-roll wiring, the bone stage (plain or twist bones, corrective bones, sub-controls, bendy
// tangents), the limb attribute and the leg's panel block; front-leg pairs hang along the spine chain.
#include "rig/body/rigbuildlimbs.h"

#include "controllers/floatconnection.h"
#include "controllers/floatoperation.h"
#include "helpers/controlshape.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/ikfkchain.h"
#include "rig/body/rigattribs.h"
#include "stringtable.h"
#include "uipanel/uiaction.h"
#include "uipanel/uicontrol.h"

#include <orvane/stdctrl.h>

#include <cmath>

namespace Veltrik::RigBuilders {


namespace {

const Point3 kZero(0.0f, 0.0f, 0.0f);

// Holds the node names of one leg flavour and the parameters with its twist bone counts, so
// BuildLeg can build every kind with the same code. The name strings are literals, so the pointers
// need no owner.
struct LegNames {
    const wchar_t *clavicle, *upper, *middle, *lower, *hip, *knee, *hock, *foot, *ikKnee, *ikGoal, *ikfk;
    ParamID t1, t2, t3;
};

const LegNames kLegNames{L"leg_clavicle", L"thigh", L"calf", L"cannon", L"gluteus", L"knee", L"hock", L"foot",
                         L"ik_knee", L"ik_foot", L"ikfk_leg", rig_thigh_twist_bones, rig_calf_twist_bones,
                         rig_cannon_twist_bones};
// Front legs on a rig that is not a quadruped share the twist counts of the ordinary leg; only the
// names differ.
const LegNames kFrontNames{L"leg_clavicle", L"front_thigh", L"front_calf", L"front_cannon", L"front_gluteus",
                           L"front_knee", L"front_hock", L"front_foot", L"ik_front_knee", L"ik_front_foot",
                           L"ikfk_front_leg", rig_thigh_twist_bones, rig_calf_twist_bones, rig_cannon_twist_bones};
// In quadruped mode the front legs take arm names for most parts and read the arm's twist counts.
const LegNames kQuadFrontNames{L"clavicle", L"upper_arm", L"forearm", L"front_cannon", L"shoulder", L"elbow",
                               L"front_hock", L"hand", L"ik_elbow", L"ik_hand", L"ikfk_arm",
                               rig_upper_arm_twist_bones, rig_forearm_twist_bones, rig_front_cannon_twist_bones};

// Skips null nodes and repeats, so lists built with it can be passed on without further checks;
// the order of first insertion is kept.
void AppendOnce(INodeTab& list, INode* n)
{
    if (!n)
        return;
    for (int i = 0; i < list.Count(); ++i)
        if (list[i] == n)
            return;
    list.Append(1, &n);
}

// Places the node on the parent's frame before linking, so it sits at the parent's pivot and then
// moves with it.
void MoveUnder(INode* node, INode* parent)
{
    if (!node || !parent)
        return;
    node->SetNodeTM(0, parent->GetNodeTM(0));
    LinkChild(parent, node, 1);
}

void Attach(INode* parent, INode* child)
{
    if (parent && child)
        LinkChild(parent, child, 1);
}

// The helper is a child of c and so travels with that joint, but its orientation is drawn from
// both a and c. The bendy tangents on either side of a joint hang from it and share one direction
// there.
INode* HalfwayHelper(RigSystem* rig, INode* a, INode* c, float u, const std::wstring& name, int side, int idx)
{
    INode* h = CreateHelperNode(rig, c ? c->GetNodeTM(0) : Matrix3(), c, u, name, side, idx, -1, 1);
    AssignStaticPRS(h, 0);
    INodeTab targets;
    targets.Append(1, &a);
    targets.Append(1, &c);
    AssignOrientationConstraint(h, targets, 0, -1);
    return h;
}

void AddAction(RigSystem* rig, INode* chain, Point2 pos, const wchar_t* label, const wchar_t* script)
{
    ReferenceTarget* c = AddUIPanelAction(rig, pos, Point2(46.0f, 21.0f), label);
    if (!c)
        return;
    // The script refers to the node by the name "chain", so the name registered here must match
    // the one used in the script text.
    if (auto* action = dynamic_cast<IUIAction*>(c))
        action->AddNode(WStr(L"chain"), chain);
    SetObjectStringParam(c, uic_script, script);
}

}  // namespace

// Builds one leg in a fixed order: frames and FK controls, IK goal, foot, knee and switch with the
// chain, then bones, and last the limb attribute and panel. legKind is 0 for a two-legged body's
// leg, 1 for a front leg and 2 for a back leg. Kinds 1 and 2 have a third segment between the
// middle joint and the foot, and only kind 1 has a clavicle.
void BuildLeg(RigSystem* rig, int side, int legKind, INode* boneParent, INode* controlParent, int pairIndex)
{
    RigBuildState& b = rig->build;
    // Pair 0 is built without a number, and it is the only one that gets panel entries, as the
    // positions below allow one leg per kind and side.
    const int idx = pairIndex == 0 ? -1 : pairIndex;
    const LegNames& nm = legKind == 1 ? (rig->quadrupedMode ? kQuadFrontNames : kFrontNames) : kLegNames;
    const int t1 = rig->GetCount(nm.t1), t2 = rig->GetCount(nm.t2);
    const int t3 = legKind == 0 ? 1 : rig->GetCount(nm.t3);
    const bool lowerTwist = legKind != 0 && t3 >= 2;
    // One segment with several bones is enough to take the twist branch below; segments with a
    // single bone are handled inside it.
    const bool twist = t1 > 1 || t2 > 1 || lowerTwist;
    const int first = b.rigControls.Count();
    const bool left = side == RigSide_Left;
    const bool panel = GetCurrentPanel(rig) != nullptr;
    const bool mainPanel = panel && idx == -1;

    const Point3 Pt = rig->GetPointPos(nm.upper, side, idx, -1);
    const Point3 Pk = rig->GetPointPos(nm.middle, side, idx, -1);
    const Point3 Pf = rig->GetPointPos(nm.foot, side, idx, -1);
    // A two-legged leg has no lower joint, so the middle segment ends at the foot. Otherwise it
    // ends at the lower joint, and the lower segment spans from there to the foot.
    const Point3 Pc = legKind != 0 ? rig->GetPointPos(nm.lower, side, idx, -1) : Pf;
    const Point3 Pe = legKind == 0 ? Pf : Pc;
    const float L1 = Length(Pk - Pt), L2 = Length(Pe - Pk), L3 = legKind == 0 ? 0.0f : Length(Pf - Pc);
    // The common size unit is 0.0375 of the leg's length: two segments of 40 give u 3 and FK
    // circles of 18.
    const float u = (L1 + L2 + L3) * 0.5f * 0.075f;

    const Point3 a = (Pk - Pt).Normalize(), bdir = (Pe - Pk).Normalize();
    // The clamp keeps rounding from pushing the dot product past 1, where acos gives NaN. With the
    // hip at (0,0,10), the knee at (0,-1,5) and the foot at the origin the cross product points
    // along -X, the same axis the fallback uses, so a leg that is nearly straight keeps its frame
    // as the bend fades out.
    const float angle = std::acos(std::clamp(DotProd(a, bdir), -1.0f, 1.0f));
    // A straight (or degenerate) leg bends about world -X.
    Point3 N = angle < 0.0174533f ? Point3(-1.0f, 0.0f, 0.0f) : CrossProd(Pe - Pt, Pk - Pt).Normalize();
    // Catches a zero normal that the angle test lets through, as from a leg folded straight back
    // on itself.
    if (Length(N) == 0.0f)
        N = Point3(-1.0f, 0.0f, 0.0f);

    INode *clav = nullptr, *clavBone = nullptr;
    if (legKind == 1) {
        const Point3 Pcl = rig->GetPointPos(nm.clavicle, side, idx, -1);
        const Matrix3 T = BuildAimUpMatrix(Pcl, Pt, Point3(0.0f, 0.0f, left ? 1.0f : -1.0f), 0, 2);
        clav = CreateControlNode(rig, T, controlParent, kShapeArrowCross, 4.0f * u, 1, nm.clavicle, side, idx, -1, 3,
                                 kZero, 2, 2, 2);
        if (clav) {
            Matrix3 g;
            g.SetRow(0, Point3(0.910286f, 0.0f, -0.413979f));
            g.SetRow(1, Point3(0.0f, 1.0f, 0.0f));
            g.SetRow(2, Point3(0.413979f, 0.0f, 0.910287f));
            g.SetRow(3, Point3(3.0f * u, 0.0f, 6.0f * u));
            SetObjectMatrixParam(clav, cs_gizmo, g);
            SetObjectFloatParam(clav, cs_thickness, 0.75f);
            SetObjectFloatParam(clav, cs_warp_amount, -0.1f);
        }
        // The clavicle follows the passed bone parent, so this and the bone below must use
        // boneParent before it is replaced.
        AssignParentConstraint(clav, boneParent, 0);
        clavBone = CreateRigBone(rig, T, boneParent, u, Length(Pt - Pcl), 0, nm.clavicle, side, idx, -1, 1);
        AssignTransformConstraint(clavBone, clav, 0);
        // From here on the clavicle is the parent, so the upper leg built below hangs from it with
        // no special case for front legs.
        if (clav)
            controlParent = clav;
        if (clavBone)
            boneParent = clavBone;
        if (mainPanel) {
            Point2 pos(left ? 385.0f : 245.0f, 150.0f);
            AddUIPanelPicker(rig, clav, pos, Point2(45.0f, 15.0f), L"");
        }
    }

    // Collects the FK controls from the hip down, ending with the foot's. The IK/FK chain receives
    // them in this order.
    INodeTab fkList;
    // Every segment frame uses the same normal N as its up vector, so the joints hinge about one
    // shared axis.
    const Matrix3 T1 = BuildAimUpMatrix(Pt, Pk, N, 0, 2);
    INode* C1 = CreateControlNode(rig, T1, controlParent, kShapeCircle, 6.0f * u, 1, nm.upper, side, idx, -1, 0,
                                  Point3(0.225f * L1, 0.0f, 0.0f), 0, 2, 2);
    SetObjectFloatParam(C1, cs_warp_amount, 0.2f);
    AppendOnce(fkList, C1);
    const Matrix3 T2 = BuildAimUpMatrix(Pk, Pe, N, 0, 2);
    INode* C2 = CreateControlNode(rig, T2, C1, kShapeCircle, 6.0f * u, 1, nm.middle, side, idx, -1, 0, kZero, 0, 2, 2);
    SetObjectFloatParam(C2, cs_warp_amount, -0.2f);
    AppendOnce(fkList, C2);
    INode* C3 = nullptr;
    Matrix3 T3;
    if (legKind != 0) {
        T3 = BuildAimUpMatrix(Pc, Pf, N, 0, 2);
        C3 = CreateControlNode(rig, T3, C2, kShapeCircle, 6.0f * u, 1, nm.lower, side, idx, -1, 0, kZero, 0, 2, 2);
        SetObjectFloatParam(C3, cs_warp_amount, -0.2f);
        AppendOnce(fkList, C3);
    }
    INode* lastFK = legKind == 0 ? C2 : C3;

    const bool ikfkOn = rig->GetParamBool(rig_ikfk_solvers);
    INode* goal = nullptr;
    if (ikfkOn) {
        // With a reverse foot the goal is only a helper without a parent, handed to BuildFoot.
        // Otherwise the goal is itself the control to animate, so it goes under the main control
        // and gets the link spaces.
        if (rig->GetParamBool(rig_reverse_foot)) {
            goal = CreateHelperNode(rig, Matrix3(), nullptr, u, nm.ikGoal, side, idx, -1, 1);
        } else {
            goal = CreateControlNode(rig, Matrix3(), b.mainControl, kShapeDiamond, 6.0f * u, 0, nm.ikGoal, side, idx,
                                     -1, 2, kZero, 0, 2, 2);
            SetObjectIntParam(goal, cs_steps, 0);
            AddLinkAttrib(goal, b.neckBone, b.chestBone, b.pelvisBone, b.mainControl, GetString(362), GetString(786),
                          GetString(785), GetString(784));
        }
    }

    INode *footBone = nullptr, *footFK = nullptr, *footIK = nullptr, *toeRoll = nullptr;
    // The leg bones do not exist yet, so the foot gets no bone parent here; the bone stage
    // attaches footBone to the last leg bone. The goal must already exist, because the foot is
    // built around it.
    BuildFoot(rig, side, legKind, nullptr, lastFK, goal, &footBone, &footFK, &footIK, &toeRoll, idx);
    AppendOnce(fkList, footFK);
    // The control at the far end of the middle segment: the foot for a two-legged leg, otherwise
    // the lower control.
    INode* Ce = legKind == 0 ? footFK : C3;

    INode *knee = nullptr, *ikfk = nullptr;
    if (ikfkOn) {
        Matrix3 tk;
        tk.SetRow(0, Point3(0.0f, 0.0f, -1.0f));
        tk.SetRow(1, Point3(0.0f, -1.0f, 0.0f));
        tk.SetRow(2, Point3(-1.0f, 0.0f, 0.0f));
        tk.SetRow(3, kZero);
        knee = CreateControlNode(rig, tk, b.IKTargetParent(), kShapeSphere, 1.5f * u, 0, nm.ikKnee, side, idx, -1, 0, kZero,
                                 0, 2, 2);
        AddLinkAttrib(knee, footIK, b.chestBone, b.pelvisBone, b.mainControl, GetString(355), GetString(786),
                      GetString(785), GetString(784));
        // The switch shape is offset sideways: +7u on the right and -7u on the left, with the
        // signs exchanged for a front leg.
        float pz = 7.0f * u;
        if (left)
            pz = -pz;
        if (legKind == 1)
            pz = -pz;
        ikfk = CreateControlNode(rig, Matrix3(), b.mainControl, kShapeIKFK, 2.5f * u, 1, nm.ikfk, side, idx, -1, 0,
                                 Point3(0.0f, 0.0f, pz), 0, 2, 2);
        SetObjectIntParam(ikfk, cs_face_camera, 1);
        CreateIKFKChain(rig, ikfk, fkList, goal, footIK, knee, legKind == 0 ? 0.55f : 0.33f);
        // The toes roll only in IK: the toe-roll helper's Z rotation (the foot attribute's turn of the toes) is
        // multiplied by the chain's IK/FK blend, so in FK the toes follow the FK foot and their own controls alone.
        Control* chain = ikfk ? ikfk->GetTMController() : nullptr;
        // This has to follow CreateIKFKChain, since the blend is read from the controller the
        // switch then carries.
        if (toeRoll && chain) {
            Control* rot = toeRoll->GetTMController() ? toeRoll->GetTMController()->GetRotationController() : nullptr;
            // With a rotation list, the second entry is the one examined for the Z controller.
            if (rot && rot->ClassID() == ROTLIST_CONTROL_CLASS_ID)
                rot = dynamic_cast<Control*>(rot->SubAnim(1));
            Control* z = rot && rot->NumSubs() > 2 ? rot->GetZController() : nullptr;
            if (z) {
                // The multiply node replaces the Z controller and keeps the old one as its input:
                // a roll of 0.6 at a blend of 0.5 gives 0.3. If the slot refuses the node, it is
                // deleted, as nothing else owns it.
                FloatConnection* blend = CreateFloatConnectionToParam(chain, IKFKChain::ik_ikfk_blend, 0);
                Control* op =
                    blend ? CreateFloatOperation(z, blend, FloatOperation::kMultiply, 0, 0.0f, 0.0f) : nullptr;
                if (op && !rot->AssignController(op, 2))
                    op->DeleteThis();
            }
        }
    }

    if (mainPanel) {
        // Each row holds right-side rectangles for kinds 0, 2 and 1, then the left-side x for
        // kinds 0 and 2 together and for kind 1. Only x differs between the sides, so y, width and
        // height are stored once.
        struct Row { INode* n; const wchar_t* label; float x0, y0, w0, h0, x2, y2, w2, h2, x1, y1, w1, h1, xl02, xl1; };
        const Row rows[] = {
            {C1, L"", 300, 324, 18, 92, 300, 324, 18, 61, 245, 168, 15, 44, 361, 415},
            {C2, L"", 300, 420, 18, 92, 300, 389, 18, 58, 245, 215, 15, 46, 361, 415},
            {footFK, L"", 271, 515, 48, 20, 271, 515, 48, 20, 238, 314, 30, 20, 361, 408},
            {knee, L"IK", 239, 410, 20, 20, 239, 410, 20, 20, 190, 230, 20, 20, 421, 467},
            {footIK ? footIK : goal, L"IK", 239, 514, 20, 20, 239, 514, 20, 20, 190, 314, 20, 20, 421, 467},
            {ikfk, L"IKFK", 227, 483, 36, 18, 227, 483, 36, 18, 180, 284, 36, 18, 412, 460},
            {C3, L"", -1, -1, 0, 0, 300, 450, 18, 61, 245, 264, 15, 47, 361, 415}};
        for (const Row& r : rows) {
            float x = r.x0, y = r.y0, w = r.w0, h = r.h0;
            if (legKind == 2) {
                x = r.x2, y = r.y2, w = r.w2, h = r.h2;
            } else if (legKind == 1) {
                x = r.x1, y = r.y1, w = r.w1, h = r.h1;
            }
            // The negative x must be tested before the left side replaces it, or the lower segment
            // would get a picker on a left two-legged leg. A null node, such as the knee when the
            // solvers are off, is skipped as well.
            if (x < 0.0f || !r.n)
                continue;
            if (left)
                x = legKind == 1 ? r.xl1 : r.xl02;
            Point2 pos(x, y);
            AddUIPanelPicker(rig, r.n, pos, Point2(w, h), r.label);
        }
    }

    // ---- bone stage
    const bool corrective = rig->GetParamBool(rig_corrective_bones);
    const bool subControls = rig->GetParamBool(rig_sub_controls);
    const bool bendy = rig->GetParamBool(rig_bendy_controls);
    INodeTab chains, bendyList, bendySources;
    TwistChainResult q1, q2, q3;
    // With a single bone both pointers name it. The next segment hangs from E, and the corrective
    // bones are built between one segment's E and the following segment's F.
    INode *E1 = nullptr, *E2 = nullptr, *F1 = nullptr, *F2 = nullptr;  // first and last bone of each segment
    if (!twist) {
        INode* B1 = CreateRigBone(rig, T1, boneParent, u, L1, 0, nm.upper, side, idx, -1, 1);
        AssignTransformConstraint(B1, C1, 0);
        INode* B2 = CreateRigBone(rig, T2, B1, u, L2, 0, nm.middle, side, idx, -1, 1);
        AssignTransformConstraint(B2, C2, 0);
        if (corrective) {
            // The helper starts in the thigh control's frame but hangs from that control's parent,
            // so it stays put when the thigh turns and gives the hip's corrective bone something
            // to compare against.
            INode* hip = CreateHelperNode(rig, C1 ? C1->GetNodeTM(0) : T1, controlParent, u,
                                          std::wstring(nm.upper) + L"_rot", side, idx, -1, 1);
            BuildCorrectiveBone(rig, hip, B1, nm.hip, side, idx, -1);
            BuildCorrectiveBone(rig, B1, B2, nm.knee, side, idx, -1);
        }
        if (legKind != 0) {
            INode* B3 = CreateRigBone(rig, T3, B2, u, L3, 0, nm.lower, side, idx, -1, 1);
            AssignTransformConstraint(B3, C3, 0);
            // Here the foot, built earlier without a parent, joins the leg bones.
            Attach(B3, footBone);
            if (corrective)
                BuildCorrectiveBone(rig, B2, B3, nm.hock, side, idx, -1);
        } else {
            Attach(B2, footBone);
        }
    } else {
        // R is the reference the upper twist is measured against, and it must not turn with the
        // leg. The clavicle serves when there is one; otherwise a helper is made under the control
        // parent.
        INode* R = clav;
        if (!R) {
            Matrix3 M;
            if (legKind == 0) {
                M.SetRow(0, Point3(-1.0f, 0.0f, 0.0f));
                M.SetRow(1, Point3(0.0f, 1.0f, 0.0f));
            } else {
                M.SetRow(0, Point3(0.0f, 1.0f, 0.0f));
                M.SetRow(1, Point3(1.0f, 0.0f, 0.0f));
            }
            M.SetRow(2, Point3(0.0f, 0.0f, -1.0f));
            M.SetRow(3, kZero);
            // M gives the helper's axes in the control parent's space, so for kind 0 its X axis is
            // the parent's reversed X. The product also brings in the parent's position, which is
            // then replaced by the hip's.
            Matrix3 tm = M * (controlParent ? controlParent->GetNodeTM(0) : Matrix3());
            tm.SetTrans(T1.GetTrans());
            R = CreateHelperNode(rig, tm, controlParent, u, std::wstring(nm.upper) + L"_rot", side, idx, -1, 1);
        }
        // The fractions divide the limb among the chains without overlap: 0 to 0.5 and 0.5 to 1
        // with two segments, or 0 to 0.33, 0.33 to 0.66 and 0.66 to 1 with three. They stay the
        // same when a segment has one bone and so no chain.
        const float f = legKind == 0 ? 0.5f : 0.33f;
        if (t1 > 1) {
            BuildTwistChain(rig, C1, C2, t1, MakeIndexedName(nm.upper, idx), side, boneParent, C1, controlParent, u,
                            q1, 0.0f, f);
            AppendOnce(chains, q1.chain);
            SetAdditiveTwistOff(q1.chain);
            if (Control* p = CreateLimbTwistPoses(C1, R, legKind == 1 ? 3 : 4, side, 1.0f)) {
                Control* chain = q1.chain ? q1.chain->GetTMController() : nullptr;
                // The poses drive the first twist value of the chain. If there is no chain to take
                // them, they have no owner and are deleted.
                if (!chain || !AssignParamController(chain, CurveIKChain::ci_points_twist, p, 0))
                    p->DeleteThis();
            }
            if (q1.bones.Count() > 0) {
                F1 = q1.bones[0];
                E1 = q1.bones[q1.bones.Count() - 1];
            }
        } else {
            F1 = E1 = CreateRigBone(rig, T1, boneParent, u, L1, 0, nm.upper, side, idx, -1, 1);
            AssignTransformConstraint(F1, C1, 0);
        }
        const float g0 = legKind == 0 ? 0.5f : 0.33f, g1 = legKind == 0 ? 1.0f : 0.66f;
        if (t2 > 1) {
            // The middle chain hangs from the last upper bone, so the upper segment must be
            // finished first, even when it is a single bone.
            BuildTwistChain(rig, C2, Ce, t2, MakeIndexedName(nm.middle, idx), side, E1, C2, C1, u, q2, g0, g1);
            AppendOnce(chains, q2.chain);
            if (q2.bones.Count() > 0) {
                F2 = q2.bones[0];
                E2 = q2.bones[q2.bones.Count() - 1];
            }
        } else {
            F2 = E2 = CreateRigBone(rig, T2, E1, u, L2, 0, nm.middle, side, idx, -1, 1);
            AssignTransformConstraint(F2, C2, 0);
        }
        if (corrective) {
            // The hip's corrective bone uses the clavicle bone when it exists and the still
            // reference R otherwise.
            BuildCorrectiveBone(rig, clavBone ? clavBone : R, F1, nm.hip, side, idx, -1);
            BuildCorrectiveBone(rig, E1, F2, nm.knee, side, idx, -1);
        }
        // A lower segment is either a twist chain or one bone; in both cases the foot is attached
        // to its last bone and the hock's corrective bone is built against its first.
        if (legKind != 0) {
            if (lowerTwist) {
                BuildTwistChain(rig, C3, footFK, t3, MakeIndexedName(nm.lower, idx), side, E2, C3, C2, u, q3, 0.66f,
                                1.0f);
                AppendOnce(chains, q3.chain);
                if (q3.bones.Count() > 0) {
                    Attach(q3.bones[q3.bones.Count() - 1], footBone);
                    if (corrective)
                        BuildCorrectiveBone(rig, E2, q3.bones[0], nm.hock, side, idx, -1);
                }
            } else {
                INode* B3 = CreateRigBone(rig, T3, E2, u, L3, 0, nm.lower, side, idx, -1, 1);
                AssignTransformConstraint(B3, C3, 0);
                Attach(B3, footBone);
                if (corrective)
                    BuildCorrectiveBone(rig, E2, B3, nm.hock, side, idx, -1);
            }
        } else {
            Attach(E2, footBone);
        }

        if (subControls) {
            // Points the last bone of one segment at the first sub-control of the next, so the two
            // segments stay joined when that sub-control is moved. Both segments need a chain:
            // without one there is no such constraint or no such control.
            if (t1 > 1 && t2 > 1 && q2.controls.Count() > 0)
                SetStretchConstraintNodeParam(E1, 2, q2.controls[0]);
            if (t2 > 1 && lowerTwist && q3.controls.Count() > 0)
                SetStretchConstraintNodeParam(E2, 2, q3.controls[0]);
            if (legKind == 1 && t1 > 1 && q1.controls.Count() > 0)
                AssignStretchConstraint(clavBone, clav, q1.controls[0]);
            if (mainPanel) {
                const bool k1 = legKind == 1;
                const float x = k1 ? (left ? 397.0f : 266.0f) : (left ? 345.0f : 322.0f);
                const float width = k1 ? 10.0f : 12.0f;
                const float gap = k1 ? 2.0f : 3.0f;
                const int m1 = t1 > 1 ? q1.controls.Count() : 1;
                struct Seg { const INodeTab* list; bool on; float y; };
                const float ys[3][3] = {{331, 430, 0}, {171, 218, 267}, {331, 393, 456}};
                const Seg segs[] = {{&q1.controls, t1 > 1, ys[legKind][0]},
                                    {&q2.controls, t2 > 1, ys[legKind][1]},
                                    {&q3.controls, lowerTwist, ys[legKind][2]}};
                for (const Seg& sgm : segs) {
                    // A back leg divides its rows by the upper segment's count for all three
                    // segments, or by 1 when there is no upper chain; the other kinds use each
                    // segment's own count.
                    const int m = legKind == 2 ? m1 : sgm.list->Count();
                    if (!sgm.on || sgm.list->Count() == 0 || m <= 0)
                        continue;
                    const int span = legKind == 0 ? 76 : (legKind == 2 ? 52 : 42);
                    // span / m is an integer division, so rows fall on whole units: a two-legged
                    // leg with three sub-controls gives 25 - 3, a height of 22 at a step of 25.
                    const float h = static_cast<float>(span / m) - gap;
                    float y = sgm.y;
                    for (int j = 0; j < sgm.list->Count(); ++j, y += h + gap) {
                        Point2 pos(x, y);
                        AddUIPanelPicker(rig, (*sgm.list)[j], pos, Point2(width, h), L"");
                    }
                }
            }
        }

        if (bendy && (t1 > 1 || t2 > 1 || (legKind != 0 && lowerTwist))) {
            // K stands at the knee and carries the tangents on both sides of it, so the curve
            // passes through the joint without a kink.
            INode* K = HalfwayHelper(rig, C1, C2, u, std::wstring(nm.middle) + L"_rot", side, idx);
            // Each entry in bendyList belongs to the source at the same place in bendySources, so
            // both are appended together, and a null or repeated node is left out of both.
            auto addBendy = [&](INode* n, INode* src) {
                for (int i = 0; i < bendyList.Count(); ++i)
                    if (bendyList[i] == n)
                        return;
                if (!n)
                    return;
                bendyList.Append(1, &n);
                bendySources.Append(1, &src);
            };
            if (t1 > 1 && q1.tangents.Count() == 2) {
                // The tangent at the hip rides on the thigh control and is not listed as bendy;
                // only the tangents at the joints between segments are.
                MoveUnder(q1.tangents[0], C1);
                MoveUnder(q1.tangents[1], K);
                addBendy(q1.tangents[1], C2);
            }
            if (t2 > 1 && q2.tangents.Count() == 2) {
                MoveUnder(q2.tangents[0], K);
                addBendy(q2.tangents[0], Ce);
            }
            if (legKind != 0 && lowerTwist) {
                // The hock gets the same treatment as the knee, but only when the lower segment
                // has a chain of its own.
                INode* Hk = HalfwayHelper(rig, C2, C3, u, std::wstring(nm.lower) + L"_rot", side, idx);
                if (t2 > 1 && q2.tangents.Count() == 2) {
                    MoveUnder(q2.tangents[1], Hk);
                    addBendy(q2.tangents[1], C3);
                }
                if (q3.tangents.Count() == 2) {
                    MoveUnder(q3.tangents[0], Hk);
                    addBendy(q3.tangents[0], footFK);
                }
            }
            if (mainPanel) {
                const float x = legKind == 1 ? (left ? 436.0f : 227.0f) : (left ? 388.0f : 282.0f);
                // The columns follow the order of nodes below: start and end tangent of the upper,
                // middle and lower segments. A value of -1 marks a slot the kind does not have.
                const float ys[3][6] = {{331, 402, 421, -1, -1, -1}, {170, 198, 217, 249, 267, 298},
                                        {331, 373, 392, 435, 453, 496}};
                // A chain that does not hold exactly two tangents yields null, so its slots are
                // skipped and the index stays in range.
                auto tangent = [](const TwistChainResult& q, int k) { return q.tangents.Count() == 2 ? q.tangents[k] : nullptr; };
                INode* nodes[6] = {t1 > 1 ? tangent(q1, 0) : nullptr, t1 > 1 ? tangent(q1, 1) : nullptr,
                                   t2 > 1 ? tangent(q2, 0) : nullptr,
                                   t2 > 1 && legKind != 0 && lowerTwist ? tangent(q2, 1) : nullptr,
                                   legKind != 0 && lowerTwist ? tangent(q3, 0) : nullptr,
                                   legKind != 0 && lowerTwist ? tangent(q3, 1) : nullptr};
                for (int k = 0; k < 6; ++k) {
                    if (!nodes[k] || ys[legKind][k] < 0.0f)
                        continue;
                    Point2 pos(x, ys[legKind][k]);
                    AddUIPanelPicker(rig, nodes[k], pos, Point2(10.0f, 10.0f), L"");
                }
            }
        }
    }

    // Comes after the bone stage because it takes the finished chains and the paired bendy lists.
    LimbAttrib* attrib = AddLimbAttrib(ikfk, chains, bendyList, bendySources, 1.0f);

    if (mainPanel) {
        const Point3 colour = GetSideColor(rig, side, 1);
        // The label is built from the inside out: "Leg" becomes "Front Leg" and then "Left Front
        // Leg".
        std::wstring label = L"Leg";
        if (legKind == 1)
            label = L"Front " + label;
        else if (legKind == 2)
            label = L"Back " + label;
        label = (left ? L"Left " : L"Right ") + label;
        AddUIPanelPickerForControls(rig, first, Point2(left ? 469.0f : 194.0f, legKind == 1 ? 170.0f : 516.0f),
                                    colour);
        const float x0 = (left ? 516.0f : 54.0f) + b.legPanelOffset.x;
        const float y0 = (legKind == 1 ? 34.0f : 419.0f) + b.legPanelOffset.y;
        // y holds the position of the next free slider, so the bendy slider and the group height
        // below adapt to what was added before them.
        float y = y0;
        bool any = false;
        if (ikfk) {
            AddAction(rig, ikfk, Point2(x0, y0), L"FK", L"chain.controller.FK()");
            AddAction(rig, ikfk, Point2(x0 + 52.0f, y0), L"IK", L"chain.controller.IK()");
            const struct { const wchar_t* label; ParamID id; float vmin, vmax, vdef; } sliders[] = {
                {L"IKFK Blend", la_ikfk_blend, 0, 1, 0},         {L"Manual Stretch", la_manual_stretch, 0, 2, 1},
                {L"Auto Stretch", la_auto_stretch, 0, 1, 0},     {L"Softness", la_softness, 0, 1, 0},
                {L"Rotation Space", la_rotation_space, 0, 1, 0}, {L"Flexion Bias", la_flexion_bias, -6.28319f, 6.28319f, 0}};
            // Leaves room for the two buttons, which are 21 high. The six sliders take 27 each, so
            // y ends at y0 + 200.
            y = y0 + 38.0f;
            for (const auto& sl : sliders) {
                Point2 pos(x0, y);
                AddUIPanelParamSlider(rig, attrib, sl.id, pos, Point2(100.0f, 20.0f), sl.label, colour, sl.vmin,
                                      sl.vmax, sl.vdef);
                y += 27.0f;
            }
            any = true;
        }
        if (bendy) {
            Point2 pos(x0, y);
            AddUIPanelParamSlider(rig, attrib, la_bendy, pos, Point2(100.0f, 20.0f), L"Bendy", colour, 0.0f, 1.0f,
                                  0.0f);
            y += 27.0f;
            any = true;
        }
        if (any) {
            Point2 pos(x0 - 10.0f, y0 - 10.0f);
            // Takes back the unused step after the last slider and adds 40 for the margins. Six
            // sliders give a height of 213 and a seventh for bendy gives 240, so the frame ends 10
            // below the last slider in both cases.
            AddUIPanelGroup(rig, pos, Point2(120.0f, y - y0 - 27.0f + 40.0f), label);
        }
    }
}

void BuildLegsBySide(RigSystem* rig, int side, int legKind, INode* boneParent, INode* controlParent)
{
    // Side 0 builds the right leg, 1 the left and 2 both. Pair index 0 makes them the unnumbered
    // legs that appear on the panel.
    if (side == 0 || side == 2)
        BuildLeg(rig, RigSide_Right, legKind, boneParent, controlParent, 0);
    if (side == 1 || side == 2)
        BuildLeg(rig, RigSide_Left, legKind, boneParent, controlParent, 0);
}

void BuildLegsType(RigSystem* rig)
{
    INode* main = rig->build.mainControl;
    BuildLegsBySide(rig, rig->GetParamInt(rig_side), 0, main, main);
}

void BuildBackLegsType(RigSystem* rig)
{
    INode* main = rig->build.mainControl;
    // Kind 2 gives the back leg its three segments, with the same names as the two-legged leg.
    BuildLegsBySide(rig, rig->GetParamInt(rig_side), 2, main, main);
}

namespace {

// The number of front-leg pairs: the arm pairs of a four-legged body, else the leg pairs. A single pair and the
// whole set read the same count, so pair i hangs from the same joint either way.
int FrontLegPairCount(RigSystem* rig) { return rig->GetCount(rig->quadrupedMode ? rig_arm_pairs : rig_leg_pairs); }

}  // namespace

void BuildFrontLegPairs(RigSystem* rig, int side, INode* boneParent, INode* controlParent, INode* spineChain)
{
    const int pairs = FrontLegPairCount(rig);
    for (int i = 0; i < pairs; ++i)
        BuildFrontLegPair(rig, side, boneParent, controlParent, spineChain, i);
}

void BuildFrontLegPair(RigSystem* rig, int side, INode* boneParent, INode* controlParent, INode* spineChain,
                       int pairIndex)
{
    // The spine joint replaces only the bone parent, and the passed one is used when no joint is
    // found. The controls of every pair stay under the same control parent.
    INode* joint = PairParentJoint(spineChain, FrontLegPairCount(rig), pairIndex);
    INode* bone = joint ? joint : boneParent;
    if (side == 0 || side == 2)
        BuildLeg(rig, RigSide_Right, 1, bone, controlParent, pairIndex);
    if (side == 1 || side == 2)
        BuildLeg(rig, RigSide_Left, 1, bone, controlParent, pairIndex);
}

void BuildFrontLegsType(RigSystem* rig)
{
    // Without a spine there is no joint to look up, so BuildLeg is called directly with the main
    // control as both parents.
    INode* main = rig->build.mainControl;
    const int side = rig->GetParamInt(rig_side);
    if (side == 0 || side == 2)
        BuildLeg(rig, RigSide_Right, 1, main, main, 0);
    if (side == 1 || side == 2)
        BuildLeg(rig, RigSide_Left, 1, main, main, 0);
}

}  // namespace Veltrik::RigBuilders
