// The control helper: a helper object that shows one of the 43 control shapes at its node, with a gizmo sub-object
// that places the shape inside the node and a polygon selector taken from another node's mesh.
//
// - Parameter block "params" (block 0, reference 0, the object's only sub-animatable): 25 parameters, listed in
//   ControlHelperParam. The type and the gizmo are always read and written at time 0.
// - IControlHelper (interface id = class id, script name "interface"): type, gizmoPos, gizmoRot, gizmoScale, gizmoTM
//   and selector_face_sel as properties.
// - The selector node (parameter 18) is held weakly (WeakRefOwner); its chosen polygons (selectorFaceSel) are saved
//   as chunk 0. Two mesh caches serve drawing and picking (controlhelpersubobj.cpp).
// - Sub-object levels: 1 "Gizmo" (move, rotate, scale the gizmo matrix), 2 "Selector Polygon" (choose polygons).
// - Rollups "Parameters" and "Selector" (controlhelperrollups.h).
//
// The spline twin (ControlShape) shares the parameter layout (ControlHelperParam) and the forms.
#pragma once

#include "extra/weakrefowner.h"
#include "helpers/blockhelper.h"
#include "helpers/shapedraw.h"
#include "helpers/gizmoselector.h"
#include "helpers/selectorshared.h"

#include <orvane/bitarray.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/object.h>
#include <orvane/polymesh.h>

class ControlHelperRollup;
class ControlHelperSelectorRollup;
class ClassDesc2;
class Control;

inline constexpr Class_ID CONTROLHELPER_CLASS_ID(0x45596D57, 0x1E847B30);
inline constexpr Interface_ID CONTROLHELPER_INTERFACE(0x45596D57, 0x1E847B30);

// Parameter ids of block 0 "params" (internal names as written).
enum ControlHelperParam : ParamID {
    ch_type = 0,                       // "type"
    ch_gizmo = 1,                      // "gizmo"
    ch_uniform = 2,                    // "uniform"
    ch_size = 3,                       // "size"
    ch_length = 4,                     // "length"
    ch_width = 5,                      // "width"
    ch_height = 6,                     // "height"
    ch_axis = 7,                       // "axis"
    ch_thickness = 8,                  // "thickness"
    ch_corner = 9,                     // "corner"
    ch_steps = 10,                     // "steps"
    ch_warp_amount = 11,               // "warp_amount"
    ch_warp_axis = 12,                 // "warp_axis"
    ch_offset_line = 13,               // "offset_line"
    ch_face_camera = 14,               // "face_camera"
    ch_constant_screen_size = 15,      // "constant_screen_size"
    ch_draw_on_top = 16,               // "draw_on_top"
    ch_selector_active = 17,           // "selector_active"
    ch_selector_node = 18,             // "selector_node"
    ch_selector_ignore_backfacing = 19,  // "selector_ignore_backfacing"
    ch_selector_use_wire_color = 20,   // "selector_use_wire_color"
    ch_selector_color = 21,            // "selector_color"
    ch_selector_sel_opacity = 22,      // "selector_sel_opacity"
    ch_selector_unsel_opacity = 23,    // "selector_unsel_opacity"
    ch_selector_push_value = 24,       // "selector_push_value"
};

// The map ids of the two rollups.
inline constexpr MapID kControlHelperParamsMap = 0;
inline constexpr MapID kControlHelperSelectorMap = 1;

// The chunk of the saved selector face selection.
inline constexpr USHORT kControlHelperFaceSelChunk = 0;

// ================================================================ the published interface
// The control helper's published interface: IGizmoSelector under the helper's own id and descriptor.
class IControlHelper : public IGizmoSelector {
public:
    FPInterfaceDesc* GetDesc() override;
};

// ================================================================ the helper
class ControlHelper : public BlockHelperObject, public IControlHelper, public WeakRefOwner {
public:
    explicit ControlHelper(BOOL loading = FALSE);
    ~ControlHelper() override;

    // ---- fields (public for the rollups, the drawing and the tests)
    IObjParam* ip = nullptr;
    ControlHelperRollup* rollup = nullptr;
    ControlHelperSelectorRollup* selectorRollup = nullptr;
    BitArray selectorFaceSel;       // bit i: face i of the selector node's mesh is chosen
    MNMesh selectorMesh;            // the chosen faces, pushed out (selector node's object space)
    MNMesh selectorPickMesh;        // the whole mesh, carrying selectorFaceSel (selector node's object space)
    TimeValue selectorMeshTime = 0;
    TimeValue selectorPickMeshTime = 0;
    int selectorMeshDirty = 1;
    int selectorPickMeshDirty = 1;
    int subObjectLevel = 0;         // 0 object, 1 Gizmo, 2 Selector Polygon

