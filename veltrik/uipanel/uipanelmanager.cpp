// The panel manager window: tabs, menus and their commands, context menus, the property strip, window geometry and
// host notifications.
#include "uipanel/uipanelmanager.h"

#include "extra/inigeometry.h"
#include "extra/managerdialog.h"
#include "maths.h"
#include "nodehelpers.h"
#include "qtutils.h"
#include "stringtable.h"
#include "uipanel/uicolors.h"
#include "uipanel/uiimagecache.h"
#include "uipanel/uipaneldialogs.h"
#include "uipanel/uipanelholder.h"
#include "uipanel/uipanelview.h"
#include "veltrikinterface.h"

#include <orvane/colorswatch.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/notify.h>
#include <orvane/profile.h>
#include <orvane/spinbox.h>

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Runs the window in which panels are opened, shown and edited. Each tab stands for one entry of
// the scene holder's table, the view draws the active panel, and the menu commands work on that
// panel or its selected controls. A command changes the holder or the panel and then calls
// RefreshTabs when the list of panels may differ, or FullRefresh when only controls did; both read
// the state anew. The flags tabsRefreshing and stripUpdating are set while the code fills its own
// widgets, so that the widgets' signals are not taken for edits. This pointer becomes null by
// itself when the dialog is destroyed.
QPointer<QUIPanelManagerDlg> gManager;

// The constructor and the destructor both walk this list, so a code added here is registered and
// unregistered alike. NOTIFY_COLOR_CHANGE has a branch of its own in PanelManagerNotifyProc; the
// other codes rebuild the tabs.
constexpr int kNotifyCodes[] = {NOTIFY_SYSTEM_POST_NEW, NOTIFY_SYSTEM_POST_RESET, NOTIFY_FILE_POST_OPEN,
                                NOTIFY_SCENE_UNDO,      NOTIFY_SCENE_REDO,        NOTIFY_NODE_CREATED,
                                NOTIFY_SCENE_POST_DELETED_NODE, NOTIFY_COLOR_CHANGE};

// Scales a length to screen pixels and cuts off the fraction: at a factor of 1.5, 22 gives 33 and
// 73 gives 109, not 110.
int Px(double v) { return int(v * OrvaneSDK::GetUIScaleFactor(-1)); }

// The border is as wide as the one in kFrameOn and merely transparent, so the contents do not
// shift when transform mode is switched. The selector works through the object name given to the
// scroll area.
const char* kFrameOff = "#panelScrollArea { border: 2px solid transparent; }";
const char* kFrameOn = "#panelScrollArea { border: 2px solid rgb(253, 176, 0); }";

const wchar_t* kIniSection = L"UIPanelManager";

void RedrawNormal()
{
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

}  // namespace

// Null as long as no manager has been built, and again after its destruction.
QUIPanelManagerDlg* GetPanelManagerDlg() { return gManager.data(); }

// Takes the panel from the view and not from the holder's active index. The result can be null
// when nothing is open.
UIPanel* QUIPanelManagerDlg::GetActivePanelObject() { return QUIPanelView::GetViewPanel(); }

