#include "connectiontarget.h"

#include "controllers/connectioncontrol.h"

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/nocontroller.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ConnectionTarget {

namespace {

bool IsFloatLike(int baseType) {
    return baseType == TYPE_FLOAT || baseType == TYPE_ANGLE || baseType == TYPE_PCNT_FRAC || baseType == TYPE_WORLD ||
           baseType == TYPE_COLOR_CHANNEL;
}
bool IsIntLike(int baseType) {
    return baseType == TYPE_INT || baseType == TYPE_BOOL || baseType == TYPE_RADIOBTN_INDEX || baseType == TYPE_INDEX;
}

// The parameter of a block behind a sub-animatable number: id, base type and table entry; false when there is none
// or a table parameter is addressed without an entry.
bool ResolveBlock2(IParamBlock2* pb, int subNum, ParamID& id, int& baseType, int& tab) {
    if (subNum < 0 || subNum >= pb->NumSubs()) return false;
    tab = -1;
    const int index = pb->AnimNumToParamNum(subNum, tab);
    if (index < 0 || index >= pb->NumParams()) return false;
    id = pb->IndextoID(index);
    const ParamDef& def = pb->GetParamDef(id);
    if (is_tab(def.type) && tab < 0) return false;
    if (tab < 0) tab = 0;
    baseType = base_type(def.type);
    return true;
}

}  // namespace

SClass_ID GetTrackControlSuperClass(Animatable* anim, Animatable* client, int subNum) {
    if (client) {
        const SClass_ID sc = client->SuperClassID();
        if (sc == PARAMETER_BLOCK_CLASS_ID) return static_cast<IParamBlock*>(client)->GetAnimParamControlType(subNum);
        if (sc == PARAMETER_BLOCK2_CLASS_ID)
            return static_cast<IParamBlock2*>(client)->GetAnimParamControlType(subNum);
    }
    return anim ? anim->SuperClassID() : 0;
}

BOOL SuperClassFilter::proc(Animatable* anim, Animatable* client, int subNum) {
    return GetTrackControlSuperClass(anim, client, subNum) == superClass ? TRUE : FALSE;
}

int ControlEnum::proc(Animatable* anim, Animatable* client, int sub) {
    owner = client;
    subNum = sub;
    if (anim == control) return ANIM_ENUM_ABORT;
    return ANIM_ENUM_PROCEED;
}

namespace {

// Adds the places (m, i) with m->SubAnim(i) == x to count, stopping at two; holder and index name the first. A
// connection's sub-animatables are its source's track (only while two-way; never the source's owner itself) and
// its block: one whose block is not x, and that reads x's tracks or is not two-way, holds x nowhere and is asked
// no further, so a source that many connections read is looked through at the cost of a flag each.
void CountIn(ReferenceMaker* m, ReferenceTarget* x, int& count, ReferenceMaker*& holder, int& index) {
    if (ConnectionControl* c = ConnectionControl::Of(m))
        if (c->pblock != x && (c->owner == x || !c->TwoWay())) return;
    const int subs = m->NumSubs();
    for (int i = 0; i < subs && count < 2; ++i) {
        if (m->SubAnim(i) != x) continue;
        if (++count == 1) {
            holder = m;
            index = i;
        }
    }
}

// Asks t's dependents but skip for places of x (CountIn) until count reaches two. The connections reading t (ReadersOf)
// hold x nowhere when x is t, and otherwise only while two-way; once every other dependent and every two-way reader
// has been asked, what is left are readers that hold x nowhere, and they are not looked at: a source that many
// connections read is looked through at the cost of what else references it. While the count of two-way readers
// is not sure, every dependent is asked (which makes it sure).
void CountAmong(ReferenceTarget* t, ReferenceTarget* x, ReferenceMaker* skip, int& count, ReferenceMaker*& holder,
                int& index) {
    const int n = t->NumDependents();
    const ConnectionControl::Readers readers = ConnectionControl::ReadersOf(t);
    int others = n - readers.all;               // dependents still to ask that do not read t
    int twoWay = x == t ? 0 : readers.twoWay;  // two-way readers still to ask
    const bool all = others < 0 || twoWay < 0 || (!readers.sure && readers.all > 0);
    if (all) others = n;
    int i = 0;
    for (; i < n && count < 2 && (others > 0 || twoWay > 0); ++i) {
        ReferenceMaker* d = t->GetDependent(i);
        if (!d) continue;
        // Told apart as the readers' count is kept: by the connections' common class, whatever their class id.
        auto* c = dynamic_cast<ConnectionControl*>(d);
        if (c && c->owner == t && c->pblock != t) {
            if (c->TwoWay()) --twoWay;
        } else {
            --others;
        }
        if (d != skip) CountIn(d, x, count, holder, index);
    }
    if (all && i == n) ConnectionControl::ReadersAsked(t);
}

// Counts the places of x: (holder, index) with holder->SubAnim(index) == x, holder among x's dependents, or among
// the dependents of x's one holder there (a maker can show a sub-animatable of what it references as its own, as a
// two-way connection shows its source's track). Stops at two; holder and index name the first.
int CountPlaces(ReferenceTarget* x, ReferenceMaker*& holder, int& index) {
    int count = 0;
    CountAmong(x, x, nullptr, count, holder, index);
    if (count != 1 || !holder->IsRefTarget()) return count;
    CountAmong(static_cast<ReferenceTarget*>(holder), x, x, count, holder, index);
    return count;
}

}  // namespace

bool FindOnlyPlace(Animatable* control, Animatable*& owner, int& subNum) {
    Interface* ip = GetCOREInterface();
    auto* x = dynamic_cast<ReferenceTarget*>(control);
    if (!ip || !x) return false;
    Animatable* const scene = ip->GetScenePointer();
    Animatable* const globalTracks = ip->GetTrackViewRootNode();
    std::unordered_set<Animatable*> climbed{x};
    Animatable* firstHolder = nullptr;
    int firstIndex = -1;
    while (x) {
        ReferenceMaker* holder = nullptr;
        int index = -1;
        if (CountPlaces(x, holder, index) != 1) return false;
        if (!firstHolder) {
            firstHolder = holder;
            firstIndex = index;
        }
        bool inScene = holder == scene || holder == globalTracks;
        if (auto* node = dynamic_cast<INode*>(holder)) inScene = node->IsRootNode() || node->IsInScene();
        if (inScene) {
            owner = firstHolder;
            subNum = firstIndex;
            return true;
        }
        if (dynamic_cast<INode*>(holder) || !climbed.insert(holder).second) return false;
        x = dynamic_cast<ReferenceTarget*>(holder);
    }
    return false;
}

bool FindControlOwner(Animatable* control, ReferenceTarget* start, Animatable*& owner, int& subNum) {
    owner = nullptr;
    subNum = -1;
    if (!control) return false;
    if (!start && FindOnlyPlace(control, owner, subNum)) return true;
    Animatable* root = start;
    if (!root && GetCOREInterface()) root = GetCOREInterface()->GetScenePointer();
    if (!root) return false;
    ControlEnum walk(control);
    if (root->EnumAnimTree(&walk, nullptr, 0) != ANIM_ENUM_ABORT) return false;
    if (!walk.owner) return false;
    owner = walk.owner;
    subNum = walk.subNum;
    return true;
}

bool DependsOn(ReferenceTarget* owner, ReferenceTarget* controller) {
    if (!owner || !controller) return false;
    if (owner == controller) return true;
    owner->BeginDependencyTest();
    controller->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY, NOTIFY_ALL, TRUE);
    return owner->EndDependencyTest() != FALSE;
}


