// The list controllers: float, position, rotation and scale lists. Reference 0 is the weights block (parameter 0
// "weights", one float per entry), references 1..n the entries. See IListControl in stdctrl.h for the blending.
#include "ctrlcommon.h"

#include <orvane/paramblock.h>
#include <orvane/tracklimits.h>

#include <unordered_set>

namespace ctrl {
namespace {

constexpr ParamID kWeights = 0;

// The entries of a list by their tags (each entry has one for its life, whatever moves it), their names and the
// active entry's tag.
struct ListState {
    std::vector<std::uint64_t> tags;
    std::vector<WStr> names;
    std::uint64_t active = 0;
};

template <class Kind>
class ListControl;

// The entries, names and active entry of a list before and after one edit. Put once per edit, in the order that lets
// the kernel's reference records find their slots (see AppendItem and DeleteItem). An undo or redo changes only what
// the edit changed (ApplyState), so entries added or taken out outside undo since stay as they are.
template <class L>
class ListRestore : public RestoreObj {
public:
    ListRestore(L* l, ListState b, ListState a) : token(l->LifeToken()), list(l), before(std::move(b)), after(std::move(a)) {
        KeepAlive(l);
    }
    void Restore(int) override {
        if (*token) list->ApplyState(after, before);
    }
    void Redo() override {
        if (*token) list->ApplyState(before, after);
    }
    int Size() override { return static_cast<int>(sizeof(*this)); }
    WStr Description() override { return WStr(L"List"); }

private:
    std::shared_ptr<ReferenceMaker*> token;
    L* list;
    ListState before, after;
};

template <class Kind>
ClassDesc2* ListDesc();
template <>
ClassDesc2* ListDesc<FloatKind>();
template <>
ClassDesc2* ListDesc<PositionKind>();
template <>
ClassDesc2* ListDesc<RotationKind>();
template <>
ClassDesc2* ListDesc<ScaleKind>();

template <class Kind>
class ListControl : public CompoundControl, public IListControl {
public:
    using V = typename Kind::V;

    explicit ListControl(bool loading) {
        if (loading) return;
        OrvaneSDK::HoldSuspend suspend;
        ListDesc<Kind>()->MakeAutoParamBlocks(this);
    }
    ~ListControl() override { DeleteAllRefsFromMe(); }

    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = ListDesc<Kind>()->ClassName(); }
    Class_ID ClassID() override { return ListDesc<Kind>()->ClassID(); }
    SClass_ID SuperClassID() override { return Kind::kSuper; }

    using CompoundControl::GetInterface;
    BaseInterface* GetInterface(Interface_ID id) override {
        if (id == LIST_CONTROLLER_INTERFACE) return static_cast<IListControl*>(this);
        return CompoundControl::GetInterface(id);
    }

    // ---- references and sub-animatables
    int NumRefs() override { return Count() + 1; }
    RefTargetHandle GetReference(int i) override {
        if (i == 0) return pblock;
        return i >= 1 && i <= Count() ? items[static_cast<size_t>(i - 1)] : nullptr;
    }
    void SetReference(int i, RefTargetHandle t) override {
        if (i == 0)
            pblock = dynamic_cast<IParamBlock2*>(t);
        else if (i >= 1 && i <= Count())
            items[static_cast<size_t>(i - 1)] = dynamic_cast<Control*>(t);
    }
    // Reference 0 is the weights' block (the loader checks it as the block's home), every other an entry.
    SClass_ID LoadedRefSuperClass(int i) override { return i >= 1 ? Kind::kSuper : 0; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock : nullptr; }

