// StaticTransform: transform packets, re-parenting, component edits, copying and its chunks.
#include "euler_fixture.h"

#include "controllers/statictransform.h"

#include "maths.h"

#include <orvane/euler.h>

using namespace eulertest;

namespace {

// Feeds a StaticTransform with transform packets and component edits and checks the one matrix it
// stores, which GetStaticValue returns. Send takes its packet by value and applies it at time 0 as
// a relative set, while M reads the controller back over a given parent. Matrices multiply as row
// vectors, so a local matrix stands on the left and its parent on the right. Edits made between
// theHold.Begin and Accept become one undo step, and a Listener counts the change messages they
// send.
class StaticTransformTest : public Fixture {
protected:
    StaticTransform* New() { return Make<StaticTransform>(CTRL_MATRIX3_CLASS_ID, STATICTRANSFORM_CLASS_ID); }
    static void Send(StaticTransform* c, SetXFormPacket p) { c->SetValue(0, &p, 1, CTRL_RELATIVE); }
};

TEST_F(StaticTransformTest, SetAndReadBackRelativeToTheParent)
{
    StaticTransform* c = New();
    const Matrix3 parent = RotateYMatrix(0.4f) * TransMatrix(Point3(3, 0, 1));
    // A new controller stores identity: over an identity parent it gives identity, over another
    // parent it gives that parent back.
    EXPECT_TRUE(M(c, 0, Matrix3()).IsIdentity());
    EXPECT_TRUE(NearM(M(c, 0, parent), parent));

    const Matrix3 world = RotateZMatrix(1.0f) * TransMatrix(Point3(-2, 5, 7));
    Send(c, SetXFormPacket(world, parent));
    // World is local times parent, so the packet's world matrix is stored as world *
    // Inverse(parent). Reading over the same parent multiplies it back to world.
    EXPECT_TRUE(NearM(c->GetStaticValue(), world * Inverse(parent)));
    EXPECT_TRUE(NearM(M(c, 0, parent), world));
    Matrix3 abs;
    Interval iv = FOREVER;
    // An absolute read returns the stored local matrix with no parent in it. The value does not
    // change with time, so tick 12345 gives the same answer and leaves the interval infinite.
    c->GetValue(12345, &abs, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(NearM(abs, world * Inverse(parent)));
    EXPECT_TRUE(iv.IsInfinite());
}

TEST_F(StaticTransformTest, MovesInTheToolsAxes)
{
    StaticTransform* c = New();
    Send(c, SetXFormPacket(Point3(1, 2, 3), Matrix3(), Matrix3()));
    EXPECT_TRUE(Near(c->GetStaticValue().GetTrans(), Point3(1, 2, 3)));

    StaticTransform* d = New();
    // The rows are the tool's axes: its x axis points along y. A move of (1, 0, 0) in these axes
    // must therefore arrive as (0, 1, 0).
    const Matrix3 axis(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(0, 0, 0));
    Send(d, SetXFormPacket(Point3(1, 0, 0), Matrix3(), axis));
    EXPECT_TRUE(Near(d->GetStaticValue().GetTrans(), Point3(0, 1, 0)));
}

TEST_F(StaticTransformTest, RotatesAndScalesAboutTheToolsOriginOrTheNodesOwn)
{
    const Matrix3 at10 = TransMatrix(Point3(10, 0, 0));
    const Quat q(AngAxis(Point3(0, 0, 1), 0.7f));

    StaticTransform* local = New();
    Send(local, SetXFormPacket(at10));
    // With TRUE the turn is about the node's own origin, so the position stays at 10. With FALSE,
    // as for the next controller, the tool's origin is the pivot and the position swings around
    // it.
    Send(local, SetXFormPacket(q, TRUE, Matrix3(), Matrix3()));
    EXPECT_TRUE(Near(local->GetStaticValue().GetTrans(), Point3(10, 0, 0)));
    EXPECT_TRUE(SameRot(Quat(local->GetStaticValue()), q));

    StaticTransform* world = New();
    Send(world, SetXFormPacket(at10));
    Send(world, SetXFormPacket(q, FALSE, Matrix3(), Matrix3()));
    EXPECT_TRUE(Near(world->GetStaticValue().GetTrans(), Point3(10, 0, 0) * RotateMatrix(q)));

    StaticTransform* scaled = New();
    Send(scaled, SetXFormPacket(at10));
    Send(scaled, SetXFormPacket(Point3(2, 3, 4), FALSE, Matrix3(), Matrix3()));
    // Scaling about the tool's origin scales the position too: 10 x 2 = 20 in x, while y and z are
    // 0 and stay 0 under the factors 3 and 4.
    EXPECT_TRUE(Near(scaled->GetStaticValue().GetTrans(), Point3(20, 0, 0)));
    EXPECT_TRUE(Near(GetTMRowLengths(scaled->GetStaticValue()), Point3(2, 3, 4)));

    // A command no one knows changes nothing, but still counts as an edit of the hold.
    StaticTransform* other = New();
    Listener* listener = new Listener(other);
    SetXFormPacket unknown;
    unknown.command = static_cast<SetXFormCommand>(17);
    theHold.Begin();
    Send(other, unknown);
    theHold.Accept(L"Nothing");
    EXPECT_TRUE(other->GetStaticValue().IsIdentity());
    EXPECT_EQ(listener->Count(REFMSG_CHANGE), 1);
    listener->DeleteMe();
}

TEST_F(StaticTransformTest, ReparentingKeepsTheWorldTransformEvenWhenLocked)
{
    StaticTransform* c = New();
    const Matrix3 oldP = TransMatrix(Point3(1, 2, 3));
    const Matrix3 newP = RotateXMatrix(0.5f) * TransMatrix(Point3(-4, 0, 2));
    Send(c, SetXFormPacket(RotateZMatrix(0.3f) * TransMatrix(Point3(5, 5, 5)), oldP));
    // World is taken from the stored value, not from the packet, so the later comparison starts
    // from what the controller really holds.
    const Matrix3 world = c->GetStaticValue() * oldP;
    const Matrix3 before = c->GetStaticValue();

    c->SetLocked(true);
    Listener* listener = new Listener(c);
    theHold.Begin();
    Send(c, SetXFormPacket(Point3(1, 0, 0), Matrix3(), Matrix3()));  // refused: no record, no message
    EXPECT_EQ(theHold.NumPendingRecords(), 0);
    EXPECT_EQ(listener->Count(REFMSG_CHANGE), 0);
    // The lock refuses the move above but not this call. If it did, relinking a locked node would
    // make it jump, because its old local matrix would be read over the new parent.
    EXPECT_TRUE(c->ChangeParents(0, oldP, newP, world));
    theHold.Accept(L"Link");
    EXPECT_TRUE(NearM(c->GetStaticValue() * newP, world));
    // The refused move had left the count at 0, so this one message comes from ChangeParents.
    EXPECT_EQ(listener->Count(REFMSG_CHANGE), 1);
    theHold.Undo();
    // The controller is still locked here; undo restores the old local matrix all the same.
    EXPECT_TRUE(NearM(c->GetStaticValue(), before, 1e-6f));
    listener->DeleteMe();
}

TEST_F(StaticTransformTest, NodesKeepTheirPlaceWhenRelinked)
{
    INode* parent = MakeNode(L"Parent");
    INode* child = MakeNode(L"Child");
    parent->SetNodeTM(0, RotateZMatrix(0.8f) * TransMatrix(Point3(4, 0, 0)));
    auto* c = static_cast<StaticTransform*>(
        ClassDirectory::GetInstance().CreateInstance(CTRL_MATRIX3_CLASS_ID, STATICTRANSFORM_CLASS_ID, FALSE));
    ASSERT_TRUE(child->SetTMController(c));
    child->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
    EXPECT_TRUE(Near(child->GetNodeTM(0).GetTrans(), Point3(1, 2, 3)));
    ASSERT_TRUE(parent->AttachChild(child, 1));
    EXPECT_TRUE(NearM(child->GetNodeTM(0), TransMatrix(Point3(1, 2, 3))));
    // The child now moves with its parent.
    parent->SetNodeTM(0, TransMatrix(Point3(0, 0, 10)));
    // The child keeps its local matrix, whose z is 3 because the old parent only turned about z
    // and stood at z 0. Under the new parent the child lands at z 3 + 10 = 13.
    EXPECT_NE(child->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));
}

TEST_F(StaticTransformTest, ComponentEditsRebuildTheMatrix)
{
    StaticTransform* c = New();
    Matrix3 m;
    ComposeTM(Point3(1, 2, 3), EulerPoint3ToQuat(Point3(0.1f, 0.2f, 0.3f)), ScaleValue(Point3(2, 2, 2)), m);
    Send(c, SetXFormPacket(m));

    theHold.Begin();
    // Component 5 is the z angle in degrees. Component 7, edited further down, is the y scale in
    // percent, so 50 there becomes a factor of 0.5.
    c->SetTransformComponent(5, 45.0f);
    theHold.Accept(L"Rotate");
    Point3 pos;
    float ang[3];
    ScaleValue sv;
    DecomposeTMToEuler(c->GetStaticValue(), pos, ang, sv);
    EXPECT_NEAR(ang[2], DegToRad(45.0f), 1e-4f);
    EXPECT_NEAR(ang[0], 0.1f, 1e-4f);
    EXPECT_TRUE(Near(pos, Point3(1, 2, 3)));
    EXPECT_TRUE(Near(sv.s, Point3(2, 2, 2)));
    c->SetTransformComponent(7, 50.0f);
    DecomposeTMToEuler(c->GetStaticValue(), pos, ang, sv);
    EXPECT_NEAR(sv.s.y, 0.5f, 1e-5f);
    c->SetTransformComponent(9, 1.0f);  // no such component
    // The scale edit was made outside the hold, yet it goes as well: undo puts back the whole
    // matrix from before the step, not just the z angle.
    theHold.Undo();
    EXPECT_TRUE(NearM(c->GetStaticValue(), m));

    // A mirrored matrix loses its mirror at the first edit.
    Matrix3 mirrored = ScaleMatrix(Point3(-1, 1, 1));
    Send(c, SetXFormPacket(mirrored));
    EXPECT_EQ(c->GetStaticValue().Parity(), 1);
    // The edit takes the matrix apart into position, angles and scale and builds it anew, which
    // turns the determinant from negative to positive.
    c->SetTransformComponent(0, 3.0f);
    EXPECT_EQ(c->GetStaticValue().Parity(), 0);
    EXPECT_GT(c->GetStaticValue().Det(), 0.0f);
}

TEST_F(StaticTransformTest, CopyTempValuesAndChunks)
{
    INode* node = MakeNode(L"Source");
    node->SetNodeTM(0, RotateXMatrix(0.25f) * TransMatrix(Point3(0, 3, 0)));
    StaticTransform* c = New();
    c->Copy(node->GetTMController());
    EXPECT_TRUE(NearM(c->GetStaticValue(), RotateXMatrix(0.25f) * TransMatrix(Point3(0, 3, 0))));
    c->Copy(Make(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID));  // not a transform: nothing
    EXPECT_TRUE(Near(c->GetStaticValue().GetTrans(), Point3(0, 3, 0)));

    auto* t = static_cast<Matrix3*>(c->CreateTempValue());
    *t = TransMatrix(Point3(2, 0, 0));
    // Weighting by 0.5 halves the move, from 2 to 1.
    c->MultiplyValue(t, 0.5f);
    EXPECT_TRUE(Near(t->GetTrans(), Point3(1, 0, 0)));
    Matrix3 acc = RotateZMatrix(HALFPI);
    // The temporary value is multiplied on the left of the accumulated matrix, so its move runs
    // along the already turned axes: (1, 0, 0) ends up at (0, 1, 0).
    c->ApplyValue(&acc, t);
    EXPECT_TRUE(NearM(acc, TransMatrix(Point3(1, 0, 0)) * RotateZMatrix(HALFPI)));
    c->DeleteTempValue(t);

    c->SetLocked(true);
    const auto chunks = SaveChunks(c);
    ASSERT_EQ(chunks.size(), 2u);
    // Twelve floats, row by row, take 48 bytes, and the identity flags take the last 4.
    // Translation is the fourth row, so its y is float 10, at byte 40.
    ASSERT_EQ(chunks[0].data.size(), 52u);
    EXPECT_EQ(chunks[0].As<float>(40), 3.0f);  // translation y
    EXPECT_EQ(chunks[0].As<std::uint32_t>(48), c->GetStaticValue().GetIdentFlags());
    EXPECT_EQ(chunks[1].data, std::vector<std::uint8_t>{1});
    auto* loaded = Keep(new StaticTransform(TRUE));
    ASSERT_EQ(LoadChunks(loaded, chunks), IO_OK);
    // Compared without a tolerance: saving and loading must keep the floats exactly, and the flags
    // with them.
    EXPECT_EQ(loaded->GetStaticValue(), c->GetStaticValue());
    EXPECT_EQ(loaded->GetStaticValue().GetIdentFlags(), c->GetStaticValue().GetIdentFlags());
    EXPECT_TRUE(loaded->GetLocked());
}

}  // namespace
