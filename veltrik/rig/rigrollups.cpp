// The rollouts of the rig object: "Parameters", "General" and "Structure".
#include "rig/rigrollups.h"

#include "qtutils.h"
#include "stringtable.h"
#include "veltrikinterface.h"

#include "ui_RigComponentsRollout.h"
#include "ui_RigGeneralRollout.h"
#include "ui_RigParamsRollout.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>

#include <QCollator>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

// Looks up a caption in the string table. When GetString returns null, the English fallback is
// decoded as UTF-8, so a missing resource still gives a readable label. Both branches return a
// QString with its own copy of the characters.
QString Text(UINT id, const char* fallback)
{
    const MCHAR* s = GetString(id);
    return s ? QString::fromWCharArray(s) : QString::fromUtf8(fallback);
}

// A missing rig or parameter block counts as active, so the controls stay enabled by default.
// Otherwise rig_active is read at time 0, and zero means the rollups lock their inputs.
bool Active(RigSystem* rig) { return !rig || !rig->pblock || rig->pblock->GetInt(rig_active, 0) != 0; }

void Redraw()
{
    if (Interface* core = GetCOREInterface())
        core->RedrawViews(core->GetTime());
}

// The component table: nine body rows, then eight face rows.
const ComponentInfo kComponentTable[] = {
    {RigComp_Arms, L"Arms",
     {{L"Arm Pairs:", rig_arm_pairs}, {L"Upper Arm Twists:", rig_upper_arm_twist_bones},
      {L"Forearm Twists:", rig_forearm_twist_bones}, {L"Front Cannon Twists:", rig_front_cannon_twist_bones}},
     nullptr, 0, 0, 0},
    {RigComp_Fingers, L"Fingers", {{L"Fingers:", rig_fingers}, {L"Finger Bones:", rig_finger_bones}, {}, {}},
     L"Metacarpals", rig_metacarpals, 0, 0},
    {RigComp_Head, L"Head", {{L"Heads:", rig_heads}, {}, {}, {}}, L"Fangs", rig_fangs, 0, 0},
    {RigComp_Legs, L"Legs",
     {{L"Leg Pairs:", rig_leg_pairs}, {L"Thigh Twists:", rig_thigh_twist_bones}, {L"Calf Twists:", rig_calf_twist_bones},
      {L"Cannon Twists:", rig_cannon_twist_bones}},
     L"Reverse Foot", rig_reverse_foot, 0, 0},
    {RigComp_Neck, L"Neck", {{L"Neck Controls:", rig_neck_controls}, {L"Neck Bones:", rig_neck_bones}, {}, {}}, nullptr, 0,
     rig_use_neck_bones, 2},
    {RigComp_Ponytail, L"Ponytail",
     {{L"Ponytails:", rig_ponytails}, {L"Ponytail Controls:", rig_ponytail_controls},
      {L"Ponytail Bones:", rig_ponytail_bones}, {}},
     nullptr, 0, rig_use_ponytail_bones, 3},
    {RigComp_Spine, L"Spine", {{L"Spine Controls:", rig_spine_controls}, {L"Spine Bones:", rig_spine_bones}, {}, {}},
     L"IK Spine", rig_ik_spine, rig_use_spine_bones, 2},
    {RigComp_Tail, L"Tail",
     {{L"Tails:", rig_tails}, {L"Tail Controls:", rig_tail_controls}, {L"Tail Bones:", rig_tail_bones}, {}}, nullptr, 0,
     rig_use_tail_bones, 3},
    {RigComp_Toes, L"Toes", {{L"Toes:", rig_toes}, {L"Toe Bones:", rig_toe_bones}, {}, {}}, L"Metatarsals",
     rig_metatarsals, 0, 0},
    {RigComp_Cheekbones, L"Cheekbones",
     {{L"Cheekbone Controls:", rig_cheekbone_controls}, {L"Cheekbone Bones:", rig_cheekbone_bones}, {}, {}}, nullptr, 0,
     rig_use_cheekbone_bones, 2},
    {RigComp_Chin, L"Chin", {{L"Chin Controls:", rig_chin_controls}, {L"Chin Bones:", rig_chin_bones}, {}, {}}, nullptr,
     0, rig_use_chin_bones, 2},
    {RigComp_Eyebrows, L"Eyebrows",
     {{L"Eyebrow Controls:", rig_eyebrows_controls}, {L"Eyebrow Bones:", rig_eyebrows_bones}, {}, {}}, nullptr, 0,
     rig_use_eyebrow_bones, 2},
    {RigComp_Eyelids, L"Eyelids",
     {{L"Eyelid Controls:", rig_eyelids_controls}, {L"Eyelid Bones:", rig_eyelids_bones}, {}, {}}, nullptr, 0,
     rig_use_eyelid_bones, 2},
    {RigComp_Lips, L"Lips", {{L"Lip Controls:", rig_lips_controls}, {L"Lip Bones:", rig_lips_bones}, {}, {}}, nullptr, 0,
     rig_use_lips_bones, 2},
    {RigComp_Nasolabial, L"Nasolabial",
     {{L"Nasolabial Controls:", rig_nasolabial_controls}, {L"Nasolabial Bones:", rig_nasolabial_bones}, {}, {}}, nullptr,
     0, rig_use_nasolabial_bones, 2},
    {RigComp_Nose, L"Nose", {{L"Nose Controls:", rig_nose_controls}, {L"Nose Bones:", rig_nose_bones}, {}, {}}, nullptr,
     0, rig_use_nose_bones, 2},
    {RigComp_Tongue, L"Tongue", {{L"Tongue Controls:", rig_tongue_controls}, {L"Tongue Bones:", rig_tongue_bones}, {}, {}},
     nullptr, 0, rig_use_tongue_bones, 2},
};
// Index of the first face row in kComponentTable. RefreshComponentsList runs indices 0 to 8
// through the type filter and adds 9 to 16 as one face group, so a body row added to the table
// must go before Cheekbones and raise this number with it.
constexpr int kBodyRows = 9;

}  // namespace