QUIPanelManagerDlg::QUIPanelManagerDlg(QWidget* parent) : QDialog(parent)
{
    // Set before anything else, so that code reached during construction already finds this
    // dialog.
    gManager = this;
    QVBoxLayout* main = Veltrik::ManagerDialog::SetUp(this, tr("UIPanel Manager"));
    // Has to come before the first RefreshTabs, because UpdateActions looks up the actions and
    // uses addMenu, all of which are made here.
    BuildMenus();
    main->setMenuBar(menuBar);

    tabBar = Veltrik::ManagerDialog::MakeTabBar(this);
    tabBar->setMinimumHeight(21);
    connect(tabBar, &QTabBar::currentChanged, this, [this](int i) { OnTabChanged(i); });
    connect(tabBar, &QTabBar::customContextMenuRequested, this, [this](const QPoint& p) { ShowTabMenu(p); });
    main->addWidget(tabBar, 0);

    auto* inner = new QVBoxLayout();
    inner->setContentsMargins(4, 4, 4, 0);
    inner->setSpacing(4);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName("panelScrollArea");
    scrollArea->setStyleSheet(kFrameOff);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setContextMenuPolicy(Qt::CustomContextMenu);
    // Nor does the area around the view take the focus when a right press on the view passes it on.
    scrollArea->setFocusPolicy(Qt::NoFocus);
    // ShowContextMenu expects a global position, so the local one is mapped here; the callback
    // from the view below passes its point on unchanged.
    connect(scrollArea, &QScrollArea::customContextMenuRequested, this,
            [this](const QPoint& p) { ShowContextMenu(scrollArea->mapToGlobal(p)); });
    view = new QUIPanelView(scrollArea);
    scrollArea->setWidget(view);
    // The selection was changed in the view itself, so only the parts that depend on it, the strip
    // and the action states, are brought up to date.
    view->selectionChanged = [this] {
        RefreshPropertyStrip();
        UpdateActions();
    };
    view->contextMenuRequested = [this](const QPoint& p) { ShowContextMenu(p); };
    // Every scroll step asks for a repaint of the view. With the view as context object, Qt drops
    // the connection when the view goes.
    for (QScrollBar* bar : {scrollArea->horizontalScrollBar(), scrollArea->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, view, [this] { view->update(); });
    inner->addWidget(scrollArea, 1);
    main->addLayout(inner, 1);

    // Adds its row to the dialog's layout, so being called after the scroll area was added puts
    // the strip beneath it.
    BuildStrip();
    ReadGeometry();
    for (int code : kNotifyCodes)
        RegisterNotification(&QUIPanelManagerDlg::PanelManagerNotifyProc, this, code);
    if (Interface* ip = GetCOREInterface())
        ip->RegisterTimeChangeCallback(this);
    // Comes last because it fills the tab bar, the view, the strip and the action states, which
    // must all exist by now.
    RefreshTabs();
}

QUIPanelManagerDlg::~QUIPanelManagerDlg()
{
    // The host holds the raw "this" for each code and for the time callback, so both must be
    // withdrawn before the dialog is gone.
    for (int code : kNotifyCodes)
        UnRegisterNotification(&QUIPanelManagerDlg::PanelManagerNotifyProc, this, code);
    if (Interface* ip = GetCOREInterface())
        ip->UnRegisterTimeChangeCallback(this);
    // Cleared only if it still names this dialog; a newer one may have put itself there in the
    // meantime.
    if (gManager.data() == this)
        gManager = nullptr;
}

// ---------------------------------------------------------------- menus

QAction* QUIPanelManagerDlg::Add(QMenu* menu, const QString& text, std::function<void()> handler)
{
    QAction* a = menu->addAction(tr(text.toUtf8().constData()));
    // An empty handler gets no connection. "Transform" uses this, as its slot needs the checked
    // state and a handler takes no argument.
    if (handler)
        connect(a, &QAction::triggered, this, [handler] { handler(); });
    // The key is the untranslated text, whatever tr() shows in the menu. Lookups through Action
    // must use exactly this string, and a second action with the same text would take over the
    // entry.
    actions[text] = a;
    return a;
}

QAction* QUIPanelManagerDlg::Action(const QString& text) const
{
    // An unknown text gives null instead of adding an empty entry, which operator[] would do.
    auto it = actions.find(text);
    return it == actions.end() ? nullptr : it->second;
}

void QUIPanelManagerDlg::BuildMenus()
{
    menuBar = new QMenuBar(this);
    panelMenu = menuBar->addMenu(tr("Panel"));
    Add(panelMenu, "New", [this] {
        // The step opened here spans creating the node, selecting it and listing it in the holder.
        // It is closed further down on every path, also when no object or node could be made.
        theHold.Begin();
        Interface* ip = GetCOREInterface();
        auto* obj = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, UIPANEL_CLASS_ID));
        if (obj) {
            INode* node = ip->CreateObjectNode(obj);
            if (node) {
                ip->SelectNode(node, 1);
                if (UIPanelHolder* h = GetUIPanelHolder())
                    h->AddPanel(node, true);
            }
        }
        if (theHold.Holding())
            theHold.Accept(GetString(282));
        RefreshTabs();
    });
    Add(panelMenu, "Open from Scene", [this] {
        QUIPanelOpenFromSceneDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        const std::vector<INode*> nodes = dlg.GetSelectedNodes();
        if (nodes.empty())
            return;
        // Opened only after the dialog has returned nodes, so cancelling leaves no undo step. Each
        // node is added as the active one, so after choosing A, B and C the tab of C is active.
        theHold.Begin();
        if (UIPanelHolder* h = GetUIPanelHolder())
            for (INode* n : nodes)
                h->AddPanel(n, true);
        if (theHold.Holding())
            theHold.Accept(GetString(282));
        RefreshTabs();
    });
    panelMenu->addSeparator();
    Add(panelMenu, "Close", [this] {
        // Closing takes the panel off the list and leaves its node in the scene; "Delete" below
        // removes the node itself.
        INode* node = GetActiveUIPanelNode();
        UIPanelHolder* h = GetUIPanelHolder();
        if (node && h)
            h->RemovePanel(node);
        RefreshTabs();
    });
    Add(panelMenu, "Close All", [this] {
        if (UIPanelHolder* h = GetUIPanelHolder())
            h->RemoveAllPanels();
        RefreshTabs();
    });
    Add(panelMenu, "Close All But Active", [this] {
        // Read before the table is emptied, because emptying it can clear the active panel. With
        // A, B and C open and B active, the table becomes empty and B returns as its single entry,
        // at index 0.
        INode* node = GetActiveUIPanelNode();
        if (UIPanelHolder* h = GetUIPanelHolder()) {
            h->RemoveAllPanels();
            if (node)
                h->AddPanel(node, true);
        }
        RefreshTabs();
    });
    Add(panelMenu, "Rename", [this] {
        INode* node = GetActiveUIPanelNode();
        if (!node)
            return;
        const QString old = QString::fromWCharArray(node->GetName());
        QUIPanelRenameDlg dlg(old, this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        const QString name = dlg.GetName();
        // An empty or unchanged name ends here, before an undo step is opened.
        if (name.isEmpty() || name == old)
            return;
        theHold.Begin();
        node->SetName(name.toStdWString().c_str());
        theHold.Accept(GetString(282));
        // The tab texts are copies of the node names, so a new name shows only after the tabs are
        // rebuilt.
        RefreshTabs();
    });
    Add(panelMenu, "Delete", [this] {
        INode* node = GetActiveUIPanelNode();
        if (!node)
            return;
        theHold.Begin();
        GetCOREInterface()->DeleteNode(node, TRUE);
        if (theHold.Holding())
            theHold.Accept(GetString(282));
        RefreshTabs();
    });
    panelMenu->addSeparator();
    // close() runs through closeEvent, which stores the window's geometry.
    Add(panelMenu, "Exit", [this] { close(); });

    addMenu = menuBar->addMenu(tr("Add"));
    Add(addMenu, "Selected Objects", [this] {
        // The Add commands follow this pattern: turn on transform mode, add at lastClickPoint,
        // refresh everything. That point is set by ShowContextMenu, so a command chosen from the
        // menu bar uses the place of the last right click over the view, not the present mouse
        // position.
        if (UIPanel* p = GetActivePanelObject()) {
            SetUIPanelTransforming(TRUE);
            p->AddSelectedNodes(Point2(lastClickPoint[0], lastClickPoint[1]), true);
            FullRefresh();
        }
    });
    Add(addMenu, "Group Selection", [this] {
        if (UIPanel* p = GetActivePanelObject()) {
            SetUIPanelTransforming(TRUE);
            p->AddGroupSelection(Point2(lastClickPoint[0], lastClickPoint[1]), true);
            FullRefresh();
        }
    });
    Add(addMenu, "Visibility", [this] {
        if (UIPanel* p = GetActivePanelObject()) {
            SetUIPanelTransforming(TRUE);
            p->AddVisibility(Point2(lastClickPoint[0], lastClickPoint[1]), true);
            FullRefresh();
        }
    });
    addMenu->addSeparator();
    Add(addMenu, "Picker", [this] { AddControlCommand(kUICPicker); });
    Add(addMenu, "Action", [this] { AddControlCommand(kUICAction); });
    Add(addMenu, "Toggle", [this] { AddControlCommand(kUICToggle); });
    Add(addMenu, "Image", [this] {
        UIPanel* p = GetActivePanelObject();
        QString path;
        // The file is asked for first, so cancelling neither adds a control nor turns on transform
        // mode.
        if (!p || !PickImageFile(path))
            return;
        SetUIPanelTransforming(TRUE);
        ReferenceTarget* c = p->AddControl(kUICImage, Point2(lastClickPoint[0], lastClickPoint[1]), true);
        // The path can only be set once the control exists, and only if the new object is a
        // UIControl with a block.
        if (UIControl* u = AsUIControl(c); u && u->pblock)
            u->pblock->SetValue(uic_image, 0, path.toStdWString().c_str());
        FullRefresh();
    });
    Add(addMenu, "Group", [this] {
        if (UIPanel* p = GetActivePanelObject()) {
            SetUIPanelTransforming(TRUE);
            p->AddGroup(Point2(lastClickPoint[0], lastClickPoint[1]), true);
            FullRefresh();
        }
    });
    Add(addMenu, "Label", [this] { AddControlCommand(kUICLabel); });
    addMenu->addSeparator();
    QMenu* sliders = addMenu->addMenu(tr("Slider"));
    Add(sliders, "Horizontal Slider", [this] { AddControlCommand(kUICHorizontalSlider); });
    Add(sliders, "Vertical Slider", [this] { AddControlCommand(kUICVerticalSlider); });
    Add(sliders, "Diagonal Slider", [this] { AddControlCommand(kUICDiagonalSlider); });
    Add(sliders, "2D Slider", [this] { AddControlCommand(kUIC2DSlider); });
    QMenu* spinners = addMenu->addMenu(tr("Spinner"));
    Add(spinners, "Horizontal Spinner", [this] { AddControlCommand(kUICHorizontalSpinner); });
    Add(spinners, "Vertical Spinner", [this] { AddControlCommand(kUICVerticalSpinner); });
    Add(spinners, "Diagonal Spinner", [this] { AddControlCommand(kUICDiagonalSpinner); });
    Add(spinners, "2D Spinner", [this] { AddControlCommand(kUIC2DSpinner); });

    editMenu = menuBar->addMenu(tr("Edit"));
    QAction* transform = Add(editMenu, "Transform", nullptr);
    transform->setCheckable(true);
    // Connected directly because the new on/off state is needed. Qt emits "triggered" for a user's
    // action but not for setChecked, which UpdateActions uses to show the mode.
    connect(transform, &QAction::triggered, this, [this](bool on) {
        SetUIPanelTransforming(on ? TRUE : FALSE);
        if (view)
            view->RefreshView();
        UpdateActions();
    });
    editMenu->addSeparator();
    Add(editMenu, "Copy", [this] { OnCopy(); })->setShortcut(QKeySequence::Copy);
    Add(editMenu, "Paste", [this] { OnPaste(); })->setShortcut(QKeySequence::Paste);
    // The suffix keeps this key apart from the Panel menu's "Delete", which would otherwise lose
    // its entry in the map. The visible text is put right just below.
    Add(editMenu, "Delete##edit", [this] {
        if (UIPanel* p = GetActivePanelObject()) {
            p->DeleteSelectedControls();
            FullRefresh();
        }
    });
    actions["Delete##edit"]->setText(tr("Delete"));
    actions["Delete##edit"]->setShortcut(QKeySequence::Delete);
    editMenu->addSeparator();
    alignMenu = editMenu->addMenu(tr("Alignment"));
    Add(alignMenu, "Align Horizontal", [this] { TransformCommand(kUITAlignHorizontal); });
    Add(alignMenu, "Align Vertical", [this] { TransformCommand(kUITAlignVertical); });
    alignMenu->addSeparator();
    Add(alignMenu, "Match Size", [this] { TransformCommand(kUITMatchSize); });
    Add(alignMenu, "Match Width", [this] { TransformCommand(kUITMatchWidth); });
    Add(alignMenu, "Match Height", [this] { TransformCommand(kUITMatchHeight); });
    alignMenu->addSeparator();
    Add(alignMenu, "Layout Horizontal", [this] { TransformCommand(kUITLayoutHorizontal); });
    Add(alignMenu, "Layout Vertical", [this] { TransformCommand(kUITLayoutVertical); });
    mirrorMenu = editMenu->addMenu(tr("Mirror"));
    Add(mirrorMenu, "Mirror Horizontal", [this] { TransformCommand(kUITMirrorHorizontal); });
    Add(mirrorMenu, "Mirror Vertical", [this] { TransformCommand(kUITMirrorVertical); });
    mirrorMenu->addSeparator();
    Add(mirrorMenu, "Mirror Horizontal Local", [this] { TransformCommand(kUITMirrorHorizontalLocal); });
    Add(mirrorMenu, "Mirror Vertical Local", [this] { TransformCommand(kUITMirrorVerticalLocal); });
    arrangeMenu = editMenu->addMenu(tr("Arrange"));
    Add(arrangeMenu, "Bring to Front", [this] { TransformCommand(kUITBringToFront); });
    Add(arrangeMenu, "Send to Back", [this] { TransformCommand(kUITSendToBack); });
    editMenu->addSeparator();
    Add(editMenu, "Select All", [this] { if (view) view->SelectAll(); });
    Add(editMenu, "Select None", [this] { if (view) view->SelectNone(); });
    Add(editMenu, "Select Invert", [this] { if (view) view->SelectInvert(); });

    propsMenu = menuBar->addMenu(tr("Properties"));
    Add(propsMenu, "Set Position / Size", [this] {
        UIPanel* p = GetActivePanelObject();
        if (!p)
            return;
        int pc = 0, sc = 0;
        bool pd = false, sd = false;
        const FPValue pos = p->GetSelectedControlsParam(uic_position, pc, pd);
        const FPValue size = p->GetSelectedControlsParam(uic_size, sc, sd);
        // With no selected control that has a position or a size there is nothing to edit, so the
        // dialog is not opened.
        if (pc == 0 && sc == 0)
            return;
        // A value that is not a TYPE_POINT2 leaves its pair at 0. The others are cut to whole
        // numbers for the dialog, so 12.7 is shown as 12.
        int x = 0, y = 0, w = 0, h = 0;
        if (pc > 0 && fp_base_type(pos.type) == TYPE_POINT2) {
            x = int(pos.GetPoint2().x);
            y = int(pos.GetPoint2().y);
        }
        if (sc > 0 && fp_base_type(size.type) == TYPE_POINT2) {
            w = int(size.GetPoint2().x);
            h = int(size.GetPoint2().y);
        }
        QUIPanelPositionSizeDlg dlg(this);
        dlg.SetValues(x, y, w, h);
        if (dlg.exec() != QDialog::Accepted)
            return;
        dlg.GetValues(x, y, w, h);
        // One value goes to the whole selection: controls that stood at x 10 and x 50 both get the
        // x from the dialog. Position and size are both written, also when only one of them was
        // edited.
        p->SetSelectedControlsParam(uic_position, FPValue(TYPE_POINT2, Point2(float(x), float(y))));
        p->SetSelectedControlsParam(uic_size, FPValue(TYPE_POINT2, Point2(float(w), float(h))));
        if (view)
            view->RefreshView();
    });
    Add(propsMenu, "Assign Selected Object(s)", [this] {
        UIPanel* p = GetActivePanelObject();
        Interface* ip = GetCOREInterface();
        // At least one scene node must be selected, since the loop empties each picker's list
        // before filling it and would otherwise leave it empty.
        if (!p || !p->pblock || ip->GetSelNodeCount() < 1)
            return;
        theHold.Begin();
        const int n = p->pblock->Count(uip_uiControls);
        for (int i = 0; i < n; ++i) {
            IParamBlock2* pb = p->GetControlPBlock(i);
            // Selected controls without a node list are passed over, so a mixed selection is
            // allowed.
            if (!UIPanel::IsSelectedWithParam(pb, uic_nodes))
                continue;
            pb->ZeroCount(uic_nodes);
            for (int k = 0; k < ip->GetSelNodeCount(); ++k)
                if (INode* node = ip->GetSelNode(k)) {
                    // The slot comes from the table's own length and not from k, because a null
                    // node is skipped. If k = 0 yields null, the node at k = 1 goes into slot 0
                    // and no gap is left.
                    const int at = pb->Count(uic_nodes);
                    pb->SetCount(uic_nodes, at + 1);
                    pb->SetValue(uic_nodes, 0, node, at);
                }
        }
        if (theHold.Holding())
            theHold.Accept(GetString(282));
        if (view)
            view->RefreshView();
    });
    Add(propsMenu, "Set Image", [this] {
        UIPanel* p = GetActivePanelObject();
        QString path;
        if (!p || !p->pblock || !PickImageFile(path))
            return;
        theHold.Begin();
        // The selection may mix control types; those without an image parameter stay as they are.
        for (IParamBlock2* pb : p->GetSelectedControlsPBlocks())
            if (HasParam(pb, uic_image))
                pb->SetValue(uic_image, 0, path.toStdWString().c_str());
        if (theHold.Holding())
            theHold.Accept(GetString(282));
        // Drops a cached copy under this path before the view is refreshed, which matters when the
        // file's contents changed but its path did not.
        InvalidateCachedImage(path);
        if (view)
            view->RefreshView();
    });
    Add(propsMenu, "Set Script", [this] {
        if (UIPanel* p = GetActivePanelObject()) {
            p->OpenSelectedActionDlg();
            FullRefresh();
        }
    });
    Add(propsMenu, "Slider / Spinner Properties", [this] {
        QUIPanelSliderSpinnerDlg dlg(GetActivePanelObject(), this);
        if (dlg.exec() == QDialog::Accepted)
            FullRefresh();
    });
    propsMenu->addSeparator();
    Add(propsMenu, "Show In Track View", [] {
        if (UIPanel* p = GetActivePanelObject())
            p->ShowSelectedInTrackView();
    });
    Add(propsMenu, "Reset (Ctrl+RMB)", [this] { KeyCommand(0); });
    propsMenu->addSeparator();
    Add(propsMenu, "Add Key (Shift+RMB)", [this] { KeyCommand(1); });
    Add(propsMenu, "Delete Key (Alt+RMB)", [this] { KeyCommand(2); });
    Add(propsMenu, "Delete All Keys (Ctrl+Shift+RMB)", [this] { KeyCommand(3); });

    helpMenu = menuBar->addMenu(tr("Help"));
    Add(helpMenu, "Veltrik Help...", [] { QDesktopServices::openUrl(QUrl("https://veltrik.org/docs/ui-panels")); });
    Add(helpMenu, "About", [] { ShowAboutDialog(); });

    // The states are worked out again as one of these menus opens. They depend on the scene
    // selection too, and kNotifyCodes has no code for a selection change.
    for (QMenu* m : {panelMenu, editMenu, propsMenu, helpMenu})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
}

