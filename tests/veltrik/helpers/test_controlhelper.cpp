// The control helper object: its registry entry, defaults, the published interface, the gizmo setters, boxes (IK/FK
// weight and offset line included), the selector node under undo, files and cloning.
#include "controlhelper_fixture.h"

#include "registry.h"
#include "veltrikinterface.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/iosave.h>
#include <orvane/paramblock.h>

#include <cstring>

using namespace chtest;

// The IK/FK chains are not there yet: this program supplies the display weight itself, so that a node driven by a
// per-joint control can be drawn at any weight.
namespace {
// Answered by GetHelperDisplayWeight below for whichever control it is asked about. It starts at
// 1, and ControlHelperTest puts it back to 1 after each of its tests.
float gIKFKWeight = 1.0f;
}
float Veltrik::IKFKServices::GetHelperDisplayWeight(Control*, TimeValue) { return gIKFKWeight; }

namespace {

// A transform controller carrying the class id of the IK/FK chain's per-joint control; it leaves the parent's
// transform as it is.
class FakeIKFKControl : public Control {
public:
    // The test and Clone both make this controller with plain new, so a plain delete is the right
    // way to end it.
    void DeleteThis() override { delete this; }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    // This id is the part of the class that matters to the helper: it marks the node as a joint.
    // The weight itself does not come from this object, since GetHelperDisplayWeight ignores the
    // control it is given.
    Class_ID ClassID() override { return kIKFKControlClassID; }
    void GetValue(TimeValue, void*, Interval&, GetSetMethod) override {}
    void SetValue(TimeValue, void*, int, GetSetMethod) override {}
    void Copy(Control*) override {}
    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new FakeIKFKControl;
        BaseClone(this, c, remap);
        return c;
    }
};

class ControlHelperTest : public Fixture {
protected:
    // The weight is a global and outlives the test object, so a low value left behind would hide
    // joint nodes in a later test.
    void TearDown() override
    {
        gIKFKWeight = 1.0f;
        Fixture::TearDown();
    }
};

// ---------------------------------------------------------------- an ILoad over one chunk of bytes
class OneChunkLoad : public ILoad {
public:
    OneChunkLoad(USHORT id, std::vector<std::uint8_t> bytes) : id(id), data(std::move(bytes)) {}
    // The counter is compared before it goes up, so the first call answers IO_OK and later ones
    // IO_END. A loader that loops over chunks therefore sees exactly one, and each object serves a
    // single Load.
    IOResult OpenChunk() override { return opened++ == 0 ? IO_OK : IO_END; }
    USHORT CurChunkID() override { return id; }
    ULONG CurChunkLength() override { return static_cast<ULONG>(data.size()); }
    IOResult CloseChunk() override { return IO_OK; }
    IOResult Read(void* buf, ULONG n, ULONG* nr) override
    {
        // Copies no more than is left and still answers IO_OK, so a short read shows up in nr
        // alone: asked for 8 bytes with 5 left, it copies 5 and reports 5. Because pos never
        // passes the end of data, the unsigned subtraction cannot wrap.
        const ULONG can = std::min<ULONG>(n, static_cast<ULONG>(data.size() - pos));
        std::memcpy(buf, data.data() + pos, can);
        pos += can;
        *nr = can;
        return IO_OK;
    }
    // A loader that expects text gets an error here, as the chunk holds raw bytes to be taken with
    // Read.
    IOResult ReadWStringChunk(wchar_t*&) override { return IO_ERROR; }
    IOResult ReadWStringChunk(WStr&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void* GetAddr(int) override { return nullptr; }
    void RecordBackpatch(int, void**) override {}

private:
    USHORT id;
    std::vector<std::uint8_t> data;
    // Carried over between Read calls, so a loader can take the chunk in pieces, such as a count
    // first and the bits after it.
    size_t pos = 0;
    int opened = 0;
};

}  // namespace

