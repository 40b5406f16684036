// The undo records of the rig object's guide points and extras, which live outside its parameter block.
//
// - PointsRestore: the whole point table (put before a layout rebuild or a template read), with the structure
//   snapshot and the extras it was laid out for. At the step's end it notes which points the step moved and the
//   snapshot the step left: a table put back that was laid out for other counts than the rig holds then (one
//   changed outside undo) is laid out again for them, each chain from one table (RigSystem::RelayoutGuides), and the
//   points the step did not move take the places they have then when those were laid out for what their part now
//   holds (a guide moved outside undo stays; PlaceFits); a count the step set and set back is one it changed
//   (NoteLayout). With extras records of its step still to run, the layout and the places wait for the step's last
//   guides check (Settle).
// - PointsPosRestore: the resolved positions of a list of points (transforms, SetPointPos, branch moves), with the
//   values they were laid out for and the shapes of the chains they are joints of. An undo puts a place back only
//   where the point's part is still laid out for the values it was moved at; a part laid out again since for others
//   (a count changed outside undo) is laid out as they say, without the move (an extra's chain with other joints:
//   fitted along its shape before the step), and a redo then makes the move again; a point a count took away since
//   leaves its chain to be laid out from its shape before the step (undo) or at its end (redo).
// - PointsSelRestore: the selection of every point.
// - AddExtraRestore / RemoveExtraRestore: one extra added or removed (the record holds the extra while it is out
//   of the table).
// - ExtraRestore: what its step changed of one extra's settings (from the extra before the change to the extra
//   as the next record of that extra in the hold finds it, or at the step's end).
// - SortExtraRestore: the order (and depths) of the extras table.
// - GuidesCheckRestore: put first and last in an extras step (one first check per hold; of the last ones only the
//   latest acts); the one that runs last lays the guides out again when the table put back was laid out for other
//   extras than the rig then has (RigSystem::MatchGuidesToExtras).
// The records name what they change, never its place: an edit made outside undo (the hold suspended) may add or
// remove extras, or lay the points out again, between a step and its undo or redo. Extras are found by their tag
// (RigExtra::tag), points by their name (the place they had is looked at first; a guide move's record finds an
// extra's chain points through the extra's tag, under the name and side the extra gives them now). An undo takes
// out exactly what its step put in and puts back only what it took out; an extra or point that is gone since is left
// alone. An extra put back whose name another extra has taken since takes a free name, as AddExtra gives one (names
// stay unique).
// Every record keeps its rig alive while it lives. The point records' EndHold releases what the rig marked as
// held in the hold (RigSystem::ReleaseHeld), so the next hold records afresh.
#pragma once

#include "rig/rigsystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Whether the values that lay out body point p (its part's and the parts that lay it out again, the type and side)
// are the same in the snapshots `a` and `b` of `rig`'s parameters.
bool SameLayoutValues(const RigSystem& rig, const RigPoint& p, const std::vector<int>& a, const std::vector<int>& b);

// A chain point's name with the extra's name `from` (as its layout wrote it: "from_i", "r_from_i", "from_bone_i"
// ...) replaced by `to`.
std::wstring RenameChainPoint(const std::wstring& name, const std::wstring& from, const std::wstring& to);

// An extra as an undo record last saw it (at its step's end or its last undo or redo): its identity, its side, and
// how many times its chain had been fitted afresh (RigExtra::fitted).
struct ExtraThen {
    std::uint64_t tag;
    int side;
    std::uint32_t fitted;
};
std::vector<ExtraThen> ExtrasThen(const RigSystem* rig);
const ExtraThen* FindThen(const std::vector<ExtraThen>& then, std::uint64_t tag);

