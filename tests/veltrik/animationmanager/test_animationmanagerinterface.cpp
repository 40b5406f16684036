// The "AnimationManager" script interface: dispatch, neutral layer answers without a layer set, the unimplemented
// local-weight ids, and the files it reaches.
#include "animationmanager_fixture.h"

#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/script.h>
#include <orvane/scriptvalue.h>

#include <QFile>
#include <QTemporaryDir>

using namespace amtest;
using namespace Veltrik;

namespace {

using AnimInterfaceTest = AnimTest;

// Drives the animation manager through its script interface by numeric function id. The tests
// fetch the interface through Manager(), pass an FPParams list to Invoke and check the status, the
// FPValue result or the raised error. Two failure styles are kept apart: import and bake (ids 4
// and 58) return false and print to the listener, while loads and saves by file name throw a
// ScriptError, whose text ErrorOf hands back. The load and save tests need a rig with a selected
// node first and write into a temporary folder.
FPInterface* Manager() { return GetCOREInterfaceByName(L"AnimationManager"); }

TEST_F(AnimInterfaceTest, RegisteredAsCoreInterface)
{
    FPInterface* fp = Manager();
    ASSERT_TRUE(fp);
    // The look-up by name and the look-up by id must give the same pointer, so both routes reach
    // one object.
    EXPECT_EQ(fp, GetCOREInterface(Interface_ID(0x4BC7724E, 0x227423FB)));
}

TEST_F(AnimInterfaceTest, LayerGettersAreNeutralWithoutALayerSet)
{
    FPInterface* fp = Manager();
    FPValue r;
    ASSERT_EQ(fp->Invoke(35, 0, r), FPS_OK);
    EXPECT_EQ(r.GetInt(), 0);
    // One argument list serves ids 36 and 40. Index 0 has no layer behind it, yet both calls must
    // report FPS_OK and a neutral value instead of failing.
    FPParams one{FPValue(TYPE_INDEX, 0)};
    ASSERT_EQ(fp->Invoke(36, 0, r, &one), FPS_OK);
    // Building a std::wstring from a null pointer is undefined, so a null string is read as an
    // empty one here.
    EXPECT_EQ(std::wstring(r.GetString() ? r.GetString() : L""), L"");
    ASSERT_EQ(fp->Invoke(40, 0, r, &one), FPS_OK);
    EXPECT_FALSE(r.GetBool());
}

TEST_F(AnimInterfaceTest, LocalWeightIdsAndUnknownIdsAreNoSuchFunction)
{
    FPInterface* fp = Manager();
    FPValue r;
    FPParams one{FPValue(TYPE_INDEX, 0), FPValue(TYPE_FLOAT, 0.5f)};
    // The same arguments go to each id, so the refusal can only depend on the id. The list
    // includes a negative id, which must be refused like the rest.
    for (FunctionID id : {46, 47, 48, 49, 60, -1})
        EXPECT_EQ(fp->Invoke(id, 0, r, &one), FPS_NO_SUCH_FUNCTION) << id;
}

// A failed import or bake answers false and prints its reason; nothing is raised, so a script goes on.
TEST_F(AnimInterfaceTest, FailedImportsAndBakesAnswerFalseAndPrintTheReason)
{
    FPInterface* fp = Manager();
    struct Case {
        const char* what;
        FunctionID id;
        FPParams args;
        const wchar_t* reason;
    };
    // Only the file name varies between the two import cases, so the different reasons they expect
    // come from the name alone.
    auto import = [](const wchar_t* file) {
        return FPParams{FPValue(TYPE_FILENAME, file), FPValue(TYPE_INT, -1), FPValue(TYPE_INT, 10),
                        FPValue(TYPE_BOOL, false), FPValue(TYPE_BOOL, false)};
    };
    Case cases[] = {
        {"a file of no known kind", 4, import(L"/no/file.bvh"), L"cannot be imported"},
        {"an interchange file without a skeleton type", 4, import(L"/no/file.zorvex"), L"skeleton type"},
        {"a bake with no sub-samples", 58, FPParams{FPValue(TYPE_INT, 0), FPValue(TYPE_INT, 10), FPValue(TYPE_INT, 0)},
         L"sub-samples must be 1 or more"},
    };
    OrvaneSDK::Script::Listener& listener = OrvaneSDK::Script::Engine::Current().listener();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what earlier calls printed, so the text checked below belongs to this case.
        listener.Clear();
        FPValue r;
        // The status stays FPS_OK even though the operation fails: the call was dispatched, and
        // the failure is carried by the result value.
        ASSERT_NO_THROW(EXPECT_EQ(fp->Invoke(c.id, 0, r, &c.args), FPS_OK));
        EXPECT_EQ(r.type, TYPE_BOOL);
        EXPECT_FALSE(r.GetBool());
        const std::wstring printed = listener.TakeOutput();
        EXPECT_NE(printed.find(c.reason), std::wstring::npos) << std::string(printed.begin(), printed.end());
    }
    // A good bake answers true and prints nothing.
    listener.Clear();
    // The third argument is the sub-sample count. The failing case passes 0; 1 is the lowest value
    // its message allows.
    FPParams good{FPValue(TYPE_INT, 0), FPValue(TYPE_INT, 2), FPValue(TYPE_INT, 1)};
    FPValue r;
    ASSERT_EQ(fp->Invoke(58, 0, r, &good), FPS_OK);
    EXPECT_TRUE(r.GetBool());
    EXPECT_EQ(listener.TakeOutput(), L"");
}

