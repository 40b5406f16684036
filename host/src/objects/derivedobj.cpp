// Derived objects: the modifier stack over an object, its evaluation and its cache.
#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr USHORT kCountChunk = 0x0100;
constexpr USHORT kContextChunk = 0x0110;  // one per modifier, in stack order

// The most modifiers a stack holds: AddModifier adds none beyond it, and a count beyond it in a file is damage (each
// modifier is an object of the file's table).
constexpr ULONG kMaxModifiers = 1u << 16;

class DerivedObject;

// The slots of a stack as one edit saw them: each slot's tag (what the kernel's reference records name the slot by)
// and its context.
struct StackState {
    std::vector<std::uint64_t> tags;
    std::vector<std::shared_ptr<ModContext>> contexts;
};

std::uint64_t NewSlotTag()
{
    static std::uint64_t next = 0;
    return ++next;
}

// Undo of adding or deleting a modifier slot: the slots before and after the edit. An undo or redo takes out or puts
// back only the slot the edit added or took out, found by its tag, so that modifiers added or deleted outside undo
// since stay where they are. The reference in the slot is undone by its own record (the kernel's), which names the
// slot by its tag: it runs after this record when a slot comes back, before it when a slot goes.
class StackShapeRestore : public RestoreObj {
public:
    StackShapeRestore(DerivedObject* d, StackState before, StackState after);
    void Restore(int) override;
    void Redo() override;
    WStr Description() override { return WStr(L"Modifier stack"); }

private:
    std::shared_ptr<ReferenceMaker*> token;
    StackState before, after;
};

class DerivedObject : public IDerivedObject {
public:
    DerivedObject() = default;
    ~DerivedObject() override
    {
        ReleaseCaches();
        OrvaneSDK::HoldSuspend suspend;
        DeleteAllRefsFromMe();
    }

    // -------- identity
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Derived Object"; }
    Class_ID ClassID() override { return DERIVOB_CLASS_ID_PAIR; }

    // -------- the stack
    BOOL AddModifier(Modifier* mod, ModContext* mc, int before) override
    {
        std::unique_ptr<ModContext> context(mc);
        if (!mod || FindModifier(mod) >= 0 || static_cast<ULONG>(NumModifiers()) >= kMaxModifiers)
            return FALSE;
        const int n = NumModifiers();
        before = std::clamp(before, 0, n);
        if (!context)
            context = std::make_unique<ModContext>();

        // A new empty slot at `before` (the modifiers below move down with their slots), then the modifier in it:
        // undoing empties the slot before it goes.
        const StackState stateBefore = State();
        mods.insert(mods.begin() + before, nullptr);
        contexts.insert(contexts.begin() + before, std::shared_ptr<ModContext>(context.release()));
        tags.insert(tags.begin() + before, NewSlotTag());
        PutShape(stateBefore);
        if (ReplaceReference(before + 1, mod) != REF_SUCCEED) {
            // Refused (a loop): take the empty slot out again.
            DeleteModifier(before);
            return FALSE;
        }
        StackChanged();
        return TRUE;
    }

    void DeleteModifier(int index) override
    {
        const int n = NumModifiers();
        if (index < 0 || index >= n)
            return;
        Modifier* removed = mods[static_cast<size_t>(index)];
        // Empty the slot, then take it out (the modifiers below move up with their slots): undoing puts the slot
        // back before the kernel puts its reference back.
        const StackState stateBefore = State();
        ReplaceReference(index + 1, nullptr, FALSE);
        mods.erase(mods.begin() + index);
        contexts.erase(contexts.begin() + index);
        tags.erase(tags.begin() + index);
        PutShape(stateBefore);
        if (removed)
            removed->MaybeAutoDelete();
        StackChanged();
    }

    int NumModifiers() override { return static_cast<int>(mods.size()); }

    Modifier* GetModifier(int index) override
    {
        return index >= 0 && index < NumModifiers() ? mods[static_cast<size_t>(index)] : nullptr;
    }

