// The rig object: a helper on which the rigger chooses a rig type, places guide points and extra chains, and from
// which the body and face builders make a whole character rig.
//
// - Parameter block "params" (block 0, reference 0): 81 parameters by id (RigParam). Parameter 0 lists every node
//   a build made (held weakly), 1 "Active" is on while the guides are live, 3 is the rig type (RigType), 4
//   `helper_size` scales every guide position. Every structure parameter lays the guides out again when set.
// - Guide points (RigPoint) are stored unscaled, for a character about one unit tall, Z up, facing -Y, its right
//   side at negative X; object-space position = resolved position x helper_size. Sided points are named "r_"/"l_"
//   + base, indexed ones end in "_1", "_2" ... Builders find them with FindPoint (base, side, index, sub-index).
// - Extras (RigExtra) are additional chains hanging from any guide point; kept in depth-first tree order.
// - Undo: point changes put one record of each kind per hold (whole table, positions of the points not yet held,
//   selection); extras changes are steps "Rig System Change".
// - Files: scene chunks (Save/Load) and ".rig" rig templates (FlatBuffers, verified before reading).
// - IRigSystem (interface id = helper class id, script name "interface").
//
// Links read from outside (scene, template, scripts) are never trusted: every walk along parent or reference links
// is bounded by the table size, and counts are bounded by kMaxRigCount.
#pragma once

#include "extra/weakrefowner.h"
#include "helpers/blockhelper.h"
#include "rig/body/rigbuildstate.h"

#include <orvane/bitarray.h>
#include <orvane/box3.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/tab.h>

#include <array>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

class RigParamsRollup;
class RigGeneralRollup;
class RigComponentsRollup;
class ExtraParentCMode;
class ClassDesc2;

inline constexpr Class_ID RIG_CLASS_ID(0x45596D57, 0x1E847B40);        // helper object (entry 28)
inline constexpr Class_ID RIGSYSTEM_CLASS_ID(0x45596D57, 0x1E847B41);  // system (entry 29)
inline constexpr Interface_ID RIGSYSTEM_INTERFACE(0x45596D57, 0x1E847B40);

// Hit flag of the extra-parent pick: blend points may be logged too.
inline constexpr int HIT_RIG_BLEND_POINTS = 0x10000000;
// Bit of the animatable flag word set while a point record is held in the current hold.
inline constexpr DWORD A_RIG_POINTS_HELD = 0x1000;
// Largest count a structure parameter, an extra or a template may carry (chains, digits, bones ...).
inline constexpr int kMaxRigCount = 99;
// The most extras a rig holds: AddExtra adds none beyond it (a script's call is an error saying so), a template
// holding more is refused, and a scene holding more is damaged.
inline constexpr int kMaxRigExtras = 256;
// Most nodes one CreateRig may make. The counts multiply (arm pairs by fingers by finger bones, and so on), and
// with all of them near 99 a build would make millions of nodes; a build that reaches this many stops, makes
// nothing and says why. Every count at its largest with the others at their defaults stays below it (the most:
// 99 arm pairs, 9,581 nodes). Tests may lower it (Veltrik::RigBuilders::SetBuildNodeLimit).
inline constexpr int kMaxRigBuildNodes = 20000;
// Largest helper_size the guides are scaled by; a larger size (or one below its negative) is read as this.
inline constexpr float kMaxHelperSize = 1.0e30f;
// Version below which a loaded scene lays its guides out again.
inline constexpr int kRigRelayoutVersion = 11000;

// Rig types (parameter 3). Types 0 to 18 have a guide layout; 19 to 27 only exist for scripts.
enum RigType {
    RigType_Biped = 0, RigType_Hands, RigType_Feet, RigType_Arms, RigType_Legs, RigType_Spine, RigType_Head,
    RigType_Tail, RigType_Ears, RigType_FrontLegs, RigType_BackLegs, RigType_Quadruped, RigType_Minotaur,
    RigType_Centaur, RigType_FrontPaws, RigType_BackPaws, RigType_InsectLeg, RigType_Insect, RigType_Face,
    RigType_Ant, RigType_Bird, RigType_Octopus, RigType_Snake, RigType_Fish, RigType_Claws, RigType_BirdLeg,
    RigType_Wing, RigType_Tentacle, RigType_Count
};
enum RigSide { RigSide_None = -1, RigSide_Right = 0, RigSide_Left = 1, RigSide_Both = 2, RigSide_Center = 3 };

// Structure components (selected_component and RigPoint::kind); 1000 + i is extra i.
enum RigComponent {
    RigComp_Spine = 0, RigComp_Neck, RigComp_Head, RigComp_Arms, RigComp_Fingers, RigComp_Legs, RigComp_Toes,
    RigComp_Tail, RigComp_Ponytail, RigComp_Cheekbones, RigComp_Chin, RigComp_Eyes, RigComp_Eyebrows,
    RigComp_Eyelids, RigComp_Lips, RigComp_Nasolabial, RigComp_Nose, RigComp_Tongue, RigComp_Extra = 1000
};

