// The motion-file importer: BVH text read into nodes whose local transforms follow the file frame by frame (the
// file's Y-up world turned to the host's Z-up at the top bone), and files that are damaged, truncated or of another kind refused with an error and no node made.
#include "temp_files.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/importer.h>
#include <orvane/matrix3.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/script.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <string>

namespace {

// Small BVH and glTF texts are written into a temporary folder, imported, and the resulting nodes
// compared with values worked out by hand from the same text. Import settings live in one shared
// object which scripts, the importer and the tests all reach, so the fixture puts back both the
// scene and those settings after each test. Node lists come back from the importer, while failures
// are read from its last error message. The closing test only reads an example file into motion
// data and checks its bones, keys and end time.
constexpr float kDeg = 3.14159265358979f / 180.0f;

// Hips (position and rotation) with one child Spine; three frames at 30 frames per second.
const char* kWalkBvh =
    "HIERARCHY\n"
    "ROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT Spine\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    End Site\n    {\n      OFFSET 0 5 0\n    }\n  }\n}\n"
    "MOTION\nFrames: 3\nFrame Time: 0.0333333\n"
    "0 90 0 0 0 0 10 0 0\n"
    "1 91 2 0 30 0 0 20 0\n"
    "2 92 4 15 0 45 -5 10 30\n";

// Each test gets a fresh fixture, hence its own folder and an emptied scene. Tests that count
// nodes or look one up by name depend on that empty start.
class MotionImporterTest : public ::testing::Test {
protected:
    void SetUp() override { GetCOREInterface()->ResetScene(); }
    void TearDown() override
    {
        GetCOREInterface()->ResetScene();
        // The settings outlast the scene reset, so without this line a test that chose merge mode
        // or turned the skin off would change the imports of the tests after it.
        OrvaneSDK::GetMotionImportSettings() = OrvaneSDK::MotionImportSettings();
    }

    // Returns the full path of the written file, in the wide form that the importer and the core
    // interface take.
    std::wstring Write(const std::string& name, const std::string& text)
    {
        return testsupport::WriteTextFile(dir, name, text);
    }
    // Counts direct children of the root only. The walk file therefore adds 1, not 2, because
    // Spine hangs below Hips.
    static int SceneNodeCount() { return GetCOREInterface()->GetRootNode()->NumberOfChildren(); }

    QTemporaryDir dir;
};

// The file's rotation order Z, X, Y (column vectors) is, in the host's row convention, Y first, then X, then Z.
Matrix3 BvhRotation(float z, float x, float y)
{
    // Arguments come in the file's channel order, in degrees. The third hips frame, (15, 0, 45),
    // becomes a 45 degree turn about Y, none about X, then 15 about Z.
    return RotateYMatrix(y * kDeg) * RotateXMatrix(x * kDeg) * RotateZMatrix(z * kDeg);
}

// Compares the first three rows only and leaves the translation out, so a node matrix that has a
// position can be held against a pure rotation. Callers check positions separately.
void ExpectRotation(const Matrix3& got, const Matrix3& want)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[r][c], want[r][c], 1e-4f) << "row " << r << " column " << c;
}

TEST_F(MotionImporterTest, BvhGivesTheFileRotationsAndPositionsAtEachFrame)
{
    INodeTab nodes;
    ASSERT_TRUE(OrvaneSDK::ImportMotionFile(Write("walk.bvh", kWalkBvh), nodes));
    // An assertion that stops the test, since the next lines index the list. Parents come before
    // their children in it.
    ASSERT_EQ(nodes.Count(), 2);
    INode* hips = nodes[0];
    INode* spine = nodes[1];
    EXPECT_STREQ(hips->GetName(), L"Hips");
    EXPECT_STREQ(spine->GetName(), L"Spine");
    EXPECT_EQ(spine->GetParentNode(), hips);

    struct Frame {
        Point3 hipsPos;
        float hz, hx, hy, sz, sx, sy;
    };
    // The rows repeat the motion lines of the walk text, position first and then angles in the
    // order Z, X, Y. A change to either must be made in both.
    const Frame frames[] = {
        {{0, 90, 0}, 0, 0, 0, 10, 0, 0},
        {{1, 91, 2}, 0, 30, 0, 0, 20, 0},
        {{2, 92, 4}, 15, 0, 45, -5, 10, 30},
    };
    const int tpf = GetTicksPerFrame();
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        // File frame f is expected at host frame f, so the text's frame time has to agree with the
        // host's frame rate.
        const TimeValue t = f * tpf;
        const Matrix3 hipsTM = hips->GetNodeTM(t);
        // With row vectors a node's world matrix is local times parent, so multiplying by the
        // parent's inverse on the right leaves the local part.
        const Matrix3 spineLocal = spine->GetNodeTM(t) * Inverse(hipsTM);
        // (x, y, z) of the file is (x, -z, y) here: height goes to Z.
        const Point3 p = frames[f].hipsPos;
        // In the second frame the file's (1, 91, 2) is expected at (1, -2, 91).
        EXPECT_NEAR(Length(hipsTM.GetTrans() - Point3(p.x, -p.z, p.y)), 0.0f, 1e-3f);
        // The quarter turn about X stands on the right, so it applies after the file's own
        // rotation. Spine is measured relative to Hips and must show no such turn.
        ExpectRotation(hipsTM, BvhRotation(frames[f].hz, frames[f].hx, frames[f].hy) * RotateXMatrix(90.0f * kDeg));
        ExpectRotation(spineLocal, BvhRotation(frames[f].sz, frames[f].sx, frames[f].sy));
        // Spine has rotation channels only, so its offset from Hips stays at the file's value in
        // every frame.
        EXPECT_NEAR(Length(spineLocal.GetTrans() - Point3(0, 10, 0)), 0.0f, 1e-3f);
    }
}

