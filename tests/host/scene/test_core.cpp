// The core interface: notifications, selection, redraw, time, prompts, modes, folders and scene services.
#include "scene_fixture.h"

#include <orvane/modes.h>
#include <orvane/profile.h>
#include <orvane/scriptengine.h>
#include <orvane/viewport.h>

#include <QString>

#include <cstdio>
#include <cwctype>
#include <set>

using namespace scenetest;

namespace {

// Two parallel lists: entry i of `codes` and entry i of `params` come from the same broadcast, so
// tests can check an event and its argument by one index.
struct Log {
    std::vector<int> codes;
    // The raw pointers are kept only to compare addresses; the nodes behind them may be deleted by
    // the time a test looks.
    std::vector<void*> params;
};

// The registration passes the test's Log as `param`. Function and param together identify a
// listener, so unregistering has to give the same pair.
void Record(void* param, NotifyInfo* info)
{
    auto* log = static_cast<Log*>(param);
    log->codes.push_back(info->intcode);
    log->params.push_back(info->callParam);
}

// Adds an event log to the scene fixture. A test starts recording by calling Listen, so whatever
// ran before that call stays out of the log.
class CoreTest : public SceneTest {
protected:
    void TearDown() override
    {
        // This has to come before the base TearDown, which resets the scene and so broadcasts
        // again, and before `log` is destroyed with the fixture. It also runs for tests that never
        // called Listen.
        UnRegisterNotification(&Record, &log);
        SceneTest::TearDown();
    }
    void Listen(int code = NOTIFY_ALL_CODES) { RegisterNotification(&Record, &log, code); }
    Log log;
};

// Runs one editing session and compares the whole list of events, so an extra, lost or reordered
// broadcast fails the test as surely as a wrong one.
TEST_F(CoreTest, SceneEventsAreBroadcastInOrder)
{
    // Listening starts after SetUp, so the reset made there adds nothing to the front of the list.
    Listen();
    INode* a = ip->CreateObjectNode(new TestHelper());
    INode* b = ip->CreateObjectNode(new TestHelper());
    a->AttachChild(b, TRUE);
    ip->SelectNode(b);
    theHold.Begin();
    ip->DeleteNode(a, FALSE);
    theHold.Accept(L"Delete");
    ip->Undo();
    ip->Redo();
    ip->SetTime(160, FALSE);
    ip->ResetScene();
    // By index: 0 to 3 are the two creations, 4 the link, 5 the selection, 6 to 8 the deletion, 9
    // the undo, 10 to 12 the redo, 13 the time change, 14 and 15 the reset. The first deletion
    // reports an unlink between its two delete events; the redone one does not.
    const std::vector<int> want = {NOTIFY_NODE_CREATED,         NOTIFY_SCENE_ADDED_NODE,
                                   NOTIFY_NODE_CREATED,         NOTIFY_SCENE_ADDED_NODE,
                                   NOTIFY_NODE_LINKED,          NOTIFY_SELECTIONSET_CHANGED,
                                   NOTIFY_SCENE_PRE_DELETED_NODE, NOTIFY_NODE_UNLINKED,
                                   NOTIFY_SCENE_POST_DELETED_NODE, NOTIFY_SCENE_UNDO,
                                   // the redone deletion ends as a deletion once the redo has finished
                                   NOTIFY_SCENE_PRE_DELETED_NODE, NOTIFY_SCENE_POST_DELETED_NODE,
                                   NOTIFY_SCENE_REDO,           NOTIFY_TIME_CHANGED,
                                   NOTIFY_SYSTEM_PRE_RESET,     NOTIFY_SYSTEM_POST_RESET};
    EXPECT_EQ(log.codes, want);
    EXPECT_EQ(log.params[0], a);
    // The link event carries the child that was attached, not its new parent.
    EXPECT_EQ(log.params[4], b);
    EXPECT_EQ(log.params[6], a);  // pre-delete: the node going
    // Entries 10 and 11 are the redone deletion, which names the same node as entry 6 did.
    EXPECT_EQ(log.params[10], a);
    EXPECT_EQ(log.params[11], a);
}

TEST_F(CoreTest, ResetCancelsOpenHoldsAndKeepsASuspension)
{
    // A reset inside a suspension (a script's "undo off" block) leaves the suspension to its owner: what follows it
    // in the block records nothing, and the owner's resume ends it.
    {
        // The suspension lasts until the closing brace, where the object's destructor resumes
        // holding.
        OrvaneSDK::HoldSuspend off;
        ip->ResetScene();
        EXPECT_TRUE(theHold.IsSuspended());
        theHold.Begin();
        MakeNode(L"AfterTheReset");
        theHold.Accept(L"Create");
        EXPECT_EQ(theHold.NumUndoEntries(), 0);
    }
    EXPECT_FALSE(theHold.IsSuspended());
    theHold.Begin();
    MakeNode(L"Recorded");
    theHold.Accept(L"Create");
    // Exactly one entry: the creation inside the suspended block left nothing behind to be counted
    // here.
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // Open holds belong to the old scene: the reset cancels them and clears the undo list.
    theHold.Begin();
    MakeNode(L"Open");
    ip->ResetScene();
    // The last Begin has no Accept or Cancel of its own, so it is the reset that brings the level
    // back to zero.
    EXPECT_EQ(theHold.HoldLevel(), 0);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_EQ(ip->GetINodeByName(L"Open"), nullptr);
}

// One listener removes itself from inside its own call while a second one, registered after it,
// still has to be reached by that same broadcast.
TEST_F(CoreTest, ListenersMayUnregisterDuringABroadcast)
{
    // A lambda with captures cannot become a plain function pointer, so the log is reached through
    // a static, which is set again on every run.
    static Log* seen = nullptr;
    seen = &log;
    auto selfRemoving = [](void* param, NotifyInfo* info) {
        // The negated code tells this listener's entries from those Record writes to the same log.
        seen->codes.push_back(-info->intcode);
        // The lambda cannot name itself, so its own address travels in `param` and serves both as
        // the function and as the param of the pair to remove.
        UnRegisterNotification(reinterpret_cast<NOTIFYPROC>(param), param, NOTIFY_SYSTEM_STARTUP);
    };
    NOTIFYPROC fn = selfRemoving;
    RegisterNotification(fn, reinterpret_cast<void*>(fn), NOTIFY_SYSTEM_STARTUP);
    RegisterNotification(fn, reinterpret_cast<void*>(fn), NOTIFY_SYSTEM_STARTUP);  // kept once
    Listen(NOTIFY_SYSTEM_STARTUP);
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    // The first broadcast gives the negative entry, then Record's; the second gives only Record's.
    // A registration kept twice could show as another negative entry.
    EXPECT_EQ(log.codes, (std::vector<int>{-NOTIFY_SYSTEM_STARTUP, NOTIFY_SYSTEM_STARTUP, NOTIFY_SYSTEM_STARTUP}));
    EXPECT_FALSE(RegisterNotification(nullptr, nullptr, 1));
}

// Follows two tallies through one sequence: selection broadcasts, sent only when the selection
// changes, and redraws, counted by kind.
TEST_F(CoreTest, SelectionAndRedrawCounters)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    Listen(NOTIFY_SELECTIONSET_CHANGED);
    ip->ResetRedrawCounts();

