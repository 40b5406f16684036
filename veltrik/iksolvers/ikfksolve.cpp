// Evaluation of an IK/FK chain: the per-time cache, what every solve reads, soft IK, the straight-chain stretch, the
// IK/FK blend, the last joint's rotation, the outputs, the parent-space matrices of elements, and the three solvers
// (two joints: aim; three joints: triangle; four or more: bend search).
//
// Geometry is in row vectors (p x M) and local x parent gives world, for matrices and quaternions alike; positions
// of a solve are in the frame of joint 0's parent (P).
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfklink.h"

#include "iksolvers/ikfkmath.h"
#include "maths.h"

#include <orvane/decomp.h>
#include <orvane/node.h>
#include <orvane/stdctrl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr float kMinDivisor = 0.001f;

// The farthest a solve's place reaches on any axis from joint 0's parent: the lengths, their sums and the squares
// of the triangle the solvers make of such places stay within the floats. A place past it (a joint's scale or
// offset near the largest float, a goal far out) is drawn in along its direction to it.
constexpr double kMaxReach = 1e18;
constexpr double kMaxFloat = std::numeric_limits<float>::max();

Point3 HeldReach(double x, double y, double z)
{
    if (std::isnan(x) || std::isnan(y) || std::isnan(z))
        return Point3();
    const double far = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (far <= kMaxReach)
        return Point3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    const double f = kMaxReach / far;  // an infinite axis keeps its sign, the others go to 0
    auto in = [&](double v) { return static_cast<float>(std::isinf(v) ? (v > 0 ? kMaxReach : -kMaxReach) : v * f); };
    return Point3(in(x), in(y), in(z));
}

bool WithinReach(const Point3& p)
{
    constexpr float r = static_cast<float>(kMaxReach);
    return std::fabs(p.x) <= r && std::fabs(p.y) <= r && std::fabs(p.z) <= r;
}

// p x M in double, held to the reach.
Point3 PlaceInReach(const Point3& p, const Matrix3& m)
{
    const Point3 q = p * m;
    if (WithinReach(q))
        return q;
    double v[3];
    for (int c = 0; c < 3; ++c)
        v[c] = double(p.x) * m[0][c] + double(p.y) * m[1][c] + double(p.z) * m[2][c] + m[3][c];
    return HeldReach(v[0], v[1], v[2]);
}

// row x f, in double where it leaves the floats and held at the largest float (a scale held there times an axis a
// rounding longer than 1).
Point3 HeldScaled(const Point3& row, float f)
{
    const Point3 r = row * f;
    if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z))
        return r;
    auto held = [f](float v) { return static_cast<float>(std::clamp(double(v) * f, -kMaxFloat, kMaxFloat)); };
    return Point3(held(row.x), held(row.y), held(row.z));
}

// a x b by components, in double where it leaves the floats and held at the largest float.
Point3 HeldProduct(const Point3& a, const Point3& b)
{
    const Point3 r(a.x * b.x, a.y * b.y, a.z * b.z);
    if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z))
        return r;
    auto held = [](double v) { return static_cast<float>(std::clamp(v, -kMaxFloat, kMaxFloat)); };
    return Point3(held(double(a.x) * b.x), held(double(a.y) * b.y), held(double(a.z) * b.z));
}
constexpr float kBendLimit = 3.1241395f;     // 179 degrees
constexpr float kBendStep = 0.0872665f;      // 5 degrees
constexpr float kPi = 3.14159265358979f;

Matrix3 PlacedRotation(const Quat& q, const Point3& pos)
{
    Matrix3 m = RotationTM(q);
    m.SetTrans(pos);
    return m;
}

Point3 HeldScaled(const Point3& row, float f);

// The world matrix with its axes scaled by s (the position stays).
void ScaleAxes(Matrix3& m, const Point3& s)
{
    m.SetRow(0, HeldScaled(m.GetRow(0), s.x));
    m.SetRow(1, HeldScaled(m.GetRow(1), s.y));
    m.SetRow(2, HeldScaled(m.GetRow(2), s.z));
}

Point3 MulComponents(const Point3& a, const Point3& b) { return Point3(a.x * b.x, a.y * b.y, a.z * b.z); }

// A frame with X along dir and Y toward up; an up that lies along dir is replaced by the axis least along it, so a
// straight limb still gets a frame.
Matrix3 SafeFrameTM(const Point3& dir, const Point3& up)
{
    const Point3 x = Normalize(dir);
    Point3 u = Normalize(up);
    if (Length(CrossProd(x, u)) < 1.0e-4f) {
        const Point3 ax(std::fabs(x.x), std::fabs(x.y), std::fabs(x.z));
        u = ax.y <= ax.x && ax.y <= ax.z ? Point3(0.0f, 1.0f, 0.0f)
                                          : (ax.z <= ax.x ? Point3(0.0f, 0.0f, 1.0f) : Point3(1.0f, 0.0f, 0.0f));
    }
    return BuildFrameTM(x, u);
}

// A plane frame through three points that stays a frame when they lie on a line.
Matrix3 SafePlaneTM(const Point3& p0, const Point3& p1, const Point3& p2)
{
    Matrix3 m = SafeFrameTM(p1 - p0, p2 - p0);
    m.SetTrans(p0);
    return m;
}

// The bend axis of a joint straight in the reference pose (bone direction dir, in the frame of the joint before):
// bending about it by a positive angle turns the next bone away from side, which moves the joint itself toward side
// (as a bent chain's axis, out x in, does). Without a usable side: the frame's Y, then its Z.
Point3 StraightBendAxis(const Point3& dir, const Point3& side)
{
    const Point3 d = Normalize(dir);
    for (const Point3& s : {side, Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f)}) {
        const Point3 ax = CrossProd(d, s - d * DotProd(s, d));
        if (Length(ax) > 1.0e-4f * std::max(Length(s), 1.0e-6f))
            return ax;
    }
    return Point3(0.0f, 0.0f, 1.0f);
}

// The rotation rows of a times the transpose of b's: a's rotation in the frame of the rotation b.
Matrix3 RotationBelow(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        const Point3 g = a[i];
        r[i] = Point3(g.x * b[0].x + g.y * b[0].y + g.z * b[0].z, g.x * b[1].x + g.y * b[1].y + g.z * b[1].z,
                      g.x * b[2].x + g.y * b[2].y + g.z * b[2].z);
    }
    r.SetIdentFlags(a.GetIdentFlags() & b.GetIdentFlags() & (ROT_IDENT | SCL_IDENT));
    return r;
}

// a = b for the few entries of a solve's tables, element by element.
template <class T>
void CopySmall(std::vector<T>& a, const std::vector<T>& b)
{
    a.resize(b.size());
    for (size_t i = 0; i < b.size(); ++i)
        a[i] = b[i];
}

