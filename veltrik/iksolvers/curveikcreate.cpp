// The curve IK builder, its two script primitives and the "Curve IK Solver" dialog.
#include "iksolvers/curveikcreate.h"
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"

#include "controllers/stretchconstraint.h"
#include "helpers/shapecatalog.h"
#include "maths.h"
#include "nodehelpers.h"
#include "qtutils.h"
#include "stringtable.h"

#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>
#include <orvane/spinbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace {

using OrvaneSDK::Script::Args;
using OrvaneSDK::Script::Engine;
using OrvaneSDK::Script::RuntimeError;
using OrvaneSDK::Script::Value;
namespace SB = OrvaneSDK::ScriptBridge;

// Tries the control shape first and falls back to a plain node under a unique name. The result is
// null when neither can be made, so callers test it before use.
INode* MakeShape(ControlShapeType type, const MCHAR* name, float size, const Point3& colour)
{
    INode* n = CreateControlShapeNode(static_cast<int>(type), name, size, 0, false, colour, Point3());
    if (!n)
        if (Interface* ip = GetCOREInterface()) {
            // Without control shapes the setup still works on plain nodes.
            n = ip->CreateObjectNode(nullptr);
            if (n) {
                MSTR unique(name);
                ip->MakeNameUnique(unique);
                n->SetName(unique.c_str());
            }
        }
    return n;
}

// The world matrix a control point takes at distance d along the joints.
Matrix3 PlaceAlongJoints(const std::vector<INode*>& joints, const std::vector<float>& seg, float d, bool first,
                         bool last)
{
    // seg[k] is the distance from joint k to joint k+1, and d is measured from the first joint.
    // With segments of 10 and 20 and d = 15, the loop passes k = 0 (its end, 10, is not beyond 15)
    // and stops at k = 1 with end = 30. There t = 1 - 15/20 = 0.25, a quarter of the way from
    // joint 1 to joint 2.
    const int n = static_cast<int>(joints.size());
    // The two end points take the joint's matrix as it is, so rounding in the summed lengths
    // cannot move them off the chain's ends.
    if (first)
        return joints.front()->GetNodeTM(0);
    if (last)
        return joints.back()->GetNodeTM(0);
    float accum = 0.0f;
    for (int k = 0; k + 1 < n; ++k) {
        const float end = accum + seg[static_cast<size_t>(k)];
        // The strict comparison steps over segments of zero length, which keeps the division below
        // away from zero. It also hands a d that falls exactly on a joint to the following
        // segment, where t is 0 and the joint's own matrix is returned.
        if (end > d) {
            const float t = 1.0f - (end - d) / seg[static_cast<size_t>(k)];
            const Matrix3 A = joints[static_cast<size_t>(k)]->GetNodeTM(0);
            if (t == 0.0f)
                return A;
            const Matrix3 B = joints[static_cast<size_t>(k + 1)]->GetNodeTM(0);
            // Only the position is interpolated. Rotation and scale both come from the joint
            // before the point: the rotation goes through a quaternion and the scale is rebuilt
            // from A's row lengths, so the result follows A's axes and does not turn towards B.
            Matrix3 S;
            S.SetScale(GetTMRowLengths(A));
            Matrix3 m = QuatToTM(OrthoMatrixToQuat(A)) * S;
            m.SetTrans(A.GetTrans() + (B.GetTrans() - A.GetTrans()) * t);
            return m;
        }
        accum = end;
    }
    // Reached when no segment ends beyond d, for example when all joints coincide or rounding
    // lifts d to the full length.
    return joints.back()->GetNodeTM(0);
}

