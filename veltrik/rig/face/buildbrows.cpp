// The eyebrows and cheekbones (one ring around both eye sockets driven by four main controls) and the cheeks (a
// bone and a control per side that follow a fixed mix of the face, jaw, lip corner and cheekbone).
#include "rig/face/facekit.h"

#include "maths.h"

#include <algorithm>
#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

constexpr float kPi = 3.1415927f;

// sin(pi x p / q) in double, never below 0: at p = q it is 0 (a float pi lies past pi, its sine below 0, and a
// root of it NaN), and a quotient past the arch's ends holds at 0.
double ArchSine(int p, int q)
{
    if (q <= 0)
        return 0.0;
    constexpr double pi = 3.14159265358979323846;
    return std::max(0.0, std::sin(pi * static_cast<double>(p) / static_cast<double>(q)));
}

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

INodeTab Tab3(INode* a, INode* b, INode* c)
{
    INodeTab t;
    t.Append(1, &a);
    t.Append(1, &b);
    t.Append(1, &c);
    return t;
}

}  // namespace

void BuildEyebrows(RigSystem* rig, INode* R, INode* F, float s, INodeTab jawNodes, INodeTab mouthNodes,
                   INodeTab& cheekboneMains)
{
    cheekboneMains.SetCount(2);
    cheekboneMains[0] = cheekboneMains[1] = nullptr;
    const Point3 P = rig->GetPointPos(L"head", RigSide_Center, -1, -1) * 0.5f +
                     rig->GetPointPos(L"eyebrow", RigSide_Center, -1, -1) * 0.3f +
                     rig->GetPointPos(L"head_end", RigSide_Center, -1, -1) * 0.2f;
    RingInfo info;
    const INodeTab ring = BuildRingChain(rig, L"eyebrow", L"cheekbone", L"eyebrow_corner", R, F, P, s, false, false,
                                         true, true, rig->GetParamBool(rig_use_eyebrow_bones),
                                         rig->GetParamBool(rig_use_cheekbone_bones), &info);
    const int n = ring.Count();
    if (n == 0)
        return;
    // The ring's own run lengths (the guides' counts, cut to equal sides) index it.
    const int E = info.nA, C = info.nB;
    Matrix3 lf, rf;
    if (E % 2 == 0) {
        const int i = E / 2;
        lf = InterpolateTM(WorldTM(ring[i]), WorldTM(ring[i + 1]), 0.5f);
        // The ring closes on its centre: with no brow points between centre and corner (E = 0) the right
        // brow's pair is the centre and the last point, as the left one's is the centre and the first.
        rf = InterpolateTM(WorldTM(ring[(n - i) % n]), WorldTM(ring[n - i - 1]), 0.5f);
    } else {
        const int k = (E + 1) / 2;
        lf = WorldTM(ring[k]);
        rf = WorldTM(ring[n - k]);
    }
    INode* lBrow = CreateFaceStarControl(rig, lf, F, s, L"eyebrow_main", RigSide_Left);
    INode* rBrow = CreateFaceStarControl(rig, rf, F, s, L"eyebrow_main", RigSide_Right);
    for (int i = 1; i <= E; ++i) {
        const float w = static_cast<float>(std::sqrt(ArchSine(i, E + 1)));
        AssignParentConstraintBlend(ring[i], R, lBrow, w);
        AssignParentConstraintBlend(ring[n - i], R, rBrow, w);
        Adopt(lBrow, ring[i]);
        Adopt(rBrow, ring[n - i]);
    }
    // With no brow controls (E = 0) the arch ends on the centre: w1 is 0 and the centre follows the face root.
    const float w1 = static_cast<float>(std::sqrt(ArchSine(1, E + 1)));
    AssignMultiParentConstraint(ring[0], Tab3(R, lBrow, rBrow), {1.0f - 0.66f * w1, 0.33f * w1, 0.33f * w1});

    const int h = n / 2;
    if (C % 2 == 0) {
        const int k = C / 2;
        lf = InterpolateTM(WorldTM(ring[h - k]), WorldTM(ring[h - k - 1]), 0.5f);
        rf = InterpolateTM(WorldTM(ring[h + k]), WorldTM(ring[h + k + 1]), 0.5f);
    } else {
        const int k = (C + 1) / 2;
        lf = WorldTM(ring[h - k]);
        rf = WorldTM(ring[h + k]);
    }
    INode* lCheek = CreateFaceStarControl(rig, lf, F, s, L"cheekbone_main", RigSide_Left);
    INode* rCheek = CreateFaceStarControl(rig, rf, F, s, L"cheekbone_main", RigSide_Right);
    AssignMultiParentConstraint(lCheek, Tab3(R, At(jawNodes, 0), At(mouthNodes, 1)), {1.0f, 0.02f, 0.075f});
    AssignMultiParentConstraint(rCheek, Tab3(R, At(jawNodes, 0), At(mouthNodes, 0)), {1.0f, 0.02f, 0.075f});
    for (int j = 1; j <= C; ++j) {
        const double sn = ArchSine(j, C + 1);
        const float w = static_cast<float>(sn * sn);
        AssignParentConstraintBlend(ring[h - j], R, lCheek, w);
        AssignParentConstraintBlend(ring[h + j], R, rCheek, w);
        Adopt(lCheek, ring[h - j]);
        Adopt(rCheek, ring[h + j]);
    }
    cheekboneMains[0] = rCheek;
    cheekboneMains[1] = lCheek;

    if (!rig->build.faceUIPanel)
        return;
    for (int i = 0; i <= E; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(E + 1);
        float u, y;
        if (f <= 0.5f) {
            u = 2.0f * f;
            y = 294.0f + 92.0f * 0.2f * std::cos(2.0f * kPi * f);
        } else {
            const float a = (2.0f * f - 1.0f) * kPi / 2.0f;
            u = 1.0f + 0.75f * std::sin(a);
            y = 294.0f - 92.0f * 0.55f * (std::cos(a) - 0.635f);
        }
        Picker(rig, ring[i], 428.0f + 85.0f * u, y, 12.0f, 12.0f);
        if (i > 0)
            Picker(rig, ring[n - i], 428.0f - 85.0f * u, y, 12.0f, 12.0f);
    }
    Picker(rig, rBrow, 334.0f, 256.0f, 30.0f, 12.0f);
    Picker(rig, lBrow, 505.0f, 256.0f, 30.0f, 12.0f);
    for (int j = 1; j <= C; ++j) {
        const float f = static_cast<float>(j) / static_cast<float>(C + 1);
        float u, y;
        if (f <= 0.5f) {
            u = 2.0f * f;
            y = 294.0f - 105.0f * 0.1f * (std::cos(2.0f * kPi * f) - 8.0f);
        } else {
            const float a = (2.0f * f - 1.0f) * kPi / 2.0f;
            u = 1.0f + 0.75f * std::sin(a);
            y = 294.0f + 105.0f * 0.55f * (std::cos(a) + 0.635f);
        }
        Picker(rig, ring[h - j], 428.0f + 85.0f * u, y, 12.0f, 12.0f);
        Picker(rig, ring[h + j], 428.0f - 85.0f * u, y, 12.0f, 12.0f);
    }
    Picker(rig, rCheek, 334.0f, 406.0f, 30.0f, 12.0f);
    Picker(rig, lCheek, 505.0f, 406.0f, 30.0f, 12.0f);
}

