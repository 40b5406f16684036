// Hands: the hand bone and control, metacarpals, finger chains with a control per segment, the spread of the first
// finger segments and the hand's picker block.
#include "rig/body/rigbuildlimbs.h"

#include "helpers/controlshape.h"
#include "rig/body/rigattribs.h"

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

Point3 Normalized(const Point3& p)
{
    // The length test keeps the division defined: a zero vector comes back unchanged, so
    // coincident points give a zero axis and not NaN values.
    const float l = Length(p);
    return l > 0.0f ? p / l : p;
}

}  // namespace

// Segment frame from p toward q with the bend normal n: X along the segment, Z square to it toward n's plane.
Matrix3 DigitSegmentFrame(const Point3& p, const Point3& q, const Point3& n)
{
    // Row 1 is n cross x, and row 2 works out to n with its part along x removed, so the frame is
    // right-handed. For x (1,0,0) and n (0,0,1), w is (0,-1,0) and the rows come out as the plain
    // X, Y and Z axes. p and q must differ and n must not run along the segment, or w has no
    // direction.
    const Point3 x = Normalized(q - p);
    const Point3 w = Normalized(CrossProd(x, Normalized(n)));
    Matrix3 m;
    m.SetRow(0, x);
    m.SetRow(1, -w);
    m.SetRow(2, Normalized(CrossProd(w, x)));
    m.SetRow(3, p);
    return m;
}

// Spread of finger k of nF (the thumb, k 0, never spreads). With two fingers the one finger beside the thumb has
// no neighbours to spread from and stays straight.
float FingerSpread(int k, int nF, int side)
{
    // This return must stay ahead of the division below, whose divisor nF - 2 is zero for two
    // fingers.
    if (k == 0 || nF <= 2)
        return 0.0f;
    // Spaces fingers 1 to nF - 1 evenly between +0.0873 and -0.0873, so the angles cancel out
    // across the hand. With nF 5 on the left, fingers 1 to 4 get 0.0873, 0.0291, -0.0291 and
    // -0.0873; the right side swaps the signs.
    float a = (static_cast<float>(k - 1) / static_cast<float>(nF - 2) - 0.5f) * -0.17453292f;
    if (side == RigSide_Right)
        a = -a;
    return a;
}