// Parameter ids of block 0 "params".
enum RigParam : ParamID {
    rig_nodes = 0, rig_active = 1, rig_name = 2, rig_type = 3, rig_helper_size = 4, rig_draw_on_top = 5, rig_side = 6,
    rig_affect_children = 7, rig_affect_mirror = 8, rig_mirror_relative_to_parent = 9,
    rig_color_1 = 10, rig_color_2 = 11, rig_color_3 = 12, rig_color_4 = 13, rig_color_5 = 14, rig_color_6 = 15,
    rig_ikfk_solvers = 16, rig_sub_controls = 19, rig_bendy_controls = 20, rig_root_bone = 21,
    rig_corrective_bones = 22, rig_end_bones = 23,
    rig_fingers = 31, rig_finger_bones = 32, rig_metacarpals = 33, rig_toes = 34, rig_toe_bones = 35,
    rig_metatarsals = 36, rig_reverse_foot = 37, rig_upper_arm_twist_bones = 38, rig_forearm_twist_bones = 39,
    rig_front_cannon_twist_bones = 40, rig_thigh_twist_bones = 41, rig_calf_twist_bones = 42,
    rig_cannon_twist_bones = 43, rig_spine_controls = 44, rig_spine_bones = 46, rig_ik_spine = 47,
    rig_neck_controls = 48, rig_neck_bones = 49, rig_face = 50, rig_morpher_based = 51,
    rig_eyelids_controls = 52, rig_eyelids_bones = 53, rig_eyebrows_controls = 54, rig_eyebrows_bones = 55,
    rig_cheekbone_controls = 56, rig_cheekbone_bones = 57, rig_nose_controls = 58, rig_nose_bones = 59,
    rig_lips_controls = 60, rig_lips_bones = 61, rig_nasolabial_controls = 62, rig_nasolabial_bones = 63,
    rig_chin_controls = 64, rig_chin_bones = 65, rig_tongue_controls = 66, rig_tongue_bones = 67,
    rig_tail_controls = 68, rig_tail_bones = 69, rig_fangs = 72, rig_heads = 74, rig_ponytails = 75, rig_tails = 76,
    rig_arm_pairs = 77, rig_leg_pairs = 78, rig_ponytail_controls = 79, rig_ponytail_bones = 80,
    rig_selected_component = 81, rig_use_spine_bones = 82, rig_use_neck_bones = 83, rig_use_tail_bones = 84,
    rig_use_ponytail_bones = 85, rig_use_eyelid_bones = 86, rig_use_eyebrow_bones = 87,
    rig_use_cheekbone_bones = 88, rig_use_nose_bones = 89, rig_use_lips_bones = 90, rig_use_nasolabial_bones = 91,
    rig_use_chin_bones = 92, rig_use_tongue_bones = 93,
};

inline constexpr MapID kRigParamsMap = 0;
inline constexpr MapID kRigGeneralMap = 1;
inline constexpr MapID kRigComponentsMap = 6;

// RigPoint::flags
inline constexpr DWORD RP_RIGHT = 0x01, RP_LEFT = 0x02, RP_GREY = 0x04, RP_CURVE = 0x08, RP_BLEND = 0x10,
                       RP_CURVE_CENTER = 0x20, RP_NO_LINK = 0x40, RP_MIDDLE = 0x80, RP_BEND_Y = 0x100,
                       RP_BEND_Z = 0x200, RP_MARK_A = 0x400, RP_MARK_B = 0x800;
// RigExtra::flags
inline constexpr DWORD RE_PARENT_MISSING = 0x1, RE_RELAYOUT = 0x2, RE_RENAMED = 0x4, RE_USE_BONES = 0x8;

// One guide point. Copies take every field but the samples (the copy starts without).
struct RigPoint {
    int kind = -1;
    std::wstring name;
    DWORD flags = 0;
    Point3 pos{0.0f, 0.0f, 0.0f};
    float blend = 0.0f;
    int selected = 0;
    int parent = -1;
    int child = -1;
    int mirror = -1;
    int reference = -1;
    std::wstring controlName;
    std::wstring boneName;
    std::vector<Point3> samples;  // drawing samples, scaled: 17 for a curve point, 1 for a blend point

    RigPoint() = default;
    RigPoint(const RigPoint& o) { *this = o; }
    RigPoint& operator=(const RigPoint& o);
    RigPoint(RigPoint&&) = default;
    RigPoint& operator=(RigPoint&&) = default;
    const std::wstring& GetControlName() const { return controlName.empty() ? name : controlName; }
    const std::wstring& GetBoneName() const { return boneName.empty() ? name : boneName; }
};

// A new identity for an extra (RigExtra::tag): the undo records find an extra by it, wherever it stands.
inline std::uint64_t NewRigExtraTag()
{
    static std::uint64_t next = 0;
    return ++next;
}

// One extra chain. Copies set previousName to the source's current name; copies and moves keep the tag, the
// extra's identity in its table (not saved: a loaded or new extra gets a new one).
struct RigExtra {
    std::uint64_t tag = NewRigExtraTag();
    std::wstring name;
    std::wstring parent;
    std::wstring previousName;
    int side = RigSide_Center;
    int numControls = 2;
    int numBones = 1;
    int depth = 0;
    DWORD flags = RE_RELAYOUT;
    // How many layouts fitted the chain afresh (RE_RELAYOUT: a count set, the same too): an undo record tells by it
    // that the chain was fitted since its step along a shape the step gave it. Not saved.
    std::uint32_t fitted = 0;

