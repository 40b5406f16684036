// What the kernel's own sources share and nobody else needs.
#pragma once

#include <orvane/animatable.h>
#include <orvane/ref.h>

class INode;
class RestoreObj;

#include <functional>
#include <memory>
#include <vector>

namespace OrvaneSDK {
// Links reference `which` of m to t with the bookkeeping and RefAdded, without loop test or undo record; answers
// what the reference holds afterwards (t, or what m kept when it refused t).
ReferenceTarget* LinkReferenceForLoad(ReferenceMaker* m, int which, ReferenceTarget* t);
// Room for moreDependents further dependents of t and moreTargets further targets of m (either may be null).
void ReserveLinksForLoad(ReferenceTarget* t, size_t moreDependents, ReferenceMaker* m, size_t moreTargets);
// While a blocker lives, FlushDeferredDeletions does nothing.
void BlockDeferredDeletions();
void UnblockDeferredDeletions();
struct DeferredDeletionBlock {
    DeferredDeletionBlock() { BlockDeferredDeletions(); }
    ~DeferredDeletionBlock() { UnblockDeferredDeletions(); }
    DeferredDeletionBlock(const DeferredDeletionBlock&) = delete;
    DeferredDeletionBlock& operator=(const DeferredDeletionBlock&) = delete;
};
void ShutDownReferences();
// While a batch lives (an undo or redo step replaying its records), the change message a restored reference sends
// from its maker waits; the end of the outermost batch sends all of them in one walk of the graph, so that a step
// that links a chain of n dependents again tells each of them once, not once per link below it (the square of n).
void BeginRefChangeBatch();
void EndRefChangeBatch();
struct RefChangeBatch {
    RefChangeBatch() { BeginRefChangeBatch(); }
    ~RefChangeBatch() { EndRefChangeBatch(); }
    RefChangeBatch(const RefChangeBatch&) = delete;
    RefChangeBatch& operator=(const RefChangeBatch&) = delete;
};
// What a restored reference does after its maker changed it: within a batch the change message from t waits for the
// batch's one walk, outside one it goes at once. For records that restore a reference of their own.
void SendRestoredChange(ReferenceTarget* t);
// The flag of a scene node deleted when no undo record was kept: such a node never comes back, and a record that
// restores a reference to it leaves the reference as it is.
inline constexpr DWORD kNodeDeletedForGood = A_PLUGIN1;
bool DeletedForGood(ReferenceTarget* t);
// While an undo, redo or cancel runs its records: fn runs once the step has finished (theHold no longer restoring
// or redoing, the step's entry on its new stack), with the hold suspended so that nothing it does is recorded; calls
// run in the order queued. Outside a step (also while those calls run) fn runs at once, as it is. The core interface
// keeps the queue with its other state (scene.cpp); theHold runs it at the end of every step (RunAfterStep). The
// scene uses it to end what a step's records began, such as a node taken out of the scene, which then leaves as a
// deletion does.
void AfterStep(std::function<void()> fn);
void RunAfterStep();
// Called by ReplaceReference once m refers to t. While nodes that an undo or redo took out of the scene are still
// held (by what only nodes out of the scene hold, or by what nothing holds), t and what it reaches through
// references (not through nodes) are looked at: such a node among them, still out of the scene, leaves those of its
// holders that the scene holds now as it left the scene's holders when it went: each hears REFMSG_TARGET_DELETED
// and lets go of it (through AfterStep: at once, recorded with the change when holding; after an undo or redo once
// the step has finished). A holder that joins the scene thus treats a node out of it as a node gone (scene.cpp). A
// node that comes back into the scene has what it holds looked at so.
void NoteReferenceMade(ReferenceMaker* m, ReferenceTarget* t);
// Called by theHold as an undo or cancel begins, before the first of records (from index `from` on) is restored:
// records of the scene that must see the scene as the step found it look now (scene.cpp).
void BeforeRestore(std::vector<std::unique_ptr<RestoreObj>>& records, size_t from);
// Called by theHold as a redo begins, before the first of records is redone: records of the scene that must see the
// scene as the redo found it look now (scene.cpp).
void BeforeRedo(std::vector<std::unique_ptr<RestoreObj>>& records);
// What DeleteAllRefsToMe does, for the dependents of t that `drop` picks: each hears REFMSG_TARGET_DELETED, its
// references to t are cleared (recorded only while holding), and its own dependents (or a monitor's owner) hear it.
void DropReferencesTo(ReferenceTarget* t, const std::function<bool(ReferenceMaker*)>& drop);
// The name the scene knew node by (scene.cpp): its name, or for a node that an undo or redo renamed and took out of
// the scene in one step, the name it had when that step began. For messages about nodes out of the scene.
WStr NameInScene(INode* node);
}  // namespace OrvaneSDK
