// The link rollout "IKFK Links" and the pick mode that adds link targets.
#include "iksolvers/ikfklink.h"

#include "qtutils.h"
#include "stringtable.h"

#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// The fallback of 160 also covers a zero or negative answer, so the frame divisions in this code
// never divide by zero.
int TicksPerFrame()
{
    const int tpf = GetTicksPerFrame();
    return tpf > 0 ? tpf : 160;
}

// The undo label for start time changes, shared by typed values and drags; the literal stands in
// when the string table has no entry.
const MCHAR* TimeChangeLabel()
{
    const MCHAR* s = GetString(788);
    return s ? s : L"Link Constraint Time Change";
}

}  // namespace

IKFKLinkRollup::IKFKLinkRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    setObjectName(QStringLiteral("IKFKLinkRollout"));
    resize(192, 271);
    // With the horizontal policy Ignored, the width hint has no say and the rollout takes whatever
    // width its container gives it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWindowTitle(tr("IKFK Links"));
    auto* v = new QVBoxLayout(this);
    v->setObjectName(QStringLiteral("verticalLayout"));
    btnPickTarget = new QPushButton(tr("Add Link"), this);
    btnPickTarget->setObjectName(QStringLiteral("btnPickTarget"));
    btnPickTarget->setCheckable(true);
    btnPickTarget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    btnPickWorld = new QPushButton(tr("Link to World"), this);
    btnPickWorld->setObjectName(QStringLiteral("btnPickWorld"));
    btnDeleteTarget = new QPushButton(tr("Delete Link"), this);
    btnDeleteTarget->setObjectName(QStringLiteral("btnDeleteTarget"));
    targetTable = new QTableWidget(0, 2, this);
    targetTable->setObjectName(QStringLiteral("targetTable"));
    targetTable->setMinimumHeight(120);
    targetTable->setHorizontalHeaderLabels({tr("Frame"), tr("Target")});
    targetTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    targetTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    targetTable->verticalHeader()->setVisible(false);
    targetTable->verticalHeader()->setDefaultSectionSize(23);
    targetTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    targetTable->setSelectionMode(QAbstractItemView::SingleSelection);
    targetTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* h = new QHBoxLayout();
    h->setObjectName(QStringLiteral("horizontalLayoutStartTime"));
    lblStartTime = new QLabel(tr("Start Time:"), this);
    lblStartTime->setObjectName(QStringLiteral("lblStartTime"));
    lblStartTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    startTime = new OrvaneSDK::QorvaneSpinBox(this);
    startTime->setObjectName(QStringLiteral("startTime"));
    // The range is wider than the frames a link can hold (LastFrame), so a value typed here can
    // still be refused; OnStartTimeValueChanged then puts the stored frame back.
    startTime->setRange(-99999999, 99999999);
    h->addWidget(lblStartTime);
    h->addWidget(startTime);
    v->addWidget(btnPickTarget);
    v->addWidget(btnPickWorld);
    v->addWidget(btnDeleteTarget);
    v->addWidget(targetTable);
    v->addLayout(h);

    // The slots are connected after the widgets are built, so that filling in ranges and headers
    // above reaches none of them.
    connect(btnPickTarget, &QPushButton::clicked, this, &IKFKLinkRollup::OnPickTargetClicked);
    connect(btnPickWorld, &QPushButton::clicked, this, &IKFKLinkRollup::OnPickWorldClicked);
    connect(btnDeleteTarget, &QPushButton::clicked, this, &IKFKLinkRollup::OnDeleteTargetClicked);
    connect(targetTable, &QTableWidget::itemSelectionChanged, this, &IKFKLinkRollup::OnTableSelectionChanged);
    connect(startTime, qOverload<int>(&QSpinBox::valueChanged), this, &IKFKLinkRollup::OnStartTimeValueChanged);
    connect(startTime, &OrvaneSDK::QorvaneSpinBox::interactiveChanged, this,
            &IKFKLinkRollup::OnStartTimeInteractiveChanged);
    SetupRolloutWidgets(this);
}

