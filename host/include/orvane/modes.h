// Command modes, mouse procedures, pick modes and creation procedures, and a driver that runs them from code.
//
// The host hands viewport mouse input to the mode in force: a command mode's mouse procedure, a pick mode
// (HitTest on every click, Pick when it hits; a TRUE answer from Pick or RightClick ends the mode), or an object's
// creation procedure (points numbered from 0; CREATE_STOP ends the creation, CREATE_ABORT throws it away).
// ViewportDriver plays that part for tests and scripts: it clicks at window or world points of a viewport.
#pragma once

#include <orvane/base.h>
#include <orvane/math.h>
#include <orvane/viewport.h>

#include <functional>
#include <vector>

class INode;
class IObjParam;
class BaseObject;
class ReferenceTarget;
class Animatable;

// ---------------------------------------------------------------- mouse messages and flags
inline constexpr int MOUSE_ABORT = 0;
inline constexpr int MOUSE_IDLE = 0;
inline constexpr int MOUSE_POINT = 1;
inline constexpr int MOUSE_MOVE = 2;
inline constexpr int MOUSE_DBLCLICK = 3;
inline constexpr int MOUSE_INIT = 4;
inline constexpr int MOUSE_UNINIT = 5;
inline constexpr int MOUSE_FREEMOVE = 6;
inline constexpr int MOUSE_KEYBOARD = 7;
inline constexpr int MOUSE_PROPCLICK = 8;  // right click
inline constexpr int MOUSE_SNAPCLICK = 9;

inline constexpr int MOUSE_SHIFT = 0x1;
inline constexpr int MOUSE_CTRL = 0x2;
inline constexpr int MOUSE_ALT = 0x4;
inline constexpr int MOUSE_LBUTTON = 0x8;
inline constexpr int MOUSE_MBUTTON = 0x10;
inline constexpr int MOUSE_RBUTTON = 0x20;

// Answers of a creation procedure.
inline constexpr int CREATE_CONTINUE = 1;
inline constexpr int CREATE_STOP = 0;
inline constexpr int CREATE_ABORT = -1;

// ---------------------------------------------------------------- command classes and ids
inline constexpr int VIEWPORT_COMMAND = 1;
inline constexpr int MOVE_COMMAND = 2;
inline constexpr int ROTATE_COMMAND = 3;
inline constexpr int SCALE_COMMAND = 4;
inline constexpr int USCALE_COMMAND = 5;
inline constexpr int SQUASH_COMMAND = 6;
inline constexpr int SELECT_COMMAND = 7;
inline constexpr int HIERARCHY_COMMAND = 8;
inline constexpr int CREATE_COMMAND = 9;
inline constexpr int MODIFY_COMMAND = 10;
inline constexpr int MOTION_COMMAND = 11;
inline constexpr int ANIMATION_COMMAND = 12;
inline constexpr int CAMERA_COMMAND = 13;
inline constexpr int NULL_COMMAND = 14;
inline constexpr int DISPLAY_COMMAND = 15;
inline constexpr int PICK_COMMAND = 17;

inline constexpr int CID_SUBOBJMOVE = 0x100;
inline constexpr int CID_SUBOBJROTATE = 0x101;
inline constexpr int CID_SUBOBJUSCALE = 0x102;
inline constexpr int CID_SUBOBJNUSCALE = 0x103;
inline constexpr int CID_SUBOBJSQUASH = 0x104;
inline constexpr int CID_SUBOBJSELECT = 0x105;

// ---------------------------------------------------------------- mouse procedures
class MouseCallBack {
public:
    virtual ~MouseCallBack() = default;
    // msg: MOUSE_*; point: the number of the point in a multi-point operation; m: window pixels.
    virtual int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) { return TRUE; }
    virtual int override(int mode) { return mode; }
};

class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack() = default;
    // mat: the new object's matrix relative to the construction plane, set by the procedure.
    // Answers CREATE_CONTINUE, CREATE_STOP or CREATE_ABORT.
    virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
    virtual int override(int mode) { return mode; }
    virtual BOOL StartNewCreation() { return TRUE; }
    virtual BOOL TolerateOrthoMode() { return FALSE; }
};

// ---------------------------------------------------------------- command modes
// Told when a command mode comes to the foreground.
class ChangeForegroundCallback {
public:
    virtual ~ChangeForegroundCallback() = default;
    virtual BOOL IsValid() { return valid; }
    virtual void Invalidate() { valid = FALSE; }
    virtual void Validate() { valid = TRUE; }
    virtual void callback() {}

protected:
    BOOL valid = FALSE;
};

// The foreground callback of a mode that edits one object.
class ChangeFGObject : public ChangeForegroundCallback {
public:
    explicit ChangeFGObject(ReferenceTarget* o = nullptr) : obj(o) {}
    void SetObj(ReferenceTarget* o) { obj = o; }
    ReferenceTarget* GetObj() const { return obj; }
    void callback() override { valid = TRUE; }

private:
    ReferenceTarget* obj;
};

