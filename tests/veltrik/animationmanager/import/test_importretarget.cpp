// Motion import onto rigs of another size: positions scaled by the ratio of the leg lengths, the torso re-centred on
// the hips (and, with relative position, moved to where the rig stood), keys from the start frame with frame 0
// cleared, preset rotation offsets, the IK/FK chains matched to the imported FK motion, the measures reset after
// every import, and the key deletion that skips links and layer objects.
#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/animationmanager.h"
#include "animationmanager/layers/layercontrol.h"
#include "animationmanager/import/motionimport.h"
#include "animationmanager/import/skeletonpresets.h"
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfklink.h"
#include "maths.h"
#include "nodehelpers.h"
#include "rig/rigsystem.h"
#include "rig_fixture.h"
#include "temp_files.h"

#include <orvane/stdctrl.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace Veltrik;

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;

// One frame of the loaded hips: position and the file's Z, X, Y rotation channels (degrees).
struct HipsFrame {
    Point3 pos;
    float z, x, y;
};

// The file's rotation order Z, X, Y (column vectors) as a host row-convention matrix.
Matrix3 BvhRotation(float z, float x, float y)
{
    return RotateYMatrix(y * kDeg) * RotateXMatrix(x * kDeg) * RotateZMatrix(z * kDeg);
}

// Motion files are Y up; the importer turns their world a quarter turn about X into the host's Z-up world.
const Matrix3 kYToZ = RotateXMatrix(90.0f * kDeg);

// The loaded hips in the host's world (the frame's position in file axes).
Matrix3 HipsMatrix(const HipsFrame& f)
{
    Matrix3 m = BvhRotation(f.z, f.x, f.y);
    m.SetTrans(f.pos);
    return m * kYToZ;
}

std::string Num(float v) { return std::to_string(v); }
std::string Vec(const Point3& p) { return Num(p.x) + " " + Num(p.y) + " " + Num(p.z); }

// A two-legged skeleton with the Mixamo names, Y up as motion files are: hips, thighs at (+-16, -20, 0) from the
// hips, 50 long calves and shins down -Y (legs of 100), and a left shoulder. Only the hips move; the other joints
// hold the given rotations.
std::string TwoLeggedBvh(const std::vector<HipsFrame>& frames, const Point3& legRotation = Point3(0, 0, 0),
                         const Point3& shoulderRotation = Point3(0, 0, 0))
{
    std::string s = "HIERARCHY\nROOT mixamorig:Hips\n{\n OFFSET 0 0 0\n"
                    " CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n";
    for (const char* side : {"Left", "Right"}) {
        const float x = side[0] == 'L' ? 16.0f : -16.0f;
        s += std::string(" JOINT mixamorig:") + side + "UpLeg\n {\n  OFFSET " + Num(x) +
             " -20 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n";
        s += std::string("  JOINT mixamorig:") + side + "Leg\n  {\n   OFFSET 0 -50 0\n"
             "   CHANNELS 3 Zrotation Xrotation Yrotation\n";
        s += std::string("   JOINT mixamorig:") + side + "Foot\n   {\n    OFFSET 0 -50 0\n"
             "    CHANNELS 3 Zrotation Xrotation Yrotation\n    End Site\n    {\n     OFFSET 0 0 10\n    }\n"
             "   }\n  }\n }\n";
    }
    s += " JOINT mixamorig:LeftShoulder\n {\n  OFFSET 5 40 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n"
         "  End Site\n  {\n   OFFSET 10 0 0\n  }\n }\n}\n";
    s += "MOTION\nFrames: " + std::to_string(frames.size()) + "\nFrame Time: 0.0333333\n";
    for (const HipsFrame& f : frames) {
        s += Vec(f.pos) + " " + Num(f.z) + " " + Num(f.x) + " " + Num(f.y);
        for (int leg = 0; leg < 6; ++leg)
            s += " " + Vec(legRotation);
        s += " " + Vec(shoulderRotation) + "\n";
    }
    return s;
}

