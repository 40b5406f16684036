// The chain's five rollouts and the Points pick mode. Forms are built in code with the object names the binding
// reads. The Points rollout's twist spinner and the Options rollout's parent-space button carry parameter names but
// are driven by the rollouts themselves (the current point's item; the node picker), so they are kept out of the
// binding.
#include "iksolvers/curveikrollups.h"
#include "iksolvers/curveikchain.h"

#include "qtutils.h"
#include "stringtable.h"

#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Point twist is stored in radians and shown in degrees. UpdatePointUI multiplies by kRadToDeg on
// the way out and SetPointValue receives kDegToRad on the way in, so the two constants must stay
// reciprocal or a value would drift each time it is shown and edited.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

// Falls back to time 0 when there is no core interface, so callers can read parameters without
// checking for one first.
TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// Asks for a normal redraw at the current time and does nothing without a core interface.
void Redraw()
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

// Name given to the holds this file accepts. The literal stands in when the string table returns
// null, so Accept is never handed a null label.
const MCHAR* ChangeLabel()
{
    const MCHAR* s = GetString(705);
    return s ? s : L"Curve IK Change";
}

QString NoneText()
{
    const MCHAR* s = GetString(156);
    return QString::fromStdWString(s ? s : L"None");
}

// A null node is a legal input and reads as the "None" text, which is how unset tangents, an unset
// parent space and empty list entries are shown.
QString NodeText(INode* n) { return n ? QString::fromStdWString(n->GetName()) : NoneText(); }

// Hands back the same pointer with its concrete type, so a widget can be created, named and added
// to a layout in one expression. It works for any QObject, which is why the button groups in the
// Options rollout go through it too.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = Named(new QLabel(text, parent), name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return l;
}

QHBoxLayout* Row(QVBoxLayout* v, const char* name)
{
    auto* h = new QHBoxLayout();
    h->setObjectName(QString::fromLatin1(name));
    v->addLayout(h);
    return h;
}

// Shared start of the five constructors: names and sizes the rollout, then installs the vertical
// layout that the row helpers append to. The Ignored horizontal policy lets the panel decide the
// width, so the width passed here is only a starting size.
QVBoxLayout* Form(QWidget* w, const char* name, int width, int height, const char* title)
{
    w->setObjectName(QString::fromLatin1(name));
    w->resize(width, height);
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    w->setWindowTitle(QString::fromLatin1(title));
    auto* v = new QVBoxLayout(w);
    v->setObjectName(QStringLiteral("verticalLayout"));
    return v;
}

// Adds a label and spinner pair as one row. No range is set here, so a spinner that the rollout
// fills itself must get its range from the caller, as the Points rollout does.
OrvaneSDK::QorvaneDoubleSpinBox* SpinRow(QWidget* parent, QVBoxLayout* v, const char* layout, const char* label,
                                         const QString& text, const char* spin, const QString& suffix,
                                         QLabel** labelOut = nullptr)
{
    QHBoxLayout* h = Row(v, layout);
    QLabel* l = MakeLabel(parent, label, text);
    auto* s = Named(new OrvaneSDK::QorvaneDoubleSpinBox(parent), spin);
    s->setSuffix(suffix);
    s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    h->addWidget(l);
    h->addWidget(s);
    if (labelOut)
        *labelOut = l;
    return s;
}

// Same row shape as SpinRow. The box comes back empty, and the constructor fills it afterwards
// through FillComboBox.
QComboBox* ComboRow(QWidget* parent, QVBoxLayout* v, const char* layout, const char* label, const QString& text,
                    const char* combo)
{
    QHBoxLayout* h = Row(v, layout);
    h->addWidget(MakeLabel(parent, label, text));
    auto* c = Named(new QComboBox(parent), combo);
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    h->addWidget(c);
    return c;
}

// Binds a rollout to its map of the chain's block; widgets listed in `exclude` are renamed while binding so that the
// binding passes them by.
void BindToMap(OrvaneSDK::QOrvaneParamBlockWidget* rollup, ReferenceMaker* owner, IParamBlock2* pb, MapID map,
               std::initializer_list<QWidget*> exclude = {})
{
    // Without a block there is nothing to bind, and an earlier binding is left as it is.
    if (!pb)
        return;
    // SetParamBlock may run again with the same block. Comparing both block and map id skips a
    // needless rebind, while a new block or another map goes through to Bind.
    OrvaneSDK::QtParamMap* current = OrvaneSDK::QtParamMap::Find(rollup);
    if (current && current->GetParamBlock() == pb && current->GetMapID() == map)
        return;
    // The real names are kept in the order of the exclude list, because the loop after Bind hands
    // them back by position. With points_twist excluded, the widget is called points_twist_unbound
    // during Bind and points_twist again afterwards.
    std::vector<QString> names;
    for (QWidget* w : exclude) {
        names.push_back(w->objectName());
        w->setObjectName(w->objectName() + QStringLiteral("_unbound"));
    }
    // Must run between the two loops: the excluded widgets have to carry their temporary names at
    // this point, and they need their real ones back once it is done.
    OrvaneSDK::QtParamMap::Bind(rollup, pb, map, owner);
    size_t k = 0;
    for (QWidget* w : exclude)
        w->setObjectName(names[k++]);
}

}  // namespace

