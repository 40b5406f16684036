// Animatable: flags, properties, the sub-animatable walk, custom-attribute containers and the host dimensions.
#include <orvane/animatable.h>
#include <orvane/custattrib.h>

#include <orvane/point.h>

#include "../paramblock/finitenumbers.h"

// ---------------------------------------------------------------- dimensions
namespace {

// A dimension with one fixed factor: Convert multiplies a stored value into the shown one and
// UnConvert divides it back, so the scale must not be 0. With the factor 255, a stored 0.5 shows
// as 127.5.
class PlainDim : public ParamDimension {
public:
    // Being constexpr, it lets dimensions with constant arguments be set up before any dynamic
    // initialiser runs.
    constexpr PlainDim(DimType t, float s) : type(t), scale(s) {}
    DimType DimensionType() override { return type; }
    // Worked in double and held at the float range: a shown value near the float limit is finite (in range the
    // same float as the product in float).
    float Convert(float value) override
    {
        return OrvaneSDK::ParamNumbers::HeldFloat(static_cast<double>(value) * scale);
    }
    float UnConvert(float value) override { return value / scale; }
    float GetDimScale() override { return scale; }

private:
    DimType type;
    float scale;
};

PlainDim gDefaultDim(DIM_CUSTOM, 1.0f);
PlainDim gWorldDim(DIM_WORLD, 1.0f);
PlainDim gAngleDim(DIM_ANGLE, 180.0f / PI);
PlainDim gColorDim(DIM_COLOR, 1.0f);
PlainDim gColor255Dim(DIM_COLOR255, 255.0f);
PlainDim gPercentDim(DIM_PERCENT, 100.0f);
PlainDim gNormalizedDim(DIM_NORMALIZED, 1.0f);
PlainDim gSegmentsDim(DIM_SEGMENTS, 1.0f);
// Ticks are shown as frames, by a fixed default number of ticks per frame.
PlainDim gTimeDim(DIM_TIME, 1.0f / static_cast<float>(TIME_DEFAULT_TICKSPERFRAME));

// Deepest sub-animatable walk the host follows; a tree deeper than this is taken to loop.
constexpr int kMaxAnimDepth = 4096;

}  // namespace

// These pointers refer to static objects in this file, so callers must not delete them.
ParamDimension* defaultDim = &gDefaultDim;
ParamDimension* stdWorldDim = &gWorldDim;
ParamDimension* stdAngleDim = &gAngleDim;
ParamDimension* stdColorDim = &gColorDim;
ParamDimension* stdColor255Dim = &gColor255Dim;
ParamDimension* stdPercentDim = &gPercentDim;
ParamDimension* stdNormalizedDim = &gNormalizedDim;
ParamDimension* stdSegmentsDim = &gSegmentsDim;
ParamDimension* stdTimeDim = &gTimeDim;

// ---------------------------------------------------------------- properties
int AnimPropertyList::FindProperty(DWORD id, int start)
{
    // A negative start counts as 0 and empty entries are skipped. To find the next match, call
    // again with the last result plus 1.
    for (int i = start < 0 ? 0 : start; i < Count(); ++i)
        if ((*this)[i] && (*this)[i]->ID() == id)
            return i;
    return -1;
}

// The entry leaves the list before the property is deleted, so the list does not hold a dead
// pointer meanwhile. A property that answers DontDelete is only taken out, and an index out of
// range does nothing.
void AnimPropertyList::DeleteProperty(int i)
{
    if (i < 0 || i >= Count())
        return;
    AnimProperty* p = (*this)[i];
    Delete(i, 1);
    if (p && !p->DontDelete())
        delete p;
}

// ---------------------------------------------------------------- Animatable
Animatable::Animatable() = default;

Animatable::~Animatable()
{
    DeleteCustAttribContainer();
    // Ends because DeleteProperty removes the last entry even when it is null or must not be
    // deleted.
    while (aprops.Count() > 0)
        aprops.DeleteProperty(aprops.Count() - 1);
}

// The object must have come from new, and must not be touched after this call.
void Animatable::DeleteThis() { delete this; }

void* Animatable::GetInterface(ULONG) { return nullptr; }

