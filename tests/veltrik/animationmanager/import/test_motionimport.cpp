// Motion import: file kinds by extension, the loaders, the marking of new nodes, failures and Cancel reported as
// such with the scene left as it was, the options panel and the stored options.
#include "animationmanager/import/motionimport.h"
#include "animationmanager/import/skeletonpresets.h"
#include "keyhelpers.h"
#include "rig_fixture.h"
#include "temp_files.h"

#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/importer.h>
#include <orvane/morvik.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>

#include <string>

using namespace Veltrik;

namespace {

// A BVH body with the given joint names: root (position and rotation) and a chain of children.
std::string Bvh(const std::vector<std::string>& names, int frames = 2)
{
    std::string s = "HIERARCHY\nROOT " + names[0] +
                    "\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n";
    for (size_t i = 1; i < names.size(); ++i)
        s += "JOINT " + names[i] + "\n{\n OFFSET 0 5 0\n CHANNELS 3 Zrotation Xrotation Yrotation\n";
    s += "End Site\n{\n OFFSET 0 5 0\n}\n";
    for (size_t i = 0; i < names.size(); ++i)
        s += "}\n";
    s += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.0333333\n";
    for (int f = 0; f < frames; ++f) {
        s += "0 " + std::to_string(90 + f) + " 0 0 0 0";
        for (size_t i = 1; i < names.size(); ++i)
            s += " " + std::to_string(10 * f) + " 0 0";
        s += "\n";
    }
    return s;
}

class MotionImportTest : public rigtest::SceneTest {
protected:
    // The options go to an ini file of this test's own.
    void SetUp() override
    {
        rigtest::SceneTest::SetUp();
        oldIniDir = ip->GetDir(APP_USER_SETTINGS_DIR);
        ip->SetDir(APP_USER_SETTINGS_DIR, dir.path().toStdWString());
        // The toolkit's rig file is written into an application folder of this test's own.
        ip->SetDir(APP_SYS_ROOT_DIR, appDir.path().toStdWString());
    }
    void TearDown() override
    {
        ClearSkeletonMap();
        OrvaneSDK::GetMotionImportSettings() = OrvaneSDK::MotionImportSettings();
        ip->SetDir(APP_USER_SETTINGS_DIR, oldIniDir);
        ip->SetDir(APP_SYS_ROOT_DIR, MSTR());  // back to the default
        rigtest::SceneTest::TearDown();
    }
    MSTR oldIniDir;
    QTemporaryDir appDir;
    std::wstring Write(const std::string& name, const std::string& text)
    {
        return testsupport::WriteTextFile(dir, name, text);
    }
    int SceneNodes() const
    {
        INodeTab all;
        int count = 0;
        std::function<void(INode*)> walk = [&](INode* n) {
            for (int i = 0; i < n->NumberOfChildren(); ++i) {
                ++count;
                walk(n->GetChildNode(i));
            }
        };
        walk(ip->GetRootNode());
        return count;
    }
    QTemporaryDir dir;
};

TEST_F(MotionImportTest, LoadersMakeTheCallsOfTheirLibrariesAndExtensionsAreFoundInAnyCase)
{
    // The toolkit: its helper's node "Morvik", then the rig of the toolkit's rig file (written into the application
    // folder when missing), named "Morvik..."; the clip's joints move their nodes. Every bone is there: none missing.
    INodeTab clip;
    ASSERT_TRUE(LoadMorvikClip(Write("c.clp", Bvh({"MorvikPelvis", "MorvikSpine2", "MorvikRibcage"})), clip))
        << QString::fromStdWString(GetImportError()).toStdString();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdWString(MorvikRigFilePath())));
    ASSERT_EQ(clip.Count(), 52);
    EXPECT_STREQ(clip[0]->GetName(), L"Morvik");
    EXPECT_EQ(GetPipelineBaseObject(clip[0]->GetObjectRef())->ClassID(), MORVIK_PARENT_CLASS_ID);
    EXPECT_TRUE(rigtest::PointNear(clip[0]->GetNodeTM(0).GetRow(0), Point3(0, 0, 1)));
    EXPECT_STREQ(clip[1]->GetName(), L"MorvikPelvis");
    INode* ribcage = nullptr;
    for (INode* n : clip)
        if (std::wstring(n->GetName()) == L"MorvikRibcage")
            ribcage = n;
    ASSERT_NE(ribcage, nullptr);
    EXPECT_TRUE(ribcage->GetTMController()->GetRotationController()->IsAnimated());
    SetSkeletonMap(MorvikClip, clip);
    EXPECT_TRUE(FindMissingRequiredBones(clip).empty());
    ClearSkeletonMap();
    ip->DeleteNodes(clip);

    // The figure: 54 nodes named as the Strydon table, the file's joints ('_' for blanks) moving theirs.
    INodeTab figure;
    ASSERT_TRUE(LoadStrydonFile(Write("f.strydon", Bvh({"Strydon", "Strydon_Pelvis"})), figure))
        << QString::fromStdWString(GetImportError()).toStdString();
    ASSERT_EQ(figure.Count(), 54);
    SetSkeletonMap(StrydonFile, figure);
    EXPECT_TRUE(FindMissingRequiredBones(figure).empty());
    for (INode* n : figure)
        EXPECT_FALSE(GetSkeletonMapBoneIds(n).empty()) << QString::fromWCharArray(n->GetName()).toStdString();
    ClearSkeletonMap();
    INode* pelvis = figure[1];
    EXPECT_STREQ(pelvis->GetName(), L"Strydon Pelvis");
    EXPECT_TRUE(pelvis->GetTMController()->GetRotationController()->IsAnimated());
    ip->DeleteNodes(figure);

    // The interchange loader sets the importer's three settings by script before it imports.
    INodeTab loaded;
    ASSERT_TRUE(LoadInterchangeFile(Write("w.zorvex", Bvh({"Hips", "Spine"})), loaded));
    EXPECT_EQ(loaded.Count(), 2);
    const OrvaneSDK::MotionImportSettings& settings = OrvaneSDK::GetMotionImportSettings();
    EXPECT_EQ(settings.mode, OrvaneSDK::MotionImportSettings::Mode::Create);
    EXPECT_FALSE(settings.skin);
    EXPECT_TRUE(settings.bakeAnimationLayers);
    ip->DeleteNodes(loaded);

    // An import deletes what it loaded (the toolkit's helper and rig too), whatever the outcome, and clears the undo
    // history. A path with a quote in it reaches the toolkit as it is.
    INode* keep = rigtest::MakePointNode(L"keep");
    theHold.Begin();
    keep->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
    theHold.Accept(L"Move");
    const int before = SceneNodes();
    ImportAnimationFile(Write("wa\"lk.CLP", Bvh({"MorvikPelvis", "MorvikSpine2"})), 0);
    EXPECT_EQ(GetImportSkeletonType(), MorvikClip);
    EXPECT_EQ(GetImportError().find(L"cannot be imported"), std::wstring::npos);
    EXPECT_EQ(GetImportError().find(L"clip"), std::wstring::npos);
    EXPECT_EQ(SceneNodes(), before);
    EXPECT_FALSE(theHold.CanUndo());
    EXPECT_EQ(ActiveSkeletonMap().count, 0);  // the map is clear after every import
}

