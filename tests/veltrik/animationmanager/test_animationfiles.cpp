// Files and clipboard: verified reads, whole writes, undo steps, and the private clipboard format.
#include "animationmanager_fixture.h"

#include "animationmanager/animationmanagerrollout.h"
#include "poses/posekitholder.h"

#include <orvane/clipboard.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/fpublish.h>
#include <orvane/scriptvalue.h>
#include <orvane/stdctrl.h>

#include <cstring>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

using namespace amtest;
using namespace Veltrik;

namespace {

using AnimFilesTest = AnimTest;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(AnimFilesTest, FailedWriteIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.anim");
    const AnimationData first{1, 2, 3, 4};
    ASSERT_TRUE(WriteAnimationFile(first, path.toStdWString()));
    // The folder can no longer take the file written beside: the old file stays whole.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool writable = QFile(dir.filePath("probe")).open(QIODevice::WriteOnly);
    if (!writable) {
        EXPECT_FALSE(WriteAnimationFile(AnimationData(100, 7), path.toStdWString()));
        EXPECT_EQ(ReadAll(path), QByteArray("\x01\x02\x03\x04", 4));
    }
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(WriteAnimationFile(first, dir.filePath("no/such/folder/x.anim").toStdWString()));
    EXPECT_FALSE(GetAnimationManagerError().empty());
}

// The node's position track as a chain of n position lists (the first keeps the track it replaced as its first
// entry), each list an entry of the one above; the last (bottom) holds a keyed position track (keys at frames 0 and
// 10), which it answers.
Control* NestedLists(INode* node, int n, Control*& bottom)
{
    Control* list = layertest::NewControl(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    EXPECT_TRUE(node->GetTMController()->AssignController(list, 0));
    for (int d = 2; d <= n; ++d) {
        Control* inner = layertest::NewControl(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
        EXPECT_GE(GetIListControlInterface(list)->AppendItem(inner), 0) << "list " << d;
        list = inner;
    }
    bottom = list;
    Control* keyed = layertest::NewControl(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    EXPECT_EQ(GetIListControlInterface(list)->AppendItem(keyed), 0);
    OrvaneSDK::AnimateScope on(true);
    for (int f : {0, 10}) {
        Point3 p(float(f), 1.0f, 2.0f);
        keyed->SetValue(Frame(f), &p, 1, CTRL_ABSOLUTE);
    }
    return keyed;
}

// Two lists more between the deepest list of NestedLists and its keyed entry put the keys one level past the limit,
// as an older scene could hold them (the editing calls refuse it). Answers the upper of the two.
Control* PushPastTheLimit(Control* bottom, Control* keyed)
{
    if (!bottom)
        return nullptr;
    Control* more = layertest::NewControl(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    Control* more2 = layertest::NewControl(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    EXPECT_EQ(GetIListControlInterface(more2)->AppendItem(keyed), 0);
    EXPECT_EQ(GetIListControlInterface(more)->AppendItem(more2), 0);
    return bottom->ReplaceReference(1, more) == REF_SUCCEED ? more : nullptr;
}

// Tracks as deep as the limit save and load whole. A track below it (which the editing calls no longer make, but
// an older scene can hold) fails the save with its reason: the file keeps what it held, and no key is left out.
TEST_F(AnimFilesTest, TracksAsDeepAsTheLimitSaveWholeAndDeeperOnesFailTheSave)
{
    Rig rig = MakeRig(L"");
    Select({rig.root});
    Control* bottom = nullptr;
    // A list's entries bring their weights one level further down (a track of the list's weights block): the
    // deepest keyed entry the editing calls allow lies one level above the limit, its weight at it.
    Control* keyed = NestedLists(rig.root, kMaxAnimTrackDepth - 2, bottom);
    ASSERT_EQ(keyed->NumKeys(), 2);
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("deep.anim").toStdWString();
    ASSERT_TRUE(SaveAnimationFile(path, kAnimOverTime | kAnimWholeRigs))
        << QString::fromStdWString(GetAnimationManagerError()).toStdString();
    keyed->DeleteKeys(TRACK_DOALL);
    ASSERT_EQ(keyed->NumKeys(), 0);
    ASSERT_TRUE(LoadAnimationFile(path, kAnimOverTime | kAnimWholeRigs | kAnimFromFile));
    EXPECT_EQ(keyed->NumKeys(), 2);

    Control* more = PushPastTheLimit(bottom, keyed);
    ASSERT_TRUE(more);
    Control* refused = layertest::NewControl(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    OrvaneSDK::KeepAliveRef keep(refused);
    EXPECT_EQ(GetIListControlInterface(more)->AppendItem(refused), -1);  // refused by the editing call

    const QByteArray before = ReadAll(QString::fromStdWString(path));
    EXPECT_FALSE(SaveAnimationFile(path, kAnimOverTime | kAnimWholeRigs));
    EXPECT_NE(GetAnimationManagerError().find(L"deeper than 512 levels"), std::wstring::npos)
        << QString::fromStdWString(GetAnimationManagerError()).toStdString();
    EXPECT_EQ(ReadAll(QString::fromStdWString(path)), before);
    FPParams p{FPValue(TYPE_FILENAME, path)};
    try {
        GetCOREInterfaceByName(L"AnimationManager")->Invoke(1, 0, &p);
        ADD_FAILURE() << "no script error";
    } catch (const OrvaneSDK::Script::ScriptError& e) {
        EXPECT_NE(e.text().find(L"512"), std::wstring::npos);
    }
    EXPECT_EQ(ReadAll(QString::fromStdWString(path)), before);
}

// CopyPose and CopyTrack of tracks past the depth limit raise the capture's reason, and the clipboard keeps the
// copy it held, which the next paste puts back.
TEST_F(AnimFilesTest, CopiesOfTracksPastTheDepthLimitRaiseTheReasonAndKeepTheClipboard)
{
    Rig rig = MakeRig(L"");
    Select({rig.root});
    Control* bottom = nullptr;
    Control* keyed = NestedLists(rig.root, kMaxAnimTrackDepth - 2, bottom);
    FPInterface* manager = GetCOREInterfaceByName(L"AnimationManager");
    ASSERT_TRUE(manager);
    manager->Invoke(13, 0);  // CopyPose, within the limit
    AnimationData held;
    ASSERT_TRUE(GetAnimationDataFromClipboard(held));
    ASSERT_FALSE(held.empty());

    ASSERT_TRUE(PushPastTheLimit(bottom, keyed));
    for (const auto& [name, fid] : {std::pair{"CopyPose", 13}, std::pair{"CopyTrack", 6}}) {
        SCOPED_TRACE(name);
        try {
            manager->Invoke(fid, 0);
            ADD_FAILURE() << "no script error";
        } catch (const OrvaneSDK::Script::ScriptError& e) {
            EXPECT_NE(e.text().find(L"lies deeper than 512 levels"), std::wstring::npos)
                << QString::fromStdWString(e.text()).toStdString();
        }
        AnimationData now;
        ASSERT_TRUE(GetAnimationDataFromClipboard(now));
        EXPECT_EQ(now, held);
    }
}

// The rollout's Copy of tracks past the depth limit, in Pose and in Track mode, shows the capture's reason in one
// message box and says that the clipboard is unchanged; the copy it held stays. A copy that works shows nothing.
TEST_F(AnimFilesTest, TheRolloutsCopyOfTracksPastTheDepthLimitShowsWhyInAMessageBox)
{
    Rig rig = MakeRig(L"");
    Select({rig.root});
    Control* bottom = nullptr;
    Control* keyed = NestedLists(rig.root, kMaxAnimTrackDepth - 2, bottom);
    ShowAnimationManagerRollup();
    QWidget* rollout = GetAnimationManagerRollup();
    ASSERT_TRUE(rollout);
    auto* copy = rollout->findChild<QPushButton*>("btnCopy");
    auto* track = rollout->findChild<QPushButton*>("btnTypeTrack");
    auto* pose = rollout->findChild<QPushButton*>("btnTypePose");
    ASSERT_TRUE(copy && track && pose);
    auto& ui = OrvaneSDK::GetHostUI();
    ui.ClearLog();
    copy->click();  // within the limit
    EXPECT_TRUE(ui.Log().empty());
    AnimationData held;
    ASSERT_TRUE(GetAnimationDataFromClipboard(held));
    ASSERT_FALSE(held.empty());

    ASSERT_TRUE(PushPastTheLimit(bottom, keyed));
    for (QPushButton* mode : {pose, track}) {
        SCOPED_TRACE(mode->objectName().toStdString());
        mode->click();
        ui.ClearLog();
        copy->click();
        ASSERT_EQ(ui.Log().size(), 1u);
        const OrvaneSDK::UIRecord& box = ui.Log().front();
        EXPECT_EQ(box.kind, OrvaneSDK::UIKind::Message);
        EXPECT_EQ(box.title, L"Animation Manager");
        EXPECT_NE(box.text.find(L"lies deeper than 512 levels"), std::wstring::npos)
            << QString::fromStdWString(box.text).toStdString();
        EXPECT_NE(box.text.find(L"The clipboard is unchanged."), std::wstring::npos);
        AnimationData now;
        ASSERT_TRUE(GetAnimationDataFromClipboard(now));
        EXPECT_EQ(now, held);
    }
    SetAnimationManagerIsTrack(0);
    CloseAnimationManagerRollup();
}

TEST_F(AnimFilesTest, DamagedFileIsRefusedWithoutAnUndoStep)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.arm});
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.anim");
    ASSERT_TRUE(SaveAnimationFile(path.toStdWString(), 0x01));
    QByteArray bytes = ReadAll(path);
    bytes.truncate(bytes.size() - 9);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const int steps = theHold.NumUndoEntries();
    const Matrix3 before = rig.arm->GetNodeTM(Frame(10));
    EXPECT_FALSE(LoadAnimationFile(path.toStdWString(), 0x41));
    EXPECT_EQ(theHold.NumUndoEntries(), steps);
    EXPECT_TRUE(rigtest::MatrixNear(rig.arm->GetNodeTM(Frame(10)), before));
    EXPECT_FALSE(GetAnimationManagerError().empty());
    EXPECT_FALSE(LoadAnimationFile(dir.filePath("missing.anim").toStdWString(), 0x41));
}

// The file load and the paste verify the bytes once themselves and apply them unchecked afterwards: every damage
// must still stop there, with the source's own message, before anything reads the bytes.
TEST_F(AnimFilesTest, DamagedFileAndClipboardBytesAreRefusedWithTheirMessage)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.arm});
    AnimationData good;
    CollectAnimation(good, kAnimOverTime);
    ASSERT_GT(good.size(), 16u);
    ASSERT_TRUE(VerifyAnimationData(good));

    struct Damage {
        const char* name;
        AnimationData bytes;
    };
    std::vector<Damage> damages;
    damages.push_back({"truncated", AnimationData(good.begin(), good.end() - 9)});
    AnimationData rootOutside = good;
    const std::uint32_t far = static_cast<std::uint32_t>(good.size()) + 64;
    std::memcpy(rootOutside.data(), &far, 4);
    damages.push_back({"root offset outside", rootOutside});
    damages.push_back({"too short", AnimationData{9, 9, 9, 9, 9, 9, 9, 9, 9}});

    QTemporaryDir dir;
    const Matrix3 before = rig.arm->GetNodeTM(Frame(10));
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        ASSERT_FALSE(VerifyAnimationData(d.bytes));
        const int steps = theHold.NumUndoEntries();

        const std::wstring path = dir.filePath("damaged.anim").toStdWString();
        ASSERT_TRUE(WriteAnimationFile(d.bytes, path));
        EXPECT_FALSE(LoadAnimationFile(path, 0x41));
        EXPECT_EQ(GetAnimationManagerError(), L"The file is damaged or not an animation file: " + path);

        ASSERT_TRUE(PutAnimationDataOnClipboard(d.bytes));
        EXPECT_FALSE(PasteAnimation(kAnimOverTime));
        EXPECT_EQ(GetAnimationManagerError(), L"The animation data is damaged.");

        EXPECT_EQ(theHold.NumUndoEntries(), steps);
        EXPECT_TRUE(rigtest::MatrixNear(rig.arm->GetNodeTM(Frame(10)), before));
    }
    // A size the FlatBuffers verifier does not take (it would stop the program) is refused before a byte is read.
    EXPECT_FALSE(VerifyAnimationData(good.data(), FLATBUFFERS_MAX_BUFFER_SIZE));
}

