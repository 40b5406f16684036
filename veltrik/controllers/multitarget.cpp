/*
 * Keeps a constraint's target nodes and their weights as two parallel tabs of a parameter block,
 * with the rollup, pick mode and script functions that edit them. These edits go through
 * AppendTarget and DeleteTarget, which switch notifyFlag off while both tabs change and refresh
 * once at the end; direct writes arrive through the accessor and NotifyRefChanged instead. A null
 * node in the list stands for World. Constraint and rollup point at each other, and whichever goes
 * first must release the other. Rollup updates asked for during undo or redo are put off until the
 * event loop runs again.
 */
#include "controllers/multitarget.h"

#include "holdervalidator.h"
#include "nodehelpers.h"
#include "qtutils.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramtables.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Veltrik::CurrentUITime;

void RedrawNormal(TimeValue t)
{
    if (Interface* core = GetCOREInterface())
        core->RedrawViews(t, REDRAW_NORMAL);
}

// Only the text is rounded: a weight of 33.333 reads 33.3 in the table while the block keeps its
// full value.
QString WeightText(float w) { return QString::number(static_cast<double>(w), 'f', 1); }

MultiTargetConstraint* OwnerOf(ReferenceMaker* owner) { return dynamic_cast<MultiTargetConstraint*>(owner); }

}  // namespace

// ================================================================ the family base
MultiTargetConstraint::~MultiTargetConstraint()
{
    if (ip)
        ip->UnRegisterTimeChangeCallback(this);
    ip = nullptr;
    // The rollup can outlive the constraint and holds a plain pointer to it, so it is told to let
    // go here.
    if (rollup)
        rollup->DetachOwner();
    rollup = nullptr;
}

const MCHAR* MultiTargetConstraint::UndoLabel() const
{
    const MCHAR* s = GetString(Traits().undoLabelId);
    return s ? s : L"";
}

int MultiTargetConstraint::GetNumTargets() { return pblock ? pblock->Count(kTargetList) : 0; }

// Null has two meanings: an index outside the list, or a World entry. Compare the index with
// GetNumTargets to tell them apart.
INode* MultiTargetConstraint::GetNode(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(kTargetList))
        return nullptr;
    return pblock->GetINode(kTargetList, 0, i);
}

// Weights are animatable; this reads them at the current UI time, as SetWeight writes them, while
// BlendWeight takes its time from the caller.
float MultiTargetConstraint::GetWeight(int i)
{
    if (!pblock || i < 0 || i >= pblock->Count(kWeight))
        return 0.0f;
    return pblock->GetFloat(kWeight, CurrentUITime(), i);
}

BOOL MultiTargetConstraint::SetWeight(int i, float w)
{
    // A weight that is not a number would make every blend of the constraint not a number.
    if (!pblock || i < 0 || i >= pblock->Count(kWeight) || !std::isfinite(w))
        return FALSE;
    return pblock->SetValue(kWeight, CurrentUITime(), w, i) ? TRUE : FALSE;
}

float MultiTargetConstraint::BlendWeight(int i, TimeValue t, Interval& valid, float fallback)
{
    // A read past the weights' end fails and leaves the fallback.
    float w = fallback;
    if (pblock && i >= 0) {
        // The index is checked against the kept reads and not against the block's count, since it
        // is the kept entry that is read.
        const auto& weights = Reads().weights;
        if (static_cast<size_t>(i) < weights.size())
            weights[static_cast<size_t>(i)].Get(pblock, t, w, valid);
    }
    return w;
}

void MultiTargetConstraint::TakeReads()
{
    Veltrik::TakeTab(reads.nodes, pblock, kTargetList);
    Veltrik::TakeTab(reads.weights, pblock, kWeight);
    // An empty list has no front entry, so first becomes an empty read then.
    reads.first = reads.nodes.empty() ? Veltrik::KeptParam<INode*>() : reads.nodes.front();
    reads.relative.Take(pblock, kRelative);
    // The option is reset before TakeMoreReads runs, so nothing from an earlier taking stays
    // behind and whatever that call stores is not wiped.
    reads.option = Veltrik::KeptParam<int>();
    TakeMoreReads();
}

// Null is a valid question here: it matches a World entry, which is how BeginAppend keeps World
// from being listed twice.
bool MultiTargetConstraint::IsTarget(INode* node, TimeValue t)
{
    if (!pblock)
        return false;
    const int n = pblock->Count(kTargetList);
    for (int i = 0; i < n; ++i)
        if (pblock->GetINode(kTargetList, t, i) == node)
            return true;
    return false;
}

