// The stored values of a multi-target constraint that keeps what its node had when it was assigned, with its one
// reference (the parameter block), its file, cloning and copying; the scale and the transform constraints derive
// from it with their value type V (ScaleValue, Matrix3).
//
// - State: localValue (the value of the controller this one replaced, taken by Copy), worldValue (that value placed
//   under the node's incoming matrix at the first evaluation after Copy; capture asks for it), capturedBlend (the
//   blend captured when the number of targets changed) and recordedCount (that number).
// - File: the captured-value chunks of constraintcommon.h (local, world, blend, count, lock). Loading clears capture.
// - Copy from a constraint of the same class clones its block and takes its lock; from another controller it takes
//   the lock and hands the controller to Derived::CopyReplacedValue, which fills localValue and sets capture when the
//   controller answers a value of the right kind. A locked constraint copies nothing.
// - Derived is the concrete class (made by new Derived(TRUE) when cloning).
// - Undo: the kept values change outside the block, the captured blend and the recorded count at the first
//   evaluation after a change of the number of targets. So that an undo or redo of such a change does not look like
//   one more change to the next evaluation (which would capture again, at whatever time it runs, and move the node's
//   whole animation), the change records them (CapturedStateRestore): once per undo step, when the accessor tells of
//   a recorded change of target_list (TargetListRecorded) or Copy changes them in a step. The undo gives back what
//   they were before the step's change, the redo what they were when the undo ran; each takes what it replaces for
//   the other, so that a state reached through edits outside undo comes back as it was.
// - Only finite values are kept: a value that is not finite (an evaluation of targets at infinity, a replaced
//   controller answering NaN) leaves the one kept before (Keep); the chunk writers refuse one anyway, so a save
//   fails rather than write a file its load would refuse.
#pragma once

#include "controllers/constraintcommon.h"
#include "controllers/multitarget.h"
#include "maths.h"
#include "stringtable.h"

#include <orvane/hold.h>

#include <algorithm>
#include <cmath>
#include <memory>

template <class Owner>
class CapturedStateRestore;

template <class Derived, class Interface, class V>
class CapturedValueConstraint : public Interface {
public:
    // What the evaluation and Copy keep outside the block.
    struct CapturedState {
        V localValue;
        V worldValue;
        V capturedBlend;
        int recordedCount = 0;
        bool capture = false;
    };

    // Chunks of the scene file.
    enum : USHORT {
        kLocalValueChunk = Veltrik::Constraints::kCapturedLocalChunk,
        kWorldValueChunk = Veltrik::Constraints::kCapturedWorldChunk,
        kCapturedChunk = Veltrik::Constraints::kCapturedBlendChunk,
        kCountChunk = Veltrik::Constraints::kCapturedCountChunk,
        kLockChunk = Veltrik::Constraints::kCapturedLockChunk,
    };

    explicit CapturedValueConstraint(const V& initial = V())
        : capturedBlend(initial), worldValue(initial), localValue(initial)
    {
    }

