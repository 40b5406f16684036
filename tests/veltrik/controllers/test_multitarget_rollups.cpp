// The rollups of the multi-target constraints in the Motion panel, opened offscreen: the target table, the buttons,
// the weight spinner (which edits the current row only), the bound check box and combo box, and undo.
#include "multitarget_fixture.h"

#include <orvane/rollup.h>
#include <orvane/spinbox.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTableWidget>

using namespace constest;

namespace {

// Opens the rollups of real constraints in a rollup panel made for each test, drives their widgets
// as a user would, and checks the result on both sides: in the table and spinner, and in the
// constraint's parameter block and undo buffer. A test builds nodes and a constraint with the base
// fixture, then calls Open, which starts the edit and hands back the rollup. Open also records the
// constraint, so that TearDown can end an edit that a test left running. The base fixture has to
// be set up before the panel and torn down after it.
class MultiTargetRollupTest : public MultiTargetTest {
protected:
    void SetUp() override
    {
        MultiTargetTest::SetUp();
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
    }
    void TearDown() override
    {
        // A test may have destroyed a constraint since it was opened, for example by resetting the
        // scene, so the token is checked before the raw pointer is touched. A null ip means the
        // edit has already ended. The edits end while the panel still exists, because ending one
        // takes its page out of the panel.
        for (auto& [token, c] : opened)
            if (token && *token && c->ip)
                c->EndEditParams(c->ip, END_EDIT_REMOVEUI, nullptr);
        opened.clear();
        delete panel;
        MultiTargetTest::TearDown();
    }

    // Starts the edit with the motion flag, without which the constraint makes no rollup. The
    // result is the constraint's own rollup pointer, which goes back to null when the edit ends,
    // so it must not be used after EndEditParams.
    MultiTargetRollup* Open(MultiTargetConstraint* c)
    {
        c->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
        opened.emplace_back(c->LifeToken(), c);
        return c->rollup;
    }

    // A cell without an item gives a null string, so a missing row fails the comparison instead of
    // crashing the test.
    static QString Cell(MultiTargetRollup* r, int row, int col)
    {
        QTableWidgetItem* item = r->TargetTable()->item(row, col);
        return item ? item->text() : QString();
    }

    // Made in SetUp and deleted in TearDown, so pages never carry over from one test to the next.
    OrvaneSDK::QRollupPanel* panel = nullptr;
    // Each raw pointer is paired with its life token, which tells whether the pointer may still be
    // used.
    std::vector<std::pair<std::shared_ptr<ReferenceMaker*>, MultiTargetConstraint*>> opened;
};

TEST_F(MultiTargetRollupTest, EachMemberOpensItsRollupOnTheMotionPanel)
{
    struct Case {
        const char* title;
        const char* relative;
        bool localWorld;
        const char* addTarget;
    };
    const Case cases[] = {
        {"Parent Constraint", "relative", false, "Add Parent Target"},
        {"Scale Constraint", "chk_relative", true, "Add Scale Target"},
        {"Transform Constraint", "relative", true, "Add Target"},
    };
    INode* n0 = MakeNode(L"N0");
    INode* n1 = MakeNode(L"N1");
    INode* n2 = MakeNode(L"N2");
    // Same order as the cases above, since the loop pairs the two arrays by index.
    MultiTargetConstraint* members[] = {Constrain<ParentConstraint>(n0), ConstrainScale(n1),
                                        Constrain<TransformConstraint>(n2)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].title);
        MultiTargetConstraint* c = members[i];
        c->BeginEditParams(GetCOREObjParam(), 0, nullptr);
        EXPECT_EQ(c->rollup, nullptr);  // not on the motion panel: nothing