// A node that already depends on this constraint would close a circle of references if it became a
// target. Null, meaning World, depends on nothing and never makes a loop.
bool MultiTargetConstraint::MakesLoop(INode* node)
{
    return node && node->TestForLoop(FOREVER, this) != REF_SUCCEED;
}

// All refusals come before the first change, so FALSE leaves the block and notifyFlag as they
// were. After TRUE the caller must reach EndTabChange, or notifyFlag stays 0 and later edits of
// the list no longer refresh the rollup.
BOOL MultiTargetConstraint::BeginAppend(INode* node, float weight)
{
    if (!pblock || !std::isfinite(weight))
        return FALSE;
    // A node given to a constraint out of the scene would come back with it, whatever undo did to the node meanwhile.
    if (HolderNodesOutOfScene(this))
        return FALSE;
    if (MakesLoop(node))
        return FALSE;
    if (IsTarget(node, CurrentUITime()))
        return FALSE;
    notifyFlag = 0;
    // The weights are brought to the length of the target list first, so that both appends land on
    // the same index. With 3 targets and 2 weights, the weights grow to 3 and the new pair becomes
    // entry 3.
    const int n = pblock->Count(kTargetList);
    if (pblock->Count(kWeight) != n)
        pblock->SetCount(kWeight, n);
    selectedTarget = n;
    return TRUE;
}

// Expects a successful BeginAppend, which has checked pblock. Between the two calls the list is
// one entry longer than the weights; notifyFlag is 0 then, so the accessor does not refresh the
// rollup from the uneven tabs.
void MultiTargetConstraint::AppendEntries(INode* node, float weight)
{
    pblock->Append(kTargetList, 1, &node);
    pblock->Append(kWeight, 1, &weight);
}

// The flag is set to 1 and not to its earlier value, so a begin and end pair must not be nested
// inside another one: the inner end would switch notifications on too early.
void MultiTargetConstraint::EndTabChange()
{
    notifyFlag = 1;
    RedrawNormal(CurrentUITime());
    RefreshUI();
}

BOOL MultiTargetConstraint::AppendTarget(INode* node, float weight)
{
    if (!BeginAppend(node, weight))
        return FALSE;
    const int before = pblock->Count(kTargetList);
    AppendEntries(node, weight);
    // Success is read from the list itself: it must have grown by exactly one entry.
    const bool appended = pblock->Count(kTargetList) == before + 1;
    EndTabChange();
    return appended ? TRUE : FALSE;
}

BOOL MultiTargetConstraint::DeleteTarget(int i)
{
    if (!pblock || i < 0)
        return FALSE;
    notifyFlag = 0;
    // Each tab is checked on its own because their lengths can differ. With 3 targets and 2
    // weights, deleting entry 2 removes only the target.
    if (i < pblock->Count(kWeight))
        pblock->Delete(kWeight, i, 1);
    if (i < pblock->Count(kTargetList))
        pblock->Delete(kTargetList, i, 1);
    DeleteExtraEntries(i);
    EndTabChange();
    return TRUE;
}

void MultiTargetConstraint::RefreshUI()
{
    if (!rollup)
        return;
    const TimeValue t = CurrentUITime();
    // The traits choose how much is redrawn. UpdateUI alone still follows a longer or shorter
    // list, because it rebuilds the table when the row count differs from the number of targets.
    switch (Traits().refresh) {
    case MultiTargetTraits::Refresh::TableThenButtons:
        rollup->RefreshTargetTable();
        rollup->UpdateButtons(t);
        break;
    case MultiTargetTraits::Refresh::TableThenUpdateUI:
        rollup->RefreshTargetTable();
        rollup->UpdateUI(t);
        break;
    case MultiTargetTraits::Refresh::UpdateUIOnly:
        rollup->UpdateUI(t);
        break;
    }
}

// Arguments are fetched by position, so the indices here must match the order of the Param calls
// in MakeInterfaceBuilder.
FPStatus MultiTargetConstraint::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kGetNumTargets:
        result.Load(TYPE_INT, GetNumTargets());
        return FPS_OK;
    case kGetNode:
        result.Load(TYPE_INODE, GetNode(p->GetInt(0)));
        return FPS_OK;
    case kGetWeight:
        result.Load(TYPE_FLOAT, GetWeight(p->GetInt(0)));
        return FPS_OK;
    case kSetWeight:
        result.Load(TYPE_BOOL, static_cast<int>(SetWeight(p->GetInt(0), p->GetFloat(1))));
        return FPS_OK;
    case kAppendTarget:
        result.Load(TYPE_BOOL, static_cast<int>(AppendTarget(p->GetNode(0), p->GetFloat(1))));
        return FPS_OK;
    case kDeleteTarget:
        result.Load(TYPE_BOOL, static_cast<int>(DeleteTarget(p->GetInt(0))));
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

