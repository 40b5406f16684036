// Shared pieces of the animation-layer tests: a fresh scene per test, nodes, keyed controllers, the animation
// manager's marker modifier as the layers use it, and scene snapshots for undo comparisons.
#pragma once

#include "animationmanager/layers/animationlayers.h"
#include "animationmanager/layers/layercontrol.h"
#include "rig_fixture.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/modifier.h>
#include <orvane/node.h>
#include <orvane/stdctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace layertest {

// The shared fresh scene, with the time slider at 0 and animate mode off.
class SceneTest : public rigtest::SceneTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

inline TimeValue Frame(int f) { return f * GetTicksPerFrame(); }

Control* NewControl(SClass_ID sclass, const Class_ID& cid);
// A Bezier float with keys (frame, value), or holding value without keys.
Control* KeyedFloat(std::initializer_list<std::pair<int, float>> keys);
Control* ConstantFloat(float value);
float FloatAt(Control* c, TimeValue t);
// A point helper node under the scene root.
INode* MakeNode(const MCHAR* name);
// The scene as saved (every node), for byte comparisons.
std::vector<std::uint8_t> SceneBytes();

// The rig-marking modifier of the animation manager as the layers use it: reference 1 the layer set, reference 2
// the local weights (reference 0 an unused slot). Not in the class directory: scenes holding it are not saved.
class AnimMod : public Modifier {
public:
    ~AnimMod() override { DeleteAllRefsFromMe(); }
    Class_ID ClassID() override { return Class_ID(0x45596D58, 0x1E847B03); }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override { return refs[i]; }
    void SetReference(int i, RefTargetHandle t) override { refs[i] = t; }

    RefTargetHandle refs[3] = {nullptr, nullptr, nullptr};
};
AnimMod* AddAnimMod(INode* node);

}  // namespace layertest
