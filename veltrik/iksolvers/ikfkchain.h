// IKFKChain, "IKFK Chain": the transform controller on the chain node of an IK/FK limb. It owns the limb's settings
// in one parameter block (joints, goal, goal parent, target, rotation-space node, blend, stretch, soft IK, swivel,
// solver and display options), solves all joints once per time and caches one world matrix per joint; the chain
// node itself sits on the last joint.
//
// - Every joint, the goal, the goal parent and the target carry an IKFKControl (ikfkcontrol.h) that reads its
//   transform from this chain (GetElementValue) and passes edits to it (SetElementValue). Putting a node into one
//   of the node parameters gives it such a control; taking it out gives the node its earlier controller back.
// - The node parameters are held weakly (WeakRefOwner): the chain watches those nodes without referencing them. It
//   tells the host's dependency test what it works out of the nodes it reads (IWorkedFromWatched), so that none of
//   them may follow the joints.
// - Evaluate(t) solves unless the cache is clean for t; any parameter change, watched node move or matching
//   marks it dirty. Solvers: two joints (aim), three (triangle), four or more (bend search).
// - Matching (FK, IK, MatchFK, MatchIK ...) writes the FK sub-controllers or the goal, goal parent, target and
//   swivel; the published functions are one undo step "IKFK Change" each, the *AtTime cores rely on the caller's.
// - forceFK: set by the animation manager while it keys; the chain then answers a blend of 0 and never matches
//   on its own. Not saved, not undoable.
// The class id pair is also RotationConnection's: recognise a chain by superclass (transform controller) and id.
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

#include <memory>
#include <vector>

class IKFKChainParamsRollup;
class IKFKChainOptionsRollup;
class IKFKChainDisplayRollup;
class IKFKControl;
class IKFKLink;
class ClassDesc2;

inline constexpr Class_ID IKFKCHAIN_CLASS_ID(0x45596D56, 0x1E847B60);
inline constexpr Interface_ID IKFKCHAIN_INTERFACE_ID(0x45596D56, 0x1E847B60);

// The element kind of an IKFKControl (its `type` parameter).
enum IKFKElementType { kIKFKJoint = 0, kIKFKGoal = 1, kIKFKGoalParent = 2, kIKFKTarget = 3 };

// The published interface "interface" of a chain. Each function is one undo step and answers whether it ran.
class IIKFKChain : public FPMixinInterface {
public:
    enum FunctionIDs : FunctionID {
        kFK = 0,
        kIK = 1,
        kMatchFK = 2,
        kMatchIK = 3,
        kMatchManualStretch = 4,
        kMatchPreferredRotations = 5,
    };
    virtual bool FK() = 0;
    virtual bool IK() = 0;
    virtual bool MatchFK(bool toIK) = 0;
    virtual bool MatchIK(bool toFK) = 0;
    virtual bool MatchManualStretch() = 0;
    virtual bool MatchPreferredRotations() = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class IKFKChain : public IKChainControl<IIKFKChain, IKFKCHAIN_INTERFACE_ID>, public IWorkedFromWatched {
public:
    // The most solver passes per evaluation: `iterations` reads held to 0 to this.
    static constexpr int kMaxIterations = 9999;
    // The largest `manual_stretch`, a fraction (1,000,000 % shown): it reads held to 0 to this.
    static constexpr float kMaxManualStretch = 10000.0f;
    // Parameters of block 0 ("params").
    enum ParamIDs : ParamID {
        ik_joints = 0,
        ik_goal = 1,
        ik_goal_parent = 2,
        ik_goal_inbetween = 3,  // internal name empty: the nodes between goal and goal parent
        ik_target = 4,
        ik_rotation_space_node = 5,
        ik_ikfk_blend = 6,
        ik_manual_stretch = 7,
        ik_auto_stretch = 8,
        ik_rotation_space = 9,
        ik_flexion_bias = 10,
        ik_use_target = 11,
        ik_swivel_angle = 12,
        ik_use_goal_parent = 13,
        ik_use_rotation_space = 14,
        ik_auto_ikfk_match = 15,
        ik_last_joint_ik_rotation = 16,
        ik_keep_initial_rot_space = 17,
        ik_initial_rot_space_offset = 18,
        ik_target_dist_percent = 19,
        ik_parent_space = 20,
        ik_iterations = 21,
        ik_display_goal = 22,
        ik_display_target = 23,
        ik_affect_helpers_display = 24,
        ik_soft_ik = 25,
    };

    explicit IKFKChain(BOOL loading = FALSE);
    ~IKFKChain() override;

    // ---- Animatable
    void GetClassName(WStr& s) override;
    void* GetInterface(ULONG id) override;
    using IKChainControl::GetInterface;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return IKFKCHAIN_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    WStr SubAnimName(int i) override;
    BOOL AssignController(Animatable*, int) override { return FALSE; }
    BOOL CanAssignController(int) override { return FALSE; }

    // ---- references
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    // The cached world matrix of the last joint (nothing written without joints).
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}