// The kept controller of an element control (null without one).
Control* KeptGoalControl(IKFKControl* c) { return c ? c->subControl : nullptr; }

// True for the stock position/rotation/scale controller whose three tracks give their values as it applies them
// (a relative read of each is its value applied in front): the key-frame position and scale tracks, Position XYZ,
// Euler XYZ and the TCB rotation. Every track must be there.
bool IsStockPRS(Control* c)
{
    if (c->ClassID() != PRS_CONTROL_CLASS_ID || c->SuperClassID() != CTRL_MATRIX3_CLASS_ID)
        return false;
    Control* pos = c->GetPositionController();
    Control* rot = c->GetRotationController();
    Control* scale = c->GetScaleController();
    if (!pos || !rot || !scale)
        return false;
    const Class_ID p = pos->ClassID(), r = rot->ClassID(), s = scale->ClassID();
    return (p == BEZIER_POSITION_CLASS_ID || p == TCB_POSITION_CLASS_ID || p == IPOS_CONTROL_CLASS_ID) &&
           (r == EULER_XYZ_CLASS_ID || r == TCB_ROTATION_CLASS_ID) &&
           (s == BEZIER_SCALE_CLASS_ID || s == TCB_SCALE_CLASS_ID);
}

// The FK world rotation (with P's rotation Pq) of joint last.
Quat FKWorldRotation(const std::vector<Quat>& fkRot, const Quat& Pq, int last)
{
    Quat w = Pq;
    for (int i = 0; i <= last; ++i)
        w = fkRot[i] * w;
    return w;
}

}  // namespace

// Everything a solve reads before it solves.
struct IKFKChain::SolveInput {
    TimeValue t = 0;
    float ikBlend = 0.0f;
    int keepJoint = -1;
    int count = 0;
    float manualStretch = 1.0f;
    float autoStretch = 0.0f;
    float softIK = 0.0f;
    float a = 0.0f;  // autoStretch x ikBlend
    bool lastJointIK = true;
    Matrix3 P, Pinv;
    bool pRigid = true;  // P is a rotation with a translation (IsRotationTM)
    bool pIdentity = true;  // P is exactly the identity (a root joint at the top of the scene): no products with it
    // P's rotation (RotationOfTM), taken at its first use: only blends and the last joint's FK side read it.
    bool hasPq = false;
    Quat Pq;
    const Quat& PRotation()
    {
        if (!hasPq) {
            Pq = RotationOfTM(P, pRigid);
            hasPq = true;
        }
        return Pq;
    }
    Matrix3 goalSpace;  // the goal's parent space (its world matrix without its own controller)
    Matrix3 G;
    Point3 goalPos;
    bool useTarget = false;
    Matrix3 T;
    Point3 targetPos;
    std::vector<Point3> fkPos, fkScale, scale, offset;
    std::vector<Quat> fkRot;
    // Working tables of the two- and three-joint solvers.
    std::vector<Point3> workOffset;
    std::vector<Quat> workRot, workIK;
    // What the three-joint solve derives from the bone offsets and the middle joint's preferred rotation alone (the
    // upper bone's frame, its rotation, the preferred rotation's matrix), kept from one solve to the next while
    // those three stay exactly the same; Reset leaves it.
    struct BoneFrame {
        bool valid = false;
        Point3 offset1, offset2;
        Quat pref1;
        Matrix3 frame, pref1TM;
        Quat frameRotation;
        bool frameRigid = true;
    } boneFrame;
    // The swivel's rotation, kept for the angle it was made for.
    float swivelAngle = 0.0f;
    Quat swivelRotation;
    const Quat& SwivelRotation(float angle)
    {
        if (angle != swivelAngle) {
            swivelAngle = angle;
            swivelRotation = angle == 0.0f ? Quat() : QuatRotationX(angle);
        }
        return swivelRotation;
    }

    // Back to the state of a new input for a solve of count joints; the tables keep their storage.
    void Reset(int jointCount, int keep)
    {
        t = 0;
        ikBlend = 0.0f;
        keepJoint = keep;
        count = jointCount;
        manualStretch = 1.0f;
        autoStretch = 0.0f;
        softIK = 0.0f;
        a = 0.0f;
        lastJointIK = true;
        P = Pinv = goalSpace = G = T = Matrix3();
        pRigid = true;
        pIdentity = true;
        hasPq = false;
        Pq = Quat();
        goalPos = targetPos = Point3();
        useTarget = false;
    }
};

// The input of a solve at the present depth of Solve, reused from one solve to the next.
IKFKChain::SolveInput& IKFKChain::NewSolveInput(int count, int keepJoint)
{
    const size_t depth = static_cast<size_t>(std::max(1, elements.depth));
    if (inputs.size() < depth)
        inputs.resize(depth);
    std::shared_ptr<SolveInput>& in = inputs[depth - 1];
    if (!in)
        in = std::make_shared<SolveInput>();
    in->Reset(count, keepJoint);
    return *in;
}

// ================================================================ the cache
void IKFKChain::Evaluate(TimeValue t)
{
    // Whoever asks keeps what it is given: the next move of a watched node must tell the dependents again.
    toldSinceSolve = toldForeverSinceSolve = false;
    if (!cacheDirty && cacheTime == t)
        return;
    Interval iv = FOREVER;
    const float blend = GetIKFKBlend(t, iv);
    if (AnswerKeptSolve(t, blend))
        return;
    Solve(t, blend, -1);
    cacheValidity &= iv;
    KeepSolve(t, blend);
}

// ================================================================ solves kept over many times
namespace {

int keptSpans = 0;
IKFKChain::KeptSolvesJudge* keptJudge = nullptr;
// The chains that kept solves during the present span.
std::vector<IKFKChain*>& KeepingChains()
{
    static std::vector<IKFKChain*> chains;
    return chains;
}

}  // namespace

IKFKChain::KeptSolvesSpan::KeptSolvesSpan(KeptSolvesJudge* judge)
{
    if (keptSpans++ == 0)
        keptJudge = judge;
}

IKFKChain::KeptSolvesSpan::~KeptSolvesSpan()
{
    if (--keptSpans > 0)
        return;
    keptJudge = nullptr;
    for (IKFKChain* c : KeepingChains()) {
        c->FreeKeptSolves();
        c->keptRegistered = false;
    }
    KeepingChains().clear();
}

bool IKFKChain::KeepsSolvesNow()
{
    return keptSpans > 0 && !useSwivelOverride && (!keptJudge || keptJudge->Answers(this));
}

void IKFKChain::DropKeptSolves()
{
    keptSolves.clear();
    keptJointTMs.clear();
    keptBoneOffsets.clear();
    keptRotations.clear();
    keptJointScales.clear();
    keptHint = 0;
}

