// The action script editor: variables listed and checked, texts written through, scripts saved and loaded as UTF-8
// under long paths, failures reported.
#include "uipanel_fixture.h"

#include "uipanel/uiactionscriptdlg.h"

#include <orvane/hostui.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

namespace {

using uitest::Fixture;
using OrvaneSDK::UIAnswer;

// Each test drives the dialog's own widgets and functions, then checks the result in the action's
// parameter block, its variable list or the host's message log. Panel, action and dialog are built
// in that order because each one is made from the one before.
class ScriptEditor : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        panel = MakePanel();
        // The downcast to UIAction is unchecked; it holds because kUICAction is the kind of
        // control asked for here.
        action = static_cast<UIAction*>(AsUIControl(panel->AddControl(kUICAction, Point2(0, 0), false)));
        dlg = new QUIPanelSetScriptDlg(action);
        // The dialog is constructed directly here, so the action's pointer to it has to be set by
        // hand.
        action->scriptDlg = dlg;
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the dialog was built on the action, so it goes before the base
        // fixture cleans up.
        delete dlg;
        Fixture::TearDown();
    }
    QString LastMessage()
    {
        // Only the newest entry is read, and an empty log gives an empty string so that back() is
        // not called on it. The log is not cleared here: an older message stays the newest until
        // another one is logged.
        const auto& log = OrvaneSDK::GetHostUI().Log();
        return log.empty() ? QString() : QString::fromStdWString(log.back().text);
    }

    UIPanel* panel = nullptr;
    UIAction* action = nullptr;
    QUIPanelSetScriptDlg* dlg = nullptr;
};

TEST_F(ScriptEditor, VariablesAreSortedAndNamesChecked)
{
    // The names go in unsorted, and "A" and "a" differ only in case: both are accepted as separate
    // variables.
    for (const char* n : {"b", "A", "a"}) {
        dlg->editVarName->setText(n);
        dlg->CreateVariable();
    }
    // An assertion rather than an expectation, since item() returns null for a row that does not
    // exist and the next lines dereference it.
    ASSERT_EQ(dlg->listVariables->count(), 3);
    EXPECT_EQ(dlg->listVariables->item(0)->text(), "A");
    EXPECT_EQ(dlg->listVariables->item(1)->text(), "a");
    EXPECT_EQ(dlg->listVariables->currentItem()->text(), "a");  // the new one is current
    EXPECT_FALSE(dlg->lblAssignedTo->text().isEmpty());

    struct Case {
        const char* name;
        const char* message;
    };
    // The no-break space (bytes C2 A0) is refused like the plain one; its literal is split because
    // a following "b" would be read as part of the hex escape. The emoji takes two UTF-16 units in
    // a QString. "for" and "True" hold only letters and are refused as words. "b" was created
    // above, so it fails as a duplicate.
    const Case cases[] = {{"", "Enter the variable name"}, {"1abc", "Invalid Variable Name"},
                          {"a b", "Invalid Variable Name"}, {"a\xc2\xa0" "b", "Invalid Variable Name"},
                          {"wave\xf0\x9f\x91\x8b", "Invalid Variable Name"}, {"for", "Invalid Variable Name"},
                          {"True", "Invalid Variable Name"},
                          {"Veltrik", "Invalid Variable Name: the action's own script text uses this name"},
                          {"messagebox", "Invalid Variable Name: the action's own script text uses this name"},
                          {"b", "Duplicate Name"}};
    for (const Case& c : cases) {
        dlg->editVarName->setText(c.name);
        dlg->CreateVariable();
        EXPECT_EQ(LastMessage(), c.message) << c.name;
    }
    // None of the ten refused names was added.
    EXPECT_EQ(action->NumVariables(), 3);

    // Deleting leaves no row current, and without a current row there is nothing to rename, so
    // that button goes disabled.
    dlg->DeleteVariable();
    EXPECT_EQ(action->NumVariables(), 2);
    EXPECT_EQ(dlg->listVariables->currentItem(), nullptr);
    EXPECT_FALSE(dlg->btnRenameVar->isEnabled());
}