    // ---- WeakRefOwner
    int NumWeakParams() override { return 6; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int i) override;
    void SetWeakNode(INode* node, ParamID id, int tabIndex) override;
    RefResult OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                               RefMessage message, bool propagate) override;
    int EnumWeakDependents(DependentEnumProc* dep) override;
    // The dependency test passes from the goal, goal parent (and the nodes between it and the goal), target and
    // rotation-space node, which the solve reads, to what it works out of them (WorkedNodes); from a joint, which
    // the test reaches through its parent or its own controller (the first joint's frame and every joint's FK pose
    // feed the solve), to what follows the chain node (ChainNodeFollowers).
    void WorkedFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out) override;
    // The chain node, whose matrix the solve makes, for every element and joint: no element may be linked under it,
    // and nothing that feeds the solve may follow it. Not passed through (every element's control references it to
    // find its chain).
    void MadeFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out) override;
    // The block of an element's IKFKControl that names this chain's node (to find the chain, not to follow it).
    bool FindsHolderThrough(ReferenceMaker* maker) override;
    // Whether target is an element the solve reads (goal, goal parent and the nodes between, target, rotation space).
    bool ReadsWatched(RefTargetHandle target);
    // Whether target is one of the joints.
    bool ListsJoint(RefTargetHandle target);
    // What the solve makes: the joints and what follows the chain node (ChainNodeFollowers).
    void WorkedNodes(std::vector<ReferenceTarget*>& out);
    // What follows the chain node (which stands on the last joint): the nodes linked under it and every real
    // dependent but this chain's own element controls' blocks. Appended to out once each.
    void ChainNodeFollowers(std::vector<ReferenceTarget*>& out);
    // True when node follows what the solve makes (it is one of those nodes, lies under one, or follows one through
    // references): as the goal, goal parent or target it would close a loop.
    bool FollowsSolve(INode* node);
    // True when node, set into entry tabIndex of the joints, would close a loop: it is the chain node, or what the
    // solve reads (goal, goal parent and the nodes between, target, rotation-space node, the first joint's parent)
    // would follow it.
    bool ClosesLoopAsJoint(INode* node, int tabIndex);
    // Whether the chain lists node as an element of that type (a joint at any entry).
    bool Lists(INode* node, int type);
    // Gives node its own controller back when its control is this chain's and the chain does not list it; a goal,
    // goal parent or target given stood (its local matrix before the undo or redo that left it out) stands there.
    void ReleaseUnlisted(INode* node, const Matrix3* stood = nullptr);

    // ---- IIKFKChain
    bool FK() override;
    bool IK() override;
    bool MatchFK(bool toIK) override;
    bool MatchIK(bool toFK) override;
    bool MatchManualStretch() override;
    bool MatchPreferredRotations() override;

    // ---- accessors for the rest of the system
    // 0 while forceFK is set or without a block; else ikfk_blend at t (validity narrowed into valid).
    float GetIKFKBlend(TimeValue t, Interval& valid);
    int NumJoints();
    INode* GetJoint(int i);
    INode* GetGoalNode();
    INode* GetGoalParentNode();
    INode* GetTargetNode();
    // Reference 2 of the node's IKFKControl (null when the node carries none).
    Control* GetFKSubControl(INode* node);
    Control* GetPreferredRotationControl(int i);
    Control* GetJointFKControl(int i);
    Control* GetGoalControl();
    Control* GetGoalParentControl();
    Control* GetTargetControl();
    // The IKFKLink of the node's IKFKControl, or null.
    IKFKLink* GetLink(INode* node);
    // The IKFKControl of the goal, goal parent or target (type), looked up once for both of what an element reads
    // from it (its link and its kept controller); null for a joint or a missing node.
    IKFKControl* ElementControl(int type);
    bool UsesGoalParent();
    bool UsesTarget();
    bool UsesRotationSpace();
    // affect_helpers_display while auto_ikfk_match is off.
    bool AffectsHelpersDisplay();
    // Whether node's place is made by the solve: node, or a node above it, is the chain node or a joint of this
    // chain. The first joint may be linked there (nothing refuses that link): the solve then reads no root parent,
    // since a read of that place while solving would answer whatever place was read last.
    bool MadeBySolve(INode* node);
    // World matrix of joint 0's parent (identity without one, or for a parent made by the solve).
    Matrix3 GetRootParentTM(TimeValue t, Interval& valid);
    Matrix3 GetRootParentTM(TimeValue t);
    Matrix3 GetRotationSpaceNodeTM(TimeValue t, Interval& valid);
    // Evaluates at t; entry i of the joint matrices (identity when out of range).
    Matrix3 GetJointTM(int i, TimeValue t, Interval& valid);
    Quat GetSolvedRotation(int i);
    Point3 GetBoneOffset(int i);
    Point3 GetJointScale(int i);

    // ---- elements (called by IKFKControl)
    // asker: the element's control. A goal, goal parent or target control that the chain does not list as that
    // element (an undo or redo left its entry out, until the node gets its own controller back) reads and writes
    // its own link and kept controller.
    void GetElementValue(int type, int index, TimeValue t, Matrix3& tm, Interval& valid, GetSetMethod method,
                         IKFKControl* asker = nullptr);
    void SetElementValue(int type, int index, TimeValue t, SetXFormPacket& packet, int commit, GetSetMethod method,
                         IKFKControl* asker = nullptr);
    Matrix3 GetElementTM(int type, int index);
    int DisplayElement(int type, TimeValue t, INode* node, ViewExp* vpt, int flags);
    void GetElementBoundBox(int type, TimeValue t, INode* node, ViewExp* vpt, Box3& box);
    Point3 GetLineColor(TimeValue t, INode* node);
    // The line an element draws (goal or target line), false when it draws none at t.
    bool GetElementLine(int type, TimeValue t, INode* node, Point3& nearEnd, Point3& farEnd, bool& hasNear);

    // ---- evaluation
    // Solves at t unless the one-time cache holds t, or a kept solve does (below).
    void Evaluate(TimeValue t);
    void EvaluateKeepingFK(TimeValue t, int keepJoint);
    void Solve(TimeValue t, float ikBlend, int keepJoint);
    Matrix3 GetElementParentTM(int type, int index, TimeValue t);
    // The chain root's parent matrix M turned toward the rotation space by its weight at t (M itself where the chain
    // uses none): the frame the first joint and the goal-side elements hang from. Its block reads are kept
    // (LookupReads) while the block's change stamp stays.
    Matrix3 TurnedTowardRotationSpace(const Matrix3& M, TimeValue t);
    // What TurnedTowardRotationSpace reads besides the weight: whether the chain turns toward a node (use: the flag
    // on and a node), the node, and the kept initial offset (keepInitial, initialOffset). Taken once, they answer
    // for many calls of the overload below while the chain's block keeps its change stamp and the node is neither
    // deleted nor taken out (the weak entries change without a stamp: hold them over one loop of writes only).
    struct RotationSpaceReads {
        bool use = false;
        INode* node = nullptr;
        bool keepInitial = false;
        Matrix3 initialOffset;
    };
    RotationSpaceReads ReadRotationSpace();
    // TurnedTowardRotationSpace(M, t) with its reads given (the same arithmetic, the same bits).
    Matrix3 TurnedTowardRotationSpace(const Matrix3& M, TimeValue t, const RotationSpaceReads& reads);
    // The first joint as the block holds it (null without one), through the kept reads (LookupReads).
    INode* GetFirstJoint();
    Quat GetRotationSpaceRotation(const Matrix3& baseTM, TimeValue t, Interval& valid);
    Matrix3 GetGoalSpaceTM(TimeValue t, Interval& valid);
    Matrix3 GetGoalParentSpaceTM(TimeValue t, Interval& valid);
    Matrix3 GetTargetSpaceTM(TimeValue t, Interval& valid);
    // Joint i's FK local matrix split into position, rotation and scale (zero, identity, one without a control).
    void DecomposeJointFK(int i, TimeValue t, Interval& valid, Point3& pos, Quat& rot, Point3& scale);
    float GetPreferredAngle(int i, TimeValue t, Interval& valid);
    Quat GetPreferredRotation(int i, TimeValue t, Interval& valid);
    static void BuildJointTMs(Tab<Matrix3>& matrices, const Tab<Point3>& offsets, const Tab<Quat>& rotations);

    // ---- solves kept over many times
    // An operation that asks chains at many times over and over (a load writing a rig's keys record after record,
    // each record asking the chains it hangs from at every key time) keeps their solves by time. Within a
    // KeptSolvesSpan, Evaluate keeps what each of its solves set (the joint matrices and every other output) and
    // answers a time kept since from that, without solving: the same bits, since nothing it read has changed. Every
    // kept solve goes as soon as a solve or an evaluation finds the chain changed: whatever marks the one-time cache
    // dirty (cacheDirty: a change message from the block or a watched node, matching, a write through an element) or
    // moves the block's change stamp. Rules for the caller:
    //  - a change made with messages off tells no chain: the span's judge (KeptSolvesJudge) answers, per chain and
    //    evaluation, whether kept solves may be answered and kept now; it must say no wherever the chain may have
    //    changed unheard (a stretch that writes what the chain reads with messages off, unless the writer sets
    //    cacheDirty after each write). Without a judge they always may (every change comes with its message);
    //  - solves with a kept joint or under a swivel override are neither kept nor answered, and a kept solve is
    //    answered only for the blend it was made with (forceFK gives another);
    //  - the end of the outermost span frees every chain's kept solves. Spans nest (the outermost judge holds).
    class KeptSolvesJudge {
    public:
        virtual ~KeptSolvesJudge() = default;
        virtual bool Answers(IKFKChain* chain) = 0;
    };
    class KeptSolvesSpan {
    public:
        explicit KeptSolvesSpan(KeptSolvesJudge* judge = nullptr);
        ~KeptSolvesSpan();
        KeptSolvesSpan(const KeptSolvesSpan&) = delete;
        KeptSolvesSpan& operator=(const KeptSolvesSpan&) = delete;
    };
    // The solves this chain keeps now.
    int NumKeptSolves() const { return static_cast<int>(keptSolves.size()); }
    // Every solve this chain keeps goes.
    void DropKeptSolves();

    // ---- matching (no undo step of their own)
    void MatchFKAtTime(TimeValue t, bool toIK, bool includeLastJoint, int jointIndex);
    void MatchIKAtTime(TimeValue t, bool toFK, bool matchLastRotation, int jointIndex, bool setGoal, bool setSwivel);
    void SoftIKInverse(TimeValue t, Matrix3& endTM);

    // ---- rollouts
    void RefreshRollups();

    // ---- fields
    IObjParam* editInterface = nullptr;
    IKFKChainParamsRollup* paramsRollup = nullptr;
    IKFKChainOptionsRollup* optionsRollup = nullptr;
    IKFKChainDisplayRollup* displayRollup = nullptr;
    TimeValue cacheTime = 0;
    int cacheDirty = 1;
    // Counts the solves (Solve calls) of this chain: a caller that finds it unmoved over a stretch knows the one-time
    // cache and the kept solves were not set anew in it.
    unsigned long long solveCount = 0;
    // While the chain tells its dependents of a change (the kind of watched node that moved): the messages that
    // come back through the elements stop here.
    int notifyBusy = 0;
    // Set when the dependents were told of a change since the chain was last evaluated or solved. A move of any watched node changes the
    // solve, and with it the chain node (on the last joint) and every joint: the first such move after a solve
    // tells them, also when the node that moved is none whose own message reaches them (a joint above an empty
    // last entry, the first joint's parent, the goal parent).
    bool toldSinceSolve = false;
    // Set when that message covered all time (a watched node that went or came back): a further one before the next
    // evaluation would tell nobody anything new. A reset that deletes every node of the chain tells them once.
    bool toldForeverSinceSolve = false;
    Interval cacheValidity = FOREVER;
    Tab<Matrix3> jointTMs;
    Tab<Point3> boneOffsets;
    Tab<Quat> solvedRotations;
    Tab<Point3> jointScales;
    float stretchFactor = 1.0f;
    Matrix3 goalDisplayTM;
    Matrix3 goalParentDisplayTM;
    Matrix3 targetDisplayTM;
    Matrix3 rootParentTM;
    Matrix3 targetSpaceTM;
    Matrix3 goalSpaceTM;
    Matrix3 goalParentSpaceTM;
    Quat rotationSpaceRef;
    unsigned char forceFK = 0;
    // While set, solves use swivelOverride in place of swivel_angle (swivel matching tries angles with it).
    bool useSwivelOverride = false;
    float swivelOverride = 0.0f;