    int NumSubs() override { return Count() + 2; }
    Animatable* SubAnim(int i) override {
        if (i >= 0 && i < Count()) return items[static_cast<size_t>(i)];
        return i == Count() + 1 ? pblock : nullptr;
    }
    WStr SubAnimName(int i) override {
        if (i >= 0 && i < Count()) return GetName(i);
        if (i == Count()) return WStr(L"Available");
        return i == Count() + 1 ? WStr(L"Weights") : WStr();
    }
    int SubNumToRefNum(int i) override {
        if (i >= 0 && i < Count()) return i + 1;
        return i == Count() + 1 ? 0 : -1;
    }
    BOOL CanAssignController(int i) override { return i >= 0 && i <= Count() ? TRUE : FALSE; }
    BOOL AssignController(Animatable* control, int i) override {
        auto* c = dynamic_cast<Control*>(control);
        if (!c) return FALSE;
        return SetSubCtrl(i, c);
    }
    BOOL CanDeleteSubAnim(int i) override { return i >= 0 && i < Count() && Count() > 1 ? TRUE : FALSE; }
    void DeleteSubAnim(int i) override { DeleteItem(i); }
    std::vector<Animatable*> KeySubs(DWORD) override { return {items.begin(), items.end()}; }

    // ---- drawing: what every entry draws, whatever its weight
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override {
        return DisplaySubControls(KeySubs(0), t, inode, vpt, flags);
    }
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override {
        SubControlsWorldBoundBox(KeySubs(0), t, inode, vpt, box);
    }

    // ---- IListControl
    int GetCount() override { return Count(); }
    int GetActive() override { return active; }
    void SetActive(int index) override {
        if (index < 0 || index >= Count() || index == active) return;
        ListState b = State();
        active = index;
        PutState(b);
        Changed();
    }
    MSTR GetName(int index) override {
        if (index < 0 || index >= Count()) return MSTR();
        const WStr& n = names[static_cast<size_t>(index)];
        if (!n.empty()) return n;
        // An unnamed entry shows its controller's class name.
        WStr cls;
        if (Control* c = items[static_cast<size_t>(index)]) c->GetClassName(cls);
        return cls;
    }
    void SetName(int index, const MSTR& name) override {
        if (index < 0 || index >= Count()) return;
        ListState b = State();
        names[static_cast<size_t>(index)] = name;
        PutState(b);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    }
    Control* GetSubCtrl(int index) override {
        return index >= 0 && index < Count() ? items[static_cast<size_t>(index)] : nullptr;
    }
    // A controller that replaces an entry takes over the entry's value (see OrvaneSDK::HandOverScope).
    BOOL SetSubCtrl(int index, Control* c) override { return PutSubCtrl(index, c, true); }
    BOOL PutSubCtrl(int index, Control* c, bool handOver) {
        if (index == Count()) return AppendItem(c) >= 0 ? TRUE : FALSE;
        if (index < 0 || index > Count() || !Accepts(c)) return FALSE;
        Control* old = items[static_cast<size_t>(index)];
        if (c == old) return TRUE;
        if (c->TestForLoop(FOREVER, this) != REF_SUCCEED) return FALSE;
        if (!OrvaneSDK::TrackNestingFits(this, c)) return FALSE;
        OrvaneSDK::HandOverScope scope(handOver ? c : nullptr, old);
        if (ReplaceReference(index + 1, c) != REF_SUCCEED) return FALSE;
        Changed();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        return TRUE;
    }
    int AppendItem(Control* c, const MSTR& name = MSTR()) override {
        if (!Accepts(c) || static_cast<std::uint32_t>(Count()) >= kMaxEntries) return -1;
        if (c->TestForLoop(FOREVER, this) != REF_SUCCEED) return -1;
        if (!OrvaneSDK::TrackNestingFits(this, c)) return -1;
        // Grow first, then fill the new slot: undoing empties the slot before the list shrinks back. The state
        // before is taken only for an undo record: a list filled outside undo costs no copy of its names per entry.
        const ListState b = theHold.Holding() ? State() : ListState{};
        items.push_back(nullptr);
        names.push_back(name);
        tags.push_back(NewTag());
        if (Count() == 1) active = 0;
        PutState(b);
        const int index = Count() - 1;
        if (ReplaceReference(index + 1, c) != REF_SUCCEED) return -1;
        if (pblock && pblock->Count(kWeights) < Count()) {
            const float one = 1.0f;
            while (pblock->Count(kWeights) < Count()) pblock->Append(kWeights, 1, &one);
        }
        Changed();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        return index;
    }
    BOOL DeleteItem(int index) override {
        const int n = Count();
        if (index < 0 || index >= n || n <= 1) return FALSE;
        ListState b = State();
        // Empty the entry's slot, then take the slot out: undoing puts the slot back before the kernel puts its
        // reference back (the reference records find the slot by its tag).
        ReplaceReference(index + 1, nullptr);
        items.erase(items.begin() + index);
        names.erase(names.begin() + index);
        tags.erase(tags.begin() + index);
        if (active > index || active >= Count()) active = std::max(0, active - 1);
        PutState(b);
        if (pblock && index < pblock->Count(kWeights)) pblock->Delete(kWeights, index, 1);
        Changed();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        return TRUE;
    }
    float GetSubCtrlWeight(int index, TimeValue t = 0) override { return Weight(index, t, nullptr); }
    void SetSubCtrlWeight(int index, TimeValue t, float w) override {
        if (!pblock || index < 0 || index >= Count() || !std::isfinite(w)) return;
        while (pblock->Count(kWeights) < Count()) {
            const float one = 1.0f;
            pblock->Append(kWeights, 1, &one);
        }
        pblock->SetValue(kWeights, t, w, index);
    }

