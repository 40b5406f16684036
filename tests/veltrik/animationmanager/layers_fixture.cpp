/*
 * Adds the layer tests' helpers to the rig fixture: float controllers, scene bytes and the marker
 * modifier. The float helpers choose animate mode themselves, since it decides whether a written
 * value becomes a key.
 */
#include "layers_fixture.h"

#include <orvane/classdir.h>
#include <orvane/derivedobj.h>
#include <orvane/hostui.h>
#include <orvane/stdobjects.h>

namespace layertest {

void SceneTest::SetUp()
{
    rigtest::SceneTest::SetUp();
    ip->SetTime(0, FALSE);
    AnimateOff();
}

void SceneTest::TearDown()
{
    // Switched off again in case a test left it on.
    AnimateOff();
    rigtest::SceneTest::TearDown();
}

Control* NewControl(SClass_ID sclass, const Class_ID& cid)
{
    // Null if the created object is not a Control.
    return dynamic_cast<Control*>(CreateInstance(sclass, cid));
}

Control* KeyedFloat(std::initializer_list<std::pair<int, float>> keys)
{
    Control* c = NewControl(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    // On, so that each value becomes a key at its frame.
    OrvaneSDK::AnimateScope on(true);
    for (const auto& [frame, value] : keys) {
        float v = value;
        c->SetValue(Frame(frame), &v, 1, CTRL_ABSOLUTE);
    }
    return c;
}

Control* ConstantFloat(float value)
{
    Control* c = NewControl(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    // Off, so that the value is held without a key.
    OrvaneSDK::AnimateScope off(false);
    c->SetValue(0, &value, 1, CTRL_ABSOLUTE);
    return c;
}

float FloatAt(Control* c, TimeValue t)
{
    float v = 0.0f;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    return v;
}

INode* MakeNode(const MCHAR* name) { return rigtest::MakePointNode(name); }

std::vector<std::uint8_t> SceneBytes()
{
    // Objects still waiting for deletion must not influence the comparison.
    OrvaneSDK::FlushDeferredDeletions();
    std::vector<std::uint8_t> bytes;
    MSTR error;
    EXPECT_TRUE(GetCOREInterface()->SaveSceneToBytes(bytes, &error)) << std::string(error.begin(), error.end());
    return bytes;
}

AnimMod* AddAnimMod(INode* node)
{
    Object* obj = node->GetObjectRef();
    auto* derived = dynamic_cast<IDerivedObject*>(obj);
    // An object that is already derived is reused, so a second call adds its modifier to the same
    // stack.
    if (!derived) {
        derived = CreateDerivedObject(obj);
        node->SetObjectRef(derived);
    }
    auto* mod = new AnimMod;
    derived->AddModifier(mod);
    return mod;
}

}  // namespace layertest
