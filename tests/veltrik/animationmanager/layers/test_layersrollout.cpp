// The layers rollout offscreen: empty and several-sets states, rows with effective weights, enabled states, the
// buttons, the settings dialog, and the track-bar filter.
#include "layers_fixture.h"

#include "animationmanager/layers/layerenable.h"
#include "animationmanager/layers/layersrollout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <orvane/spinbox.h>

using namespace layertest;

namespace {

// Opens the rollout on a fresh scene for each test and closes it before that scene goes. A test
// changes the selection or the layer set, then reads the widgets, found by object name, or works
// them and reads the set back. Selection changes made here are followed by
// UpdateAnimationLayersRollup(), so that the rollout looks at the new nodes before anything is
// compared.
class LayersRolloutTest : public SceneTest {
protected:
    void SetUp() override
    {
        // The scene, time 0 and animate mode off come first, so that the rollout opens on a known
        // state.
        SceneTest::SetUp();
        ShowAnimationLayersRollup();
        rollout = Veltrik::LayersUI::Rollout();
        ASSERT_NE(rollout, nullptr);
    }
    void TearDown() override
    {
        // Closing comes first and the pending events run next, while the scene they may refer to
        // still exists.
        CloseAnimationLayersRollup();
        QApplication::processEvents();
        SceneTest::TearDown();
    }