class PointsRestore : public RestoreObj {
public:
    explicit PointsRestore(RigSystem* rig);
    ~PointsRestore() override;
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;
    WStr Description() override { return WStr(L"Rig points"); }
    // An extras operation puts its guides check in the hold: the rig's whole-table record of that hold, put before
    // it, leaves the extras to that check on redo. That record, or null.
    static PointsRestore* ExtrasFollow(RigSystem* rig);
    // The rig laid its guides out in the hold (its snapshot taken): the counts that differ from the table's are
    // ones the step changed, even when a later change of the step gives them back.
    static void NoteLayout(RigSystem* rig);
    // The step wrote a structure value (an int or bool parameter, the type): its record writes it back on undo and
    // redo, also when the step set it to the value it had (an edit outside undo may change it meanwhile).
    static void NoteWritten(RigSystem* rig, ParamID id);
    // The values the step's parameter records write back, by the step's end: on undo those before the step, on
    // redo those the rig held when the step was last undone. Empty before the step has ended.
    RigSystem::PendingValues Pending(bool undoing) const;
    // The step's guides check that runs last in an undo or redo (every extras record done): the rig's whole-table
    // record put back before the step's extras records lays out and places its points now. Whether one waited.
    static bool Settle(RigSystem* rig);
    // The step (holding the whole table) moves these points by hand (SetPointPos, a transform, a branch move).
    static void NoteHandMoves(RigSystem* rig, const std::vector<int>& list);

private:
    void LayOutAndPlace();
    void GiveBackTakenOut();
    void LayOutMovedSince(const std::vector<RigPoint>& before, const std::vector<int>& beforeSnapshot, bool redoing);
    void Unlink();
    bool SameTypeAndSide(const std::vector<int>& replaced, const RigSystem::PendingValues& pending) const;
    bool WroteTypeOrSide() const;  // the step wrote the type or side (the same value too)
    // `addedSinceStep`: q is a chain point of an extra the step's tables lack, whose place `was` no layout of the
    // step's type or side made, so a type or side the step wrote does not rule it out.
    bool PlaceFits(const RigPoint& q, const RigPoint& was, const std::vector<int>& replaced, bool undoing,
                   bool acrossStep, bool addedSinceStep = false) const;
    void Apply(const std::vector<RigPoint>& table, const std::vector<int>& snapshot,
               const std::vector<RigExtra>& laidOutFor, bool extrasFinal);
    RigSystem* rig;
    std::vector<RigPoint> undo, redo;
    std::vector<int> undoSnapshot, redoSnapshot;
    std::vector<RigExtra> undoExtras, redoExtras;
    // Known from the step's end (EndHold): by point of `undo`, whether the step moved it (or took it out), and the
    // snapshot the step left. A cancelled step never reaches it and puts its table back as it stands.
    bool ended = false;
    std::vector<char> movedByStep;
    std::vector<std::wstring> madeByStep;  // the names of the points the step made, sorted
    std::vector<char> takenByStep;         // by point of `undo`: whether the step took it out
    // The table as it stood before the last redo (kept when the step took points out or wrote the type or side),
    // with the extras and counts it was laid out for: the next undo gives those points back where they stood then,
    // not where they stood before the step (an edit outside undo between the undo and the redo may have laid them
    // out again), the extras' chains hanging from them that the redo moved with them, and the chains of extras
    // added since the step was made that the redo laid out afresh.
    std::vector<RigPoint> beforeRedo;
    std::vector<RigExtra> beforeRedoExtras;
    std::vector<int> beforeRedoSnapshot;
    // The extras (by tag) added outside undo while the step stood undone before that redo.
    std::vector<std::uint64_t> addedWhileUndone;
    // The extras the rig had when the step ended or was last undone or redone (tag and side), and, from an undo's
    // start to its layout, the chain points of extras laid out afresh since (added, or sent from or to the centre)
    // that hang from a guide of the body the step moved by hand: where each stood and the frame its chain was laid
    // out in. The undo turns those still there with their frame, as the step's moves put back change it (a layout
    // for other values moves a chain by its parent's translation instead).
    struct Since {
        std::wstring name;
        std::uint64_t tag;
        Point3 pos;
        Point3 at;
        Matrix3 frame;
    };
    std::vector<ExtraThen> extrasThen;
    std::vector<Since> since;
    void NoteExtras();
    void TurnChainsLaidOutSince();
    // The extras whose chains the step moved a joint of by hand and that were fitted afresh since the step's end or
    // its last undo or redo: each is marked to be fitted again (RE_RELAYOUT).
    std::vector<std::uint64_t> FittedAlongHandMoves();
    // The step's hand-moved points of an extra one-sided before the step and given both sides since whose other
    // side's point mirrors them as an undo or redo begins (by name): the layout puts that point at their mirror again.
    void NoteMirrored();
    std::vector<std::wstring> mirrored;
    // On undo: the extras one-sided in the step's tables and given the other side since, whose chain on the step's
    // side hangs from a guide the step moved by hand, and whose other side (on both sides: still mirroring it about
    // the points they hang from) was laid out as the mirror of that chain from the moved guide. By tag, with the
    // other side's prefix: that side lends no points to the layout again, which lays it out as the mirror of the
    // chain put back.
    void NoteMirroredFromMoved();
    std::vector<std::pair<std::uint64_t, wchar_t>> mirroredFromMoved;
    std::vector<int> afterSnapshot;
    // The step's own hand moves: the names moved after the step's last layout of their part (the redo table holds
    // their places), and, for those a later layout of the step relaid, where they stood for that layout.
    std::vector<std::wstring> handMoved;
    std::vector<std::pair<std::wstring, Point3>> handMovedBeforeLayout;
    std::vector<int> stepSnapshot;  // the values the step's latest layout was for
    // The table as the last undo left it, with its values: a part moved by hand outside undo since is laid out on
    // redo from the table before the redo.
    std::vector<RigPoint> lastLeft;
    std::vector<int> lastLeftSnapshot;
    // The points the step moved by hand before this record (records of their own), by name (sorted): their places
    // in `undo` are the step's moves, which their own records undo after this one, so no place before a redo is given
    // back to them here, and a redo lays no part out again from its places before it (LayOutMovedSince).
    std::vector<std::wstring> heldBefore;
    std::vector<int> refitOnRedo;  // the parts the last redo laid out from the table before it
    std::vector<std::pair<std::wstring, Point3>> refitFrom;  // their places before that redo
    std::vector<int> refitFromSnapshot;                    // and the values they were laid out for
    // By snapshot entry: whether the step wrote the value or a layout of the step read another one than the table's.
    std::vector<char> changedByStep;
    // Put in an extras step (after its first guides check): the extras are final only when that check runs (undo);
    // an extras operation came after it in its step: they are final only when the step's last check runs (redo).
    bool inExtrasStep = false;
    bool extrasFollow = false;
    // Between Apply and Settle: whether the table put back is `undo`, and the snapshot of the table it replaced.
    bool undoing = false;
    std::vector<int> replacedSnapshot;
};

