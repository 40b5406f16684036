/*
 * Keeps the process-wide record of the active panel, pose kit and running action, and publishes it
 * to scripts through one static interface. Script calls arrive by function id in _dispatch_fn and
 * go to the same free functions that C++ callers use, which read and write the single ActiveState.
 * Its slots hold monitors instead of owning references, so a getter can answer null after an
 * earlier successful set. The rest serves object creation: a shared mouse procedure places the new
 * object and colours its node through the hue functions.
 */
#include "veltrikinterface.h"

#include "aboutdlg.h"
#include "maths.h"
#include "nodehelpers.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/viewport.h>

#include <QApplication>

#include <cstdlib>

namespace Veltrik {
// Weak definitions give way at link time to an ordinary definition of the same function, without a
// duplicate symbol error.
__attribute__((weak)) ReferenceTarget* SceneUIPanelHolder() { return nullptr; }
__attribute__((weak)) ReferenceTarget* ScenePoseKitHolder() { return nullptr; }
}  // namespace Veltrik

namespace {

// ---------------------------------------------------------------- watched slots
// The monitors of the active objects ask nothing of their owner: the host clears a monitor's link when its target
// is deleted and puts it back when that is undone.
class QuietMonitor : public IRefTargMonitor {
public:
    RefResult ProcessRefTargMonitorMsg(const Interval&, RefTargetHandle, PartID&, RefMessage, bool, bool) override {
        return REF_SUCCEED;
    }
    int ProcessEnumDependents(DependentEnumProc*) override { return 0; }
};

// One watched target. The monitor lives as long as the process: the library is never unloaded once it has loaded,
// and monitors must not be torn down after the host's own state at exit.
class WatchedSlot {
public:
    ReferenceTarget* Get() const { return monitor ? monitor->GetRef() : nullptr; }
    // The monitor is made for the first target that is not null and then reused. Clearing a slot
    // that was never set does nothing; clearing a used one points its monitor at null.
    void Set(ReferenceTarget* target) {
        // The active objects are not part of the undoable scene state.
        OrvaneSDK::HoldSuspend suspend;
        if (!monitor) {
            if (!target)
                return;
            // One sink serves all slots, since it keeps no state and answers every message alike.
            static QuietMonitor* sink = new QuietMonitor;
            monitor = new RefTargMonitorRefMaker(*sink, target, false);
        } else if (monitor->GetRef() != target) {
            monitor->SetRef(target);
        }
    }

private:
    RefTargMonitorRefMaker* monitor = nullptr;
};

// Node and object are watched separately, so either can read as null while the other is still
// there.
struct ActiveState {
    WatchedSlot panelNode, panelObject, poseKitNode, poseKitObject, action;
    BOOL transforming = FALSE;
};

ActiveState& State()
{
    // Allocated on first use and never freed, so no destructor touches the monitors at exit.
    static ActiveState* state = new ActiveState;
    return *state;
}

// The superclass id is tested first because static_cast checks nothing itself; null and targets of
// other kinds give null.
INode* AsNode(ReferenceTarget* t)
{
    return t && t->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode*>(t) : nullptr;
}

// The slot holds an object only while it is one (a node or a base object).
Object* AsObject(ReferenceTarget* t) { return dynamic_cast<Object*>(t); }

// Registers the interface when the library loads.
[[maybe_unused]] VeltrikInterface& theInterface = VeltrikInterface::Get();

}  // namespace

// ================================================================ VeltrikInterface

VeltrikInterface::VeltrikInterface()
    : FPStaticInterface(FPInterfaceBuilder(VELTRIK_INTERFACE_ID, L"Veltrik", 0, nullptr, FP_CORE)
                            .Property(L"activeUIPanel", kGetActiveUIPanel, kSetActiveUIPanel, TYPE_INODE)
                            .Property(L"activePoseKit", kGetActivePoseKit, kSetActivePoseKit, TYPE_INODE)
                            .Property(L"uiPanelTransforming", kGetUIPanelTransforming, kSetUIPanelTransforming,
                                      TYPE_BOOL)
                            .Property(L"currentUIAction", kGetCurrentUIAction, kSetCurrentUIAction, TYPE_REFTARG)
                            .Function(kGetUIPanelHolder, L"GetUIPanelHolder", TYPE_REFTARG)
                            .Function(kGetPoseKitHolder, L"GetPoseKitHolder", TYPE_REFTARG)
                            .Function(kAbout, L"About", TYPE_VOID)
                            .Enumeration(0, {{L"BezierCorner", kBezierCorner},
                                             {L"Bezier", kBezier},
                                             {L"Corner", kCorner},
                                             {L"Smooth", kSmooth},
                                             {L"FixedSmooth", kFixedSmooth}}))
{
}

