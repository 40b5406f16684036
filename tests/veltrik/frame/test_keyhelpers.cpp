// Key, controller and parameter helpers: keys over trees, blocks and custom attributes; properties; list
// controllers and locks; parameter defaults; script paths of tracks; the undo state.
#include "frame_scene_fixture.h"

#include "keyhelpers.h"

#include <orvane/control.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptvalue.h>
#include <orvane/stdctrl.h>

using namespace framescene;

namespace {

// Each test gets its own Watcher on a node of its own. pb is that watcher's parameter block,
// cached once so that the tests can go through the block directly, while calls that take the owner
// are given w.
class Keys : public FrameSceneTest {
protected:
    void SetUp() override
    {
        // The base fixture sets up first. If the watcher or its node is missing, the ASSERT leaves
        // SetUp before w is dereferenced, and the test body does not run.
        FrameSceneTest::SetUp();
        w = MakeWatcher(L"Watcher", &node);
        ASSERT_TRUE(w && node);
        pb = w->pblock;
    }
    // Looks the controller up anew on each call, so a test sees one made since its last look. Null
    // means that the parameter, or that entry of a tab, has no controller.
    Control* Ctrl(ParamID id, int tab = 0) { return pb->GetControllerByID(id, tab); }

    Watcher* w = nullptr;
    INode* node = nullptr;
    IParamBlock2* pb = nullptr;
};

// The key time of these tests. 2 * kT and 3 * kT serve as further, distinct times, so a deletion
// at one can be told from a deletion at another.
constexpr TimeValue kT = 4800;

}  // namespace

TEST_F(Keys, AddParamKeyMakesAControllerWhenTheParameterCanTakeOne)
{
    // An animatable float without a controller gets a float controller and the key, keeping its value.
    ASSERT_EQ(Ctrl(wp_amount), nullptr);
    AddParamKey(pb, wp_amount, 0, kT, 0);
    ASSERT_NE(Ctrl(wp_amount), nullptr);
    EXPECT_EQ(Ctrl(wp_amount)->SuperClassID(), CTRL_FLOAT_CLASS_ID);
    EXPECT_TRUE(Ctrl(wp_amount)->IsKeyAtTime(kT, 0));
    EXPECT_FLOAT_EQ(pb->GetFloat(wp_amount, kT), 0.5f);

    struct Case {
        ParamID id;
        int tab;
        bool keyed;
    } cases[] = {
        {wp_offset, 0, true},   // point3: a point3 controller
        {wp_count, 0, true},    // int: a float controller
        {wp_weights, 1, true},  // a tab entry: that entry's own controller
        {wp_tint, 0, false},    // colours get none
        {wp_plain, 0, false},   // not animatable
        {99, 0, false},         // no such parameter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        AddParamKey(pb, c.id, c.tab, kT, 0);
        // For id 99 it is enough that the call above returns. The block has no such parameter, so
        // there is no controller to look up.
        if (pb->IDtoIndex(c.id) < 0)
            continue;
        Control* ctrl = Ctrl(c.id, c.tab);
        EXPECT_EQ(ctrl != nullptr, c.keyed);
        if (ctrl) {
            EXPECT_TRUE(ctrl->IsKeyAtTime(kT, 0));
        }
    }
    // Only entry 1 was keyed in the loop; its neighbour in the same tab must not have gained a
    // controller.
    EXPECT_EQ(Ctrl(wp_weights, 0), nullptr);
    // A null block is accepted and does nothing.
    AddParamKey(nullptr, wp_amount, 0, kT, 0);
}

TEST_F(Keys, BlockKeysCoverEveryEntryWithAnimateModeOnForTheCallOnly)
{
    ASSERT_FALSE(Animating());
    AddParamBlockKeys(w, kT);
    EXPECT_FALSE(Animating());
    for (auto [id, tab] : {std::pair{wp_amount, 0}, {wp_offset, 0}, {wp_weights, 0}, {wp_weights, 1}, {wp_count, 0}}) {
        ASSERT_NE(Ctrl(id, tab), nullptr) << id << " " << tab;
        EXPECT_TRUE(Ctrl(id, tab)->IsKeyAtTime(kT, 0));
    }
    EXPECT_EQ(Ctrl(wp_tint), nullptr);
    EXPECT_TRUE(IsParamBlockKeyAtTime(w, kT));
    // The query matches the exact time: with keys at 4800, asking at 4960 finds none.
    EXPECT_FALSE(IsParamBlockKeyAtTime(w, kT + 160));

    // Custom attributes are keyed through their blocks.
    Extras* ca = AddExtras(w);
    // The attribute was added after the block was keyed, so it starts without keys and the next
    // call alone accounts for the one found.
    EXPECT_FALSE(IsCustAttribKeyAtTime(w, kT));
    AddCustAttribKeys(w, kT);
    EXPECT_TRUE(IsCustAttribKeyAtTime(w, kT));
    ASSERT_NE(ca->pblock->GetControllerByID(0), nullptr);
}

