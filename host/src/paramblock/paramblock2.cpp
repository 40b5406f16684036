// IParamBlock2: the values of one block, their controllers, references, undo, notification, save and load.
//
// Storage: one Tab<PB2Value> per parameter (a non-tab parameter has exactly one entry). A PB2Value's `control`
// is the entry's controller (a reference), `r` its node or reference target (a reference unless P_NO_REF or
// P_OWNERS_REF). P_NO_REF targets are watched by a monitor, so that a deleted target is cleared rather than left
// dangling.
//
// Undo: reference changes go through ReplaceReference, which records them. Everything else is recorded by the
// block in two records put around the reference changes of one operation: undo runs the records in reverse, so
// the first record's undo runs after the references are back, and the last record's redo after they are set
// again. That is where the accessor is told and dependents are notified.
#include <orvane/paramblock.h>
#include <orvane/nocontroller.h>
#include <orvane/paramrelay.h>
#include <orvane/paramtables.h>

#include "finitenumbers.h"
#include "../kernel/kernel_internal.h"

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/scenefile.h>
#include <orvane/workedfromwatched.h>

#if __has_include(<orvane/node.h>)
#include <orvane/node.h>
#define PB_HAVE_NODE 1
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <functional>
#include <limits>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

// ---------------------------------------------------------------- type classes
// Defined here, where the reads test them for every value: the library's own calls inline the local forms.
namespace {
constexpr bool FloatType(int type) {
    switch (base_type(type)) {
        case TYPE_FLOAT:
        case TYPE_ANGLE:
        case TYPE_PCNT_FRAC:
        case TYPE_WORLD:
        case TYPE_COLOR_CHANNEL: return true;
        default: return false;
    }
}

constexpr bool IntType(int type) {
    switch (base_type(type)) {
        case TYPE_INT:
        case TYPE_BOOL:
        case TYPE_INDEX:
        case TYPE_RADIOBTN_INDEX:
        case TYPE_TIMEVALUE: return true;
        default: return false;
    }
}

constexpr bool Point3Type(int type) {
    switch (base_type(type)) {
        case TYPE_POINT3:
        case TYPE_RGBA:
        case TYPE_HSV: return true;
        default: return false;
    }
}

constexpr bool Point4Type(int type) {
    switch (base_type(type)) {
        case TYPE_POINT4:
        case TYPE_FRGBA: return true;
        default: return false;
    }
}

constexpr bool StringType(int type) {
    switch (base_type(type)) {
        case TYPE_STRING:
        case TYPE_FILENAME:
        case TYPE_BITMAP: return true;
        default: return false;
    }
}
}  // namespace

bool IsFloatParamType(int type) { return FloatType(type); }
bool IsIntParamType(int type) { return IntType(type); }
bool IsPoint3ParamType(int type) { return Point3Type(type); }
bool IsPoint4ParamType(int type) { return Point4Type(type); }
bool IsStringParamType(int type) { return StringType(type); }

namespace {

// ---- node pointers: a node is a reference target of superclass BASENODE_CLASS_ID
#ifdef PB_HAVE_NODE
ReferenceTarget* NodeAsTarget(INode* n) { return n; }
INode* KnownNode(ReferenceTarget* r) { return static_cast<INode*>(r); }  // r is null or a node
#else
// Until the node class is linked in, a node is a reference target at the start of its object.
ReferenceTarget* NodeAsTarget(INode* n) { return reinterpret_cast<ReferenceTarget*>(n); }
INode* KnownNode(ReferenceTarget* r) { return reinterpret_cast<INode*>(r); }
#endif

// Change stamps: one counter for every block, so that no two states of any blocks share a number.
std::uint64_t NextChangeStamp() {
    static std::atomic<std::uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool HasCtrlSlot(const ParamDef& d) { return d.IsAnimatable() && ParamControlSuperClass(d.type) != 0; }
bool HasValueSlot(const ParamDef& d) { return IsRefParamType(d.type) && !(d.flags & (P_NO_REF | P_OWNERS_REF)); }
bool IsWeakRef(const ParamDef& d) { return IsRefParamType(d.type) && (d.flags & P_NO_REF); }

// The zero value of a type (also what a parameter without a default starts with).
PB2Value InitialValue(const ParamDef& d) {
    PB2Value v;
    if (d.has_default && !(d.flags & P_NO_INIT)) {
        v = d.def;
        v.control = nullptr;
        if (IsRefParamType(d.type)) v.r = nullptr;  // references are never shared through a default
    }
    return v;
}

// Copies the parts of a value that its type stores (leaving control and r alone).
void CopyStored(PB2Value& dst, const PB2Value& src, int type) {
    if (FloatType(type))
        dst.f = src.f;
    else if (IntType(type))
        dst.i = src.i;
    else if (Point3Type(type))
        dst.p = src.p;
    else if (Point4Type(type))
        dst.p4 = src.p4;
    else if (base_type(type) == TYPE_POINT2)
        dst.p2 = src.p2;
    else if (base_type(type) == TYPE_MATRIX3)
        dst.m = src.m;
    else if (StringType(type))
        dst.s = src.s;
}

// The nearest int (saturating; NaN gives 0): a float past the int range is never cast.
int RoundToInt(float f) { return OrvaneSDK::ParamNumbers::RoundSaturated(f); }

// ---- holding values to their parameter
// Every float value that enters a block (a set, a tab insert, a load) or leaves it (a controller's or an accessor's
// value) is held finite: +-infinity at +-the largest float, NaN at 0 (the nearest value of the declared range to
// 0, where one is declared). A declared range is what a rollout offers, not a hold: a value past it is stored as
// given, and the owning class holds only where a value past it would fault (a hang, memory without bound, a
// non-finite result). Points and matrices keep finite components the same way. Scripts refuse non-finite numbers
// before they come here (the script bridge); the checked path asks the validator before the value is held.

// The declared range of a float parameter in stored units (lo <= hi); false when it declares none.
bool StoredFloatRange(const ParamDef& d, float& lo, float& hi) {
    if (!d.has_range) return false;
    float a = d.FromDisplay(d.range_low.f), b = d.FromDisplay(d.range_high.f);
    if (std::isnan(a) || std::isnan(b)) return false;
    if (a > b) std::swap(a, b);
    lo = a;
    hi = b;
    return true;
}

// Non-finite components of a point or a matrix: NaN at 0, +-infinity at +-the largest float.
float FiniteComponent(float f) { return OrvaneSDK::ParamNumbers::Finite(f); }

// NaN counts as 0, held to the range.
float NaNStandIn(const ParamDef& d) {
    float lo = 0.0f, hi = 0.0f;
    return StoredFloatRange(d, lo, hi) ? FiniteComponent(std::clamp(0.0f, lo, hi)) : 0.0f;
}

float HoldFloat(const ParamDef& d, float f) {
    if (std::isnan(f)) return NaNStandIn(d);
    return FiniteComponent(f);
}

int HoldInt(const ParamDef&, int i) { return i; }

// An int-like parameter's value from a float (a controller's): rounded without overflow (NaN counts as 0).
int HoldIntFromFloat(const ParamDef& d, float f) { return HoldInt(d, RoundToInt(f)); }

Point3 FinitePoint(const Point3& p) {
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) return p;
    return Point3(FiniteComponent(p.x), FiniteComponent(p.y), FiniteComponent(p.z));
}

// Holds the stored part of v for parameter d (see HoldFloat).
void HoldStored(const ParamDef& d, PB2Value& v) {
    const int type = d.type;
    if (FloatType(type)) {
        v.f = HoldFloat(d, v.f);
    } else if (IntType(type)) {
        v.i = HoldInt(d, v.i);
    } else if (Point3Type(type)) {
        v.p = FinitePoint(v.p);
    } else if (Point4Type(type)) {
        v.p4 = Point4(FiniteComponent(v.p4.x), FiniteComponent(v.p4.y), FiniteComponent(v.p4.z),
                      FiniteComponent(v.p4.w));
    } else if (base_type(type) == TYPE_POINT2) {
        v.p2 = Point2(FiniteComponent(v.p2.x), FiniteComponent(v.p2.y));
    } else if (base_type(type) == TYPE_MATRIX3) {
        for (int r = 0; r < 4; ++r) {
            const Point3 row = v.m.GetRow(r);
            const Point3 held = FinitePoint(row);
            if (!(held == row)) v.m.SetRow(r, held);
        }
    }
}

constexpr USHORT PB_HEADER_CHUNK = 0x0001;
constexpr USHORT PB_LAYOUT_CHUNK = 0x0002;
constexpr USHORT PB_PARAM_CHUNK = 0x0010;
constexpr std::uint32_t PB_MAX_ENTRIES = 1u << 22;

}  // namespace

// ---------------------------------------------------------------- the copy of the numbers
// What typed number reads need of every entry (the stored float and int and the controller), packed in one
// allocation that starts a cache line: this header, each parameter's span of entries, then the entries, 16 bytes
// each. It stands for one change stamp of its block (IParamBlock2::numbersStamp); every change of the block's
// entries moves the stamp, and the next reads make the copy again (Impl::Numbers).
struct IParamBlock2::NumberCopy {
    struct Span {
        int first;  // index of the parameter's first entry among the entries
        int count;
    };
    struct Number {
        float f;
        int i;
        Control* control;
    };
    static_assert(sizeof(Number) == 16);
    static constexpr std::align_val_t kAlign{64};
    // Blocks with more entries are read through their tables (a copy would cost more lines than it saves).
    static constexpr size_t kMaxEntries = 256;

    int params;
    int entries;

    static size_t NumbersOffset(size_t params) {
        return (sizeof(NumberCopy) + params * sizeof(Span) + alignof(Number) - 1) / alignof(Number) * alignof(Number);
    }
    static size_t Bytes(size_t params, size_t entries) { return NumbersOffset(params) + entries * sizeof(Number); }
    Span* spans() { return reinterpret_cast<Span*>(reinterpret_cast<unsigned char*>(this) + sizeof(NumberCopy)); }
    Number* numbers() {
        return reinterpret_cast<Number*>(reinterpret_cast<unsigned char*>(this) + NumbersOffset(static_cast<size_t>(params)));
    }

    static NumberCopy* Make(size_t params, size_t entries) {
        void* raw = ::operator new(Bytes(params, entries), kAlign);
        auto* c = new (raw) NumberCopy{static_cast<int>(params), static_cast<int>(entries)};
        for (size_t k = 0; k < params; ++k) new (c->spans() + k) Span{0, 0};
        for (size_t k = 0; k < entries; ++k) new (c->numbers() + k) Number{0.0f, 0, nullptr};
        return c;
    }
    static void Free(NumberCopy* c) {
        if (c) ::operator delete(static_cast<void*>(c), kAlign);
    }
};

// ---------------------------------------------------------------- implementation
struct IParamBlock2::Impl : public IRefTargMonitor {
    explicit Impl(IParamBlock2* b) : self(b), values(b->values) {}
    ~Impl() override {
        DropMonitors();
        // The tracks of entries without controller go with the block; one that a script still holds is flagged
        // deleted and goes when it is let go.
        for (NoControllerTrack* t : noController) {
            if (!t) continue;
            if (t->KeepAliveCount() > 1 || t->HasDependents()) {
                t->SetAFlag(A_IS_DELETED);
                t->DecKeepAlive();
            } else {
                t->DeleteThis();
            }
        }
    }

    IParamBlock2* self;
    std::vector<Tab<PB2Value>>& values;  // the block's, by parameter index

    // Reference layout, per parameter: its first reference, references per entry, first sub-animatable (-1 when
    // it has no controllers) and whether the first reference of an entry is the controller. With the two
    // members above, what a look-up by sub-animatable number (AnimToSlot) reads of this object lies in its first
    // 64 bytes.
    struct ParamRefs {
        int base = 0, stride = 0, anim = -1;
        bool ctrl = false;
    };
    std::vector<ParamRefs> paramRefs;
    int numRefs = 0, numAnims = 0;
    bool layoutDirty = true;
    struct RefSlot {
        int i, j;
        bool ctrl;
    };
    std::vector<RefSlot> refSlots;  // per reference number: its parameter, entry and kind

    // Write's set through an entry's controller: the entry, and whether the block passed that controller's change
    // message on to its dependents meanwhile as the change of the entry, whole (all parts, all time), so that
    // telling them again after the set would repeat it.
    struct Relay {
        int i = -1, j = -1;
        bool heard = false;
    } relay;

    std::vector<std::pair<MapID, IParamMap2*>> maps;
    std::vector<WStr> strRing;  // made on the first string read (most blocks never give one)
    int strNext = 0;
    // False while no reference slot can hold anything (since the values were built no reference was set and no
    // entry holding one was put in): reference reads answer null without looking. Most blocks hold none.
    bool mayHaveRefs = false;
    // Entries put into a tab keep the flag true where one of them holds a controller or a reference.
    void NoteRefsOf(const PB2Value* v, size_t n) {
        for (size_t k = 0; k < n && !mayHaveRefs; ++k)
            if (v[k].control || v[k].r) mayHaveRefs = true;
    }

    // Load: the layout saved in the file (param id, entry, 0 controller / 1 value) per saved reference.
    struct SavedSlot {
        ParamID id;
        int entry;
        int kind;
    };
    std::vector<SavedSlot> savedLayout;
    bool haveSavedLayout = false;

    // Monitors of P_NO_REF targets: per parameter one slot per entry (none where the entry holds nothing), with the
    // target the slot is listed under in `watched`, which gives the entries that watch each target. A deleted target
    // so finds its entries without a look through every entry of the block, and an insertion or deletion in a tab
    // touches only the entries from that point on. A tab's slots may end before its entries do: the entries past them
    // hold nothing.
    struct WeakSlot {
        RefTargMonitorRefMaker* monitor = nullptr;
        ReferenceTarget* key = nullptr;  // as listed in `watched`
    };
    std::vector<std::vector<WeakSlot>> weakSlots;  // by param index (empty but for weak tabs and parameters)
    std::unordered_map<ReferenceTarget*, std::vector<std::pair<int, int>>> watched;

    // The tracks that SubAnim answers for entries without controller, by sub-animatable number (made on first
    // use; each holds one keep-alive of the block's).
    std::vector<NoControllerTrack*> noController;
    NoControllerTrack* NoController(int anim) {
        if (anim >= static_cast<int>(noController.size())) noController.resize(static_cast<size_t>(anim) + 1, nullptr);
        NoControllerTrack*& t = noController[static_cast<size_t>(anim)];
        if (!t) {
            t = new NoControllerTrack;
            t->IncKeepAlive();
        }
        return t;
    }

    ParamBlockDesc2* desc() { return self->desc; }
    ParamDef& def(int i) { return desc()->paramdefs[static_cast<size_t>(i)]; }
    int count(int i) const { return values[static_cast<size_t>(i)].Count(); }
    // An entry to change: the block's change stamp moves. Reads that change nothing use at().
    PB2Value& entry(int i, int j) {
        Touch();
        return values[static_cast<size_t>(i)][j];
    }
    const PB2Value& at(int i, int j) const { return values[static_cast<size_t>(i)][j]; }
    // A parameter's entries to change (insert, delete, resize, load): the change stamp moves.
    Tab<PB2Value>& tab(int i) {
        Touch();
        return values[static_cast<size_t>(i)];
    }
    void Touch() { self->stamp = NextChangeStamp(); }

    void Build() {
        DropMonitors();  // of the entries that were
        Touch();
        mayHaveRefs = false;
        values.clear();
        if (!desc()) return;
        values.resize(static_cast<size_t>(desc()->Count()));
        for (int i = 0; i < desc()->Count(); ++i) {
            const ParamDef& d = def(i);
            const int n = d.IsTab() ? d.tab_size : 1;
            Tab<PB2Value>& t = values[static_cast<size_t>(i)];
            if (n <= 0) continue;
            t.Append(n, nullptr);  // zero values, made in place
            if (d.has_default && !(d.flags & P_NO_INIT)) {
                for (int j = 0; j < n; ++j) {  // as InitialValue gives, copied straight from the default
                    PB2Value& v = t[j];
                    v = d.def;
                    v.control = nullptr;
                    if (IsRefParamType(d.type)) v.r = nullptr;
                }
            }
        }
        layoutDirty = true;
    }

    void Layout() {
        if (!layoutDirty) return;
        const int n = desc() ? desc()->Count() : 0;
        paramRefs.assign(static_cast<size_t>(n), ParamRefs{});
        int r = 0, a = 0;
        for (int i = 0; i < n; ++i) {
            const ParamDef& d = def(i);
            ParamRefs& p = paramRefs[static_cast<size_t>(i)];
            p.ctrl = HasCtrlSlot(d);
            p.stride = (p.ctrl ? 1 : 0) + (HasValueSlot(d) ? 1 : 0);
            p.base = r;
            r += p.stride * count(i);
            if (p.ctrl) {
                p.anim = a;
                a += count(i);
            }
        }
        numRefs = r;
        numAnims = a;
        refSlots.clear();
        refSlots.reserve(static_cast<size_t>(r));
        for (int i = 0; i < n; ++i) {
            const ParamRefs& p = paramRefs[static_cast<size_t>(i)];
            for (int j = 0; p.stride > 0 && j < count(i); ++j)
                for (int k = 0; k < p.stride; ++k)
                    refSlots.push_back({i, j, p.ctrl && k == 0});
        }
        layoutDirty = false;
    }

