// The control shape: a spline object that gives a rig control its visible shape. It builds one of the 43 shapes of
// the catalogue as Bezier splines (helpers/shapebuild.h), so that it draws, snaps and renders like any spline of the
// host, and carries a gizmo (a matrix placing the built shape) and a polygon selector taken from another node.
//
// - References: 0 the interpolation block of the spline base (steps, optimize, adaptive), 1 the parameter block
//   "params" (26 parameters, ControlShapeParam); sub-animatables the same two, the second named "Parameters".
// - IControlShape (interface id = class id, script name "interface"): type, gizmoPos, gizmoRot, gizmoScale, gizmoTM
//   and selector_face_sel as properties. The type and the gizmo are always read and written at time 0.
// - The selector node (parameter 18) is held weakly (WeakRefOwner); its chosen polygons (faceSel) are saved after
//   the spline base's data as chunk 0. Two mesh caches serve drawing and picking (controlshapedisplay.cpp).
// - Display adds to the spline: the tripod's axis labels, the IK/FK letters, the selector polygons and the gizmo
//   box; sub-object levels 1 "Gizmo" and 2 "Selector Polygon" (controlshapedisplay.cpp).
// - Two rollups on the control helper's forms (controlshaperollups.h).
#pragma once

#include "extra/weakrefowner.h"
#include "helpers/gizmoselector.h"
#include "helpers/selectorshared.h"

#include <orvane/bitarray.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/polymesh.h>
#include <orvane/spline.h>

class ClassDesc2;
class ControlShapeRollup;
class ControlShapeSelectorRollup;

inline constexpr Class_ID CONTROLSHAPE_CLASS_ID(0x45596D57, 0xED40C435);
inline constexpr Interface_ID CONTROLSHAPE_INTERFACE(0x45596D57, 0xED40C435);

// Parameter ids of block 0 "params" (internal names as written).
enum ControlShapeParam : ParamID {
    cs_type = 0,                         // "type"
    cs_gizmo = 1,                        // "gizmo"
    cs_uniform = 2,                      // "uniform"
    cs_size = 3,                         // "size"
    cs_length = 4,                       // "length"
    cs_width = 5,                        // "width"
    cs_height = 6,                       // "height"
    cs_axis = 7,                         // "axis"
    cs_thickness = 8,                    // "thickness"
    cs_corner = 9,                       // "corner"
    cs_steps = 10,                       // "steps"
    cs_warp_amount = 11,                 // "warp_amount"
    cs_warp_axis = 12,                   // "warp_axis"
    cs_offset_line = 13,                 // "offset_line"
    cs_face_camera = 14,                 // "face_camera"
    cs_constant_screen_size = 15,        // "constant_screen_size"
    cs_draw_on_top = 16,                 // "draw_on_top"
    cs_selector_active = 17,             // "selector_active"
    cs_selector_node = 18,               // "selector_node"
    cs_selector_ignore_backfacing = 19,  // "selector_ignore_backfacing"
    cs_selector_use_wire_color = 20,     // "selector_use_wire_color"
    cs_selector_color = 21,              // "selector_color"
    cs_selector_sel_opacity = 22,        // "selector_sel_opacity"
    cs_selector_unsel_opacity = 23,      // "selector_unsel_opacity"
    cs_selector_push_value = 24,         // "selector_push_value"
    cs_scale = 25,                       // "scale"
};

// The map ids of the two rollups.
inline constexpr MapID kControlShapeParamsMap = 0;
inline constexpr MapID kControlShapeSelectorMap = 1;

// The chunk of the saved face selection (after the spline base's chunk).
inline constexpr USHORT kControlShapeFaceSelChunk = 0x0000;

// ================================================================ the published interface
// The control shape's published interface: IGizmoSelector under the shape's own id and descriptor.
class IControlShape : public IGizmoSelector {
public:
    FPInterfaceDesc* GetDesc() override;
};

// ================================================================ the spline object
class ControlShape : public SimpleSpline, public IControlShape, public WeakRefOwner {
public:
    explicit ControlShape(BOOL loading = FALSE);
    ~ControlShape() override;

    // ---- fields (public for the rollups, the drawing and the tests)
    IObjParam* ip = nullptr;                  // the edit interface while the command panel edits the object
    IParamBlock2* pblock = nullptr;           // reference 1
    ControlShapeRollup* rollup = nullptr;
    ControlShapeSelectorRollup* selectorRollup = nullptr;
    Matrix3 shapeTM;                          // the shape transform of the last build
    BitArray faceSel;                         // bit i: polygon i of the selector node's mesh is chosen
    MNMesh selectorMesh;                      // the chosen polygons, pushed out (selector node's object space)
    MNMesh selectorEditMesh;                  // the whole mesh carrying faceSel (selector node's object space)
    TimeValue selectorMeshTime = 0;
    TimeValue selectorEditMeshTime = 0;
    int selectorMeshDirty = 1;
    int selectorEditMeshDirty = 1;
    int subObjectLevel = 0;                   // 0 object, 1 Gizmo, 2 Selector Polygon

