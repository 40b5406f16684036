// The procedural float controllers: a float value computed from the parameters of one block, no keys of their
// own, edited in a modeless track dialog. ParamFloatControl is their shared frame (FloatOperation here, FloatWave
// and FloatExposeTM in their own files):
//
// - reference 0 and sub-animatable 0 ("Parameters") is the parameter block;
// - the lock byte is saved in chunk 0; other chunks are skipped when loading;
// - the open track dialog is a plain pointer: closed when the block goes or the controller is deleted, forgotten
//   when the dialog tells the block (REFMSG_REF_DELETED with its own address as the part id) that it closed.
//
// FloatOperation combines two animatable inputs a and b by one of nine operations, optionally negated; setting
// its value solves the operation for a. Scripts reach the operation through IFloatOperation ("interface").
#pragma once

#include "controllers/floatoperationdlg.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/fpublish.h>
#include <orvane/iosave.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// ---------------------------------------------------------------- the shared frame
template <class Derived>
class ParamFloatControl : public LockableStdControl {
public:
    static constexpr USHORT kLockChunk = 0x0000;

    ~ParamFloatControl() override
    {
        CloseDialog();
        DeleteAllRefsFromMe();
    }

    // ---- identity and editing
    void DeleteThis() override { delete this; }
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}

    // ---- structure
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override;
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override
    {
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        if (!pblock)
            CloseDialog();
    }

    // ---- the track dialog
    int TrackParamsType() override { return GetLocked(true) ? 0 : 2; }
    void EditTrackParams(TimeValue, ParamDimensionBase* dim, const MCHAR* pname, HWND hParent, IObjParam*,
                         DWORD) override
    {
        if (!pblock || GetLocked(true))
            return;
        if (dlg) {
            Veltrik::TrackDlgCalls::Show(dlg);
            return;
        }
        dlg = static_cast<Derived*>(this)->OpenDialog(dim, pname, hParent);
        if (dlg)
            static_cast<Derived*>(this)->DialogOpened();
    }
    QtTrackDlg* GetDialog() const { return dlg; }

    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL) override
    {
        if (!hTarget || hTarget != pblock)
            return REF_SUCCEED;
        if (message == REFMSG_CHANGE) {
            if (dlg) {
                const ParamID id = pblock->LastNotifyParamID();
                Veltrik::TrackDlgCalls::UpdateParam(dlg, id);
                static_cast<Derived*>(this)->ParamChangedInDialog(id);
            }
            return REF_SUCCEED;
        }
        if (message == REFMSG_REF_DELETED && reinterpret_cast<QtTrackDlg*>(partID) == dlg) {
            dlg = nullptr;
            return REF_STOP;
        }
        return REF_SUCCEED;
    }

    // ---- files
    IOResult Save(ISave* isave) override
    {
        if (!isave)
            return IO_ERROR;
        const std::uint8_t lock = mLocked ? 1 : 0;
        ULONG nb = 0;
        isave->BeginChunk(kLockChunk);
        const IOResult r = isave->Write(&lock, 1, &nb);
        isave->EndChunk();
        return r;
    }
    IOResult Load(ILoad* iload) override
    {
        if (!iload)
            return IO_ERROR;
        IOResult res;
        while ((res = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == kLockChunk) {
                std::uint8_t lock = 0;
                ULONG nb = 0;
                if (iload->Read(&lock, 1, &nb) != IO_OK || nb != 1)
                    return IO_ERROR;
                mLocked = lock != 0;
            }
            if (iload->CloseChunk() != IO_OK)
                return IO_ERROR;
        }
        return res == IO_END ? IO_OK : res;
    }

    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new Derived(FALSE);
        c->ReplaceReference(0, remap.CloneRef(pblock));
        if (Derived::kCloneCopiesLock)
            c->mLocked = mLocked;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }

    // ---- Control
    Control* GetPositionController() override { return nullptr; }
    Control* GetRotationController() override { return nullptr; }
    Control* GetScaleController() override { return nullptr; }
    BOOL SetPositionController(Control*) override { return FALSE; }
    BOOL SetRotationController(Control*) override { return FALSE; }
    BOOL SetScaleController(Control*) override { return FALSE; }
    BOOL IsLeaf() override { return TRUE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsReplaceable() override { return GetLocked(true) ? FALSE : TRUE; }
    BOOL CanApplyEaseMultCurves() override { return GetLocked(true) ? FALSE : TRUE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    BOOL InheritsParentTransform() override { return TRUE; }
    void CommitValue(TimeValue) override {}
    void RestoreValue(TimeValue) override {}

    // ---- StdControl
    void Extrapolate(Interval, TimeValue t, void* val, Interval& valid, int) override
    {
        GetValueLocalTime(t, val, valid, CTRL_ABSOLUTE);
    }
    void* CreateTempValue() override { return new float(0.0f); }
    void DeleteTempValue(void* val) override { delete static_cast<float*>(val); }
    // The relative method's sum and a scaled value, in double and held finite as Deliver holds.
    void ApplyValue(void* val, void* delta) override
    {
        if (val && delta)
            Deliver(val, *static_cast<float*>(delta), CTRL_RELATIVE);
    }
    void MultiplyValue(void* val, float m) override
    {
        if (val)
            Deliver(val, static_cast<double>(*static_cast<float*>(val)) * m, CTRL_ABSOLUTE);
    }

    // Hooks of the derived class.
    void DialogOpened() {}
    void ParamChangedInDialog(ParamID) {}

    IParamBlock2* pblock = nullptr;

protected:
    // Writes r into the float at val: absolute replaces, relative adds (in double). The result stays finite: past
    // the floats it is held at the largest float of its sign, NaN (never made here from finite inputs) gives 0.
    static void Deliver(void* val, double r, GetSetMethod method)
    {
        float& out = *static_cast<float*>(val);
        const double v = method == CTRL_RELATIVE ? static_cast<double>(out) + r : r;
        constexpr double kMax = std::numeric_limits<float>::max();
        out = std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -kMax, kMax));
    }
    void CloseDialog()
    {
        if (QtTrackDlg* d = dlg) {
            dlg = nullptr;
            Veltrik::TrackDlgCalls::Close(d);
        }
    }

    QtTrackDlg* dlg = nullptr;
};

