// The pose kit manager window: tabs, menus and their commands, context menus, the property strip, window geometry
// and host notifications.
#include "poses/posekitmanager.h"

#include "extra/inigeometry.h"
#include "extra/managerdialog.h"
#include "nodehelpers.h"
#include "poses/posekit.h"
#include "poses/posekitdialogs.h"
#include "poses/posekitholder.h"
#include "poses/posekitview.h"
#include "qtutils.h"
#include "stringtable.h"
#include "uipanel/uicolors.h"
#include "veltrikinterface.h"

#include <orvane/colorswatch.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/profile.h>
#include <orvane/spinbox.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Runs the single pose kit manager window, a view of the scene's PoseKitHolder and of the kit
// behind its active tab. A command looks up the active kit or node, changes it or the holder, then
// refreshes the tabs, or just the pose view and property strip. RefreshTabs is where window and
// scene meet again: it rebuilds the tabs from the holder, sets the global active kit and drops the
// pose selection, and most host notifications end there. Changes the code itself makes to the tab
// bar and strip are shielded, so they don't run the handlers meant for user input.
QPointer<QPoseKitManagerDlg> gManager;

// The constructor and destructor both loop over this one array, so a code added here is registered
// and unregistered alike. Codes other than NOTIFY_COLOR_CHANGE cause a full tab rebuild.
constexpr int kNotifyCodes[] = {NOTIFY_SYSTEM_POST_NEW, NOTIFY_SYSTEM_POST_RESET, NOTIFY_FILE_POST_OPEN,
                                NOTIFY_SCENE_UNDO,      NOTIFY_SCENE_REDO,        NOTIFY_NODE_CREATED,
                                NOTIFY_SCENE_POST_DELETED_NODE, NOTIFY_COLOR_CHANGE};

const wchar_t* kIniSection = L"PoseManager";

// Scales a design size to the UI and cuts off the fraction: at a factor of 1.25, 700 gives 875 and
// 22 gives 27 (from 27.5).
int Px(double v) { return static_cast<int>(v * OrvaneSDK::GetUIScaleFactor(-1)); }

void RedrawNow()
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

QColor StripColor(const Color& c)
{
    const Color g = RemoveDisplayGamma(c);
    QColor q;
    // Pose colours are plain floats that may lie outside 0..1, the range setRgbF expects; a
    // channel of 1.2 is shown as 1.0.
    q.setRgbF(std::clamp(g.r, 0.0f, 1.0f), std::clamp(g.g, 0.0f, 1.0f), std::clamp(g.b, 0.0f, 1.0f), 1.0);
    return q;
}

}  // namespace

// Null when no window exists; the QPointer also clears itself when Qt deletes the dialog, for
// instance along with its parent.
QPoseKitManagerDlg* GetPoseKitManagerDlg() { return gManager.data(); }

QPoseKitManagerDlg* ShowPoseKitManagerDlg()
{
    // The cast fails both when there is no application object and when it is not a widget
    // application; creating a QWidget in either case would abort the process.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;  // no windows without a widget application
    if (!gManager) {
        Interface* ip = GetCOREInterface();
        // The result of new can be dropped: the constructor stores itself in gManager, which is
        // read again below, and the Qt parent owns the dialog.
        new QPoseKitManagerDlg(ip ? ip->GetMainWindow() : nullptr);
    }
    QPoseKitManagerDlg* dlg = gManager.data();
    // Needed for a window that existed before, since the list of kits may have changed while it
    // was hidden.
    dlg->RefreshTabs();
    dlg->show();
    if (OrvaneSDK::GetHostUI().GuiMode()) {
        dlg->raise();
        dlg->activateWindow();
    }
    return dlg;
}

INode* QPoseKitManagerDlg::ActiveNode() { return GetActivePoseKitNode(); }

// The active kit comes from the global active node, not from the tab bar. Commands therefore
// depend on RefreshTabs or OnTabChanged having called SetActivePoseKit.
PoseKit* QPoseKitManagerDlg::ActiveKit() { return NodePoseKit(GetActivePoseKitNode()); }