VeltrikInterface& VeltrikInterface::Get()
{
    static VeltrikInterface instance;
    return instance;
}

// The getters load the result, while the setters read argument 0 and leave the result alone. The
// ids are those of the FunctionId enumeration, which the constructor ties to the script names.
FPStatus VeltrikInterface::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kGetActiveUIPanel:
        result.Load(TYPE_INODE, static_cast<Animatable*>(GetActiveUIPanelNode()));
        return FPS_OK;
    case kSetActiveUIPanel:
        SetActiveUIPanel(p->GetNode(0));
        return FPS_OK;
    case kGetActivePoseKit:
        result.Load(TYPE_INODE, static_cast<Animatable*>(GetActivePoseKitNode()));
        return FPS_OK;
    case kSetActivePoseKit:
        SetActivePoseKit(p->GetNode(0));
        return FPS_OK;
    case kGetUIPanelTransforming:
        // The flag is stored as it was given, so the comparison reduces it to 0 or 1: a stored 5
        // is reported as 1.
        result.Load(TYPE_BOOL, GetUIPanelTransforming() != FALSE);
        return FPS_OK;
    case kSetUIPanelTransforming:
        SetUIPanelTransforming(p->GetInt(0));
        return FPS_OK;
    case kGetCurrentUIAction:
        result.Load(TYPE_REFTARG, static_cast<Animatable*>(GetCurrentUIAction()));
        return FPS_OK;
    case kSetCurrentUIAction:
        // Scripts may name the running action too (a script that runs on behalf of one).
        SetCurrentUIAction(p->GetRefTarg(0));
        return FPS_OK;
    case kGetUIPanelHolder:
        result.Load(TYPE_REFTARG, static_cast<Animatable*>(Veltrik::SceneUIPanelHolder()));
        return FPS_OK;
    case kGetPoseKitHolder:
        result.Load(TYPE_REFTARG, static_cast<Animatable*>(Veltrik::ScenePoseKitHolder()));
        return FPS_OK;
    case kAbout:
        ShowAboutDialog();
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

// ================================================================ active objects

INode* GetActiveUIPanelNode() { return AsNode(State().panelNode.Get()); }

Object* GetActiveUIPanel() { return AsObject(State().panelObject.Get()); }

void SetActiveUIPanel(INode* node)
{
    ActiveState& s = State();
    s.panelNode.Set(node);
    Object* panel = node ? GetNodeBaseObject(node) : nullptr;
    // Both slots are filled before the notification, so a dependent that asks for the active panel
    // while handling the message gets the new one.
    s.panelObject.Set(panel);
    if (panel)
        panel->NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED, NOTIFY_ALL, TRUE);
}

INode* SetActiveUIPanelObject(ReferenceTarget* object)
{
    INode* node = FindFirstNodeOfObject(object);
    ActiveState& s = State();
    s.panelNode.Set(node);
    // The object is stored as passed in, not looked up as the node's base object as
    // SetActiveUIPanel does.
    s.panelObject.Set(node ? object : nullptr);
    return node;
}

INode* GetActivePoseKitNode() { return AsNode(State().poseKitNode.Get()); }

Object* GetActivePoseKit() { return AsObject(State().poseKitObject.Get()); }

// Unlike SetActiveUIPanel, this sends no notification to the dependents of the object.
void SetActivePoseKit(INode* node)
{
    ActiveState& s = State();
    s.poseKitNode.Set(node);
    s.poseKitObject.Set(node ? GetNodeBaseObject(node) : nullptr);
}

INode* SetActivePoseKitObject(ReferenceTarget* object)
{
    INode* node = FindFirstNodeOfObject(object);
    ActiveState& s = State();
    s.poseKitNode.Set(node);
    s.poseKitObject.Set(node ? object : nullptr);
    return node;
}

BOOL GetUIPanelTransforming() { return State().transforming; }

BOOL IsUIPanelTransforming() { return State().transforming; }

void SetUIPanelTransforming(BOOL transforming) { State().transforming = transforming; }

ReferenceTarget* GetCurrentUIAction() { return State().action.Get(); }

void SetCurrentUIAction(ReferenceTarget* action) { State().action.Set(action); }

void ShowAboutDialog()
{
    // The cast also fails for a plain QCoreApplication, which cannot carry widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;  // no widgets without an application
    Interface* ip = GetCOREInterface();
    QtAboutDlg dlg(ip ? ip->GetMainWindow() : nullptr);
    if (OrvaneSDK::GetHostUI().GuiMode()) {
        dlg.exec();
    } else {
        // Nothing may wait for a user here: the dialog is built and closed as if OK was pressed at once.
        dlg.accept();
    }
}

// ================================================================ colours

