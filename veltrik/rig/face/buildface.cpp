// The face build: the face centre and size, the face control and face root bone, and the bone-based face with its
// panel, picture, pose kit and part builders; the neutral face picture the panel shows behind its pickers.
#include "rig/face/facekit.h"

#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/core.h>
#include <orvane/paramblock.h>
#include <orvane/render.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace Veltrik::RigBuilders {

namespace {

// Keeps buildingFace set for the face build, whichever way it ends.
class FaceBracket {
public:
    // The flag sits on the shared rig->build, so any builder that runs while a bracket is alive
    // can read it. The destructor writes 0 and does not restore an earlier value, so two brackets
    // on one rig must not nest. It also runs when BuildMorphFace throws, so an aborted build
    // leaves the flag at 0.
    explicit FaceBracket(RigSystem* rig) : rig(rig) { rig->build.buildingFace = 1; }
    ~FaceBracket() { rig->build.buildingFace = 0; }
    FaceBracket(const FaceBracket&) = delete;
    FaceBracket& operator=(const FaceBracket&) = delete;

private:
    RigSystem* rig;
};

Point3 P(RigSystem* rig, const wchar_t* name, int side = RigSide_Center)
{
    return rig->GetPointPos(name, side, -1, -1);
}

}  // namespace

// One tenth of the distance from chin to eyebrow, so guides 12 units apart give 1.2. BuildBoneFace
// hands this one unit to each of its part builders, which keeps the parts in proportion to one
// another.
float FaceUnit(RigSystem* rig) { return 0.1f * Length(P(rig, L"chin") - P(rig, L"eyebrow")); }

// ================================================================ the face
void BuildFace(RigSystem* rig, INode* boneParent, INode* controlParent)
{
    if (!rig)
        return;
    FaceBracket bracket(rig);
    const bool morph = rig->GetParamBool(rig_morpher_based);
    // Four points go into the centre: head, head_end and two that depend on the mode, the two eyes
    // for a morph face, chin and eyebrow for a bone face. p is the point the control's shape is
    // placed from, and k sets how far in front of it the shape stands.
    const Point3 h = P(rig, L"head"), e = P(rig, L"head_end");
    Point3 q, p, fourth;
    float k = 0.66f;
    if (morph) {
        q = P(rig, L"eye", RigSide_Right);
        fourth = P(rig, L"eye", RigSide_Left);
        p = (q + fourth) / 2.0f;
        k = 2.2f;
    } else {
        q = P(rig, L"chin");
        p = P(rig, L"eyebrow");
        fourth = p;
    }
    // With head (0, 0, 0), head_end (0, 0, 20), chin (0, -10, 2) and eyebrow (0, -10, 14) the
    // centre is (0, -5, 9). It lies about 10.3 from the head, so S is about 2.68.
    const Point3 c = (h + e + q + fourth) / 4.0f;
    const float S = 0.26f * Length(c - h);
    const Matrix3 T = TransMatrix(c);
    // Measured from c, because the control's frame T already stands there. In the example above p
    // - c is (0, -5, 5), which gives an offset of about (0, -6.77, 10.35): further towards -Y and
    // higher up.
    const Point3 offset(p.x - c.x, p.y - c.y - k * S, p.z - c.z + 2.0f * S);
    INode* faceControl = CreateFaceControl(rig, T, controlParent, kShapeFace, S, L"face", RigSide_Center, offset);
    // The control follows the bone parent and the face root follows the control, so the control
    // has to exist first. Whatever hangs from faceRoot then moves with the face control.
    AssignParentConstraint(faceControl, boneParent, 1);
    INode* faceRoot = CreateRigBone(rig, T, boneParent, S, S, 0, L"face", RigSide_Center, -1, -1, 1);
    AssignParentConstraint(faceRoot, faceControl, 0);
    if (morph)
        BuildMorphFace(rig, faceRoot, faceControl);
    else
        BuildBoneFace(rig, faceRoot, faceControl);
}

bool BuildFaceHook(RigSystem* rig, INode* boneParent, INode* controlParent)
{
    if (!rig)
        return false;
    // False comes back for a null rig and nothing else. BuildMorphFace reports its failures by
    // throwing, and such an exception passes through here to the caller.
    BuildFace(rig, boneParent, controlParent);
    return true;
}

void BuildBoneFace(RigSystem* rig, INode* R, INode* F)
{
    RigBuildState& b = rig->build;
    // Taken before the part builders run, so the picker call at the end covers the controls they
    // add from this index on and leaves earlier rig controls out.
    const int start = b.rigControls.Count();
    // The panel has to exist before the parts are built: BuildJaw and BuildTongue, for example,
    // test faceUIPanel to decide whether to add their pickers.
    b.faceUIPanel = CreateUIPanelNode(rig, F);
    Point2 pictureAt(127.0f, 40.0f);
    AddUIPanelImage(rig, pictureAt, Point2(614.0f, 612.0f), FacePicturePath());
    b.facePoseKit = CreatePoseKitNode(rig, F);
    const float s = FaceUnit(rig);

    // These tabs carry nodes from one part to the next, which fixes the order of the calls.
    // BuildJaw fills jawNodes with the jaw control and the upper jaw helper, and BuildTongue
    // already needs the first of them.
    INodeTab jawNodes, mouthNodes, cheekboneMains, noseNodes;
    BuildJaw(rig, R, F, s, jawNodes);
    BuildTongue(rig, R, F, s, jawNodes);
    BuildEyes(rig, R, F, s);
    BuildMouth(rig, R, F, s, jawNodes, mouthNodes);
    BuildEyebrows(rig, R, F, s, jawNodes, mouthNodes, cheekboneMains);
    BuildCheeks(rig, R, F, s, jawNodes, cheekboneMains, mouthNodes);
    BuildNose(rig, R, F, s, jawNodes, mouthNodes, noseNodes);
    BuildNasolabial(rig, R, F, s, jawNodes, mouthNodes, noseNodes);

    if (b.faceUIPanel)
        AddUIPanelPickerForControls(rig, start, Point2(427.0f, 165.0f), rig->sideColors[4]);
}

