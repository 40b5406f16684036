// The two-legged character library: a figure made from its options has the named nodes of those options in its
// node table, its root rename carries to every node or only the root, options it cannot build are refused, and a
// motion file goes onto the nodes its joints name.
#include "temp_files.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/strydon.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <string>

using namespace OrvaneSDK;

namespace {

class StrydonTest : public ::testing::Test {
protected:
    void SetUp() override { GetCOREInterface()->ResetScene(); }
    void TearDown() override { GetCOREInterface()->ResetScene(); }

    // The figure the motion import makes: one neck link, four spine links, three leg links, five fingers of three
    // links, one toe of one link.
    static std::unique_ptr<StrydonFigure> ImportFigure()
    {
        return CreateNewStrydon(100.0f, 0.0f, Point3(0, 0, 0), 1, 1, 1, 4, 3, 0, 0, 0, 5, 3, 1, 1, 0.2f, 0, 0, 0, 0,
                                0, 0, 0, 0);
    }
    static std::set<std::wstring> Names(const StrydonFigure& f)
    {
        std::set<std::wstring> out;
        for (int k = 0; k < f.NodeKindCount(); ++k)
            for (int l = 0; l < f.LinksPerKind(); ++l)
                if (INode* n = f.GetNode(k, l))
                    out.insert(n->GetName());
        return out;
    }
    std::wstring Write(const std::string& name, const std::string& text)
    {
        return testsupport::WriteTextFile(dir, name, text);
    }
    QTemporaryDir dir;
};

TEST_F(StrydonTest, TheImportFigureHasTheNamedNodesOfItsOptions)
{
    std::unique_ptr<StrydonFigure> f = ImportFigure();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->RootName(), L"Figure");
    EXPECT_EQ(f->GetNode(kStrydonPelvis, 0)->GetName(), std::wstring(L"Figure Pelvis"));
    f->SetRootName(L"Strydon", true);
    const std::set<std::wstring> names = Names(*f);
    EXPECT_EQ(names.size(), 54u);
    for (const wchar_t* n : {L"Strydon", L"Strydon Pelvis", L"Strydon Spine", L"Strydon Spine3", L"Strydon Neck",
                             L"Strydon Head", L"Strydon L Clavicle", L"Strydon R Forearm", L"Strydon L Finger0",
                             L"Strydon L Finger02", L"Strydon R Finger42", L"Strydon L Thigh", L"Strydon R Foot",
                             L"Strydon R Toe0"})
        EXPECT_EQ(names.count(n), 1u) << QString::fromWCharArray(n).toStdString();
    EXPECT_EQ(names.count(L"Strydon Spine4"), 0u);
    EXPECT_EQ(names.count(L"Strydon L HorseLink"), 0u);
    // The table: links from the body outward; nothing past a kind's links.
    EXPECT_STREQ(f->GetNode(kStrydonLArm, 3)->GetName(), L"Strydon L Hand");
    EXPECT_STREQ(f->GetNode(kStrydonRFingers, 4)->GetName(), L"Strydon R Finger11");
    EXPECT_EQ(f->GetNode(kStrydonHead, 1), nullptr);
    EXPECT_EQ(f->GetNode(kStrydonNodeKinds, 0), nullptr);
    EXPECT_EQ(f->GetNode(kStrydonLLeg, -1), nullptr);
    // The hierarchy: a hand hangs below its arm, the thighs below the pelvis, the figure stands on the ground.
    EXPECT_EQ(f->GetNode(kStrydonLArm, 3)->GetParentNode(), f->GetNode(kStrydonLArm, 2));
    EXPECT_EQ(f->GetNode(kStrydonLLeg, 0)->GetParentNode(), f->GetNode(kStrydonPelvis, 0));
    EXPECT_NEAR(f->GetNode(kStrydonHead, 0)->GetNodeTM(0).GetTrans().z, 87.0f, 1e-3f);
    EXPECT_GT(f->GetNode(kStrydonLArm, 3)->GetNodeTM(0).GetTrans().x, 0.0f);  // the left along +X

    // Without "all" only the root is renamed; a node deleted since is no longer listed.
    f->SetRootName(L"Walker", false);
    EXPECT_STREQ(f->GetNode(kStrydonRoot, 0)->GetName(), L"Walker");
    EXPECT_STREQ(f->GetNode(kStrydonPelvis, 0)->GetName(), L"Strydon Pelvis");
    GetCOREInterface()->DeleteNode(f->GetNode(kStrydonHead, 0));
    EXPECT_EQ(f->GetNode(kStrydonHead, 0), nullptr);
}

