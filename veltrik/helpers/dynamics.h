// The dynamics helper: carries the settings and the node list of a small rigid-body bake, draws an icon (a running
// figure in a ring), and bakes the simulation into the listed nodes' animation through "Simulate" (rollup button,
// script function IDynamics.simulate).
//
// Every listed node is a solid sphere of radius 10 and mass 1 that starts from its transform at time 0 with a fixed
// linear velocity along world X ("velocity") and angular velocity about world Y ("angular velocity"), falls under
// "gravity", bounces on the ground plane z = 0 ("bounciness") and slides with "friction". Frames 1 to 100 are keyed
// with animate mode on; frame 0 keeps the node's own transform. One run is one undo step.
#pragma once

#include "extra/weakrefowner.h"
#include "helpers/blockhelper.h"

#include <orvane/fpublish.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>

#include <memory>
#include <vector>

class ClassDesc2;
class DynamicsRollup;

inline constexpr Class_ID DYNAMICS_CLASS_ID(0x45596D56, 0x1E847001);
inline constexpr Interface_ID DYNAMICS_INTERFACE(0x45596D56, 0x1E847001);

// Parameter ids of block 0 "params".
enum DynamicsParam : ParamID {
    dyn_size = 0,              // "size": the icon
    dyn_nodes = 1,             // "nodes": weak node list
    dyn_iterations = 2,        // "iterations": contact passes per frame
    dyn_gravity = 3,           // "gravity"
    dyn_stiffness = 4,         // "stiffness": kept and shown only
    dyn_damping = 5,           // "damping": kept and shown only
    dyn_velocity = 6,          // "velocity": along world X at the start
    dyn_angular_velocity = 7,  // "angular velocity": about world Y at the start (radians per second)
    dyn_bounciness = 8,        // "bounciness"
    dyn_friction = 9,          // "friction"
};

// The dialog ids of the rollup's controls, as the rollup's template numbers them.
inline constexpr int IDC_DYNAMICS_SIMULATE = 1514;

// ================================================================ the published interface
class IDynamics : public FPMixinInterface {
public:
    enum FunctionId { fnSimulate = 0 };
    // Bakes the simulation into the listed nodes (frames 0 to 100).
    virtual void Simulate() = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// ================================================================ the helper
class Dynamics : public BlockHelperObject, public IDynamics, public WeakRefOwner {
public:
    // The most contact passes a frame runs: `iterations` is stored as given and reads back at most this (each pass
    // runs once per node and frame of a bake). Values of 0 or less read as given and run no pass.
    static constexpr int kMaxIterations = 9999;

    explicit Dynamics(BOOL loading = FALSE);
    ~Dynamics() override;

    IObjParam* ip = nullptr;
    HWND rollupWindow = nullptr;
    int extDispFlags = 0;

    // ---- Animatable / references
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return DYNAMICS_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    WStr SubAnimName(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override {
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- BaseObject
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    void SetExtendedDisplay(int flags) override { extDispFlags = flags; }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName() override;
    void InitNodeName(MSTR& s) override;

    // ---- WeakRefOwner
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int i) override { return pblock; }
    ParamID GetWeakParamId(int i) override { return dyn_nodes; }
    int EnumWeakDependents(DependentEnumProc* dep) override { return DoEnumDependents(dep); }

    // ---- IDynamics
    void Simulate() override;

    // ---- the run state (rebuilt by every run, never saved)
    struct RunState {
        int iterations = 0;
        int startFrame = 0;
        int endFrame = 100;
        int currentFrame = 0;
        TimeValue currentTime = 0;
        Point3 gravity;
        float bounciness = 0.0f;
        float friction = 0.0f;
        float radius = 10.0f;
        float mass = 1.0f;
        float timeStep = 0.0f;
        int nodeCount = 0;
        std::vector<Point3> position;
        std::vector<Point3> velocity;
        std::vector<Quat> orientation;
        std::vector<Point3> angularVelocity;
        std::vector<Point3> velocityChange;
        std::vector<Point3> angularVelocityChange;
        std::vector<int> contactCount;
    };
    const RunState& State() const { return run; }

    // The steps of a run, in the order Simulate calls them (public for the tests): InitSimulation, then for each
    // frame from 1 to 100 SimulateFrame, which runs BeginFrame, IntegrateNodes, ResolveGroundContacts (iterations
    // times), ApplyImpulses and KeyNodes for that frame.
    void InitSimulation();
    void SimulateFrame(int frame);
    void BeginFrame();
    void IntegrateNodes();
    void ResolveGroundContacts();
    void ApplyImpulses();
    void KeyNodes();

private:
    RunState run;
};

// The user procedure of the rollup: the "Simulate" button runs the simulation of the object it was made for.
class DynamicsDlgProc : public ParamMap2UserDlgProc {
public:
    explicit DynamicsDlgProc(Dynamics* obj);
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, UINT_PTR wParam, LONG_PTR lParam) override;
    void DeleteThis() override { delete this; }
    // The object, or null once it is gone.
    Dynamics* Object() const;

private:
    std::shared_ptr<ReferenceMaker*> life;
};

// The parameter block descriptor and the interface descriptor.
ParamBlockDesc2* GetDynamicsParamBlockDesc();
FPInterfaceDesc* GetDynamicsInterfaceDesc();

// The points of the icon in unit coordinates (the figure, its head, the ring), as Display draws them.
std::vector<Point3> DynamicsIconFigure();
std::vector<Point3> DynamicsIconHead();
std::vector<Point3> DynamicsIconRing();
