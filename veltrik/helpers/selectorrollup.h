// SelectorRollup: the "Selector" rollup of the control helper and of the control shape, over the form
// "ControlHelperSelectorRollout". The host binds every widget named like a parameter; the rollup adds the node
// picker and context menu of the selector node, the selector colour, the polygon count, the "Select Polygons"
// button that follows (and sets) sub-object level 2, and the enabling of the widgets by "active" and "use wire
// colour". Switching the selector off while its polygons are being chosen leaves the level.
//
// A subclass per owner class names the owner's parameters (Ids) and answers what the rollup reads of its owner.
#pragma once

#include <orvane/paramblockwidget.h>

class INode;
class Interface;
class ReferenceTarget;
class Ui_ControlHelperSelectorRollout;

class SelectorRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT
public:
    // The owner's parameters the rollup works with, and the map it binds.
    struct Ids {
        ParamID active, useWireColor, color, node;
        MapID map;
    };

    explicit SelectorRollup(const Ids& ids);
    ~SelectorRollup() override;

    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;

    // Enabling, the "Select Polygons" button and the polygon count at t.
    void UpdateEnables(TimeValue t);
    // The node button shows the selector node's name, or "None".
    void UpdateNodeButton();

    Ui_ControlHelperSelectorRollout* ui = nullptr;

public slots:
    void OnSelectPolygonsToggled(bool checked);
    void OnPickNodeToggled(bool checked);

protected:
    // Takes the owner (null when it is not of the subclass's class) and enters the rollup on it.
    virtual void AttachOwner(ReferenceMaker* owner) = 0;
    // The owner's block, selector node, sub-object level, selected polygon count and edit interface (the core
    // interface when it is not being edited); null or 0 without an owner.
    virtual IParamBlock2* OwnerBlock() const = 0;
    virtual INode* OwnerSelectorNode() const = 0;
    virtual int OwnerLevel() const = 0;
    virtual int OwnerSelectedPolygons() const = 0;
    virtual Interface* OwnerHost() const = 0;

private:
    Ids ids;
    bool leavingLevel = false;
};
