// A layered rig's animation saved to a file and loaded back: a Spine rig and the default two-legged rig with layers
// enabled, an adjustment layer, and position keys on an FK spine control. After the load, evaluated first at frame
// 0, every node shows at every frame what the same scene saved and loaded afresh shows, and a bake right after the
// load keys the same pose as a bake of that fresh scene.
#include "animationmanager_fixture.h"

#include "animationmanager/import/bakescene.h"
#include "animationmanager/layers/layerenable.h"

#include "nodehelpers.h"
#include "rig/rigsystem.h"

#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace amtest;

namespace {

constexpr int kFrames = 24;

// Every node's world matrix at every frame by name, frame 0 asked first.
using Poses = std::map<std::wstring, std::vector<Matrix3>>;

Poses TakePoses()
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    Poses out;
    for (int f = 0; f < kFrames; ++f)
        for (INode* n : nodes)
            if (n && !n->IsRootNode())
                out[n->GetName()].push_back(n->GetNodeTM(Frame(f)));
    return out;
}

// The nodes whose matrix differs from the fresh scene's by more than tol at some frame, worst first (ten at most).
std::string Moved(const Poses& got, const Poses& fresh, float tol)
{
    std::multimap<float, std::string, std::greater<float>> moved;
    for (const auto& [name, tms] : fresh) {
        auto it = got.find(name);
        if (it == got.end()) {
            moved.emplace(1e30f, std::string(name.begin(), name.end()) + " missing");
            continue;
        }
        float worst = 0.0f;
        int at = 0;
        for (size_t f = 0; f < tms.size(); ++f)
            for (int r = 0; r < 4; ++r)
                if (const float d = Length(tms[f].GetRow(r) - it->second[f].GetRow(r)); d > worst) {
                    worst = d;
                    at = static_cast<int>(f);
                }
        if (worst > tol)
            moved.emplace(worst, std::string(name.begin(), name.end()) + " by " + std::to_string(worst) +
                                     " at frame " + std::to_string(at));
    }
    std::string out;
    int shown = 0;
    for (const auto& [d, what] : moved)
        if (shown++ < 10)
            out += "  " + what + "\n";
    if (moved.size() > 10)
        out += "  ... " + std::to_string(moved.size()) + " nodes in all\n";
    return out;
}

class LayeredRigFiles : public AnimTest {
protected:
    // The rig of the type built, layers enabled on it, an adjustment layer above the base, and position keys on
    // the first FK spine control on that layer.
    void BuildLayeredAndKeyed(RigType type)
    {
        auto* rig = new RigSystem(FALSE);
        GetCOREInterface()->CreateObjectNode(rig);
        rig->SetType(type);
        ASSERT_TRUE(rig->CreateRig());
        INode* fk = ip->GetINodeByName(L"Rig_fk_spine_1");
        ASSERT_NE(fk, nullptr);
        Select({fk});
        INodeTab nodes;
        Veltrik::GetNodes(nodes, Veltrik::kAnimWholeRigs);
        EnableLayersOnNodes(nodes);
        AnimLayersLocalWeights* weights = nullptr;
        AnimationLayers* set = FindAnimationLayersInNodes(nodes, weights);
        ASSERT_NE(set, nullptr);
        set->AddAdjustmentLayer(L"adjust", -1);
        set->SetActiveLayer(set->GetLayerCount() - 1);
        OrvaneSDK::AnimateScope on(true);
        for (int f : {0, 17}) {
            Matrix3 tm = fk->GetNodeTM(Frame(f));
            tm.SetTrans(tm.GetTrans() + Point3(2.0f + 0.1f * float(f), -3.0f, 1.5f));
            fk->SetNodeTM(Frame(f), tm);
        }
    }

    // Saves the animation and loads it back, then takes the poses (frame 0 asked first), after a bake of the frames
    // with bake; the same for the scene saved right after the load and loaded afresh.
    void RoundTrip(bool bake, Poses& loaded, Poses& fresh)
    {
        QTemporaryDir dir;
        const std::wstring path = dir.filePath("layered.anim").toStdWString();
        ip->SetTime(0);
        ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x09));
        ASSERT_TRUE(Veltrik::LoadAnimationFile(path, 0x49));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
        auto take = [&](Poses& out) {
            if (bake) {
                ASSERT_TRUE(Veltrik::BakeScene(0, kFrames - 1, 1));
            }
            out = TakePoses();
        };
        take(loaded);
        ip->ResetScene();
        ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
        take(fresh);
    }

    void Check(RigType type)
    {
        for (bool bake : {false, true}) {
            SCOPED_TRACE(bake ? "baked after the load" : "evaluated after the load");
            ip->ResetScene();
            BuildLayeredAndKeyed(type);
            Poses loaded, fresh;
            RoundTrip(bake, loaded, fresh);
            EXPECT_EQ(Moved(loaded, fresh, 1e-3f), "");
        }
    }
};

TEST_F(LayeredRigFiles, SpineRigShowsTheLoadedLayers)
{
    Check(RigType_Spine);
}

TEST_F(LayeredRigFiles, TwoLeggedRigShowsTheLoadedLayers)
{
    Check(RigType_Biped);
}

}  // namespace