QPoseKitManagerDlg::QPoseKitManagerDlg(QWidget* parent) : QDialog(parent)
{
    gManager = this;
    QVBoxLayout* main = Veltrik::ManagerDialog::SetUp(this, tr("PoseKit Manager"));
    // Stops the layout from forcing its contents' minimum size on the window, so the user can make
    // it narrower than the menus and strip would ask for.
    main->setSizeConstraint(QLayout::SetNoConstraint);
    BuildMenus();
    main->setMenuBar(menuBar);

    tabBar = Veltrik::ManagerDialog::MakeTabBar(this);
    connect(tabBar, &QTabBar::currentChanged, this, [this](int i) { OnTabChanged(i); });
    connect(tabBar, &QTabBar::customContextMenuRequested, this, [this](const QPoint& p) { ShowTabContextMenu(p); });
    main->addWidget(tabBar);

    auto* inner = new QVBoxLayout();
    inner->setContentsMargins(4, 4, 4, 0);
    inner->setSpacing(4);
    scrollArea = new QScrollArea(this);
    // The view follows the width of the scroll area, so only vertical scrolling is offered.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view = new QPoseKitView(scrollArea);
    scrollArea->setWidget(view);
    // The view reports through these callbacks instead of signals. They capture this, which is
    // sound because the view is a child of the dialog.
    view->selectionChanged = [this] { RefreshPropertyStrip(); };
    view->contextMenuRequested = [this](const QPoint& p, int i) { ShowPoseContextMenu(p, i); };
    inner->addWidget(scrollArea);
    main->addLayout(inner, 1);

    // Must come before the first RefreshTabs, which ends in RefreshPropertyStrip and so touches
    // the strip's widgets.
    BuildStrip(main);
    ReadGeometry();
    // Registered once the widgets exist, because a notification can lead straight to RefreshTabs,
    // which uses the tab bar, the view and the strip.
    for (int code : kNotifyCodes)
        RegisterNotification(&QPoseKitManagerDlg::NotifyProc, this, code);
    RefreshTabs();
    RefreshPropertyStrip();
}

QPoseKitManagerDlg::~QPoseKitManagerDlg()
{
    // Function, parameter and code must match the registration. A registration left behind would
    // have the host call NotifyProc with a deleted dialog.
    for (int code : kNotifyCodes)
        UnRegisterNotification(&QPoseKitManagerDlg::NotifyProc, this, code);
    if (gManager.data() == this)
        gManager = nullptr;
}

// ---------------------------------------------------------------- menus

void QPoseKitManagerDlg::BuildMenus()
{
    menuBar = new QMenuBar(this);
    // Shows the translated text but files the action under the untranslated one, so KitAction and
    // PoseAction find it in any UI language. Kit and pose actions need separate tables because
    // both menus have a "Delete". With a null table the action is not filed, as for the help menu.
    auto add = [this](QMenu* menu, std::map<QString, QAction*>* table, const char* text, auto handler) {
        QAction* a = menu->addAction(tr(text));
        connect(a, &QAction::triggered, this, handler);
        if (table)
            (*table)[QString::fromUtf8(text)] = a;
    };
    kitMenu = menuBar->addMenu(tr("Kit"));
    add(kitMenu, &kitActions, "New Pose Kit", [this] { OnNewPoseKit(); });
    add(kitMenu, &kitActions, "Open Pose Kit From Scene", [this] { OnOpenFromScene(); });
    kitMenu->addSeparator();
    add(kitMenu, &kitActions, "Load", [this] { OnLoad(); });
    add(kitMenu, &kitActions, "Save", [this] { OnSave(); });
    add(kitMenu, &kitActions, "Save Selected", [this] { OnSaveSelected(); });
    kitMenu->addSeparator();
    add(kitMenu, &kitActions, "Close", [this] { OnClose(); });
    add(kitMenu, &kitActions, "Close All", [this] { OnCloseAll(); });
    add(kitMenu, &kitActions, "Close All But Active", [this] { OnCloseAllButActive(); });
    add(kitMenu, &kitActions, "Rename", [this] { OnRename(); });
    add(kitMenu, &kitActions, "Delete", [this] { OnDeleteKit(); });
    kitMenu->addSeparator();
    // Goes through close(), so closeEvent gets to save the window geometry.
    add(kitMenu, &kitActions, "Exit", [this] { close(); });

    poseMenu = menuBar->addMenu(tr("Pose"));
    add(poseMenu, &poseActions, "Create", [this] { OnCreatePose(); });
    poseMenu->addSeparator();
    add(poseMenu, &poseActions, "Apply", [this] { OnApply(); });
    add(poseMenu, &poseActions, "Apply To Selection", [this] { OnApplyToSelection(); });
    add(poseMenu, &poseActions, "Apply To Mirror", [this] { OnApplyToMirror(); });
    poseMenu->addSeparator();
    add(poseMenu, &poseActions, "Copy", [this] { OnCopy(); });
    add(poseMenu, &poseActions, "Paste", [this] { OnPaste(); });
    add(poseMenu, &poseActions, "Delete", [this] { OnDeletePoses(); });
    poseMenu->addSeparator();
    add(poseMenu, &poseActions, "Update Pose", [this] { OnUpdatePose(); });
    add(poseMenu, &poseActions, "Update Thumbnail", [this] { OnUpdateThumbnail(); });
    poseMenu->addSeparator();
    add(poseMenu, &poseActions, "Move Up", [this] { OnMoveUp(); });
    add(poseMenu, &poseActions, "Move Down", [this] { OnMoveDown(); });
    poseMenu->addSeparator();
    add(poseMenu, &poseActions, "Select Nodes", [this] { OnSelectNodes(); });

    helpMenu = menuBar->addMenu(tr("Help"));
    add(helpMenu, nullptr, "Veltrik Help...", [this] { OnHelp(); });
    add(helpMenu, nullptr, "About", [this] { OnAbout(); });
}

