// Feet and paws: the foot bone and FK control, the reverse-foot pivot chain with its IK control and foot attribute,
// metatarsals, toe chains with a control per segment, toe end bones and the foot's picker block.
#include "rig/body/rigbuildlimbs.h"

#include "helpers/controlshape.h"
#include "stringtable.h"

#include <cmath>

namespace Veltrik::RigBuilders {


// The reverse-foot pivot frame: rows W, X, Z at the heel (kind 1: at the tip, reversed).
Matrix3 FootPivotFrame(const Point3& inner, const Point3& outer, const Point3& heel, const Point3& tip, int side,
                       int kind)
{
    // Inner to outer runs opposite ways on mirrored feet, so the right side is negated. Inner and
    // outer at x 5 and 15 on the left, -5 and -15 on the right, both give n along -X.
    Point3 n = inner - outer;
    if (side == RigSide_Right)
        n = -n;
    Point3 x = (tip - heel).Normalize();
    Point3 pos = heel;
    // Reversing both x and n leaves their cross product w unchanged and turns z round, so the
    // frame makes a half turn about w and moves to the tip.
    if (kind == 1) {
        x = (heel - tip).Normalize();
        n = -n;
        pos = tip;
    }
    const Point3 w = CrossProd(x, n.Normalize()).Normalize();
    // z is rebuilt from w and x because n need not be square to the heel-tip line. With x along -Y
    // and n along -X, w is world -Z and z is world -X.
    const Point3 z = CrossProd(w, x).Normalize();
    Matrix3 m;
    m.SetRow(0, w);
    m.SetRow(1, x);
    m.SetRow(2, z);
    m.SetRow(3, pos);
    return m;
}

// Builds the foot bone and controls, then the toes, and sets sizes last: nodes are mostly created
// with a placeholder 10, because the toe size depends on lengths summed in the toe loop. The four
// output pointers are optional. Without the reverse foot, the IK control and toe roll come back
// null.
void BuildFoot(RigSystem* rig, int side, int kind, INode* parentBone, INode* parentControl, INode* ikEnd,
               INode** footBoneOut, INode** fkControlOut, INode** ikControlOut, INode** toeRollOut, int index)
{
    RigBuildState& b = rig->build;
    // Both 0 and -1 mean the first foot, the only one that gets pickers for its single controls.
    const int i = index == 0 ? -1 : index;
    const bool quadFront = kind == 1 && rig->quadrupedMode != 0;
    std::wstring foot = L"foot", ikFoot = L"ik_foot", toe = L"toe";
    if (kind == 1) {
        foot = quadFront ? L"hand" : L"front_foot";
        ikFoot = quadFront ? L"ik_hand" : L"ik_front_foot";
        toe = quadFront ? L"finger" : L"front_toe";
    }
    const int nT = rig->GetCount(quadFront ? rig_fingers : rig_toes);
    const int nb = std::max(1, rig->GetCount(quadFront ? rig_finger_bones : rig_toe_bones));
    const bool reverse = rig->GetParamBool(rig_reverse_foot);
    const bool metatarsals = rig->GetParamBool(rig_metatarsals) && kind == 0;
    const bool endBones = rig->GetParamBool(rig_end_bones);
    const std::wstring toeFamily = MakeIndexedName(toe, i);
    const bool left = side == RigSide_Left;
    const bool panel = i == -1 && GetCurrentPanel(rig) != nullptr;
    const Point3 zero(0.0f, 0.0f, 0.0f);

    // Panel layout; a foot without toes has no toe pickers, so nothing divides by the toe count then.
    const int nTc = std::min(nT, 5), nbc = std::min(nb, 3);
    // At most five toes and three bones widen the block; beyond that the cells shrink. Five toes
    // with three bones give 90 by 72, with cells of 90 / 5 - 3 = 15 by 72 / 4 - 3 = 15.
    const int w = 18 * nTc, h = 18 * (nbc + 1);
    Point2 base(left ? 407.0f : 277.0f, 600.0f);
    if (kind == 1)
        base = Point2(left ? 570.0f : 106.0f, 277.0f) + b.legPanelOffset;
    const int x0 = static_cast<int>(base.x) - w / 2;
    const int yg = static_cast<int>(base.y) + h / 2;
    const int xg = left ? x0 + w + 12 : x0 - 30;
    const int cw = nT > 0 ? w / nT - 3 : 0;
    const int rh = h / (nb + 1) - 3;
    const int colStep = left ? cw + 3 : -(cw + 3);
    // Columns run outward from the first toe, rightwards on the left foot and leftwards on the
    // right. In the five toe example they start at 362 with step 18 and at 304 with step -18.
    int col = left ? x0 : x0 + w - cw - 3;

    auto T = [&](int k, int j) { return rig->GetPointPos(toeFamily, side, k, j); };
    Point3 E;
    if (nT == 0) {
        E = rig->GetPointPos(L"foot_end", side, -1, -1);
    } else {
        Point3 sum(0.0f, 0.0f, 0.0f);
        for (int k = 0; k < nT; ++k)
            sum += T(k, 0);
        // The ball of the foot is the mean of the toe roots, so it moves when any root guide does.
        E = sum / static_cast<float>(nT);
    }
    Point3 v = nT > 1 ? T(nT - 1, 0) - T(0, 0) : Point3(-1.0f, 0.0f, 0.0f);
    if (left)
        v = -v;
    const Point3 F = rig->GetPointPos(foot, side, i, -1);
    const float Lf = Length(E - F);
    INode* footBone = CreateRigBone(rig, BuildAimUpMatrix(F, E, v, 0, 2), parentBone, 10.0f, Lf, 0, foot, side, i,
                                    -1, 1);
    // A foot without toes is closed by an end bone at E, in the foot bone's orientation and a
    // quarter of its length.
    if (nT == 0 && footBone) {
        Matrix3 tm = footBone->GetNodeTM(0);
        tm.SetTrans(E);
        CreateRigBone(rig, tm, footBone, 0.25f * Lf, 0.25f * Lf, 0, foot + L"_end", side, i, -1, 1);
    }

    INode *fk = nullptr, *ik = nullptr, *toeRoll = nullptr;
    INodeTab pivots;
    if (reverse) {
        const Point3 inner = rig->GetPointPos(foot + L"_inner", side, i, -1);
        const Point3 outer = rig->GetPointPos(foot + L"_outer", side, i, -1);
        const Point3 heel = rig->GetPointPos(foot + L"_heel", side, i, -1);
        const Point3 tip = rig->GetPointPos(foot + L"_tip", side, i, -1);
        const Matrix3 frame = FootPivotFrame(inner, outer, heel, tip, side, kind);
        auto at = [&](const Point3& p) {
            Matrix3 m = frame;
            m.SetTrans(p);
            return m;
        };
        const struct { const wchar_t* suffix; Point3 p; } rows[] = {
            {L"_inner", inner}, {L"_outer", outer}, {L"_heel", heel}, {L"_tip", tip}, {L"_ball", E}};
        INode* prev = nullptr;
        // Each helper hangs from the one before, inner to outer, heel, tip and ball, so a turn of
        // one carries all that follow. The row order fixes the indices 0 to 4 used below. A failed
        // node is still appended to hold its place, but is passed over as parent.
        for (const auto& r : rows) {
            INode* n = CreateHelperNode(rig, at(r.p), prev, 10.0f, foot + r.suffix, side, i, -1, 1);
            pivots.Append(1, &n);
            if (n)
                prev = n;
        }
        // Hanging the IK end from the ball, the last pivot, makes it follow every pivot above it.
        if (ikEnd && pivots[4])
            LinkChild(pivots[4], ikEnd, 1);
        fk = CreateControlNode(rig, at(F), parentControl, kShapeCircle, 10.0f, 1, foot, side, i, -1, 2, zero, 0, 2, 2);
        toeRoll = CreateHelperNode(rig, at(E), fk, 10.0f, toeFamily + L"s", side, -1, -1, 1);
        // The rectangle covers the pivots: its centre midway between heel and tip, in the control's own frame.
        const Matrix3 ikTM = at(F);
        const Point3 centre = ((heel + tip) * 0.5f) * Inverse(ikTM);
        ik = CreateControlNode(rig, ikTM, b.mainControl, kShapeRectangle, 10.0f, 0, ikFoot, side, i, -1, 2, centre, 0,
                               2, 2);
        if (ik) {
            SetObjectIntParam(ik, cs_uniform, 0);
            // With uniform sizing off, length and width are set apart. A foot 8 across and 24 from
            // heel to tip gets a rectangle of 16 by 36.
            const float len = 2.0f * Length(inner - outer);
            SetObjectFloatParam(ik, cs_length, len);
            SetObjectFloatParam(ik, cs_width, 1.5f * Length(heel - tip));
            SetObjectFloatParam(ik, cs_corner, len);
            // The first pivot goes under the IK control, which brings the whole pivot chain with
            // it.
            if (pivots[0])
                LinkChild(ik, pivots[0], 1);
        }
        // Both sides share one pivot frame orientation, so the roll (about the side axis) is the same on both and
        // the side only turns banking and pivots. The reversed frame of kind 1 runs the other way round its side
        // and forward axes, which "mirrored" turns back.
        AddFootAttrib(ik, pivots[0], pivots[1], pivots[2], pivots[3], pivots[4], toeRoll, side, kind == 1);
        AddLinkAttrib(ik, b.neckBone, b.chestBone, b.pelvisBone, b.mainControl, GetString(362), GetString(786),
                      GetString(785), GetString(784));
    } else {
        Point3 upv = E - F;
        if (kind == 1)
            upv = -upv;
        // The frame aims along world -Z whatever the slope of the foot, and E - F only settles its
        // turn about that axis. It is built at the origin and then moved to the ankle.
        Matrix3 tm = BuildAimUpMatrix(zero, Point3(0.0f, 0.0f, -1.0f), upv, 0, 1);
        tm.SetTrans(F);
        fk = CreateControlNode(rig, tm, parentControl, kShapeCircle, 10.0f, 1, foot, side, i, -1, 2, zero, 0, 2, 2);
    }
    if (footBone)
        AssignParentConstraint(footBone, fk, 0);

    // Toes.
    Point3 ut(0.0f, 0.0f, 1.0f);
    if (nT > 1) {
        const float m = (T(0, 0).z + T(nT - 1, 0).z) * 0.5f;
        // The ankle is dropped to the mean height of the outer toe roots, so its own height does
        // not tilt the normal. On a left foot with F at (10, 0, 8) and roots at (5, -10, 0) and
        // (15, -10, 0), ut comes out as (0, 0, 1).
        const Point3 c(F.x, F.y, m);
        ut = -CrossProd(T(nT - 1, 0) - c, T(0, 0) - c).Normalize();
        if (side == RigSide_Right)
            ut = -ut;
    }
    INodeTab toeBones, toeControls, endList, metaBones, metaControls;
    float sum = 0.0f;
    for (int k = 0; k < nT; ++k) {
        // One side axis serves the metatarsal and all segments of this toe, so its joints share a
        // bending direction.
        Point3 Nk = CrossProd(T(k, 0) - F, ut).Normalize();
        if (kind == 1)
            Nk = -Nk;
        // Both start at the foot and advance only when a node was created, so after a failure the
        // next segment hangs from the last one that exists.
        INode* prevBone = footBone;
        INode* prevCtrl = fk;
        if (metatarsals) {
            const Matrix3 tm = BuildAimUpMatrix(rig->GetPointPos(L"metatarsal", side, i, k), T(k, 0), Nk, 0, 2);
            const float len = Length(T(k, 0) - tm.GetTrans());
            INode* mb = CreateRigBone(rig, tm, footBone, 10.0f, len, 0, L"metatarsal", side, i, k, 1);
            INode* mc = CreateControlNode(rig, tm, fk, kShapeCircle, 10.0f, 1, L"metatarsal", side, i, k, 1, zero, 0, 2,
                                          2);
            if (mb) {
                AssignTransformConstraint(mb, mc, 0);
                metaBones.Append(1, &mb);
                prevBone = mb;
            }
            if (mc) {
                metaControls.Append(1, &mc);
                prevCtrl = mc;
            }
            if (panel) {
                Point2 pos(static_cast<float>(col), base.y);
                AddUIPanelPicker(rig, mc, pos, Point2(static_cast<float>(cw), static_cast<float>(rh)), L"");
            }
        }
        // On kind 0 the first toe gets one bone fewer, if there are other toes and more than one
        // bone: nb = 3 gives 2 for it and 3 for the rest.
        const int nbk = (k == 0 && kind == 0 && nT > 1 && nb > 1) ? nb - 1 : nb;
        float row = base.y + static_cast<float>(rh + 3);
        Matrix3 last;
        for (int j = 0; j < nbk; ++j) {
            const Point3 p = T(k, j), q = T(k, j + 1);
            sum += Length(q - p);
            const Matrix3 tm = DigitSegmentFrame(p, q, Nk);
            last = tm;
            INode* tb = CreateRigBone(rig, tm, prevBone, 10.0f, Length(q - p), 0, toeFamily, side, k, j, 1);
            INode* tc = CreateControlNode(rig, tm, prevCtrl, kShapeCircle, 10.0f, 1, toeFamily, side, k, j, 1, zero, 0,
                                          2, 2);
            if (tb) {
                AssignTransformConstraint(tb, tc, 0);
                toeBones.Append(1, &tb);
                prevBone = tb;
            }
            if (tc) {
                // Only the first segment is constrained to the toe roll; the later ones follow
                // through their parent controls.
                if (j == 0 && toeRoll)
                    AssignParentConstraint(tc, toeRoll, 1);
                toeControls.Append(1, &tc);
                prevCtrl = tc;
            }
            if (panel) {
                Point2 pos(static_cast<float>(col), row);
                AddUIPanelPicker(rig, tc, pos, Point2(static_cast<float>(cw), static_cast<float>(rh)), L"");
                row += static_cast<float>(rh + 3);
            }
        }
        col += colStep;
        if (endBones && nbk > 0) {
            const Point3 endP = T(k, nbk);
            const Point3 from = prevBone ? prevBone->GetNodeTM(0).GetTrans() : last.GetTrans();
            // No guide lies beyond the tip, so the last segment is repeated to give a direction: a
            // bone starting at y = 0 with its tip at -3 aims the end bone at -6.
            const Matrix3 tm = DigitSegmentFrame(endP, endP + (endP - from), Nk);
            const std::wstring endName = toeFamily + L"_" + std::to_wstring(k + 1) + L"_end";
            if (INode* e = CreateRigBone(rig, tm, prevBone, 10.0f, 10.0f, 0, endName, side, -1, -1, 1))
                endList.Append(1, &e);
        }
    }

    // The toe size is the smaller of a fifth of the foot length and about a third of the mean toe
    // length. Lf = 15 and five toes totalling 25 compare 3 with 1.65 and give 1.65. The test keeps
    // a foot without toes from dividing by zero.
    const float fs = nT > 0 ? std::min(0.2f * Lf, 0.33f * (sum / static_cast<float>(nT))) : 0.0f;
    if (footBone) {
        SetObjectFloatParam(footBone, 0, 0.2f * Lf);
        SetObjectFloatParam(footBone, 1, 0.2f * Lf);
        if (metatarsals)
            SetObjectFloatParam(footBone, 3, 0.2f * Lf);
    }
    if (fk) {
        SetObjectFloatParam(fk, cs_size, 0.8f * Lf);
        SetObjectFloatParam(fk, cs_warp_amount, 0.2f);
    }
    for (int k = 0; k < pivots.Count(); ++k)
        SetObjectFloatParam(pivots[k], 0, 0.2f * Lf);
    if (toeRoll)
        SetObjectFloatParam(toeRoll, 0, 0.2f * Lf);
    for (const INodeTab* list : {&metaBones, &toeBones})
        for (int k = 0; k < list->Count(); ++k) {
            SetObjectFloatParam((*list)[k], 0, fs);
            SetObjectFloatParam((*list)[k], 1, fs);
        }
    for (int k = 0; k < metaControls.Count(); ++k)
        SetObjectFloatParam(metaControls[k], cs_size, 2.5f * fs);
    // Kind 1 doubles the toe circles: a size of 1.65 gives 8.25 instead of 4.125.
    for (int k = 0; k < toeControls.Count(); ++k)
        SetObjectFloatParam(toeControls[k], cs_size, (kind == 1 ? 5.0f : 2.5f) * fs);
    for (int k = 0; k < endList.Count(); ++k)
        SetBoneSize(endList[k], fs, fs, 0);

    INodeTab all = metaControls;
    all.Append(toeControls.Count(), toeControls.Addr(0));
    // Metatarsal and toe controls share one group picker, made only when there are at least two of
    // them.
    if (GetCurrentPanel(rig) && all.Count() > 1) {
        Point2 pos(static_cast<float>(xg), static_cast<float>(yg));
        AddUIPanelPickerGroup(rig, all, pos, GetSideColor(rig, side, 1));
    }
    if (footBoneOut)
        *footBoneOut = footBone;
    if (fkControlOut)
        *fkControlOut = fk;
    if (ikControlOut)
        *ikControlOut = ik;
    if (toeRollOut)
        *toeRollOut = toeRoll;
}

// Feet without legs: the main control is parent to both bone and control, there is no IK end to
// hang from the ball, and none of the created nodes are asked for. Side 0 builds the right foot, 1
// the left and 2 both.
void BuildFeetType(RigSystem* rig, int kind)
{
    INode* main = rig->build.mainControl;
    const int side = rig->GetParamInt(rig_side);
    if (side == 0 || side == 2)
        BuildFoot(rig, RigSide_Right, kind, main, main, nullptr, nullptr, nullptr, nullptr, nullptr, -1);
    if (side == 1 || side == 2)
        BuildFoot(rig, RigSide_Left, kind, main, main, nullptr, nullptr, nullptr, nullptr, nullptr, -1);
}

}  // namespace Veltrik::RigBuilders