    // Sets the spline's interpolation steps at t and has the spline rebuilt (nothing without the block).
    void SetSteps(TimeValue t, int steps);
    // The shape transform at t: axis frame, gizmo and scale.
    Matrix3 GetShapeTM(TimeValue t);

    // ---- Animatable / references
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
    Class_ID ClassID() override { return CONTROLSHAPE_CLASS_ID; }
    int SetProperty(ULONG id, void* data) override;
    void* GetProperty(ULONG id) override;
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override { return 2; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum == 0 || subNum == 1 ? subNum : -1; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock; }
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int ReferenceSlotIndex(const RefTargetHandle* slot) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- BaseObject (drawing and sub-objects in controlshapedisplay.cpp)
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                ModContext* mc) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    using SimpleSpline::GetWorldBoundBox;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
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
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override;
    void InitNodeName(MSTR& s) override;

    // ---- SimpleSpline
    void BuildShape(TimeValue t, BezierShape& ashape) override;
    BOOL ValidForDisplay(TimeValue t) override { return TRUE; }

    // ---- WeakRefOwner
    void SetWeakNode(INode* node, ParamID id, int tabIndex) override;
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int i) override { return pblock; }
    ParamID GetWeakParamId(int i) override { return cs_selector_node; }
    MapID GetWeakParamMapId(int i) override { return kControlShapeSelectorMap; }
    int GetWeakParamButtonId(int i) override { return 0; }
    RefResult OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                               RefMessage message, bool propagate) override;
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

    // ---- IControlShape (the type and gizmo properties are IGizmoSelector's)
    BitArray GetSelectorFaceSel() override { return faceSel; }
    void SetSelectorFaceSel(BitArray sel) override;

    // ---- routines of the drawing, the sub-objects and the rollups
    // The matrix the overlays and the gizmo box are drawn in, from the node's object transform at t (identity
    // without a block). A null viewport takes the host's active one.
    Matrix3 GetDisplayTM(TimeValue t, const Matrix3& objTM, ViewExp* vpt, bool faceCamera);
    // The selector node (parameter 18), or null.
    INode* GetSelectorNode();
    // Brings the drawn selector mesh (the chosen polygons, pushed out) up to date for t.
    void UpdateSelectorMesh(TimeValue t);
    // Brings the edit mesh (the whole mesh with the face selection) up to date for t.
    void UpdateSelectorEditMesh(TimeValue t);
    // The world box of the chosen polygons; empty without a block or a selector node.
    Box3 GetSelectorBox(TimeValue t);
    // The box of the IK/FK letters in display space; empty without a block and for other types.
    Box3 GetIKFKBox(TimeValue t);
    // After a change of faceSel: caches marked, rollups refreshed, dependents told (topology and geometry).
    void SelectionChanged();
    // The face selection with its undo record.
    SelectorShared::FaceSelection Faces();
    // Asks the open rollups to show the values at the host's current time.
    void RefreshRollups();

    // The command modes shared by every object of the class while one is edited.
    static GizmoEditModes modes;

private:
    IParamBlock2* GizmoBlock() override { return pblock; }
    // Converts the selector node's object at t to a polygon mesh; false (out untouched) when it gives none.
    bool GetSelectorPolyMesh(TimeValue t, MNMesh& out);
    // The selection operations work at level 2 with a block and an active selector.
    bool SelectionEditable();
    // The overlays of Display.
    void DrawAxisLabels(TimeValue t, INode* inode, ViewExp* vpt);
    void DrawIKFKLetters(TimeValue t, INode* inode, ViewExp* vpt);
    void DrawSelector(TimeValue t, INode* inode, ViewExp* vpt);
    void DrawGizmoBox(TimeValue t, INode* inode, ViewExp* vpt);
    // Readies the window for an overlay (display TM, IK/FK display weight, draw-on-top, colours); answers the render
    // limits to restore afterwards.
    DWORD SetupOverlay(TimeValue t, INode* inode, ViewExp* vpt, bool faceCamera);
};

// The accessor of parameter 0 (type): the open rollup's list follows the new type, and the views are redrawn.
class ControlShapeAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

// The parameter block descriptor and the published interface of the control shape.
ParamBlockDesc2* GetControlShapeParamBlockDesc();
FPInterfaceDesc* GetControlShapeInterfaceDesc();