    int CtrlRef(int i, int j) {
        Layout();
        if (!HasCtrlSlot(def(i))) return -1;
        const ParamRefs& p = paramRefs[static_cast<size_t>(i)];
        return p.base + j * p.stride;
    }
    int ValueRef(int i, int j) {
        Layout();
        if (!HasValueSlot(def(i))) return -1;
        const ParamRefs& p = paramRefs[static_cast<size_t>(i)];
        return p.base + j * p.stride + (p.ctrl ? 1 : 0);
    }
    // Reference number -> (param, entry, is controller). False when out of range.
    bool RefToSlot(int ref, int& i, int& j, bool& ctrl) {
        Layout();
        if (ref < 0 || ref >= numRefs) return false;
        if (refSlots.size() == static_cast<size_t>(numRefs)) {
            const RefSlot& slot = refSlots[static_cast<size_t>(ref)];
            i = slot.i;
            j = slot.j;
            ctrl = slot.ctrl;
            return true;
        }
        const int n = static_cast<int>(paramRefs.size());
        // The last parameter whose base is at or below ref and that has references.
        for (int k = n - 1; k >= 0; --k) {
            const ParamRefs& p = paramRefs[static_cast<size_t>(k)];
            if (p.stride == 0 || p.base > ref) continue;
            const int off = ref - p.base;
            if (off >= p.stride * count(k)) return false;
            i = k;
            j = off / p.stride;
            ctrl = p.ctrl && (off % p.stride) == 0;
            return true;
        }
        return false;
    }
    // The first reference number whose slot holds target (as GetReference answers it), as its parameter, entry and
    // kind; false when none does. Call with mayHaveRefs set.
    bool FirstSlotOf(RefTargetHandle target, int& i, int& j, bool& ctrl) {
        Layout();
        if (refSlots.size() == static_cast<size_t>(numRefs)) {
            for (const RefSlot& slot : refSlots) {
                const PB2Value& e = at(slot.i, slot.j);
                if ((slot.ctrl ? static_cast<RefTargetHandle>(e.control) : e.r) != target) continue;
                i = slot.i;
                j = slot.j;
                ctrl = slot.ctrl;
                return true;
            }
            return false;
        }
        for (int r = 0; r < numRefs; ++r) {
            if (self->GetReference(r) == target) return RefToSlot(r, i, j, ctrl);
        }
        return false;
    }
    bool AnimToSlot(int anim, int& i, int& j) {
        Layout();
        if (anim < 0 || anim >= numAnims) return false;
        for (int k = static_cast<int>(paramRefs.size()) - 1; k >= 0; --k) {
            const int base = paramRefs[static_cast<size_t>(k)].anim;
            if (base < 0 || base > anim) continue;
            if (anim - base >= count(k)) return false;
            i = k;
            j = anim - base;
            return true;
        }
        return false;
    }

    int IndexOf(ParamID id) { return desc() ? desc()->IDtoIndex(id) : -1; }
    bool Valid(int i, int j) { return i >= 0 && i < static_cast<int>(values.size()) && j >= 0 && j < count(i); }

    // ---- entries named by the undo records
    // A record names the entry it changes by its parameter and its tag, not by its place: an edit made outside undo
    // (an insertion or deletion with the hold suspended) may have moved it since, or taken it out. An entry gets its
    // tag when a record first names it (entries that records put in get theirs then), and keeps it wherever it moves
    // in its table; the tag is not part of the value (not copied by CopyStored, not saved).
    static std::uint32_t NewTag() {
        static std::uint32_t next = 0;
        if (++next == 0) ++next;  // 0 names no entry
        return next;
    }
    std::uint64_t TagOf(int i, int j) {
        PB2Value& e = values[static_cast<size_t>(i)][j];  // not a change of the value: the stamp stays
        if (e.tag == 0) e.tag = NewTag();
        return e.tag;
    }
    // Where the entry tagged `tag` of parameter i stands now (looked for at `hint` first), -1 when it is not there.
    int FindTagged(int i, std::uint64_t tag, int hint) const {
        const Tab<PB2Value>& t = values[static_cast<size_t>(i)];
        const int n = t.Count();
        if (hint >= 0 && hint < n && t[hint].tag == tag) return hint;
        for (int j = 0; j < n; ++j)
            if (t[j].tag == tag) return j;
        return -1;
    }
    struct EntryName {
        ParamID id;
        int at;             // where it stood when named
        std::uint64_t tag;  // 0 for a parameter that is no table (its one entry)
    };
    EntryName NameEntry(int i, int j) { return {def(i).ID, j, def(i).IsTab() ? TagOf(i, j) : 0}; }
    // The named entry now: its parameter's index in k and its place in j; false when it is gone.
    bool Locate(const EntryName& e, int& k, int& j) {
        k = IndexOf(e.id);
        if (k < 0) return false;
        j = e.tag ? FindTagged(k, e.tag, e.at) : e.at;
        return Valid(k, j);
    }

    ReferenceMaker* Owner() { return self->GetOwner(); }

    // ---- monitors of weak targets
    // Monitors are taken out of their slots before they go, and made before they are put in: what a target does
    // when it gains or loses a maker then finds the slots in order.
    static void Delete(std::vector<RefTargMonitorRefMaker*>& gone) {
        OrvaneSDK::HoldSuspend suspend;
        for (RefTargMonitorRefMaker* m : gone) m->DeleteThis();
    }
    void DropMonitors() {
        std::vector<RefTargMonitorRefMaker*> gone;
        for (auto& watchers : weakSlots)
            for (WeakSlot& w : watchers)
                if (w.monitor) gone.push_back(w.monitor);
        weakSlots.clear();
        watched.clear();
        Delete(gone);
    }
    std::vector<WeakSlot>& WeakSlots(int i) {
        if (weakSlots.size() < values.size()) weakSlots.resize(values.size());
        return weakSlots[static_cast<size_t>(i)];
    }
    RefTargMonitorRefMaker* MonitorOf(int i, int j) const {
        if (i < 0 || static_cast<size_t>(i) >= weakSlots.size() || j < 0) return nullptr;
        const std::vector<WeakSlot>& watchers = weakSlots[static_cast<size_t>(i)];
        return static_cast<size_t>(j) < watchers.size() ? watchers[static_cast<size_t>(j)].monitor : nullptr;
    }
    void Watch(ReferenceTarget* key, int i, int j) {
        if (key) watched[key].emplace_back(i, j);
    }
    void Unwatch(ReferenceTarget* key, int i, int j) {
        if (!key) return;
        auto it = watched.find(key);
        if (it == watched.end()) return;
        auto& entries = it->second;
        auto e = std::find(entries.begin(), entries.end(), std::make_pair(i, j));
        if (e != entries.end()) entries.erase(e);
        if (entries.empty()) watched.erase(it);
    }
    // Empties slot (i, j) and answers its monitor (null when it had none).
    RefTargMonitorRefMaker* TakeMonitor(int i, int j) {
        std::vector<WeakSlot>& watchers = WeakSlots(i);
        if (j < 0 || static_cast<size_t>(j) >= watchers.size()) return nullptr;
        WeakSlot w = watchers[static_cast<size_t>(j)];
        watchers[static_cast<size_t>(j)] = WeakSlot{};
        Unwatch(w.key, i, j);
        return w.monitor;
    }
    // The slot of (i, j) watches what the entry holds now.
    void SyncMonitor(int i, int j) {
        const ParamDef& d = def(i);
        if (!IsWeakRef(d) || j < 0) return;
        OrvaneSDK::HoldSuspend suspend;
        ReferenceTarget* r = Valid(i, j) ? at(i, j).r : nullptr;
        if (RefTargMonitorRefMaker* m = MonitorOf(i, j)) {
            const WeakSlot& w = weakSlots[static_cast<size_t>(i)][static_cast<size_t>(j)];
            if (r && m->GetRef() == r && w.key == r) return;
            m = TakeMonitor(i, j);
            if (!r) {
                m->DeleteThis();
                return;
            }
            m->SetRef(r);
            Place(i, j, m, r);
            return;
        }
        if (r) Place(i, j, new RefTargMonitorRefMaker(*this, r, false), r);
    }
    // Puts monitor m, watching r, into the (empty) slot of (i, j).
    void Place(int i, int j, RefTargMonitorRefMaker* m, ReferenceTarget* r) {
        std::vector<WeakSlot>& watchers = WeakSlots(i);
        if (static_cast<size_t>(j) >= watchers.size()) watchers.resize(static_cast<size_t>(j) + 1);
        watchers[static_cast<size_t>(j)] = WeakSlot{m, r};
        Watch(r, i, j);
    }
    // The entries of weak tab i from `from` on moved by `by` (added before them, or taken out when negative; the
    // slots of entries taken out were dropped already): they are listed under their new numbers.
    void RenumberMonitors(int i, int from, int by) {
        std::vector<WeakSlot>& watchers = WeakSlots(i);
        for (size_t j = static_cast<size_t>(std::max(from, 0)); j < watchers.size(); ++j) {
            const WeakSlot& w = watchers[j];
            if (!w.key) continue;
            auto it = watched.find(w.key);
            if (it == watched.end()) continue;
            const int now = static_cast<int>(j);
            for (auto& e : it->second)
                if (e.first == i && e.second == now - by) {
                    e.second = now;
                    break;
                }
        }
    }
    // n entries were inserted into tab i before `at`: slots for them, those after renumbered, the new ones watched.
    void MonitorsInserted(int i, int at, int n) {
        if (!IsWeakRef(def(i))) return;
        std::vector<WeakSlot>& watchers = WeakSlots(i);
        if (static_cast<size_t>(at) <= watchers.size()) {
            watchers.insert(watchers.begin() + at, static_cast<size_t>(n), WeakSlot{});
            RenumberMonitors(i, at + n, n);
        }
        for (int j = at; j < at + n; ++j) SyncMonitor(i, j);
    }
    // n entries were deleted from tab i at `at`: their monitors go, those after are renumbered.
    void MonitorsDeleted(int i, int at, int n) {
        if (!IsWeakRef(def(i))) return;
        std::vector<WeakSlot>& watchers = WeakSlots(i);
        const size_t first = std::min(static_cast<size_t>(at), watchers.size());
        const size_t last = std::min(static_cast<size_t>(at) + static_cast<size_t>(n), watchers.size());
        std::vector<RefTargMonitorRefMaker*> gone;
        for (size_t j = first; j < last; ++j)
            if (RefTargMonitorRefMaker* m = TakeMonitor(i, static_cast<int>(j))) gone.push_back(m);
        watchers.erase(watchers.begin() + static_cast<std::ptrdiff_t>(first), watchers.begin() + static_cast<std::ptrdiff_t>(last));
        RenumberMonitors(i, at, -n);
        Delete(gone);
    }
    // Every entry of weak parameter i watched again as it stands (a tab rewritten whole).
    void ResyncMonitors(int i) {
        if (!IsWeakRef(def(i))) return;
        std::vector<RefTargMonitorRefMaker*> gone;
        const int slotCount = static_cast<int>(WeakSlots(i).size());
        for (int j = 0; j < slotCount; ++j)
            if (RefTargMonitorRefMaker* m = TakeMonitor(i, j)) gone.push_back(m);
        WeakSlots(i).clear();
        Delete(gone);
        for (int j = 0; j < count(i); ++j) SyncMonitor(i, j);
    }

    RefResult ProcessRefTargMonitorMsg(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message,
                                       bool fromMonitoredTarget, bool) override {
        if (message != REFMSG_TARGET_DELETED || !fromMonitoredTarget) return REF_SUCCEED;
        auto it = watched.find(hTarget);
        if (it == watched.end()) return REF_SUCCEED;
        // Every entry that watches the target, in the order of the parameters and their entries.
        std::vector<std::pair<int, int>> hit;
        for (const std::pair<int, int>& e : it->second)
            if (RefTargMonitorRefMaker* m = MonitorOf(e.first, e.second); m && m->GetRef() == hTarget)
                hit.push_back(e);
        std::sort(hit.begin(), hit.end());
        for (auto& [i, j] : hit) {
            if (!Valid(i, j)) continue;
            PB2Value nv = at(i, j);
            nv.r = nullptr;
            StoreWeak(i, j, nv);
            self->NotifyParamChanged(def(i).ID, j);
        }
        return REF_SUCCEED;
    }
    int ProcessEnumDependents(DependentEnumProc*) override { return 0; }
    ReferenceMaker* MonitorHolder() override { return self; }

    // ---- undo
    // A record of the block: what its undo and its redo do (either may be none, nullptr), kept in the record itself so
    // that one allocation holds it. Callers build the actions only while the hold holds (Put drops them otherwise).
    class RecordBase : public RestoreObj {
    public:
        explicit RecordBase(IParamBlock2* pb) : token(pb->LifeToken()) {
            KeepAlive(pb);
        }
        int Size() override { return 64; }
        WStr Description() override { return WStr(L"Parameter change"); }
        // The record names these targets: they stay (deleted or not) while it lives, so that it never reads a freed one.
        void Keep(ReferenceTarget* t) {
            if (t) KeepAlive(t);
        }

    protected:
        IParamBlock2* Block() { return static_cast<IParamBlock2*>(*token); }

    private:
        std::shared_ptr<ReferenceMaker*> token;
    };
    template <class U, class R>
    class Record final : public RecordBase {
    public:
        Record(IParamBlock2* pb, U&& u, R&& r) : RecordBase(pb), undo(std::move(u)), redo(std::move(r)) {}
        void Restore(int) override {
            if constexpr (!std::is_same_v<U, std::nullptr_t>)
                if (auto* pb = Block()) undo(*pb);
        }
        void Redo() override {
            if constexpr (!std::is_same_v<R, std::nullptr_t>)
                if (auto* pb = Block()) redo(*pb);
        }

    private:
        U undo;
        R redo;
    };

    template <class U, class R>
    void Put(U undo, R redo, std::initializer_list<ReferenceTarget*> keep = {}) {
        if (!theHold.Holding()) return;
        auto* record = new Record<U, R>(self, std::move(undo), std::move(redo));
        for (ReferenceTarget* t : keep) record->Keep(t);
        theHold.Put(record);
    }

    // ---- targets gone since a record took them
    struct Placed;
    // A record may write back a target that has left for good since it was made: a node deleted outside undo
    // (DeletedForGood), or another target whose last holder in the scene went so (a node's controller, the node
    // deleted outside undo): it lives on only in the undo records. Such an entry is left as the target's deletion
    // leaves it, never holding the target again.
    // True when a chain of real dependents leads from t to a node not deleted for good, or to a holder that is no
    // target (the scene holds its nodes otherwise).
    // The walk meets few targets as a rule (a controller, the controller above it, its node): they stay in place, and
    // only a longer walk takes memory.
    class WalkTargets {
    public:
        void Push(ReferenceTarget* x) {
            if (count < kInPlace)
                inPlace[count++] = x;
            else
                more.push_back(x);
        }
        bool Empty() const { return count == 0 && more.empty(); }
        ReferenceTarget* Pop() {
            if (more.empty()) return inPlace[--count];
            ReferenceTarget* x = more.back();
            more.pop_back();
            return x;
        }
        // Adds x to the set; false when it was in already.
        bool Insert(ReferenceTarget* x) {
            if (spilled.empty()) {
                if (std::find(inPlace, inPlace + count, x) != inPlace + count) return false;
                if (count < kInPlace) {
                    inPlace[count++] = x;
                    return true;
                }
                spilled.insert(inPlace, inPlace + count);
            }
            return spilled.insert(x).second;
        }

    private:
        static constexpr size_t kInPlace = 16;
        ReferenceTarget* inPlace[kInPlace];
        size_t count = 0;
        std::vector<ReferenceTarget*> more;
        std::unordered_set<ReferenceTarget*> spilled;
    };
    static bool HeldInScene(ReferenceTarget* t) {
        if (!t) return false;
        WalkTargets stack, seen;
        stack.Push(t);
        seen.Insert(t);
        while (!stack.Empty()) {
            ReferenceTarget* x = stack.Pop();
            if (x->SuperClassID() == BASENODE_CLASS_ID) {
                if (!OrvaneSDK::DeletedForGood(x)) return true;
                continue;
            }
            for (int k = 0; k < x->NumDependents(); ++k) {
                ReferenceMaker* m = x->GetDependent(k);
                if (!m || !m->IsRealDependency(x)) continue;
                if (!m->IsRefTarget()) return true;
                auto* holder = static_cast<ReferenceTarget*>(m);
                if (seen.Insert(holder)) stack.Push(holder);
            }
        }
        return false;
    }
    static bool IsNode(ReferenceTarget* t) { return t && t->SuperClassID() == BASENODE_CLASS_ID; }
    // Whether the scene held t (other than a node) when a record took it: only such a target can leave since.
    static bool HeldWhenTaken(ReferenceTarget* t) { return t && !IsNode(t) && HeldInScene(t); }
    // t, which the scene held (heldThen) when a record took it, has left for good since.
    static bool GoneSince(ReferenceTarget* t, bool heldThen) {
        if (!t) return false;
        if (IsNode(t)) return OrvaneSDK::DeletedForGood(t);
        return heldThen && !HeldInScene(t);
    }

