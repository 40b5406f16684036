/*
 * Shows the parameters of a parameter block in a Qt dialog and writes the user's edits back to the
 * block. Widgets are matched to parameters by object name in BindWidgets; from then on each
 * handler writes through WriteInt, WriteFloat or the node picker, while UpdateParam carries block
 * values the other way with the widget's signals blocked, so a refresh never becomes an edit.
 * Edits are grouped into undo steps through theHold, and a spinner drag forms one step. The block
 * may die before the dialog, so methods fetch it through GetParamBlock and do nothing on null. A
 * subclass or caller builds the widgets first, then calls BindWidgets, then ShowDlg.
 */
#include "qttrackdlg.h"

#include "../qtutils.h"
#include "../settings.h"
#include "../stringtable.h"

#include <orvane/hold.h>
#include <orvane/qtwidgets.h>
#include <orvane/spinbox.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLayout>
#include <QSpinBox>
#include <QTimer>

namespace {

QString ToQ(const std::wstring& s) { return QString::fromStdWString(s); }

// Int-valued parameter types a button group, combo box or check box can show.
bool IsIntChoiceType(ParamType2 type) {
    // Tables are refused because the widgets hold one value and the code reads and writes entry 0
    // only.
    if (is_tab(type)) return false;
    switch (type) {
        case TYPE_INT:
        case TYPE_BOOL:
        case TYPE_RADIOBTN_INDEX:
        case TYPE_INDEX:
            return true;
        default:
            return false;
    }
}

// Types whose spin box goes through GetFloat and WriteFloat; the remaining spinner types go
// through GetInt and WriteInt. A type added here also changes which access UpdateParam and
// ConnectSpinner choose for it.
bool IsSpinnerFloatType(ParamType2 type) {
    if (is_tab(type)) return false;
    switch (type) {
        case TYPE_FLOAT:
        case TYPE_ANGLE:
        case TYPE_PCNT_FRAC:
        case TYPE_WORLD:
        case TYPE_COLOR_CHANNEL:
        case TYPE_TIMEVALUE:
            return true;
        default:
            return false;
    }
}

bool IsSpinnerType(ParamType2 type) { return IsIntChoiceType(type) || IsSpinnerFloatType(type); }

// True while an undo or redo is running. The write paths test it so that a widget changing during
// the replay does not record a new edit on top of it.
bool HoldRestoring() { return theHold.RestoreOrRedoing() != 0; }

// Runs f with the object's signals blocked, then puts their state back.
template <class F>
void Quietly(QObject* o, F&& f) {
    const bool was = o->blockSignals(true);
    f();
    o->blockSignals(was);
}

}  // namespace

// ---------------------------------------------------------------- construction

QtTrackDlg::QtTrackDlg(IParamBlock2* pb, HWND parent, const wchar_t* title, int w) : QDialog(nullptr) {
    dlgWidth = w;
    QtTrackDlg::Init(pb, parent, title, w);
}

// The time callback must go first, or the core would later call into a destroyed dialog. Unlike
// closeEvent, this path neither saves the position nor notifies the block's dependents.
QtTrackDlg::~QtTrackDlg() {
    UnregisterTime();
    ForgetBlock();
    bindings.clear();
    interactive.clear();
}

// Ties the dialog to its block, its parent window and the time callback; the parameters themselves
// are bound later by BindWidgets. The block may be null, in which case no saved position is looked
// up.
void QtTrackDlg::Init(IParamBlock2* pb, HWND parent, const wchar_t* title, int w) {
    pblock = pb;
    // The token is kept next to the raw pointer so that GetParamBlock can tell whether the block
    // still lives without touching the block itself.
    blockToken = pb ? pb->LifeToken() : nullptr;
    updating = false;
    // The width is given unscaled: 300 at a UI scale of 1.5 becomes 450 pixels. The fraction is
    // cut off.
    dlgWidth = static_cast<int>(OrvaneSDK::GetUIScaleFactor() * static_cast<float>(w));

    QWidget* parentWidget = nullptr;
    if (parent) parentWidget = OrvaneSDK::WidgetFromHWnd(parent);
    // A missing parent handle, or one with no Qt widget behind it, falls back to the main window.
    if (!parentWidget && GetCOREInterface()) parentWidget = GetCOREInterface()->GetMainWindow();
    const Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (parentWidget != this->parentWidget() && parentWidget != this) setParent(parentWidget, flags);
    setWindowFlags(flags);
    // Closing deletes the dialog, so a caller must not use its pointer after close() or CloseDlg.
    setAttribute(Qt::WA_DeleteOnClose, true);

    // The flag keeps a second Init from registering the callback twice and tells UnregisterTime
    // whether there is anything to take back.
    if (GetCOREInterface() && !timeRegistered) {
        GetCOREInterface()->RegisterTimeChangeCallback(this);
        timeRegistered = true;
    }

    const MSTR className = OwnerClassName();
    if (!className.empty()) {
        int x = 0, y = 0;
        // The dialog is moved only when both coordinates can be read; otherwise the placement is
        // left to the window system. The keys come from the owner's class name, so dialogs of one
        // class share a position.
        if (ReadIniInt(PosKeyX(className).c_str(), &x) && ReadIniInt(PosKeyY(className).c_str(), &y)) move(x, y);
    }

    titleSuffix = (title && *title) ? QString::fromWCharArray(title) : QString();
    SetTitleSuffix(titleSuffix);
}