void IKFKChain::FreeKeptSolves()
{
    std::vector<KeptSolve>().swap(keptSolves);
    std::vector<Matrix3>().swap(keptJointTMs);
    std::vector<Point3>().swap(keptBoneOffsets);
    std::vector<Quat>().swap(keptRotations);
    std::vector<Point3>().swap(keptJointScales);
    keptHint = 0;
}

size_t IKFKChain::KeptSolveIndex(TimeValue t)
{
    // Times are mostly asked in order: the one after the last asked is tried first.
    const size_t n = keptSolves.size();
    size_t i = keptHint;
    if (i < n && keptSolves[i].t == t)
        return i;
    if (i + 1 < n && keptSolves[i + 1].t == t)
        return keptHint = i + 1;
    if (n == 0 || keptSolves[n - 1].t < t)
        return keptHint = n;
    return keptHint = static_cast<size_t>(
               std::lower_bound(keptSolves.begin(), keptSolves.end(), t,
                                [](const KeptSolve& k, TimeValue v) { return k.t < v; }) -
               keptSolves.begin());
}

bool IKFKChain::AnswerKeptSolve(TimeValue t, float blend)
{
    if (keptSolves.empty())
        return false;
    // A change since the solves were kept: they all go (the solve that follows finds the same and reads afresh).
    if (cacheDirty || !elements.current || !elements.reads.Current(pblock)) {
        DropKeptSolves();
        return false;
    }
    if (!KeepsSolvesNow())
        return false;
    const size_t i = KeptSolveIndex(t);
    if (i == keptSolves.size() || keptSolves[i].t != t || !(keptSolves[i].blend == blend) ||
        std::signbit(keptSolves[i].blend) != std::signbit(blend))
        return false;
    const KeptSolve& k = keptSolves[i];
    jointTMs.SetCount(k.count);
    boneOffsets.SetCount(k.count);
    solvedRotations.SetCount(k.count);
    for (int j = 0; j < k.count; ++j) {
        jointTMs[j] = keptJointTMs[k.at + static_cast<size_t>(j)];
        boneOffsets[j] = keptBoneOffsets[k.at + static_cast<size_t>(j)];
        solvedRotations[j] = keptRotations[k.at + static_cast<size_t>(j)];
    }
    jointScales.SetCount(k.scaleCount);
    for (int j = 0; j < k.scaleCount; ++j)
        jointScales[j] = keptJointScales[k.scalesAt + static_cast<size_t>(j)];
    stretchFactor = k.stretchFactor;
    goalDisplayTM = k.goalDisplayTM;
    goalParentDisplayTM = k.goalParentDisplayTM;
    targetDisplayTM = k.targetDisplayTM;
    rootParentTM = k.rootParentTM;
    rotationSpaceRef = k.rotationSpaceRef;
    cacheValidity = k.validity;
    cacheTime = t;
    toldSinceSolve = toldForeverSinceSolve = false;
    return true;
}

void IKFKChain::KeepSolve(TimeValue t, float blend)
{
    // The three joint tables of a solve have one count (a solve sets them together); anything else is not kept.
    const int count = jointTMs.Count();
    if (!elements.current || boneOffsets.Count() != count || solvedRotations.Count() != count || !KeepsSolvesNow())
        return;
    if (!keptRegistered) {
        KeepingChains().push_back(this);
        keptRegistered = true;
    }
    const size_t i = KeptSolveIndex(t);
    if (i == keptSolves.size() || keptSolves[i].t != t)
        keptSolves.insert(keptSolves.begin() + static_cast<std::ptrdiff_t>(i), KeptSolve());
    KeptSolve& k = keptSolves[i];
    k.t = t;
    k.blend = blend;
    k.validity = cacheValidity;
    k.count = count;
    k.at = keptJointTMs.size();
    for (int j = 0; j < k.count; ++j) {
        keptJointTMs.push_back(jointTMs[j]);
        keptBoneOffsets.push_back(boneOffsets[j]);
        keptRotations.push_back(solvedRotations[j]);
    }
    k.scaleCount = jointScales.Count();
    k.scalesAt = keptJointScales.size();
    for (int j = 0; j < k.scaleCount; ++j)
        keptJointScales.push_back(jointScales[j]);
    k.stretchFactor = stretchFactor;
    k.goalDisplayTM = goalDisplayTM;
    k.goalParentDisplayTM = goalParentDisplayTM;
    k.targetDisplayTM = targetDisplayTM;
    k.rootParentTM = rootParentTM;
    k.rotationSpaceRef = rotationSpaceRef;
}

void IKFKChain::ForgetKeptSolves()
{
    if (!keptRegistered)
        return;
    auto& chains = KeepingChains();
    chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
    keptRegistered = false;
    FreeKeptSolves();
}

void IKFKChain::EvaluateKeepingFK(TimeValue t, int keepJoint)
{
    Interval iv = FOREVER;
    const float blend = GetIKFKBlend(t, iv);
    Solve(t, blend, keepJoint);
    cacheValidity &= iv;
}

void IKFKChain::Solve(TimeValue t, float ikBlend, int keepJoint)
{
    // Whatever changed since the last solve set cacheDirty (or moved the block's stamp): what was kept goes.
    if (cacheDirty || !elements.reads.Current(pblock)) {
        elements.current = false;
        DropKeptSolves();
    }
    ++solveCount;
    cacheValidity = FOREVER;
    cacheDirty = 0;
    toldSinceSolve = toldForeverSinceSolve = false;
    cacheTime = t;
    // The element lookups hold for the whole solve (a solve changes no node parameter) and after it until a change.
    if (elements.depth == 0 && !elements.current)
        FillElements();
    ++elements.depth;
    const int n = NumJoints();
    if (n <= 2)
        SolveTwoJoints(t, ikBlend, keepJoint);
    else if (n == 3)
        SolveThreeJoints(t, ikBlend, keepJoint);
    else
        SolveJointChain(t, ikBlend, keepJoint);
    --elements.depth;
}