BaseInterface* Animatable::GetInterface(Interface_ID) { return nullptr; }

// Compares pointers only, so a null argument gives the index of the first empty sub, or -1 if
// there is none.
int Animatable::SubAnimIndex(Animatable* anim)
{
    const int n = NumSubs();
    for (int i = 0; i < n; ++i)
        if (SubAnim(i) == anim)
            return i;
    return -1;
}

namespace {
// Nesting count shared by IsAnimated and MapKeys; EnumAnimTree uses the enumerator's own depth
// instead.
int gAnimDepth = 0;
// Counts by scope, so each way out, such as the early return TRUE in IsAnimated, gives its level
// back.
struct AnimDepth {
    AnimDepth() { ++gAnimDepth; }
    ~AnimDepth() { --gAnimDepth; }
};
}  // namespace

// The base version has no keys of its own to report: it is animated when some sub is. Past the
// depth limit it answers FALSE, which ends a walk round a loop.
BOOL Animatable::IsAnimated()
{
    if (gAnimDepth > kMaxAnimDepth)
        return FALSE;
    AnimDepth depth;
    const int n = NumSubs();
    for (int i = 0; i < n; ++i)
        if (Animatable* s = SubAnim(i); s && s->IsAnimated())
            return TRUE;
    return FALSE;
}

// Calls proc on this object before its subs. STOP skips only the subs and is returned as PROCEED,
// so siblings are still visited; ABORT is passed up and ends the whole walk.
int Animatable::EnumAnimTree(AnimEnum* animEnum, Animatable* client, int subNum)
{
    if (!animEnum)
        return ANIM_ENUM_PROCEED;
    const int r = animEnum->proc(this, client, subNum);
    if (r == ANIM_ENUM_ABORT)
        return ANIM_ENUM_ABORT;
    if (r == ANIM_ENUM_STOP)
        return ANIM_ENUM_PROCEED;
    if (!(animEnum->Scope() & (SCOPE_SUBANIM | SCOPE_DOCLOSED)) || animEnum->Depth() > kMaxAnimDepth)
        return ANIM_ENUM_PROCEED;
    animEnum->IncDepth();
    int result = ANIM_ENUM_PROCEED;
    const int n = NumSubs();
    for (int i = 0; i < n; ++i) {
        Animatable* s = SubAnim(i);
        if (s && s->EnumAnimTree(animEnum, this, i) == ANIM_ENUM_ABORT) {
            result = ANIM_ENUM_ABORT;
            break;
        }
    }
    // The loop breaks on ABORT instead of returning, so the depth is restored on that path too.
    animEnum->DecDepth();
    return result;
}

// Maps nothing itself and only passes the call to the subs, and only if TRACK_DOSUBANIMS is set.
void Animatable::MapKeys(TimeMap* map, DWORD flags)
{
    if (!(flags & TRACK_DOSUBANIMS) || gAnimDepth > kMaxAnimDepth)
        return;
    AnimDepth depth;
    const int n = NumSubs();
    for (int i = 0; i < n; ++i)
        if (Animatable* s = SubAnim(i))
            s->MapKeys(map, flags);
}

// ---------------------------------------------------------------- custom attributes
void Animatable::AllocCustAttribContainer()
{
    if (!custAttribs)
        SetCustAttribContainer(new ICustAttribContainer());
}

void Animatable::DeleteCustAttribContainer()
{
    ICustAttribContainer* cc = custAttribs;
    if (!cc)
        return;
    // Cleared first, so anything that asks this object for its container during the deletion finds
    // none.
    custAttribs = nullptr;
    cc->SetOwner(nullptr);
    cc->DecKeepAlive();
    cc->DeleteMe();
}

void Animatable::SetCustAttribContainer(ICustAttribContainer* cc)
{
    // Without this return, setting the present container again would delete it and then store the
    // dead pointer.
    if (cc == custAttribs)
        return;
    DeleteCustAttribContainer();
    // From here the object owns the container: it takes a hold that DeleteCustAttribContainer
    // gives back before deleting it. Null just leaves the object without one.
    custAttribs = cc;
    if (cc) {
        cc->IncKeepAlive();
        cc->SetOwner(this);
    }
}
