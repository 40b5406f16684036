// The stock objects: what the point helper and the bone draw and hit, their creation with the mouse, and saving
// and loading them (with a derived object, a modifier and a custom attribute) through the scene file.
#include "objects_test_util.h"

#include <orvane/modes.h>
#include <orvane/paramblock.h>
#include <orvane/scenefile.h>
#include <orvane/viewport.h>

#include <algorithm>

using namespace objtest;

namespace {

int CountKind(const GraphicsWindow& gw, GWPrimKind kind)
{
    const auto& rec = gw.getRecording();
    return static_cast<int>(std::count_if(rec.begin(), rec.end(), [&](const GWPrimitive& p) { return p.kind == kind; }));
}

Box3 RecordedBox(const GraphicsWindow& gw) { return gw.getRecordedBounds(); }

class StdObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theHold.Reset();
        vpt.getGW()->resetForRedraw();
    }
    void TearDown() override { OrvaneSDK::FlushDeferredDeletions(); }

    GraphicsWindow& gw() { return *vpt.getGW(); }
    bool HitAt(BaseObject* ob, const Point3& world)
    {
        ViewportDriver drv(vpt);
        IPoint2 p = drv.ToScreen(world);
        return ob->HitTest(0, nullptr, HITTYPE_POINT, TRUE, 0, &p, &vpt) != 0;
    }

    ViewExp vpt{VIEW_TOP};
};

TEST_F(StdObjectsTest, PointHelperDrawsTheShapesItsSwitchesAsk)
{
    auto* p = new PointHelpObject();
    Keep keep(p);
    ASSERT_NE(p->pblock, nullptr);
    EXPECT_EQ(p->SuperClassID(), HELPER_CLASS_ID);

    // By default a cross of size 20 in the default wire colour.
    p->Display(0, nullptr, &vpt, 0);
    ASSERT_EQ(CountKind(gw(), GWPrimKind::Polyline), 3);
    EXPECT_EQ(RecordedBox(gw()), Box3(Point3(-10, -10, -10), Point3(10, 10, 10)));
    for (const GWPrimitive& prim : gw().getRecording())
        EXPECT_EQ(prim.color, GetDefaultWireColor());

    // Selected: drawn white.
    gw().resetForRedraw();
    p->Display(0, nullptr, &vpt, DISP_SELECTED);
    EXPECT_EQ(gw().getRecording().front().color, GetSelColor());

    // Everything on, size 50, drawn on top of the scene.
    p->pblock->SetValue(pointobj_size, 0, 50.0f);
    for (PointHelperParam f : {pointobj_box, pointobj_axistripod, pointobj_centermarker, pointobj_drawontop})
        p->pblock->SetValue(f, 0, 1);
    gw().resetForRedraw();
    p->Display(0, nullptr, &vpt, 0);
    EXPECT_EQ(CountKind(gw(), GWPrimKind::Polyline), 3 + 6 + 3);
    EXPECT_EQ(CountKind(gw(), GWPrimKind::Marker), 1);
    EXPECT_EQ(RecordedBox(gw()), Box3(Point3(-25, -25, -25), Point3(50, 50, 50)));
    for (const GWPrimitive& prim : gw().getRecording())
        EXPECT_EQ(prim.limits & GW_Z_BUFFER, 0u);
    // The window's own limits are as they were.
    EXPECT_EQ(gw().getRndLimits(), GW_DEFAULT_LIMITS);

    Box3 local;
    p->GetLocalBoundBox(0, nullptr, nullptr, local);
    EXPECT_EQ(local, Box3(Point3(-25, -25, -25), Point3(50, 50, 50)));
}

