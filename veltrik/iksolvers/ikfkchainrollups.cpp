// The chain's three rollouts. The forms are built in code with the object names the binding reads.
#include "iksolvers/ikfkchainrollups.h"
#include "iksolvers/ikfkchain.h"

#include "qtutils.h"
#include "stringtable.h"

#include <orvane/node.h>
#include <orvane/spinbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The label is parented to the widget passed in, so Qt deletes it with the rollout and callers
// need not keep the pointer.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return l;
}

// Returns the same pointer with its concrete type, so a widget can be created, named and assigned
// to a typed field in one expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The row is created without a parent. addLayout hands it to v, which owns it from then on, and
// rows appear from top to bottom in the order of these calls.
QHBoxLayout* Row(QVBoxLayout* v, const char* name)
{
    auto* h = new QHBoxLayout();
    h->setObjectName(QString::fromLatin1(name));
    v->addLayout(h);
    return h;
}

OrvaneSDK::QorvaneDoubleSpinBox* DoubleSpin(QWidget* parent, const char* name, const QString& suffix)
{
    auto* s = Named(new OrvaneSDK::QorvaneDoubleSpinBox(parent), name);
    s->setSuffix(suffix);
    // Ignored makes the layout disregard the spinner's width hint and give it whatever space is
    // left, so a long value or suffix cannot force the rollout wider.
    s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return s;
}

// Prepares the rollout widget itself and returns its top-level layout. Constructing the layout
// with w as parent installs it on w, so it must run once, before any row is added.
QVBoxLayout* Form(QWidget* w, const char* name, int width, int height, const char* title)
{
    w->setObjectName(QString::fromLatin1(name));
    w->resize(width, height);
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    w->setWindowTitle(QObject::tr(title));
    auto* v = new QVBoxLayout(w);
    v->setObjectName(QStringLiteral("verticalLayout"));
    return v;
}

// Falls back in two steps. A null block or an empty node slot gives string resource 156, and if
// that resource is missing too, the literal None. The node is read at time 0.
QString NodeButtonText(IParamBlock2* pb, ParamID id)
{
    INode* n = pb ? pb->GetINode(id, 0) : nullptr;
    if (n)
        return QString::fromStdWString(n->GetName());
    const MCHAR* none = GetString(156);
    return QString::fromStdWString(none ? none : L"None");
}

// Binds a rollout to its own map of the chain's block (the three rollouts share the block).
void BindToMap(OrvaneSDK::QOrvaneParamBlockWidget* rollup, ReferenceMaker* owner, IParamBlock2* pb, MapID map)
{
    if (!pb) {
        // The qualified name bypasses virtual dispatch. Each rollout's SetParamBlock calls this
        // function, so dispatching to the override would come straight back here with the same
        // null block and recurse without end.
        rollup->OrvaneSDK::QOrvaneParamBlockWidget::SetParamBlock(owner, pb);
        return;
    }
    OrvaneSDK::QtParamMap* current = OrvaneSDK::QtParamMap::Find(rollup);
    // Binding is skipped when the rollout already shows this block through this map, so repeated
    // SetParamBlock calls keep the existing map. A different block or a different map ID still
    // rebinds.
    if (current && current->GetParamBlock() == pb && current->GetMapID() == map)
        return;
    OrvaneSDK::QtParamMap::Bind(rollup, pb, map, owner);
}

// Looks the spinner up by object name among all descendants of root, first as a floating-point
// spinner, then as an integer one. A name that matches neither is silently ignored, so a renamed
// field loses its step without any error. For integer spinners the step is truncated: 1.0 becomes
// 1, but 0.2 would become 0.
void SetStep(QWidget* root, const char* name, double step)
{
    if (auto* d = root->findChild<QDoubleSpinBox*>(QString::fromLatin1(name)))
        d->setSingleStep(step);
    else if (auto* s = root->findChild<QSpinBox*>(QString::fromLatin1(name)))
        s->setSingleStep(static_cast<int>(step));
}

}  // namespace

