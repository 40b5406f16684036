// The pose kit object: default names, capture and application of poses on a keyed chain, weights, the undo of every
// edit, index checks, colours, clones and the thumbnail.
#include "posekit_fixture.h"

#include "animationmanager/animationmanager.h"

#include <orvane/classdir.h>
#include <orvane/hostui.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <functional>

namespace posetest {
namespace {

using PoseKitObject = PoseKitTest;

TEST_F(PoseKitObject, DefaultNamesTakeTheFirstFreeNumber)
{
    PoseKit* kit = MakeKit();
    EXPECT_EQ(kit->MakeUniquePoseName(), WStr(L"Pose001"));
    AddPlainPose(kit, L"Pose001");
    AddPlainPose(kit, L"Pose003");
    // Two poses exist, so a name made from the count would be Pose003, which is taken. The gap at
    // 2 is filled first, and only when 1 to 3 are all in use does 4 come.
    EXPECT_EQ(kit->MakeUniquePoseName(), WStr(L"Pose002"));
    AddPlainPose(kit, L"Pose002");
    EXPECT_EQ(kit->MakeUniquePoseName(), WStr(L"Pose004"));
}

TEST_F(PoseKitObject, AppliedPoseGivesEveryNodeItsCapturedTransform)
{
    const Chain c = MakeChain();
    PoseKit* kit = MakeKit();
    Select(c.All());
    kit->CreatePoseFromSelection();
    ASSERT_EQ(kit->NumPoses(), 1);
    EXPECT_EQ(kit->GetPoseName(0), WStr(L"Pose001"));
    EXPECT_FLOAT_EQ(kit->GetPoseColor(0).r, 0.3921f);
    EXPECT_FALSE(kit->GetPose(0)->buffer.empty());
    // Nothing has moved since the capture, so this snapshot is what both applications below are
    // measured against.
    const std::vector<Matrix3> captured = WorldTMs(c.All());

    // Applied to the whole scene by name: unselected nodes take the pose too.
    Disturb(c);
    ip->ClearNodeSelection(FALSE);
    // The third argument is false, so the pose goes to its nodes wherever they are in the scene
    // and the empty selection does not matter.
    kit->ApplyPose(0, 1.0f, false, false);
    ExpectSameTMs(WorldTMs(c.All()), captured);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Apply Pose"));

    // To the selection only: the nodes left out keep where they are.
    Disturb(c);
    // Taken after the second disturbance and in the order of All(), so moved[1] is the mid and
    // moved[2] the tip. The tip times the inverse of its parent is its local transform, which has
    // to survive although the root above it moves.
    const std::vector<Matrix3> moved = WorldTMs(c.All());
    Select({c.root});
    kit->ApplyPose(0, 1.0f, true, false);
    EXPECT_TRUE(rigtest::MatrixNear(c.root->GetNodeTM(0), captured[0], 1e-3f));
    // The tip follows its parents but keeps its own place under them.
    EXPECT_TRUE(rigtest::MatrixNear(c.tip->GetNodeTM(0) * Inverse(c.mid->GetNodeTM(0)), moved[2] * Inverse(moved[1]),
                                    1e-3f));

    // The pose names its nodes.
    const Tab<INode*> nodes = kit->GetPoseNodes(0);
    EXPECT_EQ(nodes.Count(), 3);
    // An index past the only pose gives an empty table, not a failure.
    EXPECT_EQ(kit->GetPoseNodes(5).Count(), 0);
}

TEST_F(PoseKitObject, WeightBlendsTheTransformsBetweenSceneAndPose)
{
    const Chain c = MakeChain();
    PoseKit* kit = MakeKit();
    Select(c.All());
    kit->CreatePoseFromSelection();
    const Point3 posed = c.root->GetNodeTM(0).GetTrans();
    Disturb(c);
    const Point3 away = c.root->GetNodeTM(0).GetTrans();
    const std::vector<Matrix3> before = WorldTMs(c.All());

    // At weight 0 the scene's own transforms have to stay, so the half-weight blend below starts
    // from the disturbed position, away.
    kit->ApplyPose(0, 0.0f, false, false);
    ExpectSameTMs(WorldTMs(c.All()), before);

    kit->ApplyPose(0, 0.5f, false, false);
    EXPECT_TRUE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), (posed + away) * 0.5f, 1e-3f));
    // Disturb records nothing, so this undo takes back the half-weight application alone and lands
    // on the disturbed transforms, not on the captured ones.
    theHold.Undo();
    ExpectSameTMs(WorldTMs(c.All()), before);
}

