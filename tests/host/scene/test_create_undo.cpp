// Undoing and redoing the creation of nodes that were linked while the hold was suspended (no link records).
#include "scene_fixture.h"

#include <orvane/hold.h>
#include <orvane/layer.h>
#include <orvane/notify.h>
#include <orvane/paramblock.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>
#include <orvane/tracklimits.h>

#include <QString>

using namespace scenetest;

namespace {

class CreateUndoTest : public SceneTest {
protected:
    INode* Create(const wchar_t* name)
    {
        INode* n = ip->CreateObjectNode(new TestHelper);
        n->SetName(name);
        return n;
    }
    // Gives n a position constraint; answers its targets.
    static IConstraintTargets* Constrain(INode* n)
    {
        auto* c = static_cast<Control*>(
            ClassDirectory::GetInstance().CreateInstance(CTRL_POSITION_CLASS_ID, POSITION_CONSTRAINT_CLASS_ID, FALSE));
        if (!c || !n->GetTMController()->SetPositionController(c))
            return nullptr;
        return GetPosConstraintInterface(c);
    }
    static bool Names(IConstraintTargets* targets, INode* n)
    {
        for (int i = 0; i < targets->GetNumTargets(); ++i)
            if (targets->GetNode(i) == n)
                return true;
        return false;
    }
};

// A child made before its parent and linked under it unrecorded: undo leaves no node listing a removed node,
// clearing the buffer destroys them safely, and redo gives the hierarchy back.
TEST_F(CreateUndoTest, UnrecordedLinksAreTakenDownAndRestored)
{
    const int before = ip->GetRootNode()->NumberOfChildren();
    theHold.Begin();
    INode* child = Create(L"Child");
    INode* parent = Create(L"Parent");
    INode* grandChild = Create(L"GrandChild");
    theHold.Suspend();
    parent->AttachChild(child, FALSE);
    child->AttachChild(grandChild, FALSE);
    theHold.Resume();
    theHold.Accept(L"Create");

    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(parent->IsInScene());
    EXPECT_FALSE(child->IsInScene());
    EXPECT_EQ(parent->NumberOfChildren(), 0);
    EXPECT_EQ(child->NumberOfChildren(), 0);
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), before);

    ASSERT_TRUE(ip->Redo());
    EXPECT_EQ(child->GetParentNode(), parent);
    EXPECT_EQ(grandChild->GetParentNode(), child);
    ASSERT_EQ(parent->NumberOfChildren(), 1);
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), before + 1);

    ASSERT_TRUE(ip->Undo());
    theHold.ClearUndoBuffer();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), before);
}

// A node made in one step and moved to another layer while the hold was suspended (no layer record): undo takes it
// out of every layer list, redo puts it into one, and the scene saves into a file that loads.
TEST_F(CreateUndoTest, UnrecordedLayerMoveLeavesTheNodeInOneLayer)
{
    ILayerManager* lm = ip->GetLayerManager();
    theHold.Begin();
    ILayer* rig = lm->CreateLayer(MSTR(L"Rig Bones"));
    INode* bone = Create(L"Bone");
    theHold.Suspend();
    rig->AddToLayer(bone);
    theHold.Resume();
    theHold.Accept(L"Create");
    ASSERT_EQ(bone->GetLayer(), rig);

    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(rig->NumNodes(), 0);
    EXPECT_EQ(lm->GetRootLayer()->NumNodes(), 0);
    ASSERT_TRUE(ip->Redo());
    int listed = 0;
    for (int i = 0; i < lm->GetLayerCount(); ++i)
        for (int k = 0; k < lm->GetLayer(i)->NumNodes(); ++k)
            if (lm->GetLayer(i)->GetNode(k) == bone) {
                ++listed;
                EXPECT_EQ(bone->GetLayer(), lm->GetLayer(i));
            }
    EXPECT_EQ(listed, 1);

    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error));
    EXPECT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << std::string(error.begin(), error.end());
}

}  // namespace

