// StepFloat: a float controller whose value holds still between keys. Its keys live in an ordinary Bezier float
// (reference 0, not shown as a child track); every key, time, selection and track-view operation goes to that
// inner controller, so the keys are edited exactly as a Bezier track's. Only the evaluation is its own: the value
// at t is the value of the key at or before t (the first key's before the first key), and it changes exactly at
// the key times.
#pragma once

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/rect.h>

inline constexpr Class_ID STEPFLOAT_CLASS_ID(0x45596D56, 0x1E847B37);

class StepFloat : public StdControl {
public:
    explicit StepFloat(BOOL loading = FALSE);
    ~StepFloat() override;

    Control* Inner() const { return inner; }

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return STEPFLOAT_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) override {}
    using StdControl::GetInterface;
    void* GetInterface(ULONG id) override;
    int NumSubs() override { return 0; }
    Animatable* SubAnim(int) override { return nullptr; }
    WStr SubAnimName(int) override { return WStr(); }
    BOOL CanAssignController(int) override { return FALSE; }
    BOOL AssignController(Animatable*, int) override { return FALSE; }
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumParamBlocks() override { return 0; }
    IParamBlock2* GetParamBlock(int) override { return nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return nullptr; }

    // ---- keys (the inner controller's)
    int NumKeys() override;
    TimeValue GetKeyTime(int index) override;
    int GetKeyIndex(TimeValue t) override;
    BOOL GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt) override;
    void CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags) override;
    void DeleteKeyAtTime(TimeValue t) override;
    BOOL IsKeyAtTime(TimeValue t, DWORD flags) override;
    int GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags) override;
    int GetKeySelState(BitArray& sel, Interval range, DWORD flags) override;

    // ---- time edits
    Interval GetTimeRange(DWORD flags) override;
    void EditTimeRange(Interval range, DWORD flags) override;
    void DeleteTime(Interval iv, DWORD flags) override;
    void ReverseTime(Interval iv, DWORD flags) override;
    void ScaleTime(Interval iv, float s) override;
    void InsertTime(TimeValue ins, TimeValue amount) override;
    BOOL SupportTimeOperations() override;
    void MapKeys(TimeMap* map, DWORD flags) override;

    // ---- key edits
    void DeleteKeys(DWORD flags) override;
    void DeleteKeyByIndex(int index) override;
    void SelectKeys(TrackHitTab& sel, DWORD flags) override;
    void SelectKeyByIndex(int i, BOOL sel) override;
    BOOL IsKeySelected(int index) override;
    void FlagKey(TrackHitRecord hit) override;
    int GetFlagKeyIndex() override;
    int NumSelKeys() override;
    void CloneSelectedKeys(BOOL offset = FALSE) override;
    void AddNewKey(TimeValue t, DWORD flags) override;
    void MoveKeys(ParamDimensionBase* dim, float delta, DWORD flags) override;
    void ScaleKeyValues(ParamDimensionBase* dim, float origin, float scale, DWORD flags) override;
    void SelectCurve(BOOL sel) override;
    BOOL IsCurveSelected() override;
    int GetSelKeyCoords(TimeValue& t, float& val, DWORD flags) override;
    void SetSelKeyCoords(TimeValue t, float val, DWORD flags) override;

    // ---- set-key buffer
    BOOL SetKeyBufferPresent() override;
    void CommitSetKeyBuffer(TimeValue t) override;
    void RevertSetKeyBuffer() override;

    // ---- track view
    BOOL IsAnimated() override;
    BOOL CanCopyTrack(Interval iv, DWORD flags) override;
    BOOL CanPasteTrack(TrackClipObject* cobj, Interval iv, DWORD flags) override;
    TrackClipObject* CopyTrack(Interval iv, DWORD flags) override;
    void PasteTrack(TrackClipObject* cobj, Interval iv, DWORD flags) override;
    int HitTestTrack(TrackHitTab& hits, Rect& rcHit, Rect& rcTrack, float zoom, int scroll, DWORD flags) override;
    int PaintTrack(ParamDimensionBase* dim, HDC hdc, Rect& rcTrack, Rect& rcPaint, float zoom, int scroll,
                   DWORD flags) override;
    int HitTestFCurves(ParamDimensionBase* dim, TrackHitTab& hits, Rect& rcHit, Rect& rcGraph, float tzoom,
                       int tscroll, float vzoom, int vscroll, DWORD flags) override;
    // Draws the curve (sampling this controller, so the steps show) and a 6-pixel square at each key in view:
    // white for a selected key, gray for the others. hdc is the QPainter of the curve editor.
    int PaintFCurves(ParamDimensionBase* dim, HDC hdc, Rect& rcGraph, Rect& rcPaint, float tzoom, int tscroll,
                     float vzoom, int vscroll, DWORD flags) override;
    int GetFCurveExtents(ParamDimensionBase* dim, float& min, float& max, DWORD flags) override;

    // ---- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override;
    void SetReference(int, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    void CommitValue(TimeValue t) override;
    void RestoreValue(TimeValue t) override;
    Control* GetPositionController() override { return nullptr; }
    Control* GetRotationController() override { return nullptr; }
    Control* GetScaleController() override { return nullptr; }
    BOOL SetPositionController(Control*) override { return FALSE; }
    BOOL SetRotationController(Control*) override { return FALSE; }
    BOOL SetScaleController(Control*) override { return FALSE; }
    BOOL IsLeaf() override;
    BOOL IsKeyable() override;
    BOOL IsReplaceable() override;
    BOOL CreateLockKey(TimeValue t, int which) override;
    BOOL CanApplyEaseMultCurves() override;
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    BOOL InheritsParentTransform() override { return TRUE; }

    // ---- StdControl
    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    void Extrapolate(Interval range, TimeValue t, void* val, Interval& valid, int type) override;
    void* CreateTempValue() override { return new float(0.0f); }
    void DeleteTempValue(void* val) override { delete static_cast<float*>(val); }
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

private:
    Control* inner = nullptr;
};

ClassDesc2* GetStepFloatDesc();