namespace {

// What a connection reads, as one node of the reads: its source track, or its source's owner where the track is
// nothing a reference can name; null for no source or a place without controller (a value that reads nothing).
ReferenceMaker* ReadOf(ReferenceMaker* m, NextSource next) {
    ReferenceTarget* owner = nullptr;
    int index = -1;
    if (!next || !next(m, owner, index) || !owner) return nullptr;
    Animatable* track = SourceTrack(owner, index);
    if (!track) return nullptr;
    if (auto* t = dynamic_cast<ReferenceTarget*>(track)) return t;
    return owner;
}

}  // namespace

bool ChainLoops(ReferenceTarget* controller, ReferenceTarget* owner, int subNum, NextSource next) {
    if (!owner || !controller) return false;
    if (owner == controller || SourceTrack(owner, subNum) == controller) return true;
    // The owner as a whole, through real references (the host's dependency test): what depends on the controller
    // that way loops, whichever of the owner's tracks is read.
    if (DependsOn(owner, controller)) return true;
    // Then the source track through what it reads: real references and the tracks the connections on the way read.
    // Up: from the source through what each maker reads. Down: from the controller through what reads each target.
    // A loop is the source reaching the controller, or the controller reached by the source: either walk that ends
    // without meeting the other's start has seen all there is on its side.
    ReferenceMaker* start = owner;
    if (auto* track = dynamic_cast<ReferenceTarget*>(SourceTrack(owner, subNum))) start = track;
    std::vector<ReferenceMaker*> up{start};
    std::vector<ReferenceTarget*> down{controller};
    std::unordered_set<ReferenceMaker*> upSeen{start}, downSeen{controller};
    auto stepUp = [&]() -> bool {
        ReferenceMaker* m = up.back();
        up.pop_back();
        auto reach = [&](ReferenceMaker* t) {
            if (t && upSeen.insert(t).second) up.push_back(t);
            return t == controller;
        };
        if (reach(ReadOf(m, next))) return true;
        const int n = m->NumRefs();
        for (int i = 0; i < n; ++i) {
            ReferenceTarget* t = m->GetReference(i);
            if (t && m->IsRealDependency(t) && reach(t)) return true;
        }
        return false;
    };
    // The connections reading each node, found by looking once at each holder's (and each node's own) dependents.
    std::unordered_map<ReferenceMaker*, std::vector<ReferenceMaker*>> readers;
    std::unordered_set<ReferenceMaker*> looked;
    auto lookAt = [&](ReferenceTarget* holder) {
        if (!looked.insert(holder).second) return;
        const int n = holder->NumDependents();
        for (int i = 0; i < n; ++i) {
            ReferenceMaker* x = holder->GetDependent(i);
            ReferenceTarget* source = nullptr;
            int index = -1;
            if (x && next && next(x, source, index) && source == holder)
                if (ReferenceMaker* r = ReadOf(x, next)) readers[r].push_back(x);
        }
    };
    auto stepDown = [&]() -> bool {
        ReferenceTarget* t = down.back();
        down.pop_back();
        auto reach = [&](ReferenceMaker* m) {
            if (m == start) return true;
            if (m->IsRefTarget() && downSeen.insert(m).second) down.push_back(static_cast<ReferenceTarget*>(m));
            return false;
        };
        lookAt(t);
        const int n = t->NumDependents();
        for (int i = 0; i < n; ++i) {
            ReferenceMaker* m = t->GetDependent(i);
            if (!m || !m->IsRealDependency(t)) continue;
            if (m->IsRefTarget()) lookAt(static_cast<ReferenceTarget*>(m));
            if (reach(m)) return true;
        }
        if (const auto it = readers.find(t); it != readers.end()) {
            const std::vector<ReferenceMaker*> found = std::move(it->second);
            readers.erase(it);
            for (ReferenceMaker* x : found)
                if (reach(x)) return true;
        }
        return false;
    };
    while (!up.empty() && !down.empty())
        if (stepUp() || stepDown()) return true;
    return false;
}

