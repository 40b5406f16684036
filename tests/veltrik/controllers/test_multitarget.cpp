// What the three multi-target constraints share: their registry entries, the target-list rules, the accessor that
// follows deleted target nodes, the script mixin's dispatch, the pick mode and the lock.
#include "multitarget_fixture.h"

#include "registry.h"

#include <orvane/classdir.h>
#include <orvane/fpublish.h>
#include <orvane/fpvalue.h>
#include <orvane/modes.h>
#include <orvane/viewport.h>

#include <limits>

using namespace constest;

namespace {

class FamilyTest : public MultiTargetTest {};

// One constraint of each member on a node of its own, each with the node's old controller taken over.
struct Member {
    const char* name;
    MultiTargetConstraint* (*make)(INode* node);
};

const Member kMembers[] = {
    {"Parent", [](INode* n) -> MultiTargetConstraint* { return Constrain<ParentConstraint>(n); }},
    {"Transform", [](INode* n) -> MultiTargetConstraint* { return Constrain<TransformConstraint>(n); }},
    {"Scale", [](INode* n) -> MultiTargetConstraint* { return ConstrainScale(n); }},
};

TEST_F(FamilyTest, RegistryEntriesCreateTheClasses)
{
    struct Entry {
        int index;
        ClassDesc2* (*getter)();
        SClass_ID sclass;
        Class_ID cid;
        const wchar_t* name;
        int refs;
    };
    const Entry entries[] = {
        {7, &GetScaleConstraintDesc, CTRL_SCALE_CLASS_ID, SCALECONSTRAINT_CLASS_ID, L"Scale Constraint", 1},
        {8, &GetTransformConstraintDesc, CTRL_MATRIX3_CLASS_ID, TRANSFORMCONSTRAINT_CLASS_ID,
         L"Transform Constraint", 1},
        {33, &GetParentConstraintDesc, CTRL_MATRIX3_CLASS_ID, PARENTCONSTRAINT_CLASS_ID, L"Parent Constraint", 2},
    };
    for (const Entry& e : entries) {
        ClassDesc2* cd = e.getter();
        EXPECT_EQ(Veltrik::RegistryDescGetter(e.index)(), cd);
        EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
        EXPECT_EQ(ClassDirectory::GetInstance().FindClass(e.sclass, e.cid), cd);
        EXPECT_EQ(WStr(cd->ClassName()), WStr(e.name));
        EXPECT_EQ(WStr(cd->Category()), WStr(L"Animation"));
        for (BOOL loading : {FALSE, TRUE}) {
            auto* c = dynamic_cast<MultiTargetConstraint*>(cd->Create(loading));
            ASSERT_NE(c, nullptr);
            OrvaneSDK::KeepAliveRef keep(c);
            EXPECT_EQ(c->ClassID(), e.cid);
            EXPECT_EQ(c->SuperClassID(), e.sclass);
            EXPECT_EQ(c->NumRefs(), e.refs);
            // A new constraint makes its block (and the parent constraint its Sub-Control); one made for loading
            // gets them from the file.
            for (int r = 0; r < e.refs; ++r)
                EXPECT_EQ(c->GetReference(r) != nullptr, !loading) << e.index << " ref " << r;
            // The mixin "constraints" has the class id as its interface id and lists six functions.
            auto* fpi = dynamic_cast<FPInterface*>(c->GetInterface(Interface_ID(e.cid.PartA(), e.cid.PartB())));
            ASSERT_NE(fpi, nullptr);
            EXPECT_EQ(fpi->GetDesc()->internal_name, WStr(L"constraints"));
            EXPECT_EQ(fpi->GetDesc()->functions.size(), 6u);
            EXPECT_NE(c->GetInterface(I_LOCKED), nullptr);
        }
    }
}

TEST_F(FamilyTest, AppendRefusesDuplicatesLoopsAndASecondWorld)
{
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ip->ResetScene();
        INode* node = MakeNode(L"N");
        INode* child = MakeNode(L"Child", Matrix3(), node);
        INode* a = MakeNodeAt(L"A", Point3(1.0f, 0.0f, 0.0f));
        MultiTargetConstraint* c = m.make(node);

        EXPECT_TRUE(c->AppendTarget(a, 50.0f));
        EXPECT_FALSE(c->AppendTarget(a, 20.0f));
        EXPECT_TRUE(c->AppendTarget(nullptr, 30.0f));
        EXPECT_FALSE(c->AppendTarget(nullptr, 30.0f));
        EXPECT_FALSE(c->AppendTarget(node, 50.0f));   // its own node
        EXPECT_FALSE(c->AppendTarget(child, 50.0f));  // a node below it
        ASSERT_EQ(c->GetNumTargets(), 2);
        EXPECT_EQ(c->GetNode(0), a);
        EXPECT_EQ(c->GetNode(1), nullptr);
        EXPECT_FLOAT_EQ(c->GetWeight(1), 30.0f);
        EXPECT_EQ(c->selectedTarget, 1);

        // Out of range: null, 0, refused.
        EXPECT_EQ(c->GetNode(-1), nullptr);
        EXPECT_EQ(c->GetNode(2), nullptr);
        EXPECT_FLOAT_EQ(c->GetWeight(2), 0.0f);
        EXPECT_FALSE(c->SetWeight(2, 10.0f));
        EXPECT_FALSE(c->SetWeight(-1, 10.0f));
        // Weights are stored as given, past 0..100 and negative too, but must be numbers.
        for (float w : {150.0f, -25.0f, 3.4e38f, -3.4e38f}) {
            EXPECT_TRUE(c->SetWeight(0, w));
            EXPECT_EQ(c->GetWeight(0), w);
        }
        EXPECT_TRUE(c->SetWeight(0, 150.0f));
        EXPECT_FALSE(c->SetWeight(0, std::numeric_limits<float>::quiet_NaN()));
        EXPECT_FALSE(c->SetWeight(0, -std::numeric_limits<float>::infinity()));
        EXPECT_FLOAT_EQ(c->GetWeight(0), 150.0f);
        EXPECT_FALSE(c->AppendTarget(MakeNode(L"Inf"), std::numeric_limits<float>::infinity()));
        EXPECT_EQ(c->GetNumTargets(), 2);

        // A weight tab shorter than the list is padded to the list before the next append.
        c->pblock->SetCount(MultiTargetConstraint::kWeight, 1);
        INode* b = MakeNode(L"B");
        EXPECT_TRUE(c->AppendTarget(b, 70.0f));
        EXPECT_EQ(c->pblock->Count(MultiTargetConstraint::kWeight), 3);
        EXPECT_FLOAT_EQ(c->GetWeight(1), 50.0f);
        EXPECT_FLOAT_EQ(c->GetWeight(2), 70.0f);
    }
}

