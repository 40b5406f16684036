// Ears, built inside a rig build (no rig type calls them): two controls and one bone per ear with the block's
// undeclared counts, names without a pair index, both sides' pickers on the panel, defined frames without guides;
// the Ears rig type itself builds no ears.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "rig/body/rigbuildbodies.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <cmath>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

class BuildEarsTest : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }
    Point2 PickerPos(INode* node)
    {
        INode* pn = Find(L"Rig_UIPanel");
        auto* panel = pn ? dynamic_cast<UIPanel*>(GetNodeBaseObject(pn)) : nullptr;
        for (int i = 0; panel && node && i < panel->NumControls(); ++i) {
            UIControl* c = panel->GetControl(i);
            IParamBlock2* pb = c ? c->pblock : nullptr;
            if (pb && c->ClassID() == UIPICKER_CLASS_ID && pb->Count(uic_nodes) == 1 &&
                pb->GetINode(uic_nodes, 0) == node)
                return pb->GetPoint2(uic_position, 0);
        }
        return Point2(NAN, NAN);
    }
};

TEST_F(BuildEarsTest, BothEarsInsideABuild)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Spine);
    rig->pblock->SetValue(rig_side, 0, 2);
    SetBuildStepObserver([rig](const char* step) {
        if (std::string(step) == "body")
            BuildEarsType(rig);
    });
    const bool built = rig->CreateRig();
    SetBuildStepObserver(nullptr);
    ASSERT_TRUE(built);
    for (const wchar_t* n : {L"Rig_r_ear_1", L"Rig_r_ear_2", L"Rig_l_ear_1", L"Rig_l_ear_2"}) {
        INode* c = Find(n);
        ASSERT_NE(c, nullptr) << N(n);
        const Matrix3 tm = c->GetNodeTM(0);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(std::isfinite(tm.GetRow(r)[k])) << N(n);
    }
    EXPECT_EQ(Find(L"Rig_r_ear_3"), nullptr);
    EXPECT_EQ(Find(L"Rig_r_ear_2")->GetParentNode(), Find(L"Rig_r_ear_1"));
    EXPECT_EQ(Find(L"Rig_r_ear_1")->GetParentNode(), Find(L"Rig_main"));
    // Pickers: the tip first at y 37, each 77 / 2 - 3 high.
    const Point2 tip = PickerPos(Find(L"Rig_r_ear_2"));
    const Point2 base = PickerPos(Find(L"Rig_l_ear_1"));
    EXPECT_FLOAT_EQ(tip.x, 300.0f);
    EXPECT_FLOAT_EQ(tip.y, 37.0f);
    EXPECT_FLOAT_EQ(base.x, 365.0f);
    EXPECT_FLOAT_EQ(base.y, 75.5f);
}

TEST_F(BuildEarsTest, TheEarsTypeBuildsNoEars)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Ears);
    ASSERT_TRUE(rig->CreateRig());
    EXPECT_EQ(Find(L"Rig_r_ear_1"), nullptr);
    EXPECT_NE(Find(L"Rig_main"), nullptr);
}

}  // namespace