// ================================================================ parameters
CurveIKChainParamsRollup::CurveIKChainParamsRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    // The eight rows differ only in their strings, so they are built from a table. To add a
    // parameter, add a row whose spin entry is the object name the binding should find.
    QVBoxLayout* v = Form(this, "CurveIKChainParamsRollout", 198, 245, "CurveIK Parameters");
    struct RowDef {
        const char* layout;
        const char* label;
        const char* text;
        const char* spin;
        const char* suffix;
    };
    const RowDef rows[] = {
        {"horizontalLayoutOffset", "lblOffset", "Percent:", "percent", "%"},
        {"horizontalLayoutRotation", "lblRotation", "Rotation:", "rotation", "\u00B0"},
        {"horizontalLayoutTwist", "lblTwist", "Twist:", "twist", "\u00B0"},
        {"horizontalLayoutManualStretch", "lblManualStretch", "Manual Stretch:", "manual_stretch", "%"},
        {"horizontalLayoutAutoStretch", "lblAutoStretch", "Auto Stretch:", "auto_stretch", "%"},
        {"horizontalLayoutSquash", "lblSquash", "Squash:", "squash", "%"},
        {"horizontalLayoutBackwards", "lblBackwards", "Backwards:", "backwards", "%"},
        {"horizontalLayoutSlideJoints", "lblSlideJoints", "Slide Joints:", "slide_joints", "%"},
    };
    // The suffix is read as UTF-8 because the degree sign is outside ASCII; the object names are
    // plain ASCII and go through fromLatin1 in the helpers.
    for (const RowDef& r : rows)
        SpinRow(this, v, r.layout, r.label, tr(r.text), r.spin, QString::fromUtf8(r.suffix));
    SetupRolloutWidgets(this);
}

// Clears the chain's back pointer only if it still names this rollout. If another rollout has
// registered since, its registration must survive the destruction of this one.
CurveIKChainParamsRollup::~CurveIKChainParamsRollup()
{
    if (chain && chain->paramsRollup == this)
        chain->paramsRollup = nullptr;
}

// An owner that is not a CurveIKChain, or a null one, leaves chain null, and the destructor then
// has nothing to unregister. The last argument to BindToMap is the map id: 0 here, then 1 for
// Wave, 2 for Options, 3 for Points and 4 for Display.
void CurveIKChainParamsRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    chain = dynamic_cast<CurveIKChain*>(owner);
    if (chain)
        chain->paramsRollup = this;
    BindToMap(this, owner, paramBlock, 0);
}

// ================================================================ wave
CurveIKChainWaveRollup::CurveIKChainWaveRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    QVBoxLayout* v = Form(this, "CurveIKChainWaveRollout", 198, 149, "Wave");
    use_wave = Named(new QCheckBox(tr("Use Wave"), this), "use_wave");
    v->addWidget(use_wave);
    SpinRow(this, v, "horizontalLayoutWaveAmplitude", "lblWaveAmplitude", tr("Amplitude:"), "wave_amplitude", {});
    SpinRow(this, v, "horizontalLayoutWaveLength", "lblWaveLength", tr("Wave Length:"), "wave_length", {});
    SpinRow(this, v, "horizontalLayoutWaveOrientation", "lblWaveOrientation", tr("Orientation:"), "wave_orientation",
            QString::fromUtf8("\u00B0"));
    SpinRow(this, v, "horizontalLayoutWavePhase", "lblWavePhase", tr("Phase:"), "wave_phase", {});
    SetupRolloutWidgets(this);
}

// Unregisters from the chain under the same test as the parameters rollout, so a newer Wave
// rollout stays registered.
CurveIKChainWaveRollup::~CurveIKChainWaveRollup()
{
    if (chain && chain->waveRollup == this)
        chain->waveRollup = nullptr;
}

// Binding comes first and the enabled state second, so the wave controls match the block as soon
// as the rollout is attached to it.
void CurveIKChainWaveRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    chain = dynamic_cast<CurveIKChain*>(owner);
    if (chain)
        chain->waveRollup = this;
    BindToMap(this, owner, paramBlock, 1);
    UpdateWaveControls(Now());
}

// The base class refreshes the bound widgets first; the enabled state is then worked out for the
// same time t, since the wave switch is read from the block at a time.
void CurveIKChainWaveRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    UpdateWaveControls(t);
}

// Only the wave switch affects which controls are enabled, so changes to the other parameters are
// ignored here.
void CurveIKChainWaveRollup::UpdateParameterUI(TimeValue t, ParamID id, int)
{
    if (id == CurveIKChain::ci_use_wave)
        UpdateWaveControls(t);
}

