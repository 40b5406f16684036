// The custom-attribute container and the host part of cloning (BaseClone).
#include <orvane/classdir.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/scenefile.h>

#include <algorithm>
#include <limits>

namespace {

// Keeps a list of custom attributes on an object, each slot held as a reference, and does the
// host's part of cloning that carries them over to a copy. Inserting and removing shift attributes
// slot by slot through ReplaceReference, so that dependents and undo follow each move, while
// ContainerSizeRestore records the change of count. Where that record stands among the reference
// records matters: undo runs them backwards, and a slot must exist before a reference can go into
// it.
constexpr USHORT kCountChunk = 0x0001;

// Undo of a change in the number of attribute slots (the slot contents are references, undone on their own).
class ContainerSizeRestore : public RestoreObj {
public:
    ContainerSizeRestore(ICustAttribContainer* c, int before, int after, std::vector<RefTargetHandle>* slots)
        : token(c->LifeToken()), sizeBefore(before), sizeAfter(after), slots(slots)
    {
    }
    void Restore(int) override { Resize(sizeBefore); }
    void Redo() override { Resize(sizeAfter); }
    WStr Description() override { return WStr(L"Custom attribute count"); }

private:
    void Resize(int n)
    {
        // The token reads null once the container is destroyed, and `slots` points into that
        // container, so this test comes before any use of either.
        ReferenceMaker* m = *token;
        if (!m)
            return;
        // The slots that go let go of what they still hold (an attribute added outside undo since moved the one the
        // records cleared), so that nothing stays entered with an attribute the container no longer shows.
        {
            OrvaneSDK::HoldSuspend suspend;
            // Runs from the last slot down to n: with 4 slots and n = 3 only slot 3 is looked at,
            // and when the count grows the loop does not run.
            for (size_t i = slots->size(); i-- > static_cast<size_t>(std::max(n, 0));)
                if ((*slots)[i])
                    m->ReplaceReference(static_cast<int>(i), nullptr, TRUE);
        }
        slots->resize(static_cast<size_t>(std::max(n, 0)), nullptr);
    }
    std::shared_ptr<ReferenceMaker*> token;
    int sizeBefore, sizeAfter;
    std::vector<RefTargetHandle>* slots;
};

class CustAttribContainerClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new ICustAttribContainer(); }
    const MCHAR* ClassName() override { return L"CustAttribContainer"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return CUSTATTRIB_CONTAINER_CLASS_ID; }
    const MCHAR* Category() override { return L""; }
    const MCHAR* InternalName() override { return L"CustAttribContainer"; }
};

ClassDesc* GetCustAttribContainerDesc()
{
    static CustAttribContainerClassDesc desc;
    return &desc;
}

OrvaneSDK::HostClassRegistration gRegisterContainer(&GetCustAttribContainerDesc);

}  // namespace

// The references are released here and not left to the base destructor, where the virtual
// GetReference and SetReference no longer reach this class.
ICustAttribContainer::~ICustAttribContainer()
{
    OrvaneSDK::HoldSuspend suspend;
    DeleteAllRefsFromMe();
}

CustAttrib* ICustAttribContainer::GetCustAttrib(int i)
{
    if (i < 0 || i >= GetNumCustAttribs())
        return nullptr;
    return static_cast<CustAttrib*>(attribs[static_cast<size_t>(i)]);
}

void ICustAttribContainer::AppendCustAttrib(CustAttrib* ca) { InsertCustAttrib(GetNumCustAttribs(), ca); }