void QUIPanelManagerDlg::AddControlCommand(int type)
{
    UIPanel* p = GetActivePanelObject();
    if (!p)
        return;
    // Used by the entries that need nothing but a control type; without an active panel the mode
    // is left alone.
    SetUIPanelTransforming(TRUE);
    p->AddControl(type, Point2(lastClickPoint[0], lastClickPoint[1]), true);
    FullRefresh();
}

void QUIPanelManagerDlg::TransformCommand(int type)
{
    if (UIPanel* p = GetActivePanelObject()) {
        p->TransformSelectedControls(type);
        FullRefresh();
    }
}

void QUIPanelManagerDlg::KeyCommand(int which)
{
    UIPanel* p = GetActivePanelObject();
    if (!p)
        return;
    switch (which) {
    case 0: p->ResetControls(true); break;
    case 1: p->AddControlsKey(true); break;
    // The second argument tells the two delete commands apart: false for "Delete Key", true for
    // "Delete All Keys", which takes the default branch.
    case 2: p->DeleteControlsKey(true, false); break;
    default: p->DeleteControlsKey(true, true); break;
    }
    // The scene's viewports are redrawn as well as the dialog, since resetting or keying can
    // change what they show.
    RedrawNormal();
    FullRefresh();
}

bool QUIPanelManagerDlg::PickImageFile(QString& path)
{
    OrvaneSDK::FileDialogRequest req;
    req.title = L"Select Image File";
    req.filters = {{L"All Formats", L"*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff"},
                   {L"bmp", L"*.bmp"},
                   {L"gif", L"*.gif"},
                   {L"jpg", L"*.jpg;*.jpeg"},
                   {L"png", L"*.png"},
                   {L"tiff", L"*.tif;*.tiff"}};
    const auto file = OrvaneSDK::GetHostUI().OpenFile(req);
    // Cancelling and an empty result are treated alike: the caller's path stays untouched and the
    // answer is false.
    if (!file || file->empty())
        return false;
    path = QString::fromStdWString(*file);
    return true;
}