    // ---- Animatable / references
    void DeleteThis() override { delete this; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return this->pblock; }
    WStr SubAnimName(int) override
    {
        const MCHAR* s = GetString(42);
        return s ? WStr(s) : WStr();
    }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return this->pblock; }
    void SetReference(int, RefTargetHandle rtarg) override { this->pblock = dynamic_cast<IParamBlock2*>(rtarg); }

    IOResult Save(ISave* isave) override
    {
        return Veltrik::Constraints::SaveCapturedValues(isave, localValue, worldValue, capturedBlend, recordedCount,
                                                        this->mLocked);
    }

    IOResult Load(ILoad* iload) override
    {
        capture = false;
        return Veltrik::Constraints::LoadCapturedValues(iload, localValue, worldValue, capturedBlend, recordedCount,
                                                        this->mLocked);
    }

    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new Derived(TRUE);
        c->ReplaceReference(0, remap.CloneRef(this->pblock));
        c->worldValue = worldValue;
        c->localValue = localValue;
        c->capturedBlend = capturedBlend;
        c->recordedCount = recordedCount;
        c->mLocked = this->mLocked;
        this->BaseClone(this, c, remap);
        return c;
    }

    // ---- MultiTargetConstraint
    void TargetListRecorded() override { RecordCapturedState(); }

    // ---- Control
    void Copy(Control* from) override
    {
        if (this->GetLocked(true) || !from || from == this)
            return;
        RecordCapturedState();
        if (from->ClassID() == this->ClassID() && from->SuperClassID() == this->SuperClassID()) {
            auto* other = static_cast<Derived*>(from);
            if (other->pblock) {
                DefaultRemapDir remap;
                this->ReplaceReference(0, remap.CloneRef(other->pblock));
            }
            this->mLocked = other->mLocked;
        } else {
            if (ILockedTrack* lt = GetLockedTrackInterface(from))
                this->mLocked = lt->GetLocked();
            static_cast<Derived*>(this)->CopyReplacedValue(from);
        }
        this->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    // ---- state (public for the rest of the system and its tests). What every evaluation reads and writes fills
    // one cache line of its own after the family's kept reads: the capture mark, the recorded and the kept number
    // of targets and the captured blend, which the one-target evaluation writes at every time. An evaluation of
    // one target without the offset then touches the line of the kept reads and this one.
    alignas(64) bool capture = false;  // set by Copy: the next GetValue derives worldValue
    int recordedCount = 0;             // the number of targets at the last evaluation
    int keptTargets = 0;               // the number of targets of the kept reads (taken with them)
    V capturedBlend;                   // the blend captured when the number of targets changed
    V worldValue;                      // the world stored value
    V localValue;                      // the local stored value

    static bool IsFinite(const Matrix3& m) { return ::IsFinite(m); }
    static bool IsFinite(const ScaleValue& v)
    {
        return ::IsFinite(v.s) && std::isfinite(v.q.x) && std::isfinite(v.q.y) && std::isfinite(v.q.z) &&
               std::isfinite(v.q.w);
    }
    // Stores v in the kept value `slot` when it is finite; otherwise the slot keeps what it had. Answers whether v
    // was kept.
    static bool Keep(V& slot, const V& v)
    {
        if (!IsFinite(v))
            return false;
        slot = v;
        return true;
    }

    CapturedState TakeCapturedState() const
    {
        return CapturedState{localValue, worldValue, capturedBlend, recordedCount, capture};
    }
    // Puts st back (an undo or redo); the dependents hear of it when anything changed.
    void PutCapturedState(const CapturedState& st)
    {
        const bool same = localValue == st.localValue && worldValue == st.worldValue &&
                          capturedBlend == st.capturedBlend && recordedCount == st.recordedCount &&
                          capture == st.capture;
        localValue = st.localValue;
        worldValue = st.worldValue;
        capturedBlend = st.capturedBlend;
        recordedCount = st.recordedCount;
        capture = st.capture;
        if (!same)
            this->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

protected:
    const V& StoredValue(bool local) const { return local ? localValue : worldValue; }
    // Records the kept values while the hold records, once per undo step (the first record holds them as the step
    // found them; the undo of the step puts that back last).
    void RecordCapturedState()
    {
        if (stepRecord || !theHold.Holding())
            return;
        auto* record = new CapturedStateRestore<CapturedValueConstraint>(this);
        stepRecord = record;
        theHold.Put(record);
    }
    // Taken with the family's kept reads, after the target list: its number of entries, as the kept list has.
    void TakeMoreReads() override
    {
        keptTargets = std::max(0, this->pblock->Count(MultiTargetConstraint::kTargetList));
    }

private:
    friend class CapturedStateRestore<CapturedValueConstraint>;
    // The record of the undo step being gathered (RecordCapturedState), until that step ends.
    RestoreObj* stepRecord = nullptr;
};

// The record of a constraint's kept values (see the top of this file). Owner is a CapturedValueConstraint.
template <class Owner>
class CapturedStateRestore : public RestoreObj {
public:
    explicit CapturedStateRestore(Owner* c) : owner(c), token(c->LifeToken()), undoState(c->TakeCapturedState()) {}
    ~CapturedStateRestore() override { Close(); }

    void Restore(int isUndo) override
    {
        if (!Alive())
            return;
        if (isUndo)
            redoState = owner->TakeCapturedState();
        owner->PutCapturedState(undoState);
    }
    void Redo() override
    {
        if (!Alive())
            return;
        undoState = owner->TakeCapturedState();
        owner->PutCapturedState(redoState);
    }
    // The step is over: a later change of the targets records anew.
    void EndHold() override { Close(); }
    int Size() override { return 2 * static_cast<int>(sizeof(typename Owner::CapturedState)); }
    WStr Description() override { return WStr(L"Constraint captured offset"); }

private:
    bool Alive() const { return token && *token; }
    void Close()
    {
        if (Alive() && owner->stepRecord == this)
            owner->stepRecord = nullptr;
    }

    Owner* owner;
    std::shared_ptr<ReferenceMaker*> token;
    typename Owner::CapturedState undoState;
    typename Owner::CapturedState redoState;
};