// Unhooks both places that may still lead here: the link's rollup pointer, cleared only if it
// names this rollout and not a later one, and the shared pick mode, ended only when it works on
// the same link and is the current mode.
IKFKLinkRollup::~IKFKLinkRollup()
{
    if (link && link->rollup == this)
        link->rollup = nullptr;
    if (ThePickIKFKLinkNode().link == link) {
        Interface* ip = GetCOREInterface();
        if (ip && ip->GetCurPickMode() == &ThePickIKFKLinkNode())
            ip->ClearPickMode();
    }
}

void IKFKLinkRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    // Set ahead of the base class call, so that whatever the call triggers already finds the new
    // link; an owner of another type gives null, which the other methods check for.
    link = dynamic_cast<IKFKLink*>(owner);
    QOrvaneParamBlockWidget::SetParamBlock(owner, paramBlock);
    if (link) {
        Refresh();
        UpdateStartTimeSpinner(Now());
    }
}

void IKFKLinkRollup::UpdateUI(TimeValue t)
{
    Refresh();
    UpdateStartTimeSpinner(t);
}

// Answers -1 when nothing is selected. Whole rows are selected one at a time, so the first
// selected item is enough to tell the row.
int IKFKLinkRollup::GetSelectedRow()
{
    if (!targetTable)
        return -1;
    const QList<QTableWidgetItem*> items = targetTable->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

void IKFKLinkRollup::SetPickButtonChecked(bool b)
{
    if (!btnPickTarget)
        return;
    QSignalBlocker block(btnPickTarget);
    btnPickTarget->setChecked(b);
}

// Rebuilds the table from the parameter block and carries the selection over by row number, not by
// entry.
void IKFKLinkRollup::Refresh()
{
    if (!link || !link->pblock || !targetTable)
        return;
    // Changing rows and selecting emit itemSelectionChanged; the flag keeps
    // OnTableSelectionChanged from storing a half-built selection in lastRow and the link's
    // currentIndex.
    updating = 1;
    const TimeValue t = Now();
    IParamBlock2* pb = link->pblock;
    const int n = pb->Count(IKFKLink::kl_target_list);
    // Read before setRowCount, since removing rows also removes their selection. Without a
    // selection the last shown row is used, or row 0 when that is gone: a lastRow of 4 with 3
    // entries gives 0.
    int sel = GetSelectedRow();
    if (sel < 0 && n >= 1) {
        sel = lastRow;
        if (sel < 0 || sel >= n)
            sel = 0;
    }
    targetTable->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        // The two tabs can differ in length, and an entry without a start time shows frame 0. The
        // division drops part frames: at 160 ticks a frame, 1650 ticks show as frame 10.
        const int frame = i < pb->Count(IKFKLink::kl_start_time)
                              ? pb->GetTimeValue(IKFKLink::kl_start_time, t, i) / TicksPerFrame()
                              : 0;
        // A null node is the entry for the world, not an error.
        INode* node = pb->GetINode(IKFKLink::kl_target_list, t, i);
        targetTable->setItem(i, 0, new QTableWidgetItem(QString::number(frame)));
        targetTable->setItem(i, 1, new QTableWidgetItem(node ? QString::fromStdWString(node->GetName())
                                                             : tr("World")));
    }
    if (sel >= 0 && sel < n) {
        targetTable->selectRow(sel);
        lastRow = sel;
        link->currentIndex = sel;
    } else {
        targetTable->clearSelection();
    }
    updating = 0;
    // The selection's slot was muted above, so the spinner has to be brought in line here.
    UpdateStartTimeSpinner(t);
}

