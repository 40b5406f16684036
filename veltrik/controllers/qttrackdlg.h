// QtTrackDlg: the modeless track dialog of the plug-in's controllers.
//
// A subclass constructs the base (which runs Init), builds its Qt form on the dialog, calls BindWidgets on the
// form's root, connects its own extra widgets, and lets the controller show it. The base binds the form's widgets
// to the controller's parameter block by object name, writes every edit as one undo step "Parameter Change" (a
// spinner drag as one step for the whole drag, a cancelled drag as none), refreshes the widgets at every time
// change, keeps the dialog's position in the ini file (keys "<class name>_DlgPosX/_DlgPosY") and takes the
// keyboard focus away from its editors when the user clicks elsewhere.
//
// A widget is bound only when its kind suits the parameter's type: button groups, combo boxes and check boxes to
// non-table int parameters (int, BOOL, radio button, index), spin boxes to non-table float or int parameters, a
// button to a node parameter or to a parameter declared to be shown with a pick-node button (a node table: its
// first entry). A widget that happens to share a name with a parameter of another type (a list of poses named like
// a matrix table) is left alone.
//
// The dialog keeps a plain pointer to the block, guarded by the block's life token: once the block is gone the
// dialog neither reads nor writes it.
#pragma once

#include <orvane/base.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>

#include <QButtonGroup>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>

class QAbstractButton;
class ParamDimension;

class QtTrackDlg : public QDialog, public TimeChangeCallback {
public:
    QtTrackDlg(IParamBlock2* pblock, HWND parent, const wchar_t* title, int width);
    ~QtTrackDlg() override;

    virtual void Init(IParamBlock2* pblock, HWND parent, const wchar_t* title, int width);
    virtual void BindWidgets(QWidget* root);
    virtual void SetTitleSuffix(const QString& suffix);
    virtual void UpdateParam(ParamID id);
    virtual void UpdateAllParams();
    virtual void ShowDlg();
    virtual void CloseDlg();
    // The display dimension of a parameter: the base answers the dimension of its definition (null without a
    // block or such a parameter; the display units then follow the parameter's type).
    virtual ParamDimension* GetParamDim(ParamID id);

    void EnableParam(ParamID id, bool enable);
    static void SetAxisIcons(QAbstractButton* x, QAbstractButton* y, QAbstractButton* z);
    QWidget* GetParamWidget(ParamID id);
    QButtonGroup* GetParamButtonGroup(ParamID id);
    bool IsParamBound(ParamID id) const { return bindings.count(id) != 0; }

    // The block while it lives and the dialog has not let it go; null otherwise.
    IParamBlock2* GetParamBlock() const;
    int GetDialogWidth() const { return dlgWidth; }
    const QString& GetTitleSuffix() const { return titleSuffix; }
    bool IsInteractive(ParamID id) const;

    void TimeChanged(TimeValue t) override;

    // The ini keys of a class name: "<name>_DlgPosX" and "<name>_DlgPosY".
    static MSTR PosKeyX(const MSTR& className);
    static MSTR PosKeyY(const MSTR& className);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Forgets the block (the dialog neither reads nor writes it afterwards).
    void ForgetBlock();
    // The owner's class name, empty without a block or owner.
    MSTR OwnerClassName() const;
    // Writes a value at the current time as one undo step "Parameter Change" (joining a hold already open); nothing
    // while undo or redo runs or without the block.
    void WriteInt(ParamID id, int value);
    void WriteFloat(ParamID id, float value, bool inDrag);
    static TimeValue CurrentTime();

private:
    struct Binding {
        ParamID id = 0;
        ParamType2 type = TYPE_FLOAT;
        QPointer<QWidget> widget;
        QPointer<QButtonGroup> group;
    };

    void BindOne(const ParamDef& def, QWidget* root);
    void ConnectSpinner(ParamID id, QWidget* widget, bool hostBox, bool isDouble);
    void InstallFilterTree(QWidget* widget);
    void UnregisterTime();
    float DisplayToBlock(ParamID id, ParamType2 type, double shown);
    double BlockToDisplay(ParamID id, ParamType2 type, float stored);

    IParamBlock2* pblock = nullptr;
    std::shared_ptr<ReferenceMaker*> blockToken;
    bool updating = false;
    int dlgWidth = 0;
    QString titleSuffix;
    std::map<ParamID, Binding> bindings;
    std::map<ParamID, bool> interactive;
    bool timeRegistered = false;
};
