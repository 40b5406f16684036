// The rig attribute rollups offscreen: every rollup binds a widget per parameter by name; the limb rollup enables
// its widgets from the chain (none, three joints, four joints) and the active flags; the link rollup's table,
// selection, delete button, start-frame spin box and its refresh during a drag; a rig control's modifier opened in
// the command panel brings its attributes' rollups, bound to their blocks.
#include "rigsystem_fixture.h"

#include "iksolvers/ikfklink.h"
#include "nodehelpers.h"
#include "rig/body/limbswitch.h"
#include "rig/body/rigattribrollups.h"

#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/modifier.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

class RigAttribRollups : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }
    template <class R>
    std::unique_ptr<R> Open(RigAttrib* a, std::wstring* title = nullptr)
    {
        MSTR t;
        QWidget* w = CreateRigAttribRollup(*a, *a->pblock, 0, t);
        if (title)
            *title = t.data();
        auto* r = dynamic_cast<R*>(w);
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(a->rollup, w);
        if (r)
            r->SetupSpinnerSteps();
        return std::unique_ptr<R>(r);
    }
    static bool Enabled(QWidget* r, const char* name)
    {
        QWidget* w = r->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w && w->isEnabled();
    }
};

TEST_F(RigAttribRollups, EveryParameterHasItsWidgetAndTitles)
{
    struct Case {
        RigAttrib* attrib;
        const wchar_t* title;
        std::vector<const char*> names;
    };
    std::vector<Case> cases = {
        {new CurveAttrib(FALSE), L"Curve Attributes",
         {"manual_stretch", "auto_stretch", "squash", "backwards", "slide_joints"}},
        {new FootAttrib(FALSE), L"Foot Attributes",
         {"foot_roll", "foot_break", "banking", "heel_pivot", "ball_pivot", "toe_pivot", "toe_bend"}},
        {new HeadAttrib(FALSE), L"Head Attributes", {"rotation_space"}},
        {new RootAttrib(FALSE), L"Root Attributes",
         {"follow_horizontal", "follow_vertical", "follow_turning", "vertical_offset", "ground_offset", "use_ground"}},
        {new LimbAttrib(FALSE), L"Limb Attributes",
         {"ikfk_blend", "manual_stretch", "auto_stretch", "softness", "rotation_space", "flexion_bias", "squash",
          "bendy"}},
        {new LinkAttrib(FALSE), L"Link Attributes", {}},
    };
    for (Case& c : cases) {
        std::wstring title;
        auto r = Open<RigAttribRollup>(c.attrib, &title);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(title, c.title);
        for (const char* n : c.names)
            EXPECT_NE(r->findChild<QWidget*>(QString::fromLatin1(n)), nullptr) << N(c.title) << " " << n;
        // Closing the rollup clears the attribute's pointer.
        r.reset();
        EXPECT_EQ(c.attrib->rollup, nullptr);
        c.attrib->DeleteThis();
    }
}

TEST_F(RigAttribRollups, LimbRollupFollowsTheChain)
{
    // No chain: the chain's widgets and the check box are off; FK, IK and Soft IK stay on.
    auto* lone = new LimbAttrib(FALSE);
    {
        auto r = Open<LimbAttribRollup>(lone);
        for (const char* n : {"ikfk_blend", "manual_stretch", "auto_stretch", "rotation_space", "flexion_bias"})
            EXPECT_FALSE(Enabled(r.get(), n)) << n;
        EXPECT_TRUE(Enabled(r.get(), "softness"));
        EXPECT_TRUE(r->fk->isEnabled());
        EXPECT_TRUE(r->ik->isEnabled());
        EXPECT_FALSE(r->autoMatch->isEnabled());
        EXPECT_TRUE(Enabled(r.get(), "squash"));
        lone->pblock->SetValue(la_squash_active, 0, FALSE);
        r->UpdateLimbControls();
        EXPECT_FALSE(Enabled(r.get(), "squash"));
        EXPECT_TRUE(Enabled(r.get(), "bendy"));
        EXPECT_DOUBLE_EQ(r->findChild<QDoubleSpinBox*>(QStringLiteral("softness"))->singleStep(), 0.2);
        EXPECT_DOUBLE_EQ(r->findChild<QDoubleSpinBox*>(QStringLiteral("squash"))->singleStep(), 1.0);
    }
    lone->DeleteThis();

    // An insect leg's chain has four joints: flexion bias on. The check box runs the auto-match switch.
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_InsectLeg);
    rig->pblock->SetValue(rig_side, 0, 0);
    ASSERT_TRUE(rig->CreateRig());
    LimbAttrib* limb = FindAttrib<LimbAttrib>(Find(L"Rig_r_ikfk_leg"));
    ASSERT_NE(limb, nullptr);
    auto r = Open<LimbAttribRollup>(limb);
    EXPECT_TRUE(Enabled(r.get(), "ikfk_blend"));
    EXPECT_TRUE(Enabled(r.get(), "flexion_bias"));
    EXPECT_TRUE(r->autoMatch->isEnabled());
    const bool was = r->autoMatch->isChecked();
    r->autoMatch->click();
    IParamBlock2* cpb = limb->GetIKFKChain()->GetParamBlock(0);
    EXPECT_EQ(cpb->GetInt(15, 0) != 0, !was);
    r->fk->click();
    EXPECT_FLOAT_EQ(limb->pblock->GetFloat(la_ikfk_blend, core()->GetTime()), 0.0f);
    r->ik->click();
    EXPECT_FLOAT_EQ(limb->pblock->GetFloat(la_ikfk_blend, core()->GetTime()), 1.0f);
}

