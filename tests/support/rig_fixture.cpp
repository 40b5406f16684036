/*
 * Resets the host around each test and builds what rig tests put in a scene: parameter-block
 * owners, marker modifiers and point nodes. Each of the two test classes has a class descriptor
 * and a block descriptor, both function statics built on first use, and the block descriptor names
 * the class descriptor. The comparisons answer assertion results that carry both values on
 * failure.
 */
#include "rig_fixture.h"

#include <orvane/derivedobj.h>
#include <orvane/hostui.h>
#include <orvane/stdobjects.h>

#include <cmath>
#include <sstream>

namespace rigtest {
namespace {

ClassDesc2& TheOwnerDesc()
{
    static blocktest::TestClassDesc<Owner> d(L"RigTestOwner", REF_TARGET_CLASS_ID, kOwnerID);
    return d;
}

ParamBlockDesc2& TheBlockDesc()
{
    static ParamBlockDesc2 desc(PBBuilder(0, L"params", 0, &TheOwnerDesc(), P_AUTO_CONSTRUCT)
                                    .RefNo(0)
                                    .Param(p_target, L"target", TYPE_INODE, 0)
                                    .Param(p_tint, L"tint", TYPE_RGBA, 0).Default(Color(1.0f, 0.0f, 0.0f))
                                    .Param(p_alpha_tint, L"alpha_tint", TYPE_FRGBA, 0)
                                    .Default(AColor(0.0f, 1.0f, 0.0f, 0.5f)));
    return desc;
}

ClassDesc2& TheAnimModDesc()
{
    static blocktest::TestClassDesc<AnimMod> d(L"RigTestAnimMod", OSM_CLASS_ID, Class_ID(0x45596D58, 0x1E847B03));
    return d;
}

ParamBlockDesc2& TheAnimModBlock()
{
    // Callers address parameters by id, not by position: AddAnimMod writes the tags through 0 and
    // the mirror node through 8, so the gaps at 1 and 7 must stay.
    static ParamBlockDesc2 desc(PBBuilder(0, L"params", 0, &TheAnimModDesc(), P_AUTO_CONSTRUCT)
                                    .RefNo(0)
                                    .Param(0, L"tags", TYPE_STRING, 0).Default(L"")
                                    .Param(2, L"root", TYPE_BOOL, 0).Default(FALSE)
                                    .Param(3, L"mirror_pos_axis", TYPE_INT, 0).Default(2)
                                    .Param(4, L"mirror_rot_axis", TYPE_INT, 0).Default(2)
                                    .Param(5, L"use_mirror_pos", TYPE_BOOL, 0).Default(FALSE)
                                    .Param(6, L"use_mirror_rot", TYPE_BOOL, 0).Default(FALSE)
                                    .Param(8, L"mirror_node", TYPE_INODE, P_NO_REF));
    return desc;
}

std::string Describe(const Matrix3& m)
{
    std::ostringstream s;
    for (int r = 0; r < 4; ++r) {
        const Point3 p = m.GetRow(r);
        s << "[" << p.x << ", " << p.y << ", " << p.z << "]";
    }
    return s.str();
}

}  // namespace

Owner::Owner()
{
    // Called for its side effect: the first call constructs the block descriptor against the class
    // descriptor, before that one is asked to make the blocks.
    TheBlockDesc();
    TheOwnerDesc().MakeAutoParamBlocks(this);
}

AnimMod::AnimMod()
{
    TheAnimModBlock();
    TheAnimModDesc().MakeAutoParamBlocks(this);
}

IParamBlock2* AddAnimMod(INode* node, const MCHAR* tags, INode* mirror)
{
    Object* obj = node->GetObjectRef();
    IDerivedObject* derived = dynamic_cast<IDerivedObject*>(obj);
    // A node that already carries a derived object gets the modifier added to it; otherwise a new
    // one is wrapped around the object and takes its place on the node.
    if (!derived) {
        derived = CreateDerivedObject(obj);
        node->SetObjectRef(derived);
    }
    auto* mod = new AnimMod;
    derived->AddModifier(mod);
    mod->pblock->SetValue(0, 0, tags);
    if (mirror)
        mod->pblock->SetValue(8, 0, mirror);
    return mod->pblock;
}

void SceneTest::SetUp()
{
    // TearDown works through this pointer too, so a fixture that overrides SetUp must call this
    // one first.
    ip = GetCOREInterface();
    ip->ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    ip->ResetRedrawCounts();
    OrvaneSDK::GetHostUI().Reset();
}

void SceneTest::TearDown()
{
    theHold.Reset();
    ip->SetRefCoordSys(COORDS_HYBRID);
    ip->SetPivotMode(0);
    ip->ClearPickMode();
    ip->ResetScene();
    // Comes last, so that deletions the scene reset may have deferred are done before the next
    // test.
    OrvaneSDK::FlushDeferredDeletions();
}

INode* MakePointNode(const MCHAR* name, const Point3& pos)
{
    auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
    INode* node = GetCOREInterface()->CreateObjectNode(obj);
    node->SetName(name);
    // At the origin no transform is set, and the node keeps the one it was created with.
    if (pos != Point3(0.0f, 0.0f, 0.0f)) {
        Matrix3 tm;
        tm.SetTrans(pos);
        node->SetNodeTM(0, tm);
    }
    return node;
}

::testing::AssertionResult MatrixNear(const Matrix3& a, const Matrix3& b, float tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.GetRow(r)[c] - b.GetRow(r)[c]) > tol)
                return ::testing::AssertionFailure() << Describe(a) << " differs from " << Describe(b);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PointNear(const Point3& a, const Point3& b, float tol)
{
    // Each axis is checked alone: with tol 0.1, points 0.09 apart on all three axes agree, though
    // their distance is about 0.156.
    if (std::fabs(a.x - b.x) > tol || std::fabs(a.y - b.y) > tol || std::fabs(a.z - b.z) > tol)
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") differs from ("
                                             << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace rigtest
