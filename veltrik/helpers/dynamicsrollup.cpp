// The rollup of the dynamics helper, laid out as its dialog template: the "Simulate" button, then one row per
// parameter with a right-aligned label and a spinner named after the parameter.
#include "helpers/dynamicsrollup.h"

#include "helpers/dynamics.h"
#include "qtutils.h"

#include <orvane/core.h>
#include <orvane/qtwidgets.h>
#include <orvane/spinbox.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <limits>

namespace {

// Builds the rollup's widgets from a table and turns a button press into a simulation run. The
// constructor makes a label and a spinner for each table row and leaves the values to the host's
// parameter binding. SetParamBlock has to come before a press can do anything: it records the
// object with its life token, and OnSimulate checks that token before it sends the press through
// the installed procedure or straight to the object.
constexpr UINT kWmCommand = 0x111;

// A template row: the label's text and object name, the parameter's internal name, the spinner kind and its
// lower limit.
enum class SpinKind { Int, World, Float };
struct Row {
    const char* label;
    const char* labelName;
    const char* param;
    SpinKind kind;
    double minimum;
};

constexpr double kOpen = -999999999.0;

// The limits repeat the lower ends of the ranges in the parameter block (iterations 1, bounciness
// and friction 0), so a change there belongs here too. The parameters size and nodes have no row.
const Row kRows[] = {
    {"Iterations:", "lblIterations", "iterations", SpinKind::Int, 1.0},
    {"Gravity:", "lblGravity", "gravity", SpinKind::World, kOpen},
    {"Stiffness:", "lblStiffness", "stiffness", SpinKind::Float, kOpen},
    {"Damping: ", "lblDamping", "damping", SpinKind::Float, kOpen},
    {"Velocity:", "lblVelocity", "velocity", SpinKind::World, kOpen},
    {"Ang Vel: ", "lblAngVel", "angular velocity", SpinKind::Float, kOpen},
    {"Bounciness:", "lblBounciness", "bounciness", SpinKind::Float, 0.0},
    {"Friction:", "lblFriction", "friction", SpinKind::Float, 0.0},
};

}  // namespace

DynamicsRollup::DynamicsRollup()
{
    setObjectName(QStringLiteral("DynamicsRollup"));
    // The template's 108 x 143 dialog units.
    resize(162, 232);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    simulate = new QPushButton(QStringLiteral("Simulate"), this);
    simulate->setObjectName(QStringLiteral("btnSimulate"));
    grid->addWidget(simulate, 0, 0, 1, 2);
    // The button fills row 0 across both columns, so the parameters take rows 1 to 8 and the
    // stretch ends up on row 9.
    int r = 1;
    for (const Row& row : kRows) {
        auto* label = new QLabel(QString::fromLatin1(row.label), this);
        label->setObjectName(QString::fromLatin1(row.labelName));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QWidget* spin = nullptr;
        if (row.kind == SpinKind::Int) {
            auto* s = new OrvaneSDK::QorvaneSpinBox(this);
            s->setRange(static_cast<int>(row.minimum), std::numeric_limits<int>::max());
            s->setSingleStep(1);
            spin = s;
        } else {
            OrvaneSDK::QorvaneDoubleSpinBox* s = row.kind == SpinKind::World ? new OrvaneSDK::QorvaneWorldSpinBox(this)
                                                                             : new OrvaneSDK::QorvaneDoubleSpinBox(this);
            s->setMinimum(row.minimum);
            s->setSingleStep(1.0);
            spin = s;
        }
        spin->setObjectName(QString::fromLatin1(row.param));
        grid->addWidget(label, r, 0);
        grid->addWidget(spin, r, 1);
        ++r;
    }
    grid->setRowStretch(r, 1);
    connect(simulate, &QPushButton::clicked, this, &DynamicsRollup::OnSimulate);
    // Comes last, when the child widgets exist and carry their names.
    SetupRolloutWidgets(this);
}

DynamicsRollup::~DynamicsRollup() = default;

void DynamicsRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    owner = dynamic_cast<Dynamics*>(own);
    // owner is a raw pointer that nothing here clears when the object is deleted; the token taken
    // along with it is what tells.
    ownerLife = owner ? owner->LifeToken() : nullptr;
    QOrvaneParamBlockWidget::SetParamBlock(own, paramBlock);
}

void DynamicsRollup::OnSimulate()
{
    Dynamics* obj = ownerLife && *ownerLife ? owner : nullptr;
    if (!obj)
        return;
    IParamBlock2* pb = obj->pblock;
    // The procedure sits on the descriptor, which Dynamics objects share, so it may have been
    // installed for another object. Comparing Object() with obj keeps the press from simulating
    // the wrong one; the fallback calls this object directly.
    auto* proc = pb && pb->GetDesc() ? dynamic_cast<DynamicsDlgProc*>(pb->GetDesc()->GetUserDlgProc(0)) : nullptr;
    if (proc && proc->Object() == obj) {
        Interface* core = GetCOREInterface();
        proc->DlgProc(core ? core->GetTime() : 0, pb->GetMap(0), OrvaneSDK::WidgetHWnd(this), kWmCommand,
                      IDC_DYNAMICS_SIMULATE, 0);
    } else {
        obj->Simulate();
    }
}
