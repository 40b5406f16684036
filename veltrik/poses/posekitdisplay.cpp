// PoseKit in the viewport (a figure with arms, legs and a round head inside a ring, scaled by "size"), its boxes,
// hit test, snap and creation, and its command-panel rollout PoseKitQtRollout.
#include "poses/posekit.h"
#include "poses/posekitdisplay.h"

#include "helperdisplay.h"
#include "qtutils.h"
#include "stringtable.h"
#include "veltrikinterface.h"

#include <orvane/node.h>
#include <orvane/spinbox.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Draws the pose kit's icon from three outlines, gives its local box, and builds the rollout that
// edits its size and opens the manager. Display makes the outlines afresh on each call in a flat
// unit frame and leaves the scaling to DrawScaledPolyline; hit test and world box go to shared
// helpers that receive the kit. Kit and rollout point at each other: CreatePoseKitRollout makes
// both links, and the rollout's destructor clears the kit's side. Text replaces a missing string
// with an empty one, so its callers need no null check.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

// One continuous outline as x, y pairs, so the order of the rows is the shape. The points stay
// within about 0.85 of the origin, inside the ring.
constexpr float kBody[63][2] = {
    {-0.188217f, -0.0095419f}, {-0.141767f, 0.261232f}, {-0.156175f, 0.257044f}, {-0.26585f, 0.174338f},
    {-0.274436f, 0.14962f}, {-0.317593f, -0.0938326f}, {-0.330885f, -0.11757f}, {-0.35365f, -0.132475f},
    {-0.380726f, -0.135142f}, {-0.40603f, -0.125211f}, {-0.423414f, -0.104308f}, {-0.42858f, -0.077623f},
    {-0.383215f, 0.221134f}, {-0.37278f, 0.246442f}, {-0.355487f, 0.267664f}, {-0.144916f, 0.444116f},
    {-0.121389f, 0.458127f}, {-0.0949048f, 0.465083f}, {0.0149608f, 0.46593f}, {0.0418536f, 0.460983f},
    {0.0656277f, 0.447472f}, {0.0836477f, 0.426905f}, {0.207812f, 0.151422f}, {0.228037f, 0.135153f},
    {0.451378f, 0.0290826f}, {0.470633f, 0.0098969f}, {0.47831f, -0.0161863f}, {0.472495f, -0.0427397f},
    {0.455263f, -0.0638027f}, {0.430279f, -0.0745965f}, {0.403133f, -0.0727331f}, {0.155582f, 0.0461575f},
    {0.134717f, 0.0639533f}, {0.117875f, 0.085609f}, {0.0868972f, 0.13099f}, {0.0749451f, 0.134539f},
    {0.0304421f, -0.0525509f}, {0.030695f, -0.0782496f}, {0.356719f, -0.619523f}, {0.366825f, -0.644922f},
    {0.367689f, -0.672244f}, {0.359274f, -0.698253f}, {0.342535f, -0.719862f}, {0.319556f, -0.734697f},
    {0.292886f, -0.74061f}, {0.265861f, -0.736594f}, {0.242048f, -0.723206f}, {0.224498f, -0.702239f},
    {-0.0734337f, -0.240567f}, {-0.144895f, -0.446685f}, {-0.157327f, -0.47116f}, {-0.172977f, -0.493713f},
    {-0.344913f, -0.707989f}, {-0.36356f, -0.728039f}, {-0.388323f, -0.739447f}, {-0.415591f, -0.73967f},
    {-0.440514f, -0.728617f}, {-0.459151f, -0.708691f}, {-0.468228f, -0.682967f}, {-0.466252f, -0.655761f},
    {-0.453755f, -0.631461f}, {-0.284446f, -0.381141f}, {-0.273755f, -0.356295f},
};

// Read forwards the table gives x, read backwards it gives y, for points about 7.5 degrees apart.
// Entry 6 serves as both coordinates of the diagonal point.
constexpr float kRingQuarter[13] = {0.999042f, 0.990584f, 0.965152f, 0.923093f, 0.865186f, 0.792432f, 0.706243f,
                                    0.608015f, 0.49946f,  0.382312f, 0.258589f, 0.130409f, 0.0f};

}  // namespace

namespace PoseKitIcon {

std::vector<Point3> Body()
{
    std::vector<Point3> pts;
    for (const auto& p : kBody)
        pts.emplace_back(p[0], p[1], 0.0f);
    return pts;
}

// Steps by 15 degrees around a fixed centre: k = 0 gives (0.2397, 0.6834) and k = 6 the top at
// (0.0869, 0.8362). The last point is at 345 degrees, so the first is not repeated.
std::vector<Point3> Head()
{
    std::vector<Point3> pts;
    for (int k = 0; k < 24; ++k) {
        const double a = k * 15.0 * M_PI / 180.0;
        pts.emplace_back(static_cast<float>(0.0869321 + 0.152735 * std::cos(a)),
                         static_cast<float>(0.683422 + 0.152735 * std::sin(a)), 0.0f);
    }
    return pts;
}

std::vector<Point3> Ring()
{
    const float* v = kRingQuarter;
    std::vector<Point3> pts;
    for (int k = 0; k < 48; ++k) {
        // Each branch mirrors the quarter table into one quadrant, counter-clockwise, and keeps
        // both indices within 0 to 12. For example, k = 12 gives (0, 0.999), k = 13 gives (-v[11],
        // v[1]) = (-0.130, 0.991) and k = 47 gives (v[1], -v[11]) = (0.991, -0.130). A point for k
        // = 48 would repeat k = 0.
        if (k <= 12)
            pts.emplace_back(v[k], v[12 - k], 0.0f);
        else if (k <= 24)
            pts.emplace_back(-v[24 - k], v[k - 12], 0.0f);
        else if (k <= 36)
            pts.emplace_back(-v[k - 24], -v[36 - k], 0.0f);
        else
            pts.emplace_back(v[48 - k], -v[k - 36], 0.0f);
    }
    return pts;
}

}  // namespace PoseKitIcon