namespace {

// A copy of a node is one creation: clones of its object and controllers (not shared with the node), the node's
// parent, placement and state, a unique name. Undo takes the copy out, redo puts it back under the parent; the node
// itself never changes. A node whose object cannot be cloned is not copied, and nothing is made.
TEST_F(CreateUndoTest, ACopyIsOneCreationOfClonesThatStandsWhereTheNodeStands)
{
    INode* parent = Create(L"Parent");
    INode* node = ip->CreateObjectNode(new PointHelpObject());
    node->SetName(L"Ctl");
    ASSERT_TRUE(parent->AttachChild(node, FALSE));
    parent->SetNodeTM(0, RotateZMatrix(kPi / 2) * TransMatrix(Point3(5, 0, 0)));
    node->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
    node->SetWireColor(RGB(1, 2, 3));
    node->Hide(TRUE);
    node->SetTransformLock(INODE_LOCKROT, INODE_LOCK_Y, TRUE);
    node->SetUserPropString(L"role", L"hand");
    node->SetObjOffsetPos(Point3(0, 0, 4));
    const Matrix3 where = node->GetNodeTM(0);
    const int children = parent->NumberOfChildren();

    theHold.Begin();
    INode* copy = ip->CloneNode(node);
    theHold.Accept(L"Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, node);
    EXPECT_EQ(std::wstring(copy->GetName()), L"Ctl001");
    EXPECT_EQ(copy->GetParentNode(), parent);
    EXPECT_TRUE(MatrixNear(copy->GetNodeTM(0), where));
    ASSERT_NE(copy->GetObjectRef(), nullptr);
    EXPECT_NE(copy->GetObjectRef(), node->GetObjectRef());
    EXPECT_EQ(copy->GetObjectRef()->ClassID(), POINTHELP_CLASS_ID);
    EXPECT_NE(copy->GetTMController(), node->GetTMController());
    EXPECT_EQ(copy->GetWireColor(), static_cast<DWORD>(RGB(1, 2, 3)));
    EXPECT_TRUE(copy->IsHidden());
    EXPECT_TRUE(copy->GetTransformLock(INODE_LOCKROT, INODE_LOCK_Y));
    MSTR role;
    EXPECT_TRUE(copy->GetUserPropString(L"role", role));
    EXPECT_EQ(std::wstring(role), L"hand");
    EXPECT_TRUE(copy->GetObjOffsetPos() == Point3(0, 0, 4));
    EXPECT_FALSE(copy->Selected());
    // The copy moves on its own.
    copy->SetNodeTM(0, TransMatrix(Point3(7, 7, 7)));
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), where));

    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(copy->IsInScene());
    EXPECT_EQ(parent->NumberOfChildren(), children);
    EXPECT_TRUE(node->IsInScene());
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), where));
    ASSERT_TRUE(ip->Redo());
    EXPECT_TRUE(copy->IsInScene());
    EXPECT_EQ(copy->GetParentNode(), parent);

    // Nothing to copy: a null node, the root, and a node whose object has no clone (the test helper).
    INodeTab before;
    ip->GetAllNodes(before);
    EXPECT_EQ(ip->CloneNode(nullptr), nullptr);
    EXPECT_EQ(ip->CloneNode(ip->GetRootNode()), nullptr);
    EXPECT_EQ(ip->CloneNode(parent), nullptr);
    INodeTab after;
    ip->GetAllNodes(after);
    EXPECT_EQ(after.Count(), before.Count());
}

// A node whose position track is a chain of lists reaching past the track depth limit, as only an older scene holds
// one (every assignment refuses such a chain): the lists down to the limit are made through the checked calls, then
// a chain made apart is put in the place of the last entry directly, as a file's reference would be.
INode* NodeWithTracksPastTheLimit(Interface* ip)
{
    auto make = [](const Class_ID& id) {
        return static_cast<Control*>(ClassDirectory::GetInstance().CreateInstance(CTRL_POSITION_CLASS_ID, id, FALSE));
    };
    INode* node = ip->CreateObjectNode(new PointHelpObject());
    node->SetName(L"Deep");
    Control* above = make(POSLIST_CONTROL_CLASS_ID);
    if (!node->GetTMController()->AssignController(above, 0))
        return nullptr;
    for (int depth = 2; depth < OrvaneSDK::kMaxTrackDepth - 8; ++depth) {
        Control* inner = make(POSLIST_CONTROL_CLASS_ID);
        if (GetIListControlInterface(above)->AppendItem(inner) < 0)
            return nullptr;
        above = inner;
    }
    Control* chain = make(BEZIER_POSITION_CLASS_ID);
    for (int k = 0; k < 20; ++k) {
        Control* outer = make(POSLIST_CONTROL_CLASS_ID);
        if (GetIListControlInterface(outer)->AppendItem(chain) < 0)
            return nullptr;
        chain = outer;
    }
    if (GetIListControlInterface(above)->AppendItem(make(BEZIER_POSITION_CLASS_ID)) < 0)
        return nullptr;
    above->ReplaceReference(1, chain);
    return node;
}

