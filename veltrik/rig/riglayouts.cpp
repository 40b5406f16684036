// The default guide layouts of the body: the rebuild entry, two-legged bodies (spine, neck and head, arms, hands,
// legs, feet, tails and ponytails) and the four-legged and insect bodies.
//
// Every local position is a right-side position placed through the part's frame; the left side uses the frame
// mirrored in X. A rebuild keeps the rigger's work: points whose full names existed before take back their edited
// positions unless a count of their part changed, re-counted chains are refitted along their previous shape, and
// re-counted hands and feet are laid out around the kept hand or foot.
#include "rig/rigsystem.h"

#include "maths.h"

#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// S (uniform scale), then Rx, Ry, Rz, then T, applied to the identity in that order.
Matrix3 Frame(float s, float rx, float ry, float rz, const Point3& t)
{
    // Points are row vectors here (local * frame), so the leftmost factor acts first and t is
    // neither scaled nor turned. In a product such as D * R the inner frame D is applied first,
    // and its result is then carried by R.
    return ScaleMatrix(Point3(s, s, s)) * RotateXMatrix(rx) * RotateYMatrix(ry) * RotateZMatrix(rz) * TransMatrix(t);
}
Matrix3 Frame(float s, const Point3& t = Point3(0.0f, 0.0f, 0.0f)) { return Frame(s, 0.0f, 0.0f, 0.0f, t); }
// The flip is multiplied on last, so it mirrors across the X = 0 plane of the space f maps into,
// not across the frame's own X axis. A right point that lands at x = -0.0715 gets its left twin at
// x = 0.0715. Mirror therefore has to be taken of the finished frame: flipping before a turn or a
// shift would give another place.
Matrix3 Mirror(const Matrix3& f) { return f * ScaleMatrix(Point3(-1.0f, 1.0f, 1.0f)); }

}  // namespace

// ================================================================ rebuild
void RigSystem::RebuildGuides(bool discardPrevious)
{
    // Counts that take the rig past the node cap (set unchecked: from code, a file) are held: the guides stay as
    // they were laid out last, until the counts come back within the cap (WithinNodeCap).
    if (!pblock || !WithinNodeCap())
        return;
    // HoldPoints runs while the points are still in place, before they are cleared or moved away.
    HoldPoints();
    if (discardPrevious)
        ClearPoints();
    // From here until ClearPreviousPoints the old points live in previousPoints, where the layouts
    // look up edited positions and old chain ends. A moved-from container is valid but not sure to
    // be empty, hence the explicit clear. The name index is built after the move because it stores
    // positions within previousPoints.
    previousPoints = std::move(points);
    points.clear();
    previousIndex.clear();
    for (int i = 0; i < GetNumPreviousPoints(); ++i)
        previousIndex.emplace(previousPoints[static_cast<size_t>(i)].name, i);
    // Reset before the switch because only LayoutQuadruped sets it. LayoutFrontLeg and
    // LayoutFrontFoot read it to choose between arm and leg names, so a value left from a
    // quadruped would give a centaur's front legs the names of its arms.
    quadrupedMode = 0;
    // Stored as given: 3 lays the one-limb parts out as centre points, any other value outside 0 to 2 nothing.
    const int side = GetParamInt(rig_side);
    const Matrix3 id(1);
    // Not const: LayoutSpine and LayoutNeckAndHead take the frame by reference and may replace it
    // with one fitted to the previous trunk.
    Matrix3 frame(1);
    switch (GetParamInt(rig_type)) {
    case RigType_Biped: LayoutBiped(); break;
    case RigType_Hands:
        // With both sides (2) the frame is shifted to x = -0.2, so the right hand and its mirror
        // stand 0.4 apart. A single hand, or centre points, can sit at the origin. The feet and
        // paws below do the same with -0.4.
        LayoutHand(side, -1, -1, side == 2 ? Frame(0.8f, Point3(-0.2f, 0.0f, 0.0f)) : id, nullptr, nullptr, -1, true);
        break;
    case RigType_Feet:
        LayoutFoot(side, -1, -1, side == 2 ? Frame(1.0f, Point3(-0.4f, 0.0f, 0.0f)) : id, nullptr, nullptr);
        break;
    case RigType_Arms: LayoutArm(side, -1, id, 0); break;
    case RigType_Legs: LayoutLegs(side, -1, id); break;
    case RigType_Spine: LayoutSpine(-1, frame, nullptr, nullptr, -1, 0.05f); break;
    case RigType_Head: LayoutNeckAndHead(-1, frame, 0); break;
    case RigType_Tail: LayoutTail(-1, 0.0f); break;
    case RigType_FrontLegs:
    case RigType_BackLegs: {
        // A lone pair of legs still needs something to hang from, so a pelvis point is laid at
        // height 1 first and its index becomes the parent of the leg.
        Point3 p(0.0f, 0.0f, 1.0f);
        int pelvis = -1;
        AddCenterPoint(RigComp_Spine, L"pelvis", -1, p, -1, id, true, &pelvis, 0, 0.0f);
        if (GetParamInt(rig_type) == RigType_FrontLegs)
            LayoutFrontLeg(side, pelvis, id, 0);
        else
            LayoutBackLeg(side, pelvis, id);
        break;
    }
    case RigType_Quadruped: LayoutQuadruped(); break;
    case RigType_Minotaur: LayoutMinotaur(); break;
    case RigType_Centaur: LayoutCentaur(); break;
    case RigType_FrontPaws:
        LayoutFrontFoot(side, -1, -1, side == 2 ? Frame(1.0f, Point3(-0.4f, 0.0f, 0.0f)) : id, nullptr, nullptr, -1,
                        true);
        break;
    case RigType_BackPaws:
        LayoutBackFoot(side, -1, -1, side == 2 ? Frame(1.0f, Point3(-0.4f, 0.0f, 0.0f)) : id, nullptr, nullptr);
        break;
    case RigType_InsectLeg: LayoutInsectLeg(side, -1, id, -1); break;
    case RigType_Insect: LayoutInsect(); break;
    case RigType_Face: LayoutFaceRig(); break;
    default: break;
    }
    LayoutExtras();
    // The snapshot may only be taken once all parts are laid out. During the pass it must still
    // describe the last layout: LayoutSpine uses its count to name the last point of the old
    // chain, and LayoutChain to get the old number of links. For the same reason the previous
    // points are dropped only after this.
    TakeLayoutSnapshot();
    layoutExtras = extras;
    displacedPoints.clear();
    ClearPreviousPoints();
    UpdatePointSamples();
    numSelectedPoints = CountSelectedPoints();
    selectionDirty = 1;
    // Dependents are told last, when points, samples and selection count agree with each other
    // again.
    NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
}

