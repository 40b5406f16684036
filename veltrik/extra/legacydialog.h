// Helpers of the plug-in's classic dialogs: get and set the host's custom controls (legacycontrols.h) by dialog
// item id, enable and redraw items, and show message boxes.
//
// Each helper looks the item up in the dialog, takes the control kind it works on and does nothing (answering 0,
// false or the empty text) when the dialog, the item or that kind of control is not there. A dialog or window is
// the HWND of its QWidget (Veltrik::ToHWND).
#pragma once

#include "extra/legacycontrols.h"

#include <orvane/base.h>
#include <orvane/color.h>

// ---------------------------------------------------------------- dialog items
// The control of the dialog (any depth below it) with that item id; null when there is none.
QWidget* GetDlgItem(HWND dialog, int id);

// The controls of an item, or null when the item is not that kind of control.
Veltrik::SpinnerControl* GetISpinner(QWidget* item);
Veltrik::CustButton* GetICustButton(QWidget* item);
Veltrik::CustEdit* GetICustEdit(QWidget* item);
Veltrik::ColorSwatch* GetIColorSwatch(QWidget* item);

// Check-box states of SetCheckBox.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// Redraw flags of EnableAndRedrawDlgItem / EnableSpinnerAndEdit: invalidate, erase and frame.
inline constexpr UINT kRedrawItemFlags = 0x105;

// ---------------------------------------------------------------- spinners
int GetSpinnerInt(HWND dialog, int spinnerId);
float GetSpinnerFloat(HWND dialog, int spinnerId);
// Sets the value without notifying, then shows or hides the key brackets.
void SetSpinnerFloat(HWND dialog, int spinnerId, float value, bool keyBrackets);
// Integer limits (the current value is left as it is) and the link to the edit control as an integer field.
void SetupIntSpinner(HWND dialog, int editId, int spinnerId, int min, int max);
// Float limits -infinity to +infinity, the drag scale and the link to the edit control as a float field.
void SetupFloatSpinner(HWND dialog, int editId, int spinnerId, float scale);
// Float limits min to max (the current value is left as it is), the drag scale and the float link.
void SetupFloatSpinnerRange(HWND dialog, int editId, int spinnerId, float min, float max, float scale);
void SetSpinnerEnabled(HWND dialog, int spinnerId, bool enable);
// The edit control follows first (redrawn when enabled), then the spinner.
void EnableSpinnerAndEdit(HWND dialog, int spinnerId, int editId, bool enable);

// ---------------------------------------------------------------- custom buttons and edits
void SetCustButtonEnabled(HWND dialog, int id, bool enable);
bool IsCustButtonChecked(HWND dialog, int id);
void SetCustButtonCheck(HWND dialog, int id, bool checked);
// A check button whose checked state shows the host colour manager's colour 4.
void MakeCheckButton(HWND dialog, int id);
void SetCustButtonText(HWND dialog, int id, const MCHAR* text);
void SetCustButtonTooltip(HWND dialog, int id, const MCHAR* text);
// The host icon "Veltrik\<iconName>", size x size pixels; a negative size is 0.7 x the button's client height.
// Turns the tooltip on with its text and clears the caption.
void SetCustButtonProductIcon(HWND dialog, int id, const MCHAR* tooltip, const MCHAR* iconName, int size);
// The same with the icon name as it is.
void SetCustButtonIcon(HWND dialog, int id, const MCHAR* tooltip, const MCHAR* iconName, int size);
MSTR GetCustEditText(HWND dialog, int id);
void SetCustEditText(HWND dialog, int id, const MCHAR* text);
void SetColorSwatchColor(HWND dialog, int id, COLORREF color);

// ---------------------------------------------------------------- plain windows
void EnableDlgItem(HWND dialog, int id, bool enable);
// Enables or disables the item; an enabled item is redrawn.
void EnableAndRedrawDlgItem(HWND dialog, int id, bool enable);
// Enables or disables every child window of the window.
void EnableChildWindows(HWND window, bool enable);
// Sets a check box (BST_*) only when its state differs.
void SetCheckBox(HWND dialog, int id, int state);
// Sets the window's text (a field's, a label's or a button's text, else its title) only when it differs.
void SetWindowTextIfChanged(HWND window, const MCHAR* text);
// A message box through the host: the button pressed (IDOK, IDYES ...).
int ShowMessageBox(HWND owner, const MCHAR* text, const MCHAR* caption, UINT style);
// True when the path names an existing folder (not a file).
bool DirectoryExists(const MCHAR* path);