MSTR QtTrackDlg::PosKeyX(const MSTR& className) { return MSTR(className + L"_DlgPosX"); }
MSTR QtTrackDlg::PosKeyY(const MSTR& className) { return MSTR(className + L"_DlgPosY"); }

// The only way the rest of the class should reach the block. It yields null when no block was
// given, after ForgetBlock, or once the content of the life token has become null, and the stored
// pointer is not dereferenced in any of these cases.
IParamBlock2* QtTrackDlg::GetParamBlock() const {
    if (!pblock || !blockToken || *blockToken == nullptr) return nullptr;
    return pblock;
}

void QtTrackDlg::ForgetBlock() {
    pblock = nullptr;
    blockToken.reset();
}

MSTR QtTrackDlg::OwnerClassName() const {
    IParamBlock2* pb = GetParamBlock();
    if (!pb) return MSTR();
    ReferenceMaker* owner = pb->GetOwner();
    if (!owner) return MSTR();
    MSTR name;
    owner->GetClassName(name);
    return name;
}

TimeValue QtTrackDlg::CurrentTime() { return GetCOREInterface() ? GetCOREInterface()->GetTime() : 0; }

void QtTrackDlg::UnregisterTime() {
    if (timeRegistered && GetCOREInterface()) GetCOREInterface()->UnRegisterTimeChangeCallback(this);
    timeRegistered = false;
}

// ---------------------------------------------------------------- title

void QtTrackDlg::SetTitleSuffix(const QString& suffix) {
    if (suffix.isEmpty()) return;
    QString title = windowTitle();
    if (title.isEmpty()) title = ToQ(OwnerClassName());
    const QString tail = QStringLiteral(" : ") + suffix;
    // The suffix is applied in Init and again in BindWidgets, because setting up the widgets may
    // have replaced the title. This test keeps it from being added twice.
    if (!title.endsWith(tail, Qt::CaseSensitive)) title += tail;
    setWindowTitle(title);
}

// ---------------------------------------------------------------- binding

