// The object base classes: object states, channel validity, conversion, points and pipeline copies.
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/object.h>

#include "objects_internal.h"


// Holds the common ground of scene objects: the transform and validity an ObjectState carries, the
// validity interval per channel of an Object, conversion by class id, point deformation and node
// lookups for drawing. Channels are indexed by number in chanValid but passed in sets as masks;
// ChannelNumToMask links the two through table position and gives 0 for a number out of range. An
// object's validity is the intersection of its channel intervals, which ObjectState narrows again
// by that of its transform. Deform and GetDeformBBox work through the point and selection methods,
// so they need no knowledge of how points are stored.
ChannelMask ChannelNumToMask(int n)
{
    static constexpr ChannelMask masks[NUM_OBJ_CHANS] = {
        TOPO_CHANNEL,        GEOM_CHANNEL,     TEXMAP_CHANNEL,      MTL_CHANNEL,
        SELECT_CHANNEL,      SUBSEL_TYPE_CHANNEL, DISP_ATTRIB_CHANNEL, VERTCOLOR_CHANNEL,
        GFX_DATA_CHANNEL,    DISP_APPROX_CHANNEL, EXTENSION_CHANNEL,
    };
    return n >= 0 && n < NUM_OBJ_CHANS ? masks[n] : 0;
}

Point3 GetSelColor() { return Point3(1.0f, 1.0f, 1.0f); }
Point3 GetFreezeColor() { return Point3(0.55f, 0.55f, 0.55f); }
Point3 GetDefaultWireColor() { return Point3(0.6f, 0.6f, 0.9f); }

// ---------------------------------------------------------------- ObjectState
void ObjectState::SetTM(const Matrix3* m, Interval valid)
{
    if (m) {
        hasTM = true;
        tm = *m;
        tmValidity = valid;
    } else {
        // A null matrix drops the transform. The validity returns to FOREVER with it, so an old
        // interval cannot go on narrowing the state.
        hasTM = false;
        tm = Matrix3();
        tmValidity = FOREVER;
    }
}

void ObjectState::ApplyTM(const Matrix3& m, Interval valid)
{
    if (!hasTM) {
        hasTM = true;
        tm = Matrix3();
        tmValidity = FOREVER;
    }
    // Points are multiplied from the left, so the new matrix acts after those already gathered.
    // The interval can only shrink: [0,100] met by [50,200] leaves [50,100].
    tm = tm * m;
    tmValidity &= valid;
}

Interval ObjectState::ObjectValidity(TimeValue t) const { return obj ? obj->ObjectValidity(t) : NEVER; }

Interval ObjectState::Validity(TimeValue t) const
{
    Interval v = ObjectValidity(t);
    v &= tmValid();
    return v;
}

// ---------------------------------------------------------------- BaseObject
void BaseObject::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    Box3 local;
    GetLocalBoundBox(t, inode, vpt, local);
    box = local * OrvaneSDK::NodeObjectTM(inode, t);
}

// ---------------------------------------------------------------- Object
Object::Object() { chanValid.fill(FOREVER); }

// One channel at [0,50] and another at [20,80] give [20,50]; a single channel at NEVER makes the
// whole object invalid.
Interval Object::ObjectValidity(TimeValue t)
{
    Interval v = FOREVER;
    for (const Interval& c : chanValid)
        v &= c;
    return v;
}

int Object::CanConvertToType(Class_ID obtype)
{
    if (obtype == ClassID())
        return 1;
    if (obtype == defObjectClassID && IsDeformable())
        return 1;
    return 0;
}

// Makes the same tests as CanConvertToType, and succeeds by returning this object itself, so a
// caller must not treat the result as a new one to delete.
Object* Object::ConvertToType(TimeValue t, Class_ID obtype)
{
    if (obtype == ClassID())
        return this;
    if (obtype == defObjectClassID && IsDeformable())
        return this;
    return nullptr;
}

Object* Object::MakeShallowCopy(ChannelMask channels)
{
    OrvaneSDK::HoldSuspend suspend;
    DefaultRemapDir remap;
    RefTargetHandle c = remap.CloneRef(this);
    remap.Backpatch();
    auto* copy = dynamic_cast<Object*>(c);
    // A clone that is not an Object cannot be returned, so it is offered for deletion here rather
    // than left without an owner.
    if (!copy) {
        if (c)
            c->MaybeAutoDelete();
        return nullptr;
    }
    // Set after cloning, so the copy reports the source's intervals whatever its constructor or
    // Clone put there.
    copy->chanValid = chanValid;
    return copy;
}

Interval Object::ChannelValidity(TimeValue t, int nchan)
{
    if (nchan < 0 || nchan >= NUM_OBJ_CHANS)
        return NEVER;
    return chanValid[static_cast<size_t>(nchan)];
}

