// The six rig attribute rollups.
#include "rig/body/rigattribrollups.h"

#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfklink.h"
#include "qtutils.h"
#include "rig/body/limbswitch.h"

#include <orvane/spinbox.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Veltrik::RigBuilders {

namespace {

// A non-positive value is replaced, since UpdateLinkControls divides a start time by the result.
int TicksPerFrame()
{
    const int tpf = GetTicksPerFrame();
    return tpf > 0 ? tpf : 160;
}

// Reuses the widget's vertical layout, so rows added by the base class and by derived constructors
// stack in one column in the order of the calls.
QVBoxLayout* Column(QWidget* w)
{
    auto* v = qobject_cast<QVBoxLayout*>(w->layout());
    return v ? v : new QVBoxLayout(w);
}

// With the horizontal size hint ignored and no minimum width, a button with a long link name
// cannot force the rollup wider.
void Ignored(QWidget* w)
{
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    w->setMinimumWidth(0);
}

}  // namespace

// The label keeps its preferred width and the widget, whose own width hint is ignored, takes what
// is left. The returned row has no parent yet, so the caller must add it to a layout, which then
// owns it.
QHBoxLayout* MakeLabeledRow(const QString& label, QWidget* widget, QWidget* parent)
{
    auto* row = new QHBoxLayout();
    auto* l = new QLabel(label, parent);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(l);
    row->addWidget(widget);
    return row;
}

// ================================================================ common
RigAttribRollup::RigAttribRollup(RigAttrib* a) : attrib(a)
{
    // The layout installs itself on the widget, which owns it from then on. It exists before a
    // derived constructor runs, so Column finds it there.
    new QVBoxLayout(this);
}

RigAttribRollup::~RigAttribRollup()
{
    // The back pointer is cleared only while it still names this rollup. If another rollup has
    // registered itself with the attribute since, clearing it would cut that one off from
    // RefreshLinkRollup.
    if (attrib && attrib->rollup == this)
        attrib->rollup = nullptr;
}

void RigAttribRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* block)
{
    // Joins both directions: the rollup reaches its attribute through attrib, and
    // RefreshLinkRollup reaches the rollup through a->rollup. This precedes the base call, so
    // whatever that call triggers already sees the new attribute. An owner of another type leaves
    // the old pair in place.
    if (auto* a = dynamic_cast<RigAttrib*>(owner)) {
        attrib = a;
        a->rollup = this;
    }
    QOrvaneParamBlockWidget::SetParamBlock(owner, block);
}

// Covers every double spin box below this widget, so a spinner that needs another step must be set
// afterwards, as LimbAttribRollup does.
void RigAttribRollup::SetupSpinnerSteps()
{
    for (QDoubleSpinBox* s : findChildren<QDoubleSpinBox*>())
        s->setSingleStep(1.0);
}

// The name becomes the Qt object name, and UpdateLimbControls and SetupSpinnerSteps look widgets
// up by it. A name changed here must change there too, or those lookups find nothing and skip the
// widget without a message.
QDoubleSpinBox* RigAttribRollup::AddSpin(const char* name, const QString& label, const QString& suffix)
{
    auto* s = new OrvaneSDK::QorvaneDoubleSpinBox(this);
    s->setObjectName(QString::fromLatin1(name));
    if (!suffix.isEmpty())
        s->setSuffix(suffix);
    Column(this)->addLayout(MakeLabeledRow(label, s, this));
    return s;
}

CurveAttribRollup::CurveAttribRollup(RigAttrib* a) : RigAttribRollup(a)
{
    AddSpin("manual_stretch", tr("Manual Stretch:"), QStringLiteral("%"));
    AddSpin("auto_stretch", tr("Auto Stretch:"), QStringLiteral("%"));
    AddSpin("squash", tr("Squash:"), QStringLiteral("%"));
    AddSpin("backwards", tr("Backwards:"), QStringLiteral("%"));
    AddSpin("slide_joints", tr("Slide Joints:"), QStringLiteral("%"));
    // SetupRolloutWidgets comes last in the constructors, once the child widgets exist.
    SetupRolloutWidgets(this);
}