void QtTrackDlg::InstallFilterTree(QWidget* widget) {
    if (!widget) return;
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Expects the widgets to exist already under root (the dialog itself when null), with object names
// equal to the parameters' internal names. The filter and rollout setup happen even without a
// block, but nothing is bound then.
void QtTrackDlg::BindWidgets(QWidget* root) {
    if (!root) root = this;
    SetupRolloutWidgets(root);
    InstallFilterTree(root);

    IParamBlock2* pb = GetParamBlock();
    if (!pb) return;

    bindings.clear();
    interactive.clear();
    for (int i = 0; i < pb->NumParams(); ++i) {
        const ParamID id = pb->IndextoID(i);
        const ParamDef def = pb->GetParamDef(id);
        BindOne(def, root);
    }

    if (!titleSuffix.isEmpty()) SetTitleSuffix(titleSuffix);
    // The widgets still show their design-time values at this point, so they are filled from the
    // block.
    UpdateAllParams();
}

// Finds the widget for one parameter and connects it. A parameter without a matching widget, or
// whose type does not suit the widget found, stays unbound and is later skipped by UpdateParam and
// EnableParam.
void QtTrackDlg::BindOne(const ParamDef& def, QWidget* root) {
    const QString name = ToQ(def.int_name);
    if (name.isEmpty()) return;
    const ParamID id = def.ID;
    const ParamType2 type = def.type;

    // A button group of that name first.
    for (QButtonGroup* group : root->findChildren<QButtonGroup*>()) {
        if (group->objectName() != name) continue;
        // A group of the right name but the wrong parameter type ends the search; no widget of
        // that name is tried instead.
        if (!IsIntChoiceType(type)) return;
        Binding b;
        b.id = id;
        b.type = type;
        b.group = group;
        bindings[id] = b;
        const QList<QAbstractButton*> buttons = group->buttons();
        // The ids are renumbered from 0 in the group's order, so the stored value is the button's
        // position: clicking the third button writes 2. Reordering the buttons changes the meaning
        // of saved values.
        for (int k = 0; k < buttons.size(); ++k) group->setId(buttons[k], k);
        QObject::connect(group, &QButtonGroup::idClicked, this, [this, id](int buttonId) { WriteInt(id, buttonId); });
        return;
    }
    // Else the first widget of that name.
    QWidget* widget = nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->objectName() == name) {
            widget = w;
            break;
        }
    }
    if (!widget) return;

    Binding b;
    b.id = id;
    b.type = type;
    b.widget = widget;

    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (!IsIntChoiceType(type)) return;
        // Items without data get their own index as data, so reading and writing can both work on
        // item data. An item that carries 5 is stored as 5 whatever its position.
        for (int k = 0; k < combo->count(); ++k)
            if (!combo->itemData(k, Qt::UserRole).isValid()) combo->setItemData(k, k, Qt::UserRole);
        bindings[id] = b;
        QPointer<QComboBox> guard(combo);
        QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, id, guard](int index) {
            // Index -1 means that the combo box has no current item, as after clear(), and must
            // not reach the block.
            if (index < 0 || !guard) return;
            const QVariant data = guard->itemData(index, Qt::UserRole);
            bool ok = false;
            const int v = data.isValid() ? data.toInt(&ok) : index;
            // Data that does not convert to an integer falls back to the item's position.
            WriteInt(id, (data.isValid() && ok) ? v : index);
        });
        return;
    }
    // Check boxes are also QAbstractButtons, so they must be tested before the node button case
    // below.
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        if (!IsIntChoiceType(type)) return;
        bindings[id] = b;
        QObject::connect(check, &QCheckBox::toggled, this, [this, id](bool on) { WriteInt(id, on ? 1 : 0); });
        return;
    }
    if (qobject_cast<QAbstractSpinBox*>(widget)) {
        if (!IsSpinnerType(type)) return;
        const bool hostDouble = qobject_cast<OrvaneSDK::QorvaneDoubleSpinBox*>(widget) != nullptr;
        const bool hostInt = qobject_cast<OrvaneSDK::QorvaneSpinBox*>(widget) != nullptr;
        const bool isDouble = qobject_cast<QDoubleSpinBox*>(widget) != nullptr;
        const bool isInt = qobject_cast<QSpinBox*>(widget) != nullptr;
        // Other spin box kinds, such as date editors, have no number to bind and are left alone.
        if (!isDouble && !isInt) return;
        bindings[id] = b;
        interactive[id] = false;
        // A fraction is shown as a percentage, so one step is a whole percent; other types step by
        // 0.1.
        if (isDouble) static_cast<QDoubleSpinBox*>(widget)->setSingleStep(type == TYPE_PCNT_FRAC ? 1.0 : 0.1);
        ConnectSpinner(id, widget, hostDouble || hostInt, isDouble);
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // A node button: a node parameter, or any parameter declared to be shown with a pick-node button (a
        // node table shows and picks its first entry).
        if (type != TYPE_INODE && def.ctrl_type != TYPE_PICKNODEBUTTON) return;
        bindings[id] = b;
        // The toggled signal that drives the picker is only sent by a checkable button.
        button->setCheckable(true);
        IParamBlock2* pb = GetParamBlock();
        AttachNodeParamContextMenu(button, pb, id, 0);
        QPointer<QAbstractButton> guard(button);
        QObject::connect(button, &QAbstractButton::toggled, this, [this, id, guard](bool checked) {
            IParamBlock2* block = GetParamBlock();
            if (!block || !guard) return;
            ToggleQtNodePicker(checked, block, id, guard);
        });
        return;
    }
}

