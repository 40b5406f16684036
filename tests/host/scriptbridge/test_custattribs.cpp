// Custom attributes in scripts: an attribute's parameters as properties of what it sits on (in script units, keyed
// in animate mode, with their tracks), the attribute as a script sub-animatable after the holder's own while the
// C++ walk stays as it was, custAttributes and getPropNames, and node values shared within a statement.
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/stdobjects.h>

#include <gtest/gtest.h>

#include "block_owner.h"

#include <cmath>

using OrvaneSDK::Script::Engine;

namespace {

// Puts a small custom attribute with one parameter block on the base object of a point helper,
// then checks script expressions against their printed results and against the C++ objects behind
// them. The attribute class, its descriptor and its block description meet through function-local
// statics. The block description must exist before the first attribute is made, because the
// attribute's constructor asks the descriptor for its automatic blocks. The fixture keeps that
// order and hands the tests plain pointers to the node, its base object and the attribute.
inline constexpr Class_ID TEST_ATTRIB_CLASS_ID(0x51A7F0A1, 0x1);
enum { ta_tilt, ta_mix };

ClassDesc2* GetTestAttribDesc();

// An attribute with one block: an angle and a percentage.
class TestAttrib : public CustAttrib {
public:
    explicit TestAttrib(BOOL loading = FALSE)
    {
        // With loading set no block is made here, so pblock stays null until a reference is set.
        // The accessors below then simply answer null.
        if (!loading)
            GetTestAttribDesc()->MakeAutoParamBlocks(this);
    }
    // References are dropped here, while the object is still a TestAttrib: virtual calls made
    // after this destructor has finished would no longer reach the overrides below.
    ~TestAttrib() override { DeleteAllRefsFromMe(); }
    IParamBlock2* pblock = nullptr;
    const MCHAR* GetName() override { return L"Test Attribute"; }
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"TestAttrib"; }
    Class_ID ClassID() override { return TEST_ATTRIB_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override
    {
        // The one place in this class that writes pblock. A null reference, or one that isn't a
        // parameter block, leaves it null, and other indices are ignored.
        if (i == 0)
            pblock = dynamic_cast<IParamBlock2*>(r);
    }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    WStr SubAnimName(int) override { return WStr(L"Parameters"); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
};

ClassDesc2* GetTestAttribDesc()
{
    static blocktest::TestClassDesc<TestAttrib> desc(L"TestAttrib", CUST_ATTRIB_CLASS_ID, TEST_ATTRIB_CLASS_ID);
    // Being a static, this runs on the first call only, so the class is entered in the directory
    // once however often the descriptor is asked for.
    static bool entered = ClassDirectory::GetInstance().AddClass(&desc);
    (void)entered;
    return &desc;
}

ParamBlockDesc2& TestAttribBlock()
{
    // Defaults are in internal units, radians and a fraction: a mix of 0.25 reads as 25.0 in a
    // script.
    static ParamBlockDesc2 pb(PBBuilder(0, L"params", 0, GetTestAttribDesc(), P_AUTO_CONSTRUCT)
                                  .RefNo(0)
                                  .Param(ta_tilt, L"tilt", TYPE_ANGLE, P_ANIMATABLE).Default(0.5f)
                                  .Param(ta_mix, L"mix", TYPE_PCNT_FRAC, P_ANIMATABLE).Default(0.25f));
    return pb;
}

class CustAttribScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the `new TestAttrib()` below, whose constructor makes the blocks
        // described here.
        TestAttribBlock();
        GetCOREInterface()->ResetScene();
        theHold.Reset();
        engine = &Engine::Current();
        OrvaneSDK::ScriptBridge::Install(*engine);
        // A point helper whose base object carries the attribute.
        ASSERT_TRUE(Run(L"Point name:\"P\"").ok);
        node = GetCOREInterface()->GetINodeByName(L"P");
        ASSERT_NE(node, nullptr);
        base = node->GetObjectRef();
        // The container is allocated first because the append below uses the pointer it gets
        // without a null check.
        base->AllocCustAttribContainer();
        attrib = new TestAttrib();
        base->GetCustAttribContainer()->AppendCustAttrib(attrib);
    }
    void TearDown() override
    {
        theHold.Reset();
        GetCOREInterface()->ResetScene();
    }
    OrvaneSDK::Script::RunResult Run(const std::wstring& text) { return engine->Run(text, L"test"); }
    // A failed run is recorded without stopping the test. The result is the value's printed form,
    // so strings come back in quotes and names with a leading #.
    std::wstring Val(const std::wstring& text)
    {
        OrvaneSDK::Script::RunResult r = Run(text);
        EXPECT_TRUE(r.ok) << OrvaneSDK::Script::ToUtf8(text) << "\n" << OrvaneSDK::Script::ToUtf8(r.ErrorReport());
        return r.value.PrintForm();
    }
    Engine* engine = nullptr;
    INode* node = nullptr;
    Object* base = nullptr;
    TestAttrib* attrib = nullptr;
};

