// UIAction: the scripted button of a panel. Clicking it runs the rigger's OrvaneScript with named variables bound
// first: a target variable reads the current value of a track (a reference and its sub-animatable number), an
// object or node variable stands for the object itself (sub-animatable number -1), a constant is an expression
// evaluated when the action runs, and a variable whose reference was deleted (or never set) is undefined.
//
// The variables live in four parallel tables of the block ("variables", "references" held weakly, "constants",
// "sub_anim_nums"); adding, setting and deleting first bring the three others to the length of "variables".
// Scripts change them only through the mixin IUIAction (24 functions; "which" selects a variable by 1-based
// position or by exact name). Every change is one undo step "UI Panel Change".
//
// Running (RunScript): the action becomes Veltrik.currentUIAction, its generated text runs inside one undo step
// "UI Action" and a try/catch that shows any error in a message box titled "UI Action", and currentUIAction is
// cleared afterwards. Constants are passed as quoted strings and evaluated inside the wrapper; the rigger's script
// is spliced only when it parses on its own, so neither can end the wrapper early. Variable names that fail the name
// test (a damaged file) are left out.
#pragma once

#include "uipanel/uicontrol.h"

#include <orvane/fpublish.h>
#include <orvane/trackview.h>

class QWidget;

inline constexpr Interface_ID UIACTION_INTERFACE(0x45596D56, 0x1E847F06);

class IUIAction : public FPMixinInterface {
public:
    enum FunctionId {
        fnRunScript = 0, fnAddConstant, fnSetConstant, fnGetConstant, fnAddTarget, fnSetTarget, fnGetTarget,
        fnPickTarget, fnAddObject, fnSetObject, fnGetObject, fnPickObject, fnAddNode, fnSetNode, fnGetNode,
        fnPickNode, fnDeleteVariable, fnNumVariables, fnVariableExists, fnGetName, fnRenameVariable, fnGetIndex,
        fnGetDescription, fnOpenDlg,
    };

    virtual void RunScript() = 0;
    virtual bool AddConstant(const WStr& name, const WStr& value) = 0;
    virtual bool SetConstant(const FPValue& which, const WStr& value) = 0;
    virtual WStr GetConstant(const FPValue& which) = 0;
    // Script values come as FPValues of TYPE_VALUE (or anything the script layer made of them).
    virtual bool AddTarget(const WStr& name, const FPValue& target, ReferenceTarget* owner) = 0;
    virtual bool SetTarget(const FPValue& which, const FPValue& target, ReferenceTarget* owner) = 0;
    virtual FPValue GetTarget(const FPValue& which, bool asObject) = 0;
    virtual void PickTarget(const FPValue& which, void* parentHwnd) = 0;
    virtual bool AddObject(const WStr& name, const FPValue& object) = 0;
    virtual bool SetObject(const FPValue& which, const FPValue& object) = 0;
    virtual FPValue GetObject(const FPValue& which) = 0;
    virtual void PickObject(const FPValue& which, void* parentHwnd) = 0;
    virtual bool AddNode(const WStr& name, INode* node) = 0;
    virtual bool SetNode(const FPValue& which, INode* node) = 0;
    virtual INode* GetNode(const FPValue& which) = 0;
    virtual void PickNode(const FPValue& which, void* parentHwnd) = 0;
    virtual bool DeleteVariable(const FPValue& which) = 0;
    virtual int NumVariables() = 0;
    virtual bool variableExists(const WStr& name) = 0;
    virtual WStr GetName(int index) = 0;
    virtual bool RenameVariable(const FPValue& which, const WStr& name) = 0;
    virtual int GetIndex(const WStr& name) = 0;
    virtual WStr GetDescription(const FPValue& which) = 0;
    virtual void OpenDlg() = 0;

