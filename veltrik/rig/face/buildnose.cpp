// The nose (a nose main control and a chain from wing over tip to wing, blended by cosine weights) and the
// nasolabial folds and chin (one ring driven by two corner helpers and a chin helper, with eased weights).
#include "rig/face/facekit.h"

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Builds the nose and then the ring of nasolabial folds and chin, mostly by blending each control
// between two targets. BuildNose hangs its chain on a nose main control and pulls the wings
// slightly towards the mouth corners. BuildNasolabial ties its ring to two corner helpers and a
// chin helper, which follow the jaw and mouth. It takes the nose table that BuildNose fills, and
// both take the jaw and mouth tables, so those parts have to be built first. Both add picker
// buttons only when the face panel is wanted.
constexpr float kPi = 3.1415927f;

void Picker(RigSystem* rig, INode* node, float x, float y)
{
    Point2 at(x, y);
    AddUIPanelPicker(rig, node, at, Point2(12.0f, 12.0f), L"");
}

// 0 at i = 0, 0.25 halfway, 1 at i = m.
float Ease(int i, int m)
{
    // Squaring the cosine ramp keeps the weight low for longer at the start: i = 1 of m = 4 gives
    // about 0.02. The value m must not be 0, which callers ensure by passing a run length plus
    // one.
    const float v = (1.0f - std::cos(kPi * static_cast<float>(i) / static_cast<float>(m))) / 2.0f;
    return v * v;
}

}  // namespace

void BuildNose(RigSystem* rig, INode* R, INode* F, float s, INodeTab jawNodes, INodeTab mouthNodes,
               INodeTab& noseNodes)
{
    noseNodes.SetCount(3);
    noseNodes[0] = noseNodes[1] = noseNodes[2] = nullptr;
    const Point3 head = rig->GetPointPos(L"head", RigSide_Center, -1, -1);
    const int count = rig->GetCount(rig_nose_controls);
    // Index count - 1 is the outermost nose point on a side, which is taken as the wing.
    const Point3 nR = rig->GetPointPos(L"nose", RigSide_Right, count - 1, -1);
    const Point3 nL = rig->GetPointPos(L"nose", RigSide_Left, count - 1, -1);
    const Point3 cheekbone = rig->GetPointPos(L"cheekbone", RigSide_Center, -1, -1);
    const Point3 tip = rig->GetPointPos(L"nose", RigSide_Center, -1, -1);
    // The pivot is halfway between the cheekbone point and the middle of the two wings. The
    // distance from there to the tip then scales the control's shape offset.
    const Point3 b = (cheekbone + (nR + nL) * 0.5f) * 0.5f;
    const float L = Length(tip - b);

    INode* main = CreateFaceControl(rig, TransMatrix(b), F, kShapeNose, s, L"nose_main", RigSide_Center,
                                    Point3(0.0f, -L, 0.33f * L));
    AssignParentConstraintBlend(main, R, At(jawNodes, 1), 0.4f);
    const INodeTab chain = BuildNoseChain(rig, L"nose", R, main, head, s, rig->GetParamBool(rig_use_nose_bones));
    const int n = chain.Count();
    if (n == 0)
        return;
    // The tip is the middle entry, with the right wing at 0 and the left wing at n - 1. Seven
    // entries put the tip at index 3.
    const int c = (n - 1) / 2;
    for (int i = 1; i < c; ++i) {
        // This is the tip's weight, falling from the tip to the wing. With c = 3 it is 0.75 next
        // to the tip and 0.25 next to the wing.
        const float w = 1.0f - (1.0f - std::cos(static_cast<float>(i) * kPi / static_cast<float>(c))) * 0.5f;
        AssignParentConstraintBlend(chain[c - i], chain[0], chain[c], w);
        AssignParentConstraintBlend(chain[c + i], chain[n - 1], chain[c], w);
    }
    // A chain of the tip alone has no wings: the tip only follows the nose main.
    if (c > 0) {
        AssignParentConstraintBlend(chain[0], main, At(mouthNodes, 0), 0.08f);
        AssignParentConstraintBlend(chain[n - 1], main, At(mouthNodes, 1), 0.08f);
    }
    AssignParentConstraint(chain[c], main, 0);
    // The order is tip, right wing, left wing; BuildNasolabial takes entry 0 as the tip.
    noseNodes[0] = chain[c];
    noseNodes[1] = chain[0];
    noseNodes[2] = chain[n - 1];

    if (!rig->build.faceUIPanel)
        return;
    for (int j = 0; j <= c; ++j) {
        // A chain of the tip alone has c = 0, so t is set directly to avoid dividing by zero.
        const float t = c > 0 ? static_cast<float>(j) / static_cast<float>(c) : 0.0f;
        // The row drops with the square of the distance from the tip, from 421 at the tip to
        // 432.55 at the wings.
        const float y = 421.0f + 0.33f * 35.0f * t * t;
        Picker(rig, chain[c - j], 428.0f - 35.0f * t, y);
        if (j > 0)
            Picker(rig, chain[c + j], 428.0f + 35.0f * t, y);
    }
}