    // The name must be the object name of a widget of class W or of a class derived from it;
    // otherwise findChild gives null and the test is marked failed.
    template <class W>
    W* Child(const char* name)
    {
        W* w = rollout->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListWidget* List() { return Child<QListWidget>("listLayers"); }
    // Row texts from top to bottom; row 0 is the base layer, so a row number is also a layer index
    // while one set is shown.
    QStringList Rows()
    {
        QStringList rows;
        for (int i = 0; i < List()->count(); ++i)
            rows << List()->item(i)->text();
        return rows;
    }
    // Qt also answers false for a widget whose parent is disabled.
    bool Enabled(const char* name) { return Child<QWidget>(name)->isEnabled(); }

    // Nodes enabled together (one set), selected.
    AnimationLayers* Layered(std::initializer_list<INode*> nodes)
    {
        // One call with all the nodes puts them on one common set; a call per node gives separate
        // sets. The list must not be empty, since the first node is asked for the set.
        INodeTab tab;
        for (INode* n : nodes)
            tab.Append(1, &n);
        EnableLayersOnNodes(tab);
        ip->SelectNodeTab(tab, TRUE, FALSE);
        UpdateAnimationLayersRollup();
        return GetNodeAnimationLayers(*nodes.begin());
    }

    // Set in SetUp; a test that closes and reopens the rollout must fetch it again.
    QWidget* rollout = nullptr;
};

TEST_F(LayersRolloutTest, SelectionWithoutLayersShowsOnlyTheEnableButton)
{
    INode* a = MakeNode(L"A");
    ip->SelectNode(a);
    UpdateAnimationLayersRollup();
    EXPECT_EQ(List()->count(), 0);
    EXPECT_TRUE(Enabled("btnEnableLayers"));
    for (const char* name : {"btnSettings", "btnAddAdjustmentLayer", "btnAddOverrideLayer", "btnRemoveLayer",
                             "btnCollapseLayers", "btnDisableLayers", "listLayers", "txtName", "chkIgnore",
                             "spinGlobalWeight", "spinLocalWeight"})
        EXPECT_FALSE(Enabled(name)) << name;
}

// Nothing is selected here, so both buttons are in the disabled state that the comparison is
// about.
TEST_F(LayersRolloutTest, TheTwoAddButtonsDifferInShapeEvenWhenDisabled)
{
    // Disabled pictures are grey: only their outlines tell the adjustment and the override layer apart.
    auto mask = [&](const char* name) {
        auto* b = Child<QPushButton>(name);
        EXPECT_FALSE(b->isEnabled()) << name;
        EXPECT_FALSE(b->icon().isNull()) << name;
        // The disabled picture is asked for by mode, and ARGB32 makes the alpha of each pixel
        // readable.
        return b->icon().pixmap(QSize(48, 48), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage adjustment = mask("btnAddAdjustmentLayer");
    const QImage override_ = mask("btnAddOverrideLayer");
    ASSERT_EQ(adjustment.size(), override_.size());
    int covered = 0, differing = 0;
    for (int y = 0; y < adjustment.height(); ++y)
        for (int x = 0; x < adjustment.width(); ++x) {
            // Alpha runs from 0 to 255; the threshold of 24 leaves out nearly transparent pixels.
            const bool a = qAlpha(adjustment.pixel(x, y)) > 24;
            const bool o = qAlpha(override_.pixel(x, y)) > 24;
            // Covered counts pixels drawn in either picture, differing those drawn in just one.
            // With 1000 covered pixels, 50 differing ones still fail (50 * 20 = 1000) and 51 pass.
            covered += a || o;
            differing += a != o;
        }
    ASSERT_GT(covered, 0);
    // Outlines one colour apart would cover the same pixels; these differ in a twentieth of them at least.
    EXPECT_GT(differing * 20, covered) << differing << " of " << covered << " covered pixels differ";
}

TEST_F(LayersRolloutTest, RowsShowEffectiveWeightsInPercent)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    ASSERT_NE(set, nullptr);
    set->AddAdjustmentLayer(L"Walk", -1);
    // The row shows global times local weight: 0.5 * 0.8 = 0.4, hence "Walk (40%)", while the two
    // spinners show the factors as 50 and 80.
    set->SetLayerGlobalWeight(1, 0, 0.5f, false);
    Veltrik::LayersUI::ShownLocalWeights()->SetLayerLocalWeight(1, 0, 0.8f, false);
    Veltrik::LayersUI::RefreshShownSet();
    EXPECT_EQ(Rows(), (QStringList{"Base Layer", "Walk (40%)"}));
    // The item data is 0 for the adjustment layer and 1 for the base layer.
    EXPECT_EQ(List()->item(1)->data(Qt::UserRole).toInt(), 0);
    EXPECT_EQ(List()->item(0)->data(Qt::UserRole).toInt(), 1);
    // The added layer became the active one, and the current row follows the active layer.
    EXPECT_EQ(List()->currentRow(), 1);
    EXPECT_EQ(Child<QLineEdit>("txtName")->text(), "Walk");
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>("spinGlobalWeight")->value(), 50.0);
    // 0.8f is slightly more than 0.8, so its percentage is not exactly 80; 0.5 has no such error
    // and is compared as a double above.
    EXPECT_NEAR(Child<QDoubleSpinBox>("spinLocalWeight")->value(), 80.0, 1e-4);

    struct Case {
        float global;
        const char* text;
    };
    // Percentages are rounded, not cut off: 99.6 shows as 100 and 0.4 as 0. The local weight goes
    // back to 1 so that the global weight alone decides the text.
    for (const Case& c : {Case{0.996f, "Walk (100%)"}, Case{0.004f, "Walk (0%)"}}) {
        Veltrik::LayersUI::ShownLocalWeights()->SetLayerLocalWeight(1, 0, 1.0f, false);
        set->SetLayerGlobalWeight(1, 0, c.global, false);
        EXPECT_EQ(Rows().value(1), c.text);
    }
    // An ignored layer keeps its row, with the text in grey.
    set->SetLayerIgnore(1, true);
    EXPECT_EQ(List()->item(1)->foreground().color(), QColor(128, 128, 128));
}

TEST_F(LayersRolloutTest, BaseLayerCurrentLeavesOnlyTheNameEditable)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    set->AddAdjustmentLayer(L"", -1);
    // Choosing a row makes that layer the active one in the set.
    List()->setCurrentRow(0);
    EXPECT_EQ(set->GetActiveLayer(), 0);
    EXPECT_FALSE(Enabled("btnRemoveLayer"));
    EXPECT_FALSE(Enabled("chkIgnore"));
    EXPECT_FALSE(Enabled("spinGlobalWeight"));
    EXPECT_FALSE(Enabled("spinLocalWeight"));
    EXPECT_TRUE(Enabled("txtName"));
    List()->setCurrentRow(1);
    EXPECT_EQ(set->GetActiveLayer(), 1);
    EXPECT_TRUE(Enabled("btnRemoveLayer"));
    EXPECT_TRUE(Enabled("spinLocalWeight"));

