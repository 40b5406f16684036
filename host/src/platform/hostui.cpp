// The host UI service: queued answers, the dialog log, and the Qt dialogs of GUI mode.
#include <orvane/hostui.h>
#include <orvane/assertreport.h>

#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace OrvaneSDK {

namespace {

// Answers message boxes, file dialogs and text, number and colour prompts from one of three
// sources: the front of the answer queue, else a Qt dialog in GUI mode, else a default or no
// value. Each prompt fills a UIRecord, lets TakeAnswer consume a queued answer and appends the
// record to the log once the result is known. A queued answer that does not fit still uses up the
// prompt, so no dialog opens in its place. The free functions at the end lead C-style calls into
// the one shared service.
QString Q(const std::wstring& s) { return QString::fromStdWString(s); }
std::wstring W(const QString& s) { return s.toStdWString(); }

const wchar_t* KindName(UIAnswer::Type t)
{
    switch (t) {
    case UIAnswer::Type::Cancel: return L"cancel";
    case UIAnswer::Type::Button: return L"button";
    case UIAnswer::Type::Path: return L"path";
    case UIAnswer::Type::Text: return L"text";
    case UIAnswer::Type::Number: return L"number";
    case UIAnswer::Type::Color: return L"colour";
    }
    return L"?";
}

// "Description (*.a *.b)" as Qt's file dialogs read filters; a description that already names its globs in
// parentheses is kept as it is.
QString QtFilter(const std::pair<std::wstring, std::wstring>& f)
{
    QString desc = Q(f.first);
    QString globs = Q(f.second);
    // Qt separates globs by spaces: "Images" with "*.png; *.jpg" becomes "Images (*.png *.jpg)",
    // where simplified() folds the double space left by the replaced semicolon.
    globs.replace(';', ' ');
    globs = globs.simplified();
    if (desc.isEmpty())
        return globs.isEmpty() ? QStringLiteral("*") : globs;
    if (desc.contains('(') && desc.contains(')'))
        return desc;
    return desc + QStringLiteral(" (") + (globs.isEmpty() ? QStringLiteral("*") : globs) + ')';
}

// Joins the pairs for the log, as in "Text|*.txt|All|*.*". After the first pair the string holds
// at least its bar, so the empty test puts a separator before every later pair, even when the
// first had empty texts.
std::wstring FilterListText(const FileDialogRequest& r)
{
    std::wstring s;
    for (const auto& f : r.filters) {
        if (!s.empty())
            s += L"|";
        s += f.first + L"|" + f.second;
    }
    return s;
}

// The 1-based index of the first filter whose globs match the file name, or 0.
int MatchingFilter(const FileDialogRequest& r, const QString& path)
{
    // Only the last path component is compared, and QDir::match ignores case. Filters are tried in
    // order, so a catch-all listed first wins over a more specific one after it.
    const QString name = QFileInfo(path).fileName();
    for (std::size_t i = 0; i < r.filters.size(); ++i) {
        const QStringList globs = Q(r.filters[i].second).split(';', Qt::SkipEmptyParts);
        for (const QString& g : globs)
            if (QDir::match(g.trimmed(), name))
                return static_cast<int>(i) + 1;
    }
    return 0;
}

// Red sits in the low byte and blue in the third, the reverse of the usual RRGGBB notation:
// 0x0080FF is red 255, green 128, blue 0. The top byte is ignored.
QColor FromColorRef(DWORD c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The inverse of FromColorRef. Alpha is dropped, so the top byte of the result is 0.
DWORD ToColorRef(const QColor& c)
{
    return DWORD(c.red()) | (DWORD(c.green()) << 8) | (DWORD(c.blue()) << 16);
}

}  // namespace

HostUI& GetHostUI()
{
    // Built on the first call and shared by all callers, so queued answers are used up in the
    // order the prompts arrive, whoever raises them.
    static HostUI ui;
    return ui;
}

// Returns copies in log order, so later prompts do not change a list already taken.
std::vector<UIRecord> HostUI::Messages() const
{
    std::vector<UIRecord> out;
    for (const auto& r : log)
        if (r.kind == UIKind::Message)
            out.push_back(r);
    return out;
}

void HostUI::SetSysCursor(int id)
{
    // Every id except the select cursor counts as the arrow, so the field holds one of two values.
    if (id != kSysCursorSelect)
        id = kSysCursorArrow;
    // Stored before the application check, so the requested cursor can be read back without a GUI
    // too.
    cursor = id;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (id == kSysCursorArrow) {
        // Qt keeps override cursors on a stack. Popping only when this service has pushed one
        // keeps an override set elsewhere in place.
        if (cursorOverride)
            QGuiApplication::restoreOverrideCursor();
        cursorOverride = false;
        return;
    }
    const QCursor shape(Qt::PointingHandCursor);
    // Changing the top entry instead of pushing again keeps this service at one stack entry, which
    // the single restore above can undo.
    if (cursorOverride) {
        QGuiApplication::changeOverrideCursor(shape);
    } else {
        QGuiApplication::setOverrideCursor(shape);
        cursorOverride = true;
    }
}

bool HostUI::CanShowDialogs() const
{
    // The dialogs are widgets and need a QApplication; a plain QGuiApplication is enough for the
    // cursor but not here. With no application at all the cast gives null and the answer is false.
    return guiMode && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

std::optional<UIAnswer> HostUI::TakeAnswer(UIAnswer::Type wanted, UIRecord& record)
{
    // No value means the queue was empty and the caller may show a dialog. A Cancel answer means
    // the queue has spoken, and the caller shows none.
    if (queue.empty())
        return std::nullopt;
    UIAnswer a = queue.front();
    // Removed before its type is checked, so an answer that does not fit cannot block the prompts
    // that follow.
    queue.pop_front();
    record.source = UISource::Queue;
    if (a.type == UIAnswer::Type::Cancel || a.type == wanted)
        return a;
    // Lenient conversions between the plain value kinds.
    if (wanted == UIAnswer::Type::Path && a.type == UIAnswer::Type::Text) {
        a.type = UIAnswer::Type::Path;
        return a;
    }
    // Fifteen significant digits keep decimal input readable: 0.1 becomes "0.1", without binary
    // rounding digits.
    if (wanted == UIAnswer::Type::Text && a.type == UIAnswer::Type::Number) {
        return UIAnswer::Text(W(QString::number(a.number, 'g', 15)));
    }
    if (wanted == UIAnswer::Type::Number && a.type == UIAnswer::Type::Text) {
        bool ok = false;
        const double v = Q(a.text).trimmed().toDouble(&ok);
        if (ok)
            return UIAnswer::Number(v);
    }
    // Takes back the Queue source set above, since the outcome no longer comes from the queued
    // answer. The note keeps the mismatch visible in the log.
    record.source = UISource::Default;
    record.note = std::wstring(L"queued ") + KindName(a.type) + L" answer does not fit a " + KindName(wanted) +
                  L" dialog; it was dropped";
    return UIAnswer::Cancel();
}

// ---------------------------------------------------------------- message boxes

std::vector<int> HostUI::ButtonsOf(UINT type)
{
    // The mask strips the icon and default-button bits, so MB_YESNO | MB_ICONQUESTION still
    // selects the yes/no set.
    switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};  // unknown button sets show OK, as the platform does
    }
}