// A copy of such a node is refused before anything is cloned, by code and by script, and says why: no node, no undo
// record. The same node within the limit (its deep chain cut back) copies.
TEST_F(CreateUndoTest, ACopyOfTracksNestedPastTheDepthLimitIsRefusedAndSaysWhy)
{
    INode* node = NodeWithTracksPastTheLimit(ip);
    ASSERT_NE(node, nullptr);
    ASSERT_GT(OrvaneSDK::TrackHeight(node->GetTMController()), OrvaneSDK::kMaxTrackDepth);
    EXPECT_EQ(OrvaneSDK::NodeTrackLimitRefusal(node), L"its tracks nest deeper than 512 levels below it");
    INodeTab before;
    ip->GetAllNodes(before);
    theHold.ClearUndoBuffer();
    theHold.Begin();
    EXPECT_EQ(ip->CloneNode(node), nullptr);
    theHold.Accept(L"Copy");
    EXPECT_EQ(theHold.NumUndoEntries(), 0);

    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    const OrvaneSDK::Script::RunResult r = engine.Run(L"copy $Deep", L"test");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.ErrorReport().find(L"copy cannot copy this node (its tracks nest deeper than 512 levels below it)"),
              std::wstring::npos)
        << QString::fromStdWString(r.ErrorReport()).toStdString();
    INodeTab after;
    ip->GetAllNodes(after);
    EXPECT_EQ(after.Count(), before.Count());

    Control* prs = node->GetTMController();
    ASSERT_TRUE(prs->AssignController(
        static_cast<Control*>(ClassDirectory::GetInstance().CreateInstance(CTRL_POSITION_CLASS_ID,
                                                                           BEZIER_POSITION_CLASS_ID, FALSE)),
        0));
    EXPECT_EQ(OrvaneSDK::NodeTrackLimitRefusal(node), L"");
    EXPECT_NE(ip->CloneNode(node), nullptr);
}

// A node that an undo or redo takes out of the scene is referenced by nothing the scene holds, as after its deletion:
// a constraint given the node outside undo (after the step that made it, or between the undo and the redo of its
// deletion) loses it, every state saves into a file that loads, and the undo or redo that follows brings back what
// its records hold and not the reference made outside undo. What was made in the same step as the node (here with
// the hold suspended, as the rig builders do) keeps its references, so that a redo brings it back whole.
TEST_F(CreateUndoTest, NodesTakenOutByUndoOrRedoKeepNoReferenceTheSceneHolds)
{
    SaveLog log;
    INode* a = Create(L"A");
    IConstraintTargets* targets = Constrain(a);
    ASSERT_NE(targets, nullptr);
    const int steps = theHold.NumUndoEntries();

    // Made in a step, constrained to outside undo, the step undone and redone.
    theHold.Begin();
    INode* made = Create(L"Made");
    theHold.Accept(L"Create");
    OrvaneSDK::KeepAliveRef keepMade(made);
    ASSERT_TRUE(targets->AppendTarget(made, 50.0f));
    ASSERT_EQ(theHold.NumUndoEntries(), steps + 1);
    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(made->IsInScene());
    EXPECT_FALSE(Names(targets, made)) << "the undo of its creation left a reference to the node";
    EXPECT_TRUE(log.Save(ip, "creation undone"));
    ASSERT_TRUE(ip->Redo());
    EXPECT_TRUE(made->IsInScene());
    EXPECT_FALSE(Names(targets, made)) << "the redo brought back a reference made outside undo";
    EXPECT_TRUE(log.Save(ip, "creation redone"));

    // Deleted in a step, the deletion undone, constrained to outside undo, the deletion redone and undone.
    INode* gone = Create(L"Gone");
    OrvaneSDK::KeepAliveRef keepGone(gone);
    theHold.Begin();
    ip->DeleteNode(gone);
    theHold.Accept(L"Delete");
    ASSERT_TRUE(ip->Undo());
    ASSERT_TRUE(gone->IsInScene());
    ASSERT_TRUE(targets->AppendTarget(gone, 50.0f));
    ASSERT_TRUE(ip->Redo());
    EXPECT_FALSE(gone->IsInScene());
    EXPECT_FALSE(Names(targets, gone)) << "the redo of its deletion left a reference to the node";
    EXPECT_TRUE(log.Save(ip, "deletion redone"));
    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(gone->IsInScene());
    EXPECT_FALSE(Names(targets, gone)) << "the undo brought back a reference made outside undo";
    EXPECT_TRUE(log.Save(ip, "deletion undone"));

    // Two nodes made in one step, one constrained to the other while the hold was suspended.
    theHold.Begin();
    INode* leader = Create(L"Leader");
    INode* follower = Create(L"Follower");
    IConstraintTargets* follows = nullptr;
    {
        OrvaneSDK::HoldSuspend suspend;
        follows = Constrain(follower);
        ASSERT_NE(follows, nullptr);
        ASSERT_TRUE(follows->AppendTarget(leader, 100.0f));
    }
    theHold.Accept(L"Build");
    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(leader->IsInScene());
    EXPECT_TRUE(log.Save(ip, "build undone"));
    ASSERT_TRUE(ip->Redo());
    ASSERT_TRUE(leader->IsInScene());
    EXPECT_TRUE(Names(follows, leader)) << "the redo lost a reference made in the step";
    leader->SetNodeTM(0, TransMatrix(Point3(3, 4, 5)));
    EXPECT_TRUE(MatrixNear(follower->GetNodeTM(0), TransMatrix(Point3(3, 4, 5))));
    EXPECT_TRUE(log.Save(ip, "build redone"));
    EXPECT_TRUE(log.LoadAll(ip));
}


