// The rig attributes: small animatable parameter sets that a generated rig carries on its controls, in the custom-
// attribute container of a modifier on the control node (AddCustAttribToNode). They hold values only; what a value
// does comes from the connection controllers the builders wire between the attribute and the rig's controllers.
//
// - LimbAttrib (arms, legs), CurveAttrib (spine and tail curves), HeadAttrib (head rotation space), FootAttrib (roll,
//   banking, pivots), LinkAttrib (up to four named space-switch targets), RootAttrib (how the root follows the hips).
// - One automatic block 0 "Parameters" on reference 0 each; the parameter ids are what scene files store and stay
//   as declared (the link ids run downwards, the root's are out of order).
// - LimbAttrib and LinkAttrib watch their node parameter 0 weakly (WeakRefOwner); they never own that node.
// - A change of any parameter reaches the attribute's dependents as the custom-attribute change message (0x250);
//   the plain change message stops at the attribute.
#pragma once

#include "extra/weakrefowner.h"

#include <orvane/custattrib.h>
#include <orvane/paramblock.h>

class ClassDesc2;
class Control;

inline constexpr Class_ID LIMBATTRIB_CLASS_ID(0x45596D56, 0x1E848001);
inline constexpr Class_ID CURVEATTRIB_CLASS_ID(0x45596D56, 0x1E848002);
inline constexpr Class_ID HEADATTRIB_CLASS_ID(0x45596D56, 0x1E848003);
inline constexpr Class_ID FOOTATTRIB_CLASS_ID(0x45596D56, 0x1E848004);
inline constexpr Class_ID LINKATTRIB_CLASS_ID(0x45596D56, 0x1E848005);
inline constexpr Class_ID ROOTATTRIB_CLASS_ID(0x45596D56, 0x1E848006);

enum LimbAttribParam : ParamID {
    la_ikfkchain_node = 0, la_ikfk_blend = 1, la_manual_stretch = 2, la_auto_stretch = 3, la_rotation_space = 4,
    la_flexion_bias = 5, la_squash = 6, la_squash_active = 7, la_bendy = 8, la_bendy_active = 9, la_softness = 10,
};
enum CurveAttribParam : ParamID {
    ca_manual_stretch = 0, ca_auto_stretch = 1, ca_squash = 2, ca_backwards = 3, ca_slide_joints = 4,
};
enum HeadAttribParam : ParamID { ha_rotation_space = 0 };
enum FootAttribParam : ParamID {
    fa_foot_roll = 0, fa_foot_break = 1, fa_banking = 2, fa_heel_pivot = 3, fa_ball_pivot = 4, fa_toe_pivot = 5,
    fa_toe_bend = 6,
};
enum LinkAttribParam : ParamID {
    lk_link_node = 0, lk_link4 = 1, lk_link3 = 2, lk_link2 = 3, lk_link1 = 4,
    lk_link4_name = 5, lk_link3_name = 6, lk_link2_name = 7, lk_link1_name = 8,
};
enum RootAttribParam : ParamID {
    ra_follow_horizontal = 0, ra_follow_turning = 1, ra_vertical_offset = 2, ra_ground_offset = 3,
    ra_follow_vertical = 4, ra_use_ground = 5,
};

// What the six classes share: one block on reference 0, the sub-animatable "Parameters", the message rule.
class RigAttrib : public CustAttrib {
public:
    ~RigAttrib() override;

    IParamBlock2* pblock = nullptr;
    QWidget* rollup = nullptr;  // the open rollup (not owned; none is made by the attributes themselves)

    virtual ClassDesc2* GetDesc() = 0;
    // Display name of the attribute.
    const MCHAR* GetName() override;
    void GetClassName(WStr& s) override;
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override;
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override;
    int SubNumToRefNum(int) override { return 0; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

protected:
    // Makes the automatic block unless loading.
    void Construct(BOOL loading);
    virtual RigAttrib* MakeEmpty() = 0;
    virtual void CloneExtra(RigAttrib*, RemapDir&) {}
};

class CurveAttrib : public RigAttrib {
public:
    explicit CurveAttrib(BOOL loading = FALSE) { Construct(loading); }
    ClassDesc2* GetDesc() override;
protected:
    RigAttrib* MakeEmpty() override { return new CurveAttrib(TRUE); }
};

class HeadAttrib : public RigAttrib {
public:
    explicit HeadAttrib(BOOL loading = FALSE) { Construct(loading); }
    ClassDesc2* GetDesc() override;
protected:
    RigAttrib* MakeEmpty() override { return new HeadAttrib(TRUE); }
};

class FootAttrib : public RigAttrib {
public:
    explicit FootAttrib(BOOL loading = FALSE) { Construct(loading); }
    ClassDesc2* GetDesc() override;
protected:
    RigAttrib* MakeEmpty() override { return new FootAttrib(TRUE); }
};

class RootAttrib : public RigAttrib {
public:
    explicit RootAttrib(BOOL loading = FALSE) { Construct(loading); }
    ClassDesc2* GetDesc() override;
protected:
    RigAttrib* MakeEmpty() override { return new RootAttrib(TRUE); }
};

// An attribute whose node parameter 0 is watched weakly.
class WeakRigAttrib : public RigAttrib, public WeakRefOwner {
public:
    ~WeakRigAttrib() override;
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return RigAttrib::GetInterface(id); }
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int) override { return 0; }
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

protected:
    void CloneExtra(RigAttrib* to, RemapDir& remap) override;
};

class LimbAttrib : public WeakRigAttrib {
public:
    explicit LimbAttrib(BOOL loading = FALSE) { Construct(loading); }
    ClassDesc2* GetDesc() override;
    // The IK/FK chain controller on the node of ikfkchain_node; null when the node or its controller is not one.
    Control* GetIKFKChain();
protected:
    RigAttrib* MakeEmpty() override { return new LimbAttrib(TRUE); }
};

class LinkAttrib : public WeakRigAttrib {
public:
    explicit LinkAttrib(BOOL loading = FALSE) { Construct(loading); }
    ClassDesc2* GetDesc() override;
    // The selected row of the link table (kept while the rollup is closed; see limbswitch.h).
    int selectedRow = 0;
    // The link node and the four targets are all watched weakly, so that the scene file keeps every one of them.
    int NumWeakParams() override { return 5; }
    ParamID GetWeakParamId(int i) override
    {
        static const ParamID ids[5] = {lk_link_node, lk_link1, lk_link2, lk_link3, lk_link4};
        return ids[i >= 0 && i < 5 ? i : 0];
    }
protected:
    RigAttrib* MakeEmpty() override { return new LinkAttrib(TRUE); }
};

ClassDesc2* GetLimbAttribDesc();
ClassDesc2* GetCurveAttribDesc();
ClassDesc2* GetHeadAttribDesc();
ClassDesc2* GetFootAttribDesc();
ClassDesc2* GetLinkAttribDesc();
ClassDesc2* GetRootAttribDesc();