// Picks the result for a box that gets no usable answer: Cancel if offered, then No, then the
// first button. MB_YESNOCANCEL gives IDCANCEL and MB_YESNO gives IDNO. The MB_DEFBUTTON flags play
// no part; they only set the focused button of a shown dialog.
int HostUI::DefaultButtonOf(UINT type)
{
    const std::vector<int> b = ButtonsOf(type);
    if (std::find(b.begin(), b.end(), IDCANCEL) != b.end())
        return IDCANCEL;
    if (std::find(b.begin(), b.end(), IDNO) != b.end())
        return IDNO;
    return b.front();  // IDOK alone, IDABORT for abort/retry/ignore
}

std::wstring HostUI::ButtonName(int id)
{
    switch (id) {
    case IDOK: return L"ok";
    case IDCANCEL: return L"cancel";
    case IDABORT: return L"abort";
    case IDRETRY: return L"retry";
    case IDIGNORE: return L"ignore";
    case IDYES: return L"yes";
    case IDNO: return L"no";
    default: return L"";
    }
}

int HostUI::ButtonFromName(const std::wstring& name)
{
    const QString n = Q(name).trimmed().toLower();
    // Relies on IDOK to IDNO being consecutive values that all have a name in ButtonName. An empty
    // or unknown name therefore matches none of them and gives 0, which is no button id.
    for (int id = IDOK; id <= IDNO; ++id)
        if (n == Q(ButtonName(id)))
            return id;
    return 0;
}

