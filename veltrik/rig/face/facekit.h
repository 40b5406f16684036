// The face builders and their kit: the face build (face control, face root bone, face panel and pose kit, the eight
// part builders), the face chain builders, and the small node makers every face part builder uses (controller
// assignment and curve chains come from the body builders' kit, rigbuildkit.h).
//
// - Same rules as rigbuildkit.h: free functions over the rig object and its build state, run inside CreateRig with
//   the undo hold suspended; a null node or target makes a step skip itself.
// - Sizes: a face part builder passes its size s; chain controls are 0.66 s, fixed point helpers 0.5 s, bones and
//   the curve IK helper 0.3 s. Face controls of side Right or Left wear their side's first colour.
// - Guide runs: a run of name X on a side is sX_1, sX_2 ... up to the first missing number (at most 99). Where a
//   builder pairs a right run with a left run (or a top run with a bottom run) both are cut to the shorter length,
//   so every index a part builder computes lands inside its chain.
// - A chain whose special guide point (centre, corner, inner or outer corner) is missing comes back empty; the part
//   builder then skips what it would hang on the chain and hands on null entries in its result tables.
// - Node tables handed between part builders: JawNodes [jaw control, upper jaw helper], MouthNodes [right corner
//   helper, left corner helper, top main, bottom main], CheekboneMains [right, left], NoseNodes [tip, right wing,
//   left wing]; each always holds its full count (null entries where the part could not be built).
#pragma once

#include "rig/body/rigbuildkit.h"

#include <orvane/tab.h>

#include <string>
#include <vector>

namespace Veltrik::RigBuilders {

// Control shape types of the face.
enum : int {
    kShapeStarSmooth = 25, kShapePeanut = 26, kShapeEye = 29, kShapeLips = 30, kShapeFace = 40, kShapeNose = 41,
    kShapeFaceArrowCross = 20
};

// ---------------------------------------------------------------- the face build
// The whole face under boneParent / controlParent (buildingFace set for its duration).
void BuildFace(RigSystem* rig, INode* boneParent, INode* controlParent);
// The bone-based face: panel with its picture, pose kit, face unit, the eight part builders, the closing picker.
void BuildBoneFace(RigSystem* rig, INode* faceRootBone, INode* faceControl);
// The morph-based face (morphface.h): panel, Morpher node with its channels, eyes; true when built.
bool BuildMorphFace(RigSystem* rig, INode* faceRootBone, INode* faceControl);
// The head builder's entry to the face (same as BuildFace); true when a face was built.
bool BuildFaceHook(RigSystem* rig, INode* boneParent, INode* controlParent);
// The face unit of the guides: 0.1 x |chin - eyebrow|.
float FaceUnit(RigSystem* rig);
// The panel picture's path (application folder, Plugins/Veltrik/face_neutral_001.png); paints it when missing.
std::wstring FacePicturePath();
// Paints the neutral face picture (614 x 612) to path, written beside and renamed; false when it cannot be written.
bool WriteFacePicture(const std::wstring& path);

// ---------------------------------------------------------------- part builders
void BuildJaw(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s, INodeTab& jawNodes);
void BuildTongue(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s, INodeTab jawNodes);
void BuildEyes(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s);
void BuildEye(RigSystem* rig, int side, INode* faceRootBone, INode* faceControl, float s, INode* eyesControl);
void BuildMouth(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s, INodeTab jawNodes,
                INodeTab& mouthNodes);
void BuildEyebrows(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s, INodeTab jawNodes,
                   INodeTab mouthNodes, INodeTab& cheekboneMains);
void BuildCheeks(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s, INodeTab jawNodes,
                 INodeTab cheekboneMains, INodeTab mouthNodes);
void BuildNose(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s, INodeTab jawNodes,
               INodeTab mouthNodes, INodeTab& noseNodes);
void BuildNasolabial(RigSystem* rig, INode* faceRootBone, INode* faceControl, float s, INodeTab jawNodes,
                     INodeTab mouthNodes, INodeTab noseNodes);

// ---------------------------------------------------------------- face chain kit
INode* CreateFaceBone(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index);
// Bones of a run: one per guide point of name (at most limit, when limit >= 0), or the count of name + "_bone"
// guides less reduction when useBoneGuides.
INodeTab CreateFaceBones(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side,
                         bool useBoneGuides, int reduction, int limit = -1);
INode* CreateGuideControl(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index);
// The run's controls in index order, at most limit of them when limit >= 0.
INodeTab CreateGuideControls(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side,
                             int limit = -1);
INode* CreateGuideHelper(RigSystem* rig, INode* parent, float s, const std::wstring& name, int side, int index);
INode* CreateFaceStarControl(RigSystem* rig, const Matrix3& tm, INode* parent, float s, const std::wstring& name,
                             int side);
INode* CreateFaceControl(RigSystem* rig, const Matrix3& tm, INode* parent, int shape, float size,
                         const std::wstring& name, int side, const Point3& offset);
// The number of consecutive guide points name_1, name_2 ... on the side (at most 99).
int CountGuideRun(RigSystem* rig, const std::wstring& name, int side);

// ---------------------------------------------------------------- chains
// Turns every node in place: Y from the chain towards centre, X horizontal, Z on the upper side (unit axes).
void OrientChainToCentre(INodeTab nodes, const Point3& centre, bool closed);

// Run lengths of a built ring (after cutting to equal lengths); the ring holds 2 nA + 2 nB + 4 entries.
struct RingInfo {
    int nA = 0, nB = 0;
};
INodeTab BuildNoseChain(RigSystem* rig, const std::wstring& name, INode* boneParent, INode* controlParent,
                        const Point3& centre, float S, bool useBoneGuides);
INodeTab BuildRingChain(RigSystem* rig, const std::wstring& A, const std::wstring& B, const std::wstring& C,
                        INode* boneParent, INode* controlParent, const Point3& centre, float S, bool sharpCorners,
                        bool aAsHelper, bool bAsHelper, bool cornersAsHelpers, bool boneGuidesA, bool boneGuidesB,
                        RingInfo* info = nullptr);
INodeTab BuildEyelidChain(RigSystem* rig, const std::wstring& T, const std::wstring& U, const std::wstring& I,
                          const std::wstring& O, int side, INode* boneParent, INode* controlParent,
                          const Point3& centre, float S, bool cornerType, bool useAim, INode* aimRoot,
                          bool useBoneGuides);
INode* BuildFaceCurveIK(RigSystem* rig, const INodeTab& points, const INodeTab& joints, const std::wstring& name,
                        int side, INode* parent, float size, bool closed);

// The entry i of a table, null when i lies outside it.
inline INode* At(const INodeTab& t, int i) { return i >= 0 && i < t.Count() ? t[i] : nullptr; }
// The node's world transform at time 0 (identity for null).
Matrix3 WorldTM(INode* node);

}  // namespace Veltrik::RigBuilders