void QUIPanelManagerDlg::OnCopy()
{
    if (UIPanel* p = GetActivePanelObject())
        p->CopySelectedControls();
    // A copy leaves the panel as it was, so nothing is redrawn, but "Paste" may now have to be
    // enabled.
    UpdateActions();
}

void QUIPanelManagerDlg::OnPaste()
{
    if (UIPanel* p = GetActivePanelObject()) {
        p->PasteControls(Point2(lastClickPoint[0], lastClickPoint[1]), true);
        FullRefresh();
    }
}

void QUIPanelManagerDlg::FullRefresh()
{
    // Meant for changes inside the active panel; it does not touch the tab bar, which is the work
    // of RefreshTabs.
    if (view)
        view->RefreshView();
    RefreshPropertyStrip();
    UpdateActions();
}

void QUIPanelManagerDlg::ShowContextMenu(const QPoint& globalPos)
{
    if (view) {
        const QPoint p = view->mapFromGlobal(globalPos);
        const float s = OrvaneSDK::GetUIScaleFactor(-1);
        // Turns view pixels into unscaled panel units, with negative positions set to 0 and
        // fractions cut off. At a factor of 1.5, a click at pixel (151, -4) is stored as (100, 0),
        // which the Add and Paste commands use later.
        lastClickPoint[0] = float(int(std::max(p.x() < 1 ? 0 : p.x(), 0) / s));
        lastClickPoint[1] = float(int(std::max(p.y() < 1 ? 0 : p.y(), 0) / s));
    }
    // Run before the menu is filled, because the actions put into it are the ones of the menu bar
    // and carry their enabled state with them.
    UpdateActions();
    // This menu lives on the stack and merely borrows the actions and submenus; Qt does not pass
    // their ownership to it, so they outlast it.
    QMenu menu(this);
    // Without an open panel the menu offers only the two ways to get one.
    if (GetActiveUIPanelNode() && tabBar->count() > 0) {
        menu.addAction(Action("Transform"));
        menu.addSeparator();
        menu.addMenu(addMenu);
        menu.addAction(Action("Copy"));
        menu.addAction(Action("Paste"));
        menu.addAction(Action("Delete##edit"));
        menu.addSeparator();
        menu.addMenu(alignMenu);
        menu.addMenu(mirrorMenu);
        menu.addMenu(arrangeMenu);
        menu.addSeparator();
        for (const char* t : {"Select All", "Select None", "Select Invert"})
            menu.addAction(Action(t));
        menu.addSeparator();
        for (const char* t : {"Set Position / Size", "Assign Selected Object(s)", "Set Image", "Set Script",
                              "Slider / Spinner Properties"})
            menu.addAction(Action(t));
        menu.addSeparator();
        menu.addAction(Action("Show In Track View"));
        menu.addAction(Action("Reset (Ctrl+RMB)"));
        menu.addSeparator();
        for (const char* t : {"Add Key (Shift+RMB)", "Delete Key (Alt+RMB)", "Delete All Keys (Ctrl+Shift+RMB)"})
            menu.addAction(Action(t));
    } else {
        menu.addAction(Action("New"));
        menu.addAction(Action("Open from Scene"));
    }
    // exec waits for the user, so it is left out without a GUI. The click point and the action
    // states have been updated by then all the same.
    if (OrvaneSDK::GetHostUI().GuiMode())
        menu.exec(globalPos);
}