    FPInterfaceDesc* GetDesc() override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class UIAction : public UIControl, public IUIAction, public IIndirectReferenceMaker {
public:
    explicit UIAction(BOOL loading = FALSE);
    ~UIAction() override;
    ClassDesc2* Desc() override;
    Class_ID ClassID() override { return UIACTION_CLASS_ID; }
    void GetClassName(WStr& s) override;

    // The open script editor (null when none): set by the editor, which clears it when it goes.
    QWidget* scriptDlg = nullptr;

    // ---- variables
    // Position of the variable "which" names (-1 when none).
    int FindVariable(const FPValue& which);
    // Adds a variable (script errors for a bad or used name); one undo step.
    bool AddVariable(const WStr& name, ReferenceTarget* ref, int subNum, const WStr& constant);
    // Sets the entries of an existing variable; false when there is none.
    bool SetVariable(const FPValue& which, ReferenceTarget* ref, int subNum, const WStr& constant);
    // Brings "references", "sub_anim_nums" and "constants" to the length of "variables".
    void SyncVariableTables();
    // The (reference, sub-animatable number) a script value stands for; raises the script errors of the lookup.
    static void GetDirectOwner(const FPValue& value, ReferenceTarget* owner, ReferenceTarget*& ref, int& subNum);
    // The text RunScript runs (empty without a block); error gets why the first constant or the rigger's script
    // that does not parse on its own was refused, if one was.
    WStr BuildScriptText(WStr* error = nullptr);

    // ---- IUIAction
    void RunScript() override;
    bool AddConstant(const WStr& name, const WStr& value) override;
    bool SetConstant(const FPValue& which, const WStr& value) override;
    WStr GetConstant(const FPValue& which) override;
    bool AddTarget(const WStr& name, const FPValue& target, ReferenceTarget* owner) override;
    bool SetTarget(const FPValue& which, const FPValue& target, ReferenceTarget* owner) override;
    FPValue GetTarget(const FPValue& which, bool asObject) override;
    void PickTarget(const FPValue& which, void* parentHwnd) override;
    bool AddObject(const WStr& name, const FPValue& object) override;
    bool SetObject(const FPValue& which, const FPValue& object) override;
    FPValue GetObject(const FPValue& which) override;
    void PickObject(const FPValue& which, void* parentHwnd) override;
    bool AddNode(const WStr& name, INode* node) override;
    bool SetNode(const FPValue& which, INode* node) override;
    INode* GetNode(const FPValue& which) override;
    void PickNode(const FPValue& which, void* parentHwnd) override;
    bool DeleteVariable(const FPValue& which) override;
    int NumVariables() override;
    bool variableExists(const WStr& name) override;
    WStr GetName(int index) override;
    bool RenameVariable(const FPValue& which, const WStr& name) override;
    int GetIndex(const WStr& name) override;
    WStr GetDescription(const FPValue& which) override;
    void OpenDlg() override;

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;

    // ---- weak "references", saved through the scene file's indirect references
    int NumIndirectRefs() override;
    RefTargetHandle GetIndirectReference(int i) override;
    void SetIndirectReference(int i, RefTargetHandle target) override;
    // The file keeps an entry's target only while the scene holds it (an entry reads as empty otherwise).
    BOOL ShouldPersistIndirectRef(RefTargetHandle target) override;

protected:
    void OnParamChanged(ParamID id) override;

private:
    void Pick(const FPValue& which, void* parentHwnd, int kind);
};

// The variable name test: exactly the names the script lexer reads as one identifier that is no keyword
// (Script::IsPlainName), so that the action's script can use the variable as it stands: a letter or "_" first, then
// letters, digits, "_", combining marks; letters of any script, in any locale; never a space of any kind, a line
// separator or a symbol such as an emoji; and never a word the script reads as a value (true, false, ok, undefined,
// unsupplied, in any case).
bool IsValidVariableName(const WStr& name);
// Whether the name is one the action's generated script text uses itself (Veltrik, getSubAnim, ...), in any case.
bool IsActionWrapperName(const WStr& name);
