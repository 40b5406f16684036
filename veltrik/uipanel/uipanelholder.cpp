// UIPanelHolder: descriptor, block, the accessor that keeps the active tab valid, the scene-selection notification,
// finding or making the scene's holder, the panel rollup and the OpenUIPanelManager primitive.
#include "uipanel/uipanelholder.h"

#include "extra/nodetabholder.h"
#include "keyhelpers.h"
#include "nodehelpers.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"
#include "uipanel/uipanel.h"
#include "uipanel/uipanelviewservices.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/paramtables.h>
#include <orvane/scriptbridge.h>
#include <orvane/spinbox.h>
#include <orvane/trackview.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Registers the holder class with the host and keeps the list of open panels and the active index
// in one parameter block. Adding and removing go through the NodeTabHolder helpers; the resulting
// table change comes back through the block's accessor, and a reference message comes back through
// NotifyRefChanged. Both of these end in a refresh of the manager's tabs when a manager exists.
// Selection changes travel the other way, from the host's notification through the holder to the
// listed panels. The rollup and the script primitive are two further ways into the manager.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

class UIPanelHolderClassDesc : public Veltrik::RegistryClassDesc {
public:
    UIPanelHolderClassDesc() : RegistryClassDesc(27) {}
    Animatable* Create(BOOL loading) override { return new UIPanelHolder(loading); }
};

// Keeps "active" on an open tab when the table of open panels changes.
class UIPanelHolderAccessor : public PBAccessor {
public:
    void TabChanged(tab_changes change, Tab<PB2Value>*, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int) override
    {
        // Changes to the other parameters of the block are ignored, and a change without an owner
        // leaves no block to correct.
        if (id != uih_ui_panels || !owner)
            return;
        if (!Veltrik::NodeTabHolder::KeepActive(static_cast<UIPanelHolder*>(owner)->pblock, uih_ui_panels,
                                                uih_active, change, tabIndex))
            return;
        // The table can change while no manager exists, for instance when a listed node is
        // deleted, so the window is asked for first.
        if (Veltrik::PanelViewServices::PanelManagerExists())
            Veltrik::PanelViewServices::RefreshPanelManagerTabs();
    }
};

UIPanelHolderAccessor theHolderAccessor;

// param is the holder that was passed as "this" to RegisterNotification.
void SelectionSetChanged(void* param, NotifyInfo*)
{
    static_cast<UIPanelHolder*>(param)->OnSelectionSetChanged();
}

}  // namespace

ClassDesc2* GetUIPanelHolderDesc()
{
    // A function-local static is built on the first call. The namespace-scope objects below call
    // this function during their own initialization and so do not depend on the order in which
    // they are built.
    static UIPanelHolderClassDesc desc;
    return &desc;
}

namespace {

// Both tables start without entries and "active" starts at 0. The accessor sits on ui_panels alone
// and is stored by address, so it has to live as long as this descriptor.
ParamBlockDesc2 holderPB(
    PBBuilder(0, L"params", 0, GetUIPanelHolderDesc(), P_AUTO_CONSTRUCT)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Param(uih_ui_panels, L"ui_panels", TYPE_INODE_TAB, P_VARIABLE_SIZE, 296)
            .TabSizeVariable(0).Accessor(&theHolderAccessor)
        .Param(uih_ui_controls_copy, L"ui_controls_copy", TYPE_REFTARG_TAB, P_VARIABLE_SIZE, 826).TabSizeVariable(0)
        .Param(uih_active, L"active", TYPE_INDEX, 0, 297).Default(0));

// The holder adds a panel it lists already no second time: an undo or redo does not list it twice either.
const bool panelsListedOnce = (OrvaneSDK::ListNodesOnce(GetUIPanelHolderDesc(), 0, uih_ui_panels), true);

// The initializer of this bool does the registering, once during static initialization. The
// primitive answers true once ShowPanelManagerDlg has returned, whatever came of that call.
const bool primitiveRegistered = [] {
    OrvaneSDK::ScriptBridge::RegisterPrimitive(
        L"OpenUIPanelManager", [](OrvaneSDK::Script::Engine&, OrvaneSDK::Script::Args& args) {
            args.CheckCount(L"OpenUIPanelManager", 0);
            Veltrik::PanelViewServices::ShowPanelManagerDlg();
            return OrvaneSDK::Script::Value::Bool(true);
        });
    return true;
}();

}  // namespace

// ================================================================ the holder

UIPanelHolder::UIPanelHolder(BOOL loading)
{
    // Runs for loaded holders and clones too, since it comes before the test of "loading".
    Veltrik::NodeTabHolder::SettleActiveAfterSteps(L"UIPanelManager", UIPANELHOLDER_CLASS_ID, uih_ui_panels,
                                                   uih_active);
    // A holder being loaded gets no block here, so pblock can still be null after construction.
    if (!loading)
        GetUIPanelHolderDesc()->MakeAutoParamBlocks(this);
    // Registered even while loading, so a selection change may arrive before the block does;
    // OnSelectionSetChanged tests pblock for that reason.
    RegisterNotification(SelectionSetChanged, this, NOTIFY_SELECTIONSET_CHANGED);
}

