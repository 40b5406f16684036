// Qt rollout utilities: what every rollout, dialog and window of the plug-in does to its widgets once its form is
// built.
//
// - SetupRolloutWidgets walks a widget tree once: buttons, combo boxes and item views never keep the keyboard focus,
//   spin boxes give it up after a click on their arrows, and spin boxes, check boxes, combo boxes and button groups
//   redraw the host's views when they change a value.
// - The spin-box redraw protocol keeps drags cheap: one REDRAW_BEGIN when a press has moved 3 pixels, interactive
//   redraws for each value change during the drag, one REDRAW_END at the release; a plain click or a typed value
//   redraws once with REDRAW_NORMAL.
// - A node pick mode bound to a check button, a context menu for node parameters, colour-swatch binding, combo-box
//   filling, axis and icon buttons and a list-widget separator.
//
// Every function takes its widgets as non-owning pointers and does nothing for a null widget (or, where one is
// required, a null parameter block). Everything runs on the user-interface thread. Redraws go to the core
// interface at its current time; edits of parameters are one undo step "Parameter Change".
#pragma once

#include <orvane/modes.h>
#include <orvane/paramblock.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSpinBox;

namespace OrvaneSDK {
class QOrvaneColorSwatch;
}

// ---------------------------------------------------------------- the spin-box redraw protocol
// Shared by one spin box's drag filter and its two signal handlers; lives as long as the last of them.
struct SpinBoxRedrawState {
    bool pressed = false;            // the left button went down on the spin box (or a child) and is still down
    bool dragging = false;           // that press has moved at least 3 pixels (Manhattan) from where it went down
    bool interactiveRedraw = false;  // REDRAW_BEGIN was sent and REDRAW_END not yet
    QPoint pressPos;                 // where the press happened, in the coordinates of the widget that took it
};

// Watches the mouse on one spin box and its children and runs the protocol. Child of its spin box; never consumes
// an event.
class SpinBoxDragFilter : public QObject {
public:
    SpinBoxDragFilter(QObject* parent, std::shared_ptr<SpinBoxRedrawState> state);
    bool eventFilter(QObject* watched, QEvent* event) override;
    const std::shared_ptr<SpinBoxRedrawState>& State() const { return state; }

private:
    std::shared_ptr<SpinBoxRedrawState> state;
};

// Takes the focus from a spin box after a click on its arrows (a click in the text field keeps it).
class SpinBoxArrowFocusFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Takes the focus from a combo box whenever it gets it.
class ComboBoxFocusFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Gives a disabled widget a 35 % opacity effect and takes it away when the widget is enabled again.
class ColorSwatchEnabledFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // What the filter does on an enabled change, done at once.
    static void ApplyEnabledLook(QWidget* widget);
};

// The one-pixel line of a list-widget separator, in the palette's text colour.
class QtSeparatorLineWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// ---------------------------------------------------------------- the node pick mode
// One pick mode for the whole library, bound to a checkable button: a picked node is written to a node parameter as
// one undo step; the button is checked while the mode runs. It keeps the last block, parameter and button after
// the mode ends (the block only as long as it lives).
class QtNodePicker : public PickModeCallback, public PickNodeCallback {
public:
    static QtNodePicker& Instance();

    // ---- PickModeCallback
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam* ip, ViewExp* vpt) override { return TRUE; }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    // ---- PickNodeCallback: every node may be picked
    BOOL Filter(INode* node) override { return TRUE; }

    // What a pick writes to (null / 0 until the first pick starts; the block is null once it is gone).
    IParamBlock2* ParamBlock() const;
    ParamID Param() const { return paramId; }
    QAbstractButton* Button() const;

    void Bind(IParamBlock2* pb, ParamID id, QAbstractButton* button);

private:
    QtNodePicker() = default;
    std::shared_ptr<ReferenceMaker*> block;  // the block's life token
    ParamID paramId = 0;
    QPointer<QAbstractButton> button;
};

