// Shared set-up of the procedural float controller tests: a fresh scene around every test, controllers kept alive
// for the test, evaluation helpers and a scene-file round trip.
#pragma once

#include "control_value.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/stdobjects.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace wiredtest {

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        OrvaneSDK::ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        AnimateOff();
        ILockedTrackImp::SetLockOverride(false);
    }
    void TearDown() override
    {
        AnimateOff();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        for (ReferenceTarget* t : kept)
            t->DecKeepAlive();
        kept.clear();
        OrvaneSDK::ResetScene();
        OrvaneSDK::FlushDeferredDeletions();
    }

    template <class T = Control>
    T* Make(SClass_ID sclass, const Class_ID& cid)
    {
        Animatable* a = ClassDirectory::GetInstance().CreateInstance(sclass, cid, FALSE);
        auto* t = dynamic_cast<T*>(a);
        EXPECT_NE(t, nullptr) << "class not registered";
        if (t) {
            t->IncKeepAlive();
            kept.push_back(t);
        }
        return t;
    }
    INode* MakeNode(const MCHAR* name)
    {
        auto* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
        INode* n = GetCOREInterface()->CreateObjectNode(obj);
        n->SetName(name);
        return n;
    }

    std::vector<ReferenceTarget*> kept;
};

inline float F(Control* c, TimeValue t = 0, Interval* valid = nullptr) { return AbsValue<float>(c, t, valid); }

inline void SetF(Control* c, float v, GetSetMethod m = CTRL_ABSOLUTE, TimeValue t = 0) { c->SetValue(t, &v, 1, m); }

// Saves the scene, loads it and saves it again: the two files must be the same bytes.
inline void ExpectSceneRoundTrip()
{
    std::vector<std::uint8_t> first, second;
    MSTR error;
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(first, &error)) << std::string(error.begin(), error.end());
    ASSERT_TRUE(GetCOREInterface()->LoadSceneFromBytes(first, &error)) << std::string(error.begin(), error.end());
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(second, &error));
    EXPECT_EQ(first, second);
}

}  // namespace wiredtest