// Searches the table row by row and returns a pointer into it, so callers must not free the
// result. An id with no row gives nullptr, which callers test before they read the counts.
const ComponentInfo* GetComponentInfo(int id)
{
    for (const ComponentInfo& c : kComponentTable)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Hides parameters that make sense for some rig types only. An id not named here is shown for
// every type. UpdateSelectedComponent applies this to count rows, the feature check box and the
// bones toggle, while RefreshComponentsList applies it to the first count of a body component.
bool IsParamShownForType(ParamID id, int type)
{
    if (id == rig_front_cannon_twist_bones)
        return type == RigType_Quadruped;
    // This is a range test on the enumerators, so it depends on their order. A type inserted
    // between RigType_FrontLegs and RigType_Centaur would get cannon twists as well.
    if (id == rig_cannon_twist_bones)
        return type >= RigType_FrontLegs && type <= RigType_Centaur;
    if (id == rig_fangs)
        return type == RigType_Insect;
    return true;
}

// Takes the spinner's limits from the parameter's own definition, so the rollup and the block
// agree on the allowed counts. The limits lo and hi stay in force when there is no block, the id
// is 0, the block does not know the id, or the definition has no usable range.
void SetSpinnerRangeFromParam(QDoubleSpinBox* spinner, IParamBlock2* pb, ParamID id, double lo, double hi)
{
    if (!spinner)
        return;
    double a = lo, b = hi;
    if (pb && id != 0) {
        const int i = pb->IDtoIndex(id);
        if (i >= 0) {
            const ParamDef& d = pb->GetDesc()->paramdefs[static_cast<size_t>(i)];
            const int type = d.BaseType();
            // The range bounds are stored per type, so the member read must match the parameter's
            // base type. Reading the float member of an integer parameter would give a meaningless
            // limit.
            const bool isFloat = type == TYPE_FLOAT || type == TYPE_ANGLE || type == TYPE_PCNT_FRAC || type == TYPE_WORLD;
            const double l = isFloat ? d.range_low.f : d.range_low.i;
            const double h = isFloat ? d.range_high.f : d.range_high.i;
            // An empty or reversed range is ignored: a definition of 5 to 5 keeps lo and hi,
            // whereas 0 to 10 replaces them.
            if (d.has_range && h > l) {
                a = l;
                b = h;
            }
        }
    }
    // setRange clamps the value the spinner already holds. A spinner left at 12 by the previous
    // component and given the range 0 to 10 drops to 10 and would emit valueChanged, which must
    // not be taken for an edit by the user.
    QSignalBlocker block(spinner);
    spinner->setRange(a, b);
}

// ================================================================ factory and hooks
QWidget* CreateRigRollup(RigSystem* rig, IParamBlock2* pb, MapID map, MSTR& title)
{
    // Builds the rollup that belongs to the requested map, and does so for parameter block 0 only.
    // The rig's pointer to the new rollup is set before SetParamBlock fills the controls, so the
    // two are linked in both directions by the time this returns. A map id that matches none of
    // the three gives nullptr.
    if (!rig || !pb || pb->ID() != 0)
        return nullptr;
    if (map == kRigParamsMap) {
        auto* r = new RigParamsRollup;
        rig->paramsRollup = r;
        r->SetParamBlock(rig, pb);
        title = Text(1052, "Parameters  ").toStdWString();
        return r;
    }
    if (map == kRigGeneralMap) {
        auto* r = new RigGeneralRollup;
        rig->generalRollup = r;
        r->SetParamBlock(rig, pb);
        title = Text(1051, "General  ").toStdWString();
        return r;
    }
    if (map == kRigComponentsMap) {
        auto* r = new RigComponentsRollup;
        rig->componentsRollup = r;
        r->SetParamBlock(rig, pb);
        title = Text(1053, "Structure").toStdWString();
        return r;
    }
    return nullptr;
}

// Brings the open rollups in line after a parameter has changed. Whatever the id, the last step
// refreshes the selected component, so a count changed elsewhere shows up in its spinner. List
// rebuilds come before that step because they can move the selection. The rig must not be null.
void RigRollupsParamChanged(RigSystem* rig, ParamID id)
{
    if (id == rig_active)
        rig->UpdateRollups();
    // The type decides which rows and counts are offered, so the type list, the other controls and
    // the component list are brought up to date in turn.
    if (id == rig_type) {
        if (rig->paramsRollup)
            rig->paramsRollup->SyncTypeList();
        rig->UpdateRollups();
        if (rig->componentsRollup)
            rig->componentsRollup->RefreshComponentsList();
    }
    // The face flag adds or removes the face rows in the component list and also decides whether
    // the morpher check box in "General" is enabled, so more than one rollup is affected.
    if (id == rig_face) {
        rig->UpdateRollups();
        if (rig->componentsRollup)
            rig->componentsRollup->RefreshComponentsList();
    }
    // A morpher based face has no face rows in the component list, so this flag changes the rows
    // but nothing else in the list.
    if (id == rig_morpher_based && rig->componentsRollup)
        rig->componentsRollup->RefreshComponentsList();
    if (rig->componentsRollup)
        rig->componentsRollup->UpdateSelectedComponent();
}

void RigRollupsComponentChanged(RigSystem* rig)
{
    if (rig->componentsRollup)
        rig->componentsRollup->UpdateSelectedComponent();
}

// Pass rebuildList as true when the rows themselves changed, such as an extra added, removed or
// renamed. The rebuild goes first because it may replace a selection whose row has gone, and the
// refresh after it then shows the right component.
void RigRollupsExtrasChanged(RigSystem* rig, bool rebuildList)
{
    if (!rig->componentsRollup)
        return;
    if (rebuildList)
        rig->componentsRollup->RefreshComponentsList();
    rig->componentsRollup->UpdateSelectedComponent();
}

void RigRollupsSetParentPickChecked(RigSystem* rig, bool on)
{
    if (rig->componentsRollup)
        rig->componentsRollup->SetParentPickChecked(on);
}

// Cuts the link from both ends without deleting the widgets. With owner null, slots that need the
// rig return early and the destructors leave the rig alone. The owners must be cleared first,
// since the rollups are reached through the pointers that are cleared afterwards.
void DetachRigRollups(RigSystem* rig)
{
    if (rig->paramsRollup)
        rig->paramsRollup->owner = nullptr;
    if (rig->generalRollup)
        rig->generalRollup->owner = nullptr;
    if (rig->componentsRollup)
        rig->componentsRollup->owner = nullptr;
    rig->paramsRollup = nullptr;
    rig->generalRollup = nullptr;
    rig->componentsRollup = nullptr;
}

// A null pointer here means that the rollup is not open, so an update with no rollups does
// nothing. The controls are refreshed for time 0.
void RigSystem::UpdateRollups()
{
    if (paramsRollup)
        paramsRollup->UpdateUI(0);
    if (generalRollup)
        generalRollup->UpdateUI(0);
    if (componentsRollup)
        componentsRollup->UpdateUI(0);
}

void RigSystem::RefreshTypeList()
{
    if (paramsRollup)
        paramsRollup->SyncTypeList();
}

// ================================================================ "Parameters"
RigParamsRollup::RigParamsRollup() : ui(new Ui_RigParamsRollout)
{
    ui->setupUi(this);
    {
        QSignalBlocker block(ui->rig_type_list);
        ui->rig_type_list->clear();
        // The names are later looked up by type number, so this relies on AddRigTypeName appending
        // one name per call, in order of type: names[t] must belong to type t.
        std::vector<std::wstring> names;
        for (int t = 0; t < GetNumRigTypes(); ++t)
            AddRigTypeName(names, t);
        // Splits the types into two groups, with the five named here on top and the others below
        // the separator. Each type lands in exactly one group, so a new type goes to the lower
        // group unless it is added to this condition.
        QList<int> first, second;
        for (int t = 0; t < GetNumRigTypes(); ++t)
            (t == RigType_Biped || t == RigType_Quadruped || t == RigType_Minotaur || t == RigType_Centaur ||
                     t == RigType_Insect
                 ? first
                 : second)
                .append(t);
        // Sorts by the displayed name under the rules of the user's locale. After this a row's
        // position says nothing about its type number.
        const auto byName = [&names](int a, int b) {
            return QString::fromStdWString(names[static_cast<size_t>(a)])
                       .localeAwareCompare(QString::fromStdWString(names[static_cast<size_t>(b)])) < 0;
        };
        std::sort(first.begin(), first.end(), byName);
        std::sort(second.begin(), second.end(), byName);
        // The type number travels with the item under UserRole, and the slots read it from there
        // instead of using the row. The item is inserted into the list by its constructor, and the
        // list owns it.
        const auto add = [this, &names](int t) {
            auto* item = new QListWidgetItem(QString::fromStdWString(names[static_cast<size_t>(t)]), ui->rig_type_list);
            item->setData(Qt::UserRole, t);
        };
        for (int t : first)
            add(t);
        if (!first.isEmpty() && !second.isEmpty())
            AddListWidgetSeparator(ui->rig_type_list);
        for (int t : second)
            add(t);
    }
    // The signals are connected after the list has been filled, so building it cannot reach the
    // slot that changes the rig's type.
    connect(ui->btnCreateRig, &QPushButton::clicked, this, &RigParamsRollup::OnBtnCreateRigClicked);
    connect(ui->rig_type_list, &QListWidget::currentRowChanged, this, &RigParamsRollup::OnRigTypeListSelectionChanged);
    connect(ui->btnEditPoints, &QPushButton::toggled, this, &RigParamsRollup::OnBtnEditPointsToggled);
    connect(ui->btnLoad, &QPushButton::clicked, this, &RigParamsRollup::OnBtnLoadClicked);
    connect(ui->btnSave, &QPushButton::clicked, this, &RigParamsRollup::OnBtnSaveClicked);
    connect(ui->btnAbout, &QPushButton::clicked, this, &RigParamsRollup::OnBtnAboutClicked);
    SetupIconButton(ui->btnLoad, QStringLiteral("Veltrik/Load"), Text(931, "Load"), 24, 6);
    SetupIconButton(ui->btnSave, QStringLiteral("Veltrik/Save"), Text(932, "Save"), 24, 6);
    SetupRolloutWidgets(this);
}

// Clears the rig's pointer only if it still refers to this rollup. When a newer rollup has taken
// its place, that pointer must survive the destruction of the older one.
RigParamsRollup::~RigParamsRollup()
{
    if (owner && owner->paramsRollup == this)
        owner->paramsRollup = nullptr;
    delete ui;
}

// An owner that is not a RigSystem makes the cast yield null, and UpdateUI then leaves the
// controls as they are. The block is bound only while no map is bound yet, so a repeated call can
// change the owner without binding twice.
void RigParamsRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    owner = dynamic_cast<RigSystem*>(own);
    if (paramBlock && !BoundParamMap())
        OrvaneSDK::QtParamMap::Bind(this, paramBlock, kRigParamsMap, own);
    UpdateUI(0);
}

