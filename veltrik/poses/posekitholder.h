// PoseKitHolder: the scene-wide list of the pose kit nodes open in the pose kit manager ("pose_kits", in tab
// order) and the active tab ("active", -1 once the list is empty). It is a float track named "PoseManager" directly
// under the track-view root, so the list is saved, loaded and undone with the scene; it has no value of its own.
// GetPoseKitHolder finds it (by track name and class) or makes it (outside undo). Deleting an open kit's node removes
// its entry and keeps "active" on a valid tab; after every undo and redo "active" names the tab the manager shows.
// Also here: the script primitive OpenPoseManager().
#pragma once

#include "extra/tabholdertrack.h"

#include <orvane/control.h>
#include <orvane/paramblock.h>

class INode;

inline constexpr Class_ID POSEKITHOLDER_CLASS_ID(0x45596D56, 0x1E847F0A);

enum PoseKitHolderParam : ParamID { pkh_pose_kits = 0, pkh_active = 1 };

class PoseKitHolder : public Veltrik::TabHolderTrack {
public:
    explicit PoseKitHolder(BOOL loading = FALSE);

    // Opens node's kit (appended when missing); makeActive makes its tab active. One undo step "Pose Change", also
    // when nothing changed. Nothing without a block or a node.
    void AddPoseKit(INode* node, bool makeActive);
    // Closes the first entry of node (one undo step, also when absent).
    void RemovePoseKit(INode* node);
    void RemoveAllPoseKits();
    // The entries and the active index (-1 .. count - 1 as stored).
    int NumPoseKits();
    INode* GetPoseKitNode(int i);
    int GetActive();

    // ---- Animatable
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return POSEKITHOLDER_CLASS_ID; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
};

// The scene's holder: the first "PoseManager" track of the holder's class under the track-view root, made (not
// undoable) when there is none. Null without a track-view root.
PoseKitHolder* GetPoseKitHolder();

ClassDesc2* GetPoseKitHolderDesc();
