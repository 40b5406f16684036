// The host UI service: queued answers in order, safe defaults with an empty queue, the log, and no blocking.
#include <orvane/color.h>
#include <orvane/hostui.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace OrvaneSDK;

namespace {

class HostUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.Reset();
        ui.SetGuiMode(false);
    }
    void TearDown() override { ui.Reset(); }
    HostUI& ui = GetHostUI();
};

FileDialogRequest PoseKitFiles()
{
    FileDialogRequest r;
    r.title = L"Save Pose Kit File";
    r.filters = {{L"Pose Kit Files (*.pkit)", L"*.pkit"}, {L"All Files (*.*)", L"*.*"}};
    r.defaultExt = L"pkit";
    return r;
}

}  // namespace

// With nothing queued every box answers its safe default at once, and is logged.
TEST_F(HostUITest, MessageBoxesFallBackToTheSafeButton)
{
    struct Case { UINT type; int answer; };
    const Case cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK}, {MB_OKCANCEL, IDCANCEL},       {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNOCANCEL, IDCANCEL},         {MB_RETRYCANCEL, IDCANCEL},    {MB_ABORTRETRYIGNORE, IDABORT},
        {0x1030, IDOK},  // system-modal warning with OK
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui.MessageBox(L"text", L"caption", c.type), c.answer) << std::hex << c.type;
    const std::vector<UIRecord> messages = ui.Messages();
    ASSERT_EQ(messages.size(), std::size(cases));
    const UIRecord& r = messages[2];
    EXPECT_EQ(r.title, L"caption");
    EXPECT_EQ(r.text, L"text");
    EXPECT_EQ(r.flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(r.answer, L"no");
    EXPECT_EQ(r.source, UISource::Default);
}

TEST_F(HostUITest, QueuedAnswersAreTakenInOrder)
{
    ui.QueueAnswer(UIAnswer::Button(IDYES));
    ui.QueueAnswer(UIAnswer::Path(L"/tmp/kit"));
    ui.QueueAnswer(UIAnswer::Text(L"Constant"));
    ui.QueueAnswer(UIAnswer::Number(250.0));
    ui.QueueAnswer(UIAnswer::Color(RGB(10, 20, 30)));
    ui.QueueAnswer(UIAnswer::Cancel());
    EXPECT_EQ(ui.PendingAnswers(), 6u);

    EXPECT_EQ(MessageBoxW(nullptr, L"Replace?", L"Pose Kit", MB_YESNO), IDYES);
    FileDialogRequest req = PoseKitFiles();
    EXPECT_EQ(ui.SaveFile(req), std::optional<std::wstring>(L"/tmp/kit.pkit"));  // extension added
    EXPECT_EQ(ui.GetText(L"Constant Value", L"Constant Value:"), std::optional<std::wstring>(L"Constant"));
    EXPECT_EQ(ui.GetNumber(L"Frame", L"Frame:", 0, 0, 100), std::optional<double>(100.0));  // clamped
    EXPECT_EQ(ui.PickColor(L"Colour", 0), std::optional<DWORD>(RGB(10, 20, 30)));
    FileDialogRequest open = PoseKitFiles();
    EXPECT_EQ(ui.OpenFile(open), std::nullopt);  // the queued cancel
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // The queue is empty again: defaults.
    EXPECT_EQ(ui.OpenFile(open), std::nullopt);
    EXPECT_EQ(ui.GetText(L"t", L"l", L"initial"), std::nullopt);
    EXPECT_EQ(ui.PickColor(L"Colour", 0), std::nullopt);

    ASSERT_EQ(ui.Log().size(), 9u);
    EXPECT_EQ(ui.Log()[1].kind, UIKind::SaveFile);
    EXPECT_EQ(ui.Log()[1].title, L"Save Pose Kit File");
    EXPECT_EQ(ui.Log()[1].source, UISource::Queue);
    EXPECT_EQ(ui.Log()[5].source, UISource::Queue);
    EXPECT_EQ(ui.Log()[5].result, 0);
    EXPECT_EQ(ui.Log()[6].source, UISource::Default);
    ui.ClearLog();
    EXPECT_TRUE(ui.Log().empty());
}