// The host keeps the raw pointer, so function, pointer and code must match the registration
// exactly.
UIPanelHolder::~UIPanelHolder() { UnRegisterNotification(SelectionSetChanged, this, NOTIFY_SELECTIONSET_CHANGED); }

void UIPanelHolder::GetClassName(WStr& s) { s = Text(295); }

// FALSE gives the new holder its own block before CloneInto receives it.
RefTargetHandle UIPanelHolder::Clone(RemapDir& remap) { return CloneInto(new UIPanelHolder(FALSE), remap); }

RefResult UIPanelHolder::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL)
{
    // The predicate is true for a node other than the one the manager already has as active, which
    // lets a message about the node already shown pass without a rebuild of the tabs.
    const bool refresh = ActiveTabChanged(hTarget, message, uih_ui_panels, uih_active,
                                          [](INode* node) { return node != GetActiveUIPanelNode(); });
    if (refresh && Veltrik::PanelViewServices::PanelManagerExists())
        Veltrik::PanelViewServices::RefreshPanelManagerTabs();
    return REF_SUCCEED;
}

void UIPanelHolder::AddPanel(INode* node, bool makeActive)
{
    Veltrik::NodeTabHolder::Add(pblock, uih_ui_panels, uih_active, node, makeActive, Text(282));
}

// "active" is not passed here: the removal reaches TabChanged in the accessor, and KeepActive
// corrects the index there.
void UIPanelHolder::RemovePanel(INode* node) { Veltrik::NodeTabHolder::Remove(pblock, uih_ui_panels, node, Text(282)); }

void UIPanelHolder::RemoveAllPanels() { Veltrik::NodeTabHolder::RemoveAll(pblock, uih_ui_panels, Text(282)); }

void UIPanelHolder::OnSelectionSetChanged()
{
    if (!pblock)
        return;
    for (int i = 0; i < pblock->Count(uih_ui_panels); ++i) {
        Object* base = GetNodeBaseObject(pblock->GetINode(uih_ui_panels, 0, i));
        // The test of both class ids is what makes the static_cast valid; an entry with no base
        // object or one of another class is skipped.
        if (base && base->ClassID() == UIPANEL_CLASS_ID && base->SuperClassID() == HELPER_CLASS_ID)
            static_cast<UIPanel*>(base)->OnSceneSelectionChanged();
    }
}

UIPanelHolder* GetUIPanelHolder()
{
    return static_cast<UIPanelHolder*>(Veltrik::NodeTabHolder::FindOrMake(
        L"UIPanelManager", UIPANELHOLDER_CLASS_ID, UIPANEL_CLASS_ID, [] { return new UIPanelHolder(FALSE); }));
}

ReferenceTarget* Veltrik::SceneUIPanelHolder() { return GetUIPanelHolder(); }

// ================================================================ the rollup

UIPanelQtRollout::UIPanelQtRollout(QWidget* parent) : OrvaneSDK::QOrvaneParamBlockWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIPanelRollout"));
    resize(218, 85);
    setWindowTitle(QStringLiteral("Parameters"));
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    btnOpenManager = new QPushButton(QStringLiteral("Open UI Panel"), this);
    btnOpenManager->setObjectName(QStringLiteral("btnOpenManager"));
    verticalLayout->addWidget(btnOpenManager);
    auto* groupDisplay = new QGroupBox(QStringLiteral("Display"), this);
    groupDisplay->setObjectName(QStringLiteral("groupDisplay"));
    auto* horizontalLayout = new QHBoxLayout(groupDisplay);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    auto* labelSize = new QLabel(QStringLiteral("Size"), groupDisplay);
    labelSize->setObjectName(QStringLiteral("labelSize"));
    labelSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalLayout->addWidget(labelSize);
    auto* size = new OrvaneSDK::QorvaneWorldSpinBox(groupDisplay);
    size->setObjectName(QStringLiteral("size"));
    size->setMinimum(0.0);
    size->setMaximum(999999999.0);
    size->setValue(20.0);
    horizontalLayout->addWidget(size);
    verticalLayout->addWidget(groupDisplay);
    // The lambda reads "panel" at the moment of the click, so it can be connected before
    // SetParamBlock has run. Until then the pointer is null and a click does nothing.
    QObject::connect(btnOpenManager, &QPushButton::clicked, this, [this] {
        if (panel)
            panel->OpenInManager();
    });
}

void UIPanelQtRollout::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    // An owner that is not a UIPanel gives null, which leaves the button without effect; the base
    // class still gets the owner and the block.
    panel = dynamic_cast<UIPanel*>(owner);
    OrvaneSDK::QOrvaneParamBlockWidget::SetParamBlock(owner, paramBlock);
}

QWidget* CreateUIPanelRollout(UIPanel* panel, IParamBlock2* pb, MSTR& title)
{
    auto* rollout = new UIPanelQtRollout();
    SetupRolloutWidgets(rollout);
    rollout->SetParamBlock(panel, pb);
    title = Text(42);
    return rollout;
}
