// The face guide layout: eyes and eyelids, eyebrows and cheekbones, cheeks, nose, nasolabial folds and chin, lips,
// jaw and tongue. Each part is a chain laid on a fixed curve in the face frame; a part keeps its edited points
// while its controls count is unchanged.
#include "rig/rigsystem.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr float kPi = 3.1415927f;

// Points are row vectors here, so the scale takes effect after f and X is flipped in the space f
// maps into. One curve written for the right side, at negative X, therefore serves both sides.
Matrix3 Mirror(const Matrix3& f) { return f * ScaleMatrix(Point3(-1.0f, 1.0f, 1.0f)); }

struct Chains {
    // Holds -1 until the centre point is added. CurvePart and LayoutNose then push this index as
    // the first entry of both side lists, so the first pair finds its parent through back() like
    // every later pair.
    int center = -1;
    std::vector<int> r, l;  // per side in index order; the centre point stands in both
    // The entry before the corner. With three controls a side holds five entries and this returns
    // the one at position 3. With no controls it holds only centre and corner, so the centre is
    // returned.
    int LastNumbered(bool right) const
    {
        const std::vector<int>& c = right ? r : l;
        return c.size() >= 2 ? c[c.size() - 2] : center;
    }
    // Needs a filled side list, since back() on an empty vector is undefined. CurvePart always
    // leaves at least a centre and a corner.
    int Corner(bool right) const { return right ? r.back() : l.back(); }
};

// A curve part: a centre point, numbered pairs and a corner pair, each hanging from the one before.
Chains CurvePart(RigSystem& rig, int kind, int controls, bool keep, const std::function<Point3(float)>& pos,
                 const std::wstring& centerName, DWORD centerFlags, int centerParent, const std::wstring& midBase,
                 const std::wstring& cornerName, const Matrix3& R, const Matrix3& L)
{
    Chains ch;
    // One centre and one corner are added to the numbered pairs, and a negative count is treated
    // as zero. The result is at least 2, which keeps the division by c - 1 below valid.
    const int c = std::max(controls, 0) + 2;
    for (int i = 0; i < c; ++i) {
        // Runs from 0 at the centre to 1 at the corner. Three controls give t = 0, 0.25, 0.5, 0.75
        // and 1, so changing the count moves every numbered point along the curve.
        const float t = static_cast<float>(i) / static_cast<float>(c - 1);
        Point3 p = pos(t);
        if (i == 0) {
            rig.AddCenterPoint(kind, centerName, -1, p, centerParent, R, keep, &ch.center, centerFlags, 0.0f);
            ch.r.push_back(ch.center);
            ch.l.push_back(ch.center);
            continue;
        }
        const bool corner = i == c - 1;
        int r = -1, l = -1;
        // Numbered pairs count from 0, one behind the loop index, and the corner passes -1 in
        // place of a number. The parents are the last entries pushed, so the push below must come
        // after this call.
        rig.AddSidedPoint(kind, corner ? cornerName : midBase, corner ? -1 : i - 1, p, RigSide_Both, ch.r.back(),
                          ch.l.back(), R, L, keep, &r, &l, RP_CURVE, 0.0f);
        ch.r.push_back(r);
        ch.l.push_back(l);
    }
    return ch;
}

void Bones(RigSystem& rig, int kind, const std::wstring& name, const Chains& ch, int segments, const Matrix3& R,
           const Matrix3& L)
{
    // The point count comes from the right list. Both lists grow together, so it holds for the
    // left one too, and it includes the shared centre and the corner.
    rig.AddChainBonePoints(kind, name, static_cast<int>(ch.r.size()), segments, RigSide_Both, ch.r, ch.l, R, L, L"");
}

// Two curves that end at the same place on each side: b's corner follows a's corner, and each corner aims at the
// other curve's last numbered point.
void JoinCurves(RigSystem& rig, const Chains& a, const Chains& b)
{
    // Both curves must be fully built first, because their stored indices are read here. If a
    // curve has no numbered pairs, the other curve's corner aims at its centre point.
    for (bool right : {true, false}) {
        rig.SetPointReference(b.Corner(right), a.Corner(right));
        rig.SetPointChild(b.Corner(right), a.LastNumbered(right));
        rig.SetPointChild(a.Corner(right), b.LastNumbered(right));
    }
}

}  // namespace