FootAttribRollup::FootAttribRollup(RigAttrib* a) : RigAttribRollup(a)
{
    // Code point U+00B0 is the degree sign; all seven foot values show it as their suffix.
    const QString deg = QString(QChar(0x00B0));
    AddSpin("foot_roll", tr("Foot Roll:"), deg);
    AddSpin("foot_break", tr("Foot Break:"), deg);
    AddSpin("banking", tr("Banking:"), deg);
    AddSpin("heel_pivot", tr("Heel Pivot:"), deg);
    AddSpin("ball_pivot", tr("Ball Pivot:"), deg);
    AddSpin("toe_pivot", tr("Toe Pivot:"), deg);
    AddSpin("toe_bend", tr("Toe Bend:"), deg);
    SetupRolloutWidgets(this);
}

HeadAttribRollup::HeadAttribRollup(RigAttrib* a) : RigAttribRollup(a)
{
    AddSpin("rotation_space", tr("Rotation Space:"), QStringLiteral("%"));
    SetupRolloutWidgets(this);
}

RootAttribRollup::RootAttribRollup(RigAttrib* a) : RigAttribRollup(a)
{
    AddSpin("follow_horizontal", tr("Follow Horizontal:"), QStringLiteral("%"));
    AddSpin("follow_vertical", tr("Follow Vertical:"), QStringLiteral("%"));
    AddSpin("follow_turning", tr("Follow Turning:"), QStringLiteral("%"));
    // The two offsets pass an empty suffix, so AddSpin leaves them as plain numbers beside the
    // percentages.
    AddSpin("vertical_offset", tr("Vertical Offset:"), QString());
    AddSpin("ground_offset", tr("Ground Offset:"), QString());
    auto* ground = new QCheckBox(tr("Use Ground"), this);
    ground->setObjectName(QStringLiteral("use_ground"));
    Column(this)->addWidget(ground);
    SetupRolloutWidgets(this);
}

// ================================================================ limb
LimbAttribRollup::LimbAttribRollup(RigAttrib* a) : RigAttribRollup(a)
{
    auto* buttons = new QHBoxLayout();
    fk = new QPushButton(tr("FK"), this);
    ik = new QPushButton(tr("IK"), this);
    buttons->addWidget(fk);
    buttons->addWidget(ik);
    Column(this)->addLayout(buttons);
    AddSpin("ikfk_blend", tr("IKFK Blend:"), QStringLiteral("%"));
    AddSpin("manual_stretch", tr("Manual Stretch:"), QStringLiteral("%"));
    AddSpin("auto_stretch", tr("Auto Stretch:"), QStringLiteral("%"));
    AddSpin("softness", tr("Soft IK:"), QStringLiteral("%"));
    AddSpin("rotation_space", tr("Rotation Space:"), QStringLiteral("%"));
    AddSpin("flexion_bias", tr("Flexion Bias:"), QString(QChar(0x00B0)));
    AddSpin("squash", tr("Squash:"), QStringLiteral("%"));
    AddSpin("bendy", tr("Bendy:"), QStringLiteral("%"));
    // This box gets no object name. Its state lives in the chain's parameter block rather than the
    // attribute's, so UpdateLimbControls fills it and OnAutoMatchToggled writes it back.
    autoMatch = new QCheckBox(tr("Auto IKFK Match"), this);
    Column(this)->addWidget(autoMatch);
    connect(fk, &QAbstractButton::clicked, this, &LimbAttribRollup::OnFKClicked);
    connect(ik, &QAbstractButton::clicked, this, &LimbAttribRollup::OnIKClicked);
    // toggled also fires when code changes the box, unlike clicked, which is why
    // UpdateLimbControls blocks the signal while it sets the state.
    connect(autoMatch, &QAbstractButton::toggled, this, &LimbAttribRollup::OnAutoMatchToggled);
    SetupRolloutWidgets(this);
}