TEST_F(PoseKitObject, EveryEditIsOneUndoStepThatUndoesAndRedoes)
{
    const Chain c = MakeChain();
    PoseKit* kit = MakeKit();
    Select(c.All());
    kit->CreatePoseFromSelection();
    kit->CreatePoseFromSelection();
    // The third pose has a 3-byte thumbnail and no buffer. The update and thumbnail cases work on
    // it because new content must then change a size, which is what state() can see.
    AddPlainPose(kit, L"Third");
    theHold.ClearUndoBuffer();

    struct Case {
        const char* what;
        std::function<void()> edit;
        const wchar_t* label;
    };
    auto names = [&] {
        std::vector<std::wstring> n;
        for (int i = 0; i < kit->NumPoses(); ++i)
            n.emplace_back(kit->GetPoseName(i).c_str());
        return n;
    };
    // An edit counts as seen only if it changes the order, a name, the red part, or the size of a
    // buffer or thumbnail. The recolour case therefore moves red from 0.2 to 1.0; a change in
    // green or blue alone would not show.
    auto state = [&] {
        std::wstring s;
        for (int i = 0; i < kit->NumPoses(); ++i) {
            const Pose* p = kit->GetPose(i);
            s += std::wstring(p->name.c_str()) + L":" + std::to_wstring(p->color.r) + L":" +
                 std::to_wstring(p->buffer.size()) + L":" + std::to_wstring(p->thumbnail.size()) + L";";
        }
        return s;
    };
    // Each case starts from the same three poses, because the loop undoes the edit before it goes
    // on. Indices are chosen so that a step is possible: the last pose moves up and the first
    // moves down.
    const Case cases[] = {
        {"create", [&] { kit->CreatePose(GetSelectedNodeTab()); }, L"Create Pose"},
        {"delete", [&] { kit->DeletePose(0); }, L"Delete Pose"},
        {"rename", [&] { kit->SetPoseName(1, WStr(L"Renamed")); }, L"Pose Name Change"},
        {"recolour", [&] { kit->SetPoseColor(2, Color(1.0f, 0.0f, 0.0f), false); }, L"Pose Color Change"},
        {"move up", [&] { kit->MovePoseUp(2); }, L"Pose Moved"},
        {"move down", [&] { kit->MovePoseDown(0); }, L"Pose Moved"},
        {"update", [&] { Select({c.root}); kit->UpdatePose(2); }, L"Update Pose"},
        {"thumbnail", [&] { kit->UpdatePoseThumbnail(2); }, L"Pose Thumbnail Change"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::wstring before = state();
        k.edit();
        const std::wstring after = state();
        EXPECT_NE(before, after);
        // The update case also changes the selection inside its edit, so a count of 1 means that
        // selecting adds no entry of its own.
        EXPECT_EQ(theHold.NumUndoEntries(), 1);
        EXPECT_EQ(theHold.UndoLabel(), WStr(k.label));
        theHold.Undo();
        EXPECT_EQ(state(), before);
        theHold.Redo();
        EXPECT_EQ(state(), after);
        // After the redo the edit is in place again, so it is undone once more for the next case.
        // Clearing the buffer then drops the entry waiting for redo, and the selection is restored
        // because the update case narrowed it to the root.
        theHold.Undo();
        theHold.ClearUndoBuffer();
        Select(c.All());
    }
    EXPECT_EQ(names().size(), 3u);
}

TEST_F(PoseKitObject, UndoOfDeleteRestoresTheIndexAndCreateRemovesTheLast)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A");
    AddPlainPose(kit, L"B");
    AddPlainPose(kit, L"C");
    kit->DeletePose(1);
    EXPECT_EQ(kit->GetPoseName(1), WStr(L"C"));
    // The kit holds A and C at this point. B has to return to index 1, between them, and not to
    // the end.
    theHold.Undo();
    EXPECT_EQ(kit->GetPoseName(1), WStr(L"B"));
    // The test has selected nothing, and a pose is added all the same. It becomes index 3, so the
    // undo that follows must remove that one and leave C at index 2.
    kit->CreatePoseFromSelection();
    EXPECT_EQ(kit->NumPoses(), 4);
    theHold.Undo();
    EXPECT_EQ(kit->NumPoses(), 3);
    EXPECT_EQ(kit->GetPoseName(2), WStr(L"C"));
}

TEST_F(PoseKitObject, BadIndicesAndEdgeMovesChangeNothingAndRecordNothing)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A");
    AddPlainPose(kit, L"B");
    // With two poses, 2 is the first index past the end, the one an off-by-one check would let
    // through.
    for (int bad : {-1, 2, 100}) {
        kit->DeletePose(bad);
        kit->SetPoseName(bad, WStr(L"x"));
        kit->SetPoseColor(bad, Color(1, 1, 1), false);
        kit->ApplyPose(bad, 1.0f, false, false);
        kit->UpdatePose(bad);
        kit->UpdatePoseThumbnail(bad);
        EXPECT_EQ(kit->GetPoseName(bad), WStr());
        const Color black = kit->GetPoseColor(bad);
        EXPECT_EQ(black.r + black.g + black.b, 0.0f);
    }
    // The first pose cannot go up nor the last one down. Neither call may leave an empty undo
    // step, which the count of 0 below checks together with all the calls in the loop.
    kit->MovePoseUp(0);
    kit->MovePoseDown(1);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_EQ(kit->GetPoseName(0), WStr(L"A"));
}