void RigSystem::LayoutFaceRig()
{
    const Matrix3 id(1);
    Point3 hp(0.0f, 0.0f, 0.45f), ep(0.0f, 0.0f, 1.0f);
    int head = -1, headEnd = -1;
    // The head point must exist before the rest, since its index becomes the parent of head_end
    // and of the face parts. No controls count governs these two points, so keep is simply true.
    AddCenterPoint(RigComp_Head, L"head", -1, hp, -1, id, true, &head, 0, 0.0f);
    AddCenterPoint(RigComp_Head, L"head_end", -1, ep, head, id, true, &headEnd, 0, 0.0f);
    LayoutFace(head, id);
}

void RigSystem::LayoutFace(int P, const Matrix3& F)
{
    const Matrix3 L = Mirror(F);
    // With the morpher option on, only the eye pair is laid out. Eyelids, jaw, tongue and the
    // remaining parts get no guide points from this call.
    if (GetParamBool(rig_morpher_based)) {
        LayoutEyes(P, F, L, false);
        return;
    }
    LayoutEyes(P, F, L, true);
    LayoutBrows(P, F, L);
    LayoutCheeks(P, F, L);
    LayoutNose(P, F, L);
    LayoutNasolabial(P, F, L);
    LayoutLips(P, F, L);
    LayoutJaw(P, F);
    LayoutTongue(P, F);
}

// The eye pair, then (when asked) the eyelids: pairs at every step, the lower lid meeting the upper one at both
// corners.
void RigSystem::LayoutEyes(int P, const Matrix3& F, const Matrix3& L, bool withEyelids)
{
    int er = -1, el = -1;
    // The eye pair does not depend on the eyelid count, so it passes true for keep, whereas the
    // lid points use the Unchanged result.
    AddSidedPoint(RigComp_Eyes, L"eye", -1, Point3(-0.12f, -0.29f, 0.63f), RigSide_Both, P, P, F, L, true, &er, &el,
                  RP_GREY, 0.0f);
    if (!withEyelids)
        return;
    const int c = std::max(GetCountAtMost(rig_eyelids_controls), 0) + 2;
    const bool keep = Unchanged(rig_eyelids_controls);
    std::vector<int> ur, ul, lr, ll;
    for (int i = 0; i < c; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(c - 1);
        // The lid opening is zero at both ends and widest halfway, which makes the lids meet at
        // the corners. At t = 0.5, s is 0.33 and the lids sit at z = 0.63 plus and minus 0.0264.
        const float s = 0.33f * std::sin(kPi * t);
        // Goes from -0.06 at t = 0, the corner nearer the midline, to -0.18 at t = 1, centred on
        // the eye's own X of -0.12.
        const float x = -0.12f - 0.08f * 1.5f * (t - 0.5f);
        const float y = -0.29f - 0.08f * (0.5f + s);
        const bool last = i == c - 1;
        int r = -1, l = -1;
        // The first upper pair hangs from the eyes and each later one from the pair before it on
        // the same lid. Both end pairs pass -1 as their number, and those between count from 0.
        AddSidedPoint(RigComp_Eyelids, i == 0 ? L"eyelid" : last ? L"eyelid_corner" : L"eyelid_top",
                      i == 0 || last ? -1 : i - 1, Point3(x, y, 0.63f + 0.08f * s), RigSide_Both,
                      i == 0 ? er : ur.back(), i == 0 ? el : ul.back(), F, L, keep, &r, &l,
                      i == 0 ? RP_GREY : RP_CURVE, 0.0f);
        ur.push_back(r);
        ul.push_back(l);
        int br = -1, bl = -1;
        // The lower lid starts from the upper lid's first pair, not from the eye, so r and l must
        // already be set. After that it forms a chain of its own.
        AddSidedPoint(RigComp_Eyelids, last ? L"eyelid_bottom_corner" : L"eyelid_bottom",
                      i == 0 || last ? -1 : i - 1, Point3(x, y, 0.63f - 0.08f * s), RigSide_Both,
                      i == 0 ? r : lr.back(), i == 0 ? l : ll.back(), F, L, keep, &br, &bl,
                      i == 0 ? 0 : RP_CURVE, 0.0f);
        lr.push_back(br);
        ll.push_back(bl);
        // At both ends the two lids have points at the same place, so the lower point is made to
        // refer to the upper one. Points in between stay independent.
        if (i == 0 || last) {
            SetPointReference(br, r);
            SetPointReference(bl, l);
        }
    }
    if (GetParamBool(rig_use_eyelid_bones)) {
        // One more than the bones setting, so a setting of 0 still passes 1 segment and a setting
        // of 2 passes 3.
        const int seg = std::max(GetCountAtMost(rig_eyelids_bones), 0) + 1;
        AddChainBonePoints(RigComp_Eyelids, L"eyelid_top_bone", c, seg, RigSide_Both, ur, ul, F, L, L"");
        AddChainBonePoints(RigComp_Eyelids, L"eyelid_bottom_bone", c, seg, RigSide_Both, lr, ll, F, L, L"");
    }
}