// ---------------------------------------------------------------- FloatOperation
inline constexpr Class_ID FLOATOPERATION_CLASS_ID(0x45596D56, 0x1E847B56);
inline constexpr Interface_ID IFLOATOPERATION_INTERFACE_ID(0x45596D56, 0x1E847B56);

class IFloatOperation : public FPMixinInterface {
public:
    enum : FunctionID { kGetOperation = 0, kSetOperation = 1 };
    FPInterfaceDesc* GetDesc() override;
    virtual int GetOperation() = 0;
    virtual void SetOperation(int op) = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

class FloatOperation : public ParamFloatControl<FloatOperation>, public IFloatOperation {
public:
    enum ParamIDs : ParamID { fo_a = 0, fo_b = 1, fo_operation = 2, fo_negative = 3 };
    enum Operation { kAdd, kSubtract, kMultiply, kDivide, kAverage, kPower, kMin, kMax, kMod };
    static constexpr bool kCloneCopiesLock = true;

    explicit FloatOperation(BOOL loading = FALSE);

    // The operation on a and b, before negation. A result that is not a number (the remainder by zero, a negative
    // base raised to a fraction) is 0; an overflow is the largest float of its sign.
    static float Operate(int op, float a, float b);
    // The a that makes Operate(op, a, b) equal v; false when there is none (a negative value under an even root)
    // or it is not a finite number.
    static bool SolveForA(int op, float v, float b, float& a);

    // ---- IFloatOperation
    int GetOperation() override;
    void SetOperation(int op) override;

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return LockableStdControl::GetInterface(id); }
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return FLOATOPERATION_CLASS_ID; }

    // ---- Control
    // The replaced controller becomes the controller of a, so the track keeps its animation (with b = 0 and Add).
    void Copy(Control* from) override;
    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;

    QtTrackDlg* OpenDialog(ParamDimensionBase* dim, const MCHAR* pname, HWND parent)
    {
        return Veltrik::TrackDlgCalls::OpenFloatOperationDlg(pblock, parent, dim, pname);
    }
};

ClassDesc2* GetFloatOperationDesc();
