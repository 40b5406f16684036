/*
 * Builds flat quad grids and puts meshes into a scene that is emptied, along with undo state and
 * animate mode, before and after each test.
 */
#include "mesh_scene_fixture.h"
#include "scene_round_trip.h"

#include <orvane/control.h>

#include <QString>

namespace meshscene {

MNMesh MakeGrid(int n, float cell)
{
    MNMesh m;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            m.NewVert(Point3(x * cell, y * cell, 0.0f));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // A row holds n + 1 vertices, so with n = 2 the quad at x = 1, y = 1 gets a = 4 and
            // the corners 4, 5, 8, 7, counter-clockwise seen from +Z.
            const int a = y * (n + 1) + x;
            m.NewFace({a, a + 1, a + n + 2, a + n + 1});
        }
    return m;
}

void MeshSceneTest::SetUp()
{
    core()->SetHomeDir(WStr(home.path().toStdWString()));
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    AnimateOff();
}

void MeshSceneTest::TearDown()
{
    AnimateOff();
    core()->SetCurEditObject(nullptr);
    theHold.Reset();
    theHold.ClearUndoBuffer();
    OrvaneSDK::ResetScene();
    OrvaneSDK::FlushDeferredDeletions();
}

INode* MeshSceneTest::MakeMeshNode(const MNMesh& mesh, const Point3& pos, const MCHAR* name)
{
    INode* n = core()->CreateObjectNode(new PolyObject(mesh));
    if (name)
        n->SetName(name);
    Matrix3 tm(1);
    tm.SetTrans(pos);
    n->SetNodeTM(0, tm);
    return n;
}

bool MeshSceneTest::RoundTrip(std::vector<std::uint8_t>* bytes, std::vector<std::uint8_t>* again)
{
    return testsupport::SceneRoundTrip(bytes, again);
}

}  // namespace meshscene