        MultiTargetRollup* r = Open(c);
        ASSERT_NE(r, nullptr);
        // One page in each round also shows that the round before took its own page away.
        ASSERT_EQ(panel->NumPages(), 1);
        EXPECT_EQ(panel->PageTitle(0), QString::fromLatin1(cases[i].title));
        EXPECT_EQ(r->PickTargetButton()->text(), QString::fromLatin1(cases[i].addTarget));
        EXPECT_NE(r->findChild<QCheckBox*>(QString::fromLatin1(cases[i].relative)), nullptr);
        // The parent constraint has no such combo box, and the accessor then gives null.
        EXPECT_EQ(r->LocalWorldCombo() != nullptr, cases[i].localWorld);
        if (r->LocalWorldCombo()) {
            EXPECT_EQ(r->LocalWorldCombo()->count(), 2);
        }
        EXPECT_EQ(r->TargetTable()->columnCount(), 2);
        EXPECT_EQ(r->TargetTable()->rowCount(), 0);
        EXPECT_FALSE(r->DeleteTargetButton()->isEnabled());
        EXPECT_FALSE(r->WeightSpinner()->isEnabled());
        EXPECT_TRUE(r->PickWorldButton()->isEnabled());

        // This clears the constraint's ip, so TearDown will skip it.
        c->EndEditParams(c->ip, 0, nullptr);
        EXPECT_EQ(c->rollup, nullptr);
        EXPECT_EQ(c->ip, nullptr);
        EXPECT_EQ(panel->NumPages(), 0);
    }
}

