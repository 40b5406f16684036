// What the control helper and the control shape do alike with their selector node and their gizmo: the polygons a
// selector node gives, the hit tests of the selector mesh, the face selection of level 2, the gizmo moved, rotated
// and scaled at level 1, and the sub-object levels they both show.
#pragma once

#include <orvane/bitarray.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/object.h>
#include <orvane/polymesh.h>

#include <functional>

class INode;
class ViewExp;
class HitRecord;
class ModContext;

namespace SelectorShared {

// A hit record's polygon index above this is no polygon of any mesh a selector could show: it is ignored rather
// than growing the selection to an absurd size.
constexpr int kMaxSelectorFaceIndex = 1 << 24;

// The time of the core interface, 0 without one.
TimeValue CurrentTime();

// Removes a command mode from the host and frees it.
template <class Mode>
void DropMode(Mode*& mode, IObjParam* ip)
{
    if (!mode)
        return;
    if (ip)
        ip->DeleteMode(mode);
    delete mode;
    mode = nullptr;
}

// Drops every one of the given command modes.
template <class... Modes>
void DropModes(IObjParam* ip, Modes*&... modes)
{
    (DropMode(modes, ip), ...);
}

// The polygons of the selector node's object at t; false without a node or when the object gives no polygons.
bool SelectorPolyMesh(INode* sel, TimeValue t, MNMesh& out);

// Sub-object type i (-1: the current level): 0 "Gizmo", 1 "Selector Polygon".
ISubObjType* SubObjType(int i, int subObjectLevel);

// The gizmo matrix after the host's sub-object move, rotate and scale tools.
Matrix3 MovedGizmo(const Matrix3& gizmo, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val);
Matrix3 RotatedGizmo(const Matrix3& gizmo, const Matrix3& partm, const Matrix3& tmAxis, const Quat& val,
                     bool faceCamera);
Matrix3 ScaledGizmo(const Matrix3& gizmo, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val,
                    bool faceCamera);

// The gizmo matrix with its rotation set to q, or with its scale set to s (on the orthogonalised matrix).
Matrix3 GizmoWithRotation(Matrix3 gizmo, const Quat& q);
Matrix3 GizmoWithScale(Matrix3 gizmo, const Point3& s);

// Hit test of the chosen polygons as a whole (picks the node); update builds the mesh before it is tested.
int HitTestSelectorMesh(TimeValue t, INode* sel, const std::function<void()>& update, MNMesh& mesh, int type,
                        int crossing, int flags, IPoint2* p, ViewExp* vpt);

// Hit test of the selector's polygons one by one, logging a hit per polygon.
int HitTestSelectorFaces(TimeValue t, INode* inode, ModContext* mc, INode* sel, bool ignoreBackfacing,
                         const std::function<void()>& update, MNMesh& mesh, int type, int crossing, int flags,
                         IPoint2* p, ViewExp* vpt);

// Keeps only the chosen polygons of a selector mesh and pushes its vertices out along their normals by push.
void KeepChosenFaces(MNMesh& mesh, const BitArray& faceSel, float push);

// Sets, clears or inverts the polygons of the hit records (only the first one unless all).
void ApplyFaceHits(BitArray& faceSel, HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert);

// Inverts the selection over faces polygons; an empty result leaves no bits at all.
void InvertFaces(BitArray& faceSel, int faces);

// The undo record of a face selection: the owner's selection before (and, once undone, after) the change; changed
// runs after each swap. The record keeps the owner alive.
class FaceSelRestore : public RestoreObj {
public:
    FaceSelRestore(ReferenceTarget* owner, BitArray& sel, std::function<void()> changed);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override;
    void EndHold() override {}

private:
    BitArray undo;
    BitArray redo;
    BitArray& sel;
    std::function<void()> changed;
};

// The face selection of level 2 of one object, edited with undo: owner's selection sel, changed (after every
// edit), and faces (builds the selector mesh as needed and answers its polygon count; 0: nothing to select).
// The caller checks that the selection may be edited.
struct FaceSelection {
    ReferenceTarget* owner;
    BitArray& sel;
    std::function<void()> changed;
    std::function<int()> faces;

    // Puts the undo record while holding.
    void Hold();
    void ApplyHits(HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert);
    void Clear();
    // All polygons of the mesh; nothing without polygons.
    void SelectAll();
    // The inverse over the mesh's polygons; nothing without polygons.
    void Invert();
    // Replaces the selection as one undo step with the label.
    void Set(const BitArray& next, const MCHAR* label);
};

}  // namespace SelectorShared