TEST_F(FamilyTest, DeleteKeepsTheTabsAligned)
{
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ip->ResetScene();
        INode* node = MakeNode(L"N");
        INode* a = MakeNodeAt(L"A", Point3(1.0f, 0.0f, 0.0f));
        INode* b = MakeNodeAt(L"B", Point3(2.0f, 0.0f, 0.0f));
        MultiTargetConstraint* c = m.make(node);
        ASSERT_TRUE(c->AppendTarget(a, 10.0f));
        ASSERT_TRUE(c->AppendTarget(nullptr, 20.0f));
        ASSERT_TRUE(c->AppendTarget(b, 30.0f));

        EXPECT_FALSE(c->DeleteTarget(-1));
        EXPECT_TRUE(c->DeleteTarget(7));  // beyond the tabs: nothing deleted
        EXPECT_EQ(c->GetNumTargets(), 3);
        EXPECT_TRUE(c->DeleteTarget(1));
        ASSERT_EQ(c->GetNumTargets(), 2);
        EXPECT_EQ(c->GetNode(1), b);
        EXPECT_FLOAT_EQ(c->GetWeight(1), 30.0f);
        if (auto* p = dynamic_cast<ParentConstraint*>(c)) {
            EXPECT_EQ(p->pblock->Count(ParentConstraint::kOffset), 2);
        }
        EXPECT_EQ(c->notifyFlag, 1);
    }
}

