// Remap directories: the originals-to-clones map of one clone operation, its pointer patches and post-patch procs.
#include <orvane/ref.h>

#include <algorithm>

// Maps originals to their clones, so that an original reached twice yields the same clone, and
// redirects leftover pointers afterwards. CloneRef fills the map while PatchPointer and
// AddPostPatchProc queue work; Backpatch, called once the clones are mapped, resolves the pointers
// and then runs the procs.
RefTargetHandle RemapDir::CloneRef(RefTargetHandle oldTarg)
{
    if (!oldTarg)
        return nullptr;
    if (RefTargetHandle done = FindMapping(oldTarg))
        return done;
    RefTargetHandle clone = oldTarg->Clone(*this);
    // Clone receives this directory and may have entered the pair itself; looking again keeps that
    // entry from being overwritten.
    if (clone && !FindMapping(oldTarg))
        AddEntry(oldTarg, clone);
    return clone;
}

DefaultRemapDir::~DefaultRemapDir() { Clear(); }

RefTargetHandle DefaultRemapDir::FindMapping(RefTargetHandle from)
{
    if (!from)
        return nullptr;
    auto it = map.find(from);
    return it != map.end() ? it->second : nullptr;
}

void DefaultRemapDir::AddEntry(RefTargetHandle hfrom, RefTargetHandle hto)
{
    if (!hfrom || !hto)
        return;
    // A second entry for the same original replaces the first.
    map[hfrom] = hto;
}

void DefaultRemapDir::PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg)
{
    if (patchThis && oldTarg)
        patches.push_back({patchThis, oldTarg});
}

void DefaultRemapDir::AddPostPatchProc(PostPatchProc* proc, bool toDelete)
{
    if (proc)
        procs.emplace_back(proc, toDelete);
}

void DefaultRemapDir::Backpatch()
{
    std::vector<Patch> todo;
    // Patches queued while these run land in the emptied member and wait for the next Backpatch,
    // leaving this loop's iterators valid.
    todo.swap(patches);
    for (const Patch& p : todo) {
        RefTargetHandle clone = FindMapping(p.oldTarg);
        // A slot whose original was not cloned, or that has since been given another value, stays
        // as it is.
        if (!clone || *p.slot != p.oldTarg)
            continue;
        // A reference slot of some maker is patched through ReplaceReference so that the dependents stay true.
        bool done = false;
        for (int i = 0; i < p.oldTarg->NumDependents() && !done; ++i) {
            ReferenceMaker* m = p.oldTarg->GetDependent(i);
            const int index = m->ReferenceSlotIndex(p.slot);
            if (index >= 0) {
                m->ReplaceReference(index, clone, FALSE);
                done = true;
            }
        }
        if (!done)
            *p.slot = clone;
    }
    std::vector<std::pair<PostPatchProc*, bool>> run;
    // Procs start after the pointer loop, so they see patched slots.
    run.swap(procs);
    for (auto& [proc, toDelete] : run) {
        proc->Proc(*this);
        if (toDelete)
            delete proc;
    }
}

void DefaultRemapDir::Clear()
{
    map.clear();
    patches.clear();
    // Procs still queued are dropped without running; only those handed over with toDelete are
    // freed.
    for (auto& [proc, toDelete] : procs)
        if (toDelete)
            delete proc;
    procs.clear();
}

void DefaultRemapDir::DeleteThis() { delete this; }

RemapDir& NewRemapDir(BOOL) { return *new DefaultRemapDir(); }
