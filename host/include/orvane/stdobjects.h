// The host's stock objects: the point helper, the bone object and the attribute-holder modifier.
//
// Point helper (HELPER_CLASS_ID, POINTHELP_CLASS_ID), script name "Point". Block 0 "params" on reference 0:
//   0 size (world, animatable, 20)      1 centermarker (bool, off)   2 axistripod (bool, off)
//   3 cross (bool, on)                  4 box (bool, off)            5 constantscreensize (bool, off)
//   6 drawontop (bool, off)
// It draws its shapes in the wire colour: the cross as three lines through the pivot, the box as its twelve
// edges, the axis tripod as three lines along +X, +Y, +Z, the centre marker as an X marker. Created with one click.
//
// Bone object (BONE_CLASS_ID, BONEOBJ_CLASS_ID), script name "BoneGeometry". Block 0 "params" on reference 0:
//   0 width  1 height (world, 4)  2 taper (float, percent 0..100, 90)  3 length (world, 10)
//   4 sidefins (bool)  5 sidefinssize  6 sidefinsstarttaper  7 sidefinsendtaper
//   8 frontfin (bool)  9 frontfinsize  10 frontfinstarttaper  11 frontfinendtaper
//   12 backfin (bool) 13 backfinsize  14 backfinstarttaper   15 backfinendtaper
//   16 genmap (bool)
// The bone runs along its +X axis from the pivot to `length`: a wire pyramid with a square base of width x height
// at x = 0 (a quarter of the length out, the section is widest) tapering to (1 - taper) of the section at the
// tip. It is deformable: its points are the corners of its mesh. Created with two clicks (start and end).
//
// Attribute holder (OSM_CLASS_ID, ATTRIB_HOLDER_CLASS_ID), script name "EmptyModifier": a modifier that changes
// nothing; it exists to carry custom attributes on a node's stack.
#pragma once

#include <orvane/classdesc.h>
#include <orvane/modifier.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>

#include <utility>
#include <vector>

class IParamBlock2;
class ClassDesc2;
namespace OrvaneSDK {
class PrimitiveDrawer;
}

inline constexpr Class_ID POINTHELP_CLASS_ID{0x2013, 0};
inline constexpr Class_ID BONEOBJ_CLASS_ID{0x28BF6E8D, 0x2ECCA840};
inline constexpr Class_ID ATTRIB_HOLDER_CLASS_ID{0x6335C722, 0x86DAB700};

// ---------------------------------------------------------------- one-block objects
// The base of a stock object whose only reference and only sub-animatable is its parameter block 0
// ("Parameters"), shown by its class descriptor's rollups. Base is the object class it derives from; a derived
// class gives its descriptor (BlockClassDesc) and may hear of a new block (BlockReplaced, also for null).
template <class Base>
class OneBlockObject : public Base {
public:
    IParamBlock2* pblock = nullptr;