    BOOL SetModifier(int index, Modifier* mod) override
    {
        if (!mod || index < 0 || index >= NumModifiers())
            return FALSE;
        const int at = FindModifier(mod);
        if (at >= 0)
            return at == index ? TRUE : FALSE;
        if (ReplaceReference(index + 1, mod) != REF_SUCCEED)
            return FALSE;
        StackChanged();
        return TRUE;
    }

    ModContext* GetModContext(int index) override
    {
        return index >= 0 && index < NumModifiers() ? contexts[static_cast<size_t>(index)].get() : nullptr;
    }

    int FindModifier(Modifier* mod) override
    {
        if (!mod)
            return -1;
        auto it = std::find(mods.begin(), mods.end(), mod);
        return it == mods.end() ? -1 : static_cast<int>(it - mods.begin());
    }

    Object* GetObjRef() override { return obj; }

    RefResult ReferenceObject(Object* pob) override
    {
        const RefResult r = ReplaceReference(0, pob);
        if (r == REF_SUCCEED) {
            InvalidateCache();
            NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        }
        return r;
    }

    // -------- evaluation
    using IDerivedObject::Eval;
    ObjectState Eval(TimeValue t, int modIndex, INode* node) override;
    void InvalidateCache() override { ReleaseCaches(); }

    Interval ObjectValidity(TimeValue t) override { return Eval(t).Validity(t); }
    Object* FindBaseObject() override { return obj ? obj->FindBaseObject() : nullptr; }
    int IsShapeObject() override
    {
        Object* r = Result(0);
        return r ? r->IsShapeObject() : FALSE;
    }
    int IsDeformable() override
    {
        Object* r = Result(0);
        return r ? r->IsDeformable() : FALSE;
    }