    Child<QLineEdit>("txtName")->setText("Lean");
    // QLineEdit sends editingFinished only for user input, not for setText, so the test sends it
    // to have the name written.
    emit Child<QLineEdit>("txtName")->editingFinished();
    EXPECT_EQ(set->GetLayerName(1), L"Lean");
    Child<QCheckBox>("chkIgnore")->setChecked(true);
    EXPECT_TRUE(set->GetLayerIgnore(1));
    // Emptied so that the count below covers the spinner change alone.
    theHold.ClearUndoBuffer();
    // The spinner works in percent and the set in fractions: 25 becomes 0.25. A change outside a
    // drag is an undo step of its own.
    Child<QDoubleSpinBox>("spinGlobalWeight")->setValue(25.0);
    EXPECT_FLOAT_EQ(set->GetLayerGlobalWeight(1, 0), 0.25f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Animation Layers Change");
}

TEST_F(LayersRolloutTest, SpinnerDragIsOneStepAndCancellingRestores)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    set->AddAdjustmentLayer(L"", -1);
    auto* spin = Child<OrvaneSDK::QorvaneDoubleSpinBox>("spinLocalWeight");
    // Not null because exactly one node is selected.
    AnimLayersLocalWeights* w = Veltrik::LayersUI::ShownLocalWeights();
    theHold.ClearUndoBuffer();
    // Both values between begin and end belong to one drag: the last one, 30, stays as 0.3 and a
    // single undo entry is made.
    spin->beginInteractive();
    spin->setValue(60.0);
    spin->setValue(30.0);
    spin->endInteractive();
    EXPECT_FLOAT_EQ(w->GetLayerLocalWeight(1, 0), 0.3f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    spin->beginInteractive();
    spin->setValue(10.0);
    // True cancels the drag: the weight returns from 0.1 to the 0.3 held before it, and no undo
    // entry is added.
    spin->endInteractive(true);
    EXPECT_FLOAT_EQ(w->GetLayerLocalWeight(1, 0), 0.3f);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // The undo goes straight from 0.3 to the initial 1.0; the 0.6 passed on the way was never a
    // step.
    theHold.Undo();
    EXPECT_FLOAT_EQ(w->GetLayerLocalWeight(1, 0), 1.0f);
}

TEST_F(LayersRolloutTest, TheRolloutFollowsTheTimeSlider)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    set->AddAdjustmentLayer(L"Walk", -1);
    {
        // With animate mode on, the two weights become keys at frames 10 and 20. The local weight
        // stays 1, so the rows show the global weight at the slider's time.
        OrvaneSDK::AnimateScope on(true);
        set->SetLayerGlobalWeight(1, Frame(10), 0.2f, false);
        set->SetLayerGlobalWeight(1, Frame(20), 0.6f, false);
    }
    ip->SetTime(Frame(20), FALSE);
    EXPECT_EQ(Rows().value(1), "Walk (60%)");
    EXPECT_NEAR(Child<QDoubleSpinBox>("spinGlobalWeight")->value(), 60.0, 1e-3);
    ip->SetTime(Frame(10), FALSE);
    EXPECT_EQ(Rows().value(1), "Walk (20%)");
    CloseAnimationLayersRollup();
    // Closing also lets go of the set, so the time change below has nothing to refresh.
    EXPECT_EQ(Veltrik::LayersUI::ShownSet(), nullptr);
    ip->SetTime(Frame(20), FALSE);  // no callback left behind
    // Reopened so that TearDown has a rollout to close, with the fixture's pointer taken anew.
    ShowAnimationLayersRollup();
    rollout = Veltrik::LayersUI::Rollout();
}

TEST_F(LayersRolloutTest, ContextMenuMovesLayersButNeverTheBase)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    set->AddAdjustmentLayer(L"One", -1);
    set->AddAdjustmentLayer(L"Two", -1);
    set->AddAdjustmentLayer(L"Three", -1);
    // Opens the menu over row r, notes which actions are enabled and picks the one named (or none).
    auto menuAt = [&](int r, const QString& pick) {
        QStringList enabled;
        // Queued before the menu opens and run by the event loop of the open menu. It must run
        // before the emit below returns, because it fills this call's locals by reference.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // A failed assertion leaves this lambda only, not the test.
            ASSERT_NE(menu, nullptr);
            QAction* chosen = nullptr;
            for (QAction* act : menu->actions()) {
                if (act->isEnabled())
                    enabled << act->text();
                if (act->text() == pick)
                    chosen = act;
            }
            // Triggered after the scan, so that the noted states are those from before the move.
            if (chosen)
                chosen->trigger();
            // Closes the menu also when nothing was picked, so that the emit can return.
            menu->close();
        });
        // The position is in viewport coordinates, as visualItemRect gives it.
        const QRect rect = List()->visualItemRect(List()->item(r));
        emit List()->customContextMenuRequested(rect.center());
        return enabled;
    };
    // Up means towards the base: row 1 cannot go up because the base stays at row 0, row 3 is last
    // and cannot go down, and the base itself offers neither.
    EXPECT_EQ(menuAt(0, ""), QStringList());
    EXPECT_EQ(menuAt(1, ""), QStringList{"Move Layer Down"});
    EXPECT_EQ(menuAt(3, ""), QStringList{"Move Layer Up"});
    EXPECT_EQ(menuAt(2, ""), (QStringList{"Move Layer Up", "Move Layer Down"}));
    // "Two" goes from index 2 to 1, directly after the base.
    menuAt(2, "Move Layer Up");
    EXPECT_EQ(set->GetLayerName(1), L"Two");
    EXPECT_EQ(Rows().value(1), "Two (100%)");
}