void IKFKChain::FillElements()
{
    Elements& e = elements;
    e.depth = 0;
    e.numJoints = NumJoints();
    e.joints.resize(static_cast<size_t>(e.numJoints));
    e.jointControls.resize(static_cast<size_t>(e.numJoints));
    for (int i = 0; i < e.numJoints; ++i) {
        e.joints[i] = GetJoint(i);
        e.jointControls[i] = GetIKFKControlOfNode(e.joints[i]);
    }
    e.goal = GetGoalNode();
    e.goalParent = GetGoalParentNode();
    e.target = GetTargetNode();
    e.goalControl = GetIKFKControlOfNode(e.goal);
    e.goalParentControl = GetIKFKControlOfNode(e.goalParent);
    e.targetControl = GetIKFKControlOfNode(e.target);
    e.usesGoalParent = UsesGoalParent();
    e.usesTarget = UsesTarget();
    e.usesRotationSpace = UsesRotationSpace();
    e.goalPRS = nullptr;
    for (Interval& v : e.goalLocal.valid)
        v = NEVER;
    if (Control* gc = KeptGoalControl(e.goalControl); gc && IsStockPRS(gc)) {
        e.goalPRS = gc;
        e.goalTracks[0] = gc->GetPositionController();
        e.goalTracks[1] = gc->GetRotationController();
        e.goalTracks[2] = gc->GetScaleController();
    }
    e.fk.assign(static_cast<size_t>(e.numJoints), KeptRead());
    e.preferred.assign(static_cast<size_t>(e.numJoints), KeptRead());
    IParamBlock2* pb = pblock;
    e.manualStretch.Take(pb, ik_manual_stretch);
    e.autoStretch.Take(pb, ik_auto_stretch);
    e.softIK.Take(pb, ik_soft_ik);
    e.blend.Take(pb, ik_ikfk_blend);
    e.swivel.Take(pb, ik_swivel_angle);
    e.flexionBias.Take(pb, ik_flexion_bias);
    e.rotationSpace.Take(pb, ik_rotation_space);
    e.lastJointIK.Take(pb, ik_last_joint_ik_rotation);
    e.parentSpace.Take(pb, ik_parent_space);
    e.iterations.Take(pb, ik_iterations);
    e.keepInitialRotSpace.Take(pb, ik_keep_initial_rot_space);
    e.initialRotSpaceOffset.Take(pb, ik_initial_rot_space_offset);
    e.rotationSpaceNode.Take(pb, ik_rotation_space_node);
    e.reads.Taken(pb);
    e.current = pb != nullptr;
}

// ================================================================ what a solve reads
void IKFKChain::ReadSolveInput(SolveInput& in, TimeValue t, float ikBlend)
{
    in.t = t;
    in.ikBlend = ikBlend;
    if (pblock) {
        Elements& e = elements;
        in.manualStretch = ReadParam(e.manualStretch, ik_manual_stretch, t, cacheValidity, in.manualStretch);
        in.autoStretch = ReadParam(e.autoStretch, ik_auto_stretch, t, cacheValidity, in.autoStretch);
        in.softIK = ReadParam(e.softIK, ik_soft_ik, t, cacheValidity, in.softIK);
        Interval iv = FOREVER;
        in.lastJointIK = ReadParam(e.lastJointIK, ik_last_joint_ik_rotation, 0, iv, 0) != 0;
    }
    in.a = in.autoStretch * ikBlend;
    stretchFactor = 1.0f;

    rootParentTM = GetRootParentTM(t, cacheValidity);
    in.P = rootParentTM;
    in.pIdentity = in.P.IsIdentity();
    in.pRigid = in.pIdentity || IsRotationTM(in.P);
    // Always the full inverse: P is a scene node's matrix, and one whose axes are a few parts in a million off unit
    // length still passes as rigid, where the transpose would move the goal by that part of its distance (a limb
    // near full reach turns that into a visible bend, and a pose that crosses the test jumps). The identity's
    // inverse is itself.
    in.Pinv = in.pIdentity ? in.P : Inverse(in.P);

    in.goalSpace = GetGoalSpaceTM(t, cacheValidity);
    ReadGoal(in, t);
    in.goalPos = PlaceInReach(in.G.GetTrans(), in.Pinv);

    in.useTarget = UsesTarget();
    if (in.useTarget) {
        in.T = GetTargetSpaceTM(t, cacheValidity);
        if (Control* tc = GetTargetControl())
            tc->GetValue(t, &in.T, cacheValidity, CTRL_RELATIVE);
        in.targetPos = PlaceInReach(in.T.GetTrans(), in.Pinv);
    }

    // Every entry is written below (DecomposeJointFK writes all three of its outputs).
    const int n = in.count;
    in.fkPos.resize(n);
    in.fkRot.resize(n);
    in.fkScale.resize(n);
    in.scale.resize(n);
    in.offset.resize(n);
    const bool kept = elements.current && elements.depth > 0 && elements.numJoints >= n;
    for (int i = 0; i < n; ++i) {
        // A joint's kept FK read taken here as DecomposeJointFK takes it, without the call.
        const KeptRead* k = kept && elements.jointControls[i] ? &elements.fk[static_cast<size_t>(i)] : nullptr;
        if (k && k->valid.InInterval(t)) {
            in.fkPos[i] = k->pos;
            in.fkRot[i] = k->rot;
            in.fkScale[i] = k->scale;
            cacheValidity &= k->valid;
        } else {
            DecomposeJointFK(i, t, cacheValidity, in.fkPos[i], in.fkRot[i], in.fkScale[i]);
        }
        in.scale[i] = i == 0 ? in.fkScale[0] : HeldProduct(in.fkScale[i], in.scale[i - 1]);
        in.offset[i] = i == 0 ? in.fkPos[0] : MulComponents(in.fkPos[i], in.scale[i - 1]) * in.manualStretch;
        if (!WithinReach(in.offset[i])) {
            const double m = i == 0 ? 1.0 : in.manualStretch;
            const Point3 s = i == 0 ? Point3(1.0f, 1.0f, 1.0f) : in.scale[i - 1];
            in.offset[i] = HeldReach(double(in.fkPos[i].x) * s.x * m, double(in.fkPos[i].y) * s.y * m,
                                     double(in.fkPos[i].z) * s.z * m);
        }
    }

    if (n > 0 && UsesRotationSpace() && ikBlend < 1.0f)
        in.fkRot[0] = in.fkRot[0] * GetRotationSpaceRotation(in.P, t, cacheValidity);
    else
        rotationSpaceRef = Quat();
}

void IKFKChain::ReadGoal(SolveInput& in, TimeValue t)
{
    in.G = in.goalSpace;
    Control* gc = GetGoalControl();
    if (!gc)
        return;
    Elements& e = elements;
    if (!e.current || e.depth == 0 || !e.goalPRS || gc != e.goalPRS || gc->GetPositionController() != e.goalTracks[0] ||
        gc->GetRotationController() != e.goalTracks[1] || gc->GetScaleController() != e.goalTracks[2]) {
        gc->GetValue(t, &in.G, cacheValidity, CTRL_RELATIVE);
        return;
    }
    // The stock controller's own evaluation, step for step (translation, rotation, scale, each applied in front),
    // from its tracks' values: kept while they hold.
    auto& k = e.goalLocal;
    void* values[3] = {&k.pos, &k.rot, &k.scale};
    for (int i = 0; i < 3; ++i) {
        if (!k.valid[i].InInterval(t)) {
            if (i == 0)
                k.pos = Point3();
            else if (i == 1)
                k.rot = Quat();
            else
                k.scale = ScaleValue();
            k.valid[i] = FOREVER;
            e.goalTracks[i]->GetValue(t, values[i], k.valid[i], CTRL_ABSOLUTE);
        }
        cacheValidity &= k.valid[i];
    }
    in.G.PreTranslate(k.pos);
    if (!k.rot.IsIdentity())
        PreRotateMatrix(in.G, k.rot);
    if (k.scale.q.IsIdentity())
        in.G.PreScale(k.scale.s, FALSE);  // the stretch along the local axes
    else
        ApplyScaling(in.G, k.scale);
}