Value CreateCurveIKSolverPrimitive(Engine&, Args& args)
{
    const std::wstring fn = L"CreateCurveIKSolver";
    // Six or seven arguments pass. Any other count goes to CheckCount with 6 as the expected
    // number, because the seventh argument is optional.
    if (args.count() < 6 || args.count() > 7)
        args.CheckCount(fn, 6);
    if (!SB::IsNodeValue(args[0]))
        throw RuntimeError(L"Expected a Node for the first argument, in function CreateCurveIKSolver");
    if (!SB::IsNodeValue(args[1]))
        throw RuntimeError(L"Expected a Node for the second argument, in function CreateCurveIKSolver");
    if (!args[2].IsNumber())
        throw RuntimeError(L"Expected a Number for the third argument, in function CreateCurveIKSolver");
    if (!args[3].IsNumber())
        throw RuntimeError(L"Expected a Number for the fourth argument, in function CreateCurveIKSolver");
    if (!args[4].IsNumber())
        throw RuntimeError(L"Expected a Number for the fifth argument, in function CreateCurveIKSolver");
    if (!args[5].IsBool())
        throw RuntimeError(L"Expected a Bool for the sixth argument  (Bones Controls), in function CreateCurveIKSolver");
    if (args.count() == 7 && !args[6].IsBool())
        throw RuntimeError(
            L"Expected a Bool for the seventh argument (Tangent Controls), in function CreateCurveIKSolver");
    INode* start = SB::ToNode(args[0]);
    // A value can pass the type test above and still yield no node, so the pointer is tested
    // separately, with its own message.
    if (!start)
        throw RuntimeError(L"Expected a valid Node for Start Joint, in function CreateCurveIKSolver");
    INode* end = SB::ToNode(args[1]);
    if (!end)
        throw RuntimeError(L"Expected a valid Node for End Joint, in function CreateCurveIKSolver");
    // A negative count is let through on purpose: the builder creates new bones only for counts
    // above 0, so -1 means that the existing joints are kept.
    const int numBones = args[4].ToInt();
    // A bone count of 0 would delete the joints and build bones of infinite length: refused before anything changes.
    if (numBones == 0)
        throw RuntimeError(
            L"Expected a Number of bones other than 0 for the fifth argument, in function CreateCurveIKSolver");
    // Tangent controls default to on when the seventh argument is left out.
    const bool tangents = args.count() == 7 ? args[6].ToBool() : true;
    INode* chain = BuildCurveIKSolver(start, end, args[2].ToInt(), args[3].ToInt(), numBones, args[5].ToBool(),
                                      tangents);
    // A refused build, such as an end joint that is not below the start joint, reaches the script
    // as undefined and not as an error.
    return chain ? SB::FromNode(chain) : Value::Undefined();
}

Value CurveIKSolverDlgPrimitive(Engine&, Args& args)
{
    args.CheckCount(L"CurveIKSolverDlg", 2);
    if (!SB::IsNodeValue(args[0]))
        throw RuntimeError(L"Expected a Node for the first argument, in function CurveIKSolverDlg");
    if (!SB::IsNodeValue(args[1]))
        throw RuntimeError(L"Expected a Node for the second argument, in function CurveIKSolverDlg");
    INode* start = SB::ToNode(args[0]);
    if (!start)
        throw RuntimeError(L"Expected a valid Node for Start Joint, in function CurveIKSolverDlg");
    INode* end = SB::ToNode(args[1]);
    if (!end)
        throw RuntimeError(L"Expected a valid Node for End Joint, in function CurveIKSolverDlg");
    Interface* ip = GetCOREInterface();
    INode* result = nullptr;
    {
        // The dialog lives only in this block. Its result is copied out before it is destroyed,
        // and the conversion to a script value happens afterwards.
        CurveIKSolverDlg dlg(start, end, ip ? ip->GetMainWindow() : nullptr);
        if (OrvaneSDK::GetHostUI().GuiMode())
            dlg.exec();
        else
            dlg.OnOKClicked();  // nothing may wait for a user here: OK with the kept settings
        result = dlg.resultNode;
    }
    return result ? SB::FromNode(result) : Value::Undefined();
}

// The constructor of this namespace-scope object registers both primitives during static
// initialization, so no explicit call is needed for them to exist.
struct RegisterPrimitivesAtLoad {
    RegisterPrimitivesAtLoad() { RegisterCurveIKSolverPrimitives(); }
} registerPrimitivesAtLoad;

}  // namespace

void RegisterCurveIKSolverPrimitives()
{
    SB::RegisterPrimitive(L"CreateCurveIKSolver", &CreateCurveIKSolverPrimitive);
    SB::RegisterPrimitive(L"CurveIKSolverDlg", &CurveIKSolverDlgPrimitive);
}

