// What the control-helper and dynamics tests share: a Qt application, a fresh scene per test, helper and mesh
// nodes, a top viewport with its driver, scene-file round trips and matrix checks.
#pragma once

#include "mesh_scene_fixture.h"

#include "helpers/controlhelper.h"
#include "helpers/dynamics.h"

#include <memory>

namespace chtest {

using meshscene::MakeGrid;
using meshscene::Near;
using meshscene::TopView;

// A cube of side 2s about the origin, 6 quads facing outwards: 0 -Z, 1 +Z, 2 -Y, 3 +X, 4 +Y, 5 -X.
MNMesh MakeCube(float s = 10.0f);

class Fixture : public meshscene::MeshSceneTest {
protected:
    // A new control helper on a new node (the node's name when given).
    ControlHelper* MakeHelper(INode** node = nullptr, const MCHAR* name = nullptr);
    // A node with a point helper.
    INode* MakePointNode(const MCHAR* name, const Point3& pos = Point3());
    // Sets the selector node of a helper and makes its selector active.
    void UseSelector(ControlHelper* h, INode* meshNode, bool active = true);
};

}  // namespace chtest