void IKFKChain::ApplySoftIK(SolveInput& in, std::vector<Point3>& offset, float& L, float& D, Point3& goalPos)
{
    const float soft = in.softIK;
    if (!(soft > 0.0f) || !(D > L - soft * L))
        return;
    const float s = soft * L;
    if (!(s > 0.0f))
        return;
    const float softD = L - s * std::exp(-(D - (L - s)) / s);
    if (in.a > 0.0f) {
        const float f = (SafeDivide(D, softD, kMinDivisor) - 1.0f) * in.a + 1.0f;
        for (size_t i = 1; i < offset.size(); ++i)
            offset[i] = offset[i] * f;
        L *= f;
    }
    if (in.a < 1.0f) {
        const Point3 root = offset.empty() ? Point3() : offset[0];
        const Point3 softGoal = root + Normalize(goalPos - root) * softD;
        goalPos = softGoal + (goalPos - softGoal) * in.a;
        D = (D - softD) * in.a + softD;
    }
}

void IKFKChain::StraightStretch(SolveInput& in, std::vector<Point3>& offset, float L, float D, int first)
{
    if (!(in.a > 0.0f))
        return;
    stretchFactor = (SafeDivide(D, L, kMinDivisor) - 1.0f) * in.a + 1.0f;
    for (size_t i = static_cast<size_t>(first); i < offset.size(); ++i)
        offset[i] = offset[i] * stretchFactor;
}

// Blends ikRot with the FK rotations in world space (joints whose flag is set); others keep ikRot as given.
void IKFKChain::BlendRotations(SolveInput& in, std::vector<Quat>& ikRot, int count, bool blendJoint[])
{
    if (in.ikBlend >= 1.0f)
        return;
    const Quat& Pq = in.PRotation();
    Quat fkW = Pq, ikW = Pq, sPrev = Pq;
    for (int i = 0; i < count; ++i) {
        fkW = in.fkRot[i] * fkW;
        ikW = ikRot[i] * ikW;
        const Quat sW = SlerpClosest(fkW, ikW, in.ikBlend);
        if (blendJoint[i])
            ikRot[i] = sW * sPrev.Inverse();
        // The next joints blend from what this one shows.
        sPrev = sW;
    }
}

Quat IKFKChain::LastJointRotation(SolveInput& in, const Matrix3& W, const Quat* fkWPrev, const Matrix3& goal,
                                  bool wRigid)
{
    const int last = in.count - 1;
    const bool rigid = wRigid || IsRotationTM(W);
    // Below a rigid W the goal's rotation rows times W's transposed rotation, element for element as the product
    // with InverseRigid(W) forms them (the translation is not needed).
    const Quat qGoal = rigid ? RotationOfTM(RotationBelow(goal, W)) : RotationOfTM(goal * Inverse(W));
    if (in.ikBlend >= 1.0f)
        return qGoal;
    const Quat Wq = RotationOfTM(W, rigid);
    const Quat fkPrev = fkWPrev ? *fkWPrev : FKWorldRotation(in.fkRot, in.PRotation(), last - 1);
    return SlerpClosest(in.fkRot[last] * fkPrev * Wq.Inverse(), qGoal, in.ikBlend);
}

void IKFKChain::WriteOutputs(SolveInput& in, const std::vector<Quat>& rot, const std::vector<Point3>& offset,
                             int count, const Matrix3* known, int knownCount)
{
    jointTMs.SetCount(count);
    boneOffsets.SetCount(count);
    solvedRotations.SetCount(count);
    Matrix3 parent = in.P;
    for (int i = 0; i < count; ++i) {
        Matrix3 m = i < knownCount ? known[i] : PlacedRotation(rot[i], offset[i]) * parent;
        parent = m;
        if (!(in.scale[i] == Point3(1.0f, 1.0f, 1.0f)))
            ScaleAxes(m, in.scale[i]);
        jointTMs[i] = m;
        boneOffsets[i] = offset[i];
        solvedRotations[i] = rot[i];
    }
    goalDisplayTM = in.G;
    if (UsesGoalParent()) {
        goalParentDisplayTM = GetGoalParentSpaceTM(in.t, cacheValidity);
        if (Control* c = GetGoalParentControl())
            c->GetValue(in.t, &goalParentDisplayTM, cacheValidity, CTRL_RELATIVE);
    }
    if (in.useTarget)
        targetDisplayTM = in.T;
}

Quat IKFKChain::AimRotation(SolveInput& in, const Point3& goalPos)
{
    Quat q0 = GetPreferredRotation(0, in.t, cacheValidity);
    Interval iv = FOREVER;
    if (pblock && ReadParam(elements.parentSpace, ik_parent_space, 0, iv, 0) == 0) {
        const Matrix3 S = UsesGoalParent() ? GetGoalParentSpaceTM(in.t, cacheValidity) : in.goalSpace;
        const Matrix3 SP = in.pIdentity ? S : S * in.Pinv;
        if (!SP.IsIdentity())
            q0 = q0 * RotationOfTM(SP);
    }
    const Point3 d = goalPos - in.offset[0];
    // RotationTM makes a rotation without translation of any quaternion: d in its frame is d times its transpose.
    return in.SwivelRotation(ReadSwivel(in.t)) * QuatFromDirection(IntoRotation(d, RotationTM(q0))) * q0;
}