    // ---- state kept outside the references
    ListState State() const {
        return ListState{tags, names, active >= 0 && active < Count() ? tags[static_cast<size_t>(active)] : 0};
    }
    // Takes the list from state `from` to state `to` (an undo or redo of one edit), changing only what the edit
    // changed, wherever the entries stand now: the entries `to` lacks go (their slots are empty by now: the
    // reference records ran first), those it adds come back empty after the entry they follow there (their
    // references come next), names the edit changed take their value in `to`, and so does the active entry.
    void ApplyState(const ListState& from, const ListState& to) {
        const std::unordered_set<std::uint64_t> inFrom(from.tags.begin(), from.tags.end());
        const std::unordered_set<std::uint64_t> inTo(to.tags.begin(), to.tags.end());
        const std::uint64_t activeNow = active >= 0 && active < Count() ? tags[static_cast<size_t>(active)] : 0;
        for (int i = Count() - 1; i >= 0; --i) {
            const std::uint64_t tag = tags[static_cast<size_t>(i)];
            if (!inFrom.count(tag) || inTo.count(tag)) continue;
            if (items[static_cast<size_t>(i)]) ReplaceReference(i + 1, nullptr);
            items.erase(items.begin() + i);
            names.erase(names.begin() + i);
            tags.erase(tags.begin() + i);
        }
        for (size_t k = 0; k < to.tags.size(); ++k) {
            const std::uint64_t tag = to.tags[k];
            if (inFrom.count(tag) || IndexOfTag(tag) >= 0) continue;
            int at = 0;
            for (size_t q = k; q-- > 0;)
                if (const int before = IndexOfTag(to.tags[q]); before >= 0) {
                    at = before + 1;
                    break;
                }
            items.insert(items.begin() + at, nullptr);
            names.insert(names.begin() + at, k < to.names.size() ? to.names[k] : WStr());
            tags.insert(tags.begin() + at, tag);
        }
        for (size_t k = 0; k < to.tags.size() && k < to.names.size(); ++k) {
            const auto f = std::find(from.tags.begin(), from.tags.end(), to.tags[k]);
            if (f == from.tags.end()) continue;
            const size_t fk = static_cast<size_t>(f - from.tags.begin());
            const int i = IndexOfTag(to.tags[k]);
            if (i >= 0 && fk < from.names.size() && from.names[fk] != to.names[k]) names[static_cast<size_t>(i)] = to.names[k];
        }
        // The active entry stays the one it is, unless the edit changed it.
        if (const int i = IndexOfTag(from.active != to.active ? to.active : activeNow); i >= 0) active = i;
        if (active >= Count()) active = std::max(0, Count() - 1);
        Changed();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    }

    // The kernel's reference records name an entry's reference by the entry's tag, so that they find it after entries
    // were added or taken out before it outside undo.
    RefSlotName NameRefSlot(int which) override {
        RefSlotName name;
        name.which = which;
        if (which < 1 || which > Count()) return name;
        name.group = 1;
        name.item = tags[static_cast<size_t>(which - 1)];
        return name;
    }
    int FindRefSlot(const RefSlotName& name) override {
        if (name.group != 1) return name.which;
        if (name.which >= 1 && name.which <= Count() && tags[static_cast<size_t>(name.which - 1)] == name.item)
            return name.which;
        const int i = IndexOfTag(name.item);
        return i >= 0 ? i + 1 : -1;
    }

