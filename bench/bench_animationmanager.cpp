// Speed of animation files: saving (capture and write) and loading (read, verify and apply) the animation of a rig
// of 100 marked nodes over 1,000 frames. The rig is keyed every 10 frames and captured with every frame baked, so
// the file holds one transform key per node and frame. Bytes per second count the file's size.
#include "animationmanager/animationmanager.h"
#include "animationmanager/animationmanagermod.h"
#include "nodehelpers.h"

#include "animation_file_loops.h"

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

constexpr TimeValue kFrame = 160;
constexpr int kNodes = 100;
constexpr int kFrames = 1000;
constexpr DWORD kSaveFlags = 0x1 | 0x8 | 0x8000000;
constexpr DWORD kLoadFlags = 0x49;

void BuildRig()
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    Interface* ip = GetCOREInterface();
    INode* parent = nullptr;
    for (int i = 0; i < kNodes; ++i) {
        auto* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
        INode* node = ip->CreateObjectNode(obj);
        node->SetName((L"bone" + std::to_wstring(i)).c_str());
        auto* mod = new AnimationManagerMod(FALSE);
        AddModifierToNode(node, mod);
        if (!parent)
            mod->pblock->SetValue(am_root, 0, TRUE);
        else
            parent->AttachChild(node, TRUE);
        // A branching tree: every fourth node starts a new chain below the root's first child.
        parent = (i % 4 == 3) ? ip->GetRootNode()->GetChildNode(0) : node;
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f <= kFrames; f += 10) {
            Matrix3 tm(1);
            tm.RotateZ(0.001f * f + 0.01f * i);
            tm.SetTrans(Point3(float(i), 0.01f * f, 1.0f));
            node->SetNodeTM(f * kFrame, tm);
        }
    }
    ip->SelectNode(ip->GetRootNode()->GetChildNode(0), 1);
}

void BM_SaveAnim(benchmark::State& state)
{
    BuildRig();
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    TimeAnimationSaves(state, path, kSaveFlags);
}

void BM_LoadAnim(benchmark::State& state)
{
    BuildRig();
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    TimeAnimationLoads(state, path, kSaveFlags, kLoadFlags);
}

// Reading and verifying alone: what a damaged file costs before it is refused.
void BM_ReadVerifyAnim(benchmark::State& state)
{
    BuildRig();
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    Veltrik::SaveAnimationFile(path, kSaveFlags);
    size_t bytes = 0;
    for (auto _ : state) {
        Veltrik::AnimationData data;
        Veltrik::ReadAnimationFile(data, path);
        benchmark::DoNotOptimize(Veltrik::VerifyAnimationData(data));
        bytes = data.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

BENCHMARK(BM_SaveAnim)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadAnim)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadVerifyAnim)->Unit(benchmark::kMillisecond);

}  // namespace
