#include "multitarget_fixture.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/hostui.h>
#include <orvane/ref.h>
#include <orvane/stdobjects.h>

#include <QString>

#include <cmath>
#include <sstream>

namespace constest {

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

void MultiTargetTest::SetUp()
{
    ip = GetCOREInterface();
    ip->ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    AnimateOff();
    ILockedTrackImp::SetLockOverride(false);
    OrvaneSDK::GetHostUI().Reset();
}

void MultiTargetTest::TearDown()
{
    AnimateOff();
    theHold.Reset();
    ip->ClearPickMode();
    ip->SetRefCoordSys(COORDS_HYBRID);
    ip->ResetScene();
    OrvaneSDK::FlushDeferredDeletions();
}

std::vector<std::uint8_t> MultiTargetTest::SaveAndReload()
{
    std::vector<std::uint8_t> bytes;
    MSTR error;
    EXPECT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();
    ip->ResetScene();
    EXPECT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();
    return bytes;
}

INode* MakeNode(const MCHAR* name, const Matrix3& tm, INode* parent)
{
    auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
    INode* node = GetCOREInterface()->CreateObjectNode(obj);
    node->SetName(name);
    if (parent)
        parent->AttachChild(node, FALSE);
    node->SetNodeTM(0, tm);
    return node;
}

INode* MakeNodeAt(const MCHAR* name, const Point3& pos, INode* parent)
{
    Matrix3 tm;
    tm.SetTrans(pos);
    return MakeNode(name, tm, parent);
}

ScaleConstraint* ConstrainScale(INode* node)
{
    Control* tm = node->GetTMController();
    auto* c = new ScaleConstraint(FALSE);
    EXPECT_TRUE(tm->SetScaleController(c));
    return c;
}

Matrix3 Scaled(const Point3& s, const Point3& pos)
{
    Matrix3 m;
    m.SetScale(s);
    m.SetTrans(pos);
    return m;
}

Point3 RowLengths(const Matrix3& m)
{
    return Point3(Length(m.GetRow(0)), Length(m.GetRow(1)), Length(m.GetRow(2)));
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
    if (!(std::fabs(a.x - b.x) <= tol) || !(std::fabs(a.y - b.y) <= tol) || !(std::fabs(a.z - b.z) <= tol))
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") differs from ("
                                             << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AllFinite(const Matrix3& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.GetRow(r)[c]))
                return ::testing::AssertionFailure() << Describe(m) << " is not finite";
    return ::testing::AssertionSuccess();
}

}  // namespace constest