    ip->SelectNode(a);
    // The second argument 0 adds to the selection; without it, SelectNode(a) would be replaced and
    // the count below would be 1.
    ip->SelectNode(b, 0);
    ip->SelectNode(b, 0);  // no change, no broadcast
    EXPECT_EQ(ip->GetSelNodeCount(), 2);
    EXPECT_EQ(ip->GetSelNode(0), a);
    EXPECT_EQ(ip->GetSelNode(1), b);
    // An index past the end gives null.
    EXPECT_EQ(ip->GetSelNode(2), nullptr);
    EXPECT_TRUE(a->Selected());

    INodeTab tab;
    tab.Append(c);
    tab.Append(a);
    // With A and B selected, the table {C, A} adds only C, which lands at index 2. The whole table
    // makes one broadcast, and the last argument FALSE asks for no redraw.
    ip->SelectNodeTab(tab, TRUE, FALSE);
    INodeTab sel;
    ip->GetSelNodeTab(sel);
    ASSERT_EQ(sel.Count(), 3);
    EXPECT_EQ(sel[2], c);
    EXPECT_EQ(ip->RedrawCount(REDRAW_NORMAL), 0);

    ip->DeSelectNode(a);
    // Only C changes here, leaving B selected. The last argument is TRUE this time, which gives
    // the first normal redraw.
    ip->SelectNodeTab(tab, FALSE, TRUE);  // c and a (already off)
    EXPECT_EQ(ip->GetSelNodeCount(), 1);
    EXPECT_EQ(ip->RedrawCount(REDRAW_NORMAL), 1);
    ip->ClearNodeSelection();
    EXPECT_EQ(ip->GetSelNodeCount(), 0);
    EXPECT_EQ(log.codes.size(), 6u);  // a, b, tab, deselect a, tab off, clear
    // The root node cannot be selected.
    ip->SelectNode(ip->GetRootNode());
    EXPECT_EQ(ip->GetSelNodeCount(), 0);

