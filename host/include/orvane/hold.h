// Undo: restore records gathered by theHold between Begin and Accept, and the undo/redo stack of labelled entries.
//
// Holds nest; only the outermost Accept makes an entry (inner Accepts merge into it), and an entry is made only
// when records were put. Cancel restores (in reverse order) and drops the records put since its Begin. Undo
// restores an entry's records in reverse order and moves it to the redo stack; redo replays them in order; a new
// entry clears the redo stack. The stack owns every record.
//
// The history is capped by count (SetUndoLimit) and by size (SetUndoMemoryLimit): when a new entry makes either
// too large, the oldest entries go first; the newest entry always stays. An entry's size is the sum over its
// records of Size() plus what the record costs the host: the record itself and every object it keeps alive
// (kRecordBytes, kKeptObjectBytes), since a deleted object lives on in the history.
#pragma once

#include <orvane/ref.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class RestoreObj {
public:
    RestoreObj() = default;
    virtual ~RestoreObj();
    RestoreObj(const RestoreObj&) = delete;
    RestoreObj& operator=(const RestoreObj&) = delete;

    // Puts back the state from before the change. isUndo is TRUE for undo, FALSE when a Cancel restores.
    virtual void Restore(int isUndo) = 0;
    // Puts back the state from after the change.
    virtual void Redo() = 0;
    // Rough size in bytes of the state the record holds, for the host's accounting (the size cap of the history).
    virtual int Size() { return 1; }
    // Called once when the outermost hold that gathered the record ends (accepted or cancelled).
    virtual void EndHold() {}
    virtual WStr Description() { return WStr(L"---"); }
    // Number of objects the record keeps alive.
    int NumKeptAlive() const { return static_cast<int>(kept.size()); }

protected:
    // Keeps target alive as long as the record lives (the record may bring it back into the scene).
    void KeepAlive(ReferenceTarget* target);

private:
    std::vector<OrvaneSDK::KeepAliveRef> kept;
};

class Hold {
public:
    Hold();
    ~Hold();

    // Opens a hold (they nest).
    void Begin();
    // Closes the innermost hold keeping its records; the outermost one makes an undo entry with this label.
    void Accept(const MCHAR* name);
    void Accept(const WStr& name) { Accept(name.c_str()); }
    // Closes the innermost hold, restoring and dropping the records put since its Begin.
    void Cancel();
    // TRUE while a hold is open, not suspended, and no undo/redo/cancel is running.
    int Holding();
    // Nesting depth of open holds.
    int HoldLevel() const { return static_cast<int>(marks.size()); }
    // Takes ownership of rob: kept while holding, else deleted at once.
    void Put(RestoreObj* rob);
    void Suspend();
    void Resume();
    int IsSuspended() const { return suspendCount > 0 ? TRUE : FALSE; }
    // TRUE while records are being restored (undo or cancel) / redone.
    int Restoring() const { return restoring ? TRUE : FALSE; }
    int Redoing() const { return redoing ? TRUE : FALSE; }
    int RestoreOrRedoing() const { return (restoring || redoing) ? TRUE : FALSE; }

    // The undo/redo stack.
    bool Undo();
    bool Redo();
    bool CanUndo() const { return !undoStack.empty(); }
    bool CanRedo() const { return !redoStack.empty(); }
    WStr UndoLabel() const;  // label of the entry Undo would restore (empty when none)
    WStr RedoLabel() const;
    int NumUndoEntries() const { return static_cast<int>(undoStack.size()); }
    int NumRedoEntries() const { return static_cast<int>(redoStack.size()); }
    // Labels from the most recent entry down.
    std::vector<WStr> UndoLabels() const;
    std::vector<WStr> RedoLabels() const;
    // Drops every entry (undo and redo).
    void ClearUndoBuffer();
    // How many entries undo keeps (the oldest go first); at least 1.
    void SetUndoLimit(int n);
    int UndoLimit() const { return limit; }
    // How many bytes the undo and redo entries may hold together (the oldest undo entries go first; the newest
    // entry always stays). Default kDefaultUndoMemory.
    static constexpr std::size_t kDefaultUndoMemory = std::size_t(256) << 20;
    static constexpr std::size_t kRecordBytes = 64;        // host cost of one record
    static constexpr std::size_t kKeptObjectBytes = 4096;  // host cost of one object a record keeps alive
    void SetUndoMemoryLimit(std::size_t bytes);
    std::size_t UndoMemoryLimit() const { return memoryLimit; }
    // Bytes the undo and redo entries hold now, as counted for the cap.
    std::size_t UndoMemoryUsed() const { return memoryUsed; }
    // Number of records put so far in the open holds.
    int NumPendingRecords() const { return static_cast<int>(pending.size()); }
    // Closes every open hold by cancelling it and ends any suspension (scene reset, tests).
    void Reset();

private:
    struct Entry {
        WStr label;
        std::vector<std::unique_ptr<RestoreObj>> records;
        std::size_t bytes = 0;
    };
    void EndHoldAll(std::vector<std::unique_ptr<RestoreObj>>& records, size_t from);
    void TrimToLimit();
    void RecountMemory();

    std::vector<std::unique_ptr<RestoreObj>> pending;
    std::vector<size_t> marks;
    std::vector<Entry> undoStack;
    std::vector<Entry> redoStack;
    int suspendCount = 0;
    int limit = 1000;
    std::size_t memoryLimit = kDefaultUndoMemory;
    std::size_t memoryUsed = 0;
    bool restoring = false;
    bool redoing = false;
};

extern Hold theHold;

namespace OrvaneSDK {
// Suspends the hold while it lives.
class HoldSuspend {
public:
    HoldSuspend() { theHold.Suspend(); }
    ~HoldSuspend() { theHold.Resume(); }
    HoldSuspend(const HoldSuspend&) = delete;
    HoldSuspend& operator=(const HoldSuspend&) = delete;
};
}  // namespace OrvaneSDK
