// CurveIKChain, "CurveIK Chain": the transform controller on the chain node of a spline IK setup. One parameter
// block holds the joint nodes, the curve's control points (scene nodes) with their types, tangent nodes or inner
// tangents, per-point twist and wave amplitude, and the settings for stretch, squash, slide, twist, orientation,
// wave and display. The chain builds a Bezier curve through the points, samples it and places every joint along it
// once per time, caching one world matrix per joint; the chain node itself sits on the last joint.
//
// - Every node in `joints` carries a CurveIKControl (curveikcontrol.h) that reads its matrix from this chain by
//   index (GetJointTM). The chain installs the control when the node enters the list, keeping the node's earlier
//   controller untouched inside it, and gives that controller back when the node leaves.
// - `joints` is held weakly (WeakRefOwner); the point and tangent nodes are ordinary references of the block.
// - Update(t) recomputes unless the cache is clean for t and the nodes it read still show the matrices it read;
//   block changes, moves of watched joints and tangent edits mark it dirty. Degenerate input (no points, coincident
//   points, one joint, zero stretch or wave length) gives finite matrices.
// - What Update reads of the block is kept between times (`reads`, paramreads.h): every entry, the tables entry by
//   entry, taken again after any change of the block (its change stamp); entries with a controller are read at t.
// - The point-list edits of ICurveIKChain keep the per-point tables as long as `points` (SyncPointTabs); the
//   user-level ones are one undo step "Curve IK Change" each.
#pragma once

#include "extra/weakrefowner.h"
#include "iksolvers/ikchaincontrol.h"
#include "paramreads.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/paramblock.h>
#include <orvane/tab.h>
#include <orvane/workedfromwatched.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

class CurveIKChainParamsRollup;
class CurveIKChainWaveRollup;
class CurveIKChainOptionsRollup;
class CurveIKChainPointsRollup;
class CurveIKChainDisplayRollup;
class CurveIKControl;
class ClassDesc2;

inline constexpr Class_ID CURVEIKCHAIN_CLASS_ID(0x45596D56, 0x1E847B52);
inline constexpr Interface_ID CURVEIKCHAIN_INTERFACE_ID(0x45596D56, 0x1E847B52);

// The type of a curve point (enumeration 0 of the script interface).
enum CurvePointType { kBezierCorner = 0, kBezier = 1, kCorner = 2, kSmooth = 3 };

// One sample of the sampled curve, in chain space. Tangents are in units of one sample interval.
struct CurveVertex {
    int segment = 0;     // the segment (its start point); the final sample carries the last point's index
    int step = 0;        // sample number within the segment
    Point3 position;
    Point3 inTangent;
    Point3 outTangent;
    float length = 0.0f;  // arc length of the polyline from the first sample
    int linear = 0;       // 1 for the single sample of a straight segment
};