    ip->RedrawViews(0, REDRAW_BEGIN);
    ip->RedrawViews(0, REDRAW_INTERACTIVE);
    ip->RedrawViews(0, REDRAW_INTERACTIVE);
    ip->RedrawViews(0, REDRAW_END);
    // Disabling nests: after two disables, one enable still leaves redraw off, and the second
    // turns it on again.
    ip->DisableSceneRedraw();
    ip->DisableSceneRedraw();
    ip->RedrawViews(0);
    ip->EnableSceneRedraw();
    ip->RedrawViews(0);
    EXPECT_TRUE(ip->IsSceneRedrawDisabled());
    ip->EnableSceneRedraw();
    ip->RedrawViews(0);
    EXPECT_EQ(ip->RedrawCount(REDRAW_BEGIN), 1);
    EXPECT_EQ(ip->RedrawCount(REDRAW_INTERACTIVE), 2);
    EXPECT_EQ(ip->RedrawCount(REDRAW_END), 1);
    EXPECT_EQ(ip->RedrawCount(REDRAW_NORMAL), 3);  // the one of ClearNodeSelection, the last one
    // 1 begin + 2 interactive + 1 end + 3 normal. The normal ones are the table deselection, the
    // clear and the final call; the two asked for while disabled are dropped, not made up later.
    EXPECT_EQ(ip->TotalRedrawCount(), 7);

    // Selection is undoable.
    theHold.Begin();
    ip->SelectNode(c);
    theHold.Accept(L"Select");
    ip->Undo();
    // The selection was already empty when the hold began, so undo returns to nothing selected.
    EXPECT_EQ(ip->GetSelNodeCount(), 0);
    ip->Redo();
    EXPECT_EQ(ip->GetSelNode(0), c);
}

// Covers three settings that keep their old value when given a bad or unchanged one: the time, the
// frame rate and the animation range.
TEST_F(CoreTest, TimeRangeAndCallbacks)
{
    struct Cb : TimeChangeCallback {
        std::vector<TimeValue> times;
        void TimeChanged(TimeValue t) override { times.push_back(t); }
    } cb;
    ip->RegisterTimeChangeCallback(&cb);
    // Registering the same callback again must not make it run twice.
    ip->RegisterTimeChangeCallback(&cb);
    ip->SetTime(320);
    ip->SetTime(320);
    ip->SetTime(-160, FALSE);
    // `cb` lives on this test's stack, so it must be off the list before the test returns. The
    // SetTime(0) that follows checks that it is no longer called.
    ip->UnRegisterTimeChangeCallback(&cb);
    ip->SetTime(0);
    EXPECT_EQ(cb.times, (std::vector<TimeValue>{320, -160}));
    EXPECT_EQ(ip->GetTime(), 0);

    // 160 ticks is 4800 / 30, so the test expects to start at 30 frames a second; at 25 a frame is
    // 4800 / 25 = 192 ticks.
    EXPECT_EQ(GetTicksPerFrame(), 160);
    EXPECT_TRUE(ip->SetFrameRate(25));
    EXPECT_EQ(GetTicksPerFrame(), 192);
    EXPECT_FALSE(ip->SetFrameRate(7));  // does not divide 4800
    EXPECT_FALSE(ip->SetFrameRate(0));
    EXPECT_EQ(ip->GetFrameRate(), 25);

    ip->SetAnimRange(Interval(-10, 500));
    ip->SetAnimRange(Interval(50, 10));  // reversed: refused
    EXPECT_EQ(ip->GetAnimRange(), Interval(-10, 500));
}

// Suspending masks IsAnimating but leaves the button as it was. Only the button broadcasts, so the
// log holds one on and one off although animation also stopped and resumed in between.
TEST_F(CoreTest, AnimateSwitches)
{
    Listen();
    ip->SetAnimateButtonState(TRUE);
    EXPECT_TRUE(ip->IsAnimating());
    ip->SuspendAnimate();
    EXPECT_FALSE(ip->IsAnimating());
    EXPECT_TRUE(ip->GetAnimateButtonState());
    ip->ResumeAnimate();
    EXPECT_TRUE(Animating());
    ip->SetAnimateButtonState(FALSE);
    EXPECT_EQ(log.codes, (std::vector<int>{NOTIFY_ANIMATE_ON, NOTIFY_ANIMATE_OFF}));
}

TEST_F(CoreTest, NamesAreMadeUniqueAndFound)
{
    INode* a = MakeNode(L"Bone");
    MSTR name(L"Bone");
    ip->MakeNameUnique(name);
    EXPECT_EQ(name, MSTR(L"Bone001"));
    INode* b = MakeNode(name.c_str());
    // The digits at the end are replaced, not extended: Bone001 becomes Bone002, never Bone001001.
    MSTR again(L"Bone001");
    ip->MakeNameUnique(again);
    EXPECT_EQ(again, MSTR(L"Bone002"));
    MSTR fresh(L"Other");
    ip->MakeNameUnique(fresh);
    EXPECT_EQ(fresh, MSTR(L"Other"));
    EXPECT_EQ(ip->GetINodeByName(L"Bone"), a);
    EXPECT_EQ(ip->GetINodeByName(L"Bone001"), b);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(ip->GetINodeByName(L"bone"), nullptr);
    EXPECT_EQ(ip->GetINodeByHandle(b->GetHandle()), b);
    EXPECT_NE(a->GetHandle(), b->GetHandle());
    // New nodes are named after their object.
    INode* c = ip->CreateObjectNode(new TestHelper());
    EXPECT_STREQ(c->GetName(), L"Helper");
    INode* d = ip->CreateObjectNode(new TestHelper());
    EXPECT_STREQ(d->GetName(), L"Helper001");
}

