// The open-from-scene and rename dialogs of the pose kit manager.
#include "poses/posekitdialogs.h"

#include "nodehelpers.h"
#include "poses/posekit.h"

#include <orvane/core.h>
#include <orvane/hostui.h>
#include <orvane/node.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Finds the pose kit nodes of the scene for the user to pick from, or asks for a new name. Each
// dialog stores its answer in a member before accept(), so a caller runs the dialog first and
// reads the answer afterwards; a fresh dialog that is cancelled answers empty. List rows and the
// kits vector are filled in the same order, and that shared index turns a picked row back into a
// node.
std::function<int(QDialog&)> poseKitDialogRunner;

namespace {

// The cast cuts off the fraction: at a scale of 1.5, Px(25) gives 37.
int Px(double v) { return static_cast<int>(v * OrvaneSDK::GetUIScaleFactor(-1)); }

// Adds a node before its children and descends below kit nodes too, so a kit parented to another
// kit is also found. The root node itself is not added, but its children are searched.
void CollectPoseKitNodes(INode* node, std::vector<INode*>& out)
{
    if (!node)
        return;
    if (!node->IsRootNode() && NodePoseKit(node))
        out.push_back(node);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        CollectPoseKitNodes(node->GetChildNode(i), out);
}

}  // namespace

int RunDialog(QDialog& dlg)
{
    if (OrvaneSDK::GetHostUI().GuiMode())
        return dlg.exec();
    if (poseKitDialogRunner)
        return poseKitDialogRunner(dlg);
    // Sets the dialog's own result as well, so result() and the returned code agree.
    dlg.reject();
    return QDialog::Rejected;
}

// ================================================================ open from scene

QPoseKitOpenFromSceneDlg::QPoseKitOpenFromSceneDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Open from Scene"));
    setModal(true);
    resize(Px(280), Px(350));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto* group = new QGroupBox(tr("Pose Kits in the Scene"), this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(6, 6, 6, 6);
    list = new QListWidget(group);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    groupLayout->addWidget(list);
    layout->addWidget(group, 1);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    btnOpen = new QPushButton(tr("Open"), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    for (QPushButton* b : {btnOpen, btnCancel}) {
        b->setFixedSize(Px(110), Px(25));
        row->addWidget(b);
    }
    layout->addLayout(row, 0);
    connect(btnOpen, &QPushButton::clicked, this, [this] { OnOpen(); });
    // The clicked item is ignored: a double click opens the whole selection, as the button does.
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOpen(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    RefreshList();
}

void QPoseKitOpenFromSceneDlg::RefreshList()
{
    kits.clear();
    list->clear();
    if (Interface* ip = GetCOREInterface())
        CollectPoseKitNodes(ip->GetRootNode(), kits);
    for (INode* n : kits)
        list->addItem(QString::fromWCharArray(n->GetName()));
}

void QPoseKitOpenFromSceneDlg::OnOpen()
{
    chosen.clear();
    for (QListWidgetItem* item : list->selectedItems()) {
        const int r = list->row(item);
        // row() gives -1 for an item that is not in the list; without the lower bound the cast
        // would turn it into a huge index.
        if (r >= 0 && r < static_cast<int>(kits.size()))
            chosen.push_back(kits[static_cast<size_t>(r)]);
    }
    // Accepts with nothing selected too, so callers must expect an empty choice.
    accept();
}

// ================================================================ rename

QPoseKitRenameDlg::QPoseKitRenameDlg(const QString& currentName, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Rename Pose Kit"));
    setModal(true);
    setFixedWidth(Px(320));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(new QLabel(tr("New Name:"), this));
    nameEdit = new QLineEdit(currentName, this);
    nameEdit->selectAll();
    layout->addWidget(nameEdit);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    btnOk = new QPushButton(tr("Ok"), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    for (QPushButton* b : {btnOk, btnCancel}) {
        b->setFixedSize(Px(68), Px(23));
        row->addWidget(b);
    }
    layout->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(nameEdit, &QLineEdit::returnPressed, this, [this] { OnOk(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void QPoseKitRenameDlg::OnOk()
{
    // Only the outer blanks go. An empty name is accepted as well, so the caller has to check the
    // text, not just the dialog result.
    newName = nameEdit->text().trimmed();
    accept();
}