void RigSystem::LayoutBiped()
{
    // The body is about one unit tall. The spine runs from z = 0.55 to 0.55 + 0.29 = 0.84, the
    // neck starts at 0.87, and head_end lands on 0.87 + 0.13 = 1.0. The leg frame scales by 0.55,
    // so the thigh at local height 1.0 comes out level with the pelvis.
    Matrix3 spine = Frame(0.29f, Point3(0.0f, 0.0f, 0.55f));
    int first = -1, last = -1;
    LayoutSpine(-1, spine, &first, &last, -1, 0.05f);
    if (GetParamInt(rig_heads) == 1) {
        Matrix3 neck = Frame(0.13f, Point3(0.0f, 0.0f, 0.87f));
        LayoutNeckAndHead(last, neck, 0);
    }
    // The leg pair count works as a switch here: any count from 1 up lays out one pair.
    if (GetCount(rig_leg_pairs) >= 1)
        LayoutLegs(2, first, Frame(0.55f));
    // The spine has to exist by now, because LayoutArmPairs finds its parents by the names of the
    // spine bone points, and LayoutTail reads the resolved position of the pelvis.
    LayoutArmPairs(GetCount(rig_arm_pairs), -1, 0.0f, 0.86f, 0.55f);
    LayoutTail(first, -kPi / 4.0f);
}

namespace {
// The frame of a trunk chain laid from the previous first point to the previous last point (Z along the chain,
// Y the world Y made square to it, all scaled by the distance). False when either point is missing or the line is
// degenerate.
bool TrunkFrame(const RigSystem& rig, const std::wstring& firstName, const std::wstring& lastName, Matrix3& out)
{
    const int a = rig.FindPreviousPoint(firstName), b = rig.FindPreviousPoint(lastName);
    if (a < 0 || b < 0)
        return false;
    const Point3 pa = rig.ResolvePreviousPointPos(a), pb = rig.ResolvePreviousPointPos(b);
    const float d = Length(pb - pa);
    // Written as a negated comparison so that a NaN distance is refused as well.
    if (!(d > 1e-6f))
        return false;
    const Point3 z = (pb - pa) / d;
    // Subtracting the part of world Y that lies along z leaves a Y axis square to the chain. A
    // chain running straight along world Y leaves nothing, so the function returns false and the
    // caller stays with its default frame.
    Point3 y = Point3(0.0f, 1.0f, 0.0f) - z * DotProd(z, Point3(0.0f, 1.0f, 0.0f));
    if (!(Length(y) > 1e-6f))
        return false;
    y = Normalize(y);
    const Point3 x = Normalize(CrossProd(y, z));
    // Scaling the axes by d makes local (0, 0, 1) land on pb and local zero on pa. A pelvis at (0,
    // 0, 0.55) and a last point at (0, 0, 0.84) give d = 0.29 and axes along the world's, which is
    // the default spine frame of LayoutBiped again.
    out = Matrix3(x * d, y * d, z * d, pa);
    return true;
}
}  // namespace

// ================================================================ spine, neck and head
void RigSystem::LayoutSpine(int parent, Matrix3& frame, int* first, int* last, int spineIndex, float sway)
{
    const int n = GetCount(rig_spine_controls);
    const int b = GetCount(rig_spine_bones);
    const bool ik = GetParamBool(rig_ik_spine);
    // spineIndex is -1 for a body with one spine; the centaur passes 0 for the horse and 1 for the
    // human part. The root of spine 0 is still called plain pelvis, and only from index 1 on is
    // that name indexed too, so the two roots cannot clash.
    const std::wstring spineBase = spineIndex >= 0 ? MakeIndexedName(L"spine", spineIndex) : L"spine";
    const std::wstring pelvisBase = spineIndex >= 1 ? MakeIndexedName(L"pelvis", spineIndex) : L"pelvis";
    const bool keep = Unchanged(rig_spine_controls);
    // With another number of controls the old points no longer match one to one, so the new chain
    // is spread along the line from the old pelvis to the old last point. The old count is needed
    // to build that last point's name. The pelvis, at local zero, lands exactly where it was.
    // Writing to frame also changes the caller's matrix, and the bone points below use it too.
    if (!keep && !previousPoints.empty()) {
        Matrix3 f;
        const int prevCount = GetLayoutSnapshotCount(rig_spine_controls);
        if (TrunkFrame(*this, pelvisBase, MakeIndexedName(spineBase, prevCount - 1), f))
            frame = f;
    }
    std::vector<int> chain;
    int prev = parent;
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // One full sine wave gives the S-curve, and the power moves its crossing down to about t =
        // 0.37. The factor t makes the sway grow towards the top, and both ends stay on the axis.
        // For t = 0.5: a = 0.616, the sine is -0.664, and with sway 0.05 the point moves by y =
        // 0.0166 before scaling. The division expects n to be at least 1.
        const float a = std::pow(t, 0.7f);
        Point3 local(0.0f, -std::sin(2.0f * kPi * a) * t * sway, t);
        int idx = -1;
        if (i == 0) {
            AddCenterPoint(RigComp_Spine, pelvisBase, -1, local, parent, frame, keep, &idx, RP_MARK_A | RP_MARK_B, 0.0f);
            // Only the root of a second spine is given a reference, and it is the point it hangs
            // from: for the centaur, the last point of the horse spine.
            if (spineIndex >= 1)
                SetPointReference(idx, parent);
        } else {
            AddCenterPoint(RigComp_Spine, spineBase, i - 1, local, prev, frame, keep, &idx,
                           RP_MARK_A | RP_MARK_B | (ik ? RP_CURVE : 0), 0.0f);
            // The last two points share one control name. With four controls, i = 1, 2, 3, 4 gives
            // m = 0, 1, 2, 2.
            const int m = std::min(i - 1, n - 2);
            SetPointControlName(idx, ik ? L"fk_" + MakeIndexedName(spineBase, m) : MakeIndexedName(spineBase, m + 1));
            // Picks the bone that covers this height. With 5 bones, t = 0.25 gives floor(1.25) = 1
            // and so bone 2, while t = 1 gives 5, which the clamp brings back to 4 and so bone 5.
            // The outer max holds the result at 0 or above.
            const int k = std::max(0, std::min(static_cast<int>(std::floor(static_cast<float>(b) * t)), b - 1));
            SetPointBoneName(idx, spineBase + L"_" + std::to_wstring(k + 1));
        }
        chain.push_back(idx);
        prev = idx;
    }
    if (first)
        *first = chain.front();
    if (last)
        *last = chain.back();
    // These points carry the base name with _bone, the name by which the arm pairs, front leg
    // pairs and insect legs look up their parents afterwards.
    if (GetParamBool(rig_use_spine_bones))
        AddCenterChainBonePoints(RigComp_Spine, spineBase + L"_bone", n + 1, b, chain, frame, spineBase);
}

