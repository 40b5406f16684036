// The old-style parameter block (IParamBlock): parameters by index, each reference i the controller of
// parameter i.
#include <orvane/paramblock.h>

#include "finitenumbers.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// Keeps parameters by index, each with a stored value or a controller that supplies it. Reads pass
// through ReadValue, which asks the controller if there is one; writes pass through SetLegacy,
// which goes to the controller or else stores the value, records undo and notifies. The arrays
// descs, values and names run in parallel and must keep equal length. Two numberings are in use:
// the parameter index, which is also the reference index, and the sub-anim number, which counts
// just the animatable parameters. RemoveController brings the controlled value back into storage.
bool IsLegacyType(int t) {
    return t == TYPE_FLOAT || t == TYPE_INT || t == TYPE_BOOL || t == TYPE_POINT3 || t == TYPE_RGBA;
}
bool IsPointType(int t) { return t == TYPE_POINT3 || t == TYPE_RGBA; }
// Ints and booleans run on float controllers too, which is why values are converted on the way in
// and rounded on the way out.
SClass_ID LegacyControlType(int t) { return IsPointType(t) ? CTRL_POINT3_CLASS_ID : CTRL_FLOAT_CLASS_ID; }

constexpr USHORT LPB_HEADER_CHUNK = 0x0001;
constexpr USHORT LPB_PARAM_CHUNK = 0x0002;
// 65536 parameters; Load holds both the announced count and the number actually read to this.
constexpr std::uint32_t LPB_MAX_PARAMS = 1u << 16;
}  // namespace

