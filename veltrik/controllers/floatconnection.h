// FloatConnection: a float controller whose value comes from another track (the source), passed through one of
// four transforms: none, offset and weight, a linear range remap (optionally clamped), or a curve of the host's
// curve control. An optional time offset shifts the time the source is read at. With two_way on, a value set on
// the controller is mapped back through the transform and written to the source, and the controller shows the
// source as its sub-animatable 0 ("Track").
//
// The source is held as its owner (reference 1, weak, saved with the scene) and a sub-animatable index
// (parameter 0); ConnectionTarget resolves the pair at every write. Reads keep what they take of the block (the
// index, the transform, the clamp and time offset switches) while its change stamp stays, and where the owner is a
// parameter block, the entry behind the index while the owner's stamp stays; a new reference drops both. Binding
// refuses an index outside the owner's sub-animatables and an owner that depends on this controller, so no
// binding can make the controller read itself.
#pragma once

#include "controllers/connectioncontrol.h"
#include "controllers/connectiontarget.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/curvectl.h>
#include <orvane/fpublish.h>
#include <orvane/paramblock.h>

namespace OrvaneSDK::Script {
class Value;
}

inline constexpr Class_ID FLOATCONNECTION_CLASS_ID(0x45596D56, 0x1E847B43);
inline constexpr Interface_ID FLOATCONNECTION_INTERFACE_ID(0x45596D56, 0x1E847B43);

class FloatConnection;

// The float connection's view of its track dialog (floatconnectiondlg.h implements it).
using FloatConnectionDialogLink = ConnectionDialogLink;
using FloatConnectionDialogMaker = FloatConnectionDialogLink* (*)(FloatConnection* owner, IParamBlock2* pblock,
                                                                   HWND parent, const MCHAR* trackName);