void RigSystem::LayoutNeckAndHead(int parent, Matrix3& frame, int mode)
{
    const int n = GetCount(rig_neck_controls);
    const int b = GetCount(rig_neck_bones);
    const bool useBones = GetParamBool(rig_use_neck_bones);
    const bool keep = Unchanged(rig_neck_controls);
    // The span runs to head_end, not to the head, because local z = 1 of this frame is the end of
    // the head. The fitted frame is then used for everything below, the face and fangs included.
    if (!keep && !previousPoints.empty()) {
        Matrix3 f;
        if (TrunkFrame(*this, L"neck_1", L"head_end", f))
            frame = f;
    }
    std::vector<int> chain;
    int prev = parent;
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // The neck takes the lower 45 percent of the frame and the head the rest. In the biped the
        // head point sits at 0.87 + 0.13 * 0.45 = 0.9285. The last pass of the loop (i == n) makes
        // the head point itself.
        Point3 local(0.0f, 0.0f, 0.45f * t);
        const bool head = i == n;
        DWORD flags = RP_MARK_A | RP_MARK_B | (i == 0 ? RP_GREY : 0) | (i >= 1 && useBones ? RP_CURVE : 0);
        int idx = -1;
        AddCenterPoint(head ? RigComp_Head : RigComp_Neck, head ? L"head" : L"neck", head ? -1 : i, local, prev, frame,
                       keep, &idx, flags, 0.0f);
        const int k = std::max(0, std::min(static_cast<int>(std::floor(static_cast<float>(b) * t)), b - 1));
        SetPointBoneName(idx, std::wstring(head ? L"head" : L"neck") + L"_" + std::to_wstring(k + 1));
        chain.push_back(idx);
        prev = idx;
    }
    const int head = chain.back();
    Point3 endLocal(0.0f, 0.0f, 1.0f);
    int headEnd = -1;
    // head_end keeps its edited place even when the neck is counted anew; a neck frame fitted
    // above ends on that same place.
    AddCenterPoint(RigComp_Head, L"head_end", -1, endLocal, head, frame, true, &headEnd, RP_MARK_A, 0.0f);
    if (useBones)
        AddCenterChainBonePoints(RigComp_Neck, L"neck_bone", n + 1, b, chain, frame, L"neck");
    // The mode follows the pose of the trunk. Bit 0x1 (insect) turns ponytails 45 degrees upwards,
    // 0x2 (four-legged) leaves them straight back along +Y, and 0 (upright) lets them fall back
    // and down at 45 degrees.
    LayoutPonytails(head, (mode & 0x1) ? kPi / 4.0f : (mode & 0x2) ? 0.0f : -kPi / 4.0f);
    // This inner frame undoes the insect's neck frame: 8.33 * 0.12 is close to 1, and the turn by
    // -90 degrees cancels its +90. The fang coordinates thus stay in body units, as in the
    // headless case of LayoutInsect. The offset comes out at about (-0.02, -0.25, 0.15). If the
    // insect's neck frame changes, these numbers have to follow.
    if (GetParamBool(rig_fangs) && (mode & 0x1))
        LayoutFang(headEnd, Frame(8.33f, -kPi / 2.0f, 0.0f, 0.0f, Point3(-0.167f, 0.0f, 1.083f)) * frame,
                   Unchanged(rig_heads));
    if (GetParamBool(rig_face))
        LayoutFace(head, frame);
}

// ================================================================ arms and hands
void RigSystem::LayoutArmPairs(int count, int spineIndex, float y, float topZ, float bottomZ)
{
    const int bones = GetCount(rig_spine_bones);
    for (int i = 0; i < count; ++i) {
        // Pair 0 sits at topZ and the others step down without reaching bottomZ. Two pairs between
        // 0.86 and 0.55 stand at 0.86 and 0.705. With count 0 the loop never runs, so nothing is
        // divided by zero.
        const float z = topZ + (bottomZ - topZ) * static_cast<float>(i) / static_cast<float>(count);
        // Integer arithmetic matches each height to a spine bone point, counted from the top. With
        // 2 pairs and 5 bones, pair 0 gives k = 5 and asks for number 6, and pair 1 gives k = 2
        // and asks for number 3.
        const int k = (count - i) * bones / count;
        const int parent =
            FindPointByName(MakeIndexedName(L"spine", spineIndex) + L"_bone_" + std::to_wstring(k + 1));
        LayoutArm(2, parent, Frame(0.39f, Point3(0.0f, y, z)), i);
    }
}

void RigSystem::LayoutArm(int side, int parent, const Matrix3& F, int pair)
{
    // The first pair goes without an index, so its names do not change when more pairs are added.
    const int idx = pair == 0 ? -1 : pair;
    const Matrix3 L = Mirror(F);
    const bool keep = Unchanged(rig_arm_pairs);
    int cr, cl, ur, ul, fr, fl, hr = -1, hl = -1;
    AddSidedPoint(RigComp_Arms, L"clavicle", idx, Point3(-0.02f, -0.04f, -0.02f), side, parent, parent, F, L, keep,
                  &cr, &cl, RP_GREY, 0.0f);
    AddSidedPoint(RigComp_Arms, L"upper_arm", idx, Point3(-0.2f, 0.0f, 0.0f), side, cr, cl, F, L, keep, &ur, &ul,
                  RP_MARK_B, 0.0f);
    AddSidedPoint(RigComp_Arms, L"forearm", idx, Point3(-0.51f, 0.05f, -0.25f), side, ur, ul, F, L, keep, &fr, &fl,
                  RP_MARK_B | RP_MIDDLE | RP_BEND_Y, 0.0f);
    // The hand frame is given in arm units and multiplied by F, so it scales and moves with the
    // arm. The hand must be laid out before the twist points, since the forearm twist ends at hr
    // and hl.
    LayoutHand(side, fr, fl, Frame(0.29f, 0.0f, -0.6283185f, 0.1570796f, Point3(-0.78f, 0.0f, -0.49f)) * F, &hr,
               &hl, idx, keep);
    // Twist points are added only from two bones up. The joint's own bone is then named as the
    // first twist, and the points are spread towards the next joint, here the forearm.
    if (const int n = GetCount(rig_upper_arm_twist_bones); n > 1) {
        SetSidedBoneNames(side, ur, ul, MakeIndexedName(L"upper_arm", idx) + L"_twist_1");
        AddTwistPoints(RigComp_Arms, MakeIndexedName(L"upper_arm_twist", idx), n, side, fr, fl, F, L);
    }
    if (const int n = GetCount(rig_forearm_twist_bones); n > 1) {
        SetSidedBoneNames(side, fr, fl, MakeIndexedName(L"forearm", idx) + L"_twist_1");
        AddTwistPoints(RigComp_Arms, MakeIndexedName(L"forearm_twist", idx), n, side, hr, hl, F, L);
    }
}

namespace {
// A hand or foot whose digits are laid out afresh follows the kept hand or foot: its frame moves by the
// difference between the point's position and the place its default local position has in the frame.
void FollowKeptPoint(const RigSystem& rig, int point, const Point3& local, Matrix3& frame)
{
    if (!rig.IsValidPoint(point))
        return;
    // Only the translation moves; turn and scale stay. A foot dragged by 0.1 in X shifts its frame
    // by 0.1 in X, and its toes with it. A foot still at its default place gives a difference of
    // zero.
    frame.Translate(rig.ResolvePointPos(point) - local * frame);
}
}  // namespace