// Eyebrows and cheekbones: one closed loop over the eye.
void RigSystem::LayoutBrows(int P, const Matrix3& F, const Matrix3& L)
{
    // Both curves are written in a unit layout and share this scale and offset. Changing it for
    // only one of them would pull their common corners apart.
    const auto place = [](float X, float Y, float Z) {
        return Point3(0.135f * X, 0.135f * Y - 0.41f, 0.135f * Z + 0.68f);
    };
    const Chains brow = CurvePart(
        *this, RigComp_Eyebrows, GetCountAtMost(rig_eyebrows_controls), Unchanged(rig_eyebrows_controls),
        [&](float t) {
            // The curve is made of two halves that must agree at t = 0.5. This half ends at (-1,
            // -0.06, 0.2), and the other starts there to within 0.001, so an edit to one half
            // needs a matching edit to the other.
            if (t <= 0.5f) {
                const float a = 2.0f * t;
                return place(-a, 0.06f * std::cos(a * kPi), -0.2f * std::cos(a * kPi));
            }
            const float a = 2.0f * t - 1.0f;
            return place(-0.75f * std::sin(a * kPi / 2.0f) - 1.0f,
                         0.5f * (std::sin((2.0f * a - 1.0f) * kPi / 2.0f) + 0.88f),
                         0.55f * (std::cos(a * kPi / 2.0f) - 0.635f));
        },
        L"eyebrow", RP_CURVE_CENTER | RP_GREY, P, L"eyebrow", L"eyebrow_corner", F, L);
    if (GetParamBool(rig_use_eyebrow_bones))
        Bones(*this, RigComp_Eyebrows, L"eyebrow_bone", brow,
              std::max(GetCountAtMost(rig_eyebrows_bones), 0) + 1, F, L);
    const Chains cheek = CurvePart(
        *this, RigComp_Cheekbones, GetCountAtMost(rig_cheekbone_controls), Unchanged(rig_cheekbone_controls),
        [&](float t) {
            // The same split as the eyebrow: this half ends near (-1, 0.24, -0.9), where the next
            // one begins. The cubed term flattens the Y profile around that joint.
            if (t <= 0.5f) {
                const float a = 2.0f * t;
                const float d = a - 1.0f;
                return place(-a, 0.17f * (std::cos(d * d * d * kPi) + 0.4f), 0.1f * (std::cos(a * kPi) - 8.0f));
            }
            const float a = 2.0f * t - 1.0f;
            return place(-0.75f * std::sin(a * kPi / 2.0f) - 1.0f,
                         0.35f * (std::sin((2.0f * a - 1.0f) * kPi / 2.0f) + 1.685f),
                         -0.55f * (std::cos(a * kPi / 2.0f) + 0.635f));
        },
        L"cheekbone", RP_NO_LINK | RP_CURVE_CENTER | RP_GREY, brow.center, L"cheekbone", L"cheekbone_corner", F,
        L);
    // At t = 1 both formulas give about (-1.75, 0.94, -0.35) before place, so the corners
    // coincide. The cheekbone centre already hangs from the eyebrow centre, which makes the loop
    // depend on the eyebrow being built first.
    JoinCurves(*this, brow, cheek);
    if (GetParamBool(rig_use_cheekbone_bones))
        Bones(*this, RigComp_Cheekbones, L"cheekbone_bone", cheek,
              std::max(GetCountAtMost(rig_cheekbone_bones), 0) + 1, F, L);
}

void RigSystem::LayoutCheeks(int P, const Matrix3& F, const Matrix3& L)
{
    int r = -1, l = -1;
    AddSidedPoint(RigComp_Cheekbones, L"cheek", -1, Point3(-0.199f, -0.303f, 0.472f), RigSide_Both, P, P, F, L, true,
                  &r, &l, RP_GREY, 0.0f);
}