CurveIKSolverSettings& GetCurveIKSolverSettings()
{
    // One instance is shared by all callers and lasts until the process ends. It is returned by
    // reference, so what the dialog writes on OK is what the next dialog starts with.
    static CurveIKSolverSettings settings;
    return settings;
}

// ================================================================ the builder
INode* BuildCurveIKSolver(INode* start, INode* end, int pointType, int numPoints, int numBones, bool bonesControls,
                          bool tangentControls)
{
    Interface* ip = GetCOREInterface();
    if (!ip || !start || !end || start == end || numBones == 0)
        return nullptr;
    std::vector<INode*> joints;
    // Walks up from the end joint and inserts at the front, so the list runs from start to end.
    // Meeting the root or a null parent means that end is not a descendant of start. The function
    // can still return here freely, because nothing has been switched off or put on hold yet.
    for (INode* n = end; n != start; n = n->GetParentNode()) {
        if (!n || n->IsRootNode())
            return nullptr;
        joints.insert(joints.begin(), n);
    }
    joints.insert(joints.begin(), start);
    // At least two points are needed, because the spacing below divides by numPoints - 1. J is at
    // least 2 as well, since start and end differ, which keeps J - 1 above zero.
    numPoints = std::max(2, numPoints);
    const int J = static_cast<int>(joints.size());

    // From here to the end there must be no early return: the redraw lock, the macro recorder and
    // the open hold are all released only at the bottom of the function.
    ip->DisableSceneRedraw();
    MacroRecorder* recorder = ip->GetMacroRecorder();
    const bool recording = recorder && recorder->Enabled();
    if (recording)
        recorder->Disable();
    theHold.Begin();

    // Three joints 10 apart give seg = {10, 10, 0} and L = 20. The closing 0 stands for the last
    // joint, which has no successor, and makes seg as long as joints, so both can be read with the
    // same index.
    std::vector<float> seg;
    float L = 0.0f;
    for (int i = 1; i < J; ++i) {
        const float d = Length(joints[static_cast<size_t>(i)]->GetNodeTM(0).GetTrans() -
                               joints[static_cast<size_t>(i - 1)]->GetNodeTM(0).GetTrans());
        seg.push_back(d);
        L += d;
    }
    seg.push_back(0.0f);
    // The average distance between the original joints scales every helper shape. For 10 it gives
    // a chain cross and point circles of 3 and tangent spheres of 1. It is not recomputed when the
    // bones are replaced below.
    const float unit = L / static_cast<float>(J - 1);

    INode* chainNode = MakeShape(ControlShapeType::Cross, L"CurveIKChain", 0.3f * unit, Point3(0.388f, 0.588f, 0.878f));
    auto* chain = new CurveIKChain(FALSE);
    if (chainNode)
        chainNode->SetTMController(chain);

    // The tangent handles sit at 0.4 of the spacing between neighbouring points: with L = 20 and
    // three points the spacing is 10 and the offset 4.
    const float tangentOffset = 0.4f * L / static_cast<float>(numPoints - 1);
    for (int i = 0; i < numPoints; ++i) {
        const bool first = i == 0, last = i == numPoints - 1;
        INode* point = MakeShape(ControlShapeType::Circle, L"CurveIKPoint", 0.3f * unit, Point3(1.0f, 0.0f, 0.0f));
        if (!point)
            continue;
        // The point stays at the identity while its tangents are placed and attached, so their
        // world offsets along X are also offsets in the point's own space. Placing the point first
        // would leave the handles near the world origin.
        point->SetNodeTM(0, Matrix3());
        INode* in = nullptr;
        INode* out = nullptr;
        if (tangentControls) {
            // With three Bezier Corner points, the first gets an out handle, the middle one both
            // and the last an in handle, so no handle points past the chain's ends. A Bezier point
            // gets a single out handle, the last point included. The other types get none.
            const bool wantIn = pointType == kBezierCorner && !first;
            const bool wantOut = (pointType == kBezierCorner && !last) || pointType == kBezier;
            if (wantIn)
                in = MakeShape(ControlShapeType::Sphere, L"CurveIKInTangent", 0.1f * unit, Point3(0.0f, 1.0f, 0.0f));
            if (wantOut)
                out = MakeShape(ControlShapeType::Sphere, L"CurveIKOutTangent", 0.1f * unit, Point3(0.0f, 1.0f, 0.0f));
            if (in) {
                in->SetNodeTM(0, TransMatrix(Point3(-tangentOffset, 0.0f, 0.0f)));
                point->AttachChild(in, 1);
            }
            if (out) {
                out->SetNodeTM(0, TransMatrix(Point3(tangentOffset, 0.0f, 0.0f)));
                point->AttachChild(out, 1);
            }
        }
        // Points are spread evenly by length and not by joint: three points on L = 20 lie at 0, 10
        // and 20, wherever the joints between are.
        const float d = static_cast<float>(i) / static_cast<float>(numPoints - 1) * L;
        point->SetNodeTM(0, PlaceAlongJoints(joints, seg, d, first, last));
        chain->AddPoint(point, pointType, in, out, 0.0f, 1.0f, tangentControls);
    }

    // numBones counts full bones, and one short end bone is added: L = 20 with 4 bones gives bl =
    // 5 and five nodes at x = 0, 5, 10, 15 and 20, the last one 1.25 long. They are laid out along
    // world X, not along the old joints; their final pose comes from the controllers assigned
    // below.
    if (numBones > 0) {
        const float bl = L / static_cast<float>(numBones);
        std::vector<INode*> bones;
        // Read before the old joints are deleted, so the new bones hang under the same parent as
        // the old chain. A root parent is skipped when attaching.
        INode* parent = start->GetParentNode();
        for (int j = 0; j <= numBones; ++j) {
            const bool endBone = j == numBones;
            INode* bone = CreateBoneNode(TransMatrix(Point3(static_cast<float>(j) * bl, 0.0f, 0.0f)),
                                         endBone ? 0.25f * bl : bl, 0.25f * bl, endBone ? 0.9f : 0.0f);
            if (!bone)
                continue;
            INode* p = bones.empty() ? parent : bones.back();
            if (p && !p->IsRootNode())
                p->AttachChild(bone, 1);
            bones.push_back(bone);
        }
        INodeTab old;
        for (INode* n : joints)
            old.Append(1, &n);
        // The old joints may go only now, because the control points above were placed from their
        // matrices. After this call, start, end and the previous contents of joints must not be
        // used; joints is refilled with the new bones right away.
        ip->DeleteNodes(old, true, true, false);
        joints = bones;
        // The lengths are rebuilt to match the new bones, since the percent loop below reads seg
        // with the joint index. L stays the same, as the new full bones together span the old
        // length.
        seg.assign(joints.size(), bl);
        if (!seg.empty())
            seg.back() = 0.25f * bl;
    }

    std::vector<INode*> chainJoints = joints;
    // With bone controls the chain drives a row of circles in place of the joints, and the joints
    // follow the circles through the constraints set further down. The circles keep the joints'
    // order and count, even where one could not be made and its entry is null.
    if (bonesControls)
        for (INode*& c : chainJoints) {
            c = MakeShape(ControlShapeType::Circle, L"CurveIKControl", 0.1f * unit, Point3(0.0f, 0.0f, 1.0f));
            if (c)
                c->SetNodeTM(0, Matrix3());
        }

    if (IParamBlock2* pb = chain->pblock) {
        // The table is sized first, so that each index written below exists. The joints have to be
        // in the chain before the next loop, which looks up the CurveIKControl on each of these
        // nodes.
        pb->SetCount(CurveIKChain::ci_joints, static_cast<int>(chainJoints.size()));
        for (size_t i = 0; i < chainJoints.size(); ++i)
            pb->SetValue(CurveIKChain::ci_joints, 0, chainJoints[i], static_cast<int>(i));
    }

    float before = 0.0f;
    const int nj = static_cast<int>(chainJoints.size());
    for (int i = 0; i < nj; ++i) {
        // The percent is the length before the joint divided by the total: five bones of 5 on L =
        // 20 get 0, 0.25, 0.5, 0.75 and 1. If all joints coincide, L is 0 and they are spaced by
        // index instead, with 0 for a single joint.
        const float u = L > 0.0f ? before / L : (nj > 1 ? static_cast<float>(i) / static_cast<float>(nj - 1) : 0.0f);
        before += seg[static_cast<size_t>(i)];
        CurveIKControl* c = GetCurveIKControlOfNode(chainJoints[static_cast<size_t>(i)]);
        if (c && c->pblock) {
            c->pblock->SetValue(CurveIKControl::cc_percent, 0, u);
            // The squash share is 0 at both ends and 1 in the middle, with a broad plateau
            // between: u = 0.25 gives 1 - 0.5^4 = 0.9375. The base is negative past the middle,
            // which pow accepts because the exponent is a whole number.
            c->pblock->SetValue(CurveIKControl::cc_squash, 0, 1.0f - std::pow(1.0f - 2.0f * u, 4.0f));
        }
    }

    // Each joint is stretched from its own circle to the next one: with three joints, joint 0 runs
    // from circle 0 to circle 1 and joint 1 from circle 1 to circle 2. The last joint has no next
    // circle and gets a start only. The new controller replaces the joint's whole transform
    // controller.
    if (bonesControls) {
        for (int i = 0; i < nj; ++i) {
            INode* joint = joints[static_cast<size_t>(i)];
            if (!joint)
                continue;
            auto* sc = new StretchConstraint(FALSE);
            joint->SetTMController(sc);
            IParamBlock2* spb = sc->pblock;
            if (!spb)
                continue;
            spb->SetValue(StretchConstraint::sc_start, 0, chainJoints[static_cast<size_t>(i)]);
            spb->SetValue(StretchConstraint::sc_use_start, 0, TRUE);
            if (i < nj - 1) {
                spb->SetValue(StretchConstraint::sc_end, 0, chainJoints[static_cast<size_t>(i + 1)]);
                spb->SetValue(StretchConstraint::sc_use_end, 0, TRUE);
            }
            spb->SetValue(StretchConstraint::sc_stretch_scale_active, 0, FALSE);
            spb->SetValue(StretchConstraint::sc_viewline_length, 0, 0.0f);
        }
    }

    // Both resets come after the points, joints and percents have been written, so they work on
    // the complete setup.
    chain->ResetTangents();
    chain->ResetLength();
    if (chainNode)
        ip->SelectNode(chainNode, 1);

    // The undo entry gets a fixed English name if the string table has none. Accept closes the
    // hold opened at the start, so the whole build is undone in one step.
    const MCHAR* label = GetString(760);
    theHold.Accept(label ? label : L"Create Curve IK Solver");
    // The recorder is switched back on only if it was on before; one that the user had turned off
    // stays off.
    if (recording)
        recorder->Enable();
    ip->EnableSceneRedraw();
    ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    return chainNode;
}