TEST_F(FamilyTest, DeletedTargetNodeTakesItsEntryAndUndoBringsItBack)
{
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        INode* node = MakeNode(L"N");
        INode* a = MakeNodeAt(L"A", Point3(1.0f, 0.0f, 0.0f));
        INode* b = MakeNodeAt(L"B", Point3(2.0f, 0.0f, 0.0f));
        MultiTargetConstraint* c = m.make(node);
        ASSERT_TRUE(c->AppendTarget(a, 10.0f));
        ASSERT_TRUE(c->AppendTarget(b, 30.0f));
        auto* parent = dynamic_cast<ParentConstraint*>(c);
        const Matrix3 offsetB = parent ? parent->GetTargetOffset(1) : Matrix3();

        theHold.Begin();
        ip->DeleteNode(a);
        theHold.Accept(L"Delete");
        ASSERT_EQ(c->GetNumTargets(), 1);
        EXPECT_EQ(c->GetNode(0), b);
        EXPECT_FLOAT_EQ(c->GetWeight(0), 30.0f);
        if (parent) {
            EXPECT_EQ(parent->pblock->Count(ParentConstraint::kOffset), 1);
            EXPECT_TRUE(MatrixNear(parent->GetTargetOffset(0), offsetB));
        }

        ASSERT_TRUE(theHold.Undo());
        ASSERT_EQ(c->GetNumTargets(), 2);
        EXPECT_EQ(c->GetNode(0), a);
        EXPECT_EQ(c->GetNode(1), b);
        EXPECT_FLOAT_EQ(c->GetWeight(0), 10.0f);
        EXPECT_FLOAT_EQ(c->GetWeight(1), 30.0f);
        if (parent) {
            EXPECT_EQ(parent->pblock->Count(ParentConstraint::kOffset), 2);
        }

        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(c->GetNumTargets(), 1);
        EXPECT_EQ(c->GetNode(0), b);
    }
}

// A target node that an undo (of its creation) or a redo (of its deletion) takes out of the scene takes its whole
// entry, as its deletion does: the node was appended outside undo, so no record brings the entry back when the node
// comes back (a second undo or redo), and taking it out again finds nothing more to drop. Nothing is recorded, and
// the other target keeps its weight and offset.
TEST_F(FamilyTest, TargetNodesTakenOutByUndoOrRedoTakeTheirEntries)
{
    for (const Member& m : kMembers)
        for (const bool byRedo : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (byRedo ? ", redo of its deletion" : ", undo of its creation"));
            ip->ResetScene();
            theHold.ClearUndoBuffer();
            INode* node = MakeNode(L"N");
            INode* b = MakeNodeAt(L"B", Point3(0.0f, 10.0f, 0.0f));
            MultiTargetConstraint* c = m.make(node);
            ASSERT_TRUE(c->AppendTarget(b, 30.0f));
            INode* t = nullptr;
            if (byRedo) {
                t = MakeNodeAt(L"T", Point3(10.0f, 0.0f, 0.0f));
                theHold.Begin();
                ip->DeleteNode(t);
                theHold.Accept(L"Delete");
                ASSERT_TRUE(theHold.Undo());
            } else {
                theHold.Begin();
                t = MakeNodeAt(L"T", Point3(10.0f, 0.0f, 0.0f));
                theHold.Accept(L"Create");
            }
            OrvaneSDK::KeepAliveRef keep(t);
            ASSERT_TRUE(c->AppendTarget(t, 50.0f));
            auto* parent = dynamic_cast<ParentConstraint*>(c);
            const Matrix3 offsetB = parent ? parent->GetTargetOffset(0) : Matrix3();
            auto onlyB = [&](const char* when) {
                SCOPED_TRACE(when);
                ASSERT_EQ(c->GetNumTargets(), 1);
                EXPECT_EQ(c->GetNode(0), b);
                EXPECT_EQ(c->pblock->Count(MultiTargetConstraint::kWeight), 1);
                EXPECT_FLOAT_EQ(c->GetWeight(0), 30.0f);
                if (parent) {
                    EXPECT_EQ(parent->pblock->Count(ParentConstraint::kOffset), 1);
                    EXPECT_TRUE(MatrixNear(parent->GetTargetOffset(0), offsetB));
                }
            };
            const int entries = theHold.NumUndoEntries() + theHold.NumRedoEntries();
            ASSERT_TRUE(byRedo ? theHold.Redo() : theHold.Undo());
            ASSERT_FALSE(t->IsInScene());
            onlyB("taken out");
            EXPECT_NE(c->notifyFlag, 0);
            ASSERT_TRUE(byRedo ? theHold.Undo() : theHold.Redo());
            ASSERT_TRUE(t->IsInScene());
            onlyB("back");
            ASSERT_TRUE(byRedo ? theHold.Redo() : theHold.Undo());
            onlyB("taken out again");
            EXPECT_EQ(theHold.NumUndoEntries() + theHold.NumRedoEntries(), entries) << "a step was recorded";
        }
}