// ---------------------------------------------------------------- the class
TEST_F(ControlHelperTest, RegistryEntry15CreatesTheHelper)
{
    // The getter returns a function, which is called at once for the descriptor. The comparison of
    // pointers then shows that entry 15 hands out the same object as GetControlHelperDesc, not an
    // equal one.
    ClassDesc* cd = Veltrik::RegistryDescGetter(15)();
    ASSERT_EQ(cd, GetControlHelperDesc());
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
    EXPECT_EQ(cd->SuperClassID(), HELPER_CLASS_ID);
    EXPECT_EQ(cd->ClassID(), CONTROLHELPER_CLASS_ID);
    EXPECT_EQ(std::wstring(cd->ClassName()), L"Control Helper");
    EXPECT_EQ(std::wstring(cd->InternalName()), L"ControlHelper");
    EXPECT_EQ(cd->IsPublic(), 1);

    // Going through the class directory tests the registration too, which MakeHelper would not, as
    // it calls new itself. FALSE asks for a finished object with its parameter block; a helper
    // created with TRUE has none.
    Animatable* made = ClassDirectory::GetInstance().CreateInstance(HELPER_CLASS_ID, CONTROLHELPER_CLASS_ID, FALSE);
    auto* h = dynamic_cast<ControlHelper*>(made);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->pblock, nullptr);
    INode* node = core()->CreateObjectNode(h);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test
    // and any suffix on the node's name is accepted.
    EXPECT_EQ(std::wstring(node->GetName()).rfind(L"ControlHelper", 0), 0u);
    EXPECT_EQ(std::wstring(h->GetObjectName()), L"Control Helper");
    EXPECT_EQ(h->NumSubs(), 1);
    EXPECT_EQ(h->SubAnim(5), h->pblock);
    EXPECT_EQ(std::wstring(h->SubAnimName(0)), L"Parameters");
    EXPECT_FALSE(h->CanConvertToType(polyObjectClassID));
    // No conversion is offered, not even to the helper's own class, so callers get null here and
    // not the helper itself.
    EXPECT_EQ(h->ConvertToType(0, h->ClassID()), nullptr);
}

TEST_F(ControlHelperTest, CreationUsesTheSharedProcedureWhichWatchesTheObject)
{
    ControlHelper* h = MakeHelper();
    // Asking for the procedure also hands it this helper as the object to work on, so the shared
    // procedure holds whichever helper asked last.
    CreateMouseCallBack* cb = h->GetCreateMouseCallBack();
    ASSERT_EQ(cb, &GetObjectCreateCallBack());
    EXPECT_EQ(GetObjectCreateCallBack().GetObject(), h);
    // A helper deleted before its creation ends leaves the procedure with no object, not a dangling one.
    auto* lone = new ControlHelper(FALSE);
    // This call moves the procedure from h to lone, so the deletion that follows hits the very
    // object it is holding.
    ASSERT_EQ(lone->GetCreateMouseCallBack(), cb);
    EXPECT_EQ(GetObjectCreateCallBack().GetObject(), lone);
    lone->MaybeAutoDelete();
    // Deletion can be put off, so the queue is emptied before the test looks at what the procedure
    // still holds.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(GetObjectCreateCallBack().GetObject(), nullptr);
}

TEST_F(ControlHelperTest, NewHelperHasTheDefaults)
{
    ControlHelper* h = MakeHelper();
    IParamBlock2* pb = h->pblock;
    EXPECT_EQ(h->GetType(), 9);
    EXPECT_TRUE(Near(h->GetGizmoTM(), Matrix3(1)));
    EXPECT_EQ(pb->GetInt(ch_uniform), 1);
    // Size is the full extent of the default sphere, type 9: 20 gives a box from -10 to 10 on each
    // axis.
    EXPECT_FLOAT_EQ(pb->GetFloat(ch_size), 20.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(ch_length), 20.0f);
    EXPECT_EQ(pb->GetInt(ch_axis), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(ch_thickness), 0.5f);
    EXPECT_EQ(pb->GetInt(ch_steps), 6);
    EXPECT_EQ(pb->GetInt(ch_selector_active), 0);
    EXPECT_EQ(pb->GetINode(ch_selector_node), nullptr);
    EXPECT_EQ(pb->GetInt(ch_selector_use_wire_color), 1);
    EXPECT_TRUE(Near(pb->GetPoint3(ch_selector_color), Point3(1, 0, 0)));
    EXPECT_FLOAT_EQ(pb->GetFloat(ch_selector_sel_opacity), 0.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(ch_selector_unsel_opacity), 0.25f);
    EXPECT_FLOAT_EQ(pb->GetFloat(ch_selector_push_value), 0.1f);
    EXPECT_EQ(h->selectorFaceSel.GetSize(), 0);
    EXPECT_EQ(h->subObjectLevel, 0);
    // The parameters a shape animates are animatable; the type and the gizmo are not.
    EXPECT_TRUE(pb->GetParamDef(ch_size).IsAnimatable());
    EXPECT_FALSE(pb->GetParamDef(ch_type).IsAnimatable());
    EXPECT_FALSE(pb->GetParamDef(ch_gizmo).IsAnimatable());
}