BaseInterface* MultiTargetConstraint::GetInterface(Interface_ID id)
{
    if (FPInterfaceDesc* desc = GetDesc(); desc && id == desc->ID)
        return static_cast<FPMixinInterface*>(this);
    if (BaseInterface* mixin = FPMixinInterface::GetInterface(id))
        return mixin;
    return Control::GetInterface(id);
}

void* MultiTargetConstraint::GetInterface(ULONG id)
{
    // The cast is made before the pointer becomes void*: with several base classes the
    // ILockedTrackImp part can lie at another address than the object itself.
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

void MultiTargetConstraint::BeginEditParams(IObjParam* newIp, ULONG flags, Animatable* prev)
{
    if (GetLocked(true) || !(flags & BEGIN_EDIT_MOTION))
        return;
    if (!newIp)
        newIp = GetCOREObjParam();
    if (!newIp)
        return;
    // A session still open is ended first, so the time callback of the old interface is removed
    // before ip is replaced.
    if (ip)
        EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
    ip = newIp;
    GetClassDesc2()->BeginEditParams(ip, this, flags, prev);
    // Comes after the class descriptor's call, so that a rollup made there is filled at once;
    // without a rollup it does nothing.
    RefreshUI();
    ip->RegisterTimeChangeCallback(this);
}

void MultiTargetConstraint::EndEditParams(IObjParam* endIp, ULONG flags, Animatable* next)
{
    if (!ip)
        return;
    // ip is cleared before the callback is removed, so the interface is kept in a local for that
    // last call.
    IObjParam* was = ip;
    GetClassDesc2()->EndEditParams(endIp ? endIp : was, this, flags | END_EDIT_REMOVEUI, next);
    ip = nullptr;
    if (rollup) {
        // The host did not destroy the rollup: it shows nothing of this constraint any more.
        rollup->DetachOwner();
        rollup = nullptr;
    }
    was->UnRegisterTimeChangeCallback(this);
}

IParamBlock2* MultiTargetConstraint::GetParamBlockByID(BlockID id)
{
    return pblock && pblock->ID() == id ? pblock : nullptr;
}

RefResult MultiTargetConstraint::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                                                  RefMessage message, BOOL)
{
    // Only weight changes are handled here, as the weight parameter has no accessor; the target
    // list has one and refreshes from there. While notifyFlag is 0 nothing is done, since
    // EndTabChange refreshes afterwards.
    if (notifyFlag && message == REFMSG_CHANGE && hTarget && hTarget == pblock &&
        pblock->LastNotifyParamID() == kWeight)
        RefreshUI();
    return REF_SUCCEED;
}

void MultiTargetConstraint::TimeChanged(TimeValue t)
{
    // An animated weight can differ from frame to frame, so the shown values are read again at the
    // new time.
    if (rollup)
        rollup->UpdateUI(t);
}

// ================================================================ the accessor
void MultiTargetAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue t)
{
    MultiTargetConstraint* c = OwnerOf(owner);
    // With notifyFlag at 0 an append or delete is under way, and EndTabChange does the redraw and
    // refresh once both tabs agree.
    if (!c || !c->pblock || !c->notifyFlag)
        return;
    if (id == MultiTargetConstraint::kTargetList)
        c->RefreshUI();
    RedrawNormal(t);
}

void MultiTargetAccessor::TabChanged(tab_changes changeCode, Tab<PB2Value>*, ReferenceMaker* owner, ParamID id,
                                     int tabIndex, int)
{
    MultiTargetConstraint* c = OwnerOf(owner);
    if (!c || !c->pblock || id != MultiTargetConstraint::kTargetList)
        return;
    // Every recorded change of the entries comes here (appendTarget and deleteTarget with their notifications off, a
    // script writing the list, a target node deleted), and only those: what undo and redo put back, and what a
    // target that left the scene takes after them, runs while the hold records nothing.
    if (theHold.Holding())
        c->TargetListRecorded();
    if (!c->notifyFlag)
        return;
    // When a target node is deleted, its weight must go with it: targets A, B, C with weights 50,
    // 30, 20 become A, C with 50, 20 when B goes. DeleteTarget changes the list and so leads back
    // here, but with notifyFlag at 0, which stops the recursion above. During undo or redo only
    // the rollup is refreshed, as a further deletion would disturb the tabs being put back.
    if (changeCode == tab_ref_deleted && !theHold.RestoreOrRedoing())
        c->DeleteTarget(tabIndex);
    else
        c->RefreshUI();
}

