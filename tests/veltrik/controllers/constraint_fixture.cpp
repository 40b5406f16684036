#include "constraint_fixture.h"

#include <orvane/classdesc.h>
#include <orvane/hostui.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>

#include <QString>

#include <cmath>
#include <cstring>
#include <sstream>

namespace singletest {
namespace {

std::string Describe(const Matrix3& m)
{
    std::ostringstream s;
    for (int r = 0; r < 4; ++r) {
        const Point3 p = m.GetRow(r);
        s << "[" << p.x << ", " << p.y << ", " << p.z << "]";
    }
    return s.str();
}

}  // namespace

void ConstraintTest::SetUp()
{
    ip = GetCOREInterface();
    ip->ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    ip->ResetRedrawCounts();
    OrvaneSDK::GetHostUI().Reset();
}

void ConstraintTest::TearDown()
{
    theHold.Reset();
    ip->SetRefCoordSys(COORDS_HYBRID);
    ip->SetPivotMode(0);
    ip->ClearPickMode();
    ip->ResetScene();
    OrvaneSDK::FlushDeferredDeletions();
}

INode* MakePointNode(const MCHAR* name, const Point3& pos)
{
    auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
    INode* node = GetCOREInterface()->CreateObjectNode(obj);
    node->SetName(name);
    if (pos != Point3(0.0f, 0.0f, 0.0f))
        PlaceNode(node, TransMatrixAt(pos));
    return node;
}

void PlaceNode(INode* node, const Matrix3& tm) { node->SetNodeTM(0, tm); }

Matrix3 TransMatrixAt(const Point3& p)
{
    Matrix3 m;
    m.SetTrans(p);
    return m;
}

Matrix3 EvaluateTM(Control* c, const Matrix3& parent, TimeValue t)
{
    Matrix3 m = parent;
    Interval iv = FOREVER;
    c->GetValue(t, &m, iv, CTRL_RELATIVE);
    return m;
}

::testing::AssertionResult MatrixNear(const Matrix3& a, const Matrix3& b, float tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.GetRow(r)[c] - b.GetRow(r)[c]) <= tol))
                return ::testing::AssertionFailure() << Describe(a) << " differs from " << Describe(b);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PointNear(const Point3& a, const Point3& b, float tol)
{
    if (!(std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol))
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") differs from ("
                                             << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuatNear(const Quat& a, const Quat& b, float tol)
{
    // q and -q are the same rotation.
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    if (!(std::fabs(d - 1.0f) <= tol))
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                             << ") differs from (" << b.x << ", " << b.y << ", " << b.z << ", "
                                             << b.w << ")";
    return ::testing::AssertionSuccess();
}

void RoundTrip(Interface* ip)
{
    std::vector<std::uint8_t> bytes;
    MSTR error;
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(ip->SaveSceneToBytes(again, &error));
    EXPECT_EQ(again, bytes) << "saving a loaded scene changed its bytes";
}

// ---------------------------------------------------------------- MemoryLoad
IOResult MemoryLoad::OpenChunk()
{
    if (current >= 0 || next >= static_cast<int>(chunks.size()))
        return IO_END;
    current = next++;
    readPos = 0;
    return IO_OK;
}

ULONG MemoryLoad::CurChunkLength()
{
    return current >= 0 ? static_cast<ULONG>(chunks[static_cast<size_t>(current)].data.size()) : 0;
}

IOResult MemoryLoad::CloseChunk()
{
    if (current < 0)
        return IO_ERROR;
    current = -1;
    return IO_OK;
}

IOResult MemoryLoad::Read(void* buf, ULONG nbytes, ULONG* nread)
{
    if (current < 0)
        return IO_ERROR;
    const auto& data = chunks[static_cast<size_t>(current)].data;
    const size_t n = std::min<size_t>(nbytes, data.size() - readPos);
    if (n)
        std::memcpy(buf, data.data() + readPos, n);
    readPos += n;
    if (nread)
        *nread = static_cast<ULONG>(n);
    return n == nbytes ? IO_OK : IO_ERROR;
}

}  // namespace singletest