TEST_F(MultiTargetRollupTest, TheTableFollowsAppendsDeletesAndUndo)
{
    INode* a = MakeNode(L"A");
    INode* node = MakeNode(L"N");
    ScaleConstraint* sc = ConstrainScale(node);
    MultiTargetRollup* r = Open(sc);
    ASSERT_NE(r, nullptr);
    // Leaves only the steps made below in the buffer, not the building of the scene.
    theHold.ClearUndoBuffer();

    sc->AppendTarget(a, 40.0f);
    r->PickWorldButton()->click();
    EXPECT_EQ(theHold.UndoLabel(), L"Scale Constraint Change");
    ASSERT_EQ(r->TargetTable()->rowCount(), 2);
    EXPECT_EQ(Cell(r, 0, 0), QStringLiteral("A"));
    EXPECT_EQ(Cell(r, 0, 1), QStringLiteral("40.0"));
    EXPECT_EQ(Cell(r, 1, 0), QStringLiteral("World"));
    EXPECT_EQ(Cell(r, 1, 1), QStringLiteral("50.0"));
    EXPECT_FALSE(r->TargetTable()->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(r->PickWorldButton()->isEnabled());  // one World at most

    // Deleting the selected last row selects the new last row.
    r->TargetTable()->selectRow(1);
    // Selecting a row in the table also writes the index to the constraint.
    EXPECT_EQ(sc->selectedTarget, 1);
    EXPECT_DOUBLE_EQ(r->WeightSpinner()->value(), 50.0);
    r->DeleteTargetButton()->click();
    EXPECT_EQ(theHold.UndoLabel(), L"Scale Constraint Change");
    ASSERT_EQ(r->TargetTable()->rowCount(), 1);
    EXPECT_EQ(r->CurrentRow(), 0);
    EXPECT_TRUE(r->PickWorldButton()->isEnabled());
    // Deleting the only target leaves nothing selected.
    r->DeleteTargetButton()->click();
    EXPECT_EQ(r->TargetTable()->rowCount(), 0);
    EXPECT_EQ(r->CurrentRow(), -1);
    EXPECT_EQ(sc->selectedTarget, -1);
    EXPECT_FALSE(r->DeleteTargetButton()->isEnabled());
    EXPECT_FALSE(r->WeightSpinner()->isEnabled());
    EXPECT_FALSE(r->WeightLabel()->isEnabled());

    // Undo rebuilds the table once the undo step is over.
    ASSERT_TRUE(theHold.Undo());
    // The rebuild waits in the event queue, so it has to run before the table is read. One undo
    // takes back only the last delete: the count goes from 0 to 1, and A returns but World does
    // not.
    QCoreApplication::processEvents();
    EXPECT_EQ(r->TargetTable()->rowCount(), 1);
    EXPECT_EQ(Cell(r, 0, 0), QStringLiteral("A"));
}

TEST_F(MultiTargetRollupTest, TheWeightSpinnerEditsTheCurrentRowOnly)
{
    for (bool transform : {false, true}) {
        SCOPED_TRACE(transform ? "Transform" : "Parent");
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        INode* a = MakeNode(L"A");
        INode* b = MakeNode(L"B");
        INode* node = MakeNode(L"N");
        // The two branches have different pointer types, so one is cast to the base to give the
        // conditional a common type.
        MultiTargetConstraint* c = transform ? static_cast<MultiTargetConstraint*>(Constrain<TransformConstraint>(node))
                                             : Constrain<ParentConstraint>(node);
        c->AppendTarget(a, 50.0f);
        c->AppendTarget(b, 50.0f);
        MultiTargetRollup* r = Open(c);
        ASSERT_NE(r, nullptr);
        r->TargetTable()->selectRow(1);
        EXPECT_DOUBLE_EQ(r->WeightSpinner()->value(), 50.0);

        // Counted after the appends, so the comparisons below measure only what the spinner adds.
        const int before = theHold.NumUndoEntries();
        r->WeightSpinner()->setValue(80.0);
        EXPECT_EQ(theHold.NumUndoEntries(), before + 1);  // one edit, one step
        EXPECT_FLOAT_EQ(c->GetWeight(1), 80.0f);
        EXPECT_FLOAT_EQ(c->GetWeight(0), 50.0f);  // the spinner is bound to the entry of the current row only
        EXPECT_EQ(Cell(r, 1, 1), QStringLiteral("80.0"));
        EXPECT_EQ(theHold.UndoLabel(), transform ? L"Transform Constraint Change" : L"Parent Constraint Change");

        // A drag is one undo step; a cancelled drag none.
        const int entries = theHold.NumUndoEntries();
        r->WeightSpinner()->beginInteractive();
        r->WeightSpinner()->setValue(70.0);
        r->WeightSpinner()->setValue(60.0);
        // False keeps the drag and true, further down, cancels it. The kept drag goes 80, 70, 60
        // and adds one entry; the cancelled one goes to 10 and falls back to 60 with none.
        r->WeightSpinner()->endInteractive(false);
        EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
        EXPECT_FLOAT_EQ(c->GetWeight(1), 60.0f);
        r->WeightSpinner()->beginInteractive();
        r->WeightSpinner()->setValue(10.0);
        r->WeightSpinner()->endInteractive(true);
        EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
        EXPECT_FLOAT_EQ(c->GetWeight(1), 60.0f);

        // Undoes the whole kept drag at once, from 60 straight to 80, without stopping at 70.
        ASSERT_TRUE(theHold.Undo());
        EXPECT_FLOAT_EQ(c->GetWeight(1), 80.0f);
        // Ends the edit before the next round resets the scene this constraint belongs to.
        c->EndEditParams(c->ip, 0, nullptr);
    }
}

TEST_F(MultiTargetRollupTest, AMissingWeightShowsZeroAndDisablesTheSpinner)
{
    INode* node = MakeNode(L"N");
    auto* tc = Constrain<TransformConstraint>(node);
    tc->AppendTarget(MakeNode(L"A"), 50.0f);
    tc->AppendTarget(MakeNode(L"B"), 50.0f);
    // Leaves two targets but one weight, so row 1 has no entry for the spinner to edit. Deleting
    // needs only the row and stays possible.
    tc->pblock->SetCount(MultiTargetConstraint::kWeight, 1);
    MultiTargetRollup* r = Open(tc);
    r->TargetTable()->selectRow(1);
    EXPECT_EQ(Cell(r, 1, 1), QStringLiteral("0.0"));
    EXPECT_FALSE(r->WeightSpinner()->isEnabled());
    EXPECT_TRUE(r->DeleteTargetButton()->isEnabled());
}

TEST_F(MultiTargetRollupTest, TheCheckBoxAndComboBoxAreBoundByName)
{
    INode* node = MakeNode(L"N");
    auto* tc = Constrain<TransformConstraint>(node);
    MultiTargetRollup* r = Open(tc);
    // The widget's object name is the parameter's name, which is how it is found here.
    auto* box = r->findChild<QCheckBox*>(QStringLiteral("relative"));
    ASSERT_NE(box, nullptr);
    box->click();
    EXPECT_EQ(tc->pblock->GetInt(MultiTargetConstraint::kRelative), 1);
    r->LocalWorldCombo()->setCurrentIndex(1);
    EXPECT_EQ(tc->pblock->GetInt(TransformConstraint::kLocalWorld), 1);
    // The other direction: a value set on the constraint reaches the combo box without any click.
    tc->SetLocalWorld(0);
    EXPECT_EQ(r->LocalWorldCombo()->currentIndex(), 0);
}

TEST_F(MultiTargetRollupTest, ThePickButtonRunsThePickMode)
{
    INode* node = MakeNode(L"N");
    auto* pc = Constrain<ParentConstraint>(node);
    MultiTargetRollup* r = Open(pc);
    r->PickTargetButton()->click();
    EXPECT_EQ(ip->GetCurPickMode(), &pc->PickMode());
    EXPECT_EQ(pc->PickMode().Owner(), pc);
    EXPECT_TRUE(r->PickTargetButton()->isChecked());
    EXPECT_EQ(ip->GetPrompt(), L"Select Transform Target Object");
    // Ending the mode from outside must also release the button; otherwise the next click would
    // not start the mode again.
    ip->ClearPickMode();
    EXPECT_FALSE(r->PickTargetButton()->isChecked());
    // The first click starts the mode and the second, on the checked button, ends it.
    r->PickTargetButton()->click();
    r->PickTargetButton()->click();
    EXPECT_EQ(ip->GetCurPickMode(), nullptr);
}

TEST_F(MultiTargetRollupTest, TimeChangesShowTheWeightsOfThatTime)
{
    INode* node = MakeNode(L"N");
    ScaleConstraint* sc = ConstrainScale(node);
    sc->AppendTarget(MakeNode(L"A"), 50.0f);
    {
        // Within this scope the values become keys, 90 at 160 and 10 at 320, on weight entry 0.
        OrvaneSDK::AnimateScope animate(true);
        sc->pblock->SetValue(MultiTargetConstraint::kWeight, 160, 90.0f, 0);
        sc->pblock->SetValue(MultiTargetConstraint::kWeight, 320, 10.0f, 0);
    }
    MultiTargetRollup* r = Open(sc);
    // The first key's 90 shows, not the 50 the target was appended with.
    EXPECT_EQ(Cell(r, 0, 1), QStringLiteral("90.0"));
    ip->SetTime(320);
    EXPECT_EQ(Cell(r, 0, 1), QStringLiteral("10.0"));
    EXPECT_DOUBLE_EQ(r->WeightSpinner()->value(), 10.0);
    EXPECT_TRUE(r->WeightSpinner()->animationKeyBrackets());
    // Time 240 lies between the two keys, so the weight has a value there but no key, and the
    // brackets go off.
    ip->SetTime(240);
    EXPECT_FALSE(r->WeightSpinner()->animationKeyBrackets());

    // In animate mode an edit keys the entry at the current time and shows the key.
    {
        OrvaneSDK::AnimateScope animate(true);
        r->WeightSpinner()->setValue(30.0);
    }
    EXPECT_TRUE(sc->pblock->KeyFrameAtTime(MultiTargetConstraint::kWeight, 240, 0));
    EXPECT_TRUE(r->WeightSpinner()->animationKeyBrackets());
    EXPECT_EQ(Cell(r, 0, 1), QStringLiteral("30.0"));
    // The new key at 240 leaves the one at 320 with its 10.
    ip->SetTime(320);
    EXPECT_DOUBLE_EQ(r->WeightSpinner()->value(), 10.0);
}

}  // namespace