bool IsValidSubNum(Animatable* owner, int subNum) { return owner && subNum >= 0 && subNum < owner->NumSubs(); }

Animatable* SourceTrack(Animatable* owner, int subNum) {
    if (!IsValidSubNum(owner, subNum)) return nullptr;
    Animatable* track = owner->SubAnim(subNum);
    return IsNoControllerTrack(track) ? nullptr : track;
}

TimeValue ShiftTime(TimeValue t, bool useOffset, float offsetSeconds) {
    if (!useOffset || !std::isfinite(offsetSeconds)) return t;
    const double shift = std::trunc(static_cast<double>(offsetSeconds) * TIME_TICKSPERSEC);
    if (shift == 0.0) return t;
    const double shifted = std::clamp(static_cast<double>(t) + shift, -static_cast<double>(kLastShiftedTime),
                                      static_cast<double>(kLastShiftedTime));
    return static_cast<TimeValue>(shifted);
}

Interval ShiftBack(const Interval& valid, TimeValue ts, TimeValue t) {
    if (ts == t) return valid;
    if (!valid.InInterval(ts)) return Interval(t, t);
    // The times t' whose shifted time (t' + d, held at the time line's ends) lies in valid: an end at or past the
    // held range leaves that side open.
    const long long d = static_cast<long long>(ts) - t;
    const long long a = valid.Start() <= -kLastShiftedTime ? TIME_NegInfinity
                                                           : std::max<long long>(valid.Start() - d, TIME_NegInfinity + 1LL);
    const long long b = valid.End() >= kLastShiftedTime ? TIME_PosInfinity
                                                        : std::min<long long>(valid.End() - d, TIME_PosInfinity - 1LL);
    if (a > t || b < t) return Interval(t, t);
    return Interval(static_cast<TimeValue>(a), static_cast<TimeValue>(b));
}