void ICustAttribContainer::InsertCustAttrib(int at, CustAttrib* ca)
{
    if (!ca)
        return;
    const int n = GetNumCustAttribs();
    if (at < 0 || at > n)
        at = n;
    // Grow by one empty slot at the end, then move the references above `at` up by one.
    if (theHold.Holding())
        theHold.Put(new ContainerSizeRestore(this, n, n + 1, &attribs));
    attribs.push_back(nullptr);
    // With A, B, C and at = 1, C goes to slot 3, then B to slot 2, and slot 1 stays empty for ca.
    // FALSE keeps an attribute that is between two slots, held by nothing, from being queued for
    // deletion.
    for (int i = n; i > at; --i) {
        ReferenceTarget* below = attribs[static_cast<size_t>(i - 1)];
        ReplaceReference(i - 1, nullptr, FALSE);
        ReplaceReference(i, below, FALSE);
    }
    // A refused attribute (wrong superclass, or one that would close a loop) leaves slot `at`
    // empty, so the slot is taken out and those above move back down.
    if (ReplaceReference(at, ca) != REF_SUCCEED)
        RemoveCustAttrib(at);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void ICustAttribContainer::SetCustAttrib(int i, CustAttrib* ca)
{
    if (i >= 0 && i < GetNumCustAttribs())
        ReplaceReference(i, ca);
}

void ICustAttribContainer::RemoveCustAttrib(int i)
{
    const int n = GetNumCustAttribs();
    if (i < 0 || i >= n)
        return;
    ReferenceTarget* removed = attribs[static_cast<size_t>(i)];
    ReplaceReference(i, nullptr, FALSE);
    // From A, B, C, D with i = 1, C moves to slot 1 and D to slot 2, which leaves the last slot
    // empty for pop_back.
    for (int k = i; k + 1 < n; ++k) {
        ReferenceTarget* above = attribs[static_cast<size_t>(k + 1)];
        ReplaceReference(k + 1, nullptr, FALSE);
        ReplaceReference(k, above, FALSE);
    }
    // Put after the references have moved, the reverse of insertion: undo then grows the list
    // first, and the reference records find their slots again.
    if (theHold.Holding())
        theHold.Put(new ContainerSizeRestore(this, n, n - 1, &attribs));
    attribs.pop_back();
    if (removed)
        removed->MaybeAutoDelete();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

Animatable* ICustAttribContainer::SubAnim(int i) { return GetCustAttrib(i); }

WStr ICustAttribContainer::SubAnimName(int i)
{
    CustAttrib* ca = GetCustAttrib(i);
    return ca ? WStr(ca->GetName()) : WStr();
}

RefTargetHandle ICustAttribContainer::GetReference(int i)
{
    return i >= 0 && i < GetNumCustAttribs() ? attribs[static_cast<size_t>(i)] : nullptr;
}

// A refusal is silent here: ReplaceReference reads the slot back and answers REF_FAIL when it has
// not changed.
void ICustAttribContainer::SetReference(int i, RefTargetHandle rtarg)
{
    if (i < 0 || i >= GetNumCustAttribs())
        return;
    // Only custom attributes go in here.
    if (rtarg && rtarg->SuperClassID() != CUST_ATTRIB_CLASS_ID)
        return;
    attribs[static_cast<size_t>(i)] = rtarg;
}

IOResult ICustAttribContainer::Save(ISave* isave)
{
    const ULONG n = static_cast<ULONG>(attribs.size());
    ULONG nb = 0;
    isave->BeginChunk(kCountChunk);
    const IOResult r = isave->Write(&n, sizeof(n), &nb);
    isave->EndChunk();
    return r;
}

IOResult ICustAttribContainer::Load(ILoad* iload)
{
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kCountChunk) {
            ULONG n = 0, nb = 0;
            if (iload->CurChunkLength() != sizeof(n) || iload->Read(&n, sizeof(n), &nb) != IO_OK)
                return IO_ERROR;
            // Every slot is a line of the container's reference list in the file: a count past the lines the file
            // holds is damage (and no more slots than references can be numbered).
            if (n > static_cast<ULONG>(std::numeric_limits<int>::max()) || !OrvaneSDK::TakeLinkedEntries(*iload, n))
                return IO_ERROR;
            // The slots are made empty before any reference is linked, because SetReference
            // ignores an index past the end.
            attribs.assign(n, nullptr);
        }
        iload->CloseChunk();
    }
    return r == IO_END ? IO_OK : r;
}

RefTargetHandle ICustAttribContainer::Clone(RemapDir& remap)
{
    auto* c = new ICustAttribContainer();
    c->attribs.assign(attribs.size(), nullptr);
    for (size_t i = 0; i < attribs.size(); ++i)
        c->ReplaceReference(static_cast<int>(i), remap.CloneRef(attribs[i]));
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- cloning, the host's part
void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap)
{
    if (!from || !to || from == to)
        return;
    if (!remap.FindMapping(from))
        remap.AddEntry(from, to);
    ICustAttribContainer* cc = from->GetCustAttribContainer();
    // A target that already has a container is left alone, so cloning the same pair again adds no
    // attribute twice.
    if (!cc || cc->GetNumCustAttribs() == 0 || to->GetCustAttribContainer())
        return;
    to->AllocCustAttribContainer();
    ICustAttribContainer* target = to->GetCustAttribContainer();
    for (int i = 0; i < cc->GetNumCustAttribs(); ++i) {
        CustAttrib* ca = cc->GetCustAttrib(i);
        // Empty slots and attributes that decline are skipped, so positions may close up: A,
        // empty, C becomes copies at 0 and 1.
        if (!ca || !ca->CheckCopyAttribTo(target))
            continue;
        if (auto* copy = static_cast<CustAttrib*>(remap.CloneRef(ca)))
            target->AppendCustAttrib(copy);
    }
}
