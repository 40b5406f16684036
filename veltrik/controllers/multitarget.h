// The multi-target constraints: ParentConstraint, ScaleConstraint and TransformConstraint follow a weighted list of
// target nodes. This file holds what the three share:
//
// - MultiTargetConstraint, the family base: parameter block 0 ("params": 0 weight, float tab of percentages;
//   1 target_list, node tab; 2 the keep-offset flag; 3 per member), the six target-list operations, the script
//   mixin "constraints" (getNumTargets, getNode, getWeight, setWeight, appendTarget, deleteTarget), the motion
//   panel's rollup and time-change callback, and the host overrides the members share.
// - MultiTargetAccessor, the accessor of target_list: a target node deleted from the scene takes its whole entry
//   (weight included) with it, except while undo or redo put the scene back. A change of the list's entries made
//   while the hold records is told to the constraint (TargetListRecorded), whatever made it. While the constraint's node is out of
//   the scene, target_list takes no node from scripts or rollouts (Veltrik::HolderValidator), and neither does
//   appendTarget or the pick mode.
// - MultiTargetPickNode, the pick mode that appends picked nodes as targets, one undo step per pick.
// - MultiTargetRollup, the rollup with the target table, the weight spinner and the add / delete buttons; each
//   member's rollup builds its own form and hands it to the base.
//
// A null entry of target_list is the World target: the identity matrix, shown as "World". No node is listed twice,
// there is at most one World target, and no target depends on the constraint. Weights are percentages (default
// 50) and only their ratios count in a blend.
#pragma once

#include "paramreads.h"
#include "registry.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/modes.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

#include <memory>

class INode;
class MultiTargetRollup;
class MultiTargetPickNode;
class QAbstractButton;
class QComboBox;
class QLabel;
class QTableWidget;

namespace OrvaneSDK {
class QorvaneDoubleSpinBox;
}

// What differs between the members of the family.
struct MultiTargetTraits {
    // What RefreshUI (and the refresh after an append or delete) does to an open rollup.
    enum class Refresh {
        TableThenButtons,   // RefreshTargetTable, then UpdateButtons
        TableThenUpdateUI,  // RefreshTargetTable, then UpdateUI
        UpdateUIOnly,       // UpdateUI
    };
    UINT classNameId = 0;             // string-table id of the class name
    UINT undoLabelId = 0;             // string-table id of the undo label of every rollup and pick step
    const wchar_t* pickPrompt = L"";  // the prompt while the pick mode runs
    Refresh refresh = Refresh::UpdateUIOnly;
    // The weight spinner's handler also sets the key brackets and rewrites the row's weight cell.
    bool weightEditUpdatesRow = false;
};

