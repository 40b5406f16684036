// Shared pieces of the rig-control tests: a fresh scene per test, a small owner with a parameter block, and
// matrix comparisons.
#pragma once

#include "block_owner.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/math.h>
#include <orvane/modifier.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>

#include <gtest/gtest.h>

namespace rigtest {

// A fresh scene (undo buffer, modes, selection and redraw counts cleared) before and after each test.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Interface* ip = nullptr;
};

enum : ParamID { p_target = 0, p_tint = 1, p_alpha_tint = 2 };

inline constexpr Class_ID kOwnerID{0x7E571001, 0x1};

// One block: a node, a colour and a colour with alpha.
class Owner : public blocktest::BlockOwner {
public:
    Owner();
    Class_ID ClassID() override { return kOwnerID; }
};

// The animation manager's marker modifier as the rig controls read it: block 0 with tags, root, mirror axes,
// mirror switches and mirror node (ids of the real modifier). Not in the class directory: scenes holding it are not
// saved.
class AnimMod : public Modifier {
public:
    AnimMod();
    ~AnimMod() override { DeleteAllRefsFromMe(); }
    Class_ID ClassID() override { return Class_ID(0x45596D58, 0x1E847B03); }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle t) override { pblock = static_cast<IParamBlock2*>(t); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock : nullptr; }

    IParamBlock2* pblock = nullptr;
};

// Puts a new AnimMod on node's stack and answers its block.
IParamBlock2* AddAnimMod(INode* node, const MCHAR* tags, INode* mirror = nullptr);

// A transform controller that nests another one as its only sub-animatable (as list and layer controllers do).
class NestingTM : public Control {
public:
    ~NestingTM() override { DeleteAllRefsFromMe(); }
    Class_ID ClassID() override { return Class_ID(0x7E571002, 0x2); }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return inner; }
    void SetReference(int, RefTargetHandle t) override { inner = dynamic_cast<Control*>(t); }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return inner; }
    void GetValue(TimeValue t, void* v, Interval& iv, GetSetMethod m) override {
        if (inner) inner->GetValue(t, v, iv, m);
    }
    void SetValue(TimeValue t, void* v, int c, GetSetMethod m) override {
        if (inner) inner->SetValue(t, v, c, m);
    }
    void Copy(Control*) override {}

    Control* inner = nullptr;
};

// A point helper node under the scene root.
INode* MakePointNode(const MCHAR* name, const Point3& pos = Point3(0.0f, 0.0f, 0.0f));

::testing::AssertionResult MatrixNear(const Matrix3& a, const Matrix3& b, float tol = 1e-4f);
::testing::AssertionResult PointNear(const Point3& a, const Point3& b, float tol = 1e-4f);

}  // namespace rigtest