int HostUI::MessageBox(const std::wstring& text, const std::wstring& caption, UINT type, HWND owner)
{
    UIRecord rec;
    rec.kind = UIKind::Message;
    rec.owner = owner;
    rec.title = caption;
    rec.text = text;
    rec.flags = type;
    const std::vector<int> buttons = ButtonsOf(type);
    // Stands unless an offered button is chosen below. A queued Cancel leaves it too, so it ends
    // an OK box with IDOK and a yes/no box with IDNO.
    int result = DefaultButtonOf(type);

    if (auto a = TakeAnswer(UIAnswer::Type::Button, rec)) {
        if (a->type == UIAnswer::Type::Button) {
            if (std::find(buttons.begin(), buttons.end(), a->button) != buttons.end()) {
                result = a->button;
            } else {
                // The default result is kept, as a caller must not receive a button id its box
                // never showed.
                rec.source = UISource::Default;
                rec.note = L"queued button \"" + ButtonName(a->button) + L"\" is not offered by this box; it was dropped";
            }
        }
    } else if (CanShowDialogs()) {
        rec.source = UISource::Dialog;
        // The owner handle is only recorded; the Qt window hangs on the service's own parent
        // widget.
        QMessageBox box(parent);
        box.setWindowTitle(Q(caption));
        box.setText(Q(text));
        switch (type & MB_ICONMASK) {
        case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        struct Pair { int id; QMessageBox::StandardButton qt; };
        static const Pair kMap[] = {{IDOK, QMessageBox::Ok},         {IDCANCEL, QMessageBox::Cancel},
                                    {IDABORT, QMessageBox::Abort},   {IDRETRY, QMessageBox::Retry},
                                    {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
                                    {IDNO, QMessageBox::No}};
        auto qtOf = [](int id) {
            for (const auto& p : kMap)
                if (p.id == id)
                    return p.qt;
            return QMessageBox::Ok;
        };
        for (int id : buttons)
            box.addButton(qtOf(id));
        // The flags count positions in the button list, not ids. The clamp below keeps the index
        // inside it: MB_YESNO with MB_DEFBUTTON3 gives min(2, 1) = 1, the No button.
        const std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
        box.setDefaultButton(qtOf(buttons[std::min(def, buttons.size() - 1)]));
        // Escape or closing the window thus gives the same result as a box without an answer, also
        // for sets that have no Cancel button.
        box.setEscapeButton(qtOf(DefaultButtonOf(type)));
        const int pressed = box.exec();
        // Maps Qt's button back to the platform id. A value outside the offered set leaves the
        // default result.
        for (const auto& p : kMap)
            if (p.qt == pressed && std::find(buttons.begin(), buttons.end(), p.id) != buttons.end())
                result = p.id;
    }
    rec.result = result;
    rec.answer = ButtonName(result);
    // Logged only after exec() returns, so a prompt raised while this box is open comes before it
    // in the log.
    log.push_back(rec);
    return result;
}

// Takes nothing from the answer queue. The record is written whether or not a sound is made.
void HostUI::Beep(UINT type)
{
    UIRecord rec;
    rec.kind = UIKind::Beep;
    rec.flags = type;
    rec.result = 1;
    if (CanShowDialogs()) {
        rec.source = UISource::Dialog;
        QApplication::beep();
    }
    log.push_back(rec);
}

// ---------------------------------------------------------------- file dialogs

std::optional<std::wstring> HostUI::OpenFile(FileDialogRequest& request) { return FileDialog(false, request); }
std::optional<std::wstring> HostUI::SaveFile(FileDialogRequest& request) { return FileDialog(true, request); }

// Shared by open and save. The request is also an output: filterIndex, counted from 1, is updated
// to the filter that fits the chosen file. No value means cancelled or unanswered.
std::optional<std::wstring> HostUI::FileDialog(bool save, FileDialogRequest& request)
{
    UIRecord rec;
    rec.kind = save ? UIKind::SaveFile : UIKind::OpenFile;
    rec.title = request.title;
    rec.text = FilterListText(request);
    std::optional<std::wstring> chosen;
    const int filterCount = static_cast<int>(request.filters.size());

    if (auto a = TakeAnswer(UIAnswer::Type::Path, rec)) {
        // An empty path counts as a cancel.
        if (a->type == UIAnswer::Type::Path && !a->text.empty()) {
            QString path = Q(a->text);
            // Done before the filter is matched, so the index fits the final name: "part" with the
            // extension "txt" becomes "part.txt", while "part.dat" is kept.
            if (save && !request.defaultExt.empty() && QFileInfo(path).suffix().isEmpty())
                path += '.' + Q(request.defaultExt);
            // Without a match (0) the caller's index stays unchanged.
            if (int idx = MatchingFilter(request, path))
                request.filterIndex = idx;
            chosen = W(path);
        }
    } else if (CanShowDialogs()) {
        rec.source = UISource::Dialog;
        // Kept in the order of request.filters, so a position in this list converts to filterIndex
        // by adding 1.
        QStringList filters;
        for (const auto& f : request.filters)
            filters << QtFilter(f);
        QFileDialog dlg(parent, Q(request.title), Q(request.initialDir));
        dlg.setNameFilters(filters);
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!request.defaultExt.empty())
            dlg.setDefaultSuffix(Q(request.defaultExt));
        // An index of 0 or past the end selects nothing and leaves the choice to Qt.
        if (request.filterIndex >= 1 && request.filterIndex <= filterCount)
            dlg.selectNameFilter(filters[request.filterIndex - 1]);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            chosen = W(QDir::toNativeSeparators(dlg.selectedFiles().first()));
            const int idx = static_cast<int>(filters.indexOf(dlg.selectedNameFilter()));
            if (idx >= 0)
                request.filterIndex = idx + 1;
        }
    }
    rec.result = chosen ? 1 : 0;
    rec.answer = chosen ? *chosen : std::wstring();
    log.push_back(rec);
    return chosen;
}