// ---------------------------------------------------------------- operations
// Prepares every descendant widget of root: SetupWidgetFocus, SetupSpinBoxes, ConnectCheckBoxesRedraw,
// SetupComboBox on each combo box, ConnectButtonGroupsRedraw. The rollout's own connections stay as they are.
void SetupRolloutWidgets(QWidget* root);
// Buttons, combo boxes and item views: no focus; item views and their viewports: the arrow cursor; spin boxes: an
// arrow focus filter.
void SetupWidgetFocus(QWidget* root);
// The redraw protocol on every descendant double spin box, then every spin box.
void SetupSpinBoxes(QWidget* root);
void ConnectDoubleSpinBoxRedraw(QDoubleSpinBox* spinBox);
void ConnectSpinBoxRedraw(QSpinBox* spinBox);
// One SpinBoxDragFilter, child of widget, installed on widget and on every descendant widget of it.
void InstallSpinBoxDragFilter(QWidget* widget, std::shared_ptr<SpinBoxRedrawState> state);
// Every descendant check box redraws (REDRAW_NORMAL) when toggled.
void ConnectCheckBoxesRedraw(QWidget* root);
// Every descendant button group redraws (REDRAW_NORMAL) when a button is clicked.
void ConnectButtonGroupsRedraw(QWidget* root);
void ConnectButtonRedraw(QAbstractButton* button);
void ConnectButtonGroupRedraw(QButtonGroup* group);
// The combo box and its popup never keep the focus; a change of the index redraws (REDRAW_NORMAL). Running it
// again on the same combo box changes nothing.
void SetupComboBox(QComboBox* combo);
void SetupComboBoxes(QWidget* root);
// Fills a combo box with the strings (item data: their index) with its signals blocked, makes current the current
// index when it is one of them, then SetupComboBox. The rollout's own index handlers do not run.
void FillComboBox(QComboBox* combo, const QStringList& items, int current);
// Starts (checked) or ends the node pick mode writing to parameter id of pb and shown by button.
void ToggleQtNodePicker(bool checked, IParamBlock2* pb, ParamID id, QAbstractButton* button);
// A context menu "Clear" / "Select" on widget for a node parameter (entry tabIndex of id).
void AttachNodeParamContextMenu(QWidget* widget, IParamBlock2* pb, ParamID id, int tabIndex);
// The menu AttachNodeParamContextMenu shows, with its actions connected (owned by the caller; parent may be null).
QMenu* CreateNodeParamContextMenu(IParamBlock2* pb, ParamID id, int tabIndex, QWidget* parent);
// Binds a colour swatch to a colour parameter: a pick is one undo step "Parameter Change", a cancelled pick none;
// a disabled swatch is drawn at 35 % opacity.
void ConnectColorSwatch(OrvaneSDK::QOrvaneColorSwatch* swatch, IParamBlock2* pb, ParamID id);
// Shows the parameter's colour at t (0: the current time) without emitting signals.
void UpdateColorSwatch(OrvaneSDK::QOrvaneColorSwatch* swatch, IParamBlock2* pb, ParamID id, TimeValue t);
// Group ids 0, 1, 2 (when a group is given) and the host's align-to-X/Y/Z icons.
void SetupAxisButtons(QButtonGroup* group, QAbstractButton* x, QAbstractButton* y, QAbstractButton* z);
// A square icon of side scale * (size, or the toolbar image size when size < 1) in a square button of side
// scale * (margin + that size); the icon from the host's icon set, the tool tip as given.
void SetupIconButton(QAbstractButton* button, const QString& iconName, const QString& toolTip, int size, int margin);
// Appends a separator row (not selectable) and answers its item; null for a null list.
QListWidgetItem* AddListWidgetSeparator(QListWidget* list);

namespace Veltrik {
// Redraws the core interface's views at its current time with one of the REDRAW_ flags (nothing without it).
void RedrawViewsWithFlag(DWORD flag);
// The core interface's current time (0 without it).
TimeValue CurrentUITime();
// The toolbar image size of the host's frame manager (GetCUIFrameMgr); 0 when it reports none (callers then fall
// back to 24).
int ToolbarImageSize();
}  // namespace Veltrik
