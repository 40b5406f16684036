// What the control-shape tests share: a Qt application, a fresh scene per test, shape and mesh nodes, a top viewport
// with its driver, scene-file round trips and matrix checks.
#pragma once

#include "mesh_scene_fixture.h"

#include "helpers/controlshape.h"

#include <orvane/paramblock.h>

namespace cstest {

using meshscene::MakeGrid;
using meshscene::Near;
using meshscene::TopView;

class Fixture : public meshscene::MeshSceneTest {
protected:
    // A new control shape on a new node (named when a name is given).
    ControlShape* MakeShape(INode** node = nullptr, const MCHAR* name = nullptr);
    // Sets the selector node of a shape (no undo) and switches its selector on.
    void UseSelector(ControlShape* s, INode* meshNode, bool active = true);
};

}  // namespace cstest
