/*
 * Supplies the morph tests with mesh nodes and reads results back: MakeMeshNode wraps a MeshOf
 * mesh in a PolyObject, AddModifier puts a derived object between node and mesh, and after that
 * Points reads the evaluated result while Base still reaches the mesh underneath.
 */
#include "morph_fixture.h"
#include "scene_round_trip.h"

namespace morphtest {

MNMesh MeshOf(const std::vector<Point3>& pts)
{
    MNMesh m;
    for (const Point3& p : pts)
        m.NewVert(p);
    if (pts.size() >= 3)
        m.NewFace({0, 1, 2});
    return m;
}

void Fixture::TearDown()
{
    core()->SetCurEditObject(nullptr);
    rigtest::SceneTest::TearDown();
}

INode* Fixture::MakeMeshNode(const std::vector<Point3>& pts, const MCHAR* name)
{
    INode* n = core()->CreateObjectNode(new PolyObject(MeshOf(pts)));
    if (name)
        n->SetName(name);
    return n;
}

void Fixture::AddModifier(INode* node, Modifier* mod)
{
    Object* obj = node->GetObjectRef();
    auto* derived = obj && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID ? dynamic_cast<IDerivedObject*>(obj) : nullptr;
    if (!derived) {
        // The old object becomes the input of the derived one, so the mesh stays at the bottom; a
        // second modifier finds this derived object and joins its stack.
        derived = CreateDerivedObject(obj);
        node->SetObjectRef(derived);
    }
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(derived->AddModifier(mod));
}

std::vector<Point3> Fixture::Points(INode* node, TimeValue t)
{
    std::vector<Point3> out;
    Object* obj = node->EvalWorldState(t).obj;
    if (!obj)
        return out;
    for (int i = 0; i < obj->NumPoints(); ++i)
        out.push_back(obj->GetPoint(i));
    return out;
}

PolyObject* Fixture::Base(INode* node)
{
    Object* obj = node->GetObjectRef();
    return dynamic_cast<PolyObject*>(obj ? obj->FindBaseObject() : nullptr);
}

bool Fixture::RoundTrip(std::vector<std::uint8_t>* bytes, std::vector<std::uint8_t>* again)
{
    return testsupport::SceneRoundTrip(bytes, again);
}

}  // namespace morphtest
