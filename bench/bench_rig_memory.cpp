// Memory of a session that builds the two-legged rig with its face and deletes it again and again, as one script
// statement (a loop), under the default undo limits: the process's resident memory after 10 and after 50 such
// cycles (rss_MB), and its growth over the first build (growth_MB). What a deleted rig leaves behind is bounded by
// the undo history, so 50 cycles hold about what 10 do.
#include "veltrik.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The plug-in's classes in the host's class directory, so that scripts reach them by name (as after loading it).
void RegisterPlugInClasses()
{
    static const bool done = [] {
        for (int i = 0; i < LibNumberClasses(); ++i)
            ClassDirectory::GetInstance().AddClass(LibClassDesc(i));
        return true;
    }();
    (void)done;
}

// Runs the text as one statement; false with the error on standard error when it fails.
bool RunScript(const std::wstring& text)
{
    RegisterPlugInClasses();
    auto& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"bench");
    if (!r.ok)
        std::fprintf(stderr, "%s\n", QString::fromStdWString(r.ErrorReport()).toStdString().c_str());
    return r.ok;
}

void BM_BuildAndDeleteRigs(benchmark::State& state)
{
    QTemporaryDir home;
    GetCOREInterface()->SetHomeDir(WStr(home.path().toStdWString()));
    const int cycles = static_cast<int>(state.range(0));
    const std::wstring loop = L"(for i = 1 to " + std::to_wstring(cycles) +
                              L" do (r = Rig(); r.type = #Biped; r.face = true; r.CreateRig(); delete objects))";
    double rss = 0, growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GetCOREInterface()->ResetScene();
        theHold.ClearUndoBuffer();
        const double before = ResidentMegabytes();
        state.ResumeTiming();
        if (!RunScript(loop)) {
            state.SkipWithError("the script failed");
            return;
        }
        state.PauseTiming();
        rss = ResidentMegabytes();
        growth = rss - before;
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = rss;
    state.counters["growth_MB"] = growth;
}
BENCHMARK(BM_BuildAndDeleteRigs)->ArgName("cycles")->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