private:
    // The element nodes and controls, looked up by a solve and kept for the next ones (the accessors answer from
    // it while a solve runs). With them a solve keeps what it reads that stays from one time to the next: the
    // plain entries of the block, and each joint's FK local matrix and preferred rotation with the interval over
    // which they hold. All of it is taken again after any change: a block change (its change stamp), a message
    // from a watched node (a move, a new controller, a link, a deletion) or matching, which all set cacheDirty.
    struct KeptRead {
        Interval valid = NEVER;
        Point3 pos, scale;
        Quat rot;
    };
    // The block entries the element lookups and TurnedTowardRotationSpace read outside a solve (inside one they are
    // Elements'), taken again whenever the block's change stamp moves; entries with a controller, and the weak node
    // entries (their accessor supplies them), are read through the block at each call. Asked at every key of a
    // load's loop and by every element's evaluation.
    struct LookupReads {
        Veltrik::BlockReads reads;
        Veltrik::KeptParam<INode*> firstJoint;
        Veltrik::KeptParam<int> useGoalParent;
        Veltrik::KeptParam<int> useTarget;
        Veltrik::KeptParam<int> useRotationSpace;
        Veltrik::KeptParam<INode*> rotationSpaceNode;
        Veltrik::KeptParam<int> keepInitialRotSpace;
        Veltrik::KeptParam<Matrix3> initialRotSpaceOffset;
        Veltrik::KeptParam<float> rotationSpace;
    } lookups;
    // Brings lookups up to the block (pblock not null).
    void KeepLookups();
    struct Elements {
        bool current = false;  // filled and not outdated by a change since
        Veltrik::BlockReads reads;
        int depth = 0;
        int numJoints = 0;
        std::vector<INode*> joints;
        std::vector<IKFKControl*> jointControls;
        INode* goal = nullptr;
        INode* goalParent = nullptr;
        INode* target = nullptr;
        IKFKControl* goalControl = nullptr;
        IKFKControl* goalParentControl = nullptr;
        IKFKControl* targetControl = nullptr;
        bool usesGoalParent = false;
        bool usesTarget = false;
        bool usesRotationSpace = false;
        std::vector<KeptRead> fk, preferred;
        // The goal's own controller when it is the stock position/rotation/scale controller over tracks whose
        // relative value is their value applied in front (key-frame, XYZ and Euler tracks): the controller as found
        // (a solve checks it is still the goal's and has the same tracks), its three tracks, and each track's last
        // value with the interval it holds over (a track that stays between two keys is not read again there).
        // Other controllers are evaluated onto the goal's space as they are.
        Control* goalPRS = nullptr;
        Control* goalTracks[3] = {nullptr, nullptr, nullptr};
        struct {
            Interval valid[3] = {NEVER, NEVER, NEVER};
            Point3 pos;
            Quat rot;
            ScaleValue scale;
        } goalLocal;
        Veltrik::KeptParam<float> manualStretch, autoStretch, softIK, blend, swivel, flexionBias, rotationSpace;
        Veltrik::KeptParam<int> lastJointIK, parentSpace, iterations, keepInitialRotSpace;
        Veltrik::KeptParam<Matrix3> initialRotSpaceOffset;
        Veltrik::KeptParam<INode*> rotationSpaceNode;
    } elements;
    // Fills the elements and takes the block's entries (which stay while its stamp stays).
    void FillElements();
    // A block entry at t: kept while a solve runs, read through the block otherwise.
    template <class T>
    T ReadParam(const Veltrik::KeptParam<T>& kept, ParamID id, TimeValue t, Interval& valid, T fallback);
    struct SolveInput;
    // One solve input per depth of Solve (solves do not nest but through the scene), reused so that its tables keep
    // their storage from one solve to the next.
    std::vector<std::shared_ptr<SolveInput>> inputs;
    SolveInput& NewSolveInput(int count, int keepJoint);
    void ReadSolveInput(SolveInput& in, TimeValue t, float ikBlend);
    // The goal's world matrix: its own controller applied onto its space (in.goalSpace), into in.G.
    void ReadGoal(SolveInput& in, TimeValue t);
    void ApplySoftIK(SolveInput& in, std::vector<Point3>& offset, float& L, float& D, Point3& goalPos);
    void StraightStretch(SolveInput& in, std::vector<Point3>& offset, float L, float D, int first);
    void BlendRotations(SolveInput& in, std::vector<Quat>& ikRot, int count, bool blendJoint[]);
    // The last joint's rotation below W (the world matrix of the joint before it): the goal's, blended with the FK
    // one (fkWPrev: the FK world rotation of the joint before; null: the chain's FK rotations below P). wRigid:
    // the caller knows W is a rotation with a translation (IsRotationTM), which is then not tested.
    Quat LastJointRotation(SolveInput& in, const Matrix3& W, const Quat* fkWPrev, const Matrix3& goal,
                           bool wRigid = false);
    // jointTMs, boneOffsets and solvedRotations of count joints; the first knownCount world matrices (unscaled) are
    // given in known.
    void WriteOutputs(SolveInput& in, const std::vector<Quat>& rot, const std::vector<Point3>& offset, int count,
                      const Matrix3* known = nullptr, int knownCount = 0);
    // What a solve set at t with blend ikBlend (see KeptSolvesSpan), in keptSolves by time; the per-joint tables
    // lie in the kept* arrays from at (count entries; jointScales from scalesAt, scaleCount entries), which keep
    // their storage when the kept solves go.
    struct KeptSolve {
        TimeValue t = 0;
        float blend = 0.0f;
        Interval validity;
        int count = 0, scaleCount = 0;
        size_t at = 0, scalesAt = 0;
        float stretchFactor = 1.0f;
        Matrix3 goalDisplayTM, goalParentDisplayTM, targetDisplayTM, rootParentTM;
        Quat rotationSpaceRef;
    };
    std::vector<KeptSolve> keptSolves;
    std::vector<Matrix3> keptJointTMs;
    std::vector<Point3> keptBoneOffsets, keptJointScales;
    std::vector<Quat> keptRotations;
    size_t keptHint = 0;
    bool keptRegistered = false;
    // The place of t in keptSolves (where it is, or would go).
    size_t KeptSolveIndex(TimeValue t);
    // True when the solve at t with blend was kept and is now the one-time cache.
    bool AnswerKeptSolve(TimeValue t, float blend);
    // Keeps the one-time cache, just solved at t with blend, where solves are kept now.
    void KeepSolve(TimeValue t, float blend);
    // True within a span whose judge lets this chain answer and keep solves now.
    bool KeepsSolvesNow();
    // Leaves the span's chains and frees the kept solves (a chain being deleted).
    void ForgetKeptSolves();
    // The kept solves go with their storage.
    void FreeKeptSolves();
    void SolveTwoJoints(TimeValue t, float ikBlend, int keepJoint);
    void SolveThreeJoints(TimeValue t, float ikBlend, int keepJoint);
    void SolveJointChain(TimeValue t, float ikBlend, int keepJoint);
    Quat AimRotation(SolveInput& in, const Point3& goalPos);

    void AssignIKFKControl(INode* node, int type, int index);
    // Gives node its earlier controller back (a new PRS controller when it kept none); a goal, goal parent or
    // target keeps its place in the world, or stands at stood under its parent (KeepReleasedPlace).
    void ReleaseIKFKControl(INode* node, const Matrix3* stood = nullptr);
    void KeepReleasedPlace(INode* node, IKFKControl* c, Control* kept, const Matrix3* stood);
    // Every listed joint whose control (this chain's) names an entry that no longer lists it takes its first entry.
    void IndexJointControls();
    void NotifyElementObjects();
    // Tells the dependents (the chain node, through it the elements) that the solve changed; kind goes to notifyBusy.
    void TellDependents(const Interval& changeInt, int kind);
    void SetJointValue(int index, TimeValue t, SetXFormPacket& packet, int commit, GetSetMethod method);
    bool RunMatchStep(int which, bool flag);
    float ReadSwivel(TimeValue t);
    float FitSwivel(TimeValue t, const Tab<Matrix3>& pose, float guess);
};

