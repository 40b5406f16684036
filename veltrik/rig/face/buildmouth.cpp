// The mouth: a mouth control carrying a helper copy of the jaw's motion, two slide helpers that pull the corners in
// as the jaw opens, four main lip controls, the lip ring blended between them along a power curve, and the corner
// helpers that other face parts follow.
#include "rig/face/facekit.h"

#include "controllers/floatconnection.h"

#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Builds the mouth part of the face rig and hands four nodes on to later builders. Motion runs
// from the jaw into helpers under the mouth control, from those into the four main lip controls,
// and from the mains into the ring around the lips. BuildMouth works in that order because each
// constraint needs its targets to exist already. Picker buttons come last and depend on the
// finished ring. The small functions above it add a button, link a child when both nodes exist,
// and drive a slide helper from the jaw's rotation.
void Picker(RigSystem* rig, INode* node, float x, float y, float w, float h)
{
    Point2 at(x, y);
    AddUIPanelPicker(rig, node, at, Point2(w, h), L"");
}

void Adopt(INode* parent, INode* child)
{
    if (parent && child)
        LinkChild(parent, child, 1);
}

// The slide of a helper along its X: 0 at a closed jaw, out at 45 degrees and beyond.
void WireSlide(INode* helper, INode* jaw, float out)
{
    // The static controllers go on before any early return, so a helper without a jaw still has
    // them and simply does not slide. The position controller is fetched afterwards, so it is the
    // newly assigned one.
    AssignStaticPRS(helper, 0);
    AssignStaticPositionXYZ(helper, -1);
    Control* jawTM = jaw ? jaw->GetTMController() : nullptr;
    Control* jawRot = jawTM ? jawTM->GetRotationController() : nullptr;
    Control* tm = helper ? helper->GetTMController() : nullptr;
    Control* pos = tm ? tm->GetPositionController() : nullptr;
    if (!jawRot || !pos || pos->NumSubs() == 0)
        return;
    FloatConnection* fc = CreateFloatConnection(jawRot, 0, 0);
    SetFloatConnectionRange(fc, 0.0f, 0.7853982f, 0.0f, out, 1);
    // A connection that was not accepted has no owner, so it is deleted here.
    if (!pos->AssignController(fc, 0))
        fc->DeleteThis();
}

}  // namespace