void QUIPanelManagerDlg::ShowTabMenu(const QPoint& p)
{
    // tabAt gives -1 beside the tabs.
    const int index = tabBar->tabAt(p);
    QMenu menu(this);
    if (index < 0) {
        menu.addAction(Action("New"));
        menu.addAction(Action("Open from Scene"));
    } else {
        // The commands below work on the active panel, so the tab under the mouse is made current
        // first. With tab 0 current and a right press on tab 2, this emits currentChanged,
        // OnTabChanged activates panel 2, and "Close" then closes that one.
        if (tabBar->currentIndex() != index)
            tabBar->setCurrentIndex(index);
        for (const char* t : {"Close", "Close All", "Close All But Active"})
            menu.addAction(Action(t));
        menu.addSeparator();
        menu.addAction(Action("Rename"));
        menu.addAction(Action("Delete"));
    }
    if (OrvaneSDK::GetHostUI().GuiMode())
        menu.exec(tabBar->mapToGlobal(p));
}

void QUIPanelManagerDlg::UpdateActions()
{
    UIPanel* panel = GetActivePanelObject();
    // P says that a panel node is active, N counts the panel's controls and S the selected ones; C
    // allows pasting, and H says that scene nodes are selected.
    const bool P = GetActiveUIPanelNode() != nullptr;
    // N is 0 without a panel or block, so the loop below does not run and never follows a null
    // panel.
    const int N = panel && panel->pblock ? panel->pblock->Count(uip_uiControls) : 0;
    const int S = panel ? panel->GetSelectedControlsCount() : 0;
    const bool C = P && panel && panel->IsControlCopied();
    const bool H = GetCOREInterface()->GetSelNodeCount() > 0;
    // The last three widen step by step: valueCtl covers sliders and spinners, anyValue adds
    // toggles, and keyable adds pickers and visibility controls. With a lone toggle selected,
    // "Show In Track View" and the key commands are enabled while the slider properties stay grey.
    bool picker = false, image = false, action = false, valueCtl = false, anyValue = false, keyable = false;
    for (int i = 0; i < N; ++i) {
        UIControl* c = panel->GetControl(i);
        if (!c || !UIPanel::IsControlSelected(c->pblock))
            continue;
        const Class_ID cid = c->ClassID();
        // One matching control is enough, because |= keeps a flag once it is set.
        picker |= cid == UIPICKER_CLASS_ID;
        image |= cid == UIIMAGE_CLASS_ID;
        action |= cid == UIACTION_CLASS_ID;
        const bool sl = cid == UISLIDER_CLASS_ID || cid == UISPINNER_CLASS_ID || cid == UI2DSLIDER_CLASS_ID ||
                        cid == UI2DSPINNER_CLASS_ID;
        valueCtl |= sl;
        anyValue |= sl || cid == UITOGGLE_CLASS_ID;
        keyable |= sl || cid == UITOGGLE_CLASS_ID || cid == UIPICKER_CLASS_ID || cid == UIVISIBILITY_CLASS_ID;
    }
    auto en = [this](const char* t, bool on) {
        if (QAction* a = Action(t))
            a->setEnabled(on);
    };
    for (const char* t : {"Close", "Close All", "Close All But Active", "Rename", "Delete", "Transform"})
        en(t, P);
    // Reaches the direct entries of the Add menu, including the two that open submenus, but not
    // the entries inside those; the next loop names them one by one.
    for (QAction* a : addMenu->actions())
        a->setEnabled(P);
    for (const char* t : {"Horizontal Slider", "Vertical Slider", "Diagonal Slider", "2D Slider",
                          "Horizontal Spinner", "Vertical Spinner", "Diagonal Spinner", "2D Spinner"})
        en(t, P);
    en("Select All", P && N > 0);
    en("Select Invert", P && N > 0);
    en("Select None", P && S >= 1);
    en("Copy", P && S >= 1);
    en("Delete##edit", P && S >= 1);
    en("Paste", C);
    // Aligning, matching and layout relate controls to one another, so they need two or more.
    for (const char* t : {"Align Horizontal", "Align Vertical", "Match Size", "Match Width", "Match Height",
                          "Layout Horizontal", "Layout Vertical"})
        en(t, P && S >= 2);
    for (const char* t : {"Mirror Horizontal", "Mirror Vertical", "Mirror Horizontal Local", "Mirror Vertical Local",
                          "Bring to Front", "Send to Back", "Set Position / Size"})
        en(t, P && S >= 1);
    en("Assign Selected Object(s)", picker && H);
    en("Set Image", image);
    en("Set Script", action);
    en("Slider / Spinner Properties", valueCtl);
    en("Show In Track View", P && S >= 1 && anyValue);
    for (const char* t : {"Reset (Ctrl+RMB)", "Add Key (Shift+RMB)", "Delete Key (Alt+RMB)",
                          "Delete All Keys (Ctrl+Shift+RMB)"})
        en(t, P && S >= 1 && keyable);
    const bool T = IsUIPanelTransforming();
    if (QAction* a = Action("Transform")) {
        // Setting the check mark only shows the mode here, so the action's signals are held back
        // and then put back as they were.
        const bool old = a->blockSignals(true);
        a->setChecked(T);
        a->blockSignals(old);
    }
    // Transform mode is kept outside this dialog and shown in three places: the check mark, the
    // title and the coloured frame.
    setWindowTitle(T ? tr("UIPanel Manager (Transforming)") : tr("UIPanel Manager"));
    if (scrollArea)
        scrollArea->setStyleSheet(T ? kFrameOn : kFrameOff);
}