// Refreshes the controls from the rig. The updating flag stops a nested call and makes
// OnRigTypeListSelectionChanged ignore row changes caused by the refresh itself. It has to be
// cleared on the way out, or later picks in the type list would have no effect.
void RigParamsRollup::UpdateUI(TimeValue t)
{
    if (!owner || updating)
        return;
    updating = true;
    QOrvaneParamBlockWidget::UpdateUI(t);
    const bool active = Active(owner);
    ui->btnCreateRig->setText(active ? Text(609, "Create Rig") : Text(846, "Reset"));
    // The inputs are locked while the rig is inactive. btnCreateRig is left out on purpose of this
    // list's effect: it carries the "Reset" caption then and must stay clickable to leave that
    // state.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->grpType, ui->rig_type_list, ui->lblName, ui->rig_name,
                                                      ui->lblSize, ui->helper_size, ui->btnEditPoints,
                                                      ui->lblSelectionPrompt, ui->affect_children, ui->affect_mirror,
                                                      ui->mirror_relative_to_parent, ui->draw_on_top, ui->btnLoad,
                                                      ui->btnSave})
        w->setEnabled(active);
    SyncTypeList();
    if (Interface* core = GetCOREInterface()) {
        // Without the blocker, setChecked would emit toggled and OnBtnEditPointsToggled would set
        // the sub-object level again in the middle of the refresh.
        QSignalBlocker block(ui->btnEditPoints);
        ui->btnEditPoints->setChecked(core->GetSubObjectLevel() == 1);
    }
    UpdateSelectionPrompt();
    updating = false;
}

// Makes the list show the type the rig really has. It is also the way back after a refused pick,
// because the list has moved to the new row before the rig has agreed. Signals are blocked so that
// moving the row is not read as a request to change the type.
void RigParamsRollup::SyncTypeList()
{
    if (!owner || !ui)
        return;
    const int type = owner->GetType();
    QListWidget* list = ui->rig_type_list;
    QSignalBlocker block(list);
    for (int r = 0; r < list->count(); ++r) {
        const QVariant v = list->item(r)->data(Qt::UserRole);
        // The separator carries no type. An invalid QVariant converts to 0, so without the isValid
        // test it could be mistaken for the type numbered 0.
        if (v.isValid() && v.toInt() == type) {
            list->setCurrentRow(r);
            list->scrollToItem(list->item(r));
            return;
        }
    }
    // No row has the rig's type, so nothing is left highlighted; a row kept from before would show
    // the wrong type.
    list->clearSelection();
    list->setCurrentRow(-1);
}

