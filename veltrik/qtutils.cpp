/*
 * Wires the widgets of a built form to the host: keyboard focus is given back, value changes
 * redraw the views, and nodes and colours go into parameter blocks as undo steps.
 * SetupRolloutWidgets fans out to the setup functions for focus, spin boxes, check boxes, combo
 * boxes and button groups, and their handlers end in RedrawViewsWithFlag. A spin box has one
 * SpinBoxRedrawState, which its mouse filter writes and its value handler reads to choose the kind
 * of redraw. Handlers that edit parameters later hold the block's life token, not its pointer, and
 * resolve it through BlockOf when they run. The node picker is one shared object that must be
 * bound before its mode is started.
 */
#include "qtutils.h"

#include "stringtable.h"

#include <orvane/cuiframe.h>
#include <orvane/colorswatch.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/qtwidgets.h>
#include <orvane/spinbox.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace Veltrik {

TimeValue CurrentUITime()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

void RedrawViewsWithFlag(DWORD flag)
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), flag);
}

int ToolbarImageSize()
{
    const CUIFrameMgr* frames = GetCUIFrameMgr();
    return frames ? frames->GetImageSize() : 0;
}

}  // namespace Veltrik

namespace {

using Veltrik::CurrentUITime;
using Veltrik::RedrawViewsWithFlag;

// Clears the focus of a combo box and its popup, then of whatever combo box holds the application's focus.
void ClearComboFocus(QComboBox* combo)
{
    combo->clearFocus();
    if (QAbstractItemView* view = combo->view())
        view->clearFocus();
    if (QWidget* focus = QApplication::focusWidget())
        if (focus == combo || qobject_cast<QComboBox*>(focus))
            focus->clearFocus();
}

// Waits for the next turn of the event loop, because the combo box is still inside its own signal
// here and can take the focus again before it is done. The timer has the combo box as its context,
// so nothing runs once it is deleted.
void ScheduleComboFocusClear(QComboBox* combo)
{
    QPointer<QComboBox> guard(combo);
    QTimer::singleShot(0, combo, [guard] {
        if (guard)
            ClearComboFocus(guard);
    });
}

// The protocol's reactions to the spin box's own signals.
void OnSpinValueChanged(const std::shared_ptr<SpinBoxRedrawState>& state)
{
    // The drag filter sees a mouse move before the spin box does, so dragging is already set when
    // the move that starts the drag changes the value.
    RedrawViewsWithFlag(state->dragging ? REDRAW_INTERACTIVE : REDRAW_NORMAL);
}

void OnSpinInteractiveChanged(const std::shared_ptr<SpinBoxRedrawState>& state, bool interactive,
                              bool userCancelled)
{
    // Only a cancelled interaction is handled here; an ordinary end is left to the button release
    // in the drag filter. Since dragging is cleared, a left release that comes afterwards redraws
    // with REDRAW_NORMAL instead of REDRAW_END.
    if (!interactive && userCancelled) {
        state->pressed = state->dragging = state->interactiveRedraw = false;
        RedrawViewsWithFlag(REDRAW_NORMAL);
    }
}

template <class Box>
void ConnectRedraw(Box* spinBox)
{
    // The filter and the lambdas below each hold this pointer, so the state outlives whichever of
    // them goes first.
    auto state = std::make_shared<SpinBoxRedrawState>();
    InstallSpinBoxDragFilter(spinBox, state);
    // The two box types have valueChanged signals with different argument types, so the branch is
    // chosen at compile time. A plain Qt spin box fails the cast to the host's class and gets the
    // valueChanged connection alone.
    if constexpr (std::is_same_v<Box, QDoubleSpinBox>) {
        if (auto* host = qobject_cast<OrvaneSDK::QorvaneDoubleSpinBox*>(spinBox))
            QObject::connect(host, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, spinBox,
                             [state](bool i, bool c) { OnSpinInteractiveChanged(state, i, c); });
        QObject::connect(spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), spinBox,
                         [state](double) { OnSpinValueChanged(state); });
    } else {
        if (auto* host = qobject_cast<OrvaneSDK::QorvaneSpinBox*>(spinBox))
            QObject::connect(host, &OrvaneSDK::QorvaneSpinBox::interactiveChanged, spinBox,
                             [state](bool i, bool c) { OnSpinInteractiveChanged(state, i, c); });
        QObject::connect(spinBox, qOverload<int>(&QSpinBox::valueChanged), spinBox,
                         [state](int) { OnSpinValueChanged(state); });
    }
}

