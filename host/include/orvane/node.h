// Scene nodes: the place of an object in the scene, with its transform, hierarchy and display state.
//
// A node is a reference target (superclass BASENODE_CLASS_ID). Its references are its transform controller (0),
// its object (1, possibly a derived object over the base object), its visibility controller (2) and its parent
// node (3). The parent link being a reference makes every child a dependent of its parent: a parent's change
// messages reach its children (and their dependents), and a link that would close a loop (a node under its own
// descendant, or under a node whose controller watches it) is refused by the reference machinery.
//
// The world transform at time t is the transform controller evaluated relative to the parent's world transform
// (GetValue with CTRL_RELATIVE on the parent's matrix). A node caches one (time, matrix, validity) and drops it when
// its controller or an ancestor changes, when it is linked elsewhere and on InvalidateTM.
//
// Nodes are made and deleted by the core interface (CreateObjectNode, DeleteNode); linking, deleting and creating
// are undoable while theHold is holding.
#pragma once

#include <orvane/control.h>
#include <orvane/decomp.h>
#include <orvane/ref.h>
#include <orvane/tab.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Object;
class ObjectState;
class ILayer;
class INode;

// ---------------------------------------------------------------- ids
// The class of scene nodes.
inline constexpr Class_ID BASENODE_CLASS_CLASS_ID(0x00000001, 0);

// Reference numbers of a node.
inline constexpr int NODE_TM_REF = 0;
inline constexpr int NODE_OBJ_REF = 1;
inline constexpr int NODE_VIS_REF = 2;
inline constexpr int NODE_PARENT_REF = 3;
inline constexpr int NODE_NUM_REFS = 4;

// Sub-animatables of a node.
inline constexpr int NODE_VIS_SUBANIM = 0;
inline constexpr int NODE_TM_SUBANIM = 1;
inline constexpr int NODE_OBJ_SUBANIM = 2;

// Transform locks: type and axis of GetTransformLock / SetTransformLock.
inline constexpr int INODE_LOCKPOS = 0;
inline constexpr int INODE_LOCKROT = 1;
inline constexpr int INODE_LOCKSCL = 2;
inline constexpr int INODE_LOCK_X = 0;
inline constexpr int INODE_LOCK_Y = 1;
inline constexpr int INODE_LOCK_Z = 2;

// Bone scale types (SetBoneScaleType).
inline constexpr int BONE_SCALETYPE_NONE = 0;
inline constexpr int BONE_SCALETYPE_SCALE = 1;
inline constexpr int BONE_SCALETYPE_SQUASH = 2;

// The node's handle that no node has.
inline constexpr ULONG INVALID_NODE_HANDLE = 0;

// ---------------------------------------------------------------- INodeTab
class INodeTab : public Tab<INode*> {
public:
    // Appends node unless it is already in the table (or allowDups). Answers its index.
    int AppendNode(INode* node, bool allowDups = false);
    // Index of node, or -1.
    int IndexOf(INode* node) const { return Find(node); }
    bool Contains(INode* node) const { return Find(node) >= 0; }
    // Removes null entries and nodes that have been deleted from the scene.
    void DisposeTemporary();
};

// ---------------------------------------------------------------- INode
class INode : public ReferenceTarget {
public:
    INode();
    ~INode() override;

    // ---- identity
    const MCHAR* GetName() const { return name.c_str(); }
    // Renames the node (undoable; NOTIFY_NODE_RENAMED and REFMSG_NODE_NAMECHANGE). The name is taken as given;
    // use Interface::MakeNameUnique first for a unique one.
    virtual void SetName(const MCHAR* s);
    // The node's handle: unique in the scene, kept by the scene file. INVALID_NODE_HANDLE before it is in a scene.
    ULONG GetHandle() const { return handle; }
    BOOL IsRootNode() const { return isRoot ? TRUE : FALSE; }
    // True while the node belongs to the scene (not deleted). The scene flags a node A_IS_DELETED exactly when it
    // takes it out and clears the flag when it puts it back, so a node in the scene is never flagged deleted; the
    // mark sits beside the transform cache, so testing it before a transform read touches nothing more.
    bool IsInScene() const { return inScene; }
    // A count that moves whenever a node joins or leaves the scene or the children of any node change (linking,
    // unlinking, loading, resetting): a walk of the hierarchy (Interface::GetAllNodes) made while the count stood
    // at one value still holds while it stays there.
    static unsigned long long HierarchyStamp();