// ---------------------------------------------------------------- the family base
class MultiTargetConstraint : public Control,
                              public FPMixinInterface,
                              public ILockedTrackImp,
                              public TimeChangeCallback {
public:
    enum ParamIDs : ParamID { kWeight = 0, kTargetList = 1, kRelative = 2, kParam3 = 3 };
    // Function ids of the mixin "constraints".
    enum FunctionIDs : FunctionID {
        kGetNumTargets = 0,
        kGetNode = 1,
        kGetWeight = 2,
        kSetWeight = 3,
        kAppendTarget = 4,
        kDeleteTarget = 5,
    };
    static constexpr float kDefaultWeight = 50.0f;

    MultiTargetConstraint() = default;
    ~MultiTargetConstraint() override;

    // ---- the target list
    // Count of target_list; 0 without a block.
    virtual int GetNumTargets();
    // Entry i of target_list at time 0; null without a block or out of range (and for the World target).
    virtual INode* GetNode(int i);
    // Entry i of weight at the current time; 0 without a block or out of range.
    virtual float GetWeight(int i);
    // Sets entry i of weight at the current time (a key in animate mode); FALSE out of range or for a weight
    // that is not a finite number. Not clamped.
    virtual BOOL SetWeight(int i, float weight);
    // Appends node (null: the World target) with weight; FALSE, changing nothing, without a block, while the
    // constraint's node is out of the scene (HolderNodesOutOfScene), for a node already listed (a second World too),
    // for a node that depends on this constraint and for a weight that is not a finite number. Opens no undo step.
    virtual BOOL AppendTarget(INode* node, float weight);
    // Deletes target i from every tab; FALSE without a block or for i < 0; an index beyond the tabs changes
    // nothing and answers TRUE.
    virtual BOOL DeleteTarget(int i);

    // ---- what each member supplies
    virtual const MultiTargetTraits& Traits() const = 0;
    virtual ClassDesc2* GetClassDesc2() const = 0;
    virtual MultiTargetPickNode& PickMode() = 0;

    // ---- family services
    // True when node (null: World) is in target_list at t.
    bool IsTarget(INode* node, TimeValue t);
    // True when a reference from this constraint to node would close a dependency loop (never for null).
    bool MakesLoop(INode* node);
    // The refresh of an open rollup (per member).
    void RefreshUI();
    // The undo label of the member.
    const MCHAR* UndoLabel() const;
    // Told by the accessor when a change of target_list (entries in or out) is being recorded, before anything
    // evaluates after it: a member whose evaluation keeps state outside its block for a number of targets records
    // that state here (once per undo step). Nothing for the parent constraint, whose offsets are the block's.
    virtual void TargetListRecorded() {}
    // The weight of target i at t for a blend: entry i, or fallback when the weight tab has no entry i.
    float BlendWeight(int i, TimeValue t, Interval& valid, float fallback);

    // ---- FPMixinInterface
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;

    // ---- Control
    void CommitValue(TimeValue) override {}
    void RestoreValue(TimeValue) override {}
    BOOL IsLeaf() override { return FALSE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }

    // ---- TimeChangeCallback (registered while the rollup is open)
    void TimeChanged(TimeValue t) override;

    // ---- state
    // The open rollup (set by the descriptor's CreateQtWidget, cleared by the rollup when it goes).
    MultiTargetRollup* rollup = nullptr;
    // The host interface while the rollup is open.
    IObjParam* ip = nullptr;
    // Follows the current row of the rollup's table; -1 when none.
    int selectedTarget = -1;
    // 0 while AppendTarget and DeleteTarget change the tabs: the accessor and NotifyRefChanged then do nothing.
    int notifyFlag = 1;
    // The block starts a cache line, followed by what an evaluation keeps of it (TargetReads) and then the members'
    // own evaluation state, so that a rig of many constraints touches few lines per constraint and time.
    alignas(64) IParamBlock2* pblock = nullptr;

protected:
    // Checks and prepares an append: FALSE for no block, a weight that is not a finite number, the constraint's node
    // out of the scene, a loop or a duplicate; otherwise notifyFlag is 0, the weight tab is padded to the node count
    // and selectedTarget names the new entry.
    BOOL BeginAppend(INode* node, float weight);
    // Appends node and weight (unclamped) to the two tabs.
    void AppendEntries(INode* node, float weight);
    // notifyFlag back to 1, the viewports redrawn, the rollup refreshed.
    void EndTabChange();
    // Deletes entry i of the tabs a member adds (Parent's offsets).
    virtual void DeleteExtraEntries(int i) {}

    // What an evaluation reads of the block, kept while the block is unchanged (paramreads.h): the target list,
    // the weights and the keep-offset flag; members keep more in TakeMoreReads.
    struct TargetReads {
        Veltrik::BlockReads block;
        Veltrik::KeptParam<int> relative;
        Veltrik::KeptParam<int> option;          // the member's own option (parameter 3), when TakeMoreReads takes it
        Veltrik::KeptParam<INode*> first;        // entry 0 of target_list (as nodes[0]), read without the table
        std::vector<Veltrik::KeptParam<INode*>> nodes;  // one per entry of target_list
        std::vector<Veltrik::KeptParam<float>> weights;  // one per entry of weight
    };
    // The kept reads, taken again first when the block changed. Needs the block.
    const TargetReads& Reads()
    {
        reads.block.Update(pblock, [this] { TakeReads(); });
        return reads;
    }
    // Takes what a member keeps besides the family's reads (the member's option goes to OptionRead()).
    virtual void TakeMoreReads() {}
    Veltrik::KeptParam<int>& OptionRead() { return reads.option; }

private:
    void TakeReads();
    TargetReads reads;

protected:
    // The rollup of this member (the descriptor's CreateQtWidget).
    friend class MultiTargetRollup;
};

// ---------------------------------------------------------------- the accessor of target_list
class MultiTargetAccessor : public PBAccessor {
public:
    bool GetChangesValues() const override { return false; }  // watches writes only
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int count) override;
};

// ---------------------------------------------------------------- the pick mode
// One instance per member class, holding the owner set when the rollup's pick button is checked (through its life
// token: a constraint deleted while the mode runs is simply no longer picked for).
class MultiTargetPickNode : public PickModeCallback, public PickNodeCallback {
public:
    MultiTargetPickNode() = default;

    void SetOwner(MultiTargetConstraint* owner);
    MultiTargetConstraint* Owner() const;

    // ---- PickModeCallback
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    // Appends the closest hit node as one undo step; answers FALSE so that the next click adds the next target.
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam* ip, ViewExp* vpt) override { return TRUE; }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    // ---- PickNodeCallback: refuses nodes already listed and nodes that depend on the owner.
    BOOL Filter(INode* node) override;

private:
    std::shared_ptr<ReferenceMaker*> ownerToken;
    MultiTargetConstraint* owner = nullptr;
};