// ---------------------------------------------------------------- tabs

void QUIPanelManagerDlg::RefreshTabs()
{
    // Removing, adding and selecting tabs all can emit currentChanged. Without this flag
    // OnTabChanged would write those passing indices to the holder, each as an undo step.
    tabsRefreshing = true;
    while (tabBar->count() > 0)
        tabBar->removeTab(0);
    UIPanelHolder* h = GetUIPanelHolder();
    int n = 0, active = 0;
    if (h && h->pblock) {
        n = h->pblock->Count(uih_ui_panels);
        active = h->pblock->GetInt(uih_active, 0);
        for (int i = 0; i < n; ++i) {
            INode* node = h->pblock->GetINode(uih_ui_panels, 0, i);
            // An entry without a node still gets a tab, so that tab index and table index stay
            // equal; OnTabChanged uses one as the other.
            tabBar->addTab(node ? QString::fromWCharArray(node->GetName()) : QStringLiteral("<Deleted>"));
        }
    }
    if (n > 0) {
        // The stored index may lie outside the table: with three tabs, -1 becomes 0 and 7 becomes
        // 2. std::clamp needs its lower bound not to exceed the upper, which n > 0 ensures. The
        // corrected index is not written back.
        const int cur = std::clamp(active, 0, n - 1);
        tabBar->setCurrentIndex(cur);
        // Done before the view is refreshed below, so that it draws the panel now active and not
        // the previous one.
        SetActiveUIPanel(h->pblock->GetINode(uih_ui_panels, 0, cur));
    } else {
        SetActiveUIPanel(nullptr);
    }
    tabBar->show();
    if (view)
        view->RefreshView();
    RefreshPropertyStrip();
    UpdateActions();
    // Cleared only at the end, after the tabs, view, strip and actions have been filled.
    tabsRefreshing = false;
}

void QUIPanelManagerDlg::OnTabChanged(int index)
{
    if (tabsRefreshing)
        return;
    UIPanelHolder* h = GetUIPanelHolder();
    // Qt reports -1 when the last tab goes, so the index is tested against both ends of the table.
    // The view and the strip are refreshed in either case.
    if (h && h->pblock && index >= 0 && index < h->pblock->Count(uih_ui_panels)) {
        // Changing tabs is an undoable step, because "active" is saved with the scene.
        theHold.Begin();
        h->pblock->SetValue(uih_active, 0, index);
        theHold.Accept(GetString(282));
        SetActiveUIPanel(h->pblock->GetINode(uih_ui_panels, 0, index));
    }
    if (view)
        view->RefreshView();
    RefreshPropertyStrip();
    UpdateActions();
}

// ---------------------------------------------------------------- geometry, notifications, time

void QUIPanelManagerDlg::ReadGeometry()
{
    // The size passed along is 700 by 500 in scaled pixels, so 1050 by 750 at a factor of 1.5.
    // WriteGeometry uses the same section, which lets the next window find what this one stored.
    Veltrik::IniGeometry::Restore(this, kIniSection, QSize(Px(700), Px(500)));
}

void QUIPanelManagerDlg::WriteGeometry() { Veltrik::IniGeometry::Save(this, kIniSection); }

void QUIPanelManagerDlg::closeEvent(QCloseEvent* event)
{
    // Stored before the base class handles the closing, while the window still has its position
    // and size.
    WriteGeometry();
    QDialog::closeEvent(event);
}

void QUIPanelManagerDlg::PanelManagerNotifyProc(void* param, NotifyInfo* info)
{
    // The host calls a plain function, so the dialog arrives as the param given at registration.
    auto* dlg = static_cast<QUIPanelManagerDlg*>(param);
    if (!dlg || !info)
        return;
    // New host colours change neither the tabs nor the images, so a repaint with the reloaded
    // colours is enough.
    if (info->intcode == NOTIFY_COLOR_CHANGE) {
        RefreshUIColorsFromHost();
        if (dlg->view)
            dlg->view->update();
        return;
    }
    // The remaining codes mean that the scene or its nodes changed. The images go first, so that
    // the view refresh inside RefreshTabs does not draw from the old cache.
    ReleaseImageCache();
    dlg->RefreshTabs();
}

void QUIPanelManagerDlg::TimeChanged(TimeValue)
{
    // Values are read at the current time, so the drawing and the strip must follow it; the tabs
    // and action states do not depend on time.
    if (view)
        view->update();
    RefreshPropertyStrip();
}

// ---------------------------------------------------------------- property strip

