// The host UI service: message boxes, file dialogs, input dialogs and the colour picker.
//
// Every dialog goes through one service. An answer queued by a script or a test is taken first, in order (a FIFO of
// typed answers). With an empty queue the service shows a real Qt dialog in GUI mode (orvane --gui) and otherwise
// answers at once with the safe default: cancel, no file, no text, the "No" or "Cancel" button. Nothing ever blocks
// outside GUI mode. Every dialog shown (title, text, type flags, answer and where the answer came from) is recorded
// in a log that tests and scripts read and clear.
#pragma once

#include <orvane/base.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// ---------------------------------------------------------------- message-box types and results
// Buttons (low nibble).
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
// Icons (second nibble).
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
// Default button and modality.
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
// Beep sound of MessageBeep.
inline constexpr UINT MB_BEEP_SIMPLE = 0xFFFFFFFF;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a message box through the host UI service and answers the button pressed. The owner window is recorded
// with the box (its Qt dialog is parented to the service's parent window, the host's main window).
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// Sounds (records) a beep through the host UI service. Always TRUE.
BOOL MessageBeep(UINT type);

namespace OrvaneSDK {

// What kind of dialog a record or an answer is for.
enum class UIKind { Message, OpenFile, SaveFile, Text, Number, Color, Beep };

// Where the answer of a dialog came from.
enum class UISource { Queue, Dialog, Default };

// System cursors of the host that SetSysCursor shows.
inline constexpr int kSysCursorArrow = 0;   // the standard arrow
inline constexpr int kSysCursorSelect = 6;  // the selection cursor (over something a click would pick)

// One queued answer. A cancel answer fits any dialog (for a message box it is the box's safe default).
struct UIAnswer {
    enum class Type { Cancel, Button, Path, Text, Number, Color };
    Type type = Type::Cancel;
    int button = 0;        // Button: IDOK, IDYES ...
    std::wstring text;     // Path, Text
    double number = 0.0;   // Number
    DWORD color = 0;       // Color: a Windows colour value, red in the low byte

    static UIAnswer Cancel() { return {}; }
    static UIAnswer Button(int id) { UIAnswer a; a.type = Type::Button; a.button = id; return a; }
    static UIAnswer Path(std::wstring p) { UIAnswer a; a.type = Type::Path; a.text = std::move(p); return a; }
    static UIAnswer Text(std::wstring t) { UIAnswer a; a.type = Type::Text; a.text = std::move(t); return a; }
    static UIAnswer Number(double v) { UIAnswer a; a.type = Type::Number; a.number = v; return a; }
    static UIAnswer Color(DWORD rgb) { UIAnswer a; a.type = Type::Color; a.color = rgb; return a; }
};

// One dialog that was shown.
struct UIRecord {
    UIKind kind = UIKind::Message;
    std::wstring title;    // caption or dialog title
    std::wstring text;     // message text, input label, or the filter list of a file dialog
    UINT flags = 0;        // message-box type or beep sound
    int result = 0;        // button id for message boxes; 1 when a value was given, 0 when cancelled
    std::wstring answer;   // the answer as text: "yes", a path, a number ...; empty when cancelled
    UISource source = UISource::Default;
    std::wstring note;     // why a queued answer was not used, when it was not
    HWND owner = nullptr;  // message boxes: the owner window the caller gave
};

// A file dialog to show. Filters are (description, pattern) pairs; a pattern may hold several globs separated
// by ';' ("*.jpg;*.jpeg"). filterIndex is 1-based, read before the dialog opens and set to the chosen filter.
struct FileDialogRequest {
    std::wstring title;
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    std::wstring defaultExt;     // appended to a saved name that has no extension ("anim", no dot)
    std::wstring initialDir;     // empty: the dialog's own choice
    int filterIndex = 1;
};

class HostUI {
public:
    HostUI() = default;
    HostUI(const HostUI&) = delete;
    HostUI& operator=(const HostUI&) = delete;

    // GUI mode shows real Qt dialogs for unanswered requests (needs a QApplication).
    void SetGuiMode(bool on) { guiMode = on; }
    bool GuiMode() const { return guiMode; }
    // The parent of the Qt dialogs (the host's main window), or none.
    void SetParentWindow(QWidget* w) { parent = w; }

    // -------- queued answers
    void QueueAnswer(const UIAnswer& answer) { queue.push_back(answer); }
    std::size_t PendingAnswers() const { return queue.size(); }
    void ClearAnswers() { queue.clear(); }

    // -------- the log of dialogs shown
    const std::vector<UIRecord>& Log() const { return log; }
    std::vector<UIRecord> Messages() const;  // the message boxes of the log only
    void ClearLog() { log.clear(); }

    // Empties the queue and the log; GUI mode and the parent window are kept.
    void Reset() { queue.clear(); log.clear(); }

    // -------- dialogs
    // A message box: the button pressed (IDOK, IDYES ...). Without an answer: IDOK for MB_OK, IDNO for MB_YESNO,
    // IDABORT for MB_ABORTRETRYIGNORE, IDCANCEL for the other types.
    int MessageBox(const std::wstring& text, const std::wstring& caption, UINT type, HWND owner = nullptr);
    // A beep (recorded; audible in GUI mode).
    void Beep(UINT type);
    // Open and save dialogs: the chosen path, or nothing when cancelled. A saved name without an extension gets
    // the request's default extension.
    std::optional<std::wstring> OpenFile(FileDialogRequest& request);
    std::optional<std::wstring> SaveFile(FileDialogRequest& request);
    // Text and number input: the value given, or nothing when cancelled. Numbers are clamped to [minimum, maximum].
    std::optional<std::wstring> GetText(const std::wstring& title, const std::wstring& label,
                                        const std::wstring& initial = {});
    std::optional<double> GetNumber(const std::wstring& title, const std::wstring& label, double initial,
                                    double minimum, double maximum, int decimals = 3);
    // The colour picker: a Windows colour value (red in the low byte), or nothing when cancelled.
    std::optional<DWORD> PickColor(const std::wstring& title, DWORD initial);

    // -------- the cursor over the viewports
    // Shows a system cursor (kSysCursorArrow, kSysCursorSelect; unknown ids show the arrow). Any other cursor than
    // the arrow is a Qt override cursor of the application (none without a QGuiApplication), taken down again
    // when the arrow is set; an override cursor that someone else set stays as it is.
    void SetSysCursor(int id);
    // The cursor set last (the arrow at start).
    int SysCursor() const { return cursor; }

    // The buttons a message-box type offers, in order, and its safe default.
    static std::vector<int> ButtonsOf(UINT type);
    static int DefaultButtonOf(UINT type);
    // Button names as scripts write them: "ok", "cancel", "abort", "retry", "ignore", "yes", "no".
    static std::wstring ButtonName(int id);
    static int ButtonFromName(const std::wstring& name);  // 0 when unknown

private:
    std::optional<UIAnswer> TakeAnswer(UIAnswer::Type wanted, UIRecord& record);
    std::optional<std::wstring> FileDialog(bool save, FileDialogRequest& request);
    bool CanShowDialogs() const;

    bool guiMode = false;
    QWidget* parent = nullptr;
    int cursor = kSysCursorArrow;
    bool cursorOverride = false;  // the override cursor on top of Qt's stack is ours
    std::deque<UIAnswer> queue;
    std::vector<UIRecord> log;
};

// The host's UI service.
HostUI& GetHostUI();

}  // namespace OrvaneSDK
