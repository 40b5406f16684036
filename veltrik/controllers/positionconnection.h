// The vector connection controllers: PositionConnection, RotationConnection and ScaleConnection wire a transform
// track to another track of the same kind (the source), optionally shifted in time and weighted per axis.
//
// The source is never referenced directly: the controller holds a weak reference to the source's owner (the
// animatable that has the track as one of its sub-animatables; saved with the scene) and the sub-animatable index
// in parameter 0. The source is resolved anew at every read and write, so a controller replaced on the owner's
// track is followed at once. With two_way on, setting the connection's value writes the value back into the
// source, and the connection shows the source as its sub-animatable 0 ("Track") so its keys can be edited under it.
//
// VectorConnection is the shared body of the three classes; each class gives its value type, how weights act on
// it, the source kinds it accepts and its texts. Scripts reach SetTarget / GetTarget through the mixin
// "interface" whose id equals the class id.
#pragma once

#include "controllers/connectioncontrol.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/decomp.h>
#include <orvane/fpublish.h>
#include <orvane/paramblock.h>
#include <orvane/trackview.h>

namespace OrvaneSDK::Script {
class Value;
}

inline constexpr Class_ID POSITIONCONNECTION_CLASS_ID(0x45596D56, 0x1E847B59);
inline constexpr Class_ID ROTATIONCONNECTION_CLASS_ID(0x45596D56, 0x1E847B60);
inline constexpr Class_ID SCALECONNECTION_CLASS_ID(0x45596D56, 0x1E847B61);

class VectorConnection;

// What a vector connection needs of its open track dialog. The dialog (vectorconnectiondlg.h) implements it; the
// controller only keeps this view of it, so that evaluation code never depends on Qt.
class VectorConnectionDialogLink : public ConnectionDialogLink {
public:
    virtual void LinkRefreshTarget() = 0;
    // The controller lets go of the dialog: the dialog must not call it any more.
    virtual void LinkDetach() = 0;
};

// Makes the track dialog of a connection; installed by the dialog's source file. Null: no dialog can be opened.
using VectorConnectionDialogMaker = VectorConnectionDialogLink* (*)(VectorConnection* owner, IParamBlock2* pblock,
                                                                     HWND parent, const MCHAR* trackName);

// ---------------------------------------------------------------- the script interface
class IVectorConnection : public FPMixinInterface {
public:
    enum : FunctionID { kSetTarget = 0, kGetTarget = 1 };

    // Binds the source given by a script value (a controller, found in the scene walk from owner or the scene
    // root, or a sub-animatable). Raises the script errors of the class for wrong values; FALSE without a block.
    virtual BOOL SetTrack(const OrvaneSDK::Script::Value& target, ReferenceTarget* owner) = 0;
    // The source as a controller value (asController) or a sub-animatable value; undefined when unbound
    // and for a parameter without controller.
    virtual OrvaneSDK::Script::Value GetTarget(BOOL asController) = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};
using IPositionConnection = IVectorConnection;
using IRotationConnection = IVectorConnection;
using IScaleConnection = IVectorConnection;

// ---------------------------------------------------------------- the shared body
class VectorConnection : public ConnectionControl, public IVectorConnection {
public:
    enum ParamIDs : ParamID {
        vc_track_subanim = 0,
        vc_two_way = 1,
        vc_use_weight = 2,
        vc_weight_x = 3,
        vc_weight_y = 4,
        vc_weight_z = 5,
        vc_use_time_offset = 6,
        vc_time_offset = 7,
    };

    explicit VectorConnection(BOOL loading);
    ~VectorConnection() override;

    // ---- the source
    // The track-view pick of the source ("Assign Track").
    void PickSourceTrack();
    // The time the source is read and written at for t (t + time_offset when use_time_offset is on); the
    // offset's own validity narrows valid.
    TimeValue SourceTime(TimeValue t, Interval& valid);
    // The weight of an axis at t; with a non-null valid its validity narrows it.
    float Weight(int axis, TimeValue t, Interval* valid);

    // ---- class values
    virtual SClass_ID SourceSuperClass() = 0;        // the superclass of the tracks this class reads
    virtual bool AcceptsController(SClass_ID sclass) = 0;
    virtual TrackViewFilter& Filter() = 0;
    virtual UINT WrongControllerString() = 0;
    virtual UINT WrongSubAnimString() = 0;
    virtual UINT UndoLabelString() = 0;
    virtual UINT ClassNameString() = 0;
    virtual ClassDesc2* Descriptor() = 0;
    virtual VectorConnection* MakeEmpty() = 0;
    // The source kind of the class (from the values above).
    SourceKind Kind();

    // A value of any of the three classes; each class uses its own member.
    struct VectorValue {
        Point3 p{0.0f, 0.0f, 0.0f};
        Quat q;
        ScaleValue s;
    };
    // The value without a source (into the class's member of v).
    virtual void UnboundValue(VectorValue& v) = 0;
    // Reads the source at ts (already shifted) into the class's member of v; nothing written without a readable
    // source.
    virtual void ReadSourceAt(TimeValue ts, VectorValue& v, Interval& valid) = 0;
    // Applies the weights at t (when use_weight is on) to the source value in v, held to the floats.
    virtual void Weigh(TimeValue t, VectorValue& v, Interval& valid) = 0;
    // Hands the value on: absolute, written to val; relative, applied to the matrix at val.
    virtual void Output(const VectorValue& v, void* val, GetSetMethod method) = 0;
    // Writes the source at ts (already shifted; two-way); nothing without a writable source.
    virtual void WriteSourceAt(TimeValue ts, void* val, int commit, GetSetMethod method) = 0;
    // The value to write to the source for a set of val at t (the weights' inverse): val itself, or out's member
    // of the class that holds it (read val before writing out: they may be the same); method may become absolute.
    virtual void* Inverse(TimeValue t, void* val, VectorValue& out, GetSetMethod& method) = 0;