// ================================================================ the pick mode
void MultiTargetPickNode::SetOwner(MultiTargetConstraint* o)
{
    // The token is taken together with the pointer, because the pick mode may still be set when
    // the constraint is destroyed.
    owner = o;
    ownerToken = o ? o->LifeToken() : nullptr;
}

MultiTargetConstraint* MultiTargetPickNode::Owner() const
{
    // The raw pointer is handed out only while the token says the constraint is alive. Callers
    // must therefore go through Owner and test for null instead of using the member.
    return ownerToken && *ownerToken ? owner : nullptr;
}

BOOL MultiTargetPickNode::HitTest(IObjParam* ip, HWND hWnd, ViewExp*, IPoint2 m, int)
{
    Interface* core = ip ? static_cast<Interface*>(ip) : GetCOREInterface();
    return core && core->PickNode(hWnd, m, this) ? TRUE : FALSE;
}

BOOL MultiTargetPickNode::Filter(INode* node)
{
    MultiTargetConstraint* c = Owner();
    if (!c || !c->pblock)
        return FALSE;
    // The same two tests as in BeginAppend, so a node it would refuse for them is not offered for
    // picking. Time 0 will do, since the list is not animatable.
    if (c->IsTarget(node, 0) || c->MakesLoop(node))
        return FALSE;
    return TRUE;
}

BOOL MultiTargetPickNode::Pick(IObjParam*, ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive()) {
        // The host's debug assertion: a report, not a stop.
        qWarning("Doing Pick() on invalid viewport!");
        return FALSE;
    }
    INode* node = vpt->GetClosestHit();
    MultiTargetConstraint* c = Owner();
    if (node && c) {
        // The hold makes the appended target and its weight one undo step under the constraint's
        // own label.
        theHold.Begin();
        c->AppendTarget(node, MultiTargetConstraint::kDefaultWeight);
        theHold.Accept(c->UndoLabel());
    }
    return FALSE;
}

void MultiTargetPickNode::EnterMode(IObjParam*)
{
    MultiTargetConstraint* c = Owner();
    if (c && c->rollup)
        c->rollup->SetPickButtonChecked(true);
    // A prompt is pushed even without an owner, as an empty text, because ExitMode pops one in
    // either case and the two must stay paired.
    if (Interface* core = GetCOREInterface())
        core->PushPrompt(c ? c->Traits().pickPrompt : L"");
}

void MultiTargetPickNode::ExitMode(IObjParam*)
{
    // The constraint may have gone while the mode was active; then only the prompt is left to take
    // back.
    MultiTargetConstraint* c = Owner();
    if (c && c->rollup)
        c->rollup->SetPickButtonChecked(false);
    if (Interface* core = GetCOREInterface())
        core->PopPrompt();
}

// ================================================================ the rollup
MultiTargetRollup::MultiTargetRollup(MultiTargetConstraint* o, QWidget* parent)
    : QOrvaneParamBlockWidget(parent), owner(o)
{
}

MultiTargetRollup::~MultiTargetRollup()
{
    // A drag still running when the rollup goes keeps what it did.
    if (weightDragHold && theHold.HoldLevel() > 0)
        theHold.Accept(owner ? owner->UndoLabel() : OrvaneSDK::kParameterChangeLabel);
    // Another rollup may have taken this one's place in the constraint; its pointer must not be
    // cleared.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
}