namespace {

// What a unique name must be, from the names of the scene's nodes as they stand.
MSTR ReferenceUnique(Interface* ip, const MSTR& name)
{
    // The names are gathered afresh on every call, so this slow answer cannot go stale and can be
    // held against the host's after each kind of edit.
    INodeTab all;
    ip->GetAllNodes(all);
    // Nodes may share a name; the set keeps it once, and it stays taken while any of them bears
    // it.
    std::set<std::wstring> used;
    for (int i = 0; i < all.Count(); ++i)
        used.insert(all[i]->GetName());
    // A free name comes back as it is, digits included.
    if (!used.count(name))
        return name;
    // Cuts the digits off the end: "Bone0002" leaves "Bone", and "007" leaves an empty stem, so
    // its candidates are "001", "002" and so on.
    size_t end = name.size();
    while (end > 0 && std::iswdigit(name[end - 1]))
        --end;
    // Counting starts at 1 whatever number the name had, so the lowest gap wins. The loop ends
    // because the set of used names is finite. Padding is to at least three digits, so 1000 simply
    // takes four.
    for (unsigned long n = 1;; ++n) {
        wchar_t buf[32];
        std::swprintf(buf, 32, L"%03lu", n);
        const std::wstring candidate = name.substr(0, end) + buf;
        if (!used.count(candidate))
            return MSTR(candidate);
    }
}

}  // namespace

// Compares the host's answer with ReferenceUnique after every kind of change that can take or free
// a name: creation, renaming, deletion, undo, redo, reset and loading.
TEST_F(CoreTest, UniqueNamesFollowRenamesDeletionsUndoAndFiles)
{
    const MSTR probes[] = {L"Bone", L"Bone001", L"Bone7", L"Bone0002", L"Helper", L"Helper004", L"Other", L"007"};
    auto check = [&](const char* when) {
        for (const MSTR& p : probes) {
            // MakeNameUnique edits its argument, so each probe is copied to keep it for the next
            // check.
            MSTR got = p;
            ip->MakeNameUnique(got);
            EXPECT_EQ(got, ReferenceUnique(ip, p)) << when << ": " << QString::fromStdWString(p).toStdString();
        }
    };
    // The six nodes are Bone, Bone001 to Bone005 by index; the unnamed ones after them become
    // Helper, Helper001 to Helper004.
    std::vector<INode*> bones;
    for (int i = 0; i < 6; ++i) {
        MSTR name(L"Bone");
        ip->MakeNameUnique(name);
        bones.push_back(MakeNode(name.c_str()));
    }
    for (int i = 0; i < 5; ++i)
        ip->CreateObjectNode(new TestHelper());
    check("created");
    EXPECT_STREQ(bones[5]->GetName(), L"Bone005");

    bones[2]->SetName(L"Bone7");  // frees Bone002
    bones[3]->SetName(L"Bone");   // a second "Bone"
    check("renamed");
    EXPECT_EQ(ip->DeleteNode(bones[1]), 1);  // frees Bone001
    check("deleted");
    MSTR next(L"Bone");
    ip->MakeNameUnique(next);
    // Bone001 is the lowest gap again, ahead of Bone002 and Bone003, which the renames freed.
    EXPECT_EQ(next, MSTR(L"Bone001"));

    theHold.Begin();
    bones[4]->SetName(L"Renamed");
    // This deletes one of two nodes called "Bone". The name must stay taken, because bones[3]
    // still has it, and undo must bring back both this node and the name Bone004.
    ip->DeleteNode(bones[0]);
    theHold.Accept(L"Edit");
    check("edited");
    ASSERT_TRUE(ip->Undo());
    check("undone");
    ASSERT_TRUE(ip->Redo());
    check("redone");

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
    // The pointers in `bones` are not used from here on; the load is checked by names alone.
    ip->ResetScene();
    check("reset");
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
    check("loaded");
}