TEST_F(LayersRolloutTest, RowsArePaintedWithTheirTypeStripe)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    set->AddAdjustmentLayer(L"", -1);
    // The list needs a size and a processed show before its rows have rectangles to sample.
    rollout->resize(199, 316);
    rollout->show();
    QApplication::processEvents();
    const QImage image = List()->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    auto stripe = [&](int row) {
        const QRect r = List()->visualItemRect(List()->item(row));
        // Row rectangles are in logical pixels and the grabbed image in device pixels: at a ratio
        // of 2, the point (2, 10) is read at (4, 20).
        return QColor(image.pixel(QPoint(2, r.center().y()) * ratio));
    };
    EXPECT_EQ(stripe(0), QColor(71, 192, 192));
    EXPECT_EQ(stripe(1), QColor(255, 177, 0));
    rollout->hide();
}

TEST_F(LayersRolloutTest, ADeletedSetStopsBeingShown)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    ASSERT_EQ(Veltrik::LayersUI::ShownSet(), set);
    ip->DeleteNode(a, FALSE);
    theHold.ClearUndoBuffer();  // nothing keeps the node's controllers and the set any more
    // Carries out deletions still waiting, so the set is gone before the checks; the local pointer
    // to it must not be used from here on.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(Veltrik::LayersUI::ShownSet(), nullptr);
    EXPECT_EQ(List()->count(), 0);
    ip->SetTime(Frame(3), FALSE);  // the set's callback is gone with it
    QApplication::processEvents();
    // Back in the state without a set, the rollout still offers to enable layers.
    EXPECT_TRUE(Enabled("btnEnableLayers"));
}

TEST_F(LayersRolloutTest, TwoNodesOfOneSetShowGlobalWeightsOnly)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    AnimationLayers* set = Layered({a, b});
    set->AddAdjustmentLayer(L"", -1);
    // Local weights are shown for a single node only; with two there is no one object to edit,
    // while the global weight belongs to the set they share.
    EXPECT_EQ(Veltrik::LayersUI::ShownLocalWeights(), nullptr);
    EXPECT_FALSE(Enabled("spinLocalWeight"));
    EXPECT_TRUE(Enabled("spinGlobalWeight"));
}

TEST_F(LayersRolloutTest, NodesOfTwoSetsShowOneRow)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    // Two separate calls make two sets; one call with both nodes would make a common one.
    Layered({a});
    Layered({b});
    INodeTab both;
    both.Append(1, &a);
    both.Append(1, &b);
    ip->SelectNodeTab(both, TRUE, FALSE);
    UpdateAnimationLayersRollup();
    EXPECT_TRUE(Veltrik::LayersUI::SeveralSetsShown());
    EXPECT_EQ(Rows(), QStringList{"Multiple Anim Layer Sets"});
    // The one row is a notice rather than a layer, so it cannot be chosen.
    EXPECT_FALSE(Enabled("listLayers"));
    EXPECT_TRUE(Enabled("btnEnableLayers"));
}

