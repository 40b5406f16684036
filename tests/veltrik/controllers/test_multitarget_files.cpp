// Scene files and clones of the multi-target constraints: what they save comes back (and saves to the same bytes),
// damaged chunks are refused, clones keep or reset what they should.
#include "multitarget_fixture.h"

#include "controllers/constraintcommon.h"

#include <orvane/decomp.h>

#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>
#include <limits>

using namespace constest;

namespace {

class FileTest : public MultiTargetTest {
protected:
    // A scene with one constraint of each kind, in non-default states.
    void BuildScene()
    {
        INode* a = MakeNode(L"A", Scaled(Point3(2.0f, 2.0f, 2.0f), Point3(3.0f, 0.0f, 0.0f)));
        INode* b = MakeNode(L"B", RotateZMatrix(0.7f) * TransMatrix(Point3(0.0f, 5.0f, 1.0f)));
        INode* p = MakeNodeAt(L"P", Point3(0.0f, 0.0f, 4.0f));

        INode* tn = MakeNodeAt(L"TN", Point3(1.0f, 1.0f, 1.0f), p);
        auto* tc = Constrain<TransformConstraint>(tn);
        tc->SetLocalWorld(1);
        tc->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1);
        tc->AppendTarget(a, 20.0f);
        tc->AppendTarget(nullptr, 60.0f);
        tc->SetLocked(true);

        INode* sn = MakeNode(L"SN", Scaled(Point3(3.0f, 3.0f, 3.0f)));
        ScaleConstraint* sc = ConstrainScale(sn);
        sc->pblock->SetValue(ScaleConstraint::kChkRelative, 0, 1);
        sc->AppendTarget(a, 50.0f);

        INode* pn = MakeNodeAt(L"PN", Point3(0.0f, 0.0f, 9.0f));
        auto* pc = Constrain<ParentConstraint>(pn);
        pc->SetRelative(TRUE);
        pc->AppendTarget(a, 30.0f);
        pc->AppendTarget(b, 90.0f);
        pc->SetLocked(true);

        // Move the targets so the kept offsets show.
        a->SetNodeTM(0, Scaled(Point3(2.5f, 2.5f, 2.5f), Point3(4.0f, 1.0f, 0.0f)));
    }

    static const char* const kNodes[3];
};

const char* const FileTest::kNodes[3] = {"TN", "SN", "PN"};

INode* Node(Interface* ip, const char* name)
{
    return ip->GetINodeByName(std::wstring(name, name + std::strlen(name)).c_str());
}

TEST_F(FileTest, ScenesComeBackAndSaveToTheSameBytes)
{
    BuildScene();
    Matrix3 before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = Node(ip, kNodes[i])->GetNodeTM(0);
    auto* tcBefore = static_cast<TransformConstraint*>(Node(ip, "TN")->GetTMController());
    const Matrix3 captured = tcBefore->capturedBlend;
    const Matrix3 stored = tcBefore->localValue;

    const std::vector<std::uint8_t> bytes = SaveAndReload();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(MatrixNear(Node(ip, kNodes[i])->GetNodeTM(0), before[i])) << kNodes[i];

    auto* tc = dynamic_cast<TransformConstraint*>(Node(ip, "TN")->GetTMController());
    ASSERT_NE(tc, nullptr);
    EXPECT_TRUE(tc->GetLocked());
    EXPECT_FALSE(tc->capture);
    EXPECT_EQ(tc->recordedCount, 2);
    EXPECT_TRUE(MatrixNear(tc->capturedBlend, captured, 0.0f));
    EXPECT_TRUE(MatrixNear(tc->localValue, stored, 0.0f));
    EXPECT_EQ(tc->GetNode(1), nullptr);
    EXPECT_FLOAT_EQ(tc->GetWeight(1), 60.0f);

    auto* sc = dynamic_cast<ScaleConstraint*>(Node(ip, "SN")->GetTMController()->GetScaleController());
    ASSERT_NE(sc, nullptr);
    EXPECT_FALSE(sc->GetLocked());
    EXPECT_EQ(sc->recordedCount, 1);
    EXPECT_TRUE(PointNear(sc->localValue.s, Point3(3.0f, 3.0f, 3.0f)));

    auto* pc = dynamic_cast<ParentConstraint*>(Node(ip, "PN")->GetTMController());
    ASSERT_NE(pc, nullptr);
    EXPECT_TRUE(pc->GetLocked());
    EXPECT_FALSE(pc->captureParent);  // a loaded constraint does not capture again
    EXPECT_EQ(pc->GetRelative(), 1);
    EXPECT_EQ(pc->pblock->Count(ParentConstraint::kOffset), 2);
    EXPECT_TRUE(PointNear(pc->cachedParent.GetTrans(), Point3(0.0f, 0.0f, 9.0f)));

    std::vector<std::uint8_t> again;
    ASSERT_TRUE(ip->SaveSceneToBytes(again));
    EXPECT_EQ(again, bytes);
}

