// FK/IK snapping of a limb attribute and the link table of a link attribute: what the limb and link rollups'
// buttons do, callable without a rollup.
//
// - SwitchToFK / SwitchToIK match the pose first, then set ikfk_blend at the current time, as one undo step
//   "Parameter Change" (a limb without a chain still gets its blend and its step).
// - Link entries are the IKFKLink's, in its (time-sorted) order; the selected row lives on the attribute
//   (LinkAttrib::selectedRow) and follows its entry when a retime re-sorts the entries.
// - Missing attribute, block, chain, link or node: the operation does nothing and answers false.
#pragma once
#include "rig/body/rigattribs.h"

#include <orvane/modes.h>

#include <string>
#include <vector>

class IKFKLink;
class INode;
class Control;

namespace Veltrik::RigBuilders {

void SwitchToFK(LimbAttrib* limb);
void SwitchToIK(LimbAttrib* limb);
// Writes the chain's auto_ikfk_match in an undo step; nothing without a chain.
void SetAutoIKFKMatch(LimbAttrib* limb, bool on);

// Writes link_node, the four targets and their four names at time 0.
void SetLinks(LinkAttrib* link, INode* linkNode, INode* link1, INode* link2, INode* link3, INode* link4,
              const std::wstring& name1, const std::wstring& name2, const std::wstring& name3,
              const std::wstring& name4);
// The link controller of an IK/FK control, or the first one found among a matrix controller's sub-animatables.
IKFKLink* FindIKFKLink(Control* c);
// The link of the attribute's link_node (through its transform controller).
IKFKLink* FindLinkController(LinkAttrib* link);

// Adds the named target which (1..4) at the current whole frame; false when the slot is empty.
bool AddNamedLinkTarget(LinkAttrib* link, int which);
// Adds the world at the current whole frame.
bool AddWorldLinkTarget(LinkAttrib* link);
// Deletes the selected entry (keeping the controlled node's transform) as one undo step.
bool DeleteSelectedLink(LinkAttrib* link);
// Retimes the selected entry to frame; the selected row follows the entry to its new place. Within an interactive
// retime the entries it passes stay where they are; its end (or a retime outside one) pushes the one it lands on a
// frame earlier. False without a selected entry.
bool RetimeSelectedLink(LinkAttrib* link, int frame);
// An interactive retime: begin opens one undo step (unless one is open); end cancels it (restoring the start
// frame) or sets the final frame and accepts it as "Link Constraint Time Change".
void BeginLinkRetime(LinkAttrib* link);
void EndLinkRetime(LinkAttrib* link, bool cancelled, int frame);
bool LinkRetimeOpen();

struct LinkTableRow {
    int frame = 0;
    std::wstring target;
};
// The rows the link table shows: start frame and the target's name (its link name, the node's name, "World").
std::vector<LinkTableRow> LinkTableRows(LinkAttrib* link);

// Picks a node in a viewport and adds it as a target of the owner's link at the current whole frame.
class PickLinkNode : public PickModeCallback, public PickNodeCallback {
public:
    static PickLinkNode& Instance();
    LinkAttrib* owner = nullptr;  // not owned; set each time picking starts
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam*, ViewExp*) override { return TRUE; }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode* node) override;
    // Adds node to the owner's link (nothing for a node that would make a reference loop); true when added.
    bool AddPicked(INode* node);
};
void StartLinkPick(LinkAttrib* link);
void StopLinkPick();

}  // namespace Veltrik::RigBuilders