// Greys out the four wave rows, label and spinner alike, while the wave is off. The check box
// itself is not in the list, or it could not be used to turn the wave back on.
void CurveIKChainWaveRollup::UpdateWaveControls(TimeValue t)
{
    // The check box is only a fallback for when there is no chain or block. Otherwise the stored
    // value wins, because the box may not have caught up with it yet.
    bool on = use_wave && use_wave->isChecked();
    if (chain && chain->pblock)
        on = chain->pblock->GetInt(CurveIKChain::ci_use_wave, t) != 0;
    // The widgets are looked up by the object names given in the constructor, so renaming a row
    // there means renaming it here. A name that is not found is skipped silently.
    for (const char* name : {"lblWaveAmplitude", "wave_amplitude", "lblWaveLength", "wave_length", "lblWaveOrientation",
                             "wave_orientation", "lblWavePhase", "wave_phase"})
        if (QWidget* w = findChild<QWidget*>(QString::fromLatin1(name)))
            w->setEnabled(on);
}

// ================================================================ options
CurveIKChainOptionsRollup::CurveIKChainOptionsRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    QVBoxLayout* v = Form(this, "CurveIKChainOptionsRollout", 172, 486, "Options");
    QHBoxLayout* h = Row(v, "horizontalLayoutSteps");
    h->addWidget(MakeLabel(this, "lblSteps", tr("Steps:")));
    auto* steps = Named(new OrvaneSDK::QorvaneSpinBox(this), "steps");
    steps->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    h->addWidget(steps);
    SpinRow(this, v, "horizontalLayoutLength", "lblLength", tr("Chain Length:"), "chain_length", {});
    auto* btnResetLength = Named(new QPushButton(tr("Reset Length"), this), "btnResetLength");
    auto* btnResetTangents = Named(new QPushButton(tr("Reset Tangents"), this), "btnResetTangents");
    v->addWidget(btnResetLength);
    v->addWidget(btnResetTangents);
    v->addWidget(Named(new QCheckBox(tr("Use Points Rotation"), this), "use_points_rotation"));
    v->addWidget(Named(new QCheckBox(tr("Use Points Scale"), this), "use_points_scale"));
    v->addWidget(Named(new QCheckBox(tr("Additive Twist"), this), "additive_twist"));
    v->addWidget(Named(new QCheckBox(tr("Closed Loop"), this), "closed_loop"));
    QComboBox* follow = ComboRow(this, v, "horizontalLayoutFollowType", "lblFollowType", tr("Follow Type:"),
                                 "follow_type");

    // Builds one axis selector: a caption, three checkable buttons and a flip box. All names come
    // from the prefix, so "aim_axis" gives a group of that name, the buttons aim_axis_x,
    // aim_axis_y and aim_axis_z, and the box aim_axis_flip. The button ids in the group are 0, 1
    // and 2 for X, Y and Z.
    auto axisRow = [&](const char* label, const char* text, const char* layout, const char* prefix,
                       bool minimumWidth) {
        v->addWidget(Named(new QLabel(tr(text), this), label));
        QHBoxLayout* row = Row(v, layout);
        auto* group = Named(new QButtonGroup(this), prefix);
        QPushButton* buttons[3];
        const char* tips[3] = {"X Axis", "Y Axis", "Z Axis"};
        const char* suffixes[3] = {"_x", "_y", "_z"};
        for (int i = 0; i < 3; ++i) {
            const QByteArray name = QByteArray(prefix) + suffixes[i];
            buttons[i] = Named(new QPushButton(this), name.constData());
            buttons[i]->setCheckable(true);
            buttons[i]->setToolTip(tr(tips[i]));
            group->addButton(buttons[i], i);
            row->addWidget(buttons[i]);
        }
        if (minimumWidth)
            buttons[0]->setMinimumWidth(22);
        const QByteArray flip = QByteArray(prefix) + "_flip";
        row->addWidget(Named(new QCheckBox(tr("Flip"), this), flip.constData()));
        SetupAxisButtons(group, buttons[0], buttons[1], buttons[2]);
        return group;
    };
    aimAxisGroup = axisRow("lblAimAxis", "Aim Axis:", "horizontalLayoutAimAxis", "aim_axis", true);
    alignAxisGroup = axisRow("lblAlignAxis", "Align Axis:", "horizontalLayoutAlignAxis", "align_axis", false);
    QComboBox* space = ComboRow(this, v, "horizontalLayoutParentSpace", "lblParentSpace", tr("Parent Space:"),
                                "parent_space");
    parent_space_node = Named(new QPushButton(tr("None"), this), "parent_space_node");
    // Checkable so that the toggled signal carries the state of the pick: checked and unchecked
    // are both passed on to ToggleQtNodePicker.
    parent_space_node->setCheckable(true);
    v->addWidget(parent_space_node);

    FillComboBox(follow, {tr("None"), tr("Tangent"), tr("Child")}, 2);
    // The order matters: UpdateParentSpaceNodeButton compares the stored parent space with 2, the
    // zero-based position of "Node" in this list.
    FillComboBox(space, {tr("World"), tr("Chain Parent"), tr("Node")}, 1);
    connect(btnResetLength, &QPushButton::clicked, this, &CurveIKChainOptionsRollup::OnBtnResetLengthClicked);
    connect(btnResetTangents, &QPushButton::clicked, this, &CurveIKChainOptionsRollup::OnBtnResetTangentsClicked);
    connect(parent_space_node, &QPushButton::toggled, this, &CurveIKChainOptionsRollup::OnBtnParentSpaceNodeToggled);
    SetupRolloutWidgets(this);
}