class CommandMode {
public:
    virtual ~CommandMode() = default;
    virtual int Class() = 0;
    virtual int SuperClass() { return 0; }
    virtual int ID() = 0;
    // numPoints: how many points the procedure takes.
    virtual MouseCallBack* MouseProc(int* numPoints) = 0;
    virtual ChangeForegroundCallback* ChangeFGProc() = 0;
    virtual BOOL ChangeFG(CommandMode* oldMode) = 0;
    virtual void EnterMode() = 0;
    virtual void ExitMode() = 0;
};

// The standard sub-object modes of an object being edited. They hold the object and the interface; what a mouse
// event does in them (hit-test sub-objects, select, transform) belongs to the scene side, which installs it with
// SetHandler. Without a handler every event is answered with TRUE and only counted.
class ModBoxCMode : public CommandMode {
public:
    using Handler =
        std::function<int(ModBoxCMode& mode, HWND hwnd, int msg, int point, int flags, IPoint2 m)>;

    ModBoxCMode(BaseObject* o, IObjParam* i, int commandClass, int commandId);

    int Class() override { return cmdClass; }
    int ID() override { return cmdId; }
    MouseCallBack* MouseProc(int* numPoints) override;
    ChangeForegroundCallback* ChangeFGProc() override { return &fgProc; }
    BOOL ChangeFG(CommandMode* oldMode) override;
    void EnterMode() override { active = true; }
    void ExitMode() override { active = false; }

    BaseObject* GetObject() const { return obj; }
    IObjParam* GetInterface() const { return ip; }
    bool IsActive() const { return active; }
    int EventCount() const { return events; }

    // The handler every mode of this kind runs (one for all instances; the scene installs it).
    static void SetHandler(Handler h);

private:
    class Proc : public MouseCallBack {
    public:
        explicit Proc(ModBoxCMode& m) : mode(m) {}
        int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;

    private:
        ModBoxCMode& mode;
    };

    BaseObject* obj;
    IObjParam* ip;
    int cmdClass;
    int cmdId;
    bool active = false;
    int events = 0;
    Proc proc{*this};
    ChangeForegroundCallback fgProc;
};

class MoveModBoxCMode : public ModBoxCMode {
public:
    MoveModBoxCMode(BaseObject* o, IObjParam* i) : ModBoxCMode(o, i, MOVE_COMMAND, CID_SUBOBJMOVE) {}
};
class RotateModBoxCMode : public ModBoxCMode {
public:
    RotateModBoxCMode(BaseObject* o, IObjParam* i) : ModBoxCMode(o, i, ROTATE_COMMAND, CID_SUBOBJROTATE) {}
};
class UScaleModBoxCMode : public ModBoxCMode {
public:
    UScaleModBoxCMode(BaseObject* o, IObjParam* i) : ModBoxCMode(o, i, USCALE_COMMAND, CID_SUBOBJUSCALE) {}
};
class NUScaleModBoxCMode : public ModBoxCMode {
public:
    NUScaleModBoxCMode(BaseObject* o, IObjParam* i) : ModBoxCMode(o, i, SCALE_COMMAND, CID_SUBOBJNUSCALE) {}
};
class SquashModBoxCMode : public ModBoxCMode {
public:
    SquashModBoxCMode(BaseObject* o, IObjParam* i) : ModBoxCMode(o, i, SQUASH_COMMAND, CID_SUBOBJSQUASH) {}
};
class SelectModBoxCMode : public ModBoxCMode {
public:
    SelectModBoxCMode(BaseObject* o, IObjParam* i) : ModBoxCMode(o, i, SELECT_COMMAND, CID_SUBOBJSELECT) {}
};

// The transform modes an object hands the host for a sub-object level (any may be null).
class XFormModes {
public:
    XFormModes() = default;
    XFormModes(CommandMode* move, CommandMode* rotate, CommandMode* scale, CommandMode* uscale,
               CommandMode* squash, CommandMode* select)
        : move(move), rotate(rotate), scale(scale), uscale(uscale), squash(squash), select(select) {}

    CommandMode* move = nullptr;
    CommandMode* rotate = nullptr;
    CommandMode* scale = nullptr;   // non-uniform
    CommandMode* uscale = nullptr;
    CommandMode* squash = nullptr;
    CommandMode* select = nullptr;
};

// ---------------------------------------------------------------- sub-object types
class ISubObjType {
public:
    virtual ~ISubObjType() = default;
    virtual const MCHAR* GetName() = 0;
    virtual const MCHAR* GetIconPath() { return L""; }
};