    // The targets the entries of a tab record hold or held, in their order, each by its life token (null where the
    // entry holds none; the token reads null once the target is gone), with whether the scene held each when the
    // record was made. The record does not keep them alive: a target deleted meanwhile goes as it would without it.
    // Null for a table without targets.
    struct TakenTargets {
        std::vector<std::shared_ptr<ReferenceMaker*>> tokens;
        std::vector<bool> held;  // empty: none was
        ReferenceTarget* Target(size_t q) const {
            return q < tokens.size() && tokens[q] ? static_cast<ReferenceTarget*>(*tokens[q]) : nullptr;
        }
        bool Held(size_t q) const { return q < held.size() && held[q]; }
        // Target q has left for good since the record took it (or is gone).
        bool Gone(size_t q) const {
            if (q >= tokens.size() || !tokens[q]) return false;
            ReferenceTarget* t = Target(q);
            return !t || GoneSince(t, Held(q));
        }
    };
    // weak: the targets are a weak table's, whose other targets than nodes may leave (HeldWhenTaken). Fills `taken`
    // with the n targets targetAt(0 ... n-1); false (nothing taken) when none is set.
    template <class TargetAt>
    static bool TakeTargetsInto(TakenTargets& taken, size_t n, TargetAt targetAt, bool weak) {
        size_t first = 0;
        while (first < n && !targetAt(first)) ++first;
        if (first == n) return false;
        taken.tokens.reserve(n);
        taken.tokens.resize(first);
        for (size_t q = first; q < n; ++q) {
            ReferenceTarget* t = targetAt(q);
            taken.tokens.push_back(t ? t->LifeToken() : nullptr);
            if (weak && HeldWhenTaken(t)) {
                taken.held.resize(n, false);
                taken.held[q] = true;
            }
        }
        return true;
    }
    static std::shared_ptr<TakenTargets> TakeTargets(const std::vector<ReferenceTarget*>& targets, bool weak) {
        auto taken = std::make_shared<TakenTargets>();
        if (!TakeTargetsInto(*taken, targets.size(), [&targets](size_t q) { return targets[q]; }, weak)) return nullptr;
        return taken;
    }
    // The entries a tab record puts back: a weak entry whose node was deleted for good since, or whose target is gone,
    // comes back empty, as the deletion left it (a node table's entries come back empty anyway, their reference
    // records link them).
    const std::vector<PB2Value>& Revived(int k, const std::vector<PB2Value>& all, const TakenTargets* taken,
                                         std::vector<PB2Value>& buffer) {
        if (!taken || !IsWeakRef(def(k))) return all;
        auto gone = [taken](size_t q) {
            ReferenceTarget* t = taken->Target(q);
            return !t || (IsNode(t) && taken->Gone(q));
        };
        size_t q = 0;
        while (q < all.size() && !(all[q].r && gone(q))) ++q;
        if (q == all.size()) return all;
        buffer = all;
        for (; q < buffer.size(); ++q)
            if (buffer[q].r && gone(q)) buffer[q].r = nullptr;
        return buffer;
    }

    // A node table's entry that its reference record left empty because linking target would close a loop (an edit
    // outside undo made target follow this block since): it leaves as if target had been deleted for good. Asked only
    // of an entry that came back empty while its target lives, so the test does not run on every put-back.
    static bool ClosesLoop(IParamBlock2& pb, ReferenceTarget* target) {
        return target && target->TestForLoop(FOREVER, &pb) != REF_SUCCEED;
    }

    // A weak entry's target t that leads back to itself: the holder works something out of t (IWorkedFromWatched) that
    // t follows. Only holders that answer what they work out of their watches can close such a loop, so the test
    // runs for theirs alone.
    static bool WatchClosesLoop(ReferenceMaker* holder, ReferenceTarget* t) {
        if (!t || !holder || WorkedFromWatchedHolders() == 0 || !holder->GetInterface(WORKED_FROM_WATCHED_INTERFACE))
            return false;
        t->BeginDependencyTest();
        t->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
        return t->EndDependencyTest() != FALSE;
    }

    // In a table that lists a node once: an entry of the table that held, when a record was made, the target (null:
    // World) of one of the entries the record inserts or deletes, by its tag and that target. An entry the record puts
    // back beside it repeats nothing added since: the step's own table listed both.
    struct RepeatPeer {
        std::uint64_t tag;
        std::shared_ptr<ReferenceMaker*> token;  // null: World
        bool Holds(ReferenceTarget* now) const {
            return token ? *token && static_cast<ReferenceTarget*>(*token) == now : !now;
        }
    };
    // The peers of the n entries (targets `targets`) a record inserts into, or deletes from, tab i at `at`: the other
    // entries holding one of those targets now (for a deletion, the n entries from `at` are the record's own).
    // Nothing for a table that may list a node twice. A few pointer tests per entry: such tables are short.
    template <class TargetAt>
    void NotePeers(int i, int at, int n, bool deleting, TargetAt targetAt, std::vector<RepeatPeer>& peers) {
        const ParamDef& d = def(i);
        if (!HasValueSlot(d) || d.BaseType() != TYPE_INODE || !OrvaneSDK::ListsNodesOnce(desc(), d.ID)) return;
        for (int o = 0; o < count(i); ++o) {
            if (deleting && o >= at && o < at + n) continue;
            ReferenceTarget* r = this->at(i, o).r;
            for (int q = 0; q < n; ++q)
                if (targetAt(static_cast<size_t>(q)) == r) {
                    peers.push_back({TagOf(i, o), r ? r->LifeToken() : nullptr});
                    break;
                }
        }
    }
    // The entries of tables listing a node once that the undo or redo under way puts back, by tag: one put back
    // beside another of them repeats nothing added since (the step listed both). Shared by the step's settling calls
    // (SettlePutBack), it goes with them once they have run.
    static std::shared_ptr<std::unordered_set<std::uint64_t>> PutBackInStep() {
        static std::weak_ptr<std::unordered_set<std::uint64_t>> current;
        std::shared_ptr<std::unordered_set<std::uint64_t>> set = current.lock();
        if (!set) {
            set = std::make_shared<std::unordered_set<std::uint64_t>>();
            current = set;
        }
        return set;
    }

    // An undo or redo put entries back into tab k (place.n of them at place.at, taken from `all` in their order,
    // whose targets `taken` gives). A weak entry came back empty where its node was deleted for good (Revived); once
    // the step has finished, the rest is settled as the targets' deletions would have done it:
    // - a node table's entry whose node was deleted for good (its reference record could not link it again) hears
    //   tab_ref_deleted, as when the node is deleted while the entry holds it: a holder that removes the whole target
    //   there (a constraint's node, weight and offset) removes it, so that neither the entry nor its partners in the
    //   holder's other tables stay; in a table that lists a node once (ListNodesOnce), an entry put back for a node, or
    //   empty (World), that another entry of the table lists already goes the same way (a redo after the table was
    //   rewritten outside undo lists no node twice), unless that other entry is the step's own: put back by the same
    //   undo or redo, or holding the same target when the record was made (`peers`), so that a step that listed a
    //   target twice is given back whole. The accessor hears of a repeat while its entry still holds the target (a
    //   holder may look for the entry that stays); other tables may list a node twice on purpose;
    // - a weak entry whose other target left since (nothing in the scene holds it any more) is emptied.
    // repeatsOnly: the entry was written in place (SettleWritten), not put back; only a repeat leaves.
    void SettlePutBack(int k, const std::vector<PB2Value>& all, const TakenTargets* taken, const Placed& place,
                       const std::vector<RepeatPeer>* peers = nullptr, bool repeatsOnly = false) {
        const ParamDef& d = def(k);
        const bool nodeTable = HasValueSlot(d) && d.BaseType() == TYPE_INODE;
        const bool weak = IsWeakRef(d);
        // A table that lists a node once (ListNodesOnce) lists the empty entry (World) once as well.
        const bool once = nodeTable && OrvaneSDK::ListsNodesOnce(desc(), d.ID);
        if ((!taken && !once) || (!nodeTable && !weak)) return;
        // The entries put back are those of `all` whose tags stand in the put-back run, in the same order.
        struct Back {
            std::uint64_t tag;
            std::shared_ptr<ReferenceMaker*> token;  // null: the entry was empty (World) when the record took it
            bool held;
            bool repeat = false;  // looked at for a repeat (after every entry whose node left for good has gone)
        };
        std::vector<Back> back;
        size_t q = 0;
        for (int j = place.at; j < place.at + place.n && j < count(k); ++j) {
            const std::uint64_t tag = TagAt(k, j);
            while (q < all.size() && all[q].tag != tag) ++q;
            if (q >= all.size()) break;
            ReferenceTarget* t = taken ? taken->Target(q) : nullptr;
            if (t && (nodeTable || (!IsNode(t) && taken->Held(q)))) back.push_back({tag, taken->tokens[q], taken->Held(q)});
            else if (once && (!taken || q >= taken->tokens.size() || !taken->tokens[q])) back.push_back({tag, nullptr, false});
            ++q;
        }
        if (back.empty()) return;
        // An entry that leaves empty is no World that another World put back would repeat: the repeats are looked
        // for once the entries whose node left for good have gone.
        if (repeatsOnly) {
            if (!once) return;
            for (Back& b : back) b.repeat = true;
        }
        for (size_t n = once && !repeatsOnly ? back.size() : 0, r = 0; r < n; ++r) {
            back.push_back(back[r]);
            back.back().repeat = true;
        }
        std::shared_ptr<std::unordered_set<std::uint64_t>> inStep;
        std::vector<RepeatPeer> ownPeers;
        if (once) {
            inStep = PutBackInStep();
            for (const Back& b : back) inStep->insert(b.tag);
            if (peers) ownPeers = *peers;
        }
        const ParamID id = d.ID;
        OrvaneSDK::AfterStep([token = self->LifeToken(), id, back, nodeTable, inStep, ownPeers] {
            auto* pb = static_cast<IParamBlock2*>(*token);
            if (!pb) return;
            Impl& m = pb->impl();
            for (const Back& b : back) {
                const int i = m.IndexOf(id);
                const int j = i >= 0 ? m.FindTagged(i, b.tag, -1) : -1;
                if (j < 0) continue;
                auto* target = b.token ? static_cast<ReferenceTarget*>(*b.token) : nullptr;
                ReferenceTarget* now = m.at(i, j).r;
                if (nodeTable) {
                    bool leaves = !b.repeat && b.token && !now &&
                                  (!target || OrvaneSDK::DeletedForGood(target) || ClosesLoop(*pb, target));
                    // The step's own entries: put back by this undo or redo, or beside this one when it was recorded.
                    auto own = [&](int o) {
                        const std::uint64_t tag = m.TagAt(i, o);
                        if (!tag) return false;
                        if (inStep && inStep->count(tag)) return true;
                        return std::any_of(ownPeers.begin(), ownPeers.end(),
                                           [&](const RepeatPeer& p) { return p.tag == tag && p.Holds(now); });
                    };
                    bool repeats = false;
                    if (b.repeat && (b.token ? now && IsNode(now) : !now))
                        for (int o = 0; o < m.count(i) && !repeats; ++o)
                            repeats = o != j && m.at(i, o).r == now && !own(o);
                    if (!leaves && !repeats) continue;
                    if (repeats) {
                        // The target stays in the other entry: the accessor hears while this one still holds it, and
                        // the entry is emptied after, when the accessor left it standing.
                        m.CallTabChanged(i, tab_ref_deleted, j, 1);
                        const int still = m.FindTagged(i, b.tag, j);
                        if (still >= 0 && now && m.at(i, still).r == now)
                            pb->ReplaceReference(m.ValueRef(i, still), nullptr, FALSE);
                        pb->NotifyParamChanged(id, still >= 0 ? still : j);
                        continue;
                    }
                    if (now) pb->ReplaceReference(m.ValueRef(i, j), nullptr, FALSE);
                    m.CallTabChanged(i, tab_ref_deleted, j, 1);
                    pb->NotifyParamChanged(id, j);
                } else if (target && now == target && GoneSince(now, b.held)) {
                    m.entry(i, j).r = nullptr;
                    m.SyncMonitor(i, j);
                    m.CallSet(i, j, 0, m.at(i, j));
                    pb->NotifyParamChanged(id, j);
                }
            }
        });
    }

    // An undo or redo wrote entry j of node table k in place (a script that set the whole table, an entry set by
    // index). In a table that lists a node once, the entry leaves once the step has finished when another entry lists
    // its node (or World) since an edit outside undo, by the rule of entries put back (SettlePutBack): the entries
    // the same undo or redo puts back or writes, and `peers` (those holding the target when the record was made),
    // are the step's own and stay.
    void SettleWritten(int k, int j, const std::vector<RepeatPeer>& peers) {
        const ParamDef& d = def(k);
        if (!Valid(k, j) || !HasValueSlot(d) || d.BaseType() != TYPE_INODE || !OrvaneSDK::ListsNodesOnce(desc(), d.ID))
            return;
        const std::vector<PB2Value> entry{at(k, j)};
        ReferenceTarget* now = entry.front().r;
        std::shared_ptr<TakenTargets> taken = now ? TakeTargets({now}, false) : nullptr;
        Placed one{j, true, true, 0, {}, 0};
        one.n = 1;
        SettlePutBack(k, entry, taken.get(), one, &peers, true);
    }
    // For an in-place write of entry j of tab i to `target`: the other entries that hold target now (nothing for a
    // table that may list a node twice).
    std::vector<RepeatPeer> PeersOfWrite(int i, int j, ReferenceTarget* target) {
        std::vector<RepeatPeer> peers;
        if (def(i).IsTab()) NotePeers(i, j, 1, true, [target](size_t) { return target; }, peers);
        return peers;
    }

    // ---- accessor calls
    void CallSet(int i, int j, TimeValue t, const PB2Value& v) {
        const ParamDef& d = def(i);
        if (!d.accessor) return;
        PB2Value copy = v;
        d.accessor->Set(copy, Owner(), d.ID, j, t);
    }
    void CallTabChanged(int i, tab_changes code, int tabIndex, int n) {
        const ParamDef& d = def(i);
        if (!d.accessor) return;
        d.accessor->TabChanged(code, &tab(i), Owner(), d.ID, tabIndex, n);
        Touch();  // the accessor may have changed the entries it was given
    }
    // n entries were put into tab i at `at` (they are in already) by a count change, or by its undo or redo. The
    // accessor hears a count change while they stand at the end; an edit made outside undo since may have left them
    // elsewhere, and then they went in as an insertion does, so it hears that.
    void TellPutBack(int i, tab_changes code, int at, int n) {
        const int now = count(i);
        if (code == tab_setcount && at + n == now)
            CallTabChanged(i, tab_setcount, at, now);
        else
            CallTabChanged(i, code == tab_append ? tab_append : tab_insert, at, n);
    }
    // n entries were taken out of tab i at `at` (they are out already); the counterpart of TellPutBack.
    void TellTakenOut(int i, tab_changes code, int at, int n) {
        const int now = count(i);
        if (code == tab_setcount && at == now)
            CallTabChanged(i, tab_setcount, now + n, now);
        else
            CallTabChanged(i, tab_delete, at, n);
    }

    // ---- stored values (non-reference parts and weak targets)
    // Writes val into the named entry, wherever it stands now (nothing when it is gone). A target that left for good
    // since (GoneSince; heldThen: the scene held it when the record took it) is named by no entry again: the entry is
    // left empty, as the target's deletion leaves it (another target than a node once the step has finished, when
    // the records that may give it a holder again have run).
    static void WriteStored(IParamBlock2& pb, const EntryName& name, const PB2Value& val, bool tell, bool heldThen) {
        Impl& m = pb.impl();
        int k = -1, j = -1;
        if (!m.Locate(name, k, j)) return;
        PB2Value told = val;
        CopyStored(m.entry(k, j), val, m.def(k).type);
        if (IsWeakRef(m.def(k))) {
            if (OrvaneSDK::DeletedForGood(told.r)) told.r = nullptr;
            m.entry(k, j).r = told.r;
            m.SyncMonitor(k, j);
            if (told.r && heldThen && !IsNode(told.r) && theHold.RestoreOrRedoing()) {
                Placed one{j, true, true, 0, {}, 0};
                one.n = 1;
                std::vector<PB2Value> entry{m.at(k, j)};
                std::shared_ptr<TakenTargets> taken = TakeTargets({told.r}, false);
                taken->held.assign(1, true);  // as the record found it
                m.SettlePutBack(k, entry, taken.get(), one);
            }
        }
        if (tell) {
            m.CallSet(k, j, 0, told);
            // The holder took the target back: one that its outputs would follow now (an edit outside undo linked it
            // under what the holder makes since) comes back empty, as a node deleted for good does.
            if (IsWeakRef(m.def(k)) && told.r && theHold.RestoreOrRedoing() && WatchClosesLoop(m.Owner(), told.r) &&
                m.Valid(k, j) && m.at(k, j).r == told.r) {
                told.r = nullptr;
                m.entry(k, j).r = nullptr;
                m.SyncMonitor(k, j);
                m.CallSet(k, j, 0, told);
            }
            pb.NotifyParamChanged(name.id, j);
        }
    }
    // The record of a stored value. Undo writes the old value back; redo writes the value the entry held when it was
    // undone, so a later change made without a record (the hold suspended) is not lost on redo. The targets the
    // record may write stay while it lives. One allocation holds it all: a value is set at every step of a build.
    class StoreRecord final : public RecordBase {
    public:
        // held*: the scene held the value's target when it was taken (weak tables).
        StoreRecord(IParamBlock2* pb, const EntryName& name, const PB2Value& old, bool heldOld, const PB2Value& nv,
                    bool heldNew, bool weak)
            : RecordBase(pb), name(name), old(old), redoValue(nv), keep(weak ? nv.r : nullptr), heldOld(heldOld),
              heldRedo(heldNew), weak(weak) {
            Keep(weak ? old.r : nullptr);
        }
        void Restore(int) override {
            IParamBlock2* pb = Block();
            if (!pb) return;
            Impl& m = pb->impl();
            int k = -1, j = -1;
            if (m.Locate(name, k, j)) {
                redoValue = m.at(k, j);
                keep = OrvaneSDK::KeepAliveRef(weak ? redoValue.r : nullptr);
                heldRedo = weak && HeldWhenTaken(redoValue.r);
            }
            WriteStored(*pb, name, old, true, heldOld);
        }
        void Redo() override {
            if (IParamBlock2* pb = Block()) WriteStored(*pb, name, redoValue, true, heldRedo);
        }

