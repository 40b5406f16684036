// The rollouts of the chain, the link and the display modifier, offscreen: titles, bindings, enables, buttons,
// the link table and its start-time spinner, and the pick mode.
#include "ikfk_fixture.h"

#include "iksolvers/ikfkchainrollups.h"
#include "iksolvers/ikfkdisplaymod.h"

#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <vector>

namespace ikfktest {
namespace {

// Exercises the rollouts as a user would, then checks the parameter block, the link's entries and
// the undo buffer behind them. The fixture installs a panel after the base setup and destroys it
// before the base teardown, so pages have somewhere to open in every test. BeginEditParams creates
// the rollup objects, whose widgets are reached by object name or by member, and EndEditParams
// removes them and nulls the owner's pointer. Changes are tested in both directions: widgets write
// to the data, and edits of the data show in widgets that are already open.
class RollupTest : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        panel = std::make_unique<OrvaneSDK::QRollupPanel>();
        panel->Install();
    }
    void TearDown() override
    {
        panel.reset();
        ChainTest::TearDown();
    }
    std::unique_ptr<OrvaneSDK::QRollupPanel> panel;
};

TEST_F(RollupTest, ChainRolloutsShowAndEnable)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0), Point3(20, 5, 0)});
    c.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    ASSERT_NE(c.chain->paramsRollup, nullptr);
    ASSERT_NE(c.chain->optionsRollup, nullptr);
    ASSERT_NE(c.chain->displayRollup, nullptr);
    ASSERT_EQ(panel->NumPages(), 3);
    EXPECT_EQ(panel->PageTitle(0), QString("IKFK Parameters"));
    EXPECT_EQ(panel->PageTitle(1), QString("IKFK Options"));
    EXPECT_EQ(panel->PageTitle(2), QString("IKFK Display"));

    auto* params = c.chain->paramsRollup;
    auto* blend = params->findChild<OrvaneSDK::QorvaneDoubleSpinBox*>("ikfk_blend");
    ASSERT_NE(blend, nullptr);
    // The spinner shows percent while the block stores a fraction, so a blend of 1 reads 100 and
    // 0.5 reads 50.
    EXPECT_DOUBLE_EQ(blend->value(), 100.0);
    c.chain->pblock->SetValue(IKFKChain::ik_ikfk_blend, 0, 0.5f);
    EXPECT_DOUBLE_EQ(blend->value(), 50.0);
    // The reverse direction: setting the widget to 100 must store 1.0, not 100.
    blend->setValue(100.0);
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(IKFKChain::ik_ikfk_blend, 0), 1.0f);
    // Three joints: no flexion bias, no iterations; no target: the swivel is on.
    EXPECT_FALSE(params->findChild<QWidget*>("flexion_bias")->isEnabled());
    EXPECT_TRUE(params->findChild<QWidget*>("swivel_angle")->isEnabled());
    auto* options = c.chain->optionsRollup;
    EXPECT_FALSE(options->findChild<QWidget*>("iterations")->isEnabled());
    EXPECT_FALSE(options->findChild<QWidget*>("target_dist_percent")->isEnabled());
    EXPECT_EQ(options->findChild<QPushButton*>("btnTargetNode")->text(), QString("None"));

    INode* target = MakeNode(Point3(0, 10, 0));
    target->SetName(L"Pole");
    // Assigning the target with the rollouts open has to refresh them at once: the button takes
    // the node's name, the swivel is disabled because the target now fixes the bend plane, and the
    // target distance becomes available.
    c.chain->pblock->SetValue(IKFKChain::ik_target, 0, target);
    EXPECT_EQ(options->findChild<QPushButton*>("btnTargetNode")->text(), QString("Pole"));
    EXPECT_FALSE(params->findChild<QWidget*>("swivel_angle")->isEnabled());
    EXPECT_TRUE(options->findChild<QWidget*>("target_dist_percent")->isEnabled());

    auto* display = c.chain->displayRollup;
    EXPECT_TRUE(display->findChild<QCheckBox*>("affect_helpers_display")->isEnabled());
    // Turning on automatic matching also has to disable the helper display checkbox, which sits in
    // a different rollout.
    options->findChild<QCheckBox*>("auto_ikfk_match")->click();
    EXPECT_EQ(c.chain->pblock->GetInt(IKFKChain::ik_auto_ikfk_match, 0), 1);
    EXPECT_FALSE(display->findChild<QCheckBox*>("affect_helpers_display")->isEnabled());
    EXPECT_EQ(display->findChild<QComboBox*>("display_target")->currentIndex(), 2);

    // "FK" keeps the pose and puts the blend to 0.
    const Point3 end = JointPos(c, 2);
    params->findChild<QPushButton*>("btnFK")->click();
    EXPECT_FLOAT_EQ(c.chain->pblock->GetFloat(IKFKChain::ik_ikfk_blend, 0), 0.0f);
    EXPECT_TRUE(rigtest::PointNear(JointPos(c, 2), end, 1e-3f));
    EXPECT_DOUBLE_EQ(blend->value(), 0.0);

    // Another chain keeps the same rollouts; anything else closes them.
    Chain other = MakeChain({Point3(), Point3(5, 0, 0), Point3(5, 5, 0), Point3(5, 5, 5)});
    // Passing another chain as the next object keeps the three pages open for reuse; passing null,
    // as below, removes them and clears the chain's rollup pointers.
    c.chain->EndEditParams(GetCOREObjParam(), 0, other.chain);
    EXPECT_EQ(panel->NumPages(), 3);
    c.chain->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_EQ(c.chain->paramsRollup, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);

    other.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    // With four joints the flexion bias and iterations apply, so the controls that were disabled
    // for three joints are enabled.
    EXPECT_TRUE(other.chain->paramsRollup->findChild<QWidget*>("flexion_bias")->isEnabled());
    EXPECT_TRUE(other.chain->optionsRollup->findChild<QWidget*>("iterations")->isEnabled());
    other.chain->EndEditParams(GetCOREObjParam(), 0, nullptr);
}