// ================================================================ two joints
void IKFKChain::SolveTwoJoints(TimeValue t, float ikBlend, int keepJoint)
{
    SolveInput& in = NewSolveInput(2, keepJoint);
    ReadSolveInput(in, t, ikBlend);
    std::vector<Quat>& rot = in.workRot;
    std::vector<Point3>& offset = in.workOffset;
    CopySmall(rot, in.fkRot);
    CopySmall(offset, in.offset);

    if (ikBlend > 0.0f && keepJoint != 0) {
        const float D = Length(in.goalPos - offset[0]);
        const float L1 = Length(offset[1]);
        if (in.autoStretch > 0.0f && L1 < D) {
            const float f = (SafeDivide(D, L1, kMinDivisor) - 1.0f) * in.autoStretch * ikBlend + 1.0f;
            offset[1] = offset[1] * f;
            stretchFactor = f;
        }
        CopySmall(in.offset, offset);
        Quat aim;
        if (in.useTarget)
            aim = QuatRotationX(GetPreferredAngle(0, t, cacheValidity)) *
                  RotationOfTM(SafePlaneTM(offset[0], in.goalPos, in.targetPos));
        else
            aim = AimRotation(in, in.goalPos);
        rot[0] = QuatFromDirection(offset[1]).Inverse() * aim;
        bool blend[2] = {true, false};
        BlendRotations(in, rot, 1, blend);
    }

    if (in.lastJointIK && ikBlend > 0.0f && keepJoint != 1) {
        const Matrix3 W = PlacedRotation(rot[0], offset[0]) * in.P;
        rot[1] = LastJointRotation(in, W, nullptr, in.G);
        WriteOutputs(in, rot, offset, 2, &W, 1);
        return;
    }
    WriteOutputs(in, rot, offset, 2);
}

// ================================================================ three joints
void IKFKChain::SolveThreeJoints(TimeValue t, float ikBlend, int keepJoint)
{
    SolveInput& in = NewSolveInput(3, keepJoint);
    ReadSolveInput(in, t, ikBlend);
    std::vector<Quat>& rot = in.workRot;
    std::vector<Point3>& offset = in.workOffset;
    CopySmall(rot, in.fkRot);
    CopySmall(offset, in.offset);

    if (ikBlend > 0.0f) {
        float L1 = Length(offset[1]), L2 = Length(offset[2]);
        float L = L1 + L2;
        Point3 goalPos = in.goalPos;
        float D = Length(goalPos - offset[0]);
        const float L1before = L1;
        const float L2before = L2;
        ApplySoftIK(in, offset, L, D, goalPos);
        if (L1before + L2before > 0.0f) {
            const float f = L / (L1before + L2before);
            L1 = L1before * f;
            L2 = L2before * f;
        }

        Point3 E;
        if (L <= D) {
            E = Point3(L1, 0.0f, 0.0f);
            StraightStretch(in, offset, L, D, 1);
        } else if (L2 - L1 > D) {
            E = Point3(-L1, 0.0f, 0.0f);
        } else if (L1 - L2 > D) {
            E = Point3(L1, 0.0f, 0.0f);
        } else {
            const float x = SafeDivide(L1 * L1 - L2 * L2 + D * D, 2.0f * D, kMinDivisor);
            // Rounding near the borders of the case can make the square negative: the elbow then lies on the line.
            const double y2 = static_cast<double>(L1) * L1 - static_cast<double>(x) * x;
            E = Point3(x, static_cast<float>(y2 > 0.0 ? std::sqrt(y2) : 0.0), 0.0f);
        }

        CopySmall(in.offset, offset);
        // The aim frame F: X toward the goal, Y in the bend plane, at joint 0.
        Matrix3 F;
        Quat Fq;
        if (in.useTarget) {
            F = SafePlaneTM(offset[0], goalPos, in.targetPos);
            Fq = RotationOfTM(F);
        } else {
            Fq = AimRotation(in, goalPos);
            F = RotationTM(Fq);
            F.SetTrans(offset[0]);
        }
        const Quat pref1 = GetPreferredRotation(1, t, cacheValidity);
        SolveInput::BoneFrame& bf = in.boneFrame;
        if (!bf.valid || !(bf.offset1 == offset[1]) || !(bf.offset2 == offset[2]) || !(bf.pref1 == pref1)) {
            // The upper bone's frame: X along it, Y toward the lower bone as the middle joint's preferred rotation
            // turns it, mirrored.
            bf.pref1TM = RotationTM(pref1);
            Point3 up = VectorTransform(offset[2], bf.pref1TM);
            up.y = -up.y;
            bf.frame = SafeFrameTM(offset[1], up);
            bf.frameRigid = IsRotationTM(bf.frame);
            bf.frameRotation = RotationOfTM(bf.frame, bf.frameRigid);
            bf.offset1 = offset[1];
            bf.offset2 = offset[2];
            bf.pref1 = pref1;
            bf.valid = true;
        }
        const Point3 elbowPos = E * F;
        // Joint 0 turns the upper bone onto the elbow: the elbow in the frame (bone frame x F) is E in the bone
        // frame, and that frame's rotation is the product of the two.
        const Quat ik0 = QuatBetweenVectors(offset[1], IntoFrame(E, bf.frame, bf.frameRigid)) *
                         SignOfMatrixRead(bf.frameRotation * Fq);
        // Joint 1 turns the lower bone onto the goal, seen from the elbow turned by ik0 and the preferred rotation.
        const Point3 toGoal = IntoRotation(IntoRotation(goalPos - elbowPos, RotationTM(ik0)), bf.pref1TM);
        const Quat ik1 = QuatBetweenVectors(offset[2], toGoal) * pref1;

        std::vector<Quat>& ik = in.workIK;
        ik.resize(3);
        ik[0] = ik0;
        ik[1] = ik1;
        ik[2] = rot[2];
        bool blend[3] = {true, true, false};
        BlendRotations(in, ik, 2, blend);
        if (keepJoint != 0)
            rot[0] = ik[0];
        if (keepJoint != 1)
            rot[1] = ik[1];
    }

    if (in.lastJointIK && ikBlend > 0.0f && keepJoint != 2) {
        // The first two joints' world matrices, which the outputs take as they are.
        Matrix3 W[2];
        W[0] = PlacedRotation(rot[0], offset[0]);
        if (!in.pIdentity)
            W[0] = W[0] * in.P;
        W[1] = PlacedRotation(rot[1], offset[1]) * W[0];
        // Below an identity P, W[1] is a product of two rotation matrices made from quaternions: rigid.
        rot[2] = LastJointRotation(in, W[1], nullptr, in.G, in.pIdentity);
        WriteOutputs(in, rot, offset, 3, W, 2);
        return;
    }
    WriteOutputs(in, rot, offset, 3);
}

// ================================================================ four or more joints
void IKFKChain::BuildJointTMs(Tab<Matrix3>& matrices, const Tab<Point3>& offsets, const Tab<Quat>& rotations)
{
    const int n = matrices.Count();
    for (int i = 0; i < n; ++i) {
        Matrix3 m = PlacedRotation(i < rotations.Count() ? rotations[i] : Quat(),
                                   i < offsets.Count() ? offsets[i] : Point3());
        if (i > 0)
            m = m * matrices[i - 1];
        matrices[i] = m;
    }
}