    private:
        EntryName name;
        PB2Value old, redoValue;
        OrvaneSDK::KeepAliveRef keep;
        bool heldOld, heldRedo, weak;
    };
    // Writes the stored part of v into entry (i, j); records the change. Calls no accessor, notifies nobody.
    void StoreWeak(int i, int j, const PB2Value& v) {
        const ParamDef& d = def(i);
        const EntryName name = NameEntry(i, j);
        PB2Value nv = v;
        HoldStored(d, nv);
        const bool weak = IsWeakRef(d);
        // The new target stays while the value is written (and while the record lives, which keeps it too).
        OrvaneSDK::KeepAliveRef keepNew(weak ? nv.r : nullptr);
        if (theHold.Holding()) {
            const PB2Value& old = at(i, j);
            const bool heldNew = weak && HeldWhenTaken(nv.r);
            const bool heldOld = weak && HeldWhenTaken(old.r);
            theHold.Put(new StoreRecord(self, name, old, heldOld, nv, heldNew, weak));
        }
        WriteStored(*self, name, nv, false, false);
    }

    // The whole set of one entry: stored value or reference, with the records and accessor calls of undo/redo.
    // (Controllers are handled by the caller.)
    bool StoreEntry(int i, int j, const PB2Value& v, TimeValue t) {
        const ParamDef& d = def(i);
        if (d.flags & P_OWNERS_REF) {
            ReferenceMaker* owner = Owner();
            if (!owner) return false;
            const int r = d.ref_no + (d.IsTab() ? j : 0);
            if (r < 0 || r >= owner->NumRefs()) return false;
            return owner->ReplaceReference(r, v.r) == REF_SUCCEED;
        }
        if (!HasValueSlot(d)) {
            StoreWeak(i, j, v);
            return true;
        }
        // A real reference: accessor and notification are re-run around the reference change on undo/redo.
        const EntryName name = NameEntry(i, j);
        PB2Value oldV = at(i, j);
        PB2Value newV = v;
        // A table that lists a node once: the entries beside this one that hold what the undo and the redo write.
        std::vector<RepeatPeer> oldPeers, newPeers;
        if (theHold.Holding()) {
            oldPeers = PeersOfWrite(i, j, oldV.r);
            newPeers = PeersOfWrite(i, j, v.r);
        }
        auto tell = [name](IParamBlock2& pb, const PB2Value& val, const std::vector<RepeatPeer>& peers) {
            Impl& m = pb.impl();
            int k = -1, j = -1;
            if (!m.Locate(name, k, j)) return;
            PB2Value told = val;
            told.r = m.at(k, j).r;  // what the reference holds now (a node deleted for good is not linked again)
            m.CallSet(k, j, 0, told);
            pb.NotifyParamChanged(name.id, j);
            if (theHold.RestoreOrRedoing() && m.def(k).IsTab()) m.SettleWritten(k, j, peers);
        };
        Put([tell, oldV, oldPeers](IParamBlock2& pb) { tell(pb, oldV, oldPeers); }, nullptr);
        const int ref = ValueRef(i, j);
        if (self->ReplaceReference(ref, v.r) != REF_SUCCEED) return false;
        Put(nullptr, [tell, newV, newPeers](IParamBlock2& pb) { tell(pb, newV, newPeers); });
        return true;
    }

    // ---- tab structure
    // Where the entries a record inserted or deleted stand while they are in the table (by their tags), whether they
    // are, and whether the record's last undo or redo moved them. Edits made without a record (outside undo) may have
    // changed the table since, so an undo or redo takes out exactly the entries it put in, wherever they stand now,
    // and puts back only the entries it took out (one that an edit outside undo took out stays out), after the entry
    // they followed: it never brings entries back twice, never takes out another entry, and its change messages go
    // out only when it moved them.
    struct Placed {
        int at;
        bool in;
        bool acted;
        std::uint64_t after = 0;           // the tag of the entry they followed when last taken out (0: they led)
        std::vector<std::uint64_t> taken;  // the tags the last take-out found (empty: all of them)
        int n = 0;                         // how many the last put-back put in
    };

    // Takes the entries tagged `tags` out of tab k, wherever they stand (those gone already stay gone), telling the
    // accessor as `code` does. Answers whether any was there; place->at becomes where the first stood.
    bool TakeOutTagged(IParamBlock2& pb, int k, const std::vector<std::uint64_t>& tags, tab_changes code,
                       Placed& place) {
        std::vector<int> where = PlacesOfTagged(k, tags, place.at);
        if (where.empty()) return false;
        std::sort(where.begin(), where.end());
        place.after = where.front() > 0 ? TagOf(k, where.front() - 1) : 0;
        place.taken.clear();
        if (where.size() < tags.size())
            for (int j : where) place.taken.push_back(TagAt(k, j));
        place.at = where.front();
        // Runs of neighbours go out together, the last run first so that the places of the others hold.
        for (size_t end = where.size(); end > 0;) {
            size_t begin = end - 1;
            while (begin > 0 && where[begin - 1] + 1 == where[begin]) --begin;
            const int at = where[begin], n = static_cast<int>(end - begin);
            tab(k).Delete(at, n);
            layoutDirty = true;
            MonitorsDeleted(k, at, n);
            TellTakenOut(k, code, at, n);
            end = begin;
        }
        pb.NotifyParamChanged(def(k).ID, place.at);
        return true;
    }
    // Puts entries (with their tags) back into tab k: after the entry they followed when last taken out,
    // wherever it stands now, else (it is gone) at their old place held to the table; nothing when any of them is in
    // the table already.
    bool PutBackTagged(int k, const std::vector<PB2Value>& all, Placed& place, int at) {
        std::vector<PB2Value> some;
        if (!place.taken.empty()) {
            const std::unordered_set<std::uint64_t> taken(place.taken.begin(), place.taken.end());
            for (const PB2Value& e : all)
                if (taken.count(e.tag)) some.push_back(e);
        }
        const std::vector<PB2Value>& entries = place.taken.empty() ? all : some;
        if (entries.empty()) return false;
        const int before = place.after ? FindTagged(k, place.after, at - 1) : -1;
        const int to = before >= 0 ? before + 1 : place.after ? std::clamp(at, 0, count(k)) : 0;
        // Undo and redo run in the order of the list, so the entries are never in already; a look where they would
        // stand keeps a slip from doubling them without a pass over a long table.
        if (!entries.empty() && entries.front().tag != 0)
            for (int j : {to, at})
                if (j >= 0 && j < count(k) && TagAt(k, j) == entries.front().tag) return false;
        place.at = to;
        place.n = static_cast<int>(entries.size());
        tab(k).Insert(place.at, static_cast<int>(entries.size()), entries.data());
        NoteRefsOf(entries.data(), entries.size());
        layoutDirty = true;
        MonitorsInserted(k, place.at, static_cast<int>(entries.size()));
        return true;
    }
    // The places of the entries of tab k tagged `tags` that are in it: looked for from `hint` on in their order,
    // else with one pass over the table (tags of 0 name nothing).
    std::vector<int> PlacesOfTagged(int k, const std::vector<std::uint64_t>& tags, int hint) const {
        std::vector<int> where;
        const Tab<PB2Value>& t = values[static_cast<size_t>(k)];
        const int n = t.Count();
        bool all = hint >= 0;
        for (size_t q = 0; all && q < tags.size(); ++q) {
            const int j = hint + static_cast<int>(q);
            all = tags[q] != 0 && j < n && t[j].tag == tags[q];
        }
        if (all) {
            for (size_t q = 0; q < tags.size(); ++q) where.push_back(hint + static_cast<int>(q));
            return where;
        }
        std::unordered_set<std::uint64_t> wanted;
        for (std::uint64_t tag : tags)
            if (tag) wanted.insert(tag);
        for (int j = 0; j < n && !wanted.empty(); ++j)
            if (t[j].tag && wanted.erase(t[j].tag)) where.push_back(j);
        return where;
    }
    std::uint64_t TagAt(int k, int j) const { return values[static_cast<size_t>(k)][j].tag; }
    static std::vector<std::uint64_t> TagsOf(const std::vector<PB2Value>& entries) {
        std::vector<std::uint64_t> tags;
        tags.reserve(entries.size());
        for (const PB2Value& e : entries) tags.push_back(e.tag);
        return tags;
    }

    // What the records of one insertion or deletion of entries share: where the entries stand, the entries (as they
    // went in or came out, their stored values as they were last taken out: KeepTakenValues) and the targets they hold
    // or held. One allocation serves the records; nothing is made while the hold does not hold.
    struct TabEdit {
        Placed place{0, false, false, 0, {}, 0};
        std::vector<PB2Value> entries;
        TakenTargets taken;
        bool hasTaken = false;
        std::vector<RepeatPeer> peers;  // a table that lists a node once: NotePeers
        const TakenTargets* Taken() const { return hasTaken ? &taken : nullptr; }
    };
    // Before the entries of `edit` go out of tab k, edit.entries takes their stored values as they stand, as a value
    // record takes its redo value when it is undone: a value written since (outside undo, or by another record) comes
    // back with them. Their references and controllers are left to the reference records.
    void KeepTakenValues(int k, TabEdit& edit) {
        const std::vector<std::uint64_t> tags = TagsOf(edit.entries);
        const std::vector<int> where = PlacesOfTagged(k, tags, edit.place.at);
        std::unordered_map<std::uint64_t, size_t> index;
        for (size_t w = 0; w < where.size(); ++w) {
            const PB2Value& now = at(k, where[w]);
            size_t q = w;
            if (q >= tags.size() || tags[q] != now.tag) {  // moved or thinned out since: look the entry up
                if (index.empty())
                    for (size_t p = 0; p < tags.size(); ++p) index.emplace(tags[p], p);
                q = index.at(now.tag);
            }
            CopyStored(edit.entries[q], now, def(k).type);
        }
    }
    // The records of tab edits: puts the entries of `edit` back into parameter id (at: where they stood when the
    // record was made), or takes them out again.
    static void PutBackEdit(IParamBlock2& pb, ParamID id, int at, TabEdit& edit) {
        Impl& m = pb.impl();
        const int k = m.IndexOf(id);
        Placed& place = edit.place;
        place.acted = false;
        if (k < 0 || place.in) return;
        std::vector<PB2Value> buffer;
        if (!m.PutBackTagged(k, m.Revived(k, edit.entries, edit.Taken(), buffer), place, at)) return;
        place.in = place.acted = true;
        m.SettlePutBack(k, edit.entries, edit.Taken(), place, &edit.peers);
    }
    static void TakeOutEdit(IParamBlock2& pb, ParamID id, tab_changes code, TabEdit& edit) {
        Impl& m = pb.impl();
        const int k = m.IndexOf(id);
        // Entries an edit outside undo took out since stay out, and a redo does not bring them back.
        if (k < 0 || !edit.place.in) return;
        m.KeepTakenValues(k, edit);
        edit.place.in = !m.TakeOutTagged(pb, k, TagsOf(edit.entries), code, edit.place);
    }
    // The accessor and the watchers hear that the entries `place` names went in (code: how).
    static void TellInserted(IParamBlock2& pb, ParamID id, tab_changes code, const Placed& place) {
        Impl& m = pb.impl();
        const int k = m.IndexOf(id);
        if (k < 0 || !place.acted) return;
        const int at = place.at, n = place.n;
        if (code == tab_setcount)
            m.TellPutBack(k, code, at, n);
        else
            m.CallTabChanged(k, code, at, n);
        pb.NotifyParamChanged(id, at);
    }

    // Inserts n entries before `at` (values from vals, or the initial value). Answers the new count.
    int InsertEntries(int i, int at, int n, const PB2Value* vals, tab_changes code) {
        const ParamDef& d = def(i);
        const ParamID id = d.ID;
        const bool hasRefs = HasValueSlot(d);
        const bool ownersRef = (d.flags & P_OWNERS_REF) != 0;
        const bool holding = theHold.Holding();
        std::shared_ptr<TabEdit> edit = holding ? std::make_shared<TabEdit>() : nullptr;
        // The entries as they go in, before their references are set (kept by the records while the hold holds), and
        // the references to set.
        std::vector<PB2Value> local;
        std::vector<PB2Value>& blank = edit ? edit->entries : local;
        std::vector<ReferenceTarget*> refs(hasRefs || ownersRef ? static_cast<size_t>(n) : 0);
        blank.reserve(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            PB2Value v = InitialValue(d);
            if (vals) {
                CopyStored(v, vals[k], d.type);
                HoldStored(d, v);
                v.r = vals[k].r;
            }
            v.tag = holding ? NewTag() : 0;  // records name the entries they put in
            if (!refs.empty()) {
                refs[static_cast<size_t>(k)] = v.r;
                v.r = nullptr;
            }
            blank.push_back(std::move(v));
        }
        auto targetOf = [&](size_t q) { return refs.empty() ? blank[q].r : refs[q]; };

        Placed unheld{at, true, false, 0, {}, n};
        Placed& place = edit ? edit->place : unheld;
        if (edit) place = unheld;
        if (edit) {
            if (at > 0) place.after = TagOf(i, at - 1);
            // The targets a redo gives the entries again (their references, or the weak entries' own).
            if ((hasRefs && d.BaseType() == TYPE_INODE) || IsWeakRef(d))
                edit->hasTaken = TakeTargetsInto(edit->taken, blank.size(), targetOf, IsWeakRef(d));
            NotePeers(i, at, n, false, targetOf, edit->peers);
            Put([id, code, edit](IParamBlock2& pb) { TakeOutEdit(pb, id, code, *edit); },
                [id, at, edit](IParamBlock2& pb) { PutBackEdit(pb, id, at, *edit); });
        }
        tab(i).Insert(at, n, blank.data());
        NoteRefsOf(blank.data(), blank.size());
        layoutDirty = true;
        MonitorsInserted(i, at, n);
        if (hasRefs)
            for (int k = 0; k < n; ++k)
                if (ReferenceTarget* r = refs[static_cast<size_t>(k)]) self->ReplaceReference(ValueRef(i, at + k), r);
        if (ownersRef) {
            ReferenceMaker* owner = Owner();
            for (int k = 0; owner && k < n; ++k) {
                const int r = d.ref_no + at + k;
                if (refs[static_cast<size_t>(k)] && r >= 0 && r < owner->NumRefs())
                    owner->ReplaceReference(r, refs[static_cast<size_t>(k)]);
            }
        }
        if (edit) Put(nullptr, [id, code, edit](IParamBlock2& pb) { TellInserted(pb, id, code, edit->place); });
        place.acted = true;
        TellInserted(*self, id, code, place);
        return count(i);
    }

    // Deletes n entries from `at` (already clipped). Answers the new count.
    int DeleteEntries(int i, int at, int n, tab_changes code) {
        const ParamDef& d = def(i);
        const ParamID id = d.ID;
        const int oldCount = count(i);
        std::shared_ptr<TabEdit> edit;
        if (theHold.Holding()) {
            // The records name the entries they take out (the reference changes below among them).
            for (int k = at; k < at + n; ++k) TagOf(i, k);
            edit = std::make_shared<TabEdit>();
            edit->place = Placed{at, false, false, 0, {}, n};
            if (at > 0) edit->place.after = TagOf(i, at - 1);
            Put(
                [id, code, edit](IParamBlock2& pb) {
                    Impl& m = pb.impl();
                    const int k = m.IndexOf(id);
                    const Placed& place = edit->place;
                    if (k < 0 || !place.acted) return;
                    const int at = place.at, n = place.n;
                    if (code == tab_setcount) {
                        m.TellPutBack(k, code, at, n);
                        // A shortened table's entries come back through the accessor, as a restored value does:
                        // the accessor learns only the count from the change, and a holder of nodes (a weak table)
                        // needs each.
                        for (int j = at; j < at + n && m.Valid(k, j); ++j) m.CallSet(k, j, 0, m.at(k, j));
                    } else {
                        m.CallTabChanged(k, tab_insert, at, n);
                    }
                    pb.NotifyParamChanged(id, at);
                },
                nullptr);
            // The targets an undo gives the entries again (their references, or the weak entries' own).
            if ((HasValueSlot(d) && d.BaseType() == TYPE_INODE) || IsWeakRef(d))
                edit->hasTaken = TakeTargetsInto(
                    edit->taken, static_cast<size_t>(n),
                    [&](size_t q) { return this->at(i, at + static_cast<int>(q)).r; }, IsWeakRef(d));
            NotePeers(
                i, at, n, true, [&](size_t q) { return this->at(i, at + static_cast<int>(q)).r; }, edit->peers);
        }
        for (int k = at; k < at + n; ++k) {
            if (this->at(i, k).control) self->ReplaceReference(CtrlRef(i, k), nullptr);
            if (HasValueSlot(d) && this->at(i, k).r) self->ReplaceReference(ValueRef(i, k), nullptr);
        }
        if (edit) {
            edit->entries.reserve(static_cast<size_t>(n));
            for (int k = at; k < at + n; ++k) edit->entries.push_back(this->at(i, k));
        }
        tab(i).Delete(at, n);
        layoutDirty = true;
        MonitorsDeleted(i, at, n);
        if (edit)
            Put([id, at, edit](IParamBlock2& pb) { PutBackEdit(pb, id, at, *edit); },
                [id, code, edit](IParamBlock2& pb) { TakeOutEdit(pb, id, code, *edit); });
        CallTabChanged(i, code, code == tab_setcount ? oldCount : at, code == tab_setcount ? oldCount - n : n);
        self->NotifyParamChanged(id, at);
        return count(i);
    }

