// Objects: what a scene node shows. BaseObject is everything that draws, hit-tests and edits itself in the
// viewports (objects and modifiers); Object is a BaseObject that evaluates to an ObjectState, the result of the
// object pipeline (the base object, then the modifiers of its derived objects).
//
// Evaluation. A node asks its object reference for Eval(t). A plain object answers a state holding itself; a
// derived object (derivedobj.h) answers the result of its modifier stack, which may be a working copy that the
// derived object owns. Whoever draws a node draws that result: Display, HitTest, Snap and the boxes are asked of
// os.obj, not of the object reference. With a null node an object draws in world space (the identity transform)
// with its default colour.
//
// Channels. An object's data is split in channels (topology, geometry, selection ...). Each channel has its own
// validity; a modifier says which channels it reads (ChannelsUsed) and which it changes (ChannelsChanged), and the
// pipeline narrows the validity of the changed channels by the modifier's LocalValidity.
#pragma once

#include <orvane/math.h>
#include <orvane/modes.h>
#include <orvane/ref.h>
#include <orvane/viewport.h>

#include <array>

class INode;
class Object;
class ModContext;
class IObjParam;
class HitRecord;
class ISubObjType;
class XFormModes;

// ---------------------------------------------------------------- channels
using ChannelMask = ULONG;

inline constexpr ChannelMask TOPO_CHANNEL = 1u << 0;        // faces, polygons, spline segments
inline constexpr ChannelMask GEOM_CHANNEL = 1u << 1;        // point positions
inline constexpr ChannelMask TEXMAP_CHANNEL = 1u << 2;
inline constexpr ChannelMask MTL_CHANNEL = 1u << 3;
inline constexpr ChannelMask SELECT_CHANNEL = 1u << 4;      // sub-object selection
inline constexpr ChannelMask SUBSEL_TYPE_CHANNEL = 1u << 5; // the sub-object level
inline constexpr ChannelMask DISP_ATTRIB_CHANNEL = 1u << 6; // display flags
inline constexpr ChannelMask VERTCOLOR_CHANNEL = 1u << 7;
inline constexpr ChannelMask GFX_DATA_CHANNEL = 1u << 8;
inline constexpr ChannelMask DISP_APPROX_CHANNEL = 1u << 9;
inline constexpr ChannelMask TM_CHANNEL = 1u << 10;         // the object state's transform
inline constexpr ChannelMask EXTENSION_CHANNEL = 1u << 13;
inline constexpr ChannelMask GLOBMTL_CHANNEL = 1u << 31;
inline constexpr ChannelMask OBJ_CHANNELS = TOPO_CHANNEL | GEOM_CHANNEL | SELECT_CHANNEL | TEXMAP_CHANNEL |
                                            MTL_CHANNEL | SUBSEL_TYPE_CHANNEL | DISP_ATTRIB_CHANNEL |
                                            VERTCOLOR_CHANNEL | GFX_DATA_CHANNEL | DISP_APPROX_CHANNEL |
                                            EXTENSION_CHANNEL;
inline constexpr ChannelMask ALL_CHANNELS = OBJ_CHANNELS | TM_CHANNEL | GLOBMTL_CHANNEL;

// Channel numbers (the bit of channel n in OBJ_CHANNELS is ChannelNumToMask(n)).
inline constexpr int TOPO_CHAN_NUM = 0;
inline constexpr int GEOM_CHAN_NUM = 1;
inline constexpr int TEXMAP_CHAN_NUM = 2;
inline constexpr int MTL_CHAN_NUM = 3;
inline constexpr int SELECT_CHAN_NUM = 4;
inline constexpr int SUBSEL_TYPE_CHAN_NUM = 5;
inline constexpr int DISP_ATTRIB_CHAN_NUM = 6;
inline constexpr int VERT_COLOR_CHAN_NUM = 7;
inline constexpr int GFX_DATA_CHAN_NUM = 8;
inline constexpr int DISP_APPROX_CHAN_NUM = 9;
inline constexpr int EXTENSION_CHAN_NUM = 10;
inline constexpr int NUM_OBJ_CHANS = 11;
// The mask of channel number n (0 for a number out of range).
ChannelMask ChannelNumToMask(int n);