// ================================================================ the dialog
CurveIKSolverDlg::CurveIKSolverDlg(INode* start, INode* end, QWidget* parent)
    : QDialog(parent), startJoint(start), endJoint(end)
{
    setObjectName(QStringLiteral("CurveIKSolverDlg"));
    resize(215, 223);
    setWindowTitle(tr("Curve IK Solver"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    v->setObjectName(QStringLiteral("verticalLayoutMain"));
    // The three helpers below create their widgets as children of the dialog or add their layout
    // to its main layout, so Qt deletes them along with the dialog.
    auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(tr(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto row = [&](const char* name) {
        auto* h = new QHBoxLayout();
        h->setObjectName(QString::fromLatin1(name));
        v->addLayout(h);
        return h;
    };
    auto spin = [&](const char* name) {
        auto* s = new OrvaneSDK::QorvaneDoubleSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        // The spin boxes hold doubles but are shown without decimals, and their values are cast to
        // int on OK.
        s->setDecimals(0);
        s->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return s;
    };
    QHBoxLayout* h = row("horizontalLayoutPoints");
    h->addWidget(label("lblControlPoints", "Control Points:"));
    num_points = spin("num_points");
    h->addWidget(num_points);
    h = row("horizontalLayoutType");
    h->addWidget(label("lblType", "Type:"));
    point_type = new QComboBox(this);
    point_type->setObjectName(QStringLiteral("point_type"));
    point_type->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The order of the entries matters: the index is stored as the point type and passed to the
    // builder unchanged.
    point_type->addItems({tr("Bezier Corner"), tr("Bezier"), tr("Corner"), tr("Smooth")});
    h->addWidget(point_type);
    tangent_controls = new QCheckBox(tr("Tangent Controls"), this);
    tangent_controls->setObjectName(QStringLiteral("tangent_controls"));
    bones_controls = new QCheckBox(tr("Bones Controls"), this);
    bones_controls->setObjectName(QStringLiteral("bones_controls"));
    change_number_bones = new QCheckBox(tr("Change number of bones"), this);
    change_number_bones->setObjectName(QStringLiteral("change_number_bones"));
    v->addWidget(tangent_controls);
    v->addWidget(bones_controls);
    v->addWidget(change_number_bones);
    h = row("horizontalLayoutBones");
    lblBones = label("lblBones", "Bones:");
    h->addWidget(lblBones);
    num_bones = spin("num_bones");
    h->addWidget(num_bones);
    h = row("horizontalLayoutButtons");
    auto* btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    h->addWidget(btnCancel);
    h->addWidget(btnOK);

    // The ranges are set before the values, because a spin box clamps a value to the range it has
    // at that moment. The lower limits fit the builder, which needs two points and refuses a bone
    // count of 0.
    num_points->setRange(2, 9999);
    num_bones->setRange(1, 9999);
    const CurveIKSolverSettings& s = GetCurveIKSolverSettings();
    num_points->setValue(s.numPoints);
    num_bones->setValue(s.numBones);
    // A kept type outside 0 to 3 falls back to the first entry.
    const int type = s.pointType >= 0 && s.pointType <= 3 ? s.pointType : 0;
    point_type->setCurrentIndex(type);
    tangent_controls->setChecked(s.tangentControls);
    tangent_controls->setEnabled(type == kBezierCorner || type == kBezier);
    bones_controls->setChecked(s.bonesControls);
    change_number_bones->setChecked(s.changeNumberBones);
    lblBones->setEnabled(s.changeNumberBones);
    num_bones->setEnabled(s.changeNumberBones);

    // The signals are connected after the kept settings are filled in, so the slots do not run
    // during setup. That is why the enabled states are set by hand above.
    connect(point_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CurveIKSolverDlg::OnPointTypeChanged);
    connect(change_number_bones, &QCheckBox::toggled, this, &CurveIKSolverDlg::OnChangeNumberBonesToggled);
    connect(btnOK, &QPushButton::clicked, this, &CurveIKSolverDlg::OnOKClicked);
    connect(btnCancel, &QPushButton::clicked, this, &CurveIKSolverDlg::OnCancelClicked);
}

// Corner and Smooth points have no tangent handles. The box is only disabled and keeps its check
// mark, so the choice is still there when the type changes back.
void CurveIKSolverDlg::OnPointTypeChanged(int index) { tangent_controls->setEnabled(index != 2 && index != 3); }

void CurveIKSolverDlg::OnChangeNumberBonesToggled(bool checked)
{
    lblBones->setEnabled(checked);
    num_bones->setEnabled(checked);
}

// A build that fails (the end joint not below the start joint) closes the dialog with OK all the same and no
// result: the caller reads the empty result.
void CurveIKSolverDlg::OnOKClicked()
{
    // The settings are stored before the build and stay stored even if it fails.
    CurveIKSolverSettings& s = GetCurveIKSolverSettings();
    s.numPoints = static_cast<int>(num_points->value());
    s.numBones = static_cast<int>(num_bones->value());
    const int index = point_type->currentIndex();
    // Any index other than 0, 1 or 2 is stored as 3, including the -1 a combo box reports when
    // nothing is selected.
    s.pointType = index == 0 || index == 1 || index == 2 ? index : 3;
    s.tangentControls = tangent_controls->isChecked();
    s.bonesControls = bones_controls->isChecked();
    s.changeNumberBones = change_number_bones->isChecked();
    // Without "Change number of bones" the builder receives -1 and keeps the existing joints,
    // while the number typed is still remembered in the settings.
    resultNode = BuildCurveIKSolver(startJoint, endJoint, s.pointType, s.numPoints,
                                s.changeNumberBones ? s.numBones : -1, s.bonesControls, s.tangentControls);
    accept();
}

void CurveIKSolverDlg::OnCancelClicked()
{
    // Cancel leaves the kept settings as they were, so edits made in this dialog are dropped.
    resultNode = nullptr;
    reject();
}
