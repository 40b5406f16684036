// Modifier contexts and the modifier base: name, switches and their chunks.
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/modifier.h>

#include <memory>

// ---------------------------------------------------------------- ModContext
ModContext::ModContext(const ModContext& mc)
    : tm(mc.tm ? new Matrix3(*mc.tm) : nullptr), box(mc.box ? new Box3(*mc.box) : nullptr),
      localData(mc.localData ? mc.localData->Clone() : nullptr)
{
}

// The copy is complete before any member is swapped, so an exception while cloning leaves this
// context unchanged. The old pointers end up in the local copy, whose destructor frees them.
ModContext& ModContext::operator=(const ModContext& mc)
{
    if (this == &mc)
        return *this;
    ModContext copy(mc);
    std::swap(tm, copy.tm);
    std::swap(box, copy.box);
    std::swap(localData, copy.localData);
    return *this;
}

// The context owns all three pointers, each of which may be null.
ModContext::~ModContext()
{
    delete tm;
    delete box;
    delete localData;
}

// ---------------------------------------------------------------- Modifier
namespace {

constexpr USHORT kNameChunk = 0x4000;
constexpr USHORT kFlagsChunk = 0x4001;

// Undo of a name or switch change.
class ModifierStateRestore : public RestoreObj {
public:
    using Apply = void (*)(Modifier* m, const WStr& name, bool hasName, DWORD flags);
    // Both states are taken by value, so the record does not depend on the modifier's later
    // contents.
    ModifierStateRestore(Modifier* m, WStr oldName, bool oldHas, DWORD oldFlags, WStr newName, bool newHas,
                         DWORD newFlags, Apply apply)
        : token(m->LifeToken()), oldName(std::move(oldName)), newName(std::move(newName)), oldHas(oldHas),
          newHas(newHas), oldFlags(oldFlags), newFlags(newFlags), apply(apply)
    {
    }
    void Restore(int) override { Set(oldName, oldHas, oldFlags); }
    void Redo() override { Set(newName, newHas, newFlags); }
    WStr Description() override { return WStr(L"Modifier state"); }

private:
    void Set(const WStr& n, bool has, DWORD f)
    {
        // The modifier is looked up through the shared token on every undo or redo; when the token
        // holds null, the record does nothing.
        if (ReferenceMaker* m = *token) {
            auto* mod = static_cast<Modifier*>(m);
            apply(mod, n, has, f);
            mod->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        }
    }
    std::shared_ptr<ReferenceMaker*> token;
    WStr oldName, newName;
    bool oldHas, newHas;
    DWORD oldFlags, newFlags;
    Apply apply;
};

}  // namespace

// The choice rests on hasName, not on whether the text is empty, so an explicitly set empty name
// is returned as it is.
WStr Modifier::GetName()
{
    if (hasName)
        return name;
    const MCHAR* s = GetObjectName();
    return WStr(s ? s : L"");
}

void Modifier::SetName(const WStr& newName)
{
    // An unnamed modifier goes on even when the text matches, because hasName still has to change.
    if (hasName && name == newName)
        return;
    // The record must be made before the members change, since it reads the old name and flags
    // from them.
    if (theHold.Holding())
        theHold.Put(new ModifierStateRestore(
            this, name, hasName, modFlags, newName, true, modFlags,
            [](Modifier* m, const WStr& n, bool has, DWORD f) {
                // Name and flags are set back together; SetName and the flag setters are not used here so
                // that no new records are made while restoring.
                m->RestoreState(n, has, f);
            }));
    name = newName;
    hasName = true;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void Modifier::SetModFlag(DWORD bit, bool on)
{
    // Other bits are kept: with flags 1, turning on bit 2 gives 3, and then turning off bit 1
    // gives 2. A call that changes nothing leaves no undo record and sends no notification.
    const DWORD now = on ? (modFlags | bit) : (modFlags & ~bit);
    if (now == modFlags)
        return;
    if (theHold.Holding())
        theHold.Put(new ModifierStateRestore(this, name, hasName, modFlags, name, hasName, now,
                                             [](Modifier* m, const WStr& n, bool has, DWORD f) {
                                                 m->RestoreState(n, has, f);
                                             }));
    modFlags = now;
    // Switching a modifier on or off changes what the stack produces.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// This only assigns the members; the undo record that calls it sends the change notification
// afterwards.
void Modifier::RestoreState(const WStr& n, bool has, DWORD f)
{
    name = n;
    hasName = has;
    modFlags = f;
}

IOResult Modifier::Save(ISave* isave)
{
    ULONG nb = 0;
    // A chunk is written only for a state that differs from the default, so a modifier with no
    // name and no flags saves nothing here.
    if (hasName) {
        isave->BeginChunk(kNameChunk);
        const IOResult r = isave->WriteWString(name.c_str());
        // The chunk is closed before the result is tested, so a failed write does not leave it
        // open.
        isave->EndChunk();
        if (r != IO_OK)
            return r;
    }
    if (modFlags) {
        isave->BeginChunk(kFlagsChunk);
        const IOResult r = isave->Write(&modFlags, sizeof(modFlags), &nb);
        isave->EndChunk();
        if (r != IO_OK)
            return r;
    }
    return IO_OK;
}

// The return value tells whether the chunk ID was recognised, not whether reading worked: a failed
// read still returns TRUE and reports its error through result. For an unknown ID, result is left
// untouched.
BOOL Modifier::LoadModifierChunk(ILoad* iload, IOResult* result)
{
    IOResult r = IO_OK;
    switch (iload->CurChunkID()) {
    case kNameChunk: {
        WStr s;
        r = iload->ReadWStringChunk(s);
        if (r == IO_OK) {
            name = s;
            hasName = true;
        }
        break;
    }
    case kFlagsChunk: {
        DWORD f = 0;
        ULONG nb = 0;
        // The size is checked before reading, so a chunk of another length gives IO_ERROR and
        // modFlags keeps its value. Of the bits read, only the three disable switches are kept.
        if (iload->CurChunkLength() != sizeof(f))
            r = IO_ERROR;
        else if ((r = iload->Read(&f, sizeof(f), &nb)) == IO_OK)
            modFlags = f & (MOD_DISABLED | MOD_DISABLED_IN_VIEWS | MOD_DISABLED_IN_RENDER);
        break;
    }
    default:
        return FALSE;
    }
    if (result)
        *result = r;
    return TRUE;
}

IOResult Modifier::Load(ILoad* iload)
{
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        IOResult cr = IO_OK;
        // The return value is ignored on purpose of skipping: an unknown chunk leaves cr at IO_OK
        // and is simply closed.
        LoadModifierChunk(iload, &cr);
        iload->CloseChunk();
        if (cr != IO_OK)
            return cr;
    }
    // IO_END is the normal way out of the loop; any other code is a real failure and is passed on.
    return r == IO_END ? IO_OK : r;
}