// The limb controls are refreshed after the base call, because they are computed from the
// attribute that the call has just stored.
void LimbAttribRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* block)
{
    RigAttribRollup::SetParamBlock(owner, block);
    UpdateLimbControls();
}

void LimbAttribRollup::UpdateUI(TimeValue t)
{
    RigAttribRollup::UpdateUI(t);
    UpdateLimbControls();
}

// Any parameter change recomputes all the enabled states, whatever its id, since the squash and
// bendy flags and the chain can each alter them.
void LimbAttribRollup::UpdateParameterUI(TimeValue t, ParamID id, int tabIndex)
{
    RigAttribRollup::UpdateParameterUI(t, id, tabIndex);
    UpdateLimbControls();
}

void LimbAttribRollup::SetupSpinnerSteps()
{
    // The base call gives every spinner a step of 1.0, so it must run first; in the other order it
    // would overwrite the finer step of softness.
    RigAttribRollup::SetupSpinnerSteps();
    if (auto* soft = findChild<QDoubleSpinBox*>(QStringLiteral("softness")))
        soft->setSingleStep(0.2);
}

// Derives the enabled states from two sources: the chain decides the blend, stretch, rotation
// space and flexion controls, while the attribute's own flags decide squash and bendy. Without a
// parameter block nothing is touched.
void LimbAttribRollup::UpdateLimbControls()
{
    auto* limb = dynamic_cast<LimbAttrib*>(attrib);
    IParamBlock2* pb = limb ? limb->pblock : nullptr;
    if (!pb)
        return;
    auto* chain = dynamic_cast<IKFKChain*>(limb->GetIKFKChain());
    IParamBlock2* cpb = chain ? chain->GetParamBlock(0) : nullptr;
    const bool enabled = chain != nullptr;
    // Flexion bias needs more than three joints: a chain of 3 leaves it disabled and a chain of 4
    // enables it. A missing chain or block counts as false.
    const bool more = cpb && cpb->Count(IKFKChain::ik_joints) > 3;
    const bool match = cpb && cpb->GetInt(IKFKChain::ik_auto_ikfk_match, 0) != 0;
    auto enable = [this](const char* name, bool on) {
        if (QWidget* w = findChild<QWidget*>(QString::fromLatin1(name)))
            w->setEnabled(on);
    };
    enable("ikfk_blend", enabled);
    enable("manual_stretch", enabled);
    enable("auto_stretch", enabled);
    enable("rotation_space", enabled);
    enable("flexion_bias", more);
    enable("squash", pb->GetInt(la_squash_active, 0) != 0);
    enable("bendy", pb->GetInt(la_bendy_active, 0) != 0);
    if (autoMatch) {
        // Without the blocker, setChecked would emit toggled, and OnAutoMatchToggled would write
        // the value back to the chain and add an undo step for a mere refresh.
        const QSignalBlocker block(autoMatch);
        autoMatch->setEnabled(enabled);
        autoMatch->setChecked(match);
    }
}

void LimbAttribRollup::OnFKClicked()
{
    if (auto* limb = dynamic_cast<LimbAttrib*>(attrib))
        SwitchToFK(limb);
}

void LimbAttribRollup::OnIKClicked()
{
    if (auto* limb = dynamic_cast<LimbAttrib*>(attrib))
        SwitchToIK(limb);
}

void LimbAttribRollup::OnAutoMatchToggled(bool checked)
{
    if (auto* limb = dynamic_cast<LimbAttrib*>(attrib))
        SetAutoIKFKMatch(limb, checked);
}