TEST_F(RigAttribRollups, LinkRollupTableAndStartFrame)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Legs);
    rig->pblock->SetValue(rig_side, 0, 0);
    ASSERT_TRUE(rig->CreateRig());
    INode* knee = Find(L"Rig_r_ik_knee");
    LinkAttrib* link = FindAttrib<LinkAttrib>(knee);
    ASSERT_NE(link, nullptr);
    IKFKLink* ctrl = FindLinkController(link);
    ASSERT_NE(ctrl, nullptr);
    SetLinks(link, knee, Find(L"Rig_r_ik_foot"), Find(L"Rig_main"), nullptr, nullptr, L"Foot", L"Main", L"", L"");
    while (ctrl->GetNumTargets() > 0)
        ctrl->DeleteTarget(0, TRUE);
    link->selectedRow = 5;

    auto r = Open<LinkAttribRollup>(link);
    EXPECT_EQ(r->links[0]->text(), QStringLiteral("Foot"));
    EXPECT_EQ(r->links[2]->text(), QStringLiteral("Link 3"));
    EXPECT_EQ(r->table->rowCount(), 0);
    EXPECT_FALSE(r->deleteLink->isEnabled());
    EXPECT_FALSE(r->startTime->isEnabled());

    r->links[0]->click();
    core()->SetTime(10 * GetTicksPerFrame());
    r->linkToWorld->click();
    ASSERT_EQ(r->table->rowCount(), 2);
    EXPECT_EQ(r->table->item(1, 1)->text(), QStringLiteral("World"));
    EXPECT_EQ(r->table->item(1, 0)->text(), QStringLiteral("10"));

    // Selecting a row stores it and enables delete and the start frame.
    r->table->selectRow(0);
    EXPECT_EQ(link->selectedRow, 0);
    EXPECT_TRUE(r->deleteLink->isEnabled());
    EXPECT_EQ(r->startTime->value(), 0);
    // Retiming past the world entry keeps the Foot entry selected.
    r->startTime->setValue(15);
    EXPECT_EQ(link->selectedRow, 1);
    EXPECT_EQ(r->table->item(1, 1)->text(), QStringLiteral("Foot"));
    EXPECT_EQ(r->table->item(1, 0)->text(), QStringLiteral("15"));
    EXPECT_EQ(r->startTime->value(), 15);

    // A drag that is cancelled puts the entry back; a refresh during the drag runs no retime.
    r->startTime->beginInteractive();
    r->startTime->setValue(3);
    EXPECT_EQ(ctrl->GetFrameNo(0), 3);
    r->UpdateUI(core()->GetTime());
    EXPECT_EQ(ctrl->GetFrameNo(0), 3);
    r->startTime->endInteractive(true);
    EXPECT_EQ(ctrl->GetFrameNo(1), 15);
    EXPECT_EQ(ctrl->GetNode(1), Find(L"Rig_r_ik_foot"));
    EXPECT_EQ(link->selectedRow, 1);

    // Reopening selects the stored row; delete removes it.
    r.reset();
    r = Open<LinkAttribRollup>(link);
    ASSERT_EQ(r->GetSelectedRow(), 1);
    r->deleteLink->click();
    EXPECT_EQ(ctrl->GetNumTargets(), 1);
    EXPECT_EQ(r->table->rowCount(), 1);
}