    // ---- the dialog
    void EditTrackParamsFor(HWND parent, const MCHAR* title) override;
    void UpdateDialog();
    VectorConnectionDialogLink* GetDialog() const { return dialog; }
    // Called by the dialog when it goes without telling the block (destroyed by code).
    void DialogGone(VectorConnectionDialogLink* d) { if (dialog == d) dialog = nullptr; }
    bool FirstEdit() const { return firstEdit != 0; }
    static void SetDialogMaker(VectorConnectionDialogMaker maker);

    // ---- IVectorConnection
    BOOL SetTrack(const OrvaneSDK::Script::Value& target, ReferenceTarget* owner) override;
    OrvaneSDK::Script::Value GetTarget(BOOL asController) override;
    FPInterfaceDesc* GetDesc() override;

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void GetClassName(WStr& s) override;
    Animatable* SubAnim(int i) override;

    // ---- references
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    BOOL IsKeyable() override { return FALSE; }

    // ---- reads that nest (ConnectionControl::NestedRead)
    TimeValue SourceReadTime(TimeValue t) override;
    bool KeepValue(TimeValue t) override;
    bool TwoWay() override;

protected:
    // The source sub-animatable of an owner that is not a parameter block: null unless it has superclass sclass
    // (or sclass2 when given).
    Animatable* SourceSub(SClass_ID sclass, SClass_ID sclass2 = 0);
    void CloseDialog() override;

    VectorConnectionDialogLink* dialog = nullptr;
    int firstEdit = 0;
    // The source track when it is a connection of this class with a block (the next link of a chain), else null.
    VectorConnection* SourceConnection();

    // Set while this controller writes back: a chain of connections that writes itself again (two connections
    // reading each other) stops here instead of recursing without end (reads: evaluating).
    bool writing = false;

private:
    // The value at t: the source read (a chain of connections of this class reading each other is walked in a
    // loop, not a call per link) and weighed by each link.
    void ChainValue(TimeValue t, VectorValue& v, Interval& valid);
    bool KeptAt(TimeValue t) const { return keptAhead && aheadTime == t; }

    // two_way as the block at twoWayStamp gave it (TwoWay).
    IParamBlock2* twoWayBlock = nullptr;
    std::uint64_t twoWayStamp = 0;
    bool twoWayKept = false;
    // The value a read further up keeps (KeepValue, keptAhead): at aheadTime, valid over aheadValid.
    TimeValue aheadTime = 0;
    Interval aheadValid;
    VectorValue aheadValue;
    // The last read's value and span (ConnectionControl::LastReadHolds).
    Interval lastValid;
    VectorValue lastValue;
};

// ---------------------------------------------------------------- PositionConnection
class PositionConnection : public VectorConnection {
public:
    explicit PositionConnection(BOOL loading = FALSE);

    SClass_ID SuperClassID() override { return CTRL_POSITION_CLASS_ID; }
    Class_ID ClassID() override { return POSITIONCONNECTION_CLASS_ID; }

    SClass_ID SourceSuperClass() override { return CTRL_POSITION_CLASS_ID; }
    bool AcceptsController(SClass_ID sclass) override;
    TrackViewFilter& Filter() override;
    UINT WrongControllerString() override { return 807; }
    UINT WrongSubAnimString() override { return 808; }
    UINT UndoLabelString() override { return 809; }
    UINT ClassNameString() override { return 806; }
    ClassDesc2* Descriptor() override;
    VectorConnection* MakeEmpty() override { return new PositionConnection(FALSE); }

    void UnboundValue(VectorValue& v) override;
    void ReadSourceAt(TimeValue ts, VectorValue& v, Interval& valid) override;
    void Weigh(TimeValue t, VectorValue& v, Interval& valid) override;
    void Output(const VectorValue& v, void* val, GetSetMethod method) override;
    void WriteSourceAt(TimeValue ts, void* val, int commit, GetSetMethod method) override;
    void* Inverse(TimeValue t, void* val, VectorValue& out, GetSetMethod& method) override;
};

// Builds the parameter block descriptor of a connection class (the same block in the three classes).
ParamBlockDesc2& MakeVectorConnectionBlockDesc(ClassDesc2* cd);
// Builds the class's script interface descriptor.
FPInterfaceDesc& MakeVectorConnectionInterfaceDesc(const Interface_ID& id, ClassDesc2* cd);

// The track filters of the vector connections: a track is offered when the superclass its place needs is the one
// of the filter (for a parameter-block place, the controller type of the parameter, animated or not).
SClass_ID GetVectorTrackControlSuperClass(Animatable* anim, Animatable* client, int subNum);
TrackViewFilter& VectorConnectionFilter(SClass_ID sclass);