    // ---- order of a tab's entries
    // Entry j of tab i becomes the entry that stood at order[j] (a permutation of the tab's places): whole entries
    // move, with their tags, so that the records that name them find them where they went. The references of a
    // tab are its entries' (by place), so they move with them; weak entries are watched again where they stand.
    void Permute(int i, const std::vector<int>& order) {
        Tab<PB2Value>& t = tab(i);
        std::vector<PB2Value> moved;
        moved.reserve(order.size());
        for (int o : order) moved.push_back(t[o]);
        for (size_t j = 0; j < moved.size(); ++j) t[static_cast<int>(j)] = std::move(moved[j]);
        ResyncMonitors(i);
    }
    // The entries of tab i that a record names by `tags` and that stand in it take the places they hold between
    // them in that order (the others stay where they are); the accessor's Set hears each entry that moved.
    void PutInOrder(IParamBlock2& pb, int i, const std::vector<std::uint64_t>& tags) {
        std::unordered_map<std::uint64_t, int> where;
        for (int j = 0; j < count(i); ++j)
            if (TagAt(i, j)) where.emplace(TagAt(i, j), j);
        std::vector<int> from;
        for (std::uint64_t tag : tags)
            if (auto it = where.find(tag); tag && it != where.end()) from.push_back(it->second);
        std::vector<int> to = from;
        std::sort(to.begin(), to.end());
        std::vector<int> order(static_cast<size_t>(count(i)));
        for (size_t j = 0; j < order.size(); ++j) order[j] = static_cast<int>(j);
        bool moves = false;
        for (size_t k = 0; k < to.size(); ++k) {
            order[static_cast<size_t>(to[k])] = from[k];
            moves = moves || to[k] != from[k];
        }
        if (!moves) return;
        Permute(i, order);
        TellReordered(pb, i, order);
    }
    void TellReordered(IParamBlock2& pb, int i, const std::vector<int>& order) {
        int first = -1;
        for (size_t j = 0; j < order.size(); ++j) {
            if (order[j] == static_cast<int>(j) || !Valid(i, static_cast<int>(j))) continue;
            if (first < 0) first = static_cast<int>(j);
            CallSet(i, static_cast<int>(j), 0, at(i, static_cast<int>(j)));
        }
        if (first >= 0) pb.NotifyParamChanged(def(i).ID, first);
    }
    void ReorderEntries(int i, const std::vector<int>& order) {
        bool moves = false;
        for (size_t j = 0; j < order.size() && !moves; ++j) moves = order[j] != static_cast<int>(j);
        if (!moves) return;
        if (theHold.Holding()) {
            std::vector<std::uint64_t> before, after;
            for (int j = 0; j < count(i); ++j) before.push_back(TagOf(i, j));
            for (int o : order) after.push_back(before[static_cast<size_t>(o)]);
            const ParamID id = def(i).ID;
            Put(
                [id, before](IParamBlock2& pb) {
                    if (const int k = pb.impl().IndexOf(id); k >= 0) pb.impl().PutInOrder(pb, k, before);
                },
                [id, after](IParamBlock2& pb) {
                    if (const int k = pb.impl().IndexOf(id); k >= 0) pb.impl().PutInOrder(pb, k, after);
                });
        }
        Permute(i, order);
        TellReordered(*self, i, order);
    }

    // ---- reading
    // An entry's value at t before any accessor: its controller's where it has one, else the stored one.
    // A controller's value is held to the parameter (HoldFloat); a stored one was held when it came in.
    static float PlainFloat(const ParamDef& d, const PB2Value& e, TimeValue t, Interval& ivalid) {
        if (!e.control) return e.f;
        float f = e.f;
        e.control->GetValue(t, &f, ivalid, CTRL_ABSOLUTE);
        return HoldFloat(d, f);
    }
    static int PlainInt(const ParamDef& d, const PB2Value& e, TimeValue t, Interval& ivalid) {
        if (!e.control) return e.i;
        float f = static_cast<float>(e.i);
        e.control->GetValue(t, &f, ivalid, CTRL_ABSOLUTE);
        return HoldIntFromFloat(d, f);
    }
    static Point3 PlainPoint3(const PB2Value& e, TimeValue t, Interval& ivalid) {
        if (!e.control) return e.p;
        Point3 p = e.p;
        e.control->GetValue(t, &p, ivalid, CTRL_ABSOLUTE);
        return FinitePoint(p);
    }

    // The value of an entry at t: controller or stored value, then the accessor's Get.
    // narrow: out is a fresh value for a typed read, which takes the matrix and the string only for the types that
    // hold them (the other members are small); the generic read copies the whole entry.
    bool Read(int i, int j, TimeValue t, PB2Value& out, Interval& valid, bool narrow = false) {
        return Read(*self, i, j, t, out, valid, narrow);
    }
    static bool Read(IParamBlock2& b, int i, int j, TimeValue t, PB2Value& out, Interval& valid, bool narrow = false) {
        if (i < 0 || i >= static_cast<int>(b.values.size())) return false;
        const Tab<PB2Value>& tab = b.values[static_cast<size_t>(i)];
        if (j < 0 || j >= tab.Count()) return false;
        const ParamDef& d = b.desc->paramdefs[static_cast<size_t>(i)];
        const PB2Value& e = tab[j];
        if (narrow) {
            out.f = e.f;
            out.i = e.i;
            out.p = e.p;
            out.p4 = e.p4;
            out.p2 = e.p2;
            out.r = e.r;
            out.control = e.control;
            if (d.BaseType() == TYPE_MATRIX3) out.m = e.m;
            if (StringType(d.type)) out.s = e.s;
        } else {
            out = e;
        }
        if (d.flags & P_OWNERS_REF) {
            ReferenceMaker* owner = b.GetOwner();
            const int r = d.ref_no + (d.IsTab() ? j : 0);
            out.r = owner && r >= 0 && r < owner->NumRefs() ? owner->GetReference(r) : nullptr;
        }
        if (Control* c = out.control) {
            if (FloatType(d.type)) {
                out.f = PlainFloat(d, out, t, valid);
            } else if (IntType(d.type)) {
                out.i = PlainInt(d, out, t, valid);
            } else if (Point3Type(d.type)) {
                out.p = PlainPoint3(out, t, valid);
            } else if (Point4Type(d.type)) {
                Point4 p = out.p4;
                c->GetValue(t, &p, valid, CTRL_ABSOLUTE);
                out.p4 = Point4(FiniteComponent(p.x), FiniteComponent(p.y), FiniteComponent(p.z), FiniteComponent(p.w));
            }
        }
        if (d.accessor) {
            d.accessor->Get(out, b.GetOwner(), d.ID, j, t, valid);
            if (FloatType(d.type))
                out.f = HoldFloat(d, out.f);
            else if (IntType(d.type))
                out.i = HoldInt(d, out.i);
        }
        return true;
    }

    // The stored entry itself, for typed reads that need nothing else of it: no accessor may change the value and
    // the reference is the block's own (not one of the owner's). Null when the full Read is needed.
    // This and the typed reads below take the block rather than its Impl: a read of a stored entry then touches the
    // block object, the parameter's table, the entry and the (shared) definition only.
    static const PB2Value* Plain(IParamBlock2& b, int i, int j) {
        if (i < 0 || i >= static_cast<int>(b.values.size())) return nullptr;
        const Tab<PB2Value>& tab = b.values[static_cast<size_t>(i)];
        if (j < 0 || j >= tab.Count()) return nullptr;
        const ParamDef& d = b.desc->paramdefs[static_cast<size_t>(i)];
        if ((d.accessor && d.accessor->GetChangesValues()) || (d.flags & P_OWNERS_REF)) return nullptr;
        return &tab[j];
    }
    const PB2Value* Plain(int i, int j) { return Plain(*self, i, j); }
    static const ParamDef& DefOf(IParamBlock2& b, int i) { return b.desc->paramdefs[static_cast<size_t>(i)]; }

    // Typed reads shared by GetValue and the shortcuts (GetInt, GetFloat ...), inline so that neither pays a call
    // through the other. Each answers false, leaving v, for an unknown parameter, entry or unsuitable type.
    // Numbers (T float or int) come from float and int-like parameters alike: ints widen, floats round.
    template <class T>
    static T AsNumber(int i) { return static_cast<T>(i); }
    template <class T>
    static T AsNumber(float f) {
        if constexpr (std::is_same_v<T, int>)
            return RoundToInt(f);
        else
            return f;
    }
    // The copy of the numbers for the block's present state, or null. A state read once goes through the tables
    // (edits read between changes make no copies); read again at the same stamp, the copy is made. A block too
    // large for a copy records that for its stamp, so that its reads do not try again.
    static IParamBlock2::NumberCopy* Numbers(IParamBlock2& b) {
        if (b.numbersStamp == b.stamp) return b.numbers;
        if (b.seenStamp != b.stamp) {
            b.seenStamp = b.stamp;
            return nullptr;
        }
        MakeNumbers(b);
        return b.numbers;
    }
    static void MakeNumbers(IParamBlock2& b) {
        using Copy = IParamBlock2::NumberCopy;
        size_t entries = 0;
        for (const Tab<PB2Value>& tab : b.values) entries += static_cast<size_t>(tab.Count());
        const size_t params = b.values.size();
        if (b.numbers && (static_cast<size_t>(b.numbers->params) != params ||
                          static_cast<size_t>(b.numbers->entries) != entries)) {
            Copy::Free(b.numbers);
            b.numbers = nullptr;
        }
        if (entries <= Copy::kMaxEntries) {
            if (!b.numbers) b.numbers = Copy::Make(params, entries);
            Copy::Span* spans = b.numbers->spans();
            Copy::Number* numbers = b.numbers->numbers();
            int first = 0;
            for (size_t i = 0; i < params; ++i) {
                const Tab<PB2Value>& tab = b.values[i];
                spans[i] = Copy::Span{first, tab.Count()};
                for (int j = 0; j < tab.Count(); ++j) numbers[first + j] = Copy::Number{tab[j].f, tab[j].i, tab[j].control};
                first += tab.Count();
            }
        }
        b.numbersStamp = b.stamp;
    }
    static void DropNumbers(IParamBlock2& b) {
        IParamBlock2::NumberCopy::Free(b.numbers);
        b.numbers = nullptr;
        b.numbersStamp = 0;
    }
    // Entry (i, j) in the copy, or null (no copy, or no such entry).
    static const IParamBlock2::NumberCopy::Number* CopiedNumber(IParamBlock2& b, int i, int j) {
        IParamBlock2::NumberCopy* c = Numbers(b);
        if (!c || i < 0 || i >= c->params) return nullptr;
        const IParamBlock2::NumberCopy::Span s = c->spans()[i];
        if (j < 0 || j >= s.count) return nullptr;
        return c->numbers() + s.first + j;
    }

    template <class T>
    static bool ReadNumber(IParamBlock2& b, int i, int j, TimeValue t, T& v, Interval& ivalid) {
        // The copy first: the same stored numbers and controller as the entry, under the same tests (Plain).
        if (const IParamBlock2::NumberCopy::Number* n = CopiedNumber(b, i, j)) {
            const ParamDef& d = DefOf(b, i);
            if (!(d.accessor && d.accessor->GetChangesValues()) && !(d.flags & P_OWNERS_REF)) {
                const IParamBlock2::NumberCopy::Number e = *n;  // a controller's read may change the block
                if (FloatType(d.type)) {
                    float f = e.f;
                    if (e.control) {
                        e.control->GetValue(t, &f, ivalid, CTRL_ABSOLUTE);
                        f = HoldFloat(d, f);
                    }
                    v = AsNumber<T>(f);
                    return true;
                }
                if (IntType(d.type)) {
                    int x = e.i;
                    if (e.control) {
                        float f = static_cast<float>(e.i);
                        e.control->GetValue(t, &f, ivalid, CTRL_ABSOLUTE);
                        x = HoldIntFromFloat(d, f);
                    }
                    v = AsNumber<T>(x);
                    return true;
                }
            }
        }
        if (const PB2Value* e = Plain(b, i, j)) {
            const ParamDef& d = DefOf(b, i);
            if (FloatType(d.type)) {
                v = AsNumber<T>(PlainFloat(d, *e, t, ivalid));
                return true;
            }
            if (IntType(d.type)) {
                v = AsNumber<T>(PlainInt(d, *e, t, ivalid));
                return true;
            }
        }
        PB2Value x;
        if (!Read(b, i, j, t, x, ivalid, true)) return false;
        const int type = DefOf(b, i).type;
        if (FloatType(type))
            v = AsNumber<T>(x.f);
        else if (IntType(type))
            v = AsNumber<T>(x.i);
        else
            return false;
        return true;
    }

    // A read of a type held in one member of the entry: the stored entry where nothing else supplies the value
    // (fromEntry evaluates its controller where the type has one), else the full read; false, leaving v, for an
    // unknown entry or a parameter not of the type.
    template <class T, class OfType, class FromEntry, class Member>
    static bool ReadMember(IParamBlock2& b, int i, int j, TimeValue t, T& v, Interval& ivalid, OfType ofType,
                           FromEntry fromEntry, Member member) {
        if (const PB2Value* e = Plain(b, i, j); e && ofType(DefOf(b, i))) {
            v = fromEntry(*e);
            return true;
        }
        PB2Value x;
        if (!Read(b, i, j, t, x, ivalid, true)) return false;
        if (!ofType(DefOf(b, i))) return false;
        v = x.*member;
        return true;
    }

    static bool ReadPoint3(IParamBlock2& b, int i, int j, TimeValue t, Point3& v, Interval& ivalid) {
        return ReadMember(
            b, i, j, t, v, ivalid, [](const ParamDef& d) { return Point3Type(d.type); },
            [&](const PB2Value& e) { return PlainPoint3(e, t, ivalid); }, &PB2Value::p);
    }

    static bool ReadMatrix3(IParamBlock2& b, int i, int j, TimeValue t, Matrix3& v, Interval& ivalid) {
        return ReadMember(
            b, i, j, t, v, ivalid, [](const ParamDef& d) { return d.BaseType() == TYPE_MATRIX3; },
            [](const PB2Value& e) { return e.m; }, &PB2Value::m);
    }

    static bool ReadTarget(IParamBlock2& b, int i, int j, TimeValue t, ReferenceTarget*& v, Interval& ivalid) {
        return ReadMember(
            b, i, j, t, v, ivalid, [](const ParamDef& d) { return IsRefParamType(d.type); },
            [](const PB2Value& e) { return e.r; }, &PB2Value::r);
    }

    static bool ReadNode(IParamBlock2& b, int i, int j, TimeValue t, INode*& v, Interval& ivalid) {
        ReferenceTarget* r = nullptr;
        if (!ReadTarget(b, i, j, t, r, ivalid)) return false;
        if (r && r->SuperClassID() != BASENODE_CLASS_ID) return false;
        v = KnownNode(r);
        return true;
    }

    const MCHAR* KeepString(const WStr& s) {
        if (strRing.empty()) strRing.resize(8);
        WStr& slot = strRing[static_cast<size_t>(strNext)];
        strNext = (strNext + 1) % static_cast<int>(strRing.size());
        slot = s;
        return slot.c_str();
    }

    // ---- writing
    // Checks that v suits the parameter (class filters, loops). The typed setters have already put v in the
    // member the type uses.
    bool Acceptable(int i, const PB2Value& v) {
        const ParamDef& d = def(i);
        if (!IsRefParamType(d.type) || !v.r) return true;
        if (v.r == self) return false;
        if (d.BaseType() == TYPE_INODE && v.r->SuperClassID() != BASENODE_CLASS_ID) return false;
        if (d.BaseType() == TYPE_PBLOCK2 && v.r->SuperClassID() != PARAMETER_BLOCK2_CLASS_ID) return false;
        if (d.sclassID != 0 && v.r->SuperClassID() != d.sclassID) return false;
        if (d.class_ID != Class_ID(0, 0) && v.r->ClassID() != d.class_ID) return false;
        if (HasValueSlot(d) && v.r->TestForLoop(FOREVER, self) != REF_SUCCEED) return false;
        return true;
    }

    // NotifyParamChanged's bookkeeping without its message (the maps redrawn, the last change named): alone, for a
    // change the dependents have just heard through the block.
    void ParamChangeHeard(ParamID id, int tabIndex) {
        for (auto& m : maps)
            if (m.second) m.second->Invalidate(id, tabIndex);
        if (!self->notificationsOn) return;
        self->lastNotifyID = id;
        self->lastNotifyTab = tabIndex;
    }

    bool Write(int i, int j, TimeValue t, const PB2Value& v, bool checked) {
        if (!Valid(i, j)) return false;
        ParamDef& d = def(i);
        PB2Value nv = v;
        nv.control = nullptr;
        if (checked) {
            // The validator judges the value as written (it may refuse one past the range), then it is held.
            if (d.flags & P_READ_ONLY) return false;
            if (d.validator && !d.validator->Validate(nv, Owner(), d.ID, j)) return false;
        }
        HoldStored(d, nv);
        if (!Acceptable(i, nv)) return false;

        Control* c = at(i, j).control;
        if (!c && HasCtrlSlot(d) && Animating()) {
            // Animate mode: the parameter gets the default controller of its type, holding the current value.
            Control* nc = nullptr;
            const int bt = d.BaseType();
            if (bt == TYPE_RGBA || bt == TYPE_HSV)
                nc = NewDefaultColorController();
            else if (bt == TYPE_FRGBA)
                nc = NewDefaultFRGBAController();
            else
                nc = NewDefaultController(ParamControlSuperClass(d.type));
            if (nc && self->SetControllerByID(d.ID, j, nc, TRUE))
                c = nc;
            else if (nc)
                nc->MaybeAutoDelete();
        }
        bool relayed = false;
        if (c) {
            const Relay outer = relay;  // a write of another entry inside the set keeps its own
            relay = Relay{i, j, false};
            if (FloatType(d.type)) {
                float f = nv.f;
                c->SetValue(t, &f, 1, CTRL_ABSOLUTE);
            } else if (IntType(d.type)) {
                float f = static_cast<float>(nv.i);
                c->SetValue(t, &f, 1, CTRL_ABSOLUTE);
            } else if (Point3Type(d.type)) {
                Point3 p = nv.p;
                c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
            } else if (Point4Type(d.type)) {
                Point4 p = nv.p4;
                c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
            }
            relayed = relay.heard && relay.i == i && relay.j == j;
            relay = outer;
        } else if (!StoreEntry(i, j, nv, t)) {
            return false;
        }
        // The accessor hears of the value once it is in the block; dependents are told after it. Without an
        // accessor, where the controller's own change message came through the block as this entry's change, the
        // dependents have heard it since the value was in place and nothing happened after: it is not sent again
        // (a parameter block's dependents would otherwise walk the rig twice per keyed value).
        CallSet(i, j, t, nv);
        if (relayed && !d.accessor && RelayedSetsSkipped())
            ParamChangeHeard(d.ID, j);
        else
            self->NotifyParamChanged(d.ID, j);
        return true;
    }
};