// Unregisters only if the chain still points at this rollout.
CurveIKChainOptionsRollup::~CurveIKChainOptionsRollup()
{
    if (chain && chain->optionsRollup == this)
        chain->optionsRollup = nullptr;
}

// The node button is passed as excluded because its text and enabled state come from
// UpdateParentSpaceNodeButton. That call goes last, after chain has been set, since it returns
// early without one.
void CurveIKChainOptionsRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    chain = dynamic_cast<CurveIKChain*>(owner);
    if (chain)
        chain->optionsRollup = this;
    BindToMap(this, owner, paramBlock, 2, {parent_space_node});
    if (paramBlock)
        AttachNodeParamContextMenu(parent_space_node, paramBlock, CurveIKChain::ci_parent_space_node, 0);
    UpdateParentSpaceNodeButton();
}

void CurveIKChainOptionsRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    UpdateParentSpaceNodeButton();
}

// The button depends on two parameters, the space type and the node itself, so a change to either
// refreshes it.
void CurveIKChainOptionsRollup::UpdateParameterUI(TimeValue, ParamID id, int)
{
    if (id == CurveIKChain::ci_parent_space || id == CurveIKChain::ci_parent_space_node)
        UpdateParentSpaceNodeButton();
}

// Shows the node's name, or "None" if unset, and enables the button only when the parent space is
// 2. With World (0) or Chain Parent (1) the name of a stored node stays visible but cannot be
// changed here.
void CurveIKChainOptionsRollup::UpdateParentSpaceNodeButton()
{
    if (!chain || !chain->pblock || !parent_space_node)
        return;
    IParamBlock2* pb = chain->pblock;
    const TimeValue t = Now();
    parent_space_node->setText(NodeText(pb->GetINode(CurveIKChain::ci_parent_space_node, t)));
    parent_space_node->setEnabled(pb->GetInt(CurveIKChain::ci_parent_space, t) == 2);
}

// Leaves the work to the chain and, unlike the tangent reset below, requests no redraw itself.
void CurveIKChainOptionsRollup::OnBtnResetLengthClicked()
{
    if (chain)
        chain->ResetLength();
}

void CurveIKChainOptionsRollup::OnBtnResetTangentsClicked()
{
    if (!chain)
        return;
    chain->ResetTangents();
    Redraw();
}

// Runs for both states of the button, so unchecking it reaches the picker as well. Without a block
// the toggle has no effect beyond the button's look.
void CurveIKChainOptionsRollup::OnBtnParentSpaceNodeToggled(bool checked)
{
    if (chain && chain->pblock)
        ToggleQtNodePicker(checked, chain->pblock, CurveIKChain::ci_parent_space_node, parent_space_node);
}