// The nose: a count part of pairs after its centre point.
void RigSystem::LayoutNose(int P, const Matrix3& F, const Matrix3& L)
{
    // At least one pair is always made, which also keeps the division by d valid. Unlike the
    // CurvePart curves there is no separate corner: a count of 3 gives the centre and three
    // numbered pairs.
    const int d = std::max(GetCountAtMost(rig_nose_controls), 1);
    const bool keep = Unchanged(rig_nose_controls);
    Chains ch;
    for (int i = 0; i <= d; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(d);
        // A ramp with a ripple whose slope never turns negative, so Y moves steadily back from the
        // start. It is flat near t = 0 and t = 0.66, and at t = 1 w is about 1.24, putting Y near
        // -0.40.
        const float w = 0.13f * (9.5f * t - std::sin(9.5f * t));
        Point3 p(-0.055f * t, 0.055f * w - 0.47f, 0.5f - 0.33f * 0.055f * t * t);
        if (i == 0) {
            AddCenterPoint(RigComp_Nose, L"nose", -1, p, P, F, keep, &ch.center, RP_CURVE_CENTER | RP_GREY, 0.0f);
            ch.r.push_back(ch.center);
            ch.l.push_back(ch.center);
            continue;
        }
        int r = -1, l = -1;
        AddSidedPoint(RigComp_Nose, L"nose", i - 1, p, RigSide_Both, ch.r.back(), ch.l.back(), F, L, keep, &r, &l,
                      RP_CURVE, 0.0f);
        ch.r.push_back(r);
        ch.l.push_back(l);
    }
    if (GetParamBool(rig_use_nose_bones))
        Bones(*this, RigComp_Nose, L"nose_bone", ch, std::max(GetCountAtMost(rig_nose_bones), 0), F, L);
}

// Nasolabial folds and chin: two curves that end together on each side.
void RigSystem::LayoutNasolabial(int P, const Matrix3& F, const Matrix3& L)
{
    const Chains naso = CurvePart(
        *this, RigComp_Nasolabial, GetCountAtMost(rig_nasolabial_controls), Unchanged(rig_nasolabial_controls),
        [](float t) {
            // Runs from 0.75 to 0 along the curve. The constant 1.1780972 is 0.75 * pi / 2, so the
            // two cosines cancel at t = 0 and the centre point lands at X = 0. Changing 0.75 means
            // changing that constant as well.
            const float a = 0.75f * (1.0f - t);
            const float e = (t - 1.0f) * (t - 1.0f) * (t - 1.0f) * (t - 1.0f) * (t - 1.0f);
            return Point3(0.21f * (std::cos(1.1780972f) - std::cos(a * kPi / 2.0f)),
                          0.21f * (0.1f * (std::cos(e * kPi) - 1.0f) - 0.22f * (1.0f - std::cos(a * kPi))) - 0.33f,
                          0.21f * 0.85f * std::sin(a * kPi / 2.0f) + 0.38f);
        },
        L"nasolabial", RP_CURVE_CENTER | RP_GREY, P, L"nasolabial", L"nasolabial_corner", F, L);
    if (GetParamBool(rig_use_nasolabial_bones))
        Bones(*this, RigComp_Nasolabial, L"nasolabial_bone", naso,
              std::max(GetCountAtMost(rig_nasolabial_bones), 0) + 1, F, L);
    const Chains chin = CurvePart(
        *this, RigComp_Chin, GetCountAtMost(rig_chin_controls), Unchanged(rig_chin_controls),
        [](float t) {
            // At t = 1 this gives about (-0.13, -0.33, 0.38), matching the end of the nasolabial
            // curve to within 0.001. JoinCurves relies on that match when it ties the corners.
            return Point3(-0.13f * std::sin(t * kPi / 2.0f), 0.13f * 0.16f * (0.94f - std::cos(t * kPi)) - 0.37f,
                          0.38f - 0.95f * 0.13f * std::cos(t * kPi / 2.0f));
        },
        L"chin", RP_NO_LINK | RP_CURVE_CENTER | RP_GREY, naso.center, L"chin", L"chin_corner", F, L);
    JoinCurves(*this, naso, chin);
    if (GetParamBool(rig_use_chin_bones))
        Bones(*this, RigComp_Chin, L"chin_bone", chin, std::max(GetCountAtMost(rig_chin_bones), 0) + 1, F, L);
}