void RigSystem::LayoutHand(int side, int rParent, int lParent, Matrix3 H, int* outR, int* outL, int q, bool keep)
{
    const int f = GetCount(rig_fingers);
    const int b = GetCount(rig_finger_bones);
    const bool meta = GetParamBool(rig_metacarpals);
    int hr = -1, hl = -1;
    AddSidedPoint(RigComp_Arms, L"hand", q, Point3(0.0f, 0.0f, 0.0f), side, rParent, lParent, H, Mirror(H), keep, &hr,
                  &hl, 0, 0.0f);
    if (outR)
        *outR = hr;
    if (outL)
        *outL = hl;
    // The fingers take back their edited positions only if everything that shapes or names them is
    // as it was; the number of arm pairs counts too.
    const bool structureSame = Unchanged(rig_fingers) && Unchanged(rig_finger_bones) && Unchanged(rig_metacarpals) &&
                               Unchanged(rig_arm_pairs);
    const bool digitKeep = keep && structureSame;
    // Tells AddDigitChain what kind of change it was. It is true when the number of fingers or
    // arms changed, and false when only the bones per finger or the metacarpals did, although
    // structureSame is false in both cases.
    const bool countChanged = !Unchanged(rig_fingers) || !Unchanged(rig_arm_pairs);
    Matrix3 R = H, L = Mirror(H);
    // Each side follows its own hand, so once the two have been edited apart L is no longer the
    // mirror of R. That is why the code below passes both frames on and never mirrors R again.
    if (!structureSame) {
        FollowKeptPoint(*this, hr, Point3(0.0f, 0.0f, 0.0f), R);
        FollowKeptPoint(*this, hl, Point3(0.0f, 0.0f, 0.0f), L);
    }
    const std::wstring fingerBase = MakeIndexedName(L"finger", q);
    // With no fingers, one end point stands in for them, so the hand still has a child.
    if (f == 0) {
        int er = -1, el = -1;
        AddSidedPoint(RigComp_Fingers, L"hand_end", q, Point3(-0.5f, 0.066f, 0.0f), side, hr, hl, R, L, digitKeep, &er,
                      &el, 0, 0.0f);
        SetPointChild(hr, er);
        SetPointChild(hl, el);
        return;
    }
    int digit = 0;
    // From two fingers up, digit 0 is the thumb, with a turned frame of its own and no metacarpal.
    // A single finger is laid out by the loop below and takes number 0 itself.
    if (f >= 2) {
        const Matrix3 D = Frame(0.5f, kPi / 4.0f, -kPi / 20.0f, kPi / 5.0f, Point3(-0.1f, -0.2f, -0.04f));
        AddDigitChain(RigComp_Fingers, fingerBase, 0, b, -0.2f, side, hr, hl, D * R, D * L, digitKeep, nullptr,
                      nullptr, countChanged);
        digit = 1;
    }
    // With five fingers this leaves m = 4 in the row and aim = 2, so the hand gets digit 3 as its
    // child, the digits of the row being 1 to 4.
    const int m = f == 1 ? 1 : f - 1;
    const int aim = m / 2;
    for (int i = 0; i < m; ++i, ++digit) {
        // s runs across the hand from 0 to 1, and a grows with the square of the distance from s =
        // 0.4, where the longest finger would be. For four fingers a is 0.64, 0.018, 0.284 and
        // 1.44, which gives the frame scales 0.468, 0.499, 0.486 and 0.428 below.
        const float s = m == 1 ? 0.5f : static_cast<float>(i) / static_cast<float>(m - 1);
        const float a = (2.0f * (s + 0.1f) - 1.0f) * (2.0f * (s + 0.1f) - 1.0f);
        const float u = s - 0.5f;
        int pr = hr, pl = hl;
        // With metacarpals the finger hangs from its own metacarpal instead of the hand. pr and pl
        // start from the hand again for each finger, so the fingers never chain onto each other.
        if (meta)
            AddSidedPoint(RigComp_Fingers, MakeIndexedName(L"metacarpal", q), digit,
                          Point3(-0.1f, 0.24f * u + 0.066f, 0.0f), side, hr, hl, R, L, digitKeep, &pr, &pl, 0, 0.0f);
        const Matrix3 D = Frame(0.5f - 0.05f * a, -kPi / 10.0f * u, 0.0f, -kPi / 10.0f * u,
                                Point3(0.025f * a - 0.5f, 0.4f * u + 0.066f, -0.025f * a));
        int jr = -1, jl = -1;
        AddDigitChain(RigComp_Fingers, fingerBase, digit, b, -0.2f, side, pr, pl, D * R, D * L, digitKeep, &jr, &jl,
                      countChanged);
        if (i == aim) {
            SetPointChild(hr, jr);
            SetPointChild(hl, jl);
        }
    }
}

// ================================================================ legs and feet
void RigSystem::LayoutLegs(int side, int parent, const Matrix3& F)
{
    // The legs pass keep as true throughout. One pair is laid out whatever the count says, so no
    // point changes its name or default place with the pair count.
    const Matrix3 L = Mirror(F);
    int tr, tl, cr, cl, fr = -1, fl = -1;
    AddSidedPoint(RigComp_Legs, L"thigh", -1, Point3(-0.13f, 0.0f, 1.0f), side, parent, parent, F, L, true, &tr, &tl,
                  RP_MARK_B | RP_GREY, 0.0f);
    AddSidedPoint(RigComp_Legs, L"calf", -1, Point3(-0.13f, -0.05f, 0.55f), side, tr, tl, F, L, true, &cr, &cl,
                  RP_MARK_B | RP_MIDDLE, 0.0f);
    // Worked through with F = Frame(0.55f): the foot at local (0, 0, 0.4) becomes (-0.13, 0,
    // 0.096) in leg units and (-0.0715, 0, 0.0528) in the body.
    LayoutFoot(side, cr, cl, Frame(0.24f, Point3(-0.13f, 0.0f, 0.0f)) * F, &fr, &fl);
    if (const int n = GetCount(rig_thigh_twist_bones); n > 1) {
        SetSidedBoneNames(side, tr, tl, L"thigh_twist_1");
        AddTwistPoints(RigComp_Legs, L"thigh_twist", n, side, cr, cl, F, L);
    }
    if (const int n = GetCount(rig_calf_twist_bones); n > 1) {
        SetSidedBoneNames(side, cr, cl, L"calf_twist_1");
        AddTwistPoints(RigComp_Legs, L"calf_twist", n, side, fr, fl, F, L);
    }
}