    RigExtra() = default;
    RigExtra(const std::wstring& n, const std::wstring& p, int s, int controls, int bones, bool useBones)
        : name(n), parent(p), side(s), numControls(controls), numBones(bones),
          flags(RE_RELAYOUT | (useBones ? RE_USE_BONES : 0)) {}
    RigExtra(const RigExtra& o) { *this = o; }
    RigExtra& operator=(const RigExtra& o);
    // Moves (inside the table) keep every field as it is.
    RigExtra(RigExtra&&) = default;
    RigExtra& operator=(RigExtra&&) = default;
    // Renames: remembers the name of the last layout the first time.
    void Rename(const std::wstring& n);
};

// ================================================================ the published interface
class IRigSystem : public FPMixinInterface {
public:
    enum FunctionId {
        fnCreateRig = 0, fnResetRig, fnGetPointPos, fnSetPointPos, fnGetType, fnSetType, fnLoad, fnLoadDlg, fnSave,
        fnSaveDlg, fnGetNumExtras, fnAddExtra, fnRemoveExtra, fnGetExtraName, fnSetExtraName, fnGetExtraParent,
        fnSetExtraParent, fnGetExtraSide, fnSetExtraSide, fnGetExtraNumControls, fnSetExtraNumControls,
        fnGetExtraNumBones, fnSetExtraNumBones, fnGetExtraUseBones, fnSetExtraUseBones,
    };

    // Builds the rig from the guides (the body builders); false when no builder is there or nothing was built.
    virtual bool CreateRig() = 0;
    virtual void ResetRig() = 0;
    virtual int GetType() = 0;
    virtual void SetType(int type) = 0;
    virtual Point3 GetPointPos(const std::wstring& name, int side, int index, int subIndex) = 0;
    virtual void SetPointPos(const std::wstring& name, Point3 pos, int side, int index, int subIndex) = 0;
    virtual bool Load(const std::wstring& path) = 0;
    virtual bool LoadDlg() = 0;
    virtual bool Save(const std::wstring& path) = 0;
    virtual bool SaveDlg() = 0;
    virtual int GetNumExtras() = 0;
    virtual bool AddExtra(const std::wstring& name, const std::wstring& parent, int side, int numControls,
                          int numBones, bool useBones) = 0;
    virtual bool RemoveExtra(int index) = 0;
    virtual std::wstring GetExtraName(int index) = 0;
    virtual bool SetExtraName(int index, const std::wstring& name) = 0;
    virtual std::wstring GetExtraParent(int index) = 0;
    virtual bool SetExtraParent(int index, const std::wstring& parent) = 0;
    virtual int GetExtraSide(int index) = 0;
    virtual bool SetExtraSide(int index, int side) = 0;
    virtual int GetExtraNumControls(int index) = 0;
    virtual bool SetExtraNumControls(int index, int count) = 0;
    virtual int GetExtraNumBones(int index) = 0;
    virtual bool SetExtraNumBones(int index, int count) = 0;
    virtual bool GetExtraUseBones(int index) = 0;
    virtual bool SetExtraUseBones(int index, bool on) = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// ================================================================ the rig object
class RigSystem : public BlockHelperObject, public IRigSystem, public WeakRefOwner {
public:
    explicit RigSystem(BOOL loading = FALSE);
    ~RigSystem() override;

    // ---- fields
    IObjParam* editInterface = nullptr;
    RigParamsRollup* paramsRollup = nullptr;
    RigGeneralRollup* generalRollup = nullptr;
    RigComponentsRollup* componentsRollup = nullptr;
    int extDispFlags = 0;
    std::vector<RigPoint> points;
    std::vector<RigExtra> extras;
    std::vector<RigPoint> previousPoints;
    std::unordered_map<std::wstring, int> previousIndex;  // first previous point of each name, during a rebuild
    std::vector<int> layoutSnapshot;
    // The extras the points were laid out for (the fields a layout reads), and the table an undo or redo of the
    // points last replaced (MatchGuidesToExtras).
    std::vector<RigExtra> layoutExtras;
    std::vector<RigPoint> displacedPoints;
    std::vector<RigExtra> displacedExtras;  // the extras the displaced table was laid out for
    Box3 pointsBox;
    Box3 selectedPointsBox;
    Matrix3 selectionTM{1};
    int selectionCount = 0;
    int selectionDirty = 1;
    TimeValue selectionTime = 0;
    std::vector<int> branchSelection;
    int numSelectedPoints = 0;
    std::array<Point3, 6> sideColors{};
    int selectedComponent = -1;
    bool relayoutPending = false;
    int quadrupedMode = 0;
    // Build state of the body and face builders (filled only while a rig is built).
    RigBuildState build;
    // What the current undo hold already holds of the points (see HoldPoints).
    bool heldTable = false;
    bool heldSelection = false;
    bool heldGuidesCheck = false;  // an extras step's first guides check is in the hold
    std::vector<char> heldPositions;  // by point: its position is held (see MarkPositionHeld)
    CommandMode* extraParentMode = nullptr;  // the extra-parent pick mode while the rig is edited

