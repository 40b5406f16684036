// FK/IK snapping of limbs and the link-table operations of link attributes.
#include "rig/body/limbswitch.h"

#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfklink.h"
#include "rig/body/rigattribrollups.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/viewport.h>

#include <QtGlobal>

#include <optional>

namespace Veltrik::RigBuilders {

namespace {

// FindIKFKLink compares class IDs with this one to spot the control whose direct sub-animatables
// hold the link.
constexpr Class_ID kIKFKControlClass(0x45596D56, 0x1E847B62);

TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// The fallback keeps the result positive, because the link functions below divide by it.
int TicksPerFrame()
{
    const int tpf = GetTicksPerFrame();
    return tpf > 0 ? tpf : 160;
}

const MCHAR* Label(int id, const MCHAR* fallback)
{
    const MCHAR* s = GetString(static_cast<UINT>(id));
    return s ? s : fallback;
}

void Redraw()
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

IKFKChain* ChainOf(LimbAttrib* limb) { return limb ? dynamic_cast<IKFKChain*>(limb->GetIKFKChain()) : nullptr; }

// One flag serves all link attributes, so a single interactive retime can be open at a time.
// BeginLinkRetime sets it, EndLinkRetime clears it, and RetimeSelectedLink reads it to choose how
// entries are pushed.
bool retimeOpen = false;
int retimeRow = -1;  // the selected row when the interactive retime began

}  // namespace

// ================================================================ limbs
void SwitchToFK(LimbAttrib* limb)
{
    if (!limb)
        return;
    theHold.Begin();
    const TimeValue t = Now();
    // The match runs while the blend still has its old value, so the limb has not yet moved away
    // from the pose to be matched. A blend of 0 is FK and 1 is IK.
    if (IKFKChain* chain = ChainOf(limb))
        chain->MatchFKAtTime(t, false, true, -1);
    if (limb->pblock)
        limb->pblock->SetValue(la_ikfk_blend, t, 0.0f);
    theHold.Accept(Label(101, L"Parameter Change"));
}

void SwitchToIK(LimbAttrib* limb)
{
    if (!limb)
        return;
    theHold.Begin();
    const TimeValue t = Now();
    // The mirror of SwitchToFK: the IK side is matched first, and the blend then goes to 1.
    // Swapping the two steps would change the limb's pose before the match reads it.
    if (IKFKChain* chain = ChainOf(limb))
        chain->MatchIKAtTime(t, false, true, -1, true, true);
    if (limb->pblock)
        limb->pblock->SetValue(la_ikfk_blend, t, 1.0f);
    theHold.Accept(Label(101, L"Parameter Change"));
}

void SetAutoIKFKMatch(LimbAttrib* limb, bool on)
{
    IKFKChain* chain = ChainOf(limb);
    // Leaving before the hold begins means that a limb without a chain adds no undo step.
    if (!chain)
        return;
    theHold.Begin();
    if (IParamBlock2* pb = chain->GetParamBlock(0))
        pb->SetValue(IKFKChain::ik_auto_ikfk_match, 0, on ? TRUE : FALSE);
    theHold.Accept(Label(101, L"Parameter Change"));
}

// ================================================================ links
void SetLinks(LinkAttrib* link, INode* linkNode, INode* link1, INode* link2, INode* link3, INode* link4,
              const std::wstring& name1, const std::wstring& name2, const std::wstring& name3,
              const std::wstring& name4)
{
    IParamBlock2* pb = link ? link->pblock : nullptr;
    if (!pb)
        return;
    // Name k belongs to target k: LinkTableRows and the rollup's buttons pair them by position, so
    // both sets must keep the same order. No hold is opened here, so undo is up to the caller.
    pb->SetValue(lk_link_node, 0, linkNode);
    pb->SetValue(lk_link1, 0, link1);
    pb->SetValue(lk_link2, 0, link2);
    pb->SetValue(lk_link3, 0, link3);
    pb->SetValue(lk_link4, 0, link4);
    pb->SetValue(lk_link1_name, 0, name1.c_str());
    pb->SetValue(lk_link2_name, 0, name2.c_str());
    pb->SetValue(lk_link3_name, 0, name3.c_str());
    pb->SetValue(lk_link4_name, 0, name4.c_str());
}

// Searches in two ways. An IK/FK control is checked one level deep, while a matrix controller is
// searched depth first and the first link met wins. Sub-animatables that are not controllers reach
// the recursive call as null, which the first test absorbs.
IKFKLink* FindIKFKLink(Control* c)
{
    if (!c)
        return nullptr;
    if (c->ClassID() == kIKFKControlClass) {
        for (int i = 0; i < c->NumSubs(); ++i)
            if (auto* sub = dynamic_cast<Control*>(c->SubAnim(i)); sub && sub->ClassID() == IKFKLINK_CLASS_ID)
                return dynamic_cast<IKFKLink*>(sub);
        // The search ends here even when nothing was found, so an IK/FK control is never searched
        // recursively as a matrix controller.
        return nullptr;
    }
    if (c->SuperClassID() == CTRL_MATRIX3_CLASS_ID) {
        for (int i = 0; i < c->NumSubs(); ++i)
            if (IKFKLink* l = FindIKFKLink(dynamic_cast<Control*>(c->SubAnim(i))))
                return l;
    }
    return nullptr;
}

// Goes from the attribute to its parameter block, the link node, that node's transform controller
// and then the link; a gap at any stage gives null. A non-null result therefore proves that link
// and link->pblock exist, and callers dereference them on that ground.
IKFKLink* FindLinkController(LinkAttrib* link)
{
    IParamBlock2* pb = link ? link->pblock : nullptr;
    INode* node = pb ? pb->GetINode(lk_link_node, 0) : nullptr;
    return node ? FindIKFKLink(node->GetTMController()) : nullptr;
}

namespace {

void Refresh(LinkAttrib* link) { RefreshLinkRollup(link); }

}  // namespace

bool AddNamedLinkTarget(LinkAttrib* link, int which)
{
    static const ParamID ids[4] = {lk_link1, lk_link2, lk_link3, lk_link4};
    IKFKLink* l = FindLinkController(link);
    // which counts from 1 and is checked before it indexes the table, so 4 reads ids[3], which is
    // lk_link4.
    if (!l || which < 1 || which > 4)
        return false;
    INode* target = link->pblock->GetINode(ids[which - 1], 0);
    if (!target)
        return false;
    // Integer division drops the part of a frame: at 160 ticks per frame, time 1000 becomes frame
    // 6.
    l->AddTarget(target, Now() / TicksPerFrame(), TRUE);
    Redraw();
    Refresh(link);
    return true;
}

bool AddWorldLinkTarget(LinkAttrib* link)
{
    IKFKLink* l = FindLinkController(link);
    if (!l)
        return false;
    // A null target stands for the world; LinkTableRows shows such an entry with the "World"
    // label.
    l->AddTarget(nullptr, Now() / TicksPerFrame(), TRUE);
    Redraw();
    Refresh(link);
    return true;
}

bool DeleteSelectedLink(LinkAttrib* link)
{
    IKFKLink* l = FindLinkController(link);
    // The selected row is a plain index that can outlive its entry, so it is checked against the
    // present count before use.
    if (!l || link->selectedRow < 0 || link->selectedRow >= l->GetNumTargets())
        return false;
    theHold.Begin();
    // selectedRow keeps its number. Deleting row 1 of 3 selects the entry that moves up into row
    // 1; deleting row 2 of 3 leaves 2 out of range, and the rollup then shows no selection.
    l->DeleteTarget(link->selectedRow, TRUE);
    theHold.Accept(Label(788, L"Link Constraint Time Change"));
    Refresh(link);
    return true;
}

bool RetimeSelectedLink(LinkAttrib* link, int frame)
{
    IKFKLink* l = FindLinkController(link);
    const int row = link ? link->selectedRow : -1;
    if (!l || row < 0 || row >= l->GetNumTargets())
        return false;
    // Each value of an interactive retime leaves the entries it passes where they are: only its end (or a frame
    // typed) pushes the entry it lands on a frame earlier. The entries re-sort by start time: the row follows the
    // retimed entry. A frame past what a time holds changes nothing (the table then shows the entry's frame again).
    const std::optional<TimeValue> ticks = IKFKLink::StartOfFrame(frame);
    // MoveStartTime answers with the entry's row after sorting, not with a time, and a negative
    // answer leaves the selection alone. The last argument is true outside an interactive retime,
    // which turns on the pushing.
    const int now = ticks ? l->MoveStartTime(row, *ticks, !retimeOpen) : -1;
    if (now >= 0)
        link->selectedRow = now;
    return true;
}

// The hold opened here stays open until EndLinkRetime accepts or cancels it, so each begin that
// opens one needs its end. A second begin during a retime changes nothing, and the row saved first
// is kept.
void BeginLinkRetime(LinkAttrib* link)
{
    if (!FindLinkController(link))
        return;
    if (!retimeOpen) {
        theHold.Begin();
        retimeOpen = true;
        retimeRow = link->selectedRow;
    }
}

void EndLinkRetime(LinkAttrib* link, bool cancelled, int frame)
{
    if (!retimeOpen)
        return;
    // Cleared before the final RetimeSelectedLink call, which reads the flag: with it still set,
    // the last move would not push the entry it lands on.
    retimeOpen = false;
    if (cancelled) {
        // The entries go back to their order before the drag, and so does the row that names the entry.
        theHold.Cancel();
        if (link)
            link->selectedRow = retimeRow;
        Refresh(link);
        return;
    }
    // The hold is still open here, so the final move joins the drag's earlier moves in the same
    // undo step.
    if (link && link->selectedRow >= 0)
        RetimeSelectedLink(link, frame);
    theHold.Accept(Label(788, L"Link Constraint Time Change"));
    Refresh(link);
}

bool LinkRetimeOpen() { return retimeOpen; }

std::vector<LinkTableRow> LinkTableRows(LinkAttrib* link)
{
    std::vector<LinkTableRow> rows;
    IKFKLink* l = FindLinkController(link);
    if (!l)
        return rows;
    IParamBlock2* pb = link->pblock;
    static const ParamID nodes[4] = {lk_link1, lk_link2, lk_link3, lk_link4};
    static const ParamID names[4] = {lk_link1_name, lk_link2_name, lk_link3_name, lk_link4_name};
    for (int i = 0; i < l->GetNumTargets(); ++i) {
        LinkTableRow row;
        row.frame = l->GetStartTime(i) / TicksPerFrame();
        INode* target = l->GetNode(i);
        if (!target) {
            row.target = Label(140, L"World");
        } else {
            row.target = target->GetName();
            // Targets are matched to the four slots by node, and the first match wins: a node in
            // slots 1 and 3 shows the name of slot 1. A node in none of the slots, such as a
            // picked one, keeps its own name.
            for (int k = 0; pb && k < 4; ++k) {
                if (pb->GetINode(nodes[k], 0) == target) {
                    const MCHAR* s = pb->GetStr(names[k], 0);
                    row.target = s ? s : L"";
                    break;
                }
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// ================================================================ picking
PickLinkNode& PickLinkNode::Instance()
{
    static PickLinkNode pick;
    return pick;
}

BOOL PickLinkNode::HitTest(IObjParam* ip, HWND hWnd, ViewExp*, IPoint2 m, int)
{
    return ip && ip->PickNode(hWnd, m, nullptr) ? TRUE : FALSE;
}

bool PickLinkNode::AddPicked(INode* node)
{
    IKFKLink* l = FindLinkController(owner);
    // A node that already depends on the link cannot become its target, as that would close a
    // reference loop. Filter makes the same test, and it is repeated here for nodes that arrive
    // another way.
    if (!l || !node || node->TestForLoop(FOREVER, l) != REF_SUCCEED)
        return false;
    l->AddTarget(node, Now() / TicksPerFrame(), TRUE);
    Redraw();
    Refresh(owner);
    return true;
}

BOOL PickLinkNode::Pick(IObjParam*, ViewExp* vpt)
{
    if (!FindLinkController(owner))
        return FALSE;
    if (!vpt || !vpt->IsAlive()) {
        qWarning("Doing Pick() on invalid viewport!");
        return FALSE;
    }
    // The result of AddPicked is not passed on, so the answer is TRUE even when the node was
    // refused.
    AddPicked(vpt->GetClosestHit());
    return TRUE;
}

// Pushes a prompt that ExitMode pops, so the two must stay paired. The Add Link button is set with
// its signals blocked, so showing the mode does not start picking again.
void PickLinkNode::EnterMode(IObjParam*)
{
    SetLinkRollupAddChecked(owner, true);
    if (Interface* ip = GetCOREInterface())
        ip->PushPrompt(Label(99, L"Select Object"));
}

void PickLinkNode::ExitMode(IObjParam*)
{
    SetLinkRollupAddChecked(owner, false);
    if (Interface* ip = GetCOREInterface())
        ip->PopPrompt();
}

BOOL PickLinkNode::Filter(INode* node)
{
    IKFKLink* l = FindLinkController(owner);
    return node && l && node->TestForLoop(FOREVER, l) == REF_SUCCEED ? TRUE : FALSE;
}

void StartLinkPick(LinkAttrib* link)
{
    if (!link)
        return;
    // The owner is set before the mode starts, because EnterMode, Filter and Pick all read it.
    PickLinkNode::Instance().owner = link;
    if (Interface* ip = GetCOREInterface())
        ip->SetPickMode(&PickLinkNode::Instance());
}

void StopLinkPick()
{
    if (Interface* ip = GetCOREInterface())
        ip->ClearPickMode();
}

}  // namespace Veltrik::RigBuilders