// The published interface "interface" of a chain. Indices are 0-based here (1-based in scripts). Invalid indices
// answer false, null, 0, -1 (GetPointType) or true (GetUseTangentNodes); nothing raises.
class ICurveIKChain : public FPMixinInterface {
public:
    enum FunctionIDs : FunctionID {
        kNumPoints = 0,
        kAddPoint = 1,
        kRemovePoint = 2,
        kMovePointUp = 3,    // not published: the Points rollup's Move Up
        kMovePointDown = 4,  // not published: the Points rollup's Move Down
        kSetPoint = 5,
        kGetPoint = 6,
        kSetPointType = 7,
        kGetPointType = 8,
        kSetInTangent = 9,
        kGetInTangent = 10,
        kSetOutTangent = 11,
        kGetOutTangent = 12,
        kSetTwist = 13,
        kGetTwist = 14,
        kSetAmplitude = 15,
        kGetAmplitude = 16,
        kResetLength = 17,
        kResetTangents = 18,
        kSetUseTangentNodes = 19,
        kGetUseTangentNodes = 20,
    };
    virtual int NumPoints() = 0;
    virtual bool AddPoint(INode* point, int type, INode* inTangent, INode* outTangent, float twist, float amplitude,
                          bool useTangentNodes) = 0;
    virtual bool RemovePoint(int index) = 0;
    virtual bool MovePointUp(int index) = 0;
    virtual bool MovePointDown(int index) = 0;
    virtual bool SetPoint(int index, INode* point) = 0;
    virtual INode* GetPoint(int index) = 0;
    virtual bool SetPointType(int index, int type) = 0;
    virtual int GetPointType(int index) = 0;
    virtual bool SetInTangent(int index, INode* node) = 0;
    virtual INode* GetInTangent(int index) = 0;
    virtual bool SetOutTangent(int index, INode* node) = 0;
    virtual INode* GetOutTangent(int index) = 0;
    // Radians here. Scripts give SetTwist (and AddPoint's twist) in degrees; GetTwist is a plain float, so scripts
    // read back the stored radians (SetTwist 10, then GetTwist: about 0.1745).
    virtual bool SetTwist(int index, float twist) = 0;
    virtual float GetTwist(int index) = 0;
    // Fractions here; scripts give and get percent.
    virtual bool SetAmplitude(int index, float amplitude) = 0;
    virtual float GetAmplitude(int index) = 0;
    virtual void ResetLength() = 0;
    virtual void ResetTangents() = 0;
    virtual bool SetUseTangentNodes(int index, bool use) = 0;
    virtual bool GetUseTangentNodes(int index) = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class CurveIKChain : public IKChainControl<ICurveIKChain, CURVEIKCHAIN_INTERFACE_ID>,
                     public TimeChangeCallback,
                     public IWorkedFromWatched {
public:
    // The most samples per curve segment: `steps` reads held to 1 to this (the curve keeps steps x segments
    // samples).
    static constexpr int kMaxSteps = 99999;
    // The farthest a curve sample, a handle or a joint stands from the chain space's origin along any axis. Settings
    // far past their ranges (a percent, stretch, wave amplitude or inner tangent near the largest float) place them
    // beyond the floats; held here, the lengths and directions made of them (sums of squared coordinates) stay
    // within the floats too.
    static constexpr float kMaxReach = 1e18f;
    // The point held to kMaxReach on each axis (NaN as 0).
    static Point3 HoldReach(double x, double y, double z);
    static bool WithinReach(const Point3& p);
    // An angle made in double as a float: one past the floats is taken modulo a full turn (the same rotation).
    static float HoldAngle(double a);
    // Parameters of block 0 ("params").
    enum ParamIDs : ParamID {
        ci_joints = 0,
        ci_points = 1,
        ci_points_types = 2,
        ci_in_tangents = 3,
        ci_out_tangents = 4,
        ci_percent = 5,
        ci_rotation = 6,
        ci_twist = 7,
        ci_points_twist = 8,
        ci_manual_stretch = 9,
        ci_auto_stretch = 10,
        ci_squash = 11,
        ci_backwards = 12,
        ci_slide_joints = 13,
        ci_use_wave = 14,
        ci_wave_amplitude = 15,
        ci_points_wave_amplitude = 16,
        ci_wave_length = 17,
        ci_wave_orientation = 18,
        ci_wave_phase = 19,
        ci_steps = 20,
        ci_chain_length = 21,
        ci_use_points_rotation = 22,
        ci_use_points_scale = 23,
        ci_additive_twist = 24,
        ci_closed_loop = 25,
        ci_follow_type = 26,
        ci_aim_axis = 27,
        ci_aim_axis_flip = 28,
        ci_align_axis = 29,
        ci_align_axis_flip = 30,
        ci_parent_space = 31,
        ci_parent_space_node = 32,
        ci_display_curve = 33,
        ci_display_tangents = 34,
        ci_inner_in_tangents = 35,
        ci_inner_out_tangents = 36,
        ci_use_tangent_nodes = 37,
    };

    explicit CurveIKChain(BOOL loading = FALSE);
    ~CurveIKChain() override;

    // ---- Animatable
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return CURVEIKCHAIN_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    WStr SubAnimName(int i) override;

    // ---- references
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    // The world matrix of the last joint (nothing written without block or joints).
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    // Draws the sampled curve and the tangent handles (world space).
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

    // ---- WeakRefOwner
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int) override { return ci_joints; }
    // The joint hook: releases the node leaving entry tabIndex and wraps the node entering it.
    void SetWeakNode(INode* node, ParamID id, int tabIndex) override;
    RefResult OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                               RefMessage message, bool propagate) override;
    int EnumWeakDependents(DependentEnumProc* dep) override { return ReferenceTarget::DoEnumDependents(dep); }

    // ---- TimeChangeCallback
    void TimeChanged(TimeValue t) override;

    // ---- IWorkedFromWatched: with the space of the first joint's parent, the chain reads that parent's matrix
    // (ComputeSpace), so whatever the chain makes (the joints, the chain node and what follows it) follows the
    // first joint's hierarchy: a link or constraint that would make the first joint's parent follow them is refused.
    void* GetInterface(ULONG id) override;
    using IKChainControl::GetInterface;
    void WorkedFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out) override;
    void MadeFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out) override;
    bool FindsHolderThrough(ReferenceMaker* maker) override;

    // ---- ICurveIKChain
    int NumPoints() override;
    bool AddPoint(INode* point, int type, INode* inTangent, INode* outTangent, float twist, float amplitude,
                  bool useTangentNodes) override;
    bool RemovePoint(int index) override;
    bool MovePointUp(int index) override;
    bool MovePointDown(int index) override;
    bool SetPoint(int index, INode* point) override;
    INode* GetPoint(int index) override;
    bool SetPointType(int index, int type) override;
    int GetPointType(int index) override;
    bool SetInTangent(int index, INode* node) override;
    INode* GetInTangent(int index) override;
    bool SetOutTangent(int index, INode* node) override;
    INode* GetOutTangent(int index) override;
    bool SetTwist(int index, float twist) override;
    float GetTwist(int index) override;
    bool SetAmplitude(int index, float amplitude) override;
    float GetAmplitude(int index) override;
    void ResetLength() override;
    void ResetTangents() override;
    bool SetUseTangentNodes(int index, bool use) override;
    bool GetUseTangentNodes(int index) override;

    // ---- operations of the rest of the system
    int NumJoints();
    INode* GetJoint(int i);
    // Update(t), valid narrowed by the cache; joint i's world matrix (identity outside the joints).
    Matrix3 GetJointTM(int i, TimeValue t, Interval& valid);
    // True when any node of points, in_tangents or out_tangents is selected.
    bool IsAnyPointSelected();
    // Brings every per-point table to the count of `points` (new items: the zero defaults).
    void SyncPointTabs();
    // Computes default inner tangents of point i at the current time; false when it cannot.
    bool ResetPointTangents(int i);
    void RefreshRollups();
    void RefreshPointsRollup();

    // ---- evaluation (curveikeval.cpp)
    void Update(TimeValue t);

    // ---- the curve (curveikcurve.cpp)
    // A node's world matrix at evalTime as Update reads it (validity into cacheValidity), kept in nodeReads.
    Matrix3 ReadNodeTM(INode* node);
    void ComputeSpace();
    // True when node is made by this chain: it, or a node it hangs from, is the chain node or one of the chain's
    // joints. Such a parent of the first joint is read as no parent: its matrix is what the solve makes.
    bool MadeBySolve(INode* node);
    // True when target is the first joint and the chain reads its parent's matrix (parent space 1).
    bool ReadsParentOf(RefTargetHandle target);
    void ComputePointTMs();
    // Point i's world matrix in chain space; identity and false when missing.
    bool GetPointTM(int i, Matrix3& out);
    // Translation of pointTMs[i] (wrapped on closed chains); false when missing.
    bool GetPointPos(int i, Point3& out);
    // The cubic Bezier of segment i: P0, out handle H0, in handle H1, P1; answers the straight flag.
    bool SegmentHandles(int i, Point3& p0, Point3& h0, Point3& h1, Point3& p1);
    void SampleCurve();
    void ComputeLengths();
    void ComputeSampleTangents();
    void ApplyWave();
    float GetPointTwist(int i);
    // The point twist table (with the additive running sum) for np points.
    void BuildTwistTable(Tab<float>& out);
    // A per-point table interpolated at (seg, w): 0 past the points, the last value at the last point; a blend that
    // leaves the floats is made in double and held at the largest float.
    static float InterpolatePointValue(const Tab<float>& values, int seg, float w);
    // Sample interval k and local parameter for the curve fraction u (a parameter past the floats held at the
    // largest float).
    float FindSampleAtFraction(double u, int& k);
    // The place at parameter t of interval k (before the first or past the last sample along the end tangent),
    // held to kMaxReach.
    Point3 PositionAt(int k, float t);
    float SampleToSegmentParam(int k, float t, int& seg);
    Quat PointRotationAt(int s, float w);

    // ---- fields
    IObjParam* editInterface = nullptr;
    CurveIKChainParamsRollup* paramsRollup = nullptr;
    CurveIKChainWaveRollup* waveRollup = nullptr;
    CurveIKChainOptionsRollup* optionsRollup = nullptr;
    CurveIKChainPointsRollup* pointsRollup = nullptr;
    CurveIKChainDisplayRollup* displayRollup = nullptr;
    int currentPoint = 0;
    int uiRefreshEnabled = 1;
    Tab<Matrix3> pointTMs;
    Tab<CurveVertex> vertices;
    Tab<float> pointLengths;
    float curveLength = 0.0f;
    int stepCount = 1;
    int closedLoop = 0;
    TimeValue evalTime = 0;
    int cacheDirty = 1;
    // The block's change stamp when the cache was made. An undo or redo holds back the change messages of the
    // references it restores (a deleted point, tangent or space node brought back) until its whole step has run, so
    // cacheDirty alone would let a record of the same step that places a joint (a link's undo keeping its place) read
    // the curve the step left.
    std::uint64_t cacheStamp = 0;
    Tab<Matrix3> jointTMs;
    Interval cacheValidity = FOREVER;
    Matrix3 spaceTM;
    Matrix3 inverseSpaceTM;
    float slideAmount = 0.0f;
    // While the chain tells its dependents that its joints moved: the messages that come back through the joints
    // stop here.
    int notifyBusy = 0;
    // Set when the dependents were told of a move since the chain was last evaluated (any Update, also one that
    // answers from the cache): until then every joint and the chain node wait for a new evaluation anyway.
    bool toldSinceUpdate = false;
    // Set when that message covered all time (a joint that went or came back): a further one before the next
    // evaluation would tell nobody anything new. A reset that deletes every joint of the chain tells them once.
    bool toldForeverSinceUpdate = false;

