// The builder kit: what every body builder of a rig uses to make, name, wire and lay out its nodes.
//
// - Builders are free functions over the rig object and its build state (RigSystem::build, rigbuildstate.h). They
//   run inside CreateRig with the host's undo hold begun and suspended. What undo and redo must replay in step
//   resumes it for its own call: node creation with the node's entry in the created-nodes table, the assignment of
//   a transform controller (or of a sub-controller in its place), parent links, the layer lookup and a node's move
//   into a rig layer, and the joints of the IK/FK and curve-IK chains. So the build is one undo step that removes
//   the nodes it made and whose redo rebuilds them as they were; other parameter edits on the new objects are not
//   recorded one by one.
// - Names: part name = side prefix ("r_" Right, "l_" Left) + base + "_" (index + 1) + "_" (sub-index + 1), each
//   number only when it is 0 or more; node name = rig_name + "_" kind (if any) + "_" part name.
// - CreateRigNode appends every node it makes to the rig's created-nodes table (parameter 0) as it makes it,
//   recorded in the undo step, so that ResetRig takes the rig down after any undo and redo. Inside CreateRig it
//   also counts the nodes: the one past BuildNodeLimit() is not made (RigBuildTooLarge).
// - A null node, target or block makes every helper do nothing (setters) or answer the missing value (readers).
#pragma once

#include "rig/rigsystem.h"

#include <orvane/control.h>
#include <orvane/matrix3.h>
#include <orvane/point.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class CustAttrib;
class Modifier;
class ILayer;
class UIPanel;
class FloatConnection;
class CurveAttrib;