TEST_F(StdObjectsTest, PointHelperHitsOnItsLinesOnly)
{
    auto* p = new PointHelpObject();
    Keep keep(p);
    EXPECT_TRUE(HitAt(p, Point3(8, 0, 0)));
    EXPECT_TRUE(HitAt(p, Point3(0, -9, 0)));
    EXPECT_FALSE(HitAt(p, Point3(6, 6, 0)));
    EXPECT_FALSE(HitAt(p, Point3(30, 0, 0)));
    // Hit testing records nothing and leaves the window in draw mode.
    EXPECT_TRUE(gw().getRecording().empty());
    EXPECT_FALSE(gw().InPickMode());

    // With the box shown its edges are hit; a window region around the whole helper hits in both modes.
    p->pblock->SetValue(pointobj_box, 0, 1);
    EXPECT_TRUE(HitAt(p, Point3(10, 5, 0)));
    ViewportDriver drv(vpt);
    IPoint2 box[2] = {drv.ToScreen(Point3(-30, -30, 0)), drv.ToScreen(Point3(30, 30, 0))};
    EXPECT_TRUE(p->HitTest(0, nullptr, HITTYPE_BOX, FALSE, 0, box, &vpt));
    IPoint2 part[2] = {drv.ToScreen(Point3(-30, -30, 0)), drv.ToScreen(Point3(0, 30, 0))};
    EXPECT_FALSE(p->HitTest(0, nullptr, HITTYPE_BOX, FALSE, 0, part, &vpt));
    EXPECT_TRUE(p->HitTest(0, nullptr, HITTYPE_BOX, TRUE, 0, part, &vpt));

    // No viewport: nothing to hit or draw, and no crash.
    IPoint2 any(0, 0);
    EXPECT_EQ(p->HitTest(0, nullptr, HITTYPE_POINT, TRUE, 0, &any, nullptr), 0);
    EXPECT_EQ(p->Display(0, nullptr, nullptr, 0), 0);
}

TEST_F(StdObjectsTest, BoneDrawsATaperedBoxAlongX)
{
    auto* b = new BoneObj();
    Keep keep(b);
    EXPECT_EQ(b->SuperClassID(), BONE_CLASS_ID);
    // The parameters the rig builders set, by number.
    b->pblock->SetValue(0, 0, 6.0f);   // width
    b->pblock->SetValue(1, 0, 4.0f);   // height
    b->pblock->SetValue(2, 0, 50.0f);  // taper
    b->pblock->SetValue(3, 0, 30.0f);  // length

    b->Display(0, nullptr, &vpt, 0);
    EXPECT_EQ(CountKind(gw(), GWPrimKind::Polyline), 12);
    EXPECT_EQ(RecordedBox(gw()), Box3(Point3(0, -3, -2), Point3(30, 3, 2)));
    // The tip section is half the start section.
    EXPECT_EQ(b->NumPoints(), 8);
    EXPECT_EQ(b->GetPoint(4), Point3(30, -1.5f, -1));
    EXPECT_EQ(b->GetPoint(6), Point3(30, 1.5f, 1));

    // Fins add three edges each: two side fins and the front fin.
    b->pblock->SetValue(boneobj_sidefins, 0, 1);
    b->pblock->SetValue(boneobj_frontfin, 0, 1);
    gw().resetForRedraw();
    b->Display(0, nullptr, &vpt, 0);
    EXPECT_EQ(CountKind(gw(), GWPrimKind::Polyline), 12 + 9);
    // The side fin's outer edge starts at 10% of the length: the half width there plus the fin size.
    EXPECT_FLOAT_EQ(RecordedBox(gw()).pmax.y, 3.0f * (1.0f - 0.5f * 0.1f) + 2.0f);
}

TEST_F(StdObjectsTest, BoneHitsOnItsEdges)
{
    auto* b = new BoneObj();  // width and height 4, length 10, taper 90
    Keep keep(b);
    // Seen from above the side edges run from (0, +-2) to (10, +-0.2).
    EXPECT_TRUE(HitAt(b, Point3(5, 1.1f, 0)));
    EXPECT_TRUE(HitAt(b, Point3(0, 0, 0)));
    EXPECT_FALSE(HitAt(b, Point3(5, 6, 0)));
    EXPECT_FALSE(HitAt(b, Point3(14, 0, 0)));
    Box3 box;
    b->GetLocalBoundBox(0, nullptr, nullptr, box);
    EXPECT_EQ(box, Box3(Point3(0, -2, -2), Point3(10, 2, 2)));
}