// ================================================================ link
LinkAttribRollup::LinkAttribRollup(RigAttrib* a) : RigAttribRollup(a)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    auto* grid = new QGridLayout();
    for (int i = 0; i < 4; ++i) {
        links[i] = new QPushButton(tr("Link %1").arg(i + 1), this);
        Ignored(links[i]);
        // Fills a two by two grid row by row: i = 2 goes to row 1, column 0. UpdateLinkControls
        // later replaces the numbered texts with the link names that are not empty.
        grid->addWidget(links[i], i / 2, i % 2);
    }
    Column(this)->addLayout(grid);
    addLink = new QPushButton(tr("Add Link"), this);
    // Checkable because its pressed state mirrors the pick mode: pressing starts picking,
    // releasing stops it, and the mode itself sets the state through SetAddLinkChecked.
    addLink->setCheckable(true);
    linkToWorld = new QPushButton(tr("Link to World"), this);
    deleteLink = new QPushButton(tr("Delete Link"), this);
    for (QPushButton* b : {addLink, linkToWorld, deleteLink}) {
        Ignored(b);
        Column(this)->addWidget(b);
    }
    table = new QTableWidget(0, 2, this);
    table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    table->setMinimumHeight(120);
    table->setHorizontalHeaderLabels({tr("Frame"), tr("Target")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setMinimumSectionSize(0);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(23);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place; a start frame is changed through the Start Time spinner,
    // which acts on the selected row.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Column(this)->addWidget(table);
    startTime = new OrvaneSDK::QorvaneSpinBox(this);
    Column(this)->addLayout(MakeLabeledRow(tr("Start Time:"), startTime, this));
    startTime->setMinimumWidth(0);

    connect(links[0], &QAbstractButton::clicked, this, &LinkAttribRollup::OnLink1Clicked);
    connect(links[1], &QAbstractButton::clicked, this, &LinkAttribRollup::OnLink2Clicked);
    connect(links[2], &QAbstractButton::clicked, this, &LinkAttribRollup::OnLink3Clicked);
    connect(links[3], &QAbstractButton::clicked, this, &LinkAttribRollup::OnLink4Clicked);
    connect(addLink, &QAbstractButton::toggled, this, &LinkAttribRollup::OnAddLinkToggled);
    connect(linkToWorld, &QAbstractButton::clicked, this, &LinkAttribRollup::OnLinkToWorldClicked);
    connect(deleteLink, &QAbstractButton::clicked, this, &LinkAttribRollup::OnDeleteLinkClicked);
    connect(table, &QTableWidget::itemSelectionChanged, this, &LinkAttribRollup::OnTableSelectionChanged);
    // valueChanged can have several overloads in Qt, so the int version is named explicitly.
    connect(startTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &LinkAttribRollup::OnStartTimeValueChanged);
    // This signal brackets a drag of the spinner, while valueChanged delivers the values in
    // between; together they make one retime.
    connect(startTime, &OrvaneSDK::QorvaneSpinBox::interactiveChanged, this,
            &LinkAttribRollup::OnStartTimeInteractiveChanged);
    SetupRolloutWidgets(this);
}

void LinkAttribRollup::SetParamBlock(ReferenceMaker* owner, IParamBlock2* block)
{
    RigAttribRollup::SetParamBlock(owner, block);
    // The table is filled before the controls are updated, here and in the two update methods
    // below. Both steps read the selected row from the attribute, so neither depends on the
    // table's own selection.
    FillLinkTable();
    UpdateLinkControls();
}

void LinkAttribRollup::UpdateUI(TimeValue t)
{
    RigAttribRollup::UpdateUI(t);
    FillLinkTable();
    UpdateLinkControls();
}

void LinkAttribRollup::UpdateParameterUI(TimeValue t, ParamID id, int tabIndex)
{
    RigAttribRollup::UpdateParameterUI(t, id, tabIndex);
    FillLinkTable();
    UpdateLinkControls();
}

int LinkAttribRollup::GetSelectedRow() const
{
    if (!table)
        return -1;
    // Whole rows are selected, one at a time, so the selected items are cells of the same row and
    // the first one gives its index. No selection gives -1.
    const QList<QTableWidgetItem*> items = table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

void LinkAttribRollup::SetAddLinkChecked(bool on)
{
    if (!addLink)
        return;
    // The pick mode calls this on entry and exit. With signals on, the change would reach
    // OnAddLinkToggled and start or stop picking from inside that same mode.
    const QSignalBlocker block(addLink);
    addLink->setChecked(on);
}

void LinkAttribRollup::FillLinkTable()
{
    LinkAttrib* link = Link();
    // Without a link controller the table keeps the rows it had.
    if (!link || !table || !FindLinkController(link))
        return;
    // Emptying the table and selecting a row both change the selection. The flag makes
    // OnTableSelectionChanged ignore that; otherwise it would store -1 in link->selectedRow while
    // the rows are gone, and the selection could not be restored below.
    refilling = true;
    table->setRowCount(0);
    const std::vector<LinkTableRow> rows = LinkTableRows(link);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(QString::number(rows[static_cast<size_t>(i)].frame)));
        table->setItem(i, 1, new QTableWidgetItem(QString::fromStdWString(rows[static_cast<size_t>(i)].target)));
    }
    // A stored row beyond the end, as after deleting the last entry, selects nothing.
    if (!rows.empty() && link->selectedRow >= 0 && link->selectedRow < static_cast<int>(rows.size()))
        table->selectRow(link->selectedRow);
    refilling = false;
}

