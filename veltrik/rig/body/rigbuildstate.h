// The state a rig build shares between its builders: the nodes later steps hang from, the panels and pose kits,
// the panel cursors, and the tables of the controls, bones and helpers made so far.
//
// - Lives on the rig object (RigSystem::build), in memory only. The root step gives every member its start value
//   (Reset); the organisation step, the last of a build, empties the node tables and clears the nodes that exist
//   only while a build runs (EndBuild). The other members keep their last values until the next build.
// - rightControls[i] and leftControls[i] are mirror partners; a null entry is a gap without partner.
// - The current panel is facePanel while buildingFace is set, else mainPanel (every panel adder works on it).
#pragma once

#include <orvane/node.h>
#include <orvane/point.h>
#include <orvane/tab.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class INode;
class ILayer;
class UIPanel;

struct RigBuildState {
    // Controls, Helpers, Bones (may be null when the host has no layers).
    std::array<ILayer*, 3> rigLayers{};
    INode* mainControl = nullptr;
    INode* rootNode = nullptr;
    INode* rootControl = nullptr;
    INode* torsoControl = nullptr;
    INode* hipTarget = nullptr;
    INode* pelvisBone = nullptr;
    INode* chestBone = nullptr;
    INode* neckBone = nullptr;
    UIPanel* mainUIPanel = nullptr;
    UIPanel* faceUIPanel = nullptr;
    INode* mainPoseKit = nullptr;
    INode* facePoseKit = nullptr;
    int buildingFace = 0;
    Point2 uiPanelOrigin{0.0f, 0.0f};
    Point2 legPanelOffset{0.0f, 0.0f};
    Point2 visibilityCursor{676.0f, 300.0f};
    Point2 faceVisibilityCursor{685.0f, 306.0f};
    INodeTab rightControls, leftControls, rigControls, rigBones, rigHelpers;
    // The nodes CreateRig has made so far (held to BuildNodeLimit()); -1 outside a build. CreateRig alone sets it
    // (Reset and EndBuild leave it).
    int nodesMade = -1;
    // Why the last build failed, when it was refused for its size (kMaxRigBuildNodes); empty otherwise.
    std::wstring failure;
    // Panels for which the host made no node: the panel maker still answers them (the adders fill them, nothing
    // shows them), and they are owned here until the next build or the rig object goes.
    std::vector<std::shared_ptr<void>> unplacedPanels;

    // The parent of the IK knee and elbow targets: the torso control, or the main control in rigs without a torso,
    // so that the targets move with the rig wherever its object stands.
    INode* IKTargetParent() const { return torsoControl ? torsoControl : mainControl; }

    // The start values of a build (the node tables emptied, every node and panel cleared, the cursors home).
    void Reset()
    {
        rightControls.ZeroCount();
        leftControls.ZeroCount();
        rigControls.ZeroCount();
        rigBones.ZeroCount();
        rigHelpers.ZeroCount();
        rigLayers = {};
        mainControl = rootNode = rootControl = torsoControl = hipTarget = nullptr;
        pelvisBone = chestBone = neckBone = nullptr;
        mainUIPanel = faceUIPanel = nullptr;
        mainPoseKit = facePoseKit = nullptr;
        unplacedPanels.clear();
        buildingFace = 0;
        uiPanelOrigin = Point2(0.0f, 0.0f);
        legPanelOffset = Point2(0.0f, 0.0f);
        visibilityCursor = Point2(676.0f, 300.0f);
        faceVisibilityCursor = Point2(685.0f, 306.0f);
    }
    // What the organisation step clears at the end of a build.
    void EndBuild()
    {
        rightControls.ZeroCount();
        leftControls.ZeroCount();
        rigControls.ZeroCount();
        rigBones.ZeroCount();
        rigHelpers.ZeroCount();
        rigLayers = {};
        mainControl = torsoControl = rootNode = pelvisBone = chestBone = neckBone = nullptr;
        mainUIPanel = nullptr;
    }
};