// The block of a life token, or null once it is gone.
IParamBlock2* BlockOf(const std::shared_ptr<ReferenceMaker*>& token)
{
    // The token is a shared slot holding the block's address; the outer test covers a binding
    // without a block, the inner one a block that has gone since. The downcast is valid because
    // the tokens used here are taken from an IParamBlock2.
    return token && *token ? static_cast<IParamBlock2*>(*token) : nullptr;
}

// Makes nodes the selection (exclusive) or adds them to it, then redraws when asked.
void SelectNodeTable(INodeTab nodes, bool exclusive, bool redraw)
{
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    INodeTab former;
    if (exclusive) {
        // Splits the work into differences, so nodes that stay selected are not touched. With A
        // and B selected and B and C wanted, former shrinks to A and fresh becomes C: C is
        // selected, A deselected, B left alone. An empty table with exclusive set deselects
        // everything.
        ip->GetSelNodeTab(former);
        INodeTab kept;
        for (INode* n : former)
            if (!nodes.Contains(n))
                kept.AppendNode(n);
        former = kept;
    }
    INodeTab fresh;
    // Null entries and nodes already selected are dropped here, so the host is called only when
    // something has to change.
    for (INode* n : nodes)
        if (n && !n->Selected())
            fresh.AppendNode(n);
    if (fresh.Count() > 0)
        ip->SelectNodeTab(fresh, TRUE, FALSE);
    if (exclusive && former.Count() > 0)
        ip->SelectNodeTab(former, FALSE, FALSE);
    if (redraw)
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

bool IsColorParam(IParamBlock2* pb, ParamID id, bool& withAlpha)
{
    // The index test comes first so that the type is asked only of a parameter the block has. On
    // this early return withAlpha is left as it was, which is why callers initialise it to false.
    if (pb->IDtoIndex(id) < 0)
        return false;
    const int type = base_type(pb->GetParameterType(id));
    withAlpha = type == TYPE_FRGBA || type == TYPE_POINT4;
    return type == TYPE_RGBA || type == TYPE_HSV || type == TYPE_POINT3 || withAlpha;
}

Color ReadColor(IParamBlock2* pb, ParamID id, TimeValue t)
{
    bool alpha = false;
    // A parameter that is missing or not a colour reads as black; callers get no other sign of it.
    if (!IsColorParam(pb, id, alpha))
        return Color(0.0f, 0.0f, 0.0f);
    if (alpha) {
        const AColor c = pb->GetAColor(id, t);
        return Color(c.r, c.g, c.b);
    }
    return pb->GetColor(id, t);
}

void WriteColor(IParamBlock2* pb, ParamID id, TimeValue t, const AColor& c)
{
    bool alpha = false;
    if (!IsColorParam(pb, id, alpha))
        return;
    // The value must match the parameter's type: four-channel parameters take the alpha of c,
    // three-channel ones drop it.
    if (alpha)
        pb->SetValue(id, t, c);
    else
        pb->SetValue(id, t, Color(c.r, c.g, c.b));
}

}  // namespace

// ---------------------------------------------------------------- filters
SpinBoxDragFilter::SpinBoxDragFilter(QObject* parent, std::shared_ptr<SpinBoxRedrawState> s)
    : QObject(parent), state(std::move(s))
{
}