// A helper object listing nodes, one reference each, that drops a node's whole entry when it hears the node was
// deleted, except while an undo or redo runs (the records see to the entry then), as the rig's constraints do. It
// notes when it heard of a deletion or a selection change.
class ListHelper : public TestHelper {
public:
    std::vector<INode*> entries;
    std::vector<std::string>* journal = nullptr;
    int NumRefs() override { return static_cast<int>(entries.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? entries[size_t(i)] : nullptr; }
    void SetReference(int i, RefTargetHandle t) override
    {
        if (i >= 0 && i < NumRefs())
            entries[size_t(i)] = static_cast<INode*>(t);
    }
    void Append(INode* n)
    {
        entries.push_back(nullptr);
        ReplaceReference(NumRefs() - 1, n);
    }
    bool Lists(INode* n) const { return std::find(entries.begin(), entries.end(), n) != entries.end(); }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle t, PartID&, RefMessage msg, BOOL) override
    {
        if (msg == REFMSG_TARGET_SELECTIONCHANGE && journal)
            journal->push_back("selection");
        if (msg != REFMSG_TARGET_DELETED)
            return REF_SUCCEED;
        if (journal)
            journal->push_back(std::string("deleted") + (theHold.RestoreOrRedoing() ? " running" : "") +
                               (theHold.Holding() ? " holding" : ""));
        if (theHold.RestoreOrRedoing())
            return REF_SUCCEED;
        const auto it = std::find(entries.begin(), entries.end(), static_cast<INode*>(t));
        if (it == entries.end())
            return REF_SUCCEED;
        const int i = static_cast<int>(it - entries.begin());
        for (int j = i; j + 1 < NumRefs(); ++j)
            ReplaceReference(j, entries[size_t(j + 1)]);
        ReplaceReference(NumRefs() - 1, nullptr);
        entries.pop_back();
        return REF_SUCCEED;
    }
};

// A watch that nothing in the scene reaches, kept by code for its own use (as the plug-in keeps its active panel).
struct QuietWatch : IRefTargMonitor {
    RefResult ProcessRefTargMonitorMsg(const Interval&, RefTargetHandle, PartID&, RefMessage, bool, bool) override
    {
        return REF_SUCCEED;
    }
    int ProcessEnumDependents(DependentEnumProc*) override { return 0; }
};

// The deletion messages listeners hear, with whether a step was running and the node was selected then.
void LogDeletion(void* param, NotifyInfo* info)
{
    auto* journal = static_cast<std::vector<std::string>*>(param);
    const char* what = info->intcode == NOTIFY_SCENE_PRE_DELETED_NODE    ? "pre"
                       : info->intcode == NOTIFY_SCENE_POST_DELETED_NODE ? "post"
                                                                          : "selection set";
    std::string line = what;
    if (info->intcode != NOTIFY_SELECTIONSET_CHANGED && static_cast<INode*>(info->callParam)->Selected())
        line += " selected";
    if (theHold.RestoreOrRedoing())
        line += " running";
    journal->push_back(line);
}