// The bytes with one chunk's payload changed and the file's checksum made right again.
std::vector<std::uint8_t> Damaged(std::vector<std::uint8_t> bytes, std::uint16_t id, std::uint32_t length,
                                  const void* payload)
{
    const std::uint8_t header[6] = {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8),
                                    static_cast<std::uint8_t>(length & 0xFF),
                                    static_cast<std::uint8_t>((length >> 8) & 0xFF), 0, 0};
    for (size_t i = 32; i + 6 + length <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], header, 6) != 0)
            continue;
        std::memcpy(&bytes[i + 6], payload, length);
        std::uint32_t crc = 0xFFFFFFFFu;
        for (size_t k = 32; k < bytes.size(); ++k) {
            crc ^= bytes[k];
            for (int b = 0; b < 8; ++b)
                crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        crc ^= 0xFFFFFFFFu;
        for (int b = 0; b < 4; ++b)
            bytes[24 + b] = static_cast<std::uint8_t>((crc >> (8 * b)) & 0xFF);
        return bytes;
    }
    return {};
}

TEST_F(FileTest, NumbersThatAreNotFiniteAreRefused)
{
    INode* a = MakeNodeAt(L"A", Point3(3.0f, 0.0f, 0.0f));
    auto* tc = Constrain<TransformConstraint>(MakeNode(L"N"));
    tc->AppendTarget(a, 50.0f);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes));

    unsigned char matrix[52];
    Veltrik::Constraints::MatrixToBytes(Matrix3(), matrix);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(matrix, &nan, 4);
    const std::vector<std::uint8_t> bad = Damaged(bytes, TransformConstraint::kCapturedChunk, 52, matrix);
    ASSERT_FALSE(bad.empty());
    ip->ResetScene();
    INode* keep = MakeNode(L"Kept");
    EXPECT_FALSE(ip->LoadSceneFromBytes(bad));
    EXPECT_EQ(ip->GetINodeByName(L"Kept"), keep);  // the open scene stays as it was
    EXPECT_TRUE(ip->LoadSceneFromBytes(bytes));
}

TEST_F(FileTest, AnEvaluationThatIsNotFiniteIsNotKeptAndTheSceneSavesAndLoads)
{
    // Targets at the far end of the floats: their blend overflows to infinity; what the constraint keeps stays finite.
    INode* a = MakeNodeAt(L"A", Point3(3e38f, 0.0f, 0.0f));
    INode* b = MakeNodeAt(L"B", Point3(3e38f, 3e38f, 0.0f));
    INode* n = MakeNode(L"N");
    auto* tc = Constrain<TransformConstraint>(n);
    tc->AppendTarget(a, 100.0f);
    tc->AppendTarget(b, 100.0f);
    tc->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1);
    n->GetNodeTM(0);
    n->GetNodeTM(160);
    EXPECT_TRUE(AllFinite(tc->capturedBlend));
    EXPECT_TRUE(AllFinite(tc->worldValue));
    EXPECT_TRUE(AllFinite(tc->localValue));
    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error));
    EXPECT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();

    // A kept value that is not finite all the same: the save fails, naming the object, rather than write a file
    // that no load takes.
    auto* loaded = dynamic_cast<TransformConstraint*>(Node(ip, "N")->GetTMController());
    ASSERT_NE(loaded, nullptr);
    loaded->capturedBlend.SetRow(3, Point3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f));
    std::vector<std::uint8_t> refused;
    error.clear();
    EXPECT_FALSE(ip->SaveSceneToBytes(refused, &error));
    EXPECT_NE(error.find(L"Transform Constraint"), std::wstring::npos) << QString::fromStdWString(error).toStdString();

    // The matrix chunk writer refuses such a value for every constraint that keeps one (the parent constraint's
    // parent matrix).
    loaded->capturedBlend = Matrix3();
    auto* pc = Constrain<ParentConstraint>(MakeNode(L"P"));
    pc->cachedParent.SetRow(0, Point3(std::numeric_limits<float>::infinity(), 0.0f, 0.0f));
    error.clear();
    EXPECT_FALSE(ip->SaveSceneToBytes(refused, &error));
    EXPECT_NE(error.find(L"Parent Constraint"), std::wstring::npos) << QString::fromStdWString(error).toStdString();
}

