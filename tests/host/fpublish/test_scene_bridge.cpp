// The bridge with the scene: creating host classes from scripts, node and controller properties, block
// parameters, sub-animatables, undo, script paths (quoted so a name cannot break out), deletion and rendering.
#include "fp_fixture.h"

#include <orvane/control.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/validatorrule.h>

#include <QFileInfo>
#include <QImage>

namespace fptest {
namespace {

using OrvaneSDK::ScriptBridge::FromAnimatable;
using OrvaneSDK::ScriptBridge::ScriptPathOf;
using OrvaneSDK::ScriptBridge::SubAnimScriptPath;

// A reference target with one block of every kind of parameter the bridge converts.
inline constexpr Class_ID TEST_HOLDER_CLASS_ID(0x51A7F004, 0x1);
// The ids run from 0 and tie the block description to the tests that read stored values from C++.
enum { hp_weights, hp_spin, hp_amount, hp_pick, hp_targets, hp_label, hp_tint, hp_locked, hp_even };

// Declared ahead because Holder's constructor needs the descriptor, while the descriptor's Create
// needs Holder.
ClassDesc2* GetHolderDesc();

// Exposes one parameter block three ways: as reference 0, as sub-animatable 0 and as parameter
// block 0. Other indices answer null or an empty name.
class Holder : public ReferenceTarget {
public:
    explicit Holder(BOOL loading)
    {
        // When loading, no block is built and pblock stays null until SetReference supplies one.
        if (!loading)
            GetHolderDesc()->MakeAutoParamBlocks(this);
    }
    // Filled through SetReference. The reference number must match RefNo(0) in HolderBlock.
    IParamBlock2* pblock = nullptr;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"FP Holder"; }
    Class_ID ClassID() override { return TEST_HOLDER_CLASS_ID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override
    {
        // A target that is not a parameter block leaves the pointer null.
        if (i == 0)
            pblock = dynamic_cast<IParamBlock2*>(r);
    }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    WStr SubAnimName(int i) override { return i == 0 ? WStr(L"Parameters") : WStr(); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    // Accepts every message without acting on it.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
};

// Scripts create this class as FP_Holder, with an underscore where the class name has a space.
class HolderDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    // Hands the loading flag on, which decides whether the new holder builds its own block.
    Animatable* Create(BOOL loading) override { return new Holder(loading); }
    const MCHAR* ClassName() override { return L"FP Holder"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return TEST_HOLDER_CLASS_ID; }
    const MCHAR* Category() override { return L"Test"; }
};

ClassDesc2* GetHolderDesc()
{
    static HolderDesc desc;
    // The static's initialiser runs once, so the class is added to the directory a single time
    // however often this is called.
    static bool entered = ClassDirectory::GetInstance().AddClass(&desc);
    (void)entered;
    return &desc;
}

// Takes even numbers only, and says so.
class EvenValidator : public PBValidator, public PBValidatorRule {
public:
    // A remainder other than 0 refuses the value: 3 leaves 1 and -3 leaves -1, while 0 passes.
    BOOL Validate(PB2Value& v) override { return v.i % 2 == 0; }
    // The bridge puts this text after "which takes" in its refusal message.
    WStr Rule(ReferenceMaker*, ParamID, int) override { return L"only even numbers"; }
};

ParamBlockDesc2& HolderBlock()
{
    // The block description keeps a pointer to the validator. Being an earlier static, it is built
    // before the description and destroyed after it.
    static EvenValidator even;
    // Defaults are in stored units: spin 0.5 is radians, amount 0.25 a fraction, pick 0 a 0-based
    // index. The script side shows them as 28.6479, 25.0 and 1. weights starts with two entries of
    // 1.0, targets with none.
    static ParamBlockDesc2 pb(
        PBBuilder(0, L"params", 0, GetHolderDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Param(hp_weights, L"weights", TYPE_FLOAT_TAB, P_ANIMATABLE | P_VARIABLE_SIZE).TabSizeVariable(2).Default(1.0f)
            .Param(hp_spin, L"spin", TYPE_ANGLE, P_ANIMATABLE).Default(0.5f)
            .Param(hp_amount, L"amount", TYPE_PCNT_FRAC, 0).Default(0.25f)
            .Param(hp_pick, L"pick", TYPE_INDEX, 0).Default(0)
            .Param(hp_targets, L"targets", TYPE_INODE_TAB, P_VARIABLE_SIZE).TabSizeVariable(0)
            .Param(hp_label, L"label", TYPE_STRING, 0).Default(L"none")
            .Param(hp_tint, L"tint", TYPE_RGBA, 0).Default(Color(1.0f, 0.5f, 0.0f))
            .Param(hp_locked, L"locked", TYPE_BOOL, P_READ_ONLY).Default(1)
            .Param(hp_even, L"even", TYPE_INT, 0).Default(0).Validator(&even));
    return pb;
}

// Adds the holder class to the common set-up.
class FPSceneTest : public FPTest {
protected:
    void SetUp() override
    {
        // The holder class and its block description must exist before the base set-up installs
        // the bridge and before any script creates a holder.
        GetHolderDesc();
        HolderBlock();
        FPTest::SetUp();
    }
};

TEST_F(FPSceneTest, CreatingAPointHelperSettingPosAndReadingTheTransform)
{
    // A node prints as its path, so the value also proves the name was set.
    EXPECT_EQ(Val(L"p = Point name:\"P1\" pos:[0,0,10]"), L"$P1");
    INode* n = ip->GetINodeByName(L"P1");
    ASSERT_NE(n, nullptr);
    // Reads the matrix from the host at time 0, so the position is checked without going through
    // the bridge's own reading.
    EXPECT_EQ(n->GetNodeTM(0).GetTrans(), Point3(0, 0, 10));
    EXPECT_EQ(Val(L"p.transform"), L"(matrix3 [1,0,0] [0,1,0] [0,0,1] [0,0,10])");
    EXPECT_EQ(Val(L"p.pos = [1,2,3]; p.transform.translation"), L"[1,2,3]");
    EXPECT_EQ(Val(L"classOf p"), L"Point");
    EXPECT_EQ(Val(L"isKindOf p helper"), L"true");
    EXPECT_EQ(Val(L"isValidNode p"), L"true");
    EXPECT_EQ(Val(L"$P1 == p"), L"true");
    EXPECT_EQ(Val(L"$p1 == p"), L"true");  // names are found in any spelling
    // Keyword arguments that name neither a node property nor a parameter are refused with the node deleted.
    EXPECT_EQ(Err(L"Point name:\"P2\" colour:red"), L"-- Unknown property: \"colour\" in $P2");
    // Block parameters of the base object, through the node.
    EXPECT_EQ(Val(L"p.size"), L"20.0");
    // Setting through the node and reading through baseObject shows that both reach one parameter.
    // The integer 5 comes back as a float.
    EXPECT_EQ(Val(L"p.size = 5; p.baseObject.size"), L"5.0");
    EXPECT_EQ(Val(L"p.cross"), L"true");
    EXPECT_EQ(Err(L"p.nonsense"), L"-- Unknown property: \"nonsense\" in $P1");
}

TEST_F(FPSceneTest, NodeProperties)
{
    // The different positions matter for the linking checks that follow.
    Val(L"a = Point name:\"A\" pos:[10,0,0]; b = Point name:\"B\" pos:[0,0,0]");
    EXPECT_EQ(Val(L"b.parent = a; b.parent"), L"$A");
    EXPECT_EQ(Val(L"a.children"), L"#($B)");
    EXPECT_EQ(Val(L"b.pos"), L"[0,0,0]");  // linking keeps the world position
    // Linked at world 0 under a parent at 10, b has an offset of -10. Moving a to 20 therefore
    // puts b at 10.
    EXPECT_EQ(Val(L"a.pos = [20,0,0]; b.pos"), L"[10,0,0]");
    // b is already a child of a, so this link would close a loop.
    EXPECT_EQ(Err(L"a.parent = b"), L"-- Runtime error: Cannot link $A to this parent: $B");
    // Assigning undefined unlinks the node.
    EXPECT_EQ(Val(L"b.parent = undefined; b.parent"), L"undefined");
    // Rotation and, below, scale are applied in place: the position stays at 20.
    EXPECT_EQ(Val(L"a.rotation = quat 90 z_axis; a.pos"), L"[20,0,0]");
    EXPECT_EQ(Val(L"a.scale = [2,2,2]; a.scale"), L"[2,2,2]");
    EXPECT_EQ(Val(L"a.pos"), L"[20,0,0]");
    EXPECT_EQ(Val(L"a.wirecolor = color 255 0 10; a.wirecolor"), L"(color 255 0 10)");
    // The host stores red in the lowest byte and blue in the third: 255, 0, 10 becomes 0x0A00FF.
    EXPECT_EQ(ip->GetINodeByName(L"A")->GetWireColor(), 0x0A00FFu);
    EXPECT_EQ(Val(L"select a; selection"), L"#($A)");
    EXPECT_EQ(Val(L"$"), L"$A");
    // Setting the flag adds to the selection, where select replaces it; a was already in.
    EXPECT_EQ(Val(L"b.isSelected = true; selection.count"), L"2");
    EXPECT_EQ(Val(L"clearSelection(); a.isSelected"), L"false");
    EXPECT_EQ(Val(L"a.isHidden = true; a.isHidden"), L"true");
    // The global function and the method of the core interface must find the same node.
    EXPECT_EQ(Val(L"h = a.handle; (getNodeByHandle h) == a and (orvaneOps.getNodeByHandle h) == a"), L"true");
    EXPECT_EQ(Val(L"getNodeByHandle 99999"), L"undefined");
    EXPECT_EQ(Val(L"getNodeByName \"b\""), L"$B");
    EXPECT_EQ(Val(L"$*"), L"#($A, $B)");
    // A slash steps from a parent to its child, so b has to be linked again first.
    EXPECT_EQ(Val(L"b.parent = a; $A/B"), L"$B");
    EXPECT_EQ(Err(L"a.handle = 3"), L"-- Runtime error: Cannot assign to read-only property: handle");
    EXPECT_EQ(Err(L"a.pos = 3"), L"-- Unable to convert: 3 to type: Point3");
}

TEST_F(FPSceneTest, UndoOfAScriptUndoContext)
{
    Val(L"p = Point name:\"P1\" pos:[0,0,10]");
    // The step closes at the bracket, so the read after it sees the moved node and one undo takes
    // the whole move back.
    EXPECT_EQ(Val(L"undo \"move\" on (p.pos = [5,0,0]); p.pos"), L"[5,0,0]");
    EXPECT_EQ(Val(L"orvaneOps.undoLabel"), L"\"move\"");
    EXPECT_EQ(Val(L"orvaneOps.undo()"), L"true");
    EXPECT_EQ(Val(L"p.pos"), L"[0,0,10]");
    EXPECT_EQ(Val(L"redo(); p.pos"), L"[5,0,0]");
    // The final undo leaves the move available for redo, but the creation that follows starts a
    // new step.
    EXPECT_EQ(Val(L"orvaneOps.undo(); p.pos"), L"[0,0,10]");
    // Creation undone: the value stays, as a deleted node; redo brings the same node back.
    Val(L"q = undefined; undo \"make\" on (q = Point name:\"Q\")");
    EXPECT_EQ(Val(L"isValidNode q"), L"true");
    EXPECT_EQ(Val(L"orvaneOps.undo(); isDeleted q"), L"true");
    EXPECT_EQ(Val(L"$Q"), L"undefined");
    EXPECT_EQ(Err(L"q.pos"), L"-- Runtime error: Attempt to access deleted scene object");
    // Equality with $Q shows that redo revived the node q already refers to and did not make
    // another.
    EXPECT_EQ(Val(L"orvaneOps.redo(); isValidNode q and $Q == q"), L"true");
    // Undo while an undo step is open would cut the step in two: refused.
    EXPECT_EQ(Err(L"undo on (orvaneOps.undo())"), L"-- Runtime error: undo cannot run inside an undo context");
}

TEST_F(FPSceneTest, BridgeComesBackWhenTheHostIsReplacedAtStartUp)
{
    // The command installs the scene's script host after the plug-in loaded, then broadcasts start-up.
    Val(L"p = Point name:\"P1\"");
    // A new host replaces the one the bridge had installed, so $ paths stop finding nodes.
    OrvaneSDK::InstallSceneScriptHost(engine);
    EXPECT_EQ(Val(L"$P1"), L"undefined");
    // The bridge listens for this notification and installs itself again.
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    // p is a global of the engine, which was not replaced, so it still refers to the node.
    EXPECT_EQ(Val(L"$P1 == p"), L"true");
}

TEST_F(FPSceneTest, DeletingNodes)
{
    // The controller is fetched before the deletion, since a deleted node refuses property access.
    Val(L"p = Point name:\"P1\"; c = p.controller");
    EXPECT_EQ(Val(L"delete p; isDeleted p"), L"true");
    EXPECT_EQ(Val(L"isValidNode p"), L"false");
    EXPECT_EQ(Val(L"$P1"), L"undefined");
    EXPECT_EQ(Err(L"p.name"), L"-- Runtime error: Attempt to access deleted scene object");
    // Deleting twice is an error, not a silent success.
    EXPECT_EQ(Err(L"delete p"), L"-- Runtime error: Attempt to access deleted scene object");
    EXPECT_EQ(Err(L"delete 3"), L"-- Runtime error: delete needs a node, got: 3");
    // The controller value keeps its object alive after the node went.
    EXPECT_EQ(Val(L"classOf c"), L"PRS");
    // An array is deleted item by item; the zero count below covers both nodes.
    Val(L"a = Point(); b = Point(); delete #(a, b)");
    EXPECT_EQ(Val(L"objects.count"), L"0");
}

TEST_F(FPSceneTest, ControllersSubAnimsAndPaths)
{
    Val(L"p = Point name:\"P1\" pos:[1,2,3]");
    EXPECT_EQ(Val(L"p.controller"), L"Controller:PRS");
    EXPECT_EQ(Val(L"numSubs p.controller"), L"3");
    // Scripts count sub-animatables from 1, while SubAnim in C++ counts from 0: index 1 here is
    // the SubAnim(0) used below.
    EXPECT_EQ(Val(L"getSubAnimName p.controller 1"), L"#Position");
    // s stands for the slot in the parent, not for the controller in it. Its value can be read
    // and, on the next line, written.
    EXPECT_EQ(Val(L"s = getSubAnim p.controller 1; s.value"), L"[1,2,3]");
    EXPECT_EQ(Val(L"s.value = [4,5,6]; p.pos"), L"[4,5,6]");
    EXPECT_EQ(Val(L"p.controller.Position.value"), L"[4,5,6]");
    EXPECT_EQ(Val(L"p.controller[1] == s"), L"true");
    EXPECT_EQ(Err(L"getSubAnim p.controller 4"),
              L"-- Runtime error: getSubAnim: sub-animatable index out of range (1 to 3): 4");

    // Paths read back to the same objects.
    INode* n = ip->GetINodeByName(L"P1");
    Control* tm = n->GetTMController();
    Animatable* pos = tm->SubAnim(0);
    EXPECT_EQ(ScriptPathOf(n), L"$P1");
    EXPECT_EQ(ScriptPathOf(tm), L"$P1.controller");
    // The trailing .controller steps from the slot to the object in it; SubAnimScriptPath below
    // stops at the slot.
    EXPECT_EQ(ScriptPathOf(pos), L"$P1.controller.Position.controller");
    EXPECT_EQ(SubAnimScriptPath(tm, 0), L"$P1.controller.Position");
    // Runs the generated path as script and compares, which proves more than matching its text
    // would.
    EXPECT_EQ(Val(L"(" + std::wstring(ScriptPathOf(pos)) + L") == p.controller.Position.controller"), L"true");
    EXPECT_EQ(Val(L"exprForObject p.controller.Position.controller"), L"\"$P1.controller.Position.controller\"");
    EXPECT_EQ(ScriptPathOf(nullptr), L"undefined");

    // Controller values and keys.
    EXPECT_EQ(Val(L"c = Bezier_Float(); c.value = 5; c.value"), L"5.0");
    // With animate on, the assignment makes a key at frame 10 in place of changing a constant.
    EXPECT_EQ(Val(L"with animate on at time 10 c.value = 7; c.keys"), L"#(<Key 1 @ 10f>)");
    EXPECT_EQ(Val(L"c.keys[1].time"), L"10f");
    EXPECT_EQ(Val(L"at time 10 c.value"), L"7.0");
    EXPECT_EQ(Val(L"superClassOf c"), L"FloatController");
    // This controller hangs on no node, so there is no path from the scene to it.
    EXPECT_EQ(ScriptPathOf(OrvaneSDK::ScriptBridge::ToAnimatable(engine.GetGlobal(L"c"))), L"undefined");
}

TEST_F(FPSceneTest, PathsQuoteNamesSoTheyCannotBreakOut)
{
    // Its survival shows that no name was run as script.
    Val(L"victim = Point name:\"victim\"");
    // Covers spaces, both kinds of quote, a statement hidden in a name, a backslash, a keyword, a
    // leading digit and a line break.
    const std::wstring names[] = {L"plain", L"two words", L"it's", L"say \"hi\"", L"x'; delete $victim; '",
                                  L"back\\slash", L"if", L"1st", L"line\nbreak"};
    for (const std::wstring& name : names) {
        // A node without an object is enough here, as the name and the handle are what count.
        INode* n = ip->CreateObjectNode(nullptr);
        n->SetName(name.c_str());
        const std::wstring path = ScriptPathOf(n);
        // The path, pasted into a statement, names the node and nothing else runs.
        EXPECT_EQ(Val(L"(" + path + L").handle"), std::to_wstring(n->GetHandle())) << U8(path);
        // The name that contains a delete statement would make this false if its quote ended the
        // path early.
        EXPECT_EQ(Val(L"isValidNode victim"), L"true") << U8(path);
    }
    // Two nodes of one name: the second is addressed by its handle.
    INode* twin = ip->CreateObjectNode(nullptr);
    twin->SetName(L"plain");
    // $plain already means the first node of that name, so a name path would give back the wrong
    // one.
    EXPECT_EQ(ScriptPathOf(twin), L"(getNodeByHandle " + std::to_wstring(twin->GetHandle()) + L")");
}

TEST_F(FPSceneTest, BlockParametersInScriptUnits)
{
    // h stays a global, so the cases below work on the same holder, one after another.
    Val(L"h = FP_Holder()");
    // A script to run and the printed form its value must have.
    struct Case {
        const wchar_t* script;
        const wchar_t* value;
    };
    // The order matters, as later cases build on values set by earlier ones. 0.5 radians times 180
    // over pi gives 28.6479, and a green of 0.5 times 255 gives 127.5. Writing weights[4] on a
    // list of two fills the gap at 3 with the default 1.0.
    const Case cases[] = {
        {L"h.spin", L"28.6479"},                         // radians shown in degrees
        {L"h.spin = 90; h.spin", L"90.0"},
        {L"h.amount", L"25.0"},                         // a fraction shown as a percentage
        {L"h.amount = 50; h.amount", L"50.0"},
        {L"h.pick", L"1"},                              // 0-based inside
        {L"h.pick = 3; h.pick", L"3"},
        {L"h.label = \"it's \\\"quoted\\\"\"; h.label", L"\"it's \\\"quoted\\\"\""},
        {L"h.tint", L"(color 255 127.5 0)"},
        {L"h.weights", L"#(1.0, 1.0)"},
        {L"h.weights.count", L"2"},
        {L"h.weights[2] = 3; h.weights[2]", L"3.0"},
        {L"h.weights[4] = 9; h.weights", L"#(1.0, 3.0, 1.0, 9.0)"},  // writing past the end extends
        {L"h.weights = #(5, 6); h.weights as array", L"#(5.0, 6.0)"},
        {L"t = 0; for w in h.weights do t += w; t", L"11.0"},
        {L"h.targets = #($A); h.targets[1]", L"$A"},
    };
    // Created before the loop because the last case refers to $A.
    Val(L"Point name:\"A\"");
    for (const Case& c : cases)
        EXPECT_EQ(Val(c.script), c.value) << U8(c.script);
    // The block is held by the holder: a stored fraction, radians and a 0-based index.
    Holder* h = dynamic_cast<Holder*>(OrvaneSDK::ScriptBridge::ToAnimatable(engine.GetGlobal(L"h")));
    ASSERT_NE(h, nullptr);
    // The script set 90 degrees, which is half of pi.
    EXPECT_NEAR(h->pblock->GetFloat(hp_spin), 1.5707963f, 1e-5f);
    EXPECT_FLOAT_EQ(h->pblock->GetFloat(hp_amount), 0.5f);
    // The script set 3, stored one lower.
    EXPECT_EQ(h->pblock->GetInt(hp_pick), 2);

    // The parameter is read-only and has no rule text, so the message names just the parameter and
    // the value.
    EXPECT_EQ(Err(L"h.locked = false"), L"-- Runtime error: Value refused by parameter locked: false");
    // A validator that can say what it takes has its rule in the refusal.
    EXPECT_EQ(Err(L"h.even = 3"),
              L"-- Runtime error: Value refused by parameter even, which takes only even numbers: 3");
    EXPECT_EQ(Val(L"h.even = 4; h.even"), L"4");
    // The first item would convert; the second makes the whole assignment fail.
    EXPECT_EQ(Err(L"h.weights = #(1, \"x\")"), L"-- Unable to convert: \"x\" to type: Float");
    EXPECT_EQ(Err(L"h.targets = #(1)"), L"-- Unable to convert: 1 to type: Node");
    EXPECT_EQ(Val(L"h.targets.count"), L"1");  // the refused assignment left the tab alone
    EXPECT_EQ(Err(L"h.spin = \"x\""), L"-- Unable to convert: \"x\" to type: Float");
}

TEST_F(FPSceneTest, ModifiersOnNodes)
{
    Val(L"p = Point name:\"P1\"; m1 = EmptyModifier(); m2 = EmptyModifier()");
    EXPECT_EQ(Val(L"addModifier p m1; p.modifiers.count"), L"1");
    // Modifiers count from 1 at the top, so before:1 puts m2 below m1, at position 2.
    EXPECT_EQ(Val(L"addModifier p m2 before:1; p.modifiers[2] == m2"), L"true");  // below the first
    EXPECT_EQ(Val(L"classOf p.baseObject"), L"Point");
    // The class of a node looks past its modifiers to the base object.
    EXPECT_EQ(Val(L"classOf p"), L"Point");
    EXPECT_EQ(Val(L"exprForObject m2"), L"\"$P1.modifiers[2]\"");
    // m1 is already on this node. Its print form is taken from a run of its own, so the expected
    // text does not depend on how a modifier prints.
    EXPECT_EQ(Err(L"addModifier p m1"), L"-- Runtime error: addModifier: the modifier cannot be added to this node: " +
                                            Val(L"m1"));
    EXPECT_EQ(Err(L"addModifier p 1"), L"-- Runtime error: addModifier needs a scene object, got: 1");
    // Removes m1 at position 1 and leaves m2.
    EXPECT_EQ(Val(L"deleteModifier p 1; p.modifiers.count"), L"1");
}

TEST_F(FPSceneTest, SceneFilesThroughScripts)
{
    // Kept in the fixture's temporary directory, so the file disappears with the test.
    const std::wstring file = (home.path() + "/scene.orv").toStdWString();
    Val(L"Point name:\"Keep\" pos:[1,1,1]");
    // QuoteString turns the path into a script literal, so a quote or backslash in it cannot
    // change the statement.
    EXPECT_EQ(Val(L"saveScene " + OrvaneSDK::Script::QuoteString(file)), L"true");
    // Emptied first, so that finding $Keep afterwards proves the load.
    EXPECT_EQ(Val(L"resetScene(); objects.count"), L"0");
    EXPECT_EQ(Val(L"loadScene " + OrvaneSDK::Script::QuoteString(file) + L"; $Keep.pos"), L"[1,1,1]");
    std::wstring e = Err(L"loadScene \"/no/such/file.orv\"");
    // rfind with position 0 tests for a prefix; the rest of the message, the reason for the
    // failure, is left open.
    EXPECT_EQ(e.rfind(L"-- Runtime error: loadScene failed: ", 0), 0u) << U8(e);
    EXPECT_EQ(Val(L"$Keep.pos"), L"[1,1,1]");  // the open scene stays
    EXPECT_EQ(Err(L"undo on (resetScene())"), L"-- Runtime error: resetScene cannot run inside an undo context");
}

TEST_F(FPSceneTest, RenderViewportWritesAPNG)
{
    const std::wstring file = (home.path() + "/out.png").toStdWString();
    // Pure red and an enlarged size make the helper easy to find among the pixels.
    Val(L"p = Point name:\"P1\" pos:[0,0,10]; p.size = 40; p.wirecolor = color 255 0 0");
    EXPECT_EQ(Val(L"renderViewport " + OrvaneSDK::Script::QuoteString(file) + L" width:320 height:200 view:#front"),
              L"OK");
    QImage image(QString::fromStdWString(file));
    // Fatal, since an image that failed to load has no pixels worth checking.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.height(), 200);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Strong red with little green counts as the helper's colour. White and grey fail,
            // because their green is as high as their red.
            red += c.red() > 180 && c.green() < 90 ? 1 : 0;
        }
    // A loose lower bound, so the check does not hang on exact line drawing.
    EXPECT_GT(red, 20);  // the helper's cross in its wire colour

    // Checks that a refused argument is reported with its allowed range and the value given.
    EXPECT_EQ(Err(L"renderViewport \"x.png\" width:0"), L"-- Runtime error: width must be 1 to 8192, got: 0");
    EXPECT_EQ(Err(L"renderViewport \"x.png\" view:#sideways"),
              L"-- Runtime error: Unknown view (#front, #back, #left, #right, #top, #bottom, #perspective, #iso): "
              L"#sideways");
    // The arguments are valid here and it is the writing that fails, in a directory that does not
    // exist.
    std::wstring e = Err(L"renderViewport \"/no/such/dir/x.png\"");
    EXPECT_EQ(e.rfind(L"-- Runtime error: renderViewport could not write the image: ", 0), 0u) << U8(e);
}

TEST_F(FPSceneTest, HostUIAnswersAndMessages)
{
    // The queued answer is used up by one box, which is why the next query finds none.
    EXPECT_EQ(Val(L"hostUI.queueAnswer #yes; queryBox \"Go on?\""), L"true");
    EXPECT_EQ(Val(L"queryBox \"Again?\""), L"false");  // nothing queued: the safe answer
    // Queries are recorded along with message boxes, in the order shown.
    EXPECT_EQ(Val(L"messageBox \"Done\" title:\"T\"; hostUI.messages"), L"#(\"Go on?\", \"Again?\", \"Done\")");
    // Titles run parallel to the messages, so entry 3 belongs to "Done".
    EXPECT_EQ(Val(L"hostUI.messageTitles[3]"), L"\"T\"");
    EXPECT_EQ(Val(L"hostUI.queueAnswer \"file.anim\"; hostUI.pending"), L"1");
    // A sum of 0 shows that clearing drops both the queued answers and the recorded messages.
    EXPECT_EQ(Val(L"hostUI.clear(); hostUI.pending + hostUI.messages.count"), L"0");
    EXPECT_EQ(Err(L"hostUI.queueAnswer #maybe"),
              L"-- Runtime error: hostUI.queueAnswer: unknown button (#ok, #cancel, #yes, #no, #abort, #retry, "
              L"#ignore): #maybe");
}

}  // namespace
}  // namespace fptest
