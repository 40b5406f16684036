// Skeleton matching: preset selection (with the Pellanor spine-axis test), prefix stripping, lookups, the
// required-bones check and the measures of a skeleton.
#include "animationmanager/import/missingnodesdlg.h"
#include "animationmanager/import/skeletonpresets.h"
#include "rig_fixture.h"

#include <orvane/hostui.h>

#include <QTextEdit>

#include <cmath>

using namespace Veltrik;

namespace {

class SkeletonMatchTest : public rigtest::SceneTest {
protected:
    void TearDown() override
    {
        ClearSkeletonMap();
        ip->SetQuietMode(FALSE);
        rigtest::SceneTest::TearDown();
    }
    INode* Node(const wchar_t* name, const Point3& pos = Point3(0, 0, 0))
    {
        INode* n = rigtest::MakePointNode(name, pos);
        nodes.Append(n);
        return n;
    }
    // Every source name of the active table's required rows as nodes.
    void AddAllRequired(const std::wstring& prefix = L"")
    {
        for (const wchar_t* id : RequiredBoneIds)
            Node((prefix + GetSourceBoneName(id)).c_str());
    }
    INodeTab nodes;
};

TEST_F(SkeletonMatchTest, PellanorNamesAreComparedFromTheirLastUnderscore)
{
    SetSkeletonMap(Pellanor, nodes);
    EXPECT_TRUE(ActiveSkeletonMap().stripPrefix);
    struct Case {
        const wchar_t* name;
        const wchar_t* mapped;
        const wchar_t* ids;
    };
    const Case cases[] = {
        {L"Character1_Hips", L"Hips", L"torso"},
        {L"A_B_Spine1", L"Spine1", L"fk_spine_1"},
        {L"Trailing_", L"", L""},
        {L"LeftHand", L"LeftHand", L"l_hand,l_ik_hand"},
        {L"x_lefthand", L"lefthand", L"l_hand,l_ik_hand"},  // the row lookup ignores case
    };
    for (const Case& c : cases) {
        INode* n = Node(c.name);
        EXPECT_EQ(GetMappedNodeName(n), c.mapped) << c.name;
        EXPECT_EQ(GetSkeletonMapBoneIds(n), c.ids) << c.name;
    }
    // Other presets compare whole names.
    SetSkeletonMap(Mixamo, nodes);
    EXPECT_EQ(GetMappedNodeName(nodes[0]), L"Character1_Hips");
}

TEST_F(SkeletonMatchTest, PellanorSelectsItsXAxisTableWhenTheSpinePointsAlongX)
{
    int n = 0;
    const SkeletonMapEntry* xAxis = GetSkeletonTable(Pellanor, n, true);
    const SkeletonMapEntry* xsens = GetSkeletonTable(Xsens, n);

    // No spine and no neck/head: Xsens.
    SetSkeletonMap(Pellanor, nodes);
    EXPECT_EQ(ActiveSkeletonMap().table, xsens);
    EXPECT_EQ(ActiveSkeletonMap().count, 53);

    // Spine1 at the origin, X along the world X; Spine2 at angle a from it: cos a = 0.95 passes, 0.85 fails.
    INode* a = Node(L"Skel_Spine1");
    INode* b = Node(L"Skel_Spine2");
    struct Case {
        float cosine;
        bool xAxisTable;
    };
    for (const Case c : {Case{0.95f, true}, Case{0.85f, false}, Case{-1.0f, false}}) {
        const float s = std::sqrt(std::max(0.0f, 1.0f - c.cosine * c.cosine));
        b->SetNodeTM(0, TransMatrix(Point3(10.0f * c.cosine, 10.0f * s, 0.0f)));
        SetSkeletonMap(Pellanor, nodes);
        EXPECT_EQ(ActiveSkeletonMap().table, c.xAxisTable ? xAxis : xsens) << c.cosine;
        EXPECT_TRUE(ActiveSkeletonMap().stripPrefix);
    }
    EXPECT_FALSE(IsAxisAlongBone(a, nullptr));
    // The spine search is case-sensitive: "spine1" is not Spine1; Neck/Head are used instead.
    a->SetName(L"Skel_spine1");
    Node(L"Skel_Neck");
    Node(L"Skel_Head", Point3(5, 0, 0));
    SetSkeletonMap(Pellanor, nodes);
    EXPECT_EQ(ActiveSkeletonMap().table, xAxis);
}

TEST_F(SkeletonMatchTest, TypesOutsideTheTablesSelectNothing)
{
    for (int type : {-1, 10, 1000}) {
        SetSkeletonMap(type, nodes);
        EXPECT_EQ(ActiveSkeletonMap().skeletonType, type);
        EXPECT_EQ(ActiveSkeletonMap().count, 0);
        EXPECT_TRUE(CheckRequiredBones(nodes));
    }
    EXPECT_EQ(GetSkeletonMapBoneIds(Node(L"mixamorig:Hips")), L"");
}

TEST_F(SkeletonMatchTest, LookupsOnPresetAndIdentityTables)
{
    INode* hips = Node(L"MIXAMORIG:HIPS");
    SetSkeletonMap(Mixamo, nodes);
    Point3 off(7, 7, 7);
    EXPECT_TRUE(GetSkeletonMapOffset(hips, off));
    EXPECT_EQ(off, Point3(1.5707964f, 0.0f, 0.0f));
    EXPECT_EQ(GetSourceBoneName(L"l_hand,l_ik_hand"), L"mixamorig:LeftHand");
    EXPECT_EQ(GetSourceBoneName(L"l_hand"), L"");  // ids are compared whole
    EXPECT_EQ(GetSourceBoneName(L"pelvis"), L"");

    // Identity: rows are found by the tags of the node's own modifier only, never by name.
    UseIdentitySkeletonMap();
    EXPECT_EQ(FindSkeletonMapEntry(hips), nullptr);
    INode* hand = Node(L"rig_hand");
    rigtest::AddAnimMod(hand, L"l_ik_hand");
    ASSERT_NE(FindSkeletonMapEntry(hand), nullptr);
    EXPECT_STREQ(FindSkeletonMapEntry(hand)->rigBoneIds, L"l_hand,l_ik_hand");
    Point3 untouched(7, 7, 7);
    EXPECT_FALSE(GetSkeletonMapOffset(hips, untouched));
    EXPECT_EQ(untouched, Point3(7, 7, 7));

    // Morvik: "fk_spine_1" finds row 1 before the three-id row 2.
    SetSkeletonMap(MorvikClip, nodes);
    UseIdentitySkeletonMap();
    SetSkeletonMap(MorvikClip, nodes);
    INode* spine = Node(L"s");
    rigtest::AddAnimMod(spine, L"fk_spine_1");
    int n = 0;
    const SkeletonMapEntry* morvik = GetSkeletonTable(MorvikClip, n);
    EXPECT_EQ(GetSourceBoneName(L"fk_spine_1"), L"MorvikSpine2");
    EXPECT_EQ(GetSourceBoneName(L"fk_spine_1,fk_spine_2,fk_spine_3"), morvik[2].sourceBoneName);
}

TEST_F(SkeletonMatchTest, RequiredBonesAreListedAndTheAnswerDecides)
{
    SetSkeletonMap(UnrealEngine, nodes);
    AddAllRequired();
    EXPECT_TRUE(FindMissingRequiredBones(nodes).empty());

    nodes.Delete(nodes.Count() - 1, 1);  // foot_r gone
    nodes.Delete(0, 1);                  // pelvis gone
    const auto missing = FindMissingRequiredBones(nodes);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0], L"pelvis");
    EXPECT_EQ(missing[1], L"foot_r");

    auto& ui = OrvaneSDK::GetHostUI();
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Button(IDOK));
    EXPECT_TRUE(CheckRequiredBones(nodes));
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Button(IDCANCEL));
    EXPECT_FALSE(CheckRequiredBones(nodes));
    EXPECT_FALSE(CheckRequiredBones(nodes));  // closing (no answer) counts as Cancel
    EXPECT_TRUE(MissingBoneNames().empty());
    // A beep, then the question naming the preset and the missing bones, for each check.
    const auto& log = ui.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].kind, OrvaneSDK::UIKind::Beep);
    EXPECT_NE(log[1].text.find(L"Unreal Engine (Mannequin/MetaHuman)"), std::wstring::npos);
    EXPECT_NE(log[1].text.find(L"\nfoot_r"), std::wstring::npos);

    // Quiet mode ignores missing bones; the identity table never reports any.
    ip->SetQuietMode(TRUE);
    EXPECT_TRUE(CheckRequiredBones(nodes));
    ip->SetQuietMode(FALSE);
    UseIdentitySkeletonMap();
    EXPECT_TRUE(FindMissingRequiredBones(INodeTab()).empty());
}