TEST_F(AnimFilesTest, EmptyFileLoadsAsNothingInOneUndoStep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.pose");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const int steps = theHold.NumUndoEntries();
    EXPECT_TRUE(LoadAnimationFile(path.toStdWString(), 0x40));
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
}

TEST_F(AnimFilesTest, ClipboardUsesItsOwnFormatOnly)
{
    Rig rig = MakeRig(L"");
    Select({rig.arm});
    // Another program's data (a bitmap under the system's bitmap number) is never read as animation.
    OrvaneSDK::ClipboardPut(8, AnimationData(128, 0x42));
    const int steps = theHold.NumUndoEntries();
    EXPECT_FALSE(PasteAnimation(0));
    EXPECT_EQ(theHold.NumUndoEntries(), steps);

    ASSERT_TRUE(CopyAnimation(0));
    EXPECT_TRUE(OrvaneSDK::ClipboardHas(kAnimationClipboardFormat));
    EXPECT_FALSE(OrvaneSDK::ClipboardHas(8));
    EXPECT_TRUE(PasteAnimation(0));
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);

    // Damaged bytes under our own format are refused too.
    ASSERT_TRUE(PutAnimationDataOnClipboard(AnimationData{9, 9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_FALSE(PasteAnimation(0));
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
}

TEST_F(AnimFilesTest, DialogsUseTheKindOfTheFlags)
{
    Rig rig = MakeRig(L"");
    Select({rig.arm});
    QTemporaryDir dir;
    OrvaneSDK::HostUI& ui = OrvaneSDK::GetHostUI();
    ui.Reset();
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.filePath("chosen").toStdWString()));
    EXPECT_TRUE(SaveAnimationFileDlg(0));
    EXPECT_TRUE(QFile::exists(dir.filePath("chosen.pose")));
    ASSERT_FALSE(ui.Log().empty());
    EXPECT_EQ(ui.Log().back().title, L"Save Pose File");
    EXPECT_FALSE(LoadAnimationFileDlg(0x40));  // no answer queued: cancelled
    EXPECT_TRUE(ui.Messages().empty());
    // A chosen file that cannot be loaded or written says why in a message box.
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.filePath("missing.pose").toStdWString()));
    EXPECT_FALSE(LoadAnimationFileDlg(0x40));
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(ui.Messages().back().text.find(L"missing.pose"), std::wstring::npos);
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.filePath("no-folder/chosen.pose").toStdWString()));
    EXPECT_FALSE(SaveAnimationFileDlg(0));
    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_NE(ui.Messages().back().text.find(L"Cannot write"), std::wstring::npos);
    ui.Reset();
}

TEST_F(AnimFilesTest, OpeningPoseKitsOfRigsWithoutKitsEmptiesTheHolder)
{
    Rig rig = MakeRig(L"");
    INode* other = rigtest::MakePointNode(L"kit");
    PoseKitHolder* holder = GetPoseKitHolder();
    ASSERT_TRUE(holder);
    holder->AddPoseKit(other, false);
    Select({rig.arm});
    OpenPoseKit();
    EXPECT_EQ(holder->NumPoseKits(), 0);
    OpenUIPanel();
}

}  // namespace