TEST_F(MotionImportTest, FailuresAreReportedAndLeaveTheSceneAsItWas)
{
    INode* rig = rigtest::MakePointNode(L"rig");
    ip->SelectNode(rig);
    const int before = SceneNodes();
    struct Case {
        const char* what;
        std::wstring path;
        int skeleton;
    };
    const std::string good = Bvh({"MorvikPelvis", "MorvikSpine2"}, 3);
    const Case cases[] = {
        {"unknown extension", Write("walk.bvh", good), Mixamo},
        {"no extension", Write("walk", good), Mixamo},
        {"truncated file", Write("cut.clp", good.substr(0, good.size() - 10)), Mixamo},
        {"damaged file", Write("bad.strydon", "HIERARCHY\nROOT {{{\n"), Mixamo},
        {"missing file", dir.filePath("none.clp").toStdWString(), Mixamo},
        {"interchange file without a skeleton type", Write("walk.zorvex", good), -1},
        {"interchange file with a type that is no preset", Write("walk2.zorvex", good), StrydonFile},
        {"clip without a joint of the toolkit's rig", Write("other.clp", Bvh({"Hips", "Spine"})), Mixamo},
        {"two-legged file without a joint of the figure", Write("other.strydon", Bvh({"Hips", "Spine"})), Mixamo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ImportAnimation(c.path, c.skeleton));
        EXPECT_FALSE(GetImportError().empty());
        EXPECT_EQ(SceneNodes(), before);
        EXPECT_EQ(ip->GetSelNodeCount(), 1);
        EXPECT_FALSE(ip->IsSceneRedrawDisabled());
        EXPECT_FALSE(ip->IsEditingSuspended(4));
    }
}

