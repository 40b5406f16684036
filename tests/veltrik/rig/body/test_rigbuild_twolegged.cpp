// The two-legged rig with its face against a recorded build (data/biped_face_rig.txt): every node in scene order
// with its parent, its transform controller and that controller's sub-controllers, and its world matrix at four
// times once the main control and the left IK hand are keyed. A build that changes none of these gives the same
// rig. VELTRIK_WRITE_RIG_REFERENCE=1 writes the file anew from the current build (only after checking why it
// differs).
#include "rigsystem_fixture.h"

#include "iksolvers/ikfkchain.h"
#include "nodehelpers.h"

#include <orvane/control.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <cstdlib>

using namespace rigsys;

namespace {

const char* const kReference = VELTRIK_SOURCE_DIR "/tests/veltrik/rig/data/biped_face_rig.txt";

QString ClassText(Animatable* a)
{
    if (!a)
        return QStringLiteral("-");
    const Class_ID id = a->ClassID();
    return QStringLiteral("%1:%2").arg(id.PartA(), 8, 16, QLatin1Char('0')).arg(id.PartB(), 8, 16, QLatin1Char('0'));
}

// One line per node: name, parent, controllers, then the 12 numbers of the world matrix at each time.
QStringList Describe(const std::vector<TimeValue>& times)
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    QStringList lines;
    for (int i = 0; i < nodes.Count(); ++i) {
        INode* n = nodes[i];
        QStringList f;
        f << QString::fromStdWString(n->GetName());
        INode* p = n->GetParentNode();
        f << (p ? QString::fromStdWString(p->GetName()) : QStringLiteral("-"));
        Control* tm = n->GetTMController();
        QString ctrl = ClassText(tm);
        for (int s = 0; tm && s < tm->NumSubs(); ++s)
            ctrl += QLatin1Char('/') + ClassText(tm->SubAnim(s));
        f << ctrl;
        for (TimeValue t : times) {
            const Matrix3 m = n->GetNodeTM(t);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    f << QString::number(m.GetRow(r)[c], 'g', 7);
        }
        lines << f.join(QLatin1Char('\t'));
    }
    return lines;
}

class TwoLeggedRigBuild : public Fixture {};

TEST_F(TwoLeggedRigBuild, MatchesTheRecordedBuild)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Biped);
    rig->pblock->SetValue(rig_face, 0, TRUE);
    ASSERT_TRUE(rig->CreateRig());
    INode* main = core()->GetINodeByName(L"Rig_main");
    INode* chainNode = core()->GetINodeByName(L"Rig_l_ikfk_arm");
    INode* hand = core()->GetINodeByName(L"Rig_l_ik_hand");
    ASSERT_TRUE(main && chainNode && hand);
    const int tpf = GetTicksPerFrame();
    {
        OrvaneSDK::HoldSuspend suspend;
        OrvaneSDK::AnimateScope animate(true);
        if (IParamBlock2* pb = chainNode->GetTMController()->GetParamBlock(0))
            pb->SetValue(IKFKChain::ik_ikfk_blend, 0, 1.0f);
        const Matrix3 m0 = main->GetNodeTM(0), h0 = hand->GetNodeTM(0);
        Matrix3 m = m0 * RotateZMatrix(0.4f);
        m.SetTrans(m0.GetTrans() + Point3(30.0f, -20.0f, 5.0f));
        main->SetNodeTM(0, m0);
        main->SetNodeTM(20 * tpf, m);
        Matrix3 h = h0;
        h.SetTrans(h0.GetTrans() + Point3(-6.0f, 4.0f, 9.0f));
        hand->SetNodeTM(0, h0);
        hand->SetNodeTM(30 * tpf, h);
    }
    const QStringList built = Describe({0, 10 * tpf, 20 * tpf, 30 * tpf});

    if (std::getenv("VELTRIK_WRITE_RIG_REFERENCE")) {
        QFile out(QString::fromUtf8(kReference));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream(&out) << built.join(QLatin1Char('\n')) << '\n';
        return;
    }
    QFile in(QString::fromUtf8(kReference));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << kReference;
    QStringList recorded = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(built.size(), recorded.size());
    int mismatches = 0;
    for (int i = 0; i < built.size() && mismatches < 10; ++i) {
        const QStringList a = built[i].split(QLatin1Char('\t')), b = recorded[i].split(QLatin1Char('\t'));
        ASSERT_EQ(a.size(), b.size()) << built[i].toStdString();
        bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        for (int k = 3; same && k < a.size(); ++k) {
            const double x = a[k].toDouble(), y = b[k].toDouble();
            same = std::fabs(x - y) <= 2e-3 + 1e-5 * std::fabs(y);
        }
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "built:    " << built[i].toStdString() << "\nrecorded: " << recorded[i].toStdString();
        }
    }
}

}  // namespace
