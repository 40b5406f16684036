// The example examples/import.ms: a walk cycle imported onto the default two-legged rig moves its bones, the renders
// of two frames differ, Bake Scene keeps every bone where it was at several frames, and one undo brings the rig back.
// The example's motion file (glTF, with the bone axes the Mixamo preset expects) moves every joint as the hand-written
// BVH walk does, and brought onto the default rig it stands upright with the hands hanging and the feet on the ground.
#include "animationmanager/import/motionimport.h"
#include "animationmanager/import/skeletonpresets.h"
#include "rig/rigsystem.h"
#include "rig_fixture.h"

#include <orvane/importer.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

using namespace Veltrik;

namespace {

using ImportExampleTest = rigtest::SceneTest;

const std::wstring kBvhWalk = VELTRIK_SOURCE_DIR L"/examples/walk-cycle.zorvex";
const std::wstring kGltfWalk = VELTRIK_SOURCE_DIR L"/examples/walk-cycle.gltf.zorvex";

// World positions of every bone at key k (every bone of both files is keyed at the same frames), by name.
std::map<std::wstring, Point3> WorldPositions(const OrvaneSDK::MotionData& m, size_t k)
{
    std::vector<Matrix3> world(m.bones.size());
    std::map<std::wstring, Point3> out;
    for (size_t i = 0; i < m.bones.size(); ++i) {
        const OrvaneSDK::MotionBone& b = m.bones[i];
        Matrix3 local = b.rest;
        if (k < b.keys.size()) {
            b.keys[k].rotation.MakeMatrix(local);
            local.SetTrans(b.keys[k].position);
        }
        world[i] = b.parent >= 0 ? local * world[static_cast<size_t>(b.parent)] : local;
        out[b.name] = world[i].GetTrans();
    }
    return out;
}

TEST_F(ImportExampleTest, WalkCycleMovesTheRigAndTheBakeKeepsIt)
{
    QTemporaryDir home;
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/import.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const std::wstring text =
        L"importInputDir = " + OrvaneSDK::Script::QuoteString(VELTRIK_SOURCE_DIR L"/examples") +
        L"\nimportOutputDir = " + OrvaneSDK::Script::QuoteString(home.path().toStdWString()) + L"\n" +
        QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"import.ms");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    const std::wstring printed = engine.listener().TakeOutput();
    EXPECT_NE(printed.find(L"built the two-legged rig: 174 nodes, 73 bones\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"imported; the loaded nodes are gone again: true\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"baked: the same positions at frames 0, 8, 16, 24: true\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"after one undo the main control carries its marker again: true\n"), std::wstring::npos);

    const QImage first(home.filePath(QStringLiteral("import-walk-0.png")));
    const QImage middle(home.filePath(QStringLiteral("import-walk-16.png")));
    const QImage baked(home.filePath(QStringLiteral("import-walk-baked-16.png")));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(middle.isNull());
    ASSERT_FALSE(baked.isNull());
    EXPECT_NE(first, middle);  // the walk moves the rig
}

TEST_F(ImportExampleTest, GltfWalkMovesEveryJointAsTheBvhWalk)
{
    OrvaneSDK::MotionData bvh, gltf;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::ReadMotionFile(kBvhWalk, bvh, &error)) << QString::fromStdWString(error).toStdString();
    ASSERT_TRUE(OrvaneSDK::ReadMotionFile(kGltfWalk, gltf, &error)) << QString::fromStdWString(error).toStdString();
    ASSERT_EQ(gltf.bones.size(), bvh.bones.size());
    EXPECT_EQ(gltf.start, bvh.start);
    EXPECT_EQ(gltf.end, bvh.end);
    const size_t frames = bvh.bones[0].keys.size();
    ASSERT_EQ(frames, 33u);
    for (const OrvaneSDK::MotionBone& b : gltf.bones) {
        ASSERT_EQ(b.keys.size(), frames) << QString::fromStdWString(b.name).toStdString();
        for (size_t k = 0; k < frames; ++k)
            ASSERT_EQ(b.keys[k].time, bvh.bones[0].keys[k].time);
    }
    // The glTF joints have axes of their own (an arm's local Y runs along the arm): their rest rotations differ.
    ASSERT_EQ(gltf.bones[7].name, L"mixamorig:LeftArm");
    EXPECT_FALSE(rigtest::MatrixNear(gltf.bones[7].rest, bvh.bones[7].rest, 1e-2f));
    for (size_t k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        const auto want = WorldPositions(bvh, k);
        const auto got = WorldPositions(gltf, k);
        for (const auto& [name, p] : want) {
            auto it = got.find(name);
            ASSERT_NE(it, got.end()) << QString::fromStdWString(name).toStdString();
            EXPECT_TRUE(rigtest::PointNear(it->second, p, 1e-2f)) << QString::fromStdWString(name).toStdString();
        }
    }
}

TEST_F(ImportExampleTest, GltfWalkOnTheDefaultRigHangsTheHandsAndStepsOnTheGround)
{
    auto* rig = new RigSystem(FALSE);
    ip->CreateObjectNode(rig);
    rig->SetType(RigType_Biped);
    ASSERT_TRUE(rig->CreateRig());
    INode* main = ip->GetINodeByName(L"Rig_main");
    ASSERT_NE(main, nullptr);
    ip->SelectNode(main);
    // Every bone the import cannot do without is in the file: no question is asked.
    ASSERT_TRUE(ImportAnimation(kGltfWalk, Mixamo, 0, false)) << QString::fromStdWString(GetImportError()).toStdString();
    ClearSkeletonMap();

    auto at = [&](const wchar_t* name, int frame) {
        INode* n = ip->GetINodeByName(name);
        EXPECT_NE(n, nullptr) << QString::fromWCharArray(name).toStdString();
        return n ? n->GetNodeTM(frame * GetTicksPerFrame()).GetTrans() : Point3(0, 0, 0);
    };
    // Frames of both contacts and both passing poses.
    for (int frame : {0, 4, 8, 16, 20, 24, 32}) {
        SCOPED_TRACE(frame);
        const float head = at(L"Rig_bone_head", frame).z;
        const float pelvis = at(L"Rig_bone_torso", frame).z;
        EXPECT_GT(head - pelvis, 30.0f);  // upright
        for (const auto& [shoulder, hand] : {std::pair{L"Rig_bone_l_upper_arm_twist_1", L"Rig_bone_l_hand"},
                                             std::pair{L"Rig_bone_r_upper_arm_twist_1", L"Rig_bone_r_hand"}}) {
            const Point3 s = at(shoulder, frame), h = at(hand, frame);
            EXPECT_LT(h.z, s.z - 12.0f) << QString::fromWCharArray(hand).toStdString() << " hangs";
            EXPECT_LT(h.z, pelvis + 20.0f) << QString::fromWCharArray(hand).toStdString() << " at the hips";
        }
        const float left = at(L"Rig_bone_l_foot", frame).z, right = at(L"Rig_bone_r_foot", frame).z;
        EXPECT_GT(std::min(left, right), -1.0f);
        EXPECT_LT(std::min(left, right), 8.0f) << "one foot stands";
        EXPECT_LT(std::max(left, right), 20.0f) << "the other steps near the ground";
    }
}

}  // namespace