// ---------------------------------------------------------------- the published interface
TEST_F(ControlHelperTest, InterfaceDispatchesByIdAndRefusesUnknownOnes)
{
    ControlHelper* h = MakeHelper();
    auto* fpi = static_cast<FPInterface*>(h->GetInterface(CONTROLHELPER_INTERFACE));
    ASSERT_NE(fpi, nullptr);
    // The helper implements the interface itself, so the pointer is its own base and is valid no
    // longer than the helper is.
    EXPECT_EQ(fpi, static_cast<IControlHelper*>(h));
    EXPECT_EQ(h->GetInterface(FPINTERFACEDESC_ID), GetControlHelperInterfaceDesc());
    FPInterfaceDesc* desc = fpi->GetDesc();
    EXPECT_EQ(std::wstring(desc->internal_name), L"interface");
    ASSERT_NE(desc->GetEnum(0), nullptr);
    EXPECT_EQ(desc->GetEnum(0)->items.size(), 43u);
    EXPECT_EQ(std::wstring(desc->GetEnum(0)->NameOf(12)), L"Box");
    EXPECT_NE(desc->FindProperty(L"selector_face_sel"), nullptr);

    FPValue result;
    // The enum has 43 items, so 50 names none of them. Since it is stored all the same, code that
    // reads the type has to cope with a number that stands for no shape.
    FPParams args{FPValue(TYPE_ENUM, 50)};
    EXPECT_EQ(fpi->Invoke(IControlHelper::fnSetType, 0, result, &args), FPS_OK);
    EXPECT_EQ(fpi->Invoke(IControlHelper::fnGetType, 0, result), FPS_OK);
    EXPECT_EQ(result.GetInt(), 50);  // stored as given: no range check
    // The two kinds of bad call fail in different ways: an unknown function id comes back as a
    // status, while a missing argument throws.
    EXPECT_EQ(fpi->Invoke(12, 0, result), FPS_NO_SUCH_FUNCTION);
    FPParams none;
    EXPECT_THROW(fpi->Invoke(IControlHelper::fnSetGizmoPos, 0, result, &none), FPParamsOutOfRange);

    // A type that is no shape has no box and draws nothing.
    EXPECT_TRUE(h->GetShapeBox(0).IsEmpty());
    TopView v;
    EXPECT_EQ(h->Display(0, nullptr, &v.vpt, 0), 0);
}

