// The action script editor.
#include "uipanel/uiactionscriptdlg.h"

#include "extra/fileio.h"
#include "stringtable.h"
#include "uipanel/uiaction.h"
#include "uipanel/uipaneldialogs.h"

#include <orvane/hold.h>
#include <orvane/hostui.h>

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Wraps the name as a string value, so the action finds the variable by exact name. A number would
// be read as a 1-based position, and rows of the sorted list don't match positions in the tables.
FPValue Which(const QString& name) { return FPValue(TYPE_STRING, name.toStdWString().c_str()); }
WStr W(const QString& s) { return WStr(s.toStdWString()); }
QString Q(const WStr& s) { return QString::fromStdWString(s); }

// Closes the undo step its caller opened with theHold.Begin(). The Holding() test skips Accept
// when no hold is open any more by the time the action's call returns.
void AcceptStep()
{
    if (theHold.Holding())
        theHold.Accept(GetString(282));
}

}  // namespace

// Builds the widgets, sets the title, connects the signals and only then fills everything from the
// action, since RefreshFromAction touches nearly every widget created here.
QUIPanelSetScriptDlg::QUIPanelSetScriptDlg(UIAction* a, QWidget* parent) : QDialog(parent), action(a)
{
    setObjectName("QUIPanelSetScriptDlg");
    // Closing destroys the dialog, which runs the destructor and so clears the action's scriptDlg.
    // No pointer to the dialog may be used after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(811, 432);
    setMinimumSize(455, 260);
    auto* mainLayout = NameFormObject(new QHBoxLayout(this), "horizontalLayoutMain");
    auto* columns = NameFormObject(new QHBoxLayout(), "horizontalLayout");
    columns->setSpacing(10);
    mainLayout->addLayout(columns);

    auto* left = NameFormObject(new QVBoxLayout(), "verticalLayoutLeft");
    left->setSpacing(8);
    auto* grp = NameFormObject(new QGroupBox(tr("Create Variable"), this), "grpCreateVar");
    auto* gv = NameFormObject(new QVBoxLayout(grp), "verticalLayoutCreateVar");
    auto* nameRow = NameFormObject(new QHBoxLayout(), "horizontalLayoutVarName");
    nameRow->addWidget(NameFormObject(new QLabel(tr("Name:"), grp), "lblVarName"));
    editVarName = NameFormObject(new QLineEdit(grp), "editVarName");
    nameRow->addWidget(editVarName);
    gv->addLayout(nameRow);
    auto* btnRow = NameFormObject(new QHBoxLayout(), "horizontalLayoutVarBtns");
    btnCreateVar = NameFormObject(new QPushButton(tr("Create"), grp), "btnCreateVar");
    btnDeleteVar = NameFormObject(new QPushButton(tr("Delete"), grp), "btnDeleteVar");
    btnRenameVar = NameFormObject(new QPushButton(tr("Rename"), grp), "btnRenameVar");
    btnRow->addWidget(btnCreateVar);
    btnRow->addWidget(btnDeleteVar);
    btnRow->addWidget(btnRenameVar);
    gv->addLayout(btnRow);
    left->addWidget(grp);
    left->addWidget(NameFormObject(new QLabel(tr("Variables"), this), "lblVariables"));
    listVariables = NameFormObject(new QListWidget(this), "listVariables");
    listVariables->setSelectionMode(QAbstractItemView::SingleSelection);
    left->addWidget(listVariables);
    auto* grid = NameFormObject(new QGridLayout(), "gridLayoutAssign");
    grid->setSpacing(6);
    btnAssignConstant = NameFormObject(new QPushButton(tr("Assign Constant"), this), "btnAssignConstant");
    btnAssignTrack = NameFormObject(new QPushButton(tr("Assign Track"), this), "btnAssignTrack");
    btnAssignController = NameFormObject(new QPushButton(tr("Assign Controller"), this), "btnAssignController");
    btnAssignNode = NameFormObject(new QPushButton(tr("Assign Node"), this), "btnAssignNode");
    grid->addWidget(btnAssignConstant, 0, 0);
    grid->addWidget(btnAssignTrack, 0, 1);
    grid->addWidget(btnAssignController, 1, 0);
    grid->addWidget(btnAssignNode, 1, 1);
    left->addLayout(grid);

    auto* right = NameFormObject(new QVBoxLayout(), "verticalLayoutRight");
    right->setSpacing(8);
    auto* gs = NameFormObject(new QGroupBox(tr("Script"), this), "grpScript");
    auto* gsl = NameFormObject(new QVBoxLayout(gs), "verticalLayoutScript");
    editScript = NameFormObject(new QTextEdit(gs), "editScript");
    // Pasted text loses its formatting, so the box shows what toPlainText() later hands to the
    // block.
    editScript->setAcceptRichText(false);
    QFont mono("Consolas", 9);
    // Lets Qt choose another fixed-width font where Consolas is not installed.
    mono.setStyleHint(QFont::Monospace);
    editScript->setFont(mono);
    gsl->addWidget(editScript);
    auto* gd = NameFormObject(new QGroupBox(tr("Description"), this), "grpDescription");
    auto* gdl = NameFormObject(new QVBoxLayout(gd), "verticalLayoutDescription");
    editDescription = NameFormObject(new QTextEdit(gd), "editDescription");
    editDescription->setAcceptRichText(false);
    gdl->addWidget(editDescription);
    auto* assigned = NameFormObject(new QHBoxLayout(), "horizontalLayoutAssigned");
    auto* at = NameFormObject(new QLabel(tr("Assigned to:"), this), "lblAssignedTitle");
    at->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    lblAssignedTo = NameFormObject(new QLabel(this), "lblAssignedTo");
    lblAssignedTo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    assigned->addWidget(at);
    assigned->addWidget(lblAssignedTo);
    auto* bottom = NameFormObject(new QHBoxLayout(), "horizontalLayoutBottomBtns");
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnSave = NameFormObject(new QPushButton(tr("Save"), this), "btnSave");
    btnLoad = NameFormObject(new QPushButton(tr("Load"), this), "btnLoad");
    btnEvaluate = NameFormObject(new QPushButton(tr("Evaluate"), this), "btnEvaluate");
    btnClose = NameFormObject(new QPushButton(tr("Close"), this), "btnClose");
    for (QPushButton* b : {btnSave, btnLoad, btnEvaluate, btnClose})
        bottom->addWidget(b);
    right->addWidget(gs, 8);
    right->addWidget(gd, 3);
    right->addLayout(assigned, 1);
    right->addLayout(bottom, 1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 3);

    // "Action" stands in when there is no block or the label is null or empty. A label "Reset"
    // gives "UI Action Script (Reset)". The title is set only here, and the variable warnings
    // reuse it as their caption.
    QString title = QStringLiteral("Action");
    if (action && action->pblock) {
        const MCHAR* label = action->pblock->GetStr(uic_label, 0);
        if (label && *label)
            title = QString::fromWCharArray(label);
    }
    setWindowTitle(tr("UI Action Script (%1)").arg(title));

    connect(btnCreateVar, &QPushButton::clicked, this, [this] { CreateVariable(); });
    connect(btnDeleteVar, &QPushButton::clicked, this, [this] { DeleteVariable(); });
    connect(btnRenameVar, &QPushButton::clicked, this, [this] { RenameVariable(); });
    connect(listVariables, &QListWidget::itemSelectionChanged, this, [this] { OnVariableSelectionChanged(); });
    connect(btnAssignConstant, &QPushButton::clicked, this, [this] { AssignConstant(); });
    connect(btnAssignTrack, &QPushButton::clicked, this, [this] { AssignTrack(); });
    connect(btnAssignController, &QPushButton::clicked, this, [this] { AssignController(); });
    connect(btnAssignNode, &QPushButton::clicked, this, [this] { AssignNode(); });
    connect(editScript, &QTextEdit::textChanged, this, [this] { OnScriptChanged(); });
    connect(editDescription, &QTextEdit::textChanged, this, [this] { OnDescriptionChanged(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveScript(); });
    connect(btnLoad, &QPushButton::clicked, this, [this] { LoadScript(); });
    connect(btnEvaluate, &QPushButton::clicked, this, [this] { Evaluate(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { OnClose(); });
    // The signals are already connected at this point, so the refreshing flag inside is what keeps
    // this first fill from being written back to the block.
    RefreshFromAction();
}

// Clears the action's pointer only if it still names this dialog, so an editor registered later
// keeps its entry.
QUIPanelSetScriptDlg::~QUIPanelSetScriptDlg()
{
    if (action && action->scriptDlg == this)
        action->scriptDlg = nullptr;
}

// Brings the boxes and the list in line with the action. keepName is the variable to select
// afterwards; when it is empty, the currently selected name is kept if it still exists.
void QUIPanelSetScriptDlg::RefreshFromAction(const QString& keepName)
{
    if (!action || !action->pblock)
        return;
    // setPlainText() emits textChanged, and the two text handlers return early while this flag is
    // set. Without it, a refresh would write the text it has just read back into the block.
    refreshing = true;
    auto text = [this](ParamID id) {
        const MCHAR* s = action->pblock->GetStr(id, 0);
        return s ? QString::fromWCharArray(s) : QString();
    };
    // A box with keyboard focus is left alone, so a refresh can't replace text being typed. Equal
    // text is skipped too, because setPlainText() would reset the cursor and the box's own undo
    // history.
    if (!editScript->hasFocus() && editScript->toPlainText() != text(uic_script))
        editScript->setPlainText(text(uic_script));
    if (!editDescription->hasFocus() && editDescription->toPlainText() != text(uic_description))
        editDescription->setPlainText(text(uic_description));
    // The name has to be copied before clear() below, which deletes the list items.
    QString keep = keepName;
    if (keep.isEmpty() && listVariables->currentItem())
        keep = listVariables->currentItem()->text();
    QStringList names;
    const int n = action->NumVariables();
    for (int i = 0; i < n; ++i)
        names << Q(action->GetName(i));
    // Plain QString comparison goes by character code, so capitals come first: "arm", "Zed" is
    // listed as "Zed", "arm". A row number therefore says nothing about the variable's position in
    // the action.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a < b; });
    listVariables->clear();
    int keepRow = -1;
    for (int i = 0; i < names.size(); ++i) {
        listVariables->addItem(names[i]);
        if (!keep.isEmpty() && names[i] == keep)
            keepRow = i;
    }
    if (keepRow >= 0)
        listVariables->setCurrentRow(keepRow);
    // Called directly so that the name box, the assignment label and the buttons are also right
    // when no row was selected above. It only reads the action, so running more than once does no
    // harm.
    OnVariableSelectionChanged();
    refreshing = false;
}

// Copies the current variable's name into the name box, replacing what was typed there, and shows
// its description. With no current item both are emptied.
void QUIPanelSetScriptDlg::OnVariableSelectionChanged()
{
    QListWidgetItem* item = listVariables->currentItem();
    if (item && action) {
        editVarName->setText(item->text());
        lblAssignedTo->setText(Q(action->GetDescription(Which(item->text()))));
    } else {
        editVarName->clear();
        lblAssignedTo->clear();
    }
    const bool on = item != nullptr;
    // Create is left out of this list because it needs no selected variable; the other six act on
    // the current one.
    for (QPushButton* b : {btnAssignConstant, btnAssignTrack, btnAssignController, btnAssignNode, btnDeleteVar,
                           btnRenameVar})
        b->setEnabled(on);
}

void QUIPanelSetScriptDlg::Warn(const QString& text, const QString& title)
{
    OrvaneSDK::GetHostUI().MessageBox(text.toStdWString(), title.toStdWString(), MB_OK | MB_ICONWARNING);
}

// Tests for an empty name, then an invalid one, then a duplicate, and stops at the first failure,
// so the user sees one warning. The caller must not change anything when this returns false.
bool QUIPanelSetScriptDlg::CheckName(const QString& name, bool renaming)
{
    if (name.isEmpty()) {
        Warn(tr("Enter the variable name"), windowTitle());
        return false;
    }
    // IsValidVariableName alone decides on refusal; IsActionWrapperName only chooses which message
    // is shown.
    if (!IsValidVariableName(W(name))) {
        Warn(IsActionWrapperName(W(name)) ? tr("Invalid Variable Name: the action's own script text uses this name")
                                          : tr("Invalid Variable Name"),
             windowTitle());
        return false;
    }
    // Renaming a variable to its own name is not a duplicate: with "amp" selected, typing "amp"
    // passes. "Amp" differs in case, so it goes on to variableExists().
    const bool same = renaming && listVariables->currentItem() && listVariables->currentItem()->text() == name;
    if (!same && action->variableExists(W(name))) {
        Warn(tr("Duplicate Name"), windowTitle());
        return false;
    }
    return true;
}

void QUIPanelSetScriptDlg::CreateVariable()
{
    if (!action)
        return;
    // Outer spaces are dropped before the test, so " amp " becomes "amp" and not an invalid name.
    const QString name = editVarName->text().trimmed();
    if (!CheckName(name, false))
        return;
    // The hold opens only after the name has passed, so a refused name leaves no open undo step.
    // The variable starts as the constant "0", and passing its name to the refresh selects it,
    // ready for the Assign buttons.
    theHold.Begin();
    action->AddConstant(W(name), WStr(L"0"));
    AcceptStep();
    RefreshFromAction(name);
}

void QUIPanelSetScriptDlg::RenameVariable()
{
    if (!action)
        return;
    QListWidgetItem* item = listVariables->currentItem();
    if (!item) {
        Warn(tr("Select the variable to rename"), windowTitle());
        return;
    }
    const QString name = editVarName->text().trimmed();
    if (!CheckName(name, true))
        return;
    theHold.Begin();
    action->RenameVariable(Which(item->text()), W(name));
    AcceptStep();
    // The refresh needs the new name, as the list item still carries the old one. The item is
    // deleted during the refresh and must not be used after it.
    RefreshFromAction(name);
}

void QUIPanelSetScriptDlg::DeleteVariable()
{
    if (!action)
        return;
    QListWidgetItem* item = listVariables->currentItem();
    if (!item) {
        Warn(tr("Select the variable to Delete"), windowTitle());
        return;
    }
    const QString name = item->text();
    theHold.Begin();
    action->DeleteVariable(Which(name));
    AcceptStep();
    // With no current item the refresh has no name to keep, so nothing is selected afterwards and
    // the buttons that need a variable are disabled. Qt tracks the current item and the selection
    // separately, hence both calls.
    listVariables->setCurrentItem(nullptr);
    listVariables->clearSelection();
    RefreshFromAction();
}

void QUIPanelSetScriptDlg::AssignConstant()
{
    QListWidgetItem* item = listVariables->currentItem();
    if (!action || !item)
        return;
    // Copied because the refresh at the end deletes the item.
    const QString name = item->text();
    const auto text = OrvaneSDK::GetHostUI().GetText(L"Constant Value", L"Constant Value:",
                                                     action->GetConstant(Which(name)));
    // No result ends here before a hold is opened. A result that holds an empty string still goes
    // on to SetConstant.
    if (!text)
        return;
    theHold.Begin();
    action->SetConstant(Which(name), WStr(*text));
    AcceptStep();
    RefreshFromAction(name);
}

// Passes the selected variable to one of the action's pickers: 0 for a track, 1 for an object, any
// other value for a node. Unlike the other edits it opens no hold of its own, and it refreshes
// afterwards to show the new assignment.
void QUIPanelSetScriptDlg::PickWith(int kind)
{
    QListWidgetItem* item = listVariables->currentItem();
    if (!action || !item)
        return;
    const QString name = item->text();
    void* hwnd = reinterpret_cast<void*>(winId());
    if (kind == 0)
        action->PickTarget(Which(name), hwnd);
    else if (kind == 1)
        action->PickObject(Which(name), hwnd);
    else
        action->PickNode(Which(name), hwnd);
    RefreshFromAction(name);
}

void QUIPanelSetScriptDlg::AssignTrack() { PickWith(0); }
void QUIPanelSetScriptDlg::AssignController() { PickWith(1); }
void QUIPanelSetScriptDlg::AssignNode() { PickWith(2); }

// Writes the whole text to the block on every edit, with the hold suspended so that single
// keystrokes are not recorded for undo. CommitTexts() later writes the text again inside an undo
// step.
void QUIPanelSetScriptDlg::OnScriptChanged()
{
    if (refreshing || !action || !action->pblock)
        return;
    OrvaneSDK::HoldSuspend suspend;
    action->pblock->SetValue(uic_script, 0, editScript->toPlainText().toStdWString().c_str());
}

// Follows the same rule as the script box: live writes go unrecorded, and refreshes are ignored.
void QUIPanelSetScriptDlg::OnDescriptionChanged()
{
    if (refreshing || !action || !action->pblock)
        return;
    OrvaneSDK::HoldSuspend suspend;
    action->pblock->SetValue(uic_description, 0, editDescription->toPlainText().toStdWString().c_str());
}

// Writes both texts in one undo step, whether or not they changed. Evaluating, loading and closing
// all pass through here.
void QUIPanelSetScriptDlg::CommitTexts()
{
    if (!action || !action->pblock)
        return;
    theHold.Begin();
    action->pblock->SetValue(uic_script, 0, editScript->toPlainText().toStdWString().c_str());
    action->pblock->SetValue(uic_description, 0, editDescription->toPlainText().toStdWString().c_str());
    AcceptStep();
}

void QUIPanelSetScriptDlg::Evaluate()
{
    if (!action)
        return;
    // The texts are committed first because RunScript() works from the action's block, not from
    // this editor. The commit's step is accepted before the run opens its own, so the two stay
    // separate in the undo list.
    CommitTexts();
    action->RunScript();
}

// Writes UTF-8 without a byte-order mark, which ReadScriptFile() reads back. False means the write
// failed, and the caller reports it.
bool QUIPanelSetScriptDlg::WriteScriptFile(const QString& path, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return WriteFileBytes(ByteBuffer(utf8.begin(), utf8.end()), path.toStdWString());
}

// Fails when the file can't be read within the size limit, and then leaves text untouched. An
// empty file succeeds and gives an empty text.
bool QUIPanelSetScriptDlg::ReadScriptFile(const QString& path, QString& text)
{
    ByteBuffer bytes;
    if (!ReadFileBytes(bytes, path.toStdWString(), nullptr, OrvaneSDK::kMaxScriptFileBytes))
        return false;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    int size = int(bytes.size());
    // A byte-order mark some editors put first is not part of the script.
    if (size >= 3 && std::equal(data, data + 3, "\xEF\xBB\xBF")) {
        // Skips the three mark bytes, so a 12-byte file that starts with them is decoded from its
        // remaining 9. The size test before the comparison keeps it from reading past the end of a
        // shorter file.
        data += 3;
        size -= 3;
    }
    // Bytes that are not valid UTF-8 become replacement characters instead of an error, so a file
    // in another encoding still loads, with those characters changed.
    text = QString::fromUtf8(data, size);
    return true;
}

// Saves the text in the box, not the block's copy, and only the script: variables and description
// don't go into the file. A cancelled dialog returns silently.
void QUIPanelSetScriptDlg::SaveScript()
{
    if (!action)
        return;
    OrvaneSDK::FileDialogRequest req;
    req.title = L"Save Script As:";
    req.filters = {{L"OrvaneScript File", L"*.ms"}};
    req.defaultExt = L"ms";
    const auto file = OrvaneSDK::GetHostUI().SaveFile(req);
    if (!file || file->empty())
        return;
    if (!WriteScriptFile(QString::fromStdWString(*file), editScript->toPlainText()))
        Warn(tr("Error Saving Script"), QStringLiteral("UI Action"));
}

void QUIPanelSetScriptDlg::LoadScript()
{
    if (!action)
        return;
    OrvaneSDK::FileDialogRequest req;
    req.title = L"Load Script";
    req.filters = {{L"OrvaneScript File", L"*.ms"}};
    const auto file = OrvaneSDK::GetHostUI().OpenFile(req);
    if (!file || file->empty())
        return;
    QString text;
    if (!ReadScriptFile(QString::fromStdWString(*file), text)) {
        Warn(tr("Error Loading Script"), QStringLiteral("UI Action"));
        return;
    }
    // Replaces the script only after the whole file was read, so a failed load changes nothing.
    // The resulting textChanged writes to the block without undo; the commit below then records
    // both texts as one step. The variables stay as they are.
    editScript->setPlainText(text);
    CommitTexts();
}

// Goes through close() so that the button and the window's own close control share the commit in
// closeEvent().
void QUIPanelSetScriptDlg::OnClose()
{
    close();
}

// The texts are committed before the base class handles the event, while the boxes still exist; an
// accepted close then deletes the dialog. Deleting the dialog without closing it does not come
// through here.
void QUIPanelSetScriptDlg::closeEvent(QCloseEvent* event)
{
    CommitTexts();
    QDialog::closeEvent(event);
}