TEST_F(RollupTest, LockedChainOpensNothing)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)});
    c.chain->SetLocked(true);
    c.chain->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
}

TEST_F(RollupTest, LinkRolloutTableAndSpinner)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)}, true);
    // The link belongs to the target element's control, and its rollup exists only after
    // BeginEditParams is called on that control.
    IKFKLink* link = AsIKFKLink(GetIKFKControlOfNode(c.target)->GetLinks());
    ASSERT_NE(link, nullptr);
    GetIKFKControlOfNode(c.target)->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    IKFKLinkRollup* r = link->rollup;
    ASSERT_NE(r, nullptr);
    // A new link has no entries, so there is nothing to delete or retime and the spinner rests at
    // 0.
    EXPECT_FALSE(r->btnDeleteTarget->isEnabled());
    EXPECT_FALSE(r->startTime->isEnabled());
    EXPECT_EQ(r->startTime->value(), 0);

    INode* a = MakeNode(Point3(50, 0, 0));
    a->SetName(L"A");
    // Entries are added as 20, 0, 10 on purpose: the table must list them by frame, with World
    // first and the two entries for A at 10 and 20.
    link->AddTarget(a, 20, FALSE);
    link->AddWorld(0, FALSE);
    link->AddTarget(a, 10, FALSE);
    ASSERT_EQ(r->targetTable->rowCount(), 3);
    EXPECT_EQ(r->targetTable->item(0, 0)->text(), QString("0"));
    EXPECT_EQ(r->targetTable->item(0, 1)->text(), QString("World"));
    EXPECT_EQ(r->targetTable->item(2, 0)->text(), QString("20"));
    EXPECT_EQ(r->targetTable->item(2, 1)->text(), QString("A"));
    EXPECT_GE(r->GetSelectedRow(), 0);
    EXPECT_TRUE(r->btnDeleteTarget->isEnabled());

    // A spinner drag is one undo step; a cancelled drag leaves none.
    r->targetTable->selectRow(1);
    EXPECT_EQ(r->startTime->value(), 10);
    // Empties the buffer so that the counts below include only what the spinner does.
    theHold.ClearUndoBuffer();
    // The signal is emitted by hand in place of a mouse drag. The first flag tells whether the
    // drag is starting or ending, the second whether it was cancelled.
    emit r->startTime->interactiveChanged(true, false);
    r->startTime->setValue(12);
    r->startTime->setValue(15);
    emit r->startTime->interactiveChanged(false, false);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Link Constraint Time Change"));
    EXPECT_EQ(link->GetFrameNo(1), 15);
    emit r->startTime->interactiveChanged(true, false);
    r->startTime->setValue(17);
    // A cancelled end puts the frame back to 15 and adds no undo entry, so the count stays at 1.
    emit r->startTime->interactiveChanged(false, true);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(link->GetFrameNo(1), 15);
    // Undo returns to 10, the frame before the drag, and not to the intermediate 12.
    theHold.Undo();
    EXPECT_EQ(link->GetFrameNo(1), 10);
    // Typed onto the frame of the entry before it, an entry goes in force there and pushes that one a frame earlier.
    r->targetTable->selectRow(2);
    // No drag signal surrounds this value, so it counts as typed and forms its own undo step. Row
    // 2 moves from 20 to 10, and the entry already at 10 goes to 9; one undo has to restore both
    // frames.
    r->startTime->setValue(10);
    EXPECT_EQ(link->GetFrameNo(0), 0);
    EXPECT_EQ(link->GetFrameNo(1), 9);
    EXPECT_EQ(link->GetFrameNo(2), 10);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    theHold.Undo();
    EXPECT_EQ(link->GetFrameNo(1), 10);
    EXPECT_EQ(link->GetFrameNo(2), 20);

    r->targetTable->selectRow(0);
    // Removes the World entry at frame 0, and the button for picking the world then brings the
    // count back to three.
    r->btnDeleteTarget->click();
    EXPECT_EQ(link->GetNumTargets(), 2);
    EXPECT_EQ(r->targetTable->rowCount(), 2);
    r->btnPickWorld->click();
    EXPECT_EQ(link->GetNumTargets(), 3);

    // The pick button starts the pick mode; the element itself is refused, other nodes go in at the current frame.
    r->btnPickTarget->click();
    EXPECT_EQ(ip->GetCurPickMode(), &ThePickIKFKLinkNode());
    EXPECT_TRUE(r->btnPickTarget->isChecked());
    // The filter refuses the element that owns the link, which would otherwise be able to follow
    // itself.
    EXPECT_FALSE(ThePickIKFKLinkNode().Filter(c.target));
    // Leaving the pick mode from outside the rollout must also release the button, or it would
    // stay pressed with no mode running.
    ip->ClearPickMode();
    EXPECT_FALSE(r->btnPickTarget->isChecked());

    GetIKFKControlOfNode(c.target)->EndEditParams(GetCOREObjParam(), END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(link->rollup, nullptr);
}