void RigSystem::LayoutFoot(int side, int rParent, int lParent, Matrix3 G, int* outR, int* outL)
{
    const int n = GetCount(rig_toes);
    const int b = GetCount(rig_toe_bones);
    const bool meta = GetParamBool(rig_metatarsals);
    Matrix3 R = G, L = Mirror(G);
    int fr = -1, fl = -1;
    AddSidedPoint(RigComp_Legs, L"foot", -1, Point3(0.0f, 0.0f, 0.4f), side, rParent, lParent, R, L, true, &fr, &fl, 0,
                  0.0f);
    if (outR)
        *outR = fr;
    if (outL)
        *outL = fl;
    // The heel hangs from the foot, and the tip, inner and outer points from the heel, so the heel
    // comes first. They use the frames before the shift below and keep their edited places
    // whatever the toe counts do. The indices in x and y are not needed again.
    if (GetParamBool(rig_reverse_foot)) {
        int er = -1, el = -1, x, y;
        AddSidedPoint(RigComp_Legs, L"foot_heel", -1, Point3(0.0f, 0.1f, 0.0f), side, fr, fl, R, L, true, &er, &el,
                      RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Legs, L"foot_tip", -1, Point3(0.0f, -1.0f, 0.0f), side, er, el, R, L, true, &x, &y,
                      RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Legs, L"foot_inner", -1, Point3(0.2f, -0.75f, 0.0f), side, er, el, R, L, true, &x, &y,
                      RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Legs, L"foot_outer", -1, Point3(-0.2f, -0.7f, 0.0f), side, er, el, R, L, true, &x, &y,
                      RP_GREY, 0.0f);
    }
    const bool structureSame = Unchanged(rig_toes) && Unchanged(rig_toe_bones) && Unchanged(rig_metatarsals) &&
                               Unchanged(rig_leg_pairs);
    const bool countChanged = !Unchanged(rig_toes) || !Unchanged(rig_leg_pairs);
    if (!structureSame) {
        FollowKeptPoint(*this, fr, Point3(0.0f, 0.0f, 0.4f), R);
        FollowKeptPoint(*this, fl, Point3(0.0f, 0.0f, 0.4f), L);
    }
    // Without toes, foot_end becomes the child of the foot and the rest is skipped.
    if (n == 0) {
        int er = -1, el = -1;
        AddSidedPoint(RigComp_Toes, L"foot_end", -1, Point3(0.0f, -0.725f, 0.07f), side, fr, fl, R, L, structureSame,
                      &er, &el, 0, 0.0f);
        SetPointChild(fr, er);
        SetPointChild(fl, el);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // s = 0 is the toe on the inner side. Five toes get the scales 0.25, 0.23, 0.21, 0.19 and
        // 0.17, and their x offsets go from 0.2 to -0.2. A single toe takes the middle, with its
        // own scale of 0.27. The turn by 90 degrees about Z takes a digit's -X direction to -Y,
        // where the foot points.
        const float s = n == 1 ? 0.5f : static_cast<float>(i) / static_cast<float>(n - 1);
        int pr = fr, pl = fl;
        if (meta)
            AddSidedPoint(RigComp_Toes, L"metatarsal", i, Point3(0.3f * (0.5f - s), -0.35f, 0.2f), side, fr, fl, R, L,
                          structureSame, &pr, &pl, 0, 0.0f);
        const Matrix3 D = Frame(n == 1 ? 0.27f : 0.25f - 0.08f * s, 0.0f, 0.0f, kPi / 2.0f,
                                Point3(0.4f * (0.5f - s), 0.05f * s - 0.75f, 0.07f));
        int jr = -1, jl = -1;
        // The first toe has one bone less than the others, but only beside other toes and never
        // fewer than one: 3 toe bones give it 2, and 1 stays 1.
        AddDigitChain(RigComp_Toes, L"toe", i, (i == 0 && n >= 2 && b >= 2) ? b - 1 : b, -0.1f, side, pr, pl, D * R,
                      D * L, structureSame, &jr, &jl, countChanged);
        if (i == n / 2) {
            SetPointChild(fr, jr);
            SetPointChild(fl, jl);
        }
    }
}

// ================================================================ tails and ponytails
void RigSystem::LayoutTail(int parent, float angle)
{
    LayoutChainSet(RigComp_Tail, L"tail", rig_tails, rig_tail_controls, rig_tail_bones, rig_use_tail_bones, parent,
                   angle);
}

void RigSystem::LayoutPonytails(int parent, float angle)
{
    LayoutChainSet(RigComp_Ponytail, L"ponytail", rig_ponytails, rig_ponytail_controls, rig_ponytail_bones,
                   rig_use_ponytail_bones, parent, angle);
}

void RigSystem::LayoutChainSet(int kind, const std::wstring& base, ParamID countId, ParamID controlsId, ParamID bonesId,
                               ParamID useBonesId, int parent, float angle)
{
    const int c = GetCount(countId);
    if (c < 1)
        return;
    // The chains start from where the parent stands now, edits included, so the parent must be
    // laid out beforehand. Without a valid parent they start at the origin.
    const Point3 P = IsValidPoint(parent) ? ResolvePointPos(parent) : Point3(0.0f, 0.0f, 0.0f);
    // An odd count gets a chain in the centre and the rest in mirrored pairs; an even count gets
    // pairs only, and the half step keeps the innermost pair off the centre line.
    const float h = (c % 2 == 0) ? 0.5f : 0.0f;
    if (c % 2 == 1)
        LayoutChain(kind, base, countId, controlsId, bonesId, useBonesId, RigSide_Center, parent,
                    Frame(0.33f, angle, 0.0f, 0.0f, P + Point3(0.0f, 0.03f, 0.0f)), 0, 0.075f);
    const int pairs = c / 2;
    for (int j = 0; j < pairs; ++j) {
        // u spreads the pairs up to 45 degrees sideways. Five chains (h = 0, two pairs) give u =
        // 0.5 and 1, so 22.5 and 45 degrees; four (h = 0.5) give 1/3 and 1, so 15 and 45. A count
        // of 2 or 3 has one pair at u = 1.
        const float u = (static_cast<float>(j) + 1.0f - h) / (static_cast<float>(pairs) - h);
        LayoutChain(kind, base, countId, controlsId, bonesId, useBonesId, RigSide_Both, parent,
                    Frame(0.33f, angle, 0.0f, kPi / 4.0f * u, P + Point3(-0.01f * u, 0.03f, 0.0f)), j, 0.075f);
    }
}

void RigSystem::LayoutChain(int kind, const std::wstring& base, ParamID countId, ParamID controlsId, ParamID bonesId,
                            ParamID useBonesId, int side, int parent, const Matrix3& F, int chainIndex, float bulge)
{
    // The centre chain and the first pair both come with index 0 and share the plain base name, so
    // only their side tells them apart. Index 1 is written as _2.
    const std::wstring name = chainIndex == 0 ? base : base + L"_" + std::to_wstring(chainIndex + 1);
    const Matrix3 L = Mirror(F);
    const int controls = GetCount(controlsId);
    const int bones = GetCount(bonesId);
    const bool useBones = GetParamBool(useBonesId);
    // A chain has one point more than it has controls, and at least two, which keeps the division
    // by n - 1 below valid.
    const int n = std::max(controls + 1, 2);
    // The links the last layout made: its stored count as the layout read it (held at the range).
    const int lastLinks = std::max(GetLayoutSnapshotCount(controlsId) + 1, 2);
    // A chain keeps its edited points while its count of chains stays and it has the links it had: a control count
    // changed past the range (99 to 150, 150 to 200) lays out the same links and keeps the edited shape.
    bool keep = true;
    if ((!Unchanged(countId) || (!Unchanged(controlsId) && n != lastLinks)) && !previousPoints.empty())
        keep = false;
    std::vector<int> rIdx, lIdx;
    int pr = parent, pl = parent;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const DWORD flags = i == 0 ? (RP_MARK_B | RP_GREY) : (useBones ? RP_MARK_B | RP_CURVE : RP_MARK_B);
        int r = -1, l = -1;
        // The chain runs along the frame's Y and bows out in Z. The sine is zero at both ends, so
        // the bulge is greatest halfway: 0.075, or about 0.025 after the 0.33 scale.
        AddSidedPoint(kind, name, i, Point3(0.0f, t, std::sin(kPi * t) * bulge), side, pr, pl, F, L, keep, &r, &l,
                      flags, 0.0f);
        const int k = std::max(0, std::min(static_cast<int>(std::floor(static_cast<float>(bones) * t)), bones - 1));
        SetSidedBoneNames(side, r, l, name + L"_" + std::to_wstring(k + 1));
        rIdx.push_back(r);
        lIdx.push_back(l);
        pr = r;
        pl = l;
    }
    // A chain whose control count changed its links is fitted along its previous shape.
    if (!keep && Unchanged(countId))
        FitChainToPrevious(name, side, rIdx, lIdx, n, false, bulge);
    // The bone points are built on the chain points, so they come after any fit to the earlier
    // shape.
    if (useBones)
        AddChainBonePoints(kind, name + L"_bone", n, bones, side, rIdx, lIdx, F, L, name);
}