    void DeleteThis() override { delete this; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    WStr SubAnimName(int i) override { return i == 0 ? WStr(L"Parameters") : WStr(); }
    int SubNumToRefNum(int subNum) override { return subNum == 0 ? 0 : -1; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle rtarg) override
    {
        if (i != 0)
            return;
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        BlockReplaced();
    }
    int ReferenceSlotIndex(const RefTargetHandle* slot) override
    {
        return slot == reinterpret_cast<const RefTargetHandle*>(&pblock) ? 0 : -1;
    }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override
    {
        BlockClassDesc()->BeginEditParams(ip, this, flags, prev);
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override
    {
        BlockClassDesc()->EndEditParams(ip, this, flags, next);
    }

protected:
    virtual ClassDesc2* BlockClassDesc() = 0;
    virtual void BlockReplaced() {}
};

// ---------------------------------------------------------------- point helper
enum PointHelperParam {
    pointobj_size = 0,
    pointobj_centermarker = 1,
    pointobj_axistripod = 2,
    pointobj_cross = 3,
    pointobj_box = 4,
    pointobj_screensize = 5,
    pointobj_drawontop = 6,
};

class PointHelpObject : public OneBlockObject<HelperObject> {
public:
    // loading: no block is made (the scene file brings it).
    explicit PointHelpObject(BOOL loading = FALSE);
    ~PointHelpObject() override;

    // Animatable / references (the block: OneBlockObject)
    void GetClassName(WStr& s) override { s = L"Point"; }
    Class_ID ClassID() override { return POINTHELP_CLASS_ID; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // BaseObject
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    using BaseObject::HitTest;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override { return L"Point"; }

    // Object
    Interval ObjectValidity(TimeValue t) override;

    // The helper's parameters at t (defaults without a block); narrows valid.
    float GetSize(TimeValue t, Interval* valid = nullptr);
    BOOL GetFlag(PointHelperParam which, TimeValue t, Interval* valid = nullptr);

protected:
    ClassDesc2* BlockClassDesc() override;

private:
    // Draws (or, in pick mode, hit-tests) the shapes in the window's object space.
    void DrawShapes(TimeValue t, OrvaneSDK::PrimitiveDrawer& out);
    // The size scaled for constant screen size at the node's pivot.
    float DrawSize(TimeValue t, INode* inode, ViewExp* vpt);
    float drawSize = 20.0f;  // the size of the pass in progress
};

// ---------------------------------------------------------------- bone object
enum BoneObjParam {
    boneobj_width = 0,
    boneobj_height = 1,
    boneobj_taper = 2,
    boneobj_length = 3,
    boneobj_sidefins = 4,
    boneobj_sidefins_size = 5,
    boneobj_sidefins_starttaper = 6,
    boneobj_sidefins_endtaper = 7,
    boneobj_frontfin = 8,
    boneobj_frontfin_size = 9,
    boneobj_frontfin_starttaper = 10,
    boneobj_frontfin_endtaper = 11,
    boneobj_backfin = 12,
    boneobj_backfin_size = 13,
    boneobj_backfin_starttaper = 14,
    boneobj_backfin_endtaper = 15,
    boneobj_genmap = 16,
};

class BoneObj : public OneBlockObject<GeomObject> {
public:
    explicit BoneObj(BOOL loading = FALSE);
    ~BoneObj() override;

    // Animatable / references (the block: OneBlockObject)
    void GetClassName(WStr& s) override { s = L"BoneGeometry"; }
    Class_ID ClassID() override { return BONEOBJ_CLASS_ID; }
    SClass_ID SuperClassID() override { return BONE_CLASS_ID; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // BaseObject
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    using BaseObject::HitTest;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override { return L"Bone"; }
    void InitNodeName(MSTR& s) override { s = L"Bone"; }

    // Object: the state holds the bone itself, with its mesh built for t.
    ObjectState Eval(TimeValue t) override;
    Interval ObjectValidity(TimeValue t) override;
    BOOL IsRenderable() override { return TRUE; }
    int IsDeformable() override { return TRUE; }
    int NumPoints() override;
    Point3 GetPoint(int i) override;
    void SetPoint(int i, const Point3& p) override;
    Object* MakeShallowCopy(ChannelMask channels) override;

    // The mesh at t: its corners (object space) and its edges as index pairs. Built from the parameters unless
    // the object is a pipeline copy whose points were set.
    void BuildMesh(TimeValue t);
    const std::vector<Point3>& MeshPoints() const { return points; }
    const std::vector<std::pair<int, int>>& MeshEdges() const { return edges; }

    // The parameters at t (defaults without a block); narrows valid.
    float GetFloatParam(BoneObjParam which, TimeValue t, Interval* valid = nullptr);
    BOOL GetBoolParam(BoneObjParam which, TimeValue t, Interval* valid = nullptr);

protected:
    ClassDesc2* BlockClassDesc() override;
    // A new block: the mesh is built anew.
    void BlockReplaced() override { meshValid = NEVER; }

private:
    void DrawMesh(OrvaneSDK::PrimitiveDrawer& out);
    std::vector<Point3> points;
    std::vector<std::pair<int, int>> edges;
    Interval meshValid;     // empty: build at the next use
    bool frozenMesh = false; // a pipeline copy: the points stay as set
};

// ---------------------------------------------------------------- attribute holder
class AttribHolderModifier : public OSModifier {
public:
    AttribHolderModifier() = default;

    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Attribute Holder"; }
    Class_ID ClassID() override { return ATTRIB_HOLDER_CLASS_ID; }
    const MCHAR* GetObjectName() override { return L"Attribute Holder"; }
    RefTargetHandle Clone(RemapDir& remap) override;

    ChannelMask ChannelsUsed() override { return 0; }
    ChannelMask ChannelsChanged() override { return 0; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override {}
};

// The descriptors (registered in the class directory by the host).
ClassDesc2* GetPointHelpDesc();
ClassDesc2* GetBoneObjDesc();
ClassDesc2* GetAttribHolderDesc();