void QPoseKitManagerDlg::OnHelp()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://veltrik.org/docs/pose-kits")));
}

void QPoseKitManagerDlg::OnAbout() { ShowAboutDialog(); }

// Looks an action up by its untranslated label and gives null when there is none. The context
// menus pass the result straight to addAction, so their labels must match those in BuildMenus
// exactly.
QAction* QPoseKitManagerDlg::KitAction(const QString& text) const
{
    auto it = kitActions.find(text);
    return it == kitActions.end() ? nullptr : it->second;
}

QAction* QPoseKitManagerDlg::PoseAction(const QString& text) const
{
    auto it = poseActions.find(text);
    return it == poseActions.end() ? nullptr : it->second;
}

void QPoseKitManagerDlg::BuildStrip(QVBoxLayout* main)
{
    auto* outer = new QWidget(this);
    outer->setFixedHeight(30);
    // The strip sits inside this wrapper without a layout. Ignoring the width hint lets the window
    // become narrower than the strip, whose right end is then cut off.
    outer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    outer->setMinimumWidth(0);
    auto* strip = new QWidget(outer);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignLeft);
    nameEdit = new QLineEdit(strip);
    nameEdit->setFixedSize(Px(200), Px(22));
    row->addWidget(nameEdit);
    colorSwatch = new OrvaneSDK::QOrvaneColorSwatch(strip);
    colorSwatch->setFixedSize(Px(22), Px(22));
    // Sends the swatch's mouse and drag events through eventFilter, which replaces its own
    // handling with the host's colour picker.
    colorSwatch->installEventFilter(this);
    row->addWidget(colorSwatch);
    row->addWidget(new QLabel(tr("Weight:"), strip));
    weightSpin = new OrvaneSDK::QorvaneDoubleSpinBox(strip);
    weightSpin->setFixedSize(Px(70), Px(22));
    weightSpin->setRange(0.0, 100.0);
    // Set before valueChanged is connected below; otherwise this initial value would already call
    // OnWeightChanged.
    weightSpin->setValue(100.0);
    weightSpin->setSingleStep(1.0);
    row->addWidget(weightSpin);
    btnMoveUp = new QPushButton(QStringLiteral("<"), strip);
    btnMoveUp->setFixedSize(Px(22), Px(22));
    btnMoveDown = new QPushButton(QStringLiteral(">"), strip);
    btnMoveDown->setFixedSize(Px(22), Px(22));
    btnCreate = new QPushButton(tr("Create Pose"), strip);
    btnCreate->setFixedHeight(Px(22));
    for (QPushButton* b : {btnMoveUp, btnMoveDown, btnCreate}) {
        // In a QDialog, Enter in the name field would otherwise press an auto-default button, for
        // example creating a pose when the user only meant to confirm a name.
        b->setDefault(false);
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    row->addStretch(1);
    // Taken after the last widget is in the row, since the width hint depends on all of them.
    strip->setFixedSize(strip->sizeHint().width(), 30);
    main->addWidget(outer);

    // editingFinished comes on Enter and again on loss of focus; OnPoseNameEdited ignores the
    // repeat because the name is by then unchanged.
    connect(nameEdit, &QLineEdit::editingFinished, this, [this] { OnPoseNameEdited(); });
    connect(colorSwatch, &OrvaneSDK::QOrvaneColorSwatch::colorChanged, this, [this](const QColor& c) { OnPoseColorChanged(c); });
    connect(weightSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { OnWeightChanged(v); });
    connect(btnMoveUp, &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(btnMoveDown, &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(btnCreate, &QPushButton::clicked, this, [this] { OnCreatePose(); });
}

// ---------------------------------------------------------------- tabs

void QPoseKitManagerDlg::RefreshTabs()
{
    // Removing and adding tabs emits currentChanged. Without this flag OnTabChanged would write
    // those passing indices to the holder, each as an undo step.
    updatingTabs = true;
    while (tabBar->count() > 0)
        tabBar->removeTab(0);
    PoseKitHolder* holder = GetPoseKitHolder();
    const int count = holder ? holder->NumPoseKits() : 0;
    for (int i = 0; i < count; ++i) {
        INode* node = holder->GetPoseKitNode(i);
        // An entry without a node still gets a tab, so that tab indices and holder indices stay
        // equal.
        tabBar->addTab(node ? QString::fromWCharArray(node->GetName()) : tr("<Deleted>"));
    }
    if (count > 0) {
        // Brings the stored index into range for display without writing it back: with three kits,
        // -1 selects tab 0 and 5 selects tab 2.
        const int a = std::max(holder->GetActive(), 0);
        const int current = a < count ? a : count - 1;
        tabBar->setCurrentIndex(current);
        // Done by hand because OnTabChanged, which otherwise sets the active kit, returns early
        // during the rebuild.
        SetActivePoseKit(holder->GetPoseKitNode(current));
    } else {
        SetActivePoseKit(nullptr);
    }
    // Selected poses are held as indices, which would point at unrelated poses once another kit is
    // shown.
    view->ClearSelection(false);
    view->UpdateLayout();
    RefreshPropertyStrip();
    updatingTabs = false;
}

void QPoseKitManagerDlg::OnTabChanged(int index)
{
    if (updatingTabs)
        return;
    PoseKitHolder* holder = GetPoseKitHolder();
    // The index must be valid in the holder as well as in the tab bar; a change to "no tab"
    // arrives as -1 and stores nothing.
    if (holder && index >= 0 && index < holder->NumPoseKits() && holder->pblock) {
        // Switching tabs changes scene data, as the active index is stored in the holder's block,
        // so it gets its own undo step.
        theHold.Begin();
        holder->pblock->SetValue(pkh_active, 0, index);
        theHold.Accept(GetString(585));
        SetActivePoseKit(holder->GetPoseKitNode(index));
    }
    view->ClearSelection(false);
    view->UpdateLayout();
    RefreshPropertyStrip();
}

void QPoseKitManagerDlg::ShowTabContextMenu(const QPoint& pos)
{
    QMenu menu(this);
    const int tab = tabBar->tabAt(pos);
    if (tab < 0) {
        menu.addAction(KitAction("New Pose Kit"));
        menu.addAction(KitAction("Open Pose Kit From Scene"));
    } else {
        // The kit actions work on the active kit, so the clicked tab is made current first;
        // OnTabChanged then updates the global active kit before the menu opens.
        tabBar->setCurrentIndex(tab);
        menu.addAction(KitAction("Close"));
        menu.addAction(KitAction("Close All"));
        menu.addAction(KitAction("Close All But Active"));
        menu.addSeparator();
        menu.addAction(KitAction("Rename"));
        menu.addAction(KitAction("Delete"));
    }
    // Without a GUI the menu is built but not run, because exec would wait for a user.
    if (OrvaneSDK::GetHostUI().GuiMode())
        menu.exec(tabBar->mapToGlobal(pos));
}

void QPoseKitManagerDlg::ShowPoseContextMenu(const QPoint& globalPos, int index)
{
    QMenu menu(this);
    if (index < 0) {
        menu.addAction(PoseAction("Create"));
        menu.addAction(PoseAction("Paste"));
    } else {
        for (const char* t : {"Apply", "Apply To Selection", "Apply To Mirror", "", "Copy", "Paste", "Delete", "",
                              "Update Pose", "Update Thumbnail", "", "Move Up", "Move Down", "", "Select Nodes"}) {
            // An empty label stands for a separator.
            if (!*t)
                menu.addSeparator();
            else
                menu.addAction(PoseAction(t));
        }
    }
    if (OrvaneSDK::GetHostUI().GuiMode())
        menu.exec(globalPos);
}

// ---------------------------------------------------------------- selection helpers

std::vector<int> QPoseKitManagerDlg::SelectedAscending() const
{
    // std::set iterates in ascending order. Callers rely on this when they take front() as the
    // lowest and back() as the highest selected index.
    const std::set<int> sel = view->GetSelectedPoses();
    return std::vector<int>(sel.begin(), sel.end());
}

int QPoseKitManagerDlg::FirstSelected() const
{
    const std::set<int> sel = view->GetSelectedPoses();
    return sel.empty() ? -1 : *sel.begin();
}

// ---------------------------------------------------------------- kit commands

void QPoseKitManagerDlg::OnNewPoseKit()
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    // Opened before the object is made, so that one undo takes back the node, its selection and
    // its entry in the list together.
    theHold.Begin();
    auto* obj = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, POSEKIT_CLASS_ID));
    if (INode* node = obj ? ip->CreateObjectNode(obj) : nullptr) {
        ip->SelectNode(node, 1);
        if (PoseKitHolder* holder = GetPoseKitHolder())
            holder->AddPoseKit(node, true);
    }
    theHold.Accept(L"New PoseKit");
    RefreshTabs();
}

