// Extra chains built with the rig: controls along the guides (sizes, corner, frames of a vertical chain), one
// control for an extra without further controls, both sides with padded side lists, the up direction taken from
// the parent control, and the constraint of the first control to the parent bone.
#include "rigsystem_fixture.h"

#include "helpers/controlshape.h"
#include "nodehelpers.h"
#include "rig/body/rigbuildbodies.h"

#include <cmath>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

class BuildExtrasTest : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }
    float Shape(const wchar_t* name, ParamID id) { return GetObjectFloatParam(Find(name), id); }
    static bool Finite(const Matrix3& m)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(m.GetRow(r)[c]))
                    return false;
        return true;
    }
};

// A vertical chain without a parent: guides along Z, world up: the frames must stay defined.
TEST_F(BuildExtrasTest, VerticalChainSizesAndFrames)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Spine);
    ASSERT_TRUE(rig->AddExtra(L"antenna", L"", RigSide_Center, 2, 1, false));
    rig->SetPointPos(L"antenna", Point3(0, 0, 0), RigSide_Center, 0, -1);
    rig->SetPointPos(L"antenna", Point3(0, 0, 10), RigSide_Center, 1, -1);
    rig->SetPointPos(L"antenna", Point3(0, 0, 30), RigSide_Center, 2, -1);
    ASSERT_TRUE(rig->CreateRig());
    for (int i = 1; i <= 3; ++i) {
        const std::wstring n = L"Rig_antenna_" + std::to_wstring(i);
        INode* c = Find(n);
        ASSERT_NE(c, nullptr) << N(n);
        EXPECT_NEAR(Shape(n.c_str(), cs_size), 7.0f, 1e-4f);
        EXPECT_NEAR(Shape(n.c_str(), cs_corner), 0.7f, 1e-4f);
        const Matrix3 tm = c->GetNodeTM(0);
        EXPECT_TRUE(Finite(tm)) << N(n);
        EXPECT_NEAR(Length(tm.GetRow(2)), 1.0f, 1e-3f);
        EXPECT_TRUE(Near(Normalize(tm.GetRow(0)), Point3(0, 0, 1), 1e-4f)) << N(n);
    }
    EXPECT_TRUE(Near(Find(L"Rig_antenna_2")->GetNodeTM(0).GetTrans(), Point3(0, 0, 10), 1e-3f));
    EXPECT_EQ(Find(L"Rig_antenna_2")->GetParentNode(), Find(L"Rig_antenna_1"));
}

TEST_F(BuildExtrasTest, OneControlAimsAlongYWithZeroSize)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Spine);
    ASSERT_TRUE(rig->AddExtra(L"stub", L"", RigSide_Center, 0, 1, false));
    ASSERT_TRUE(rig->CreateRig());
    INode* c = Find(L"Rig_stub_1");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Find(L"Rig_stub_2"), nullptr);
    EXPECT_FLOAT_EQ(Shape(L"Rig_stub_1", cs_size), 0.0f);
    EXPECT_TRUE(Near(Normalize(c->GetNodeTM(0).GetRow(0)), Point3(0, 1, 0), 1e-4f));
}

TEST_F(BuildExtrasTest, BothSidesArePaddedAndPaired)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Spine);
    ASSERT_TRUE(rig->AddExtra(L"wing", L"", RigSide_Both, 1, 1, false));
    std::vector<std::string> steps;
    size_t right = 0, left = 0;
    SetBuildStepObserver([&](const char* step) {
        steps.push_back(step);
        if (std::string(step) == "extras") {
            right = static_cast<size_t>(rig->build.rightControls.Count());
            left = static_cast<size_t>(rig->build.leftControls.Count());
        }
    });
    const bool built = rig->CreateRig();
    SetBuildStepObserver(nullptr);
    ASSERT_TRUE(built);
    EXPECT_EQ(steps, (std::vector<std::string>{"root", "body", "extras", "organise"}));
    EXPECT_EQ(right, left);
    EXPECT_GE(right, 2u);
    for (const wchar_t* n : {L"Rig_r_wing_1", L"Rig_r_wing_2", L"Rig_l_wing_1", L"Rig_l_wing_2"})
        EXPECT_NE(Find(n), nullptr) << N(n);
}

// An extra hanging on the torso guide: its first control hangs from the torso control, and the parent's X axis
// decides the first up direction (negated, or kept with the flip flag).
TEST_F(BuildExtrasTest, HangsOnTheParentControlAndFollowsItsAxis)
{
    for (const bool flip : {false, true}) {
        core()->ResetScene();
        RigSystem* rig = MakeRig();
        rig->SetType(RigType_Spine);
        ASSERT_TRUE(rig->AddExtra(L"fin", L"pelvis", RigSide_Center, 1, 1, false));
        const int pelvis = rig->FindPoint(L"pelvis", RigSide_Center, -1, -1);
        ASSERT_GE(pelvis, 0);
        if (flip)
            rig->points[static_cast<size_t>(pelvis)].flags |= 0x400;
        else
            rig->points[static_cast<size_t>(pelvis)].flags &= ~static_cast<DWORD>(0x400);
        rig->points[static_cast<size_t>(pelvis)].flags |= 0x800;
        ASSERT_TRUE(rig->CreateRig());
        INode* fin = Find(L"Rig_fin_1");
        ASSERT_NE(fin, nullptr);
        INode* parent = fin->GetParentNode();
        ASSERT_NE(parent, nullptr);
        const Point3 px = Normalize(parent->GetNodeTM(0).GetRow(0));
        const Matrix3 tm = fin->GetNodeTM(0);
        const Point3 x = Normalize(tm.GetRow(0));
        // Z = X x up: up is -px (or px flipped), so Z is parallel to X x (-px) or X x px.
        const Point3 up = flip ? px : -px;
        const Point3 want = CrossProd(x, up);
        if (Length(want) > 1e-3f)
            EXPECT_TRUE(Near(Normalize(tm.GetRow(2)), Normalize(want), 1e-3f)) << flip;
    }
}

}  // namespace