// ================================================================ parameters
IKFKChainParamsRollup::IKFKChainParamsRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    QVBoxLayout* v = Form(this, "IKFKChainParamsRollout", 187, 275, "IKFK Parameters");
    QHBoxLayout* h = Row(v, "horizontalLayoutMatchBtns");
    btnFK = Named(new QPushButton(tr("FK"), this), "btnFK");
    btnIK = Named(new QPushButton(tr("IK"), this), "btnIK");
    h->addWidget(btnFK);
    h->addWidget(btnIK);
    struct RowDef {
        const char* layout;
        const char* label;
        const char* text;
        const char* field;
        const char* suffix;
    };
    // One entry per spinner row, in display order. The field string becomes the spinner's object
    // name, and the same string is used by the comparisons below and by SetSpinnerSteps, so a
    // rename has to be made in all of those places.
    const RowDef rows[] = {
        {"horizontalLayoutIKFKBlend", "lblIKFKBlend", "IKFK Blend:", "ikfk_blend", "%"},
        {"horizontalLayoutManualStretch", "lblManualStretch", "Manual Stretch:", "manual_stretch", "%"},
        {"horizontalLayoutAutoStretch", "lblAutoStretch", "Auto Stretch:", "auto_stretch", "%"},
        {"horizontalLayoutSoftIK", "lblSoftIK", "Soft IK:", "soft_ik", "%"},
        {"horizontalLayoutRotationSpace", "lblRotationSpace", "Rotation Space:", "rotation_space", "%"},
        {"horizontalLayoutFlexionBias", "lblFlexionBias", "Flexion Bias:", "flexion_bias", "\u00B0"},
        {"horizontalLayoutSwivelAngle", "lblSwivelAngle", "Swivel Angle:", "swivel_angle", "\u00B0"},
    };
    for (const RowDef& r : rows) {
        QHBoxLayout* row = Row(v, r.layout);
        QLabel* l = MakeLabel(this, r.label, tr(r.text));
        // The degree sign is not ASCII, so the suffix is decoded as UTF-8. Decoding its two bytes
        // as Latin-1 would show a stray extra character before the sign.
        auto* s = DoubleSpin(this, r.field, QString::fromUtf8(r.suffix));
        row->addWidget(l);
        row->addWidget(s);
        // Pointers are kept just for the two rows that UpdateParamsEnables switches on and off.
        // The other spinners are reached by object name.
        if (QLatin1String(r.field) == QLatin1String("flexion_bias")) {
            lblFlexionBias = l;
            flexion_bias = s;
        } else if (QLatin1String(r.field) == QLatin1String("swivel_angle")) {
            lblSwivelAngle = l;
            swivel_angle = s;
        }
    }
    connect(btnFK, &QPushButton::clicked, this, &IKFKChainParamsRollup::OnBtnFKClicked);
    connect(btnIK, &QPushButton::clicked, this, &IKFKChainParamsRollup::OnBtnIKClicked);
    SetupRolloutWidgets(this);
}

IKFKChainParamsRollup::~IKFKChainParamsRollup()
{
    // The chain's back pointer is cleared only if it still refers to this rollout. If rollout A
    // was registered and rollout B has since taken its place, destroying A must leave the pointer
    // to B intact.
    if (chain && chain->paramsRollup == this)
        chain->paramsRollup = nullptr;
}

void IKFKChainParamsRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    // The cast yields null for a null owner or one that is not an IKFKChain. The click handlers
    // and UpdateParamsEnables test for that and then do nothing.
    chain = dynamic_cast<IKFKChain*>(owner);
    if (chain)
        chain->paramsRollup = this;
    BindToMap(this, owner, paramBlock, 0);
    // Runs after the binding, so the steps set here are the last ones applied to the spinners.
    SetSpinnerSteps();
}