// ================================================================ points
CurveIKChainPointsRollup::CurveIKChainPointsRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    QVBoxLayout* v = Form(this, "CurveIKChainPointsRollout", 184, 422, "Points");
    btnAddPoint = Named(new QPushButton(tr("Add Point"), this), "btnAddPoint");
    // Checkable because adding is a mode rather than one action: it stays down while nodes are
    // being picked, and releasing it ends the pick.
    btnAddPoint->setCheckable(true);
    btnRemovePoint = Named(new QPushButton(tr("Remove Point"), this), "btnRemovePoint");
    v->addWidget(btnAddPoint);
    v->addWidget(btnRemovePoint);
    QHBoxLayout* h = Row(v, "horizontalLayoutMoveBtns");
    btnMoveUp = Named(new QPushButton(tr("Move Up"), this), "btnMoveUp");
    btnMoveDown = Named(new QPushButton(tr("Move Down"), this), "btnMoveDown");
    h->addWidget(btnMoveUp);
    h->addWidget(btnMoveDown);
    listPoints = Named(new QListWidget(this), "listPoints");
    v->addWidget(listPoints);
    point_type = ComboRow(this, v, "horizontalLayoutPointType", "lblPointType", tr("Type:"), "point_type");
    chk_use_tangent_nodes = Named(new QCheckBox(tr("Use Tangent Nodes"), this), "chk_use_tangent_nodes");
    v->addWidget(chk_use_tangent_nodes);
    // Builds one tangent row and returns its pick button. The stretch factors 1 and 6 give most of
    // the width to the button, which has to show a node name.
    auto tangentRow = [&](const char* layout, const char* label, const char* text, const char* button) {
        QHBoxLayout* row = Row(v, layout);
        row->addWidget(MakeLabel(this, label, tr(text)), 1);
        auto* b = Named(new QPushButton(tr("None"), this), button);
        b->setCheckable(true);
        row->addWidget(b, 6);
        return b;
    };
    btnInTangent = tangentRow("horizontalLayoutInTangent", "lblInTangent", "In:", "btnInTangent");
    btnOutTangent = tangentRow("horizontalLayoutOutTangent", "lblOutTangent", "Out:", "btnOutTangent");
    points_twist = SpinRow(this, v, "horizontalLayoutPointsTwist", "lblPointsTwist", tr("Twist:"), "points_twist",
                           QString::fromUtf8("\u00B0"));
    // Qt's default range for a double spin box is 0 to 99.99, which would clamp a negative twist
    // or an amplitude of 100%. Both spinners are filled by hand in UpdatePointUI, so the wide
    // range is set here.
    points_twist->setRange(-999999.0, 999999.0);
    points_amplitude = SpinRow(this, v, "horizontalLayoutPointsAmplitude", "lblPointsAmplitude", tr("Amplitude:"),
                               "points_amplitude", QStringLiteral("%"));
    points_amplitude->setRange(-999999.0, 999999.0);
    // The item order must match the point type values, because UpdatePointUI uses the type as the
    // index and OnPointTypeIndexChanged passes the index back as the type. Filling comes before
    // the connects, so it cannot trigger that handler.
    FillComboBox(point_type, {tr("Bezier Corner"), tr("Bezier"), tr("Corner"), tr("Smooth")}, 0);

    connect(btnAddPoint, &QPushButton::toggled, this, &CurveIKChainPointsRollup::OnBtnAddPointToggled);
    connect(btnRemovePoint, &QPushButton::clicked, this, &CurveIKChainPointsRollup::OnBtnRemovePointClicked);
    connect(btnMoveUp, &QPushButton::clicked, this, &CurveIKChainPointsRollup::OnBtnMoveUpClicked);
    connect(btnMoveDown, &QPushButton::clicked, this, &CurveIKChainPointsRollup::OnBtnMoveDownClicked);
    connect(listPoints, &QListWidget::currentRowChanged, this,
            &CurveIKChainPointsRollup::OnListPointsSelectionChanged);
    connect(point_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CurveIKChainPointsRollup::OnPointTypeIndexChanged);
    connect(chk_use_tangent_nodes, &QCheckBox::toggled, this, &CurveIKChainPointsRollup::OnUseTangentNodesToggled);
    connect(btnInTangent, &QPushButton::toggled, this, &CurveIKChainPointsRollup::OnBtnInTangentToggled);
    connect(btnOutTangent, &QPushButton::toggled, this, &CurveIKChainPointsRollup::OnBtnOutTangentToggled);
    connect(points_twist, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CurveIKChainPointsRollup::OnPointsTwistValueChanged);
    connect(points_amplitude, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CurveIKChainPointsRollup::OnPointsAmplitudeValueChanged);
    // The interactive signals mark the start and end of a drag. DragChanged uses them to gather
    // all value changes of one drag under a single hold.
    connect(points_twist, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
            &CurveIKChainPointsRollup::OnPointsTwistInteractiveChanged);
    connect(points_amplitude, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
            &CurveIKChainPointsRollup::OnPointsAmplitudeInteractiveChanged);
    SetupRolloutWidgets(this);
}

// Ends whatever the rollout may still have running before its child widgets are destroyed by the
// base class: a pick started from one of its buttons, then an open drag hold, then its
// registration with the chain.
CurveIKChainPointsRollup::~CurveIKChainPointsRollup()
{
    // The pick object is shared by all Points rollouts, so the mode is cleared only if its button
    // is a child of this one. A pick belonging to another rollout is left running.
    CurveIKChainPickNode& pick = CurveIKChainPickNode::Get();
    if (pick.button && pick.button->parent() == this)
        if (Interface* ip = GetCOREInterface())
            ip->ClearPickMode();
    // The spinner that would report the end of the drag is about to go away, so the hold is closed
    // here. Accepting keeps the values set so far, and dragHold ensures that a hold opened
    // elsewhere is not closed.
    if (dragHold && theHold.Holding()) {
        dragHold = false;
        theHold.Accept(ChangeLabel());
    }
    if (chain && chain->pointsRollup == this)
        chain->pointsRollup = nullptr;
}

// The list is refreshed before the point controls because UpdatePointsList may clamp the chain's
// current point, and UpdatePointUI reads that index.
void CurveIKChainPointsRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    chain = dynamic_cast<CurveIKChain*>(owner);
    if (chain)
        chain->pointsRollup = this;
    BindToMap(this, owner, paramBlock, 3, {points_twist});
    UpdatePointsList();
    UpdatePointUI(Now());
}

void CurveIKChainPointsRollup::UpdateUI(TimeValue t)
{
    UpdatePointsList();
    UpdatePointUI(t);
}

// The id is ignored: names, types, tangents and the wave switch all feed this rollout, so any
// change refreshes the whole of it.
void CurveIKChainPointsRollup::UpdateParameterUI(TimeValue t, ParamID, int)
{
    UpdatePointsList();
    UpdatePointUI(t);
}