    // -------- drawing goes to the result of the stack
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override
    {
        Object* r = Eval(t, 0, inode).obj;
        return r && r != this ? r->Display(t, inode, vpt, flags) : 0;
    }
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override
    {
        Object* r = Eval(t, 0, inode).obj;
        return r && r != this ? r->HitTest(t, inode, type, crossing, flags, p, vpt) : 0;
    }
    using IDerivedObject::HitTest;
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override
    {
        Object* r = Eval(t, 0, inode).obj;
        if (r && r != this)
            r->Snap(t, inode, snap, p, vpt);
    }
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override
    {
        Object* r = Eval(t, 0, inode).obj;
        if (r && r != this)
            r->GetWorldBoundBox(t, inode, vpt, box);
        else
            box.Init();
    }
    using IDerivedObject::GetWorldBoundBox;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override
    {
        Object* r = Eval(t, 0, inode).obj;
        if (r && r != this)
            r->GetLocalBoundBox(t, inode, vpt, box);
        else
            box.Init();
    }
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL useSel) override
    {
        Object* r = Eval(t).obj;
        if (r && r != this)
            r->GetDeformBBox(t, box, tm, useSel);
        else
            box.Init();
    }
    const MCHAR* GetObjectName() override { return obj ? obj->GetObjectName() : L"Derived Object"; }
    void InitNodeName(MSTR& s) override
    {
        if (obj)
            obj->InitNodeName(s);
        else
            s = L"Object";
    }
    int UsesWireColor() override { return obj ? obj->UsesWireColor() : TRUE; }

    // -------- references and sub-animatables
    int NumRefs() override { return 1 + NumModifiers(); }
    RefTargetHandle GetReference(int i) override
    {
        if (i == 0)
            return obj;
        return GetModifier(i - 1);
    }
    void SetReference(int i, RefTargetHandle rtarg) override
    {
        if (i == 0) {
            obj = dynamic_cast<Object*>(rtarg);
        } else if (i >= 1 && i <= NumModifiers()) {
            mods[static_cast<size_t>(i - 1)] = dynamic_cast<Modifier*>(rtarg);
        }
        ReleaseCaches();
    }
    int ReferenceSlotIndex(const RefTargetHandle* slot) override { return -1; }
    // The kernel's reference records name a modifier's reference by its slot's tag, so that they find it after slots
    // were added or taken out above it outside undo.
    RefSlotName NameRefSlot(int which) override
    {
        RefSlotName name;
        name.which = which;
        if (which < 1 || which > NumModifiers())
            return name;
        name.group = 1;
        name.item = tags[static_cast<size_t>(which - 1)];
        return name;
    }
    int FindRefSlot(const RefSlotName& name) override
    {
        if (name.group != 1)
            return name.which;
        const int i = IndexOfTag(name.item);
        return i >= 0 ? i + 1 : -1;
    }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;

    int NumSubs() override { return NumModifiers() + 1; }
    Animatable* SubAnim(int i) override
    {
        if (i >= 0 && i < NumModifiers())
            return GetModifier(i);
        return i == NumModifiers() ? obj : nullptr;
    }
    WStr SubAnimName(int i) override
    {
        if (i >= 0 && i < NumModifiers()) {
            Modifier* m = GetModifier(i);
            return m ? m->GetName() : WStr();
        }
        if (i == NumModifiers() && obj)
            return WStr(obj->GetObjectName());
        return WStr();
    }
    int SubNumToRefNum(int subNum) override
    {
        if (subNum >= 0 && subNum < NumModifiers())
            return subNum + 1;
        return subNum == NumModifiers() ? 0 : -1;
    }

    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // For the restore record: takes the stack from state `from` to state `to` (an undo or redo of one edit),
    // changing only the slots the edit changed, wherever they stand now: the slots `to` lacks go (their modifiers
    // let go first, should a record not have emptied them), those it adds come back empty after the slot they follow
    // there (their references come next).
    void ApplyState(const StackState& from, const StackState& to)
    {
        const std::unordered_set<std::uint64_t> inFrom(from.tags.begin(), from.tags.end());
        const std::unordered_set<std::uint64_t> inTo(to.tags.begin(), to.tags.end());
        for (int i = NumModifiers() - 1; i >= 0; --i) {
            const std::uint64_t tag = tags[static_cast<size_t>(i)];
            if (!inFrom.count(tag) || inTo.count(tag))
                continue;
            if (mods[static_cast<size_t>(i)]) {
                OrvaneSDK::HoldSuspend suspend;
                ReplaceReference(i + 1, nullptr);
            }
            mods.erase(mods.begin() + i);
            contexts.erase(contexts.begin() + i);
            tags.erase(tags.begin() + i);
        }
        for (size_t k = 0; k < to.tags.size(); ++k) {
            const std::uint64_t tag = to.tags[k];
            if (inFrom.count(tag) || IndexOfTag(tag) >= 0)
                continue;
            int at = 0;
            for (size_t q = k; q-- > 0;)
                if (const int above = IndexOfTag(to.tags[q]); above >= 0) {
                    at = above + 1;
                    break;
                }
            std::shared_ptr<ModContext> mc = k < to.contexts.size() ? to.contexts[k] : nullptr;
            mods.insert(mods.begin() + at, nullptr);
            contexts.insert(contexts.begin() + at, mc ? mc : std::make_shared<ModContext>());
            tags.insert(tags.begin() + at, tag);
        }
        ReleaseCaches();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

private:
    struct Cache {
        int modIndex = 0;
        ObjectState os;
        Interval validity = NEVER;
        Object* owned = nullptr;  // the working copy the state holds, kept alive while cached
    };

    Object* Result(TimeValue t)
    {
        ObjectState os = Eval(t);
        return os.obj && os.obj != this ? os.obj : nullptr;
    }

    StackState State() const { return StackState{tags, contexts}; }

    int IndexOfTag(std::uint64_t tag) const
    {
        auto it = std::find(tags.begin(), tags.end(), tag);
        return it == tags.end() ? -1 : static_cast<int>(it - tags.begin());
    }

    // Records the edit from `before` to the stack as it stands now.
    void PutShape(const StackState& before)
    {
        if (theHold.Holding())
            theHold.Put(new StackShapeRestore(this, before, State()));
    }

    // Fresh tags for n slots (a clone, a loaded stack).
    void NewTags(size_t n)
    {
        tags.clear();
        for (size_t i = 0; i < n; ++i)
            tags.push_back(NewSlotTag());
    }

    void StackChanged()
    {
        ReleaseCaches();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    static void Release(Object* o)
    {
        if (o)
            o->DecKeepAlive();
    }

    void ReleaseCaches()
    {
        std::vector<Cache> old;
        old.swap(caches);
        for (Cache& c : old)
            Release(c.owned);
    }

    Object* obj = nullptr;
    std::vector<Modifier*> mods;
    std::vector<std::shared_ptr<ModContext>> contexts;
    std::vector<std::uint64_t> tags;  // one per slot, for the undo records (NameRefSlot)
    std::vector<Cache> caches;
    bool evaluating = false;
};

StackShapeRestore::StackShapeRestore(DerivedObject* d, StackState before, StackState after)
    : token(d->LifeToken()), before(std::move(before)), after(std::move(after))
{
}

void StackShapeRestore::Restore(int)
{
    if (ReferenceMaker* m = *token)
        static_cast<DerivedObject*>(m)->ApplyState(after, before);
}

void StackShapeRestore::Redo()
{
    if (ReferenceMaker* m = *token)
        static_cast<DerivedObject*>(m)->ApplyState(before, after);
}

// ---------------------------------------------------------------- evaluation
ObjectState DerivedObject::Eval(TimeValue t, int modIndex, INode* node)
{
    const int n = NumModifiers();
    modIndex = std::clamp(modIndex, 0, n);
    for (const Cache& c : caches)
        if (c.modIndex == modIndex && c.validity.InInterval(t))
            return c.os;
    // A stack that reaches itself while evaluating (a modifier asking for its own node's state) gets nothing.
    if (evaluating || !obj)
        return ObjectState();
    evaluating = true;
    // Without a node given, the modifiers get the first node that shows this stack.
    if (!node) {
        DependentIterator it(this);
        while (ReferenceMaker* m = it.Next())
            if ((node = dynamic_cast<INode*>(m)) != nullptr)
                break;
    }

    ObjectState os;
    if (auto* inner = dynamic_cast<IDerivedObject*>(obj))
        os = inner->Eval(t, 0, node);
    else
        os = obj->Eval(t);
    Interval valid = os.obj ? os.Validity(t) : NEVER;
    Object* owned = nullptr;  // the working copy os holds, when it holds one of ours

    for (int i = n - 1; i >= modIndex && os.obj; --i) {
        Modifier* m = mods[static_cast<size_t>(i)];
        if (!m || !m->IsEnabled())
            continue;
        const ChannelMask changed = m->ChannelsChanged();
        if (changed) {
            // The modifier works on its input type: convert, and never change an object outside the pipeline.
            Object* cur = os.obj;
            const Class_ID in = m->InputType();
            if (!cur->CanConvertToType(in))
                continue;
            Object* conv = cur->ConvertToType(t, in);
            if (!conv)
                continue;
            if (conv != cur) {
                conv->IncKeepAlive();
                conv->LockObject();
                Release(owned);
                owned = conv;
            } else if (cur != owned) {
                Object* copy = cur->MakeShallowCopy(changed | m->ChannelsUsed());
                if (!copy)
                    continue;
                copy->IncKeepAlive();
                copy->LockObject();
                owned = copy;
            }
            os.obj = owned;
        }
        m->ModifyObject(t, *contexts[static_cast<size_t>(i)], &os, node);
        if (!os.obj)
            break;
        const Interval local = m->LocalValidity(t);
        for (int c = 0; c < NUM_OBJ_CHANS; ++c)
            if (changed & ChannelNumToMask(c))
                os.obj->UpdateValidity(c, local);
        valid &= local;
    }
    if (os.obj)
        valid &= os.Validity(t);
    // The modifiers may have replaced the object of the state; keep only a copy that the state still holds.
    if (owned && os.obj != owned) {
        Release(owned);
        owned = nullptr;
    }

    // Replace the cache entry of this index.
    for (auto it = caches.begin(); it != caches.end(); ++it)
        if (it->modIndex == modIndex) {
            Release(it->owned);
            caches.erase(it);
            break;
        }
    Cache c;
    c.modIndex = modIndex;
    c.os = os;
    c.validity = valid.InInterval(t) ? valid : NEVER;
    c.owned = owned;
    caches.push_back(c);
    evaluating = false;
    return os;
}

RefResult DerivedObject::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                          RefMessage message, BOOL propagate)
{
    switch (message) {
    case REFMSG_CHANGE:
    case REFMSG_TARGET_DELETED:
    case REFMSG_SUBANIM_STRUCTURE_CHANGED:
    case REFMSG_OBREF_CHANGE:
    case REFMSG_MODIFIER_ADDED:
    case REFMSG_REF_DELETED:
    case REFMSG_FLAGDEPENDENTS: {
        ReleaseCaches();
        // Tell the modifiers above the one that changed (all of them for the object) that their input changed.
        int from = NumModifiers();
        if (hTarget && hTarget != obj) {
            const int at = FindModifier(dynamic_cast<Modifier*>(hTarget));
            if (at >= 0)
                from = at;
        }
        for (int i = from - 1; i >= 0; --i)
            if (Modifier* m = GetModifier(i))
                m->NotifyInputChanged(changeInt, partID, message, GetModContext(i));
        break;
    }
    default:
        break;
    }
    return REF_SUCCEED;
}

