// The rollups of the corrective and mirror morph modifiers, laid out as their forms.
#include "modifiers/morphrollups.h"

#include "modifiers/correctivemorph.h"
#include "modifiers/mirrormorph.h"
#include "qtutils.h"

#include <orvane/spinbox.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds the two rollups in code and links each to the modifier it edits. The constructors create
// the controls, with the value controls named like the parameters of the block, and finish with
// the shared setup helpers. SetParamBlock then records the owner, passes the block to the base
// class and attaches the node menus, so it needs the controls to exist. The destructors clear the
// owner's pointer to the rollup. Label leaves the default alignment of QLabel in place when no
// flags are given.
QLabel* Label(QWidget* parent, const QString& text, const char* name, Qt::Alignment align = {})
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    if (align)
        l->setAlignment(align);
    return l;
}

// A checkable node button reading "None", as wide as the rollup.
QPushButton* NodeButton(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(QStringLiteral("None"), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Checkable, so the button can stay pressed after a click.
    b->setCheckable(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

}  // namespace

// ================================================================ corrective morph
CorrectiveMorphRollup::CorrectiveMorphRollup()
{
    setObjectName(QStringLiteral("CorrectiveMorphRollout"));
    resize(192, 159);
    setWindowTitle(tr("Corrective Morph"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->addWidget(Label(this, tr("Main Model:"), "lblMainModel"));
    mainModel = NodeButton(this, "main_model");
    layout->addWidget(mainModel);
    layout->addWidget(Label(this, tr("Pose Model:"), "lblPoseModel"));
    poseModel = NodeButton(this, "pose_model");
    layout->addWidget(poseModel);
    // Made without a parent; addLayout below hands it to the main layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayoutType"));
    row->addWidget(Label(this, tr("Type:"), "lblType", Qt::AlignRight | Qt::AlignVCenter));
    type = new QComboBox(this);
    type->setObjectName(QStringLiteral("type"));
    row->addWidget(type);
    layout->addLayout(row);

    // The parameter stores the position in the list, not the label: the entry "1" is value 0 and
    // "3" is value 2, matching the block's range 0 to 2.
    FillComboBox(type, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, 0);
    // Called last, when the child controls have been created.
    SetupRolloutWidgets(this);
}

CorrectiveMorphRollup::~CorrectiveMorphRollup()
{
    // The comparison protects a newer rollup: if the modifier already points at another one, that
    // pointer stays. The owner is null when the cast in SetParamBlock failed.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
}

void CorrectiveMorphRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    // A null or foreign owner gives null here, and the destructor then touches no modifier. The
    // owner is recorded before the base class call, so it is already set during that call.
    owner = dynamic_cast<CorrectiveMorphMod*>(own);
    QOrvaneParamBlockWidget::SetParamBlock(own, paramBlock);
    if (paramBlock) {
        // The menus are tied to a particular block and parameter id, so without a block there is
        // nothing to attach.
        AttachNodeParamContextMenu(mainModel, paramBlock, cm_main_model, 0);
        AttachNodeParamContextMenu(poseModel, paramBlock, cm_pose_model, 0);
    }
}

// ================================================================ mirror morph
MirrorMorphRollup::MirrorMorphRollup()
{
    setObjectName(QStringLiteral("MirrorMorphRollout"));
    resize(192, 200);
    setWindowTitle(tr("Mirror Morph"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->addWidget(Label(this, tr("Main Model:"), "lblMainModel"));
    mainModel = NodeButton(this, "main_model");
    layout->addWidget(mainModel);

    auto* box = new QGroupBox(tr("Axis:"), this);
    box->setObjectName(QStringLiteral("groupBoxAxis"));
    auto* axisRow = new QHBoxLayout(box);
    axisRow->setObjectName(QStringLiteral("horizontalLayoutAxis"));
    // The buttons get the group box as parent, and the row places them left to right in the order
    // of the calls, X, Y, Z.
    auto axisButton = [box, axisRow](const char* name, const QString& tip) {
        auto* b = new QPushButton(box);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
        b->setToolTip(tip);
        axisRow->addWidget(b);
        return b;
    };
    axisX = axisButton("axis_x", tr("X Axis"));
    axisY = axisButton("axis_y", tr("Y Axis"));
    axisZ = axisButton("axis_z", tr("Z Axis"));
    // A button group is no widget and takes no part in the layout. It is exclusive by default, so
    // checking one axis releases the others, and its parent deletes it with the rollup.
    axis = new QButtonGroup(this);
    axis->setObjectName(QStringLiteral("axis"));
    // Added without ids, the buttons get negative ids from Qt, so at this point an id is not yet
    // the axis number 0 to 2.
    axis->addButton(axisX);
    axis->addButton(axisY);
    axis->addButton(axisZ);
    layout->addWidget(box);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayoutControls"));
    grid->addWidget(Label(this, tr("Tolerance:"), "lblTolerance", Qt::AlignRight | Qt::AlignVCenter), 0, 0);
    tolerance = new OrvaneSDK::QorvaneWorldSpinBox(this);
    tolerance->setObjectName(QStringLiteral("tolerance"));
    tolerance->setMinimum(0.0);
    // Narrower than the block's own range, which goes up to 1e30.
    tolerance->setMaximum(999999999.0);
    // A starting value for the control alone; the parameter's default in the block is 0.005.
    tolerance->setValue(0.01);
    grid->addWidget(tolerance, 0, 1);
    grid->addWidget(Label(this, tr("Mirror Type:"), "lblMirrorType", Qt::AlignRight | Qt::AlignVCenter), 1, 0);
    mirrorType = new QComboBox(this);
    mirrorType->setObjectName(QStringLiteral("mirror_type"));
    grid->addWidget(mirrorType, 1, 1);
    layout->addLayout(grid);

    // The order carries the meaning: positions 0, 1 and 2 are the modes ApplyMirrorTable tests, so
    // "Flip" must stay third. Reordering the entries would change what saved values do.
    FillComboBox(mirrorType, {QStringLiteral("+ to -"), QStringLiteral("- to +"), QStringLiteral("Flip")}, 0);
    SetupAxisButtons(axis, axisX, axisY, axisZ);
    SetupRolloutWidgets(this);
}

MirrorMorphRollup::~MirrorMorphRollup()
{
    // Clears the pointer just when it still refers to this rollup, so that the modifier's
    // destructor does not call into a deleted one.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
}

void MirrorMorphRollup::SetParamBlock(ReferenceMaker* own, IParamBlock2* paramBlock)
{
    // Taken again on every call, so the destructor clears the pointer of the latest owner.
    owner = dynamic_cast<MirrorMorphMod*>(own);
    QOrvaneParamBlockWidget::SetParamBlock(own, paramBlock);
    if (paramBlock)
        AttachNodeParamContextMenu(mainModel, paramBlock, mm_main_model, 0);
}