// A spinner drag is one change: the entries the selected one passes stay where they are, and the one it ends on goes
// a frame earlier, as a typed frame leaves them; the selection follows the dragged entry all the way.
TEST_F(RollupTest, ASpinnerDragPastAnotherEntryLeavesItInPlace)
{
    Chain c = MakeChain({Point3(), Point3(10, 0, 0)}, true);
    IKFKLink* link = AsIKFKLink(GetIKFKControlOfNode(c.target)->GetLinks());
    ASSERT_NE(link, nullptr);
    GetIKFKControlOfNode(c.target)->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    IKFKLinkRollup* r = link->rollup;
    ASSERT_NE(r, nullptr);
    INode* t = MakeNode(Point3(50, 0, 0));
    INode* z = MakeNode(Point3(0, 50, 0));
    using Table = std::vector<std::pair<INode*, int>>;
    // Reads the link itself and not the table widget, so the comparisons cover the stored order
    // and frames. World appears as a null node.
    auto table = [&] {
        Table got;
        for (int i = 0; i < link->GetNumTargets(); ++i)
            got.emplace_back(link->GetNode(i), link->GetFrameNo(i));
        return got;
    };
    const Table start{{nullptr, 0}, {t, 10}, {z, 20}};
    struct Case {
        const char* what;
        // Here row is the entry to drag, from the first frame the spinner is set to, one step away
        // from the entry's starting frame, and to the last.
        int row, from, to;
        Table want;
        int wantRow;
    };
    const Case cases[] = {
        {"down past the one below", 2, 19, 5, {{nullptr, 0}, {z, 5}, {t, 10}}, 1},
        {"up past the one above", 0, 1, 15, {{t, 10}, {nullptr, 15}, {z, 20}}, 1},
        {"down onto the one below", 2, 19, 10, {{nullptr, 0}, {t, 9}, {z, 10}}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            // Rebuilds the three entries without recording undo, so that each case starts from the
            // same table whatever the previous one left.
            OrvaneSDK::HoldSuspend outsideUndo;
            // Deleting index 0 until none remain avoids tracking how the later entries shift down.
            while (link->GetNumTargets() > 0)
                link->DeleteTarget(0, FALSE);
            link->AddWorld(0, FALSE);
            link->AddTarget(t, 10, FALSE);
            link->AddTarget(z, 20, FALSE);
        }
        ASSERT_EQ(table(), start);
        theHold.ClearUndoBuffer();
        r->targetTable->selectRow(k.row);
        emit r->startTime->interactiveChanged(true, false);
        // Steps one frame at a time, as a real drag does, and sets k.to before leaving. Going from
        // 19 to 5, the entry lands on 10 along the way, where the other one would be pushed to 9;
        // the expected table has it back at 10, so such a push must not outlast the step. Ending
        // on 10, as in the last case, does leave it at 9.
        for (int f = k.from;; f += k.from < k.to ? 1 : -1) {
            r->startTime->setValue(f);
            if (f == k.to)
                break;
        }
        emit r->startTime->interactiveChanged(false, false);
        EXPECT_EQ(table(), k.want);
        // The dragged entry can change rows as the table reorders, from 2 to 1 in the first case,
        // and the selection has to go with it, or later steps would move a different entry.
        EXPECT_EQ(r->GetSelectedRow(), k.wantRow);
        EXPECT_EQ(r->startTime->value(), k.to);
        EXPECT_EQ(theHold.NumUndoEntries(), 1);
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(table(), start);
        // Redo must restore the end of the drag in one go, including any neighbour that was moved
        // a frame earlier.
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(table(), k.want);
    }
    GetIKFKControlOfNode(c.target)->EndEditParams(GetCOREObjParam(), END_EDIT_REMOVEUI, nullptr);
}

TEST_F(RollupTest, DisplayModifierRolloutCarriesItsLabel)
{
    auto* mod = new IKFKDisplayMod(FALSE);
    INode* n = MakeNode(Point3());
    (void)n;
    mod->BeginEditParams(GetCOREObjParam(), 0, nullptr);
    ASSERT_NE(mod->rollup, nullptr);
    EXPECT_EQ(panel->PageTitle(0), QString("IKFK Display"));
    EXPECT_EQ(mod->rollup->label->text(), QString("Affects the Display based on the IKFK Blend Value"));
    // Closing comes before the modifier is released, because its rollup pointer is still read on
    // the next line.
    mod->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_EQ(mod->rollup, nullptr);
    // The modifier was never applied to a node, so nothing else owns it and the test has to let it
    // delete itself.
    mod->MaybeAutoDelete();
}

}  // namespace
}  // namespace ikfktest