void IKFKChainParamsRollup::SetSpinnerSteps()
{
    for (const char* n : {"ikfk_blend", "manual_stretch", "auto_stretch", "rotation_space", "flexion_bias",
                          "swivel_angle"})
        SetStep(this, n, 1.0);
    // Soft IK gets a finer step than the other fields: five clicks change it by 1.0, where one
    // click does so elsewhere.
    SetStep(this, "soft_ik", 0.2);
}

// Greys out fields that do not apply to the chain's present setup. Without a chain or block it
// returns early and the widgets keep the state they had.
void IKFKChainParamsRollup::UpdateParamsEnables(TimeValue)
{
    if (!chain || !chain->pblock)
        return;
    // Flexion bias needs at least four joints: with 3 the label and spinner are disabled, with 4
    // they are enabled. UpdateOptionsEnables applies the same limit to the iterations field, so
    // change both together.
    const bool bend = chain->NumJoints() >= 4;
    // Swivel angle is editable only while the chain does not use a target. The target distance
    // field in the options rollout follows the opposite condition, so one of the two is available
    // at a time.
    const bool swivel = !chain->UsesTarget();
    if (lblFlexionBias)
        lblFlexionBias->setEnabled(bend);
    if (flexion_bias)
        flexion_bias->setEnabled(bend);
    if (lblSwivelAngle)
        lblSwivelAngle->setEnabled(swivel);
    if (swivel_angle)
        swivel_angle->setEnabled(swivel);
}

void IKFKChainParamsRollup::OnBtnFKClicked()
{
    if (chain)
        chain->FK();
}

void IKFKChainParamsRollup::OnBtnIKClicked()
{
    if (chain)
        chain->IK();
}

// ================================================================ options
IKFKChainOptionsRollup::IKFKChainOptionsRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    QVBoxLayout* v = Form(this, "IKFKChainOptionsRollout", 198, 310, "IKFK Options");
    struct PickDef {
        const char* label;
        const char* text;
        const char* layout;
        const char* button;
        const char* check;
    };
    // The order of these entries matters, because the buttons are assigned to their fields by
    // position after the loop. The last string names the checkbox that sits beside the button and
    // carries no text of its own.
    const PickDef picks[] = {
        {"lblTarget", "Target:", "horizontalLayoutTargetBtn", "btnTargetNode", "use_target"},
        {"lblGoalParent", "Goal Parent:", "horizontalLayoutGoalParentBtn", "btnGoalParentNode", "use_goal_parent"},
        {"lblRotationSpaceNode", "Rotation Space:", "horizontalLayoutRotationSpaceBtn", "btnRotationSpaceNode",
         "use_rotation_space"},
    };
    // Sized for exactly the three entries in picks. The loop does not check k against the size, so
    // adding an entry means enlarging this array as well, or the write runs past its end.
    QPushButton* buttons[3] = {};
    int k = 0;
    for (const PickDef& p : picks) {
        auto* l = Named(new QLabel(tr(p.text), this), p.label);
        v->addWidget(l);
        QHBoxLayout* row = Row(v, p.layout);
        auto* b = Named(new QPushButton(tr("None"), this), p.button);
        // Checkable so that the pressed state stands for a running pick: the toggled signal
        // reports both its start and its end to the handlers connected below.
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* c = Named(new QCheckBox(this), p.check);
        c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(b);
        row->addWidget(c);
        buttons[k++] = b;
    }
    btnTargetNode = buttons[0];
    btnGoalParentNode = buttons[1];
    btnRotationSpaceNode = buttons[2];
    v->addWidget(Named(new QCheckBox(tr("Auto IKFK Match"), this), "auto_ikfk_match"));
    v->addWidget(Named(new QCheckBox(tr("Last Joint IK Rotation"), this), "last_joint_ik_rotation"));
    v->addWidget(Named(new QCheckBox(tr("Keep Initial Rot Space"), this), "keep_initial_rot_space"));
    QHBoxLayout* row = Row(v, "horizontalLayoutTargetDist");
    lblTargetDistPercent = MakeLabel(this, "lblTargetDistPercent", tr("Target Dist %:"));
    target_dist_percent = DoubleSpin(this, "target_dist_percent", QStringLiteral("%"));
    row->addWidget(lblTargetDistPercent);
    row->addWidget(target_dist_percent);
    row = Row(v, "horizontalLayoutParentSpace");
    row->addWidget(MakeLabel(this, "lblParentSpace", tr("Parent Space:")));
    parent_space = Named(new QComboBox(this), "parent_space");
    parent_space->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(parent_space);
    row = Row(v, "horizontalLayoutIterations");
    lblIterations = MakeLabel(this, "lblIterations", tr("Iterations:"));
    iterations = Named(new OrvaneSDK::QorvaneSpinBox(this), "iterations");
    iterations->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(lblIterations);
    row->addWidget(iterations);

    connect(btnTargetNode, &QPushButton::toggled, this, &IKFKChainOptionsRollup::OnPickTargetToggled);
    connect(btnGoalParentNode, &QPushButton::toggled, this, &IKFKChainOptionsRollup::OnPickGoalParentToggled);
    connect(btnRotationSpaceNode, &QPushButton::toggled, this, &IKFKChainOptionsRollup::OnPickRotationSpaceToggled);
    FillComboBox(parent_space, {tr("IK Goal"), tr("Start Joint")}, 1);
    SetupRolloutWidgets(this);
}