// The text of the script error a call raises ("" when it raises none).
std::wstring ErrorOf(FunctionID id, const std::wstring& path)
{
    // The whole std::wstring is passed, not c_str(), because a bare pointer would lose everything
    // after an embedded null character.
    FPParams p{FPValue(TYPE_FILENAME, path)};
    try {
        // Any exception other than ScriptError passes through and fails the test.
        Manager()->Invoke(id, 0, &p);
    } catch (const OrvaneSDK::Script::ScriptError& e) {
        return e.text();
    }
    return L"";
}

// Every load and save by file name that fails raises a script error with its reason. A name that holds a null
// character is refused whole: the file named by the part before it is neither read nor written.
TEST_F(AnimInterfaceTest, FailedLoadsAndSavesRaiseTheirReason)
{
    Rig rig = MakeRig(L"");
    Select({rig.arm});
    QTemporaryDir dir;
    const std::wstring missing = dir.filePath("missing.anim").toStdWString();
    const std::wstring there = dir.filePath("there.anim").toStdWString();
    const std::wstring cut = dir.filePath("cut.anim").toStdWString();
    // This save has to succeed. A load that cut its name at the null character would then find a
    // valid file and raise nothing, which the cases below would notice.
    ASSERT_EQ(ErrorOf(1, there), L"");  // a file to stand before the null character
    // The null is added as a one-character string, since a plain literal would end at it when
    // converted.
    const std::wstring nulThere = there + std::wstring(1, L'\0') + L".x";
    const std::wstring nulCut = cut + std::wstring(1, L'\0') + L".x";
    struct Case {
        const char* what;
        FunctionID id;
        std::wstring path;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {"LoadRigAnimation, missing", 0, missing, L"missing.anim"},
        {"LoadTrack, missing", 9, missing, L"missing.anim"},
        {"LoadPose, missing", 16, missing, L"missing.anim"},
        {"LoadRigAnimation, null character", 0, nulThere, L"null character"},
        {"LoadTrack, null character", 9, nulThere, L"null character"},
        {"LoadPose, null character", 16, nulThere, L"null character"},
        {"SaveRigAnimation, null character", 1, nulCut, L"null character"},
        {"SaveTrack, null character", 10, nulCut, L"null character"},
        {"SavePose, null character", 17, nulCut, L"null character"},
        {"SavePose, no folder", 17, dir.filePath("no/such/folder/a.pose").toStdWString(), L"a.pose"},
    };
    // Counted after the save above, so the check at the end covers only the failing calls.
    const int steps = theHold.NumUndoEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring error = ErrorOf(c.id, c.path);
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << std::string(error.begin(), error.end());
        // A save that stopped at the null character would create this file, so its absence is
        // checked after each case.
        EXPECT_FALSE(QFile::exists(QString::fromStdWString(cut)));
    }
    EXPECT_EQ(theHold.NumUndoEntries(), steps);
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
    // Taken before the rig is cleared, as the reference for the loaded pose.
    const Matrix3 posed = rig.arm->GetNodeTM(0);
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("a.pose").toStdWString();
    FPParams p{FPValue(TYPE_FILENAME, path.c_str())};
    ASSERT_EQ(Manager()->Invoke(17, 0, &p), FPS_OK);
    ASSERT_TRUE(QFile::exists(QString::fromStdWString(path)));
    // Clearing between save and load means the match at the end has to come from the load.
    ClearRig({rig.arm});
    const int steps = theHold.NumUndoEntries();
    ASSERT_EQ(Manager()->Invoke(16, 0, &p), FPS_OK);
    // A load is a single undo step, however many nodes it writes.
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    EXPECT_TRUE(rigtest::MatrixNear(rig.arm->GetNodeTM(0), posed));
}

}  // namespace