TEST_F(MotionImportTest, MissingBonesStopTheImportAsCancelOrAsAnErrorWhenNobodyAnswers)
{
    INode* rig = rigtest::MakePointNode(L"rig");
    ip->SelectNode(rig);
    const int before = SceneNodes();
    // Mixamo names expected, other names found: every required bone is missing. The user's Cancel: cancelled.
    const std::wstring path = Write("walk.zorvex", Bvh({"Hips", "Spine"}));
    OrvaneSDK::GetHostUI().QueueAnswer(OrvaneSDK::UIAnswer::Button(IDCANCEL));
    EXPECT_FALSE(ImportAnimation(path, Mixamo, 5));
    EXPECT_TRUE(ImportWasCancelled());
    EXPECT_NE(GetImportError().find(L"cancelled"), std::wstring::npos);
    EXPECT_EQ(GetImportStartTime(), 5 * GetTicksPerFrame());
    EXPECT_EQ(SceneNodes(), before);
    ASSERT_EQ(ip->GetSelNodeCount(), 1);
    EXPECT_EQ(ip->GetSelNode(0), rig);
    const auto& log = OrvaneSDK::GetHostUI().Log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().text.find(L"mixamorig:Hips"), std::wstring::npos);

    // Nobody to answer (no GUI, nothing queued): nothing imported, and a failure that names the missing bones.
    EXPECT_FALSE(ImportAnimation(path, Mixamo));
    EXPECT_FALSE(ImportWasCancelled());
    EXPECT_NE(GetImportError().find(L"no answer"), std::wstring::npos);
    EXPECT_NE(GetImportError().find(L"mixamorig:Hips"), std::wstring::npos);
    EXPECT_EQ(SceneNodes(), before);
    EXPECT_EQ(ip->GetSelNode(0), rig);
}

// From a script every failed import, the user's Cancel too, answers false and prints its reason; none is an error,
// so a script importing a folder goes on past a bad file.
TEST_F(MotionImportTest, ScriptsGetFalseAndThePrintedReasonOfEveryFailedImport)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    const std::wstring path = OrvaneSDK::Script::QuoteString(Write("walk.zorvex", Bvh({"Hips", "Spine"})));
    struct Case {
        const char* what;
        std::wstring script;
        const wchar_t* reason;
        bool cancel = false;
    };
    const Case cases[] = {
        {"missing bones, nobody to answer", L"AnimationManager.ImportAnimation " + path + L" skeleton:#Mixamo",
         L"lacks required bones"},
        {"missing bones, the user's Cancel", L"AnimationManager.ImportAnimation " + path + L" skeleton:#Mixamo",
         L"cancelled", true},
        {"no skeleton type", L"AnimationManager.ImportAnimation " + path, L"skeleton type"},
        {"no such file", L"AnimationManager.ImportAnimation \"none.clp\"", L"cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cancel)
            OrvaneSDK::GetHostUI().QueueAnswer(OrvaneSDK::UIAnswer::Button(IDCANCEL));
        engine.listener().Clear();
        // The script goes on to its second line, which answers the import's answer.
        const OrvaneSDK::Script::RunResult r = engine.Run(L"answer = " + c.script + L"\nanswer");
        ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
        ASSERT_TRUE(r.value.IsBool());
        EXPECT_FALSE(r.value.AsBool());
        const std::wstring printed = engine.listener().TakeOutput();
        EXPECT_NE(printed.find(c.reason), std::wstring::npos) << QString::fromStdWString(printed).toStdString();
    }
}