TEST_F(MotionImporterTest, DamagedFilesAreRefusedAndLeaveTheSceneUnchanged)
{
    const std::string whole(kWalkBvh);
    struct Case {
        const char* name;
        std::string text;
    };
    // Dropping 12 characters leaves the last motion line with five of its nine numbers. Keeping 60
    // ends the text after the first of six channel names. The third case turns the second frame's
    // leading 1 into an x.
    const Case cases[] = {
        {"truncated motion", whole.substr(0, whole.size() - 12)},
        {"cut inside the hierarchy", whole.substr(0, 60)},
        {"not a number", std::string(kWalkBvh).replace(whole.find("1 91 2"), 1, "x")},
        {"other kind of file", "just some text\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so nodes left behind by one failure are reported for that case
        // alone.
        const int before = SceneNodeCount();
        INodeTab nodes;
        EXPECT_FALSE(OrvaneSDK::ImportMotionFile(Write("bad.bvh", c.text), nodes));
        EXPECT_EQ(nodes.Count(), 0);
        EXPECT_EQ(SceneNodeCount(), before);
        // Messages name the user's file, never the importer's in-memory stand-in for it.
        const std::wstring& error = OrvaneSDK::GetLastMotionImportError();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find(L"$$$"), std::wstring::npos) << QString::fromStdWString(error).toStdString();
        EXPECT_NE(error.find(L"bad.bvh"), std::wstring::npos);
    }
    OrvaneSDK::MotionData motion;
    std::wstring error;
    OrvaneSDK::MotionReadOptions named;
    named.fileName = L"walk.bvh";
    // Parsing from memory has no path to report, so the name given in the options is what the
    // message must show. The length of 60 makes the same cut as in the table above.
    EXPECT_FALSE(OrvaneSDK::ParseMotion(whole.data(), 60, motion, &error, named));
    EXPECT_NE(error.find(L"walk.bvh"), std::wstring::npos) << QString::fromStdWString(error).toStdString();
    EXPECT_EQ(error.find(L"$$$"), std::wstring::npos);
    INodeTab nodes;
    EXPECT_FALSE(OrvaneSDK::ImportMotionFile(dir.filePath("missing.bvh").toStdWString(), nodes));
}

TEST_F(MotionImporterTest, FormatIsFoundByContentAndImportFromFileUsesTheImporter)
{
    // A BVH file under another extension is still read; the core interface imports it without an importer of its own.
    const std::wstring path = Write("walk.zorvex", kWalkBvh);
    EXPECT_TRUE(GetCOREInterface()->ImportFromFile(path.c_str(), TRUE));
    EXPECT_EQ(SceneNodeCount(), 1);
    EXPECT_FALSE(GetCOREInterface()->ImportFromFile(Write("x.zorvex", "nothing").c_str(), TRUE));
}

// A glTF file of a body mesh beside a two-bone skeleton, with two animations: the first moves Hips, the second
// Spine, both 3 units along x over one second.
std::string LayeredGltf()
{
    std::vector<float> data = {0, 0, 0, 1, 0, 0, 0, 1, 0,  // the mesh's three corners
                               0, 1,                       // key times
                               0, 0, 0, 3, 0, 0};          // translations
    // 17 floats of 4 bytes make 68, the buffer's byteLength below. The views split it into 36
    // bytes of corners, 8 of key times and 24 of translations, so a change to the data means
    // changing these numbers too.
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size() * 4));
    const std::string uri = "data:application/octet-stream;base64," + bytes.toBase64().toStdString();
    // Both animations use the same times and translations and differ only in the target node. Body
    // is a second scene root, outside the skeleton.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 2]}],
 "nodes": [{"name": "Hips", "children": [1]}, {"name": "Spine", "translation": [0, 1, 0]},
           {"name": "Body", "mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
 "buffers": [{"byteLength": 68, "uri": ")" + uri + R"("}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 8},
                 {"buffer": 0, "byteOffset": 44, "byteLength": 24}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
               {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC3"}],
 "animations": [
   {"name": "walk", "channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}],
    "samplers": [{"input": 1, "output": 2}]},
   {"name": "lean", "channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}],
    "samplers": [{"input": 1, "output": 2}]}]}
)";
}

// Gives the first node of that name, or null when there is none, which is how the caller sees that
// the mesh was left out.
INode* Named(const INodeTab& nodes, const wchar_t* name)
{
    for (INode* n : nodes)
        if (std::wstring(n->GetName()) == name)
            return n;
    return nullptr;
}