void RigParamsRollup::UpdateSelectionPrompt()
{
    if (!owner || !ui)
        return;
    ui->lblSelectionPrompt->setText(QString::number(owner->CountSelectedPoints()) + QLatin1Char(' ') +
                                    Text(333, "Points Selected"));
}

// Selects the row at once and again from a zero timer, which fires after the events already queued
// have been handled. Passing this as the timer's context makes Qt drop the call if the rollup is
// destroyed first.
void RigParamsRollup::showEvent(QShowEvent* e)
{
    QOrvaneParamBlockWidget::showEvent(e);
    SyncTypeList();
    QTimer::singleShot(0, this, [this] { SyncTypeList(); });
}

// One button with two jobs, chosen by the same Active test that sets its caption in UpdateUI. The
// refresh at the end runs after success and failure alike, so the caption and the locked controls
// match the state the rig ended in.
void RigParamsRollup::OnBtnCreateRigClicked()
{
    if (!owner)
        return;
    if (Active(owner)) {
        // A message appears only when CreateRig returns false and has left a reason in
        // build.failure. A false result with an empty reason passes without a message.
        if (!owner->CreateRig() && !owner->build.failure.empty())
            MessageBoxW(nullptr, owner->build.failure.c_str(), L"Create Rig", MB_OK | MB_ICONWARNING);
    } else
        owner->ResetRig();
    UpdateUI(0);
}

// Applies a pick in the type list to the rig as one undo step. A missing item or one without a
// type, such as the separator, is ignored. The type comes from the item's data because the rows
// are sorted by name.
void RigParamsRollup::OnRigTypeListSelectionChanged()
{
    if (!owner || updating)
        return;
    QListWidgetItem* item = ui->rig_type_list->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    const int row = ui->rig_type_list->currentRow();
    const int type = item->data(Qt::UserRole).toInt();
    if (row < 0 || row >= ui->rig_type_list->count() || type < 0) {
        SyncTypeList();
        return;
    }
    // A type whose presets with the counts it keeps take the rig past the node cap is refused, as such a count is.
    if (owner->WouldPassNodeCap(rig_type, type)) {
        // The list already highlights the refused type. It is put back before the message opens,
        // so the dialog is not shown over a selection the rig does not have.
        SyncTypeList();
        MessageBoxW(nullptr, RigSystem::NodeCapReason().c_str(), L"Rig System Change", MB_OK | MB_ICONWARNING);
        return;
    }
    theHold.Begin();
    owner->SetType(type);
    theHold.Accept(Text(342, "Rig System Change").toStdWString().c_str());
}

// Sub-object level 1 is the point editing level that UpdateUI mirrors on this button, and level 0
// returns to the object. The interface of the running edit session is preferred, with the core
// interface used when there is none or the owner is gone.
void RigParamsRollup::OnBtnEditPointsToggled(bool checked)
{
    Interface* ip = owner && owner->editInterface ? owner->editInterface : GetCOREInterface();
    if (ip)
        ip->SetSubObjectLevel(checked ? 1 : 0);
}

void RigParamsRollup::OnBtnLoadClicked()
{
    if (owner)
        owner->LoadDlg();
}

void RigParamsRollup::OnBtnSaveClicked()
{
    if (owner)
        owner->SaveDlg();
}

void RigParamsRollup::OnBtnAboutClicked() { ShowAboutDialog(); }

// ================================================================ "General"
RigGeneralRollup::RigGeneralRollup() : ui(new Ui_RigGeneralRollout)
{
    ui->setupUi(this);
    // Lets the morpher check box follow the face check box directly on a click. UpdateUI later
    // applies the fuller rule, which also looks at the active flag and the rig type.
    connect(ui->face, &QCheckBox::toggled, ui->morpher_based, &QWidget::setEnabled);
    SetupRolloutWidgets(this);
}

RigGeneralRollup::~RigGeneralRollup()
{
    if (owner && owner->generalRollup == this)
        owner->generalRollup = nullptr;
    delete ui;
}

void RigGeneralRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    owner = dynamic_cast<RigSystem*>(own);
    // The host's binding by name covers the check boxes and the six colour swatches (a pick is one undo step).
    if (paramBlock && !BoundParamMap())
        OrvaneSDK::QtParamMap::Bind(this, paramBlock, kRigGeneralMap, own);
    UpdateUI(0);
}

// The base class refreshes the bound controls first, then the enabled states are set from the
// block. The swatches get their colour explicitly through UpdateColorSwatch.
void RigGeneralRollup::UpdateUI(TimeValue t)
{
    if (!ui || !owner || !owner->pblock)
        return;
    QOrvaneParamBlockWidget::UpdateUI(t);
    IParamBlock2* pb = owner->pblock;
    const bool active = pb->GetInt(rig_active, t) != 0;
    ui->groupBox->setEnabled(active);
    OrvaneSDK::QOrvaneColorSwatch* swatches[6] = {ui->color_1, ui->color_2, ui->color_3,
                                                  ui->color_4, ui->color_5, ui->color_6};
    for (int k = 0; k < 6; ++k) {
        swatches[k]->setEnabled(active);
        // The parameter id is computed from the position, so the ids from rig_color_1 on must be
        // consecutive and in swatch order: k = 0 gives rig_color_1 for the first swatch and k = 5
        // gives rig_color_1 + 5 for the sixth.
        UpdateColorSwatch(swatches[k], pb, static_cast<ParamID>(rig_color_1 + k), t);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ui->ikfk_solvers, ui->sub_controls, ui->bendy_controls,
                                                      ui->root_bone, ui->corrective_bones, ui->end_bones, ui->face})
        w->setEnabled(active);
    // A face rig has a face whatever the check box says, so its type enables the option too.
    // RefreshComponentsList uses the same pair of conditions to decide on the face rows.
    ui->morpher_based->setEnabled(active && (pb->GetInt(rig_face, t) != 0 || owner->GetType() == RigType_Face));
}