// Rebuilds the list from the points table, one row per entry, so that row number and point index
// are the same. An empty table leaves an empty list and does not touch currentPoint.
void CurveIKChainPointsRollup::UpdatePointsList()
{
    if (!chain || !chain->pblock || !listPoints)
        return;
    IParamBlock2* pb = chain->pblock;
    // Clearing and reselecting would otherwise emit currentRowChanged, and
    // OnListPointsSelectionChanged would overwrite currentPoint in the middle of the rebuild.
    const QSignalBlocker block(listPoints);
    listPoints->clear();
    const int n = pb->Count(CurveIKChain::ci_points);
    for (int i = 0; i < n; ++i)
        listPoints->addItem(NodeText(pb->GetINode(CurveIKChain::ci_points, Now(), i)));
    if (n > 0) {
        // Keeps the selection valid after points are removed. With 3 points left and currentPoint
        // at 5, it becomes 2, the last row.
        chain->currentPoint = std::clamp(chain->currentPoint, 0, n - 1);
        listPoints->setCurrentRow(chain->currentPoint);
    }
}

// Shows the chain's current point in all controls below the list and decides which of them are
// usable. Each widget with a change handler that writes to the chain is filled under a signal
// blocker, so showing a value never stores it again.
void CurveIKChainPointsRollup::UpdatePointUI(TimeValue t)
{
    if (!chain || !chain->pblock || !listPoints)
        return;
    using C = CurveIKChain;
    IParamBlock2* pb = chain->pblock;
    const int n = pb->Count(C::ci_points);
    const int c = chain->currentPoint;
    // With 3 points, index 0 can move down but not up, index 2 can move up but not down, and index
    // 1 can do both. An index outside the table disables all three buttons.
    const bool valid = c >= 0 && c < n;
    btnRemovePoint->setEnabled(valid);
    btnMoveUp->setEnabled(valid && c >= 1);
    btnMoveDown->setEnabled(valid && c < n - 1);
    // -1 stands for no usable point. It makes typeOk false, which disables every control below and
    // leaves the type box on its last item.
    const int type = valid ? chain->GetPointType(c) : -1;
    const bool useNodes = chain->GetUseTangentNodes(c);
    const bool typeOk = valid && type >= 0;
    point_type->setEnabled(typeOk);
    if (typeOk) {
        const QSignalBlocker block(point_type);
        point_type->setCurrentIndex(type);
    }
    chk_use_tangent_nodes->setEnabled(typeOk && (type == kBezierCorner || type == kBezier));
    {
        const QSignalBlocker block(chk_use_tangent_nodes);
        chk_use_tangent_nodes->setChecked(useNodes);
    }
    // The tangent tables have their own counts, so the index is checked against the table being
    // read. A table too short for this point shows "None".
    auto tangentText = [&](ParamID id) {
        INode* node = c >= 0 && c < pb->Count(id) ? pb->GetINode(id, t, c) : nullptr;
        return NodeText(node);
    };
    // The in tangent can be picked only for Bezier Corner, while the out tangent is also open for
    // plain Bezier. Both need the tangent node option to be on.
    btnInTangent->setEnabled(typeOk && type == kBezierCorner && useNodes);
    btnInTangent->setText(tangentText(C::ci_in_tangents));
    btnOutTangent->setEnabled(typeOk && (type == kBezierCorner || type == kBezier) && useNodes);
    btnOutTangent->setText(tangentText(C::ci_out_tangents));
    // The menus are tied to a table index, so they are attached again on each refresh to follow
    // the current point.
    if (c >= 0) {
        AttachNodeParamContextMenu(btnInTangent, pb, C::ci_in_tangents, c);
        AttachNodeParamContextMenu(btnOutTangent, pb, C::ci_out_tangents, c);
    }

    points_twist->setEnabled(typeOk);
    {
        const QSignalBlocker block(points_twist);
        if (typeOk && c < pb->Count(C::ci_points_twist)) {
            // Radians to degrees: a stored 1.5708 is shown as about 90. The key brackets show
            // whether this point has a key at time t.
            points_twist->setValue(pb->GetFloat(C::ci_points_twist, t, c) * kRadToDeg);
            points_twist->setAnimationKeyBrackets(pb->KeyFrameAtTime(C::ci_points_twist, t, c) != FALSE);
        } else {
            points_twist->setValue(0.0);
            points_twist->setAnimationKeyBrackets(false);
        }
    }
    // The point amplitude has a meaning only with the wave on, so the chain's wave switch is
    // checked as well as the point. When off, the spinner shows 0 but the stored value is not
    // changed.
    const bool ampOn = typeOk && pb->GetInt(C::ci_use_wave, t) != 0;
    points_amplitude->setEnabled(ampOn);
    {
        const QSignalBlocker block(points_amplitude);
        if (ampOn && c < pb->Count(C::ci_points_wave_amplitude)) {
            // Stored as a factor and shown in percent, so 1.5 reads as 150.
            // OnPointsAmplitudeValueChanged applies the inverse, 0.01.
            points_amplitude->setValue(pb->GetFloat(C::ci_points_wave_amplitude, t, c) * 100.0);
            points_amplitude->setAnimationKeyBrackets(pb->KeyFrameAtTime(C::ci_points_wave_amplitude, t, c) !=
                                                      FALSE);
        } else {
            points_amplitude->setValue(0.0);
            points_amplitude->setAnimationKeyBrackets(false);
        }
    }
}

// Changes how a pick button looks without emitting toggled, which would otherwise call StartPick
// and start or clear the pick mode.
void CurveIKChainPointsRollup::SetPickButtonChecked(QAbstractButton* button, bool checked)
{
    if (!button)
        return;
    const QSignalBlocker block(button);
    button->setChecked(checked);
}