// The form keeps its object names; the widgets found by name are the editor's own.
TEST_F(ScriptEditor, FormKeepsItsObjectNames)
{
    EXPECT_EQ(dlg->objectName(), "QUIPanelSetScriptDlg");
    const struct {
        const char *name, *kind;
    } names[] = {{"horizontalLayoutMain", "QHBoxLayout"}, {"horizontalLayout", "QHBoxLayout"},
                 {"verticalLayoutLeft", "QVBoxLayout"}, {"grpCreateVar", "QGroupBox"},
                 {"verticalLayoutCreateVar", "QVBoxLayout"}, {"horizontalLayoutVarName", "QHBoxLayout"},
                 {"lblVarName", "QLabel"}, {"horizontalLayoutVarBtns", "QHBoxLayout"}, {"lblVariables", "QLabel"},
                 {"gridLayoutAssign", "QGridLayout"}, {"verticalLayoutRight", "QVBoxLayout"},
                 {"grpScript", "QGroupBox"}, {"verticalLayoutScript", "QVBoxLayout"}, {"grpDescription", "QGroupBox"},
                 {"verticalLayoutDescription", "QVBoxLayout"}, {"horizontalLayoutAssigned", "QHBoxLayout"},
                 {"lblAssignedTitle", "QLabel"}, {"horizontalLayoutBottomBtns", "QHBoxLayout"}};
    // Layouts are objects but not widgets, so the search is for QObject. inherits() compares class
    // names up the hierarchy, so a subclass of the listed kind passes too.
    for (const auto& n : names) {
        QObject* o = dlg->findChild<QObject*>(n.name);
        ASSERT_NE(o, nullptr) << n.name;
        EXPECT_TRUE(o->inherits(n.kind)) << n.name;
    }
    // Pointer identity is checked, not just presence: a member pointing to one widget while
    // another carries its name would fail.
    const std::pair<const char*, QWidget*> own[] = {
        {"editVarName", dlg->editVarName}, {"btnCreateVar", dlg->btnCreateVar}, {"btnDeleteVar", dlg->btnDeleteVar},
        {"btnRenameVar", dlg->btnRenameVar}, {"listVariables", dlg->listVariables},
        {"btnAssignConstant", dlg->btnAssignConstant}, {"btnAssignTrack", dlg->btnAssignTrack},
        {"btnAssignController", dlg->btnAssignController}, {"btnAssignNode", dlg->btnAssignNode},
        {"editScript", dlg->editScript}, {"editDescription", dlg->editDescription},
        {"lblAssignedTo", dlg->lblAssignedTo}, {"btnSave", dlg->btnSave}, {"btnLoad", dlg->btnLoad},
        {"btnEvaluate", dlg->btnEvaluate}, {"btnClose", dlg->btnClose}};
    for (const auto& [name, widget] : own)
        EXPECT_EQ(dlg->findChild<QWidget*>(name), widget) << name;
    // click() emits the button's signal as a user's click would, so this also proves that the
    // button is connected to creating a variable.
    dlg->findChild<QLineEdit*>("editVarName")->setText("arm");
    dlg->findChild<QPushButton*>("btnCreateVar")->click();
    EXPECT_EQ(dlg->findChild<QListWidget*>("listVariables")->count(), 1);
}

TEST_F(ScriptEditor, TextsWriteThroughAndClosingCommits)
{
    // Changing the text is enough to reach the parameter block; nothing is committed before the
    // next line reads it.
    dlg->editScript->setPlainText("print 1");
    EXPECT_STREQ(action->pblock->GetStr(uic_script, 0), L"print 1");
    // Counted after the edit, so the one extra entry below belongs to CommitTexts alone.
    const int entries = theHold.NumUndoEntries();
    dlg->CommitTexts();
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Change"));
    EXPECT_EQ(dlg->windowTitle(), QString("UI Action Script (%1)").arg(QString::fromWCharArray(
                                      action->pblock->GetStr(uic_label, 0))));
}

TEST_F(ScriptEditor, ScriptFilesAreUtf8UnderLongPaths)
{
    // 300 characters is past the 260 of the classic Windows path limit, while each folder name
    // added is only 37 long and stays valid by itself.
    QString dir = home.path();
    while (dir.size() < 300)
        dir += "/a-rather-long-folder-name-for-scripts";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/Äktion «ü».ms";
    // German, Greek and Japanese letters together fit no single 8-bit code page, so saving in a
    // local encoding would lose some of them.
    const QString text = QString::fromUtf8("-- Größe\nβ = 2 -- 日本\nprint β\n");
    dlg->editScript->setPlainText(text);
    // The path answer must be queued before the call, because SaveScript asks the host for the
    // path while it runs.
    OrvaneSDK::GetHostUI().QueueAnswer(UIAnswer::Path(path.toStdWString()));
    dlg->SaveScript();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing raw bytes also rules out a byte order mark and any conversion of the line ends.
    EXPECT_EQ(f.readAll(), text.toUtf8());
    f.close();

    // Emptied first, so the text found after loading can only have come from the file.
    dlg->editScript->setPlainText("");
    OrvaneSDK::GetHostUI().QueueAnswer(UIAnswer::Path(path.toStdWString()));
    dlg->LoadScript();
    EXPECT_EQ(dlg->editScript->toPlainText(), text);
    EXPECT_EQ(QString::fromWCharArray(action->pblock->GetStr(uic_script, 0)), text);
}

TEST_F(ScriptEditor, FailedSaveAndLoadAreReported)
{
    // The folder "missing" is never made, so the file cannot be created.
    OrvaneSDK::GetHostUI().QueueAnswer(UIAnswer::Path((home.path() + "/missing/x.ms").toStdWString()));
    dlg->SaveScript();
    EXPECT_EQ(LastMessage(), "Error Saving Script");
    OrvaneSDK::GetHostUI().QueueAnswer(UIAnswer::Path((home.path() + "/none.ms").toStdWString()));
    dlg->editScript->setPlainText("keep");
    dlg->LoadScript();
    // The text differs from the save message above, so this entry must be a new one. The failed
    // load also leaves the editor's text alone.
    EXPECT_EQ(LastMessage(), "Error Loading Script");
    EXPECT_EQ(dlg->editScript->toPlainText(), "keep");
}

}  // namespace