TEST_F(CustAttribScripts, ParametersArePropertiesOfTheHolderInScriptUnits)
{
    struct Case {
        const wchar_t* script;
        const wchar_t* value;
    };
    // The rows share one scene and run in order: the reads of the default 25.0 must precede the
    // row that sets mix to 60, and the checks after the loop read the values the rows left behind.
    const Case cases[] = {
        {L"$P.mix", L"25.0"},                                   // through the node: the base object's attribute
        {L"$P.baseObject.mix", L"25.0"},
        {L"$P.baseObject.tilt = 90; $P.tilt", L"90.0"},
        {L"(custAttributes.get $P 1).mix = 60; $P.mix", L"60.0"},
        {L"custAttributes.count $P", L"1"},
        {L"custAttributes.count $P baseObject:false", L"0"},  // the node itself holds none
        {L"custAttributes.get $P 2", L"undefined"},
        {L"getPropNames $P", L"#(#size, #centermarker, #axistripod, #cross, #box, #constantscreensize, #drawontop, "
                             L"#tilt, #mix)"},
        {L"getPropNames (custAttributes.get $P 1)", L"#(#tilt, #mix)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Val(c.script), c.value) << OrvaneSDK::Script::ToUtf8(c.script);
    // 90 degrees is pi/2, about 1.5708 radians, and 60 percent is stored as 0.6.
    EXPECT_NEAR(attrib->pblock->GetFloat(ta_tilt, 0), 1.5707964f, 1e-5f);  // degrees in, radians inside
    EXPECT_NEAR(attrib->pblock->GetFloat(ta_mix, 0), 0.6f, 1e-6f);
}

TEST_F(CustAttribScripts, TheAttributeIsAScriptSubAnimOnlyTheCppWalkStaysAsItWas)
{
    // Script sub-animatables count from 1, so with `own` slots of the object itself the attribute
    // answers at own + 1.
    const int own = base->NumSubs();
    EXPECT_EQ(Val(L"numSubs $P.baseObject"), std::to_wstring(own + 1));
    EXPECT_EQ(Val(L"getSubAnimName $P.baseObject " + std::to_wstring(own + 1)), L"#'Test Attribute'");
    // The attribute's name has a space; the underscore in the script name stands for it.
    EXPECT_EQ(Val(L"$P.baseObject[#Test_Attribute].object == custAttributes.get $P 1"), L"true");
    EXPECT_EQ(Val(L"$P.baseObject.Test_Attribute.mix"), L"25.0");
    EXPECT_EQ(Val(L"exprForObject (custAttributes.get $P 1)"), L"\"$P.baseObject.'Test Attribute'.object\"");
    EXPECT_EQ(base->NumSubs(), own);  // what the animation walks see
    // An attribute slot takes no controller.
    EXPECT_FALSE(Run(L"$P.baseObject[#Test_Attribute].controller = Bezier_Float()").ok);
}

TEST_F(CustAttribScripts, AnimateModeKeysTheParameterAndItsTrackAnswers)
{
    EXPECT_EQ(Val(L"$P.mix.isAnimated"), L"false");
    // The value is set at time 10 alone, so exactly one key is expected below, with none added at
    // time 0.
    EXPECT_EQ(Val(L"with animate on at time 10 $P.mix = 80; at time 10 $P.mix"), L"80.0");
    Control* c = attrib->pblock->GetControllerByID(ta_mix);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->NumKeys(), 1);
    EXPECT_EQ(Val(L"$P.mix.isAnimated"), L"true");
    EXPECT_EQ(Val(L"$P.mix.keys"), L"#(<Key 1 @ 10f>)");
    EXPECT_EQ(Val(L"$P.mix.controller == $P.mix.track"), L"true");
    EXPECT_EQ(Val(L"undo on (deleteKeys $P.mix.controller #allKeys); numKeys $P.mix.controller"), L"0");
}

TEST_F(CustAttribScripts, NodeValuesAreSharedWithinAStatementAndStillSeeDeletion)
{
    EXPECT_EQ(Val(L"a = $P; b = getNodeByName \"P\"; a == b"), L"true");
    // The helper is the only node in the scene, so objects[1] must equal $P on each of the three
    // passes.
    EXPECT_EQ(Val(L"for i = 1 to 3 collect (objects[1] == $P)"), L"#(true, true, true)");
    EXPECT_EQ(Val(L"q = Point name:\"Q\"; delete q; isDeleted q"), L"true");
    // Kept near the end because it deletes the fixture's node: p still answers isDeleted
    // afterwards, while a fresh $P finds nothing.
    EXPECT_EQ(Val(L"p = $P; delete $P; isDeleted p"), L"true");
    EXPECT_EQ(Val(L"$P"), L"undefined");
}

}  // namespace