    // ---- Animatable / references
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return RIG_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    WStr SubAnimName(int) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- BaseObject
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                ModContext* mc) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    void SetExtendedDisplay(int flags) override { extDispFlags = flags; }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box, ModContext* mc) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override;
    void Move(TimeValue t, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL localOrigin = FALSE) override;
    void Rotate(TimeValue t, Matrix3& partm, Matrix3& tmAxis, Quat& val, BOOL localOrigin = FALSE) override;
    void Scale(TimeValue t, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL localOrigin = FALSE) override;
    void SelectSubComponent(HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert = FALSE) override;
    void ClearSelection(int selLevel) override;
    void SelectAll(int selLevel) override;
    void InvertSelection(int selLevel) override;
    void ActivateSubobjSel(int level, XFormModes& modes) override;
    void GetSubObjectCenters(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext* mc) override;
    void GetSubObjectTMs(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext* mc) override;
    int NumSubObjTypes() override { return 1; }
    ISubObjType* GetSubObjType(int i) override;
    void InitNodeName(MSTR& s) override;

    // ---- Object
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;

    // ---- WeakRefOwner: parameter 0 holds the built nodes weakly; their messages change nothing.
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int) override { return rig_nodes; }
    RefResult OnWeakRefMessage(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_STOP;
    }
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

    // ---- IRigSystem
    bool CreateRig() override;
    void ResetRig() override;
    int GetType() override;
    void SetType(int type) override;
    Point3 GetPointPos(const std::wstring& name, int side, int index, int subIndex) override;
    void SetPointPos(const std::wstring& name, Point3 pos, int side, int index, int subIndex) override;
    bool Load(const std::wstring& path) override;
    bool LoadDlg() override;
    bool Save(const std::wstring& path) override;
    bool SaveDlg() override;
    int GetNumExtras() override { return static_cast<int>(extras.size()); }
    bool AddExtra(const std::wstring& name, const std::wstring& parent, int side, int numControls, int numBones,
                  bool useBones) override;
    bool RemoveExtra(int index) override;
    std::wstring GetExtraName(int index) override;
    bool SetExtraName(int index, const std::wstring& name) override;
    std::wstring GetExtraParent(int index) override;
    bool SetExtraParent(int index, const std::wstring& parent) override;
    int GetExtraSide(int index) override;
    bool SetExtraSide(int index, int side) override;
    int GetExtraNumControls(int index) override;
    bool SetExtraNumControls(int index, int count) override;
    int GetExtraNumBones(int index) override;
    bool SetExtraNumBones(int index, int count) override;
    bool GetExtraUseBones(int index) override;
    bool SetExtraUseBones(int index, bool on) override;

    // Point i's position from one in the rig object's space (divided by helper_size), with one position record on
    // the current hold and the change announced (selection cache, samples, dependents). Nothing for an index
    // outside the table, without a block, or for a rig of size 0 (no scale to divide by).
    void SetPointScaledPosUndoable(int i, const Point3& pos);
    // The store alone: no undo record, no announcement; the same cases change nothing.
    void SetPointScaledPos(int i, const Point3& pos);

    // ---- block access (time 0)
    // The stored integer, or the value trialValues holds for it while a change is weighed.
    int GetParamInt(ParamID id);
    // An int parameter bounded by its declared range (so a script or template value cannot blow a layout up).
    int GetCount(ParamID id);
    // An int parameter bounded above by its declared range only: a count a script set below its range (0 eyebrow
    // controls) reaches the face layout, which applies its own lower bounds.
    int GetCountAtMost(ParamID id);
    bool GetParamBool(ParamID id) { return GetParamInt(id) != 0; }
    // helper_size at time 0, held within -kMaxHelperSize to kMaxHelperSize (not a number reads 0).
    float GetHelperSize();
    // The layout snapshot's value of a parameter id: the stored integer at the last layout (0 when it has none).
    int GetLayoutSnapshotValue(ParamID id);
    // The snapshot's count as that layout read it: held at most at the parameter's declared range.
    int GetLayoutSnapshotCount(ParamID id);
    // Whether the stored integer is the one the last layout was made with (a count past its range counts as
    // itself: 1 to 2 of `heads` is a change, though both are read held).
    bool Unchanged(ParamID id) { return GetParamInt(id) == GetLayoutSnapshotValue(id); }
    void TakeLayoutSnapshot();

    // The extra tagged `tag` (looked for at `hint` first); -1 when it is not in the table.
    int FindExtraByTag(std::uint64_t tag, int hint) const;
    // At the end of an undo or redo of an extras step: when the points were laid out for other extras than the rig
    // now has (extras added or removed outside undo around the step), they are laid out again, unrecorded, with the
    // edited positions of the table put back and, for points it lacks, of the table it replaced, by name.
    void MatchGuidesToExtras();
    // Values the records of an undo or redo under way are still to write back (read in place of the stored ones).
    using PendingValues = std::vector<std::pair<ParamID, int>>;
    // Whether the points were laid out for the counts the rig holds (every int and bool parameter but the selected
    // component, `pending` read in place of the stored values), and for the extras it has (the same chains, the
    // same extras by tag).
    bool LayoutMatchesCounts(const PendingValues& pending);
    bool LayoutMatchesExtras() const;
    // Lays the guides out again, unrecorded, for the counts (with `pending`) and the extras the rig has, keeping
    // the edited positions of what still matches: each extra takes the points of its own chain, from the table put
    // back when that was laid out with it, else from the displaced one, renamed to the name it has now (points of
    // extras that are gone are left out); points the table put back lacks are taken from the displaced one. A
    // different type or side lays out afresh. The displaced table is kept for a later check when `keepDisplaced`.
    // With `displacedFor` (the values the displaced table was laid out for), a body point of it joins only when its
    // part was laid out there for the values the table put back was: else the layout would take it as laid out for
    // those, and keep it, where the part's values differ.
    void RelayoutGuides(const PendingValues& pending, bool keepDisplaced, const std::vector<int>* displacedFor = nullptr);
    // Puts the first and last GuidesCheckRestore of an extras step (when the hold is holding).
    void HoldGuidesCheck(bool first);

    // ---- the node cap of the guides
    // The counts multiply (arm pairs by fingers by finger bones ...), and the guides grow with the nodes a build
    // makes: a layout past the build's node cap (Veltrik::RigBuilders::BuildNodeLimit) would run for minutes and take
    // gigabytes for a rig no build takes. The figure is worked out from the counts alone (MostRigBuildNodes, held
    // counts in 64 bits, so it cannot overflow), without laying anything out; it is never below what a build makes.
    // Values the figure reads in place of the stored ones while a change is weighed (GetParamInt).
    std::vector<std::pair<ParamID, int>> trialValues;
    long long NodeFigure(const std::vector<RigExtra>* withExtras = nullptr);
    // The figure with `id` at `value` (a rig type with the presets it brings).
    long long NodeFigureWith(ParamID id, int value);
    bool WithinNodeCap();
    // The figure WithinNodeCap worked out last, and what it was worked out from: the block's change stamp and the
    // extras' sides and counts (the rig's parameters take no controllers, so the stamp moves with every count).
    struct KeptFigure {
        bool known = false;
        std::uint64_t stamp = 0;
        std::vector<std::array<int, 4>> extras;
        long long figure = 0;
    } keptFigure;
    // Whether `id` at `value` takes the figure past the cap, and above where it stands (a rig held past the cap, as
    // a file may bring it, may still be lowered step by step).
    bool WouldPassNodeCap(ParamID id, int value);
    bool ExtrasWouldPassNodeCap(const std::vector<RigExtra>& withExtras);
    // The same for extra `index` changed to `changed` (an index past the table: `changed` added).
    bool ExtraWouldPassNodeCap(int index, const RigExtra& changed);
    RigExtra WithExtraField(int index, int RigExtra::*field, int value) const;
    // Set when an extras call was refused for the node cap (the script functions then raise NodeCapReason).
    bool nodeCapRefused = false;
    // "The rig would have more than N nodes: lower its counts."
    static std::wstring NodeCapReason();
    void UpdateSideColors();
    void UpdateRollups();
    void ClearPoints() { points.clear(); }
    void ClearExtras() { extras.clear(); }
    void ClearPreviousPoints()
    {
        previousPoints.clear();
        previousIndex.clear();
    }

    // ---- point queries (rigqueries.cpp). An index outside the table answers the missing value.
    int GetNumPoints() const { return static_cast<int>(points.size()); }
    int GetNumPreviousPoints() const { return static_cast<int>(previousPoints.size()); }
    bool IsValidPoint(int i) const { return i >= 0 && i < GetNumPoints(); }
    int FindPoint(const std::wstring& base, int side, int index, int subIndex) const;
    int FindPointByName(const std::wstring& fullName) const;
    std::wstring GetPointName(int i) const;
    wchar_t* GetPointNameCopy(int i) const;
    int GetPointKind(int i) const { return IsValidPoint(i) ? points[i].kind : -1; }
    DWORD GetPointFlags(int i) const { return IsValidPoint(i) ? points[i].flags : 0xFFFFFFFFu; }
    float GetPointBlend(int i) const { return IsValidPoint(i) ? points[i].blend : 0.0f; }
    int GetPointParent(int i) const { return IsValidPoint(i) ? points[i].parent : -1; }
    int GetPointChild(int i) const { return IsValidPoint(i) ? points[i].child : -1; }
    int GetPointMirror(int i) const { return IsValidPoint(i) ? points[i].mirror : -1; }
    int GetPointReference(int i) const { return IsValidPoint(i) ? points[i].reference : -1; }
    const Point3* GetPointSamples(int i) const
    {
        return IsValidPoint(i) && !points[i].samples.empty() ? points[i].samples.data() : nullptr;
    }
    int GetPrevPointParent(int i) const
    {
        return i >= 0 && i < GetNumPreviousPoints() ? previousPoints[i].parent : -1;
    }
    Point3 GetPointBasePos(int i) const;
    Point3 ResolvePointPos(int i) const;
    Point3 GetScaledPointPos(int i);
    Point3 GetPointAimDir(int i) const;
    bool GetSegmentBezier(int i, Point3& p0, Point3& p1, Point3& p2, Point3& p3, float scale) const;
    static Point3 BezierPoint(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, float t);
    // The Bezier point at t = k / 16 (k held to 0 to 16) with the weights of BezierSampleTable.
    static Point3 BezierSample(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, int k);
    // Cubic Bernstein weights of the 17 display samples of a link curve: row k holds ((1 - t)^3, 3 (1 - t)^2 t,
    // 3 (1 - t) t^2, t^3) at t = k / 16. One table for the process, filled by InitBezierSampleTable when the first
    // rig object is made (and by a sample asked for before any rig exists).
    static float BezierSampleTable[17][4];
    static void InitBezierSampleTable();
    Point3 GetPointSideColor(int i) const;
    float GetPointMarkerSize() { return GetHelperSize() * 0.1f; }
    Matrix3 GetRigObjectTM(TimeValue t);
    bool PickExtraParentPoint(int i);
    void RefreshTypeList();

    // ---- point adders and setters (rigqueries.cpp)
    int AppendPoint(int kind, const std::wstring& name, DWORD flags, const Point3& pos, float blend, int parent,
                    int child, int mirror, int reference);
    void AddSidedPoint(int kind, const std::wstring& base, int index, const Point3& local, int side, int rParent,
                       int lParent, const Matrix3& rFrame, const Matrix3& lFrame, bool keep, int* outR, int* outL,
                       DWORD flags, float blend);
    void AddCenterPoint(int kind, const std::wstring& base, int index, Point3& local, int parent,
                        const Matrix3& frame, bool keep, int* out, DWORD flags, float blend);
    void AddDigitChain(int kind, const std::wstring& base, int digit, int bones, float curl, int side, int rParent,
                       int lParent, const Matrix3& rFrame, const Matrix3& lFrame, bool keep, int* outR, int* outL,
                       bool countChanged);
    void AddTwistPoints(int kind, const std::wstring& base, int bones, int side, int rEnd, int lEnd,
                        const Matrix3& rFrame, const Matrix3& lFrame);
    void AddChainBonePoints(int kind, const std::wstring& name, int controls, int bones, int side,
                            const std::vector<int>& rCtrl, const std::vector<int>& lCtrl, const Matrix3& rFrame,
                            const Matrix3& lFrame, const std::wstring& boneBase);
    void AddCenterChainBonePoints(int kind, const std::wstring& name, int controls, int bones,
                                  const std::vector<int>& ctrl, const Matrix3& frame, const std::wstring& boneBase);
    void FitChainToPrevious(const std::wstring& chain, int side, const std::vector<int>& rIdx,
                            const std::vector<int>& lIdx, int count, bool straight, float bulge);
    void FitChainPoints(const std::vector<Point3>& prev, const std::vector<int>& idx, bool straight, float bulge);
    int FindPreviousPoint(const std::wstring& fullName) const;
    std::wstring GetPreviousPointName(int i) const;
    Point3 ResolvePreviousPointPos(int i) const;
    Matrix3 GetPointFrame(int i) const;
    void UpdatePointSamples();
    void SetPointName(int i, const std::wstring& n) { if (IsValidPoint(i)) points[i].name = n; }
    void SetPointFlags(int i, DWORD f) { if (IsValidPoint(i)) points[i].flags = f; }
    void SetPointParent(int i, int p) { if (IsValidPoint(i)) points[i].parent = p; }
    void SetPointChild(int i, int c) { if (IsValidPoint(i)) points[i].child = c; }
    void SetPointReference(int i, int r) { if (IsValidPoint(i)) points[i].reference = r; }
    void SetPointControlName(int i, const std::wstring& n) { if (IsValidPoint(i)) points[i].controlName = n; }
    void SetPointBoneName(int i, const std::wstring& n) { if (IsValidPoint(i)) points[i].boneName = n; }
    void SetPointUnscaledPos(int i, const Point3& p) { if (IsValidPoint(i)) points[i].pos = p; }
    void SetPointMirrors(int a, int b);
    void SetSidedControlNames(int side, int r, int l, const std::wstring& name);
    void SetSidedBoneNames(int side, int r, int l, const std::wstring& name);

    // ---- layouts (riglayouts.cpp, rigface.cpp, rigextras.cpp)
    void RebuildGuides(bool discardPrevious);
    void LayoutBiped();
    void LayoutSpine(int parent, Matrix3& frame, int* first, int* last, int spineIndex, float sway);
    void LayoutNeckAndHead(int parent, Matrix3& frame, int mode);
    void LayoutArmPairs(int count, int spineIndex, float y, float topZ, float bottomZ);
    void LayoutArm(int side, int parent, const Matrix3& frame, int pair);
    void LayoutHand(int side, int rParent, int lParent, Matrix3 frame, int* outR, int* outL, int pairIndex,
                    bool keep);
    void LayoutLegs(int side, int parent, const Matrix3& frame);
    void LayoutFoot(int side, int rParent, int lParent, Matrix3 frame, int* outR, int* outL);
    void LayoutTail(int parent, float angle);
    void LayoutPonytails(int parent, float angle);
    void LayoutChainSet(int kind, const std::wstring& base, ParamID countId, ParamID controlsId, ParamID bonesId,
                        ParamID useBonesId, int parent, float angle);
    void LayoutChain(int kind, const std::wstring& base, ParamID countId, ParamID controlsId, ParamID bonesId,
                     ParamID useBonesId, int side, int parent, const Matrix3& frame, int chainIndex, float bulge);
    void LayoutQuadruped();
    void LayoutMinotaur();
    void LayoutCentaur();
    void LayoutInsect();
    void LayoutBackLeg(int side, int parent, const Matrix3& frame);
    void LayoutBackFoot(int side, int rParent, int lParent, Matrix3 frame, int* outR, int* outL);
    void LayoutFrontLegPairs(int count, int spineIndex, float y0, float y1, float z);
    void LayoutFrontLeg(int side, int parent, const Matrix3& frame, int pair);
    void LayoutFrontFoot(int side, int rParent, int lParent, Matrix3 frame, int* outR, int* outL, int pointIndex,
                         bool keep);
    void LayoutInsectLeg(int side, int parent, const Matrix3& frame, int pointIndex);
    void LayoutFang(int parent, const Matrix3& frame, bool keep);
    // The whole face under the face parent: right points placed with the frame, left ones with its mirror.
    void LayoutFace(int parent, const Matrix3& frame);
    // The face's parts, each with the right and left frames (one frame for the centre-only parts).
    void LayoutEyes(int parent, const Matrix3& rFrame, const Matrix3& lFrame, bool withEyelids);
    void LayoutBrows(int parent, const Matrix3& rFrame, const Matrix3& lFrame);
    void LayoutCheeks(int parent, const Matrix3& rFrame, const Matrix3& lFrame);
    void LayoutNose(int parent, const Matrix3& rFrame, const Matrix3& lFrame);
    void LayoutNasolabial(int parent, const Matrix3& rFrame, const Matrix3& lFrame);
    void LayoutLips(int parent, const Matrix3& rFrame, const Matrix3& lFrame);
    void LayoutJaw(int parent, const Matrix3& frame);
    void LayoutTongue(int parent, const Matrix3& frame);
    void LayoutFaceRig();
    void LayoutExtras();
    // The points an extra's chain hangs from (true: a side's parent is missing) and the frame its right or left
    // chain is laid out in (an undo turns chains laid out since with it).
    bool ExtraParentPoints(const RigExtra& extra, int& r, int& l) const;
    Matrix3 ExtraLayoutFrame(const RigExtra& extra, bool left) const;
    Matrix3 ExtraLayoutFrame(const RigExtra& extra, bool left, int r, int l) const;  // on the points found

    // ---- extras (rigextras.cpp)
    int NumExtras() const { return static_cast<int>(extras.size()); }
    bool IsValidExtra(int i) const { return i >= 0 && i < NumExtras(); }
    bool IsExtraNameUsed(const wchar_t* name, int except) const;
    static bool IsReservedName(const std::wstring& name);
    std::wstring MakeUniqueExtraName() const;
    void PropagateExtraSide(int index);
    void SortExtras();
    void RefreshExtras();
    // The index of the extra that point i's chain belongs to, walking extras by name (bounded); -1 none.
    bool IsPointInExtraBranch(int extra, int point) const;
    // True when parent (a point name) would hang extra e from its own chain or from an extra below it.
    bool WouldMakeExtraCycle(int e, const std::wstring& parent) const;

    // ---- editing (rigediting.cpp)
    void HoldSelection();
    void HoldPoints();
    void HoldPointPos(int i);
    void HoldPointPositions(const std::vector<int>& list);
    // Notes that the current hold holds point i's position: true the first time.
    bool MarkPositionHeld(int i);
    void HoldTransformedPoints();
    void ReleaseHeld();
    void SelectionChanged();
    void PointsChanged();
    int CountSelectedPoints() const;
    void TransformPoints(const Matrix3& partm, const Matrix3& tmAxis, const Matrix3& xform);
    void MirrorPointToPartner(int i);
    void UpdateSelectionCache();
    void SelectComponentPoints(int kind);
    void SetPointSelected(int i, int state);
    void SetPointSelection(const BitArray& bits);
    void MoveBranchToPoint(int i, int target);
    bool IsPointSelectable(int i) const { return IsValidPoint(i) && !(points[i].flags & RP_BLEND); }
    int IsPointSelected(int i) const { return IsPointSelectable(i) ? points[i].selected : 0; }
    int IsMirrorSelected(int i) const;
    bool IsMirrorInSelectedBranch(int i) const;
    bool GetBranchSelection(int i) const
    {
        return i >= 0 && i < static_cast<int>(branchSelection.size()) && branchSelection[i] == 1;
    }
    int IsPrevPointSelected(int i) const
    {
        return i >= 0 && i < GetNumPreviousPoints() ? previousPoints[i].selected : 0;
    }
    bool IsPointInBranchOf(int ancestor, int i) const;
    void RefreshComponentList();
    void SetParentPickChecked(bool on);
    void SetTypeDefaults(int type);
    int GetSubObjectLevel() override;

    // ---- display (rigdisplay.cpp)
    int DrawGuides(TimeValue t, INode* node, ViewExp* vpt, int flags, int hitMode, ModContext* mc);
    int DrawIcon(ViewExp* vpt);
    int DrawLinks(ViewExp* vpt, int i, float size, bool subObject);
    int DrawLink(ViewExp* vpt, int i, float size);
    int DrawLinkCurve(ViewExp* vpt, int i);
    int DrawBendDirection(ViewExp* vpt, int i, float size);
    int DrawPoint(ViewExp* vpt, int i, float size, int level, int nodeSelected);
    int DrawBlendPoint(ViewExp* vpt, int i, float size);
    int DrawJoint(ViewExp* vpt, int i, float size, int level, int nodeSelected);
    Point3 GetPointColor(int i, DWORD flags) const;
    int IsInSelectedBranch(int i);
    void UpdateBranchSelection();

    // ---- rig templates (rigtemplate.cpp)
    // The template of this rig as one finished buffer.
    std::vector<BYTE> WriteRigTemplate();
    // Reads a template into the rig; false (and nothing changed) when the bytes are not a valid template.
    bool ReadRigTemplate(const std::vector<BYTE>& bytes, std::wstring* error = nullptr);
    // Load's work: a file that cannot be read, or that is no valid template (damaged, cut short, foreign), answers
    // false, changes nothing and sets readError to why ("Cannot read NAME: reason", or "\"NAME\" cannot be loaded:
    // reason. The rig is unchanged."), showing nothing: the script function raises it as an error, LoadDlg shows it
    // in a message box. Load(path) passes no readError: a file that is no valid template is then shown in a message
    // box, one that cannot be read only answers false.
    bool LoadTemplateFile(const std::wstring& path, std::wstring* readError);

    // Guards the accessor of selected_component against selecting points back.
    static bool componentSelectsPoints;

    // The host's six transform and selection modes while a rig is edited.
    static MoveModBoxCMode* moveMode;
    static RotateModBoxCMode* rotateMode;
    static UScaleModBoxCMode* uscaleMode;
    static NUScaleModBoxCMode* nuscaleMode;
    static SquashModBoxCMode* squashMode;
    static SelectModBoxCMode* selectMode;

