// Skeleton presets: which bone of an outside skeleton drives which part of a rig, and the measures that scale
// imported motion onto a rig of another size.
//
// A rig's parts are named by generic rig bone ids (the tags kept in their AnimationManagerMod). A preset table maps
// the bone names of one outside skeleton convention to those ids, with a rotation offset (Euler XYZ radians) between
// the outside bone's axes and the rig's. One table is active at a time (ActiveSkeletonMap): motion import selects it
// for the skeleton it loaded (SetSkeletonMap), switches to the identity table for the apply step and clears it
// before it returns; between imports the map is clear and every lookup finds nothing. Everything here runs on the
// host's UI thread, one import at a time. Null nodes are skipped everywhere; positions are taken at tick 0.
#pragma once

#include <orvane/base.h>
#include <orvane/node.h>
#include <orvane/point.h>

#include <string>
#include <vector>

namespace Veltrik {

// Signed 32-bit; 0 to 7 are offered to the user (the "skeleton" enum of the animation manager's script interface),
// 8 and 9 are used only by the import of two-legged-character motion files and toolkit clips; -1 is none.
enum SkeletonType : int {
    SkeletonNone = -1,
    ActorCore = 0,
    Daz3D = 1,
    Pellanor = 2,
    Mixamo = 3,
    MocapOnline = 4,
    Rokoko = 5,
    UnrealEngine = 6,
    Xsens = 7,
    StrydonFile = 8,
    MorvikClip = 9,
};

// One row of a preset table. An ids string may hold several rig node tags joined by a comma; it is one key.
struct SkeletonMapEntry {
    const wchar_t* sourceBoneName;  // empty in the identity table
    const wchar_t* rigBoneIds;
    Point3 rotationOffset;          // Euler angles about X, Y, Z in radians (XYZ order)
};

struct ActiveSkeletonMapRecord {
    int skeletonType = SkeletonNone;
    const SkeletonMapEntry* table = nullptr;
    int count = 0;
    bool stripPrefix = false;  // compare node names only after their last '_'
};

// The 54 generic rig bone ids in canonical order (the row order of every preset table).
inline constexpr int kRigBoneIdCount = 54;
extern const wchar_t* const RigBoneIds[kRigBoneIdCount];
// The 18 ids an import cannot do without.
inline constexpr int kRequiredBoneIdCount = 18;
extern const wchar_t* const RequiredBoneIds[kRequiredBoneIdCount];

// The process-wide active map (read it; change it only through the functions below).
const ActiveSkeletonMapRecord& ActiveSkeletonMap();
// A preset table by type (8 Strydon, 9 Morvik), the Pellanor X-axis table by pellanorXAxis, the identity table by
// identity; rows into count. Null (count 0) for a type without a table. For tests and the import.
const SkeletonMapEntry* GetSkeletonTable(int type, int& count, bool pellanorXAxis = false, bool identity = false);

// ---------------------------------------------------------------- presets
// Always 8: the presets a user can choose.
int GetSkeletonPresetCount();
// The display name of presets 0 to 7; the two internal types have labels of their own ("Strydon Motion File",
// "Morvik Clip") and any other index the empty string, so no caller reads past the table.
std::wstring GetSkeletonPresetName(int index);
// Makes the identity table active (rows matched by the tags of the nodes' own modifiers); the type is kept.
void UseIdentitySkeletonMap();
// Type -1, no table.
void ClearSkeletonMap();

// ---------------------------------------------------------------- matching
// Selects the table for type and the loaded nodes. Pellanor compares names from their last '_' and picks its
// X-axis table when the spine (else neck/head) bones point along their local X axis, else the Xsens table. Any type
// outside 0 to 9 selects no table (the type is still stored).
void SetSkeletonMap(int type, const INodeTab& nodes);
// The node's name, cut after its last '_' when the active map strips prefixes.
std::wstring GetMappedNodeName(INode* node);
// First node whose mapped name equals name exactly.
INode* FindNodeBySourceName(const std::wstring& name, const INodeTab& nodes);
// First node whose tags (GetNodeTags) share a tag with the comma-separated list.
INode* FindNodeByTags(const INodeTab& nodes, const std::wstring& tags);
// The node's row of the active table: on the identity table by the tags of the node's own AnimationManagerMod,
// otherwise by its mapped name ignoring case. Null without a table or a match.
const SkeletonMapEntry* FindSkeletonMapEntry(INode* node);
// The row's offset into offset (true), or false with offset untouched.
bool GetSkeletonMapOffset(INode* node, Point3& offset);
// The row's rig bone ids; empty without a row.
std::wstring GetSkeletonMapBoneIds(INode* node);
// The source name of the first row whose ids equal ids exactly; empty when none.
std::wstring GetSourceBoneName(const std::wstring& ids);
// True when a's X axis points from a to b within the 0.9 dot-product cone (exactly 0.9 fails); false for a null.
bool IsAxisAlongBone(INode* a, INode* b);
// Checks the required bones of the active table among nodes. Missing ones are listed in the missing-nodes dialog
// (not in quiet mode, where they are ignored); true to go on, false when the user cancelled.
bool CheckRequiredBones(const INodeTab& nodes);
// CheckRequiredBones with the whole answer (nobody answered apart from Cancel); the missing names into *missing.
enum class MissingNodesAnswer;
MissingNodesAnswer AskRequiredBones(const INodeTab& nodes, std::vector<std::wstring>* missing = nullptr);
// The source names missing at the last check that found any (filled and emptied within one check).
std::vector<std::wstring>& MissingBoneNames();
// The names CheckRequiredBones would list, without showing anything.
std::vector<std::wstring> FindMissingRequiredBones(const INodeTab& nodes);

// ---------------------------------------------------------------- measures
// The thighs' midpoint in the torso's space at time 0; (0,0,0) without a torso or both thighs.
Point3 MeasureHipCenter(const INodeTab& nodes);
// The torso's position at t with Z set to 0; (0,0,0) without a torso.
Point3 GetTorsoGroundPosition(const INodeTab& nodes, TimeValue t);
// Mean length (thigh to calf to foot) of the complete legs; -1 with no complete leg.
float MeasureLegLength(const INodeTab& nodes);
// The scale that carries motion measured at sourceLength onto a rig measured at targetLength: 1 (no scaling) when
// either length is not positive, so a rig or a skeleton without a complete leg is never mirrored by a negative
// factor.
float RetargetScale(float targetLength, float sourceLength);

}  // namespace Veltrik