template <class T>
T IKFKChain::ReadParam(const Veltrik::KeptParam<T>& kept, ParamID id, TimeValue t, Interval& valid, T fallback)
{
    T v = fallback;
    if (elements.current && elements.reads.Current(pblock))
        kept.Get(pblock, t, v, valid);
    else if (pblock)
        pblock->GetValue(id, t, v, valid);
    return v;
}

// Writes through a transform controller with mirroring of rig controls off: a relative rotation (about the axis
// frame) and a relative move (in the parent frame).
void RotateControl(Control* control, const Matrix3& parentTM, const Matrix3& axisTM, const Quat& rotation,
                   TimeValue t);
void MoveControl(Control* control, const Matrix3& parentTM, const Point3& offset, TimeValue t);

// The chain of a transform controller when it is one (superclass and class id), else null.
IKFKChain* AsIKFKChain(Animatable* anim);

ClassDesc2* GetIKFKChainDesc();

// Registers the script primitive CreateIKFKSolver (start joint, end joint) with the script bridge.
void RegisterIKFKSolverPrimitive();
// Rigs the joints from start down to end with a new chain; null when end is not below start.
INode* CreateIKFKSolver(INode* startJoint, INode* endJoint);
// Puts a new IKFKDisplayMod at the bottom of the node's modifier stack (nothing without node or object).
void AddDisplayModifier(INode* node);