IKFKChainOptionsRollup::~IKFKChainOptionsRollup()
{
    if (chain && chain->optionsRollup == this)
        chain->optionsRollup = nullptr;
}

void IKFKChainOptionsRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    chain = dynamic_cast<IKFKChain*>(owner);
    if (chain)
        chain->optionsRollup = this;
    BindToMap(this, owner, paramBlock, 1);
    // The context menus are tied to a parameter of a specific block, so they are attached only
    // when there is one.
    if (paramBlock) {
        AttachNodeParamContextMenu(btnTargetNode, paramBlock, IKFKChain::ik_target, 0);
        AttachNodeParamContextMenu(btnGoalParentNode, paramBlock, IKFKChain::ik_goal_parent, 0);
        AttachNodeParamContextMenu(btnRotationSpaceNode, paramBlock, IKFKChain::ik_rotation_space_node, 0);
    }
    SetSpinnerSteps();
    // Replaces the placeholder captions from the constructor with the current node names. It reads
    // the block through chain, not through the argument, so it has no effect when the owner was
    // not an IKFKChain.
    UpdateNodeButtons();
}

void IKFKChainOptionsRollup::UpdateUI(TimeValue t)
{
    // The base class refreshes first, so the enabled states and button captions set afterwards are
    // the ones that remain.
    QOrvaneParamBlockWidget::UpdateUI(t);
    UpdateOptionsEnables(t);
    UpdateNodeButtons();
}

void IKFKChainOptionsRollup::SetSpinnerSteps()
{
    SetStep(this, "target_dist_percent", 1.0);
    SetStep(this, "iterations", 1.0);
}

void IKFKChainOptionsRollup::UpdateOptionsEnables(TimeValue t)
{
    if (!chain || !chain->pblock)
        return;
    IParamBlock2* pb = chain->pblock;
    // Each pick button follows its own use flag, sampled at time t. With the flag at 0 the button
    // is disabled, but the node stored in the block is left alone.
    btnTargetNode->setEnabled(pb->GetInt(IKFKChain::ik_use_target, t) != 0);
    btnGoalParentNode->setEnabled(pb->GetInt(IKFKChain::ik_use_goal_parent, t) != 0);
    btnRotationSpaceNode->setEnabled(pb->GetInt(IKFKChain::ik_use_rotation_space, t) != 0);
    // This asks the chain instead of testing the use flag read above, so the field agrees with the
    // swivel angle state in the parameters rollout.
    const bool target = chain->UsesTarget();
    lblTargetDistPercent->setEnabled(target);
    target_dist_percent->setEnabled(target);
    const bool bend = chain->NumJoints() >= 4;
    lblIterations->setEnabled(bend);
    iterations->setEnabled(bend);
}