void MultiTargetRollup::InitForm()
{
    // Widgets are found by object name, and a form may lack some of them. A missing one leaves
    // null, so each use has to test its pointer.
    btnPickTarget = findChild<QAbstractButton*>(QStringLiteral("btnPickTarget"));
    btnPickWorld = findChild<QAbstractButton*>(QStringLiteral("btnPickWorld"));
    btnDeleteTarget = findChild<QAbstractButton*>(QStringLiteral("btnDeleteTarget"));
    targetTable = findChild<QTableWidget*>(QStringLiteral("targetTable"));
    lblWeight = findChild<QLabel*>(QStringLiteral("lblWeight"));
    weight = findChild<OrvaneSDK::QorvaneDoubleSpinBox*>(QStringLiteral("weight"));
    localWorld = findChild<QComboBox*>(QStringLiteral("local_world"));

    if (localWorld)
        FillComboBox(localWorld,
                     {QCoreApplication::translate("MultiTargetRollup", "World"),
                      QCoreApplication::translate("MultiTargetRollup", "Local")},
                     0);
    if (targetTable) {
        targetTable->setColumnCount(2);
        targetTable->setHorizontalHeaderLabels({QCoreApplication::translate("MultiTargetRollup", "Target"),
                                                QCoreApplication::translate("MultiTargetRollup", "Weight")});
        targetTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        targetTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        targetTable->verticalHeader()->setVisible(false);
        targetTable->verticalHeader()->setDefaultSectionSize(23);
        targetTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        targetTable->setSelectionMode(QAbstractItemView::SingleSelection);
        targetTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        connect(targetTable, &QTableWidget::itemSelectionChanged, this, &MultiTargetRollup::OnTableSelectionChanged);
    }
    if (btnPickTarget)
        connect(btnPickTarget, &QAbstractButton::clicked, this, &MultiTargetRollup::OnPickTargetClicked);
    if (btnPickWorld)
        connect(btnPickWorld, &QAbstractButton::clicked, this, &MultiTargetRollup::OnPickWorldClicked);
    if (btnDeleteTarget)
        connect(btnDeleteTarget, &QAbstractButton::clicked, this, &MultiTargetRollup::OnDeleteTargetClicked);
    if (weight) {
        // The range is that of the weight parameter. It is set before the signals are connected,
        // so a value clamped by setRange is not written to the block.
        weight->setRange(0.0, 100.0);
        weight->setSingleStep(1.0);
        connect(weight, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &MultiTargetRollup::OnWeightValueChanged);
        connect(weight, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
                &MultiTargetRollup::OnWeightInteractiveChanged);
    }
    SetupRolloutWidgets(this);
}

// Covers the owner, its block and the table only; the buttons, label and spinner need their own
// tests.
bool MultiTargetRollup::Ready() const { return owner && owner->pblock && targetTable; }

void MultiTargetRollup::ShowWeight(int row, TimeValue t)
{
    if (!weight || !Ready())
        return;
    IParamBlock2* pb = owner->pblock;
    // Without a weight for the row the old number stays in the spinner and only the key brackets
    // are cleared; UpdateButtons disables the spinner for such a row.
    if (row < 0 || row >= pb->Count(MultiTargetConstraint::kWeight)) {
        weight->setAnimationKeyBrackets(false);
        return;
    }
    {
        // Without the blocker, showing a weight would come back through OnWeightValueChanged and
        // be written to the block as if the user had typed it.
        const QSignalBlocker block(weight);
        weight->setValue(static_cast<double>(pb->GetFloat(MultiTargetConstraint::kWeight, t, row)));
    }
    weight->setAnimationKeyBrackets(pb->KeyFrameAtTime(MultiTargetConstraint::kWeight, t, row) != FALSE);
}

void MultiTargetRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2* paramBlock)
{
    // Null when the object is not a constraint of this family; the handlers then find no owner and
    // do nothing.
    owner = OwnerOf(o);
    if (paramBlock) {
        // The block's binding by name would bind the spinner to entry 0 of the weights: it is left out (its name
        // hidden while the binding is made), the rollup's handlers edit the current row's entry.
        const QString spinnerName = weight ? weight->objectName() : QString();
        if (weight)
            weight->setObjectName(QString());
        QOrvaneParamBlockWidget::SetParamBlock(o, paramBlock);
        if (weight)
            weight->setObjectName(spinnerName);
    }
    if (owner) {
        RefreshTargetTable();
        UpdateButtons(CurrentUITime());
    }
}

void MultiTargetRollup::SetupSpinnerSteps()
{
    if (weight)
        weight->setSingleStep(1.0);
}

void MultiTargetRollup::UpdateUI(TimeValue t)
{
    if (!Ready())
        return;
    // The tabs may be only partly restored at this point, so the update waits for the event loop.
    // Passing this as the timer's context drops the call if the rollup is destroyed first.
    if (theHold.RestoreOrRedoing()) {
        QTimer::singleShot(0, this, [this, t] { UpdateUI(t); });
        return;
    }
    IParamBlock2* pb = owner->pblock;
    const int n = pb->Count(MultiTargetConstraint::kTargetList);
    // The rebuild ends in OnTableSelectionChanged, which also shows the weight and updates the
    // buttons, so nothing is left to do after it.
    if (targetTable->rowCount() != n) {
        RefreshTargetTable();
        return;
    }
    updating = 1;
    const int nw = pb->Count(MultiTargetConstraint::kWeight);
    for (int i = 0; i < targetTable->rowCount(); ++i) {
        // A target that has no weight entry yet is shown with 0.0.
        const float w = i < nw ? pb->GetFloat(MultiTargetConstraint::kWeight, t, i) : 0.0f;
        if (QTableWidgetItem* item = targetTable->item(i, 1))
            item->setText(WeightText(w));
    }
    ShowWeight(targetTable->currentRow(), t);
    updating = 0;
    UpdateButtons(t);
}

