// Objects shown by scene nodes: drawn at the node's transform in its colours, hit flags against the selection, the
// stack of a node's object (the attribute holder put on a node the way the rig builders do), creation onto a node.
#include "objects_test_util.h"

#include <orvane/core.h>
#include <orvane/modes.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/viewport.h>

using namespace objtest;

namespace {

class NodeObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OrvaneSDK::ResetScene();
        vpt.getGW()->resetForRedraw();
    }
    void TearDown() override { OrvaneSDK::ResetScene(); }

    bool HitAt(INode* node, const Point3& world, int flags = 0)
    {
        ViewportDriver drv(vpt);
        IPoint2 p = drv.ToScreen(world);
        Object* ob = node->EvalWorldState(0).obj;
        return ob && ob->HitTest(0, node, HITTYPE_POINT, TRUE, flags, &p, &vpt) != 0;
    }

    ViewExp vpt{VIEW_TOP};
};

TEST_F(NodeObjectsTest, AHelperDrawsAtItsNodeInTheNodesColours)
{
    auto* point = new PointHelpObject();
    INode* node = GetCOREInterface()->CreateObjectNode(point);
    ASSERT_NE(node, nullptr);
    Matrix3 tm;
    tm.SetTrans(Point3(50, 0, 0));
    node->SetNodeTM(0, tm);
    node->SetWireColor(0x000000FF);  // red

    Object* ob = node->EvalWorldState(0).obj;
    ASSERT_EQ(ob, point);
    ob->Display(0, node, &vpt, 0);
    const GraphicsWindow& gw = *vpt.getGW();
    ASSERT_EQ(gw.getRecording().size(), 3u);
    EXPECT_EQ(gw.getRecordedBounds(), Box3(Point3(40, -10, -10), Point3(60, 10, 10)));
    EXPECT_EQ(gw.getRecording()[0].color, Point3(1, 0, 0));

    Box3 world;
    ob->GetWorldBoundBox(0, node, &vpt, world);
    EXPECT_EQ(world, Box3(Point3(40, -10, -10), Point3(60, 10, 10)));

    EXPECT_TRUE(HitAt(node, Point3(55, 0, 0)));
    EXPECT_FALSE(HitAt(node, Point3(5, 0, 0)));
    // Selection: only-selected hit tests pass over it until it is selected; then it draws white.
    EXPECT_FALSE(HitAt(node, Point3(55, 0, 0), HIT_SELONLY));
    GetCOREInterface()->SelectNode(node);
    EXPECT_TRUE(HitAt(node, Point3(55, 0, 0), HIT_SELONLY));
    EXPECT_FALSE(HitAt(node, Point3(55, 0, 0), HIT_UNSELONLY));
    vpt.getGW()->resetForRedraw();
    ob->Display(0, node, &vpt, 0);
    EXPECT_EQ(gw.getRecording()[0].color, GetSelColor());
}

TEST_F(NodeObjectsTest, AttributesGoOnAHolderAtTheTopOfTheNodesStack)
{
    RegisterTestAttrib();
    auto* point = new PointHelpObject();
    INode* node = GetCOREInterface()->CreateObjectNode(point);

    // Wrap the object, put a holder at the top, hang the attribute on it.
    IDerivedObject* d = CreateDerivedObject(node->GetObjectRef());
    ASSERT_NE(d, nullptr);
    node->SetObjectRef(d);
    auto* holder = static_cast<Modifier*>(CreateInstance(OSM_CLASS_ID, ATTRIB_HOLDER_CLASS_ID));
    ASSERT_TRUE(d->AddModifier(holder, nullptr, 0));
    holder->AllocCustAttribContainer();
    holder->GetCustAttribContainer()->AppendCustAttrib(new TestAttrib());
    OrvaneSDK::FlushDeferredDeletions();

    EXPECT_EQ(node->GetObjectRef(), d);
    EXPECT_EQ(GetPipelineBaseObject(node->GetObjectRef()), point);
    EXPECT_EQ(node->EvalWorldState(0).obj, point);
    EXPECT_EQ(holder->GetCustAttribContainer()->GetNumCustAttribs(), 1);

    // A modifier evaluated through the node gets the node.
    auto* log = new LogModifier(nullptr, "log");
    d->AddModifier(log, nullptr, d->NumModifiers());
    node->EvalWorldState(0);
    ModContext* mc = d->GetModContext(1);
    EXPECT_EQ(log->lastContext, mc);
    EXPECT_EQ(log->lastObject, point);
}

TEST_F(NodeObjectsTest, ABoneMadeWithTheMouseLiesAlongTheDrag)
{
    auto* bone = new BoneObj();
    INode* node = GetCOREInterface()->CreateObjectNode(bone);
    ViewportDriver drv(vpt);
    Matrix3 mat;
    using Step = ViewportDriver::CreateStep;
    ASSERT_EQ(drv.RunCreation(bone->GetCreateMouseCallBack(),
                              {Step::ClickWorld(Point3(0, 0, 0)), Step::ClickWorld(Point3(0, -40, 0))}, mat),
              ViewportDriver::CreateResult::Created);
    node->SetNodeTM(0, mat * vpt.GetConstructionTM());
    node->EvalWorldState(0).obj->Display(0, node, &vpt, 0);
    const Box3 box = vpt.getGW()->getRecordedBounds();
    EXPECT_NEAR(box.pmin.y, -40.0f, 1e-4f);
    EXPECT_NEAR(box.pmax.y, 0.0f, 1e-4f);
    EXPECT_NEAR(box.pmax.x - box.pmin.x, 4.0f, 1e-4f);  // the width across the drag
}

}  // namespace