// Shows the selected entry's start frame at t. The row must exist in both tabs, otherwise the
// delete button, label and spinner are disabled and the spinner shows 0.
void IKFKLinkRollup::UpdateStartTimeSpinner(TimeValue t)
{
    if (!startTime || !link || !link->pblock)
        return;
    IParamBlock2* pb = link->pblock;
    const int n = pb->Count(IKFKLink::kl_start_time);
    const int row = GetSelectedRow();
    const bool valid = n >= 1 && row >= 0 && row < n && row < pb->Count(IKFKLink::kl_target_list);
    btnDeleteTarget->setEnabled(valid);
    lblStartTime->setEnabled(valid);
    startTime->setEnabled(valid);
    // Without the block, setValue would run OnStartTimeValueChanged and write the rounded frame
    // back: an entry at 1650 ticks would show 10 and be moved to 1600.
    QSignalBlocker block(startTime);
    if (valid) {
        startTime->setValue(pb->GetTimeValue(IKFKLink::kl_start_time, t, row) / TicksPerFrame());
        startTime->setAnimationKeyBrackets(pb->KeyFrameAtTime(IKFKLink::kl_start_time, t, row) != 0);
    } else {
        startTime->setValue(0);
        startTime->setAnimationKeyBrackets(false);
    }
}

void IKFKLinkRollup::OnPickTargetClicked(bool checked)
{
    if (!link || !link->editInterface)
        return;
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    if (checked) {
        ThePickIKFKLinkNode().link = link;
        ip->SetPickMode(&ThePickIKFKLinkNode());
    } else {
        ip->ClearPickMode();
    }
}

void IKFKLinkRollup::OnPickWorldClicked()
{
    if (!link)
        return;
    // A null node adds the world as target, from the whole frame at or nearest zero from the
    // current time; TRUE asks for the element's place to be kept.
    link->AddTarget(nullptr, Now() / TicksPerFrame(), TRUE);
    link->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    Refresh();
}

void IKFKLinkRollup::OnDeleteTargetClicked()
{
    const int row = GetSelectedRow();
    if (!link || row < 0)
        return;
    // Opened around the deletion so that everything it records becomes one undo step.
    theHold.Begin();
    link->DeleteTarget(row, TRUE);
    const MCHAR* label = GetString(706);
    theHold.Accept(label ? label : L"IKFK Change");
    Refresh();
}

void IKFKLinkRollup::OnTableSelectionChanged()
{
    if (updating || !link)
        return;
    lastRow = GetSelectedRow();
    link->currentIndex = lastRow;
    UpdateStartTimeSpinner(Now());
}

// Runs for typed and stepped values and for each value of a drag: the frame becomes ticks, the
// link moves and re-sorts the entry, and the table follows it to its new row.
void IKFKLinkRollup::OnStartTimeValueChanged(int val)
{
    if (updating || !link || !link->pblock)
        return;
    const int row = GetSelectedRow();
    if (row < 0 || row >= link->pblock->Count(IKFKLink::kl_start_time))
        return;
    // A step is opened only when none is open. During a drag OnStartTimeInteractiveChanged holds
    // one already, so all of the drag's values end up in a single undo step.
    const bool began = !theHold.Holding();
    if (began)
        theHold.Begin();
    // Each value of a drag leaves the entries the selected one passes where they are (the drag's end pushes the one
    // it lands on); a value typed or stepped pushes at once. A frame past what a time holds changes nothing.
    const std::optional<TimeValue> ticks = IKFKLink::StartOfFrame(val);
    // The index after sorting, or -1 when refused. With 160 ticks a frame, 13421773 is one past
    // the last frame, so ticks is empty, the link is not called and the spinner goes back to the
    // stored frame.
    const int now = ticks ? link->MoveStartTime(row, *ticks, !dragging) : -1;
    if (began)
        theHold.Accept(TimeChangeLabel());
    if (now < 0) {
        UpdateStartTimeSpinner(Now());
        return;
    }
    // The selection follows the entry to its place in time order, and the spinner shows it (with its key brackets).
    SelectRow(now);
    UpdateStartTimeSpinner(Now());
    if (QTableWidgetItem* item = targetTable->item(now, 0))
        item->setText(QString::number(val));
}

