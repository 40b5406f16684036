// The plug-in's process-wide state and its global script interface "Veltrik": the active UI panel and pose kit,
// whether the panel view is moving or resizing controls, the UI action that is running, the scene's two holders and
// the about dialog. Also the creation procedure shared by the creatable helper objects.
//
// The active objects are watched, not owned: a node or object that is deleted reads as null from then on (and comes
// back when the deletion is undone). None of this is saved with the scene. Host UI thread only.
#pragma once

#include <orvane/fpublish.h>
#include <orvane/modes.h>
#include <orvane/ref.h>

class INode;
class Object;

// ---------------------------------------------------------------- the global script interface
inline constexpr Interface_ID VELTRIK_INTERFACE_ID(0x4BC7724E, 0x227423FA);

// The core interface published to scripts as "Veltrik" (no class, no description).
class VeltrikInterface : public FPStaticInterface {
public:
    enum FunctionId : FunctionID {
        kGetActiveUIPanel = 0,
        kSetActiveUIPanel = 1,
        kGetActivePoseKit = 2,
        kSetActivePoseKit = 3,
        kGetUIPanelTransforming = 4,
        kSetUIPanelTransforming = 5,
        kGetCurrentUIAction = 6,
        kSetCurrentUIAction = 7,
        kGetUIPanelHolder = 8,
        kGetPoseKitHolder = 9,
        kAbout = 10,
    };
    // The enumeration the interface publishes (id 0): key tangent kinds, taken by no function of its own.
    enum TangentKind { kBezierCorner = 0, kBezier = 1, kCorner = 2, kSmooth = 3, kFixedSmooth = 4 };

    VeltrikInterface();
    // The one instance, registered as a core interface when the library loads.
    static VeltrikInterface& Get();

protected:
    // Ids outside 0..10 answer FPS_NO_SUCH_FUNCTION and change nothing; a setter without its argument throws
    // FPParamsOutOfRange.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// ---------------------------------------------------------------- active objects
INode* GetActiveUIPanelNode();
Object* GetActiveUIPanel();
// Makes node the active UI panel (its base object, GetNodeBaseObject, the panel); the panel object then tells its dependents that its
// sub-animatable structure changed. Null clears both and tells nobody.
void SetActiveUIPanel(INode* node);
// The object's first node becomes the active UI panel node and the object the panel (both null when it has no
// node). Tells nobody. Answers the node.
INode* SetActiveUIPanelObject(ReferenceTarget* object);

INode* GetActivePoseKitNode();
Object* GetActivePoseKit();
// Makes node the active pose kit (its base object the kit); null clears both.
void SetActivePoseKit(INode* node);
// As SetActiveUIPanelObject for the pose kit.
INode* SetActivePoseKitObject(ReferenceTarget* object);

// Whether the panel view is moving or resizing controls (the two readers answer the same).
BOOL GetUIPanelTransforming();
BOOL IsUIPanelTransforming();
void SetUIPanelTransforming(BOOL transforming);

// The UI action whose script is running (null when none).
ReferenceTarget* GetCurrentUIAction();
void SetCurrentUIAction(ReferenceTarget* action);

// The about dialog, modal, over the host's main window. Outside GUI mode nothing waits for a user: the dialog is
// built and closed at once.
void ShowAboutDialog();

namespace Veltrik {
// The scene's UI panel holder and pose kit holder, made when missing. Defined by the UI panel and pose kit
// subsystems; until they are built these answer null.
ReferenceTarget* SceneUIPanelHolder();
ReferenceTarget* ScenePoseKitHolder();

// The wire colour of a hue in degrees at full saturation and value (red in the low byte). Hues outside [0, 360)
// are taken as 0.
DWORD HueToWireColor(float hue);
// The hue of a random number r in 0..randMax: r / randMax * 360, and 0 for a result of 360 or more.
float HueFromRandom(int r, int randMax);
}  // namespace Veltrik

// ---------------------------------------------------------------- creation of helper objects
// The creation procedure of the creatable helper objects: the first click places the object and gives its node a
// wire colour of random hue, moves drag it, the second click fixes it; an abort throws it away. Each object stores
// itself in the shared procedure (GetObjectCreateCallBack().SetObject(this)) and answers it from
// GetCreateMouseCallBack. The object is watched, not owned.
class ObjectCreateCallBack : public CreateMouseCallBack, private IRefTargMonitor {
public:
    ObjectCreateCallBack();
    ~ObjectCreateCallBack() override;
    ObjectCreateCallBack(const ObjectCreateCallBack&) = delete;
    ObjectCreateCallBack& operator=(const ObjectCreateCallBack&) = delete;

    void SetObject(ReferenceTarget* object);
    ReferenceTarget* GetObject();

    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;

private:
    RefResult ProcessRefTargMonitorMsg(const Interval&, RefTargetHandle, PartID&, RefMessage, bool, bool) override {
        return REF_SUCCEED;
    }
    int ProcessEnumDependents(DependentEnumProc*) override { return 0; }

    RefTargMonitorRefMaker* monitor = nullptr;
};

ObjectCreateCallBack& GetObjectCreateCallBack();
