// The core interface: the one object through which plug-ins reach the scene and the host application.
//
// GetCOREInterface() answers it (also as Interface7, Interface13 and IObjParam: one object). It owns the scene
// (root node, nodes by handle and name, selection, layers, named selection sets, the track-view root), time and
// animation settings, redraw requests, prompts, command and pick modes, notifications and the host's folders. It is
// deterministic and single-threaded; ResetScene() brings it back to a new empty scene (tests call it first).
//
// Undo: node creation, deletion, linking and selection changes put restore records while theHold is holding; the
// core's Undo/Redo run the kernel's undo stack and broadcast NOTIFY_SCENE_UNDO / NOTIFY_SCENE_REDO.
#pragma once

#include <orvane/color.h>
#include <orvane/layer.h>
#include <orvane/math.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/trackview.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ViewExp;
class CommandMode;
class PickModeCallback;
class PickNodeCallback;
class QWidget;
class ClassDesc;
class ReferenceTarget;
class BaseObject;
struct SnapInfo;

// ---------------------------------------------------------------- redraw
inline constexpr DWORD REDRAW_BEGIN = 1 << 0;
inline constexpr DWORD REDRAW_INTERACTIVE = 1 << 1;
inline constexpr DWORD REDRAW_END = 1 << 2;
inline constexpr DWORD REDRAW_NORMAL = 1 << 3;

// ---------------------------------------------------------------- reference coordinate systems
inline constexpr int COORDS_HYBRID = 0;  // view
inline constexpr int COORDS_SCREEN = 1;
inline constexpr int COORDS_WORLD = 2;
inline constexpr int COORDS_PARENT = 3;
inline constexpr int COORDS_LOCAL = 4;
inline constexpr int COORDS_OBJECT = 5;
inline constexpr int COORDS_GIMBAL = 6;
inline constexpr int COORDS_WORKINGPIVOT = 7;

// ---------------------------------------------------------------- pivot modes
inline constexpr int PIV_NONE = 0;
inline constexpr int PIV_PIVOT_ONLY = 1;
inline constexpr int PIV_OBJECT_ONLY = 2;
inline constexpr int PIV_HIERARCHY_ONLY = 3;

// ---------------------------------------------------------------- command panel
inline constexpr int TASK_MODE_CREATE = 1;
inline constexpr int TASK_MODE_MODIFY = 2;
inline constexpr int TASK_MODE_HIERARCHY = 3;
inline constexpr int TASK_MODE_MOTION = 4;
inline constexpr int TASK_MODE_DISPLAY = 5;
inline constexpr int TASK_MODE_UTILITY = 6;

// SuspendEditing / ResumeEditing panel masks.
inline constexpr DWORD TASK_MODE_MASK_CREATE = 1 << 0;
inline constexpr DWORD TASK_MODE_MASK_MODIFY = 1 << 1;
inline constexpr DWORD TASK_MODE_MASK_HIERARCHY = 1 << 2;
inline constexpr DWORD TASK_MODE_MASK_MOTION = 1 << 3;
inline constexpr DWORD TASK_MODE_MASK_DISPLAY = 1 << 4;
inline constexpr DWORD TASK_MODE_MASK_UTILITY = 1 << 5;

// Rollup category of AddRollupPage (lower numbers first).
inline constexpr int ROLLUP_CAT_SYSTEM = 2000;
inline constexpr int ROLLUP_CAT_STANDARD = 4000;
inline constexpr int ROLLUP_CAT_CUSTATTRIB = 6000;

// ---------------------------------------------------------------- folders (GetDir)
inline constexpr int APP_FONT_DIR = 0;
inline constexpr int APP_SCENE_DIR = 1;
inline constexpr int APP_IMPORT_DIR = 2;
inline constexpr int APP_EXPORT_DIR = 3;
inline constexpr int APP_HELP_DIR = 4;
inline constexpr int APP_EXPANSION_DIR = 5;
inline constexpr int APP_PLUGCFG_DIR = 6;
inline constexpr int APP_STARTUP_DIR = 7;
inline constexpr int APP_AUTOBACK_DIR = 10;
inline constexpr int APP_MATLIB_DIR = 11;
inline constexpr int APP_SCRIPTS_DIR = 12;
inline constexpr int APP_STARTUPSCRIPTS_DIR = 13;
inline constexpr int APP_UI_DIR = 16;
inline constexpr int APP_RENDER_OUTPUT_DIR = 18;
inline constexpr int APP_ANIMATION_DIR = 19;
inline constexpr int APP_SYS_ROOT_DIR = 20;    // the application's own folder (holds Plugins\...)
inline constexpr int APP_USER_SCRIPTS_DIR = 23;
inline constexpr int APP_TEMP_DIR = 29;
inline constexpr int APP_USER_SETTINGS_DIR = 31;  // the folder of the host's ini file
inline constexpr int APP_NUM_DIRS = 32;