TEST_F(LayersRolloutTest, ButtonsEditTheShownSetAndUndoRefreshesTheRows)
{
    INode* a = MakeNode(L"A");
    AnimMod* mod = AddAnimMod(a);  // the disable button works on the nodes of rigs
    AnimationLayers* set = Layered({a});
    Child<QPushButton>("btnAddAdjustmentLayer")->click();
    Child<QPushButton>("btnAddOverrideLayer")->click();
    EXPECT_EQ(Rows(), (QStringList{"Base Layer", "Anim Layer 01 (100%)", "Anim Layer 02 (100%)"}));
    // Type 1 is an override layer.
    EXPECT_EQ(set->GetLayerType(2), 1);
    Child<QPushButton>("btnRemoveLayer")->click();
    EXPECT_EQ(Rows().size(), 2);
    // Undoing the removal brings the row back without an explicit refresh from the test.
    theHold.Undo();
    EXPECT_EQ(Rows().size(), 3);
    Child<QPushButton>("btnCollapseLayers")->click();
    EXPECT_EQ(Rows(), QStringList{"Base Layer"});
    Child<QPushButton>("btnDisableLayers")->click();
    // Disabling takes the set off the node and out of the modifier's reference; one undo brings
    // both the set and its row back.
    EXPECT_EQ(GetNodeAnimationLayers(a), nullptr);
    EXPECT_EQ(mod->refs[1], nullptr);
    EXPECT_EQ(List()->count(), 0);
    theHold.Undo();
    EXPECT_EQ(Rows(), QStringList{"Base Layer"});
}

TEST_F(LayersRolloutTest, SettingsDialogIsReusedWhileOpenAndFreedWhenClosed)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    Veltrik::LayersUI::OpenSettings();
    // A QPointer turns null when its dialog is destroyed, which is how the test sees the dialog
    // freed.
    QPointer<QDialog> first = Veltrik::LayersUI::SettingsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QCheckBox*>("chkEulerBlending")->isChecked(), true);
    Veltrik::LayersUI::OpenSettings();
    EXPECT_EQ(Veltrik::LayersUI::SettingsDialog(), first.data());

    first->findChild<QCheckBox*>("chkEulerBlending")->setChecked(false);
    first->findChild<QCheckBox*>("chkDisplayAllLayersKeysTracks")->setChecked(true);
    // The boxes are compared with the set only after OK, which writes them.
    first->findChild<QPushButton*>("btnOK")->click();
    EXPECT_FALSE(set->GetEulerBlending());
    EXPECT_TRUE(set->GetDisplayAllLayersKeysTracks());
    QApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests at this level, so they are sent
    // explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(Veltrik::LayersUI::SettingsDialog(), nullptr);

    Veltrik::LayersUI::OpenSettings();
    QDialog* second = Veltrik::LayersUI::SettingsDialog();
    ASSERT_NE(second, nullptr);
    // The new dialog reads its boxes from the set, where the first one left Euler blending off.
    EXPECT_FALSE(second->findChild<QCheckBox*>("chkEulerBlending")->isChecked());
    second->findChild<QPushButton*>("btnCancel")->click();
    EXPECT_FALSE(set->GetEulerBlending());
}

TEST_F(LayersRolloutTest, TrackBarShowsOnlyTheActiveLayerUnlessAllAreDisplayed)
{
    INode* a = MakeNode(L"A");
    AnimationLayers* set = Layered({a});
    set->AddAdjustmentLayer(L"", -1);
    set->AddAdjustmentLayer(L"", -1);
    // Adding made the last layer active; layer 1 has inactive layers on both sides, so the filter
    // must pass just the middle index.
    set->SetActiveLayer(1);
    Control* pos = a->GetTMController()->GetPositionController();
    IAnimationLayers* al = GetAnimationLayersInterface(pos);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(AnimationLayersActiveFilter(al->GetLayerControl(i), pos, i, nullptr, a), i == 1) << i;
        // The global weight tracks follow the same rule, with the set in place of the layered
        // controller.
        EXPECT_EQ(AnimationLayersActiveFilter(set->GetLayerGlobalWeightControl(i), set, i, nullptr, a), i == 1) << i;
    }
    // The local weights sit beyond the layers: always shown.
    EXPECT_TRUE(AnimationLayersActiveFilter(nullptr, pos, 3, nullptr, a));
    // With null in place of the layered controller the track is shown, although index 0 is not the
    // active layer.
    EXPECT_TRUE(AnimationLayersActiveFilter(pos, nullptr, 0, nullptr, a));
    set->SetDisplayAllLayersKeysTracks(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(AnimationLayersActiveFilter(al->GetLayerControl(i), pos, i, nullptr, a));
}

}  // namespace