// ================================================================ four-legged and insect bodies
void RigSystem::LayoutQuadruped()
{
    // Has to be set before the front legs are laid out: it makes them use the arm and hand names
    // and counts, which is also why their pair count is read from rig_arm_pairs.
    quadrupedMode = 1;
    // The turn by 90 degrees lays the spine's Z along -Y, so it runs level at z = 0.55 from the
    // pelvis at y = 0.24 to y = -0.25. The neck's 45 degrees lead forwards and up from there.
    Matrix3 spine = Frame(0.49f, kPi / 2.0f, 0.0f, 0.0f, Point3(0.0f, 0.24f, 0.55f));
    int first = -1, last = -1;
    LayoutSpine(-1, spine, &first, &last, -1, 0.05f);
    if (GetParamInt(rig_heads) == 1) {
        Matrix3 neck = Frame(0.25f, kPi / 4.0f, 0.0f, 0.0f, Point3(0.0f, -0.28f, 0.56f));
        LayoutNeckAndHead(last, neck, 0x2);
    }
    if (GetCount(rig_leg_pairs) >= 1)
        LayoutBackLeg(2, first, Frame(0.55f, Point3(0.0f, 0.26f, 0.0f)));
    LayoutFrontLegPairs(GetCount(rig_arm_pairs), -1, -0.26f, 0.26f, 0.0f);
    LayoutTail(first, -kPi / 4.0f);
}

void RigSystem::LayoutMinotaur()
{
    // The trunk, neck and arms repeat the numbers of LayoutBiped, while the legs come from
    // LayoutBackLeg and have a cannon joint between calf and foot.
    Matrix3 spine = Frame(0.29f, Point3(0.0f, 0.0f, 0.55f));
    int first = -1, last = -1;
    LayoutSpine(-1, spine, &first, &last, -1, 0.05f);
    if (GetParamInt(rig_heads) == 1) {
        Matrix3 neck = Frame(0.13f, Point3(0.0f, 0.0f, 0.87f));
        LayoutNeckAndHead(last, neck, 0);
    }
    if (GetCount(rig_leg_pairs) >= 1)
        LayoutBackLeg(2, first, Frame(0.55f));
    LayoutArmPairs(GetCount(rig_arm_pairs), -1, 0.0f, 0.86f, 0.55f);
    LayoutTail(first, -kPi / 4.0f);
}

void RigSystem::LayoutCentaur()
{
    // The horse spine ends at y = 0.24 - 0.49 = -0.25 and z = 0.55, which is where the human frame
    // below starts. If one frame is changed, the other has to follow to keep the two joined.
    Matrix3 horse = Frame(0.49f, kPi / 2.0f, 0.0f, 0.0f, Point3(0.0f, 0.24f, 0.55f));
    int first = -1, last = -1, first2 = -1, last2 = -1;
    LayoutSpine(-1, horse, &first, &last, 0, 0.05f);
    Matrix3 human = Frame(0.29f, Point3(0.0f, -0.25f, 0.55f));
    LayoutSpine(last, human, &first2, &last2, 1, 0.05f);
    if (GetParamInt(rig_heads) == 1) {
        Matrix3 neck = Frame(0.13f, Point3(0.0f, -0.25f, 0.87f));
        LayoutNeckAndHead(last2, neck, 0);
    }
    // The arms look for their parents on spine 1, the human part, and the front legs further down
    // on spine 0, the horse part.
    LayoutArmPairs(GetCount(rig_arm_pairs), 1, -0.25f, 0.86f, 0.55f);
    if (GetCount(rig_leg_pairs) >= 1)
        LayoutBackLeg(2, first, Frame(0.55f, Point3(0.0f, 0.26f, 0.0f)));
    // The number of front leg pairs comes from rig_leg_pairs here, while the back legs stay a
    // single pair. Since quadrupedMode is 0, these legs get leg names and do not collide with the
    // arms laid out above.
    LayoutFrontLegPairs(GetCount(rig_leg_pairs), 0, -0.26f, 0.26f, 0.0f);
    LayoutTail(first, -kPi / 4.0f);
}

void RigSystem::LayoutInsect()
{
    Matrix3 spine = Frame(0.16f, kPi / 2.0f, 0.0f, 0.0f, Point3(0.0f, 0.075f, 0.15f));
    int first = -1, last = -1;
    LayoutSpine(-1, spine, &first, &last, -1, 0.0f);
    if (GetParamInt(rig_heads) == 1) {
        Matrix3 neck = Frame(0.12f, kPi / 2.0f, 0.0f, 0.0f, Point3(0.0f, -0.12f, 0.15f));
        LayoutNeckAndHead(last, neck, 0x1);
    } else {
        // Fangs and ponytails are otherwise laid out by LayoutNeckAndHead, so without a head they
        // are hung on the last spine point.
        if (GetParamBool(rig_fangs))
            LayoutFang(last, Frame(1.0f, Point3(-0.02f, -0.1f, 0.15f)), Unchanged(rig_heads));
        LayoutPonytails(last, kPi / 4.0f);
    }
    const int n = GetCount(rig_leg_pairs);
    const int b = GetCount(rig_spine_bones);
    // A single pair is handled apart because the spread below divides by n - 1. It hangs from the
    // middle of the spine controls, and its legs stand straight out to the sides.
    if (n == 1) {
        LayoutInsectLeg(2, FindPoint(L"spine", RigSide_Center, GetCount(rig_spine_controls) / 2, -1), Frame(0.5f), 0);
    } else {
        for (int i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n - 1);
            // The pairs fan out from -45 to 45 degrees about Z. The first points backwards (+Y)
            // and the last forwards, and their origins go from y = 0.025 to -0.025 to match.
            const Matrix3 f = Frame(0.5f, 0.0f, 0.0f, -kPi / 4.0f + kPi / 2.0f * t, Point3(0.0f, 0.025f - 0.05f * t, 0.0f));
            // Spreads the pairs over the spine bones from the pelvis end onwards: 3 pairs and 5
            // bones give bones 1, 3 and 5.
            const int k = static_cast<int>(std::floor(static_cast<float>(b - 1) * t)) + 1;
            LayoutInsectLeg(2, FindPointByName(L"spine_bone_" + std::to_wstring(k)), f, i);
        }
    }
    LayoutTail(first, 0.0f);
}

