/*
 * Prepares an empty scene with animate mode and locks off for tests of constraints with several
 * targets. Nodes are built at given world transforms, optionally under a parent, and matrices with
 * a known scale can be made and measured back.
 */
#include "multitarget_fixture.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/hostui.h>
#include <orvane/ref.h>
#include <orvane/stdobjects.h>

#include <QString>

#include <cmath>

namespace constest {

void MultiTargetTest::SetUp()
{
    ip = GetCOREInterface();
    ip->ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    // With animate mode left on, placing a node would write keys.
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
    // ASSERT cannot be used in a function that returns a value, so after a failed save the reset
    // and the load still run.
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
    // Attaching comes first because tm is a world transform. Placed at x = 15 and then attached
    // without keeping its place to a parent at x = 10, the node would end up at 25.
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
    // A refusal by the transform controller only records a failure; c is returned either way.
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
    // Lengths drop the sign: a matrix scaled by (2, -3, 1) reads back as (2, 3, 1).
    return Point3(Length(m.GetRow(0)), Length(m.GetRow(1)), Length(m.GetRow(2)));
}

}  // namespace constest