// Taking a node out of the scene by an undo (of its creation) or a redo (of its deletion) ends as DeleteNode of it
// would, once the step has finished and without records: listeners hear the deletion before and after, and the
// node's deselection in between; a holder that the scene holds hears that the node was deleted and drops its whole
// entry; a child linked to it outside undo keeps its place in the world; a watch that code keeps lets go of it. A
// second undo and redo (the node back, then out again) brings back nothing made outside undo, and records nothing.
// What was made in the same step as the node keeps its entry, so that a redo brings the step back whole.
TEST_F(CreateUndoTest, NodesTakenOutByUndoOrRedoLeaveAsADeletionDoes)
{
    std::vector<std::string> journal;
    for (int code : {NOTIFY_SCENE_PRE_DELETED_NODE, NOTIFY_SCENE_POST_DELETED_NODE, NOTIFY_SELECTIONSET_CHANGED})
        RegisterNotification(LogDeletion, &journal, code);
    QuietWatch sink;
    auto* watch = new RefTargMonitorRefMaker(sink, nullptr, false);
    for (const bool byRedo : {false, true}) {
        SCOPED_TRACE(byRedo ? "redo of its deletion" : "undo of its creation");
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        auto* list = new ListHelper;
        list->journal = &journal;
        ip->CreateObjectNode(list);
        INode* other = Create(L"Other");
        INode* node = nullptr;
        if (byRedo) {
            node = Create(L"Node");
            theHold.Begin();
            ip->DeleteNode(node);
            theHold.Accept(L"Delete");
            ASSERT_TRUE(ip->Undo());
        } else {
            theHold.Begin();
            node = Create(L"Node");
            theHold.Accept(L"Create");
        }
        OrvaneSDK::KeepAliveRef keepNode(node);
        // Outside undo: listed, a child linked, selected, watched.
        node->SetNodeTM(0, TransMatrix(Point3(10, 3, 2)));
        INode* kid = Create(L"Kid");
        kid->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
        node->AttachChild(kid, TRUE);
        list->Append(other);
        list->Append(node);
        ip->SelectNode(node, 0);
        watch->SetRef(node);
        const int steps = theHold.NumUndoEntries() + theHold.NumRedoEntries();
        journal.clear();

        ASSERT_TRUE(byRedo ? ip->Redo() : ip->Undo());
        EXPECT_FALSE(node->IsInScene());
        EXPECT_EQ(journal, (std::vector<std::string>{"pre selected", "selection", "deleted", "post",
                                                     "selection set"}));
        EXPECT_EQ(list->entries, (std::vector<INode*>{other})) << "the holder kept an entry for the node";
        EXPECT_FALSE(node->Selected());
        EXPECT_EQ(ip->GetSelNodeCount(), 0);
        EXPECT_EQ(kid->GetParentNode(), ip->GetRootNode());
        EXPECT_TRUE(MatrixNear(kid->GetNodeTM(0), TransMatrix(Point3(5, 0, 0)))) << "the child moved";
        EXPECT_EQ(watch->GetRef(), nullptr);

        // The node back and out again: what was made outside undo stays as it is now.
        journal.clear();
        ASSERT_TRUE(byRedo ? ip->Undo() : ip->Redo());
        ASSERT_TRUE(node->IsInScene());
        EXPECT_FALSE(list->Lists(node));
        EXPECT_EQ(watch->GetRef(), nullptr);
        EXPECT_TRUE(MatrixNear(kid->GetNodeTM(0), TransMatrix(Point3(5, 0, 0))));
        ASSERT_TRUE(byRedo ? ip->Redo() : ip->Undo());
        EXPECT_EQ(journal, (std::vector<std::string>{"pre", "post"}));
        EXPECT_EQ(list->entries, (std::vector<INode*>{other}));
        EXPECT_TRUE(MatrixNear(kid->GetNodeTM(0), TransMatrix(Point3(5, 0, 0))));
        EXPECT_EQ(theHold.NumUndoEntries() + theHold.NumRedoEntries(), steps) << "the leaving recorded a step";
        watch->SetRef(nullptr);
    }

    // A holder made in the same step as the node it lists (the entry made with the hold suspended, as the rig
    // builders make it) keeps its entry through the undo, so that the redo brings the step back whole.
    journal.clear();
    theHold.Begin();
    INode* made = Create(L"Made");
    auto* list = new ListHelper;
    ip->CreateObjectNode(list);
    {
        OrvaneSDK::HoldSuspend suspend;
        list->Append(made);
    }
    theHold.Accept(L"Build");
    ASSERT_TRUE(ip->Undo());
    EXPECT_FALSE(made->IsInScene());
    ASSERT_TRUE(ip->Redo());
    EXPECT_TRUE(made->IsInScene());
    EXPECT_EQ(list->entries, (std::vector<INode*>{made})) << "the redo lost an entry made in the step";

    for (int code : {NOTIFY_SCENE_PRE_DELETED_NODE, NOTIFY_SCENE_POST_DELETED_NODE, NOTIFY_SELECTIONSET_CHANGED})
        UnRegisterNotification(LogDeletion, &journal, code);
    ip->ResetScene();
    delete watch;
}