TEST_F(MotionImporterTest, SettingsFromScriptsAreHonoured)
{
    using OrvaneSDK::MotionImportSettings;
    OrvaneSDK::Script::Engine engine;
    auto run = [&](const std::wstring& text) { return engine.Run(text); };
    // A reference to the shared settings, so what a script sets shows up here without reading it
    // again.
    MotionImportSettings& s = OrvaneSDK::GetMotionImportSettings();
    ASSERT_TRUE(run(L"ZorvexImporterSetParam \"Mode\" \"merge\"").ok);
    EXPECT_EQ(s.mode, MotionImportSettings::Mode::Merge);
    ASSERT_TRUE(run(L"ZorvexImporterSetParam #skin false").ok);
    EXPECT_FALSE(s.skin);
    ASSERT_TRUE(run(L"ZorvexImporterSetParam \"BakeAnimationLayers\" true").ok);
    EXPECT_TRUE(s.bakeAnimationLayers);
    const auto back = run(L"ZorvexImporterGetParam \"mode\"");
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.value.AsString(), L"merge");
    // In turn: an unknown mode, a number for a switch, an unknown parameter, a missing value, and
    // an unknown parameter on reading. Each must fail and leave the values set above untouched.
    for (const wchar_t* bad : {L"ZorvexImporterSetParam \"Mode\" \"replace\"", L"ZorvexImporterSetParam \"Skin\" 2",
                               L"ZorvexImporterSetParam \"Scale\" 1.0", L"ZorvexImporterSetParam \"Mode\"",
                               L"ZorvexImporterGetParam \"Scale\""}) {
        SCOPED_TRACE(QString::fromWCharArray(bad).toStdString());
        const auto r = run(bad);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(s.mode, MotionImportSettings::Mode::Merge);
        EXPECT_FALSE(s.skin);
    }

    // Merge: the scene's Hips takes the motion; only Spine is made, below it.
    s = MotionImportSettings();
    // The defaults are restored first because the scripts above also changed the skin and layer
    // switches.
    s.mode = MotionImportSettings::Mode::Merge;
    auto* obj = static_cast<Object*>(GetCOREInterface()->CreateInstance(HELPER_CLASS_ID, Class_ID(0x2013, 0)));
    INode* hips = GetCOREInterface()->CreateObjectNode(obj);
    hips->SetName(L"Hips");
    INodeTab created;
    ASSERT_TRUE(OrvaneSDK::ImportMotionFile(Write("walk.bvh", kWalkBvh), created));
    ASSERT_EQ(created.Count(), 1);
    EXPECT_STREQ(created[0]->GetName(), L"Spine");
    EXPECT_EQ(created[0]->GetParentNode(), hips);
    EXPECT_NEAR(hips->GetNodeTM(2 * GetTicksPerFrame()).GetTrans().x, 2.0f, 1e-3f);

    // Skin and animation layers, on a glTF file with a mesh and two animations.
    struct Case {
        bool skin, layers;
        bool body, spineMoves;
    };
    // Without layers only the first animation counts, so Spine stays still; with them the second
    // moves it as well. Hips moves in all three cases.
    const Case cases[] = {{true, false, true, false}, {false, false, false, false}, {false, true, false, true}};
    const std::wstring gltf = Write("layers.zorvex", LayeredGltf());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skin) + " " + std::to_string(c.layers));
        // Clears the nodes of the previous case, which carry the same names.
        GetCOREInterface()->ResetScene();
        s = MotionImportSettings();
        s.skin = c.skin;
        s.bakeAnimationLayers = c.layers;
        INodeTab nodes;
        ASSERT_TRUE(OrvaneSDK::ImportMotionFile(gltf, nodes))
            << QString::fromStdWString(OrvaneSDK::GetLastMotionImportError()).toStdString();
        EXPECT_EQ(Named(nodes, L"Body") != nullptr, c.body);
        INode* h = Named(nodes, L"Hips");
        INode* spine = Named(nodes, L"Spine");
        ASSERT_NE(h, nullptr);
        ASSERT_NE(spine, nullptr);
        EXPECT_TRUE(h->GetTMController()->GetPositionController()->IsAnimated());
        // The comparison with FALSE turns the host's BOOL into a bool, so any nonzero answer
        // equals true.
        EXPECT_EQ(spine->GetTMController()->GetPositionController()->IsAnimated() != FALSE, c.spineMoves);
    }
}

}  // namespace

namespace {

TEST(MotionImporterExample, WalkCycleOfTheExamplesReads)
{
    OrvaneSDK::MotionData motion;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::ReadMotionFile(QString(VELTRIK_SOURCE_DIR "/examples/walk-cycle.zorvex").toStdWString(),
                                          motion, &error));
    ASSERT_EQ(motion.bones.size(), 22u);
    EXPECT_EQ(motion.bones[0].name, L"mixamorig:Hips");
    EXPECT_EQ(motion.bones[0].keys.size(), 33u);
    // 33 keys sit on frames 0 to 32, so the end is 32 frames in, not 33.
    EXPECT_EQ(motion.end, 32 * GetTicksPerFrame());
}

}  // namespace