void BuildCheeks(RigSystem* rig, INode* R, INode* F, float s, INodeTab jawNodes, INodeTab cheekboneMains,
                 INodeTab mouthNodes)
{
    // Each point scaled by 0.33 before they are added (so the weights sum to 0.99).
    const Point3 P = rig->GetPointPos(L"head", RigSide_Center, -1, -1) * 0.33f +
                     rig->GetPointPos(L"chin", RigSide_Center, -1, -1) * 0.33f +
                     rig->GetPointPos(L"head_end", RigSide_Center, -1, -1) * 0.33f;
    Matrix3 frames[2];
    INode* bones[2] = {};
    INode* controls[2] = {};
    for (int side : {RigSide_Right, RigSide_Left}) {
        const Point3 K = rig->GetPointPos(L"cheek", side, -1, -1);
        frames[side] = BuildAimUpMatrix(K, K * 2.0f - P, Point3(0.0f, 0.0f, 1.0f), 0, 2);
        bones[side] = CreateRigBone(rig, frames[side], R, 0.4f * s, 0.4f * s, 0, L"cheek", side, -1, -1, 1);
    }
    for (int side : {RigSide_Right, RigSide_Left}) {
        Matrix3 c = frames[side];
        c.PreRotateZ(kPi / 2.0f);
        controls[side] = CreateFaceStarControl(rig, c, F, s, L"cheek", side);
    }
    for (int side : {RigSide_Right, RigSide_Left})
        AssignParentConstraint(bones[side], controls[side], 0);
    if (At(mouthNodes, 0) && At(mouthNodes, 1)) {
        for (int side : {RigSide_Right, RigSide_Left}) {
            INodeTab t;
            INode* targets[5] = {R, At(jawNodes, 1), At(jawNodes, 0), At(mouthNodes, side), At(cheekboneMains, side)};
            for (INode* n : targets)
                t.Append(1, &n);
            AssignMultiParentConstraint(controls[side], t, {0.33f, 0.13f, 0.13f, 0.16f, 0.25f});
        }
    }
    if (rig->build.faceUIPanel) {
        Picker(rig, controls[RigSide_Right], 292.0f, 437.0f, 16.0f, 16.0f);
        Picker(rig, controls[RigSide_Left], 560.0f, 437.0f, 16.0f, 16.0f);
    }
}

}  // namespace Veltrik::RigBuilders