    // ---- values
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (!val) return;
        if constexpr (std::is_same_v<V, float>) {
            // In double, held at the float range: weighted entries near the largest float sum past it.
            double sum = 0.0;
            for (int i = 0; i < Count(); ++i) {
                Control* c = items[static_cast<size_t>(i)];
                if (!c) continue;
                float v = 0.0f;
                c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
                sum += double(Weight(i, t, &valid)) * v;
            }
            if (method == CTRL_RELATIVE)
                *static_cast<float*>(val) = HeldFloat(*static_cast<float*>(val) + sum);
            else
                *static_cast<float*>(val) = HeldFloat(sum);
        } else {
            if (method == CTRL_RELATIVE) {
                ApplyItems(t, *static_cast<Matrix3*>(val), valid, 0, Count());
            } else {
                Matrix3 m;
                ApplyItems(t, m, valid, 0, Count());
                Kind::ToPtr(val, FromMatrix(m));
            }
        }
    }

    void SetValue(TimeValue t, void* val, int commit, GetSetMethod method) override {
        if (!val || GetLocked(true)) return;
        const int a = active;
        Control* c = GetSubCtrl(a);
        if (!c) return;
        Interval iv = FOREVER;
        const float w = Weight(a, t, &iv);
        if (std::fabs(w) < 1e-6f) return;  // an entry without weight cannot take the value
        if constexpr (std::is_same_v<V, float> || std::is_same_v<typename Kind::V, Point3>) {
            if (method == CTRL_RELATIVE) {
                V d = *static_cast<V*>(val) * (1.0f / w);
                if (!Kind::Finite(d)) return;
                c->SetValue(t, &d, commit, CTRL_RELATIVE);
                return;
            }
            V others = Kind::Identity();
            for (int i = 0; i < Count(); ++i) {
                if (i == a || !items[static_cast<size_t>(i)]) continue;
                V v = Kind::Identity();
                items[static_cast<size_t>(i)]->GetValue(t, &v, iv, CTRL_ABSOLUTE);
                others = others + v * Weight(i, t, &iv);
            }
            V mine = (Kind::FromPtr(val) - others) * (1.0f / w);
            if (!Kind::Finite(mine)) return;
            c->SetValue(t, &mine, commit, CTRL_ABSOLUTE);
        } else {
            // Rotation and scale: the value the list as a whole must take, then the entry's part of it between
            // what the earlier and the later entries apply.
            V cur = Kind::Identity();
            GetValue(t, &cur, iv, CTRL_ABSOLUTE);
            const V want = method == CTRL_RELATIVE ? Kind::Relative(cur, val) : Kind::FromPtr(val);
            if (!Kind::Finite(want)) return;
            Matrix3 before, after;
            ApplyItems(t, before, iv, 0, a);
            ApplyItems(t, after, iv, a + 1, Count());
            // The list's matrix is after x entry x before.
            Matrix3 target;
            Kind::Apply(&target, want);
            Matrix3 entry = Inverse(after) * target * Inverse(before);
            V v = FromMatrix(entry);
            if (w != 1.0f) v = Unweight(v, w);
            if (!Kind::Finite(v)) return;
            c->SetValue(t, &v, commit, CTRL_ABSOLUTE);
        }
    }