class LegacyBlockRestore : public RestoreObj {
public:
    // Holds the block's shared token instead of trusting a bare pointer, so Put can tell when the
    // token no longer names a block.
    LegacyBlockRestore(IParamBlock* pb, int i, const IParamBlock::Value& o, const IParamBlock::Value& n)
        : token(pb->LifeToken()), index(i), oldV(o), newV(n) {
        KeepAlive(pb);
    }
    void Restore(int) override { Put(oldV); }
    void Redo() override { Put(newV); }

private:
    void Put(const IParamBlock::Value& v) {
        auto* pb = static_cast<IParamBlock*>(*token);
        // The index is tested again because the block may hold fewer parameters by now than when
        // the record was made.
        if (!pb || index >= pb->NumParams()) return;
        auto& e = pb->values[static_cast<size_t>(index)];
        // Just the stored numbers are copied. The ctrl pointer inside the saved value is left out,
        // since controllers change hands through the reference system.
        e.f = v.f;
        e.i = v.i;
        e.p = v.p;
        pb->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    std::shared_ptr<ReferenceMaker*> token;
    int index;
    IParamBlock::Value oldV, newV;
};

IParamBlock::IParamBlock(const ParamBlockDescID* pdesc, int count, DWORD v) : version(v) {
    if (pdesc && count > 0) {
        for (int k = 0; k < count; ++k) {
            ParamBlockDescID dd = pdesc[k];
            // An unsupported type is taken as a float, so the rest of the code meets only the
            // types IsLegacyType accepts. Load does the same.
            if (!IsLegacyType(dd.type)) dd.type = TYPE_FLOAT;
            descs.push_back(dd);
        }
    }
    values.resize(descs.size());
    names.resize(descs.size());
}

IParamBlock::~IParamBlock() = default;

IParamBlock* CreateParameterBlock(const ParamBlockDescID* pdesc, int count, DWORD version) {
    return new IParamBlock(pdesc, count, version);
}

int IParamBlock::GetParameterType(int i) {
    // An index out of range also answers TYPE_FLOAT, so the type alone does not show that a
    // parameter exists; the callers that touch values check the index themselves.
    if (i < 0 || i >= NumParams()) return TYPE_FLOAT;
    return descs[static_cast<size_t>(i)].type;
}

namespace {
// The legacy block declares no ranges; its floats stay finite all the same (NaN as 0, infinity at the largest
// float), and ints made from floats saturate rather than overflow.
using OrvaneSDK::ParamNumbers::Finite;
using OrvaneSDK::ParamNumbers::RoundSaturated;
Point3 Finite(const Point3& p) { return Point3(Finite(p.x), Finite(p.y), Finite(p.z)); }

// The value of a legacy parameter as the controller or the stored value gives it.
void ReadValue(IParamBlock::Value& e, int type, TimeValue t, Interval& valid, IParamBlock::Value& out) {
    // Starts from the stored value, so whatever the controller does not supply still has a defined
    // content.
    out = e;
    if (!e.ctrl) return;
    if (IsPointType(type)) {
        Point3 p = e.p;
        e.ctrl->GetValue(t, &p, valid, CTRL_ABSOLUTE);
        out.p = Finite(p);
    } else {
        // The variable is seeded with the stored value before the controller sees it. A result of
        // 2.6 then gives f = 2.6 and i = 3; NaN gives 0 in both. The stored entry itself is not
        // changed by a read.
        float f = type == TYPE_FLOAT ? e.f : static_cast<float>(e.i);
        e.ctrl->GetValue(t, &f, valid, CTRL_ABSOLUTE);
        out.f = Finite(f);
        out.i = RoundSaturated(f);
    }
}
}  // namespace

BOOL IParamBlock::GetValue(int i, TimeValue t, float& v, Interval& ivalid) {
    if (i < 0 || i >= NumParams()) return FALSE;
    const int type = GetParameterType(i);
    if (IsPointType(type)) return FALSE;
    Value out;
    ReadValue(values[static_cast<size_t>(i)], type, t, ivalid, out);
    // The member matching the declared type is the one that counts: an int parameter is read from
    // its rounded i even when a float is asked for.
    v = type == TYPE_FLOAT ? out.f : static_cast<float>(out.i);
    return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, int& v, Interval& ivalid) {
    if (i < 0 || i >= NumParams()) return FALSE;
    const int type = GetParameterType(i);
    if (IsPointType(type)) return FALSE;
    Value out;
    ReadValue(values[static_cast<size_t>(i)], type, t, ivalid, out);
    v = type == TYPE_FLOAT ? RoundSaturated(out.f) : out.i;
    return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, Point3& v, Interval& ivalid) {
    if (i < 0 || i >= NumParams() || !IsPointType(GetParameterType(i))) return FALSE;
    Value out;
    ReadValue(values[static_cast<size_t>(i)], GetParameterType(i), t, ivalid, out);
    v = out.p;
    return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, Color& v, Interval& ivalid) {
    // Going through the Point3 overload gives colours the same checks, and lets either point type
    // be read as a colour.
    Point3 p;
    if (!GetValue(i, t, p, ivalid)) return FALSE;
    v = Color(p);
    return TRUE;
}

namespace {
bool SetLegacy(IParamBlock* pb, std::vector<IParamBlock::Value>& values, std::vector<ParamBlockDescID>& descs, int i,
               TimeValue t, const IParamBlock::Value& nv) {
    if (i < 0 || i >= static_cast<int>(values.size())) return false;
    IParamBlock::Value& e = values[static_cast<size_t>(i)];
    const ParamBlockDescID& dd = descs[static_cast<size_t>(i)];
    // In animate mode the first write to an animatable parameter creates its controller. TRUE
    // hands over the present value first, so the new one is set at time t on top of the old. If no
    // controller can be attached, e.ctrl is still null and the write falls through to plain
    // storage.
    if (!e.ctrl && dd.animatable && Animating()) {
        if (Control* c = NewDefaultController(LegacyControlType(dd.type))) pb->SetController(i, c, TRUE);
    }
    if (e.ctrl) {
        if (IsPointType(dd.type)) {
            Point3 p = nv.p;
            e.ctrl->SetValue(t, &p, 1, CTRL_ABSOLUTE);
        } else {
            float f = dd.type == TYPE_FLOAT ? nv.f : static_cast<float>(nv.i);
            e.ctrl->SetValue(t, &f, 1, CTRL_ABSOLUTE);
        }
        // Leaves before the block's own undo record and notification, which belong to stored
        // values only.
        return true;
    }
    IParamBlock::Value old = e;
    // The record goes in before the entry is overwritten and carries both states, so undo and redo
    // each have a complete value.
    if (theHold.Holding()) theHold.Put(new LegacyBlockRestore(pb, i, old, nv));
    e.f = nv.f;
    e.i = nv.i;
    e.p = nv.p;
    pb->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return true;
}
}  // namespace

BOOL IParamBlock::SetValue(int i, TimeValue t, float v) {
    if (i < 0 || i >= NumParams() || IsPointType(GetParameterType(i))) return FALSE;
    // Starts from the current entry, so the point part is kept while the two scalar forms change.
    Value nv = values[static_cast<size_t>(i)];
    // Both forms are written, so either scalar getter works: 7.6 stored in an int parameter keeps
    // i = 8, and reading it as a float gives 8.0.
    nv.f = Finite(v);
    nv.i = RoundSaturated(v);
    return SetLegacy(this, values, descs, i, t, nv) ? TRUE : FALSE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, int v) {
    if (i < 0 || i >= NumParams() || IsPointType(GetParameterType(i))) return FALSE;
    Value nv = values[static_cast<size_t>(i)];
    nv.i = v;
    // Each int lies within the float range, so no clamping is needed, but large ones lose
    // precision: 16777217 becomes 16777216 here, while i stays exact.
    nv.f = static_cast<float>(v);
    return SetLegacy(this, values, descs, i, t, nv) ? TRUE : FALSE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, const Point3& v) {
    if (i < 0 || i >= NumParams() || !IsPointType(GetParameterType(i))) return FALSE;
    Value nv = values[static_cast<size_t>(i)];
    nv.p = Finite(v);
    return SetLegacy(this, values, descs, i, t, nv) ? TRUE : FALSE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, const Color& v) { return SetValue(i, t, Point3(v)); }

Control* IParamBlock::GetController(int i) {
    if (i < 0 || i >= NumParams()) return nullptr;
    return values[static_cast<size_t>(i)].ctrl;
}

BOOL IParamBlock::SetController(int i, Control* c, BOOL preserveFrame0Value) {
    if (i < 0 || i >= NumParams() || !descs[static_cast<size_t>(i)].animatable) return FALSE;
    const int type = GetParameterType(i);
    // The controller's kind must fit the parameter, because ReadValue passes it a Point3 or a
    // float according to the type.
    if (c && c->SuperClassID() != LegacyControlType(type)) return FALSE;
    Value current;
    Interval iv = FOREVER;
    // Read while the old source is still in place; after the replacement this value could no
    // longer be had.
    ReadValue(values[static_cast<size_t>(i)], type, 0, iv, current);
    // A controller that already depends on this block would close a reference loop. The test comes
    // before anything has been changed.
    if (c && c->TestForLoop(FOREVER, this) != REF_SUCCEED) return FALSE;
    Control* old = values[static_cast<size_t>(i)].ctrl;
    if (c == old) return TRUE;
    // A new controller in place of another takes over its track; the block's value goes to one that replaces none.
    const bool takesOver = c && old && !c->HasRealDependents();
    // The scope lasts to the end of the function and so spans the replacement, the value write and
    // the notifications.
    OrvaneSDK::HandOverScope handOver(c, old);
    if (ReplaceReference(i, c) != REF_SUCCEED) return FALSE;
    if (c && preserveFrame0Value && !takesOver) {
        // Animate mode is suspended so that handing over the value is not treated as an animated
        // edit at time 0. ResumeAnimate must follow on the same path.
        SuspendAnimate();
        if (IsPointType(type)) {
            Point3 p = current.p;
            c->SetValue(0, &p, 1, CTRL_ABSOLUTE);
        } else {
            float f = type == TYPE_FLOAT ? current.f : static_cast<float>(current.i);
            c->SetValue(0, &f, 1, CTRL_ABSOLUTE);
        }
        ResumeAnimate();
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return TRUE;
}

void IParamBlock::RemoveController(int i) {
    if (i < 0 || i >= NumParams() || !values[static_cast<size_t>(i)].ctrl) return;
    Value current;
    Interval iv = FOREVER;
    // Read before the reference is dropped. With 5 in storage and a controller giving 8 at time 0,
    // the parameter goes on at 8 instead of jumping back to 5.
    ReadValue(values[static_cast<size_t>(i)], GetParameterType(i), 0, iv, current);
    ReplaceReference(i, nullptr);
    Value& e = values[static_cast<size_t>(i)];
    e.f = current.f;
    e.i = current.i;
    e.p = current.p;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// With parameters animatable, fixed, animatable, parameter 2 has sub-anim number 1 and parameter 1
// has none, giving -1. AnimNumToParamNum goes the other way: 1 leads back to 2.
int IParamBlock::GetAnimNum(int paramNum) {
    if (paramNum < 0 || paramNum >= NumParams() || !descs[static_cast<size_t>(paramNum)].animatable) return -1;
    int n = 0;
    for (int k = 0; k < paramNum; ++k)
        if (descs[static_cast<size_t>(k)].animatable) ++n;
    return n;
}

int IParamBlock::AnimNumToParamNum(int animNum) {
    if (animNum < 0) return -1;
    int n = 0;
    for (int k = 0; k < NumParams(); ++k) {
        if (!descs[static_cast<size_t>(k)].animatable) continue;
        if (n == animNum) return k;
        ++n;
    }
    return -1;
}

SClass_ID IParamBlock::GetAnimParamControlType(int animNum) {
    const int i = AnimNumToParamNum(animNum);
    return i < 0 ? 0 : LegacyControlType(GetParameterType(i));
}

ParamDimension* IParamBlock::GetParamDimension(int i) {
    const int p = AnimNumToParamNum(i);
    // The argument is a sub-anim number, so it is mapped before the type is looked up; one that
    // maps to nothing gets the default dimension.
    return p >= 0 && GetParameterType(p) == TYPE_RGBA ? stdColor255Dim : defaultDim;
}

RefTargetHandle IParamBlock::GetReference(int i) { return GetController(i); }

// Just stores the pointer; value transfer and notification are the work of SetController and
// RemoveController around ReplaceReference. A target that is not a Control is ignored, while null
// clears the slot.
void IParamBlock::SetReference(int i, RefTargetHandle rtarg) {
    if (i < 0 || i >= NumParams()) return;
    auto* c = dynamic_cast<Control*>(rtarg);
    if (rtarg && !c) return;
    values[static_cast<size_t>(i)].ctrl = c;
}

SClass_ID IParamBlock::LoadedRefSuperClass(int i) {
    return i >= 0 && i < NumParams() ? LegacyControlType(GetParameterType(i)) : 0;
}

int IParamBlock::NumSubs() {
    int n = 0;
    for (const auto& dd : descs)
        if (dd.animatable) ++n;
    return n;
}

// A number without a parameter becomes -1, which GetController answers with null.
Animatable* IParamBlock::SubAnim(int i) { return GetController(AnimNumToParamNum(i)); }

WStr IParamBlock::SubAnimName(int i) {
    const int p = AnimNumToParamNum(i);
    if (p < 0) return WStr();
    if (!names[static_cast<size_t>(p)].empty()) return names[static_cast<size_t>(p)];
    // The fallback counts from 1 by parameter index, not by sub-anim number: parameter 2 is
    // "Parameter 3" even if it is the second track.
    return WStr(L"Parameter ") + std::to_wstring(p + 1);
}

void IParamBlock::SetParamName(int i, const MCHAR* name) {
    if (i >= 0 && i < NumParams()) names[static_cast<size_t>(i)] = name ? name : L"";
}

BOOL IParamBlock::AssignController(Animatable* control, int subAnim) {
    const int p = AnimNumToParamNum(subAnim);
    if (p < 0) return FALSE;
    auto* c = dynamic_cast<Control*>(control);
    if (control && !c) return FALSE;
    // A first controller takes over the stored value; one that replaces another keeps its own.
    return SetController(p, c, values[static_cast<size_t>(p)].ctrl ? FALSE : TRUE);
}

RefResult IParamBlock::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL) {
    if (message == REFMSG_TARGET_DELETED) {
        // The loop does not stop at the first match, as one controller may drive several
        // parameters.
        for (int i = 0; i < NumParams(); ++i)
            if (values[static_cast<size_t>(i)].ctrl == hTarget) RemoveController(i);
    }
    return REF_SUCCEED;
}

RefTargetHandle IParamBlock::Clone(RemapDir& remap) {
    // The constructor sizes the arrays from the descriptors, and an empty block passes because a
    // count of 0 is accepted there.
    auto* pb = new IParamBlock(descs.data(), NumParams(), version);
    pb->names = names;
    for (int i = 0; i < NumParams(); ++i) {
        Value& src = values[static_cast<size_t>(i)];
        Value& dst = pb->values[static_cast<size_t>(i)];
        dst.f = src.f;
        dst.i = src.i;
        dst.p = src.p;
        // The controller is not copied with the numbers above: it goes through the remap and
        // ReplaceReference, so the clone does not take the source's pointer unregistered.
        if (src.ctrl) pb->ReplaceReference(i, remap.CloneRef(src.ctrl));
    }
    BaseClone(this, pb, remap);
    return pb;
}

IOResult IParamBlock::Save(ISave* isave) {
    if (!isave) return IO_ERROR;
    ULONG nb = 0;
    std::uint32_t head[2] = {version, static_cast<std::uint32_t>(NumParams())};
    isave->BeginChunk(LPB_HEADER_CHUNK);
    IOResult r = isave->Write(head, sizeof(head), &nb);
    isave->EndChunk();
    // Testing r first ends the loop at the first failed write. Each parameter takes one chunk of
    // four ints and four floats, 32 bytes; names and controllers are not part of it.
    for (int i = 0; r == IO_OK && i < NumParams(); ++i) {
        const ParamBlockDescID& dd = descs[static_cast<size_t>(i)];
        const Value& v = values[static_cast<size_t>(i)];
        std::int32_t ints[4] = {dd.type, dd.animatable ? 1 : 0, static_cast<std::int32_t>(dd.id), v.i};
        float floats[4] = {v.f, v.p.x, v.p.y, v.p.z};
        isave->BeginChunk(LPB_PARAM_CHUNK);
        r = isave->Write(ints, sizeof(ints), &nb);
        if (r == IO_OK) r = isave->Write(floats, sizeof(floats), &nb);
        isave->EndChunk();
    }
    return r;
}

IOResult IParamBlock::Load(ILoad* iload) {
    if (!iload) return IO_ERROR;
    IOResult res;
    ULONG nb = 0;
    std::uint32_t expected = 0;
    descs.clear();
    values.clear();
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == LPB_HEADER_CHUNK) {
            std::uint32_t head[2] = {0, 0};
            if (iload->Read(head, sizeof(head), &nb) != IO_OK) return IO_ERROR;
            if (head[1] > LPB_MAX_PARAMS) return IO_ERROR;
            version = head[0];
            // Kept for the check after the loop, because the entries are built from the parameter
            // chunks and not from this count.
            expected = head[1];
        } else if (iload->CurChunkID() == LPB_PARAM_CHUNK) {
            std::int32_t ints[4] = {0, 0, 0, 0};
            float floats[4] = {0, 0, 0, 0};
            if (iload->Read(ints, sizeof(ints), &nb) != IO_OK) return IO_ERROR;
            if (iload->Read(floats, sizeof(floats), &nb) != IO_OK) return IO_ERROR;
            if (descs.size() >= LPB_MAX_PARAMS) return IO_ERROR;
            ParamBlockDescID dd;
            dd.type = IsLegacyType(ints[0]) ? ints[0] : TYPE_FLOAT;
            dd.animatable = ints[1] ? TRUE : FALSE;
            dd.id = static_cast<DWORD>(ints[2]);
            descs.push_back(dd);
            Value v;
            v.i = ints[3];
            // Floats from the file get the same treatment as those from SetValue, so a stored NaN
            // becomes 0.
            v.f = Finite(floats[0]);
            v.p = Finite(Point3(floats[1], floats[2], floats[3]));
            // The entry starts without a controller. SetReference can attach one later, and needs
            // the entry to exist because it ignores an index out of range.
            values.push_back(v);
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (res != IO_END) return res;
    // Missing or surplus parameter chunks make the load fail: a header announcing 3 with 2 chunks
    // read gives IO_ERROR.
    if (descs.size() != expected) return IO_ERROR;
    // Names are not saved, but the array must match descs in length because SubAnimName indexes it
    // directly.
    names.assign(descs.size(), WStr());
    return IO_OK;
}

namespace {
class ParamBlockClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    // Begins without parameters; Load builds the descriptors and values from the file.
    Animatable* Create(BOOL) override { return new IParamBlock(nullptr, 0, 0); }
    const MCHAR* ClassName() override { return L"ParamBlock"; }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK_CLASS_ID, 0); }
    const MCHAR* Category() override { return L""; }
};

ClassDesc* GetParamBlockClassDesc() {
    static ParamBlockClassDesc desc;
    return &desc;
}

OrvaneSDK::HostClassRegistration registerParamBlock(&GetParamBlockClassDesc);
}  // namespace