TEST_F(CoreTest, PromptsStackAndReplace)
{
    ip->PushPrompt(L"Pick a node");
    ip->PushPrompt(L"Transfering Animation");
    EXPECT_EQ(ip->GetPrompt(), MSTR(L"Transfering Animation"));
    ip->ReplacePrompt(L"Scene Baked");
    EXPECT_EQ(ip->GetPrompt(), MSTR(L"Scene Baked"));
    ip->PopPrompt();
    EXPECT_EQ(ip->GetPrompt(), MSTR(L"Pick a node"));
    ip->PopPrompt();
    // This pop meets an empty stack.
    ip->PopPrompt();  // more pops than pushes: nothing happens
    EXPECT_EQ(ip->GetPrompt(), MSTR());
    ip->ReplacePrompt(L"Alone");
    // With nothing to replace, ReplacePrompt puts its text on the stack as the only prompt.
    EXPECT_EQ(ip->NumPrompts(), 1);
    // Two pushes and two replacements; pops add nothing to the history.
    EXPECT_EQ(ip->PromptHistory().size(), 4u);
}

// Command modes form a stack where only the top one is entered, while pick modes have a single
// slot. Both call exit on the mode that gives way.
TEST_F(CoreTest, CommandAndPickModesEnterAndExit)
{
    struct Mode : CommandMode {
        // Both modes write to the same list through this reference, so the order between them can
        // be checked, not just the calls of each.
        std::vector<std::string>& log;
        std::string name;
        Mode(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
        int Class() override { return PICK_COMMAND; }
        int ID() override { return 1; }
        MouseCallBack* MouseProc(int* n) override { *n = 1; return nullptr; }
        ChangeForegroundCallback* ChangeFGProc() override { return nullptr; }
        BOOL ChangeFG(CommandMode*) override { return FALSE; }
        void EnterMode() override { log.push_back("enter " + name); }
        void ExitMode() override { log.push_back("exit " + name); }
    };
    std::vector<std::string> events;
    Mode m1(events, "1"), m2(events, "2");
    ip->PushCommandMode(&m1);
    ip->PushCommandMode(&m2);
    EXPECT_EQ(ip->GetCommandMode(), &m2);
    // Entries count down from the top, so 1 is the mode just beneath the current one.
    EXPECT_EQ(ip->GetCommandStackEntry(1), &m1);
    ip->PopCommandMode();
    ip->DeleteMode(&m1);
    EXPECT_EQ(ip->GetCommandMode(), nullptr);
    // Pushing 2 exits 1 before 2 is entered, popping 2 enters 1 again, and deleting 1 exits it and
    // leaves no mode.
    EXPECT_EQ(events, (std::vector<std::string>{"enter 1", "exit 1", "enter 2", "exit 2", "enter 1", "exit 1"}));

    struct Picker : PickModeCallback {
        int entered = 0, exited = 0;
        BOOL HitTest(IObjParam*, HWND, ViewExp*, IPoint2, int) override { return FALSE; }
        BOOL Pick(IObjParam*, ViewExp*) override { return TRUE; }
        void EnterMode(IObjParam* ip) override { ++entered; EXPECT_NE(ip, nullptr); }
        void ExitMode(IObjParam*) override { ++exited; }
    } p1, p2;
    ip->SetPickMode(&p1);
    ip->SetPickMode(&p2);
    EXPECT_EQ(ip->GetCurPickMode(), &p2);
    ip->ClearPickMode();
    EXPECT_EQ(ip->GetCurPickMode(), nullptr);
    // One enter and one exit for each picker: p1 is left when p2 takes its place, p2 when the mode
    // is cleared.
    EXPECT_EQ(p1.entered + p1.exited + p2.entered + p2.exited, 4);

    ip->SetRefCoordSys(COORDS_GIMBAL);
    // Comparing with the bare number pins the constant's value as well. The value 99 below is out
    // of range and leaves the system as it was.
    EXPECT_EQ(ip->GetRefCoordSys(), 6);
    ip->SetRefCoordSys(99);
    EXPECT_EQ(ip->GetRefCoordSys(), COORDS_GIMBAL);
    EXPECT_EQ(GetCOREInterface7()->GetPivotMode(), PIV_NONE);
}

TEST_F(CoreTest, FoldersAndTheIniFile)
{
    // The local hides the fixture's member of the same name, so `this->` is needed; a plain `home`
    // here would mean the variable being initialised.
    const std::wstring home = this->home.path().toStdWString();
    EXPECT_EQ(std::wstring(ip->GetDir(APP_TEMP_DIR)), home + L"/temp");
    EXPECT_EQ(std::wstring(ip->GetDir(APP_SYS_ROOT_DIR)), home);
    EXPECT_EQ(std::wstring(ip->GetDir(APP_USER_SETTINGS_DIR)), home);
    EXPECT_EQ(std::wstring(ip->GetOrvaneIniFile()), home + L"/" + OrvaneSDK::Profile::kHostIniFileName);
    // Indices just outside the range on either side give an empty string, not null.
    EXPECT_STREQ(ip->GetDir(-1), L"");
    EXPECT_STREQ(ip->GetDir(APP_NUM_DIRS), L"");
    ip->SetDir(APP_USER_SETTINGS_DIR, WStr(home + L"/elsewhere"));
    // The ini path follows the user settings folder as it is now, so moving the folder moves the
    // file's path.
    EXPECT_EQ(OrvaneSDK::Profile::HostIniPath(), home + L"/elsewhere/" + OrvaneSDK::Profile::kHostIniFileName);
}

TEST_F(CoreTest, LayersFindCreateParentAndHoldNodes)
{
    ILayerManager* lm = ip->GetLayerManager();
    ASSERT_NE(lm, nullptr);
    EXPECT_EQ(lm->GetLayerCount(), 1);
    INode* a = MakeNode(L"A");
    EXPECT_EQ(a->GetLayer(), lm->GetRootLayer());

    // Creating both layers, parenting one and moving the node share one hold, so the single Undo
    // below has to take back all of it.
    theHold.Begin();
    ILayer* rig = lm->CreateLayer(MSTR(L"Rig"));
    ILayer* controls = lm->CreateLayer(MSTR(L"Rig Controls"));
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(lm->CreateLayer(MSTR(L"Rig")), nullptr);  // taken
    EXPECT_TRUE(controls->SetParentLayer(rig));
    EXPECT_FALSE(rig->SetParentLayer(controls));  // a loop
    EXPECT_TRUE(controls->AddToLayer(a));
    theHold.Accept(L"Layers");
    EXPECT_EQ(lm->GetLayer(MSTR(L"Rig Controls")), controls);
    EXPECT_EQ(a->GetLayer(), controls);
    EXPECT_EQ(rig->GetNumOfChildLayers(), 1);
    // A node is in one layer at a time: adding it to Rig Controls took it out of the root layer.
    EXPECT_EQ(lm->GetRootLayer()->NumNodes(), 0);

    ip->Undo();
    EXPECT_EQ(lm->GetLayerCount(), 1);
    EXPECT_EQ(lm->GetLayer(MSTR(L"Rig")), nullptr);
    EXPECT_EQ(a->GetLayer(), lm->GetRootLayer());
    ip->Redo();
    // Redo brings back the same layer object, so the pointer taken before the undo still matches
    // and is used again below.
    EXPECT_EQ(a->GetLayer(), controls);

    // Deleting the node takes it out of its layer.
    theHold.Begin();
    ip->DeleteNode(a);
    theHold.Accept(L"Delete");
    EXPECT_EQ(controls->NumNodes(), 0);
    ip->Undo();
    EXPECT_EQ(controls->GetNode(0), a);
}

// A global track can be found by name, by id or by name and controller class, and is also the
// root's sub-anim at the same index.
TEST_F(CoreTest, TrackViewRootFindsAndAddsGlobalTracks)
{
    ITrackViewNode* root = ip->GetTrackViewRootNode();
    ASSERT_NE(root, nullptr);
    Control* c = NewDefaultFloatController();
    // Without a registered float controller class there is nothing to add, so the test is skipped,
    // not failed.
    if (!c)
        GTEST_SKIP() << "no float controller class registered";
    const Class_ID item(0x45596D56, 0x1E847F00);
    theHold.Begin();
    ASSERT_TRUE(root->AddController(c, L"UIPanelManager", item));
    theHold.Accept(L"Track");
    EXPECT_EQ(root->FindItem(L"UIPanelManager"), 0);
    EXPECT_EQ(root->FindItem(item), 0);
    EXPECT_EQ(root->GetController(0), c);
    EXPECT_EQ(root->FindController(L"UIPanelManager", c->ClassID()), c);
    // The name matches but the class does not; both must.
    EXPECT_EQ(root->FindController(L"UIPanelManager", Class_ID(1, 2)), nullptr);
    EXPECT_EQ(root->SubAnim(0), c);
    EXPECT_EQ(root->SubAnimName(0), WStr(L"UIPanelManager"));
    ip->Undo();
    EXPECT_EQ(root->NumItems(), 0);
    ip->Redo();
    EXPECT_EQ(root->GetController(0), c);
    EXPECT_FALSE(root->AddController(nullptr, L"x", item));
}

// A filter returns true to let a track show. This one holds back a single controller class and
// accepts a null anim, which ShowsTrack passes in below.
bool HideRotation(Animatable* anim, Animatable*, int, Animatable*, INode*)
{
    return !anim || anim->ClassID() != Class_ID(0x45596D56, 0x1E847B74);
}

TEST_F(CoreTest, TrackBarFiltersAndServices)
{
    ITrackBar* bar = ip->GetTrackBar();
    ASSERT_NE(bar, nullptr);
    auto* fm = static_cast<ITrackBarFilterManager*>(bar->GetInterface(TRACKBAR_FILTER_MANAGER_INTERFACE));
    ASSERT_NE(fm, nullptr);
    // Filters may be registered already, so the count is compared with this starting point, not
    // with zero.
    const int before = fm->FilterCount();
    const int i = fm->RegisterFilter(&HideRotation, nullptr, MSTR(), Class_ID(0x333E373F, 0x2F4C4168), true, false);
    // The same function and id again give back the first index and add no second filter.
    EXPECT_EQ(fm->RegisterFilter(&HideRotation, nullptr, MSTR(), Class_ID(0x333E373F, 0x2F4C4168), true, false), i);
    EXPECT_EQ(fm->FilterCount(), before + 1);
    EXPECT_TRUE(fm->ShowsTrack(nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(fm->GetStopTraversal(i));
    fm->UnRegisterFilter(i);

    EXPECT_EQ(GetUIColor(COLOR_SELECTION), RGB(255, 255, 255));
    EXPECT_EQ(GetUIColor(-1), 0u);
    // A negative component marks an id that has no colour.
    EXPECT_LT(ColorMan()->GetColorAsPoint3(9999).x, 0.0f);
    EXPECT_GE(ColorMan()->GetColorAsPoint3(111).x, 0.0f);
    USHORT tab[256];
    BuildGammaTab(tab, 2.2f, 1);
    // The curve keeps both ends, 0 and 255, and lifts what lies between. As a plain power, (64 /
    // 255) to the 1 / 2.2 is about 0.53, or some 136 of 255.
    EXPECT_EQ(tab[0], 0);
    EXPECT_EQ(tab[255], 255);
    EXPECT_GT(tab[64], 64);

    EXPECT_TRUE(macroRecorder->Enabled());
    macroRecorder->Disable();
    // The global pointer and the interface reach the same recorder state.
    EXPECT_FALSE(ip->GetMacroRecorder()->Enabled());

    ip->ProgressStart(L"Baking Scene");
    ip->ProgressUpdate(150);
    // Progress is capped at 100, so 150 reads as 100.
    EXPECT_EQ(ip->ProgressPercent(), 100);
    ip->ProgressEnd();
    EXPECT_FALSE(ip->ProgressActive());

    theHold.Begin();
    MakeNode(L"X");
    theHold.Accept(L"Make");
    EXPECT_TRUE(theHold.CanUndo());
    // Despite the "Get", asking for this setting acts: it empties the undo list. The result is not
    // needed.
    ip->GetSystemSetting(SYSSET_CLEAR_UNDO);
    EXPECT_FALSE(theHold.CanUndo());
}

TEST_F(CoreTest, NamedSelectionSetsFollowNodeDeletion)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INodeTab tab;
    tab.Append(a);
    tab.Append(b);
    // A is listed twice on purpose; the set keeps it once, hence the count of 2 below.
    tab.Append(a);
    auto* sets = INamedSelectionSetManager::GetInstance();
    EXPECT_TRUE(sets->AddNewNamedSelSet(tab, MSTR(L"Rig Controls")));
    EXPECT_FALSE(sets->AddNewNamedSelSet(tab, MSTR()));
    const int s = sets->FindNamedSelSet(MSTR(L"Rig Controls"));
    ASSERT_EQ(s, 0);
    EXPECT_EQ(sets->GetNamedSelSetItemCount(s), 2);
    theHold.Begin();
    ip->DeleteNode(a);
    theHold.Accept(L"Delete");
    EXPECT_EQ(sets->GetNamedSelSetItemCount(s), 1);
    // B moves down to index 0 when A leaves, so an item's index does not stay valid across
    // deletions.
    EXPECT_EQ(sets->GetNamedSelSetItem(s, 0), b);
    ip->Undo();
    EXPECT_EQ(sets->GetNamedSelSetItemCount(s), 2);
}

}  // namespace

namespace {

// A helper that every pick hits, at a distance of its size.
class PickableHelper : public TestHelper {
public:
    int HitTest(TimeValue, INode*, int, int, int, IPoint2*, ViewExp* vpt) override
    {
        // The cast drops any fraction, so sizes should differ by whole numbers to give different
        // distances.
        vpt->getGW()->setHitDistance(static_cast<DWORD>(size));
        return TRUE;
    }
};

class PickTest : public SceneTest {};

// The exclusions pile up from one pick to the next: Near is hidden, then Mid frozen, then Far
// refused by the filter, until nothing is left to pick.
TEST_F(PickTest, PickNodeTakesTheClosestShownUnfrozenNodeTheFilterAccepts)
{
    auto make = [this](const wchar_t* name, float size) {
        auto* obj = new PickableHelper();
        obj->size = size;
        INode* n = ip->CreateObjectNode(obj);
        n->SetName(name);
        return n;
    };
    // The farthest is made first, so neither a pick that takes the first hit nor one that takes
    // the lowest distance by luck of order is mistaken for the other.
    INode* far = make(L"Far", 9);
    INode* mid = make(L"Mid", 5);
    INode* near = make(L"Near", 2);
    EXPECT_EQ(ip->PickNode(nullptr, IPoint2(10, 10)), near);
    near->Hide(TRUE);
    EXPECT_EQ(ip->PickNode(nullptr, IPoint2(10, 10)), mid);
    mid->Freeze(TRUE);
    EXPECT_EQ(ip->PickNode(nullptr, IPoint2(10, 10)), far);
    struct NotFar : PickNodeCallback {
        INode* refuse;
        explicit NotFar(INode* r) : refuse(r) {}
        BOOL Filter(INode* n) override { return n != refuse; }
    } filter(far);
    EXPECT_EQ(ip->PickNode(nullptr, IPoint2(10, 10), &filter), nullptr);
    ip->GetLayerManager()->GetRootLayer()->Hide(true);
    // No filter is passed, so Far would be picked again; null shows that hiding its layer hides
    // the node as well.
    EXPECT_EQ(ip->PickNode(nullptr, IPoint2(10, 10)), nullptr);
    ip->GetLayerManager()->GetRootLayer()->Hide(false);
}

// The installed host keeps no copy of its own: time, animate mode and undo are read from and
// written to the same core interface and hold that the tests use.
TEST_F(PickTest, TheScriptEngineSeesTheScenesTimeAndAnimateMode)
{
    OrvaneSDK::Script::Engine engine;
    OrvaneSDK::InstallSceneScriptHost(engine);
    ip->SetTime(480, FALSE);
    EXPECT_EQ(engine.CurrentTime(), 480);
    engine.host().SetTime(960);
    EXPECT_EQ(ip->GetTime(), 960);
    engine.host().SetAnimate(true);
    EXPECT_TRUE(ip->GetAnimateButtonState());
    EXPECT_TRUE(engine.Animating());
    engine.host().SetAnimate(false);
    engine.host().BeginUndo();
    MakeNode(L"FromScript");
    engine.host().AcceptUndo(L"Script");
    // The script's undo bracket ends up in the global hold under the label it gave.
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Script"));
    EXPECT_EQ(engine.host().IniFilePath(), std::wstring(ip->GetOrvaneIniFile()));
}

}  // namespace

namespace {

class SceneWalkTest : public SceneTest {};

TEST_F(SceneWalkTest, TheScenePointerReachesGlobalTracksAndEveryNodesTracks)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    // The nodes form a chain, A over B over C, so the walk must go down three levels to reach C's
    // controller.
    a->AttachChild(b, FALSE);
    b->AttachChild(c, FALSE);
    Control* global = NewDefaultFloatController();
    if (global)
        ip->GetTrackViewRootNode()->AddController(global, L"PoseManager", Class_ID(1, 1));

    // Stops at the target and notes through which owner and which sub-number the walk came to it.
    struct Finder : AnimEnum {
        Animatable* target;
        Animatable* holder = nullptr;
        int sub = -1;
        std::vector<Animatable*> seen;
        explicit Finder(Animatable* t) : AnimEnum(SCOPE_ALL), target(t) {}
        int proc(Animatable* anim, Animatable* client, int subNum) override
        {
            seen.push_back(anim);
            if (anim == target) {
                holder = client;
                sub = subNum;
                return ANIM_ENUM_ABORT;
            }
            return ANIM_ENUM_PROCEED;
        }
    };
    Finder f(c->GetTMController());
    // The abort from deep in the tree has to come back out as the result of the whole walk.
    EXPECT_EQ(ip->GetScenePointer()->EnumAnimTree(&f, nullptr, 0), ANIM_ENUM_ABORT);
    EXPECT_EQ(f.holder, c);
    EXPECT_EQ(f.sub, NODE_TM_SUBANIM);
    if (global) {
        Finder g(global);
        ip->GetScenePointer()->EnumAnimTree(&g, nullptr, 0);
        EXPECT_EQ(g.holder, ip->GetTrackViewRootNode());
        EXPECT_EQ(g.sub, 0);
    }
    // Without the children scope the walk stays at the root node.
    struct Counter : AnimEnum {
        int nodes = 0;
        Counter() : AnimEnum(SCOPE_SUBANIM) {}
        int proc(Animatable* anim, Animatable*, int) override
        {
            // The comparison adds 1 for a node and 0 for anything else.
            nodes += anim->SuperClassID() == BASENODE_CLASS_ID;
            return ANIM_ENUM_PROCEED;
        }
    } count;
    ip->GetScenePointer()->EnumAnimTree(&count, nullptr, 0);
    EXPECT_EQ(count.nodes, 1);
}

}  // namespace