// A queued answer that does not fit the dialog is used up, noted, and the dialog takes its default; later answers
// stay in step.
TEST_F(HostUITest, MisfitAnswersAreDroppedWithANote)
{
    ui.QueueAnswer(UIAnswer::Path(L"/tmp/x.anim"));  // meant for a file dialog
    ui.QueueAnswer(UIAnswer::Button(IDRETRY));       // not a button of a yes/no box
    ui.QueueAnswer(UIAnswer::Button(IDOK));
    EXPECT_EQ(ui.MessageBox(L"a", L"b", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(ui.MessageBox(L"a", L"b", MB_YESNO), IDNO);
    EXPECT_EQ(ui.MessageBox(L"a", L"b", MB_OKCANCEL), IDOK);
    ASSERT_EQ(ui.Log().size(), 3u);
    EXPECT_FALSE(ui.Log()[0].note.empty());
    EXPECT_FALSE(ui.Log()[1].note.empty());
    EXPECT_TRUE(ui.Log()[2].note.empty());

    // Plain values convert where it is safe: a numeric text for a number, a number for a text.
    ui.QueueAnswer(UIAnswer::Text(L" 12.5 "));
    ui.QueueAnswer(UIAnswer::Number(3));
    ui.QueueAnswer(UIAnswer::Text(L"twelve"));
    EXPECT_EQ(ui.GetNumber(L"n", L"n", 0, -100, 100), std::optional<double>(12.5));
    EXPECT_EQ(ui.GetText(L"t", L"t"), std::optional<std::wstring>(L"3"));
    EXPECT_EQ(ui.GetNumber(L"n", L"n", 0, -100, 100), std::nullopt);
    EXPECT_FALSE(ui.Log().back().note.empty());
}

TEST_F(HostUITest, FileDialogsPickTheMatchingFilterAndKeepGivenExtensions)
{
    FileDialogRequest req;
    req.title = L"Import Animation / Mocap";
    req.filters = {{L"Tessaroy (*.zorvex)", L"*.zorvex"}, {L"Strydon (*.strydon)", L"*.strydon"},
                   {L"Morvik Clip (*.clp)", L"*.clp"}};
    req.defaultExt = L"zorvex";
    req.filterIndex = 1;
    ui.QueueAnswer(UIAnswer::Path(L"/data/walk.clp"));
    EXPECT_EQ(ui.OpenFile(req), std::optional<std::wstring>(L"/data/walk.clp"));  // open dialogs add nothing
    EXPECT_EQ(req.filterIndex, 3);
    EXPECT_EQ(ui.Log().back().text, L"Tessaroy (*.zorvex)|*.zorvex|Strydon (*.strydon)|*.strydon|"
                                    L"Morvik Clip (*.clp)|*.clp");

    FileDialogRequest save = PoseKitFiles();
    ui.QueueAnswer(UIAnswer::Path(L"/tmp/poses.backup.pkit"));
    ui.QueueAnswer(UIAnswer::Text(L"/tmp/typed"));
    ui.QueueAnswer(UIAnswer::Path(L""));  // an empty path is a cancel
    EXPECT_EQ(ui.SaveFile(save), std::optional<std::wstring>(L"/tmp/poses.backup.pkit"));
    EXPECT_EQ(ui.SaveFile(save), std::optional<std::wstring>(L"/tmp/typed.pkit"));
    EXPECT_EQ(ui.SaveFile(save), std::nullopt);
}

// In GUI mode queued answers still come first, so scripted runs never wait for a person.
TEST_F(HostUITest, GuiModeTakesQueuedAnswersFirst)
{
    ui.SetGuiMode(true);
    ui.QueueAnswer(UIAnswer::Button(IDYES));
    ui.QueueAnswer(UIAnswer::Path(L"/tmp/a.rig"));
    EXPECT_EQ(ui.MessageBox(L"x", L"y", MB_YESNOCANCEL), IDYES);
    FileDialogRequest req;
    req.filters = {{L"Rig Template Files (*.rig)", L"*.rig"}};
    EXPECT_EQ(ui.OpenFile(req), std::optional<std::wstring>(L"/tmp/a.rig"));
    EXPECT_EQ(ui.Log().back().source, UISource::Queue);
    ui.SetGuiMode(false);
}

// With an empty queue GUI mode shows a real Qt box; pressing its "No" button is the answer.
TEST_F(HostUITest, GuiModeShowsAQtMessageBox)
{
    ui.SetGuiMode(true);
    QString seenText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seenText = box->text();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(ui.MessageBox(L"Delete the pose?", L"Pose Kit", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seenText, QStringLiteral("Delete the pose?"));
    EXPECT_EQ(ui.Log().back().source, UISource::Dialog);
    ui.SetGuiMode(false);
}

TEST_F(HostUITest, ButtonNamesAndBeeps)
{
    for (int id = IDOK; id <= IDNO; ++id)
        EXPECT_EQ(HostUI::ButtonFromName(HostUI::ButtonName(id)), id);
    EXPECT_EQ(HostUI::ButtonFromName(L" Yes "), IDYES);
    EXPECT_EQ(HostUI::ButtonFromName(L"maybe"), 0);
    EXPECT_EQ(MessageBeep(0x30), TRUE);
    ASSERT_EQ(ui.Log().size(), 1u);
    EXPECT_EQ(ui.Log()[0].kind, UIKind::Beep);
    EXPECT_EQ(ui.Log()[0].flags, 0x30u);
    EXPECT_TRUE(ui.Messages().empty());
}