void QUIPanelManagerDlg::BuildStrip()
{
    auto* outer = new QWidget(this);
    // With the width ignored, the strip does not keep the window from being made narrow. The inner
    // widget has a fixed size and is simply cut off at the edge.
    outer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    outer->setMinimumWidth(0);
    outer->setFixedHeight(Px(30));
    auto* inner = new QWidget(outer);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(Px(4), Px(4), Px(4), Px(4));
    row->setSpacing(Px(6));
    row->setAlignment(Qt::AlignLeft);
    nameEdit = new QLineEdit(inner);
    nameEdit->setFixedSize(Px(200), Px(22));
    colorSwatch = new OrvaneSDK::QOrvaneColorSwatch(inner);
    colorSwatch->setFixedSize(Px(22), Px(22));
    // The events of the swatch go through eventFilter, which opens the host's colour picker on a
    // left press.
    colorSwatch->installEventFilter(this);
    // Label and box are passed as references to the member pointers, so one lambda both builds a
    // field and stores it. The wide range holds until a selection brings its own limits.
    auto field = [&](QLabel*& label, const char* text, OrvaneSDK::QorvaneDoubleSpinBox*& box, int w) {
        label = new QLabel(tr(text), inner);
        label->setEnabled(false);
        box = new OrvaneSDK::QorvaneDoubleSpinBox(inner);
        box->setFixedSize(Px(w), Px(22));
        box->setRange(-1e9, 1e9);
        box->setSingleStep(0.1);
        box->setValue(0);
        box->setEnabled(false);
        ConnectDoubleSpinBoxRedraw(box);
        row->addWidget(label);
        row->addWidget(box);
    };
    row->addWidget(nameEdit);
    row->addWidget(colorSwatch);
    field(valueLabel, "Value:", valueField, 70);
    field(xLabel, "X:", xField, 73);
    field(yLabel, "Y:", yField, 73);
    row->addStretch(1);
    // Follows the last addWidget, because the size hint must take in the whole row before the
    // width is fixed.
    inner->resize(inner->sizeHint());
    inner->setFixedSize(inner->width(), Px(30));
    // The signals are connected after the starting values were set, so building the strip writes
    // nothing to a panel.
    connect(nameEdit, &QLineEdit::editingFinished, this, [this] { OnLabelEdited(); });
    connect(colorSwatch, &OrvaneSDK::QOrvaneColorSwatch::colorChanged, this,
            [this](const QColor& c) { OnColorChanged(Color(float(c.redF()), float(c.greenF()), float(c.blueF()))); });
    const std::pair<OrvaneSDK::QorvaneDoubleSpinBox*, ParamID> fields[] = {
        {valueField, uic_value}, {xField, uic_x_value}, {yField, uic_y_value}};
    for (const auto& [box, id] : fields) {
        // A plain copy, since a lambda cannot capture a structured binding before C++20.
        const ParamID pid = id;
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, pid](double v) { OnValueChanged(pid, v); });
        // Reports the start and end of a drag on the spin box, which OnInteractive turns into a
        // single undo step.
        connect(box, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
                [this](bool i, bool c) { OnInteractive(i, c); });
    }
    layout()->addWidget(outer);
}

void QUIPanelManagerDlg::RefreshPropertyStrip()
{
    // The view's selectionChanged callback is in place before the strip is built, so a call may
    // come too early.
    if (!nameEdit)
        return;
    UIPanel* panel = GetActivePanelObject();
    const Color grey = RemoveDisplayGamma(Color(0.35f, 0.35f, 0.35f));
    auto disableAll = [&] {
        nameEdit->clear();
        nameEdit->setEnabled(false);
        colorSwatch->setValue(AColor(grey.r, grey.g, grey.b, 1.0f));
        colorSwatch->setEnabled(false);
    };
    auto disableField = [](QLabel* l, QDoubleSpinBox* b) {
        b->setValue(0);
        b->setSingleStep(0.1);
        b->setEnabled(false);
        l->setEnabled(false);
    };
    if (!panel || !panel->pblock) {
        // Setting a spin box emits valueChanged; without the flag OnValueChanged would take these
        // resets for input and write 0 to controls.
        stripUpdating = true;
        disableAll();
        disableField(valueLabel, valueField);
        disableField(xLabel, xField);
        disableField(yLabel, yField);
        stripUpdating = false;
        return;
    }
    const TimeValue t = GetCOREInterface()->GetTime();
    // Everything is collected before a widget is touched. The first selected control supplies the
    // reference value, and later ones can only clear the matching "same" flag.
    bool labelsSame = true, colourSame = true, valueSame = true, scaleSame = true, xSame = true, ySame = true,
         xScaleSame = true, yScaleSame = true;
    int count = 0, valueCount = 0, xyCount = 0;
    QString label;
    Color colour;
    float value = 0, vmin = -1e9f, vmax = 1e9f, scale = 0, x = 0, y = 0, xmin = -1e9f, xmax = 1e9f, ymin = -1e9f,
          ymax = 1e9f, xs = 0, ys = 0;
    bool scaleRead = false, xyScaleRead = false;
    const int n = panel->pblock->Count(uip_uiControls);
    for (int i = 0; i < n; ++i) {
        IParamBlock2* pb = panel->GetControlPBlock(i);
        if (!UIPanel::IsControlSelected(pb))
            continue;
        const MCHAR* ls = pb->GetStr(uic_label, 0);
        const QString l = ls ? QString::fromWCharArray(ls) : QString();
        const Color c = pb->GetColor(uic_color, 0);
        if (count++ == 0) {
            label = l;
            colour = c;
        } else {
            labelsSame &= l == label;
            colourSame &= c.r == colour.r && c.g == colour.g && c.b == colour.b;
        }
        if (HasParam(pb, uic_value)) {
            // The value is read at the current time, while its limits and scale are read at time
            // 0.
            const float v = pb->GetFloat(uic_value, t);
            if (valueCount++ == 0) {
                // The limits come from the first control that has a value. If that one allows 0 to
                // 1 and a second 0 to 10, the field runs from 0 to 1.
                value = v;
                if (HasParam(pb, uic_value_min))
                    vmin = pb->GetFloat(uic_value_min, 0);
                if (HasParam(pb, uic_value_max))
                    vmax = pb->GetFloat(uic_value_max, 0);
            } else {
                valueSame &= v == value;
            }
            if (HasParam(pb, uic_scale)) {
                const float s = pb->GetFloat(uic_scale, 0);
                // Needs a flag of its own, as the first control with a value may have no scale;
                // the first scale found is then the reference.
                if (!scaleRead) {
                    scale = s;
                    scaleRead = true;
                } else {
                    scaleSame &= s == scale;
                }
            }
        }
        // X and Y count as a pair: a control with just one of the two does not enable the fields.
        if (HasParam(pb, uic_x_value) && HasParam(pb, uic_y_value)) {
            const float vx = pb->GetFloat(uic_x_value, t), vy = pb->GetFloat(uic_y_value, t);
            if (xyCount++ == 0) {
                x = vx;
                y = vy;
                if (HasParam(pb, uic_x_value_min)) xmin = pb->GetFloat(uic_x_value_min, 0);
                if (HasParam(pb, uic_x_value_max)) xmax = pb->GetFloat(uic_x_value_max, 0);
                if (HasParam(pb, uic_y_value_min)) ymin = pb->GetFloat(uic_y_value_min, 0);
                if (HasParam(pb, uic_y_value_max)) ymax = pb->GetFloat(uic_y_value_max, 0);
            } else {
                xSame &= vx == x;
                ySame &= vy == y;
            }
            if (HasParam(pb, uic_x_scale) && HasParam(pb, uic_y_scale)) {
                const float a = pb->GetFloat(uic_x_scale, 0), b = pb->GetFloat(uic_y_scale, 0);
                if (!xyScaleRead) {
                    xs = a;
                    ys = b;
                    xyScaleRead = true;
                } else {
                    xScaleSame &= a == xs;
                    yScaleSame &= b == ys;
                }
            }
        }
    }
    stripUpdating = true;
    if (count == 0) {
        disableAll();
    } else {
        nameEdit->setEnabled(true);
        colorSwatch->setEnabled(true);
        nameEdit->setText(labelsSame ? label : QStringLiteral("<Multiple>"));
        // With differing colours the swatch keeps the colour it had, whereas differing labels are
        // shown as "<Multiple>".
        if (colourSame) {
            const Color d = RemoveDisplayGamma(colour);
            colorSwatch->setValue(AColor(d.r, d.g, d.b, 1.0f));
        }
    }
    // The range is set before the value because Qt clamps a value to the range in force. The step
    // is used only when the controls share one above 0: scales 0.5 and 0.5 give 0.5, while 0.5 and
    // 1 give 0.1. When the values differ, the field is enabled without taking one of them.
    auto fill = [](QLabel* l, QDoubleSpinBox* b, float lo, float hi, bool stepOk, float step, bool same, float v) {
        l->setEnabled(true);
        b->setEnabled(true);
        b->setRange(lo, hi);
        b->setSingleStep(stepOk && step > 0 ? step : 0.1);
        if (same)
            b->setValue(v);
    };
    if (valueCount == 0)
        disableField(valueLabel, valueField);
    else
        fill(valueLabel, valueField, vmin, vmax, scaleSame && scaleRead, scale, valueSame, value);
    if (xyCount == 0) {
        disableField(xLabel, xField);
        disableField(yLabel, yField);
    } else {
        fill(xLabel, xField, xmin, xmax, xScaleSame && xyScaleRead, xs, xSame, x);
        fill(yLabel, yField, ymin, ymax, yScaleSame && xyScaleRead, ys, ySame, y);
    }
    stripUpdating = false;
}