void LinkAttribRollup::UpdateLinkControls()
{
    LinkAttrib* link = Link();
    IParamBlock2* pb = link ? link->pblock : nullptr;
    if (!pb)
        return;
    static const ParamID names[4] = {lk_link1_name, lk_link2_name, lk_link3_name, lk_link4_name};
    for (int i = 0; i < 4; ++i) {
        const MCHAR* s = pb->GetStr(names[i], 0);
        // An unset or empty name leaves the button with the text it already has.
        if (links[i] && s && *s)
            links[i]->setText(QString::fromWCharArray(s));
    }
    IKFKLink* l = FindLinkController(link);
    const int count = l ? l->GetNumTargets() : 0;
    const int row = link->selectedRow;
    // True only for a row that exists, and the count is 0 without a link, so l is not null
    // wherever this holds. The start time below relies on that.
    const bool on = count >= 1 && row >= 0 && row < count;
    if (deleteLink)
        deleteLink->setEnabled(on);
    if (startTime) {
        // Setting the value with signals on would reach OnStartTimeValueChanged and retime the
        // entry that is merely being shown. A start of 960 ticks at 160 per frame shows as 6.
        const QSignalBlocker block(startTime);
        startTime->setEnabled(on);
        startTime->setValue(on ? l->GetStartTime(row) / TicksPerFrame() : 0);
    }
}

// The four buttons pass their slot counted from 1. A null link is harmless, as AddNamedLinkTarget
// finds no controller for it and returns false.
void LinkAttribRollup::OnLink1Clicked() { AddNamedLinkTarget(Link(), 1); }
void LinkAttribRollup::OnLink2Clicked() { AddNamedLinkTarget(Link(), 2); }
void LinkAttribRollup::OnLink3Clicked() { AddNamedLinkTarget(Link(), 3); }
void LinkAttribRollup::OnLink4Clicked() { AddNamedLinkTarget(Link(), 4); }

void LinkAttribRollup::OnAddLinkToggled(bool checked)
{
    if (!Link())
        return;
    if (checked)
        StartLinkPick(Link());
    else
        StopLinkPick();
}

void LinkAttribRollup::OnLinkToWorldClicked() { AddWorldLinkTarget(Link()); }

void LinkAttribRollup::OnDeleteLinkClicked()
{
    LinkAttrib* link = Link();
    if (!link || GetSelectedRow() < 0)
        return;
    // DeleteSelectedLink works on the attribute's row, so the table's selection is copied there
    // first.
    link->selectedRow = GetSelectedRow();
    DeleteSelectedLink(link);
}