// ---------------------------------------------------------------- GetSystemSetting
inline constexpr int SYSSET_ENABLE_EDGEDISPLAY = 1;
inline constexpr int SYSSET_CLEAR_UNDO = 2;  // asking clears the undo buffer (answers 0)
inline constexpr int SYSSET_UNDO_ENABLED = 3;

// ---------------------------------------------------------------- UI colours (GetUIColor)
inline constexpr int COLOR_SELECTION = 0;
inline constexpr int COLOR_SUBSELECTION = 1;
inline constexpr int COLOR_FREEZE = 2;
inline constexpr int COLOR_GRID = 3;
inline constexpr int COLOR_GIZMOS = 24;
inline constexpr int COLOR_SEL_GIZMOS = 25;
inline constexpr int COLOR_TOTAL = 128;

// ---------------------------------------------------------------- callbacks
// Told each time the current time changes.
class TimeChangeCallback {
public:
    virtual ~TimeChangeCallback() = default;
    virtual void TimeChanged(TimeValue t) = 0;
};

// ---------------------------------------------------------------- the macro recorder
class MacroRecorder {
public:
    BOOL Enabled() const { return enabled ? TRUE : FALSE; }
    void Enable() { enabled = true; }
    void Disable() { enabled = false; }

private:
    bool enabled = true;
};

// ---------------------------------------------------------------- colours and gamma
class IColorManager {
public:
    virtual ~IColorManager() = default;
    // The colour with that id as (r, g, b) in 0..1; (-1, -1, -1) for an id the manager does not know.
    virtual Point3 GetColorAsPoint3(int id, int mode = 0) const = 0;
    // The same colour packed as R | G << 8 | B << 16 (0 for an unknown id).
    virtual COLORREF GetColor(int id, int mode = 0) const = 0;
    // Sets a colour (tests, scripts); broadcasts NOTIFY_COLOR_CHANGE.
    virtual void SetColor(int id, const Point3& rgb) = 0;
};

class IGammaMgr {
public:
    virtual ~IGammaMgr() = default;
    virtual bool IsEnabled() const = 0;
    virtual void Enable(bool onOff) = 0;
    virtual float GetDisplayGamma() const = 0;
    virtual void SetDisplayGamma(float gamma) = 0;
};

// Fills gamtab with the gamma curve for exponent 1 / gamma: 256 entries for a one-byte table (values 0..255),
// else 8192 entries of 16-bit values indexed by the top 13 bits of a 16-bit channel. A gamma <= 0 counts as 1.
void BuildGammaTab(USHORT gamtab[], float gamma, int onebyte = 0);

// ---------------------------------------------------------------- named selection sets
class INamedSelectionSetManager {
public:
    static INamedSelectionSetManager* GetInstance();
    virtual ~INamedSelectionSetManager() = default;
    virtual int GetNumNamedSelSets() const = 0;
    virtual const MCHAR* GetNamedSelSetName(int setNum) const = 0;
    // Index of the set with that name, or -1.
    virtual int FindNamedSelSet(const MSTR& name) const = 0;
    // Adds a set (or replaces the nodes of a set of that name). FALSE for an empty name.
    virtual BOOL AddNewNamedSelSet(const INodeTab& nodes, const MSTR& name) = 0;
    virtual BOOL RemoveNamedSelSet(const MSTR& name) = 0;
    virtual int GetNamedSelSetItemCount(int setNum) const = 0;
    virtual INode* GetNamedSelSetItem(int setNum, int i) const = 0;
    virtual BOOL GetNamedSelSetList(INodeTab& nodes, int setNum) const = 0;
};