void QUIPanelManagerDlg::OnLabelEdited()
{
    UIPanel* panel = GetActivePanelObject();
    if (stripUpdating || !panel || !panel->pblock)
        return;
    // Leaving the field without typing keeps every control's own label (no "<Multiple>" written over them).
    if (!nameEdit->isModified())
        return;
    // Qt can emit editingFinished twice for one edit, on Return and again when the focus leaves.
    // With the mark cleared, the second call stops at the test above and adds no further undo
    // step.
    nameEdit->setModified(false);
    const TimeValue t = GetCOREInterface()->GetTime();
    const std::wstring text = nameEdit->text().toStdWString();
    theHold.Begin();
    for (IParamBlock2* pb : panel->GetSelectedControlsPBlocks())
        if (HasParam(pb, uic_label))
            pb->SetValue(uic_label, t, text.c_str());
    theHold.Accept(GetString(282));
    if (view)
        view->update();
}

void QUIPanelManagerDlg::OnColorChanged(const Color& swatch)
{
    UIPanel* panel = GetActivePanelObject();
    if (stripUpdating || !panel || !panel->pblock)
        return;
    // The counterpart of RemoveDisplayGamma in RefreshPropertyStrip: the stored colour has display
    // gamma applied, the swatch shows it without.
    const Color c = ApplyDisplayGamma(swatch);
    theHold.Begin();
    for (IParamBlock2* pb : panel->GetSelectedControlsPBlocks())
        if (HasParam(pb, uic_color))
            pb->SetValue(uic_color, 0, c);
    theHold.Accept(GetString(282));
    if (view)
        view->update();
}

void QUIPanelManagerDlg::OnValueChanged(ParamID id, double v)
{
    UIPanel* panel = GetActivePanelObject();
    if (stripUpdating || !panel || !panel->pblock)
        return;
    // During a drag OnInteractive has already opened a hold, and the value joins it. A typed value
    // finds none and gets its own step, so twenty changes in one drag are undone together.
    const bool own = !theHold.Holding();
    if (own)
        theHold.Begin();
    const TimeValue t = GetCOREInterface()->GetTime();
    // id comes from the field that changed; selected controls without that parameter are left
    // alone. The value is written at the current time, the same time at which the strip reads it.
    for (IParamBlock2* pb : panel->GetSelectedControlsPBlocks())
        if (HasParam(pb, id))
            pb->SetValue(id, t, float(v));
    if (own)
        theHold.Accept(GetString(282));
    if (view)
        view->update();
}

void QUIPanelManagerDlg::OnInteractive(bool interactive, bool cancelled)
{
    if (interactive) {
        // A hold that is already open is used as it is and not nested.
        if (!theHold.Holding())
            theHold.Begin();
    } else if (theHold.Holding()) {
        // Cancelling takes back what was written since the hold was opened; a normal end keeps it
        // as one undo step.
        if (cancelled)
            theHold.Cancel();
        else
            theHold.Accept(GetString(282));
    }
}

bool QUIPanelManagerDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == colorSwatch) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            // A disabled swatch and the other buttons open nothing, but the press is still
            // swallowed below, so the swatch does not react by itself.
            if (me->button() == Qt::LeftButton && colorSwatch->isEnabled()) {
                const AColor c = colorSwatch->value();
                auto ch = [](float v) { return DWORD(ColorChannelToByte(v, 0.5f)); };
                // Packs the colour with red in the lowest byte: the bytes 255, 128 and 0 become
                // 0x0080FF. The picked colour is taken apart in the same order and divided by 255.
                const DWORD initial = ch(c.r) | (ch(c.g) << 8) | (ch(c.b) << 16);
                // Cancelling the picker gives an empty result and leaves the swatch and the
                // controls as they were.
                if (auto picked = OrvaneSDK::GetHostUI().PickColor(L"Color", initial)) {
                    const Color col((*picked & 0xFF) / 255.0f, ((*picked >> 8) & 0xFF) / 255.0f,
                                    ((*picked >> 16) & 0xFF) / 255.0f);
                    // The swatch's colorChanged signal also leads to OnColorChanged. Holding it
                    // back leaves the direct call below as the only one, so that a pick makes one
                    // undo step.
                    const bool old = colorSwatch->blockSignals(true);
                    colorSwatch->setValue(AColor(col.r, col.g, col.b, 1.0f));
                    colorSwatch->blockSignals(old);
                    OnColorChanged(col);
                }
            }
            return true;
        }
        // Swallowed like the press, so that the swatch starts no click, double-click or drag
        // handling of its own.
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