class IFloatConnection : public FPMixinInterface {
public:
    enum : FunctionID { kSetTarget = 0, kGetTarget = 1 };
    virtual BOOL SetTrack(const OrvaneSDK::Script::Value& target, ReferenceTarget* owner) = 0;
    virtual OrvaneSDK::Script::Value GetTarget(BOOL asController) = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class FloatConnection : public ConnectionControl, public IFloatConnection, public ResourceMakerCallback {
public:
    enum ParamIDs : ParamID {
        fc_track_subanim = 0,
        fc_two_way = 1,
        fc_clamp = 2,
        fc_transform = 3,
        fc_offset = 4,
        fc_weight = 5,
        fc_input_min = 6,
        fc_input_max = 7,
        fc_output_min = 8,
        fc_output_max = 9,
        fc_curve_ctrl = 10,
        fc_use_time_offset = 11,
        fc_time_offset = 12,
    };
    enum Transform { kNone = 0, kOffsetWeight = 1, kRange = 2, kCurve = 3 };

    explicit FloatConnection(BOOL loading = FALSE);
    ~FloatConnection() override;

    // ---- the source (binding and reading it: ConnectionControl)
    void PickSourceTrack();

    // Reads the source (time offset applied); nothing written when there is no readable source.
    void GetSourceValue(TimeValue t, float* val, Interval& valid, GetSetMethod method);
    void SetSourceValue(TimeValue t, float* val, int commit, GetSetMethod method);
    ParamDimension* GetSourceDim();
    // The dimension of the track this controller drives (its owner's answer for its slot; null without an
    // owner): offset and output range are shown in it.
    ParamDimension* GetOwnDim();

    // ---- the curve
    ICurveCtl* GetCurveControl();
    void InitCurveControl();
    void SyncCurveRange();
    bool CurveFresh() const { return curveFresh; }
    void ClearCurveFresh() { curveFresh = false; }

    // ---- the dialog
    void EditTrackParamsFor(HWND parent, const MCHAR* title) override;
    FloatConnectionDialogLink* GetDialog() const { return dialog; }
    void DialogGone(FloatConnectionDialogLink* d) {
        if (dialog == d) dialog = nullptr;
    }
    bool FirstEdit() const { return firstEdit; }
    static void SetDialogMaker(FloatConnectionDialogMaker maker);
    HWND curveWindow = nullptr;

    // ---- IFloatConnection
    BOOL SetTrack(const OrvaneSDK::Script::Value& target, ReferenceTarget* owner) override;
    OrvaneSDK::Script::Value GetTarget(BOOL asController) override;
    FPInterfaceDesc* GetDesc() override;

    // ---- ResourceMakerCallback
    void ResetCallback(int curvenum, ICurveCtl* pCCtl) override;
    void* GetInterface(ULONG id) override;

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return FLOATCONNECTION_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Animatable* SubAnim(int i) override;

    // ---- references
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    void SetReference(int i, RefTargetHandle rtarg) override;

    // ---- Control
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    BOOL IsKeyable() override;

    void CloseDialog() override;

    // ---- reads that nest (ConnectionControl::NestedRead)
    TimeValue SourceReadTime(TimeValue t) override;
    bool KeepValue(TimeValue t) override;
    bool TwoWay() override;

private:
    // True while a read further up keeps the value at t (ahead).
    bool KeptAt(TimeValue t) const { return keptAhead && ahead.t == t; }

    // The kept reads of the block (keptMode ...), taken again when the block changed (pblock must be set).
    void TakeReads();
    // Reads the source at t (already shifted) into s; false when there is nothing to read. With next given and a
    // source that is itself a float connection (a chain), *next is set to it and nothing is read.
    bool ReadSource(TimeValue t, float& s, Interval& valid, FloatConnection** next = nullptr);
    // This controller's value at t: its source read (a chain of connections reading each other is walked in a
    // loop, not a call per link) and taken through each link's transform. False when nothing is written (curve
    // mode without a usable curve).
    bool ChainValue(TimeValue t, float& r, Interval& valid);
    // The value to write to the source for a set of v at t (the transform's inverse; a relative set made absolute
    // where the transform needs it); false when nothing is to be written.
    bool Inverse(TimeValue t, float& v, GetSetMethod& method);
    // The transform of the source value s at t into r, held to the floats; false in curve mode without a usable
    // curve.
    bool Transform(TimeValue t, float s, float& r, Interval& valid);
    float ParamFloat(ParamID id, TimeValue t, Interval& valid);
    int Mode();
    // The X span of curve 0's first and last points at time 0 (0, 0 without points).
    void CurveEnds(ICurve* curve, float& lo, float& hi);

    // What a read keeps (TakeReads, ReadSource): the block's entries at keptStamp (keptTaken: for the block
    // pblock points to now; a new reference clears it), and where the owner is a parameter block (keptSource
    // kBlock) the entry its index resolved to at keptSourceStamp; kGeneric reads other owners through
    // ConnectionTarget. A read touches these members, the block and the owner in one cache line (the members
    // before the index, 32 bytes after the interfaces' tables).
    enum KeptSource : unsigned char { kUnresolved, kGeneric, kBlock };
    std::uint64_t keptStamp = 0;
    std::uint64_t keptSourceStamp = 0;
    ConnectionTarget::BlockFloatSource keptEntry;
    unsigned char keptMode : 2 = kNone;  // the transform; values outside the list read as none
    bool keptClamp : 1 = false;
    bool keptUseTimeOffset : 1 = false;
    KeptSource keptSource : 2 = kUnresolved;
    bool keptTaken : 1 = false;
    bool writing = false;
    bool firstEdit = false;
    bool curveFresh = false;
    bool keptTwoWay = false;  // two_way, kept with the block's entries
    int keptSubNum = -1;
    FloatConnectionDialogLink* dialog = nullptr;
    // The kept value (KeepValue): the time, what a read gave (written: false when it wrote nothing) and the
    // validity it narrowed to.
    struct Ahead {
        TimeValue t = 0;
        float value = 0.0f;
        bool written = false;
        Interval valid;
    } ahead;
    // The last read (ConnectionControl::LastReadHolds): its time, value, whether it wrote one and its span.
    Ahead lastRead;
};

ClassDesc2* GetFloatConnectionDesc();