class ImportRetargetTest : public rigtest::SceneTest {
protected:
    void SetUp() override
    {
        rigtest::SceneTest::SetUp();
        oldIniDir = ip->GetDir(APP_USER_SETTINGS_DIR);
        ip->SetDir(APP_USER_SETTINGS_DIR, dir.path().toStdWString());
    }
    void TearDown() override
    {
        ClearSkeletonMap();
        ip->SetQuietMode(FALSE);
        ip->SetDir(APP_USER_SETTINGS_DIR, oldIniDir);
        rigtest::SceneTest::TearDown();
    }
    std::wstring Write(const std::string& name, const std::string& text)
    {
        return testsupport::WriteTextFile(dir, name, text);
    }
    // Imports quietly (the skeleton lacks the arms and the spine) onto the selection.
    bool Import(const std::string& bvh, int startFrame = 0, bool relative = false)
    {
        ip->SetQuietMode(TRUE);
        const bool ok = ImportAnimation(Write("walk.zorvex", bvh), Mixamo, startFrame, relative);
        ip->SetQuietMode(FALSE);
        EXPECT_TRUE(ok) << QString::fromStdWString(GetImportError()).toStdString();
        return ok;
    }
    INode* Bone(INode* parent, const MCHAR* name, const MCHAR* tags, const Point3& pos)
    {
        INode* n = rigtest::MakePointNode(name, pos);
        parent->AttachChild(n);
        rigtest::AddAnimMod(n, tags);
        return n;
    }

    MSTR oldIniDir;
    QTemporaryDir dir;
};