TEST_F(SkeletonMatchTest, MissingNodesDialogListsOneNamePerLine)
{
    MissingNodesQtDialog dialog;
    SetMissingNodeList(&dialog, {L"Hips"});
    EXPECT_EQ(dialog.MissingNodesText(), QString("Hips"));
    SetMissingNodeList(&dialog, {L"Hips", L"Spine1"});
    EXPECT_EQ(dialog.MissingNodesText(), QString("Hips\nSpine1"));
    dialog.SetSkeletonTypeName(GetSkeletonPresetName(MorvikClip));
    EXPECT_EQ(dialog.SkeletonTypeName(), QString::fromStdWString(GetSkeletonPresetName(MorvikClip)));
    EXPECT_EQ(dialog.objectName(), QString("MissingNodesDialog"));
    EXPECT_TRUE(dialog.findChild<QTextEdit*>("txtMissingNodes")->isReadOnly());
    // The close button rejects the dialog.
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(SkeletonMatchTest, LegLengthHipCentreAndTorsoGround)
{
    auto tagged = [&](const wchar_t* tag, const Point3& p) {
        INode* n = Node(tag, p);
        rigtest::AddAnimMod(n, tag);
        return n;
    };
    EXPECT_EQ(MeasureLegLength(nodes), -1.0f);
    tagged(L"l_thigh", Point3(10, 0, 100));
    tagged(L"l_calf", Point3(10, 0, 50));
    tagged(L"l_ik_foot", Point3(10, 0, 10));
    EXPECT_FLOAT_EQ(MeasureLegLength(nodes), 90.0f);  // the left leg alone
    EXPECT_EQ(MeasureHipCenter(nodes), Point3(0, 0, 0));  // no torso
    tagged(L"r_thigh", Point3(-10, 0, 100));
    tagged(L"r_calf", Point3(-10, 0, 40));
    EXPECT_FLOAT_EQ(MeasureLegLength(nodes), 90.0f);  // the right leg is not complete
    tagged(L"r_foot", Point3(-10, 0, 0));
    EXPECT_FLOAT_EQ(MeasureLegLength(nodes), 95.0f);  // the mean of 90 and 100

    INode* torso = tagged(L"torso", Point3(3, 4, 100));
    EXPECT_TRUE(rigtest::PointNear(MeasureHipCenter(nodes), Point3(-3, -4, 0)));
    EXPECT_EQ(GetTorsoGroundPosition(nodes, 0), Point3(3, 4, 0));
    torso->SetNodeTM(0, RotateZMatrix(3.14159265f / 2) * TransMatrix(Point3(0, 0, 100)));
    EXPECT_TRUE(rigtest::PointNear(MeasureHipCenter(nodes), Point3(0, 0, 0)));

    // A rig or a skeleton without a complete leg is never scaled by a negative factor.
    EXPECT_FLOAT_EQ(RetargetScale(180.0f, 90.0f), 2.0f);
    EXPECT_FLOAT_EQ(RetargetScale(180.0f, -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(RetargetScale(-1.0f, 90.0f), 1.0f);
}

}  // namespace
