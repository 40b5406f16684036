// The host's two-legged character library, as far as plug-ins load motion onto its figures: a figure is made from
// its build options, its root renamed, its nodes listed by (kind, link), and a motion file loaded onto it.
//
// CreateNewStrydon makes the figure's nodes in the scene: point helpers with position XYZ / Euler XYZ / Bezier
// scale controllers, standing in a rest pose of the given height (Z up, facing -Y, its left along +X; turned by
// angle about Z) at position. The nodes' frames are those the host's motion importer gives a Y-up file's
// skeleton: the root's local Y axis points up (a quarter turn about X), every other node keeps its parent's axes. They are named "<root> <part>": the root itself, then
// "Pelvis", "Spine", "Spine1" ..., "Neck", "Neck1" ..., "Head", "L Clavicle", "L UpperArm", "L Forearm", "L Hand",
// "L Finger0", "L Finger01" ... (finger f, link l: "Finger<f>" then "<l>" for l > 0), "L Thigh", "L Calf",
// "L HorseLink" (four-link legs only), "L Foot", "L Toe0", "L Toe01" ..., and the same with "R". A new figure's
// root is "Figure". The figure object only lists its nodes (by handle); the nodes belong to the scene, and a node
// deleted since is not listed.
//
// Options the library does not build (tails, hair, and the eight further parts) must be 0; counts out of range,
// a height that is not positive, or no scene give no figure, with GetStrydonError saying why.
#pragma once

#include <orvane/node.h>
#include <orvane/point.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace OrvaneSDK {

// The kinds of the figure's node table; links count from the body outward (the arm: clavicle, upper arm,
// forearm, hand; fingers: finger f link l at f x fingerLinks + l; toes alike).
enum StrydonNodeKind {
    kStrydonRoot = 0, kStrydonPelvis, kStrydonSpine, kStrydonNeck, kStrydonHead,
    kStrydonLArm, kStrydonRArm, kStrydonLFingers, kStrydonRFingers,
    kStrydonLLeg, kStrydonRLeg, kStrydonLToes, kStrydonRToes,
    kStrydonNodeKinds
};

class StrydonFigure {
public:
    // Renames the root; with all, every other node's name keeps its part and takes the new root name before it.
    void SetRootName(const std::wstring& name, bool all);
    const std::wstring& RootName() const { return rootName; }
    // The node table: kStrydonNodeKinds kinds, each up to LinksPerKind links; GetNode is null where the figure
    // has no such node (or it was deleted).
    int NodeKindCount() const { return kStrydonNodeKinds; }
    int LinksPerKind() const;
    INode* GetNode(int kind, int link) const;
    // Loads a motion file (any the host's motion importer reads) onto the figure: each joint of the file goes to
    // the node of its name, a '_' in the file standing for a blank of the figure's names ("Strydon_L_Thigh" is
    // "Strydon L Thigh"); the node takes the joint's transform and keys as local values under its parent. Joints
    // that name no node are passed over; nodes without a joint keep their pose. options: the library's twelve
    // load options, of which this host knows none: all must be 0. False (figure unchanged) for a file the
    // importer refuses, one without a joint of the figure, or an option that is not 0; *error says why.
    bool LoadMotion(const std::wstring& fileName, const std::array<int, 12>& options, std::wstring* error = nullptr);

private:
    friend std::unique_ptr<StrydonFigure> CreateNewStrydon(float, float, const Point3&, int, int, int, int, int, int,
                                                           int, int, int, int, int, int, float, int, int, int, int,
                                                           int, int, int, int);
    std::wstring rootName;
    std::vector<std::vector<ULONG>> table;  // [kind][link] node handles, 0 for none
};

// Makes a figure: height (scene units, above 0), angle (radians about Z), position of its root's ground point,
// then arms (0 or 1), clavicles (0 or 1), neckLinks (1..25), spineLinks (1..10), legLinks (3 or 4), tailLinks,
// hairLinks1, hairLinks2 (0), fingers (0..5), fingerLinks (1..3), toes (0..5), toeLinks (1..3), footPivot
// (0..1, where along the foot it turns; checked only: the stand-in's feet turn at the ankle) and the eight
// further parts (0). Null when refused.
std::unique_ptr<StrydonFigure> CreateNewStrydon(float height, float angle, const Point3& position, int arms,
                                                int clavicles, int neckLinks, int spineLinks, int legLinks,
                                                int tailLinks, int hairLinks1, int hairLinks2, int fingers,
                                                int fingerLinks, int toes, int toeLinks, float footPivot, int extra1,
                                                int extra2, int extra3, int extra4, int extra5, int extra6,
                                                int extra7, int extra8);
// Why the last CreateNewStrydon gave no figure ("" after one that did).
const std::wstring& GetStrydonError();

}  // namespace OrvaneSDK