// ---------------------------------------------------------------- object classes of the pipeline
// The generic deformable object: what a modifier that moves points asks for as its input type. Every object whose
// IsDeformable answers TRUE converts to it (as itself).
inline constexpr Class_ID defObjectClassID{0x4F52564B, 0x44454630};
// The generic shape object (superclass SHAPE_CLASS_ID): what shape modifiers ask for.
inline constexpr Class_ID genericShapeClassID{0x4F52564B, 0x53485030};
// The editable polygon object.
inline constexpr Class_ID polyObjectClassID{0x5D21369A, 0};
inline constexpr Class_ID EPOLYOBJ_CLASS_ID = polyObjectClassID;

// ---------------------------------------------------------------- display flags of Display / HitTest
inline constexpr int USE_DAMAGE_RECT = 1 << 0;
inline constexpr int DISP_SELECTED = 1 << 1;     // the node is selected (drawn highlighted)
inline constexpr int DISP_FROZEN = 1 << 2;       // the node is frozen (drawn in the frozen grey)
inline constexpr int DISP_SHOWSUBOBJECT = 1 << 3;
// Extended display flags (SetExtendedDisplay).
inline constexpr int EXT_DISP_NONE = 0;
inline constexpr int EXT_DISP_SELECTED = 1 << 0;
inline constexpr int EXT_DISP_TARGET_SELECTED = 1 << 1;
inline constexpr int EXT_DISP_LOOKAT_SELECTED = 1 << 2;
inline constexpr int EXT_DISP_ONLY_SELECTED = 1 << 3;
inline constexpr int EXT_DISP_DRAGGING = 1 << 4;
inline constexpr int EXT_DISP_ZOOM_EXT = 1 << 5;
inline constexpr int EXT_DISP_GROUP_EXT = 1 << 6;
inline constexpr int EXT_DISP_ZOOMSEL_EXT = 1 << 7;

// The colours objects draw with when the node does not give one (selected white, frozen grey, default wire).
Point3 GetSelColor();
Point3 GetFreezeColor();
Point3 GetDefaultWireColor();

// ---------------------------------------------------------------- sub-object transforms
inline constexpr int SO_CENTER_SELECTION = 1;
inline constexpr int SO_CENTER_PIVOT = 2;

// Receives the centres and the transforms of the selected sub-objects (the host gathers them for its gizmo).
class SubObjAxisCallback {
public:
    virtual ~SubObjAxisCallback() = default;
    virtual void Center(Point3 c, int id) = 0;
    virtual void TM(Matrix3 tm, int id) = 0;
    virtual int Type() = 0;
};

// ---------------------------------------------------------------- deformers
// Maps point i at p to its new place; Object::Deform runs it over the points.
class Deformer {
public:
    virtual ~Deformer() = default;
    virtual Point3 Map(int i, Point3 p) = 0;
};

// ---------------------------------------------------------------- the object state
// The result of evaluating an object: the object, an optional transform (world-space modifiers put one; none means
// the node's object transform) and its validity.
class ObjectState {
public:
    ObjectState() = default;
    explicit ObjectState(Object* ob) : obj(ob) {}

    Object* obj = nullptr;

    // The transform the pipeline put on the state, or null when it has none.
    Matrix3* GetTM() { return hasTM ? &tm : nullptr; }
    const Matrix3* GetTM() const { return hasTM ? &tm : nullptr; }
    // Sets (or with null clears) the transform and its validity.
    void SetTM(const Matrix3* m, Interval valid);
    Interval tmValid() const { return hasTM ? tmValidity : FOREVER; }
    BOOL TMIsIdentity() const { return !hasTM; }
    // Multiplies the state's transform by m (starting from the identity).
    void ApplyTM(const Matrix3& m, Interval valid);

    // The validity of the object at t (empty without an object).
    Interval ObjectValidity(TimeValue t) const;
    // The object's validity and the transform's, intersected.
    Interval Validity(TimeValue t) const;

private:
    bool hasTM = false;
    Matrix3 tm;
    Interval tmValidity = FOREVER;
};

// ---------------------------------------------------------------- BaseObject
class BaseObject : public ReferenceTarget {
public:
    BaseObject() = default;
    ~BaseObject() override = default;