TEST_F(StdObjectsTest, AStackDrawsItsResultNotTheBaseObject)
{
    auto* b = new BoneObj();
    IDerivedObject* d = CreateDerivedObject(b);
    Keep keep(d);
    d->AddModifier(new LogModifier(nullptr, "double", GEOM_CHANNEL, 2.0f));
    d->Display(0, nullptr, &vpt, 0);
    EXPECT_EQ(CountKind(gw(), GWPrimKind::Polyline), 12);
    EXPECT_EQ(RecordedBox(gw()), Box3(Point3(0, -4, -4), Point3(20, 4, 4)));
    EXPECT_TRUE(HitAt(d, Point3(20, 0.4f, 0)));
    EXPECT_FALSE(HitAt(b, Point3(20, 0.4f, 0)));
}

TEST_F(StdObjectsTest, CreationWithTheMouse)
{
    ViewportDriver drv(vpt);
    using Step = ViewportDriver::CreateStep;
    using Result = ViewportDriver::CreateResult;

    // The point helper: one click.
    auto* p = new PointHelpObject();
    Keep keepPoint(p);
    Matrix3 mat;
    EXPECT_EQ(drv.RunCreation(p->GetCreateMouseCallBack(),
                              {Step::MoveWorld(Point3(1, 1, 0)), Step::ClickWorld(Point3(30, -20, 0))}, mat),
              Result::Created);
    EXPECT_EQ(mat.GetTrans(), Point3(30, -20, 0));

    // The bone: a click at the start, a drag, a click at the end.
    auto* b = new BoneObj();
    Keep keepBone(b);
    mat.IdentityMatrix();
    int last = -1;
    EXPECT_EQ(drv.RunCreation(b->GetCreateMouseCallBack(),
                              {Step::ClickWorld(Point3(10, 10, 0)), Step::MoveWorld(Point3(20, 10, 0)),
                               Step::ClickWorld(Point3(10, 30, 0))},
                              mat, &last),
              Result::Created);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(mat.GetTrans(), Point3(10, 10, 0));
    const Point3 x = mat.GetRow(0);
    EXPECT_NEAR(x.x, 0.0f, 1e-5f);
    EXPECT_NEAR(x.y, 1.0f, 1e-5f);
    EXPECT_NEAR(mat.GetRow(2).z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(b->GetFloatParam(boneobj_length, 0), 20.0f);

    // A second click on the first point makes no bone; an abort neither.
    mat.IdentityMatrix();
    EXPECT_EQ(drv.RunCreation(b->GetCreateMouseCallBack(),
                              {Step::ClickWorld(Point3(5, 5, 0)), Step::ClickWorld(Point3(5, 5, 0))}, mat),
              Result::Aborted);
    EXPECT_EQ(drv.RunCreation(b->GetCreateMouseCallBack(), {Step::ClickWorld(Point3(5, 5, 0)), Step::Abort()}, mat),
              Result::Aborted);
}

TEST_F(StdObjectsTest, ClassesAreInTheDirectoryUnderTheirScriptNames)
{
    struct Case {
        const wchar_t* script;
        SClass_ID sclass;
        Class_ID cid;
    };
    for (const Case& c : {Case{L"Point", HELPER_CLASS_ID, POINTHELP_CLASS_ID},
                          Case{L"BoneGeometry", BONE_CLASS_ID, BONEOBJ_CLASS_ID},
                          Case{L"EmptyModifier", OSM_CLASS_ID, ATTRIB_HOLDER_CLASS_ID},
                          Case{L"DerivedObject", GEN_DERIVOB_CLASS_ID, DERIVOB_CLASS_ID_PAIR}}) {
        ClassDesc* cd = ClassDirectory::GetInstance().FindClassByScriptName(c.script);
        ASSERT_NE(cd, nullptr) << c.script;
        EXPECT_EQ(cd->SuperClassID(), c.sclass);
        EXPECT_EQ(cd->ClassID(), c.cid);
        Animatable* a = CreateInstance(c.sclass, c.cid);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ClassID(), c.cid);
        static_cast<ReferenceTarget*>(a)->MaybeAutoDelete();
    }
    // The same class id under another superclass is not the bone.
    EXPECT_EQ(CreateInstance(GEOMOBJECT_CLASS_ID, BONEOBJ_CLASS_ID), nullptr);
}