// Connects a spin box to its parameter. The host's own spin boxes also report the start and end of
// a drag, which lets the whole drag share one hold; plain Qt boxes get one hold per value change.
void QtTrackDlg::ConnectSpinner(ParamID id, QWidget* widget, bool hostBox, bool isDouble) {
    if (hostBox) {
        auto onInteractive = [this, id](bool on, bool cancelled) {
            if (HoldRestoring()) return;
            if (on) {
                interactive[id] = true;
                // Opened here and closed when the drag ends, so a drag over 1.0, 1.1 and 1.2
                // leaves one undo step. If a hold is already open, the drag joins it.
                if (!theHold.Holding()) theHold.Begin();
                return;
            }
            interactive[id] = false;
            if (theHold.Holding()) {
                if (cancelled)
                    theHold.Cancel();
                else
                    theHold.Accept(GetString(101));
            }
            // After a cancel the box still shows the last dragged value, so it is read anew from
            // the block.
            if (cancelled) UpdateParam(id);
        };
        if (auto* d = qobject_cast<OrvaneSDK::QorvaneDoubleSpinBox*>(widget))
            QObject::connect(d, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this, onInteractive);
        else if (auto* s = qobject_cast<OrvaneSDK::QorvaneSpinBox*>(widget))
            QObject::connect(s, &OrvaneSDK::QorvaneSpinBox::interactiveChanged, this, onInteractive);
    }
    if (isDouble) {
        auto* box = static_cast<QDoubleSpinBox*>(widget);
        QObject::connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, id](double v) {
            IParamBlock2* pb = GetParamBlock();
            if (!pb) return;
            WriteFloat(id, DisplayToBlock(id, pb->GetParamDef(id).type, v), IsInteractive(id));
        });
    } else {
        auto* box = static_cast<QSpinBox*>(widget);
        QObject::connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, id](int v) {
            IParamBlock2* pb = GetParamBlock();
            if (!pb) return;
            const ParamType2 type = pb->GetParamDef(id).type;
            // An integer box may show a float parameter; the value then needs the same unit
            // conversion as in a double box.
            if (IsSpinnerFloatType(type))
                WriteFloat(id, DisplayToBlock(id, type, v), IsInteractive(id));
            else
                WriteInt(id, v);
        });
    }
}

bool QtTrackDlg::IsInteractive(ParamID id) const {
    auto it = interactive.find(id);
    return it != interactive.end() && it->second;
}

// Converts a shown number to the stored unit; BlockToDisplay is its inverse and the two must
// change together. A dimension of the parameter takes precedence over the type. Without one, a
// percentage of 25 is stored as 0.25 and an angle of 180 degrees as about 3.14159 radians.
float QtTrackDlg::DisplayToBlock(ParamID id, ParamType2 type, double shown) {
    if (ParamDimension* d = GetParamDim(id)) return d->UnConvert(static_cast<float>(shown));
    if (type == TYPE_PCNT_FRAC) return static_cast<float>(shown / 100.0);
    if (type == TYPE_ANGLE) return static_cast<float>(shown * 0.017453292);
    return static_cast<float>(shown);
}

double QtTrackDlg::BlockToDisplay(ParamID id, ParamType2 type, float stored) {
    if (ParamDimension* d = GetParamDim(id)) return d->Convert(stored);
    if (type == TYPE_PCNT_FRAC) return stored * 100.0;
    if (type == TYPE_ANGLE) return stored * 57.29578;
    return stored;
}

void QtTrackDlg::WriteInt(ParamID id, int value) {
    IParamBlock2* pb = GetParamBlock();
    if (!pb || HoldRestoring()) return;
    // A hold is opened only when none is open, so a write inside a larger operation becomes part
    // of that operation's undo step.
    const bool own = !theHold.Holding();
    if (own) theHold.Begin();
    pb->SetValue(id, CurrentTime(), value, 0);
    if (own) theHold.Accept(GetString(101));
}

void QtTrackDlg::WriteFloat(ParamID id, float value, bool inDrag) {
    IParamBlock2* pb = GetParamBlock();
    if (!pb || HoldRestoring()) return;
    // During a drag the hold belongs to the interactive handler, so no hold of its own is made
    // even if none is open.
    const bool own = !theHold.Holding() && !inDrag;
    if (own) theHold.Begin();
    pb->SetValue(id, CurrentTime(), value, 0);
    if (own) theHold.Accept(GetString(101));
}

ParamDimension* QtTrackDlg::GetParamDim(ParamID id) {
    IParamBlock2* pb = GetParamBlock();
    // The index is checked first, because the definition is only asked for parameters the block
    // has.
    if (!pb || pb->IDtoIndex(id) < 0) return nullptr;
    return pb->GetParamDef(id).dim;
}

// ---------------------------------------------------------------- refresh