    void Copy(Control* from) override {
        if (!from || from == this || GetLocked(true) || from->SuperClassID() != SuperClassID()) return;
        if (auto* other = dynamic_cast<ListControl*>(from)) {
            DefaultRemapDir remap;
            std::vector<Control*> clones;
            for (Control* c : other->items) clones.push_back(c ? static_cast<Control*>(remap.CloneRef(c)) : nullptr);
            remap.Backpatch();
            while (Count() > 1) DeleteItem(Count() - 1);
            for (size_t i = 0; i < clones.size(); ++i) {
                if (!clones[i]) continue;
                if (i == 0 && Count() == 1)
                    PutSubCtrl(0, clones[i], false);
                else
                    AppendItem(clones[i]);
                SetName(static_cast<int>(i), other->names[i]);
                SetSubCtrlWeight(static_cast<int>(i), 0, other->GetSubCtrlWeight(static_cast<int>(i), 0));
            }
            SetActive(std::min(other->active, std::max(0, Count() - 1)));
            return;
        }
        // Any other controller becomes the list's first entry (or takes the active entry's place).
        if (Count() == 0)
            AppendItem(from);
        else
            PutSubCtrl(active, from, false);
    }

    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new ListControl(true);
        c->items.resize(items.size(), nullptr);
        c->names = names;
        c->tags.clear();
        for (size_t i = 0; i < items.size(); ++i) c->tags.push_back(NewTag());
        c->active = active;
        c->ReplaceReference(0, remap.CloneRef(pblock));
        for (int i = 0; i < Count(); ++i) c->ReplaceReference(i + 1, remap.CloneRef(items[static_cast<size_t>(i)]));
        c->mLocked = mLocked;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }

    // ---- save and load
    static constexpr USHORT kCountChunk = 0x0100;
    static constexpr USHORT kActiveChunk = 0x0110;
    static constexpr USHORT kNameChunk = 0x0120;
    // The most entries a list holds: AppendItem adds none beyond it, and a file claiming more is damaged.
    static constexpr std::uint32_t kMaxEntries = OrvaneSDK::kMaxListEntries;

    IOResult Save(ISave* isave) override {
        IOResult r = SaveBase(isave, this, this);
        if (r != IO_OK) return r;
        const std::uint32_t n = static_cast<std::uint32_t>(Count());
        const std::int32_t a = active;
        if ((r = WriteValue(isave, kCountChunk, n)) != IO_OK) return r;
        if ((r = WriteValue(isave, kActiveChunk, a)) != IO_OK) return r;
        for (const WStr& name : names) {
            isave->BeginChunk(kNameChunk);
            r = isave->WriteWString(name.c_str());
            isave->EndChunk();
            if (r != IO_OK) return r;
        }
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override {
        std::uint32_t n = 0;
        std::int32_t a = 0;
        std::vector<WStr> loaded;
        const bool ok = LoadChunks(iload, this, this, [&](USHORT id) {
            if (id == kCountChunk) return ReadValue(iload, n) && n <= kMaxEntries;
            if (id == kActiveChunk) return ReadValue(iload, a);
            if (id == kNameChunk) {
                WStr s;
                if (iload->ReadWStringChunk(s) != IO_OK) return false;
                loaded.push_back(s);
            }
            return true;
        });
        // Every entry has its name chunk: a count beyond them is damage.
        if (!ok || n > loaded.size()) return IO_ERROR;
        items.assign(n, nullptr);
        loaded.resize(n);
        names = loaded;
        tags.clear();
        for (std::uint32_t i = 0; i < n; ++i) tags.push_back(NewTag());
        active = a >= 0 && a < static_cast<std::int32_t>(n) ? a : 0;
        return IO_OK;
    }

private:
    int Count() const { return static_cast<int>(items.size()); }
    void Changed() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }
    void PutState(const ListState& before) {
        if (theHold.Holding()) theHold.Put(new ListRestore<ListControl>(this, before, State()));
    }
    bool Accepts(Control* c) const { return c && c != this && c->SuperClassID() == Kind::kSuper; }
    static std::uint64_t NewTag() {
        static std::uint64_t next = 0;
        return ++next;
    }
    int IndexOfTag(std::uint64_t tag) const {
        if (!tag) return -1;
        const auto it = std::find(tags.begin(), tags.end(), tag);
        return it == tags.end() ? -1 : static_cast<int>(it - tags.begin());
    }

    // The weight of entry i at t (1 when the block has no entry for it).
    float Weight(int i, TimeValue t, Interval* valid) {
        if (!pblock || i < 0 || i >= pblock->Count(kWeights)) return 1.0f;
        float w = 1.0f;
        Interval iv = FOREVER;
        pblock->GetValue(kWeights, t, w, iv, i);
        if (valid) *valid &= iv;
        return std::isfinite(w) ? w : 0.0f;
    }

    // Applies entries [from, to) to m in order, each by its weight.
    void ApplyItems(TimeValue t, Matrix3& m, Interval& valid, int from, int to) {
        for (int i = from; i < to; ++i) {
            Control* c = items[static_cast<size_t>(i)];
            if (!c) continue;
            const float w = Weight(i, t, &valid);
            if (w == 0.0f) continue;
            Matrix3 full = m;
            c->GetValue(t, &full, valid, CTRL_RELATIVE);
            if (w == 1.0f) {
                m = full;
                continue;
            }
            if constexpr (std::is_same_v<V, Point3>) {
                m.SetTrans(m.GetTrans() + (full.GetTrans() - m.GetTrans()) * w);
            } else {
                // The change the entry makes, ahead of m, taken by the weight.
                const Matrix3 d = full * Inverse(m);
                Kind::Apply(&m, Unweight(FromMatrix(d), 1.0f / w));
            }
        }
    }

    // The value of the kind that a matrix holds.
    static V FromMatrix(const Matrix3& m) {
        if constexpr (std::is_same_v<V, Point3>) {
            return m.GetTrans();
        } else if constexpr (std::is_same_v<V, Quat>) {
            return Normalize(Quat(m));
        } else {
            AffineParts ap;
            decomp_affine(m, &ap);
            return ScaleValue(ap.k * ap.f, ap.u);
        }
    }
    // The value that, taken by weight w, gives v.
    static V Unweight(const V& v, float w) {
        if constexpr (std::is_same_v<V, Quat>) {
            return Kind::Repeat(v, 1.0f / w);
        } else if constexpr (std::is_same_v<V, ScaleValue>) {
            return ScaleValue(Point3(1, 1, 1) + (v.s - Point3(1, 1, 1)) * (1.0f / w), v.q);
        } else {
            return v * (1.0f / w);
        }
    }

    IParamBlock2* pblock = nullptr;
    std::vector<Control*> items;
    std::vector<WStr> names;
    std::vector<std::uint64_t> tags;  // one per entry, for the undo records
    int active = 0;
};