void MultiTargetRollup::UpdateParameterUI(TimeValue t, ParamID paramId, int)
{
    switch (paramId) {
    case MultiTargetConstraint::kWeight:
        UpdateUI(t);
        break;
    case MultiTargetConstraint::kTargetList:
        RefreshTargetTable();
        UpdateButtons(t);
        break;
    case MultiTargetConstraint::kRelative:
        UpdateButtons(t);
        break;
    case MultiTargetConstraint::kParam3:
        // Only a form with the World/Local list has this parameter on show.
        if (localWorld)
            UpdateButtons(t);
        break;
    default:
        break;
    }
}

void MultiTargetRollup::RefreshTargetTable()
{
    if (!Ready())
        return;
    if (theHold.RestoreOrRedoing()) {
        QTimer::singleShot(0, this, [this] { RefreshTargetTable(); });
        return;
    }
    IParamBlock2* pb = owner->pblock;
    // Changing the row count and the selection can fire itemSelectionChanged several times. The
    // flag keeps ShowWeight from running for those passing rows; the explicit call at the end does
    // it once for the final row.
    updating = 1;
    const TimeValue t = CurrentUITime();
    const int n = pb->Count(MultiTargetConstraint::kTargetList);
    const int nw = pb->Count(MultiTargetConstraint::kWeight);
    // Read before setRowCount, because removing rows can move the current row.
    const int remembered = targetTable->currentRow();
    targetTable->setRowCount(n);
    const MCHAR* worldText = GetString(140);
    const QString world = QString::fromWCharArray(worldText ? worldText : L"World");
    for (int i = 0; i < n; ++i) {
        INode* node = pb->GetINode(MultiTargetConstraint::kTargetList, t, i);
        const QString name = node ? QString::fromWCharArray(node->GetName()) : world;
        const float w = i < nw ? pb->GetFloat(MultiTargetConstraint::kWeight, t, i) : 0.0f;
        for (int col = 0; col < 2; ++col) {
            // Existing cells are reused and get a new text; only rows that were added need new
            // items, which the table then owns.
            QTableWidgetItem* item = targetTable->item(i, col);
            if (!item) {
                item = new QTableWidgetItem;
                targetTable->setItem(i, col, item);
            }
            item->setText(col == 0 ? name : WeightText(w));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        }
    }
    if (n > 0) {
        // Keeps the selection as near as the new length allows: row 2 of a list cut from 3 to 2
        // entries becomes row 1, and no row (-1) becomes row 0. The clamp needs n > 0, as its
        // upper bound would otherwise lie below the lower one.
        const int r = std::clamp(remembered, 0, n - 1);
        targetTable->setCurrentCell(r, 0);
        targetTable->selectRow(r);
        currentRow = r;
        owner->selectedTarget = r;
    } else {
        targetTable->setCurrentCell(-1, -1);
        currentRow = -1;
        owner->selectedTarget = -1;
    }
    updating = 0;
    OnTableSelectionChanged();
}

void MultiTargetRollup::UpdateButtons(TimeValue)
{
    if (!Ready())
        return;
    IParamBlock2* pb = owner->pblock;
    const int n = pb->Count(MultiTargetConstraint::kTargetList);
    const int nw = pb->Count(MultiTargetConstraint::kWeight);
    // World can be listed once, so one null entry is enough to disable its button. This mirrors
    // the refusal in BeginAppend.
    bool worldAllowed = true;
    for (int i = 0; i < n && worldAllowed; ++i)
        if (!pb->GetINode(MultiTargetConstraint::kTargetList, 0, i))
            worldAllowed = false;
    const int r = targetTable->currentRow();
    if (btnPickWorld)
        btnPickWorld->setEnabled(worldAllowed);
    if (btnDeleteTarget)
        btnDeleteTarget->setEnabled(r >= 0 && r < n);
    // Deleting depends on the number of targets, editing a weight on the number of weights; the
    // two can differ for a moment while the tabs change.
    const bool weightRow = r >= 0 && r < nw;
    if (weight)
        weight->setEnabled(weightRow);
    if (lblWeight)
        lblWeight->setEnabled(weightRow);
}