TEST_F(ControlHelperTest, GizmoSettersWorkAtTimeZero)
{
    ControlHelper* h = MakeHelper();
    // The scene stands at frame 30 while the setters run, so time zero is not merely the current
    // time.
    core()->SetTime(30 * GetTicksPerFrame());
    h->SetGizmoPos(Point3(1, 2, 3));
    EXPECT_TRUE(Near(h->GetGizmoTM(), [] {
        Matrix3 m(1);
        m.SetTrans(Point3(1, 2, 3));
        return m;
    }()));
    EXPECT_TRUE(Near(h->GetGizmoPos(), Point3(1, 2, 3)));
    // Matrix code may skip the parts that are flagged as identity, so a flag left over from before
    // the move would make the position disappear in later maths.
    EXPECT_FALSE(h->GetGizmoTM().GetIdentFlags() & POS_IDENT);

    // Rotation: replaced, position and scale kept.
    h->SetGizmoScale(Point3(2, 2, 2));
    // The scale of 2 went in first, so the rotation has something besides the position to
    // preserve.
    const Quat q(AngAxis(Point3(0, 0, 1), 0.5f));
    h->SetGizmoRot(q);
    Quat back = h->GetGizmoRot();
    // q and -q stand for the same rotation. MakeClosest chooses the sign nearer to q, without
    // which the comparison by component could fail on a correct result.
    back.MakeClosest(q);
    EXPECT_NEAR(back.x, q.x, 1e-5f);
    EXPECT_NEAR(back.z, q.z, 1e-5f);
    EXPECT_NEAR(back.w, q.w, 1e-5f);
    EXPECT_TRUE(Near(h->GetGizmoScale(), Point3(2, 2, 2)));
    EXPECT_TRUE(Near(h->GetGizmoPos(), Point3(1, 2, 3)));

    // Scale: a sheared gizmo loses its shear; (1, 1, 1) leaves the orthogonalized matrix.
    Matrix3 sheared(1);
    // Row 0 is (1, 0, 0), so its dot product with this row is 0.5 and not 0: that is the shear the
    // scale setter has to remove.
    sheared.SetRow(1, Point3(0.5f, 1.0f, 0.0f));
    sheared.SetTrans(Point3(4, 5, 6));
    h->SetGizmoTM(sheared);
    h->SetGizmoScale(Point3(1, 1, 1));
    Matrix3 ortho = sheared;
    ortho.Orthogonalize();
    EXPECT_TRUE(Near(h->GetGizmoTM(), ortho));
    // Row 1 comes out with length 3 and still at right angles to row 0, so a scale set after the
    // orthogonalizing brings no shear back.
    h->SetGizmoScale(Point3(1, 3, 1));
    EXPECT_NEAR(Length(h->GetGizmoTM().GetRow(1)), 3.0f, 1e-4f);
    EXPECT_NEAR(DotProd(h->GetGizmoTM().GetRow(0), h->GetGizmoTM().GetRow(1)), 0.0f, 1e-4f);
    EXPECT_TRUE(Near(h->GetGizmoPos(), Point3(4, 5, 6)));

    // Nothing of it is animated: the values stand at any time.
    Interval iv = FOREVER;
    Matrix3 later;
    h->pblock->GetValue(ch_gizmo, 90 * GetTicksPerFrame(), later, iv);
    EXPECT_TRUE(Near(later, h->GetGizmoTM()));
}

TEST_F(ControlHelperTest, WithoutABlockTheInterfaceAnswersDefaultsAndChangesNothing)
{
    auto* h = static_cast<ControlHelper*>(GetControlHelperDesc()->Create(TRUE));
    // No node or other reference holds this helper, so the keep-alive count does. The matching
    // DecKeepAlive has to be the last use of h.
    h->IncKeepAlive();
    ASSERT_EQ(h->pblock, nullptr);
    EXPECT_EQ(h->GetType(), -1);
    EXPECT_TRUE(Near(h->GetGizmoTM(), Matrix3(1)));
    EXPECT_TRUE(Near(h->GetGizmoPos(), Point3()));
    // The scale answers the same Point3() as the position, not the (1, 1, 1) that would fit the
    // identity matrix above.
    EXPECT_TRUE(Near(h->GetGizmoScale(), Point3()));
    h->SetType(3);
    h->SetGizmoPos(Point3(1, 1, 1));
    Box3 box;
    h->GetLocalBoundBox(0, nullptr, nullptr, box);
    EXPECT_TRUE(box.IsEmpty());
    TopView v;
    EXPECT_EQ(h->Display(0, nullptr, &v.vpt, 0), 0);
    PartID part = PART_ALL;
    EXPECT_EQ(h->OnWeakRefMessage(FOREVER, nullptr, part, REFMSG_CHANGE, true), REF_STOP);
    // The face selection still works as an undo step.
    BitArray sel(4);
    sel.Set(2);
    h->SetSelectorFaceSel(sel);
    EXPECT_EQ(h->GetSelectorFaceSel(), sel);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    // The undo entry works on this helper's selection, so it is dropped before DecKeepAlive can
    // let the helper go.
    theHold.ClearUndoBuffer();
    h->DecKeepAlive();
}

// ---------------------------------------------------------------- boxes
TEST_F(ControlHelperTest, ShapeBoxesOfTheWorkedExamples)
{
    ControlHelper* h = MakeHelper();
    h->SetType(11);  // Rectangle: the whole width and length from the centre
    // The rectangle's 20 counts from the centre, so the box is 40 wide. Warp axis 1 gives it the
    // same reach in z, whereas warp axis 2 leaves it flat, with z at 0.
    h->pblock->SetValue(ch_warp_axis, 0, 1);
    Box3 b = h->GetShapeBox(0);
    EXPECT_TRUE(Near(b.pmin, Point3(-20, -20, -20)));
    EXPECT_TRUE(Near(b.pmax, Point3(20, 20, 20)));
    h->pblock->SetValue(ch_warp_axis, 0, 2);
    b = h->GetShapeBox(0);
    EXPECT_FLOAT_EQ(b.pmin.z, 0.0f);
    EXPECT_FLOAT_EQ(b.pmax.z, 0.0f);

    h->SetType(0);
    EXPECT_TRUE(h->GetShapeBox(0).IsEmpty());
    h->SetType(9);  // Sphere
    // With uniform off the width counts by itself: 40 across gives 20 on each side in x, while y
    // keeps the default 20 across and ends at 10.
    h->pblock->SetValue(ch_uniform, 0, 0);
    h->pblock->SetValue(ch_width, 0, 40.0f);
    b = h->GetShapeBox(0);
    EXPECT_FLOAT_EQ(b.pmax.x, 20.0f);
    EXPECT_FLOAT_EQ(b.pmax.y, 10.0f);
}