// Captions are refreshed regardless of the use flags, so a disabled button still shows which node
// is stored.
void IKFKChainOptionsRollup::UpdateNodeButtons()
{
    IParamBlock2* pb = chain ? chain->pblock : nullptr;
    if (!pb)
        return;
    btnTargetNode->setText(NodeButtonText(pb, IKFKChain::ik_target));
    btnGoalParentNode->setText(NodeButtonText(pb, IKFKChain::ik_goal_parent));
    btnRotationSpaceNode->setText(NodeButtonText(pb, IKFKChain::ik_rotation_space_node));
}

// Qt emits toggled for clicks and for changes made by code alike, so unchecking the button from
// code also reaches the picker with checked set to false. The button is passed along with the
// parameter it fills. The two handlers below work the same way with their own parameter and
// button.
void IKFKChainOptionsRollup::OnPickTargetToggled(bool checked)
{
    if (chain && chain->pblock)
        ToggleQtNodePicker(checked, chain->pblock, IKFKChain::ik_target, btnTargetNode);
}

void IKFKChainOptionsRollup::OnPickGoalParentToggled(bool checked)
{
    if (chain && chain->pblock)
        ToggleQtNodePicker(checked, chain->pblock, IKFKChain::ik_goal_parent, btnGoalParentNode);
}

void IKFKChainOptionsRollup::OnPickRotationSpaceToggled(bool checked)
{
    if (chain && chain->pblock)
        ToggleQtNodePicker(checked, chain->pblock, IKFKChain::ik_rotation_space_node, btnRotationSpaceNode);
}

// ================================================================ display
IKFKChainDisplayRollup::IKFKChainDisplayRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    QVBoxLayout* v = Form(this, "IKFKChainDisplayRollout", 172, 87, "IKFK Display");
    QHBoxLayout* row = Row(v, "horizontalLayoutDisplayGoal");
    row->addWidget(MakeLabel(this, "lblDisplayGoal", tr("Goal Line:")));
    display_goal = Named(new QComboBox(this), "display_goal");
    display_goal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(display_goal);
    row = Row(v, "horizontalLayoutDisplayTarget");
    row->addWidget(MakeLabel(this, "lblDisplayTarget", tr("Target Line:")));
    display_target = Named(new QComboBox(this), "display_target");
    display_target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(display_target);
    affect_helpers_display = Named(new QCheckBox(tr("Affect Helpers Display"), this), "affect_helpers_display");
    v->addWidget(affect_helpers_display);
    // Both line combos share this list, so a choice has the same position in each: Never is 0,
    // When Selected is 1 and Always is 2.
    const QStringList items = {tr("Never"), tr("When Selected"), tr("Always")};
    FillComboBox(display_goal, items, 1);
    FillComboBox(display_target, items, 2);
    SetupRolloutWidgets(this);
}

IKFKChainDisplayRollup::~IKFKChainDisplayRollup()
{
    if (chain && chain->displayRollup == this)
        chain->displayRollup = nullptr;
}

void IKFKChainDisplayRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    chain = dynamic_cast<IKFKChain*>(owner);
    if (chain)
        chain->displayRollup = this;
    // Map 2 belongs to this rollout, while the parameters use 0 and the options use 1. Nothing
    // follows the binding here, since the form has no spinners or node buttons to prepare.
    BindToMap(this, owner, paramBlock, 2);
}

void IKFKChainDisplayRollup::UpdateDisplayEnables(TimeValue t)
{
    if (!chain || !chain->pblock || !affect_helpers_display)
        return;
    // The auto match flag is edited in the options rollout but lives in the same block, so it can
    // be read here directly. The checkbox is available only while that flag is 0 at time t; a
    // value of 1 disables it without changing its stored setting.
    affect_helpers_display->setEnabled(chain->pblock->GetInt(IKFKChain::ik_auto_ikfk_match, t) == 0);
}