// Common path of the three pick buttons. The mode is 0 to add points, 1 for the in tangent and 2
// for the out tangent, and CurveIKChainPickNode::Pick switches on it.
void CurveIKChainPointsRollup::StartPick(int mode, QPushButton* button, bool checked)
{
    if (!chain)
        return;
    Interface* ip = GetCOREInterface();
    if (!ip)
        return;
    if (checked) {
        // Chain, mode and button are filled in before SetPickMode, because the callbacks of the
        // shared pick object read them as soon as the mode is entered.
        CurveIKChainPickNode& pick = CurveIKChainPickNode::Get();
        pick.chain = chain;
        pick.mode = mode;
        pick.button = button;
        ip->SetPickMode(&pick);
    } else {
        ip->ClearPickMode();
    }
}

void CurveIKChainPointsRollup::OnBtnAddPointToggled(bool checked) { StartPick(0, btnAddPoint, checked); }
void CurveIKChainPointsRollup::OnBtnInTangentToggled(bool checked) { StartPick(1, btnInTangent, checked); }
void CurveIKChainPointsRollup::OnBtnOutTangentToggled(bool checked) { StartPick(2, btnOutTangent, checked); }

void CurveIKChainPointsRollup::OnBtnRemovePointClicked()
{
    if (!chain)
        return;
    chain->RemovePoint(chain->currentPoint);
    Redraw();
}

void CurveIKChainPointsRollup::OnBtnMoveUpClicked()
{
    if (!chain)
        return;
    chain->MovePointUp(chain->currentPoint);
    Redraw();
}

void CurveIKChainPointsRollup::OnBtnMoveDownClicked()
{
    if (!chain)
        return;
    chain->MovePointDown(chain->currentPoint);
    Redraw();
}

// Makes the clicked row the chain's current point, which the buttons, spinners and tangent picks
// all act on. Row -1 means nothing is selected and leaves the index alone. Only the point controls
// are refreshed, since the list itself has not changed.
void CurveIKChainPointsRollup::OnListPointsSelectionChanged()
{
    if (!chain || !listPoints)
        return;
    const int row = listPoints->currentRow();
    if (row < 0)
        return;
    chain->currentPoint = row;
    UpdatePointUI(Now());
}

// Reached only by a change made in the box, as UpdatePointUI blocks its signals. The index is -1
// when the box has no current item, and that must not be stored as a type.
void CurveIKChainPointsRollup::OnPointTypeIndexChanged(int index)
{
    if (!chain || index < 0)
        return;
    theHold.Begin();
    chain->SetPointType(chain->currentPoint, index);
    theHold.Accept(ChangeLabel());
}

void CurveIKChainPointsRollup::OnUseTangentNodesToggled(bool checked)
{
    if (!chain)
        return;
    // The hold wraps everything the chain changes in this call, so it is accepted as one step
    // under one label.
    theHold.Begin();
    chain->SetUseTangentNodes(chain->currentPoint, checked);
    theHold.Accept(ChangeLabel());
}

// Writes a spinner value into the current point's item of a table. The shown value is multiplied
// by toStored: 90 degrees times 0.017453292 stores about 1.5708, and 150% times 0.01 stores 1.5.
void CurveIKChainPointsRollup::SetPointValue(int paramId, double shown, double toStored,
                                             OrvaneSDK::QorvaneDoubleSpinBox* spin)
{
    // While an undo or redo is running, a value change coming from a spinner must not be written
    // back as a new edit.
    if (!chain || !chain->pblock || theHold.RestoreOrRedoing())
        return;
    IParamBlock2* pb = chain->pblock;
    const int c = chain->currentPoint;
    if (c < 0 || c >= pb->Count(paramId))
        return;
    const TimeValue t = Now();
    // During a drag DragChanged already holds, so the value joins that hold. A typed value finds
    // none open and gets its own, which is accepted right after the write.
    const bool own = !theHold.Holding();
    if (own)
        theHold.Begin();
    pb->SetValue(paramId, t, static_cast<float>(shown * toStored), c);
    if (own)
        theHold.Accept(ChangeLabel());
    // The write may have created a key at this time, so the brackets are refreshed at once.
    if (spin)
        spin->setAnimationKeyBrackets(pb->KeyFrameAtTime(paramId, t, c) != FALSE);
}

void CurveIKChainPointsRollup::OnPointsTwistValueChanged(double v)
{
    SetPointValue(CurveIKChain::ci_points_twist, v, kDegToRad, points_twist);
}

void CurveIKChainPointsRollup::OnPointsAmplitudeValueChanged(double v)
{
    SetPointValue(CurveIKChain::ci_points_wave_amplitude, v, 0.01, points_amplitude);
}

