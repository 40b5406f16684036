// The open-from-scene and rename dialogs.
#include "posekit_fixture.h"

#include "poses/posekitdialogs.h"

#include <QLineEdit>
#include <QListWidget>

namespace posetest {
namespace {

using PoseKitDialogs = PoseKitTest;

TEST_F(PoseKitDialogs, OpenFromSceneListsKitsInPreOrderAndReturnsTheChosen)
{
    INode *a = nullptr, *b = nullptr, *c = nullptr;
    MakeKit(&a, L"A");
    MakeKit(&b, L"B");
    INode* plain = rigtest::MakePointNode(L"Plain");
    MakeKit(&c, L"C");
    b->AttachChild(c, TRUE);  // C under B: listed right after B
    INode* d = nullptr;
    MakeKit(&d, L"D");
    plain->AttachChild(d, TRUE);  // kits under other nodes are found too
    QPoseKitOpenFromSceneDlg dlg;
    ASSERT_EQ(dlg.list->count(), 4);
    std::vector<INode*> listed = dlg.kits;
    // Pre-order puts a parent before its children and finishes a branch before the next one. D
    // comes last because it hangs under Plain, which was made after B and is not listed itself.
    EXPECT_EQ(listed, (std::vector<INode*>{a, b, c, d}));
    EXPECT_EQ(dlg.list->item(2)->text(), QStringLiteral("C"));
    // Opening with nothing selected yields no kits.
    dlg.OnOpen();
    EXPECT_TRUE(dlg.GetChosenPoseKits().empty());
    // The items are selected from the bottom up, but only the number chosen is checked, not their
    // order.
    dlg.list->item(3)->setSelected(true);
    dlg.list->item(0)->setSelected(true);
    dlg.OnOpen();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetChosenPoseKits().size(), 2u);
}

TEST_F(PoseKitDialogs, RenameTrimsTheName)
{
    QPoseKitRenameDlg dlg(QStringLiteral("Old"));
    EXPECT_EQ(dlg.nameEdit->text(), QStringLiteral("Old"));
    // The old name starts out selected, so typing replaces it.
    EXPECT_EQ(dlg.nameEdit->selectedText(), QStringLiteral("Old"));
    // A name of spaces alone trims to an empty string and is still accepted, so the caller can
    // receive an empty name.
    for (auto [typed, expected] : {std::pair{"  New Kit ", "New Kit"}, std::pair{"   ", ""}}) {
        dlg.nameEdit->setText(QString::fromUtf8(typed));
        dlg.OnOk();
        EXPECT_EQ(dlg.GetNewName(), QString::fromUtf8(expected));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
}

}  // namespace
}  // namespace posetest