void RigSystem::LayoutBackLeg(int side, int parent, const Matrix3& F)
{
    // Like LayoutLegs, this lays out one pair and always keeps edited points. The cannon is one
    // more joint before the foot, so the calf twist ends at the cannon, and the cannon twist ends
    // at the foot that LayoutBackFoot returns.
    const Matrix3 L = Mirror(F);
    int tr, tl, cr, cl, nr, nl, fr = -1, fl = -1;
    AddSidedPoint(RigComp_Legs, L"thigh", -1, Point3(-0.13f, 0.0f, 0.95f), side, parent, parent, F, L, true, &tr, &tl,
                  RP_MARK_B | RP_GREY, 0.0f);
    AddSidedPoint(RigComp_Legs, L"calf", -1, Point3(-0.13f, -0.09f, 0.7f), side, tr, tl, F, L, true, &cr, &cl,
                  RP_MARK_B | RP_MIDDLE, 0.0f);
    AddSidedPoint(RigComp_Legs, L"cannon", -1, Point3(-0.13f, 0.07f, 0.37f), side, cr, cl, F, L, true, &nr, &nl,
                  RP_MARK_B, 0.0f);
    LayoutBackFoot(side, nr, nl, Frame(0.3f, Point3(-0.13f, 0.0f, 0.0f)) * F, &fr, &fl);
    if (const int n = GetCount(rig_thigh_twist_bones); n > 1) {
        SetSidedBoneNames(side, tr, tl, L"thigh_twist_1");
        AddTwistPoints(RigComp_Legs, L"thigh_twist", n, side, cr, cl, F, L);
    }
    if (const int n = GetCount(rig_calf_twist_bones); n > 1) {
        SetSidedBoneNames(side, cr, cl, L"calf_twist_1");
        AddTwistPoints(RigComp_Legs, L"calf_twist", n, side, nr, nl, F, L);
    }
    if (const int n = GetCount(rig_cannon_twist_bones); n > 1) {
        SetSidedBoneNames(side, nr, nl, L"cannon_twist_1");
        AddTwistPoints(RigComp_Legs, L"cannon_twist", n, side, fr, fl, F, L);
    }
}

namespace {
// The paw toe rule shared by back and front paws.
void LayoutPawDigits(RigSystem& rig, const std::wstring& digitBase, int n, int b, int side, int fr, int fl,
                     const Matrix3& R, const Matrix3& L, bool keep, bool countChanged)
{
    for (int i = 0; i < n; ++i) {
        const float s = n == 1 ? 0.5f : static_cast<float>(i) / static_cast<float>(n - 1);
        // w is 0 in the middle of the paw and -1 or 1 at its edges, so the outer toes are smaller
        // and set back. Four toes get the scales 0.2, 0.289, 0.289 and 0.2 at x = 0.225, 0.075,
        // -0.075 and -0.225.
        const float w = 2.0f * s - 1.0f;
        const Matrix3 D = Frame(0.3f - 0.1f * w * w, 0.0f, 0.0f, kPi / 2.0f,
                                Point3(-0.45f * (s - 0.5f), 0.05f * w * w - 0.4f, 0.1f));
        int jr = -1, jl = -1;
        rig.AddDigitChain(RigComp_Toes, digitBase, i, b, -0.1f, side, fr, fl, D * R, D * L, keep, &jr, &jl,
                          countChanged);
        if (i == n / 2) {
            rig.SetPointChild(fr, jr);
            rig.SetPointChild(fl, jl);
        }
    }
    // A paw without toes gets no end point; its child is set to none instead.
    if (n == 0) {
        rig.SetPointChild(fr, -1);
        rig.SetPointChild(fl, -1);
    }
}
}  // namespace

void RigSystem::LayoutBackFoot(int side, int rParent, int lParent, Matrix3 G, int* outR, int* outL)
{
    const int n = GetCount(rig_toes);
    const int b = GetCount(rig_toe_bones);
    Matrix3 R = G, L = Mirror(G);
    int fr = -1, fl = -1;
    AddSidedPoint(RigComp_Toes, L"foot", -1, Point3(0.0f, 0.0f, 0.4f), side, rParent, lParent, R, L, true, &fr, &fl, 0,
                  0.0f);
    if (outR)
        *outR = fr;
    if (outL)
        *outL = fl;
    // These points are placed on the frames before they follow the foot, and keep their edits even
    // when the toes are laid out anew. Unlike in LayoutFoot, the heel lies forward of the foot
    // (-Y).
    if (GetParamBool(rig_reverse_foot)) {
        int er = -1, el = -1, x, y;
        AddSidedPoint(RigComp_Toes, L"foot_heel", -1, Point3(0.0f, -0.2f, 0.0f), side, fr, fl, R, L, true, &er, &el,
                      RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Toes, L"foot_tip", -1, Point3(0.0f, -0.7f, 0.0f), side, er, el, R, L, true, &x, &y,
                      RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Toes, L"foot_inner", -1, Point3(0.225f, -0.4f, 0.0f), side, er, el, R, L, true, &x, &y,
                      RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Toes, L"foot_outer", -1, Point3(-0.225f, -0.35f, 0.0f), side, er, el, R, L, true, &x,
                      &y, RP_GREY, 0.0f);
    }
    const bool structureSame = Unchanged(rig_toes) && Unchanged(rig_toe_bones) && Unchanged(rig_leg_pairs);
    const bool countChanged = !Unchanged(rig_toes) || !Unchanged(rig_leg_pairs);
    if (!structureSame) {
        FollowKeptPoint(*this, fr, Point3(0.0f, 0.0f, 0.4f), R);
        FollowKeptPoint(*this, fl, Point3(0.0f, 0.0f, 0.4f), L);
    }
    LayoutPawDigits(*this, L"toe", n, b, side, fr, fl, R, L, structureSame, countChanged);
}

void RigSystem::LayoutFrontLegPairs(int count, int spineIndex, float y0, float y1, float z)
{
    const int bones = GetCount(rig_spine_bones);
    for (int i = 0; i < count; ++i) {
        // The pairs start at the front, y0, and step back without reaching y1: two pairs between
        // -0.26 and 0.26 stand at -0.26 and 0. The bone number falls with them, so each pair hangs
        // from a point further back on the spine.
        const float y = y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(count);
        const int k = (count - i) * bones / count + 1;
        const int parent = FindPointByName(MakeIndexedName(L"spine", spineIndex) + L"_bone_" + std::to_wstring(k));
        LayoutFrontLeg(2, parent, Frame(0.55f, Point3(0.0f, y, z)), i);
    }
}