TEST_F(StdObjectsTest, ObjectsSaveAndLoadThroughTheSceneFile)
{
    RegisterTestAttrib();
    auto* point = new PointHelpObject();
    point->pblock->SetValue(pointobj_size, 0, 33.0f);
    point->pblock->SetValue(pointobj_box, 0, 1);
    auto* bone = new BoneObj();
    bone->pblock->SetValue(boneobj_length, 0, 42.0f);
    bone->pblock->SetValue(boneobj_sidefins, 0, 1);
    IDerivedObject* d = CreateDerivedObject(bone);
    auto* holder = new AttribHolderModifier();
    holder->SetName(L"Rig Data");
    holder->DisableModInRender();
    holder->AllocCustAttribContainer();
    auto* attrib = new TestAttrib();
    attrib->value = 9;
    holder->GetCustAttribContainer()->AppendCustAttrib(attrib);
    Matrix3 gizmo;
    gizmo.SetTrans(Point3(1, 2, 3));
    d->AddModifier(holder, new ModContext(new Matrix3(gizmo), new Box3(Point3(-1, -2, -3), Point3(4, 5, 6)), nullptr));
    d->AddModifier(new AttribHolderModifier(), nullptr, 1);
    Keep keepPoint(point);
    Keep keepStack(d);

    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({point, d}, bytes, error)) << std::string(error.begin(), error.end());

    OrvaneSDK::SceneLoadResult loaded;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error))
        << std::string(error.begin(), error.end());
    ASSERT_EQ(loaded.roots.size(), 2u);
    for (ReferenceTarget* r : loaded.roots)
        r->IncKeepAlive();

    auto* p2 = dynamic_cast<PointHelpObject*>(loaded.roots[0]);
    ASSERT_NE(p2, nullptr);
    ASSERT_NE(p2->pblock, nullptr);
    EXPECT_FLOAT_EQ(p2->GetSize(0), 33.0f);
    EXPECT_TRUE(p2->GetFlag(pointobj_box, 0));
    EXPECT_TRUE(p2->GetFlag(pointobj_cross, 0));

    auto* d2 = dynamic_cast<IDerivedObject*>(loaded.roots[1]);
    ASSERT_NE(d2, nullptr);
    ASSERT_EQ(d2->NumModifiers(), 2);
    auto* b2 = dynamic_cast<BoneObj*>(d2->GetObjRef());
    ASSERT_NE(b2, nullptr);
    EXPECT_FLOAT_EQ(b2->GetFloatParam(boneobj_length, 0), 42.0f);
    EXPECT_TRUE(b2->GetBoolParam(boneobj_sidefins, 0));
    Modifier* m = d2->GetModifier(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ClassID(), ATTRIB_HOLDER_CLASS_ID);
    EXPECT_EQ(m->GetName(), WStr(L"Rig Data"));
    EXPECT_TRUE(m->IsEnabled());
    EXPECT_FALSE(m->IsEnabledInRender());
    ASSERT_NE(m->GetCustAttribContainer(), nullptr);
    ASSERT_EQ(m->GetCustAttribContainer()->GetNumCustAttribs(), 1);
    EXPECT_EQ(static_cast<TestAttrib*>(m->GetCustAttribContainer()->GetCustAttrib(0))->value, 9);
    ModContext* mc = d2->GetModContext(0);
    ASSERT_NE(mc, nullptr);
    ASSERT_NE(mc->tm, nullptr);
    EXPECT_EQ(mc->tm->GetTrans(), Point3(1, 2, 3));
    ASSERT_NE(mc->box, nullptr);
    EXPECT_EQ(*mc->box, Box3(Point3(-1, -2, -3), Point3(4, 5, 6)));
    EXPECT_EQ(d2->GetModContext(1)->tm, nullptr);
    EXPECT_EQ(d2->Eval(0).obj, b2);

    // Saving what was loaded gives the same bytes.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes(loaded.roots, again, error));
    EXPECT_EQ(again, bytes);

    for (ReferenceTarget* r : loaded.roots)
        r->DecKeepAlive();
}

}  // namespace