// An object listing nodes in a parameter block without references (one node, one table), as pickers and chains list
// theirs: the block watches each node through a monitor of its own.
enum : ParamID { w_node = 0, w_nodes = 1 };

ClassDesc2& WatchOwnerDesc()
{
    static struct : ClassDesc2 {
        int IsPublic() override { return 0; }
        Animatable* Create(BOOL) override { return nullptr; }
        const MCHAR* ClassName() override { return L"WatchHelper"; }
        SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
        Class_ID ClassID() override { return Class_ID(0x51A7E001, 0x00000002); }
        const MCHAR* Category() override { return L""; }
    } desc;
    return desc;
}

ParamBlockDesc2& WatchBlock()
{
    static ParamBlockDesc2 desc(PBBuilder(0, L"params", 0, &WatchOwnerDesc(), 0)
                                    .Param(w_node, L"node", TYPE_INODE, P_NO_REF)
                                    .Param(w_nodes, L"nodes", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_REF)
                                    .TabSizeVariable(0));
    return desc;
}

// A holder that the scene does not hold keeps a node that an undo took out of the scene (a redo may bring back the
// step that holds it). Once it joins the scene while the node is still out, it lets go of the node as the scene's
// holders did when the node left: made a node's object in a step (and again by that step's redo, after an edit
// outside undo), or brought back by the undo of its node's deletion. Every state saves.
TEST_F(CreateUndoTest, AHolderJoiningTheSceneLetsGoOfNodesTakenOut)
{
    SaveLog log;
    INode* y = Create(L"Y");
    auto* list = new ListHelper;
    OrvaneSDK::KeepAliveRef keepList(list);
    theHold.Begin();
    INode* x = Create(L"X");
    theHold.Accept(L"Create");
    OrvaneSDK::KeepAliveRef keepX(x);
    list->Append(x);
    ASSERT_TRUE(ip->Undo());
    ASSERT_FALSE(x->IsInScene());
    EXPECT_TRUE(list->Lists(x)) << "a holder nothing holds keeps the node";
    EXPECT_TRUE(log.Save(ip, "free"));

    theHold.Begin();
    INode* holder = ip->CreateObjectNode(list);
    theHold.Accept(L"Join");
    EXPECT_FALSE(list->Lists(x)) << "joined";
    EXPECT_TRUE(log.Save(ip, "joined"));
    ASSERT_TRUE(ip->Undo());
    ASSERT_FALSE(holder->IsInScene());
    EXPECT_TRUE(log.Save(ip, "join undone"));
    y->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
    ASSERT_TRUE(ip->Redo());
    ASSERT_TRUE(holder->IsInScene());
    EXPECT_FALSE(list->Lists(x)) << "joined by the redo";
    EXPECT_TRUE(MatrixNear(y->GetNodeTM(0), TransMatrix(Point3(1, 2, 3)))) << "the edit outside undo stays";
    EXPECT_TRUE(log.Save(ip, "join redone"));

    // Its node deleted in a step, a node made in the next and appended outside undo, both steps undone.
    theHold.Begin();
    ip->DeleteNode(holder);
    theHold.Accept(L"Delete");
    theHold.Begin();
    INode* z = Create(L"Z");
    theHold.Accept(L"Create");
    OrvaneSDK::KeepAliveRef keepZ(z);
    list->Append(z);
    ASSERT_TRUE(ip->Undo());
    ASSERT_FALSE(z->IsInScene());
    EXPECT_TRUE(list->Lists(z)) << "held only by a node out of the scene";
    EXPECT_TRUE(log.Save(ip, "creation undone"));
    ASSERT_TRUE(ip->Undo());
    ASSERT_TRUE(holder->IsInScene());
    EXPECT_FALSE(list->Lists(z)) << "back with its node";
    EXPECT_TRUE(log.Save(ip, "deletion undone"));
    ASSERT_TRUE(ip->Redo());
    ASSERT_TRUE(ip->Redo());
    ASSERT_TRUE(z->IsInScene());
    EXPECT_FALSE(list->Lists(z)) << "the redo brings back nothing made outside undo";
    EXPECT_TRUE(log.Save(ip, "both redone"));
}