TEST_F(Keys, KeysOverTheWholeTree)
{
    // The watcher has no keys itself; its block's amount track is keyed at kT.
    AddParamKey(pb, wp_amount, 0, kT, 0);
    // The search starts at the watcher and goes down into its block's tracks. Time 0 has no key,
    // and a null root counts as having none.
    EXPECT_TRUE(IsKeyAtTimeRecursive(w, kT));
    EXPECT_FALSE(IsKeyAtTimeRecursive(w, 0));
    EXPECT_FALSE(IsKeyAtTimeRecursive(nullptr, kT));

    Extras* ca = AddExtras(w);
    AddParamBlockKeys(ca, 2 * kT);
    EXPECT_TRUE(IsKeyAtTimeRecursive(w, 2 * kT));

    // One time only: the amount key at kT goes, the attribute's key stays.
    AddParamKey(pb, wp_amount, 0, 3 * kT, 0);
    // With false as the last argument only keys at the given time go. The amount track holds keys
    // at kT and 3 * kT here, so the second must survive.
    DeleteKeysRecursive(w, kT, false);
    EXPECT_FALSE(IsKeyAtTimeRecursive(w, kT));
    EXPECT_TRUE(IsKeyAtTimeRecursive(w, 3 * kT));
    EXPECT_TRUE(IsKeyAtTimeRecursive(w, 2 * kT));

    // All keys of every level, custom attributes included.
    DeleteKeysRecursive(w, 0, true);
    EXPECT_EQ(Ctrl(wp_amount)->NumKeys(), 0);
    EXPECT_EQ(ca->pblock->GetControllerByID(0)->NumKeys(), 0);
}

TEST_F(Keys, BlockAndParameterKeyDeletion)
{
    // Each animatable track now has two keys, at kT and 2 * kT. The deletions below rely on that:
    // one takes a single key of amount, the next empties offset, and the others keep both.
    AddParamBlockKeys(w, kT);
    AddParamBlockKeys(w, 2 * kT);
    DeleteParamKeyAtTime(pb, wp_amount, 0, kT);
    EXPECT_FALSE(Ctrl(wp_amount)->IsKeyAtTime(kT, 0));
    EXPECT_TRUE(Ctrl(wp_offset)->IsKeyAtTime(kT, 0));
    DeleteParamKeys(pb, wp_offset, 0, TRACK_DOALL);
    EXPECT_EQ(Ctrl(wp_offset)->NumKeys(), 0);
    DeleteParamKeys(pb, wp_tint, 0, TRACK_DOALL);  // no controller: nothing

    DeleteParamBlockKeys(w, 2 * kT, false);
    EXPECT_FALSE(Ctrl(wp_count)->IsKeyAtTime(2 * kT, 0));
    EXPECT_TRUE(Ctrl(wp_count)->IsKeyAtTime(kT, 0));
    // Entry 0 of a tab only.
    EXPECT_FALSE(Ctrl(wp_weights, 0)->IsKeyAtTime(2 * kT, 0));
    // AddParamBlockKeys keyed both entries of the tab, but the deletion over the block reaches
    // entry 0 alone, so entry 1 keeps its key.
    EXPECT_TRUE(Ctrl(wp_weights, 1)->IsKeyAtTime(2 * kT, 0));

    Extras* ca = AddExtras(w);
    AddParamBlockKeys(ca, kT);
    DeleteCustAttribKeys(w, 0, true);
    EXPECT_EQ(ca->pblock->GetControllerByID(0)->NumKeys(), 0);
}

namespace {

// Counts its destructions in a counter outside itself, which can still be read once the property
// is gone. The counter must outlive every Prop that points to it.
struct Prop : AnimProperty {
    Prop(DWORD id, bool keep, int* deaths) : id(id), keep(keep), deaths(deaths) {}
    ~Prop() override { ++*deaths; }
    BOOL DontDelete() override { return keep ? TRUE : FALSE; }
    DWORD ID() override { return id; }
    DWORD id;
    bool keep;
    int* deaths;
};

}  // namespace