private:
    // The block's entries as Update reads them, kept while the block's change stamp stays (KeptParam: each answer
    // equals a fresh read of the block; one entry per item of the tables).
    struct Reads {
        Veltrik::BlockReads block;
        Veltrik::KeptParam<int> closedLoop, parentSpace, usePointsRotation, usePointsScale, alignAxis, alignAxisFlip,
            steps, useWave, followType, additiveTwist, aimAxis, aimAxisFlip;
        Veltrik::KeptParam<float> slideJoints, chainLength, percent, manualStretch, squash, autoStretch, backwards,
            rotation, twist, waveAmplitude, waveLength, waveOrientation, wavePhase;
        Veltrik::KeptParam<INode*> parentSpaceNode;
        std::vector<Veltrik::KeptParam<INode*>> joints, points, inTangents, outTangents;
        std::vector<Veltrik::KeptParam<int>> pointTypes, useTangentNodes;
        std::vector<Veltrik::KeptParam<Point3>> innerInTangents, innerOutTangents;
        std::vector<Veltrik::KeptParam<float>> pointsTwist, pointsWaveAmplitude;
        // The joints and their controls as Update found them (good until cacheDirty is set or the stamp moves).
        bool jointsCurrent = false;
        std::vector<INode*> jointNodes;
        std::vector<CurveIKControl*> jointControls;
    } reads;
    // What Update works on per joint, and the point twist table; members so that a new time allocates nothing.
    struct JointWork {
        float p = 0.0f;  // raw fraction
        float s = 0.0f;  // squash (control squash times the chain's)
        int k = 0;       // sample interval
        float t = 0.0f;  // local parameter in it
    };
    std::vector<JointWork> jointWork;
    Tab<float> pointTwistWork;
    // The rotation of each point matrix as PointRotationAt reads it (OrthoMatrixToQuat, and that normalized), kept
    // with the bytes of the matrix it was made of: the joints of one time between the same two points, and times
    // at which a point holds still, take it again instead of making it anew.
    struct PointRotation {
        Matrix3 tm;
        Quat raw;
        Quat unit;
        bool made = false;
    };
    std::vector<PointRotation> pointRotations;
    const PointRotation& PointRotationOf(int i);
    // The scene nodes' world matrices the last Update read (points, tangent nodes, the space's node), in order.
    // Update answers its time from the cache only while every one of them still shows that matrix: node
    // matrices can change without a message reaching the chain (InvalidateTM after a silent change, as animation
    // layers switched during a load), and the chain then shows what its nodes show.
    struct NodeRead {
        INode* node;
        Matrix3 tm;
    };
    std::vector<NodeRead> nodeReads;
    bool NodeReadsHold(TimeValue t);
    // Takes the entries again when the block changed since they were taken; answers whether there is a block.
    bool KeepReads();
    // Entry tabIndex of a kept table, read as the block reads it (v left as it is when the read fails).
    template <class T>
    bool ReadTabEntry(const std::vector<Veltrik::KeptParam<T>>& kept, int tabIndex, TimeValue t, T& v,
                      Interval& valid);
    // The item count of a table Update reads (kept while the stamp stays).
    int KeptCount(ParamID id);

    // Tells the dependents (the chain node, through it the joints' controls) that the evaluation changed.
    void TellDependents(const Interval& changeInt);
    // Release answers whether the node had this chain's control and got its own controller back.
    bool ReleaseJoint(INode* node);
    void WrapJoint(INode* node, int tabIndex);
    // The handles of the joints whose own controller was given back with no record of it (by an edit made outside
    // undo, or by the match after an undo or redo): an undo or redo that lists such a joint anew wraps it. A joint
    // that has this chain's control again, whoever gave it back (a wrap, an undo record), is taken out. A joint
    // that the edit releasing it still lists at another index (a reorder) is not marked.
    std::unordered_set<ULONG> releasedOutsideUndo;
    // True when an entry of the joints table other than tabIndex holds node.
    bool ListedElsewhere(INode* node, int tabIndex);
    // Takes out of releasedOutsideUndo every joint that this chain's control drives again.
    void ForgetRegainedJoints();
    // The handles of the joints the table listed before the undo or redo now running changed it (taken at its
    // first change, or at the end of a step that left the table as it was; emptied by the match).
    std::unordered_set<ULONG> listedBeforeStep;
    bool stepListingTaken = false;