TEST_F(StrydonTest, OptionsItCannotBuildGiveNoFigureAndNoNodes)
{
    struct Case {
        const char* what;
        float height;
        int neck, spine, legs, tail, fingers, extra;
    };
    const Case cases[] = {
        {"no height", 0.0f, 1, 4, 3, 0, 5, 0},     {"no neck", 100.0f, 0, 4, 3, 0, 5, 0},
        {"too much spine", 100.0f, 1, 11, 3, 0, 5, 0}, {"two-link legs", 100.0f, 1, 4, 2, 0, 5, 0},
        {"a tail", 100.0f, 1, 4, 3, 2, 5, 0},      {"six fingers", 100.0f, 1, 4, 3, 0, 6, 0},
        {"a further part", 100.0f, 1, 4, 3, 0, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateNewStrydon(c.height, 0.0f, Point3(0, 0, 0), 1, 1, c.neck, c.spine, c.legs, c.tail, 0, 0,
                                   c.fingers, 3, 1, 1, 0.2f, c.extra, 0, 0, 0, 0, 0, 0, 0),
                  nullptr);
        EXPECT_FALSE(GetStrydonError().empty());
        EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), 0);
    }
    // Four-link legs have a horse link; the counts follow the options.
    auto f = CreateNewStrydon(180.0f, 0.0f, Point3(0, 0, 0), 0, 0, 2, 2, 4, 0, 0, 0, 0, 1, 2, 2, 0.0f, 0, 0, 0, 0, 0,
                              0, 0, 0);
    ASSERT_NE(f, nullptr);
    const std::set<std::wstring> names = Names(*f);
    EXPECT_EQ(names.count(L"Figure L HorseLink"), 1u);
    EXPECT_EQ(names.count(L"Figure Neck1"), 1u);
    EXPECT_EQ(names.count(L"Figure R Toe11"), 1u);
    EXPECT_EQ(names.count(L"Figure L Hand"), 0u);  // no arms
    EXPECT_TRUE(GetStrydonError().empty());
}

TEST_F(StrydonTest, MotionGoesOntoTheNodesItsJointsName)
{
    std::unique_ptr<StrydonFigure> f = ImportFigure();
    ASSERT_NE(f, nullptr);
    f->SetRootName(L"Strydon", true);
    INode* head = f->GetNode(kStrydonHead, 0);
    const Matrix3 headRest = head->GetNodeTM(0);
    // The root and the pelvis move; "Other" names no node and is passed over.
    const std::string bvh =
        "HIERARCHY\nROOT Strydon\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
        "Yrotation\n JOINT Strydon_Pelvis\n {\n  OFFSET 0 0 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "  JOINT Other\n  {\n   OFFSET 0 5 0\n   CHANNELS 3 Zrotation Xrotation Yrotation\n   End Site\n   {\n"
        "    OFFSET 0 5 0\n   }\n  }\n }\n}\nMOTION\nFrames: 2\nFrame Time: 0.0333333\n"
        "0 50 0 0 0 0 0 0 0 0 0 0\n10 50 0 0 0 0 30 0 0 0 0 0\n";
    std::wstring error;
    ASSERT_TRUE(f->LoadMotion(Write("walk.strydon", bvh), {}, &error)) << QString::fromStdWString(error).toStdString();
    INode* root = f->GetNode(kStrydonRoot, 0);
    // The file's Y-up values reach the host turned to Z-up: x stays, the file's height is the host's z.
    EXPECT_NEAR(root->GetNodeTM(0).GetTrans().z, 50.0f, 1e-3f);
    EXPECT_NEAR(root->GetNodeTM(GetTicksPerFrame()).GetTrans().x, 10.0f, 1e-3f);
    Control* pelvisRot = f->GetNode(kStrydonPelvis, 0)->GetTMController()->GetRotationController();
    ASSERT_NE(pelvisRot, nullptr);
    EXPECT_TRUE(pelvisRot->IsAnimated());
    // A node without a joint keeps its place under its parent.
    EXPECT_FALSE(head->GetTMController()->GetRotationController()->IsAnimated());
    EXPECT_NEAR((head->GetNodeTM(0).GetTrans() - root->GetNodeTM(0).GetTrans()).z,
                headRest.GetTrans().z - 53.0f, 1e-3f);

    struct Case {
        const char* what;
        std::wstring path;
        std::array<int, 12> options;
    };
    const Case refused[] = {
        {"an option", Write("a.strydon", bvh), {0, 0, 1}},
        {"no joint of the figure", Write("b.strydon", "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 3 "
                                                      "Zrotation Xrotation Yrotation\n End Site\n {\n  OFFSET 0 1 0\n"
                                                      " }\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0 0 0\n"),
         {}},
        {"a damaged file", Write("c.strydon", bvh.substr(0, 40)), {}},
        {"no file", dir.filePath("none.strydon").toStdWString(), {}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        error.clear();
        EXPECT_FALSE(f->LoadMotion(c.path, c.options, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