TEST_F(ControlHelperTest, LocalAndWorldBoxesFollowGizmoAxisAndOffsetLine)
{
    INode* node = nullptr;
    ControlHelper* h = MakeHelper(&node);
    Matrix3 tm(1);
    // The offset separates the two boxes: the local edge at -10 becomes 100 - 10 = 90 in the
    // world.
    tm.SetTrans(Point3(100, 0, 0));
    node->SetNodeTM(0, tm);
    TopView v;

    Box3 local, world;
    h->GetLocalBoundBox(0, node, &v.vpt, local);
    h->GetWorldBoundBox(0, node, &v.vpt, world);
    EXPECT_TRUE(Near(local.pmin, Point3(-10, -10, -10)));
    EXPECT_TRUE(Near(world.pmin, Point3(90, -10, -10)));

    // The gizmo moves the shape 50 units away; with the offset line on the box still holds the pivot.
    h->SetGizmoPos(Point3(0, 50, 0));
    // The sphere now spans 40 to 60 in y, so the pivot at 0 lies outside its box until the offset
    // line joins the two.
    h->GetLocalBoundBox(0, node, &v.vpt, local);
    EXPECT_FALSE(local.Contains(Point3(0, 0, 0)));
    h->pblock->SetValue(ch_offset_line, 0, 1);
    h->GetLocalBoundBox(0, node, &v.vpt, local);
    h->GetWorldBoundBox(0, node, &v.vpt, world);
    EXPECT_TRUE(local.Contains(Point3(0, 0, 0)));
    EXPECT_TRUE(local.Contains(Point3(0, 50, 0)));
    EXPECT_TRUE(world.Contains(Point3(100, 0, 0)));

    // The deform box of the Gizmo level is the shape through the gizmo.
    h->subObjectLevel = 1;
    Box3 deform;
    Matrix3 id(1);
    h->GetDeformBBox(0, deform, &id);
    EXPECT_TRUE(Near(deform.Center(), Point3(0, 50, 0)));
    h->subObjectLevel = 0;
    h->GetDeformBBox(0, deform, &id);
    EXPECT_TRUE(deform.IsEmpty());  // no selector node
}

TEST_F(ControlHelperTest, NodeOnAnIKFKJointIsBoxedAndDrawnByItsDisplayWeight)
{
    INode* node = nullptr;
    ControlHelper* h = MakeHelper(&node);
    // From here on the node counts as a joint, and what the helper shows depends on gIKFKWeight.
    ASSERT_TRUE(node->SetTMController(new FakeIKFKControl));
    TopView v;
    Box3 local, world;

    gIKFKWeight = 1.0f;
    h->GetLocalBoundBox(0, node, &v.vpt, local);
    EXPECT_FALSE(local.IsEmpty());

    // The values straddle the limit. At 0.09 both boxes are empty and the drawing collapses; at
    // 0.1 the shape is drawn, scaled by the weight to 20 * 0.1 = 2 units.
    gIKFKWeight = 0.09f;
    h->GetLocalBoundBox(0, node, &v.vpt, local);
    h->GetWorldBoundBox(0, node, &v.vpt, world);
    EXPECT_TRUE(local.IsEmpty());
    EXPECT_TRUE(world.IsEmpty());
    GraphicsWindow* gw = v.vpt.getGW();
    // The bounds cover what was recorded since the last clearing, so an earlier drawing would hide
    // the collapse.
    gw->clearRecording();
    h->Display(0, node, &v.vpt, 0);
    Box3 drawn = gw->getRecordedBounds();
    EXPECT_TRUE(drawn.IsEmpty() || Length(drawn.Width()) < 1e-4f) << "collapsed to a point";

    gIKFKWeight = 0.1f;
    gw->clearRecording();
    h->Display(0, node, &v.vpt, 0);
    drawn = gw->getRecordedBounds();
    EXPECT_NEAR(drawn.Width().x, 2.0f, 0.05f) << "a tenth of the sphere's 20 units";
}