// Opens a hold when a drag starts and closes it when the drag ends, so that the many values in
// between form one step. Cancelling the drag cancels the hold and with it the values SetPointValue
// wrote.
void CurveIKChainPointsRollup::DragChanged(bool interactive, bool userCancelled)
{
    if (!chain || theHold.RestoreOrRedoing())
        return;
    if (interactive) {
        // If a hold is already open it belongs to someone else: dragHold stays false and the end
        // of the drag does not close it.
        if (!theHold.Holding()) {
            theHold.Begin();
            dragHold = true;
        }
        return;
    }
    if (dragHold && theHold.Holding()) {
        // Reset before the hold is closed, so that neither a second end signal nor the destructor
        // tries to close it again.
        dragHold = false;
        if (userCancelled)
            theHold.Cancel();
        else
            theHold.Accept(ChangeLabel());
    }
}

void CurveIKChainPointsRollup::OnPointsTwistInteractiveChanged(bool interactive, bool userCancelled)
{
    DragChanged(interactive, userCancelled);
}

void CurveIKChainPointsRollup::OnPointsAmplitudeInteractiveChanged(bool interactive, bool userCancelled)
{
    DragChanged(interactive, userCancelled);
}

// ================================================================ display
CurveIKChainDisplayRollup::CurveIKChainDisplayRollup(QWidget* parent) : QOrvaneParamBlockWidget(parent)
{
    QVBoxLayout* v = Form(this, "CurveIKChainDisplayRollout", 198, 63, "Display");
    QComboBox* curve = ComboRow(this, v, "horizontalLayoutDisplayCurve", "lblDisplayCurve", tr("Curve Line:"),
                                "display_curve");
    QComboBox* tangents = ComboRow(this, v, "horizontalLayoutDisplayTangents", "lblDisplayTangents",
                                   tr("Tangent Lines:"), "display_tangents");
    const QStringList items = {tr("Never"), tr("When Selected"), tr("Always")};
    FillComboBox(curve, items, 1);
    FillComboBox(tangents, items, 2);
    SetupRolloutWidgets(this);
}

// As in the other rollouts, the chain's pointer is cleared only while it still refers to this one.
CurveIKChainDisplayRollup::~CurveIKChainDisplayRollup()
{
    if (chain && chain->displayRollup == this)
        chain->displayRollup = nullptr;
}

void CurveIKChainDisplayRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    chain = dynamic_cast<CurveIKChain*>(owner);
    if (chain)
        chain->displayRollup = this;
    BindToMap(this, owner, paramBlock, 4);
}

// ================================================================ pick mode
CurveIKChainPickNode& CurveIKChainPickNode::Get()
{
    // One instance serves every chain and rollout, created on first use. Only one pick can
    // therefore be described at a time, and StartPick overwrites the previous target.
    static CurveIKChainPickNode pick;
    return pick;
}

// Passes itself as the filter, so nodes that Filter turns down are not offered as hits.
BOOL CurveIKChainPickNode::HitTest(IObjParam* ip, HWND hWnd, ViewExp*, IPoint2 m, int)
{
    if (!ip || !chain || !chain->pblock)
        return FALSE;
    return ip->PickNode(hWnd, m, this) ? TRUE : FALSE;
}

// Applies the picked node according to mode and returns whether picking is finished. Adding
// returns FALSE so that several points can be picked in a row; setting a tangent needs one node
// and returns TRUE.
BOOL CurveIKChainPickNode::Pick(IObjParam*, ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive() || !chain)
        return FALSE;
    INode* node = vpt->GetClosestHit();
    // The node is tested again because it comes from the viewport's last hit and not from
    // HitTest's result.
    if (!node || !Filter(node))
        return FALSE;
    BOOL end = FALSE;
    switch (mode) {
    case 0:
        chain->AddPoint(node, kSmooth, nullptr, nullptr, 0.0f, 1.0f, true);
        break;
    case 1:
        chain->SetInTangent(chain->currentPoint, node);
        end = TRUE;
        break;
    default:
        chain->SetOutTangent(chain->currentPoint, node);
        end = TRUE;
        break;
    }
    Redraw();
    return end;
}

// Shows the button as pressed and puts up a prompt. The signal is blocked because toggled would
// call StartPick again from inside the mode change.
void CurveIKChainPickNode::EnterMode(IObjParam*)
{
    if (button) {
        const QSignalBlocker block(button.data());
        button->setChecked(true);
    }
    if (Interface* ip = GetCOREInterface()) {
        const MCHAR* s = GetString(99);
        ip->PushPrompt(s ? s : L"Select Object");
    }
}

// Undoes EnterMode: releases the button and pops the prompt, so the two must stay paired. With the
// signal blocked, releasing the button does not lead back into ClearPickMode. The button is
// checked first because the rollout that owned it may be gone.
void CurveIKChainPickNode::ExitMode(IObjParam*)
{
    if (button) {
        const QSignalBlocker block(button.data());
        button->setChecked(false);
    }
    if (Interface* ip = GetCOREInterface())
        ip->PopPrompt();
}

// Accepts a node only if referencing it from the chain would not close a reference loop, tested
// over all time. This rules out nodes that already depend on the chain.
BOOL CurveIKChainPickNode::Filter(INode* node)
{
    if (!node || !chain || !chain->pblock)
        return FALSE;
    return node->TestForLoop(FOREVER, chain) == REF_SUCCEED ? TRUE : FALSE;
}