void IKFKChain::SolveJointChain(TimeValue t, float ikBlend, int keepJoint)
{
    const int n = NumJoints();
    SolveInput& in = NewSolveInput(n, keepJoint);
    ReadSolveInput(in, t, ikBlend);
    jointTMs.SetCount(n);
    boneOffsets.SetCount(n);
    solvedRotations.SetCount(n);
    jointScales.SetCount(n);

    Tab<Quat> ref;
    ref.SetCount(n);
    float Ltot = 0.0f;
    for (int i = 0; i < n; ++i) {
        ref[i] = ikBlend <= 0.0f ? in.fkRot[i] : GetPreferredRotation(i, t, cacheValidity);
        boneOffsets[i] = in.offset[i];
        jointScales[i] = in.scale[i];
        if (i >= 1)
            Ltot += Length(in.offset[i]);
    }
    BuildJointTMs(jointTMs, boneOffsets, ref);

    if (ikBlend > 0.0f) {
        const Point3 root = jointTMs[0].GetTrans();
        const Point3 end = jointTMs[n - 1].GetTrans();
        Point3 goalPos = in.goalPos;
        const Point3 d0 = goalPos - root;
        float D = Length(d0);
        std::vector<Point3> offset(in.offset);
        ApplySoftIK(in, offset, Ltot, D, goalPos);
        for (int i = 0; i < n; ++i)
            boneOffsets[i] = offset[i];
        const Point3 d = goalPos - root;

        // The root's reference frame.
        Interval iv = FOREVER;
        if (!in.useTarget) {
            if (pblock && ReadParam(elements.parentSpace, ik_parent_space, 0, iv, 0) == 0) {
                const Matrix3 S = UsesGoalParent() ? GetGoalParentSpaceTM(t, cacheValidity) : in.goalSpace;
                ref[0] = ref[0] * RotationOfTM(S * in.Pinv);
            }
        } else {
            ref[0] = ref[0] * RotationOfTM(SafePlaneTM(root, end, jointTMs[1].GetTrans())).Inverse();
        }
        BuildJointTMs(jointTMs, boneOffsets, ref);

        // The bend of every inner joint in the reference pose.
        const int inner = n - 2;
        std::vector<Point3> axis(static_cast<size_t>(n));
        std::vector<float> angle(static_cast<size_t>(n), 0.0f), prev(static_cast<size_t>(n), 0.0f);
        std::vector<Quat> base(static_cast<size_t>(n));
        // The side the inner joints bend toward, as the three-joint limb's elbow does: with a target the reference
        // pose now lies along X, in the XY plane that the aim turns toward the target (+Y); else joint 0's +Y, or
        // where the limb lies along that axis, the +Y that the aim's turn of the limb onto X takes along.
        const Point3 chord = jointTMs[n - 1].GetTrans() - jointTMs[0].GetTrans();
        Point3 side = in.useTarget ? Point3(0.0f, 1.0f, 0.0f) : jointTMs[0].GetRow(1);
        if (Length(CrossProd(Normalize(chord), Normalize(side))) < 1.0e-3f)
            side = RotationTM(QuatFromDirection(chord)).GetRow(1);
        bool anyBent = false;
        for (int k = 1; k <= inner; ++k) {
            const Matrix3 A = Inverse(jointTMs[k - 1]);
            const Point3 vin = VectorTransform(jointTMs[k].GetTrans() - jointTMs[k - 1].GetTrans(), A);
            const Point3 vout = VectorTransform(jointTMs[k + 1].GetTrans() - jointTMs[k].GetTrans(), A);
            Point3 ax = CrossProd(vout, vin);
            if (Length(ax) < 1.0e-6f)
                ax = StraightBendAxis(vin, VectorTransform(side, A));
            else
                anyBent = true;
            axis[k] = Normalize(ax);
            angle[k] = AngleBetweenVectors(vin, vout);
            base[k] = ref[k] * Quat(AngAxis(axis[k], angle[k])).Inverse();
        }
        // A straight joint takes the bend axis of the nearest bent joint when there is one; in a straight chain
        // every joint keeps the axis that bends it toward the side.
        for (int k = 1; anyBent && k <= inner; ++k) {
            if (angle[k] > 1.0e-5f)
                continue;
            for (int dk = 1; dk <= inner; ++dk) {
                const int cand[2] = {k - dk, k + dk};
                bool found = false;
                for (int c : cand)
                    if (c >= 1 && c <= inner && angle[c] > 1.0e-5f) {
                        axis[k] = axis[c];
                        base[k] = ref[k];
                        found = true;
                        break;
                    }
                if (found)
                    break;
            }
        }
        const float bias = ReadParam(elements.flexionBias, ik_flexion_bias, t, cacheValidity, 0.0f);
        int best = 1;
        for (int k = 1; k <= inner; ++k) {
            const float w = n > 3 ? 1.0f - 2.0f * static_cast<float>(k - 1) / static_cast<float>(n - 3) : 1.0f;
            angle[k] = ClampFloat(angle[k] + w * bias, -kBendLimit, kBendLimit);
            if (angle[k] > angle[best])
                best = k;
        }
        auto rebuild = [&]() {
            for (int k = 1; k <= inner; ++k)
                ref[k] = base[k] * Quat(AngAxis(axis[k], angle[k]));
            BuildJointTMs(jointTMs, boneOffsets, ref);
            return Length(jointTMs[n - 1].GetTrans() - jointTMs[0].GetTrans());
        };
        float r = rebuild();

        bool shorter = r < D;
        bool longer = !shorter;
        float r0 = r, r1 = r;
        const int iterations = pblock ? ReadParam(elements.iterations, ik_iterations, 0, iv, 40) : 40;
        for (int pass = 0; pass < iterations; ++pass) {
            if (!shorter && !longer) {
                if (std::fabs(r1 - r0) < 0.00001f)
                    break;
                for (int k = 1; k <= inner; ++k) {
                    const float next = prev[k] + (angle[k] - prev[k]) * (D - r0) / (r1 - r0);
                    prev[k] = angle[k];
                    angle[k] = next;
                }
            } else if (longer) {
                for (int k = 1; k <= inner; ++k) {
                    prev[k] = angle[k];
                    angle[k] = std::min(angle[k] + kBendStep, kPi);
                }
            } else {
                const float s = angle[best] > kBendStep ? kBendStep / angle[best] : 1.0f;
                for (int k = 1; k <= inner; ++k) {
                    prev[k] = angle[k];
                    angle[k] -= angle[k] * s;
                }
            }
            const float reach = rebuild();
            if (shorter && reach > D)
                shorter = false;
            if (longer) {
                if (reach < D)
                    longer = false;
                if (reach > r1) {
                    angle = prev;
                    rebuild();
                    break;
                }
            }
            r0 = r1;
            r1 = reach;
        }

        // Aim the whole chain.
        const Point3 e = jointTMs[n - 1].GetTrans() - jointTMs[0].GetTrans();
        if (!in.useTarget) {
            const float swivel = ReadSwivel(t);
            ref[0] = ref[0] * QuatFromDirection(e).Inverse() * QuatRotationX(swivel) * QuatFromDirection(d);
        } else {
            ref[0] = ref[0] * QuatFromDirection(e).Inverse() *
                     RotationOfTM(SafeFrameTM(d, in.targetPos - root));
        }

        if (in.a > 0.0f && Ltot < D) {
            std::vector<Point3> off(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                off[i] = boneOffsets[i];
            StraightStretch(in, off, Ltot, D, 1);
            for (int i = 0; i < n; ++i)
                boneOffsets[i] = off[i];
        }

        if (ikBlend < 1.0f) {
            std::vector<Quat> ik(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                ik[i] = ref[i];
            std::unique_ptr<bool[]> flags(new bool[static_cast<size_t>(n)]);
            for (int i = 0; i < n; ++i)
                flags[i] = true;
            BlendRotations(in, ik, n, flags.get());
            for (int i = 0; i < n; ++i)
                ref[i] = ik[i];
        }
        BuildJointTMs(jointTMs, boneOffsets, ref);

        if (in.lastJointIK && keepJoint != n - 1) {
            Quat fkPrev;
            for (int i = 0; i <= n - 2; ++i)
                fkPrev = in.fkRot[i] * fkPrev;
            const Quat q = LastJointRotation(in, jointTMs[n - 2], &fkPrev, in.G * in.Pinv);
            jointTMs[n - 1] = PlacedRotation(q, boneOffsets[n - 1]) * jointTMs[n - 2];
            ref[n - 1] = q;
        }
        if (keepJoint >= 0 && keepJoint < n) {
            ref[keepJoint] = in.fkRot[keepJoint];
            BuildJointTMs(jointTMs, boneOffsets, ref);
        }
    }

    for (int i = 0; i < n; ++i) {
        solvedRotations[i] = ref[i];
        Matrix3 m = jointTMs[i] * in.P;
        ScaleAxes(m, jointScales[i]);
        jointTMs[i] = m;
    }
    goalDisplayTM = in.G;
    if (UsesGoalParent()) {
        goalParentDisplayTM = GetGoalParentSpaceTM(t, cacheValidity);
        if (Control* c = GetGoalParentControl())
            c->GetValue(t, &goalParentDisplayTM, cacheValidity, CTRL_RELATIVE);
    }
    if (in.useTarget)
        targetDisplayTM = in.T;
}

float IKFKChain::ReadSwivel(TimeValue t)
{
    const float swivel = ReadParam(elements.swivel, ik_swivel_angle, t, cacheValidity, 0.0f);
    return useSwivelOverride ? swivelOverride : swivel;
}

// ================================================================ parent spaces
Quat IKFKChain::GetRotationSpaceRotation(const Matrix3& baseTM, TimeValue t, Interval& valid)
{
    Matrix3 R = GetRotationSpaceNodeTM(t, valid);
    Interval iv = FOREVER;
    if (pblock && ReadParam(elements.keepInitialRotSpace, ik_keep_initial_rot_space, 0, iv, 0))
        R = ReadParam(elements.initialRotSpaceOffset, ik_initial_rot_space_offset, 0, iv, Matrix3()) * R;
    const Quat q = RotationOfTM(R * Inverse(baseTM));
    const float w = ReadParam(elements.rotationSpace, ik_rotation_space, t, valid, 1.0f);
    rotationSpaceRef = SlerpClosest(Quat(), q, w);
    return rotationSpaceRef;
}

Matrix3 IKFKChain::GetElementParentTM(int type, int index, TimeValue t)
{
    Evaluate(t);
    if (type == kIKFKJoint && index >= 1)
        return index - 1 < jointTMs.Count() ? jointTMs[index - 1] : Matrix3();
    Matrix3 M = TurnedTowardRotationSpace(rootParentTM, t);
    if (type != kIKFKJoint && jointTMs.Count() > 0)
        M.SetTrans(jointTMs[0].GetTrans());
    return M;
}

void IKFKChain::KeepLookups()
{
    lookups.reads.Update(pblock, [&] {
        IParamBlock2* pb = pblock;
        LookupReads& l = lookups;
        l.firstJoint.Take(pb, ik_joints, 0);
        l.useGoalParent.Take(pb, ik_use_goal_parent);
        l.useTarget.Take(pb, ik_use_target);
        l.useRotationSpace.Take(pb, ik_use_rotation_space);
        l.rotationSpaceNode.Take(pb, ik_rotation_space_node);
        l.keepInitialRotSpace.Take(pb, ik_keep_initial_rot_space);
        l.initialRotSpaceOffset.Take(pb, ik_initial_rot_space_offset);
        l.rotationSpace.Take(pb, ik_rotation_space);
    });
}

INode* IKFKChain::GetFirstJoint()
{
    if (!pblock)
        return nullptr;
    KeepLookups();
    return lookups.firstJoint.Value(pblock, 0, nullptr);
}

IKFKChain::RotationSpaceReads IKFKChain::ReadRotationSpace()
{
    RotationSpaceReads r;
    if (!pblock)
        return r;
    KeepLookups();
    r.node = lookups.rotationSpaceNode.Value(pblock, 0, nullptr);
    r.use = lookups.useRotationSpace.Value(pblock, 0, 0) != 0 && r.node;
    if (r.use && lookups.keepInitialRotSpace.Value(pblock, 0, 0)) {
        r.keepInitial = true;
        r.initialOffset = lookups.initialRotSpaceOffset.Value(pblock, 0, Matrix3());
    }
    return r;
}

Matrix3 IKFKChain::TurnedTowardRotationSpace(const Matrix3& M, TimeValue t)
{
    return TurnedTowardRotationSpace(M, t, ReadRotationSpace());
}

Matrix3 IKFKChain::TurnedTowardRotationSpace(const Matrix3& M, TimeValue t, const RotationSpaceReads& r)
{
    if (!pblock || !r.use)
        return M;
    Interval iv = FOREVER;
    Matrix3 R = r.node->GetNodeTM(t, &iv);
    if (r.keepInitial)
        R = r.initialOffset * R;
    const Quat q = RotationOfTM(R * Inverse(M));
    // The weight is read at each call: it may have a controller (a wire to a slider).
    KeepLookups();
    float w = 1.0f;
    lookups.rotationSpace.Get(pblock, t, w, iv);
    return QuatToTM(SlerpClosest(Quat(), q, w)) * M;
}