// Selecting the IK foot control's modifier in the command panel opens the foot and link attributes' rollups below
// it; the foot rollup is bound to the attribute's block (a spinner edit rolls the foot) and closes with the modifier.
// Spinner edits reach the whole angle range (-180..180 for the foot, -360..360 for the limb's flexion bias).
TEST_F(RigAttribRollups, ModifierInTheCommandPanelShowsItsAttributes)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Feet);
    ASSERT_TRUE(rig->CreateRig());
    INode* ik = Find(L"Rig_r_ik_foot");
    INode* tip = Find(L"Rig_helper_r_foot_tip");
    ASSERT_TRUE(ik && tip);
    auto* derived = dynamic_cast<IDerivedObject*>(ik->GetObjectRef());
    ASSERT_NE(derived, nullptr);
    Modifier* mod = derived->GetModifier(0);
    FootAttrib* foot = FindAttrib<FootAttrib>(ik);
    LinkAttrib* link = FindAttrib<LinkAttrib>(ik);
    ASSERT_TRUE(mod && foot && link);

    OrvaneSDK::QRollupPanel panel;
    panel.Install();
    core()->SelectNode(ik);
    core()->SetCommandPanelTaskMode(TASK_MODE_MODIFY);
    core()->SetCurEditObject(mod);
    OrvaneSDK::BeginEditObjectParams(nullptr, mod, 0);
    const int footPage = panel.IndexOf(foot->rollup), linkPage = panel.IndexOf(link->rollup);
    ASSERT_GE(footPage, 0);
    ASSERT_GT(linkPage, footPage);
    EXPECT_EQ(panel.PageTitle(footPage), QStringLiteral("Foot Attributes"));
    EXPECT_EQ(panel.PageTitle(linkPage), QStringLiteral("Link Attributes"));
    EXPECT_NE(foot->pblock->GetMap(0), nullptr);

    auto* roll = foot->rollup->findChild<QDoubleSpinBox*>(QStringLiteral("foot_roll"));
    ASSERT_NE(roll, nullptr);
    const float tipZ = tip->GetNodeTM(0).GetTrans().z;
    roll->setValue(-30.0);
    EXPECT_NEAR(foot->pblock->GetFloat(fa_foot_roll, 0), -30.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_GT(tip->GetNodeTM(0).GetTrans().z, tipZ + 1.0f);
    // A change from elsewhere shows in the spinner.
    foot->pblock->SetValue(fa_foot_roll, 0, 0.5f);
    EXPECT_NEAR(roll->value(), 0.5 * 180.0 / 3.14159265, 1e-3);

    OrvaneSDK::EndEditObjectParams(nullptr, mod, 0);
    core()->SetCurEditObject(nullptr);
    EXPECT_EQ(foot->rollup, nullptr);
    EXPECT_EQ(link->rollup, nullptr);
    EXPECT_EQ(foot->pblock->GetMap(0), nullptr);
    EXPECT_EQ(panel.NumPages(), 0);

    // The limb attribute's flexion bias takes a whole turn either way.
    core()->ResetScene();
    RigSystem* insect = MakeRig();
    insect->SetType(RigType_InsectLeg);
    insect->pblock->SetValue(rig_side, 0, 0);
    ASSERT_TRUE(insect->CreateRig());
    INode* sw = Find(L"Rig_r_ikfk_leg");
    LimbAttrib* limb = FindAttrib<LimbAttrib>(sw);
    ASSERT_NE(limb, nullptr);
    Modifier* swMod = dynamic_cast<IDerivedObject*>(sw->GetObjectRef())->GetModifier(0);
    OrvaneSDK::BeginEditObjectParams(nullptr, swMod, 0);
    ASSERT_NE(limb->rollup, nullptr);
    auto* bias = limb->rollup->findChild<QDoubleSpinBox*>(QStringLiteral("flexion_bias"));
    ASSERT_NE(bias, nullptr);
    bias->setValue(-270.0);
    EXPECT_NEAR(limb->pblock->GetFloat(la_flexion_bias, 0), -1.5f * 3.14159265f, 1e-4f);
    OrvaneSDK::EndEditObjectParams(nullptr, swMod, 0);
    EXPECT_EQ(limb->rollup, nullptr);
}

}  // namespace