TEST_F(Keys, AnimatableProperties)
{
    int deaths = 0;
    auto* a = new Prop(7, false, &deaths);
    auto* b = new Prop(8, false, &deaths);
    auto* c = new Prop(7, false, &deaths);
    // Lives on the stack, so it must answer DontDelete with TRUE, and it has to be taken out of w
    // before it goes out of scope.
    Prop kept(9, true, &deaths);
    AppendAnimProperty(w, a);
    AppendAnimProperty(w, b);
    AppendAnimProperty(w, a);  // twice
    AppendAnimProperty(w, c);
    AppendAnimProperty(w, &kept);

    EXPECT_EQ(FindAnimProperty(w, 7), a);
    EXPECT_EQ(FindAnimProperty(w, 5), nullptr);
    Tab<AnimProperty*> sevens;
    CollectAnimPropertiesById(w, 7, sevens);
    // The appended order is a, b, a, c, kept. Those with id 7 are a, a and c, so the duplicate is
    // collected twice and c comes at index 2.
    ASSERT_EQ(sevens.Count(), 3);
    EXPECT_EQ(sevens[2], c);

    // Both entries of a go, and a is deleted once.
    EXPECT_TRUE(RemoveAnimProperty(w, a));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(FindAnimProperty(w, 7), c);
    // Five entries less the two of a leaves b, c and kept.
    EXPECT_EQ(w->aprops.Count(), 3);

    EXPECT_TRUE(DeleteAnimPropertyById(w, 8));
    EXPECT_EQ(deaths, 2);
    EXPECT_FALSE(DeleteAnimPropertyById(w, 8));
    // A property that its appender owns is taken out but not deleted.
    EXPECT_TRUE(RemoveAnimProperty(w, &kept));
    EXPECT_EQ(deaths, 2);
    EXPECT_FALSE(RemoveAnimProperty(w, &kept));
    EXPECT_TRUE(RemoveAnimProperty(w, c));
    EXPECT_EQ(deaths, 3);
    EXPECT_FALSE(RemoveAnimProperty(nullptr, c));
}

TEST_F(Keys, ListsLocksAndControllers)
{
    auto* list = static_cast<Control*>(ip->CreateInstance(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID));
    ASSERT_NE(list, nullptr);
    // No node holds this list controller, so the test keeps a reference to it for as long as it is
    // used.
    OrvaneSDK::KeepAliveRef keep(list);
    IListControl* il = GetIListControlInterface(list);
    ASSERT_NE(il, nullptr);
    Control* first = NewDefaultRotationController();
    Control* second = NewDefaultRotationController();
    il->AppendItem(first);
    il->AppendItem(second);
    // The index counts from 0, so 1 makes the second controller the active one.
    il->SetActive(1);
    EXPECT_TRUE(IsListController(list));
    EXPECT_EQ(GetActiveListController(list), second);
    // A controller that is no list is its own active controller, so callers need not check the
    // kind first; null gives null.
    EXPECT_EQ(GetActiveListController(first), first);
    EXPECT_EQ(GetActiveListController(nullptr), nullptr);
    EXPECT_FALSE(IsListController(first));

    EXPECT_TRUE(IsControlAnim(first));
    EXPECT_FALSE(IsControlAnim(pb));
    EXPECT_FALSE(IsControlAnim(nullptr));

    EXPECT_FALSE(IsAnimLocked(first));
    GetLockedTrackInterface(first)->SetLocked(true);
    EXPECT_TRUE(IsAnimLocked(first));
    EXPECT_FALSE(IsAnimLocked(pb));  // no lock at all

    SetParamVisible(pb, wp_amount, false);
    // Visibility is the P_INVISIBLE bit in the parameter's definition, not a value stored in the
    // block.
    EXPECT_TRUE(pb->GetParamDef(wp_amount).flags & P_INVISIBLE);
    SetParamVisible(pb, wp_amount, true);
    EXPECT_FALSE(pb->GetParamDef(wp_amount).flags & P_INVISIBLE);
    SetParamVisible(pb, 99, false);
}