// ---------------------------------------------------------------- the rollup
// The member's rollup builds its form on itself and calls InitForm, which finds the widgets by object name:
// btnPickTarget, btnPickWorld, btnDeleteTarget, targetTable, lblWeight, weight (a host double spin box) and, when
// the form has them, local_world (filled with "World" and "Local"). The block's binding by name serves the check
// box and the combo box; the weight spinner is the rollup's own: it shows and edits the weight of the current row
// (OnWeightValueChanged, OnWeightInteractiveChanged).
class MultiTargetRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit MultiTargetRollup(MultiTargetConstraint* owner, QWidget* parent = nullptr);
    ~MultiTargetRollup() override;

    // Remembers the owner; binds the rollup to the block and, with an owner, refreshes the table and buttons.
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;
    void SetupSpinnerSteps() override;

    void RefreshTargetTable();
    void UpdateButtons(TimeValue t);
    // Checks or unchecks btnPickTarget without emitting its signals.
    void SetPickButtonChecked(bool checked);
    // The owner is going: the rollup forgets it and does nothing more.
    void DetachOwner() { owner = nullptr; }

    MultiTargetConstraint* Owner() const { return owner; }
    int CurrentRow() const { return currentRow; }
    QAbstractButton* PickTargetButton() const { return btnPickTarget; }
    QAbstractButton* PickWorldButton() const { return btnPickWorld; }
    QAbstractButton* DeleteTargetButton() const { return btnDeleteTarget; }
    QTableWidget* TargetTable() const { return targetTable; }
    OrvaneSDK::QorvaneDoubleSpinBox* WeightSpinner() const { return weight; }
    QLabel* WeightLabel() const { return lblWeight; }
    QComboBox* LocalWorldCombo() const { return localWorld; }

public slots:
    void OnPickTargetClicked(bool checked);
    void OnPickWorldClicked();
    void OnDeleteTargetClicked();
    void OnTableSelectionChanged();
    // The weight of the current row takes the spinner's value at the current time (a key in animate mode): one
    // undo step with the owner's label, or part of the open one (a drag). Nothing while the rollup fills its
    // widgets or without a weight for the row.
    void OnWeightValueChanged(double val);
    // A spinner drag is one undo step: the hold opens when the drag starts (unless one is open already) and is
    // accepted when it ends, or cancelled when the user cancels it.
    void OnWeightInteractiveChanged(bool interactive, bool userCancelled);

protected:
    // Finds the form's widgets on this rollup, sets up the table and combo box and connects the signals.
    void InitForm();

private:
    // The spinner shows weight entry row at t (signals blocked) with its key brackets; without such an entry the
    // key brackets are off and the value stays.
    void ShowWeight(int row, TimeValue t);
    bool Ready() const;

    MultiTargetConstraint* owner = nullptr;
    int currentRow = -1;
    int updating = 0;
    bool weightDragHold = false;  // the running spinner drag opened the hold
    QAbstractButton* btnPickTarget = nullptr;
    QAbstractButton* btnPickWorld = nullptr;
    QAbstractButton* btnDeleteTarget = nullptr;
    QTableWidget* targetTable = nullptr;
    QLabel* lblWeight = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* weight = nullptr;
    QComboBox* localWorld = nullptr;
};

// ---------------------------------------------------------------- descriptors
namespace Veltrik::MultiTarget {
// Declares block 0 of a member: weight and target_list with the member's local names and accessor, the relative
// flag under its name, and parameter 3 as the member adds it (the builder is handed back to add it).
PBBuilder MakeBlockBuilder(ClassDesc2* cd, UINT weightName, UINT listName, const MCHAR* relativeName,
                           UINT relativeLocalName, PBAccessor* accessor);
// Declares the mixin "constraints" of a member (interface id = class id).
FPInterfaceBuilder MakeInterfaceBuilder(const Interface_ID& id, ClassDesc2* cd);
// The rollup title: the class name through the Qt translator.
void SetRollupTitle(MSTR& title, const char* context, const char* text);

// The descriptor of a member constraint C whose rollup is R: the Motion panel's rollup of block 0 is an R for the
// constraint, titled text translated in the form's context.
template <class C, class R>
class ConstraintClassDesc : public Veltrik::RegistryClassDesc {
public:
    ConstraintClassDesc(int registryIndex, const char* formContext, const char* title)
        : RegistryClassDesc(registryIndex), context(formContext), text(title)
    {
    }
    Animatable* Create(BOOL loading) override { return new C(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        auto* c = dynamic_cast<C*>(&owner);
        if (!c || paramBlock.ID() != 0)
            return nullptr;
        auto* w = new R(c);
        c->rollup = w;
        w->SetParamBlock(c, &paramBlock);
        SetRollupTitle(rollupTitle, context, text);
        return w;
    }

private:
    const char* context;
    const char* text;
};
}  // namespace Veltrik::MultiTarget