    // -------- viewports
    // Node hit test: answers TRUE when the object, drawn for the node at t, meets the region (type HITTYPE_*,
    // p the points of MakeHitRegion). flags: HIT_*.
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) {
        return 0;
    }
    // Sub-object hit test: logs each hit sub-object with vpt->LogHit; answers TRUE when any was hit.
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                        ModContext* mc) {
        return 0;
    }
    virtual void SetExtendedDisplay(int flags) {}
    // Draws the object for the node into vpt's graphics window; flags: DISP_*.
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) { return 0; }
    // Offers snap points to the snap search (see SnapInfo).
    virtual void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) {}
    // The box of the object in world space as drawn for the node. The default is the local box carried by the
    // node's object transform.
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box);
    // The box of what the object shows at a sub-object level; the default leaves the box as it is.
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box, ModContext* mc) {}
    // The box in object space; the default is the empty box.
    virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) { box.Init(); }
    // The procedure that creates the object with the mouse, or null when it cannot be created so.
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }

    // -------- names and highlighting
    virtual const MCHAR* GetObjectName() { return L"Object"; }
    // The default name of a new node of this object (the host makes it unique).
    virtual void InitNodeName(MSTR& s) { s = GetObjectName(); }
    virtual int UsesWireColor() { return TRUE; }
    // TRUE when the object draws its own selection highlight.
    virtual int DoOwnSelectHilite() { return FALSE; }

    // -------- sub-object editing
    virtual int NumSubObjTypes() { return 0; }
    virtual ISubObjType* GetSubObjType(int i) { return nullptr; }
    // The current sub-object level (0: the object itself), as set by ActivateSubobjSel.
    virtual int GetSubObjectLevel() { return subObjLevel; }
    // The host enters level `level` (0 leaves sub-object mode); the object puts its command modes in `modes`.
    virtual void ActivateSubobjSel(int level, XFormModes& modes) { subObjLevel = level; }
    virtual void SelectSubComponent(HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert = FALSE) {}
    virtual void ClearSelection(int selLevel) {}
    virtual void SelectAll(int selLevel) {}
    virtual void InvertSelection(int selLevel) {}
    virtual void GetSubObjectCenters(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext* mc) {}
    virtual void GetSubObjectTMs(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext* mc) {}
    // Transforms the selected sub-objects: partm is the object-to-world transform, tmAxis the axis of the
    // transform in world space.
    virtual void Move(TimeValue t, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL localOrigin = FALSE) {}
    virtual void Rotate(TimeValue t, Matrix3& partm, Matrix3& tmAxis, Quat& val, BOOL localOrigin = FALSE) {}
    virtual void Scale(TimeValue t, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL localOrigin = FALSE) {}
    virtual void TransformStart(TimeValue t) {}
    virtual void TransformHoldingStart(TimeValue t) {}
    virtual void TransformHoldingFinish(TimeValue t) {}
    virtual void TransformFinish(TimeValue t) {}
    virtual void TransformCancel(TimeValue t) {}

    // TRUE when editing the object may change its topology.
    virtual BOOL ChangeTopology() { return TRUE; }
    // Sends REFMSG_CHANGE (PART_ALL) to the dependents.
    virtual void ForceNotify(Interval& i) { NotifyDependents(i, PART_ALL, REFMSG_CHANGE); }

protected:
    int subObjLevel = 0;
};

// ---------------------------------------------------------------- Object
class Object : public BaseObject {
public:
    Object();
    ~Object() override = default;

    // -------- evaluation
    // The state of the object at t: by default a state holding this object.
    virtual ObjectState Eval(TimeValue t) { return ObjectState(this); }
    // How long the object stays as it is at t: the intersection of its channels' validities (FOREVER for an
    // object that never narrowed one).
    virtual Interval ObjectValidity(TimeValue t);

    // -------- conversion
    // Nonzero when the object can become an object of class obtype. The default: its own class, and the generic
    // deformable object when it is deformable.
    virtual int CanConvertToType(Class_ID obtype);
    // The object as class obtype: this object itself when it already is one (or is deformable and obtype is the
    // generic deformable object), a new object otherwise, null when it cannot convert.
    virtual Object* ConvertToType(TimeValue t, Class_ID obtype);
    virtual Class_ID PreferredCollapseType() { return ClassID(); }

    // -------- the pipeline
    // The object at the bottom of the pipeline (past derived objects): this for a plain object.
    virtual Object* FindBaseObject() { return this; }
    // The object the pipeline collapses into: this for a plain object.
    virtual Object* CollapseObject() { return this; }
    virtual int IsShapeObject() { return FALSE; }
    virtual int IsWorldSpaceObject() { return FALSE; }
    virtual int IsParticleSystem() { return FALSE; }
    virtual BOOL IsRenderable() { return FALSE; }

    // A copy for the pipeline to change (the channels named are the ones about to change). The copy has the
    // same points and channel validities. The default clones the object (with the hold suspended); classes with
    // a cheaper copy override it. Null when the object cannot be copied.
    virtual Object* MakeShallowCopy(ChannelMask channels);
    virtual void ShallowCopy(Object* fromOb, ChannelMask channels) {}
    virtual void FreeChannels(ChannelMask channels) {}