// While the constraint's node is out of the scene (its deletion a step of the undo list), appendTarget and the
// checked writes of target_list give it nothing: a node created after the deletion and taken out again by its undo
// would otherwise come back with the constraint, and no state of the undo list would save. Once the node is back,
// the constraint takes targets again.
TEST_F(FamilyTest, AConstraintOutOfTheSceneTakesNoTargets)
{
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        INode* a = MakeNodeAt(L"A", Point3(1.0f, 0.0f, 0.0f));
        INode* h = MakeNode(L"H");
        MultiTargetConstraint* c = m.make(h);
        OrvaneSDK::KeepAliveRef keepC(c);
        ASSERT_TRUE(c->AppendTarget(a, 50.0f));
        theHold.Begin();
        ip->DeleteNode(h);
        theHold.Accept(L"Delete");
        theHold.Begin();
        INode* x = MakeNodeAt(L"X", Point3(5.0f, 5.0f, 5.0f));
        theHold.Accept(L"Create");
        OrvaneSDK::KeepAliveRef keepX(x);

        EXPECT_FALSE(c->AppendTarget(x, 50.0f));
        EXPECT_FALSE(c->AppendTarget(nullptr, 50.0f));
        PB2Value entry;
        entry.r = x;
        EXPECT_FALSE(c->pblock->SetValueChecked(MultiTargetConstraint::kTargetList, 0, entry, 0));
        EXPECT_FALSE(c->pblock->Validate(MultiTargetConstraint::kTargetList, entry, 1));
        ASSERT_EQ(c->GetNumTargets(), 1);
        EXPECT_EQ(c->GetNode(0), a);

        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "now";
        ASSERT_TRUE(theHold.Undo());
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "X taken out";
        ASSERT_TRUE(theHold.Undo());
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "H back";
        ASSERT_TRUE(theHold.Redo());
        ASSERT_TRUE(theHold.Redo());
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "both redone";
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(h->IsInScene());
        EXPECT_EQ(c->GetNumTargets(), 1);
        EXPECT_TRUE(c->pblock->Validate(MultiTargetConstraint::kTargetList, entry, 1));
        EXPECT_TRUE(c->AppendTarget(MakeNode(L"Y"), 50.0f));
    }
}