TEST_F(FileTest, ChunkBytesKeepOnlyTheIdentityFlagsTheValuesBearOut)
{
    unsigned char bytes[52];
    const Matrix3 moved = TransMatrix(Point3(1.0f, 2.0f, 3.0f));
    Veltrik::Constraints::MatrixToBytes(moved, bytes);
    // A damaged flags word claims the identity throughout.
    bytes[48] = bytes[49] = bytes[50] = bytes[51] = 0xFF;
    Matrix3 m;
    ASSERT_TRUE(Veltrik::Constraints::MatrixFromBytes(bytes, m));
    EXPECT_EQ(m.GetIdentFlags() & POS_IDENT, 0u);
    EXPECT_TRUE(MatrixNear(m * TransMatrix(Point3(1.0f, 0.0f, 0.0f)), TransMatrix(Point3(2.0f, 2.0f, 3.0f))));
    unsigned char again[52];
    Veltrik::Constraints::MatrixToBytes(moved, again);
    ASSERT_TRUE(Veltrik::Constraints::MatrixFromBytes(again, m));
    EXPECT_EQ(m.GetIdentFlags(), moved.GetIdentFlags());

    unsigned char sv[28];
    Veltrik::Constraints::ScaleValueToBytes(ScaleValue(Point3(1.0f, 2.0f, 3.0f)), sv);
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(sv + 4, &inf, 4);
    ScaleValue out;
    EXPECT_FALSE(Veltrik::Constraints::ScaleValueFromBytes(sv, out));
}

TEST_F(FileTest, ClonesCopyTheStoredValuesOfScaleAndTransform)
{
    INode* a = MakeNodeAt(L"A", Point3(3.0f, 0.0f, 0.0f));
    INode* node = MakeNodeAt(L"N", Point3(0.0f, 2.0f, 0.0f));
    auto* tc = Constrain<TransformConstraint>(node);
    tc->AppendTarget(a, 50.0f);
    tc->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1);
    node->GetNodeTM(0);
    DefaultRemapDir remap;
    auto* copy = static_cast<TransformConstraint*>(remap.CloneRef(tc));
    OrvaneSDK::KeepAliveRef keep(copy);
    EXPECT_TRUE(MatrixNear(copy->localValue, tc->localValue, 0.0f));
    EXPECT_TRUE(MatrixNear(copy->worldValue, tc->worldValue, 0.0f));
    EXPECT_EQ(copy->recordedCount, tc->recordedCount);
    EXPECT_EQ(copy->GetNode(0), a);
    EXPECT_NE(copy->pblock, tc->pblock);

    // Copy from a constraint of the same class takes a copy of its block, not its stored values.
    auto* other = new TransformConstraint(FALSE);
    OrvaneSDK::KeepAliveRef keepOther(other);
    other->Copy(tc);
    EXPECT_EQ(other->GetNumTargets(), 1);
    EXPECT_NE(other->pblock, tc->pblock);
    EXPECT_TRUE(MatrixNear(other->localValue, Matrix3(), 0.0f));
}

// A scene written by the earlier scene writer (data/rig_before.ms made it): it loads, saves to the very same bytes,
// and its rig evaluates to the matrices it gave then.
TEST_F(FileTest, ASceneWrittenBeforeLoadsTheSame)
{
    QFile file(QStringLiteral(VELTRIK_SOURCE_DIR "/tests/veltrik/controllers/data/rig_before.scene"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const std::vector<std::uint8_t> before(raw.begin(), raw.end());
    MSTR error;
    ASSERT_TRUE(ip->LoadSceneFromBytes(before, &error)) << QString::fromStdWString(error).toStdString();
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(ip->SaveSceneToBytes(again, &error));
    EXPECT_TRUE(again == before);

    struct Expected {
        const MCHAR* node;
        TimeValue frame;
        Matrix3 tm;
    };
    const Expected table[] = {
        {L"Root", 7, TransMatrix(Point3(5.635f, 0.0f, 0.0f))},
        {L"Hand", 13, Matrix3(Point3(0.428265f, 0.903653f, 0.0f), Point3(-0.8405f, 0.398335f, 0.367272f),
                              Point3(0.331887f, -0.15729f, 0.930113f), Point3(14.365f, 10.0f, 0.0f))},
        {L"Parented", 0, Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.75f, 0.0f), Point3(0.0f, 0.0f, 0.625f),
                                 Point3(3.75f, 6.25f, 3.75f))},
        {L"Parented", 20, Matrix3(Point3(0.922526f, 0.37747f, -0.0803838f), Point3(-0.642408f, 1.61442f, 0.208461f),
                                  Point3(0.0744504f, -0.0502399f, 0.618513f), Point3(8.75f, 6.25f, 3.75f))},
        {L"Blended", 20, Matrix3(Point3(0.644772f, 0.756765f, -0.107591f), Point3(-1.0283f, 0.93492f, 0.413548f),
                                 Point3(0.221034f, -0.0833834f, 0.738117f), Point3(13.25f, 7.75f, 2.25f))},
        {L"Aimer", 7, Matrix3(Point3(-0.508689f, 0.752409f, 0.418469f), Point3(-0.800964f, -0.23533f, -0.550523f),
                              Point3(-0.31574f, -0.615224f, 0.722362f), Point3(9.87113f, 1.06162f, -1.46989f))},
        {L"Aimer", 20, Matrix3(Point3(-0.897066f, -0.130978f, 0.422039f), Point3(-0.441054f, 0.206448f, -0.873413f),
                               Point3(0.0272685f, -0.969652f, -0.242965f), Point3(28.6603f, 10.0f, -5.0f))},
    };
    for (const Expected& e : table) {
        INode* n = ip->GetINodeByName(e.node);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(MatrixNear(n->GetNodeTM(e.frame * GetTicksPerFrame()), e.tm, 2e-4f))
            << QString::fromWCharArray(e.node).toStdString() << " at frame " << e.frame;
    }
}