bool SpinBoxDragFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Without a state the filter does nothing and events pass through untouched.
    if (!state)
        return QObject::eventFilter(watched, event);
    SpinBoxRedrawState& st = *state;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            // A press only arms the protocol; no redraw is sent until it becomes a drag or is
            // released.
            st.pressed = true;
            st.dragging = false;
            st.interactiveRedraw = false;
            st.pressPos = me->pos();
        } else if (me->button() == Qt::RightButton) {
            st.pressed = st.dragging = st.interactiveRedraw = false;
            // Posted rather than called, so that the spin box has dealt with the right press, and
            // any value it restores is in place, before the views are drawn.
            QTimer::singleShot(0, this, [] { RedrawViewsWithFlag(REDRAW_NORMAL); });
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: from a press at (10, 10), a move to (11, 11) gives
        // 2 and is ignored, a move to (12, 11) gives 3 and starts the drag. The test on dragging
        // lets this happen once per press.
        if (st.pressed && (me->buttons() & Qt::LeftButton) && !st.dragging &&
            (me->pos() - st.pressPos).manhattanLength() >= 3) {
            st.dragging = true;
            if (!st.interactiveRedraw) {
                st.interactiveRedraw = true;
                RedrawViewsWithFlag(REDRAW_BEGIN);
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            if (st.dragging) {
                // The flags are cleared before the redraw, so a value change arriving after
                // REDRAW_END counts as a single change and draws with REDRAW_NORMAL.
                st.pressed = st.dragging = st.interactiveRedraw = false;
                RedrawViewsWithFlag(REDRAW_END);
            } else {
                st.pressed = false;
                st.interactiveRedraw = false;
                RedrawViewsWithFlag(REDRAW_NORMAL);
            }
        } else if (me->button() == Qt::RightButton) {
            st.pressed = st.dragging = st.interactiveRedraw = false;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool SpinBoxArrowFocusFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(watched)) {
            if (QLineEdit* edit = spin->findChild<QLineEdit*>()) {
                const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
                // The position is in the spin box's coordinates, as is the geometry of its child
                // line edit, so the two compare directly. What lies outside the edit is taken for
                // the arrows.
                if (!edit->geometry().contains(pos)) {
                    QPointer<QAbstractSpinBox> s(spin);
                    QPointer<QLineEdit> e(edit);
                    // Deferred so that the spin box handles the click first. Both the box and its
                    // edit are cleared, as either may hold the focus; the edit has its own guard
                    // because it can be deleted apart from the box.
                    QTimer::singleShot(0, spin, [s, e] {
                        if (s)
                            s->clearFocus();
                        if (e)
                            e->clearFocus();
                    });
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ComboBoxFocusFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        if (auto* combo = qobject_cast<QComboBox*>(watched)) {
            QPointer<QComboBox> guard(combo);
            // Clearing the focus inside the FocusIn handling would change it while Qt is still
            // delivering that change, so it is put off to the next turn of the event loop.
            QTimer::singleShot(0, combo, [guard] {
                if (!guard)
                    return;
                guard->clearFocus();
                if (QAbstractItemView* view = guard->view())
                    view->clearFocus();
            });
        }
    return QObject::eventFilter(watched, event);
}

void ColorSwatchEnabledFilter::ApplyEnabledLook(QWidget* widget)
{
    if (!widget)
        return;
    if (!widget->isEnabled()) {
        // An effect that is already there is kept, so repeated calls do not build new ones. In the
        // other branch setGraphicsEffect(nullptr) deletes whatever effect the widget has, so a
        // widget passed here should not carry a graphics effect of its own.
        if (!widget->graphicsEffect()) {
            auto* effect = new QGraphicsOpacityEffect(widget);
            effect->setOpacity(0.35);
            widget->setGraphicsEffect(effect);
        }
    } else if (widget->graphicsEffect()) {
        widget->setGraphicsEffect(nullptr);
    }
}

bool ColorSwatchEnabledFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        if (auto* w = qobject_cast<QWidget*>(watched))
            ApplyEnabledLook(w);
    return QObject::eventFilter(watched, event);
}

void QtSeparatorLineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The group is picked from the enabled state, so the line fades with the text of a disabled
    // list.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.fillRect(rect(), palette().color(group, QPalette::Text));
}

// ---------------------------------------------------------------- the node pick mode
QtNodePicker& QtNodePicker::Instance()
{
    static QtNodePicker picker;
    return picker;
}

IParamBlock2* QtNodePicker::ParamBlock() const { return BlockOf(block); }

QAbstractButton* QtNodePicker::Button() const { return button.data(); }

void QtNodePicker::Bind(IParamBlock2* pb, ParamID id, QAbstractButton* b)
{
    // Keeps the life token and a QPointer instead of raw pointers, since the picker lives until
    // the program ends and can outlast both the block and the button.
    block = pb ? pb->LifeToken() : nullptr;
    paramId = id;
    button = b;
}

BOOL QtNodePicker::HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags)
{
    Interface* core = ip ? static_cast<Interface*>(ip) : GetCOREInterface();
    // Passing this as the last argument makes the picker its own node filter, and Filter accepts
    // every node.
    return core && core->PickNode(hWnd, m, this) ? TRUE : FALSE;
}

BOOL QtNodePicker::Pick(IObjParam* ip, ViewExp* vpt)
{
    IParamBlock2* pb = ParamBlock();
    if (!pb)
        return FALSE;
    if (!vpt || !vpt->IsAlive()) {
        // The host's debug assertion: a report, not a stop.
        qWarning("Doing Pick() on invalid viewport!");
        return FALSE;
    }
    // Takes the node that the hit test left in the viewport; with no hit nothing is written and no
    // undo step is opened.
    INode* node = vpt->GetClosestHit();
    if (!node)
        return FALSE;
    theHold.Begin();
    pb->SetValue(paramId, CurrentUITime(), node, 0);
    theHold.Accept(GetString(101));
    return TRUE;
}

void QtNodePicker::EnterMode(IObjParam* ip)
{
    if (QAbstractButton* b = button.data()) {
        // Signals are blocked while the check mark is set, because a toggled handler that calls
        // ToggleQtNodePicker would otherwise start the mode again from inside its own start. The
        // former blocking state is restored rather than simply switched off.
        const bool blocked = b->blockSignals(true);
        b->setChecked(true);
        b->blockSignals(blocked);
    }
    if (Interface* core = GetCOREInterface())
        core->PushPrompt(GetString(99));
}

void QtNodePicker::ExitMode(IObjParam* ip)
{
    if (QAbstractButton* b = button.data()) {
        const bool blocked = b->blockSignals(true);
        b->setChecked(false);
        b->blockSignals(blocked);
    }
    // Takes back the prompt pushed by EnterMode; the two calls must stay paired.
    if (Interface* core = GetCOREInterface())
        core->PopPrompt();
}

// ---------------------------------------------------------------- operations
void SetupRolloutWidgets(QWidget* root)
{
    // Call this once per widget tree, after the form is built. Only SetupComboBox recognises a
    // widget that is already prepared; the other steps add their filters and connections again on
    // each call. Widgets added later are not covered.
    if (!root)
        return;
    SetupWidgetFocus(root);
    SetupSpinBoxes(root);
    ConnectCheckBoxesRedraw(root);
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        SetupComboBox(combo);
    ConnectButtonGroupsRedraw(root);
}

void SetupWidgetFocus(QWidget* root)
{
    if (!root)
        return;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w))
            w->setFocusPolicy(Qt::NoFocus);
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            view->setFocusPolicy(Qt::NoFocus);
            view->setCursor(Qt::ArrowCursor);
            if (QWidget* port = view->viewport())
                port->setCursor(Qt::ArrowCursor);
        }
        // The filter is a child of the spin box and is deleted with it.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            spin->installEventFilter(new SpinBoxArrowFocusFilter(spin));
    }
}