class PointsPosRestore : public RestoreObj {
public:
    PointsPosRestore(RigSystem* rig, const std::vector<int>& indices);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;

private:
    // One point: where it stood when last found, where its name ends in `names`, its position before the step and
    // at the step's end. A point of an extra's chain also keeps the extra's tag (0: none) and side at the step, the
    // side its name starts with ('r', 'l' or 0 for none) and where the name's tail ("_2", "_bone_3") begins after
    // the side and the extra's name: an extra renamed or given another side since names its points anew.
    struct Held {
        int index;
        std::uint32_t nameEnd;
        Point3 before;
        Point3 after;
        std::uint64_t extra = 0;
        int sideThen = RigSide_None;
        wchar_t prefix = 0;
        std::uint32_t tail = 0;
    };
    std::wstring_view NameOf(size_t k) const;
    const Matrix3* FrameBefore(size_t k) const;
    int Find(size_t k, bool* mirrored = nullptr);
    bool LaidOutFor(int kind, const std::vector<int>& values, const RigPoint* point = nullptr) const;
    std::vector<Point3> Shape(size_t chain, bool after) const;
    void LayOutAgain(const std::vector<int>& kinds, bool after);
    void Apply(bool before);
    RigSystem* rig;
    std::vector<Held> held;
    std::wstring names;  // the points' names one after another (one allocation for the whole record)
    std::vector<Point3> redo;
    std::vector<char> redoFlipped;  // by point of `held`: the redo place was taken on the other side than the step's
    // The values the points were laid out for before the step and at its end (the same: `after` empty), and the
    // places before the step of the chains the points are joints of (a chain a layout fits along its shape).
    std::vector<int> laidOutBefore, laidOutAfter;
    std::vector<std::pair<std::wstring, std::vector<Point3>>> chains;
    // The point an extra's chain hangs from (ChainAnchor) and, for each moved point of an extra's chain, the frame its
    // chain was laid out in before the step (`anchorBefore`; RigSystem::ExtraLayoutFrame). A layout moves an extra's
    // chain with the point it hangs from (for another type or side, lays it out afresh in that frame), so a place
    // given back by an undo goes with the point the chain hangs from now.
    // (`frames`: those found so far, by extra and side.)
    // Per point: where it stood when a redo made the step's move again on a layout for other values (none since an
    // undo; sized at the first undo or redo).
    std::vector<std::optional<Point3>> madeAgainOn;
    // The extras the rig had when the step was made or last undone or redone: by tag, with the side each had. A chain
    // laid out before a redo made the move again lies as laid out without it.
    std::vector<ExtraThen> extrasThen;
    // The chains the last undo moved back as laid out since on the other side from a moved point: by extra, with
    // the side it had then, the side's prefix and the point hung from. The redo moves them the other way.
    struct MirroredAtUndo {
        std::uint64_t tag;
        int side;
        wchar_t prefix;
        std::wstring from;
    };
    std::vector<MirroredAtUndo> mirroredAtUndo;
    // The points hanging from the moved ones (not moved by the step), by name, and where they stood before the step.
    struct Hanging {
        std::wstring name;
        Point3 before;
        std::uint64_t extra = 0;  // of an extra's chain: the extra, and its name then
        std::wstring extraName;
    };
    std::vector<Hanging> hanging;
    std::vector<std::pair<size_t, Matrix3>> anchorBefore;  // by the point's number in `held`
    bool ended = false;
};