void Object::SetChannelValidity(int nchan, Interval v)
{
    if (nchan >= 0 && nchan < NUM_OBJ_CHANS)
        chanValid[static_cast<size_t>(nchan)] = v;
}

// Narrows the interval already there, while SetChannelValidity replaces it and can widen it again.
// Both ignore a channel number out of range.
void Object::UpdateValidity(int nchan, Interval v)
{
    if (nchan >= 0 && nchan < NUM_OBJ_CHANS)
        chanValid[static_cast<size_t>(nchan)] &= v;
}

void Object::InvalidateChannels(ChannelMask channels)
{
    // Each channel number is turned into its bit and tested, so TOPO_CHANNEL | MTL_CHANNEL sets
    // entries 0 and 3 to NEVER.
    for (int i = 0; i < NUM_OBJ_CHANS; ++i)
        if (channels & ChannelNumToMask(i))
            chanValid[static_cast<size_t>(i)] = NEVER;
}

void Object::ResetChannelValidity() { chanValid.fill(FOREVER); }

void Object::Deform(Deformer* defProc, int useSel)
{
    if (!defProc)
        return;
    const int n = NumPoints();
    // A request for selected points counts only if the object has a point selection; otherwise the
    // whole object is deformed.
    const bool sel = useSel && HasPointSelection();
    for (int i = 0; i < n; ++i) {
        if (sel && !IsPointSelected(i))
            continue;
        SetPoint(i, defProc->Map(i, GetPoint(i)));
    }
    PointsWereChanged();
}

void Object::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL useSel)
{
    box.Init();
    const int n = NumPoints();
    const bool sel = useSel && HasPointSelection();
    for (int i = 0; i < n; ++i) {
        if (sel && !IsPointSelected(i))
            continue;
        // Each point is transformed before it is added, which gives a tighter box than
        // transforming a finished one.
        box += tm ? GetPoint(i) * *tm : GetPoint(i);
    }
}

// ---------------------------------------------------------------- ShapeObject
namespace {
constexpr USHORT kShapeFlagsChunk = 0x3F00;
}

int ShapeObject::CanConvertToType(Class_ID obtype)
{
    if (obtype == genericShapeClassID)
        return 1;
    return GeomObject::CanConvertToType(obtype);
}

IOResult ShapeObject::SaveShapeFlags(ISave* isave)
{
    const BYTE flags[2] = {static_cast<BYTE>(renderable ? 1 : 0), static_cast<BYTE>(dispRenderMesh ? 1 : 0)};
    ULONG nb = 0;
    isave->BeginChunk(kShapeFlagsChunk);
    IOResult r = isave->Write(flags, sizeof(flags), &nb);
    if (r == IO_OK)
        r = isave->Write(&thickness, sizeof(thickness), &nb);
    // The chunk is closed after a failed write too, and r still carries the error.
    isave->EndChunk();
    return r;
}

// FALSE means the open chunk is another kind and the caller may try it elsewhere; TRUE means it
// was recognised, even if its contents were unusable. The values go through locals, so a wrong
// length or failed read leaves the members as they were.
BOOL ShapeObject::LoadShapeFlags(ILoad* iload)
{
    if (iload->CurChunkID() != kShapeFlagsChunk)
        return FALSE;
    BYTE flags[2] = {0, 0};
    float th = 1.0f;
    ULONG nb = 0;
    if (iload->CurChunkLength() == sizeof(flags) + sizeof(th) && iload->Read(flags, sizeof(flags), &nb) == IO_OK &&
        iload->Read(&th, sizeof(th), &nb) == IO_OK) {
        renderable = flags[0] != 0;
        dispRenderMesh = flags[1] != 0;
        thickness = th;
    }
    return TRUE;
}

// ---------------------------------------------------------------- node services for drawing
namespace OrvaneSDK {

Matrix3 NodeObjectTM(INode* node, TimeValue t, Interval* valid)
{
    return node ? node->GetObjectTM(t, valid) : Matrix3();
}

bool NodeIsSelected(INode* node) { return node && node->Selected(); }

Point3 NodeDrawColor(INode* node, int displayFlags)
{
    // The display flags come before the node's own state, and selected before frozen, so a node
    // that is both draws in the selection colour.
    if (displayFlags & DISP_SELECTED)
        return GetSelColor();
    if (displayFlags & DISP_FROZEN)
        return GetFreezeColor();
    if (node) {
        if (node->Selected())
            return GetSelColor();
        if (node->IsFrozen())
            return GetFreezeColor();
        // The wire colour is packed as 0x00BBGGRR.
        const DWORD c = node->GetWireColor();
        // For example 0x000080FF gives red 255/255 = 1, green 128/255, about 0.5, and blue 0.
        return Point3(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((c >> 16) & 0xFF) / 255.0f);
    }
    return GetDefaultWireColor();
}

}  // namespace OrvaneSDK