void RigSystem::LayoutFrontLeg(int side, int parent, const Matrix3& F, int pair)
{
    const bool arm = quadrupedMode == 1;
    const int kind = arm ? RigComp_Arms : RigComp_Legs;
    const int idx = pair == 0 ? -1 : pair;
    const Matrix3 L = Mirror(F);
    // Unlike the back legs, the front legs come in numbered pairs whose default places depend on
    // the pair count, so a changed count lays them out afresh.
    const bool keep = Unchanged(arm ? rig_arm_pairs : rig_leg_pairs);
    const wchar_t* names[4] = {arm ? L"clavicle" : L"leg_clavicle", arm ? L"upper_arm" : L"front_thigh",
                               arm ? L"forearm" : L"front_calf", L"front_cannon"};
    const Point3 locals[4] = {Point3(-0.05f, 0.025f, 1.0f), Point3(-0.13f, -0.02f, 0.9f),
                              Point3(-0.13f, 0.08f, 0.65f), Point3(-0.13f, 0.0f, 0.35f)};
    const DWORD flags[4] = {RP_GREY, RP_MARK_B, RP_MARK_B | RP_MIDDLE | RP_BEND_Y, RP_MARK_B};
    // Slots 0 to 3 are the joints from names, and slot 4 is the foot, filled in by
    // LayoutFrontFoot. The twist loop needs slot 4 as the end of the cannon segment, so it must
    // run after the foot is laid out.
    int r[5] = {-1, -1, -1, -1, -1}, l[5] = {-1, -1, -1, -1, -1};
    int pr = parent, pl = parent;
    for (int k = 0; k < 4; ++k) {
        AddSidedPoint(kind, names[k], idx, locals[k], side, pr, pl, F, L, keep, &r[k], &l[k], flags[k], 0.0f);
        pr = r[k];
        pl = l[k];
    }
    LayoutFrontFoot(side, r[3], l[3], Frame(0.3f, Point3(-0.13f, 0.0f, 0.0f)) * F, &r[4], &l[4], idx, keep);
    // One count for each segment, in joint order starting after the clavicle: entry k belongs to
    // joint k + 1.
    const ParamID twists[3] = {arm ? rig_upper_arm_twist_bones : rig_thigh_twist_bones,
                               arm ? rig_forearm_twist_bones : rig_calf_twist_bones,
                               arm ? rig_front_cannon_twist_bones : rig_cannon_twist_bones};
    for (int k = 0; k < 3; ++k) {
        const int n = GetCount(twists[k]);
        if (n <= 1)
            continue;
        const int s = k + 1;  // the segment from joint s to joint s + 1 (the foot after the cannon)
        SetSidedBoneNames(side, r[s], l[s], MakeIndexedName(names[s], idx) + L"_twist_1");
        AddTwistPoints(kind, MakeIndexedName(std::wstring(names[s]) + L"_twist", idx), n, side, r[s + 1], l[s + 1], F,
                       L);
    }
}

void RigSystem::LayoutFrontFoot(int side, int rParent, int lParent, Matrix3 G, int* outR, int* outL, int q, bool keep)
{
    const bool hand = quadrupedMode == 1;
    const std::wstring base = hand ? L"hand" : L"front_foot";
    const std::wstring digitBase = hand ? L"finger" : L"front_toe";
    const ParamID countId = hand ? rig_fingers : rig_toes;
    const ParamID bonesId = hand ? rig_finger_bones : rig_toe_bones;
    const ParamID pairsId = hand ? rig_arm_pairs : rig_leg_pairs;
    Matrix3 R = G, L = Mirror(G);
    int fr = -1, fl = -1;
    AddSidedPoint(RigComp_Toes, base, q, Point3(0.0f, 0.0f, 0.4f), side, rParent, lParent, R, L, keep, &fr, &fl, 0,
                  0.0f);
    if (outR)
        *outR = fr;
    if (outL)
        *outL = fl;
    const bool structureSame = Unchanged(countId) && Unchanged(bonesId) && Unchanged(pairsId);
    const bool digitKeep = keep && structureSame;
    const bool countChanged = !Unchanged(countId) || !Unchanged(pairsId);
    if (!structureSame) {
        FollowKeptPoint(*this, fr, Point3(0.0f, 0.0f, 0.4f), R);
        FollowKeptPoint(*this, fl, Point3(0.0f, 0.0f, 0.4f), L);
    }
    // Unlike in LayoutBackFoot, these points come after the frames have followed the foot and keep
    // their edits only with digitKeep. When the toes or pairs are counted anew they are laid out
    // again around the kept foot.
    if (GetParamBool(rig_reverse_foot)) {
        int er = -1, el = -1, x, y;
        AddSidedPoint(RigComp_Toes, base + L"_heel", q, Point3(0.0f, -0.2f, 0.0f), side, fr, fl, R, L, digitKeep, &er,
                      &el, RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Toes, base + L"_tip", q, Point3(0.0f, -0.7f, 0.0f), side, er, el, R, L, digitKeep, &x, &y,
                      RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Toes, base + L"_inner", q, Point3(0.225f, -0.4f, 0.0f), side, er, el, R, L, digitKeep, &x,
                      &y, RP_GREY, 0.0f);
        AddSidedPoint(RigComp_Toes, base + L"_outer", q, Point3(-0.225f, -0.35f, 0.0f), side, er, el, R, L, digitKeep,
                      &x, &y, RP_GREY, 0.0f);
    }
    LayoutPawDigits(*this, MakeIndexedName(digitBase, q), GetCount(countId), GetCount(bonesId), side, fr, fl, R, L,
                    digitKeep, countChanged);
}

void RigSystem::LayoutInsectLeg(int side, int parent, const Matrix3& F, int q)
{
    const Matrix3 L = Mirror(F);
    // The fan in LayoutInsect turns each leg by an angle that depends on the number of pairs, so
    // edited points are kept only while that number stays.
    const bool keep = Unchanged(rig_leg_pairs);
    const wchar_t* names[6] = {L"coxa", L"femur", L"tibia", L"metatarsus", L"tarsus", L"leg_tip"};
    // The leg climbs to its highest point at the tibia and ends on the ground one unit out. With
    // the 0.5 scale of LayoutInsect the tibia is at height 0.225 and the tip 0.5 from the frame's
    // origin.
    const Point3 locals[6] = {Point3(-0.07f, 0.0f, 0.24f), Point3(-0.2f, 0.0f, 0.2f),  Point3(-0.45f, 0.0f, 0.45f),
                              Point3(-0.82f, 0.0f, 0.35f), Point3(-0.93f, 0.0f, 0.07f), Point3(-1.0f, 0.0f, 0.0f)};
    const DWORD flags[6] = {RP_GREY, 0, RP_MIDDLE | RP_BEND_Z, 0, 0, 0};
    int pr = parent, pl = parent;
    for (int k = 0; k < 6; ++k) {
        int r = -1, l = -1;
        AddSidedPoint(RigComp_Legs, names[k], q, locals[k], side, pr, pl, F, L, keep, &r, &l, flags[k], 0.0f);
        pr = r;
        pl = l;
    }
}

void RigSystem::LayoutFang(int parent, const Matrix3& F, bool keep)
{
    const Matrix3 L = Mirror(F);
    // Offsets in body units, curving forwards and down, so the frame passed in must bring the
    // overall scale to about 1.
    const Point3 locals[4] = {Point3(0.0f, 0.0f, 0.0f), Point3(-0.013f, -0.024f, -0.003f),
                              Point3(-0.016f, -0.055f, -0.017f), Point3(-0.009f, -0.083f, -0.052f)};
    int pr = parent, pl = parent;
    for (int k = 0; k < 4; ++k) {
        int r = -1, l = -1;
        // Both fangs are always laid out, whichever side the rig is set to, and the first point of
        // each hangs from the parent passed in.
        AddSidedPoint(RigComp_Head, L"fang", k, locals[k], RigSide_Both, pr, pl, F, L, keep, &r, &l,
                      k == 0 ? RP_GREY : 0, 0.0f);
        pr = r;
        pl = l;
    }
}
