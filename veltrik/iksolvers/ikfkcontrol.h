// IKFKControl, "IKFK Control": the transform controller an IK/FK chain puts on each node it drives (each joint,
// the goal, the goal parent and the target). It owns no motion: it finds its chain through the node in
// `ikfkchain_node` and asks the chain for its element (type, index); without a chain it behaves as the controller
// the node had before (reference 2).
//
// References: 0 the block (ikfkchain_node, type, index; read-only for scripts), 1 "Preferred Rotation" (joints:
// the rotation the solver bends toward), 2 the kept controller ("FK Sub-Control" of a joint, the own animation of
// a goal, goal parent or target), 3 "Links" (the IKFKLink space switch of the goal, goal parent and target),
// 4 always empty. The lock flag is saved as chunk 0 (one byte).
// Control helpers, control shapes and the display modifier read GetHelperDisplayWeight: 1 - blend for joints,
// blend for the other elements, 1 when the chain does not affect helpers.
#pragma once

#include "iksolvers/ikfkchain.h"
#include "paramreads.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>

class IKFKChain;
class IKFKLink;
class ClassDesc2;

inline constexpr Class_ID IKFKCONTROL_CLASS_ID(0x45596D56, 0x1E847B62);

class IKFKControl : public Control, public ILockedTrackImp {
public:
    enum ParamIDs : ParamID { kc_ikfkchain_node = 0, kc_type = 1, kc_index = 2 };
    enum Refs { kRefParams = 0, kRefPreferredRotation = 1, kRefSubControl = 2, kRefLinks = 3, kNumRefs = 5 };

    explicit IKFKControl(BOOL loading = FALSE);
    ~IKFKControl() override;

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return IKFKCONTROL_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return Control::GetInterface(id); }
    int NumSubs() override { return 4; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    BOOL CanAssignController(int subAnim) override { return subAnim >= 1 && subAnim <= 3; }
    int SubNumToRefNum(int subNum) override { return subNum; }
    BOOL CanCopyAnim() override { return FALSE; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    // ---- references
    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    // The kind each sub-controller's reference takes (from a file and through AssignController).
    SClass_ID LoadedRefSuperClass(int i) override
    {
        return i == kRefPreferredRotation ? CTRL_ROTATION_CLASS_ID
               : i == kRefSubControl      ? CTRL_MATRIX3_CLASS_ID
               : i == kRefLinks           ? CTRL_FLOAT_CLASS_ID
                                          : 0;
    }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    Control* GetPositionController() override;
    Control* GetRotationController() override;
    Control* GetScaleController() override;
    BOOL SetPositionController(Control* c) override;
    BOOL SetRotationController(Control* c) override;
    BOOL SetScaleController(Control* c) override;
    BOOL ChangeParents(TimeValue t, const Matrix3& oldP, const Matrix3& newP, const Matrix3& tm) override;
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

    // ---- own operations
    IKFKChain* GetChain();
    int GetType();
    int GetIndex();
    bool UsesLinks();
    Matrix3 GetChainTM(TimeValue t);
    float GetHelperDisplayWeight(TimeValue t);
    float GetHelperDisplayWeight(TimeValue t, Interval& valid);
    void SetChainNode(IKFKChain* chain);
    void SetType(int v);
    void SetIndex(int v);
    void SetPreferredRotation(Control* c) { ReplaceReference(kRefPreferredRotation, c); }
    void SetSubControl(Control* c) { ReplaceReference(kRefSubControl, c); }
    void SetLinks(Control* c) { ReplaceReference(kRefLinks, c); }
    Control* GetPreferredRotation() { return preferredRotation; }
    Control* GetSubControl() { return subControl; }
    Control* GetLinks() { return links; }

    IObjParam* editInterface = nullptr;
    IParamBlock2* pblock = nullptr;
    Control* preferredRotation = nullptr;
    Control* subControl = nullptr;
    Control* links = nullptr;
    // links as an IKFKLink (null when it is none), taken when the reference is set: chains read it at every solve.
    IKFKLink* linkObject = nullptr;

private:
    // The block's three entries, read at every evaluation, kept while its change stamp stays.
    void KeepReads();
    Veltrik::BlockReads reads;
    Veltrik::KeptParam<INode*> keptChainNode;
    Veltrik::KeptParam<int> keptType, keptIndex;
};

// The IKFKControl of a node's transform controller, or null.
IKFKControl* GetIKFKControlOfNode(INode* node);
IKFKControl* AsIKFKControl(Animatable* anim);

ClassDesc2* GetIKFKControlDesc();

// What c->GetChainTM(t) answers, without solving the chain, for the elements whose answer needs no solve: the goal,
// goal parent and target (the matrix of the first joint's parent, turned toward the rotation space where the chain
// uses one, placed at the first joint's position) and the first joint (that matrix as it is). rootParent is the
// world matrix of the first joint's parent at t (GetRootParentTM); the answer is the same bits as the solve's. False,
// with out untouched, for the other joints (their answer is the solved joint above) and for an element without a
// chain or a chain without joints.
bool GetElementParentTMWithoutSolve(IKFKControl* c, TimeValue t, const Matrix3& rootParent, Matrix3& out);

// GetElementParentTMWithoutSolve of one goal, goal parent or target at many times, with the lookups that function
// makes at every call (the chain, the element's type, the first joint and its control, the rotation-space entries)
// made once, when the object is made. For a stretch in which no node is deleted and no controller is assigned (a
// load's loop writing the element's keys): every answer is the function's, bit for bit. Where the element's or the
// chain's block changed since the lookups (its change stamp moved), or the first joint has another controller, the
// function itself answers; a joint is always left to it.
class ElementParentReads {
public:
    explicit ElementParentReads(IKFKControl* c);
    bool At(TimeValue t, const Matrix3& rootParent, Matrix3& out);

private:
    IKFKControl* control = nullptr;
    IKFKChain* chain = nullptr;
    INode* first = nullptr;
    IKFKControl* firstControl = nullptr;
    IKFKChain::RotationSpaceReads space;
    Veltrik::BlockReads own, chainReads;
    bool ready = false;
};