// ================================================================ "Structure"
RigComponentsRollup::RigComponentsRollup() : ui(new Ui_RigComponentsRollout)
{
    // The name is set ahead of setupUi, because the code that Qt's form compiler generates gives
    // the widget a name only if it has none.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RigComponentsRollout"));
    ui->setupUi(this);
    SetupIconButton(ui->btnAddExtra, QStringLiteral("Veltrik/Add"), QStringLiteral("Add Extra"), 24, 6);
    SetupIconButton(ui->btnRemoveExtra, QStringLiteral("Veltrik/Delete"), QStringLiteral("Remove Extra"), 24, 6);
    SetupIconButton(ui->btnParentExtra, QStringLiteral("MainUI/Link"), QStringLiteral("Pick Parent Point"), 24, 6);
    // The order of the entries is part of the data: the index goes straight to SetExtraSide and
    // comes back from GetExtraSide. Right is 0, Left 1, Both 2 and Center 3, so sorting or
    // inserting entries would change what stored sides mean.
    FillComboBox(ui->extra_side,
                 {QStringLiteral("Right"), QStringLiteral("Left"), QStringLiteral("Both"), QStringLiteral("Center")}, 0);
    // The spinners hold whole counts, and 0 to 99 is the starting range. For a built-in component
    // UpdateSelectedComponent swaps in the range of the parameter shown.
    for (int k = 1; k <= 4; ++k) {
        Spinner(k)->setDecimals(0);
        Spinner(k)->setRange(0.0, 99.0);
        Spinner(k)->setSingleStep(1.0);
    }
    connect(ui->components_list, &QListWidget::currentRowChanged, this,
            &RigComponentsRollup::OnComponentsListSelectionChanged);
    connect(ui->extra_name, &QLineEdit::editingFinished, this, &RigComponentsRollup::OnExtraNameEditingFinished);
    connect(ui->extra_side, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &RigComponentsRollup::OnExtraSideIndexChanged);
    connect(ui->value_1, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &RigComponentsRollup::OnValue1Changed);
    connect(ui->value_2, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &RigComponentsRollup::OnValue2Changed);
    connect(ui->value_3, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &RigComponentsRollup::OnValue3Changed);
    connect(ui->value_4, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &RigComponentsRollup::OnValue4Changed);
    // interactiveChanged reports the start and end of a drag on the spinner, which lets the value
    // changes in between share one undo step.
    for (OrvaneSDK::QorvaneDoubleSpinBox* s : {ui->value_1, ui->value_2, ui->value_3, ui->value_4})
        connect(s, &OrvaneSDK::QorvaneDoubleSpinBox::interactiveChanged, this,
                &RigComponentsRollup::OnValueInteractiveChanged);
    connect(ui->toggle_1, &QCheckBox::toggled, this, &RigComponentsRollup::OnToggle1Toggled);
    connect(ui->toggle_bones, &QCheckBox::toggled, this, &RigComponentsRollup::OnToggleBonesToggled);
    connect(ui->btnAddExtra, &QPushButton::clicked, this, &RigComponentsRollup::OnBtnAddExtraClicked);
    connect(ui->btnRemoveExtra, &QPushButton::clicked, this, &RigComponentsRollup::OnBtnRemoveExtraClicked);
    connect(ui->btnParentExtra, &QPushButton::toggled, this, &RigComponentsRollup::OnBtnParentExtraToggled);
    SetupRolloutWidgets(this);
}

RigComponentsRollup::~RigComponentsRollup()
{
    if (owner && owner->componentsRollup == this)
        owner->componentsRollup = nullptr;
    delete ui;
}

// Rows are numbered from 1 in this class, so k must be 1 to 4: k = 1 gives value_1 and k = 4 gives
// value_4. There is no range check.
QDoubleSpinBox* RigComponentsRollup::Spinner(int k)
{
    QDoubleSpinBox* s[4] = {ui->value_1, ui->value_2, ui->value_3, ui->value_4};
    return s[k - 1];
}

// Takes the same row numbers as Spinner, so Label(k) is the caption of Spinner(k).
QLabel* RigComponentsRollup::Label(int k)
{
    QLabel* l[4] = {ui->lblValue1, ui->lblValue2, ui->lblValue3, ui->lblValue4};
    return l[k - 1];
}

// The list is rebuilt before the selected component is shown, because the rebuild may choose
// another component when the stored one has no row.
void RigComponentsRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    owner = dynamic_cast<RigSystem*>(own);
    if (paramBlock && !BoundParamMap())
        OrvaneSDK::QtParamMap::Bind(this, paramBlock, kRigComponentsMap, own);
    if (ui) {
        RefreshComponentsList();
        UpdateSelectedComponent();
    }
}

// The spinners here stand for different parameters depending on the selection, so they are filled
// by hand in UpdateSelectedComponent instead of through the base class's UpdateUI. The time is
// ignored; the counts are read at time 0.
void RigComponentsRollup::UpdateUI(TimeValue)
{
    RefreshComponentsList();
    UpdateSelectedComponent();
}

void RigComponentsRollup::SetupSpinnerSteps()
{
    for (int k = 1; k <= 4; ++k)
        Spinner(k)->setSingleStep(1.0);
}

// Highlights the selected component now and once more after the queued events, as the type list
// does. The deferred call is tied to this widget and is dropped if the widget is destroyed before
// it runs.
void RigComponentsRollup::showEvent(QShowEvent* e)
{
    QOrvaneParamBlockWidget::showEvent(e);
    SyncComponentSelection();
    QTimer::singleShot(0, this, [this] { SyncComponentSelection(); });
}