// ---------------------------------------------------------------- the selector node
TEST_F(ControlHelperTest, NewSelectorNodeEmptiesTheSelectionAndUndoBringsItBack)
{
    ControlHelper* h = MakeHelper();
    INode* skin = MakeMeshNode(MakeCube(), Point3(), L"Skin");
    INode* other = MakeMeshNode(MakeCube(5.0f), Point3(50, 0, 0), L"Other");
    UseSelector(h, skin);
    BitArray sel(6);
    sel.Set(1);
    sel.Set(4);
    h->selectorFaceSel = sel;
    // Drops whatever the setup recorded, so that the single Undo below takes back the pick and
    // nothing else.
    theHold.ClearUndoBuffer();

    theHold.Begin();
    // Setting the parameter is enough to empty the selection. This happens while the hold is open,
    // so one undo step brings back the node and the faces together.
    h->pblock->SetValue(ch_selector_node, 0, other);
    theHold.Accept(L"Pick");
    EXPECT_EQ(h->GetSelectorNode(), other);
    EXPECT_EQ(h->selectorFaceSel.GetSize(), 0);
    EXPECT_EQ(h->selectorMeshDirty, 1);

    theHold.Undo();
    EXPECT_EQ(h->GetSelectorNode(), skin);
    EXPECT_EQ(h->selectorFaceSel, sel);
    theHold.Redo();
    EXPECT_EQ(h->GetSelectorNode(), other);
    EXPECT_EQ(h->selectorFaceSel.GetSize(), 0);

    // Clearing the node empties the selection too.
    h->selectorFaceSel = sel;
    // No hold is open this time, so emptying the selection does not depend on undo being recorded.
    // The cast gives the null the type of a node pointer.
    h->pblock->SetValue(ch_selector_node, 0, static_cast<INode*>(nullptr));
    EXPECT_EQ(h->GetSelectorNode(), nullptr);
    EXPECT_EQ(h->selectorFaceSel.GetSize(), 0);
}

TEST_F(ControlHelperTest, ChangesOfTheSelectorNodeMarkTheMeshAndReachTheHelpersDependents)
{
    INode* node = nullptr;
    ControlHelper* h = MakeHelper(&node);
    INode* skin = MakeMeshNode(MakeCube(), Point3(), L"Skin");
    UseSelector(h, skin);
    BitArray all(6);
    all.SetAll();
    h->SetSelectorFaceSel(all);
    // Asking for the box rebuilds a marked mesh and clears the mark, which is why the flag reads 0
    // straight afterwards.
    EXPECT_TRUE(Near(h->GetSelectorBox(0).Center(), Point3(0, 0, 0), 0.01f));  // pushed out 0.1, vertex by vertex
    EXPECT_EQ(h->selectorMeshDirty, 0);

    Matrix3 moved(1);
    moved.SetTrans(Point3(0, 0, 30));
    // The move only marks the mesh; the rebuild waits until the box is next asked for. The centre
    // then follows the skin to z = 30 although the helper has not moved.
    skin->SetNodeTM(0, moved);
    EXPECT_EQ(h->selectorMeshDirty, 1);
    EXPECT_TRUE(Near(h->GetSelectorBox(0).Center(), Point3(0, 0, 30), 0.01f));

    auto* poly = static_cast<PolyObject*>(skin->GetObjectRef());
    // Vertex 7 is the cube's corner at (10, 10, 10). It is changed in place, so the helper learns
    // of it through the MeshChanged call that follows.
    poly->mm.SetP(7, Point3(10, 10, 40));
    poly->MeshChanged(PART_GEOM);
    EXPECT_EQ(h->selectorMeshDirty, 1);

    // A change of the push value rebuilds the pushed polygons; other parameters leave them.
    h->GetSelectorBox(0);
    // The box was asked for just above to bring the flag down to 0, so that these lines show which
    // parameter raises it.
    h->pblock->SetValue(ch_size, 0, 30.0f);
    EXPECT_EQ(h->selectorMeshDirty, 0);
    h->pblock->SetValue(ch_selector_push_value, 0, 1.0f);
    EXPECT_EQ(h->selectorMeshDirty, 1);
}