// The upper and lower lip, meeting at the corners.
void RigSystem::LayoutLips(int P, const Matrix3& F, const Matrix3& L)
{
    // Both lips share one controls count and one keep result, so they have the same number of
    // points and keep or reset their edits together.
    const int controls = GetCountAtMost(rig_lips_controls);
    const bool keep = Unchanged(rig_lips_controls);
    const bool bones = GetParamBool(rig_use_lips_bones);
    const int seg = std::max(GetCountAtMost(rig_lips_bones), 0) + 1;
    const Chains top = CurvePart(
        *this, RigComp_Lips, controls, keep,
        [](float t) {
            // Reversed, so u is 1 at the centre and 0 at the corner. There the sines vanish and
            // both lips end at (-0.1, -0.35, 0.38). At the centre they stand apart in Z, at about
            // 0.407 and 0.347.
            const float u = 1.0f - t;
            return Point3(0.1f * (u - 1.0f), 0.1f * (-0.5f - 0.44f * std::sin(u * kPi / 2.0f)) - 0.3f,
                          0.033f * std::sin(0.7f * kPi * u) + 0.38f);
        },
        L"lip_top", RP_CURVE_CENTER | RP_GREY, P, L"lip_top", L"lip_corner", F, L);
    if (bones)
        Bones(*this, RigComp_Lips, L"lip_top_bone", top, seg, F, L);
    const Chains bottom = CurvePart(
        *this, RigComp_Lips, controls, keep,
        [](float t) {
            const float u = 1.0f - t;
            const float s = std::sin(u * kPi / 2.0f);
            return Point3(0.1f * (u - 1.0f), 0.1f * (-0.5f - 0.33f * s) - 0.3f, 0.38f - 0.033f * s);
        },
        L"lip_bottom", RP_NO_LINK | RP_CURVE_CENTER | RP_GREY, top.center, L"lip_bottom", L"lip_bottom_corner", F,
        L);
    // Only the reference is set here. Unlike JoinCurves, no child is assigned, so the lip corners
    // are not aimed at the opposite lip.
    for (bool right : {true, false})
        SetPointReference(bottom.Corner(right), top.Corner(right));
    if (bones)
        Bones(*this, RigComp_Lips, L"lip_bottom_bone", bottom, seg, F, L);
}

void RigSystem::LayoutJaw(int P, const Matrix3& F)
{
    Point3 a(0.0f, -0.1f, 0.55f), b(0.0f, -0.33f, 0.25f);
    int j1 = -1, j2 = -1;
    // Two fixed points numbered 0 and 1, the second hanging from the first. They are added under
    // the head component and have no controls count, hence the constant true for keep.
    AddCenterPoint(RigComp_Head, L"jaw", 0, a, P, F, true, &j1, RP_GREY, 0.0f);
    AddCenterPoint(RigComp_Head, L"jaw", 1, b, j1, F, true, &j2, 0, 0.0f);
}

// The tongue: a count part of centre points.
void RigSystem::LayoutTongue(int P, const Matrix3& F)
{
    // The minimum of 1 keeps the division by d valid and means there are always at least two
    // points: a count of 3 gives four.
    const int d = std::max(GetCountAtMost(rig_tongue_controls), 1);
    const bool keep = Unchanged(rig_tongue_controls);
    std::vector<int> chain;
    int prev = P;
    for (int i = 0; i <= d; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(d);
        // The tongue stays on the midline, X = 0. It rises slightly at first, to about z = 0.463
        // at a third of the way, then drops to about 0.333 at the tip, where Y is -0.33.
        Point3 p(0.0f, -0.23f * t - 0.1f, 0.23f * 1.7f * (0.1f * std::sin(1.5f * kPi * t) - 0.2f * t) + 0.45f);
        int idx = -1;
        // The first point hangs from P, not from the jaw, and passes -1 as its number. The
        // following ones count from 0 and each hangs from the point before it.
        AddCenterPoint(RigComp_Tongue, L"tongue", i == 0 ? -1 : i - 1, p, prev, F, keep, &idx,
                       i == 0 ? RP_GREY : RP_CURVE, 0.0f);
        chain.push_back(idx);
        prev = idx;
    }
    // The d + 1 passed here is the length of chain, first point included, so it must change along
    // with the loop bounds above.
    if (GetParamBool(rig_use_tongue_bones))
        AddCenterChainBonePoints(RigComp_Tongue, L"tongue_bone", d + 1, std::max(GetCountAtMost(rig_tongue_bones), 1),
                                 chain, F, L"");
}