public:
    // Takes listedBeforeStep from the table as it stands, once per step (before the step's first change of it).
    void TakeStepListing();
    // After an undo or redo that changed the joints table, or gave a node this chain's control where the table
    // does not list it: gives every node of the scene that this chain's control drives without being listed its
    // own controller back, puts each listed joint's control at its index, and wraps a listed joint without control
    // only when it was unwrapped with no record and the step lists it anew (undo and redo put back the controllers
    // their records hold; edits made outside undo leave what no record brings back, and a joint the table listed
    // before the step keeps what it had).
    void MatchJointControls();

private:
    // Swaps items a and b of every per-point table, keeping animated items whole (controller and value).
    void SwapPointItems(int a, int b);
    // The node of entry index of the tangent table id (null out of range), and setting it as one undo step of
    // its own unless one is open; false out of range.
    INode* GetTangentNode(ParamID id, int index);
    bool SetTangentNode(ParamID id, int index, INode* node);
};

template <class T>
bool CurveIKChain::ReadTabEntry(const std::vector<Veltrik::KeptParam<T>>& kept, int tabIndex, TimeValue t, T& v,
                                Interval& valid)
{
    if (tabIndex < 0 || static_cast<size_t>(tabIndex) >= kept.size())
        return false;
    return kept[static_cast<size_t>(tabIndex)].Get(pblock, t, v, valid);
}

// The chain of a transform controller when it is one (class id), else null.
CurveIKChain* AsCurveIKChain(Animatable* anim);

ClassDesc2* GetCurveIKChainDesc();