void SetupSpinBoxes(QWidget* root)
{
    if (!root)
        return;
    // QDoubleSpinBox and QSpinBox are siblings, not base and derived, so no spin box is found by
    // both loops.
    for (QDoubleSpinBox* spin : root->findChildren<QDoubleSpinBox*>())
        ConnectDoubleSpinBoxRedraw(spin);
    for (QSpinBox* spin : root->findChildren<QSpinBox*>())
        ConnectSpinBoxRedraw(spin);
}

void ConnectDoubleSpinBoxRedraw(QDoubleSpinBox* spinBox)
{
    if (spinBox)
        ConnectRedraw(spinBox);
}

void ConnectSpinBoxRedraw(QSpinBox* spinBox)
{
    if (spinBox)
        ConnectRedraw(spinBox);
}

void InstallSpinBoxDragFilter(QWidget* widget, std::shared_ptr<SpinBoxRedrawState> state)
{
    if (!widget)
        return;
    auto* filter = new SpinBoxDragFilter(widget, std::move(state));
    widget->installEventFilter(filter);
    // The line edit inside a spin box receives its own mouse events, so a filter on the spin box
    // alone would miss drags that begin in the text. One filter serves them all, which keeps them
    // on one shared state.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

void ConnectCheckBoxesRedraw(QWidget* root)
{
    if (!root)
        return;
    for (QCheckBox* box : root->findChildren<QCheckBox*>())
        ConnectButtonRedraw(box);
}

void ConnectButtonGroupsRedraw(QWidget* root)
{
    if (!root)
        return;
    for (QButtonGroup* group : root->findChildren<QButtonGroup*>())
        ConnectButtonGroupRedraw(group);
}

void ConnectButtonRedraw(QAbstractButton* button)
{
    // The toggled signal also fires when code calls setChecked, so loading values into a check box
    // redraws too unless its signals are blocked.
    if (button)
        QObject::connect(button, &QAbstractButton::toggled, button, [](bool) { RedrawViewsWithFlag(REDRAW_NORMAL); });
}

void ConnectButtonGroupRedraw(QButtonGroup* group)
{
    // Unlike toggled, idClicked comes from a click and not from setChecked, so showing a value in
    // the group from code causes no redraw.
    if (group)
        QObject::connect(group, &QButtonGroup::idClicked, group, [](int) { RedrawViewsWithFlag(REDRAW_NORMAL); });
}

void SetupComboBox(QComboBox* combo)
{
    if (!combo)
        return;
    // The focus policies are set on each call, before the test for an earlier setup.
    combo->setFocusPolicy(Qt::NoFocus);
    if (QAbstractItemView* view = combo->view())
        view->setFocusPolicy(Qt::NoFocus);
    // The filter marks a combo box that is set up already: its connections are made once too, so that filling a
    // combo box again and again does not multiply its redraws.
    for (QObject* child : combo->children())
        if (dynamic_cast<ComboBoxFocusFilter*>(child))
            return;
    combo->installEventFilter(new ComboBoxFocusFilter(combo));
    // The activated signal is emitted even when the user picks the entry that is already current.
    // That case needs the focus cleared but no redraw, so only currentIndexChanged below redraws.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo,
                     [combo](int) { ScheduleComboFocusClear(combo); });
    QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), combo, [combo](int) {
        ScheduleComboFocusClear(combo);
        RedrawViewsWithFlag(REDRAW_NORMAL);
    });
}