class PointsSelRestore : public RestoreObj {
public:
    explicit PointsSelRestore(RigSystem* rig);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;

private:
    // The selected state of every point that takes one, by name (in table order).
    using Selection = std::vector<std::pair<std::wstring, bool>>;
    Selection Current() const;
    void Apply(const Selection& kept);
    RigSystem* rig;
    Selection undo, redo;
};

// Where an extra stands in its table while it is in (by its tag), and the tag of the extra it followed when it
// was last taken out (0: it led the table), so that it goes back there whatever came or went around it.
struct ExtraPlace {
    std::uint64_t tag = 0;
    int at = 0;
    std::uint64_t after = 0;
};

class AddExtraRestore : public RestoreObj {
public:
    AddExtraRestore(RigSystem* rig, int index, std::uint64_t tag);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;

private:
    RigSystem* rig;
    ExtraPlace place;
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
    ExtraPlace place;
    std::unique_ptr<RigExtra> extra;
};

// Keeps the extra's settings before its step and, once the step has ended, after it: an undo or redo sets only the
// settings that the step changed, so what an edit outside undo changed of the others stays. As a parameter's record
// does, an undo takes those settings as the extra has them then for the redo to give back (an edit outside undo
// between the step and its undo stays through the redo). A name the step gave back that another extra holds by
// then is not taken (the extra keeps the one it has).
class ExtraRestore : public RestoreObj {
public:
    ExtraRestore(RigSystem* rig, int index, bool rebuildList);
    ~ExtraRestore() override;
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;

private:
    // What the step changed (known once `after` is): one bit per setting, and the flag bits.
    enum : unsigned { kName = 1, kParent = 2, kSide = 4, kControls = 8, kBones = 16, kDepth = 32 };
    void KnowChanged();
    // Sets on the extra the settings the step changed to their values in `to`.
    void Apply(const RigExtra& to);
    // final: the extra is taken as it stands even when that is "as before" (it is gone).
    void KeepAfter(bool final);
    void Unlink();
    RigSystem* rig;
    int index;
    bool rebuildList;
    bool haveAfter = false;
    bool changedKnown = false;
    unsigned changed = 0;
    DWORD changedFlags = 0;
    RigExtra before, after;  // with the extra's tag
};

class SortExtraRestore : public RestoreObj {
public:
    explicit SortExtraRestore(RigSystem* rig);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override;

private:
    // The tags of the table in its order, with each extra's depth.
    using Order = std::vector<std::pair<std::uint64_t, int>>;
    static Order Current(const RigSystem* rig);
    void Apply(const Order& order);
    RigSystem* rig;
    Order undo, redo;
    bool haveRedo = false;
};

class GuidesCheckRestore : public RestoreObj {
public:
    // atUndo: the record put first in its step (it runs last on undo); else the one put last (last on redo).
    GuidesCheckRestore(RigSystem* rig, bool atUndo);
    ~GuidesCheckRestore() override;
    void Restore(int isUndo) override;
    void Redo() override;
    void EndHold() override;
    int Size() override { return static_cast<int>(sizeof(*this)); }

private:
    void Unlink();
    RigSystem* rig;
    bool atUndo;
    bool superseded = false;  // a later check of the same step was put (it runs last on redo)
    bool afterTable = false;  // put after the step's whole-table record
    // That record (dropped no earlier than this one: records go with their entry, or a cancel drops every record put
    // after the first it drops). Its parameter values may still be to write back when this check runs on redo.
    PointsRestore* table = nullptr;
};
