// The dynamics helper object: descriptor, parameter block, published interface, references, cloning, the icon and
// its box, and the rollup's user procedure. The simulation itself is in dynamicssim.cpp.
#include "helpers/dynamics.h"

#include "helperdisplay.h"
#include "helpers/controlhelper.h"
#include "helpers/dynamicsrollup.h"
#include "holdervalidator.h"
#include "paramholds.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>

#include <cmath>
#include <limits>

namespace {

// Defines the helper's class and parameter block and gives each object its identity, icon and edit
// session. The class descriptor creates objects and the rollup widget; a new object gets its block
// from the same descriptor, and the drawing and box methods read the icon's size from that block.
// Beginning an edit installs a procedure tied to the object, so the rollup's button reaches
// Simulate through it, while scripts reach the same Simulate through the interface dispatch.
constexpr UINT kWmCommand = 0x111;

// ---------------------------------------------------------------- descriptor
class DynamicsClassDesc : public Veltrik::RegistryClassDesc {
public:
    DynamicsClassDesc() : RegistryClassDesc(50) {}
    Animatable* Create(BOOL loading) override { return new Dynamics(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        // Only map 0 of block 0 on a Dynamics object has a Qt rollup; for other requests null says
        // that there is no widget.
        if (paramBlock.ID() != 0 || paramMapID != 0 || !dynamic_cast<Dynamics*>(&owner))
            return nullptr;
        auto* r = new DynamicsRollup;
        r->SetParamBlock(&owner, &paramBlock);
        const MCHAR* title = GetString(42);
        rollupTitle = title ? title : L"";
        return r;
    }
};

// ---------------------------------------------------------------- parameter block
// "nodes" takes nothing from scripts or rollouts while the helper's node is out of the scene: the node would come
// back listing nodes that an undo took out of the scene meanwhile.
Veltrik::HolderValidator& NodesValidator()
{
    static Veltrik::HolderValidator v(L"the helper's node");
    return v;
}

// The rollup's spinners find a parameter by its internal name, the object by its id, so neither
// can change alone. The nodes list holds no references, so its readers test each entry for null.
// iterations has two limits: the range allows 1 up to the largest int, while the accessor caps
// what is read, so a stored 20000 reads as 9999. Gravity, stiffness, damping and both velocities
// have no range here.
ParamBlockDesc2 dynamicsPB(
    PBBuilder(0, L"params", 0, GetDynamicsDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(0, 42)
        .Param(dyn_size, L"size", TYPE_WORLD, P_ANIMATABLE, 35).Default(20.0f).Range(0.0f, 1.0e30f)
        .Param(dyn_nodes, L"nodes", TYPE_INODE_TAB, P_NO_REF | P_VARIABLE_SIZE).TabSizeVariable(0)
            .Accessor(GetWeakRefOwnerAccessor()).Validator(&NodesValidator())
        .Param(dyn_iterations, L"iterations", TYPE_INT, 0, 838).Default(1).Range(1, 0x7FFFFFFF)
            .Accessor(Veltrik::HeldRange::Ints(std::numeric_limits<int>::min(), Dynamics::kMaxIterations))
        .Param(dyn_gravity, L"gravity", TYPE_WORLD, P_ANIMATABLE, 840).Default(98.0f)
        .Param(dyn_stiffness, L"stiffness", TYPE_FLOAT, P_ANIMATABLE, 841).Default(10.0f)
        .Param(dyn_damping, L"damping", TYPE_FLOAT, P_ANIMATABLE, 842).Default(0.5f)
        .Param(dyn_velocity, L"velocity", TYPE_WORLD, P_ANIMATABLE).Default(10.0f)
        .Param(dyn_angular_velocity, L"angular velocity", TYPE_ANGLE, P_ANIMATABLE).Default(0.5f)
        .Param(dyn_bounciness, L"bounciness", TYPE_FLOAT, P_ANIMATABLE).Default(0.5f).Range(0.0f, 1.0e30f)
        .Param(dyn_friction, L"friction", TYPE_FLOAT, P_ANIMATABLE).Default(0.5f).Range(0.0f, 1.0e30f));

// ---------------------------------------------------------------- published interface
FPInterfaceDesc& DynamicsInterfaceDesc()
{
    static FPInterfaceDesc desc(FPInterfaceBuilder(DYNAMICS_INTERFACE, L"interface", 0, GetDynamicsDesc(), 0)
                                    .Function(IDynamics::fnSimulate, L"simulate", TYPE_VOID));
    return desc;
}

// Built with the library, so that scripts find the interface on every object.
FPInterfaceDesc& theDynamicsInterface = DynamicsInterfaceDesc();

// ---------------------------------------------------------------- the icon, in unit coordinates
const float kFigure[63][2] = {
    {-0.1882f, -0.0095f}, {-0.1418f, 0.2612f}, {-0.1562f, 0.2570f}, {-0.2659f, 0.1743f}, {-0.2744f, 0.1496f},
    {-0.3176f, -0.0938f}, {-0.3309f, -0.1176f}, {-0.3537f, -0.1325f}, {-0.3807f, -0.1351f}, {-0.4060f, -0.1252f},
    {-0.4234f, -0.1043f}, {-0.4286f, -0.0776f}, {-0.3832f, 0.2211f}, {-0.3728f, 0.2464f}, {-0.3555f, 0.2677f},
    {-0.1449f, 0.4441f}, {-0.1214f, 0.4581f}, {-0.0949f, 0.4651f}, {0.0150f, 0.4659f}, {0.0419f, 0.4610f},
    {0.0656f, 0.4475f}, {0.0836f, 0.4269f}, {0.2078f, 0.1514f}, {0.2280f, 0.1352f}, {0.4514f, 0.0291f},
    {0.4706f, 0.0099f}, {0.4783f, -0.0162f}, {0.4725f, -0.0427f}, {0.4553f, -0.0638f}, {0.4303f, -0.0746f},
    {0.4031f, -0.0727f}, {0.1556f, 0.0462f}, {0.1347f, 0.0640f}, {0.1179f, 0.0856f}, {0.0869f, 0.1310f},
    {0.0749f, 0.1345f}, {0.0304f, -0.0526f}, {0.0307f, -0.0782f}, {0.3567f, -0.6195f}, {0.3668f, -0.6449f},
    {0.3677f, -0.6722f}, {0.3593f, -0.6983f}, {0.3425f, -0.7199f}, {0.3196f, -0.7347f}, {0.2929f, -0.7406f},
    {0.2659f, -0.7366f}, {0.2420f, -0.7232f}, {0.2245f, -0.7022f}, {-0.0734f, -0.2406f}, {-0.1449f, -0.4467f},
    {-0.1573f, -0.4712f}, {-0.1730f, -0.4937f}, {-0.3449f, -0.7080f}, {-0.3636f, -0.7280f}, {-0.3883f, -0.7394f},
    {-0.4156f, -0.7397f}, {-0.4405f, -0.7286f}, {-0.4592f, -0.7087f}, {-0.4682f, -0.6830f}, {-0.4663f, -0.6558f},
    {-0.4538f, -0.6315f}, {-0.2844f, -0.3811f}, {-0.2738f, -0.3563f},
};

// Spreads count points evenly around the circle, starting on the +X side and not repeating the
// first at the end. With 24 points the step is 15 degrees, and the head starts at x = 0.0869 +
// 0.1528 = 0.2397. The z of centre is ignored.
std::vector<Point3> CirclePoints(int count, float radius, const Point3& centre)
{
    std::vector<Point3> pts;
    pts.reserve(static_cast<size_t>(count));
    const double step = 2.0 * 3.14159265358979323846 / count;
    for (int i = 0; i < count; ++i) {
        const double a = step * i;
        pts.emplace_back(centre.x + radius * static_cast<float>(std::cos(a)),
                         centre.y + radius * static_cast<float>(std::sin(a)), 0.0f);
    }
    return pts;
}

}  // namespace

// The descriptor is built on the first call, because dynamicsPB needs it while namespace-scope
// objects are still being initialized, when a plain global could come too late.
ClassDesc2* GetDynamicsDesc()
{
    static DynamicsClassDesc desc;
    return &desc;
}

ParamBlockDesc2* GetDynamicsParamBlockDesc() { return &dynamicsPB; }
FPInterfaceDesc* GetDynamicsInterfaceDesc() { return &DynamicsInterfaceDesc(); }

std::vector<Point3> DynamicsIconFigure()
{
    std::vector<Point3> pts;
    pts.reserve(63);
    for (const auto& p : kFigure)
        pts.emplace_back(p[0], p[1], 0.0f);
    return pts;
}

std::vector<Point3> DynamicsIconHead() { return CirclePoints(24, 0.1528f, Point3(0.0869f, 0.6834f, 0.0f)); }

std::vector<Point3> DynamicsIconRing() { return CirclePoints(48, 0.99904f, Point3(0.0f, 0.0f, 0.0f)); }

// ================================================================ IDynamics dispatch
FPInterfaceDesc* IDynamics::GetDesc() { return &DynamicsInterfaceDesc(); }

// FPS_OK only says that the function was found and called; Simulate has no status to pass on, even
// when it returns early for lack of a block.
FPStatus IDynamics::_dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams*)
{
    if (fid != fnSimulate)
        return FPS_NO_SUCH_FUNCTION;
    Simulate();
    return FPS_OK;
}

// ================================================================ the user procedure of the rollup
DynamicsDlgProc::DynamicsDlgProc(Dynamics* obj) : life(obj ? obj->LifeToken() : nullptr) {}

// The token is a shared slot holding the object's pointer, so it can still be read after the
// object is deleted. The downcast holds because the constructor takes the token from a Dynamics.
Dynamics* DynamicsDlgProc::Object() const { return life && *life ? static_cast<Dynamics*>(*life) : nullptr; }

INT_PTR DynamicsDlgProc::DlgProc(TimeValue, IParamMap2*, HWND, UINT msg, UINT_PTR wParam, LONG_PTR)
{
    // The low 16 bits of wParam are the control id, and the notification code above them is masked
    // off: 0x105EA still gives 0x5EA, which is 1514.
    if (msg == kWmCommand && (wParam & 0xFFFF) == IDC_DYNAMICS_SIMULATE)
        if (Dynamics* obj = Object())
            obj->Simulate();
    return FALSE;
}

// ================================================================ construction and identity
Dynamics::Dynamics(BOOL loading)
{
    // While loading, no block is made here, so pblock can be null until reference 0 is set; this
    // is why other methods test it.
    if (!loading)
        GetDynamicsDesc()->MakeAutoParamBlocks(this);
}

// References are dropped here rather than in a base destructor, where virtual calls would no
// longer reach this class's overrides.
Dynamics::~Dynamics() { DeleteAllRefsFromMe(); }

BaseInterface* Dynamics::GetInterface(Interface_ID id)
{
    if (id == DYNAMICS_INTERFACE || id == FPINTERFACE_ID || id == FPMIXININTERFACE_ID)
        return static_cast<IDynamics*>(this);
    if (id == FPINTERFACEDESC_ID)
        return IDynamics::GetDesc();
    return IDynamics::GetInterface(id);
}

void* Dynamics::GetInterface(ULONG id)
{
    if (void* w = WeakRefInterface(id))
        return w;
    return HelperObject::GetInterface(id);
}

void Dynamics::GetClassName(WStr& s)
{
    const MCHAR* text = GetString(844);
    s = text ? text : L"";
}

WStr Dynamics::SubAnimName(int)
{
    const MCHAR* text = GetString(42);
    return WStr(text ? text : L"");
}

// The object and its new nodes are named after the class ("Dynamics").
const MCHAR* Dynamics::GetObjectName() { return GetString(844); }

// Unlike GetClassName, this falls back to a literal name, so a missing string does not leave new
// nodes with an empty one.
void Dynamics::InitNodeName(MSTR& s)
{
    const MCHAR* text = GetString(844);
    s = text ? text : L"Dynamics";
}

// The constructor gives the clone a block of its own, which reference 0 then swaps for the
// remapped copy of this one. The nodes list holds no references, so CloneWeakRefs deals with it
// separately, once that block is in place. The run state is not copied here; InitSimulation
// rebuilds it.
RefTargetHandle Dynamics::Clone(RemapDir& remap)
{
    auto* clone = new Dynamics(FALSE);
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    CloneWeakRefs(clone, remap);
    BaseClone(this, clone, remap);
    return clone;
}

CreateMouseCallBack* Dynamics::GetCreateMouseCallBack() { return Veltrik::GetHelperCreateCallBack(this); }

// ================================================================ editing
void Dynamics::BeginEditParams(IObjParam* iparam, ULONG flags, Animatable* prev)
{
    ip = iparam;
    // The procedure the rollup's button reaches; the one of an earlier edit goes.
    if (ParamMap2UserDlgProc* old = dynamicsPB.GetUserDlgProc(0)) {
        // Detached before it is deleted, so the descriptor does not keep a dangling pointer.
        dynamicsPB.SetUserDlgProc(0, nullptr);
        old->DeleteThis();
    }
    // Set before the descriptor opens the rollup, so the procedure is in place from the start.
    // EndEditParams leaves it installed; if the object is deleted meanwhile, Object() gives null
    // and the command does nothing.
    dynamicsPB.SetUserDlgProc(0, new DynamicsDlgProc(this));
    GetDynamicsDesc()->BeginEditParams(iparam, this, flags, prev);
    IParamMap2* map = pblock ? pblock->GetMap(0) : nullptr;
    rollupWindow = map ? map->GetHWnd() : nullptr;
}

void Dynamics::EndEditParams(IObjParam* iparam, ULONG flags, Animatable* next)
{
    // A null ip means that no edit is open, so an unmatched call ends nothing.
    if (!ip)
        return;
    GetDynamicsDesc()->EndEditParams(iparam, this, flags | 1, next);
    ip = nullptr;
    rollupWindow = nullptr;
}

// ================================================================ drawing, hit testing, boxes
int Dynamics::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
    if (!pblock || !vpt || !vpt->IsAlive())
        return 0;
    // The returned render limits are put back after drawing; otherwise the helper's settings would
    // carry over to whatever is drawn next.
    const int saved = PrepareHelperDisplay(t, inode, vpt, FALSE);
    const float size = pblock->GetFloat(dyn_size, t);
    std::vector<Point3> figure = DynamicsIconFigure();
    std::vector<Point3> head = DynamicsIconHead();
    std::vector<Point3> ring = DynamicsIconRing();
    DrawScaledPolyline(vpt, figure.data(), static_cast<int>(figure.size()), size, TRUE);
    DrawScaledPolyline(vpt, head.data(), static_cast<int>(head.size()), size, TRUE);
    DrawScaledPolyline(vpt, ring.data(), static_cast<int>(ring.size()), size, TRUE);
    vpt->getGW()->setRndLimits(static_cast<DWORD>(saved));
    return 1;
}

int Dynamics::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    return HitTestHelper(t, inode, type, crossing, flags, p, vpt, this);
}

void Dynamics::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    GetHelperWorldBoundBox(t, inode, vpt, box, this);
}

// Takes half the size in x and y and a tenth of that in z, which gives the flat icon some
// thickness: size 20 yields the corners (10, 10, 1) and (-10, -10, -1). Without a block the
// caller's box stays as it was.
void Dynamics::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box)
{
    if (!pblock)
        return;
    const float h = pblock->GetFloat(dyn_size, t) * 0.5f;
    box.Init();
    box += Point3(h, h, 0.1f * h);
    box += Point3(-h, -h, -0.1f * h);
}