TEST_F(PoseKitObject, ColourManagementAppliesTheDisplayGamma)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A");
    IGammaMgr* gamma = ip->GetGammaManager();
    // The gamma manager belongs to the host and outlives the test, so its settings are put back at
    // the end. The checks in between are EXPECT, which does not leave the test, so the restoring
    // lines are reached.
    const bool wasOn = gamma->IsEnabled();
    const float wasGamma = gamma->GetDisplayGamma();
    gamma->Enable(true);
    gamma->SetDisplayGamma(2.2f);
    kit->SetPoseColor(0, Color(0.5f, 0.5f, 0.5f), true);
    // The display gamma is applied as a power: 0.5 to the power 1 / 2.2 is 0.72974. With the last
    // argument false the colour is stored as given, even while gamma is enabled.
    EXPECT_NEAR(kit->GetPoseColor(0).g, 0.72974f, 1e-4f);
    kit->SetPoseColor(0, Color(0.5f, 0.5f, 0.5f), false);
    EXPECT_FLOAT_EQ(kit->GetPoseColor(0).g, 0.5f);
    gamma->Enable(wasOn);
    gamma->SetDisplayGamma(wasGamma);
}

TEST_F(PoseKitObject, CloneHoldsIndependentCopiesOfThePoses)
{
    PoseKit* kit = MakeKit();
    AddPlainPose(kit, L"A", Color(0.1f, 0.2f, 0.3f), {9, 8}, {7});
    DefaultRemapDir remap;
    auto* clone = static_cast<PoseKit*>(kit->Clone(remap));
    ASSERT_EQ(clone->NumPoses(), 1);
    // The pose objects must differ while their contents match. If the clone shared the pointer,
    // the rename below would reach the original too.
    EXPECT_NE(clone->GetPose(0), kit->GetPose(0));
    EXPECT_EQ(clone->GetPose(0)->thumbnail, kit->GetPose(0)->thumbnail);
    clone->SetPoseName(0, WStr(L"B"));
    EXPECT_EQ(kit->GetPoseName(0), WStr(L"A"));
    // The clone is on no node so far; it gets one here, as MakeKit does for the original.
    GetCOREInterface()->CreateObjectNode(clone);
}

TEST_F(PoseKitObject, ThumbnailIsA90PixelPngOfTheViewport)
{
    const Chain c = MakeChain();
    PoseKit* kit = MakeKit();
    Select(c.All());
    kit->CreatePoseFromSelection();
    // This refers to the pose's own vector, so the pose has to stay in the kit until the last
    // comparison.
    const std::vector<BYTE>& png = kit->GetPose(0)->thumbnail;
    ASSERT_FALSE(png.empty());
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(90, 90));

    // The cache file holds the same bytes under the name scripts look for; a missing folder is passed over.
    std::wstring path;
    // The home folder has no "temp" folder yet, so there is no cache path and CachePoseThumb has
    // to return quietly. Once the folder is made, the same two calls succeed.
    EXPECT_FALSE(GetPoseThumbCachePath(path));
    kit->CachePoseThumb(0);
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("temp")));
    ASSERT_TRUE(GetPoseThumbCachePath(path));
    kit->CachePoseThumb(0);
    QFile file(QString::fromStdWString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The length is tested first because size() - 8 would wrap round for a shorter path. The name
    // ends in .jpg although the bytes compared below are PNG data.
    EXPECT_TRUE(path.size() > 8 && path.substr(path.size() - 8) == L"Pose.jpg");
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.end()), png);
}

TEST_F(PoseKitObject, ScriptInterfaceAnswersItsResults)
{
    PoseKit* kit = MakeKit();
    FPInterfaceDesc* desc = kit->GetDesc();
    ASSERT_NE(desc, nullptr);
    // The count is pinned, so publishing or removing a script function means changing this number
    // too.
    EXPECT_EQ(static_cast<int>(desc->functions.size()), 23);
    FPValue result;
    FPParams none;
    EXPECT_EQ(kit->Invoke(IPoseKit::fnNumPoses, 0, result, &none), FPS_OK);
    EXPECT_EQ(result.GetInt(), 0);
    EXPECT_EQ(kit->Invoke(99, 0, result, &none), FPS_NO_SUCH_FUNCTION);
    FPParams load;
    load.Add(TYPE_FILENAME, TempPath(L"missing.pkit").c_str());
    // FPS_OK says only that the function was found and called. That the file could not be loaded
    // shows in the result value.
    EXPECT_EQ(kit->Invoke(IPoseKit::fnLoad, 0, result, &load), FPS_OK);
    EXPECT_FALSE(result.GetBool());
}

}  // namespace
}  // namespace posetest