void QPoseKitManagerDlg::OnOpenFromScene()
{
    QPoseKitOpenFromSceneDlg dlg(this);
    if (RunDialog(dlg) != QDialog::Accepted)
        return;
    const std::vector<INode*> nodes = dlg.GetChosenPoseKits();
    if (nodes.empty())
        return;
    theHold.Begin();
    if (PoseKitHolder* holder = GetPoseKitHolder())
        for (INode* n : nodes)
            if (n)
                holder->AddPoseKit(n, true);
    theHold.Accept(L"PoseKit Change");
    RefreshTabs();
}

void QPoseKitManagerDlg::OnLoad()
{
    PoseKit* kit = ActiveKit();
    if (kit && kit->LoadDlg()) {
        view->UpdateLayout();
        RefreshPropertyStrip();
    }
}

void QPoseKitManagerDlg::OnSave()
{
    // A null list means every pose of the kit.
    if (PoseKit* kit = ActiveKit())
        kit->SaveDlg(nullptr);
}

void QPoseKitManagerDlg::OnSaveSelected()
{
    PoseKit* kit = ActiveKit();
    if (!kit)
        return;
    const std::vector<int> sel = SelectedAscending();
    Tab<int> list;
    for (int i : sel)
        list.Append(1, &i);
    kit->SaveDlg(&list);  // an empty selection saves every pose
}

