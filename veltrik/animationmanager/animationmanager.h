// The animation manager: captures the animation or pose of nodes into one AnimationData buffer (the FlatBuffers
// layout of schemas/animationdata.fbs), applies such a buffer back onto nodes matched by name or by tags (mirrored,
// retargeted, into animation layers), keeps buffers in ".anim" / ".pose" files and on the clipboard, and runs the
// key operations of the animator's rollout and of the "AnimationManager" script interface.
//
// Inputs are chosen by AnimDataFlags (below). Capture and apply run on the host's UI thread, one at a time; their
// working state is module-wide. Every buffer that comes from outside (a file, the clipboard, a caller) is verified
// before it is read: a damaged buffer is refused whole and the scene is left unchanged. An empty buffer holds no
// animation. File writes go beside the target and replace it only when complete.
#pragma once

#include <orvane/control.h>
#include <orvane/interval.h>
#include <orvane/matrix3.h>
#include <orvane/node.h>
#include <orvane/quat.h>
#include <orvane/tab.h>
#include <orvane/tracklimits.h>

#include <string>
#include <vector>

class CustAttrib;
class ICustAttribContainer;
class Modifier;
class IParamBlock2;
class ReferenceTarget;

namespace Veltrik::AnimFormat {
struct Matrix3Data;
}