void SetupComboBoxes(QWidget* root)
{
    if (!root)
        return;
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        SetupComboBox(combo);
}

void FillComboBox(QComboBox* combo, const QStringList& items, int current)
{
    if (!combo)
        return;
    // Clearing and adding items moves the current index; with signals blocked neither the
    // rollout's handlers nor the redraw connection see these steps.
    const bool blocked = combo->blockSignals(true);
    combo->clear();
    for (int i = 0; i < items.size(); ++i)
        combo->addItem(items[i], QVariant(i));
    // An index outside the list is ignored: with three items, 2 is applied while 3 or -1 leaves
    // the index that filling produced.
    if (current >= 0 && current < combo->count())
        combo->setCurrentIndex(current);
    combo->blockSignals(blocked);
    SetupComboBox(combo);
}

void ToggleQtNodePicker(bool checked, IParamBlock2* pb, ParamID id, QAbstractButton* button)
{
    if (!pb)
        return;
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    if (!checked) {
        ip->ClearPickMode();
        return;
    }
    QtNodePicker& picker = QtNodePicker::Instance();
    // Bind comes before SetPickMode because EnterMode checks the bound button, and a pick writes
    // to the bound parameter.
    picker.Bind(pb, id, button);
    ip->SetPickMode(&picker);
}