// ---------------------------------------------------------------- construction
IParamBlock2::IParamBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* o) : desc(pdesc), owner(nullptr), d(new Impl(this)) {
    SetOwner(o);
    d->Build();
}

IParamBlock2::~IParamBlock2() {
    ReleaseMaps();
    Impl::DropNumbers(*this);
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner) {
    return new IParamBlock2(pdesc, owner);
}

void IParamBlock2::DeleteThis() { delete this; }

ReferenceMaker* IParamBlock2::GetOwner() {
    if (owner && ownerToken && *ownerToken) return owner;
    owner = nullptr;
    ownerToken.reset();
    // Found again among the dependents: the one of the descriptor's class, else the first one.
    ReferenceMaker* first = nullptr;
    DependentIterator it(this);
    while (ReferenceMaker* m = it.Next()) {
        if (!m->IsRealDependency(this)) continue;
        if (!first) first = m;
        if (desc && desc->cd && m->SuperClassID() == desc->cd->SuperClassID() && m->ClassID() == desc->cd->ClassID()) {
            first = m;
            break;
        }
    }
    if (first) SetOwner(first);
    return first;
}

void IParamBlock2::SetOwner(ReferenceMaker* o) {
    owner = o;
    ownerToken = o ? o->LifeToken() : nullptr;
}

WStr IParamBlock2::GetLocalName() {
    if (!desc) return WStr();
    WStr s = desc->GetString(desc->local_name);
    return s.empty() ? desc->int_name : s;
}

ParamDef& IParamBlock2::GetParamDef(ParamID id) {
    if (desc) return desc->GetParamDef(id);
    static thread_local ParamDef none;
    none = ParamDef();
    return none;
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) {
    const int i = IDtoIndex(id);
    return i >= 0 ? desc->paramdefs[static_cast<size_t>(i)].type : TYPE_FLOAT;
}

WStr IParamBlock2::GetLocalName(ParamID id, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0) return WStr();
    ParamDef& pd = desc->paramdefs[static_cast<size_t>(i)];
    if (pd.flags & P_COMPUTED_NAME) {
        if (pd.accessor) {
            WStr s = pd.accessor->GetLocalName(GetOwner(), id, tabIndex);
            if (!s.empty()) return s;
        }
        if (pd.computed_name) {
            WStr s = pd.computed_name(GetOwner(), id, tabIndex);
            if (!s.empty()) return s;
        }
    }
    WStr name = desc->LocalName(pd);
    if (pd.IsTab() && tabIndex >= 0) name += L" " + std::to_wstring(tabIndex + 1);
    return name;
}

// ---------------------------------------------------------------- reading
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, PB2Value& v, Interval& ivalid, int tabIndex) {
    return d->Read(IDtoIndex(id), tabIndex, t, v, ivalid) ? TRUE : FALSE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex) {
    return Impl::ReadNumber(*this, IDtoIndex(id), tabIndex, t, v, ivalid) ? TRUE : FALSE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex) {
    return Impl::ReadNumber(*this, IDtoIndex(id), tabIndex, t, v, ivalid) ? TRUE : FALSE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex) {
    return Impl::ReadPoint3(*this, IDtoIndex(id), tabIndex, t, v, ivalid) ? TRUE : FALSE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point4& v, Interval& ivalid, int tabIndex) {
    const int i = IDtoIndex(id);
    PB2Value x;
    if (!d->Read(i, tabIndex, t, x, ivalid, true)) return FALSE;
    if (!Point4Type(d->def(i).type)) return FALSE;
    v = x.p4;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point2& v, Interval& ivalid, int tabIndex) {
    const int i = IDtoIndex(id);
    PB2Value x;
    if (!d->Read(i, tabIndex, t, x, ivalid, true)) return FALSE;
    if (d->def(i).BaseType() != TYPE_POINT2) return FALSE;
    v = x.p2;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& ivalid, int tabIndex) {
    const int i = IDtoIndex(id);
    PB2Value x;
    if (!d->Read(i, tabIndex, t, x, ivalid, true)) return FALSE;
    const int type = d->def(i).type;
    if (Point3Type(type))
        v = Color(x.p);
    else if (Point4Type(type))
        v = Color(x.p4.x, x.p4.y, x.p4.z);
    else
        return FALSE;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, AColor& v, Interval& ivalid, int tabIndex) {
    const int i = IDtoIndex(id);
    PB2Value x;
    if (!d->Read(i, tabIndex, t, x, ivalid, true)) return FALSE;
    const int type = d->def(i).type;
    if (Point4Type(type))
        v = AColor(x.p4);
    else if (Point3Type(type))
        v = AColor(Color(x.p), 1.0f);
    else
        return FALSE;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Matrix3& v, Interval& ivalid, int tabIndex) {
    return Impl::ReadMatrix3(*this, IDtoIndex(id), tabIndex, t, v, ivalid) ? TRUE : FALSE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, INode*& v, Interval& ivalid, int tabIndex) {
    return Impl::ReadNode(*this, IDtoIndex(id), tabIndex, t, v, ivalid) ? TRUE : FALSE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& ivalid, int tabIndex) {
    return Impl::ReadTarget(*this, IDtoIndex(id), tabIndex, t, v, ivalid) ? TRUE : FALSE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& ivalid, int tabIndex) {
    const int i = IDtoIndex(id);
    PB2Value x;
    if (!d->Read(i, tabIndex, t, x, ivalid, true)) return FALSE;
    if (!StringType(d->def(i).type)) return FALSE;
    v = d->KeepString(x.s);
    return TRUE;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
    int v = 0;
    Interval iv = FOREVER;
    return Impl::ReadNumber(*this, IDtoIndex(id), tabIndex, t, v, iv) ? v : 0;
}
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    float v = 0.0f;
    Interval iv = FOREVER;
    return Impl::ReadNumber(*this, IDtoIndex(id), tabIndex, t, v, iv) ? v : 0.0f;
}
TimeValue IParamBlock2::GetTimeValue(ParamID id, TimeValue t, int tabIndex) { return GetInt(id, t, tabIndex); }
Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) {
    Point3 v;
    Interval iv = FOREVER;
    return Impl::ReadPoint3(*this, IDtoIndex(id), tabIndex, t, v, iv) ? v : Point3();
}
Point4 IParamBlock2::GetPoint4(ParamID id, TimeValue t, int tabIndex) {
    Point4 v;
    Interval iv = FOREVER;
    return GetValue(id, t, v, iv, tabIndex) ? v : Point4();
}
Point2 IParamBlock2::GetPoint2(ParamID id, TimeValue t, int tabIndex) {
    Point2 v;
    Interval iv = FOREVER;
    return GetValue(id, t, v, iv, tabIndex) ? v : Point2();
}
Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) {
    Color v;
    Interval iv = FOREVER;
    return GetValue(id, t, v, iv, tabIndex) ? v : Color();
}
AColor IParamBlock2::GetAColor(ParamID id, TimeValue t, int tabIndex) {
    AColor v;
    Interval iv = FOREVER;
    return GetValue(id, t, v, iv, tabIndex) ? v : AColor();
}
Matrix3 IParamBlock2::GetMatrix3(ParamID id, TimeValue t, int tabIndex) {
    Matrix3 v;
    Interval iv = FOREVER;
    return Impl::ReadMatrix3(*this, IDtoIndex(id), tabIndex, t, v, iv) ? v : Matrix3();
}
INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) {
    INode* v = nullptr;
    Interval iv = FOREVER;
    return Impl::ReadNode(*this, IDtoIndex(id), tabIndex, t, v, iv) ? v : nullptr;
}
ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex) {
    ReferenceTarget* v = nullptr;
    Interval iv = FOREVER;
    return Impl::ReadTarget(*this, IDtoIndex(id), tabIndex, t, v, iv) ? v : nullptr;
}
const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
    const MCHAR* v = nullptr;
    Interval iv = FOREVER;
    return GetValue(id, t, v, iv, tabIndex) ? v : nullptr;
}

// ---------------------------------------------------------------- writing
namespace {
// Puts a typed value into the member the parameter's type uses; false when the type cannot hold it.
bool FromFloat(int type, float v, PB2Value& x) {
    if (FloatType(type)) x.f = v;
    else if (IntType(type)) x.i = RoundToInt(v);
    else return false;
    return true;
}
bool FromInt(int type, int v, PB2Value& x) {
    if (IntType(type)) x.i = v;
    else if (FloatType(type)) x.f = static_cast<float>(v);
    else return false;
    return true;
}
}  // namespace

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const PB2Value& v, int tabIndex) {
    const int i = IDtoIndex(id);
    return d->Write(i, tabIndex, t, v, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValueChecked(ParamID id, TimeValue t, const PB2Value& v, int tabIndex) {
    const int i = IDtoIndex(id);
    return d->Write(i, tabIndex, t, v, true) ? TRUE : FALSE;
}

BOOL IParamBlock2::Validate(ParamID id, PB2Value& v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0) return FALSE;
    const ParamDef& pd = d->def(i);
    if (!pd.validator) return TRUE;
    return pd.validator->Validate(v, GetOwner(), id, tabIndex) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0) return FALSE;
    PB2Value x = d->Valid(i, tabIndex) ? d->at(i, tabIndex) : PB2Value();
    if (!FromFloat(d->def(i).type, v, x)) return FALSE;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0) return FALSE;
    PB2Value x = d->Valid(i, tabIndex) ? d->at(i, tabIndex) : PB2Value();
    if (!FromInt(d->def(i).type, v, x)) return FALSE;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || !Point3Type(d->def(i).type)) return FALSE;
    PB2Value x;
    x.p = v;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || !Point4Type(d->def(i).type)) return FALSE;
    PB2Value x;
    x.p4 = v;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point2& v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || d->def(i).BaseType() != TYPE_POINT2) return FALSE;
    PB2Value x;
    x.p2 = v;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0) return FALSE;
    PB2Value x;
    const int type = d->def(i).type;
    if (Point3Type(type))
        x.p = Point3(v);
    else if (Point4Type(type))
        x.p4 = Point4(Point3(v), 1.0f);
    else
        return FALSE;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0) return FALSE;
    PB2Value x;
    const int type = d->def(i).type;
    if (Point4Type(type))
        x.p4 = Point4(v);
    else if (Point3Type(type))
        x.p = Point3(v.r, v.g, v.b);
    else
        return FALSE;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Matrix3& v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || d->def(i).BaseType() != TYPE_MATRIX3) return FALSE;
    PB2Value x;
    x.m = v;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, INode* v, int tabIndex) {
    return SetValue(id, t, NodeAsTarget(v), tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || !IsRefParamType(d->def(i).type)) return FALSE;
    PB2Value x;
    x.r = v;
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || !StringType(d->def(i).type)) return FALSE;
    PB2Value x;
    x.s = v ? v : L"";
    return d->Write(i, tabIndex, t, x, false) ? TRUE : FALSE;
}

bool& RelayedSetsSkipped() {
    static bool on = true;
    return on;
}

namespace {
std::uint64_t unheardChanges = 0;
}

std::uint64_t IParamBlock2::UnheardChanges() { return unheardChanges; }