// A holder that nothing holds keeps a node that an undo took out (its creation undone, or its deletion redone) across
// a reset of the scene. The reset clears the undo list, so the node never comes back: the holder lets go of it then,
// the node takes no reference again, and the holder joins the new scene free of it; the scene saves and loads.
TEST_F(CreateUndoTest, AResetLetsAFreeHolderGoOfNodesTakenOut)
{
    for (const bool byRedo : {false, true}) {
        SCOPED_TRACE(byRedo ? "deletion redone" : "creation undone");
        ip->ResetScene();
        SaveLog log;
        auto* list = new ListHelper;
        OrvaneSDK::KeepAliveRef keepList(list);
        INode* x = nullptr;
        if (byRedo) {
            x = Create(L"X");
            theHold.Begin();
            ip->DeleteNode(x);
            theHold.Accept(L"Delete");
            ASSERT_TRUE(ip->Undo());
        } else {
            theHold.Begin();
            x = Create(L"X");
            theHold.Accept(L"Create");
        }
        OrvaneSDK::KeepAliveRef keepX(x);
        list->Append(x);
        ASSERT_TRUE(byRedo ? ip->Redo() : ip->Undo());
        ASSERT_FALSE(x->IsInScene());
        ASSERT_TRUE(list->Lists(x));

        ip->ResetScene();
        EXPECT_FALSE(list->Lists(x)) << "the reset";
        list->Append(x);
        EXPECT_FALSE(list->Lists(x)) << "taken again";
        ip->CreateObjectNode(list);
        EXPECT_TRUE(log.Save(ip, "joined"));
        EXPECT_TRUE(log.LoadAll(ip));
    }
}

class WatchHelper : public TestHelper {
public:
    WatchHelper() { ReplaceReference(0, CreateParameterBlock2(&WatchBlock(), this)); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle t) override
    {
        if (i == 0)
            pblock = static_cast<IParamBlock2*>(t);
    }
    IParamBlock2* pblock = nullptr;
};

// A node taken out by the undo of its creation: a block's node entries (single and in a table) that a holder made in
// the same step names with the hold suspended stay, so that the redo brings the step back whole; those of a holder
// the scene held before the step let go of the node, and the redo does not bring them back.
TEST_F(CreateUndoTest, BlockEntriesWithoutReferencesGoAsTheirHolderGoes)
{
    for (const bool table : {false, true})
        for (const bool holderMadeInStep : {true, false}) {
            SCOPED_TRACE(std::string(table ? "table entry" : "single node") +
                         (holderMadeInStep ? ", holder made in the step" : ", holder in the scene before"));
            ip->ResetScene();
            theHold.ClearUndoBuffer();
            auto entry = [table](IParamBlock2* pb) {
                return table ? (pb->Count(w_nodes) > 0 ? pb->GetINode(w_nodes, 0, 0) : nullptr)
                             : pb->GetINode(w_node, 0);
            };
            WatchHelper* holder = nullptr;
            auto makeHolder = [&] {
                holder = new WatchHelper;
                ip->CreateObjectNode(holder);
            };
            if (!holderMadeInStep)
                makeHolder();
            theHold.Begin();
            INode* watched = Create(L"Watched");
            if (holderMadeInStep)
                makeHolder();
            {
                OrvaneSDK::HoldSuspend suspend;
                if (table) {
                    holder->pblock->SetCount(w_nodes, 1);
                    holder->pblock->SetValue(w_nodes, 0, watched, 0);
                } else {
                    holder->pblock->SetValue(w_node, 0, watched);
                }
            }
            theHold.Accept(L"Build");
            // The undo takes the block from a holder made in the step: only the undo history keeps it then.
            IParamBlock2* block = holder->pblock;
            OrvaneSDK::KeepAliveRef keepHolder(holder);
            OrvaneSDK::KeepAliveRef keepBlock(block);
            OrvaneSDK::KeepAliveRef keepWatched(watched);
            ASSERT_EQ(entry(block), watched);

            ASSERT_TRUE(ip->Undo());
            EXPECT_FALSE(watched->IsInScene());
            EXPECT_EQ(entry(block), holderMadeInStep ? watched : nullptr);
            ASSERT_TRUE(ip->Redo());
            ASSERT_TRUE(watched->IsInScene());
            ASSERT_EQ(holder->pblock, block);
            EXPECT_EQ(entry(block), holderMadeInStep ? watched : nullptr);
        }
}