QMenu* CreateNodeParamContextMenu(IParamBlock2* pb, ParamID id, int tabIndex, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* clear = menu->addAction(QCoreApplication::translate("QtUtils", "Clear"));
    QAction* select = menu->addAction(QCoreApplication::translate("QtUtils", "Select"));
    // The actions capture the token, not pb, so a block deleted while the menu is open is noticed
    // when an action runs.
    std::shared_ptr<ReferenceMaker*> token = pb ? pb->LifeToken() : nullptr;
    INode* node = pb ? pb->GetINode(id, CurrentUITime(), tabIndex) : nullptr;
    // Both entries are enabled from the node found while the menu is built; an empty parameter
    // shows them greyed.
    clear->setEnabled(node != nullptr);
    select->setEnabled(node != nullptr);
    QObject::connect(clear, &QAction::triggered, menu, [token, id, tabIndex] {
        IParamBlock2* block = BlockOf(token);
        if (!block)
            return;
        theHold.Begin();
        // The cast chooses the INode overload of SetValue; a bare nullptr does not say which
        // pointer type is meant.
        block->SetValue(id, CurrentUITime(), static_cast<INode*>(nullptr), tabIndex);
        theHold.Accept(GetString(101));
        RedrawViewsWithFlag(REDRAW_NORMAL);
    });
    QObject::connect(select, &QAction::triggered, menu, [token, id, tabIndex] {
        IParamBlock2* block = BlockOf(token);
        if (!block)
            return;
        // The node is read again: the menu may have stayed open while the parameter changed.
        INode* n = block->GetINode(id, CurrentUITime(), tabIndex);
        if (!n)
            return;
        theHold.Begin();
        INodeTab nodes;
        nodes.AppendNode(n);
        SelectNodeTable(nodes, true, true);
        theHold.Accept(GetString(99));
    });
    return menu;
}

void AttachNodeParamContextMenu(QWidget* widget, IParamBlock2* pb, ParamID id, int tabIndex)
{
    if (!widget || !pb)
        return;
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // Drops every earlier handler of this signal on the widget, so binding it again to another
    // parameter replaces the menu instead of opening two. It also removes handlers that other code
    // connected, so those must be connected afterwards.
    QObject::disconnect(widget, &QWidget::customContextMenuRequested, nullptr, nullptr);
    std::shared_ptr<ReferenceMaker*> token = pb->LifeToken();
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [widget, token, id, tabIndex](QPoint pos) {
        IParamBlock2* block = BlockOf(token);
        if (!block)
            return;
        QMenu* menu = CreateNodeParamContextMenu(block, id, tabIndex, widget);
        // exec returns only when the menu has closed, with the chosen action already run. The menu
        // is a child of the widget, so without deleteLater one would pile up with each right
        // click.
        menu->exec(widget->mapToGlobal(pos));
        menu->deleteLater();
    });
}

void ConnectColorSwatch(OrvaneSDK::QOrvaneColorSwatch* swatch, IParamBlock2* pb, ParamID id)
{
    if (!swatch || !pb)
        return;
    swatch->installEventFilter(new ColorSwatchEnabledFilter(swatch));
    std::shared_ptr<ReferenceMaker*> token = pb->LifeToken();
    // Opens one hold for the whole interactive pick. The valueChanged handler below finds it open
    // and writes into it, so many colour changes become one undo step, or are all rolled back by
    // Cancel. During undo and redo nothing may be recorded, hence the first test.
    QObject::connect(swatch, &OrvaneSDK::QOrvaneColorSwatch::interactiveChanged, swatch,
                     [](bool interactive, bool userCancelled) {
                         if (theHold.RestoreOrRedoing())
                             return;
                         if (interactive) {
                             if (!theHold.Holding())
                                 theHold.Begin();
                         } else if (theHold.Holding()) {
                             if (userCancelled)
                                 theHold.Cancel();
                             else
                                 theHold.Accept(GetString(101));
                         }
                     });
    QObject::connect(swatch, &OrvaneSDK::QOrvaneColorSwatch::valueChanged, swatch, [token, id](const AColor& c) {
        if (theHold.RestoreOrRedoing())
            return;
        IParamBlock2* block = BlockOf(token);
        if (!block)
            return;
        const TimeValue t = CurrentUITime();
        const Color cur = ReadColor(block, id, t);
        const float dr = c.r - cur.r, dg = c.g - cur.g, db = c.b - cur.b;
        // Skips a colour that equals the stored one, which would add an empty undo step. The limit
        // applies to the squared distance: a difference of 0.003 in one channel gives 0.000009 and
        // is skipped, while one step of 1/255 gives about 0.000015 and is written.
        if (dr * dr + dg * dg + db * db <= 0.00001f)
            return;
        // Only a hold opened here is accepted here; one that was already open belongs to the
        // interactive pick and is closed when that ends.
        const bool began = !theHold.Holding();
        if (began)
            theHold.Begin();
        WriteColor(block, id, t, c);
        if (began)
            theHold.Accept(GetString(101));
        RedrawViewsWithFlag(REDRAW_NORMAL);
    });
}