TEST_F(MotionImportTest, OldNodesLoseTheMarkerAndNewOnesAreFound)
{
    INode* a = rigtest::MakePointNode(L"a");
    INode* b = rigtest::MakePointNode(L"b");
    a->AttachChild(b);
    AnimProperty* marker = GetImportMarker();
    FlagExistingNodes(marker);
    EXPECT_EQ(FindAnimProperty(b, marker->ID()), marker);
    EXPECT_EQ(FindAnimProperty(ip->GetRootNode(), marker->ID()), nullptr);
    INode* c = rigtest::MakePointNode(L"c");
    b->AttachChild(c);  // a new node below an old one is still found
    INodeTab fresh;
    GetNewNodes(fresh, marker);
    ASSERT_EQ(fresh.Count(), 1);
    EXPECT_EQ(fresh[0], c);
    EXPECT_EQ(FindAnimProperty(a, marker->ID()), nullptr);
    EXPECT_EQ(FindAnimProperty(b, marker->ID()), nullptr);
}

TEST_F(MotionImportTest, OptionsPanelAndStoredOptions)
{
    ImportOptions o;
    o.skeletonType = Rokoko;
    o.startFrame = -12;
    o.relativePos = true;
    o.bake = false;
    o.filterIndex = 0;  // a stored filter below 1 reads as 1
    WriteImportOptions(o);
    EXPECT_EQ(ReadImportOptions().filterIndex, 1);

    ImportOptionsPanel panel;
    ASSERT_EQ(panel.skeletonType->count(), 8);
    EXPECT_EQ(panel.skeletonType->itemText(3), QString("Mixamo"));
    panel.OnInit(1);
    EXPECT_TRUE(panel.skeletonType->isEnabled());
    EXPECT_EQ(panel.skeletonType->currentIndex(), Rokoko);
    EXPECT_EQ(panel.startFrame->value(), -12);
    EXPECT_TRUE(panel.relativePos->isChecked());
    // The clip filter: no preset shown; back to the interchange filter: the kept preset again.
    panel.skeletonType->setCurrentIndex(Xsens);
    panel.OnTypeChange(3);
    EXPECT_FALSE(panel.skeletonType->isEnabled());
    EXPECT_FALSE(panel.skeletonTypeLabel->isEnabled());
    EXPECT_EQ(panel.skeletonType->currentIndex(), -1);
    panel.OnTypeChange(1);
    EXPECT_EQ(panel.skeletonType->currentIndex(), Xsens);
    panel.bake->setChecked(true);
    const ImportOptions stored = panel.OnFileOk(2);
    EXPECT_EQ(stored.skeletonType, Xsens);
    const ImportOptions read = ReadImportOptions();
    EXPECT_EQ(read.skeletonType, Xsens);
    EXPECT_EQ(read.startFrame, -12);
    EXPECT_TRUE(read.bake);
    EXPECT_EQ(read.filterIndex, 2);
}