// A chain of points each constrained to the one before it, as a script makes one (`appendTarget prev 100`), long
// enough that a call per level runs out of the default stack: the last point is read first with nothing kept, after a
// save and load too, and the chain loses its first point and gets it back by undo.
enum class ChainKind { Transform, Parent, Scale };

struct ChainCase {
    const char* name;
    ChainKind kind;
};

class ConstraintChainTest : public MultiTargetTest, public ::testing::WithParamInterface<ChainCase> {
protected:
    static constexpr int kLength = 20000;

    static Matrix3 FirstPlace(float x = 1.0f)
    {
        return Scaled(Point3(2.0f, 2.0f, 2.0f)) * RotateZMatrix(0.5f) * TransMatrix(Point3(x, 2.0f, 3.0f));
    }

    void Build(ChainKind kind)
    {
        OrvaneSDK::HoldSuspend suspend;
        INode* prev = nullptr;
        for (int i = 0; i < kLength; ++i) {
            INode* n = MakeNode(i == 0 ? L"First" : i == kLength - 1 ? L"Last" : L"", i == 0 ? FirstPlace() : Matrix3());
            if (prev) {
                switch (kind) {
                case ChainKind::Transform:
                    ASSERT_TRUE(Constrain<TransformConstraint>(n)->AppendTarget(prev, 100.0f));
                    break;
                case ChainKind::Parent:
                    ASSERT_TRUE(Constrain<ParentConstraint>(n)->AppendTarget(prev, 100.0f));
                    break;
                case ChainKind::Scale:
                    ASSERT_TRUE(ConstrainScale(n)->AppendTarget(prev, 100.0f));
                    break;
                }
            }
            prev = n;
        }
        Node(L"First")->SetNodeTM(0, FirstPlace());  // drops whatever the building kept
    }

    INode* Node(const MCHAR* name) { return ip->GetINodeByName(name); }

    // The last point's matrix read before any other's takes from the first what its kind of constraint takes.
    ::testing::AssertionResult LastFollowsFirst(ChainKind kind, const Matrix3& first)
    {
        const Matrix3 last = Node(L"Last")->GetNodeTM(0);
        if (kind == ChainKind::Scale)
            return PointNear(RowLengths(last), RowLengths(first), 1e-3f);
        return MatrixNear(last, first, 1e-3f);
    }
};

TEST_P(ConstraintChainTest, ReadsSavesLoadsAndDeletesFromEitherEnd)
{
    const ChainKind kind = GetParam().kind;
    Build(kind);
    EXPECT_TRUE(LastFollowsFirst(kind, FirstPlace()));

    SaveAndReload();
    ASSERT_NE(Node(L"Last"), nullptr);
    EXPECT_TRUE(LastFollowsFirst(kind, FirstPlace()));

    // Read from the first point on, then a move of the first point reaches the last.
    INode* first = Node(L"First");
    Node(L"First")->SetNodeTM(0, FirstPlace(7.0f));
    EXPECT_TRUE(LastFollowsFirst(kind, FirstPlace(7.0f)));

    theHold.Begin();
    EXPECT_EQ(ip->DeleteNode(first), 1);
    theHold.Accept(L"Delete");
    EXPECT_TRUE(AllFinite(Node(L"Last")->GetNodeTM(0)));
    ASSERT_TRUE(ip->Undo());
    EXPECT_TRUE(LastFollowsFirst(kind, FirstPlace(7.0f)));

    theHold.Begin();
    EXPECT_EQ(ip->DeleteNode(Node(L"Last")), 1);
    theHold.Accept(L"Delete");
    ASSERT_TRUE(ip->Undo());
    first->SetNodeTM(0, FirstPlace());
    EXPECT_TRUE(LastFollowsFirst(kind, FirstPlace()));
}

const ChainCase kChainCases[] = {
    {"Transform", ChainKind::Transform},
    {"Parent", ChainKind::Parent},
    {"Scale", ChainKind::Scale},
};

INSTANTIATE_TEST_SUITE_P(Chains, ConstraintChainTest, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

}  // namespace