void LinkAttribRollup::OnTableSelectionChanged()
{
    // Changes made by FillLinkTable are skipped, so the stored row follows only selections made
    // outside a refill.
    if (refilling || !Link())
        return;
    Link()->selectedRow = GetSelectedRow();
    UpdateLinkControls();
}

void LinkAttribRollup::OnStartTimeValueChanged(int val)
{
    LinkAttrib* link = Link();
    if (!link || !link->pblock || !FindLinkController(link))
        return;
    // True means an entry was selected, not that it moved. The refresh therefore also serves a
    // refused frame, putting the entry's real frame back in the spinner, and it shows the new
    // order when the entries were re-sorted.
    if (RetimeSelectedLink(link, val)) {
        FillLinkTable();
        UpdateLinkControls();
    }
}

void LinkAttribRollup::OnStartTimeInteractiveChanged(bool interactive, bool userCancelled)
{
    LinkAttrib* link = Link();
    if (!link || !link->pblock || !FindLinkController(link))
        return;
    // The start of a drag opens the undo step and its end closes it. On a cancel the spinner's
    // value is passed but not used, since EndLinkRetime restores the earlier state instead.
    if (interactive)
        BeginLinkRetime(link);
    else
        EndLinkRetime(link, userCancelled, startTime ? startTime->value() : 0);
}

// ================================================================ hooks
QWidget* CreateRigAttribRollup(ReferenceMaker& owner, IParamBlock2& block, MapID, MSTR& title)
{
    auto* a = dynamic_cast<RigAttrib*>(&owner);
    // Accepts a rig attribute's block 0 and nothing else; null tells the caller that there is no
    // rollup.
    if (!a || block.ID() != 0)
        return nullptr;
    RigAttribRollup* w = nullptr;
    // The class ID picks the widget and its title. An ID that matches none of the six leaves w
    // null, and the title is then unchanged.
    const Class_ID id = a->ClassID();
    if (id == LIMBATTRIB_CLASS_ID) {
        w = new LimbAttribRollup(a);
        title = LimbAttribRollup::tr("Limb Attributes").toStdWString().c_str();
    } else if (id == CURVEATTRIB_CLASS_ID) {
        w = new CurveAttribRollup(a);
        title = CurveAttribRollup::tr("Curve Attributes").toStdWString().c_str();
    } else if (id == HEADATTRIB_CLASS_ID) {
        w = new HeadAttribRollup(a);
        title = HeadAttribRollup::tr("Head Attributes").toStdWString().c_str();
    } else if (id == FOOTATTRIB_CLASS_ID) {
        w = new FootAttribRollup(a);
        title = FootAttribRollup::tr("Foot Attributes").toStdWString().c_str();
    } else if (id == LINKATTRIB_CLASS_ID) {
        w = new LinkAttribRollup(a);
        title = LinkAttribRollup::tr("Link Attributes").toStdWString().c_str();
    } else if (id == ROOTATTRIB_CLASS_ID) {
        w = new RootAttribRollup(a);
        title = RootAttribRollup::tr("Root Attributes").toStdWString().c_str();
    }
    // Binding happens after construction, and it registers the rollup with its attribute, so later
    // refreshes can find it.
    if (w)
        w->SetParamBlock(a, &block);
    return w;
}

void RefreshLinkRollup(LinkAttrib* link)
{
    // Does nothing when the attribute is null, has no rollup registered, or has one of another
    // type, so link operations can call it whether or not a rollup is open.
    if (auto* r = link ? dynamic_cast<LinkAttribRollup*>(link->rollup) : nullptr) {
        r->FillLinkTable();
        r->UpdateLinkControls();
    }
}

void SetLinkRollupAddChecked(LinkAttrib* link, bool on)
{
    if (auto* r = link ? dynamic_cast<LinkAttribRollup*>(link->rollup) : nullptr)
        r->SetAddLinkChecked(on);
}

}  // namespace Veltrik::RigBuilders