TEST_F(MotionImportTest, DialogImportsTheChosenFileWithTheStoredOptions)
{
    EXPECT_FALSE(ImportAnimationDlg());  // no answer: cancelled
    const auto& log = OrvaneSDK::GetHostUI().Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, OrvaneSDK::UIKind::OpenFile);
    EXPECT_EQ(log.back().title, L"Import Animation / Mocap");
    EXPECT_NE(GetImportError().find(L"cancelled"), std::wstring::npos);

    ImportOptions o;
    o.startFrame = 7;
    WriteImportOptions(o);
    const int before = SceneNodes();
    OrvaneSDK::GetHostUI().QueueAnswer(
        OrvaneSDK::UIAnswer::Path(Write("walk.clp", Bvh({"MorvikPelvis", "MorvikSpine2"}))));
    ImportAnimationDlg();
    EXPECT_EQ(GetImportSkeletonType(), MorvikClip);
    EXPECT_EQ(GetImportStartTime(), 7 * GetTicksPerFrame());
    EXPECT_EQ(ReadImportOptions().filterIndex, 3);  // the clip filter, from the chosen file
    EXPECT_EQ(SceneNodes(), before);
}

}  // namespace

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;

// The file's rotation order Z, X, Y (column vectors) as a host row-convention matrix.
Matrix3 BvhRotation(float z, float x, float y)
{
    return RotateYMatrix(y * kDeg) * RotateXMatrix(x * kDeg) * RotateZMatrix(z * kDeg);
}

TEST_F(MotionImportTest, ImportedRotationsReachTheRigFrameByFrame)
{
    // A rig root with two tagged arm bones; the preset's rows of these bones carry no rotation offset.
    INode* root = rigtest::MakePointNode(L"rig");
    rigtest::AddAnimMod(root, L"")->SetValue(2, 0, TRUE);
    INode* clavicle = rigtest::MakePointNode(L"clav", Point3(5, 0, 0));
    INode* upper = rigtest::MakePointNode(L"upper", Point3(10, 0, 0));
    root->AttachChild(clavicle);
    clavicle->AttachChild(upper);
    rigtest::AddAnimMod(clavicle, L"l_clavicle");
    rigtest::AddAnimMod(upper, L"l_upper_arm");
    ip->SelectNode(root);

    struct Frame {
        float cz, cx, cy, uz, ux, uy;
    };
    const Frame frames[] = {{0, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 30, 0}, {10, 15, 0, -40, 0, 25}};
    std::string bvh =
        "HIERARCHY\nROOT pelvis\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
        "Yrotation\n JOINT clavicle_l\n {\n  OFFSET 5 0 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "  JOINT upperarm_l\n  {\n   OFFSET 5 0 0\n   CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "   End Site\n   {\n    OFFSET 5 0 0\n   }\n  }\n }\n}\nMOTION\nFrames: 3\nFrame Time: 0.0333333\n";
    for (const Frame& f : frames)
        bvh += "0 0 0 0 0 0 " + std::to_string(f.cz) + " " + std::to_string(f.cx) + " " + std::to_string(f.cy) +
               " " + std::to_string(f.uz) + " " + std::to_string(f.ux) + " " + std::to_string(f.uy) + "\n";
    ip->SetQuietMode(TRUE);  // the other required bones are missing: go on with these
    const bool ok = ImportAnimation(Write("arm.zorvex", bvh), UnrealEngine);
    ip->SetQuietMode(FALSE);
    ASSERT_TRUE(ok) << QString::fromStdWString(GetImportError()).toStdString();

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TimeValue t = i * GetTicksPerFrame();
        // The file's Y-up world reaches the host turned a quarter turn about X (Z up).
        const Matrix3 clav = BvhRotation(frames[i].cz, frames[i].cx, frames[i].cy) * RotateXMatrix(90.0f * kDeg);
        const Matrix3 arm = BvhRotation(frames[i].uz, frames[i].ux, frames[i].uy) * clav;
        Matrix3 gotClav = clavicle->GetNodeTM(t), gotArm = upper->GetNodeTM(t);
        gotClav.NoTrans();
        gotArm.NoTrans();
        EXPECT_TRUE(rigtest::MatrixNear(gotClav, clav, 1e-3f));
        EXPECT_TRUE(rigtest::MatrixNear(gotArm, arm, 1e-3f));
    }
}

}  // namespace