// ---------------------------------------------------------------- cloning, saving, loading
RefTargetHandle DerivedObject::Clone(RemapDir& remap)
{
    auto* d = new DerivedObject();
    d->ReplaceReference(0, remap.CloneRef(obj));
    const int n = NumModifiers();
    d->mods.assign(static_cast<size_t>(n), nullptr);
    d->contexts.resize(static_cast<size_t>(n));
    d->NewTags(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Modifier* m = mods[static_cast<size_t>(i)];
        // A modifier that cannot be cloned is shared by both stacks.
        RefTargetHandle c = m ? remap.CloneRef(m) : nullptr;
        d->ReplaceReference(i + 1, c ? c : m);
        d->contexts[static_cast<size_t>(i)] = std::make_shared<ModContext>(*contexts[static_cast<size_t>(i)]);
    }
    BaseClone(this, d, remap);
    return d;
}

IOResult DerivedObject::Save(ISave* isave)
{
    ULONG nb = 0;
    const ULONG n = static_cast<ULONG>(mods.size());
    isave->BeginChunk(kCountChunk);
    IOResult r = isave->Write(&n, sizeof(n), &nb);
    isave->EndChunk();
    if (r != IO_OK)
        return r;
    for (const auto& mc : contexts) {
        // flags (bit 0: transform, bit 1: box), then the transform's 12 floats and the box's 6.
        const BYTE flags = static_cast<BYTE>((mc->tm ? 1 : 0) | (mc->box ? 2 : 0));
        isave->BeginChunk(kContextChunk);
        r = isave->Write(&flags, 1, &nb);
        if (r == IO_OK && mc->tm) {
            float v[12];
            for (int row = 0; row < 4; ++row) {
                const Point3 p = mc->tm->GetRow(row);
                v[row * 3] = p.x;
                v[row * 3 + 1] = p.y;
                v[row * 3 + 2] = p.z;
            }
            r = isave->Write(v, sizeof(v), &nb);
        }
        if (r == IO_OK && mc->box) {
            const float v[6] = {mc->box->pmin.x, mc->box->pmin.y, mc->box->pmin.z,
                                mc->box->pmax.x, mc->box->pmax.y, mc->box->pmax.z};
            r = isave->Write(v, sizeof(v), &nb);
        }
        isave->EndChunk();
        if (r != IO_OK)
            return r;
    }
    return IO_OK;
}