// The ring runs from the upper centre at 0 over the left corner at K + 1 and the chin at K + Q + 2
// to the right corner at n - K - 1. The upper centre is made as a helper, so it gets no picker
// below.
void BuildNasolabial(RigSystem* rig, INode* R, INode* F, float s, INodeTab jawNodes, INodeTab mouthNodes,
                     INodeTab noseNodes)
{
    const Point3 H = rig->GetPointPos(L"head", RigSide_Center, -1, -1);
    RingInfo info;
    const INodeTab ring = BuildRingChain(rig, L"nasolabial", L"chin", L"nasolabial_corner", R, F, H, s, false, true,
                                         false, false, rig->GetParamBool(rig_use_nasolabial_bones),
                                         rig->GetParamBool(rig_use_chin_bones), &info);
    const int n = ring.Count();
    if (n == 0)
        return;
    const int K = info.nA, Q = info.nB;
    const int chinIdx = K + Q + 2;
    const float hs = 0.5f * s;
    INode* lHelper = CreateHelperNode(rig, WorldTM(ring[K + 1]), F, hs, L"nasolabial_corner", RigSide_Left, -1, -1, 1);
    INode* rHelper =
        CreateHelperNode(rig, WorldTM(ring[n - K - 1]), F, hs, L"nasolabial_corner", RigSide_Right, -1, -1, 1);
    INode* chin = CreateHelperNode(rig, WorldTM(ring[chinIdx]), F, hs, L"chin", RigSide_Center, -1, -1, 1);
    // The loop includes the corners, where the eased weight reaches 1 and the control follows its
    // corner helper fully. Nearer the upper centre the face root holds more. With K = 3, the entry
    // at i = 2 takes 0.25 from the corner.
    for (int i = 1; i <= K + 1; ++i) {
        AssignParentConstraintBlend(ring[i], R, lHelper, Ease(i, K + 1));
        AssignParentConstraintBlend(ring[n - i], R, rHelper, Ease(i, K + 1));
    }
    // Stops at Q because the corners were constrained in the loop before.
    for (int j = 1; j <= Q; ++j) {
        AssignParentConstraintBlend(ring[chinIdx - j], chin, lHelper, Ease(j, Q + 1));
        AssignParentConstraintBlend(ring[chinIdx + j], chin, rHelper, Ease(j, Q + 1));
    }
    AssignParentConstraint(ring[chinIdx], chin, 0);
    AssignParentConstraintBlend(ring[0], R, At(noseNodes, 0), 0.33f);
    // Weight 1 on the second target makes the chin helper follow the jaw control alone.
    AssignParentConstraintBlend(chin, At(jawNodes, 1), At(jawNodes, 0), 1.0f);
    for (int side : {RigSide_Left, RigSide_Right}) {
        INodeTab t;
        // The order must match the weights below: upper jaw 0.05, jaw 0.05, mouth corner 0.9.
        INode* targets[3] = {At(jawNodes, 1), At(jawNodes, 0), At(mouthNodes, side)};
        for (INode* x : targets)
            t.Append(1, &x);
        AssignMultiParentConstraint(side == RigSide_Left ? lHelper : rHelper, t, {0.05f, 0.05f, 0.9f});
    }

    if (!rig->build.faceUIPanel)
        return;
    for (int i = 1; i <= K + 1; ++i) {
        const float a = (1.0f - static_cast<float>(i) / static_cast<float>(K + 1)) * 0.75f * kPi / 2.0f;
        // Subtracting the cosine of the starting angle, 67.5 degrees, makes the fold begin on the
        // centre line. At the corner the angle is 0, giving x of about 99 and y of 496.
        const float x = 160.0f * (std::cos(a) - std::cos(3.0f * kPi / 8.0f));
        const float y = 496.0f - 0.85f * 130.0f * std::sin(a);
        Picker(rig, ring[i], 428.0f + x, y);
        Picker(rig, ring[n - i], 428.0f - x, y);
    }
    for (int j = 0; j <= Q; ++j) {
        // The angle is 0 at the chin, which puts it at y = 567.25, and grows towards the corner,
        // where the curve would end near the fold's own end point.
        const float b = (static_cast<float>(j) / static_cast<float>(Q + 1)) * kPi / 2.0f;
        const float x = 100.0f * std::sin(b);
        const float y = 496.0f + 0.95f * 75.0f * std::cos(b);
        Picker(rig, ring[chinIdx - j], 428.0f + x, y);
        if (j > 0)
            Picker(rig, ring[chinIdx + j], 428.0f - x, y);
    }
}

}  // namespace Veltrik::RigBuilders