// A parent and its child made in one step (linked with or without a record; also three levels), and a node linked
// to the lowest outside undo: the undo hands that node on twice, and it keeps the place in the world it had when the
// undo began; the redo gives it back to the node it was linked to, still in that place.
TEST_F(CreateUndoTest, ChildrenHandedOnTwiceByOneUndoKeepTheirPlace)
{
    struct Case {
        const char* name;
        int levels;
        bool recordedLinks;
    };
    for (const Case& c : {Case{"two levels linked with the hold suspended", 2, false},
                          Case{"two levels linked with records", 2, true},
                          Case{"three levels linked with the hold suspended", 3, false}}) {
        SCOPED_TRACE(c.name);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        std::vector<INode*> made;
        theHold.Begin();
        for (int i = 0; i < c.levels; ++i) {
            INode* n = Create(i == 0 ? L"Top" : L"Below");
            n->SetNodeTM(0, RotateZMatrix(0.4f * float(i + 1)) * TransMatrix(Point3(10.0f, 5.0f * float(i), 0.0f)));
            if (!made.empty()) {
                if (c.recordedLinks) {
                    made.back()->AttachChild(n, TRUE);
                } else {
                    OrvaneSDK::HoldSuspend suspend;
                    made.back()->AttachChild(n, TRUE);
                }
            }
            made.push_back(n);
        }
        theHold.Accept(L"Build");
        INode* lowest = made.back();
        OrvaneSDK::KeepAliveRef keepLowest(lowest);
        INode* linked = Create(L"Linked");
        linked->SetNodeTM(0, TransMatrix(Point3(20, 0, 0)));
        ASSERT_TRUE(lowest->AttachChild(linked, TRUE));
        const Matrix3 place = linked->GetNodeTM(0);

        ASSERT_TRUE(ip->Undo());
        EXPECT_EQ(linked->GetParentNode(), ip->GetRootNode());
        EXPECT_TRUE(MatrixNear(linked->GetNodeTM(0), place)) << "the undo moved the node";
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(linked->GetParentNode(), lowest);
        EXPECT_TRUE(MatrixNear(linked->GetNodeTM(0), place)) << "the redo moved the node";
        EXPECT_TRUE(TreeAgrees(ip, {linked, lowest}));
    }
}

// Many nodes taken out by one redo (a deletion of several) each leave as a deletion does, and a holder listing them
// all drops every entry; the undo that follows brings them back, each where it was in the selection.
TEST_F(CreateUndoTest, ManyNodesTakenOutByOneRedoEachLeave)
{
    auto* list = new ListHelper;
    ip->CreateObjectNode(list);
    INodeTab nodes;
    std::vector<OrvaneSDK::KeepAliveRef> keep;
    for (const wchar_t* name : {L"A", L"B", L"C", L"D"}) {
        nodes.AppendNode(Create(name));
        keep.emplace_back(nodes[nodes.Count() - 1]);
    }
    ip->SelectNodeTab(nodes, TRUE, FALSE);
    theHold.Begin();
    ip->DeleteNodes(nodes);
    theHold.Accept(L"Delete");
    ASSERT_TRUE(ip->Undo());
    for (int i = 0; i < nodes.Count(); ++i)
        list->Append(nodes[i]);
    ASSERT_TRUE(ip->Redo());
    EXPECT_TRUE(list->entries.empty());
    EXPECT_EQ(ip->GetSelNodeCount(), 0);
    ASSERT_TRUE(ip->Undo());
    ASSERT_EQ(ip->GetSelNodeCount(), nodes.Count());
    for (int i = 0; i < nodes.Count(); ++i)
        EXPECT_EQ(ip->GetSelNode(i), nodes[i]);
    EXPECT_TRUE(list->entries.empty());
}

}  // namespace

// A node made in a step that also moves a node; that node given to the new one outside undo, and the new one moved
// outside undo. Each undo hands the child on where it stands in the world; each redo gives it back to the new node
// where it stood as the redo began, though the step's own record of the child's move writes its tracks meanwhile:
// undo and redo again leave it where they left it the first time.
TEST_F(CreateUndoTest, AChildHandedOnComesBackWhereTheRedoFoundIt)
{
    INode* child = Create(L"Child");
    theHold.Begin();
    child->SetNodeTM(0, TransMatrix(Point3(5.0f, 0.0f, 0.0f)));
    INode* parent = Create(L"Parent");
    theHold.Accept(L"Step");
    theHold.Suspend();
    parent->AttachChild(child, TRUE);
    parent->SetNodeTM(0, TransMatrix(Point3(0.0f, 7.0f, 0.0f)));
    theHold.Resume();
    const Matrix3 world = child->GetNodeTM(0);
    ASSERT_TRUE(MatrixNear(world, TransMatrix(Point3(5.0f, 7.0f, 0.0f))));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ip->Undo());
        EXPECT_FALSE(parent->IsInScene());
        EXPECT_TRUE(MatrixNear(child->GetNodeTM(0), world));
        ASSERT_TRUE(ip->Redo());
        EXPECT_EQ(child->GetParentNode(), parent);
        EXPECT_TRUE(MatrixNear(child->GetNodeTM(0), world));
    }
}
