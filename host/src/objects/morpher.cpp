// The morph modifier and its channels: descriptors, references, names in the scene file, the blend, and the
// plug-ins' wrapper over it.
#include <orvane/morpher.h>

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>

#include <vector>

namespace {

// Blends an object's points towards the points of target nodes, each weighted by a channel's
// percentage. The modifier holds a fixed set of channels as references, and each channel holds a
// percent controller and a target node. On evaluation it gathers the active channels into a
// deformer, runs that over the object and narrows the geometry validity to the span where the
// result holds. Channel names are saved in their own chunk and can be undone, and a thin wrapper
// gives plug-ins access by channel index.
constexpr USHORT kChannelNameChunk = 0x0100;

class MorphModifierClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The loading flag is passed on because it decides whether the new modifier fills its own
    // channel slots.
    Animatable* Create(BOOL loading) override { return new MorphModifier(loading); }
    const MCHAR* ClassName() override { return L"Morpher"; }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return MORPHER_CLASS_ID; }
    const MCHAR* Category() override { return L"Standard"; }
    const MCHAR* InternalName() override { return L"Morpher"; }
};

class MorphChannelClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new MorphChannel(); }
    const MCHAR* ClassName() override { return L"Morph Channel"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return MORPH_CHANNEL_CLASS_ID; }
    const MCHAR* Category() override { return L""; }
    const MCHAR* InternalName() override { return L"MorphChannel"; }
};

// These wrappers return the base pointer type, since a pointer to a function returning ClassDesc2*
// does not convert to one returning ClassDesc*.
ClassDesc* GetMorphModifierDescBase() { return GetMorphModifierDesc(); }
ClassDesc* GetMorphChannelDescBase() { return GetMorphChannelDesc(); }
OrvaneSDK::HostClassRegistration gRegisterMorphModifier(&GetMorphModifierDescBase);
OrvaneSDK::HostClassRegistration gRegisterMorphChannel(&GetMorphChannelDescBase);

// Adds the weighted pull of every live channel towards its target's point.
class MorphDeformer : public Deformer {
public:
    struct Pull {
        float weight;
        Object* target;
        int count;
    };
    std::vector<Pull> pulls;
    // Every pull is measured from the original p, so the order of channels does not matter. For p
    // at x = 0, targets at 10 with weight 0.5 and 20 with weight 0.25 add 5 each, giving x = 10. A
    // target with fewer points leaves the points past its count alone, and weights are not
    // clamped.
    Point3 Map(int i, Point3 p) override
    {
        Point3 d(0.0f, 0.0f, 0.0f);
        for (const Pull& pull : pulls)
            if (i >= 0 && i < pull.count)
                d += (pull.target->GetPoint(i) - p) * pull.weight;
        return p + d;
    }
};

}  // namespace

class MorphNameRestore : public RestoreObj {
public:
    MorphNameRestore(MorphChannel* ch, WStr before, WStr after) : ch(ch), before(std::move(before)), after(std::move(after)) {}
    // The field is assigned directly, since SetName could put a new record while undoing.
    void Restore(int) override { ch->name = before; }
    void Redo() override { ch->name = after; }

private:
    MorphChannel* ch;
    WStr before, after;
};

ClassDesc2* GetMorphModifierDesc()
{
    // The function-local static is built on first use, so registration objects in other places can
    // ask for it during start-up in any order.
    static MorphModifierClassDesc desc;
    return &desc;
}

ClassDesc2* GetMorphChannelDesc()
{
    static MorphChannelClassDesc desc;
    return &desc;
}

// ================================================================ channels
MorphChannel::~MorphChannel() { DeleteAllRefsFromMe(); }

void MorphChannel::SetName(const WStr& n)
{
    if (n == name)
        return;
    // The record needs the old name, so it is made before the assignment.
    if (theHold.Holding())
        theHold.Put(new MorphNameRestore(this, name, n));
    name = n;
}

// Without a controller the value is 0 and valid is left as it came; otherwise the controller
// receives the caller's interval to narrow.
float MorphChannel::GetPercent(TimeValue t, Interval& valid)
{
    float v = 0.0f;
    if (track)
        track->GetValue(t, &v, valid);
    return v;
}

void MorphChannel::SetTarget(INode* node) { ReplaceReference(1, node); }

Animatable* MorphChannel::SubAnim(int i) { return i == 0 ? track : nullptr; }

WStr MorphChannel::SubAnimName(int i) { return i == 0 ? (name.empty() ? WStr(L"Percent") : name) : WStr(); }

BOOL MorphChannel::AssignController(Animatable* control, int subAnim)
{
    auto* c = dynamic_cast<Control*>(control);
    // Only sub-animation 0 exists, and it takes float controllers only; a null or other object
    // fails the cast and the present controller stays.
    if (subAnim != 0 || !c || c->SuperClassID() != CTRL_FLOAT_CLASS_ID)
        return FALSE;
    ReplaceReference(0, c);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return TRUE;
}

RefTargetHandle MorphChannel::GetReference(int i)
{
    if (i == 0)
        return track;
    if (i == 1)
        return target;
    return nullptr;
}

// Slot 0 is the percent controller and slot 1 the target node. An object of the wrong type is
// stored as null by the cast.
void MorphChannel::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 0)
        track = dynamic_cast<Control*>(rtarg);
    else if (i == 1)
        target = dynamic_cast<INode*>(rtarg);
}

RefResult MorphChannel::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL)
{
    return REF_SUCCEED;
}