void QtTrackDlg::UpdateParam(ParamID id) {
    IParamBlock2* pb = GetParamBlock();
    if (!pb) return;
    auto it = bindings.find(id);
    if (it == bindings.end()) return;
    Binding& b = it->second;
    const TimeValue t = CurrentTime();

    if (b.group) {
        QAbstractButton* button = b.group->button(pb->GetInt(id, t, 0));
        // A value with no button of that id leaves the present choice as it is.
        if (button) Quietly(button, [&] { button->setChecked(true); });
        return;
    }
    QWidget* w = b.widget;
    if (!w) return;
    // Signals are blocked around each setValue; otherwise valueChanged would write the rounded
    // display value back into the block on every refresh.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
        const ParamType2 type = pb->GetParamDef(id).type;
        const double shown =
            IsSpinnerFloatType(type) ? BlockToDisplay(id, type, pb->GetFloat(id, t, 0)) : pb->GetInt(id, t, 0);
        Quietly(d, [&] { d->setValue(shown); });
        if (auto* h = qobject_cast<OrvaneSDK::QorvaneDoubleSpinBox*>(w))
            h->setAnimationKeyBrackets(pb->KeyFrameAtTime(id, t, 0) != 0);
        return;
    }
    if (auto* s = qobject_cast<QSpinBox*>(w)) {
        const ParamType2 type = pb->GetParamDef(id).type;
        // The box holds whole numbers only, so the shown value is rounded: a stored fraction of
        // 0.256 without a dimension is 25.6 percent and appears as 26.
        const int shown = IsSpinnerFloatType(type)
                              ? static_cast<int>(std::lround(BlockToDisplay(id, type, pb->GetFloat(id, t, 0))))
                              : pb->GetInt(id, t, 0);
        Quietly(s, [&] { s->setValue(shown); });
        if (auto* h = qobject_cast<OrvaneSDK::QorvaneSpinBox*>(w))
            h->setAnimationKeyBrackets(pb->KeyFrameAtTime(id, t, 0) != 0);
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        const int v = pb->GetInt(id, t, 0);
        int index = combo->findData(v, Qt::UserRole);
        // A value that matches no item's data is tried as a position; if that fails too, the
        // selection stays unchanged.
        if (index < 0 && v >= 0 && v < combo->count()) index = v;
        if (index >= 0) Quietly(combo, [&] { combo->setCurrentIndex(index); });
        return;
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
        const bool on = pb->GetInt(id, t, 0) != 0;
        Quietly(check, [&] { check->setChecked(on); });
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        INode* node = pb->GetINode(id, t, 0);
        // A node button shows the name of the picked node, or string 156 when there is none.
        button->setText(node ? QString::fromWCharArray(node->GetName()) : QString::fromWCharArray(GetString(156)));
        return;
    }
}

void QtTrackDlg::UpdateAllParams() {
    IParamBlock2* pb = GetParamBlock();
    if (!pb || updating) return;
    // The flag turns away a nested call, for instance when reading a value leads to another
    // refresh request.
    updating = true;
    for (int i = 0; i < pb->NumParams() && GetParamBlock(); ++i) UpdateParam(pb->IndextoID(i));
    updating = false;
}

void QtTrackDlg::TimeChanged(TimeValue) { UpdateAllParams(); }

// ---------------------------------------------------------------- helpers for subclasses

void QtTrackDlg::EnableParam(ParamID id, bool enable) {
    auto it = bindings.find(id);
    if (it == bindings.end()) return;
    if (it->second.group) {
        for (QAbstractButton* b : it->second.group->buttons()) b->setEnabled(enable);
    } else if (it->second.widget) {
        it->second.widget->setEnabled(enable);
    }
}

void QtTrackDlg::SetAxisIcons(QAbstractButton* x, QAbstractButton* y, QAbstractButton* z) {
    if (x) x->setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(QString::fromLatin1(OrvaneSDK::kIconAlignToX)));
    if (y) y->setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(QString::fromLatin1(OrvaneSDK::kIconAlignToY)));
    if (z) z->setIcon(OrvaneSDK::LoadOrvaneMultiResIcon(QString::fromLatin1(OrvaneSDK::kIconAlignToZ)));
}

// Null for an unbound parameter and also for one bound to a button group; GetParamButtonGroup
// serves those.
QWidget* QtTrackDlg::GetParamWidget(ParamID id) {
    auto it = bindings.find(id);
    return it == bindings.end() ? nullptr : it->second.widget.data();
}

QButtonGroup* QtTrackDlg::GetParamButtonGroup(ParamID id) {
    auto it = bindings.find(id);
    return it == bindings.end() ? nullptr : it->second.group.data();
}