void QPoseKitManagerDlg::OnClose()
{
    INode* node = ActiveNode();
    PoseKitHolder* holder = GetPoseKitHolder();
    // Closing only takes the node off the list; the kit itself stays in the scene, unlike in
    // OnDeleteKit.
    if (node && holder)
        holder->RemovePoseKit(node);
    RefreshTabs();
}

void QPoseKitManagerDlg::OnCloseAll()
{
    if (PoseKitHolder* holder = GetPoseKitHolder())
        holder->RemoveAllPoseKits();
    RefreshTabs();
}

void QPoseKitManagerDlg::OnCloseAllButActive()
{
    // Read before the list is emptied, since a refresh set off by the removal may reset the global
    // active node. With no active node this closes every kit.
    INode* node = ActiveNode();
    if (PoseKitHolder* holder = GetPoseKitHolder()) {
        holder->RemoveAllPoseKits();
        if (node)
            holder->AddPoseKit(node, true);
    }
    RefreshTabs();
}

void QPoseKitManagerDlg::OnRename()
{
    INode* node = ActiveNode();
    if (!node)
        return;
    QPoseKitRenameDlg dlg(QString::fromWCharArray(node->GetName()), this);
    if (RunDialog(dlg) != QDialog::Accepted)
        return;
    const QString name = dlg.GetNewName();
    if (name.isEmpty())
        return;
    theHold.Begin();
    node->SetName(name.toStdWString().c_str());
    theHold.Accept(L"PoseKit Name Change");
    // The tabs hold copies of the node names, so a rename shows only after a rebuild.
    RefreshTabs();
}

