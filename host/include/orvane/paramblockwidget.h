// Qt rollups bound to parameter blocks.
//
// QOrvaneParamBlockWidget is the base of the plug-in's rollups. QtParamMap is the binding the host makes between a
// rollup and one map of a parameter block: every child widget whose object name equals the internal name of a
// parameter of the block shows that parameter and writes edits back to it.
//
// What is bound (the first descendant with the name; a QButtonGroup of that name goes first), by parameter type:
//   - button group            int, BOOL, index, radio-button index: the checked button's id (buttons without an id
//                             of their own get their place in the group, 0, 1, 2 ...)
//   - combo box               the same int types: the current item's Qt::UserRole data when it has an int, else
//                             its index; shown by the first item whose data equals the value, else by index
//   - check box (any checkable button that is not a node button)   int and BOOL types: 1 / 0
//   - double spin box         float, angle (shown in degrees), percentage (shown x100), world, colour channel; also
//                             int types (index shown 1-based, time in frames)
//   - spin box                the int types (index 1-based, time in frames); float types rounded
//   - line edit               string, file name, bitmap: written when editing finishes
//   - push/tool button        node: shows the node's name ("None" without one); checking it starts a pick mode
//                             that writes the picked node; unchecking ends it
//   - colour swatch           RGBA and HSV (point3) and FRGBA (point4) colours
// A widget whose kind does not suit the parameter's type is left unbound (a combo box named like a matrix table
// writes nothing). Table parameters are bound through entry 0. Written values are clamped into the parameter's
// range and go through IParamBlock2::SetValueChecked (read-only parameters and validator refusals change nothing;
// the widget then shows the block's value again).
//
// Undo: every edit is one undo step "Parameter Change", unless a hold is already open (then it joins it). A spinner
// drag (interactiveChanged) is one step: the hold begins when the drag starts and is accepted when it ends, or
// cancelled when the user cancels (the values from before the drag come back). Nothing is written while undo or
// redo runs.
//
// Refresh: the block tells the map of every change of a value (IParamMap2::Invalidate, also after undo and redo):
// the bound widgets of that parameter are refreshed with their signals blocked, then the rollup's
// UpdateParameterUI runs. At every time change of the host the map refreshes all bound widgets and calls the
// rollup's UpdateUI. Host spin boxes show key brackets while the parameter has a key at the current time.
#pragma once

#include <orvane/core.h>
#include <orvane/paramblock.h>

#include <QObject>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QAbstractButton;

namespace OrvaneSDK {

class QtParamMap;

class QOrvaneParamBlockWidget : public QWidget {
    Q_OBJECT

public:
    explicit QOrvaneParamBlockWidget(QWidget* parent = nullptr);
    ~QOrvaneParamBlockWidget() override;

    // Hands the rollup its owner and block. The base binds the rollup's children to the block (map 0, or the map
    // the host opened it for); a rollup that overrides it may call the base to keep that.
    virtual void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock);
    // Shows the values at t. The base refreshes the bound widgets.
    virtual void UpdateUI(TimeValue t);
    // One parameter (or entry) changed; the bound widgets are already refreshed. The base does nothing.
    virtual void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex);
    // Sets the single steps of the rollup's spinners; called by the host after binding (which sets 1.0 for
    // percentages and 0.1 for other float spinners). The base does nothing.
    virtual void SetupSpinnerSteps();

    // The binding made for this rollup, and its block (null when none).
    QtParamMap* BoundParamMap() const;
    IParamBlock2* BoundParamBlock() const;
};

// The binding of one rollup to one map of one block. It is a child of the rollup (it dies with it) and is the
// block's IParamMap2 for its map id while it lives.
class QtParamMap : public QObject, public IParamMap2, public TimeChangeCallback {
    Q_OBJECT

public:
    // Binds the children of rollup to pb as map mapId (replacing an earlier binding of the rollup), refreshes the
    // bound widgets at the current time and answers the map. Null for a null rollup or block.
    static QtParamMap* Bind(QWidget* rollup, IParamBlock2* pb, MapID mapId = 0, ReferenceMaker* owner = nullptr);
    // The map of a rollup, or null.
    static QtParamMap* Find(const QWidget* rollup);

    ~QtParamMap() override;

    // ---- IParamMap2
    // Null once the block is gone or the map was released.
    IParamBlock2* GetParamBlock() override;
    MapID GetMapID() override { return mapId; }
    void Invalidate(ParamID id = -1, int tabIndex = -1) override;
    void UpdateUI(TimeValue t) override;

    // ---- TimeChangeCallback
    void TimeChanged(TimeValue t) override;

    QWidget* Rollup() const;
    ReferenceMaker* Owner() const;
    // Refreshes every bound widget at t (without calling the rollup).
    void RefreshAll(TimeValue t);
    // Refreshes the widgets bound to id at t.
    void Refresh(ParamID id, TimeValue t);
    // Forgets the block: the widgets stay as they are and write nothing.
    void Release();

    // ---- what is bound
    int NumBindings() const;
    // The widget / button group bound to id, or null.
    QWidget* BoundWidget(ParamID id) const;
    QButtonGroup* BoundButtonGroup(ParamID id) const;
    // True while a spinner drag of that parameter is running.
    bool IsInteractive(ParamID id) const;
    // A widget named like a table parameter shows and edits one entry of it: entry 0 at first, then the one set
    // here (the widget is refreshed). A missing entry shows nothing and takes no edit.
    void SetTabIndex(ParamID id, int tabIndex);
    int TabIndex(ParamID id) const;
    // The undo label of the edits made through the widgets of id (empty: "Parameter Change").
    void SetEditLabel(ParamID id, const WStr& label);

    struct Impl;

private:
    QtParamMap(QWidget* rollup, IParamBlock2* pb, MapID mapId, ReferenceMaker* owner);
    std::unique_ptr<Impl> d;
    MapID mapId;
};

// The undo label of the edits made through bound widgets.
inline constexpr const MCHAR* kParameterChangeLabel = L"Parameter Change";

}  // namespace OrvaneSDK