void MultiTargetRollup::SetPickButtonChecked(bool checked)
{
    if (!btnPickTarget)
        return;
    // The button only follows the pick mode here, so its signals are held back. The earlier
    // blocking state is put back, not simply switched off, in case a caller had blocked them
    // already.
    const bool blocked = btnPickTarget->blockSignals(true);
    btnPickTarget->setChecked(checked);
    btnPickTarget->blockSignals(blocked);
}

void MultiTargetRollup::OnPickTargetClicked(bool checked)
{
    if (!owner) {
        // The click has already checked the button, and without an owner no pick mode will start
        // whose end could release it.
        SetPickButtonChecked(false);
        return;
    }
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    MultiTargetPickNode& pick = owner->PickMode();
    if (checked) {
        // The same pick mode working for another constraint ends first, so that its button is released.
        if (core->GetCurPickMode() == &pick)
            core->ClearPickMode();
        // The owner must be set before the mode starts, because EnterMode asks it for the rollup
        // and the prompt text.
        pick.SetOwner(owner);
        core->SetPickMode(&pick);
    } else {
        core->ClearPickMode();
    }
}

void MultiTargetRollup::OnPickWorldClicked()
{
    if (!owner)
        return;
    // Null asks for World. If World is listed already, AppendTarget refuses it and the list stays
    // as it is.
    theHold.Begin();
    owner->AppendTarget(nullptr, MultiTargetConstraint::kDefaultWeight);
    theHold.Accept(owner->UndoLabel());
}

void MultiTargetRollup::OnDeleteTargetClicked()
{
    if (!owner || !targetTable)
        return;
    // The row is checked before the hold begins, so a click without a selection opens no undo
    // step.
    const int r = targetTable->currentRow();
    if (r < 0)
        return;
    theHold.Begin();
    owner->DeleteTarget(r);
    theHold.Accept(owner->UndoLabel());
}

void MultiTargetRollup::OnTableSelectionChanged()
{
    // Stays -1 without a table or a current row; rollup and constraint both remember the same
    // index.
    const int r = targetTable ? targetTable->currentRow() : -1;
    currentRow = r;
    if (owner)
        owner->selectedTarget = r;
    if (!updating)
        ShowWeight(r, CurrentUITime());
    UpdateButtons(CurrentUITime());
}

void MultiTargetRollup::OnWeightValueChanged(double val)
{
    if (updating || !Ready() || !weight)
        return;
    IParamBlock2* pb = owner->pblock;
    const int r = targetTable->currentRow();
    if (r < 0 || r >= pb->Count(MultiTargetConstraint::kWeight))
        return;
    const TimeValue t = CurrentUITime();
    // A typed value opens and accepts its own hold. During a drag OnWeightInteractiveChanged has
    // one open already, so a drag from 10 to 40 through many values becomes a single undo step.
    const bool opened = theHold.HoldLevel() == 0;
    if (opened)
        theHold.Begin();
    pb->SetValue(MultiTargetConstraint::kWeight, t, static_cast<float>(val), r);
    if (opened)
        theHold.Accept(owner->UndoLabel());
    weight->setAnimationKeyBrackets(pb->KeyFrameAtTime(MultiTargetConstraint::kWeight, t, r) != FALSE);
    if (QTableWidgetItem* item = targetTable->item(r, 1))
        item->setText(WeightText(static_cast<float>(val)));
}

void MultiTargetRollup::OnWeightInteractiveChanged(bool interactive, bool userCancelled)
{
    if (!owner || !owner->pblock)
        return;
    if (interactive) {
        // A hold is opened only when none is running, and the flag records that it is this
        // rollup's duty to close it. If another hold is open, the drag's changes simply become
        // part of that one.
        if (!weightDragHold && theHold.HoldLevel() == 0) {
            theHold.Begin();
            weightDragHold = true;
        }
        return;
    }
    if (!weightDragHold)
        return;
    // Cleared before the hold is closed, so that the destructor cannot try to accept the same hold
    // again. A level of 0 means it has been closed elsewhere already.
    weightDragHold = false;
    if (theHold.HoldLevel() == 0)
        return;
    // Cancelling restores the weight from before the drag; otherwise all its changes are kept as
    // one step.
    if (userCancelled)
        theHold.Cancel();
    else
        theHold.Accept(owner->UndoLabel());
}