void QPoseKitManagerDlg::OnDeleteKit()
{
    INode* node = ActiveNode();
    Interface* ip = GetCOREInterface();
    if (!node || !ip)
        return;
    theHold.Begin();
    // Removes the kit with its poses from the scene. The holder drops its entry for a deleted
    // node, so the list needs no edit here.
    ip->DeleteNode(node, TRUE);
    theHold.Accept(L"PoseKit Deletion");
    RefreshTabs();
}

// ---------------------------------------------------------------- pose commands

void QPoseKitManagerDlg::OnCreatePose()
{
    PoseKit* kit = ActiveKit();
    if (!kit)
        return;
    Interface* ip = GetCOREInterface();
    if (!ip || ip->GetSelNodeCount() == 0) {
        OrvaneSDK::GetHostUI().MessageBox(L"Select the objects that you want to include in the pose.", L"Pose Manager",
                                          MB_OK | MB_ICONINFORMATION);
        return;
    }
    kit->CreatePoseFromSelection();
    view->ClearSelection(false);
    // The new pose is taken to be the last one: with three poses after the call, index 2 is
    // selected.
    view->SelectPose(kit->NumPoses() - 1, true, true);
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnApply(bool toSelection, bool toMirror)
{
    PoseKit* kit = ActiveKit();
    const int i = FirstSelected();
    if (!kit || i < 0)
        return;
    // Applies just the lowest selected pose, at full weight, whatever the weight field shows.
    kit->ApplyPose(i, 1.0f, toSelection, toMirror);
    RedrawNow();
}

void QPoseKitManagerDlg::OnApplyToSelection() { OnApply(true, false); }

void QPoseKitManagerDlg::OnApplyToMirror() { OnApply(false, true); }

void QPoseKitManagerDlg::OnCopy()
{
    PoseKit* kit = ActiveKit();
    if (!kit)
        return;
    Tab<int> list;
    for (int i : SelectedAscending())
        list.Append(1, &i);
    kit->Copy(&list);  // an empty selection copies every pose
}

void QPoseKitManagerDlg::OnPaste()
{
    PoseKit* kit = ActiveKit();
    if (!kit)
        return;
    kit->Paste();
    view->UpdateLayout();
    RefreshPropertyStrip();
}

void QPoseKitManagerDlg::OnDeletePoses()
{
    PoseKit* kit = ActiveKit();
    std::vector<int> sel = SelectedAscending();
    if (!kit || sel.empty())
        return;
    // Highest index first, so the indices still to come stay valid. With 1 and 3 selected,
    // deleting 1 first would shift pose 3 to index 2 and the second call would hit the wrong pose.
    std::reverse(sel.begin(), sel.end());
    for (int i : sel)
        kit->DeletePose(i);
    view->ClearSelection(true);
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnUpdatePose()
{
    PoseKit* kit = ActiveKit();
    const int i = FirstSelected();
    if (!kit || i < 0)
        return;
    kit->UpdatePose(i);
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnUpdateThumbnail()
{
    PoseKit* kit = ActiveKit();
    const int i = FirstSelected();
    if (!kit || i < 0)
        return;
    kit->UpdatePoseThumbnail(i);
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnMoveUp()
{
    PoseKit* kit = ActiveKit();
    const std::vector<int> sel = SelectedAscending();
    // If the topmost selected pose is already first, nothing moves at all, which keeps the
    // selected poses in their places relative to each other.
    if (!kit || sel.empty() || sel.front() < 1)
        return;
    std::vector<int> moved;
    theHold.Begin();
    // Ascending order matters for neighbours. With A B C and 1, 2 selected, moving 1 gives B A C
    // and then moving 2 gives B C A; in the reverse order the result would be C A B.
    for (int i : sel) {
        kit->MovePoseUp(i);
        moved.push_back(i - 1);
    }
    theHold.Accept(GetString(711));
    // The selection is by index and doesn't follow the poses, so it is set again at their new
    // positions.
    view->ClearSelection(false);
    view->SelectPoses(moved, true, true);
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnMoveDown()
{
    PoseKit* kit = ActiveKit();
    std::vector<int> sel = SelectedAscending();
    if (!kit || sel.empty() || sel.back() >= kit->NumPoses() - 1)
        return;
    // The mirror image of moving up: the lowest pose in the list goes first. With A B C and 0, 1
    // selected, moving 1 gives A C B and then moving 0 gives C A B, and the new indices are 2 and
    // 1.
    std::reverse(sel.begin(), sel.end());
    std::vector<int> moved;
    theHold.Begin();
    for (int i : sel) {
        kit->MovePoseDown(i);
        moved.push_back(i + 1);
    }
    theHold.Accept(GetString(711));
    view->ClearSelection(false);
    view->SelectPoses(moved, true, true);
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnSelectNodes()
{
    PoseKit* kit = ActiveKit();
    const std::vector<int> sel = SelectedAscending();
    Interface* ip = GetCOREInterface();
    if (!kit || sel.empty() || !ip)
        return;
    INodeTab nodes;
    for (int i : sel)
        for (INode* n : kit->GetPoseNodes(i))
            if (n)
                nodes.Append(1, &n);
    theHold.Begin();
    // When none of the poses yields a node, the scene selection is left as it is.
    if (nodes.Count() > 0)
        ip->SelectNodeTab(nodes, TRUE, TRUE);
    theHold.Accept(GetString(595));
}

// ---------------------------------------------------------------- property strip

void QPoseKitManagerDlg::RefreshPropertyStrip()
{
    if (!view)
        return;
    const std::vector<int> sel = SelectedAscending();
    const size_t n = sel.size();
    PoseKit* kit = ActiveKit();
    // Setting the widgets' values would otherwise run their handlers; resetting the weight to 100,
    // for one, would apply the pose to the scene. The earlier states are kept and restored at the
    // end, so a block set by a caller survives.
    const bool b1 = nameEdit->blockSignals(true);
    const bool b2 = colorSwatch->blockSignals(true);
    const bool b3 = weightSpin->blockSignals(true);
    const Color grey(0.35f, 0.35f, 0.35f);
    if (n == 1 && kit) {
        const Pose* pose = kit->GetPose(sel.front());
        nameEdit->setEnabled(true);
        nameEdit->setText(pose ? QString::fromWCharArray(pose->name.c_str()) : QString());
        colorSwatch->setColor(StripColor(pose ? pose->color : grey));
        colorSwatch->setEnabled(true);
        // The weight is not stored in the pose. It goes back to 100 on each refresh and acts only
        // when the user changes it.
        weightSpin->setValue(100.0);
        weightSpin->setEnabled(true);
    } else if (n >= 2 && kit) {
        const Pose* pose = kit->GetPose(sel.front());
        nameEdit->setText(tr("%1 Poses Selected").arg(n));
        nameEdit->setEnabled(false);
        // Shows the colour of the lowest selected pose, yet stays enabled because a new colour
        // goes to the whole selection.
        colorSwatch->setColor(StripColor(pose ? pose->color : grey));
        colorSwatch->setEnabled(true);
        weightSpin->setValue(100.0);
        weightSpin->setEnabled(false);
    } else {
        nameEdit->setText(QString());
        nameEdit->setEnabled(false);
        colorSwatch->setColor(StripColor(grey));
        colorSwatch->setEnabled(false);
        weightSpin->setValue(100.0);
        weightSpin->setEnabled(false);
    }
    // The same limits as in OnMoveUp and OnMoveDown. With five poses and 1 and 4 selected, up is
    // enabled but down is not, as 4 is the last index.
    btnMoveUp->setEnabled(kit && n >= 1 && sel.front() >= 1);
    btnMoveDown->setEnabled(kit && n >= 1 && sel.back() < kit->NumPoses() - 1);
    nameEdit->blockSignals(b1);
    colorSwatch->blockSignals(b2);
    weightSpin->blockSignals(b3);
}

void QPoseKitManagerDlg::OnPoseNameEdited()
{
    PoseKit* kit = ActiveKit();
    const std::vector<int> sel = SelectedAscending();
    if (!kit || sel.size() != 1)
        return;
    const QString name = nameEdit->text().trimmed();
    const WStr wname(name.toStdWString().c_str());
    // An empty or unchanged name makes no undo step. Spaces at either end were trimmed before the
    // comparison.
    if (name.isEmpty() || wname == kit->GetPoseName(sel.front()))
        return;
    theHold.Begin();
    kit->SetPoseName(sel.front(), wname);
    theHold.Accept(GetString(592));
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnPoseColorChanged(const QColor& color)
{
    PoseKit* kit = ActiveKit();
    const std::vector<int> sel = SelectedAscending();
    if (!kit || sel.empty())
        return;
    const Color c(static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                  static_cast<float>(color.blueF()));
    // One undo step covers the whole selection, however many poses it holds.
    theHold.Begin();
    for (int i : sel)
        kit->SetPoseColor(i, c, true);
    theHold.Accept(GetString(593));
    view->UpdateLayout();
}

void QPoseKitManagerDlg::OnWeightChanged(double value)
{
    PoseKit* kit = ActiveKit();
    const std::vector<int> sel = SelectedAscending();
    if (!kit || sel.size() != 1)
        return;
    // The field is in percent and ApplyPose takes a fraction, so 35 is passed as 0.35. Each change
    // of the value applies the pose again.
    kit->ApplyPose(sel.front(), static_cast<float>(value / 100.0), false, false);
    RedrawNow();
}

bool QPoseKitManagerDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != colorSwatch)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && colorSwatch->isEnabled()) {
            const QColor c = colorSwatch->color();
            // Rounds to the nearest byte instead of cutting off: 0.5 gives 127.5, plus 0.5 is 128.
            auto to255 = [](double v) { return std::clamp(static_cast<int>(v * 255.0 + 0.5), 0, 255); };
            const DWORD rgb = RGB(to255(c.redF()), to255(c.greenF()), to255(c.blueF()));
            // An empty result means no colour was picked, and the poses stay as they are.
            if (auto picked = OrvaneSDK::GetHostUI().PickColor(L"Pose Color", rgb)) {
                QColor q;
                q.setRgbF(GetRValue(*picked) / 255.0, GetGValue(*picked) / 255.0, GetBValue(*picked) / 255.0, 1.0);
                // Blocked so that colorChanged doesn't call OnPoseColorChanged on top of the
                // direct call below, which would record the change twice.
                const bool b = colorSwatch->blockSignals(true);
                colorSwatch->setColor(q);
                colorSwatch->blockSignals(b);
                OnPoseColorChanged(q);
            }
        }
        // The press is consumed even with another button or a disabled swatch, so the swatch's own
        // reaction to it doesn't run.
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::DragEnter:
    // The rest of a click or drag is swallowed too; the swatch has not seen the press that these
    // events belong to.
    case QEvent::DragMove: return true;
    default: return QDialog::eventFilter(watched, event);
    }
}

// ---------------------------------------------------------------- geometry and notifications

void QPoseKitManagerDlg::ReadGeometry()
{
    // Falls back to the scaled default size when no geometry could be restored.
    if (!Veltrik::IniGeometry::Restore(this, kIniSection, QSize(Px(700), Px(500))))
        resize(Px(700), Px(500));
}

void QPoseKitManagerDlg::WriteGeometry() { Veltrik::IniGeometry::Save(this, kIniSection); }

void QPoseKitManagerDlg::closeEvent(QCloseEvent* event)
{
    // The geometry is saved here and not in the destructor, so a window destroyed without a close
    // event keeps the values saved earlier.
    WriteGeometry();
    QDialog::closeEvent(event);
}

void QPoseKitManagerDlg::NotifyProc(void* param, NotifyInfo* info)
{
    // The host calls a plain function; param is the dialog pointer passed at registration.
    if (auto* dlg = static_cast<QPoseKitManagerDlg*>(param); dlg && info)
        dlg->OnHostNotification(info->intcode);
}

void QPoseKitManagerDlg::OnHostNotification(int code)
{
    if (code == NOTIFY_COLOR_CHANGE) {
        RefreshUIColorsFromHost();
        // A colour change needs just a repaint, so the tabs and the pose selection are left alone.
        view->update();
        return;
    }
    // The other codes can change which kits exist, what they are called or which poses they hold,
    // so the window is rebuilt from the holder and the pose selection is lost.
    RefreshTabs();
}