namespace Veltrik {

// Splits the circle into six sectors of 60 degrees; in each, one channel is full, one is zero and
// one runs along f or its complement q. Hue 90 gives sector 1 with f = 0.5 and q = 0.5, so red is
// 0.5, green 1 and blue 0.
DWORD HueToWireColor(float hue)
{
    // Written as a negated range test so that NaN, which fails every comparison, also becomes 0
    // before the conversion to int.
    if (!(hue >= 0.0f && hue < 360.0f))
        hue = 0.0f;
    const int sector = static_cast<int>(hue / 60.0f);
    const float f = hue / 60.0f - static_cast<float>(sector);
    const float q = 1.0f - f;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    switch (sector) {
    case 0: r = 1.0f; g = f; b = 0.0f; break;
    case 1: r = q; g = 1.0f; b = 0.0f; break;
    case 2: r = 0.0f; g = 1.0f; b = f; break;
    case 3: r = 0.0f; g = q; b = 1.0f; break;
    case 4: r = f; g = 0.0f; b = 1.0f; break;
    // After the range test only sector 5, from 300 up to 360, arrives here.
    default: r = 1.0f; g = 0.0f; b = q; break;
    }
    auto byte = [](float c) { return static_cast<DWORD>(ColorChannelToByte(c)); };
    return byte(r) | byte(g) << 8 | byte(b) << 16;
}

// For example, 1 of 4 gives 90 degrees. A randMax of 0 or less gives 0, which avoids a division by
// zero.
float HueFromRandom(int r, int randMax)
{
    if (randMax <= 0)
        return 0.0f;
    const float h = static_cast<float>(static_cast<double>(r) / static_cast<double>(randMax) * 360.0);
    // Tested after the narrowing to float, because a quotient just below 360 can round up:
    // 2147483646 of 2147483647 becomes 360.0f and so hue 0. A negative r gives 0 too.
    return h >= 360.0f || h < 0.0f ? 0.0f : h;
}

}  // namespace Veltrik

// ================================================================ ObjectCreateCallBack

ObjectCreateCallBack::ObjectCreateCallBack() = default;

ObjectCreateCallBack::~ObjectCreateCallBack()
{
    // The monitor reports to this object, so it must go before the object does.
    if (monitor)
        monitor->DeleteThis();
}

// Works like WatchedSlot::Set, except that the callback itself receives the monitor's messages. A
// new object replaces the one watched before.
void ObjectCreateCallBack::SetObject(ReferenceTarget* object)
{
    OrvaneSDK::HoldSuspend suspend;
    if (!monitor) {
        if (!object)
            return;
        monitor = new RefTargMonitorRefMaker(*this, object, false);
    } else if (monitor->GetRef() != object) {
        monitor->SetRef(object);
    }
}

ReferenceTarget* ObjectCreateCallBack::GetObject() { return monitor ? monitor->GetRef() : nullptr; }

// The point number selects the stage: at 0 the node is coloured and the object placed, at 1 the
// object follows the mouse until a click ends the creation. Higher points leave the matrix alone.
int ObjectCreateCallBack::proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat)
{
    // Replaces only the translation of the matrix with the snapped point; without a view the
    // matrix stays as it is.
    auto place = [vpt, &m, &mat] {
        if (vpt)
            mat.SetTrans(vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D));
    };
    switch (msg) {
    case MOUSE_POINT:
    case MOUSE_MOVE:
        if (point == 0) {
            if (ReferenceTarget* object = GetObject()) {
                ULONG handle = 0;
                // The part id carries the address of the local handle, for a dependent node to
                // write its own handle there. If none answers, the handle stays 0 and the
                // colouring is skipped, but the object is still placed.
                object->NotifyDependents(FOREVER, reinterpret_cast<PartID>(&handle), REFMSG_GET_NODE_HANDLE,
                                         NOTIFY_ALL, TRUE);
                Interface* ip = GetCOREInterface();
                if (INode* node = handle && ip ? ip->GetINodeByHandle(handle) : nullptr)
                    node->SetWireColor(Veltrik::HueToWireColor(Veltrik::HueFromRandom(std::rand(), RAND_MAX)));
            }
            place();
            return CREATE_CONTINUE;
        }
        if (point == 1) {
            place();
            // A click and a move both place the object, but only the click stops the procedure.
            return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
        }
        return CREATE_CONTINUE;
    case MOUSE_ABORT:
        return CREATE_ABORT;
    default:
        return CREATE_CONTINUE;
    }
}

ObjectCreateCallBack& GetObjectCreateCallBack()
{
    // Lives as long as the process (see WatchedSlot).
    static ObjectCreateCallBack* callback = new ObjectCreateCallBack;
    return *callback;
}
