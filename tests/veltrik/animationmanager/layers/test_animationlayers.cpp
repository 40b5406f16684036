// The layer set and the local weights: defaults, clamping, names, setters and their undo steps, the structural
// edits as every dependent follows them, undo of each edit, files and cloning.
#include "layers_fixture.h"

#include "animationmanager/layers/layerenable.h"

#include <orvane/scenefile.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using namespace layertest;

namespace {

// A float track layered on a set, with its own local weights.
struct Track {
    AnimationLayers* set = nullptr;
    AnimLayersLocalWeights* weights = nullptr;
    AnimationLayersControl* ctrl = nullptr;
    INode* node = nullptr;
};

// A node whose position track is layered; the set is new (one base layer) unless given.
Track LayeredPosition(const MCHAR* name, AnimationLayers* set = nullptr)
{
    Track tr;
    tr.node = MakeNode(name);
    tr.set = set ? set : new AnimationLayers(FALSE);
    tr.weights = new AnimLayersLocalWeights(tr.set);
    tr.weights->SyncLayerCount(false);
    Control* tm = tr.node->GetTMController();
    tr.ctrl = static_cast<AnimationLayersControl*>(CreatePositionLayers(tr.set, tr.weights, tm->GetPositionController()));
    tm->SetPositionController(tr.ctrl);
    return tr;
}

using AnimationLayersTest = SceneTest;

TEST_F(AnimationLayersTest, NewSetHasOneOverrideBaseLayer)
{
    auto* set = new AnimationLayers(FALSE);
    OrvaneSDK::KeepAliveRef keep(set);
    EXPECT_EQ(set->GetLayerCount(), 1);
    EXPECT_EQ(set->GetLayerName(0), L"Base Layer");
    EXPECT_EQ(set->GetLayerType(0), 1);
    EXPECT_FALSE(set->GetLayerIgnore(0));
    EXPECT_EQ(set->GetActiveLayer(), 0);
    EXPECT_FLOAT_EQ(set->GetLayerGlobalWeight(0, Frame(17)), 1.0f);
    EXPECT_TRUE(set->GetIgnoreAboveActive());
    EXPECT_TRUE(set->GetEulerBlending());
    EXPECT_FALSE(set->GetDisplayAllLayersKeysTracks());
    // Out of range: neutral values.
    EXPECT_EQ(set->GetLayerName(5), L"");
    EXPECT_EQ(set->GetLayerType(-1), 1);
    EXPECT_EQ(set->GetLayerGlobalWeightControl(3), nullptr);
    EXPECT_FLOAT_EQ(set->GetLayerGlobalWeight(3, 0), 0.0f);
}

TEST_F(AnimationLayersTest, SetMadeForLoadingIsEmpty)
{
    auto* set = new AnimationLayers(TRUE);
    EXPECT_EQ(set->GetParams(), nullptr);
    EXPECT_EQ(set->GetLayerCount(), 0);
    EXPECT_EQ(set->GetActiveLayer(), 0);
    EXPECT_EQ(set->NumRefs(), 1);
    set->AddAdjustmentLayer(L"", -1);
    EXPECT_EQ(set->GetLayerCount(), 0);
    set->DeleteThis();
}

TEST_F(AnimationLayersTest, ActiveLayerIsClampedWhenRead)
{
    auto* set = new AnimationLayers(FALSE);
    OrvaneSDK::KeepAliveRef keep(set);
    set->AddAdjustmentLayer(L"", -1);
    set->AddAdjustmentLayer(L"", -1);
    IParamBlock2* pb = set->GetParams();
    pb->SetValue(AnimationLayers::al_active_layer, 0, 7);
    EXPECT_EQ(set->GetActiveLayer(), 2);
    EXPECT_EQ(set->GetEvalLayerEnd(), 3);
    set->SetIgnoreAboveActive(false);
    EXPECT_EQ(set->GetEvalLayerEnd(), 3);
    set->SetIgnoreAboveActive(true);

    // SetActiveLayer(2) with 7 stored changes nothing (it already reads 2).
    const int entries = theHold.NumUndoEntries();
    set->SetActiveLayer(2);
    EXPECT_EQ(pb->GetInt(AnimationLayers::al_active_layer, 0), 7);
    EXPECT_EQ(theHold.NumUndoEntries(), entries);

    pb->SetValue(AnimationLayers::al_active_layer, 0, -4);
    EXPECT_EQ(pb->GetInt(AnimationLayers::al_active_layer, 0), -4);
    EXPECT_EQ(set->GetActiveLayer(), 0);
    EXPECT_EQ(set->GetEvalLayerEnd(), 1);

    // SetActiveLayer stores what it is given, negative values included; reading clamps.
    for (int i : {-3, 100, -2147483647 - 1, 1}) {
        set->SetActiveLayer(i);
        EXPECT_EQ(pb->GetInt(AnimationLayers::al_active_layer, 0), i);
        EXPECT_EQ(set->GetActiveLayer(), i < 0 ? 0 : std::min(i, 2));
    }
}

TEST_F(AnimationLayersTest, DefaultLayerNamesCountFromTheHighest)
{
    auto* set = new AnimationLayers(FALSE);
    OrvaneSDK::KeepAliveRef keep(set);
    set->AddAdjustmentLayer(L"", -1);
    EXPECT_EQ(set->GetLayerName(1), L"Anim Layer 01");
    EXPECT_EQ(set->GetActiveLayer(), 1);
    set->AddAdjustmentLayer(L"", -1);
    EXPECT_EQ(set->GetLayerName(2), L"Anim Layer 02");
    EXPECT_EQ(set->GetActiveLayer(), 2);

    set->SetLayerName(1, L"Anim Layer 05");
    set->SetLayerName(2, L"Anim Layer 7");
    set->AddOverrideLayer(L"Anim Layers 9", -1);
    EXPECT_EQ(set->GetNewLayerName(), L"Anim Layer 08");
    set->SetLayerName(3, L"Anim Layer 99");
    EXPECT_EQ(set->GetNewLayerName(), L"Anim Layer 100");
}

TEST_F(AnimationLayersTest, SettersFormUndoStepsOnlyForChanges)
{
    auto* set = new AnimationLayers(FALSE);
    OrvaneSDK::KeepAliveRef keep(set);
    set->AddAdjustmentLayer(L"Walk", -1);
    theHold.ClearUndoBuffer();

    set->SetLayerName(1, L"Walk");  // the same name: no step
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    set->SetLayerIgnore(1, true);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Animation Layers Change");

    // The base layer's fixed answers: storing 0 / true never reads back, storing 1 / false changes nothing.
    set->SetLayerType(0, 1);
    set->SetLayerIgnore(0, false);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    set->SetLayerType(0, 0);
    EXPECT_EQ(theHold.NumUndoEntries(), 2);
    EXPECT_EQ(set->GetLayerType(0), 1);
    EXPECT_EQ(set->GetParams()->GetInt(AnimationLayers::al_types, 0, 0), 0);

    set->SetLayerGlobalWeight(1, 0, 0.25f);
    EXPECT_FLOAT_EQ(set->GetLayerGlobalWeight(1, Frame(40)), 0.25f);
    theHold.Undo();
    EXPECT_FLOAT_EQ(set->GetLayerGlobalWeight(1, 0), 1.0f);
}

TEST_F(AnimationLayersTest, SubAnimationsShowOnlyTheActiveLayerUnlessAllAreDisplayed)
{
    Track tr = LayeredPosition(L"A");
    tr.set->AddAdjustmentLayer(L"", -1);
    tr.set->AddAdjustmentLayer(L"", -1);
    ASSERT_EQ(tr.set->GetActiveLayer(), 2);
    EXPECT_EQ(tr.set->SubAnim(0), nullptr);
    EXPECT_EQ(tr.set->SubAnim(1), nullptr);
    EXPECT_EQ(tr.set->SubAnim(2), tr.set->GetLayerGlobalWeightControl(2));
    EXPECT_EQ(tr.ctrl->SubAnim(0), nullptr);
    EXPECT_EQ(tr.ctrl->SubAnim(2), tr.ctrl->Layer(2));
    tr.set->SetDisplayAllLayersKeysTracks(true);
    EXPECT_EQ(tr.ctrl->SubAnim(0), tr.ctrl->Layer(0));
    EXPECT_EQ(tr.weights->SubAnim(1), tr.weights->GetLayerLocalWeightControl(1));
    EXPECT_EQ(tr.ctrl->SubAnimName(1), L"Anim Layer 01");
    // Assigning beyond the set's layers is refused.
    Control* refused = NewControl(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    OrvaneSDK::KeepAliveRef keepRefused(refused);
    EXPECT_FALSE(tr.ctrl->AssignController(refused, 3));
    EXPECT_TRUE(tr.ctrl->AssignController(NewControl(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID), 2));
}

TEST_F(AnimationLayersTest, AddingAboveTheActiveLayerShiftsEveryTable)
{
    Track a = LayeredPosition(L"A");
    Track b = LayeredPosition(L"B", a.set);
    AnimationLayers* set = a.set;
    for (int i = 0; i < 3; ++i)
        set->AddAdjustmentLayer(L"", -1);
    set->SetActiveLayer(1);
    Control* old2 = a.ctrl->Layer(2);
    Control* old3 = a.ctrl->Layer(3);
    Control* w3 = b.weights->GetLayerLocalWeightControl(3);
    Control* g3 = set->GetLayerGlobalWeightControl(3);

    set->AddOverrideLayer(L"Over", -1);
    EXPECT_EQ(set->GetLayerCount(), 5);
    EXPECT_EQ(set->GetLayerName(2), L"Over");
    EXPECT_EQ(set->GetLayerType(2), 1);
    EXPECT_EQ(set->GetActiveLayer(), 2);
    for (const Track* t : {&a, &b}) {
        EXPECT_EQ(t->ctrl->NumLayers(), 5);
        EXPECT_EQ(t->weights->NumWeights(), 5);
        EXPECT_EQ(t->ctrl->GetReference(6), t->weights);  // the local weights follow the last layer
    }
    EXPECT_EQ(a.ctrl->Layer(3), old2);
    EXPECT_EQ(a.ctrl->Layer(4), old3);
    EXPECT_EQ(b.weights->GetLayerLocalWeightControl(4), w3);
    EXPECT_EQ(set->GetLayerGlobalWeightControl(4), g3);
}

TEST_F(AnimationLayersTest, RemovingTheActiveTopLayerAndUndoingIt)
{
    Track a = LayeredPosition(L"A");
    AnimationLayers* set = a.set;
    for (int i = 0; i < 3; ++i)
        set->AddAdjustmentLayer(L"", -1);
    ASSERT_EQ(set->GetActiveLayer(), 3);
    Control* layer3 = a.ctrl->Layer(3);
    Control* weight3 = a.weights->GetLayerLocalWeightControl(3);
    Control* global3 = set->GetLayerGlobalWeightControl(3);
    const auto before = SceneBytes();

    set->RemoveLayer(3);
    EXPECT_EQ(set->GetLayerCount(), 3);
    EXPECT_EQ(set->GetActiveLayer(), 2);
    EXPECT_EQ(a.ctrl->NumLayers(), 3);
    EXPECT_EQ(a.weights->NumWeights(), 3);
    EXPECT_EQ(set->NumWeights(), 3);

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(set->GetLayerCount(), 4);
    EXPECT_EQ(a.ctrl->Layer(3), layer3);
    EXPECT_EQ(a.weights->GetLayerLocalWeightControl(3), weight3);
    EXPECT_EQ(set->GetLayerGlobalWeightControl(3), global3);
    EXPECT_EQ(SceneBytes(), before);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(a.ctrl->NumLayers(), 3);
}

TEST_F(AnimationLayersTest, BaseLayerIsNeverRemovedOrMoved)
{
    auto* set = new AnimationLayers(FALSE);
    OrvaneSDK::KeepAliveRef keep(set);
    set->AddAdjustmentLayer(L"", -1);
    set->AddAdjustmentLayer(L"", -1);
    theHold.ClearUndoBuffer();
    set->RemoveLayer(0);
    set->RemoveLayer(3);
    set->MoveLayerUp(1);
    set->MoveLayerDown(0);
    set->MoveLayerDown(2);
    EXPECT_EQ(set->GetLayerCount(), 3);
    EXPECT_EQ(set->GetLayerName(0), L"Base Layer");
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
}

TEST_F(AnimationLayersTest, MovingALayerKeepsItActiveAndSwapsEveryTable)
{
    Track a = LayeredPosition(L"A");
    AnimationLayers* set = a.set;
    set->AddAdjustmentLayer(L"One", -1);
    set->AddOverrideLayer(L"Two", -1);
    ASSERT_EQ(set->GetActiveLayer(), 2);
    Control* l1 = a.ctrl->Layer(1);
    Control* l2 = a.ctrl->Layer(2);
    Control* w1 = a.weights->GetLayerLocalWeightControl(1);
    Control* w2 = a.weights->GetLayerLocalWeightControl(2);
    const auto before = SceneBytes();

    set->MoveLayerUp(2);
    EXPECT_EQ(set->GetLayerName(1), L"Two");
    EXPECT_EQ(set->GetLayerType(1), 1);
    EXPECT_EQ(set->GetActiveLayer(), 1);
    EXPECT_EQ(a.ctrl->Layer(1), l2);
    EXPECT_EQ(a.ctrl->Layer(2), l1);
    EXPECT_EQ(a.weights->GetLayerLocalWeightControl(1), w2);
    EXPECT_EQ(a.weights->GetLayerLocalWeightControl(2), w1);

    set->MoveLayerDown(1);
    EXPECT_EQ(set->GetLayerName(2), L"Two");
    EXPECT_EQ(set->GetActiveLayer(), 2);
    theHold.Undo();
    theHold.Undo();
    EXPECT_EQ(SceneBytes(), before);
}

TEST_F(AnimationLayersTest, EveryEditUndoesToTheSameSceneBytes)
{
    struct Edit {
        const char* what;
        void (*run)(Track&);
    };
    const Edit edits[] = {
        {"add adjustment", [](Track& t) { t.set->AddAdjustmentLayer(L"", -1); }},
        {"add override at 1", [](Track& t) { t.set->AddOverrideLayer(L"O", 1); }},
        {"remove", [](Track& t) { t.set->RemoveLayer(1); }},
        {"move up", [](Track& t) { t.set->MoveLayerUp(2); }},
        {"move down", [](Track& t) { t.set->MoveLayerDown(1); }},
        {"collapse", [](Track& t) { t.set->CollapseLayers(); }},
        {"rename", [](Track& t) { t.set->SetLayerName(1, L"Renamed"); }},
        {"ignore", [](Track& t) { t.set->SetLayerIgnore(2, true); }},
        {"type", [](Track& t) { t.set->SetLayerType(1, 1); }},
        {"active layer", [](Track& t) { t.set->SetActiveLayer(0); }},
        {"Euler blending", [](Track& t) { t.set->SetEulerBlending(false); }},
        {"global weight", [](Track& t) { t.set->SetLayerGlobalWeight(1, 0, 0.3f); }},
        {"local weight", [](Track& t) { t.ctrl->SetLayerLocalWeight(2, 0.6f); }},
        {"global weight controller",
         [](Track& t) { t.ctrl->SetLayerGlobalWeightControl(1, NewControl(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID)); }},
        {"local weight controller",
         [](Track& t) { t.ctrl->SetLayerLocalWeightControl(1, NewControl(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID)); }},
        {"layer controller",
         [](Track& t) { t.ctrl->SetLayerControl(1, NewControl(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID)); }},
        {"value", [](Track& t) {
             Point3 p(0.0f, 7.0f, 0.0f);
             t.ctrl->SetValue(0, &p, 1, CTRL_ABSOLUTE);
         }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        Track a = LayeredPosition(L"A");
        // A second node on the same set: its controller and local weights follow every edit too.
        LayeredPosition(L"B", a.set);
        a.set->AddAdjustmentLayer(L"", -1);
        a.set->AddAdjustmentLayer(L"", -1);
        {
            OrvaneSDK::AnimateScope on(true);
            Point3 p(3.0f, 0.0f, 0.0f);
            a.ctrl->SetValue(Frame(10), &p, 1, CTRL_ABSOLUTE);
        }
        const auto before = SceneBytes();
        theHold.Begin();
        e.run(a);
        theHold.Accept(L"Edit");
        EXPECT_NE(SceneBytes(), before);
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(SceneBytes(), before);
        const auto after = [&] {
            theHold.Redo();
            auto bytes = SceneBytes();
            theHold.Undo();
            return bytes;
        }();
        EXPECT_NE(after, before);
        EXPECT_EQ(SceneBytes(), before);
    }
}

// Node A's position, rotation and scale tracks layered, and node F's X position a float track layered on the same set
// with F's own local weights: every kind of table that follows the set.
struct LayeredScene {
    AnimationLayers* set = nullptr;
    INode* a = nullptr;
    AnimLayersLocalWeights* weightsA = nullptr;
    AnimLayersLocalWeights* weightsF = nullptr;
    std::vector<AnimationLayersControl*> tracks;  // position, rotation, scale, float

    LayeredScene()
    {
        a = MakeNode(L"A");
        INodeTab nodes;
        nodes.Append(1, &a);
        EnableLayersOnNodes(nodes);
        Control* tm = a->GetTMController();
        for (Control* c : {tm->GetPositionController(), tm->GetRotationController(), tm->GetScaleController()})
            tracks.push_back(dynamic_cast<AnimationLayersControl*>(c));
        set = tracks[0]->GetLayers();
        weightsA = tracks[0]->GetLocalWeights();
        INode* f = MakeNode(L"F");
        Control* xyz = NewControl(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
        f->GetTMController()->SetPositionController(xyz);
        weightsF = new AnimLayersLocalWeights(set);
        weightsF->SyncLayerCount(false);
        tracks.push_back(static_cast<AnimationLayersControl*>(CreateFloatLayers(set, weightsF, ConstantFloat(0.0f))));
        xyz->AssignController(tracks.back(), 0);
        theHold.ClearUndoBuffer();
    }
    AnimLayersLocalWeights* WeightsOf(size_t track) const { return track < 3 ? weightsA : weightsF; }
    int Find(const std::wstring& name) const
    {
        for (int i = 1; i < set->GetLayerCount(); ++i)
            if (set->GetLayerName(i) == name)
                return i;
        return -1;
    }
    std::string Names() const
    {
        std::string out;
        for (int i = 1; i < set->GetLayerCount(); ++i) {
            const MSTR n = set->GetLayerName(i);
            out += (out.empty() ? "" : " ") + std::string(n.begin(), n.end());
        }
        return out;
    }
    // Every layer's controllers: its global weight, its local weights, its controller on every track.
    std::vector<Control*> ControllersOf(int i) const
    {
        std::vector<Control*> out{set->GetLayerGlobalWeightControl(i), weightsA->GetLayerLocalWeightControl(i),
                                  weightsF->GetLayerLocalWeightControl(i)};
        for (AnimationLayersControl* t : tracks)
            out.push_back(t->Layer(i));
        return out;
    }
};

// Every table as long as the set, every entry a controller, every layer controller on its node's local weights.
void ExpectWholeTables(AnimationLayers* set, const std::vector<AnimationLayersControl*>& tracks,
                       const std::vector<AnimLayersLocalWeights*>& weightsOfTrack)
{
    const int n = set->GetLayerCount();
    ASSERT_EQ(set->NumWeights(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NE(set->GetLayerGlobalWeightControl(i), nullptr) << "global weight " << i;
    for (size_t k = 0; k < tracks.size(); ++k) {
        AnimationLayersControl* t = tracks[k];
        ASSERT_EQ(t->NumLayers(), n) << "track " << k;
        EXPECT_EQ(t->GetLocalWeights(), weightsOfTrack[k]) << "track " << k;
        EXPECT_EQ(t->GetReference(n + 1), weightsOfTrack[k]) << "track " << k;
        ASSERT_NE(weightsOfTrack[k], nullptr);
        ASSERT_EQ(weightsOfTrack[k]->NumWeights(), n) << "track " << k;
        for (int i = 0; i < n; ++i) {
            EXPECT_NE(t->Layer(i), nullptr) << "track " << k << " layer " << i;
            EXPECT_NE(weightsOfTrack[k]->GetLayerLocalWeightControl(i), nullptr) << "track " << k << " layer " << i;
        }
    }
}

// Layers added, removed or moved with the hold suspended before a layer step, after it, or between its undo and
// redo. Every state keeps, in every table (the set's names and global weights, both local weights, the layers of the
// position, rotation, scale and float tracks), one entry per layer holding that layer's own controllers, and saves
// so. An undo takes out exactly the layers its step put in and puts back only those it took out.
// Ops: "+N" adds adjustment layer N above the active layer, "-N" removes N, "^N" / "vN" move N up / down, "C"
// collapses; each in a step, or outside undo with an "o" in front; "u" undoes, "r" redoes. `states` are the layers
// above the base after each op.
TEST_F(AnimationLayersTest, LayersEditedOutsideUndoKeepEveryTableWholeAroundLayerSteps)
{
    const struct {
        const char* what;
        const char* ops;
        const char* states;
    } rows[] = {
        {"added outside after the step", "+X o+Y u r", "X|X Y|Y|X Y"},
        {"added outside after the undo", "+X u o+Y r", "X||Y|X Y"},
        {"added outside before the step, removed outside after it", "o+W +X o-W u r", "W|W X|X||X"},
        {"removed in the step, added outside after it", "o+P o+Q -P o+Y u r", "P|P Q|Q|Q Y|P Q Y|Q Y"},
        {"removed in the step, its neighbour removed outside", "o+P o+Q -Q o-P u r", "P|P Q|P||Q|"},
        {"removed outside between undo and redo", "+X o+Y u o-Y r", "X|X Y|Y||X"},
        {"put back by undo, removed outside, redo and undo", "o+P -P u o-P r u", "P||P|||"},
        {"put in by redo, removed outside, undo and redo", "+X u r o-X u r", "X||X|||"},
        {"moved up, a layer added outside after it", "o+P o+Q ^Q o+Y u r", "P|P Q|Q P|Q Y P|Y P Q|Q Y P"},
        // A redo gives back the state its undo began from: the layer added outside stays where it stood.
        {"moved down, a layer added outside after it", "o+P o+Q vP o+Y u r", "P|P Q|Q P|Q Y P|P Q Y|Q Y P"},
        {"moved up, the other layer removed outside", "o+P o+Q ^Q o-P u r", "P|P Q|Q P|Q|Q|Q"},
        {"moved up, the moved layer removed outside", "o+P o+Q ^Q o-Q u r", "P|P Q|Q P|P|P Q|P"},
        {"collapsed, a layer added outside after it", "o+P C o+Y u r", "P||Y|P Y|Y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        LayeredScene sc;
        AnimationLayers* set = sc.set;
        std::vector<AnimLayersLocalWeights*> weightsOfTrack;
        for (size_t k = 0; k < sc.tracks.size(); ++k)
            weightsOfTrack.push_back(sc.WeightsOf(k));
        // The controllers each layer had when it was made.
        std::map<std::wstring, std::vector<Control*>> own;
        std::istringstream ops(row.ops), states(row.states);
        std::string op, state;
        while (ops >> op) {
            SCOPED_TRACE(op);
            const bool outside = op[0] == 'o';
            const std::string body = outside ? op.substr(1) : op;
            const std::wstring name(body.begin() + 1, body.end());
            {
                std::unique_ptr<OrvaneSDK::HoldSuspend> suspend(outside ? new OrvaneSDK::HoldSuspend : nullptr);
                switch (body[0]) {
                case '+': set->AddAdjustmentLayer(name.c_str(), -1); break;
                case '-': set->RemoveLayer(sc.Find(name)); break;
                case '^': set->MoveLayerUp(sc.Find(name)); break;
                case 'v': set->MoveLayerDown(sc.Find(name)); break;
                case 'C': set->CollapseLayers(); break;
                case 'u': ASSERT_TRUE(theHold.Undo()); break;
                case 'r': ASSERT_TRUE(theHold.Redo()); break;
                default: FAIL() << op;
                }
            }
            if (!std::getline(states, state, '|'))
                state.clear();
            EXPECT_EQ(sc.Names(), state);
            ExpectWholeTables(set, sc.tracks, weightsOfTrack);
            for (int i = 1; i < set->GetLayerCount(); ++i) {
                const auto [it, made] = own.emplace(set->GetLayerName(i), sc.ControllersOf(i));
                if (!made) {
                    EXPECT_EQ(sc.ControllersOf(i), it->second) << "layer " << i;
                }
            }
            // The state as saved loads back whole.
            const auto bytes = SceneBytes();
            OrvaneSDK::SceneLoadResult loaded;
            std::wstring error;
            ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error));
            std::vector<AnimationLayersControl*> loadedTracks;
            std::vector<AnimLayersLocalWeights*> loadedWeights;
            AnimationLayers* loadedSet = nullptr;
            for (ReferenceTarget* r : loaded.objects)
                if (auto* t = dynamic_cast<AnimationLayersControl*>(r)) {
                    loadedTracks.push_back(t);
                    loadedWeights.push_back(t->GetLocalWeights());
                    loadedSet = t->GetLayers();
                }
            ASSERT_EQ(loadedTracks.size(), 4u);
            ASSERT_NE(loadedSet, nullptr);
            EXPECT_EQ(loadedSet->GetLayerCount(), set->GetLayerCount());
            ExpectWholeTables(loadedSet, loadedTracks, loadedWeights);
            OrvaneSDK::DiscardLoadedScene(loaded);
        }
        // The local weights still weigh every layer, a new one too: a layer added now moves A by its value, by
        // half at a local weight of 50 %.
        set->AddAdjustmentLayer(L"New", -1);
        const int k = set->GetActiveLayer();
        Point3 up(0.0f, 0.0f, 4.0f);
        sc.tracks[0]->Layer(k)->SetValue(0, &up, 1, CTRL_ABSOLUTE);
        for (AnimationLayersControl* t : sc.tracks)
            for (int i = 0; i < set->GetLayerCount(); ++i) {
                t->SetLayerLocalWeight(i, 0.5f);
                EXPECT_FLOAT_EQ(t->GetLayerLocalWeight(i), 0.5f) << "layer " << i;
            }
        EXPECT_NEAR(sc.a->GetNodeTM(0).GetTrans().z, 2.0f, 1e-5f);
    }
}

TEST_F(AnimationLayersTest, CollapsedSetKeepsOnlyAFreshBaseLayer)
{
    Track a = LayeredPosition(L"A");
    AnimationLayers* set = a.set;
    set->SetLayerName(0, L"Old Base");
    set->AddAdjustmentLayer(L"", -1);
    set->AddOverrideLayer(L"", -1);
    set->SetLayerGlobalWeight(0, 0, 0.5f, false);
    set->CollapseLayers();
    EXPECT_EQ(set->GetLayerCount(), 1);
    EXPECT_EQ(set->GetLayerName(0), L"Base Layer");
    EXPECT_FLOAT_EQ(set->GetLayerGlobalWeight(0, 0), 1.0f);
    EXPECT_EQ(set->GetActiveLayer(), 0);
    EXPECT_EQ(a.ctrl->NumLayers(), 1);
    EXPECT_EQ(a.weights->NumWeights(), 1);
    EXPECT_FLOAT_EQ(a.weights->GetLayerLocalWeight(0, 0), 1.0f);
    EXPECT_TRUE(set->GetEulerBlending());
}

TEST_F(AnimationLayersTest, FilesKeepTableLengthsAndLock)
{
    Track a = LayeredPosition(L"A");
    for (int i = 0; i < 3; ++i)
        a.set->AddAdjustmentLayer(L"", -1);
    a.ctrl->SetLocked(true);
    const auto bytes = SceneBytes();

    OrvaneSDK::SceneLoadResult loaded;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error))
        << std::string(error.begin(), error.end());
    AnimationLayersControl* ctrl = nullptr;
    for (ReferenceTarget* r : loaded.objects)
        if (auto* c = dynamic_cast<PositionLayers*>(r))
            ctrl = c;
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->NumLayers(), 4);
    EXPECT_TRUE(ctrl->mLocked);
    ASSERT_NE(ctrl->GetLayers(), nullptr);
    EXPECT_EQ(ctrl->GetLayers()->GetLayerCount(), 4);
    EXPECT_EQ(ctrl->GetLayers()->NumWeights(), 4);
    EXPECT_EQ(ctrl->GetReference(5), ctrl->GetLocalWeights());
    EXPECT_EQ(ctrl->GetLocalWeights()->GetLayers(), ctrl->GetLayers());
    OrvaneSDK::DiscardLoadedScene(loaded);
}

TEST_F(AnimationLayersTest, CloningAControllerWithItsSetSharesTheClonedSet)
{
    Track a = LayeredPosition(L"A");
    a.set->AddAdjustmentLayer(L"", -1);
    DefaultRemapDir remap;
    auto* clone = static_cast<AnimationLayersControl*>(remap.CloneRef(a.ctrl));
    OrvaneSDK::KeepAliveRef keep(clone);
    auto* weightsClone = static_cast<AnimLayersLocalWeights*>(remap.CloneRef(a.weights));
    remap.Backpatch();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->GetLayers(), a.set);
    EXPECT_EQ(clone->GetLocalWeights(), weightsClone);
    EXPECT_EQ(weightsClone->GetLayers(), clone->GetLayers());
    EXPECT_EQ(clone->GetLayers()->GetLayerCount(), 2);
    EXPECT_EQ(clone->GetLayers()->NumWeights(), 2);
    EXPECT_EQ(clone->NumLayers(), 2);
    EXPECT_FALSE(clone->mLocked);
}

}  // namespace