void BuildHand(RigSystem* rig, int side, INode* parentBone, INode* parentControl, INode** handBoneOut,
               INode** handControlOut, int index)
{
    const int nF = rig->GetCount(rig_fingers);
    const int nB = std::max(1, rig->GetCount(rig_finger_bones));
    const bool metacarpals = rig->GetParamBool(rig_metacarpals);
    const bool endBones = rig->GetParamBool(rig_end_bones);
    // Index 0 and index -1 both mean the unnumbered hand, and only that hand gets pickers, as the
    // panel has fixed positions for one hand per side.
    const int i = index == 0 ? -1 : index;
    const bool panel = i == -1 && GetCurrentPanel(rig) != nullptr;
    const std::wstring finger = MakeIndexedName(L"finger", i);
    const std::wstring metacarpal = MakeIndexedName(L"metacarpal", i);

    // j runs from 0 to nB, because nB segments need nB + 1 guide points.
    auto J = [&](int k, int j) { return rig->GetPointPos(finger, side, k, j); };
    const Point3 H = rig->GetPointPos(L"hand", side, i, -1);
    Point3 E;
    if (nF == 0)
        E = rig->GetPointPos(L"hand_end", side, i, -1);
    else if (nF == 1)
        E = J(0, 0);
    else {
        // The mean of the finger bases leaves out finger 0, so a thumb set off to the side does
        // not pull the hand's aim towards it.
        Point3 sum(0.0f, 0.0f, 0.0f);
        for (int k = 1; k < nF; ++k)
            sum += J(k, 0);
        E = sum / static_cast<float>(nF - 1);
    }
    // The up vector runs across the knuckles from finger 1 to the last finger. With two fingers
    // these are the same point and the difference would be zero, hence the fixed axis.
    Point3 u = nF <= 2 ? Point3(0.0f, 1.0f, 0.0f) : J(nF - 1, 0) - J(1, 0);
    if (side == RigSide_Right)
        u = -u;
    const float Lh = Length(E - H);

    INode* handBone = CreateRigBone(rig, BuildAimUpMatrix(H, E, u, 0, 2), parentBone, 10.0f, Lh, 0, L"hand", side, i,
                                    -1, 1);
    // The bone aims at E while the control takes its aim from the parent control's X axis, so
    // their frames usually differ. The digits below build bone and control from one shared frame.
    const Point3 px = parentControl ? parentControl->GetNodeTM(0).GetRow(0) : Point3(1.0f, 0.0f, 0.0f);
    INode* handControl = CreateControlNode(rig, BuildAimUpMatrix(H, H + px, u, 0, 2), parentControl, kShapeCircle,
                                           10.0f, 1, L"hand", side, i, -1, 5, Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
    SetObjectFloatParam(handControl, cs_warp_amount, -0.2f);
    if (handBone)
        AssignParentConstraint(handBone, handControl, 0);
    // Only a fingerless hand gets its own end bone; otherwise each finger chain ends in one.
    if (nF == 0 && endBones && handBone) {
        Matrix3 tm = handBone->GetNodeTM(0);
        tm.SetTrans(E);
        CreateRigBone(rig, tm, handBone, 0.25f * Lh, 0.25f * Lh, 0, L"hand_end", side, i, -1, 1);
    }
    if (panel && nF >= 1) {
        Point2 pos(side == RigSide_Right ? 83.0f : 536.0f, 274.0f);
        AddUIPanelPicker(rig, handControl, pos, Point2(50.0f, 17.0f), L"Hand");
    }

    // Panel block (only laid out when there is a finger: the column width divides by the finger count).
    const int nFc = std::min(nF, 5), nBc = std::min(nB, 3);
    const int w = 18 * nFc, h = 18 * (nBc + 1);
    const int x0 = (side == RigSide_Right ? 110 : 562) - w / 2;
    const int yg = 296 + h / 2;
    const int cw = nF > 0 ? w / nF - 3 : 0;
    const int rh = h / (nB + 1) - 3;
    const int colStep = side == RigSide_Right ? -(cw + 3) : (cw + 3);
    const int firstCol = side == RigSide_Right ? x0 + w - cw - 3 : x0;
    // Metacarpal pickers start one column in, because with several fingers the thumb in the first
    // column has no metacarpal.
    int metaCol = firstCol + colStep;

    Point3 Np;
    if (nF > 2)
        Np = Normalized(CrossProd(J(nF - 1, 0) - H, J(1, 0) - H));
    else
        Np = Normalized(CrossProd(Point3(0.0f, 1.0f, 0.0f), J(nF == 2 ? 1 : 0, 0) - H));

    INodeTab digitBones, digitControls, endList;
    float sum = 0.0f;
    int segments = 0;
    for (int k = 0; k < nF; ++k) {
        Point3 Nk;
        // The thumb bends in its own plane, found from its base, the mean of its inner joints and
        // its tip. A single segment has no inner joint, so it takes a fixed normal. The other
        // fingers use the palm normal Np.
        if (k == 0) {
            if (nB > 1) {
                Point3 A(0.0f, 0.0f, 0.0f);
                for (int j = 1; j < nB; ++j)
                    A += J(0, j);
                A = A / static_cast<float>(nB - 1);
                Nk = Normalized(CrossProd(A - J(0, 0), J(0, nB) - J(0, 0)));
            } else {
                Nk = Point3(0.0f, -1.0f, 0.0f);
            }
        } else {
            Nk = Normalized(CrossProd(J(k, 0) - H, Np));
        }
        INode* prevBone = handBone;
        INode* prevCtrl = handControl;
        if (metacarpals && (k > 0 || nF == 1)) {
            const Matrix3 tm = DigitSegmentFrame(rig->GetPointPos(metacarpal, side, k, -1), J(k, 0), Nk);
            const float len = Length(J(k, 0) - tm.GetTrans());
            INode* mb = CreateRigBone(rig, tm, handBone, 10.0f, len, 0, metacarpal, side, k, -1, 1);
            INode* mc = CreateControlNode(rig, tm, handControl, kShapeCircle, 10.0f, 1, metacarpal, side, k, -1, 5,
                                          Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
            if (mb) {
                AssignTransformConstraint(mb, mc, 0);
                digitBones.Append(1, &mb);
                prevBone = mb;
            }
            if (mc) {
                digitControls.Append(1, &mc);
                prevCtrl = mc;
            }
            if (panel) {
                Point2 pos(static_cast<float>(metaCol), 296.0f);
                AddUIPanelPicker(rig, mc, pos, Point2(static_cast<float>(cw), static_cast<float>(rh)), L"");
                metaCol += colStep;
            }
        }
        const int col = firstCol + k * colStep;
        // Fingers other than the first start one row lower, which leaves the row at 296 free for
        // their metacarpal pickers.
        int row = k == 0 ? 296 : 296 + rh + 3;
        Matrix3 last;
        for (int j = 0; j < nB; ++j) {
            const Point3 p = J(k, j), q = J(k, j + 1);
            sum += Length(q - p);
            ++segments;
            Matrix3 tm = DigitSegmentFrame(p, q, Nk);
            // Only the first segment's frame is turned. The bone and the control are both created
            // from tm afterwards, so they still coincide.
            if (j == 0 && nF > 1) {
                const float a = FingerSpread(k, nF, side);
                if (a != 0.0f)
                    tm.PreRotateX(a);
            }
            // The end bone reuses the last segment's axes, as there is no further guide to aim at.
            last = tm;
            INode* fb = CreateRigBone(rig, tm, prevBone, 10.0f, Length(q - p), 0, finger, side, k, j, 1);
            INode* fc = CreateControlNode(rig, tm, prevCtrl, kShapeCircle, 10.0f, 1, finger, side, k, j, 5,
                                          Point3(0.0f, 0.0f, 0.0f), 0, 2, 2);
            if (fb) {
                AssignTransformConstraint(fb, fc, 0);
                digitBones.Append(1, &fb);
                prevBone = fb;
            }
            if (fc) {
                digitControls.Append(1, &fc);
                prevCtrl = fc;
            }
            if (panel) {
                Point2 pos(static_cast<float>(col), static_cast<float>(row));
                AddUIPanelPicker(rig, fc, pos, Point2(static_cast<float>(cw), static_cast<float>(rh)), L"");
                row += rh + 3;
            }
        }
        if (endBones) {
            Matrix3 tm = last;
            tm.SetTrans(J(k, nB));
            const std::wstring endName = finger + L"_" + std::to_wstring(k + 1) + L"_end";
            if (INode* e = CreateRigBone(rig, tm, prevBone, 10.0f, 10.0f, 0, endName, side, -1, -1, 1))
                endList.Append(1, &e);
        }
    }

    // Sizes depend on the mean segment length of the whole hand, so the digits are created with a
    // placeholder of 10 and resized here. A mean of 4 gives bones of 1.2 and controls of 3.6.
    const float fs = segments > 0 ? 0.3f * sum / static_cast<float>(segments) : 0.0f;
    if (handBone) {
        const bool longHand = metacarpals && nF >= 1;
        SetObjectFloatParam(handBone, 0, 0.25f * Lh);
        SetObjectFloatParam(handBone, 1, 0.25f * Lh);
        if (longHand) {
            SetObjectFloatParam(handBone, 3, 0.25f * Lh);
            SetObjectFloatParam(handBone, 2, 90.0f);
        }
    }
    if (handControl)
        SetObjectFloatParam(handControl, cs_size, 1.5f * Lh);
    for (int k = 0; k < digitBones.Count(); ++k) {
        SetObjectFloatParam(digitBones[k], 0, fs);
        SetObjectFloatParam(digitBones[k], 1, fs);
    }
    for (int k = 0; k < digitControls.Count(); ++k)
        SetObjectFloatParam(digitControls[k], cs_size, 3.0f * fs);
    for (int k = 0; k < endList.Count(); ++k)
        SetBoneSize(endList[k], fs, fs, 0);
    // A group button needs at least two controls to be of use; it sits on the outer side of the
    // block, at half height.
    if (panel && digitControls.Count() > 1) {
        Point2 pos(static_cast<float>(side == RigSide_Right ? x0 - 30 : x0 + w + 12), static_cast<float>(yg));
        AddUIPanelPickerGroup(rig, digitControls, pos, GetSideColor(rig, side, 1));
    }
    if (handBoneOut)
        *handBoneOut = handBone;
    if (handControlOut)
        *handControlOut = handControl;
}

void BuildHandsType(RigSystem* rig)
{
    const int side = rig->GetParamInt(rig_side);
    // Without an arm, the main control stands in as both bone parent and control parent.
    INode* main = rig->build.mainControl;
    if (side == 0 || side == 2)
        BuildHand(rig, RigSide_Right, main, main, nullptr, nullptr, -1);
    if (side == 1 || side == 2)
        BuildHand(rig, RigSide_Left, main, main, nullptr, nullptr, -1);
}

}  // namespace Veltrik::RigBuilders