// Rebuilds the rows from the rig: body components, face components, then extras, with separators
// between groups that are present. It does not refresh the controls beside the list, so callers
// follow it with UpdateSelectedComponent where those may have changed.
void RigComponentsRollup::RefreshComponentsList()
{
    if (!owner || !ui || updating)
        return;
    // While this is set, the slots and UpdateSelectedComponent return at once, so nothing acts on
    // a half built list. It is cleared at the end, after the blocker has gone out of scope.
    updating = true;
    QListWidget* list = ui->components_list;
    {
        QSignalBlocker block(list);
        list->clear();
        const int type = owner->GetType();
        const auto add = [list](const QString& text, int id) {
            auto* item = new QListWidgetItem(text, list);
            item->setData(Qt::UserRole, id);
        };
        bool any = false;
        // The component's first count decides for the whole row: if that parameter does not apply
        // to the type, the component is not listed.
        for (int k = 0; k < kBodyRows; ++k)
            if (IsParamShownForType(kComponentTable[k].values[0].param, type)) {
                add(QString::fromWCharArray(kComponentTable[k].name), kComponentTable[k].id);
                any = true;
            }
        IParamBlock2* pb = owner->pblock;
        // The face rows need a face, given by the flag or by the face rig type, and are left out
        // when the face is morpher based.
        if (pb && (pb->GetInt(rig_face, 0) || type == RigType_Face) && !pb->GetInt(rig_morpher_based, 0)) {
            if (any)
                AddListWidgetSeparator(list);
            for (int k = kBodyRows; k < static_cast<int>(std::size(kComponentTable)); ++k)
                add(QString::fromWCharArray(kComponentTable[k].name), kComponentTable[k].id);
            any = true;
        }
        if (owner->GetNumExtras() >= 1) {
            if (any)
                AddListWidgetSeparator(list);
            // An extra has no table row, so its id is RigComp_Extra plus its index; the third
            // extra gets RigComp_Extra + 2. These ids follow position, so removing an extra shifts
            // the ids of those after it.
            for (int i = 0; i < owner->GetNumExtras(); ++i)
                add(QString::fromStdWString(owner->GetExtraName(i)), RigComp_Extra + i);
        }
        // Looks for the selected component and remembers the first row with an id as a fallback.
        // Separators have no id and are skipped.
        int row = -1, first = -1;
        for (int r = 0; r < list->count(); ++r) {
            const QVariant v = list->item(r)->data(Qt::UserRole);
            if (!v.isValid())
                continue;
            if (first < 0)
                first = r;
            if (v.toInt() == owner->selectedComponent && row < 0)
                row = r;
        }
        // The selected component is no longer listed, for example a face part after the face was
        // switched off. The selection moves to the first real row, set directly on the rig without
        // the undo step that a pick by the user gets. An empty list leaves it unchanged.
        if (row < 0 && first >= 0) {
            row = first;
            owner->selectedComponent = list->item(first)->data(Qt::UserRole).toInt();
        }
        if (row >= 0) {
            list->setCurrentRow(row);
            list->scrollToItem(list->item(row));
        }
    }
    updating = false;
}

// Highlights the row of the rig's selected component and never changes that selection, unlike the
// rebuild. The validity test matters because a separator's missing id would convert to 0.
void RigComponentsRollup::SyncComponentSelection()
{
    if (!owner || !ui)
        return;
    QListWidget* list = ui->components_list;
    QSignalBlocker block(list);
    for (int r = 0; r < list->count(); ++r) {
        const QVariant v = list->item(r)->data(Qt::UserRole);
        if (v.isValid() && v.toInt() == owner->selectedComponent) {
            list->setCurrentRow(r);
            list->scrollToItem(list->item(r));
            return;
        }
    }
    list->clearSelection();
}