template <class Kind>
struct ListClass {
    ListClass(const wchar_t* name, const Class_ID& cid)
        : desc(name, Kind::kSuper, cid),
          pbd(PBBuilder(0, L"weights", 0, &desc, P_AUTO_CONSTRUCT)
                  .RefNo(0)
                  .Param(kWeights, L"weights", TYPE_FLOAT_TAB, P_ANIMATABLE | P_VARIABLE_SIZE)
                  .Default(1.0f)
                  .TabSizeVariable(0)) {}
    StockDesc<ListControl<Kind>> desc;
    ParamBlockDesc2 pbd;
};

template <>
ClassDesc2* ListDesc<FloatKind>() {
    static ListClass<FloatKind> c(L"Float List", FLOATLIST_CONTROL_CLASS_ID);
    return &c.desc;
}
template <>
ClassDesc2* ListDesc<PositionKind>() {
    static ListClass<PositionKind> c(L"Position List", POSLIST_CONTROL_CLASS_ID);
    return &c.desc;
}
template <>
ClassDesc2* ListDesc<RotationKind>() {
    static ListClass<RotationKind> c(L"Rotation List", ROTLIST_CONTROL_CLASS_ID);
    return &c.desc;
}
template <>
ClassDesc2* ListDesc<ScaleKind>() {
    static ListClass<ScaleKind> c(L"Scale List", SCALELIST_CONTROL_CLASS_ID);
    return &c.desc;
}

ClassDesc* FloatListDesc() { return ListDesc<FloatKind>(); }
ClassDesc* PosListDesc() { return ListDesc<PositionKind>(); }
ClassDesc* RotListDesc() { return ListDesc<RotationKind>(); }
ClassDesc* ScaleListDesc() { return ListDesc<ScaleKind>(); }

OrvaneSDK::HostClassRegistration regFloatList(&FloatListDesc);
OrvaneSDK::HostClassRegistration regPosList(&PosListDesc);
OrvaneSDK::HostClassRegistration regRotList(&RotListDesc);
OrvaneSDK::HostClassRegistration regScaleList(&ScaleListDesc);

}  // namespace
}  // namespace ctrl