::testing::AssertionResult Near(const Point3& a, const Point3& b, float eps = 1e-3f)
{
    if ((a - b).Length() <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

TEST_F(ImportRetargetTest, TorsoFollowsTheScaledHipsAndBonesKeepTheirPlaces)
{
    // The loaded legs are 100 long, the rig's 50: ratio 0.5. The loaded hip centre lies 20 below the hips (file
    // axes); the rig's lies 10 below its torso.
    const std::vector<HipsFrame> frames = {
        {{6, 120, 0}, 0, 0, 0}, {{10, 124, -20}, 0, 30, 0}, {{20, 118, 10}, 45, -20, 10}};
    const Point3 sourceHip(0, -20, 0), rigHip(0, 0, -10);
    struct Case {
        const char* what;
        int startFrame;
        bool relative;
    };
    const Case cases[] = {{"absolute from frame 0", 0, false}, {"relative from frame 10", 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrvaneSDK::ResetScene();
        INode* root = rigtest::MakePointNode(L"rig");
        rigtest::AddAnimMod(root, L"")->SetValue(2, 0, TRUE);
        INode* torso = Bone(root, L"torso", L"torso", Point3(1, 0, 60));
        INode* thigh = nullptr;
        for (float side : {1.0f, -1.0f}) {
            const bool left = side > 0;
            INode* t = Bone(torso, left ? L"l_thigh" : L"r_thigh", left ? L"l_thigh" : L"r_thigh",
                            Point3(1 + 8 * side, 0, 50));
            INode* calf = Bone(t, L"calf", left ? L"l_calf" : L"r_calf", Point3(1 + 8 * side, 0, 25));
            Bone(calf, L"foot", left ? L"l_foot" : L"r_foot", Point3(1 + 8 * side, 0, 0));
            if (left)
                thigh = t;
        }
        const Matrix3 thighLocal = thigh->GetNodeTM(0) * Inverse(torso->GetNodeTM(0));
        ip->SelectNode(root);
        ASSERT_TRUE(Import(TwoLeggedBvh(frames), c.startFrame, c.relative));

        // Relative: the scaled loaded ground position at frame 0 (3, 0) goes to the rig's (1, 0).
        const Point3 shift = c.relative ? Point3(2, 0, 0) : Point3(0, 0, 0);
        const TimeValue start = c.startFrame * GetTicksPerFrame();
        for (size_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE(f);
            const TimeValue t = start + static_cast<TimeValue>(f) * GetTicksPerFrame();
            const Point3 wanted = sourceHip * HipsMatrix(frames[f]) * 0.5f - shift;
            EXPECT_TRUE(Near(rigHip * torso->GetNodeTM(t), wanted));
            // Ordinary bones keep their places below their parents.
            const Matrix3 local = thigh->GetNodeTM(t) * Inverse(torso->GetNodeTM(t));
            EXPECT_TRUE(Near(local.GetTrans(), thighLocal.GetTrans()));
        }
        // Keys start at the start frame; a start frame other than 0 leaves no key at frame 0.
        Tab<AMKey> keys;
        CollectKeyTimes(torso->GetTMController(), keys, 0, false);
        ASSERT_GT(keys.Count(), 0);
        EXPECT_EQ(keys[0].time, start);
        EXPECT_EQ(GetImportMeasures().legRatio, -1.0f);
        EXPECT_EQ(GetImportMeasures().sourceLegLength, -1.0f);
    }
}

TEST_F(ImportRetargetTest, PresetRotationOffsetTurnsWhatLandsOnTheBone)
{
    // The preset's row of the left shoulder carries an offset; the rig's clavicle row none.
    INode* root = rigtest::MakePointNode(L"rig");
    rigtest::AddAnimMod(root, L"")->SetValue(2, 0, TRUE);
    INode* torso = Bone(root, L"torso", L"torso", Point3(0, 0, 60));
    INode* clavicle = Bone(torso, L"clav", L"l_clavicle", Point3(5, 0, 100));
    ip->SelectNode(root);
    const std::vector<HipsFrame> frames = {{{0, 120, 0}, 0, 0, 0}, {{0, 120, 0}, 30, 0, 0}};
    ASSERT_TRUE(Import(TwoLeggedBvh(frames, Point3(0, 0, 0), Point3(0, 20, 0))));
    Point3 presetOffset;
    bool found = false;
    int count = 0;
    const SkeletonMapEntry* table = GetSkeletonTable(Mixamo, count, false, false);
    for (int i = 0; i < count; ++i)
        if (std::wstring(table[i].sourceBoneName) == L"mixamorig:LeftShoulder") {
            presetOffset = table[i].rotationOffset;
            found = true;
        }
    ASSERT_TRUE(found);
    ASSERT_GT(presetOffset.Length(), 0.1f);
    const Matrix3 offset = QuatToTM(EulerPoint3ToQuat(presetOffset).Inverse());
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const Matrix3 loaded = BvhRotation(0, 20, 0) * BvhRotation(frames[f].z, frames[f].x, frames[f].y) * kYToZ;
        Matrix3 got = clavicle->GetNodeTM(f * GetTicksPerFrame());
        got.NoTrans();
        EXPECT_TRUE(rigtest::MatrixNear(got, offset * loaded, 1e-3f));
    }
}

TEST_F(ImportRetargetTest, ChainsFollowTheImportedFKMotionAndLeaveForceFK)
{
    auto* rig = new RigSystem(FALSE);
    ip->CreateObjectNode(rig);
    rig->SetType(RigType_Biped);
    ASSERT_TRUE(rig->CreateRig());
    INode* torso = ip->GetINodeByName(L"Rig_torso");
    INode* goalParent = ip->GetINodeByName(L"Rig_l_ik_foot");
    INode* knee = ip->GetINodeByName(L"Rig_l_ik_knee");
    auto* chain = dynamic_cast<IKFKChain*>(ip->GetINodeByName(L"Rig_l_ikfk_leg")->GetTMController());
    ASSERT_TRUE(torso && goalParent && knee && chain);
    ASSERT_EQ(chain->GetTargetNode(), knee);
    ip->SelectNode(torso);

    // The legs bend at the knees (rotations of the thighs and calves) while the hips move.
    const std::vector<HipsFrame> frames = {
        {{0, 110, 0}, 0, 0, 0}, {{0, 108, -10}, 0, 10, 0}, {{0, 112, -20}, 0, -10, 0}};
    ASSERT_TRUE(Import(TwoLeggedBvh(frames, Point3(0, 25, 5))));

    for (const char* name : {"Rig_l_ikfk_leg", "Rig_r_ikfk_leg", "Rig_l_ikfk_arm", "Rig_r_ikfk_arm"}) {
        auto* c = dynamic_cast<IKFKChain*>(ip->GetINodeByName(QString(name).toStdWString().c_str())->GetTMController());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->forceFK, 0) << name;
    }
    EXPECT_EQ(GetImportMeasures().legRatio, -1.0f);

    // At every imported key time the knee target lies in the plane of the FK leg, on the side it bends to.
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const TimeValue t = f * GetTicksPerFrame();
        chain->forceFK = 1;
        InvalidateAllNodeTMs();
        Interval iv;
        const Point3 hip = chain->GetJointTM(0, t, iv).GetTrans();
        const Point3 mid = chain->GetJointTM(1, t, iv).GetTrans();
        const Point3 end = chain->GetJointTM(chain->NumJoints() - 1, t, iv).GetTrans();
        chain->forceFK = 0;
        InvalidateAllNodeTMs();
        const Point3 normal = ((mid - hip) ^ (end - hip)).Normalize();
        const Point3 target = knee->GetNodeTM(t).GetTrans();
        EXPECT_NEAR((target - hip) % normal, 0.0f, 1e-2f);
        const Point3 axis = (end - hip).Normalize();
        const Point3 bend = (mid - hip) - axis * ((mid - hip) % axis);
        EXPECT_GT((target - hip) % bend, 0.0f);
    }
    // The goal parent took the loaded foot's position, scaled to the rig's legs (50 of 100).
    const Matrix3 leg = BvhRotation(0, 25, 5);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        Matrix3 thighLocal = leg, calfLocal = leg;
        thighLocal.SetTrans(Point3(16, -20, 0));
        calfLocal.SetTrans(Point3(0, -50, 0));
        const Point3 foot = Point3(0, -50, 0) * calfLocal * thighLocal * HipsMatrix(frames[f]);
        EXPECT_TRUE(Near(goalParent->GetNodeTM(f * GetTicksPerFrame()).GetTrans(), foot * 0.5f, 0.05f));
    }
}

