// Undo: the hold, its records and the undo/redo stack.
#include "kernel_internal.h"

#include <orvane/hold.h>

#include <algorithm>
#include <functional>
#include <vector>

// Collects records of changes while a hold is open and replays them to cancel, undo or redo.
// Records gather in `pending`, and `marks` remembers where each nested hold began; the outermost
// Accept turns them into one undo entry, while Cancel restores and drops those of the innermost
// hold. Undo and Redo move an entry from one stack to the other. While records run, `restoring` or
// `redoing` is set, so nothing they do is recorded.
Hold theHold;

RestoreObj::~RestoreObj() = default;

void RestoreObj::KeepAlive(ReferenceTarget* target)
{
    if (target)
        kept.emplace_back(target);
}

Hold::Hold() = default;

// The body runs before the members are destroyed, so the shutdown flag is already set when the
// stacks free their records.
Hold::~Hold()
{
    // The program is ending: records let go of their objects without queueing them for deletion.
    OrvaneSDK::ShutDownReferences();
}

void Hold::Begin() { marks.push_back(pending.size()); }

// Goes by index and reads the size each time round, since a Cancel inside an outer hold leaves
// Holding true and an EndHold may then add a record.
void Hold::EndHoldAll(std::vector<std::unique_ptr<RestoreObj>>& records, size_t from)
{
    for (size_t i = from; i < records.size(); ++i)
        records[i]->EndHold();
}

void Hold::Accept(const MCHAR* name)
{
    if (marks.empty())
        return;
    marks.pop_back();
    if (!marks.empty() || restoring || redoing)
        return;  // an inner hold keeps its records with the outer one; a hold opened by a record adds nothing
    EndHoldAll(pending, 0);
    // A hold that recorded nothing makes no entry and leaves the redo stack as it was.
    if (!pending.empty()) {
        Entry e;
        e.label = WStr(name ? name : L"");
        e.records = std::move(pending);
        pending.clear();
        for (const auto& r : e.records)
            e.bytes += static_cast<std::size_t>(std::max(r->Size(), 0)) + kRecordBytes +
                       static_cast<std::size_t>(r->NumKeptAlive()) * kKeptObjectBytes;
        undoStack.push_back(std::move(e));
        redoStack.clear();
        RecountMemory();
        TrimToLimit();
    }
    OrvaneSDK::FlushDeferredDeletions();
}

void Hold::Cancel()
{
    if (marks.empty())
        return;
    const size_t mark = marks.back();
    marks.pop_back();
    if (restoring || redoing)
        return;  // a hold opened by a record while records run has nothing of its own
    restoring = true;
    OrvaneSDK::BeforeRestore(pending, mark);
    for (size_t i = pending.size(); i > mark; --i)
        pending[i - 1]->Restore(FALSE);
    restoring = false;
    EndHoldAll(pending, mark);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    OrvaneSDK::RunAfterStep();
    if (marks.empty())
        OrvaneSDK::FlushDeferredDeletions();
}

int Hold::Holding() { return (!marks.empty() && suspendCount == 0 && !restoring && !redoing) ? TRUE : FALSE; }

// Takes ownership in both cases: outside a recording hold the record is deleted at once, so the
// caller must not use the pointer afterwards.
void Hold::Put(RestoreObj* rob)
{
    if (!rob)
        return;
    if (Holding())
        pending.emplace_back(rob);
    else
        delete rob;
}

void Hold::Suspend() { ++suspendCount; }

void Hold::Resume()
{
    if (suspendCount > 0)
        --suspendCount;
}

bool Hold::Undo()
{
    if (undoStack.empty() || !marks.empty() || restoring || redoing)
        return false;
    Entry e = std::move(undoStack.back());
    undoStack.pop_back();
    restoring = true;
    {
        // The batch ends with this block, while `restoring` is still set, so what the handlers of
        // its change messages do is not recorded either.
        OrvaneSDK::RefChangeBatch batch;
        OrvaneSDK::BeforeRestore(e.records, 0);
        for (size_t i = e.records.size(); i > 0; --i)
            e.records[i - 1]->Restore(TRUE);
    }
    restoring = false;
    // The entry must be on its new stack before RunAfterStep, whose calls expect a finished step.
    // The memory count covers both stacks, so it needs no recount.
    redoStack.push_back(std::move(e));
    OrvaneSDK::RunAfterStep();
    OrvaneSDK::FlushDeferredDeletions();
    return true;
}

bool Hold::Redo()
{
    if (redoStack.empty() || !marks.empty() || restoring || redoing)
        return false;
    Entry e = std::move(redoStack.back());
    redoStack.pop_back();
    redoing = true;
    {
        OrvaneSDK::RefChangeBatch batch;
        OrvaneSDK::BeforeRedo(e.records);
        for (auto& r : e.records)
            r->Redo();
    }
    redoing = false;
    undoStack.push_back(std::move(e));
    OrvaneSDK::RunAfterStep();
    OrvaneSDK::FlushDeferredDeletions();
    return true;
}

WStr Hold::UndoLabel() const { return undoStack.empty() ? WStr() : undoStack.back().label; }

WStr Hold::RedoLabel() const { return redoStack.empty() ? WStr() : redoStack.back().label; }

std::vector<WStr> Hold::UndoLabels() const
{
    std::vector<WStr> out;
    for (auto it = undoStack.rbegin(); it != undoStack.rend(); ++it)
        out.push_back(it->label);
    return out;
}

std::vector<WStr> Hold::RedoLabels() const
{
    std::vector<WStr> out;
    for (auto it = redoStack.rbegin(); it != redoStack.rend(); ++it)
        out.push_back(it->label);
    return out;
}

void Hold::ClearUndoBuffer()
{
    undoStack.clear();
    redoStack.clear();
    memoryUsed = 0;
    OrvaneSDK::FlushDeferredDeletions();
}

void Hold::SetUndoLimit(int n)
{
    limit = n < 1 ? 1 : n;
    TrimToLimit();
    if (marks.empty())
        OrvaneSDK::FlushDeferredDeletions();
}

void Hold::SetUndoMemoryLimit(std::size_t bytes)
{
    memoryLimit = bytes;
    TrimToLimit();
    if (marks.empty())
        OrvaneSDK::FlushDeferredDeletions();
}

void Hold::RecountMemory()
{
    memoryUsed = 0;
    for (const Entry& e : undoStack)
        memoryUsed += e.bytes;
    for (const Entry& e : redoStack)
        memoryUsed += e.bytes;
}

// Drops the oldest entries, first by number, then by memory, but the memory limit never takes the
// newest. With five entries of 10 bytes, limit 3 and memoryLimit 15, two go by number (50 to 30),
// then two more (20, 10), and one stays. Redo entries count towards the memory but are not dropped
// here.
void Hold::TrimToLimit()
{
    size_t drop = undoStack.size() > static_cast<size_t>(limit) ? undoStack.size() - static_cast<size_t>(limit) : 0;
    std::size_t used = memoryUsed;
    for (size_t i = 0; i < drop; ++i)
        used -= undoStack[i].bytes;
    while (used > memoryLimit && drop + 1 < undoStack.size())
        used -= undoStack[drop++].bytes;
    if (drop == 0)
        return;
    undoStack.erase(undoStack.begin(), undoStack.begin() + static_cast<std::ptrdiff_t>(drop));
    memoryUsed = used;
}

// Each Cancel takes off one mark, so the loop ends, with the open holds undone from the innermost
// outwards.
void Hold::Reset()
{
    suspendCount = 0;
    while (!marks.empty())
        Cancel();
}