// The result table is cleared first, so an early return still hands on four null entries. The ring
// has the top centre at index 0, then runs down the left side to the bottom centre and back up the
// right.
void BuildMouth(RigSystem* rig, INode* R, INode* F, float s, INodeTab jawNodes, INodeTab& mouthNodes)
{
    mouthNodes.SetCount(4);
    for (int i = 0; i < 4; ++i)
        mouthNodes[i] = nullptr;
    const Matrix3 faceTM = WorldTM(R);
    const Point3 head = rig->GetPointPos(L"head", RigSide_Center, -1, -1);
    const Point3 lb = rig->GetPointPos(L"lip_bottom", RigSide_Center, -1, -1);
    const Point3 lt = rig->GetPointPos(L"lip_top", RigSide_Center, -1, -1);
    const bool bones = rig->GetParamBool(rig_use_lips_bones);
    const Point3 m = (lb + lt) * 0.5f;
    const Point3 q1 = head * 0.4f + m * 0.6f;
    // The mouth control's pivot lies a fifth of the way from the lips to the head point, at lip
    // height. With the head 10 units behind the lips, it sits 2 units behind them, so d is 2 and
    // the shape offset is (0, -2.5, 1.9).
    const Point3 q2 = Point3(head.x, head.y, m.z) * 0.2f + m * 0.8f;
    const float d = Length(m - q2);

    INode* mouth = CreateFaceControl(rig, TransMatrix(q2), F, kShapeLips, s, L"mouth", RigSide_Center,
                                     Point3(0.0f, -1.25f * d, 0.95f * d));
    INode* jaw = At(jawNodes, 0);
    INode* upperJaw = At(jawNodes, 1);
    const Matrix3 jawTM = WorldTM(jaw);
    const float hs = 0.5f * s;
    INode* headHelper = CreateHelperNode(rig, faceTM, mouth, hs, L"mouth_head", RigSide_Center, -1, -1, 1);
    INode* upperHelper = CreateHelperNode(rig, jawTM, headHelper, hs, L"mouth_upper_jaw", RigSide_Center, -1, -1, 1);
    INode* jawHelper = CreateHelperNode(rig, jawTM, headHelper, hs, L"mouth_jaw", RigSide_Center, -1, -1, 1);
    // Both slides hang under the jaw helper, so they carry the jaw's motion and add their own
    // sideways shift to it.
    INode* rSlide = CreateHelperNode(rig, jawTM, jawHelper, hs, L"mouth_jaw", RigSide_Right, -1, -1, 1);
    INode* lSlide = CreateHelperNode(rig, jawTM, jawHelper, hs, L"mouth_jaw", RigSide_Left, -1, -1, 1);
    AssignTransformConstraint(upperHelper, upperJaw, 1);
    AssignTransformConstraint(jawHelper, jaw, 1);

    RingInfo info;
    const INodeTab ring = BuildRingChain(rig, L"lip_top", L"lip_bottom", L"lip_corner", R, mouth, q1, s, true, false,
                                         false, false, bones, bones, &info);
    const int N = ring.Count();
    if (N == 0)
        return;
    const int nA = info.nA, nB = info.nB;
    // With nA = 2 and nB = 3 the ring has 14 entries: top 0, left corner 3, bottom 7, right corner
    // 11. Mirrored partners are ring[i] and ring[N - i] on the upper lip, and bottomIdx - i and
    // bottomIdx + i on the lower.
    const int top = 0, lc = nA + 1, bottomIdx = nA + nB + 2, rc = nA + 2 * nB + 3;
    const Matrix3 lcTM = WorldTM(ring[lc]), rcTM = WorldTM(ring[rc]);
    const Matrix3 topTM = WorldTM(ring[top]), bottomTM = WorldTM(ring[bottomIdx]);
    INode* lMain = CreateFaceStarControl(rig, lcTM, mouth, s, L"lip_corner_main", RigSide_Left);
    INode* rMain = CreateFaceStarControl(rig, rcTM, mouth, s, L"lip_corner_main", RigSide_Right);
    INode* topMain = CreateFaceStarControl(rig, topTM, mouth, s, L"lip_top_main", RigSide_Center);
    INode* bottomMain = CreateFaceStarControl(rig, bottomTM, mouth, s, L"lip_bottom_main", RigSide_Center);
    const float W = Length(lcTM.GetTrans() - rcTM.GetTrans());

    // The two slides get opposite signs so that both corners move inwards. For a mouth 10 wide,
    // each travels 3.3 at full opening.
    WireSlide(rSlide, jaw, 0.33f * W);
    WireSlide(lSlide, jaw, -0.33f * W);

    // The last number is the weight of the second target. The top lip takes a tenth of the jaw's
    // motion, the bottom lip all of it, and the corners a little over half through their slides.
    AssignParentConstraintBlend(topMain, upperHelper, jawHelper, 0.1f);
    AssignParentConstraintBlend(bottomMain, upperHelper, jawHelper, 1.0f);
    AssignParentConstraintBlend(lMain, upperHelper, lSlide, 0.55f);
    AssignParentConstraintBlend(rMain, upperHelper, rSlide, 0.55f);

    // Ring controls between a centre and a corner: the centre main's weight falls off as a power curve.
    const int kA = nA + 1, kB = nB + 1;
    // One loop serves both lips, whose runs may differ in length, so it goes to the longer one and
    // each block checks its own limit.
    for (int i = 1; i < std::max(kA, kB); ++i) {
        if (i < kA) {
            // With kA = 4 the weights are about 0.98, 0.86 and 0.55, so the centre main dominates
            // most of the lip and gives way quickly near the corner.
            const float w = 1.0f - std::pow(static_cast<float>(i) / static_cast<float>(kA), 2.8f);
            AssignParentConstraintBlend(ring[i], lMain, topMain, w);
            AssignParentConstraintBlend(ring[N - i], rMain, topMain, w);
        }
        if (i < kB) {
            const float w = 1.0f - std::pow(static_cast<float>(i) / static_cast<float>(kB), 2.8f);
            AssignParentConstraintBlend(ring[bottomIdx - i], lMain, bottomMain, w);
            AssignParentConstraintBlend(ring[bottomIdx + i], rMain, bottomMain, w);
        }
        if (i < kA) {
            Adopt(topMain, ring[i]);
            Adopt(topMain, ring[N - i]);
        }
        if (i < kB) {
            Adopt(bottomMain, ring[bottomIdx - i]);
            Adopt(bottomMain, ring[bottomIdx + i]);
        }
    }
    // Weight 0 on the second target leaves the two centres and two corners entirely with their own
    // main control.
    AssignParentConstraintBlend(ring[top], topMain, rMain, 0.0f);
    AssignParentConstraintBlend(ring[lc], lMain, topMain, 0.0f);
    AssignParentConstraintBlend(ring[bottomIdx], bottomMain, rMain, 0.0f);
    AssignParentConstraintBlend(ring[rc], rMain, topMain, 0.0f);
    Adopt(topMain, ring[top]);
    Adopt(lMain, ring[lc]);
    Adopt(bottomMain, ring[bottomIdx]);
    Adopt(rMain, ring[rc]);

    INode* lHelper = CreateHelperNode(rig, lcTM, mouth, hs, L"lip_corner_main", RigSide_Left, -1, -1, 1);
    INode* rHelper = CreateHelperNode(rig, rcTM, mouth, hs, L"lip_corner_main", RigSide_Right, -1, -1, 1);
    AssignStaticPRS(lHelper, 0);
    AssignStaticPRS(rHelper, 0);
    // Only the position follows the corner main; the helper does not take over the main's
    // rotation.
    AssignPositionConstraint(lHelper, lMain, -1);
    AssignPositionConstraint(rHelper, rMain, -1);
    // BuildNose reads entries 0 and 1 as right and left, and BuildNasolabial indexes this table
    // with the side value itself, so the order must not change.
    mouthNodes[0] = rHelper;
    mouthNodes[1] = lHelper;
    mouthNodes[2] = topMain;
    mouthNodes[3] = bottomMain;

    if (!rig->build.faceUIPanel)
        return;
    constexpr float kPi = 3.1415927f;
    // The loop includes j = kA, which is the left corner, while N - kA is the right one. The top
    // centre has no partner, because ring[N] would be past the end.
    for (int j = 0; j <= kA; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(kA);
        // The sine passes its peak before the centre, which gives the upper lip a dip in the
        // middle: y is about 484 at the centre, 480 at its highest and 500 at the corner.
        const float y = 500.0f - 19.8f * std::sin(0.7f * kPi * (1.0f - t));
        Picker(rig, ring[j], 428.0f + 60.0f * t, y, 12.0f, 12.0f);
        if (j > 0)
            Picker(rig, ring[N - j], 428.0f - 60.0f * t, y, 12.0f, 12.0f);
    }
    // Stops short of kB because the upper row has already placed both corners.
    for (int j = 0; j < kB; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(kB);
        const float y = 500.0f + 19.8f * std::sin(0.5f * kPi * (1.0f - t));
        Picker(rig, ring[bottomIdx - j], 428.0f + 60.0f * t, y, 12.0f, 12.0f);
        if (j > 0)
            Picker(rig, ring[bottomIdx + j], 428.0f - 60.0f * t, y, 12.0f, 12.0f);
    }
    // Positions are top left corners, so a button 30 wide starts 9 further left than one 12 wide
    // to share its centre: 428 - (30 - 12) / 2 = 419.
    Picker(rig, topMain, 419.0f, 463.0f, 30.0f, 12.0f);
    Picker(rig, bottomMain, 419.0f, 537.0f, 30.0f, 12.0f);
    Picker(rig, rMain, 352.0f, 491.0f, 12.0f, 30.0f);
    Picker(rig, lMain, 504.0f, 491.0f, 12.0f, 30.0f);
}

}  // namespace Veltrik::RigBuilders