namespace Veltrik::RigBuilders {

// Control shape types the builders use.
enum : int { kShapeCircle = 5, kShapeSphere = 9, kShapeRectangle = 11, kShapeArrowMixed = 21, kShapeFourPyramids = 35 };
// Spine flags.
enum SpineFlags : int { kSpineFourLegged = 1, kSpineInsect = 2, kSpineNoPelvis = 4 };

// ---------------------------------------------------------------- names and nodes
// Links child under parent (keepTM: the child keeps its world transform), recorded in the build's undo step so
// that a redo gives the rig back with its hierarchy.
void LinkChild(INode* parent, INode* child, int keepTM);
std::wstring MakePartName(std::wstring name, int side, int index, int subIndex);
std::wstring MakeNodeName(RigSystem* rig, std::wstring partName, std::wstring kind);
// Thrown by CreateRigNode inside CreateRig when the build has made BuildNodeLimit() nodes: the build stops and
// leaves nothing.
struct RigBuildTooLarge : std::runtime_error {
    RigBuildTooLarge() : std::runtime_error("the rig would have too many nodes") {}
};
// Creates the node for obj and appends it to the created-nodes table (hold resumed for both); inside CreateRig,
// throws RigBuildTooLarge instead once the build has made BuildNodeLimit() nodes.
INode* CreateRigNode(RigSystem* rig, Object* obj);
// The layer "rig_name name", made under a layer "rig_name" when missing; null without a layer manager.
ILayer* GetRigLayer(RigSystem* rig, const std::wstring& name);
// Moves the node into the build's layer `which` (0 Controls, 1 Helpers, 2 Bones) as a recorded step of the build's
// undo; nothing when that layer does not exist.
void AddToRigLayer(RigSystem* rig, int which, INode* node);

INode* CreateControlNode(RigSystem* rig, const Matrix3& tm, INode* parent, int shapeType, float size, int primaryColour,
                         std::wstring name, int side, int index, int subIndex, int eulerOrder,
                         const Point3& gizmoOffset, int axis, int mirrorPosAxis, int mirrorRotAxis);
INode* CreateRigBone(RigSystem* rig, const Matrix3& tm, INode* parent, float size, float length, int noTaper,
                     std::wstring name, int side, int index, int subIndex, int lockTransform);
INode* CreateHelperNode(RigSystem* rig, const Matrix3& tm, INode* parent, float size, std::wstring name, int side,
                        int index, int subIndex, int lockTransform);
// 32-bit wire colour of an RGB colour in 0..1 (each channel truncated from x 255 + 0.5).
DWORD ColorToWire(const Point3& c);
// The side's colour of a control: Right sideColors 0/1, Left 4/5... as stored (first colour for primary).
Point3 GetSideColor(RigSystem* rig, int side, int primary);

// ---------------------------------------------------------------- parameter helpers (time 0, no undo)
void SetObjectIntParam(Animatable* target, ParamID id, int value, int tab = 0, int block = 0);
void SetObjectFloatParam(Animatable* target, ParamID id, float value, int tab = 0, int block = 0);
void SetObjectNodeParam(Animatable* target, ParamID id, INode* value, int tab = 0, int block = 0);
void SetObjectPoint2Param(Animatable* target, ParamID id, const Point2& value, int tab = 0, int block = 0);
void SetObjectStringParam(Animatable* target, ParamID id, std::wstring value, int tab = 0, int block = 0);
void SetObjectRefTargParam(Animatable* target, ParamID id, ReferenceTarget* value, int tab = 0, int block = 0);
void SetObjectMatrixParam(Animatable* target, ParamID id, const Matrix3& value, int tab = 0, int block = 0);
int GetObjectIntParam(Animatable* target, ParamID id, int tab = 0, int block = 0);
float GetObjectFloatParam(Animatable* target, ParamID id, int tab = 0, int block = 0);
Control* GetObjectParamController(Animatable* target, ParamID id, int tab = 0, int block = 0);

void SetMirrorFlags(INode* node, int usePos, int useRot);
void SetMirrorNode(INode* node, INode* mirror);
void SetRootFlag(INode* node);
void LinkMirrorNodes(INode* a, INode* b);
void SetBoneSize(INode* node, float size, float length, int noTaper);
void SetCurveIKControlParams(INode* node, float percent, float squash, int replace);
void SetCurveIKChainPoint(INode* node, int index, int type, INode* inTangent, INode* outTangent);
void SetEulerOrder(Control* rotation, int order);
void SetFloatConnectionOffsetWeight(Control* c, float offset, float weight);
void SetFloatConnectionRange(Control* c, float inMin, float inMax, float outMin, float outMax, int clamp);

// ---------------------------------------------------------------- matrices and freezing
Matrix3 MakeScaledPosTM(const Point3& pos, float scale);
Matrix3 MakeScaledRotatedPosTM(const Point3& pos, float ax, float ay, float az, float scale);
Matrix3 MirrorTMX(const Matrix3& tm);
void FreezeTransform(INode* node, int freezePos, int freezeRot);

// ---------------------------------------------------------------- controller assignment
// Puts ctrl in the node's transform slot (or, with intoSub, the first transform sub-slot of its controller); true
// when it was placed. Otherwise ctrl has been deleted and must not be touched.
bool AssignTransformController(INode* node, Control* ctrl, int intoSub);
void AssignParentConstraint(INode* node, INode* target, int keepOffset);
void AssignParentConstraintBlend(INode* node, INode* a, INode* b, float blend);
void AssignMultiParentConstraint(INode* node, const INodeTab& targets, const std::vector<float>& weights);
void AssignTransformConstraint(INode* node, INode* target, int localWorld);
void AssignRotationSpace(INode* node, INode* space, int keepInitialOffset, int intoSub);
void AssignStretchConstraint(INode* node, INode* start, INode* end);
// Slot assignment: index < 0 replaces the part controller (taking its value over), else fills slot index of the
// list controller holding that part; a missing slot leaves the node unchanged.
void AssignPositionController(INode* node, Control* ctrl, int index);
void AssignRotationController(INode* node, Control* ctrl, int index);
void AssignScaleController(INode* node, Control* ctrl, int index);
void AssignHostPRS(INode* node, int intoSub);
void AssignSubController(Animatable* anim, int subIndex, Control* ctrl, int copy);
void AssignOrientationConstraintSingle(INode* node, INode* target, int index);
void AssignOrientationConstraint(INode* node, const INodeTab& targets, int relative, int index);
void AssignPositionConstraint(INode* node, INode* target, int index);
void AssignAimConstraint(INode* node, INode* target, INode* alignNode, int viewline, int index);
void AssignStaticEulerXYZ(INode* node, int index);
void AssignStaticPositionXYZ(INode* node, int index);
void AssignStaticPRS(INode* node, int intoSub);
Control* CreateFloatOperation(Control* a, Control* b, int operation, int negative, float aValue, float bValue);
Control* CreateFloatExposeTM(INode* exposeNode, INode* referenceNode, int useParent, int type, int axis,
                             int axisOrder, int localWorld, float offset, float weight);

// ---------------------------------------------------------------- connections and attributes
FloatConnection* CreateFloatConnection(Animatable* owner, int subNum, int twoWay);
FloatConnection* CreateFloatConnectionToParam(Animatable* obj, ParamID id, int twoWay);
// Makes c the controller of the parameter (block 0 of anim); false when the slot does not exist.
bool AssignParamController(Animatable* anim, ParamID id, Control* c, int tab = 0, int block = 0);
// A new position connection reading the source position controller (found below owner, or from the scene root).
Control* CreatePositionConnection(Control* source, ReferenceTarget* owner, const Point3* weights);
// Position lists on node: connections to other nodes' positions (or to one rotation axis) before its own position.
void ConnectPositionToTwoNodes(INode* node, INode* sourceA, INode* sourceB, float weightA, float weightB);
void ConnectPositionToNode(INode* node, INode* source, const Point3* weights);
void ConnectPositionAxisToRotation(INode* node, INode* source, int axis, int subNum, float inputMin, float inputMax,
                                   float outputMin, float outputMax, int clamp);
void AddAnimationManagerMod(INode* node, std::wstring tags, int mirrorPosAxis, int mirrorRotAxis);
void AddCustAttribToNode(INode* node, CustAttrib* attrib);
CurveAttrib* AddCurveAttrib(INode* node, INode* chainNode);

// ---------------------------------------------------------------- curve chains
void AssignCurveIKChain(INode* chainNode, const INodeTab& points, int pointType, int usePointsRotation,
                        int usePointsScale, int parentSpace, INode* parentSpaceNode, int aimAxisFlip,
                        int alignAxisFlip, int useTangentNodes);
void SetCurveIKChainJoints(INode* chainNode, const INodeTab& joints);
void BuildCurveIKChain(RigSystem* rig, const INodeTab& controls, int numBones, int useBones, std::wstring name,
                       int side, INode* bonesParent, INode* controlsParent, float size, INode** chainNodeOut,
                       INodeTab* bonesOut, INodeTab* subControlsOut, int parentIsFirstJoint, int index);
// One control per guide point name, name_1, name_2 ... (at most 99) and the chain's bones under bonesParent (their
// count from the guides name_bone_1 ...); the controls in chain order go to controlsOut.
void BuildCurveChainFromGuides(RigSystem* rig, INodeTab* controlsOut, std::wstring name, int side, INode* bonesParent,
                               INode* controlsParent, float size, int useBones);
// The segment frame of a spine: X along d, a side axis from world X, or from world Y when d lies along world X.
Matrix3 SegmentFrame(const Point3& d, const Point3& p);

// ---------------------------------------------------------------- panel and pose kit
UIPanel* GetCurrentPanel(RigSystem* rig);
// The rig's panel ("UIPanel", or "Face_UIPanel" while a face is built) on a new node beside the parent control,
// linked under it. Answers the panel also when the host made no node for it (the build state then owns it).
UIPanel* CreateUIPanelNode(RigSystem* rig, INode* parentControl);
INode* CreatePoseKitNode(RigSystem* rig, INode* parentControl);
// The adders below take pos as an offset from the build's panel origin and leave the control's panel position in
// it: the origin added, then held inside the panel (PlaceOnPanel).
// Moves pos by the panel origin, then holds a control of the given size inside the panel: the panel shows
// nothing left of x 0 or above y 0, so a control the origin would put there (a body without legs moves the
// origin up) starts at 0 instead. A negative size reaches left of (or above) the position and is held the same.
void PlaceOnPanel(RigSystem* rig, Point2& pos, const Point2& size);
// The height of a picker row of a column laid out as length / count - 3: at least 1 unit, so that the rows of a long
// chain stay pickers that can be seen and clicked (the formula reaches 0 and goes negative for long spines and
// tails). The rows keep the places the formula gives them; their step, length / count, stays above 1 unit for every
// count a builder reads, so held rows never overlap.
float PickerRowHeight(float h);
ReferenceTarget* AddUIPanelPicker(RigSystem* rig, INode* node, Point2& pos, const Point2& size, std::wstring label);
void AddUIPanelGroupSelection(RigSystem* rig, const INodeTab& nodes, Point2& pos, const Point2& size,
                              std::wstring label, const Point3& colour);
ReferenceTarget* AddUIPanelPickerGroup(RigSystem* rig, const INodeTab& nodes, Point2& pos, const Point3& colour);
void AddUIPanelPickerForControls(RigSystem* rig, int first, Point2 pos, Point3 colour);
ReferenceTarget* AddUIPanelGroup(RigSystem* rig, Point2& pos, const Point2& size, std::wstring label);
ReferenceTarget* AddUIPanelAction(RigSystem* rig, Point2& pos, const Point2& size, std::wstring label);
// An image control of the given size showing the picture file at path.
ReferenceTarget* AddUIPanelImage(RigSystem* rig, Point2& pos, const Point2& size, std::wstring path);
ReferenceTarget* AddUIPanelParamSlider(RigSystem* rig, ReferenceTarget* attrib, ParamID id, Point2& pos,
                                       const Point2& size, std::wstring label, const Point3& colour, float vmin,
                                       float vmax, float vdefault);
ReferenceTarget* AddUIPanelVisibility(RigSystem* rig, const INodeTab& nodes, std::wstring label);
void AddUIPanelVisibilityForControls(RigSystem* rig, int first, std::wstring label);

// ---------------------------------------------------------------- extras and organisation helpers
INode* FindRigBoneByName(RigSystem* rig, std::wstring partName);
INode* FindRigControlByName(RigSystem* rig, std::wstring partName);
void PadSideControlLists(RigSystem* rig);
// The control, bone and flags of the guide point the extra chain's first point hangs from (null, null, 0 when
// any of them is missing or not built yet).
void FindExtraParentNodes(RigSystem* rig, std::wstring extraName, int side, INode** parentControl,
                          INode** parentBone, int* parentFlags);
// Sets selected_component without selecting that component's guide points when selectPoints is 0.
void SetSelectedComponent(RigSystem* rig, int component, unsigned char selectPoints);
void ShareControlShapes(INodeTab right, INodeTab left);
void LinkMirrorControls(INodeTab right, INodeTab left);

// ---------------------------------------------------------------- build steps
void BuildRigRoot(RigSystem* rig);
void FinishRig(RigSystem* rig);
void BuildRootControl(RigSystem* rig);
INode* CreateTorsoControl(RigSystem* rig, Matrix3& tm, INode* parent, int index, float size, int flags, float offset);
void BuildSpine(RigSystem* rig, INode* parentBone, INode* parentControl, INode** tipBone, INode** chestControl,
                INode** pelvisBone, INode** pelvisControl, INode** chainNode, int flags, int spineIndex);
void BuildDefaultSpine(RigSystem* rig);
// The body of a rig type between the root and the extras (types without a builder build nothing).
void BuildBody(RigSystem* rig, int type);
// The composite bodies: spine, head, arm pairs, one leg per side (when leg_pairs is not 0) and tails. The biped's
// legs are plain legs; the minotaur's are back legs; the quadruped (quadrupedMode 1) has a four-legged spine, front
// leg pairs in place of arms and back legs. Without legs the biped and the minotaur move the panel origin up 194
// for what the extras and the organisation add; the quadruped keeps it.
void BuildBiped(RigSystem* rig);
void BuildQuadruped(RigSystem* rig);
void BuildMinotaur(RigSystem* rig);
// Called after each step of a build ("root", "body", "extras", "organise"); for tests and diagnostics. An
// exception it throws ends the build as a failed one.
void SetBuildStepObserver(std::function<void(const char*)> observer);
// The most nodes a build may make (kMaxRigBuildNodes, which a value of 0 or less puts back); for tests.
void SetBuildNodeLimit(int limit);
int BuildNodeLimit();
// Nodes a build of the rig as it stands makes at most, worked out from its counts and switches alone (nothing is
// built or laid out): each builder's nodes counted as it makes them, the face's bounded from its counts. A rig whose
// figure is within BuildNodeLimit() builds within it; CreateRig refuses one past it before it builds anything (the
// count made while building stays the limit's backstop). With `extras`, those stand for the rig's own (a template
// weighed before it is read). The rig's trial values (RigSystem::trialValues) are read in place of the stored ones.
long long MostRigBuildNodes(RigSystem* rig, const std::vector<RigExtra>* extras = nullptr);

}  // namespace Veltrik::RigBuilders

// Services of other subsystems the builders call.
namespace Veltrik::BuilderServices {
// A new animation-manager modifier (defined with the modifier).
Modifier* CreateAnimationManagerMod();
}  // namespace Veltrik::BuilderServices