TEST_F(ImportRetargetTest, MeasuresAreResetAfterAFailedImportApply)
{
    INode* hips = rigtest::MakePointNode(L"hips", Point3(0, 0, 100));
    INode* thigh = rigtest::MakePointNode(L"thigh", Point3(10, 0, 90));
    INode* calf = rigtest::MakePointNode(L"calf", Point3(10, 0, 50));
    INode* foot = rigtest::MakePointNode(L"foot", Point3(10, 0, 10));
    rigtest::AddAnimMod(hips, L"torso");
    rigtest::AddAnimMod(thigh, L"l_thigh");
    rigtest::AddAnimMod(calf, L"l_calf");
    rigtest::AddAnimMod(foot, L"l_foot");
    INodeTab sel;
    for (INode* n : {hips, thigh, calf, foot})
        sel.Append(1, &n);
    ip->SelectNodeTab(sel, TRUE, FALSE);
    AnimationData data;
    CollectAnimation(data, kAnimOverTime | kAnimMotionImport);
    EXPECT_NEAR(GetImportMeasures().sourceLegLength, 80.0f, 1e-3f);
    EXPECT_TRUE(Near(GetImportMeasures().sourceTorsoGround, Point3(0, 0, 0)));
    data.resize(data.size() / 2);  // damaged
    EXPECT_FALSE(ApplyAnimation(data, kAnimOverTime | kAnimMotionImport, FALSE, L"x"));
    EXPECT_EQ(GetImportMeasures().sourceLegLength, -1.0f);
    EXPECT_EQ(GetImportMeasures().legRatio, -1.0f);
}

TEST_F(ImportRetargetTest, KeyDeletionAtATimeSkipsLinksAndEntersOnlyTheActiveLayer)
{
    const TimeValue f10 = 10 * GetTicksPerFrame();
    // A plain keyed track: the key at the time goes, the others stay.
    Control* plain = NewDefaultFloatController();
    OrvaneSDK::KeepAliveRef keepPlain(plain);
    {
        OrvaneSDK::AnimateScope on(true);
        float v = 1.0f;
        plain->SetValue(0, &v);
        v = 2.0f;
        plain->SetValue(f10, &v);
    }
    DeleteKeyAtTimeRecursive(plain, 0);
    EXPECT_EQ(plain->NumKeys(), 1);
    EXPECT_EQ(plain->GetKeyTime(0), f10);

    // A space switch keeps its targets.
    auto* link = new IKFKLink(FALSE);
    OrvaneSDK::KeepAliveRef keepLink(link);
    link->AddTargetAtTime(nullptr, 0, FALSE);
    const int targets = link->NumKeys();
    DeleteKeyAtTimeRecursive(link, 0);
    EXPECT_EQ(link->NumKeys(), targets);

    // A layered track: only the active layer loses its key.
    auto* set = new AnimationLayers(FALSE);
    OrvaneSDK::KeepAliveRef keepSet(set);
    set->AddAdjustmentLayer(L"", -1);
    auto* layered = static_cast<AnimationLayersControl*>(CreateFloatLayers(set, nullptr, nullptr));
    OrvaneSDK::KeepAliveRef keepLayered(layered);
    for (int i = 0; i < 2; ++i) {
        set->SetActiveLayer(i);
        layered->AddNewKey(0, 0);
    }
    ASSERT_EQ(layered->Layer(0)->NumKeys(), 1);
    ASSERT_EQ(layered->Layer(1)->NumKeys(), 1);
    DeleteKeyAtTimeRecursive(layered, 0);
    EXPECT_EQ(layered->Layer(0)->NumKeys(), 1);
    EXPECT_EQ(layered->Layer(1)->NumKeys(), 0);
    // The layer set itself is skipped whole.
    DeleteKeyAtTimeRecursive(set, 0);
    EXPECT_EQ(layered->Layer(0)->NumKeys(), 1);
}

}  // namespace