IOResult DerivedObject::Load(ILoad* iload)
{
    IOResult r;
    size_t nextContext = 0;
    bool haveCount = false;
    while ((r = iload->OpenChunk()) == IO_OK) {
        IOResult cr = IO_OK;
        ULONG nb = 0;
        switch (iload->CurChunkID()) {
        case kCountChunk: {
            ULONG n = 0;
            if (haveCount || iload->CurChunkLength() != sizeof(n) || iload->Read(&n, sizeof(n), &nb) != IO_OK ||
                n > kMaxModifiers) {
                cr = IO_ERROR;
                break;
            }
            haveCount = true;
            mods.assign(n, nullptr);
            contexts.clear();
            NewTags(n);
            break;
        }
        case kContextChunk: {
            if (!haveCount || nextContext >= mods.size()) {
                cr = IO_ERROR;
                break;
            }
            BYTE flags = 0;
            const ULONG len = iload->CurChunkLength();
            if (len < 1 || iload->Read(&flags, 1, &nb) != IO_OK) {
                cr = IO_ERROR;
                break;
            }
            const ULONG expect = 1 + ((flags & 1) ? 48 : 0) + ((flags & 2) ? 24 : 0);
            if ((flags & ~3) || len != expect) {
                cr = IO_ERROR;
                break;
            }
            auto mc = std::make_shared<ModContext>();
            if (flags & 1) {
                float v[12];
                if (iload->Read(v, sizeof(v), &nb) != IO_OK) {
                    cr = IO_ERROR;
                    break;
                }
                mc->tm = new Matrix3();
                for (int row = 0; row < 4; ++row)
                    mc->tm->SetRow(row, Point3(v[row * 3], v[row * 3 + 1], v[row * 3 + 2]));
            }
            if (flags & 2) {
                float v[6];
                if (iload->Read(v, sizeof(v), &nb) != IO_OK) {
                    cr = IO_ERROR;
                    break;
                }
                mc->box = new Box3(Point3(v[0], v[1], v[2]), Point3(v[3], v[4], v[5]));
            }
            contexts.push_back(mc);
            ++nextContext;
            break;
        }
        default:
            break;
        }
        iload->CloseChunk();
        if (cr != IO_OK)
            return cr;
    }
    // Every modifier has its context chunk: the count is only as good as the chunks that follow it.
    if (r == IO_END && contexts.size() != mods.size())
        return IO_ERROR;
    return r == IO_END ? IO_OK : r;
}

// ---------------------------------------------------------------- class descriptor
class DerivedObjectClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new DerivedObject(); }
    const MCHAR* ClassName() override { return L"Derived Object"; }
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() override { return DERIVOB_CLASS_ID_PAIR; }
    const MCHAR* Category() override { return L""; }
    const MCHAR* InternalName() override { return L"DerivedObject"; }
};

ClassDesc* GetDerivedObjectDesc()
{
    static DerivedObjectClassDesc desc;
    return &desc;
}

OrvaneSDK::HostClassRegistration gRegisterDerived(&GetDerivedObjectDesc);

}  // namespace

IDerivedObject* CreateDerivedObject(Object* pob)
{
    auto* d = new DerivedObject();
    if (pob && d->ReferenceObject(pob) != REF_SUCCEED) {
        d->DeleteMe();
        return nullptr;
    }
    return d;
}

Object* GetPipelineBaseObject(Object* obj) { return obj ? obj->FindBaseObject() : nullptr; }