TEST_F(Keys, ResetParamBlockDefaultsLeavesColoursAlone)
{
    // Every parameter is first moved off its default, so a value that matches afterwards can only
    // come from the reset. The tint is set too, to show that it is left as it was.
    pb->SetValue(wp_amount, 0, 3.0f);
    pb->SetValue(wp_offset, 0, Point3(9, 9, 9));
    pb->SetValue(wp_weights, 0, 0.25f, 1);
    pb->SetValue(wp_count, 0, 11);
    pb->SetValue(wp_plain, 0, 5.0f);
    pb->SetValue(wp_tint, 0, Color(0.0f, 0.0f, 1.0f));
    Extras* ca = AddExtras(w);
    ca->pblock->SetValue(0, 0, 1.0f);

    ResetParamBlockDefaults(w, 0);
    EXPECT_FLOAT_EQ(pb->GetFloat(wp_amount), 0.5f);
    EXPECT_TRUE(PointNear(pb->GetPoint3(wp_offset), Point3(1, 2, 3)));
    EXPECT_FLOAT_EQ(pb->GetFloat(wp_weights, 0, 1), 1.0f);
    EXPECT_EQ(pb->GetInt(wp_count), 4);
    EXPECT_FLOAT_EQ(pb->GetFloat(wp_plain), 2.0f);
    EXPECT_TRUE(PointNear(pb->GetColor(wp_tint), Point3(0, 0, 1)));
    EXPECT_FLOAT_EQ(ca->pblock->GetFloat(0), 1.0f);  // attributes only through their own call

    ResetCustAttribDefaults(w, 0);
    EXPECT_FLOAT_EQ(ca->pblock->GetFloat(0), 7.0f);
}

namespace {

// An animatable whose tracks are named as given.
class Named : public ReferenceTarget {
public:
    std::vector<std::wstring> names;
    int NumSubs() override { return static_cast<int>(names.size()); }
    // Does no range check. For index -1 the helper must give the owner's path without asking for a
    // name, since the cast would turn -1 into an index far beyond the vector.
    WStr SubAnimName(int i) override { return names[static_cast<size_t>(i)]; }
};

}  // namespace

TEST_F(Keys, ScriptPathsQuoteNamesThatAreNoIdentifiers)
{
    Named named;
    // One name per case: a plain identifier, which stays unquoted, then a space, a quote and a
    // backslash, which all need quoting.
    named.names = {L"Weight", L"Z Rotation", L"it's", L"a\\b"};
    const MSTR owner = OrvaneSDK::ScriptBridge::ScriptPathOf(&named);
    EXPECT_EQ(GetSubAnimScriptPath(&named, -1), owner);
    EXPECT_EQ(GetSubAnimScriptPath(&named, 0), owner + L".Weight");
    EXPECT_EQ(GetSubAnimScriptPath(&named, 1), owner + L".'Z Rotation'");
    // In the resulting path the quote is escaped by one backslash, .'it\'s', and below a single
    // backslash is doubled, .'a\\b'; the literals here double each once more for C++.
    EXPECT_EQ(GetSubAnimScriptPath(&named, 2), owner + L".'it\\'s'");
    EXPECT_EQ(GetSubAnimScriptPath(&named, 3), owner + L".'a\\\\b'");
    EXPECT_EQ(GetSubAnimScriptPath(nullptr, 0), MSTR());

    // A track of a scene node: the node's own path first.
    Control* tm = node->GetTMController();
    ASSERT_NE(tm, nullptr);
    const MSTR path = GetSubAnimScriptPath(tm, 1);
    // rfind with start 0 can match only at the beginning, so this tests that the path starts with
    // the owner's path.
    EXPECT_EQ(path.rfind(OrvaneSDK::ScriptBridge::ScriptPathOf(tm), 0), 0u);
}

TEST_F(Keys, NumbersAndTheUndoState)
{
    using OrvaneSDK::Script::Value;
    EXPECT_TRUE(IsNumber(Value::Integer(3)));
    EXPECT_TRUE(IsNumber(Value::Float(2.5)));
    // The type decides, not the text: a string of digits is no number.
    EXPECT_FALSE(IsNumber(Value::String(L"3")));
    EXPECT_FALSE(IsNumber(Value::Undefined()));

    // The restoring state lasts only while an undo or redo runs, so it has to be sampled from
    // inside the callbacks of a recorded object.
    struct Probe : RestoreObj {
        std::vector<bool>* seen;
        explicit Probe(std::vector<bool>* s) : seen(s) {}
        void Restore(int) override { seen->push_back(IsHoldRestoring()); }
        void Redo() override { seen->push_back(IsHoldRestoring()); }
    };
    std::vector<bool> seen;
    EXPECT_FALSE(IsHoldRestoring());
    theHold.Begin();
    theHold.Put(new Probe(&seen));
    theHold.Accept(L"Probe");
    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Redo());
    // One entry from the undo, then one from the redo. Exactly two also shows that recording the
    // step called neither callback.
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(IsHoldRestoring());
}