// ================================================================ descriptors
namespace Veltrik::MultiTarget {

namespace {
// target_list takes no node while the constraint's node is out of the scene: the constraint would come back listing a
// node that an undo took out of the scene meanwhile. A shorter list is taken at any time (an entry that goes names
// nothing after), and so is an entry emptied; a longer one is not, as appendTarget appends no World target then.
class TargetListValidator : public Veltrik::HolderValidator {
public:
    TargetListValidator() : HolderValidator(L"the constraint's node", nullptr, Clearing::Taken) {}
    // Repeated here because the longer overload alone would hide this one by name for anyone
    // calling through this class.
    BOOL Validate(PB2Value& v) override { return HolderValidator::Validate(v); }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) override
    {
        auto* c = dynamic_cast<MultiTargetConstraint*>(owner);
        // Concerns only a null entry that would lengthen the list while the constraint is out of
        // the scene. With 2 entries, index 1 may still be emptied, but a null at index 2 is
        // refused; everything else is left to the base validator.
        if (!v.r && c && c->pblock && tabIndex >= c->pblock->Count(id) && Veltrik::OwnerOutOfScene(owner))
            return FALSE;
        return HolderValidator::Validate(v, owner, id, tabIndex);
    }
};

// One object serves all constraints, since the owner is passed in with each call. It is static
// because the block description is given its address.
TargetListValidator& TheTargetListValidator()
{
    static TargetListValidator v;
    return v;
}
}  // namespace

PBBuilder MakeBlockBuilder(ClassDesc2* cd, UINT weightName, UINT listName, const MCHAR* relativeName,
                           UINT relativeLocalName, PBAccessor* accessor)
{
    PBBuilder b(0, L"params", 0, cd, P_AUTO_CONSTRUCT | P_AUTO_UI_QT);
    // A constraint refuses a node (and World) it lists already: an undo or redo does not list it twice either.
    OrvaneSDK::ListNodesOnce(cd, 0, MultiTargetConstraint::kTargetList);
    // Each setting applies to the Param named before it, so the order of the chain matters: the
    // range belongs to the weights, the accessor and validator to the target list. Both tabs start
    // empty.
    b.RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(0)
        .Param(MultiTargetConstraint::kWeight, L"weight", TYPE_FLOAT_TAB, P_ANIMATABLE | P_VARIABLE_SIZE | P_TV_SHOW_ALL,
               weightName)
        .TabSizeVariable(0)
        .Default(MultiTargetConstraint::kDefaultWeight)
        .Range(0.0f, 100.0f)
        .Param(MultiTargetConstraint::kTargetList, L"target_list", TYPE_INODE_TAB, P_VARIABLE_SIZE, listName)
        .TabSizeVariable(0)
        .Accessor(accessor)
        .Validator(&TheTargetListValidator())
        .Param(MultiTargetConstraint::kRelative, relativeName, TYPE_BOOL, P_RESET_DEFAULT, relativeLocalName)
        .Default(FALSE);
    // The builder is returned so that the caller can add further parameters; kParam3, which
    // UpdateParameterUI handles, is not declared here.
    return b;
}

FPInterfaceBuilder MakeInterfaceBuilder(const Interface_ID& id, ClassDesc2* cd)
{
    FPInterfaceBuilder b(id, L"constraints", 0, cd, 0);
    // Each Param belongs to the Function before it, and its place gives the index that
    // _dispatch_fn reads: for setWeight the target number is 0 and the weight 1.
    b.Function(MultiTargetConstraint::kGetNumTargets, L"getNumTargets", TYPE_INDEX)
        .Function(MultiTargetConstraint::kGetNode, L"getNode", TYPE_INODE)
        .Param(L"nodeNumber", TYPE_INDEX)
        .Function(MultiTargetConstraint::kGetWeight, L"getWeight", TYPE_FLOAT)
        .Param(L"targetNumber", TYPE_INDEX)
        .Function(MultiTargetConstraint::kSetWeight, L"setWeight", TYPE_BOOL)
        .Param(L"targetNumber", TYPE_INDEX)
        .Param(L"weight", TYPE_FLOAT)
        .Function(MultiTargetConstraint::kAppendTarget, L"appendTarget", TYPE_BOOL)
        .Param(L"target", TYPE_INODE)
        .Param(L"weight", TYPE_FLOAT)
        .Function(MultiTargetConstraint::kDeleteTarget, L"deleteTarget", TYPE_BOOL)
        .Param(L"targetNumber", TYPE_INDEX);
    return b;
}

void SetRollupTitle(MSTR& title, const char* context, const char* text)
{
    // Qt gives back the source text when no translation is found, so the title is then the text as
    // passed in.
    title = QCoreApplication::translate(context, text).toStdWString();
}

}  // namespace Veltrik::MultiTarget
