// The rig's picker panel and pose kit nodes, and the panel control adders every builder lays its pickers out with.
#include "rig/body/rigbuildkit.h"

#include "controllers/floatconnection.h"
#include "controllers/rigcontrol.h"
#include "controllers/statictransform.h"
#include "nodehelpers.h"
#include "poses/posekit.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/layer.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>

namespace Veltrik::RigBuilders {

namespace {

// Builds the node that carries a UI panel or a pose kit, then lets builders fill the panel with
// pickers, groups, images, actions, sliders and visibility switches. GetCurrentPanel picks the
// target from the build state, so buildingFace and the panel pointers have to be set before an
// adder runs. Adders that take a position shift it by uiPanelOrigin through PlaceOnPanel, create
// the control, then write its settings into its parameter block. With no current panel they add
// nothing.
constexpr float kPi = 3.1415927f;

// Answers null for a control that was not created, so an adder can test the block alone before
// writing settings.
IParamBlock2* ControlBlock(ReferenceTarget* c) { return c ? c->GetParamBlock(0) : nullptr; }

// An empty label is skipped, which leaves the control with whatever label it was created with.
void SetLabelIfGiven(IParamBlock2* pb, const std::wstring& label)
{
    if (pb && !label.empty())
        pb->SetValue(uic_label, 0, label.c_str());
}

// In one append: the node table is weak, and each append re-enters every entry it has.
void AppendNodes(IParamBlock2* pb, INodeTab nodes)
{
    if (pb && nodes.Count() > 0)
        pb->Append(uic_nodes, nodes.Count(), nodes.Addr(0));
}

Color ToColor(const Point3& c) { return Color(c.x, c.y, c.z); }

// The panel or pose-kit node: named, marked, driven by a rig control, placed under its parent control.
INode* MakePanelNode(RigSystem* rig, Object* obj, INode* parent, bool panel)
{
    // On failure nothing has been registered and the object still belongs to the caller, which has
    // to dispose of it or keep it.
    INode* node = CreateRigNode(rig, obj);
    if (!node)
        return nullptr;
    RigBuildState& b = rig->build;
    // The node counts as a rig control from here on, so the ForControls adders include it when
    // their first index is at or below its own.
    b.rigControls.Append(1, &node);
    const bool face = b.buildingFace != 0;
    const std::wstring base = panel ? (face ? L"Face_UIPanel" : L"UIPanel") : (face ? L"Face_PoseKit" : L"PoseKit");
    const std::wstring part = MakePartName(base, RigSide_Center, -1, -1);
    node->SetName(MakeNodeName(rig, part, L"").c_str());
    AddAnimationManagerMod(node, part, 2, 2);
    SetNodeTMControllerResumed(node, new StaticTransform(FALSE));
    auto* rc = new RigControl(FALSE);
    SetNodeTMControllerResumed(node, rc);
    if (rc->pblock)
        rc->pblock->SetValue(RigControl::rc_figure_mode, 0, TRUE);
    if (parent) {
        // The parent's size scales both offset and object size. With s = 10 a body panel moves by
        // (1, -4, 0) and gets size 1; a face panel moves by (171.9, 0, 35.1) and gets size 42.9.
        // Without a parent, placement, size, colour and link are all skipped.
        const float s = GetObjectFloatParam(GetNodeBaseObject(parent), 3);
        Matrix3 tm = parent->GetNodeTM(0);
        if (!face) {
            tm.PreTranslate(Point3(panel ? 0.1f * s : -0.1f * s, -0.4f * s, 0.0f));
        } else {
            tm.PreTranslate(Point3(17.19f * s, 0.0f, panel ? 3.51f * s : -3.51f * s));
            if (panel) {
                tm.PreRotateX(kPi / 2.0f);
            } else {
                // The order counts: putting the half turn about Z before the X turn would give the
                // same result as an X turn of the opposite sign.
                tm.PreRotateX(-kPi / 2.0f);
                tm.PreRotateZ(kPi);
            }
        }
        node->SetNodeTM(0, tm);
        const float factor = panel ? (face ? 4.29f : 0.1f) : (face ? 4.5f : 0.12f);
        SetObjectFloatParam(obj, 0, s * factor);
        node->SetWireColor(parent->GetWireColor());
        LinkChild(parent, node, 1);
    }
    AddToRigLayer(rig, 0, node);
    return node;
}

}  // namespace

UIPanel* GetCurrentPanel(RigSystem* rig)
{
    return rig->build.buildingFace ? rig->build.faceUIPanel : rig->build.mainUIPanel;
}

// Returns a panel even when no node could be made for it. Nothing here stores it in mainUIPanel or
// faceUIPanel, so the adders reach it only once the matching pointer is set.
UIPanel* CreateUIPanelNode(RigSystem* rig, INode* parentControl)
{
    auto* panel = new UIPanel(FALSE);
    // The owning pointer is typed void, so the deleter casts back to UIPanel and releases it
    // through DeleteThis instead of a plain delete.
    if (!MakePanelNode(rig, panel, parentControl, true))
        rig->build.unplacedPanels.emplace_back(panel, [](void* p) { static_cast<UIPanel*>(p)->DeleteThis(); });
    return panel;
}

// Unlike the panel maker, this deletes the object when its node fails and returns null, so a
// caller has to expect no pose kit.
INode* CreatePoseKitNode(RigSystem* rig, INode* parentControl)
{
    auto* kit = new PoseKit(FALSE);
    INode* node = MakePanelNode(rig, kit, parentControl, false);
    if (!node)
        kit->DeleteThis();
    return node;
}

// Changes the caller's pos into the final panel position. Passing the same variable to a second
// adder would add the origin twice, so set it afresh for each control.
void PlaceOnPanel(RigSystem* rig, Point2& pos, const Point2& size)
{
    pos += rig->build.uiPanelOrigin;
    // A negative size reaches back from pos, so pos must be at least that far in: size.x = -20
    // lifts x = 5 to 20. Other sizes only keep x from going below 0.
    pos.x = std::max(pos.x, size.x < 0.0f ? -size.x : 0.0f);
    pos.y = std::max(pos.y, size.y < 0.0f ? -size.y : 0.0f);
}

// Heights under 1, zero and negative ones included, become 1; 14 stays 14.
float PickerRowHeight(float h) { return std::max(h, 1.0f); }

ReferenceTarget* AddUIPanelPicker(RigSystem* rig, INode* node, Point2& pos, const Point2& size, std::wstring label)
{
    UIPanel* panel = GetCurrentPanel(rig);
    // Leaves before PlaceOnPanel, so pos is untouched when there is no panel or node.
    if (!panel || !node)
        return nullptr;
    PlaceOnPanel(rig, pos, size);
    ReferenceTarget* c = panel->AddControl(kUICPicker, pos, false);
    if (IParamBlock2* pb = ControlBlock(c)) {
        SetLabelIfGiven(pb, label);
        pb->Append(uic_nodes, 1, &node);
        pb->SetValue(uic_size, 0, size);
        // The picker takes the node's wire colour as it is now, so colour the node before adding
        // its picker.
        pb->SetValue(uic_color, 0, Color(static_cast<COLORREF>(node->GetWireColor())));
    }
    return c;
}

void AddUIPanelGroupSelection(RigSystem* rig, const INodeTab& nodes, Point2& pos, const Point2& size,
                              std::wstring label, const Point3& colour)
{
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return;
    PlaceOnPanel(rig, pos, size);
    ReferenceTarget* c = panel->CreateUIControl(UIPICKER_CLASS_ID, pos, false, WStr(), 0);
    if (IParamBlock2* pb = ControlBlock(c)) {
        // Written even when empty, unlike the labels that go through SetLabelIfGiven.
        pb->SetValue(uic_label, 0, label.c_str());
        pb->SetValue(uic_size, 0, size);
        pb->SetValue(uic_type, 0, 1);
        pb->SetValue(uic_color, 0, ToColor(colour));
        AppendNodes(pb, nodes);
    }
}

// An unlabelled picker of fixed 15 by 15 size for several nodes. With an empty table the control
// is still made, but selects nothing.
ReferenceTarget* AddUIPanelPickerGroup(RigSystem* rig, const INodeTab& nodes, Point2& pos, const Point3& colour)
{
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    PlaceOnPanel(rig, pos, Point2(15.0f, 15.0f));
    ReferenceTarget* c = panel->CreateUIControl(UIPICKER_CLASS_ID, pos, false, WStr(), 0);
    if (IParamBlock2* pb = ControlBlock(c)) {
        pb->SetValue(uic_size, 0, Point2(15.0f, 15.0f));
        pb->SetValue(uic_type, 0, 1);
        pb->SetValue(uic_color, 0, ToColor(colour));
        AppendNodes(pb, nodes);
    }
    return c;
}

// Gathers the controls made since a builder noted the table's count: if that was 12 and three were
// added, first = 12 takes entries 12 to 14. A negative first starts at 0. Since pos is a copy, the
// caller's point stays unplaced.
void AddUIPanelPickerForControls(RigSystem* rig, int first, Point2 pos, Point3 colour)
{
    INodeTab nodes;
    const INodeTab& all = rig->build.rigControls;
    for (int i = std::max(0, first); i < all.Count(); ++i) {
        INode* n = all[i];
        nodes.Append(1, &n);
    }
    AddUIPanelPickerGroup(rig, nodes, pos, colour);
}

ReferenceTarget* AddUIPanelGroup(RigSystem* rig, Point2& pos, const Point2& size, std::wstring label)
{
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    PlaceOnPanel(rig, pos, size);
    ReferenceTarget* c = panel->AddControl(kUICGroup, pos, false);
    if (IParamBlock2* pb = ControlBlock(c)) {
        SetLabelIfGiven(pb, label);
        pb->SetValue(uic_size, 0, size);
    }
    return c;
}

ReferenceTarget* AddUIPanelImage(RigSystem* rig, Point2& pos, const Point2& size, std::wstring path)
{
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    PlaceOnPanel(rig, pos, size);
    ReferenceTarget* c = panel->AddControl(kUICImage, pos, false);
    if (IParamBlock2* pb = ControlBlock(c)) {
        pb->SetValue(uic_size, 0, size);
        pb->SetValue(uic_image, 0, path.c_str());
    }
    return c;
}

ReferenceTarget* AddUIPanelAction(RigSystem* rig, Point2& pos, const Point2& size, std::wstring label)
{
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    PlaceOnPanel(rig, pos, size);
    ReferenceTarget* c = panel->AddControl(kUICAction, pos, false);
    if (IParamBlock2* pb = ControlBlock(c)) {
        SetLabelIfGiven(pb, label);
        pb->SetValue(uic_size, 0, size);
        pb->SetValue(uic_color, 0, Color(0.5f, 0.5f, 0.5f));
    }
    return c;
}

ReferenceTarget* AddUIPanelParamSlider(RigSystem* rig, ReferenceTarget* attrib, ParamID id, Point2& pos,
                                       const Point2& size, std::wstring label, const Point3& colour, float vmin,
                                       float vmax, float vdefault)
{
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    PlaceOnPanel(rig, pos, size);
    ReferenceTarget* c = panel->AddControl(kUICHorizontalSlider, pos, false);
    IParamBlock2* pb = ControlBlock(c);
    // The control is returned even without a block, but then has no settings or connection.
    if (!pb)
        return c;
    SetLabelIfGiven(pb, label);
    pb->SetValue(uic_size, 0, size);
    pb->SetValue(uic_color, 0, ToColor(colour));
    pb->SetValue(uic_value_min, 0, vmin);
    pb->SetValue(uic_value_max, 0, vmax);
    pb->SetValue(uic_default, 0, vdefault);
    if (attrib) {
        if (FloatConnection* fc = CreateFloatConnectionToParam(attrib, id, 1)) {
            IParamBlock2* apb = attrib->GetParamBlock(0);
            // Read before the connection is attached and written back through it afterwards, so
            // the slider starts at the parameter's current value and not at vdefault. An attribute
            // without a block gives 0.
            const float v = apb ? apb->GetFloat(id, 0) : 0.0f;
            // If the slider refuses the connection, nothing else holds it, so it is deleted here.
            if (pb->SetControllerByID(uic_value, 0, fc, FALSE))
                pb->SetValue(uic_value, 0, v);
            else
                fc->DeleteThis();
        }
    }
    return c;
}

ReferenceTarget* AddUIPanelVisibility(RigSystem* rig, const INodeTab& nodes, std::wstring label)
{
    RigBuildState& b = rig->build;
    Point2& cursor = b.buildingFace ? b.faceVisibilityCursor : b.visibilityCursor;
    const Point2 at = cursor;
    // Each call takes a row of 21 units, even when no panel exists: the first body switch sits at
    // y = 300, the next at 321. The cursor is an absolute position, so uiPanelOrigin is not added.
    cursor.y += 21.0f;
    UIPanel* panel = GetCurrentPanel(rig);
    if (!panel)
        return nullptr;
    ReferenceTarget* c = panel->AddControl(kUICVisibility, at, false);
    if (IParamBlock2* pb = ControlBlock(c)) {
        pb->SetValue(uic_size, 0, Point2(22.0f, 18.0f));
        SetLabelIfGiven(pb, label);
        AppendNodes(pb, nodes);
    }
    return c;
}

// Takes the same range as AddUIPanelPickerForControls; an empty range still uses up a row.
void AddUIPanelVisibilityForControls(RigSystem* rig, int first, std::wstring label)
{
    INodeTab nodes;
    const INodeTab& all = rig->build.rigControls;
    for (int i = std::max(0, first); i < all.Count(); ++i) {
        INode* n = all[i];
        nodes.Append(1, &n);
    }
    AddUIPanelVisibility(rig, nodes, label);
}

}  // namespace Veltrik::RigBuilders