// Moves the one shared check box to the row of the bones count. Rows are counted from 1 in the
// table but from 0 in the grid, so bonesRow 2 lands in grid row 1 and 3 in grid row 2. It is taken
// out of the layout first, since it still sits where the previous component put it.
void RigComponentsRollup::PlaceBonesToggle(int bonesRow)
{
    ui->layoutGridControls->removeWidget(ui->toggle_bones);
    ui->layoutGridControls->addWidget(ui->toggle_bones, bonesRow - 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    ui->toggle_bones->setText(QString());
}

// Fills the shared controls from the selected component. Ids below RigComp_Extra are described by
// the table, and ids from there on are extras whose values come from the rig's own accessors. The
// same four spinner rows serve both, so each branch must set or hide every row, or remains of the
// last selection would stay visible.
void RigComponentsRollup::UpdateSelectedComponent()
{
    if (!owner || !ui || updating)
        return;
    updating = true;
    SyncComponentSelection();
    const bool enabled = Active(owner);
    const int sc = owner->selectedComponent;
    ui->grpComponents->setEnabled(enabled);
    ui->components_list->setEnabled(enabled);
    ui->groupBoxExtras->setEnabled(enabled);
    ui->btnAddExtra->setEnabled(enabled);
    // Removing and picking a parent apply to extras, so a built-in component leaves these buttons
    // disabled even in an active rig.
    ui->btnRemoveExtra->setEnabled(enabled && sc >= RigComp_Extra);
    ui->btnParentExtra->setEnabled(enabled && sc >= RigComp_Extra);
    IParamBlock2* pb = owner->pblock;
    if (sc < RigComp_Extra) {
        ui->extraWidgetContainer->hide();
        const ComponentInfo* info = GetComponentInfo(sc);
        if (!info) {
            // The flag must be cleared on this early exit too; left set, it would make the rollup
            // ignore later edits and refreshes.
            updating = false;
            return;
        }
        const int type = owner->GetType();
        for (int k = 1; k <= 4; ++k) {
            const ComponentInfo::Value& v = info->values[k - 1];
            // A row needs a label and a parameter that suits the type. Arms on a quadruped shows
            // four rows, while on a biped the front cannon twists drop out and three remain.
            const bool shown = v.label && (v.param == 0 || IsParamShownForType(v.param, type));
            Label(k)->setVisible(shown);
            Spinner(k)->setVisible(shown);
            if (!shown)
                continue;
            Label(k)->setText(QString::fromWCharArray(v.label));
            Label(k)->setEnabled(enabled);
            // The range has to be set before the value, because setValue clamps to the current
            // range: a count of 12 would be shown as 10 if the previous component's limit of 10
            // were still in place.
            SetSpinnerRangeFromParam(Spinner(k), pb, v.param, 0.0, 99.0);
            {
                QSignalBlocker block(Spinner(k));
                Spinner(k)->setValue(pb ? pb->GetInt(v.param, 0) : 0);
            }
            Spinner(k)->setEnabled(enabled);
        }
        // The feature is an optional on/off option of the component. Head, for instance, shows
        // "Fangs" for an insect and no check box for other types.
        const bool feature = info->featureLabel && (info->featureParam == 0 || IsParamShownForType(info->featureParam, type));
        ui->rowWidgetToggle1->setVisible(feature);
        if (feature) {
            ui->toggle_1->setText(QString::fromWCharArray(info->featureLabel));
            QSignalBlocker block(ui->toggle_1);
            ui->toggle_1->setChecked(pb && pb->GetInt(info->featureParam, 0) != 0);
            ui->toggle_1->setEnabled(enabled);
        }
        const bool bones = info->useBonesParam != 0 && IsParamShownForType(info->useBonesParam, type);
        ui->toggle_bones->setVisible(bones);
        if (bones) {
            PlaceBonesToggle(info->bonesRow);
            const bool v = pb && pb->GetInt(info->useBonesParam, 0) != 0;
            {
                QSignalBlocker block(ui->toggle_bones);
                ui->toggle_bones->setChecked(v);
            }
            ui->toggle_bones->setEnabled(enabled);
            // The bones count can be edited only while its toggle is on, so this narrows the
            // enabled state set in the loop above and must come after it. isVisibleTo is used
            // because it also answers correctly while the rollup itself is hidden, when isVisible
            // would be false.
            if (info->bonesRow >= 2 && info->bonesRow <= 3 && Label(info->bonesRow)->isVisibleTo(this)) {
                Label(info->bonesRow)->setEnabled(enabled && v);
                Spinner(info->bonesRow)->setEnabled(enabled && v);
            }
        }
    } else {
        // Turns the component id back into an index into the extras: RigComp_Extra + 2 gives 2.
        const int i = sc - RigComp_Extra;
        ui->extraWidgetContainer->show();
        {
            QSignalBlocker a(ui->extra_name), b(ui->extra_side);
            ui->extra_name->setText(QString::fromStdWString(owner->GetExtraName(i)));
            ui->extra_side->setCurrentIndex(owner->GetExtraSide(i));
        }
        for (QWidget* w : std::initializer_list<QWidget*>{ui->extra_name, ui->extra_side, ui->lblExtraName, ui->lblExtraSide})
            w->setEnabled(enabled);
        const bool useBones = owner->GetExtraUseBones(i);
        ui->lblValue1->setText(QStringLiteral("Controls:"));
        ui->lblValue2->setText(QStringLiteral("Bones:"));
        for (int k = 1; k <= 2; ++k) {
            Label(k)->setVisible(true);
            Spinner(k)->setVisible(true);
            QSignalBlocker block(Spinner(k));
            Spinner(k)->setRange(0.0, 99.0);
            Spinner(k)->setValue(k == 1 ? owner->GetExtraNumControls(i) : owner->GetExtraNumBones(i));
        }
        ui->lblValue1->setEnabled(enabled);
        ui->value_1->setEnabled(enabled);
        ui->lblValue2->setEnabled(enabled && useBones);
        ui->value_2->setEnabled(enabled && useBones);
        // An extra has two counts, so rows 3 and 4 are hidden in case a built-in component left
        // them visible.
        for (int k = 3; k <= 4; ++k) {
            Label(k)->setVisible(false);
            Spinner(k)->setVisible(false);
        }
        ui->rowWidgetToggle1->setVisible(false);
        ui->toggle_bones->setVisible(true);
        PlaceBonesToggle(2);
        {
            QSignalBlocker block(ui->toggle_bones);
            ui->toggle_bones->setChecked(useBones);
        }
        ui->toggle_bones->setEnabled(enabled);
    }
    updating = false;
}

// Lets the pick mode set the button without acting as a click. An unblocked toggled signal would
// reach OnBtnParentExtraToggled, which starts a pick or pops the command mode.
void RigComponentsRollup::SetParentPickChecked(bool on)
{
    if (!ui)
        return;
    QSignalBlocker block(ui->btnParentExtra);
    ui->btnParentExtra->setChecked(on);
}

void RigComponentsRollup::OnComponentsListSelectionChanged()
{
    if (!owner || !ui || updating)
        return;
    QListWidgetItem* item = ui->components_list->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    const int id = item->data(Qt::UserRole).toInt();
    // The selection is a parameter, so a change is recorded as an undo step. Picking the component
    // that is already selected writes nothing and only refreshes the controls.
    if (id != owner->selectedComponent && owner->pblock) {
        theHold.Begin();
        owner->pblock->SetValue(rig_selected_component, 0, id);
        theHold.Accept(Text(342, "Rig System Change").toStdWString().c_str());
    }
    UpdateSelectedComponent();
}

// Renames the selected extra if the new name is neither taken nor reserved. The row text in the
// list is the extra's name, hence the rebuild after a successful rename.
void RigComponentsRollup::OnExtraNameEditingFinished()
{
    if (!owner || !ui || updating || owner->selectedComponent < RigComp_Extra)
        return;
    const int i = owner->selectedComponent - RigComp_Extra;
    const std::wstring name = ui->extra_name->text().toStdWString();
    // editingFinished comes on Return and again when the field loses focus, so an unchanged name
    // is common and must not be processed again.
    if (name == owner->GetExtraName(i))
        return;
    // Puts the old name back before showing the message. A later editingFinished from the same
    // field then finds an unchanged name and does not repeat the complaint.
    const auto refuse = [&](const wchar_t* text, const wchar_t* caption) {
        {
            QSignalBlocker block(ui->extra_name);
            ui->extra_name->setText(QString::fromStdWString(owner->GetExtraName(i)));
        }
        MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    };
    if (owner->IsExtraNameUsed(name.c_str(), i)) {
        refuse(L"This extra name is already used. Please use a different name.", L"Repeated Name");
        return;
    }
    if (RigSystem::IsReservedName(name)) {
        refuse(L"This extra name is reserved by the rig. Please use a different name.", L"Reserved Name");
        return;
    }
    owner->SetExtraName(i, name);
    RefreshComponentsList();
    Redraw();
}

// A combo box reports index -1 when it has no current entry, which is no side and is ignored.
// Other indices are passed on as the side value.
void RigComponentsRollup::OnExtraSideIndexChanged(int index)
{
    if (!owner || !ui || updating || owner->selectedComponent < RigComp_Extra || index < 0)
        return;
    owner->SetExtraSide(owner->selectedComponent - RigComp_Extra, index);
    Redraw();
}

void RigComponentsRollup::OnValue1Changed(double val) { OnValueChanged(1, val); }
void RigComponentsRollup::OnValue2Changed(double val) { OnValueChanged(2, val); }
void RigComponentsRollup::OnValue3Changed(double val) { OnValueChanged(3, val); }
void RigComponentsRollup::OnValue4Changed(double val) { OnValueChanged(4, val); }

// Common handler of the four spinners; row is 1 to 4. For a built-in component the table maps the
// row to a parameter, so row 3 of Tail writes rig_tail_bones. For an extra, row 1 is the controls
// and row 2 the bones.
void RigComponentsRollup::OnValueChanged(int row, double val)
{
    if (!owner || !ui || updating)
        return;
    // During a drag the hold is already open, so the change joins it. A typed value finds none and
    // gets its own undo step, and only a hold opened here is closed here.
    const bool opened = !theHold.Holding();
    if (opened)
        theHold.Begin();
    const int n = static_cast<int>(val);
    const int sc = owner->selectedComponent;
    // A count that would take the rig past the node cap is refused (the block's validator, or the extras' own
    // check): the spinner shows the kept count again, and outside a drag a message says why.
    bool refused = false;
    // The extras' setters can return false for more than one reason, so the flag tells whether the
    // node cap was the cause. It is cleared first because an earlier refusal may have left it set.
    owner->nodeCapRefused = false;
    if (sc < RigComp_Extra) {
        const ComponentInfo* info = GetComponentInfo(sc);
        if (info && info->values[row - 1].param != 0 && owner->pblock) {
            PB2Value v;
            v.i = n;
            refused = !owner->pblock->SetValueChecked(info->values[row - 1].param, 0, v, 0);
        }
    } else if (row == 1) {
        refused = !owner->SetExtraNumControls(sc - RigComp_Extra, n) && owner->nodeCapRefused;
    } else if (row == 2) {
        refused = !owner->SetExtraNumBones(sc - RigComp_Extra, n) && owner->nodeCapRefused;
    }
    // The hold is closed before the message below, so no undo step stays open while the dialog
    // waits.
    if (opened)
        theHold.Accept(L"Parameter Change");
    if (refused) {
        UpdateSelectedComponent();
        if (!dragHold)
            MessageBoxW(nullptr, RigSystem::NodeCapReason().c_str(), L"Parameter Change", MB_OK | MB_ICONWARNING);
    }
}

// Wraps a spinner drag in one undo step. If a drag goes from 2 to 5 by way of 3 and 4,
// OnValueChanged writes each value into the same hold, and one undo returns to 2. A cancelled drag
// rolls the hold back.
void RigComponentsRollup::OnValueInteractiveChanged(bool interactive, bool userCancelled)
{
    if (!owner || !ui || updating)
        return;
    if (interactive) {
        // dragHold records that the hold was opened here. If some other operation already had one
        // open, the flag stays false and the end of the drag leaves that hold to its opener.
        if (!theHold.Holding()) {
            theHold.Begin();
            dragHold = true;
        }
    } else if (dragHold) {
        dragHold = false;
        if (userCancelled)
            theHold.Cancel();
        else
            theHold.Accept(L"Parameter Change");
    }
}

// Writes the feature flag of a built-in component; extras have no such option. A refused change is
// followed by a refresh, which sets the check box back to the stored value.
void RigComponentsRollup::OnToggle1Toggled(bool checked)
{
    if (!owner || !ui || updating || owner->selectedComponent >= RigComp_Extra || !owner->pblock)
        return;
    const ComponentInfo* info = GetComponentInfo(owner->selectedComponent);
    if (!info || !info->featureParam)
        return;
    theHold.Begin();
    PB2Value v;
    v.i = checked ? 1 : 0;
    const bool refused = !owner->pblock->SetValueChecked(info->featureParam, 0, v, 0);
    theHold.Accept(L"Parameter Change");
    if (refused) {
        UpdateSelectedComponent();
        MessageBoxW(nullptr, RigSystem::NodeCapReason().c_str(), L"Parameter Change", MB_OK | MB_ICONWARNING);
        return;
    }
    Redraw();
}

// Switches the separate bones count on or off, for a built-in component through its parameter and
// for an extra through the rig. On refusal the refresh restores the check box before the message
// appears.
void RigComponentsRollup::OnToggleBonesToggled(bool checked)
{
    if (!owner || !ui || updating)
        return;
    const int sc = owner->selectedComponent;
    if (sc < RigComp_Extra) {
        const ComponentInfo* info = GetComponentInfo(sc);
        if (!info || !info->useBonesParam || !owner->pblock)
            return;
        theHold.Begin();
        PB2Value v;
        v.i = checked ? 1 : 0;
        const bool refused = !owner->pblock->SetValueChecked(info->useBonesParam, 0, v, 0);
        theHold.Accept(L"Parameter Change");
        if (refused) {
            UpdateSelectedComponent();
            MessageBoxW(nullptr, RigSystem::NodeCapReason().c_str(), L"Parameter Change", MB_OK | MB_ICONWARNING);
            return;
        }
        // Updates the bones row at once, without a full refresh. The rows accepted here are the
        // same 2 and 3 that UpdateSelectedComponent handles.
        if (info->bonesRow >= 2 && info->bonesRow <= 3) {
            Label(info->bonesRow)->setEnabled(checked);
            Spinner(info->bonesRow)->setEnabled(checked);
        }
    } else {
        // Clears a refusal left by an earlier call, so that a false result below is blamed on the
        // node cap only when this very change hit it.
        owner->nodeCapRefused = false;
        if (!owner->SetExtraUseBones(sc - RigComp_Extra, checked) && owner->nodeCapRefused) {
            UpdateSelectedComponent();
            MessageBoxW(nullptr, RigSystem::NodeCapReason().c_str(), L"Parameter Change", MB_OK | MB_ICONWARNING);
            return;
        }
        ui->lblValue2->setEnabled(checked);
        ui->value_2->setEnabled(checked);
    }
    Redraw();
}

// The limit on the number of extras is checked first and has its own message; the node cap is a
// separate refusal reported by AddExtra. The list and controls are refreshed in either of the
// latter outcomes, so they match what the rig holds.
void RigComponentsRollup::OnBtnAddExtraClicked()
{
    if (!owner || !ui || updating)
        return;
    if (owner->GetNumExtras() >= kMaxRigExtras) {
        const std::wstring text = L"A rig holds at most " + std::to_wstring(kMaxRigExtras) + L" extras.";
        MessageBoxW(nullptr, text.c_str(), L"Add Extra", MB_OK | MB_ICONWARNING);
        return;
    }
    if (!owner->AddExtra(L"", L"", RigSide_None, 1, 2, false) && owner->nodeCapRefused)
        MessageBoxW(nullptr, RigSystem::NodeCapReason().c_str(), L"Add Extra", MB_OK | MB_ICONWARNING);
    RefreshComponentsList();
    UpdateSelectedComponent();
    Redraw();
}

void RigComponentsRollup::OnBtnRemoveExtraClicked()
{
    if (!owner || !ui || updating || owner->selectedComponent < RigComp_Extra)
        return;
    owner->RemoveExtra(owner->selectedComponent - RigComp_Extra);
    // The removed extra's id may now belong to the next extra or to none. The rebuild settles on a
    // listed component first, and the refresh then fills the controls for it.
    RefreshComponentsList();
    UpdateSelectedComponent();
    Redraw();
}

// Pressing the button starts the pick of a parent for the extra, and releasing it by hand ends the
// pick by popping the command mode. When the mode ends by itself, SetParentPickChecked releases
// the button without coming through here.
void RigComponentsRollup::OnBtnParentExtraToggled(bool checked)
{
    if (!owner || !ui || updating)
        return;
    if (checked)
        StartExtraParentPick(owner);
    else if (Interface* core = GetCOREInterface())
        core->PopCommandMode();
}
