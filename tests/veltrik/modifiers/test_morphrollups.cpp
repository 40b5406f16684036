// The rollups of both morph modifiers in the command panel, offscreen: forms and titles, the widgets bound to the
// blocks (node buttons, combo boxes, the axis group, the tolerance spinner), edits as undo steps, and the
// modifier's rollup pointer.
#include "morph_fixture.h"

#include "modifiers/morphrollups.h"

#include <orvane/rollup.h>
#include <orvane/spinbox.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace morphtest;

namespace {

// Panel and host are set up in a fixed order: Fixture::SetUp runs first, then the panel is
// installed, so that BeginEditParams in a test has a panel to add its page to.
class MorphRollupTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        panel.Install();
    }
    OrvaneSDK::QRollupPanel panel;
};

// findChild searches the whole subtree, so a label inside a group box is found by its object name
// alone. A miss is reported with the name that was looked for, and null is returned.
template <class T = QWidget>
T* Child(QWidget* root, const char* name)
{
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace

TEST_F(MorphRollupTest, CorrectiveMorphRollupShowsAndSetsTheBlock)
{
    INode* target = MakeMeshNode({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    INode* mainNode = MakeMeshNode({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, L"Main");
    auto* mod = new CorrectiveMorphMod(FALSE);
    AddModifier(target, mod);
    // Both values are in the block before the edit begins, so the checks after BeginEditParams
    // show that the rollup reads the block when it opens, with no change event to help it.
    mod->pblock->SetValue(cm_main_model, 0, mainNode);
    mod->pblock->SetValue(cm_type, 0, 1);

    mod->BeginEditParams(ip(), 0);
    ASSERT_EQ(panel.NumPages(), 1);
    EXPECT_EQ(panel.PageTitle(0), QString("Corrective Morph"));
    auto* r = qobject_cast<CorrectiveMorphRollup*>(panel.Page(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(mod->rollup, r);
    EXPECT_EQ(r->objectName(), QString("CorrectiveMorphRollout"));
    EXPECT_EQ(r->windowTitle(), QString("Corrective Morph"));
    EXPECT_FALSE(r->grab().isNull());
    EXPECT_EQ(Child<QLabel>(r, "lblMainModel")->text(), QString("Main Model:"));
    EXPECT_EQ(Child<QLabel>(r, "lblPoseModel")->text(), QString("Pose Model:"));
    EXPECT_EQ(Child<QLabel>(r, "lblType")->text(), QString("Type:"));
    EXPECT_TRUE(r->mainModel->isCheckable());
    EXPECT_EQ(r->mainModel->text(), QString("Main"));
    EXPECT_EQ(r->poseModel->text(), QString("None"));
    // The item texts count from one while the block holds the zero-based index: the value 1 set
    // above selects the item "2", and index 2 reads "3".
    ASSERT_EQ(r->type->count(), 3);
    EXPECT_EQ(r->type->itemText(2), QString("3"));
    EXPECT_EQ(r->type->currentIndex(), 1);
    EXPECT_EQ(r->mainModel->contextMenuPolicy(), Qt::CustomContextMenu);

    // A change in the rollup is one undo step.
    theHold.ClearUndoBuffer();
    // The buffer was cleared just before, so the single entry counted below comes from this edit
    // alone. Undo puts the block back from 2 to 1, and the combo box has to follow without being
    // touched.
    r->type->setCurrentIndex(2);
    EXPECT_EQ(mod->pblock->GetInt(cm_type), 2);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(r->type->currentIndex(), 1);
    // Clearing the model from code shows "None".
    mod->pblock->SetValue(cm_main_model, 0, static_cast<INode*>(nullptr));
    EXPECT_EQ(r->mainModel->text(), QString("None"));

    mod->EndEditParams(ip(), 0);
    EXPECT_EQ(panel.NumPages(), 0);
    EXPECT_EQ(mod->ip, nullptr);
    EXPECT_EQ(mod->rollup, nullptr);
    // Ending an edit that never began does nothing.
    mod->EndEditParams(ip(), 0);
}

TEST_F(MorphRollupTest, MirrorMorphRollupShowsAndSetsTheBlock)
{
    INode* target = MakeMeshNode({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    auto* mod = new MirrorMorphMod(FALSE);
    AddModifier(target, mod);
    // Points 1 and 2 mirror each other across X and point 0 lies on the mirror plane, so the mesh
    // is symmetrical on the default axis.
    mod->pblock->SetValue(mm_main_model, 0, MakeMeshNode({{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, L"Neutral"));

    mod->BeginEditParams(ip(), 0);
    ASSERT_EQ(panel.NumPages(), 1);
    EXPECT_EQ(panel.PageTitle(0), QString("Mirror Morph"));
    auto* r = qobject_cast<MirrorMorphRollup*>(panel.Page(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(mod->rollup, r);
    EXPECT_EQ(r->objectName(), QString("MirrorMorphRollout"));
    EXPECT_FALSE(r->grab().isNull());
    EXPECT_EQ(Child<QGroupBox>(r, "groupBoxAxis")->title(), QString("Axis:"));
    EXPECT_EQ(Child<QLabel>(r, "lblTolerance")->text(), QString("Tolerance:"));
    EXPECT_EQ(Child<QLabel>(r, "lblMirrorType")->text(), QString("Mirror Type:"));
    EXPECT_EQ(r->mainModel->text(), QString("Neutral"));
    EXPECT_EQ(r->axisY->toolTip(), QString("Y Axis"));
    // The ids in the button group are the axis values themselves: clicking the button with id 2
    // stores 2 in mm_axis further down.
    EXPECT_EQ(r->axis->id(r->axisZ), 2);
    EXPECT_TRUE(r->axisX->isChecked());
    // The test has not set axis, tolerance or mirror type, so this and the neighbouring checks pin
    // the modifier's defaults: X, 0.005 and index 2.
    EXPECT_NEAR(r->tolerance->value(), 0.005, 1e-6);
    ASSERT_EQ(r->mirrorType->count(), 3);
    EXPECT_EQ(r->mirrorType->itemText(0), QString("+ to -"));
    EXPECT_EQ(r->mirrorType->currentIndex(), 2);

    theHold.ClearUndoBuffer();
    r->axisZ->click();
    EXPECT_EQ(mod->pblock->GetInt(mm_axis), 2);
    EXPECT_TRUE(mod->tableDirty);
    r->tolerance->setValue(0.25);
    EXPECT_FLOAT_EQ(mod->pblock->GetFloat(mm_tolerance), 0.25f);
    r->mirrorType->setCurrentIndex(0);
    EXPECT_EQ(mod->pblock->GetInt(mm_mirror_type), 0);
    EXPECT_EQ(theHold.NumUndoEntries(), 3);
    // The three edits come back in reverse order: mirror type 0 to 2, tolerance 0.25 to its
    // default, then axis Z to X.
    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(r->axisX->isChecked());
    EXPECT_EQ(r->mirrorType->currentIndex(), 2);

    // The rollup goes with the edit; a modifier deleted while its rollup is open leaves the rollup harmless.
    mod->EndEditParams(ip(), 0);
    EXPECT_EQ(mod->rollup, nullptr);
    // Here both links are made by hand, since no BeginEditParams does it: SetParamBlock gives the
    // rollup its modifier, and the rollup member points back. Once the modifier is deleted the
    // owner has to read null, and the rollup still exists, so the test deletes it itself.
    auto* lone = new MirrorMorphRollup;
    auto* other = new MirrorMorphMod(FALSE);
    lone->SetParamBlock(other, other->pblock);
    other->rollup = lone;
    other->DeleteThis();
    EXPECT_EQ(lone->Owner(), nullptr);
    delete lone;
}
