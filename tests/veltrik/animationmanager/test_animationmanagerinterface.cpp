// The "AnimationManager" script interface: dispatch, neutral layer answers without a layer set, the unimplemented
// local-weight ids, and the files it reaches.
#include "animationmanager_fixture.h"

#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/scriptvalue.h>

#include <QFile>
#include <QTemporaryDir>

using namespace amtest;
using namespace Veltrik;

namespace {

using AnimInterfaceTest = AnimTest;

FPInterface* Manager() { return GetCOREInterfaceByName(L"AnimationManager"); }

TEST_F(AnimInterfaceTest, RegisteredAsCoreInterface)
{
    FPInterface* fp = Manager();
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp, GetCOREInterface(Interface_ID(0x4BC7724E, 0x227423FB)));
}

TEST_F(AnimInterfaceTest, LayerGettersAreNeutralWithoutALayerSet)
{
    FPInterface* fp = Manager();
    FPValue r;
    ASSERT_EQ(fp->Invoke(35, 0, r), FPS_OK);
    EXPECT_EQ(r.GetInt(), 0);
    FPParams one{FPValue(TYPE_INDEX, 0)};
    ASSERT_EQ(fp->Invoke(36, 0, r, &one), FPS_OK);
    EXPECT_EQ(std::wstring(r.GetString() ? r.GetString() : L""), L"");
    ASSERT_EQ(fp->Invoke(40, 0, r, &one), FPS_OK);
    EXPECT_FALSE(r.GetBool());
}

TEST_F(AnimInterfaceTest, LocalWeightIdsAndUnknownIdsAreNoSuchFunction)
{
    FPInterface* fp = Manager();
    FPValue r;
    FPParams one{FPValue(TYPE_INDEX, 0), FPValue(TYPE_FLOAT, 0.5f)};
    for (FunctionID id : {46, 47, 48, 49, 60, -1})
        EXPECT_EQ(fp->Invoke(id, 0, r, &one), FPS_NO_SUCH_FUNCTION) << id;
}

TEST_F(AnimInterfaceTest, ImportFailuresAreScriptErrors)
{
    FPInterface* fp = Manager();
    // A file of no known kind, and an interchange file without a skeleton type.
    for (const wchar_t* file : {L"/no/file.bvh", L"/no/file.zorvex"}) {
        FPParams p{FPValue(TYPE_FILENAME, file), FPValue(TYPE_INT, -1), FPValue(TYPE_INT, 10),
                   FPValue(TYPE_BOOL, false), FPValue(TYPE_BOOL, false)};
        EXPECT_THROW(fp->Invoke(4, 0, &p), OrvaneSDK::Script::ScriptError) << file;
    }
    // A bake with no sub-samples.
    FPParams b{FPValue(TYPE_INT, 0), FPValue(TYPE_INT, 10), FPValue(TYPE_INT, 0)};
    EXPECT_THROW(fp->Invoke(58, 0, &b), OrvaneSDK::Script::ScriptError);
}

TEST_F(AnimInterfaceTest, SaveAndLoadPoseByFileName)
{
    Rig rig = MakeRig(L"");
    Select({rig.arm});
    {
        OrvaneSDK::AnimateScope off(false);
        Point3 p(1, 1, 1);
        rig.arm->GetTMController()->GetPositionController()->SetValue(0, &p, 1, CTRL_ABSOLUTE);
    }
    const Matrix3 posed = rig.arm->GetNodeTM(0);
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("a.pose").toStdWString();
    FPParams p{FPValue(TYPE_FILENAME, path.c_str())};
    ASSERT_EQ(Manager()->Invoke(17, 0, &p), FPS_OK);
    ASSERT_TRUE(QFile::exists(QString::fromStdWString(path)));
    ClearRig({rig.arm});
    const int steps = theHold.NumUndoEntries();
    ASSERT_EQ(Manager()->Invoke(16, 0, &p), FPS_OK);
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    EXPECT_TRUE(rigtest::MatrixNear(rig.arm->GetNodeTM(0), posed));
}

}  // namespace