IOResult MorphChannel::Save(ISave* isave)
{
    isave->BeginChunk(kChannelNameChunk);
    const IOResult r = isave->WriteWString(name.c_str());
    isave->EndChunk();
    return r;
}

IOResult MorphChannel::Load(ILoad* iload)
{
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        IOResult cr = IO_OK;
        // Chunks with other IDs are closed unread, so they do not stop the load.
        if (iload->CurChunkID() == kChannelNameChunk)
            cr = iload->ReadWStringChunk(name);
        iload->CloseChunk();
        if (cr != IO_OK)
            return cr;
    }
    return r == IO_END ? IO_OK : r;
}

RefTargetHandle MorphChannel::Clone(RemapDir& remap)
{
    auto* c = new MorphChannel();
    c->name = name;
    // The controller goes through the remap, while the target is passed as it is: the copied
    // channel pulls towards the same node as the original.
    c->ReplaceReference(0, remap.CloneRef(track));
    c->ReplaceReference(1, target);
    BaseClone(this, c, remap);
    return c;
}

// ================================================================ the modifier
MorphModifier::MorphModifier(BOOL loading)
{
    // When loading, the slots stay empty for the references that are set later; Clone passes TRUE
    // for the same reason. Channel i sits at reference i + 1, so reference 0 is not used.
    if (!loading)
        for (int i = 0; i < kMorphChannelCount; ++i)
            ReplaceReference(i + 1, new MorphChannel());
}

MorphModifier::~MorphModifier() { DeleteAllRefsFromMe(); }

MorphChannel* MorphModifier::GetChannel(int i) { return i >= 0 && i < kMorphChannelCount ? channels[i] : nullptr; }

// An unnamed channel gets a number counted from one: index 3 reads "Channel 4".
WStr MorphModifier::SubAnimName(int i)
{
    MorphChannel* ch = GetChannel(i);
    if (ch && !ch->GetName().empty())
        return ch->GetName();
    return WStr(L"Channel ") + std::to_wstring(i + 1);
}

// Reference numbers run from 1 to kMorphChannelCount and map to the array index one lower; others
// give null.
RefTargetHandle MorphModifier::GetReference(int i) { return i >= 1 && i <= kMorphChannelCount ? channels[i - 1] : nullptr; }

void MorphModifier::SetReference(int i, RefTargetHandle rtarg)
{
    if (i >= 1 && i <= kMorphChannelCount)
        channels[i - 1] = dynamic_cast<MorphChannel*>(rtarg);
}

RefResult MorphModifier::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL)
{
    return REF_SUCCEED;
}

Interval MorphModifier::LocalValidity(TimeValue t)
{
    Interval valid = FOREVER;
    for (MorphChannel* ch : channels)
        if (ch) {
            // The percentage itself is not needed here; the call is made for its effect on valid.
            ch->GetPercent(t, valid);
            if (INode* target = ch->GetTarget())
                if (Object* obj = target->EvalWorldState(t).obj)
                    valid &= obj->ChannelValidity(t, GEOM_CHAN_NUM);
        }
    return valid;
}

void MorphModifier::ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*)
{
    if (!os || !os->obj)
        return;
    MorphDeformer deformer;
    Interval valid = FOREVER;
    for (MorphChannel* ch : channels) {
        if (!ch)
            continue;
        // The percentage is read before the zero test so that valid also covers idle channels. A
        // channel at 0 now but animated later would otherwise not limit how long the result is
        // kept.
        const float percent = ch->GetPercent(t, valid);
        INode* target = ch->GetTarget();
        if (!target || percent == 0.0f)
            continue;
        Object* obj = target->EvalWorldState(t).obj;
        // A target that evaluates to the very object being deformed is skipped, as its points
        // would change while being read.
        if (!obj || obj == os->obj)
            continue;
        valid &= obj->ChannelValidity(t, GEOM_CHAN_NUM);
        valid &= obj->ChannelValidity(t, TOPO_CHAN_NUM);
        // 25 percent becomes a weight of 0.25. The point count is stored as the bound that Map
        // checks.
        deformer.pulls.push_back({percent / 100.0f, obj, obj->NumPoints()});
    }
    if (!deformer.pulls.empty())
        os->obj->Deform(&deformer, TRUE);
    // This runs even when nothing was deformed, because an idle channel's controller can still
    // limit the validity.
    os->obj->UpdateValidity(GEOM_CHAN_NUM, valid);
}

RefTargetHandle MorphModifier::Clone(RemapDir& remap)
{
    // Starting with empty slots avoids building default channels that the cloned ones would
    // replace at once.
    auto* m = new MorphModifier(TRUE);
    for (int i = 0; i < kMorphChannelCount; ++i)
        m->ReplaceReference(i + 1, remap.CloneRef(channels[i]));
    BaseClone(this, m, remap);
    return m;
}

// ================================================================ the library
void OrvaneMorphChannel::SetName(const wchar_t* n) const
{
    // A missing modifier or an index out of range makes this do nothing, and a null name is stored
    // as an empty one.
    if (MorphChannel* ch = mod ? mod->GetChannel(index) : nullptr)
        ch->SetName(WStr(n ? n : L""));
}

WStr OrvaneMorphChannel::GetName() const
{
    MorphChannel* ch = mod ? mod->GetChannel(index) : nullptr;
    return ch ? ch->GetName() : WStr();
}

// The cast leaves morph null when the modifier is of another kind, while modifier keeps the
// pointer that was passed.
OrvaneMorphModifier::OrvaneMorphModifier(Modifier* mod) : modifier(mod), morph(dynamic_cast<MorphModifier*>(mod)) {}