void IParamBlock2::NotifyParamChanged(ParamID id, int tabIndex) {
    d->ParamChangeHeard(id, tabIndex);
    if (!notificationsOn || !RefMsgsEnabled()) ++unheardChanges;
    if (notificationsOn) NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// ---------------------------------------------------------------- tabs
const PB2Value* IParamBlock2::PlainEntry(ParamID id, int tabIndex) { return Impl::Plain(*this, IDtoIndex(id), tabIndex); }

int IParamBlock2::Count(ParamID id) {
    const int i = IDtoIndex(id);
    if (i < 0) return 0;
    if (NumberCopy* c = Impl::Numbers(*this); c && i < c->params) return c->spans()[i].count;
    return values[static_cast<size_t>(i)].Count();
}

BOOL IParamBlock2::SetCount(ParamID id, int n) {
    const int i = IDtoIndex(id);
    if (i < 0 || !d->def(i).IsTab()) return FALSE;
    n = std::clamp(n, 0, static_cast<int>(PB_MAX_ENTRIES));
    const int c = d->count(i);
    if (n > c)
        d->InsertEntries(i, c, n - c, nullptr, tab_setcount);
    else if (n < c)
        d->DeleteEntries(i, n, c - n, tab_setcount);
    return TRUE;
}

BOOL IParamBlock2::Resize(ParamID id, int n) {
    const int i = IDtoIndex(id);
    if (i < 0 || !d->def(i).IsTab()) return FALSE;
    d->tab(i).Resize(n);
    return TRUE;
}

int IParamBlock2::Delete(ParamID id, int start, int num) {
    const int i = IDtoIndex(id);
    if (i < 0 || !d->def(i).IsTab()) return -1;
    const int c = d->count(i);
    if (start < 0) {
        num += start;
        start = 0;
    }
    num = std::min(num, c - start);
    if (num <= 0) return c;
    return d->DeleteEntries(i, start, num, tab_delete);
}

int IParamBlock2::Insert(ParamID id, int start, int num, const PB2Value* el) {
    const int i = IDtoIndex(id);
    if (i < 0 || !d->def(i).IsTab()) return -1;
    const int c = d->count(i);
    if (num <= 0) return c;
    if (static_cast<std::int64_t>(c) + num > PB_MAX_ENTRIES) return -1;
    start = std::clamp(start, 0, c);
    if (el)
        for (int k = 0; k < num; ++k)
            if (!d->Acceptable(i, el[k])) return -1;
    return d->InsertEntries(i, start, num, el, start == c ? tab_append : tab_insert);
}

int IParamBlock2::Append(ParamID id, int num, const PB2Value* el, int allocExtra) {
    const int i = IDtoIndex(id);
    if (i < 0 || !d->def(i).IsTab()) return -1;
    if (allocExtra > 0) d->tab(i).Resize(d->count(i) + num + allocExtra);
    return Insert(id, d->count(i), num, el);
}

namespace {
// Converts typed arrays into values for the parameter's type; false when the type cannot hold them.
template <class T, class F>
bool Convert(IParamBlock2* pb, ParamID id, int num, const T* el, std::vector<PB2Value>& out, F put) {
    const int i = pb->IDtoIndex(id);
    if (i < 0) return false;
    const int type = pb->GetParamDef(id).type;
    out.assign(static_cast<size_t>(std::max(num, 0)), PB2Value());
    for (int k = 0; k < num; ++k) {
        out[static_cast<size_t>(k)] = pb->GetParamDef(id).has_default ? pb->GetParamDef(id).def : PB2Value();
        out[static_cast<size_t>(k)].r = nullptr;
        if (!put(type, el[k], out[static_cast<size_t>(k)])) return false;
    }
    return true;
}
bool PutFloat(int type, float v, PB2Value& x) { return FromFloat(type, v, x); }
bool PutInt(int type, int v, PB2Value& x) { return FromInt(type, v, x); }
bool PutPoint3(int type, const Point3& v, PB2Value& x) {
    if (!Point3Type(type)) return false;
    x.p = v;
    return true;
}
bool PutPoint4(int type, const Point4& v, PB2Value& x) {
    if (!Point4Type(type)) return false;
    x.p4 = v;
    return true;
}
bool PutPoint2(int type, const Point2& v, PB2Value& x) {
    if (base_type(type) != TYPE_POINT2) return false;
    x.p2 = v;
    return true;
}
bool PutColor(int type, const Color& v, PB2Value& x) {
    if (Point3Type(type)) x.p = Point3(v);
    else if (Point4Type(type)) x.p4 = Point4(Point3(v), 1.0f);
    else return false;
    return true;
}
bool PutAColor(int type, const AColor& v, PB2Value& x) {
    if (Point4Type(type)) x.p4 = Point4(v);
    else if (Point3Type(type)) x.p = Point3(v.r, v.g, v.b);
    else return false;
    return true;
}
bool PutMatrix(int type, const Matrix3& v, PB2Value& x) {
    if (base_type(type) != TYPE_MATRIX3) return false;
    x.m = v;
    return true;
}
bool PutNode(int type, INode* v, PB2Value& x) {
    if (!IsRefParamType(type)) return false;
    x.r = NodeAsTarget(v);
    return true;
}
bool PutRef(int type, ReferenceTarget* v, PB2Value& x) {
    if (!IsRefParamType(type)) return false;
    x.r = v;
    return true;
}
bool PutStr(int type, const MCHAR* v, PB2Value& x) {
    if (!StringType(type)) return false;
    x.s = v ? v : L"";
    return true;
}
}  // namespace

#define PB_TAB_OPS(T, PUT)                                                                        \
    int IParamBlock2::Append(ParamID id, int num, T el, int allocExtra) {                        \
        if (!el) return Append(id, num, static_cast<const PB2Value*>(nullptr), allocExtra);     \
        std::vector<PB2Value> v;                                                                  \
        if (!Convert(this, id, num, el, v, PUT)) return -1;                                       \
        return Append(id, num, v.data(), allocExtra);                                             \
    }                                                                                             \
    int IParamBlock2::Insert(ParamID id, int start, int num, T el) {                             \
        if (!el) return Insert(id, start, num, static_cast<const PB2Value*>(nullptr));          \
        std::vector<PB2Value> v;                                                                  \
        if (!Convert(this, id, num, el, v, PUT)) return -1;                                       \
        return Insert(id, start, num, v.data());                                                  \
    }

PB_TAB_OPS(const float*, PutFloat)
PB_TAB_OPS(const int*, PutInt)
PB_TAB_OPS(const Point3*, PutPoint3)
PB_TAB_OPS(const Point4*, PutPoint4)
PB_TAB_OPS(const Point2*, PutPoint2)
PB_TAB_OPS(const Color*, PutColor)
PB_TAB_OPS(const AColor*, PutAColor)
PB_TAB_OPS(const Matrix3*, PutMatrix)
PB_TAB_OPS(INode**, PutNode)
PB_TAB_OPS(ReferenceTarget**, PutRef)
PB_TAB_OPS(const MCHAR**, PutStr)
#undef PB_TAB_OPS

const Tab<PB2Value>* IParamBlock2::GetTab(ParamID id) {
    const int i = IDtoIndex(id);
    return i >= 0 ? &d->values[static_cast<size_t>(i)] : nullptr;
}

// ---------------------------------------------------------------- controllers
Control* IParamBlock2::GetControllerByID(ParamID id, int tabIndex) { return GetController(IDtoIndex(id), tabIndex); }

Control* IParamBlock2::GetController(int paramIndex, int tabIndex) {
    if (!d->Valid(paramIndex, tabIndex)) return nullptr;
    return d->at(paramIndex, tabIndex).control;
}

BOOL IParamBlock2::SetControllerByID(ParamID id, int tabIndex, Control* c, BOOL preserveValue) {
    return SetController(IDtoIndex(id), tabIndex, c, preserveValue);
}

BOOL IParamBlock2::SetController(int i, int j, Control* c, BOOL preserveValue) {
    if (!d->Valid(i, j)) return FALSE;
    ParamDef& pd = d->def(i);
    if (!HasCtrlSlot(pd)) return FALSE;
    if (c && c->SuperClassID() != ParamControlSuperClass(pd.type)) return FALSE;
    Control* old = d->at(i, j).control;
    if (old == c) return TRUE;
    const ParamID id = pd.ID;

    // The value the parameter shows now (at time 0), to hand to the new controller or keep in the block.
    PB2Value current;
    Interval iv = FOREVER;
    d->Read(i, j, 0, current, iv);

    auto tell = [id, j](IParamBlock2& pb) {
        pb.NotifyDependents(FOREVER, 0, REFMSG_CONTROLREF_CHANGE);
        pb.NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        pb.NotifyParamChanged(id, j);
    };
    if (c && c->TestForLoop(FOREVER, this) != REF_SUCCEED) return FALSE;
    // A new controller in place of another takes over its track (see OrvaneSDK::HandOverScope); the block's
    // value is handed to one that replaces none.
    const bool takesOver = c && old && !c->HasRealDependents();
    OrvaneSDK::HandOverScope handOver(c, old);
    d->Put(tell, nullptr);
    if (ReplaceReference(d->CtrlRef(i, j), c) != REF_SUCCEED) return FALSE;
    if (!c && old && preserveValue) d->StoreWeak(i, j, current);
    if (c && preserveValue && !takesOver) {
        SuspendAnimate();
        if (FloatType(pd.type)) {
            float f = current.f;
            c->SetValue(0, &f, 1, CTRL_ABSOLUTE);
        } else if (IntType(pd.type)) {
            float f = static_cast<float>(current.i);
            c->SetValue(0, &f, 1, CTRL_ABSOLUTE);
        } else if (Point3Type(pd.type)) {
            Point3 p = current.p;
            c->SetValue(0, &p, 1, CTRL_ABSOLUTE);
        } else if (Point4Type(pd.type)) {
            Point4 p = current.p4;
            c->SetValue(0, &p, 1, CTRL_ABSOLUTE);
        }
        ResumeAnimate();
    }
    d->Put(nullptr, tell);
    tell(*this);
    return TRUE;
}

BOOL IParamBlock2::SwapControllers(ParamID id1, int tab1, ParamID id2, int tab2) {
    const int i1 = IDtoIndex(id1), i2 = IDtoIndex(id2);
    if (!d->Valid(i1, tab1) || !d->Valid(i2, tab2)) return FALSE;
    if (!HasCtrlSlot(d->def(i1)) || !HasCtrlSlot(d->def(i2))) return FALSE;
    if (ParamControlSuperClass(d->def(i1).type) != ParamControlSuperClass(d->def(i2).type)) return FALSE;
    Control* c1 = d->at(i1, tab1).control;
    Control* c2 = d->at(i2, tab2).control;
    if (c1 == c2) return TRUE;
    OrvaneSDK::KeepAliveRef k1(c1), k2(c2);
    ReplaceReference(d->CtrlRef(i1, tab1), c2, FALSE);
    ReplaceReference(d->CtrlRef(i2, tab2), c1, FALSE);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    NotifyParamChanged(id1, tab1);
    if (id2 != id1 || tab2 != tab1) NotifyParamChanged(id2, tab2);
    return TRUE;
}

void IParamBlock2::RemoveController(ParamID id, int tabIndex, TimeValue t) {
    const int i = IDtoIndex(id);
    if (!d->Valid(i, tabIndex) || !d->at(i, tabIndex).control) return;
    PB2Value current;
    Interval iv = FOREVER;
    d->Read(i, tabIndex, t, current, iv);
    SetController(i, tabIndex, nullptr, FALSE);
    d->StoreWeak(i, tabIndex, current);
    NotifyParamChanged(id, tabIndex);
}

BOOL IParamBlock2::KeyFrameAtTime(ParamID id, TimeValue t, int tabIndex) {
    const int i = IDtoIndex(id);
    if (!d->Valid(i, tabIndex)) return FALSE;
    if (Control* c = d->at(i, tabIndex).control) return c->IsKeyAtTime(t, 0);
    const ParamDef& pd = d->def(i);
    if (pd.accessor) return pd.accessor->KeyFrameAtTime(GetOwner(), id, tabIndex, t);
    return FALSE;
}

SClass_ID IParamBlock2::GetAnimParamControlType(int animNum) {
    int i = 0, j = 0;
    if (!d->AnimToSlot(animNum, i, j)) return 0;
    return ParamControlSuperClass(d->def(i).type);
}

SClass_ID IParamBlock2::GetParamControlType(ParamID id) {
    const int i = IDtoIndex(id);
    return i >= 0 ? ParamControlSuperClass(d->def(i).type) : 0;
}

int IParamBlock2::GetAnimNum(ParamID id, int tabIndex) {
    const int i = IDtoIndex(id);
    if (!d->Valid(i, tabIndex) || !HasCtrlSlot(d->def(i))) return -1;
    d->Layout();
    return d->paramRefs[static_cast<size_t>(i)].anim + tabIndex;
}

int IParamBlock2::AnimNumToParamNum(int animNum, int& tabIndex) {
    int i = 0, j = 0;
    if (!d->AnimToSlot(animNum, i, j)) {
        tabIndex = -1;
        return -1;
    }
    tabIndex = j;
    return i;
}

// ---------------------------------------------------------------- defaults and accessors
void IParamBlock2::Reset(ParamID id, int tabIndex, BOOL updateUI, BOOL callSetHandlers) {
    const int i = IDtoIndex(id);
    if (i < 0) return;
    ParamDef& pd = d->def(i);
    if (pd.IsTab() && tabIndex < 0) SetCount(id, pd.tab_size);
    const int from = tabIndex < 0 ? 0 : tabIndex;
    const int to = tabIndex < 0 ? d->count(i) : std::min(tabIndex + 1, d->count(i));
    const PB2Value init = InitialValue(pd);
    for (int j = from; j < to; ++j) {
        if (Control* c = d->at(i, j).control) {
            SuspendAnimate();
            if (FloatType(pd.type)) {
                float f = init.f;
                c->SetValue(0, &f, 1, CTRL_ABSOLUTE);
            } else if (IntType(pd.type)) {
                float f = static_cast<float>(init.i);
                c->SetValue(0, &f, 1, CTRL_ABSOLUTE);
            } else if (Point3Type(pd.type)) {
                Point3 p = init.p;
                c->SetValue(0, &p, 1, CTRL_ABSOLUTE);
            } else if (Point4Type(pd.type)) {
                Point4 p = init.p4;
                c->SetValue(0, &p, 1, CTRL_ABSOLUTE);
            }
            ResumeAnimate();
        } else {
            d->StoreEntry(i, j, init, 0);
        }
        if (callSetHandlers) d->CallSet(i, j, 0, init);
        NotifyParamChanged(id, j);
    }
}

void IParamBlock2::ResetAll(BOOL updateUI, BOOL callSetHandlers, BOOL onlyResetDefault) {
    for (int i = 0; i < NumParams(); ++i) {
        const ParamDef& pd = d->def(i);
        if (onlyResetDefault && !(pd.flags & P_RESET_DEFAULT)) continue;
        Reset(pd.ID, -1, updateUI, callSetHandlers);
    }
}

void IParamBlock2::CallSet(ParamID id, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || !d->def(i).accessor) return;
    const int from = tabIndex < 0 ? 0 : tabIndex;
    const int to = tabIndex < 0 ? d->count(i) : std::min(tabIndex + 1, d->count(i));
    for (int j = from; j < to; ++j) {
        PB2Value v;
        Interval iv = FOREVER;
        if (d->Read(i, j, 0, v, iv)) d->CallSet(i, j, 0, v);
    }
}

void IParamBlock2::CallSets() {
    for (int i = 0; i < NumParams(); ++i) CallSet(d->def(i).ID);
}

void IParamBlock2::CallGet(ParamID id, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0 || !d->def(i).accessor) return;
    const int from = tabIndex < 0 ? 0 : tabIndex;
    const int to = tabIndex < 0 ? d->count(i) : std::min(tabIndex + 1, d->count(i));
    for (int j = from; j < to; ++j) {
        PB2Value v;
        Interval iv = FOREVER;
        d->Read(i, j, 0, v, iv);
    }
}

void IParamBlock2::CallGets() {
    for (int i = 0; i < NumParams(); ++i) CallGet(d->def(i).ID);
}

// ---------------------------------------------------------------- UI
IParamMap2* IParamBlock2::GetMap(MapID map) {
    for (auto& m : d->maps)
        if (m.first == map) return m.second;
    return nullptr;
}

MapID IParamBlock2::GetMapID(IParamMap2* map) {
    for (auto& m : d->maps)
        if (m.second == map) return m.first;
    return -1;
}

void IParamBlock2::SetMap(IParamMap2* m, MapID map) {
    for (auto& e : d->maps)
        if (e.first == map) {
            e.second = m;
            return;
        }
    if (m) d->maps.emplace_back(map, m);
}

void IParamBlock2::ReleaseMaps() {
    if (d) d->maps.clear();
}

// ---------------------------------------------------------------- references and sub-animatables
int IParamBlock2::NumRefs() {
    d->Layout();
    return d->numRefs;
}

RefTargetHandle IParamBlock2::GetReference(int r) {
    if (!d->mayHaveRefs) return nullptr;
    int i = 0, j = 0;
    bool ctrl = false;
    if (!d->RefToSlot(r, i, j, ctrl)) return nullptr;
    const PB2Value& e = d->at(i, j);
    return ctrl ? static_cast<RefTargetHandle>(e.control) : e.r;
}

void IParamBlock2::SetReference(int r, RefTargetHandle rtarg) {
    int i = 0, j = 0;
    bool ctrl = false;
    if (!d->RefToSlot(r, i, j, ctrl)) return;
    PB2Value& e = d->entry(i, j);
    if (rtarg) d->mayHaveRefs = true;
    if (ctrl) {
        // Only a controller of the parameter's kind is taken.
        auto* c = dynamic_cast<Control*>(rtarg);
        if (rtarg && (!c || c->SuperClassID() != ParamControlSuperClass(d->def(i).type))) return;
        e.control = c;
    } else {
        e.r = rtarg;
    }
}

int IParamBlock2::ReferenceSlotIndex(const RefTargetHandle* slot) {
    for (int i = 0; i < static_cast<int>(d->values.size()); ++i) {
        if (!HasValueSlot(d->def(i))) continue;
        for (int j = 0; j < d->count(i); ++j)
            if (&d->at(i, j).r == slot) return d->ValueRef(i, j);
    }
    return -1;
}

// A reference is named by its parameter, its entry's tag and its kind (controller or value), so that a record finds
// it again after an edit outside undo renumbered the references (a table grew or shrank before it).
RefSlotName IParamBlock2::NameRefSlot(int which) {
    RefSlotName name;
    name.which = which;
    int i = 0, j = 0;
    bool ctrl = false;
    if (!d->RefToSlot(which, i, j, ctrl)) return name;
    name.group = d->def(i).ID;
    name.item = d->def(i).IsTab() ? d->TagOf(i, j) : 0;
    name.kind = ctrl ? 0 : 1;
    return name;
}

int IParamBlock2::FindRefSlot(const RefSlotName& name) {
    if (name.group < 0) return name.which;
    const int i = IDtoIndex(name.group);
    if (i < 0) return -1;
    const bool ctrl = name.kind == 0;
    // Where it was, while nothing moved it.
    int hi = 0, hj = 0;
    bool hctrl = false;
    if (d->RefToSlot(name.which, hi, hj, hctrl) && hi == i && hctrl == ctrl &&
        (name.item == 0 || d->at(hi, hj).tag == name.item))
        return name.which;
    const int j = name.item ? d->FindTagged(i, name.item, -1) : 0;
    if (j < 0 || !d->Valid(i, j)) return -1;
    return ctrl ? d->CtrlRef(i, j) : d->ValueRef(i, j);
}

