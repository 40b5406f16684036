// QUIPanelSetScriptDlg: the modeless editor of one UIAction: its named variables (create, delete, rename, assign a
// constant, a track, a controller or a node), its script text and description, saving the script to an ".ms" file
// or loading it from one (UTF-8, any path length), and running it (Evaluate).
//
// The editor talks to the action only through IUIAction and the block's "script" and "description"; it keeps no copy
// of the variables. A keystroke writes the text into the block at once (no undo step); Evaluate, Load and closing
// commit both texts as one undo step "UI Panel Change". The action refreshes the open editor whenever its block
// changes; a text field the user is typing in is never overwritten. Deleted on close. Host UI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;
class UIAction;

class QUIPanelSetScriptDlg : public QDialog {
public:
    QUIPanelSetScriptDlg(UIAction* action, QWidget* parent = nullptr);
    ~QUIPanelSetScriptDlg() override;

    void RefreshFromAction(const QString& keepName = QString());
    void CreateVariable();
    void DeleteVariable();
    void RenameVariable();
    void OnVariableSelectionChanged();
    void AssignConstant();
    void AssignTrack();
    void AssignController();
    void AssignNode();
    void OnScriptChanged();
    void OnDescriptionChanged();
    void SaveScript();
    void LoadScript();
    void Evaluate();
    void OnClose();
    void CommitTexts();

    // The script file helpers (UTF-8 text): false when the file cannot be written or read.
    static bool WriteScriptFile(const QString& path, const QString& text);
    static bool ReadScriptFile(const QString& path, QString& text);

    UIAction* action = nullptr;
    QLineEdit* editVarName = nullptr;
    QListWidget* listVariables = nullptr;
    QTextEdit* editScript = nullptr;
    QTextEdit* editDescription = nullptr;
    QLabel* lblAssignedTo = nullptr;
    QPushButton *btnCreateVar = nullptr, *btnDeleteVar = nullptr, *btnRenameVar = nullptr;
    QPushButton *btnAssignConstant = nullptr, *btnAssignTrack = nullptr, *btnAssignController = nullptr,
                *btnAssignNode = nullptr;
    QPushButton *btnSave = nullptr, *btnLoad = nullptr, *btnEvaluate = nullptr, *btnClose = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool CheckName(const QString& name, bool renaming);
    void Warn(const QString& text, const QString& title);
    void PickWith(int kind);

    bool refreshing = false;
};