// ---------------------------------------------------------------- input dialogs

std::optional<std::wstring> HostUI::GetText(const std::wstring& title, const std::wstring& label,
                                            const std::wstring& initial)
{
    // An accepted empty text is a value and is logged with result 1; only a cancel or a missing
    // answer returns no value. The initial text serves the dialog alone and is not a fallback.
    UIRecord rec;
    rec.kind = UIKind::Text;
    rec.title = title;
    rec.text = label;
    std::optional<std::wstring> value;
    if (auto a = TakeAnswer(UIAnswer::Type::Text, rec)) {
        if (a->type == UIAnswer::Type::Text)
            value = a->text;
    } else if (CanShowDialogs()) {
        rec.source = UISource::Dialog;
        bool ok = false;
        const QString s = QInputDialog::getText(parent, Q(title), Q(label), QLineEdit::Normal, Q(initial), &ok);
        if (ok)
            value = W(s);
    }
    rec.result = value ? 1 : 0;
    rec.answer = value ? *value : std::wstring();
    log.push_back(rec);
    return value;
}

std::optional<double> HostUI::GetNumber(const std::wstring& title, const std::wstring& label, double initial,
                                        double minimum, double maximum, int decimals)
{
    UIRecord rec;
    rec.kind = UIKind::Number;
    rec.title = title;
    rec.text = label;
    // std::clamp requires its lower bound not to exceed the upper one, so reversed limits are put
    // in order first.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    std::optional<double> value;
    if (auto a = TakeAnswer(UIAnswer::Type::Number, rec)) {
        if (a->type == UIAnswer::Type::Number) {
            // NaN compares false with both limits and would pass through std::clamp unchanged.
            if (std::isnan(a->number)) {
                rec.source = UISource::Default;
                rec.note = L"queued number is not a number; it was dropped";
            } else {
                // Out-of-range answers are pulled to the nearest limit, not dropped: 12 with
                // limits 0 and 10 gives 10.
                value = std::clamp(a->number, minimum, maximum);
            }
        }
    } else if (CanShowDialogs()) {
        rec.source = UISource::Dialog;
        bool ok = false;
        const double v = QInputDialog::getDouble(parent, Q(title), Q(label), std::clamp(initial, minimum, maximum),
                                                 minimum, maximum, std::max(0, decimals), &ok);
        if (ok)
            value = v;
    }
    rec.result = value ? 1 : 0;
    // Only the log text is rounded to 15 digits; the caller gets the full value.
    rec.answer = value ? W(QString::number(*value, 'g', 15)) : std::wstring();
    log.push_back(rec);
    return value;
}