// ---------------------------------------------------------------- rollups
// Where command-panel rollups go. The host's own rollup panel (built with the UI) installs one with
// Interface::SetRollupHost; the default keeps a list of the pages it was given.
class RollupHost {
public:
    virtual ~RollupHost() = default;
    virtual void AddRollupPage(QWidget& page, const MCHAR* title, DWORD flags, int category) = 0;
    virtual void DeleteRollupPage(QWidget& page) = 0;
};

// ---------------------------------------------------------------- Interface
class Interface {
public:
    struct State;

    virtual ~Interface();

    // ---- time
    virtual TimeValue GetTime();
    // Sets the current time, calls the time-change callbacks and broadcasts NOTIFY_TIME_CHANGED (only when the
    // time changes); redraws the views when redraw is set.
    virtual void SetTime(TimeValue t, BOOL redraw = TRUE);
    virtual Interval GetAnimRange();
    // An empty or reversed range is refused (no change).
    virtual void SetAnimRange(Interval range);
    virtual int GetFrameRate();
    // Frames per second (1..4800, dividing 4800 ticks per second evenly); others are refused.
    virtual BOOL SetFrameRate(int fps);
    virtual int GetTicksPerFrame();
    virtual void RegisterTimeChangeCallback(TimeChangeCallback* tc);
    virtual void UnRegisterTimeChangeCallback(TimeChangeCallback* tc);

    // ---- animate mode (the host's animate switch; see control.h)
    virtual BOOL IsAnimating() { return Animating(); }
    virtual BOOL Animating();
    virtual void AnimateOn();
    virtual void AnimateOff();
    virtual void SuspendAnimate();
    virtual void ResumeAnimate();
    // The animate button: turns the mode on or off and broadcasts NOTIFY_ANIMATE_ON / NOTIFY_ANIMATE_OFF.
    virtual void SetAnimateButtonState(BOOL onOff);
    virtual BOOL GetAnimateButtonState();

    // ---- nodes
    virtual INode* GetRootNode();
    // A new node for obj (which may be null) under the root: default transform controller, name from the
    // object's class made unique, current layer. Undoable; broadcasts NOTIFY_NODE_CREATED and
    // NOTIFY_SCENE_ADDED_NODE.
    virtual INode* CreateObjectNode(Object* obj);
    // A copy of node (not of its children) made as CreateObjectNode makes a node, in one undo record: its object
    // (modifiers included) and its controllers cloned through one remap directory (RemapDir), so that the classes'
    // clone rules apply and a reference to the node itself comes to the copy; the same parent, layer, object offset,
    // wire colour, display and bone settings, locks, user properties and custom attributes; its name made unique.
    // Null for null, the root, a node not in the scene, or when its object or a controller cannot be cloned.
    virtual INode* CloneNode(INode* node);
    // Deletes a node from the scene: its children move to its parent keeping their world transforms. Undoable.
    // Broadcasts NOTIFY_SCENE_PRE_DELETED_NODE before and NOTIFY_SCENE_POST_DELETED_NODE after. The root and
    // nodes not in the scene are left alone (0). Answers 1 when deleted.
    virtual int DeleteNode(INode* node, BOOL redraw = TRUE, BOOL overrideSlaves = FALSE);
    // Deletes every node of the table (in order, except that a node whose descendants are all in the table goes with
    // its subtree at its place, children first; repeated and invalid entries are passed over). Answers the number
    // deleted.
    virtual int DeleteNodes(INodeTab& nodes, bool keepChildTM = true, bool redraw = true, bool overrideSlaveTM = false);
    virtual INode* GetINodeByHandle(ULONG handle);
    // The first node in the tree (pre-order) with that exact name, or null.
    virtual INode* GetINodeByName(const MCHAR* name);
    // Makes name unique among the scene's node names: unchanged when no node has it, otherwise its trailing digits
    // are replaced by the smallest three-digit (or longer) number that gives a free name.
    virtual void MakeNameUnique(MSTR& name);
    // Every node of the scene in pre-order (root first when includeRoot).
    virtual void GetAllNodes(INodeTab& nodes, bool includeRoot = false);
    virtual ReferenceTarget* GetScenePointer();
    virtual Animatable* CreateInstance(SClass_ID superID, Class_ID classID);