RefResult IParamBlock2::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                         RefMessage message, BOOL propagate) {
    if (message == REFMSG_CHANGE && hTarget) {
        // A change names the first entry that holds the target, in reference order; nothing to collect.
        if (!d->mayHaveRefs) return REF_SUCCEED;
        int i = 0, j = 0;
        bool ctrl = false;
        if (!d->FirstSlotOf(hTarget, i, j, ctrl)) return REF_SUCCEED;
        if (!notificationsOn) return REF_STOP;
        lastNotifyID = d->def(i).ID;
        lastNotifyTab = j;
        for (auto& m : d->maps)
            if (m.second) m.second->Invalidate(lastNotifyID, j);
        if (ctrl && i == d->relay.i && j == d->relay.j && propagate && partID == PART_ALL && changeInt == FOREVER)
            d->relay.heard = true;
        return REF_SUCCEED;
    }
    // Which entries does the message come from?
    std::vector<std::tuple<int, int, bool>> from;
    const int nrefs = NumRefs();
    for (int r = 0; r < nrefs; ++r) {
        if (GetReference(r) != hTarget) continue;
        int i = 0, j = 0;
        bool ctrl = false;
        if (d->RefToSlot(r, i, j, ctrl)) from.emplace_back(i, j, ctrl);
    }
    if (from.empty()) return REF_SUCCEED;

    switch (message) {
        case REFMSG_CHANGE: {
            if (!notificationsOn) return REF_STOP;
            auto [i, j, ctrl] = from.front();
            lastNotifyID = d->def(i).ID;
            lastNotifyTab = j;
            for (auto& m : d->maps)
                if (m.second) m.second->Invalidate(lastNotifyID, j);
            return REF_SUCCEED;
        }
        case REFMSG_TARGET_DELETED: {
            // The entries lose their target: a controller leaves its value at time 0 behind, a node or reference
            // target leaves the entry empty; tabs tell their accessor (from the last entry down, since the
            // accessor may delete entries).
            std::vector<std::pair<ParamID, int>> tabsToTell;
            for (auto& [i, j, ctrl] : from) {
                const ParamID id = d->def(i).ID;
                if (ctrl) {
                    PB2Value current;
                    Interval iv = FOREVER;
                    d->Read(i, j, 0, current, iv);
                    ReplaceReference(d->CtrlRef(i, j), nullptr, FALSE);
                    d->StoreWeak(i, j, current);
                } else {
                    ReplaceReference(d->ValueRef(i, j), nullptr, FALSE);
                    if (d->def(i).IsTab()) tabsToTell.emplace_back(id, j);
                }
            }
            std::sort(tabsToTell.begin(), tabsToTell.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
            for (auto& [id, j] : tabsToTell) {
                const int i = IDtoIndex(id);
                if (i >= 0) d->CallTabChanged(i, tab_ref_deleted, j, 1);
            }
            auto [i, j, ctrl] = from.front();
            (void)ctrl;
            NotifyParamChanged(d->def(i).ID, j);
            return REF_SUCCEED;
        }
        default: return REF_SUCCEED;
    }
}

int IParamBlock2::NumSubs() {
    d->Layout();
    return d->numAnims;
}

Animatable* IParamBlock2::SubAnim(int s) {
    int i = 0, j = 0;
    if (!d->AnimToSlot(s, i, j)) return nullptr;
    if (Control* c = d->at(i, j).control) return c;
    return d->NoController(s);
}

WStr IParamBlock2::SubAnimName(int s) {
    int i = 0, j = 0;
    if (!d->AnimToSlot(s, i, j)) return WStr();
    return GetLocalName(d->def(i).ID, d->def(i).IsTab() ? j : -1);
}

int IParamBlock2::SubNumToRefNum(int s) {
    int i = 0, j = 0;
    if (!d->AnimToSlot(s, i, j)) return -1;
    return d->CtrlRef(i, j);
}

BOOL IParamBlock2::CanAssignController(int s) {
    int i = 0, j = 0;
    return d->AnimToSlot(s, i, j) ? TRUE : FALSE;
}

BOOL IParamBlock2::AssignController(Animatable* control, int s) {
    int i = 0, j = 0;
    if (!d->AnimToSlot(s, i, j)) return FALSE;
    auto* c = dynamic_cast<Control*>(control);
    if (control && !c) return FALSE;
    const bool hadOne = d->at(i, j).control != nullptr;
    return SetController(i, j, c, hadOne ? FALSE : TRUE);
}

ParamDimension* IParamBlock2::GetParamDimension(int s) {
    int i = 0, j = 0;
    if (!d->AnimToSlot(s, i, j)) return defaultDim;
    const ParamDef& pd = d->def(i);
    return pd.dim ? pd.dim : StdParamDimension(pd.type);
}

ParamDimension* StdParamDimension(int type) {
    switch (base_type(type)) {
        case TYPE_ANGLE: return stdAngleDim;
        case TYPE_PCNT_FRAC: return stdPercentDim;
        case TYPE_WORLD: return stdWorldDim;
        case TYPE_RGBA:
        case TYPE_FRGBA:
        case TYPE_COLOR_CHANNEL: return stdColor255Dim;
        case TYPE_TIMEVALUE: return stdTimeDim;
        default: return defaultDim;
    }
}

BOOL IParamBlock2::IsAnimated() {
    for (int i = 0; i < static_cast<int>(d->values.size()); ++i)
        for (int j = 0; j < d->count(i); ++j)
            if (Control* c = d->at(i, j).control)
                if (c->IsAnimated()) return TRUE;
    return FALSE;
}

// ---------------------------------------------------------------- cloning
RefTargetHandle IParamBlock2::Clone(RemapDir& remap) {
    auto* pb = new IParamBlock2(desc, nullptr);
    Impl& n = pb->impl();
    for (int i = 0; i < static_cast<int>(d->values.size()); ++i) {
        const ParamDef& pd = d->def(i);
        Tab<PB2Value>& dst = n.tab(i);
        dst.ZeroCount();
        for (int j = 0; j < d->count(i); ++j) {
            PB2Value v = d->at(i, j);
            v.control = nullptr;
            if (HasValueSlot(pd)) v.r = nullptr;
            dst.Append(v);
        }
        n.layoutDirty = true;
        n.ResyncMonitors(i);
    }
    for (int i = 0; i < static_cast<int>(d->values.size()); ++i) {
        const ParamDef& pd = d->def(i);
        for (int j = 0; j < d->count(i); ++j) {
            const PB2Value& e = d->at(i, j);
            if (e.control) pb->ReplaceReference(n.CtrlRef(i, j), remap.CloneRef(e.control));
            if (HasValueSlot(pd) && e.r) {
                if (pd.BaseType() == TYPE_INODE) {
                    // Nodes are not cloned with a block: the clone points at the node's clone when the same
                    // operation makes one, else at the node itself.
                    ReferenceTarget* mapped = remap.FindMapping(e.r);
                    pb->ReplaceReference(n.ValueRef(i, j), mapped ? mapped : e.r);
                    if (!mapped) remap.PatchPointer(&n.entry(i, j).r, e.r);
                } else {
                    pb->ReplaceReference(n.ValueRef(i, j), remap.CloneRef(e.r));
                }
            }
        }
    }
    pb->lastNotifyID = -1;
    BaseClone(this, pb, remap);
    return pb;
}

// ---------------------------------------------------------------- save and load
namespace {
template <class T>
void Put(std::vector<std::uint8_t>& b, T v) {
    const size_t at = b.size();
    if (b.capacity() < at + sizeof(T)) b.reserve(std::max<size_t>(64, 2 * (at + sizeof(T))));
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &v, sizeof(T));
}

class Reader {
public:
    Reader(const std::vector<std::uint8_t>& b) : buf(b) {}
    template <class T>
    bool Get(T& v) {
        if (pos + sizeof(T) > buf.size()) return false;
        std::memcpy(&v, buf.data() + pos, sizeof(T));
        pos += sizeof(T);
        return true;
    }
    size_t Left() const { return buf.size() - pos; }

private:
    const std::vector<std::uint8_t>& buf;
    size_t pos = 0;
};

void WriteStored(std::vector<std::uint8_t>& b, int type, const PB2Value& v) {
    if (FloatType(type)) {
        Put(b, v.f);
    } else if (IntType(type)) {
        Put(b, static_cast<std::int32_t>(v.i));
    } else if (Point3Type(type)) {
        Put(b, v.p.x), Put(b, v.p.y), Put(b, v.p.z);
    } else if (Point4Type(type)) {
        Put(b, v.p4.x), Put(b, v.p4.y), Put(b, v.p4.z), Put(b, v.p4.w);
    } else if (base_type(type) == TYPE_POINT2) {
        Put(b, v.p2.x), Put(b, v.p2.y);
    } else if (base_type(type) == TYPE_MATRIX3) {
        for (int r = 0; r < 4; ++r) {
            const Point3 row = v.m.GetRow(r);
            Put(b, row.x), Put(b, row.y), Put(b, row.z);
        }
    } else if (StringType(type)) {
        Put(b, static_cast<std::uint32_t>(v.s.size()));
        for (wchar_t c : v.s) Put(b, static_cast<std::uint32_t>(c));
    }
}

bool ReadStored(Reader& r, int type, PB2Value& v) {
    if (FloatType(type)) return r.Get(v.f);
    if (IntType(type)) {
        std::int32_t i = 0;
        if (!r.Get(i)) return false;
        v.i = i;
        return true;
    }
    if (Point3Type(type)) return r.Get(v.p.x) && r.Get(v.p.y) && r.Get(v.p.z);
    if (Point4Type(type)) return r.Get(v.p4.x) && r.Get(v.p4.y) && r.Get(v.p4.z) && r.Get(v.p4.w);
    if (base_type(type) == TYPE_POINT2) return r.Get(v.p2.x) && r.Get(v.p2.y);
    if (base_type(type) == TYPE_MATRIX3) {
        Matrix3 m;
        for (int row = 0; row < 4; ++row) {
            Point3 p;
            if (!(r.Get(p.x) && r.Get(p.y) && r.Get(p.z))) return false;
            m.SetRow(row, p);
        }
        v.m = m;
        return true;
    }
    if (StringType(type)) {
        std::uint32_t n = 0;
        if (!r.Get(n) || n > r.Left() / 4) return false;
        WStr s;
        s.reserve(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t c = 0;
            if (!r.Get(c)) return false;
            s.push_back(static_cast<wchar_t>(c));
        }
        v.s = std::move(s);
        return true;
    }
    return true;  // references: nothing stored in the chunk
}

// The kinds of storage two types share: a value saved under one type can be read under the other.
int StorageKind(int type) {
    if (FloatType(type)) return 1;
    if (IntType(type)) return 2;
    if (Point3Type(type)) return 3;
    if (Point4Type(type)) return 4;
    if (base_type(type) == TYPE_POINT2) return 5;
    if (base_type(type) == TYPE_MATRIX3) return 6;
    if (StringType(type)) return 7;
    if (IsRefParamType(type)) return 8;
    return 0;
}

// The most entries a parameter chunk can describe with `left` bytes of values. Values that store bytes are bounded
// by the bytes; references store nothing in the chunk, but every entry with a reference slot has its own line in
// the layout chunk; weak and owner-held references (no slot) have their targets in lines of the file's reference
// and indirect-reference lists, which the entries of a whole load take from (TakeLinkedEntries). No count beyond
// PB_MAX_ENTRIES, which the editing calls hold, is ever read.
std::uint32_t StoredSizeOfKind(int kind) {
    switch (kind) {
    case 1: case 2: return 4;
    case 3: return 12;
    case 4: return 16;
    case 5: return 8;
    case 6: return 48;
    case 7: return 4;  // a string holds at least its length
    default: return 0;
    }
}

IOResult WriteChunk(ISave* isave, USHORT id, const std::vector<std::uint8_t>& b) {
    ULONG nb = 0;
    isave->BeginChunk(id);
    IOResult r = b.empty() ? IO_OK : isave->Write(b.data(), static_cast<ULONG>(b.size()), &nb);
    isave->EndChunk();
    return r;
}

bool ReadChunk(ILoad* iload, std::vector<std::uint8_t>& b) {
    b.resize(iload->CurChunkLength());
    if (b.empty()) return true;
    ULONG nb = 0;
    return iload->Read(b.data(), static_cast<ULONG>(b.size()), &nb) == IO_OK && nb == b.size();
}

class CallSetsOnLoad : public PostLoadCallback {
public:
    explicit CallSetsOnLoad(IParamBlock2* pb) : token(pb->LifeToken()) {}
    void proc(ILoad*) override {
        if (auto* pb = static_cast<IParamBlock2*>(*token)) pb->CallSets();
        delete this;
    }

private:
    std::shared_ptr<ReferenceMaker*> token;
};
}  // namespace

IOResult IParamBlock2::Save(ISave* isave) {
    if (!isave || !desc) return IO_ERROR;
    std::vector<std::uint8_t> b;
    // Header: the owner's class and the block id, by which Load finds the descriptor again.
    const SClass_ID sc = desc->cd ? desc->cd->SuperClassID() : 0;
    const Class_ID cid = desc->cd ? desc->cd->ClassID() : Class_ID(0, 0);
    Put(b, static_cast<std::uint32_t>(sc));
    Put(b, static_cast<std::uint32_t>(cid.PartA()));
    Put(b, static_cast<std::uint32_t>(cid.PartB()));
    Put(b, static_cast<std::int32_t>(desc->ID));
    Put(b, static_cast<std::int32_t>(desc->version));
    IOResult r = WriteChunk(isave, PB_HEADER_CHUNK, b);
    if (r != IO_OK) return r;

    // Layout: what each saved reference number is (so that a changed descriptor still finds its references).
    b.clear();
    const int n = NumRefs();
    Put(b, static_cast<std::uint32_t>(n));
    for (int ref = 0; ref < n; ++ref) {
        int i = 0, j = 0;
        bool ctrl = false;
        d->RefToSlot(ref, i, j, ctrl);
        Put(b, static_cast<std::int32_t>(d->def(i).ID));
        Put(b, static_cast<std::int32_t>(j));
        Put(b, static_cast<std::int32_t>(ctrl ? 0 : 1));
    }
    r = WriteChunk(isave, PB_LAYOUT_CHUNK, b);
    if (r != IO_OK) return r;

    const int params = NumParams();
    for (int i = 0; i < params; ++i) {
        // Each parameter's entries lie in an allocation of their own: ask for the ones two ahead while these are
        // written.
        if (i + 2 < params && d->count(i + 2) > 0) __builtin_prefetch(&d->at(i + 2, 0));
        const ParamDef& pd = d->def(i);
        if (pd.flags & (P_TRANSIENT | P_OBSOLETE)) continue;
        b.clear();
        Put(b, static_cast<std::int32_t>(pd.ID));
        Put(b, static_cast<std::int32_t>(pd.type));
        Put(b, static_cast<std::uint32_t>(d->count(i)));
        for (int j = 0; j < d->count(i); ++j) WriteStored(b, pd.type, d->at(i, j));
        r = WriteChunk(isave, PB_PARAM_CHUNK, b);
        if (r != IO_OK) return r;
    }
    return IO_OK;
}

IOResult IParamBlock2::Load(ILoad* iload) {
    if (!iload) return IO_ERROR;
    IOResult res;
    std::vector<std::uint8_t> b;
    b.reserve(256);  // one chunk's bytes at a time; most blocks' chunks fit
    while ((res = iload->OpenChunk()) == IO_OK) {
        const USHORT cid = iload->CurChunkID();
        if (!ReadChunk(iload, b)) return IO_ERROR;
        Reader rd(b);
        if (cid == PB_HEADER_CHUNK) {
            std::uint32_t sc = 0, a = 0, c = 0;
            std::int32_t bid = 0, ver = 0;
            if (!(rd.Get(sc) && rd.Get(a) && rd.Get(c) && rd.Get(bid) && rd.Get(ver))) return IO_ERROR;
            ClassDesc* cd = ClassDirectory::GetInstance().FindClass(sc, Class_ID(a, c));
            ParamBlockDesc2* pbd = cd ? cd->GetParamBlockDescByID(static_cast<BlockID>(bid)) : nullptr;
            if (!pbd) return IO_ERROR;  // nobody provides this block any more
            desc = pbd;
            d->Build();
            if (desc->flags & P_CALLSETS_ON_LOAD) iload->RegisterPostLoadCallback(new CallSetsOnLoad(this));
        } else if (cid == PB_LAYOUT_CHUNK) {
            std::uint32_t n = 0;
            if (!rd.Get(n) || n > rd.Left() / 12) return IO_ERROR;
            d->savedLayout.clear();
            d->savedLayout.reserve(n);
            for (std::uint32_t k = 0; k < n; ++k) {
                std::int32_t id = 0, e = 0, kind = 0;
                if (!(rd.Get(id) && rd.Get(e) && rd.Get(kind))) return IO_ERROR;
                d->savedLayout.push_back({static_cast<ParamID>(id), e, kind});
            }
            d->haveSavedLayout = true;
        } else if (cid == PB_PARAM_CHUNK) {
            if (!desc) return IO_ERROR;  // values before the header
            std::int32_t id = 0, type = 0;
            std::uint32_t n = 0;
            if (!(rd.Get(id) && rd.Get(type) && rd.Get(n))) return IO_ERROR;
            if (n > PB_MAX_ENTRIES) return IO_ERROR;
            const int i = IDtoIndex(static_cast<ParamID>(id));
            if (i < 0) {
                iload->CloseChunk();
                continue;  // a parameter this version no longer has
            }
            ParamDef& pd = d->def(i);
            const int kind = StorageKind(type);
            if (StorageKind(pd.type) != kind) {
                iload->CloseChunk();
                continue;  // stored as something else: keep the default
            }
            std::uint32_t most = PB_MAX_ENTRIES;
            if (const std::uint32_t size = StoredSizeOfKind(kind)) {
                most = static_cast<std::uint32_t>(rd.Left() / size);
            } else if (HasValueSlot(pd) && d->haveSavedLayout) {
                most = static_cast<std::uint32_t>(std::count_if(d->savedLayout.begin(), d->savedLayout.end(),
                                                                [&pd](const auto& l) { return l.id == pd.ID; }));
            } else if (!OrvaneSDK::TakeLinkedEntries(*iload, n)) {
                return IO_ERROR;  // more entries than the file has lines for their targets
            }
            if (n > most) return IO_ERROR;
            // Every value is read (a damaged one refuses the block); a single parameter keeps the first, read
            // into its entry (made by Build with its initial value and no links).
            Tab<PB2Value>& t = d->tab(i);
            if (pd.IsTab()) {
                PB2Value initial = InitialValue(pd);
                initial.r = nullptr;  // links come with the references
                initial.control = nullptr;
                t.ZeroCount();
                t.Resize(static_cast<int>(n));
                for (std::uint32_t k = 0; k < n; ++k) {
                    t.Append(initial);
                    if (!ReadStored(rd, type, t[t.Count() - 1])) return IO_ERROR;
                    HoldStored(pd, t[t.Count() - 1]);
                }
            } else if (n > 0 && t.Count() == 1) {
                if (!ReadStored(rd, type, t[0])) return IO_ERROR;
                HoldStored(pd, t[0]);
                PB2Value rest;
                for (std::uint32_t k = 1; k < n; ++k)
                    if (!ReadStored(rd, type, rest)) return IO_ERROR;
            }
            d->layoutDirty = true;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (res != IO_END) return res;
    if (!desc) return IO_ERROR;
    d->Touch();
    d->Layout();  // while the block is at hand: the loader asks for its references next
    return IO_OK;
}

int IParamBlock2::RemapRefOnLoad(int iref) {
    if (!d->haveSavedLayout) return iref;
    if (iref < 0 || iref >= static_cast<int>(d->savedLayout.size())) return -1;
    const auto& s = d->savedLayout[static_cast<size_t>(iref)];
    const int i = IDtoIndex(s.id);
    if (!d->Valid(i, s.entry)) return -1;
    return s.kind == 0 ? d->CtrlRef(i, s.entry) : d->ValueRef(i, s.entry);
}

// ---------------------------------------------------------------- the class of blocks
namespace {
class ParamBlock2ClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new IParamBlock2(nullptr, nullptr); }
    const MCHAR* ClassName() override { return L"ParamBlock2"; }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
    const MCHAR* Category() override { return L""; }
};

ClassDesc* GetParamBlock2ClassDesc() {
    static ParamBlock2ClassDesc desc;
    return &desc;
}

OrvaneSDK::HostClassRegistration registerParamBlock2(&GetParamBlock2ClassDesc);
}  // namespace

// ---------------------------------------------------------------- tables (orvane/paramtables.h)
BOOL OrvaneSDK::ReorderTab(IParamBlock2& pb, ParamID id, const std::vector<int>& order) {
    IParamBlock2::Impl& m = pb.impl();
    const int i = pb.IDtoIndex(id);
    if (i < 0 || !m.def(i).IsTab()) return FALSE;
    const int c = m.count(i);
    if (static_cast<int>(order.size()) != c) return FALSE;
    std::vector<bool> seen(static_cast<size_t>(c), false);
    for (int o : order) {
        if (o < 0 || o >= c || seen[static_cast<size_t>(o)]) return FALSE;
        seen[static_cast<size_t>(o)] = true;
    }
    m.ReorderEntries(i, order);
    return TRUE;
}

namespace {
// The tables that list a node once, by descriptor and parameter (a few; asked only when an undo or redo puts a node
// entry back).
struct NodesOnceTable {
    ClassDesc2* cd;
    BlockID block;
    ParamID id;
};
std::vector<NodesOnceTable>& NodesOnceTables() {
    static std::vector<NodesOnceTable> tables;
    return tables;
}
}  // namespace

void OrvaneSDK::ListNodesOnce(ClassDesc2* cd, BlockID block, ParamID id) {
    for (const NodesOnceTable& t : NodesOnceTables())
        if (t.cd == cd && t.block == block && t.id == id) return;
    NodesOnceTables().push_back({cd, block, id});
}

bool OrvaneSDK::ListsNodesOnce(const ParamBlockDesc2* desc, ParamID id) {
    if (!desc) return false;
    for (const NodesOnceTable& t : NodesOnceTables())
        if (t.cd == desc->cd && t.block == desc->ID && t.id == id) return true;
    return false;
}
