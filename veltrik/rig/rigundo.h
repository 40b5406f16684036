// The undo records of the rig object's guide points and extras, which live outside its parameter block.
//
// - PointsRestore: the whole point table (put before a layout rebuild or a template read).
// - PointsPosRestore: the resolved positions of a list of points (transforms, SetPointPos, branch moves).
// - PointsSelRestore: the selection of every point.
// - AddExtraRestore / RemoveExtraRestore: one extra added or removed at an index (the record holds the extra
//   while it is out of the table).
// - ExtraRestore: one extra's settings, swapped on each undo and redo.
// - SortExtraRestore: the order (and depths) of the extras table.
// Every record keeps its rig alive while it lives. The point records' EndHold releases what the rig marked as
// held in the hold (RigSystem::ReleaseHeld), so the next hold records afresh.
#pragma once

#include "rig/rigsystem.h"

#include <memory>

class PointsRestore : public RestoreObj {
public:
    explicit PointsRestore(RigSystem* rig);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;
    WStr Description() override { return WStr(L"Rig points"); }

private:
    void Apply(const std::vector<RigPoint>& table, const std::vector<int>& snapshot);
    RigSystem* rig;
    std::vector<RigPoint> undo, redo;
    std::vector<int> undoSnapshot, redoSnapshot;
};

class PointsPosRestore : public RestoreObj {
public:
    PointsPosRestore(RigSystem* rig, const std::vector<int>& indices);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;

private:
    RigSystem* rig;
    std::vector<int> indices;
    std::vector<Point3> undo, redo;
};

class PointsSelRestore : public RestoreObj {
public:
    explicit PointsSelRestore(RigSystem* rig);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;

private:
    BitArray Current() const;
    void Apply(const BitArray& bits);
    RigSystem* rig;
    BitArray undo, redo;
};

class AddExtraRestore : public RestoreObj {
public:
    AddExtraRestore(RigSystem* rig, int index);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;

private:
    RigSystem* rig;
    int index;
    std::unique_ptr<RigExtra> extra;
};

class RemoveExtraRestore : public RestoreObj {
public:
    RemoveExtraRestore(RigSystem* rig, int index, const RigExtra& removed);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;

private:
    RigSystem* rig;
    int index;
    std::unique_ptr<RigExtra> extra;
};

class ExtraRestore : public RestoreObj {
public:
    ExtraRestore(RigSystem* rig, int index, bool rebuildList);
    void Restore(int isUndo) override;
    void Redo() override { Restore(FALSE); }
    int Size() override;

private:
    RigSystem* rig;
    int index;
    bool rebuildList;
    RigExtra saved;
};

class SortExtraRestore : public RestoreObj {
public:
    explicit SortExtraRestore(RigSystem* rig);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;

private:
    RigSystem* rig;
    std::vector<RigExtra> undo, redo;
    std::vector<int> undoDepths, redoDepths;
    bool haveRedo = false;
};