// ================================================================ the picture
std::wstring FacePicturePath()
{
    Interface* ip = GetCOREInterface();
    const MCHAR* dir = ip ? ip->GetDir(APP_SYS_ROOT_DIR) : nullptr;
    const QString root = dir ? QString::fromWCharArray(dir) : QString();
    // With no system folder the path stays relative and the picture is not painted. The path is
    // returned in either case, whether or not a file is there.
    const QString path = QDir(root).filePath(QStringLiteral("Plugins/Veltrik/face_neutral_001.png"));
    // The picture is part of the product: a missing one is painted again (a failed write leaves the panel plain).
    if (!root.isEmpty() && !QFileInfo::exists(path))
        WriteFacePicture(path.toStdWString());
    return path.toStdWString();
}

bool WriteFacePicture(const std::wstring& pathIn)
{
    const QString path = QString::fromStdWString(pathIn);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The same 614 by 612 that BuildBoneFace gives the panel image, so one pixel is one panel
    // unit. Placed at (127, 40), pixel x 301 falls on panel x 428. Change both places together, or
    // the pickers drift off the features.
    QImage img(614, 612, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(236, 232, 226));
    {
        // The painter lives in its own block so that its destructor ends the painting before the
        // image is written out.
        QPainter g(&img);
        g.setRenderHint(QPainter::Antialiasing);
        const QColor ink(120, 110, 104), skin(246, 226, 210);
        g.setPen(QPen(ink, 3.0));
        g.setBrush(skin);
        // Head and ears (the panel's middle, x 428, is the picture's x 301).
        g.drawEllipse(QRectF(62, 36, 478, 560));
        g.drawEllipse(QRectF(36, 250, 40, 110));
        g.drawEllipse(QRectF(526, 250, 40, 110));
        g.setBrush(Qt::NoBrush);
        // Brows.
        QPainterPath brows;
        // One path holds both brows; moveTo starts the second without a joining line. Left and
        // right x values add up to 602, twice the middle 301, as in 150 + 452 and 282 + 320. Keep
        // that sum when moving a feature.
        brows.moveTo(150, 248);
        brows.quadTo(220, 210, 282, 246);
        brows.moveTo(320, 246);
        brows.quadTo(382, 210, 452, 248);
        g.setPen(QPen(ink, 6.0, Qt::SolidLine, Qt::RoundCap));
        g.drawPath(brows);
        // Eyes.
        g.setPen(QPen(ink, 3.0));
        g.setBrush(QColor(252, 252, 250));
        g.drawEllipse(QRectF(180, 280, 86, 40));
        g.drawEllipse(QRectF(336, 280, 86, 40));
        g.setBrush(QColor(96, 118, 140));
        g.drawEllipse(QRectF(212, 284, 22, 32));
        g.drawEllipse(QRectF(368, 284, 22, 32));
        g.setBrush(Qt::NoBrush);
        // Nose.
        QPainterPath nose;
        nose.moveTo(290, 300);
        nose.quadTo(284, 360, 268, 384);
        nose.quadTo(301, 402, 334, 384);
        nose.quadTo(318, 360, 312, 300);
        g.drawPath(nose);
        // Folds and mouth.
        QPainterPath folds;
        folds.moveTo(250, 390);
        folds.quadTo(212, 420, 218, 470);
        folds.moveTo(352, 390);
        folds.quadTo(390, 420, 384, 470);
        g.setPen(QPen(ink.lighter(130), 2.0));
        g.drawPath(folds);
        QPainterPath mouth;
        // Two curves, out along the upper lip and back along the lower one, close the shape so the
        // brush can fill it. The line drawn afterwards parts the lips.
        mouth.moveTo(238, 460);
        mouth.quadTo(301, 436, 364, 460);
        mouth.quadTo(301, 492, 238, 460);
        g.setPen(QPen(ink, 3.0));
        g.setBrush(QColor(214, 150, 150));
        g.drawPath(mouth);
        g.drawLine(QPointF(242, 460), QPointF(360, 460));
        // Chin.
        g.setBrush(Qt::NoBrush);
        g.setPen(QPen(ink.lighter(130), 2.0));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 200 and spanning 140 ends at 340, which is the underside of the ellipse.
        g.drawArc(QRectF(262, 508, 78, 30), 200 * 16, 140 * 16);
    }
    return WriteImagePNG(img, pathIn);
}

}  // namespace Veltrik::RigBuilders
