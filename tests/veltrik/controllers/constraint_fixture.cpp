/*
 * Gives each constraint test an emptied scene and puts shared interface state back afterwards. The
 * free functions build point nodes in that scene, evaluate one controller against a parent matrix
 * the test chooses, and check that a scene survives saving and loading. Placement goes through
 * time 0.
 */
#include "constraint_fixture.h"

#include <orvane/classdesc.h>
#include <orvane/hostui.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>

#include <QString>

#include <cmath>

namespace singletest {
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
    // The flush comes last so that deletions put off during the scene reset are done before the
    // next test starts.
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
    // A node meant for the origin is left as created, with no transform written to its controller.
    if (pos != Point3(0.0f, 0.0f, 0.0f))
        PlaceNode(node, TransMatrixAt(pos));
    return node;
}

INode* MakeChildPointNode(INode* parent, const MCHAR* name)
{
    // Only the parent's position at time 0 is passed on, so the child of a rotated parent does not
    // start with that rotation.
    INode* node = MakePointNode(name, parent->GetNodeTM(0).GetTrans());
    parent->AttachChild(node, TRUE);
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

void RoundTrip(Interface* ip)
{
    std::vector<std::uint8_t> bytes;
    MSTR error;
    // A failed ASSERT leaves only this function; the calling test runs on. After the reset the
    // scene is a loaded one, so callers must look nodes up again.
    ASSERT_TRUE(ip->SaveSceneToBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(bytes, &error)) << QString::fromStdWString(error).toStdString();
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(ip->SaveSceneToBytes(again, &error));
    EXPECT_EQ(again, bytes) << "saving a loaded scene changed its bytes";
}

}  // namespace singletest
