// The standard sub-object modes and the driver that runs pick modes, mouse procedures and creations from code.
#include <orvane/modes.h>

#include <algorithm>
#include <cmath>

namespace {

// Lets code drive sub-object modes, pick modes and object creation without real mouse input.
// Events reaching a ModBoxCMode's mouse procedure go to one shared handler, held in the static
// here and replaced by SetHandler. ViewportDriver projects a world point to a whole pixel, leaves
// the exact point on the viewport as a cursor hint, sends the event, and clears the hint
// afterwards. Callbacks may switch the pick mode while they run, so the driver compares pointers
// before ending a mode.
ModBoxCMode::Handler& ModBoxHandler()
{
    static ModBoxCMode::Handler handler;
    return handler;
}

}  // namespace

// ---------------------------------------------------------------- sub-object modes

ModBoxCMode::ModBoxCMode(BaseObject* o, IObjParam* i, int commandClass, int commandId)
    : obj(o), ip(i), cmdClass(commandClass), cmdId(commandId)
{
}

MouseCallBack* ModBoxCMode::MouseProc(int* numPoints)
{
    if (numPoints)
        *numPoints = 2;
    return &proc;
}

// Compares addresses, so the answer is FALSE only when the old mode hands back this very fgProc.
BOOL ModBoxCMode::ChangeFG(CommandMode* oldMode)
{
    return !oldMode || oldMode->ChangeFGProc() != &fgProc;
}

void ModBoxCMode::SetHandler(Handler h)
{
    ModBoxHandler() = std::move(h);
}

int ModBoxCMode::Proc::proc(HWND hwnd, int msg, int point, int flags, IPoint2 m)
{
    // Counted before the handler is looked up, so events rises even when no handler is set.
    ++mode.events;
    if (const Handler& h = ModBoxHandler())
        return h(mode, hwnd, msg, point, flags, m);
    return TRUE;
}

// ---------------------------------------------------------------- the driver

ViewportDriver::~ViewportDriver()
{
    ClearPickMode();
}

IPoint2 ViewportDriver::ToScreen(const Point3& world, bool* inFront) const
{
    GraphicsWindow& gw = *vpt.getGW();
    Point3 s;
    const bool front = gw.camera().WorldToScreen(world, gw.getWinSizeX(), gw.getWinSizeY(), s);
    if (inFront)
        *inFront = front;
    // Clamping keeps the rounded value within int: 3e12 becomes 100000000. A pixel is returned
    // even when inFront is false.
    return IPoint2(static_cast<int>(std::lround(std::clamp(s.x, -1e8f, 1e8f))),
                   static_cast<int>(std::lround(std::clamp(s.y, -1e8f, 1e8f))));
}

void ViewportDriver::SetPickMode(PickModeCallback* pick)
{
    if (pickMode) {
        PickModeCallback* old = pickMode;
        pickMode = nullptr;  // ExitMode may set another mode; do not exit twice
        old->ExitMode(ip);
    }
    pickMode = pick;
    if (pickMode)
        pickMode->EnterMode(ip);
}

bool ViewportDriver::PickHover(const IPoint2& m, int flags)
{
    if (!pickMode)
        return false;
    return pickMode->HitTest(ip, vpt.GetHWnd(), &vpt, m, flags) != FALSE;
}

ViewportDriver::PickOutcome ViewportDriver::PickClick(const IPoint2& m, int flags)
{
    PickOutcome out;
    // Kept in a local because Pick may change pickMode while it runs.
    PickModeCallback* mode = pickMode;
    if (!mode)
        return out;
    out.hit = mode->HitTest(ip, vpt.GetHWnd(), &vpt, m, flags) != FALSE;
    if (!out.hit)
        return out;
    out.picked = true;
    if (mode->Pick(ip, &vpt)) {
        out.ended = true;
        // If Pick has already installed another mode, that one must stay running.
        if (pickMode == mode)
            ClearPickMode();
    }
    return out;
}

ViewportDriver::PickOutcome ViewportDriver::PickClickWorld(const Point3& world, int flags)
{
    const IPoint2 m = ToScreen(world);
    vpt.SetCursorWorldHint(m, world);
    const PickOutcome out = PickClick(m, flags);
    vpt.ClearCursorWorldHint();
    return out;
}

bool ViewportDriver::PickRightClick(const IPoint2&)
{
    PickModeCallback* mode = pickMode;
    if (!mode)
        return false;
    if (!mode->RightClick(ip, &vpt))
        return false;
    if (pickMode == mode)
        ClearPickMode();
    return true;
}

int ViewportDriver::SendMouse(MouseCallBack* proc, int msg, int point, int flags, const IPoint2& m)
{
    if (!proc)
        return FALSE;
    return proc->proc(vpt.GetHWnd(), msg, point, flags, m);
}

int ViewportDriver::SendMouseWorld(MouseCallBack* proc, int msg, int point, int flags, const Point3& world)
{
    const IPoint2 m = ToScreen(world);
    vpt.SetCursorWorldHint(m, world);
    const int r = SendMouse(proc, msg, point, flags, m);
    vpt.ClearCursorWorldHint();
    return r;
}

IPoint2 ViewportDriver::Aim(const CreateStep& s)
{
    if (!s.useWorld) {
        // A hint left by an earlier world step would otherwise still apply to a screen step at the
        // same pixel.
        vpt.ClearCursorWorldHint();
        return s.m;
    }
    const IPoint2 m = ToScreen(s.world);
    vpt.SetCursorWorldHint(m, s.world);
    return m;
}

// Plays the steps through the callback. Move, Click, Move, Click sends MOUSE_FREEMOVE at point 0,
// MOUSE_POINT at 0, MOUSE_MOVE at 1 and MOUSE_POINT at 1. Running out of steps gives Continuing.
ViewportDriver::CreateResult ViewportDriver::RunCreation(CreateMouseCallBack* cb, const std::vector<CreateStep>& steps,
                                                         Matrix3& mat, int* lastPoint)
{
    mat = Matrix3();
    int point = 0;
    bool clicked = false;
    CreateResult result = CreateResult::Continuing;
    if (!cb)
        return CreateResult::Aborted;
    for (const CreateStep& s : steps) {
        int msg = MOUSE_ABORT;
        const IPoint2 m = Aim(s);
        switch (s.kind) {
        case CreateStep::Kind::Click: msg = MOUSE_POINT; break;
        case CreateStep::Kind::Move: msg = clicked ? MOUSE_MOVE : MOUSE_FREEMOVE; break;
        case CreateStep::Kind::Abort: msg = MOUSE_ABORT; break;
        }
        const int flags = s.flags | ((msg == MOUSE_POINT || msg == MOUSE_MOVE) ? MOUSE_LBUTTON : 0);
        const int sentPoint = point;
        const int r = cb->proc(&vpt, msg, sentPoint, flags, m, mat);
        if (lastPoint)
            *lastPoint = sentPoint;
        // An Abort step ends the creation as Aborted whatever the callback returned.
        if (r == CREATE_ABORT || msg == MOUSE_ABORT) {
            result = CreateResult::Aborted;
            break;
        }
        if (r == CREATE_STOP) {
            result = CreateResult::Created;
            break;
        }
        // The index goes up after the call, so a click carries the number of clicks before it.
        if (msg == MOUSE_POINT) {
            clicked = true;
            ++point;
        }
    }
    vpt.ClearCursorWorldHint();
    return result;
}