void UpdateColorSwatch(OrvaneSDK::QOrvaneColorSwatch* swatch, IParamBlock2* pb, ParamID id, TimeValue t)
{
    if (!swatch || !pb)
        return;
    if (t == 0)
        t = CurrentUITime();
    // With signals blocked, setValue does not reach the valueChanged handler, so showing a colour
    // never writes it back to the parameter.
    const bool blocked = swatch->blockSignals(true);
    const Color c = ReadColor(pb, id, t);
    const AColor shown = swatch->value();
    // Sets the swatch only when a channel differs by more than 0.0001, so frequent calls with an
    // unchanged colour cost no update.
    if (std::fabs(c.r - shown.r) > 0.0001f || std::fabs(c.g - shown.g) > 0.0001f || std::fabs(c.b - shown.b) > 0.0001f)
        swatch->setValue(AColor(c.r, c.g, c.b, 1.0f));
    // The enabled filter reacts only to changes, so a swatch that was disabled before it was bound
    // gets its look here.
    ColorSwatchEnabledFilter::ApplyEnabledLook(swatch);
    swatch->blockSignals(blocked);
}

void SetupAxisButtons(QButtonGroup* group, QAbstractButton* x, QAbstractButton* y, QAbstractButton* z)
{
    // Ids are given to whichever buttons exist, but the icons below are set only when all three
    // do.
    if (group) {
        if (x)
            group->setId(x, 0);
        if (y)
            group->setId(y, 1);
        if (z)
            group->setId(z, 2);
    }
    if (!x || !y || !z)
        return;
    x->setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(QString::fromLatin1(OrvaneSDK::kIconAlignToX)));
    y->setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(QString::fromLatin1(OrvaneSDK::kIconAlignToY)));
    z->setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(QString::fromLatin1(OrvaneSDK::kIconAlignToZ)));
}

void SetupIconButton(QAbstractButton* button, const QString& iconName, const QString& toolTip, int size, int margin)
{
    if (!button)
        return;
    const int frameSize = Veltrik::ToolbarImageSize();
    const int base = frameSize > 0 ? frameSize : 24;
    const float scale = OrvaneSDK::GetUIScaleFactor(-1);
    // A size below 1 means the toolbar's image size, or 24 when the host reports none.
    const int n = size >= 1 ? size : base;
    const int iconSide = static_cast<int>(scale * static_cast<float>(n));
    // The margin is added before scaling and counts once for the whole width, not per side. With
    // size 16, margin 4 and scale 1.5 the icon is 24 and the button 30 pixels; fractions are cut
    // off.
    const int buttonSide = static_cast<int>(scale * static_cast<float>(margin + n));
    button->setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(iconName));
    button->setIconSize(QSize(iconSide, iconSide));
    button->setFixedSize(buttonSide, buttonSide);
    button->setToolTip(toolTip);
}

QListWidgetItem* AddListWidgetSeparator(QListWidget* list)
{
    if (!list)
        return nullptr;
    auto* item = new QListWidgetItem(list);
    // Without flags the row can be neither selected nor clicked, but it still counts as a row, so
    // row numbers in the list include it.
    item->setFlags(Qt::NoItemFlags);
    // The height is the sum of the layout below: 4 above, 1 for the line, 4 below. Change them
    // together.
    item->setSizeHint(QSize(0, 9));
    auto* container = new QWidget;
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    auto* line = new QtSeparatorLineWidget;
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setFixedHeight(1);
    layout->addWidget(line);
    // The list takes ownership of the container, which in turn owns the layout and the line.
    list->setItemWidget(item, container);
    return item;
}