    // ---- hierarchy
    INode* GetParentNode() { return parent; }
    int NumberOfChildren() const { return static_cast<int>(children.size()); }
    INode* GetChildNode(int i) const;
    // Makes node a child of this one (last among the children). With keepTM the child keeps its world transform
    // at the current time (the controller's ChangeParents, else a new transform set with animate mode suspended);
    // without it, the child keeps its local transform and moves with the new parent. Refused (no change, FALSE)
    // for null, the root, the node itself, a node not in the scene, or a link that would close a loop.
    virtual BOOL AttachChild(INode* node, int keepTM = 1);
    // Links the node to the scene root.
    virtual void Detach(TimeValue t, int keepTM = 1);
    // TRUE when node is this node or one of its ancestors.
    bool IsAncestorOrSelf(const INode* node) const;

    // ---- object
    // The object reference (a derived object when the node has modifiers).
    Object* GetObjectRef();
    void SetObjectRef(Object* obj);
    // The object or world-space-modifier reference: the same as the object reference here.
    Object* GetObjOrWSMRef() { return GetObjectRef(); }
    // The reference-target side of the object reference (no cast needed).
    ReferenceTarget* GetObjectRefTarget() const { return objRef; }
    // The object at the end of the pipeline at time t (see object.h). The object is null without an object.
    virtual const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);

    // ---- controllers
    Control* GetTMController() { return tmControl; }
    // Replaces the transform controller (a CTRL_MATRIX3 controller). FALSE for null, a controller of another
    // superclass or a link that would close a loop.
    virtual BOOL SetTMController(Control* m3cont);
    Control* GetVisController() { return visControl; }
    virtual void SetVisController(Control* cont);
    // The visibility at t: the visibility controller's value (1 without one). Hidden nodes still answer it.
    float GetVisibility(TimeValue t, Interval* valid = nullptr);
    // Sets the visibility, making a default float controller when there is none.
    void SetVisibility(TimeValue t, float vis);

    // ---- transforms
    // The node's world transform at t. valid (when given) is narrowed to the span it holds for.
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
    // Sets the world transform at t through the transform controller (XFORM_SET relative to the parent); the
    // controller keys it in animate mode.
    virtual void SetNodeTM(TimeValue t, const Matrix3& tm);
    // The parent's world transform (the identity for the root and its children's parent when there is none).
    Matrix3 GetParentTM(TimeValue t);
    // The object's transform: the object offset followed by the node transform.
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr);
    Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
    // The object offset matrix: ScaleValueMatrix(scale) * R(rot) * T(pos).
    Matrix3 GetObjOffsetTM() const;
    // Drops the cached transform of this node and its descendants.
    void InvalidateTreeTM();
    void InvalidateTM() { InvalidateTreeTM(); }
    // Drops the cached world state (object) of this node.
    void InvalidateWS();

    // ---- object offset (undoable; notifies dependents)
    Point3 GetObjOffsetPos() const { return offsetPos; }
    void SetObjOffsetPos(const Point3& p);
    Quat GetObjOffsetRot() const { return offsetRot; }
    void SetObjOffsetRot(const Quat& q);
    ScaleValue GetObjOffsetScale() const { return offsetScale; }
    void SetObjOffsetScale(const ScaleValue& sv);

    // ---- state
    int Selected() const { return selected ? TRUE : FALSE; }
    void Hide(BOOL onOff);
    int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) const { return hidden ? TRUE : FALSE; }
    void Freeze(BOOL onOff);
    int IsFrozen() const { return frozen ? TRUE : FALSE; }
    // TRUE when the node depends on the object being edited (shown in the dependent colour). Never here.
    int Dependent() const { return FALSE; }
    DWORD GetWireColor() const { return wireColor; }
    void SetWireColor(DWORD newcol);
    int Renderable() const { return renderable ? TRUE : FALSE; }
    void SetRenderable(BOOL onOff);

    // ---- bones
    void SetBoneNodeOnOff(BOOL onOff, TimeValue t);
    BOOL GetBoneNodeOnOff() const { return boneOn ? TRUE : FALSE; }
    void SetBoneAutoAlign(BOOL onOff) { boneAutoAlign = onOff != FALSE; }
    BOOL GetBoneAutoAlign() const { return boneAutoAlign ? TRUE : FALSE; }
    void SetBoneFreezeLen(BOOL onOff) { boneFreezeLen = onOff != FALSE; }
    BOOL GetBoneFreezeLen() const { return boneFreezeLen ? TRUE : FALSE; }
    void SetBoneScaleType(int which) { boneScaleType = which; }
    int GetBoneScaleType() const { return boneScaleType; }
    // Turns the node about its pivot so that its X axis points at its first child, leaving the children where
    // they are. Nothing without a child or when the child sits on the pivot.
    void RealignBoneToChild(TimeValue t);

    // ---- transform locks (type INODE_LOCKPOS/ROT/SCL, axis INODE_LOCK_X/Y/Z)
    BOOL GetTransformLock(int type, int axis) const;
    void SetTransformLock(int type, int axis, BOOL onOff);

    // ---- layer
    ILayer* GetLayer() const { return layer; }

    // ---- user properties (a text buffer of "key = value" lines)
    void GetUserPropBuffer(MSTR& buf) const { buf = userProps; }
    void SetUserPropBuffer(const MSTR& buf) { userProps = buf; }
    BOOL GetUserPropString(const MSTR& key, MSTR& value) const;
    BOOL GetUserPropInt(const MSTR& key, int& value) const;
    BOOL GetUserPropFloat(const MSTR& key, float& value) const;
    void SetUserPropString(const MSTR& key, const MSTR& value);
    void SetUserPropInt(const MSTR& key, int value);
    void SetUserPropFloat(const MSTR& key, float value);
    BOOL UserPropExists(const MSTR& key) const;

    // ---- Animatable / ReferenceTarget
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Node"; }
    Class_ID ClassID() override { return BASENODE_CLASS_CLASS_ID; }
    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    int NumSubs() override { return 3; }
    // The node, its sub-animatables, then (with SCOPE_CHILDREN) its child nodes (client this node, sub number the
    // child's index).
    int EnumAnimTree(AnimEnum* animEnum, Animatable* client, int subNum) override;
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override;
    BOOL CanAssignController(int subAnim) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    int NumRefs() override { return NODE_NUM_REFS; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    // Nodes are not cloned through references; the scene copies them itself.
    RefTargetHandle Clone(RemapDir& remap) override { return nullptr; }

private:
    friend struct SceneAccess;

    // GetNodeTM past the kept matrix: the keeper of many times, else the controller on the parent's matrix.
    [[gnu::noinline, gnu::visibility("hidden")]] Matrix3 EvaluateNodeTM(TimeValue t, Interval* valid);

    // Evaluation. A transform read that the kept matrix answers touches one cache line of the node and no more: the
    // line starts with the kept world matrix, followed by the span it holds over and the marks tested before it
    // (kept, being evaluated, root, in the scene; callers test the in-scene mark before reading the matrix). A scene
    // of many rigs checks every node at every time while only some are evaluated anew, so the check costs one line
    // per node. The controller and the parent, read only when the matrix is made anew, follow in the next line.
    alignas(64) Matrix3 cacheTM;
    Interval cacheValidity;
    bool cacheValid = false;
    bool evaluating = false;
    bool isRoot = false;
    bool inScene = false;
    Control* tmControl = nullptr;
    INode* parent = nullptr;
    bool evaluatingWS = false;
    std::unique_ptr<ObjectState> worldState;

    // References (the transform controller and the parent above).
    ReferenceTarget* objRef = nullptr;
    Control* visControl = nullptr;

    // Scene membership and hierarchy.
    std::vector<INode*> children;
    WStr name;
    ULONG handle = INVALID_NODE_HANDLE;
    ILayer* layer = nullptr;

    // Object offset.
    Point3 offsetPos;
    Quat offsetRot;
    ScaleValue offsetScale;

    // State.
    bool selected = false;
    bool hidden = false;
    bool frozen = false;
    bool renderable = true;
    DWORD wireColor = 0x00808080;
    bool boneOn = false;
    bool boneAutoAlign = true;
    bool boneFreezeLen = true;
    int boneScaleType = BONE_SCALETYPE_SCALE;
    DWORD locks = 0;  // bit type * 3 + axis
    WStr userProps;

    static unsigned long long hierarchyStamp;
};
