// The scene in viewports: drawing every shown node, hit-testing nodes for picks and offering snap points, and the
// script engine's view of time, animate mode and undo.
#include "scene_internal.h"

#include <orvane/object.h>
#include <orvane/scriptengine.h>

using namespace OrvaneSDK::SceneImpl;

namespace {

// The nodes a viewport shows: in the scene, not hidden, not on a hidden layer; pre-order, the root left out.
std::vector<INode*> ShownNodes()
{
    // GetAllNodes fills a separate table and the result is a fresh vector, so callers loop over
    // their own list of pointers, not over the scene's child lists.
    INodeTab all;
    GetCOREInterface()->GetAllNodes(all, false);
    std::vector<INode*> out;
    for (INode* n : all) {
        if (n->IsHidden())
            continue;
        // A node without a layer passes this test and is judged by its own hidden flag alone.
        if (ILayer* l = n->GetLayer(); l && l->IsHidden())
            continue;
        out.push_back(n);
    }
    return out;
}

// Either the node's own flag or its layer's is enough; with no layer, only the node's own flag
// counts.
bool Frozen(INode* n)
{
    ILayer* l = n->GetLayer();
    return n->IsFrozen() || (l && l->IsFrozen());
}

class SceneScriptHost : public OrvaneSDK::Script::ScriptHost {
public:
    int GetTime() override { return GetCOREInterface()->GetTime(); }
    void SetTime(int ticks) override { GetCOREInterface()->SetTime(ticks); }
    int GetAnimRangeStart() override { return GetCOREInterface()->GetAnimRange().Start(); }
    int GetAnimRangeEnd() override { return GetCOREInterface()->GetAnimRange().End(); }
    void SetAnimRange(int start, int end) override { GetCOREInterface()->SetAnimRange(Interval(start, end)); }
    int GetTicksPerFrame() override { return GetCOREInterface()->GetTicksPerFrame(); }
    bool GetAnimate() override { return ::Animating() != FALSE; }
    void SetAnimate(bool on) override { GetCOREInterface()->SetAnimateButtonState(on ? TRUE : FALSE); }
    void BeginUndo() override { theHold.Begin(); }
    void AcceptUndo(const std::wstring& label) override { theHold.Accept(label.c_str()); }
    void SuspendUndo() override { theHold.Suspend(); }
    void ResumeUndo() override { theHold.Resume(); }
    std::wstring IniFilePath() override { return GetCOREInterface()->GetOrvaneIniFile(); }
    // Deletions deferred while a statement runs are flushed here, once the statement is over.
    void StatementDone() override { OrvaneSDK::FlushDeferredDeletions(); }
};

}  // namespace

namespace OrvaneSDK {

void DisplayScene(ViewExp& vpt, TimeValue t)
{
    for (INode* n : ShownNodes()) {
        int flags = 0;
        if (n->Selected())
            flags |= DISP_SELECTED;
        if (Frozen(n))
            flags |= DISP_FROZEN;
        // The transform controller draws first and with the same flags as the object, so a node
        // whose evaluation yields no object can still show its controller.
        if (Control* c = n->GetTMController())
            c->Display(t, n, &vpt, flags);
        if (Object* obj = n->EvalWorldState(t).obj)
            obj->Display(t, n, &vpt, flags);
    }
}

void HitTestScene(ViewExp& vpt, TimeValue t, int type, int crossing, int flags, const IPoint2* p)
{
    GraphicsWindow* gw = vpt.getGW();
    for (INode* n : ShownNodes()) {
        // Frozen nodes are drawn by DisplayScene but cannot be picked.
        if (Frozen(n))
            continue;
        // The two filters are tested one after the other: if both flags are set, no node gets
        // through.
        if ((flags & HIT_SELONLY) && !n->Selected())
            continue;
        if ((flags & HIT_UNSELONLY) && n->Selected())
            continue;
        Object* obj = n->EvalWorldState(t).obj;
        if (!obj)
            continue;
        gw->clearHitCode();
        // A non-null p must have two readable points, even for a single-point pick. The copy is
        // made anew for each node because HitTest gets a writable array.
        IPoint2 pts[2] = {p ? p[0] : IPoint2(), p ? p[1] : IPoint2()};
        if (obj->HitTest(t, n, type, crossing, flags, pts, &vpt)) {
            const DWORD dist = gw->getHitDistance();
            // A hit that recorded no distance is logged as 0, so the GW_NO_HIT_DISTANCE marker
            // never reaches the hit log.
            vpt.LogNodeHit(n, dist == GW_NO_HIT_DISTANCE ? 0 : dist);
            // This stops at the first hit in pre-order, which need not be the nearest one.
            if (flags & HIT_ABORTONHIT)
                break;
        }
    }
}

void SnapScene(ViewExp& vpt, TimeValue t, SnapInfo& snap, const IPoint2& m)
{
    // Frozen nodes are not skipped here, so they still offer snap points.
    for (INode* n : ShownNodes())
        if (Object* obj = n->EvalWorldState(t).obj) {
            IPoint2 pt = m;
            obj->Snap(t, n, &snap, &pt, &vpt);
        }
}

void InstallSceneHooks(ViewExp& vpt)
{
    // The time is read at each call, not captured, so a test uses the scene's current time.
    vpt.SetNodeHitTester([](ViewExp& v, int type, int crossing, int flags, const IPoint2* p) {
        HitTestScene(v, GetCOREInterface()->GetTime(), type, crossing, flags, p);
    });
    vpt.SetSnapHook([](ViewExp& v, SnapInfo& snap, const IPoint2& m) {
        SnapScene(v, GetCOREInterface()->GetTime(), snap, m);
    });
}

void InstallSceneScriptHost(Script::Engine& engine)
{
    // The engine is given a bare pointer, so the host is static to outlive this call; every engine
    // shares the one instance, which has no data of its own.
    static SceneScriptHost host;
    engine.SetHost(&host);
}

}  // namespace OrvaneSDK