// A row out of range is ignored, so the -1 of a refused MoveStartTime can be passed in directly.
// As the slot is muted, lastRow and currentIndex are set by hand.
void IKFKLinkRollup::SelectRow(int row)
{
    if (!targetTable || row < 0 || row >= targetTable->rowCount() || row == GetSelectedRow())
        return;
    updating = 1;
    targetTable->selectRow(row);
    updating = 0;
    lastRow = row;
    link->currentIndex = row;
}

// Brackets a spinner drag: the start opens an undo step, the values in between go through
// OnStartTimeValueChanged, and the end settles entries that share a start time, then accepts or
// cancels the step.
void IKFKLinkRollup::OnStartTimeInteractiveChanged(bool interactive, bool userCancelled)
{
    if (!link || !link->pblock)
        return;
    if (interactive) {
        dragging = true;
        // If a step is already open it belongs to someone else; stepOpen stays false and the end
        // of the drag leaves that step alone.
        if (!theHold.Holding()) {
            theHold.Begin();
            stepOpen = true;
        }
        return;
    }
    const bool ended = dragging;
    dragging = false;
    // The drag's end: the entry it left on another's start frame pushes that one a frame earlier.
    if (ended && !userCancelled) {
        const int row = GetSelectedRow();
        // Moving the entry to the time it already has changes only its neighbours: dragged to 1600
        // ticks where another entry starts, it sends that one to 1440 at 160 ticks a frame. This
        // has to come before Accept to be part of the drag's undo step.
        if (row >= 0 && row < link->GetNumTargets())
            SelectRow(link->MoveStartTime(row, link->GetStartTime(row), true));
    }
    if (stepOpen && theHold.Holding()) {
        stepOpen = false;
        if (userCancelled)
            theHold.Cancel();
        else
            theHold.Accept(TimeChangeLabel());
        // Cancel puts the old start times back in the block, and a push may have changed other
        // rows, so the whole table is read again.
        Refresh();
    }
}

// ================================================================ the pick mode
PickIKFKLinkNode& ThePickIKFKLinkNode()
{
    // One shared instance serves every rollout; its link member says which link the picked nodes
    // go to.
    static PickIKFKLinkNode pick;
    return pick;
}

BOOL PickIKFKLinkNode::HitTest(IObjParam* ip, HWND hWnd, ViewExp*, IPoint2 m, int)
{
    if (!link || !link->editInterface || !ip)
        return FALSE;
    // Passes itself as the filter, so nodes that Filter refuses do not count as hits.
    return ip->PickNode(hWnd, m, this) ? TRUE : FALSE;
}

// Adds the node under the cursor at the current frame. It answers FALSE even after adding one,
// which keeps the mode running so that several targets can be picked in a row.
BOOL PickIKFKLinkNode::Pick(IObjParam*, ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive())
        return FALSE;
    INode* node = vpt->GetClosestHit();
    if (node && link && Filter(node)) {
        link->AddTarget(node, Now() / TicksPerFrame(), TRUE);
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
        link->RefreshRollup();
    }
    return FALSE;
}

// The prompt pushed here is popped by ExitMode, so the two calls must stay paired.
void PickIKFKLinkNode::EnterMode(IObjParam*)
{
    if (link && link->rollup)
        link->rollup->SetPickButtonChecked(true);
    if (Interface* ip = GetCOREInterface()) {
        const MCHAR* s = GetString(99);
        ip->PushPrompt(s ? s : L"Select Object");
    }
}

void PickIKFKLinkNode::ExitMode(IObjParam*)
{
    if (link && link->rollup)
        link->rollup->SetPickButtonChecked(false);
    if (Interface* ip = GetCOREInterface())
        ip->PopPrompt();
}

// Refuses a node that already depends on this link, since referring to it would close a reference
// loop; a null node or a missing link is refused as well.
BOOL PickIKFKLinkNode::Filter(INode* node)
{
    return node && link && node->TestForLoop(FOREVER, link) == REF_SUCCEED ? TRUE : FALSE;
}
