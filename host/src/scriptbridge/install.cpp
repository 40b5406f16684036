// Wiring the bridge into the script engine: what happens when the host library loads (the FPValue converter,
// core interfaces as globals, the primitives) and what Install adds to an engine.
#include "bridge_internal.h"

#include <orvane/core.h>
#include <orvane/notify.h>
#include <orvane/script.h>
#include <orvane/scriptapp.h>

#include <map>
#include <memory>
#include <typeinfo>

namespace OrvaneSDK::ScriptBridge {

using namespace Impl;

namespace {

// The engine's host with $ paths added: every other question goes to the host it wraps (the scene's).
class BridgeHost : public ScriptHost {
public:
    ScriptHost* inner = nullptr;

    Value ResolvePath(Engine& engine, const std::wstring& path) override
    {
        SyncClasses();
        return ScriptBridge::ResolvePath(engine, path);
    }
    int GetTime() override { return inner->GetTime(); }
    void SetTime(int ticks) override { inner->SetTime(ticks); }
    int GetAnimRangeStart() override { return inner->GetAnimRangeStart(); }
    int GetAnimRangeEnd() override { return inner->GetAnimRangeEnd(); }
    void SetAnimRange(int start, int end) override { inner->SetAnimRange(start, end); }
    int GetTicksPerFrame() override { return inner->GetTicksPerFrame(); }
    bool GetAnimate() override { return inner->GetAnimate(); }
    void SetAnimate(bool on) override { inner->SetAnimate(on); }
    void BeginUndo() override { inner->BeginUndo(); }
    void AcceptUndo(const std::wstring& label) override { inner->AcceptUndo(label); }
    void SuspendUndo() override { inner->SuspendUndo(); }
    void ResumeUndo() override { inner->ResumeUndo(); }
    void MessageBox(const std::wstring& text, const std::wstring& title) override { inner->MessageBox(text, title); }
    bool QueryBox(const std::wstring& text, const std::wstring& title) override { return inner->QueryBox(text, title); }
    std::wstring IniFilePath() override { return inner->IniFilePath(); }
    void StatementDone() override
    {
        inner->StatementDone();
        // Values a statement dropped may have left objects without owners; the statement's node values go first.
        DropNodeValues();
        FlushDeferredDeletions();
        SyncClasses();
    }
};

void OnCoreInterface(FPInterface* fpi, bool added)
{
    FPInterfaceDesc* d = fpi ? fpi->GetDesc() : nullptr;
    if (!d || d->internal_name.empty())
        return;
    Registry& reg = Registry::Instance();
    if (added) {
        reg.AddGlobal(d->internal_name, FromInterface(fpi));
        return;
    }
    // Only the global that still names this interface goes.
    if (const Registry::Entry* e = reg.Find(d->internal_name))
        if (ToInterface(e->value) == fpi)
            reg.Remove(d->internal_name);
}

void FillResult(const Value& v, FPValue* out) { FillFPValue(v, out); }

}  // namespace

bool Impl::EndsStatements(Engine& engine) { return typeid(engine.host()) == typeid(BridgeHost); }

namespace {

// The host has started (plug-ins loaded, the scene's script host installed): the default engine gets the bridge
// again on top of whatever host it was given, and the plug-ins' classes get their script names.
void OnStartup(void*, NotifyInfo*) { Install(Engine::Current()); }

void OnNodeDeleted(void*, NotifyInfo* info)
{
    DropValuesOfRemovedNodes(info ? static_cast<INode*>(info->callParam) : nullptr);
}
void OnNodesRemoved(void*, NotifyInfo*) { DropValuesOfRemovedNodes(); }

struct LoadTimeSetup {
    LoadTimeSetup()
    {
        Script::SetFPValueFiller(&FillResult);
        SetCoreInterfaceListener(&OnCoreInterface);
        RegisterPrimitives();
        // The engine scripts get by default (the orvane command's) works with the scene from the start; Install
        // again after loading a plug-in names its classes before the first statement runs.
        Install(Engine::Current());
        RegisterNotification(&OnStartup, nullptr, NOTIFY_SYSTEM_STARTUP);
        RegisterNotification(&OnStartup, nullptr, NOTIFY_PLUGIN_LOADED);
        RegisterNotification(&OnNodeDeleted, nullptr, NOTIFY_SCENE_POST_DELETED_NODE);
        RegisterNotification(&OnNodesRemoved, nullptr, NOTIFY_SCENE_UNDO);
        RegisterNotification(&OnNodesRemoved, nullptr, NOTIFY_SCENE_REDO);
        RegisterNotification(&OnNodesRemoved, nullptr, NOTIFY_SYSTEM_POST_RESET);
    }
};

LoadTimeSetup setup;

}  // namespace

void Install(Engine& engine)
{
    static std::map<Engine*, std::unique_ptr<BridgeHost>> hosts;
    std::unique_ptr<BridgeHost>& host = hosts[&engine];
    if (!host)
        host = std::make_unique<BridgeHost>();
    // Someone may have set the engine's host since (the scene's, or a host of their own): the bridge goes on
    // top of the scene's.
    if (&engine.host() != host.get()) {
        InstallSceneScriptHost(engine);
        host->inner = &engine.host();
        engine.SetHost(host.get());
    }
    SyncClasses();

    App::SceneFileHooks& hooks = App::SceneHooks();
    if (!hooks.load)
        hooks.load = [](const std::wstring& file, std::wstring& error) {
            MSTR why;
            bool ok = GetCOREInterface()->LoadScene(MSTR(file), &why) != FALSE;
            error = why;
            return ok;
        };
    if (!hooks.save)
        hooks.save = [](const std::wstring& file, std::wstring& error) {
            MSTR why;
            bool ok = GetCOREInterface()->SaveScene(MSTR(file), &why) != FALSE;
            error = why;
            return ok;
        };
}

}  // namespace OrvaneSDK::ScriptBridge
