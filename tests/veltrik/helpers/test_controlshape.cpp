// The control shape object: registry entry and defaults, every shape type built through the object, build validity
// and the interpolation steps, the published interface, the face selection and the selector node with their undo,
// scene files, cloning and the node maker.
#include "controlshape_fixture.h"

#include "helpers/shapebuild.h"
#include "helpers/shapecatalog.h"
#include "nodehelpers.h"
#include "registry.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/fpublish.h>

#include <stdexcept>

using namespace cstest;

namespace {

class ControlShapeTest : public Fixture {
protected:
    FPInterface* Interface(ControlShape* s)
    {
        return static_cast<FPInterface*>(s->GetInterface(CONTROLSHAPE_INTERFACE));
    }
    // Builds a selection from its size and the indices to set: Bits(4, {1, 3}) has four bits with
    // two of them set. The indices must be below the size.
    static BitArray Bits(int size, std::initializer_list<int> set)
    {
        BitArray b(size);
        for (int i : set)
            b.Set(i);
        return b;
    }
};

// Splines of two shapes agree knot by knot.
::testing::AssertionResult SameShape(BezierShape& a, BezierShape& b)
{
    // The counts are compared first, because the loops below index both shapes with the same
    // numbers.
    if (a.SplineCount() != b.SplineCount())
        return ::testing::AssertionFailure() << a.SplineCount() << " splines vs " << b.SplineCount();
    for (int s = 0; s < a.SplineCount(); ++s) {
        Spline3D* x = a.GetSpline(s);
        Spline3D* y = b.GetSpline(s);
        if (x->KnotCount() != y->KnotCount() || x->Closed() != y->Closed())
            return ::testing::AssertionFailure() << "spline " << s << " differs in knots or closure";
        // Knot points and incoming handles are compared with a tolerance of 1e-3, so rounding does
        // not count as a difference. The first mismatch is reported with its spline and knot.
        for (int k = 0; k < x->KnotCount(); ++k)
            if (!Near(x->GetKnotPoint(k), y->GetKnotPoint(k), 1e-3f) || !Near(x->GetInVec(k), y->GetInVec(k), 1e-3f))
                return ::testing::AssertionFailure() << "spline " << s << " knot " << k;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// ---------------------------------------------------------------- the class
TEST_F(ControlShapeTest, RegistryEntry64CreatesTheShapeWithItsDefaults)
{
    // The registry holds getters, hence the second pair of parentheses. The entry must yield the
    // very same descriptor object as GetControlShapeDesc, not an equal one.
    ClassDesc* cd = Veltrik::RegistryDescGetter(64)();
    ASSERT_EQ(cd, GetControlShapeDesc());
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
    EXPECT_EQ(cd->SuperClassID(), SHAPE_CLASS_ID);
    EXPECT_EQ(cd->ClassID(), CONTROLSHAPE_CLASS_ID);
    EXPECT_EQ(std::wstring(cd->ClassName()), L"Control Shape");
    EXPECT_EQ(std::wstring(cd->InternalName()), L"ControlShape");
    EXPECT_EQ(std::wstring(cd->Category()), L"Splines");
    EXPECT_TRUE(cd->IsPublic());

    // The object is made through the class directory and not by the fixture, so this also covers
    // the path from the class IDs to the object. An object made this way has both its blocks,
    // unlike the ControlShape(TRUE) used in later tests.
    auto* made = ClassDirectory::GetInstance().CreateInstance(SHAPE_CLASS_ID, CONTROLSHAPE_CLASS_ID, FALSE);
    auto* s = dynamic_cast<ControlShape*>(made);
    ASSERT_NE(s, nullptr);
    INode* node = core()->CreateObjectNode(s);
    // rfind with start 0 is a test for a prefix: the node name must begin with ControlShape, and
    // whatever follows is left open.
    EXPECT_EQ(std::wstring(node->GetName()).rfind(L"ControlShape", 0), 0u);
    EXPECT_EQ(std::wstring(s->GetObjectName()), L"Control Shape");

    IParamBlock2* pb = s->pblock;
    ASSERT_NE(pb, nullptr);
    ASSERT_NE(s->ipblock, nullptr);
    // The order of the references is fixed: the interpolation block at 0, the parameter block at
    // 1, and slot 2 empty on a new object. Only two of the three count as sub-animations.
    EXPECT_EQ(s->NumRefs(), 3);
    EXPECT_EQ(s->GetReference(0), s->ipblock);
    EXPECT_EQ(s->GetReference(1), pb);
    EXPECT_EQ(s->GetReference(2), nullptr);
    ASSERT_EQ(s->NumSubs(), 2);
    EXPECT_EQ(s->SubAnim(1), pb);
    EXPECT_EQ(std::wstring(s->SubAnimName(1)), L"Parameters");
    EXPECT_EQ(s->GetParamBlockByID(0), pb);

    // The count is pinned, so adding or removing a parameter means changing this number too.
    EXPECT_EQ(pb->NumParams(), 26);
    EXPECT_EQ(pb->GetInt(cs_type), 9);
    for (ParamID id : {cs_size, cs_length, cs_width, cs_height})
        EXPECT_FLOAT_EQ(pb->GetFloat(id), 20.0f) << id;
    EXPECT_EQ(pb->GetInt(cs_axis), 2);
    EXPECT_EQ(pb->GetInt(cs_steps), 6);
    EXPECT_FLOAT_EQ(pb->GetFloat(cs_thickness), 0.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(cs_scale), 1.0f);
    EXPECT_TRUE(Near(pb->GetMatrix3(cs_gizmo), Matrix3(1)));
    EXPECT_EQ(pb->GetInt(cs_selector_active), 0);
    EXPECT_EQ(pb->GetInt(cs_selector_use_wire_color), 1);
    EXPECT_TRUE(Near(pb->GetPoint3(cs_selector_color), Point3(1, 0, 0)));
    EXPECT_FLOAT_EQ(pb->GetFloat(cs_selector_unsel_opacity), 0.25f);
    EXPECT_EQ(s->GetInterpSteps(0), 6);
    // A new object has a selection of size zero, which differs from one sized to a mesh with no
    // bit set.
    EXPECT_EQ(s->faceSel.GetSize(), 0);
    EXPECT_EQ(s->subObjectLevel, 0);
}

// ---------------------------------------------------------------- building
TEST_F(ControlShapeTest, EveryTypeBuildsTheCatalogueSplinesThroughTheObject)
{
    ControlShape* s = MakeShape();
    IParamBlock2* pb = s->pblock;
    // Turn, offset, axis, size, scale and warp all differ from their defaults. If the object
    // dropped one of them, its result could not pass for the expected one just because the default
    // has no effect.
    Matrix3 gizmo = RotateZMatrix(0.3f);
    gizmo.SetTrans(Point3(3, -2, 1));
    pb->SetValue(cs_gizmo, 0, gizmo);
    pb->SetValue(cs_axis, 0, 0);
    pb->SetValue(cs_size, 0, 30.0f);
    pb->SetValue(cs_scale, 0, 1.5f);
    pb->SetValue(cs_warp_amount, 0, 0.4f);
    for (int type = 0; type < kControlShapeTypeCount; ++type) {
        SCOPED_TRACE(type);
        pb->SetValue(cs_type, 0, type);
        // Types divisible by 3 get the offset line and the others do not, so both settings occur
        // over the loop. Type 0 is among the first group and is thus expected to have exactly one
        // spline.
        pb->SetValue(cs_offset_line, 0, type % 3 == 0 ? 1 : 0);
        // The test reads s->shape directly, so it must ask for the build itself after changing the
        // block.
        s->UpdateShape(0);
        ControlShapeSplines::ShapeParams p;
        Interval iv = FOREVER;
        // The expected shape comes from the same block, read and built by the catalogue functions
        // without the object. A difference therefore points to what the object does around them.
        ASSERT_TRUE(ControlShapeSplines::ReadShapeParams(pb, 0, p, iv));
        BezierShape expected;
        Matrix3 tm;
        // The builder returns the transform apart from the splines, so the object has to keep
        // both, and each is checked on its own.
        ControlShapeSplines::BuildShape(p, expected, &tm);
        EXPECT_TRUE(SameShape(s->shape, expected));
        EXPECT_TRUE(Near(s->shapeTM, tm));
        EXPECT_TRUE(Near(s->GetShapeTM(0), tm));
        for (int i = 0; i < s->shape.SplineCount(); ++i) {
            EXPECT_TRUE(s->shape.GetSpline(i)->IsFinite());
            EXPECT_GE(s->shape.GetSpline(i)->KnotCount(), 2);
        }
        // IKFK is drawn by the object alone; None has only its offset line; every other type has a shape.
        if (type == static_cast<int>(ControlShapeType::IKFK))
            EXPECT_EQ(s->shape.SplineCount(), 0);
        else if (type == 0)
            EXPECT_EQ(s->shape.SplineCount(), type % 3 == 0 ? 1 : 0);
        else
            EXPECT_GE(s->shape.SplineCount(), 1);
        // The object is a shape a node can evaluate and draw.
        EXPECT_EQ(s->Eval(0).obj, s);
    }
    // A value outside the catalogue builds nothing, without failing.
    pb->SetValue(cs_type, 0, 99);
    s->UpdateShape(0);
    EXPECT_EQ(s->shape.SplineCount(), 0);
}

TEST_F(ControlShapeTest, BuildValidityFollowsWhatTheTypeReadsAndTheSteps)
{
    ControlShape* s = MakeShape();
    IParamBlock2* pb = s->pblock;
    pb->SetValue(cs_type, 0, static_cast<int>(ControlShapeType::Circle));
    {
        // A parameter the circle does not read may be animated without costing rebuilds.
        OrvaneSDK::AnimateScope on(true);
        // Two keys, at times 0 and 4800, make the corner animated. If the circle counted it as
        // read, its validity would shrink; it must stay FOREVER.
        pb->SetValue(cs_corner, 0, 0.0f);
        pb->SetValue(cs_corner, 4800, 5.0f);
    }
    EXPECT_TRUE(s->ObjectValidity(0) == FOREVER);
    {
        OrvaneSDK::AnimateScope on(true);
        // The same two keys on the size, which the circle does read, must limit the validity. The
        // interval still has to contain the time it was asked for.
        pb->SetValue(cs_size, 0, 20.0f);
        pb->SetValue(cs_size, 4800, 50.0f);
    }
    EXPECT_FALSE(s->ObjectValidity(0) == FOREVER);
    EXPECT_TRUE(s->ObjectValidity(0).InInterval(0));

    // Steps: SetSteps writes the interpolation block and the shape takes them at the next build.
    s->SetSteps(0, 3);
    // The getter reads the block, so it shows 3 at once, while shape.steps changes only when the
    // shape is built again.
    EXPECT_EQ(s->GetInterpSteps(0), 3);
    s->UpdateShape(0);
    EXPECT_EQ(s->shape.steps, 3);
    s->ipblock->SetValue(IPB_ADAPTIVE, 0, 1);
    s->UpdateShape(0);
    // With adaptive interpolation on, the built shape carries -1 in place of a number, and the 3
    // set before no longer shows in it.
    EXPECT_EQ(s->shape.steps, -1);

    // Without an interpolation block SetSteps does nothing.
    ControlShape loading(TRUE);
    // An object constructed with TRUE has no blocks yet, so SetSteps must cope with a null ipblock
    // and must not create one.
    loading.SetSteps(0, 9);
    EXPECT_EQ(loading.ipblock, nullptr);
}

TEST_F(ControlShapeTest, ParameterChangesRebuildExceptTheSelectorNode)
{
    ControlShape* s = MakeShape();
    INode* mesh = MakeMeshNode(MakeGrid(2));
    s->UpdateShape(0);
    // The cache has to be valid first, or the checks that it stays valid or is dropped would say
    // nothing.
    ASSERT_TRUE(s->ivalid.InInterval(0));
    // Two states are tracked apart: ivalid for the built spline and selectorMeshDirty for the
    // drawn polygons. The selector node affects only the second.
    s->pblock->SetValue(cs_selector_node, 0, mesh);
    EXPECT_TRUE(s->ivalid.InInterval(0)) << "picking the selector node does not touch the spline";
    EXPECT_EQ(s->selectorMeshDirty, 1);
    // The flag is cleared by hand before each further change, so a 1 seen afterwards comes from
    // that change and not from an earlier one.
    s->selectorMeshDirty = 0;
    // The push value marks the mesh and also drops the spline cache: the selector node is the
    // exception among the parameters tried here, not the selector settings as a group.
    s->pblock->SetValue(cs_selector_push_value, 0, 2.0f);
    EXPECT_EQ(s->selectorMeshDirty, 1);
    EXPECT_FALSE(s->ivalid.InInterval(0));
    // The cache is rebuilt, so the type change that follows has something valid to drop.
    s->UpdateShape(0);
    s->pblock->SetValue(cs_type, 0, 1);
    EXPECT_FALSE(s->ivalid.InInterval(0));

    // Geometry and moves of the selector node mark the drawn mesh, and reach the shape's dependents.
    s->selectorMeshDirty = 0;
    Matrix3 tm(1);
    tm.SetTrans(Point3(5, 0, 0));
    // Nothing on the shape itself is touched here. The mark can only arrive through the notice
    // that the moved node sends to what refers to it.
    mesh->SetNodeTM(0, tm);
    EXPECT_EQ(s->selectorMeshDirty, 1);
}

// ---------------------------------------------------------------- the published interface
TEST_F(ControlShapeTest, InterfaceReadsAndWritesTypeAndGizmo)
{
    ControlShape* s = MakeShape();
    FPInterface* fpi = Interface(s);
    ASSERT_NE(fpi, nullptr);
    EXPECT_EQ(fpi->GetDesc(), GetControlShapeInterfaceDesc());
    EXPECT_EQ(std::wstring(fpi->GetDesc()->internal_name), L"interface");

    FPValue result;
    FPParams args;
    ASSERT_EQ(fpi->Invoke(IControlShape::fnGetType, 0, result, &args), FPS_OK);
    EXPECT_EQ(result.GetInt(), 9);
    FPParams setArgs{FPValue(TYPE_ENUM, 16)};
    ASSERT_EQ(fpi->Invoke(IControlShape::fnSetType, 0, result, &setArgs), FPS_OK);
    EXPECT_EQ(s->pblock->GetInt(cs_type), 16);
    // An unknown function number is answered with a status, whereas a known function called
    // without its argument throws out_of_range.
    EXPECT_EQ(fpi->Invoke(42, 0, result, &args), FPS_NO_SUCH_FUNCTION);
    FPParams none;
    EXPECT_THROW(fpi->Invoke(IControlShape::fnSetGizmoPos, 0, result, &none), std::out_of_range);

    s->SetGizmoPos(Point3(1, 2, 3));
    EXPECT_TRUE(Near(s->GetGizmoPos(), Point3(1, 2, 3)));
    const Quat q(AngAxis(Point3(0, 0, 1), 0.5f));
    s->SetGizmoRot(q);
    EXPECT_TRUE(Near(s->GetGizmoPos(), Point3(1, 2, 3))) << "turning keeps the position";
    const Quat back = s->GetGizmoRot();
    // q and -q describe the same rotation, so the sign of the dot product does not matter. An
    // absolute value near 1 means equal rotations.
    EXPECT_NEAR(std::fabs(back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w), 1.0f, 1e-4f);
    // By now the gizmo is moved and turned. Setting the scale must replace only the scale and
    // leave the position at (1, 2, 3).
    s->SetGizmoScale(Point3(2, 3, 4));
    EXPECT_TRUE(Near(s->GetGizmoScale(), Point3(2, 3, 4)));
    EXPECT_TRUE(Near(s->GetGizmoPos(), Point3(1, 2, 3)));
    // Setting the whole matrix replaces position, rotation and scale together, so the turn and the
    // scale from above must be gone.
    Matrix3 m = TransMatrix(Point3(7, 8, 9));
    s->SetGizmoTM(m);
    EXPECT_TRUE(Near(s->GetGizmoTM(), m));

    // Without a block the getters answer their defaults and the setters do nothing.
    ControlShape loading(TRUE);
    EXPECT_EQ(loading.GetType(), -1);
    EXPECT_TRUE(Near(loading.GetGizmoPos(), Point3()));
    // The default for the scale is zero and not one, although the default matrix is the identity.
    // Callers must not take it for a neutral scale.
    EXPECT_TRUE(Near(loading.GetGizmoScale(), Point3()));
    EXPECT_TRUE(Near(loading.GetGizmoTM(), Matrix3(1)));
    loading.SetType(3);
    loading.SetGizmoPos(Point3(1, 1, 1));
    EXPECT_EQ(loading.GetType(), -1);
}

TEST_F(ControlShapeTest, FaceSelectionSetterIsOneUndoStep)
{
    ControlShape* s = MakeShape();
    UseSelector(s, MakeMeshNode(MakeGrid(2)));
    theHold.ClearUndoBuffer();
    s->SetSelectorFaceSel(Bits(4, {1, 3}));
    EXPECT_EQ(s->GetSelectorFaceSel().NumberSet(), 2);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Selector Face Selection"));
    // The second selection has another size on purpose. Undo must bring back the size along with
    // the bits: first to four bits with 3 set, then to the empty start.
    s->SetSelectorFaceSel(Bits(2, {0}));
    theHold.Undo();
    EXPECT_EQ(s->faceSel.GetSize(), 4);
    EXPECT_TRUE(s->faceSel[3]);
    theHold.Undo();
    EXPECT_EQ(s->faceSel.GetSize(), 0);
    // Two redos run forward through both steps and end at the second selection, two bits with 0
    // set.
    theHold.Redo();
    theHold.Redo();
    EXPECT_EQ(s->faceSel.GetSize(), 2);
    EXPECT_TRUE(s->faceSel[0]);
    // The drawn mesh depends on the selection, so it must be marked for a rebuild after these
    // changes as well.
    EXPECT_EQ(s->selectorMeshDirty, 1);
}

TEST_F(ControlShapeTest, PickingAnotherSelectorNodeEmptiesTheSelectionUndoably)
{
    ControlShape* s = MakeShape();
    INode* first = MakeMeshNode(MakeGrid(2), Point3(), L"First");
    // The bits are polygon numbers of one particular mesh, so they mean nothing on another node.
    // That is why the selection cannot be carried over.
    INode* second = MakeMeshNode(MakeGrid(3), Point3(), L"Second");
    UseSelector(s, first);
    s->SetSelectorFaceSel(Bits(4, {0, 2}));
    theHold.ClearUndoBuffer();

    // The caller opens the step and only writes the parameter. The shape has to add the old
    // selection to this same step, otherwise one undo would bring back the node without its
    // polygons.
    theHold.Begin();
    s->pblock->SetValue(cs_selector_node, 0, second);
    theHold.Accept(L"Pick");
    EXPECT_EQ(s->GetSelectorNode(), second);
    EXPECT_EQ(s->faceSel.GetSize(), 0);

    theHold.Undo();
    EXPECT_EQ(s->GetSelectorNode(), first);
    EXPECT_EQ(s->faceSel.GetSize(), 4) << "undo brings the chosen polygons back with the node";
    EXPECT_EQ(s->faceSel.NumberSet(), 2);
    theHold.Redo();
    EXPECT_EQ(s->GetSelectorNode(), second);
    EXPECT_EQ(s->faceSel.GetSize(), 0);

    // A deleted selector node leaves an empty selector: its polygons are neither drawn nor boxed.
    theHold.Undo();
    // The undo above has made First the selector again, with its four-bit selection, so the node
    // being deleted is the one in use.
    core()->DeleteNode(first);
    // Deletion is deferred, so the queue is flushed before the test looks at the reference.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(s->GetSelectorNode(), nullptr);
    EXPECT_TRUE(s->GetSelectorBox(0).IsEmpty());
}

// ---------------------------------------------------------------- files, clones, properties
TEST_F(ControlShapeTest, SceneFilesKeepParametersSelectionAndSelectorNode)
{
    INode* node = nullptr;
    ControlShape* s = MakeShape(&node, L"Ctrl");
    MakeMeshNode(MakeGrid(2), Point3(), L"Skin");
    UseSelector(s, core()->GetINodeByName(L"Skin"));
    // Type, gizmo position and steps are all moved off their defaults, so a value lost in the file
    // cannot be mistaken for one that was kept.
    s->pblock->SetValue(cs_type, 0, static_cast<int>(ControlShapeType::Star));
    s->SetGizmoPos(Point3(4, 5, 6));
    s->SetSteps(0, 2);
    s->SetSelectorFaceSel(Bits(4, {1, 2}));

    std::vector<std::uint8_t> first, again;
    // The first buffer takes the bytes of the original scene and the second those of the loaded
    // one. Equal bytes show that loading neither loses nor adds anything that is saved.
    ASSERT_TRUE(RoundTrip(&first, &again));
    EXPECT_EQ(first, again) << "saving a loaded scene gives the same bytes";

    // Objects are looked up again by name, because the pointers from before the round trip belong
    // to the old scene.
    INode* loadedNode = core()->GetINodeByName(L"Ctrl");
    ASSERT_NE(loadedNode, nullptr);
    auto* loaded = dynamic_cast<ControlShape*>(loadedNode->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetType(), static_cast<int>(ControlShapeType::Star));
    EXPECT_TRUE(Near(loaded->GetGizmoPos(), Point3(4, 5, 6)));
    EXPECT_EQ(loaded->GetInterpSteps(0), 2);
    EXPECT_EQ(loaded->faceSel.GetSize(), 4);
    EXPECT_TRUE(loaded->faceSel[1] && loaded->faceSel[2] && !loaded->faceSel[0]);
    // The reference to the selector node has to be restored as well, and to the Skin of the loaded
    // scene.
    ASSERT_NE(loaded->GetSelectorNode(), nullptr);
    EXPECT_EQ(std::wstring(loaded->GetSelectorNode()->GetName()), L"Skin");
    loaded->UpdateShape(0);
    EXPECT_GE(loaded->shape.SplineCount(), 1);
}

TEST_F(ControlShapeTest, CloneCopiesTheBlockAndTheSelectorNodeButNoPolygons)
{
    ControlShape* s = MakeShape();
    INode* skin = MakeMeshNode(MakeGrid(2));
    UseSelector(s, skin);
    s->pblock->SetValue(cs_type, 0, 5);
    s->SetSteps(0, 4);
    s->SetSelectorFaceSel(Bits(4, {3}));

    // The remap directory collects what is cloned, and Backpatch completes the pending references,
    // so it runs before the clone is examined.
    DefaultRemapDir remap;
    auto* c = dynamic_cast<ControlShape*>(s->Clone(remap));
    remap.Backpatch();
    ASSERT_NE(c, nullptr);
    INode* cloneNode = core()->CreateObjectNode(c);
    ASSERT_NE(cloneNode, nullptr);
    EXPECT_NE(c->pblock, s->pblock);
    EXPECT_NE(c->ipblock, s->ipblock);
    EXPECT_EQ(c->GetType(), 5);
    EXPECT_EQ(c->GetInterpSteps(0), 4);
    // The skin was not cloned along with the shape, so the clone refers to the same node as the
    // original. The blocks, on the other hand, must be its own.
    EXPECT_EQ(c->GetSelectorNode(), skin);
    EXPECT_EQ(c->faceSel.NumberSet(), 0);
    EXPECT_EQ(s->faceSel.NumberSet(), 1);
    EXPECT_EQ(c->subObjectLevel, 0);
    // A write to the clone must leave the original at type 5, which shows that the two blocks are
    // separate and not merely at different addresses.
    c->pblock->SetValue(cs_type, 0, 1);
    EXPECT_EQ(s->GetType(), 5);
}

TEST_F(ControlShapeTest, AnimationPropertiesKeepTheFirstOfAnId)
{
    // The list owns what it keeps; a refused duplicate stays with its maker.
    struct Prop : AnimProperty {
        explicit Prop(DWORD i) : id(i) {}
        DWORD ID() override { return id; }
        DWORD id;
    };
    // a and c are allocated with new because the list takes them over. b can live on the stack
    // because the list refuses it, as id 7 is already taken.
    auto* a = new Prop(7);
    auto* c = new Prop(8);
    Prop b(7);
    ControlShape* s = MakeShape();
    EXPECT_TRUE(s->SetProperty(7, a));
    // The return value is true for the refused duplicate and for the null property too, so success
    // does not mean that something was stored. Only GetProperty tells.
    EXPECT_TRUE(s->SetProperty(7, &b));
    EXPECT_TRUE(s->SetProperty(8, c));
    EXPECT_TRUE(s->SetProperty(9, nullptr));
    EXPECT_EQ(s->GetProperty(7), a);
    EXPECT_EQ(s->GetProperty(8), c);
    EXPECT_EQ(s->GetProperty(9), nullptr);
}

TEST_F(ControlShapeTest, NodeMakerCreatesARealShape)
{
    const Point3 colour(1.0f, 0.5f, 0.0f);
    INode* node = CreateControlShapeNode(static_cast<int>(ControlShapeType::Cross), L"Goal", 12.0f, 0, true, colour,
                                         Point3(1, 2, 3));
    ASSERT_NE(node, nullptr);
    auto* s = dynamic_cast<ControlShape*>(node->GetObjectRef());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::wstring(node->GetName()), L"Goal");
    // Red is in the lowest byte and green in the next. 1.0 becomes 255, 0.5 becomes 127.5 and
    // rounds to 128, and blue is 0, so the value is 255 + 128 * 256 = 33023. The shift binds
    // tighter than the bitwise or.
    EXPECT_EQ(node->GetWireColor(), static_cast<DWORD>(255 | 128 << 8));
    EXPECT_EQ(s->GetType(), 1);
    EXPECT_FLOAT_EQ(s->pblock->GetFloat(cs_size), 12.0f);
    // The position passed to the maker ends up in the gizmo of the shape.
    EXPECT_TRUE(Near(s->GetGizmoPos(), Point3(1, 2, 3)));
    EXPECT_EQ(s->pblock->GetInt(cs_face_camera), 1);
    EXPECT_FALSE(s->GetRenderable());
    // The made object must also build, not just hold the right parameters, so the shape is brought
    // up to date before its splines are counted.
    s->UpdateShape(0);
    EXPECT_GE(s->shape.SplineCount(), 1);
}