// ---------------------------------------------------------------- files and cloning
TEST_F(ControlHelperTest, SceneFileKeepsParametersSelectorAndChosenPolygonsByteForByte)
{
    INode* node = nullptr;
    ControlHelper* h = MakeHelper(&node, L"Ctrl");
    INode* skin = MakeMeshNode(MakeCube(), Point3(5, 0, 0), L"Skin");
    UseSelector(h, skin);
    // Bits 3 and 69 lie near the two ends, so a selection cut short would show. The cube has 6
    // faces, yet all 70 bits must survive: the file keeps the set as it is, without fitting it to
    // the mesh.
    BitArray sel(70);
    sel.Set(3);
    sel.Set(69);
    h->SetSelectorFaceSel(sel);
    h->SetType(27);
    h->SetGizmoPos(Point3(0, 0, 12));

    std::vector<std::uint8_t> first, second;
    ASSERT_TRUE(RoundTrip(&first, &second));
    EXPECT_EQ(first, second);
    // The loaded scene has objects of its own, so they are looked up by name; h, node and skin are
    // not used after the round trip.
    INode* back = core()->GetINodeByName(L"Ctrl");
    ASSERT_NE(back, nullptr);
    auto* loaded = dynamic_cast<ControlHelper*>(back->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->selectorFaceSel, sel);
    EXPECT_EQ(loaded->GetType(), 27);
    EXPECT_TRUE(Near(loaded->GetGizmoPos(), Point3(0, 0, 12)));
    EXPECT_EQ(loaded->GetSelectorNode(), core()->GetINodeByName(L"Skin"));
}

TEST_F(ControlHelperTest, DamagedSelectionChunkIsRefused)
{
    auto* h = static_cast<ControlHelper*>(GetControlHelperDesc()->Create(TRUE));
    h->IncKeepAlive();
    // A count of 1000 bits with one byte of data.
    OneChunkLoad bad(kControlHelperFaceSelChunk, {0xE8, 0x03, 0x00, 0x00, 0xFF});
    // The count comes first in four bytes, lowest byte first. 1000 bits would take 125 bytes and
    // one is there, so the load fails and the selection stays empty.
    EXPECT_EQ(h->Load(&bad), IO_ERROR);
    EXPECT_EQ(h->selectorFaceSel.GetSize(), 0);
    // Unknown chunks are passed over.
    OneChunkLoad other(7, {1, 2, 3});
    EXPECT_EQ(h->Load(&other), IO_OK);
    // Ten bits take two bytes, with the lowest bit first: 0x05 sets bits 0 and 2 and 0x02 sets bit
    // 9, which makes the three expected below.
    OneChunkLoad good(kControlHelperFaceSelChunk, {0x0A, 0x00, 0x00, 0x00, 0x05, 0x02});
    EXPECT_EQ(h->Load(&good), IO_OK);
    EXPECT_EQ(h->selectorFaceSel.GetSize(), 10);
    EXPECT_EQ(h->selectorFaceSel.NumberSet(), 3);
    h->DecKeepAlive();
}

TEST_F(ControlHelperTest, CloneHasItsOwnParametersAndNoChosenPolygons)
{
    INode* node = nullptr;
    ControlHelper* h = MakeHelper(&node);
    INode* skin = MakeMeshNode(MakeCube(), Point3(), L"Skin");
    UseSelector(h, skin);
    BitArray sel(6);
    sel.Set(5);
    h->selectorFaceSel = sel;

    DefaultRemapDir remap;
    auto* copy = static_cast<ControlHelper*>(remap.CloneRef(h));
    // Fills in the references that had to wait until the copies existed, so the copy is examined
    // after this and not before.
    remap.Backpatch();
    core()->CreateObjectNode(copy);
    EXPECT_NE(copy->pblock, h->pblock);
    // The skin is not cloned along with the helper, so both point at the same node, while the
    // chosen polygons stay with the original.
    EXPECT_EQ(copy->GetSelectorNode(), skin);
    EXPECT_EQ(copy->selectorFaceSel.NumberSet(), 0);
    EXPECT_EQ(h->selectorFaceSel, sel);
    copy->SetType(1);
    EXPECT_EQ(h->GetType(), 9);
}