    // -------- channel validity
    Interval ChannelValidity(TimeValue t, int nchan);
    void SetChannelValidity(int nchan, Interval v);
    // Narrows the validity of channel nchan by v.
    void UpdateValidity(int nchan, Interval v);
    // Makes the named channels invalid (empty validity).
    void InvalidateChannels(ChannelMask channels);
    // Resets every channel to FOREVER.
    void ResetChannelValidity();

    // -------- points (deformable objects)
    virtual int IsDeformable() { return FALSE; }
    virtual int NumPoints() { return 0; }
    virtual Point3 GetPoint(int i) { return Point3(); }
    virtual void SetPoint(int i, const Point3& p) {}
    virtual float GetWeight(int i) { return 1.0f; }
    virtual void SetWeight(int i, float w) {}
    // TRUE when the object has a point selection (then Deform with useSel moves only selected points).
    virtual BOOL HasPointSelection() { return FALSE; }
    virtual BOOL IsPointSelected(int i) { return FALSE; }
    virtual float PointSelection(int i) { return IsPointSelected(i) ? 1.0f : 0.0f; }
    // Called after points were changed through SetPoint (rebuild caches).
    virtual void PointsWereChanged() {}
    // Maps every point through defProc (with useSel and a point selection, only the selected points).
    virtual void Deform(Deformer* defProc, int useSel = 0);
    // The box of the points (of the selected ones with useSel and a selection) carried by tm (when given).
    virtual void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE);

    // -------- pipeline copies
    // Set on the working copies a derived object makes; a locked object belongs to the pipeline.
    void LockObject() { locked = true; }
    void UnlockObject() { locked = false; }
    bool IsObjectLocked() const { return locked; }

private:
    std::array<Interval, NUM_OBJ_CHANS> chanValid;
    bool locked = false;
};

// ---------------------------------------------------------------- kinds of objects
// Helpers: objects that are not rendered (points, controls, dummies).
class HelperObject : public Object {
public:
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    int UsesWireColor() override { return TRUE; }
    int CanConvertToType(Class_ID obtype) override { return obtype == ClassID() ? 1 : 0; }
};

// Geometric objects: rendered, usually deformable.
class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    BOOL IsRenderable() override { return TRUE; }
};

// Shapes (splines). Only what the system uses of them so far: the renderable and render-mesh display switches
// (saved by SaveShapeFlags/LoadShapeFlags from a subclass's Save/Load) and the geometry cache hook.
class ShapeObject : public GeomObject {
public:
    SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
    int IsShapeObject() override { return TRUE; }
    BOOL IsRenderable() override { return renderable ? TRUE : FALSE; }
    int CanConvertToType(Class_ID obtype) override;

    // Whether the shape is rendered at all.
    virtual void SetRenderable(BOOL onOff) { renderable = onOff != FALSE; }
    virtual BOOL GetRenderable() { return renderable ? TRUE : FALSE; }
    // Whether the viewports show the render mesh (the thickened spline) instead of the lines.
    virtual void SetDispRenderMesh(BOOL onOff) { dispRenderMesh = onOff != FALSE; }
    virtual BOOL GetDispRenderMesh() { return dispRenderMesh ? TRUE : FALSE; }
    virtual float GetThickness(TimeValue t, Interval& ivalid) { return thickness; }
    virtual void SetThickness(TimeValue t, float th) { thickness = th; }
    // Drops whatever the shape computed from its geometry (called when the geometry changed).
    virtual void InvalidateGeomCache() {}

protected:
    // One chunk with the switches; LoadShapeFlags reads it when the current chunk is that one (answers TRUE).
    IOResult SaveShapeFlags(ISave* isave);
    BOOL LoadShapeFlags(ILoad* iload);

private:
    bool renderable = false;
    bool dispRenderMesh = false;
    float thickness = 1.0f;
};

namespace OrvaneSDK {
// For objects drawing themselves: the node's object transform at t (narrowing valid), and the colour the node's
// wire is drawn in (selected white, frozen grey, else the node's wire colour). Without a node the transform is
// the identity and the colour the default wire colour (or the selection / frozen colour the flags ask for).
Matrix3 NodeObjectTM(INode* node, TimeValue t, Interval* valid = nullptr);
Point3 NodeDrawColor(INode* node, int displayFlags);
}  // namespace OrvaneSDK