BlockFloatSource ResolveBlockFloat(IParamBlock2* pb, int subNum) {
    BlockFloatSource source;
    ParamID id = 0;
    int type = 0, tab = 0;
    if (!pb || !ResolveBlock2(pb, subNum, id, type, tab)) return source;
    source.id = id;
    source.tab = tab;
    source.kind = IsFloatLike(type) ? BlockFloatSource::kFloat
                  : IsIntLike(type) ? BlockFloatSource::kInt
                                    : BlockFloatSource::kZero;
    return source;
}

bool ReadBlockFloat(IParamBlock2* pb, const BlockFloatSource& source, TimeValue t, float& value, Interval& valid) {
    switch (source.kind) {
        case BlockFloatSource::kFloat: {
            float f = 0.0f;
            pb->GetValue(source.id, t, f, valid, source.tab);
            value = f;
            return true;
        }
        case BlockFloatSource::kInt: {
            int i = 0;
            pb->GetValue(source.id, t, i, valid, source.tab);
            value = static_cast<float>(i);
            return true;
        }
        case BlockFloatSource::kZero:
            value = 0.0f;
            return true;
        default:
            return false;
    }
}

bool ReadFloat(Animatable* owner, int subNum, TimeValue t, float& value, Interval& valid) {
    if (!IsValidSubNum(owner, subNum)) return false;
    const SClass_ID sc = owner->SuperClassID();
    if (sc == PARAMETER_BLOCK_CLASS_ID) {
        auto* pb = static_cast<IParamBlock*>(owner);
        const int index = pb->AnimNumToParamNum(subNum);
        if (index < 0 || index >= pb->NumParams()) return false;
        const int type = pb->GetParameterType(index);
        if (type == TYPE_FLOAT) {
            float f = 0.0f;
            pb->GetValue(index, t, f, valid);
            value = f;
        } else if (type == TYPE_INT || type == TYPE_BOOL) {
            int i = 0;
            pb->GetValue(index, t, i, valid);
            value = static_cast<float>(i);
        } else {
            value = 0.0f;
        }
        return true;
    }
    if (sc == PARAMETER_BLOCK2_CLASS_ID) {
        auto* pb = static_cast<IParamBlock2*>(owner);
        return ReadBlockFloat(pb, ResolveBlockFloat(pb, subNum), t, value, valid);
    }
    Animatable* track = owner->SubAnim(subNum);
    if (!track || track->SuperClassID() != CTRL_FLOAT_CLASS_ID) return false;
    float f = 0.0f;
    static_cast<Control*>(track)->GetValue(t, &f, valid, CTRL_ABSOLUTE);
    value = f;
    return true;
}

bool WriteFloat(Animatable* owner, int subNum, TimeValue t, float value, int commit, GetSetMethod method) {
    if (!IsValidSubNum(owner, subNum) || !std::isfinite(value)) return false;
    const SClass_ID sc = owner->SuperClassID();
    if (sc == PARAMETER_BLOCK_CLASS_ID) {
        auto* pb = static_cast<IParamBlock*>(owner);
        const int index = pb->AnimNumToParamNum(subNum);
        if (index < 0 || index >= pb->NumParams()) return false;
        const int type = pb->GetParameterType(index);
        Interval iv = FOREVER;
        if (type == TYPE_FLOAT) {
            float v = value;
            if (method == CTRL_RELATIVE) {
                float cur = 0.0f;
                pb->GetValue(index, t, cur, iv);
                v += cur;
            }
            return pb->SetValue(index, t, v) != FALSE;
        }
        if (type == TYPE_INT || type == TYPE_BOOL) {
            int v = static_cast<int>(value);
            if (method == CTRL_RELATIVE) {
                int cur = 0;
                pb->GetValue(index, t, cur, iv);
                v += cur;
            }
            return pb->SetValue(index, t, v) != FALSE;
        }
        return false;
    }
    if (sc == PARAMETER_BLOCK2_CLASS_ID) {
        auto* pb = static_cast<IParamBlock2*>(owner);
        ParamID id = 0;
        int type = 0, tab = 0;
        if (!ResolveBlock2(pb, subNum, id, type, tab)) return false;
        if (IsFloatLike(type)) {
            float v = value;
            if (method == CTRL_RELATIVE) v += pb->GetFloat(id, t, tab);
            return pb->SetValue(id, t, v, tab) != FALSE;
        }
        if (IsIntLike(type)) {
            int v = static_cast<int>(value);
            if (method == CTRL_RELATIVE) v += pb->GetInt(id, t, tab);
            return pb->SetValue(id, t, v, tab) != FALSE;
        }
        return false;
    }
    Animatable* track = owner->SubAnim(subNum);
    if (!track || track->SuperClassID() != CTRL_FLOAT_CLASS_ID) return false;
    float v = value;
    static_cast<Control*>(track)->SetValue(t, &v, commit, method);
    return true;
}