    // ---- selection
    virtual int GetSelNodeCount();
    virtual INode* GetSelNode(int i);
    virtual void GetSelNodeTab(INodeTab& selectedNodes);
    // Selects node (clearing the others first when clearSel). Broadcasts NOTIFY_SELECTIONSET_CHANGED when the
    // selection changed. No redraw.
    virtual void SelectNode(INode* node, int clearSel = 1);
    virtual void DeSelectNode(INode* node);
    virtual void SelectNodeTab(INodeTab& nodes, BOOL sel, BOOL redraw = TRUE);
    virtual void ClearNodeSelection(BOOL redraw = TRUE);

    // ---- redraw
    // Asks for a redraw of the views at t. Nothing while scene redraw is disabled. Each flag bit is counted.
    virtual void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL, ReferenceTarget* change = nullptr);
    virtual void ForceCompleteRedraw(BOOL doDisabled = TRUE);
    // Nest; RedrawViews does nothing while disabled.
    virtual void DisableSceneRedraw();
    virtual void EnableSceneRedraw();
    virtual int IsSceneRedrawDisabled();
    // The counts of redraws done per flag (REDRAW_BEGIN, ...), of complete redraws (flag 0), and the total.
    int RedrawCount(DWORD flag) const;
    int TotalRedrawCount() const;
    void ResetRedrawCounts();
    // Called for every redraw done (the viewports, the GUI); null removes it.
    void SetRedrawHook(std::function<void(TimeValue t, DWORD flags)> hook);

    // ---- prompts
    virtual void PushPrompt(const MCHAR* s);
    virtual void PopPrompt();
    // Replaces the top prompt (pushes one when there is none).
    virtual void ReplacePrompt(const MCHAR* s);
    virtual void DisplayTempPrompt(const MCHAR* s, int msec = 1000);
    virtual void RemoveTempPrompt();
    // The prompt shown: the temporary one, else the top of the stack, else empty.
    MSTR GetPrompt() const;
    int NumPrompts() const;
    // Every prompt ever pushed or replaced since the last reset, in order.
    const std::vector<MSTR>& PromptHistory() const;

    // ---- modes
    virtual int GetRefCoordSys();
    virtual void SetRefCoordSys(int coordSys);
    virtual int GetPivotMode();
    virtual void SetPivotMode(int pivMode);
    virtual int GetSubObjectLevel();
    virtual void SetSubObjectLevel(int level, BOOL force = FALSE);
    virtual int GetCommandPanelTaskMode();
    virtual void SetCommandPanelTaskMode(int mode);
    // The object open in the modify panel (set by whoever opens it).
    virtual BaseObject* GetCurEditObject();
    virtual void SetCurEditObject(BaseObject* obj);
    virtual void SuspendEditing(DWORD whichPanels = (1 << TASK_MODE_MODIFY), BOOL alwaysSuspend = FALSE);
    virtual void ResumeEditing(DWORD whichPanels = (1 << TASK_MODE_MODIFY), BOOL alwaysSuspend = FALSE);
    virtual BOOL IsEditingSuspended(DWORD whichPanels);

    // Command modes: a stack whose top is the mode in force. Set replaces the top, Push adds one, Pop goes back.
    // The mode leaving gets ExitMode, the one coming EnterMode.
    virtual void SetCommandMode(CommandMode* m);
    virtual void PushCommandMode(CommandMode* m);
    virtual void PopCommandMode();
    virtual CommandMode* GetCommandMode();
    virtual int GetCommandStackSize();
    virtual CommandMode* GetCommandStackEntry(int entry);
    // Removes the mode wherever it is in the stack (it gets ExitMode when it was in force).
    virtual void DeleteMode(CommandMode* m);
    // Pick mode: one at a time; the previous one gets ExitMode, the new one EnterMode(ip).
    virtual void SetPickMode(PickModeCallback* p);
    virtual void ClearPickMode();
    virtual PickModeCallback* GetCurPickMode();
    // Hit-tests the nodes of the viewport hWnd (or the active one) at pt and answers the closest accepted node.
    virtual INode* PickNode(HWND hWnd, IPoint2 pt, PickNodeCallback* filt = nullptr);
    // The sub-object hit test of the object being edited (the hook set by the object side); 0 without one.
    virtual int SubObHitTest(TimeValue t, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt);
    using SubObHitTester = std::function<int(TimeValue t, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)>;
    void SetSubObHitTester(SubObHitTester tester);

    // ---- viewports
    virtual ViewExp& GetActiveViewExp();
    // The viewport of a window handle (the active one when hWnd is null or unknown).
    virtual ViewExp& GetViewExp(HWND hWnd);
    // Makes vpt the active viewport (null: back to the core's own).
    void SetActiveViewExp(ViewExp* vpt);

    // ---- host application
    virtual HWND GetOrvaneHWnd();
    virtual QWidget* GetMainWindow();
    void SetMainWindow(QWidget* w);
    virtual float GetUIScaleFactor(int monitorIndex = -1);
    void SetUIScaleFactor(float f);
    virtual void RegisterDlgWnd(HWND hDlg);
    virtual int UnRegisterDlgWnd(HWND hDlg);
    int NumRegisteredDlgWnds() const;
    virtual const MCHAR* GetDir(int which);
    // Sets one folder (an empty text restores the default). Setting APP_USER_SETTINGS_DIR moves the ini file.
    void SetDir(int which, const MSTR& dir);
    // Puts every folder under home: home/<name of the folder>; the ini folder too.
    void SetHomeDir(const MSTR& home);
    // The full path of the host's ini file.
    virtual const MCHAR* GetOrvaneIniFile();
    virtual int GetSystemSetting(int id);
    virtual BOOL GetQuietMode();
    virtual void SetQuietMode(BOOL onOff);
    virtual MacroRecorder* GetMacroRecorder();
    // The host's key-reference switch: an absolute rotation set takes the previous key as its reference.
    virtual BOOL GetKeyStepsUseTrajectory() { return GetKeyReferenceSwitch(); }
    virtual BOOL GetKeyReferenceSwitch();
    void SetKeyReferenceSwitch(BOOL onOff);
    virtual ITrackBar* GetTrackBar();
    virtual ITrackViewNode* GetTrackViewRootNode();
    // The track-view pick dialog (answered by OrvaneSDK::SetTrackViewPickChooser / QueueTrackViewPick). TRUE when a
    // track the filter accepts was picked (res filled), FALSE for cancel.
    virtual BOOL TrackViewPickDlg(HWND hParent, TrackViewPick* res, TrackViewFilter* filter = nullptr,
                                  DWORD flags = 0);
    virtual ILayerManager* GetLayerManager();
    virtual IColorManager* GetColorManager();
    virtual IGammaMgr* GetGammaManager();

    // ---- progress
    using ProgressFn = DWORD (*)(void* arg);
    virtual BOOL ProgressStart(const MCHAR* title, BOOL dispBar = TRUE, ProgressFn fn = nullptr, void* arg = nullptr);
    virtual void ProgressUpdate(int pct, BOOL showPct = TRUE, const MCHAR* title = nullptr);
    virtual void ProgressEnd();
    virtual BOOL GetCancel();
    virtual void SetCancel(BOOL sw);
    bool ProgressActive() const;
    int ProgressPercent() const;
    MSTR ProgressTitle() const;

    // ---- undo
    // Undoes / redoes one entry of the kernel's stack, redraws and broadcasts NOTIFY_SCENE_UNDO / _REDO. FALSE
    // when there was nothing to undo / redo.
    virtual BOOL Undo();
    virtual BOOL Redo();

    // ---- scene files and reset
    // Saves the scene; broadcasts NOTIFY_FILE_PRE_SAVE, then NOTIFY_FILE_POST_SAVE (or NOTIFY_FILE_SAVE_FAILED).
    virtual BOOL SaveScene(const MSTR& path, MSTR* error = nullptr);
    // Opens a scene, replacing the open one; broadcasts NOTIFY_FILE_PRE_OPEN, then NOTIFY_FILE_POST_OPEN (or
    // NOTIFY_FILE_OPEN_FAILED, and the open scene is left as it was). Clears the undo buffer on success.
    virtual BOOL LoadScene(const MSTR& path, MSTR* error = nullptr);
    // The same through bytes (tests).
    BOOL SaveSceneToBytes(std::vector<std::uint8_t>& bytes, MSTR* error = nullptr);
    BOOL LoadSceneFromBytes(const std::vector<std::uint8_t>& bytes, MSTR* error = nullptr);
    // A new empty scene with default settings: NOTIFY_SYSTEM_PRE_RESET, every node deleted, settings, selection,
    // layers, sets, global tracks, prompts, modes, counters and the undo buffer cleared, NOTIFY_SYSTEM_POST_RESET.
    // Notification registrations and time-change callbacks are kept.
    virtual void ResetScene();
    // Imports a file into the scene through the importer the host program installed (SetImporter), without one
    // through the host's motion-file importer (orvane/importer.h); FALSE for a null name or when the import fails.
    virtual int ImportFromFile(const MCHAR* name, BOOL suppressPrompts = FALSE, Class_ID* importerID = nullptr);
    using Importer = std::function<bool(const MCHAR* name, BOOL suppressPrompts, Class_ID* importerID)>;
    void SetImporter(Importer importer);
    // The file the scene was last saved to or loaded from (empty for a new scene).
    virtual const MCHAR* GetCurFilePath();

    // ---- rollups (command panel)
    virtual void AddRollupPage(QWidget& page, const MCHAR* title = nullptr, DWORD flags = 0,
                               int category = ROLLUP_CAT_STANDARD);
    virtual void DeleteRollupPage(QWidget& page);
    void SetRollupHost(RollupHost* host);
    // The pages added and not deleted (kept by the default rollup host).
    int NumRollupPages() const;
    QWidget* GetRollupPage(int i) const;

    // ---- notifications (the same as the free functions of notify.h)
    int RegisterNotification(NOTIFYPROC proc, void* param, int code) { return ::RegisterNotification(proc, param, code); }
    int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
        return ::UnRegisterNotification(proc, param, code);
    }
    void BroadcastNotification(int code, void* callParam = nullptr) { ::BroadcastNotification(code, callParam); }

    // ---- interfaces
    virtual BaseInterface* GetInterface(Interface_ID id);

    State& state() { return *d; }