// ---------------------------------------------------------------- show, close

void QtTrackDlg::ShowDlg() {
    show();
    raise();
    activateWindow();
}

// Closes the dialog on behalf of the code that owns the block. The block is forgotten before
// close(), so closeEvent finds none: the position is not saved and no notification goes back to
// the caller.
void QtTrackDlg::CloseDlg() {
    UnregisterTime();
    if (GetCOREInterface()) GetCOREInterface()->ClearPickMode();
    ForgetBlock();
    close();
}

// Runs for a close by the user and for one through CloseDlg; only the first still has a block, so
// only then is the position saved and the block's dependents told.
void QtTrackDlg::closeEvent(QCloseEvent* event) {
    UnregisterTime();
    if (GetCOREInterface()) GetCOREInterface()->ClearPickMode();
    // A drag left open by a close keeps what it did.
    for (auto& [id, on] : interactive) {
        // An open hold must not outlive the dialog, since the handler that would have ended it
        // goes with it.
        if (on && theHold.Holding()) theHold.Accept(GetString(101));
        on = false;
    }
    if (IParamBlock2* pb = GetParamBlock()) {
        const MSTR className = OwnerClassName();
        if (!className.empty()) {
            WriteIniInt(PosKeyX(className).c_str(), pos().x());
            WriteIniInt(PosKeyY(className).c_str(), pos().y());
        }
        // Forgotten before the notification, so that code reached through it that comes back to
        // this dialog finds no block and cannot notify a second time. The local pb stays in use
        // for the call.
        ForgetBlock();
        // The dialog's own address travels as the part id, which lets a receiver tell which dialog
        // has gone.
        pb->NotifyDependents(FOREVER, reinterpret_cast<PartID>(this), REFMSG_REF_DELETED, NOTIFY_ALL, TRUE);
    }
    QDialog::closeEvent(event);
}

// Fits the dialog to its contents at each show: the width is the scaled one from Init and the
// height the least the layout needs. The layout is activated first so that the size hints are
// current.
void QtTrackDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    setMinimumWidth(dlgWidth);
    if (layout()) layout()->activate();
    adjustSize();
    resize(dlgWidth, minimumSizeHint().height());
}

// ---------------------------------------------------------------- focus filter

bool QtTrackDlg::eventFilter(QObject* object, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            auto* ce = static_cast<QChildEvent*>(event);
            // A new child may bring children of its own, so the whole subtree is covered.
            if (ce->child() && ce->child()->isWidgetType()) InstallFilterTree(static_cast<QWidget*>(ce->child()));
            break;
        }
        case QEvent::FocusIn: {
            if (auto* combo = qobject_cast<QComboBox*>(object)) {
                QPointer<QComboBox> guard(combo);
                // Put off until control returns to the event loop, because the focus change is
                // still under way here. The combo box may be gone by then, hence the guard.
                QTimer::singleShot(0, this, [guard] {
                    if (!guard) return;
                    guard->clearFocus();
                    QWidget* f = QApplication::focusWidget();
                    if (f && (f == guard || qobject_cast<QComboBox*>(f))) f->clearFocus();
                });
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            QWidget* f = QApplication::focusWidget();
            if (!f) f = focusWidget();
            if (!f) break;
            QWidget* pressed = object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
            // A press inside the focused widget or one of its children leaves the focus alone, so
            // clicking within a text being edited does not end the edit.
            if (pressed && pressed != f && !f->isAncestorOf(pressed)) {
                // The focus may sit on the line edit inside a spin box, so the box is released as
                // well. Losing focus makes a Qt spin box take over the text typed so far.
                if (QWidget* p = f->parentWidget(); p && qobject_cast<QAbstractSpinBox*>(p)) p->clearFocus();
                f->clearFocus();
                QPointer<QWidget> fg(f);
                QPointer<QtTrackDlg> self(this);
                // The press itself can hand focus to the widget clicked, which happens only after
                // this filter. The second pass therefore releases a button or combo box that has
                // just received it, while a spin box keeps it for typing.
                QTimer::singleShot(0, this, [fg, self] {
                    if (fg && fg->hasFocus()) fg->clearFocus();
                    if (!self) return;
                    QWidget* df = self->focusWidget();
                    if (df && (qobject_cast<QAbstractButton*>(df) || qobject_cast<QComboBox*>(df))) df->clearFocus();
                });
            }
            break;
        }
        default:
            break;
    }
    return QDialog::eventFilter(object, event);
}
