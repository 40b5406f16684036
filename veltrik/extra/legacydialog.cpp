/*
 * Reads and changes the widgets of classic dialogs through a window handle and an integer item id.
 * A lookup turns the handle into a QWidget, searches the widgets below it for the id stored on
 * them as a property, and casts the hit to the kind of control needed. Null passes through these
 * steps, so a helper tests only the final pointer. A control can be found only after SetDlgItemId
 * has numbered it. Lookups are not cached, so a changed id counts from the next call. The helpers
 * that take a window instead of a dialog and an id work on the handle's own widget.
 */
#include "extra/legacydialog.h"

#include "extra/fileio.h"

#include <orvane/core.h>
#include <orvane/hostui.h>
#include <orvane/qtwidgets.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>
#include <limits>

namespace Veltrik {
namespace {

// The id is kept as a dynamic Qt property, so a widget of any class can carry one without a
// special base class.
constexpr const char* kItemIdProperty = "veltrikDlgItemId";
constexpr int kHighlightColorId = 4;

QWidget* Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void Redraw(QWidget* w)
{
    // update() only queues a repaint for the event loop, so several calls in a row are merged into
    // one paint.
    if (w)
        w->update();
}

void SetButtonIcon(HWND dialog, int id, const MCHAR* tooltip, const QString& iconName, int size)
{
    CustButton* b = GetICustButton(Item(dialog, id));
    if (!b)
        return;
    // Only a negative size is derived from the button: a contents height of 24 gives 0.7 x 24 =
    // 16.8, cut to 16. A size of 0 is passed on as it is.
    if (size < 0)
        size = static_cast<int>(0.7 * b->contentsRect().height());
    b->SetIcon(iconName, size, size);
    b->SetTooltip(true, QString::fromWCharArray(tooltip ? tooltip : L""));
    b->SetText(QString());
}

}  // namespace

HWND ToHWND(QWidget* w) { return OrvaneSDK::WidgetHWnd(w); }
QWidget* FromHWND(HWND h) { return OrvaneSDK::WidgetFromHWnd(h); }

void SetDlgItemId(QWidget* item, int id)
{
    // Setting an invalid QVariant removes a dynamic property, so an id of 0 or less leaves the
    // widget as if it had never been numbered.
    if (item)
        item->setProperty(kItemIdProperty, id > 0 ? QVariant(id) : QVariant());
}

int GetDlgItemId(const QWidget* item)
{
    if (!item)
        return 0;
    const QVariant v = item->property(kItemIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

}  // namespace Veltrik

QWidget* GetDlgItem(HWND dialog, int id)
{
    QWidget* dlg = Veltrik::FromHWND(dialog);
    // Widgets without an id answer 0 in GetDlgItemId, so a search for 0 would hit the first
    // unnumbered widget. Ids of 0 or less are therefore refused before the search.
    if (!dlg || id <= 0)
        return nullptr;
    // The search covers all depths but not the dialog widget itself. When two widgets carry the
    // same id, the first one in findChildren order wins.
    for (QWidget* w : dlg->findChildren<QWidget*>())
        if (Veltrik::GetDlgItemId(w) == id)
            return w;
    return nullptr;
}

// qobject_cast answers null both for a null item and for a widget of another class, so the result
// of Item can be passed in unchecked.
Veltrik::SpinnerControl* GetISpinner(QWidget* item) { return qobject_cast<Veltrik::SpinnerControl*>(item); }
Veltrik::CustButton* GetICustButton(QWidget* item) { return qobject_cast<Veltrik::CustButton*>(item); }
Veltrik::CustEdit* GetICustEdit(QWidget* item) { return qobject_cast<Veltrik::CustEdit*>(item); }
Veltrik::ColorSwatch* GetIColorSwatch(QWidget* item) { return qobject_cast<Veltrik::ColorSwatch*>(item); }

// ---------------------------------------------------------------- spinners
int GetSpinnerInt(HWND dialog, int spinnerId)
{
    Veltrik::SpinnerControl* s = GetISpinner(Veltrik::Item(dialog, spinnerId));
    // A missing spinner and a spinner at zero both answer 0, so the caller cannot tell them apart.
    return s ? s->GetIVal() : 0;
}

float GetSpinnerFloat(HWND dialog, int spinnerId)
{
    Veltrik::SpinnerControl* s = GetISpinner(Veltrik::Item(dialog, spinnerId));
    return s ? s->GetFVal() : 0.0f;
}

void SetSpinnerFloat(HWND dialog, int spinnerId, float value, bool keyBrackets)
{
    if (Veltrik::SpinnerControl* s = GetISpinner(Veltrik::Item(dialog, spinnerId))) {
        // The value is set without notifying, so showing a value from code is not taken for an
        // edit by the user.
        s->SetValue(value, false);
        s->SetKeyBrackets(keyBrackets);
    }
}

void SetupIntSpinner(HWND dialog, int editId, int spinnerId, int min, int max)
{
    if (Veltrik::SpinnerControl* s = GetISpinner(Veltrik::Item(dialog, spinnerId))) {
        // Passing false keeps the current value even outside the new limits: a spinner at 150
        // given the limits 0 to 100 still holds 150.
        s->SetLimits(min, max, false);
        // Any QLineEdit will do here, a CustEdit included, since that derives from it. If the edit
        // is missing or of another class, null is passed, which unlinks the spinner from its
        // former edit.
        s->LinkToEdit(qobject_cast<QLineEdit*>(Veltrik::Item(dialog, editId)), Veltrik::SpinnerControl::EditInt);
    }
}

void SetupFloatSpinner(HWND dialog, int editId, int spinnerId, float scale)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Infinite limits leave the value unbounded while sharing the range version's order of limits,
    // scale and link.
    SetupFloatSpinnerRange(dialog, editId, spinnerId, -inf, inf, scale);
}

void SetupFloatSpinnerRange(HWND dialog, int editId, int spinnerId, float min, float max, float scale)
{
    if (Veltrik::SpinnerControl* s = GetISpinner(Veltrik::Item(dialog, spinnerId))) {
        s->SetLimits(min, max, false);
        s->SetScale(scale);
        s->LinkToEdit(qobject_cast<QLineEdit*>(Veltrik::Item(dialog, editId)), Veltrik::SpinnerControl::EditFloat);
    }
}

void SetSpinnerEnabled(HWND dialog, int spinnerId, bool enable)
{
    Veltrik::SpinnerControl* s = GetISpinner(Veltrik::Item(dialog, spinnerId));
    if (s && s->isEnabled() != enable)
        s->setEnabled(enable);
}

void EnableSpinnerAndEdit(HWND dialog, int spinnerId, int editId, bool enable)
{
    // The two lookups are independent: a missing edit does not keep the spinner from being
    // switched.
    if (QWidget* edit = Veltrik::Item(dialog, editId)) {
        // An edit already in the wanted state is neither set nor redrawn again, so repeated calls
        // from a dialog refresh cost no repaint.
        if (edit->isEnabled() != enable) {
            edit->setEnabled(enable);
            if (enable)
                Veltrik::Redraw(edit);
        }
    }
    SetSpinnerEnabled(dialog, spinnerId, enable);
}

// ---------------------------------------------------------------- custom buttons and edits
void SetCustButtonEnabled(HWND dialog, int id, bool enable)
{
    Veltrik::CustButton* b = GetICustButton(Veltrik::Item(dialog, id));
    if (b && b->isEnabled() != enable)
        b->setEnabled(enable);
}

bool IsCustButtonChecked(HWND dialog, int id)
{
    Veltrik::CustButton* b = GetICustButton(Veltrik::Item(dialog, id));
    return b && b->IsChecked();
}

void SetCustButtonCheck(HWND dialog, int id, bool checked)
{
    if (Veltrik::CustButton* b = GetICustButton(Veltrik::Item(dialog, id)))
        b->SetCheck(checked);
}

void MakeCheckButton(HWND dialog, int id)
{
    Veltrik::CustButton* b = GetICustButton(Veltrik::Item(dialog, id));
    if (!b)
        return;
    b->SetType(Veltrik::CustButton::CheckButton);
    // The colour is read once, at this call, so a later change in the colour manager shows only
    // after another call. The fallback packs red into the low byte: RGB(255, 222, 92) is 0x5CDEFF.
    IColorManager* colors = ColorMan();
    // Without the host's colour manager: its default highlight, a light yellow.
    b->SetHighlightColor(colors ? colors->GetColor(Veltrik::kHighlightColorId) : RGB(255, 222, 92));
}

void SetCustButtonText(HWND dialog, int id, const MCHAR* text)
{
    if (Veltrik::CustButton* b = GetICustButton(Veltrik::Item(dialog, id)))
        b->SetText(QString::fromWCharArray(text ? text : L""));
}

void SetCustButtonTooltip(HWND dialog, int id, const MCHAR* text)
{
    if (Veltrik::CustButton* b = GetICustButton(Veltrik::Item(dialog, id)))
        b->SetTooltip(true, QString::fromWCharArray(text ? text : L""));
}

void SetCustButtonProductIcon(HWND dialog, int id, const MCHAR* tooltip, const MCHAR* iconName, int size)
{
    // The backslash is doubled only in the source: an icon name of Pose becomes Veltrik\Pose, and
    // a null name leaves just the prefix.
    Veltrik::SetButtonIcon(dialog, id, tooltip,
                           QStringLiteral("Veltrik\\") + QString::fromWCharArray(iconName ? iconName : L""), size);
}

void SetCustButtonIcon(HWND dialog, int id, const MCHAR* tooltip, const MCHAR* iconName, int size)
{
    Veltrik::SetButtonIcon(dialog, id, tooltip, QString::fromWCharArray(iconName ? iconName : L""), size);
}

MSTR GetCustEditText(HWND dialog, int id)
{
    Veltrik::CustEdit* e = GetICustEdit(Veltrik::Item(dialog, id));
    // Only a CustEdit is read; a plain QLineEdit with this id fails the cast and gives the empty
    // text.
    return e ? MSTR(e->GetText().toStdWString()) : MSTR();
}

void SetCustEditText(HWND dialog, int id, const MCHAR* text)
{
    if (Veltrik::CustEdit* e = GetICustEdit(Veltrik::Item(dialog, id)))
        e->SetText(QString::fromWCharArray(text ? text : L""));
}

void SetColorSwatchColor(HWND dialog, int id, COLORREF color)
{
    if (Veltrik::ColorSwatch* s = GetIColorSwatch(Veltrik::Item(dialog, id)))
        s->SetColor(color);
}

// ---------------------------------------------------------------- plain windows
void EnableDlgItem(HWND dialog, int id, bool enable)
{
    if (QWidget* w = Veltrik::Item(dialog, id))
        w->setEnabled(enable);
}

void EnableAndRedrawDlgItem(HWND dialog, int id, bool enable)
{
    if (QWidget* w = Veltrik::Item(dialog, id)) {
        w->setEnabled(enable);
        if (enable)
            Veltrik::Redraw(w);
    }
}

void EnableChildWindows(HWND window, bool enable)
{
    QWidget* w = Veltrik::FromHWND(window);
    if (!w)
        return;
    // Only direct children are switched, because Qt passes the disabled state down to their own
    // children. A grandchild that was disabled by itself stays disabled when its parent is enabled
    // again. The window keeps its own state.
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(enable);
}

void SetCheckBox(HWND dialog, int id, int state)
{
    auto* button = qobject_cast<QAbstractButton*>(Veltrik::Item(dialog, id));
    if (!button)
        return;
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        // A state other than BST_CHECKED or BST_INDETERMINATE counts as unchecked. A box that has
        // been made tristate here stays so afterwards.
        const Qt::CheckState wanted = state == BST_CHECKED         ? Qt::Checked
                                      : state == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                   : Qt::Unchecked;
        if (wanted == Qt::PartiallyChecked && !box->isTristate())
            box->setTristate(true);
        if (box->checkState() != wanted)
            box->setCheckState(wanted);
        return;
    }
    // Other buttons have no third state, so BST_INDETERMINATE unchecks them; a button that is not
    // checkable is left alone.
    const bool wanted = state == BST_CHECKED;
    if (button->isCheckable() && button->isChecked() != wanted)
        button->setChecked(wanted);
}

void SetWindowTextIfChanged(HWND window, const MCHAR* text)
{
    QWidget* w = Veltrik::FromHWND(window);
    // Null leaves the present text alone, unlike in SetCustEditText, where null empties the field.
    if (!w || !text)
        return;
    const QString t = QString::fromWCharArray(text);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // QLineEdit::setText moves the cursor to the end and drops the selection and undo history,
        // so writing an equal text would disturb someone typing in the field.
        if (edit->text() != t)
            edit->setText(t);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text() != t)
            label->setText(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text() != t)
            button->setText(t);
    } else if (w->windowTitle() != t) {
        w->setWindowTitle(t);
    }
}

int ShowMessageBox(HWND owner, const MCHAR* text, const MCHAR* caption, UINT style)
{
    return MessageBoxW(owner, text ? text : L"", caption ? caption : L"", style);
}

bool DirectoryExists(const MCHAR* path)
{
    if (!path || !*path)
        return false;
    const std::string native = Veltrik::NativeFilePath(path);
    if (native.empty())
        return false;
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false, where the other
    // overload could throw a filesystem error.
    return std::filesystem::is_directory(native, ec);
}