    // ---- Animatable / references
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return CONTROLHELPER_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    WStr SubAnimName(int i) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- BaseObject
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                ModContext* mc) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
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
    int NumSubObjTypes() override { return 2; }
    ISubObjType* GetSubObjType(int i) override;
    void InitNodeName(MSTR& s) override;

    // ---- Object
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;

    // ---- WeakRefOwner
    void SetWeakNode(INode* node, ParamID id, int tabIndex) override;
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int i) override { return pblock; }
    ParamID GetWeakParamId(int i) override { return ch_selector_node; }
    MapID GetWeakParamMapId(int i) override { return kControlHelperSelectorMap; }
    int GetWeakParamButtonId(int i) override { return 0; }
    RefResult OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                               RefMessage message, bool propagate) override;
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

    // ---- IControlHelper (the type and gizmo properties are IGizmoSelector's)
    BitArray GetSelectorFaceSel() override { return selectorFaceSel; }
    void SetSelectorFaceSel(BitArray sel) override;

    // ---- routines of the drawing, the sub-objects and the rollups
    // The shape's box in shape space (before the gizmo and the shape matrix); empty without a block.
    Box3 GetShapeBox(TimeValue t);
    // The shape matrix for an object matrix (objTM holds it afterwards too); the identity without a block (objTM
    // then unchanged). A null viewport takes the host's active one.
    Matrix3 GetShapeTM(TimeValue t, Matrix3& objTM, ViewExp* vpt);
    // The shape's values from the block (the drawing's time rules); defaults without a block.
    ControlShapeParams ReadShapeParams(TimeValue t);
    // The node's draw state, with the IK/FK display weight and blend of the chain that drives it.
    ControlShapeDrawState GetDrawState(TimeValue t, INode* node);
    // The selector node (parameter 18), or null.
    INode* GetSelectorNode();
    // The world box of the chosen polygons (selectorMesh brought up to date); empty without a block or node.
    Box3 GetSelectorBox(TimeValue t);
    // Brings the display mesh up to date for t.
    void UpdateSelectorMesh(TimeValue t);
    // Brings the pick mesh up to date for t (and gives it the face selection).
    void UpdateSelectorPickMesh(TimeValue t);
    // After a change of selectorFaceSel: caches marked, rollups refreshed, dependents told (topology and geometry).
    void SelectorSelectionChanged();
    // The selector's face selection with its undo record.
    SelectorShared::FaceSelection Faces();
    // Draws the chosen polygons (pushed) in the selector colour and opacity; 0 without a block.
    int DrawSelector(TimeValue t, INode* inode, ViewExp* vpt, int flags);
    // Hit test of the chosen polygons as a whole (node hit test).
    int HitTestSelector(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt);
    // Hit test of the selector node's polygons one by one, each hit logged with the viewport (sub-object hit test).
    int HitTestSelectorFaces(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                             ModContext* mc);
    // Asks the open rollups to show the current values and enabling again.
    void UpdateRollups();

    // The command modes shared by every object of the class while one is edited.
    static GizmoEditModes modes;

private:
    IParamBlock2* GizmoBlock() override { return pblock; }
    // Converts the selector node's object at t to a polygon mesh; false (out untouched) when it has none.
    bool GetSelectorPolyMesh(TimeValue t, MNMesh& out);
    // The active check of the selection operations: level 2, a block and selector_active on.
    bool SelectionEditable();
};

// The accessor of parameter 0 (type): the open rollup's list follows the new type, and the views are redrawn.
class ControlHelperAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

// The parameter block descriptor of the control helper (the rollups and the spline twin read its definitions).
ParamBlockDesc2* GetControlHelperParamBlockDesc();
// The descriptor of the published interface IControlHelper.
FPInterfaceDesc* GetControlHelperInterfaceDesc();

namespace Veltrik {

// The creation procedure of the library's creatable helpers: the object is set (watched) on the shared object
// creation procedure (GetObjectCreateCallBack) and the procedure answered.
CreateMouseCallBack* GetHelperCreateCallBack(ReferenceTarget* obj);

// The services of the IK/FK chains that the control helper uses (defined with the IK/FK control).
namespace IKFKServices {
// The display weight of a helper on a node driven by a per-joint IK/FK control (1 without a chain or when the chain
// does not affect helpers).
float GetHelperDisplayWeight(Control* ikfkControl, TimeValue t);
// The chain that drives a per-joint IK/FK control; null without one.
Control* GetChain(Control* ikfkControl);
// The chain's IK/FK blend at t (0: pure FK), narrowing valid.
float GetIKFKBlend(Control* chain, TimeValue t, Interval& valid);
}  // namespace IKFKServices

}  // namespace Veltrik