protected:
    Interface();

private:
    State* d;
};

class Interface7 : public Interface {};
class Interface13 : public Interface7 {};
// What objects are given in BeginEditParams: the core interface, with the command-panel services.
class IObjParam : public Interface13 {};

Interface* GetCOREInterface();
Interface7* GetCOREInterface7();
Interface13* GetCOREInterface13();
IObjParam* GetCOREObjParam();

// Ticks per frame at the scene's frame rate (160 at 30 frames per second).
int GetTicksPerFrame();
int GetFrameRate();
// A colour of the host's interface (R | G << 8 | B << 16); black for an index out of range.
COLORREF GetUIColor(int which);
void SetUIColor(int which, COLORREF color);
IColorManager* ColorMan();

namespace OrvaneSDK {
namespace Script {
class Engine;
}
float GetUIScaleFactor(int monitorIndex = -1);
// Draws every shown node (not hidden, not on a hidden layer) into the viewport at t: the transform controller's
// Display, then the evaluated object's, with DISP_SELECTED / DISP_FROZEN as the node is.
void DisplayScene(ViewExp& vpt, TimeValue t);
// Hit-tests the shown, unfrozen nodes (HIT_SELONLY / HIT_UNSELONLY / HIT_ABORTONHIT honoured) and logs each hit
// node with LogNodeHit.
void HitTestScene(ViewExp& vpt, TimeValue t, int type, int crossing, int flags, const IPoint2* p);
// Offers every shown node's snap points.
void SnapScene(ViewExp& vpt, TimeValue t, SnapInfo& snap, const IPoint2& m);
// Makes the viewport pick and snap against the scene (the core's own viewport has these from the start).
void InstallSceneHooks(ViewExp& vpt);
// Makes the script engine use the scene's time, animation range, animate mode, undo and ini file.
void InstallSceneScriptHost(Script::Engine& engine);
// Resets the scene of the core interface (GetCOREInterface()->ResetScene()).
void ResetScene();
}  // namespace OrvaneSDK

// The host's macro recorder (the core interface's).
extern MacroRecorder* macroRecorder;