std::optional<DWORD> HostUI::PickColor(const std::wstring& title, DWORD initial)
{
    UIRecord rec;
    rec.kind = UIKind::Color;
    rec.title = title;
    // The starting colour travels in the flags field of the record.
    rec.flags = initial;
    std::optional<DWORD> value;
    if (auto a = TakeAnswer(UIAnswer::Type::Color, rec)) {
        // The top byte is cleared, so a queued colour has the same form as one from ToColorRef.
        if (a->type == UIAnswer::Type::Color)
            value = a->color & 0x00FFFFFFu;
    } else if (CanShowDialogs()) {
        rec.source = UISource::Dialog;
        const QColor c = QColorDialog::getColor(FromColorRef(initial), parent, Q(title));
        // getColor returns an invalid colour when the dialog is cancelled.
        if (c.isValid())
            value = ToColorRef(c);
    }
    rec.result = value ? 1 : 0;
    // Logged as decimal red, green and blue: 0x0080FF reads "255 128 0".
    if (value)
        rec.answer = W(QStringLiteral("%1 %2 %3").arg(*value & 0xFF).arg((*value >> 8) & 0xFF).arg((*value >> 16) & 0xFF));
    log.push_back(rec);
    return value;
}

}  // namespace OrvaneSDK

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    // A std::wstring must not be built from a null pointer, so null text or caption becomes an
    // empty string.
    return OrvaneSDK::GetHostUI().MessageBox(text ? text : L"", caption ? caption : L"", type, owner);
}

void OrvaneSDK::ReportAssertion(const std::wstring& text)
{
    // Takes the same route as any other message box, so a waiting queued answer is used up by the
    // assertion. The result is ignored, as OK is the only button.
    GetHostUI().MessageBox(text, L"Assertion Failed", MB_OK | MB_ICONERROR);
}

BOOL MessageBeep(UINT type)
{
    OrvaneSDK::GetHostUI().Beep(type);
    // Reports success even when no GUI runs and the beep is only logged.
    return TRUE;
}