// Clearing stays open while the constraint's node is out of the scene: target_list takes a shorter count and an
// emptied entry (names no node), never a longer list, as appendTarget appends nothing then. Shortened outside undo,
// the list stays short when the undo of the deletion brings the node back, and every state saves.
TEST_F(FamilyTest, AConstraintOutOfTheSceneTakesAShorterList)
{
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        INode* a = MakeNodeAt(L"A", Point3(1.0f, 0.0f, 0.0f));
        INode* b = MakeNodeAt(L"B", Point3(0.0f, 10.0f, 0.0f));
        INode* h = MakeNode(L"H");
        MultiTargetConstraint* c = m.make(h);
        OrvaneSDK::KeepAliveRef keepC(c);
        ASSERT_TRUE(c->AppendTarget(a, 50.0f));
        ASSERT_TRUE(c->AppendTarget(b, 50.0f));
        theHold.Begin();
        ip->DeleteNode(h);
        theHold.Accept(L"Delete");

        PB2Value empty;
        EXPECT_TRUE(c->pblock->Validate(MultiTargetConstraint::kTargetList, empty, 1)) << "a shorter list";
        EXPECT_TRUE(c->pblock->Validate(MultiTargetConstraint::kTargetList, empty, 0)) << "an entry emptied";
        EXPECT_FALSE(c->pblock->Validate(MultiTargetConstraint::kTargetList, empty, 2)) << "a longer list";
        ASSERT_TRUE(c->pblock->SetCount(MultiTargetConstraint::kTargetList, 1));
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "shortened";
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(h->IsInScene());
        ASSERT_EQ(c->GetNumTargets(), 1);
        EXPECT_EQ(c->GetNode(0), a);
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "back";
        ASSERT_TRUE(theHold.Redo());
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "redone";
    }
}

TEST_F(FamilyTest, MixinDispatchesByFunctionId)
{
    INode* node = MakeNode(L"N");
    INode* a = MakeNodeAt(L"A", Point3(1.0f, 0.0f, 0.0f));
    auto* c = Constrain<ParentConstraint>(node);
    FPInterface* fpi = static_cast<FPMixinInterface*>(c);

    FPParams append;
    { FPValue v = FPValue(TYPE_INODE, a); append.params.Append(1, &v); }
    { FPValue v = FPValue(TYPE_FLOAT, 40.0f); append.params.Append(1, &v); }
    FPValue result;
    EXPECT_EQ(fpi->Invoke(MultiTargetConstraint::kAppendTarget, 0, result, &append), FPS_OK);
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(fpi->Invoke(MultiTargetConstraint::kGetNumTargets, 0, result, nullptr), FPS_OK);
    EXPECT_EQ(result.type, TYPE_INT);
    EXPECT_EQ(result.GetInt(), 1);

    // The offsets are dispatched (ids 6 and 7) though not published.
    FPParams set;
    { FPValue v = FPValue(TYPE_INDEX, 0); set.params.Append(1, &v); }
    { FPValue v = FPValue(TYPE_MATRIX3_BV, TransMatrix(Point3(0.0f, 0.0f, 3.0f))); set.params.Append(1, &v); }
    EXPECT_EQ(fpi->Invoke(IParentConstraint::kSetTargetOffset, 0, result, &set), FPS_OK);
    EXPECT_TRUE(result.GetBool());
    FPParams get;
    { FPValue v = FPValue(TYPE_INDEX, 0); get.params.Append(1, &v); }
    EXPECT_EQ(fpi->Invoke(IParentConstraint::kGetTargetOffset, 0, result, &get), FPS_OK);
    EXPECT_TRUE(MatrixNear(result.GetMatrix3(), TransMatrix(Point3(0.0f, 0.0f, 3.0f))));
    get.params[0] = FPValue(TYPE_INDEX, 5);
    fpi->Invoke(IParentConstraint::kGetTargetOffset, 0, result, &get);
    EXPECT_TRUE(MatrixNear(result.GetMatrix3(), Matrix3()));

    EXPECT_EQ(fpi->Invoke(8, 0, result, nullptr), FPS_NO_SUCH_FUNCTION);
    // A call without its argument is refused before the operation runs.
    EXPECT_THROW(fpi->Invoke(MultiTargetConstraint::kGetNode, 0, result, nullptr), FPParamsOutOfRange);

    // The transform constraint knows only the six.
    auto* t = Constrain<TransformConstraint>(MakeNode(L"T"));
    EXPECT_EQ(static_cast<FPMixinInterface*>(t)->Invoke(IParentConstraint::kGetTargetOffset, 0, result, &get),
              FPS_NO_SUCH_FUNCTION);
}

