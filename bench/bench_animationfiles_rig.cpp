// Speed of a real rig's animation file: the default two-legged rig (root bone on, limbs as built) with a small wave
// keyed on each of its 70 control shapes at every frame 0 to 999, saved as a rig animation ("SaveRigAnimation",
// capture and write) and loaded back onto the same rig ("LoadRigAnimation": read, verify, apply). Bytes per second
// count the file's size. Each load lands on the keys the save read, so every load writes the same keys.
#include "helpers/controlshape.h"
#include "animationmanager/animationmanager.h"
#include "nodehelpers.h"
#include "rig/rigsystem.h"

#include "animation_file_loops.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 1000;
constexpr DWORD kSaveFlags = 0x9;   // SaveRigAnimation
constexpr DWORD kLoadFlags = 0x49;  // LoadRigAnimation

// Builds and keys the rig once per program run; answers its first control (the selection of the file functions).
INode* KeyedRig()
{
    static INode* first = nullptr;
    if (first)
        return first;
    OrvaneSDK::ResetScene();
    theHold.ClearUndoBuffer();
    OrvaneSDK::HoldSuspend suspend;
    auto* rig = new RigSystem(FALSE);
    GetCOREInterface()->CreateObjectNode(rig);
    rig->SetType(RigType_Biped);
    rig->pblock->SetValue(rig_root_bone, 0, TRUE);
    if (!rig->CreateRig())
        return nullptr;
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    std::vector<INode*> controls;
    for (INode* n : nodes) {
        Object* base = n && !n->IsRootNode() ? GetNodeBaseObject(n) : nullptr;
        if (base && base->ClassID() == CONTROLSHAPE_CLASS_ID)
            controls.push_back(n);
    }
    OrvaneSDK::AnimateScope on(true);
    const TimeValue frame = GetTicksPerFrame();
    for (int f = 0; f < kFrames; ++f)
        for (size_t i = 0; i < controls.size(); ++i) {
            INode* n = controls[i];
            const float a = 0.05f * std::sin(0.3f * float(f) + float(i));
            const Matrix3 cur = n->GetNodeTM(f * frame);
            Matrix3 wave(1);
            wave.RotateX(a);
            wave.RotateY(0.5f * a);
            Matrix3 tm = wave * cur;
            tm.SetTrans(cur.GetTrans() + Point3(0.0f, 0.0f, 0.2f * std::sin(0.25f * float(f) + 0.5f * float(i))));
            n->SetNodeTM(f * frame, tm);
        }
    theHold.ClearUndoBuffer();
    first = controls.empty() ? nullptr : controls.front();
    return first;
}

void Select(INode* n)
{
    GetCOREInterface()->ClearNodeSelection(FALSE);
    GetCOREInterface()->SelectNode(n, 1);
}

void BM_SaveRigAnimation(benchmark::State& state)
{
    INode* control = KeyedRig();
    if (!control) {
        state.SkipWithError("no rig");
        return;
    }
    Select(control);
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    TimeAnimationSaves(state, path, kSaveFlags);
}

void BM_LoadRigAnimation(benchmark::State& state)
{
    INode* control = KeyedRig();
    if (!control) {
        state.SkipWithError("no rig");
        return;
    }
    Select(control);
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    TimeAnimationLoads(state, path, kSaveFlags, kLoadFlags);
}

BENCHMARK(BM_SaveRigAnimation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadRigAnimation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