Control* TrackControl(Animatable* owner, int subNum, SClass_ID sclass, SClass_ID sclass2) {
    if (!IsValidSubNum(owner, subNum)) return nullptr;
    Animatable* track = owner->SubAnim(subNum);
    if (!track) return nullptr;
    const SClass_ID sc = track->SuperClassID();
    if (sc != sclass && (sclass2 == 0 || sc != sclass2)) return nullptr;
    return dynamic_cast<Control*>(track);
}

bool ReadPoint3(Animatable* owner, int subNum, TimeValue t, Point3& value, Interval& valid) {
    if (!IsValidSubNum(owner, subNum)) return false;
    const SClass_ID sc = owner->SuperClassID();
    if (sc == PARAMETER_BLOCK_CLASS_ID) {
        auto* pb = static_cast<IParamBlock*>(owner);
        const int index = pb->AnimNumToParamNum(subNum);
        if (index < 0 || index >= pb->NumParams()) return false;
        Point3 p(0.0f, 0.0f, 0.0f);
        if (pb->GetParameterType(index) == TYPE_POINT3) pb->GetValue(index, t, p, valid);
        value = p;
        return true;
    }
    if (sc == PARAMETER_BLOCK2_CLASS_ID) {
        auto* pb = static_cast<IParamBlock2*>(owner);
        ParamID id = 0;
        int type = 0, tab = 0;
        if (!ResolveBlock2(pb, subNum, id, type, tab)) return false;
        Point3 p(0.0f, 0.0f, 0.0f);
        if (type == TYPE_POINT3) pb->GetValue(id, t, p, valid, tab);
        value = p;
        return true;
    }
    Control* track = TrackControl(owner, subNum, CTRL_POSITION_CLASS_ID, CTRL_POINT3_CLASS_ID);
    if (!track) return false;
    Point3 p(0.0f, 0.0f, 0.0f);
    track->GetValue(t, &p, valid, CTRL_ABSOLUTE);
    value = p;
    return true;
}

bool WritePoint3(Animatable* owner, int subNum, TimeValue t, Point3 value, int commit, GetSetMethod method) {
    if (!IsValidSubNum(owner, subNum)) return false;
    const SClass_ID sc = owner->SuperClassID();
    if (sc == PARAMETER_BLOCK_CLASS_ID) {
        auto* pb = static_cast<IParamBlock*>(owner);
        const int index = pb->AnimNumToParamNum(subNum);
        if (index < 0 || index >= pb->NumParams() || pb->GetParameterType(index) != TYPE_POINT3) return false;
        if (method == CTRL_RELATIVE) {
            Point3 cur;
            Interval iv = FOREVER;
            pb->GetValue(index, t, cur, iv);
            value += cur;
        }
        return pb->SetValue(index, t, value) != FALSE;
    }
    if (sc == PARAMETER_BLOCK2_CLASS_ID) {
        auto* pb = static_cast<IParamBlock2*>(owner);
        ParamID id = 0;
        int type = 0, tab = 0;
        if (!ResolveBlock2(pb, subNum, id, type, tab) || type != TYPE_POINT3) return false;
        if (method == CTRL_RELATIVE) {
            Point3 cur;
            Interval iv = FOREVER;
            pb->GetValue(id, t, cur, iv, tab);
            value += cur;
        }
        return pb->SetValue(id, t, value, tab) != FALSE;
    }
    Control* track = TrackControl(owner, subNum, CTRL_POSITION_CLASS_ID, CTRL_POINT3_CLASS_ID);
    if (!track) return false;
    track->SetValue(t, &value, commit, method);
    return true;
}

ParamDimension* SourceDim(Animatable* owner, int subNum) {
    if (!IsValidSubNum(owner, subNum)) return nullptr;
    return owner->GetParamDimension(subNum);
}

int ConnectionPostPatch::Proc(RemapDir& remap) {
    if (!control || refIndex < 0 || refIndex >= control->NumRefs()) return TRUE;
    RefTargetHandle current = control->GetReference(refIndex);
    if (!current) return TRUE;
    RefTargetHandle mapped = remap.FindMapping(current);
    if (mapped && mapped != current) control->ReplaceReference(refIndex, mapped);
    return TRUE;
}

}  // namespace ConnectionTarget