// A sub-object level with a name and an icon; the name may be set later (from a string table).
class GenSubObjType : public ISubObjType {
public:
    explicit GenSubObjType(const MCHAR* name = L"", const MCHAR* iconPath = L"")
        : name(name ? name : L""), icon(iconPath ? iconPath : L"") {}
    const MCHAR* GetName() override { return name.c_str(); }
    const MCHAR* GetIconPath() override { return icon.c_str(); }
    void SetName(const MCHAR* n) { name = n ? n : L""; }
    void SetIconPath(const MCHAR* p) { icon = p ? p : L""; }

private:
    std::wstring name;
    std::wstring icon;
};

// ---------------------------------------------------------------- pick modes
class PickNodeCallback {
public:
    virtual ~PickNodeCallback() = default;
    // TRUE when the node may be picked.
    virtual BOOL Filter(INode* node) = 0;
};

class PickModeCallback {
public:
    virtual ~PickModeCallback() = default;
    // TRUE when something pickable is under the cursor (window point m).
    virtual BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) = 0;
    // Called after a hit; TRUE ends the pick mode.
    virtual BOOL Pick(IObjParam* ip, ViewExp* vpt) = 0;
    virtual BOOL PickAnimatable(Animatable* anim) { return TRUE; }
    // A right click; TRUE ends the pick mode.
    virtual BOOL RightClick(IObjParam* ip, ViewExp* vpt) { return FALSE; }
    virtual void EnterMode(IObjParam* ip) {}
    virtual void ExitMode(IObjParam* ip) {}
    virtual PickNodeCallback* GetFilter() { return nullptr; }
    virtual BOOL AllowMultiSelect() { return FALSE; }
};

// ---------------------------------------------------------------- driving viewports from code
class ViewportDriver {
public:
    explicit ViewportDriver(ViewExp& vpt, IObjParam* ip = nullptr) : vpt(vpt), ip(ip) {}
    ~ViewportDriver();
    ViewportDriver(const ViewportDriver&) = delete;
    ViewportDriver& operator=(const ViewportDriver&) = delete;

    ViewExp& Viewport() { return vpt; }
    // The window point of a world point (rounded), and whether it lies in front of the camera.
    IPoint2 ToScreen(const Point3& world, bool* inFront = nullptr) const;

    // -------- pick modes
    struct PickOutcome {
        bool hit = false;     // HitTest answered TRUE
        bool picked = false;  // Pick ran
        bool ended = false;   // the mode ended
    };
    // Ends the current pick mode (ExitMode) and enters this one (EnterMode). Null just ends the current one.
    void SetPickMode(PickModeCallback* pick);
    void ClearPickMode() { SetPickMode(nullptr); }
    PickModeCallback* GetPickMode() const { return pickMode; }
    // The cursor moves over m: the mode's HitTest.
    bool PickHover(const IPoint2& m, int flags = 0);
    // A click at m: HitTest, then Pick when it hit; a TRUE Pick ends the mode.
    PickOutcome PickClick(const IPoint2& m, int flags = 0);
    PickOutcome PickClickWorld(const Point3& world, int flags = 0);
    // A right click: a TRUE RightClick ends the mode. Answers whether it ended.
    bool PickRightClick(const IPoint2& m = IPoint2());

    // -------- command-mode mouse procedures
    // Sends one message to a mouse procedure with this viewport's window handle and answers its result.
    int SendMouse(MouseCallBack* proc, int msg, int point, int flags, const IPoint2& m);
    int SendMouseWorld(MouseCallBack* proc, int msg, int point, int flags, const Point3& world);

    // -------- creation
    struct CreateStep {
        enum class Kind { Click, Move, Abort };
        Kind kind = Kind::Click;
        IPoint2 m;
        bool useWorld = false;
        Point3 world;
        int flags = 0;

        static CreateStep Click(const IPoint2& p, int flags = 0) { return {Kind::Click, p, false, {}, flags}; }
        static CreateStep Move(const IPoint2& p, int flags = 0) { return {Kind::Move, p, false, {}, flags}; }
        static CreateStep ClickWorld(const Point3& w, int flags = 0) { return {Kind::Click, {}, true, w, flags}; }
        static CreateStep MoveWorld(const Point3& w, int flags = 0) { return {Kind::Move, {}, true, w, flags}; }
        static CreateStep Abort() { return {Kind::Abort, {}, false, {}, 0}; }
    };
    enum class CreateResult { Created, Aborted, Continuing };
    // Feeds the steps to a creation procedure as the host does: moves before the first click are MOUSE_FREEMOVE
    // (point 0); each click is MOUSE_POINT with the current point number, which then goes up by one; moves after
    // a click are MOUSE_MOVE with the current number; Abort is MOUSE_ABORT. Stops at CREATE_STOP (Created) or
    // CREATE_ABORT (Aborted); Continuing when the steps run out first. mat starts as the identity.
    CreateResult RunCreation(CreateMouseCallBack* cb, const std::vector<CreateStep>& steps, Matrix3& mat,
                             int* lastPoint = nullptr);

private:
    IPoint2 Aim(const CreateStep& s);

    ViewExp& vpt;
    IObjParam* ip;
    PickModeCallback* pickMode = nullptr;
};