TEST_F(FamilyTest, PickModeAppendsPickedNodesOneUndoStepEach)
{
    INode* node = MakeNodeAt(L"N", Point3(0.0f, 0.0f, 40.0f));
    INode* child = MakeNodeAt(L"Child", Point3(30.0f, 0.0f, 0.0f), node);
    INode* a = MakeNodeAt(L"A", Point3(0.0f, 0.0f, 0.0f));
    ScaleConstraint* sc = ConstrainScale(node);
    theHold.ClearUndoBuffer();

    MultiTargetPickNode& pick = sc->PickMode();
    pick.SetOwner(sc);
    EXPECT_TRUE(pick.Filter(a));
    EXPECT_FALSE(pick.Filter(child));  // a loop
    ViewExp& vpt = ip->GetActiveViewExp();
    ViewportDriver driver(vpt, GetCOREObjParam());
    driver.SetPickMode(&pick);
    EXPECT_EQ(ip->GetPrompt(), L"Select Scale Target Object");
    const ViewportDriver::PickOutcome first = driver.PickClickWorld(Point3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(first.picked);
    EXPECT_FALSE(first.ended);  // the mode stays for the next target
    ASSERT_EQ(sc->GetNumTargets(), 1);
    EXPECT_EQ(sc->GetNode(0), a);
    EXPECT_FLOAT_EQ(sc->GetWeight(0), 50.0f);
    EXPECT_EQ(theHold.UndoLabel(), L"Scale Constraint Change");
    EXPECT_FALSE(pick.Filter(a));  // now listed

    // No viewport: nothing is added.
    EXPECT_FALSE(pick.Pick(GetCOREObjParam(), nullptr));
    EXPECT_EQ(sc->GetNumTargets(), 1);

    EXPECT_TRUE(driver.PickRightClick());
    EXPECT_EQ(driver.GetPickMode(), nullptr);
    EXPECT_EQ(ip->NumPrompts(), 0);

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(sc->GetNumTargets(), 0);
}

TEST_F(FamilyTest, APickModeOutlivingItsConstraintAddsNothing)
{
    INode* a = MakeNode(L"A");
    auto* t = new TransformConstraint(FALSE);
    MultiTargetPickNode& pick = t->PickMode();
    {
        OrvaneSDK::KeepAliveRef keep(t);
        pick.SetOwner(t);
        EXPECT_TRUE(pick.Filter(a));
    }
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pick.Owner(), nullptr);
    EXPECT_FALSE(pick.Filter(a));
}

TEST_F(FamilyTest, ALockedTrackOpensNoRollupAndIgnoresCopy)
{
    INode* node = MakeNode(L"N", Scaled(Point3(2.0f, 2.0f, 2.0f)));
    auto* t = Constrain<TransformConstraint>(node);
    t->SetLocked(true);
    t->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    EXPECT_EQ(t->rollup, nullptr);
    EXPECT_EQ(t->ip, nullptr);

    auto* fresh = new TransformConstraint(FALSE);
    OrvaneSDK::KeepAliveRef keep(fresh);
    fresh->SetLocked(true);
    fresh->Copy(node->GetTMController());
    EXPECT_FALSE(fresh->capture);
    // The lock is taken over from a locked previous controller.
    auto* other = new TransformConstraint(FALSE);
    OrvaneSDK::KeepAliveRef keep2(other);
    other->Copy(t);
    EXPECT_TRUE(other->GetLocked());
}

}  // namespace