int PoseKit::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
    if (!pblock || !vpt || !vpt->getGW())
        return 0;
    const int limits = PrepareHelperDisplay(t, inode, vpt, FALSE);
    const float size = pblock->GetFloat(pk_size, t);
    // Each outline is copied into pts because the elements of an initializer list are const, while
    // data() on the copy is writable.
    for (auto pts : {PoseKitIcon::Body(), PoseKitIcon::Head(), PoseKitIcon::Ring()})
        DrawScaledPolyline(vpt, pts.data(), static_cast<int>(pts.size()), size, TRUE);
    // Uses the value kept from PrepareHelperDisplay, so a return added between the two calls must
    // set these limits as well.
    vpt->getGW()->setRndLimits(static_cast<DWORD>(limits));
    return 0;
}

int PoseKit::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    return HitTestHelper(t, inode, type, crossing, flags, p, vpt, this);
}

void PoseKit::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    GetHelperWorldBoundBox(t, inode, vpt, box, this);
}

void PoseKit::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box)
{
    // The caller's box stays as it was when there is no parameter block.
    if (!pblock)
        return;
    // Size counts as the full width: 20 gives h = 10 and a box from (-10, -10, -1) to (10, 10, 1).
    // The icon is flat, and the small z extent keeps the box from having no thickness.
    const float h = pblock->GetFloat(pk_size, t) * 0.5f;
    box = Box3(Point3(-h, -h, -0.1f * h), Point3(h, h, 0.1f * h));
}

CreateMouseCallBack* PoseKit::GetCreateMouseCallBack()
{
    // The callback must be told which kit it works on before the host receives it.
    GetObjectCreateCallBack().SetObject(this);
    return &GetObjectCreateCallBack();
}

// The registry's string for the object name ("Up World") belongs to another object; a pose kit shows its class name.
const MCHAR* PoseKit::GetObjectName() { return Text(583); }

void PoseKit::InitNodeName(MSTR& s) { s = Text(582); }

// ================================================================ the rollout

PoseKitQtRollout::PoseKitQtRollout(QWidget* parent) : OrvaneSDK::QOrvaneParamBlockWidget(parent)
{
    setObjectName(QStringLiteral("PoseKitRollout"));
    resize(218, 85);
    setWindowTitle(QCoreApplication::translate("PoseKitRollout", "Parameters"));
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    btnOpenManager = new QPushButton(QCoreApplication::translate("PoseKitRollout", "Open PoseKit"), this);
    btnOpenManager->setObjectName(QStringLiteral("btnOpenManager"));
    verticalLayout->addWidget(btnOpenManager);
    auto* groupDisplay = new QGroupBox(QCoreApplication::translate("PoseKitRollout", "Display"), this);
    groupDisplay->setObjectName(QStringLiteral("groupDisplay"));
    auto* horizontalLayout = new QHBoxLayout(groupDisplay);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    auto* labelSize = new QLabel(QCoreApplication::translate("PoseKitRollout", "Size"), groupDisplay);
    labelSize->setObjectName(QStringLiteral("labelSize"));
    labelSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalLayout->addWidget(labelSize);
    auto* size = new OrvaneSDK::QorvaneWorldSpinBox(groupDisplay);
    size->setObjectName(QStringLiteral("size"));
    // A negative size would swap the corners of the box in GetLocalBoundBox.
    size->setMinimum(0.0);
    size->setMaximum(999999999.0);
    size->setValue(20.0);
    horizontalLayout->addWidget(size);
    verticalLayout->addWidget(groupDisplay);
    SetupRolloutWidgets(this);
    QObject::connect(btnOpenManager, &QPushButton::clicked, this, [this] {
        // The button exists before SetParamBlock has supplied a kit, and the kit stays null for
        // any other kind of owner.
        if (kit)
            kit->OpenInManager();
    });
}

PoseKitQtRollout::~PoseKitQtRollout()
{
    // Another rollout may have taken this one's place in the kit since; its pointer must not be
    // cleared here.
    if (kit && kit->rollout == this)
        kit->rollout = nullptr;
}

void PoseKitQtRollout::SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock)
{
    // An owner that is null or not a pose kit gives null here. The kit is stored before the base
    // class call, so it is already in place for anything that call sets off.
    kit = dynamic_cast<PoseKit*>(owner);
    OrvaneSDK::QOrvaneParamBlockWidget::SetParamBlock(owner, paramBlock);
}

QWidget* CreatePoseKitRollout(PoseKit* kit, IParamBlock2* pb, MSTR& title)
{
    // Made without a parent, so whoever receives the returned widget has to place or delete it.
    auto* rollout = new PoseKitQtRollout();
    if (kit)
        kit->rollout = rollout;
    rollout->SetParamBlock(kit, pb);
    title = Text(42);
    return rollout;
}