private:
    static bool bezierSampleTableBuilt;
    // Parent and reference walks are bounded by the table size; a cycle resolves as if the link were missing.
    Point3 ResolvePointPosBounded(int i, int depth) const;
    Point3 ResolvePreviousPointPosBounded(int i, int depth) const;
};

// Whether a viewport the rig is handed (creation, hit tests, the extra-parent pick) can be used: a missing or
// closed one raises the host assertion "Invalid viewport!" (a message box the caller goes on after) and answers
// false, and the caller gives up.
bool RigViewportAlive(ViewExp* vpt);

// ================================================================ builder utilities
// Aim frame: A = norm(to - from) on the aim axis, the up vector made square to it on the row the choice gives.
Matrix3 BuildAimUpMatrix(const Point3& from, const Point3& to, const Point3& up, int aimAxis, int upChoice);
// name + "_" + (index + 1); the name alone for a negative index.
std::wstring MakeIndexedName(const std::wstring& name, int index);
// Sets node parameter id of the stretch constraint that is the node's transform controller (time 0).
void SetStretchConstraintNodeParam(INode* node, ParamID id, INode* value);
// The node's position controller, entry listIndex of a position list, axis sub-controller.
Control* GetPositionSubController(INode* node, int listIndex, int axis);
// Sets the node's transform controller with undo recording resumed for the call.
void SetNodeTMControllerResumed(INode* node, Control* ctrl);
// Display names of rig types 0 to 18 ("" for others) and back (-1 when unknown).
std::wstring GetRigTypeName(int type);
// Appends the display name of rigType to names (the rig-type list of the parameters rollout is made this way).
void AddRigTypeName(std::vector<std::wstring>& names, int rigType);
int GetRigTypeFromName(const std::wstring& name);
inline int GetNumRigTypes() { return 19; }
// Script names of the rig types ("Biped" ... "Tentacle").
const wchar_t* GetRigTypeScriptName(int type);
// The uniform Catmull-Rom point between p1 and p2.
Point3 CatmullRomPoint(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, float t);
// The name less a leading "r_" or "l_" (any case).
std::wstring StripSidePrefix(const std::wstring& name);
// Side of a point name: "r_" Right, "l_" Left, anything else Center.
int GetSideFromName(const wchar_t* name);
// The part a point belongs to: one trailing "_digits" group and a side prefix removed.
std::wstring GetPointBaseName(const std::wstring& name);
// name with its base replaced by newBase when its base is oldBase (any case); else name.
std::wstring ReplacePointBaseName(const std::wstring& name, const std::wstring& oldBase, const std::wstring& newBase);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
int CompareNoCase(const std::wstring& a, const std::wstring& b);

// ================================================================ extras table helpers
// Compares the names of two extras without regard to case (the order of the extras sort).
int CompareExtraNames(const RigExtra& a, const RigExtra& b);
// depths becomes one entry per extra: its depth in the extras tree.
void CopyExtraDepths(std::vector<int>& depths, const std::vector<RigExtra>& extras);
// Gives the first min(counts) extras the depths of CopyExtraDepths back.
void RestoreExtraDepths(const std::vector<int>& depths, std::vector<RigExtra>& extras);

ParamBlockDesc2* GetRigParamBlockDesc();
FPInterfaceDesc* GetRigSystemInterfaceDesc();

// The body builders' entry (rig/rigbuild.cpp): false when the rig is not active or the build failed.
namespace Veltrik::RigBuilders {
bool CreateRig(RigSystem* rig);
}