namespace Veltrik {

using AnimationData = std::vector<BYTE>;

// ---------------------------------------------------------------- AnimDataFlags
enum AnimDataFlag : DWORD {
    kAnimOverTime = 0x1,          // keys, layer sets; without it a pose at the current time
    kAnimAllNodes = 0x4,          // every scene node, the scene root included
    kAnimWholeRigs = 0x8,         // the selection widened to whole rigs
    kAnimByNameOnly = 0x10,       // no tag matching
    kAnimCustAttribsOnly = 0x20,  // below a track of which only custom attributes count
    kAnimFromFile = 0x40,         // transform records are applied only with it
    kAnimMirror = 0x80,
    kAnimMirrorPos = 0x100,
    kAnimMirrorRot = 0x200,
    kAnimMirrorPosX = 0x400,
    kAnimMirrorPosY = 0x800,
    kAnimMirrorPosZ = 0x1000,
    kAnimMirrorRotX = 0x2000,
    kAnimMirrorRotY = 0x4000,
    kAnimMirrorRotZ = 0x8000,
    kAnimSubX = 0x10000,          // the track is its parent's X (Y, Z) sub-controller
    kAnimSubY = 0x20000,
    kAnimSubZ = 0x40000,
    kAnimSubPosition = 0x80000,   // the track is (or lies below) a position (rotation, scale) controller
    kAnimSubRotation = 0x100000,
    kAnimSubScale = 0x200000,
    kAnimSingleTrack = 0x800000,
    kAnimMotionImport = 0x1000000,
    kAnimRelativePos = 0x2000000,
    kAnimBakeEveryFrame = 0x8000000,
};

// ---------------------------------------------------------------- capture and apply
// The deepest nesting of sub-animatables a capture records, an apply follows and the check of a buffer accepts (with
// the few tables around a track: the node, its layer set, the controller and its keys): the host's track depth
// limit, which its controller assignments keep. A capture that meets a deeper track fails.
inline constexpr int kMaxAnimTrackDepth = OrvaneSDK::kMaxTrackDepth;
// Replaces out with the capture of GetNodes(flags). A capture that fails (a track deeper than kMaxAnimTrackDepth)
// leaves out empty, answers false and leaves the reason as the module's last error.
bool CollectAnimation(AnimationData& out, DWORD flags);
// True when the bytes are empty or one well-formed buffer of the format (every table, vector and string inside it).
bool VerifyAnimationData(const BYTE* data, size_t size);
inline bool VerifyAnimationData(const AnimationData& d) { return VerifyAnimationData(d.data(), d.size()); }
// Applies the buffer to the nodes of GetNodes(flags). sourceName names the layer that receives the animation on a
// layered rig (GetLayerNameFromPath). With ownUndo the apply is one undo step "Apply Anim" / "Apply Pose". Every
// layer of the buffer is applied. Answers false, changing nothing, for a buffer that fails verification and for an
// animation that would leave more than 1,024 layers in one set (with a warning message); true otherwise (an empty
// buffer applies nothing).
// After any failure inside, animate mode, the holders and the layer base index are as before the apply.
bool ApplyAnimation(const AnimationData& data, DWORD flags, BOOL ownUndo, const std::wstring& sourceName);
// Appends the nodes of GetNodes(flags) that the buffer holds a record for (by name, then by tags unless 0x10).
void GetNodesInData(const AnimationData& data, INodeTab& nodes, DWORD flags);
// The apply's look-ups: the sub-animatable of anim that exists and has the name (the first, or with nth the
// (nth + 1)-th of that name), the custom attribute of the container with the name (with their indices; null and -1
// when none).
Animatable* FindSubAnimByName(Animatable* anim, const std::wstring& name, int& index, int nth = 0);
CustAttrib* FindCustAttribByName(ICustAttribContainer* cc, const std::wstring& name, int& index);
// The mirror bits of the node's modifier ORed into flags, and its mirror node when use_mirror_node is on (null and
// no bits for a node without the modifier).
INode* GetMirrorSettings(INode* node, DWORD& flags);
// One transform key's write (nothing unless flags has 0x10): the world matrix (turned by the rotation offset of a
// motion import), else the local matrix under the node's parent at t; a factor above 0 scales the translation;
// then SetNodeTMParts with flags.
void SetNodeTMFromData(const AnimFormat::Matrix3Data* local, const AnimFormat::Matrix3Data* world, float factor,
                       INode* node, TimeValue t, BYTE flags);

// ---------------------------------------------------------------- node sets and tags
// 0x4: the scene root and every node below it. Else the selection (an empty selection leaves nodes as it was);
// with 0x8 each selected node's rig (GetRigRoot), once per rig: the root and its marked descendants, depth first.
void GetNodes(INodeTab& nodes, DWORD flags);
// Appends the rig below root (root and its marked descendants, depth first) to nodes, skipping nodes already there.
void AddRigOfNode(INode* root, INodeTab& nodes);
// GetNodes' whole-rig step: the distinct rig roots of the selected nodes (GetRigRoot, in order of first appearance),
// each root's rig appended with AddRigOfNode.
void AddRigNodes(INodeTab& nodes);
// The tags of the node's AnimationManagerMod; without one, the rig bone ids of its row in the active skeleton map
// (empty between imports).
std::wstring GetNodeTags(INode* node);
// first (when not empty), then the comma-separated items of list with blanks trimmed, empty ones dropped.
std::vector<std::wstring> SplitTags(const std::wstring& first, const std::wstring& list);
// True when the two comma-separated lists share a tag.
bool CompareTags(const std::wstring& a, const std::wstring& b);
// The text after the last '/' or '\', cut before the last '.'; "Animation" when that leaves nothing.
std::wstring GetLayerNameFromPath(const std::wstring& path);
std::wstring Utf8ToWStr(const char* s, size_t n);
std::string WStrToUtf8(const std::wstring& s);

// ---------------------------------------------------------------- key lists
// One key time with the parts that are keyed there: 0x1/0x2/0x4 X/Y/Z component, 0x8 position, 0x10 rotation,
// 0x20 scale. Key lists stay sorted by time, one entry per time.
struct AMKey {
    TimeValue time = 0;
    BYTE flags = 0;
};
// Inserts k in order; an entry at the same time takes k's flags ORed in.
void InsertKeyByTime(Tab<AMKey>& keys, const AMKey& k);
// The key times of anim and everything below it (layer controllers: the active layer, or every layer with
// allLayers), with the part flags of the track each key belongs to.
void CollectKeyTimes(Animatable* anim, Tab<AMKey>& keys, BYTE flags, bool allLayers);
// Widens range (empty: both ends at TIME_NegInfinity) by the key times of anim and everything below it.
void ExtendKeyRange(Animatable* anim, Interval& range);
// The key range of the nodes (and everything below them); [0, 0] when none has a key.
Interval GetKeyRange(const INodeTab& nodes);
// The active layer of the selection's layer set (0 without one).
int GetSelectionActiveLayer();

// ---------------------------------------------------------------- key operations (one undo step each)
void AddKey(DWORD flags);
void DeleteKey(DWORD flags);
void DeleteAllKeys(DWORD flags);
void Reset(DWORD flags);
void SelectAllRig(DWORD flags);
// Deletes the keys of every keyable leaf below anim and makes out-of-range types constant (layer objects and
// links skipped, layer controllers cleared through their active layer).
void ClearAnimationRecursive(Animatable* anim);
// Writes the node's TM at t taking from m only the parts of flags (0x8 position, 0x10 rotation, 0x20 scale); the
// other parts stay the node's own.
void SetNodeTMParts(TimeValue t, INode* node, const Matrix3& m, DWORD flags);
// The matrix SetNodeTMParts(t, node, m, flags) writes, read from the node as it stands.
Matrix3 NodeTMParts(TimeValue t, INode* node, const Matrix3& m, DWORD flags);
// The parts taken in the space of ref instead (local a matrix relative to ref, as a file's local matrix is to the
// parent or chain matrix it was taken under): the parts of local and of the node's matrix under ref combined there
// (CombineTMParts), then put under ref. Under a ref scaled unevenly the node's world matrix has shear, and parts
// taken from it in world space are not the node's own: its rotation would come back turned and sheared.
void SetNodeTMPartsUnder(TimeValue t, INode* node, const Matrix3& local, const Matrix3& ref, DWORD flags);
Matrix3 NodeTMPartsUnder(TimeValue t, INode* node, const Matrix3& local, const Matrix3& ref, DWORD flags);
// NodeTMPartsUnder with the world matrices given: w the matrix to write, cur the node's (every path of a load
// takes its parts this one way, so that they give the same bytes).
Matrix3 TMPartsUnder(const Matrix3& w, const Matrix3& cur, const Matrix3& ref, DWORD flags);
// m with the parts that flags does not name taken from cur instead: position (0x8) cur's translation, rotation
// (0x10) cur's orthogonalized rotation, scale (0x20) cur's stretch (GetTMScaleValue) over m's rotation.
Matrix3 CombineTMParts(const Matrix3& m, const Matrix3& cur, DWORD flags);
// The node's size for retargeting: the first of the sizes below that is above 0, else the length of its rig
// control's offset; -1 when it has none.
float GetNodeRetargetSize(INode* node);
// The modifier's retarget_size when use_retarget_size is on; the summed joint offsets of an IK goal's (or goal
// parent's, target's) chain; the summed point offsets of a curve IK control's chain; the mean target offset of a
// relative parent constraint. Each -1 when it does not apply or is not above 0.
float GetModRetargetSize(INode* node);
float GetIKFKChainLength(INode* node);
float GetCurveIKChainLength(INode* node);
float GetParentConstraintOffsetLength(INode* node);

// ---------------------------------------------------------------- mirroring
// The mirror bits of the node's modifier as the apply ORs them in (0 without a modifier), and its mirror node when
// use_mirror_node is on.
DWORD GetModMirrorFlags(INode* node, INode** mirrorNode = nullptr);
bool MirrorNegatesComponent(DWORD flags);
Point3 MirrorPosition(const Point3& p, DWORD flags);
AngAxis MirrorAngAxis(const AngAxis& aa, DWORD flags);
Quat MirrorQuat(const Quat& q, DWORD flags);
Matrix3 MirrorMatrix(const Matrix3& m, DWORD flags);
// Identity for a null pointer.
Matrix3 MatrixFromData(const AnimFormat::Matrix3Data* d);

// ---------------------------------------------------------------- files and clipboard
// The private clipboard format of animation data.
inline constexpr UINT kAnimationClipboardFormat = 0x45596D80;
// Whole file into out; false (out untouched) when it cannot be read or is larger than the format can hold.
bool ReadAnimationFile(AnimationData& out, const std::wstring& path);
// Writes beside the file and renames; false, with the old file whole, when any part of that fails.
bool WriteAnimationFile(const AnimationData& data, const std::wstring& path);
// Read, verify and apply inside one undo step "Load Animation" / "Load Pose". False, with no undo step and the
// scene unchanged, when the file cannot be read or is damaged.
bool LoadAnimationFile(const std::wstring& path, DWORD flags);
bool SaveAnimationFile(const std::wstring& path, DWORD flags);
// Ask for a file (".anim" with 0x1, else ".pose") through the host UI; false when cancelled.
bool LoadAnimationFileDlg(DWORD flags);
bool SaveAnimationFileDlg(DWORD flags);
// Captures with the flags and puts the bytes on the clipboard; false, with the reason in GetAnimationManagerError and
// the clipboard as it was, when the capture or the clipboard fails.
bool CopyAnimation(DWORD flags);
// The rollout's Copy: CopyAnimation, and when it fails the reason in a message box, as the file dialogs show theirs
// (the clipboard keeps what it held, so the next paste would otherwise put back an older copy without a word).
bool CopyAnimationShowingFailure(DWORD flags);
// Applies verified clipboard data in one undo step "Paste Animation" / "Paste Pose"; false (no undo step) when the
// clipboard holds none or it is damaged.
bool PasteAnimation(DWORD flags);
bool PutAnimationDataOnClipboard(const AnimationData& data);
bool GetAnimationDataFromClipboard(AnimationData& out);
// Open the rigs' first UI panel / pose kit in its manager (the holder lists every one of the rigs).
void OpenUIPanel();
void OpenPoseKit();

// The start offset (ticks) of the motion import under way; it applies to that import's apply only.
void SetImportStartOffset(TimeValue offset);
TimeValue GetImportStartOffset();

// ---------------------------------------------------------------- motion-import retargeting
// The measures of one motion import. The capture of the loaded skeleton (0x1000000) writes the source part; the
// apply of the same import measures the target rig before its node loop (leg ratio, relative offset, target hip
// centre) and sets the source leg length and the leg ratio back to -1 when it ends, also when it fails. Hip
// centres are in the torso's space; ground positions have z = 0.
struct ImportMeasures {
    float sourceLegLength = -1.0f;
    Point3 sourceTorsoGround{0, 0, 0};
    Point3 sourceHipCenter{0, 0, 0};
    float legRatio = -1.0f;          // target leg length / source leg length; -1 when the source has no leg
    Point3 relativeOffset{0, 0, 0};  // legRatio * sourceTorsoGround - target torso ground at the start offset
    Point3 targetHipCenter{0, 0, 0};
};
const ImportMeasures& GetImportMeasures();
// Before the node loop of an import: the target measures of nodes, and force-FK on every IK/FK chain among them
// (the chains evaluate as pure FK while their joints are written).
void PrepareImportRetarget(const INodeTab& nodes);
// After the node loop: every chain's IK goal, goal parent and swivel matched to its FK joints at each FK key time
// (the chain's target node cleared first), force-FK cleared, the leg measures reset to -1.
void MatchImportedIKFK(const INodeTab& nodes);
// Deletes the key at t on every keyable leaf controller below anim: IK/FK links, layer sets and local weights are
// skipped whole, layer controllers are entered through their active layer only.
void DeleteKeyAtTimeRecursive(Animatable* anim, TimeValue t);

// The last error of a file, clipboard or apply operation, for scripts and logs ("" after a success).
const std::wstring& GetAnimationManagerError();

}  // namespace Veltrik

// ---------------------------------------------------------------- the modifier's services
// (declared in controllers/rigcontrol.h and animationmanager/layerenable.h; defined with the modifier)
namespace Veltrik::AnimManagerServices {
Modifier* GetAnimationManagerMod(INode* node);
IParamBlock2* GetAnimationManagerParams(Modifier* mod);
INode* GetRigRoot(INode* node);
}  // namespace Veltrik::AnimManagerServices
