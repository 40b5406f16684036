// The scripted action: variable rules, table repair, descriptions, the text it runs and running it safely.
#include "uipanel_fixture.h"

#include "nodehelpers.h"
#include "scene_fingerprint.h"

#include <orvane/classdir.h>
#include <orvane/hostui.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>

#include <clocale>
#include <cwchar>
#include <functional>
#include <string>

namespace uitest {
namespace {

namespace Script = OrvaneSDK::Script;
namespace Bridge = OrvaneSDK::ScriptBridge;

class Action : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        action = static_cast<UIAction*>(AsUIControl(
            ClassDirectory::GetInstance().CreateInstance(REF_TARGET_CLASS_ID, UIACTION_CLASS_ID, FALSE)));
        keep = std::make_unique<Recorder>(action);
    }
    void TearDown() override
    {
        keep.reset();
        Fixture::TearDown();
    }
    static FPValue Which(int i) { return FPValue(TYPE_INT, i); }
    static FPValue Which(const wchar_t* s) { return FPValue(TYPE_STRING, s); }
    static FPValue ScriptVal(const Script::Value& v)
    {
        FPValue f;
        f.Load(TYPE_VALUE, v);
        return f;
    }
    // The text of the script error the call raises (empty when none).
    template <class F>
    static std::wstring ErrorOf(F&& f)
    {
        try {
            f();
        } catch (const Script::ScriptError& e) {
            return e.text();
        }
        return L"";
    }
    void SetScript(const wchar_t* text) { action->pblock->SetValue(uic_script, 0, text); }
    // A global of the script engine after a run.
    static Script::Value Global(const wchar_t* name)
    {
        Script::Value v;
        Script::Execute(name, true, &v);
        return v;
    }

    UIAction* action = nullptr;
    std::unique_ptr<Recorder> keep;
};

TEST_F(Action, VariableNamesAreCheckedAndUnique)
{
    EXPECT_NE(ErrorOf([&] { action->AddConstant(L"9lives", L"1"); }).find(L"Invalid Variable Name 9lives"),
              std::wstring::npos);
    EXPECT_TRUE(action->AddConstant(L"_a", L"1"));
    EXPECT_NE(ErrorOf([&] { action->AddConstant(L"_a", L"2"); }).find(L"Variable Already Exists _a"),
              std::wstring::npos);
    EXPECT_TRUE(action->AddConstant(L"b\u00e9", L"2"));  // characters of code 127 or more are allowed
    EXPECT_NE(ErrorOf([&] { action->AddConstant(L"a-b", L"2"); }), L"");
    EXPECT_EQ(action->NumVariables(), 2);

    // Renaming does not test for a name in use; lookups by name find the first.
    EXPECT_TRUE(action->RenameVariable(Which(2), L"_a"));
    EXPECT_EQ(action->GetIndex(L"_a"), 0);
    EXPECT_EQ(action->GetConstant(Which(L"_a")), WStr(L"1"));
    EXPECT_FALSE(action->RenameVariable(Which(3), L"c"));
}

// A variable name is accepted exactly when the script lexer reads it as one name, in any locale; every accepted
// name then works in a run.
TEST_F(Action, VariableNamesAreTheNamesTheScriptReads)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const struct {
        const wchar_t* name;
        bool valid;
    } cases[] = {
        {L"arm", true}, {L"_a1", true}, {L"b\u00e9", true}, {L"\u00e9paule", true}, {L"e\u0301", true},
        {L"\u0440\u0443\u043a\u0430", true}, {L"okay", true},
        // Words the script reads as values would make the generated text unparsable at every run.
        {L"true", false}, {L"False", false}, {L"OK", false}, {L"undefined", false}, {L"unsupplied", false},
        {L"9lives", false}, {L"a b", false}, {L"a\u00a0b", false}, {L"a\u2028b", false}, {L"a\u2029b", false},
        {L"hand\U0001F44B", false}, {L"\U0001F44B", false}, {L"for", false}, {L"a-b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.name).toStdString());
        EXPECT_EQ(IsValidVariableName(c.name), c.valid);
        const WStr value(std::to_wstring(action->NumVariables() + 1));
        const std::wstring error = ErrorOf([&] { action->AddConstant(c.name, value); });
        EXPECT_EQ(error.find(L"Invalid Variable Name") != std::wstring::npos, !c.valid);
    }
    std::wstring script = L"global uiActionNames = #(";
    for (int i = 0; i < action->NumVariables(); ++i)
        script += (i ? L", " : L"") + std::wstring(action->GetName(i));
    SetScript((script + L")").c_str());
    action->RunScript();
    EXPECT_TRUE(OrvaneSDK::GetHostUI().Messages().empty());
    EXPECT_EQ(Global(L"uiActionNames").PrintForm(), L"#(1, 2, 3, 4, 5, 6, 7)");
    // Renaming applies the same test.
    EXPECT_NE(ErrorOf([&] { action->RenameVariable(Which(1), L"Undefined"); }).find(L"Invalid Variable Name"),
              std::wstring::npos);
    EXPECT_EQ(action->GetName(0), WStr(L"arm"));
    std::setlocale(LC_ALL, saved.c_str());
}

// The names the action's own text looks up are no variable names, in any case and through every adder: bound as
// variables they would break the lines after them and the error box, and every run would fail without a word. One
// kept in an older scene stops the action with the reason.
TEST_F(Action, TheWrappersOwnNamesAreRefused)
{
    INode* a = MakePointNode(L"A");
    Control* tm = a->GetTMController();
    ASSERT_NE(tm, nullptr);
    const std::function<void(const wchar_t*)> adders[] = {
        [&](const wchar_t* n) { action->AddConstant(n, L"5"); },
        [&](const wchar_t* n) { action->AddNode(n, a); },
        [&](const wchar_t* n) { action->AddObject(n, ScriptVal(Bridge::FromAnimatable(tm))); },
        [&](const wchar_t* n) { action->AddTarget(n, ScriptVal(Bridge::FromSubAnim(tm, 0)), nullptr); },
    };
    for (const wchar_t* name : {L"Veltrik", L"veltrik", L"getSubAnim", L"GETSUBANIM", L"messageBox",
                                L"getCurrentException"}) {
        SCOPED_TRACE(QString::fromWCharArray(name).toStdString());
        EXPECT_FALSE(IsValidVariableName(name));
        for (const auto& add : adders) {
            const std::wstring error = ErrorOf([&] { add(name); });
            EXPECT_NE(error.find(std::wstring(L"Invalid Variable Name ") + name), std::wstring::npos);
            EXPECT_NE(error.find(L"the action's own script text uses this name"), std::wstring::npos);
        }
        EXPECT_EQ(action->NumVariables(), 0);
    }
    // Names that only contain them, or that the text uses only after a dot, stay free.
    for (const wchar_t* name : {L"veltrik2", L"value", L"references", L"currentUIAction", L"title"})
        EXPECT_TRUE(action->AddConstant(name, L"1")) << QString::fromWCharArray(name).toStdString();
    // Renaming applies the same test.
    EXPECT_NE(ErrorOf([&] { action->RenameVariable(Which(1), L"Veltrik"); }).find(L"Invalid Variable Name Veltrik"),
              std::wstring::npos);

    // An older scene may hold such a name: the data is kept, and the run stops with the reason in the box.
    Script::Execute(L"global uiActionRan = false", true, nullptr);
    {
        OrvaneSDK::HoldSuspend suspend;
        action->pblock->SetValue(uic_variables, 0, L"Veltrik", 0);
    }
    SetScript(L"global uiActionRan = true");
    WStr why;
    action->BuildScriptText(&why);
    EXPECT_EQ(why, WStr(L"Invalid Variable Name Veltrik: the action's own script text uses this name"));
    action->RunScript();
    EXPECT_FALSE(Global(L"uiActionRan").AsBool());
    ASSERT_EQ(OrvaneSDK::GetHostUI().Messages().size(), 1u);
    EXPECT_NE(OrvaneSDK::GetHostUI().Messages()[0].text.find(L"Invalid Variable Name Veltrik"), std::wstring::npos);
    EXPECT_EQ(action->GetName(0), WStr(L"Veltrik"));
    // Renamed, the action runs again.
    EXPECT_TRUE(action->RenameVariable(Which(1), L"v"));
    OrvaneSDK::GetHostUI().Reset();
    action->RunScript();
    EXPECT_TRUE(Global(L"uiActionRan").AsBool());
    EXPECT_TRUE(OrvaneSDK::GetHostUI().Messages().empty());
}

TEST_F(Action, WhichSelectsByPositionOrExactName)
{
    action->AddConstant(L"a", L"10");
    action->AddConstant(L"b", L"20");
    action->AddConstant(L"c", L"30");
    EXPECT_EQ(action->GetConstant(Which(0)), WStr());
    EXPECT_EQ(action->GetConstant(Which(99)), WStr());
    EXPECT_EQ(action->GetConstant(Which(1)), WStr(L"10"));
    EXPECT_EQ(action->GetConstant(Which(L"B")), WStr());
    EXPECT_EQ(action->GetConstant(FPValue(TYPE_FLOAT, 1.0f)), WStr());
    EXPECT_TRUE(action->DeleteVariable(Which(L"b")));
    EXPECT_EQ(action->GetName(1), WStr(L"c"));
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Change"));
    theHold.Undo();
    EXPECT_EQ(action->NumVariables(), 3);
}

TEST_F(Action, ShortTablesAreExtendedBeforeAnEdit)
{
    action->AddConstant(L"a", L"1");
    action->AddConstant(L"b", L"2");
    {
        OrvaneSDK::HoldSuspend suspend;
        action->pblock->SetCount(uic_references, 0);
        action->pblock->SetCount(uic_sub_anim_nums, 1);
    }
    action->AddConstant(L"c", L"3");
    EXPECT_EQ(action->pblock->Count(uic_references), 3);
    EXPECT_EQ(action->pblock->Count(uic_sub_anim_nums), 3);
    EXPECT_EQ(action->pblock->GetInt(uic_sub_anim_nums, 0, 1), -1);
    EXPECT_EQ(action->GetConstant(Which(2)), WStr(L"2"));
}

TEST_F(Action, TargetsObjectsAndNodesMakeTheirLines)
{
    INode* a = MakePointNode(L"A");
    Control* tm = a->GetTMController();
    ASSERT_NE(tm, nullptr);
    ASSERT_GE(tm->NumSubs(), 3);
    EXPECT_TRUE(action->AddTarget(L"x", ScriptVal(Bridge::FromSubAnim(tm, 2)), nullptr));
    EXPECT_TRUE(action->AddNode(L"n", a));
    EXPECT_TRUE(action->AddConstant(L"k", L"1+2"));
    EXPECT_TRUE(action->AddConstant(L"e", L""));
    // A target given as the track itself is found through its holder.
    EXPECT_TRUE(action->AddTarget(L"y", ScriptVal(Bridge::FromAnimatable(tm->SubAnim(0))), nullptr));
    EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, 4), tm);
    EXPECT_EQ(action->pblock->GetInt(uic_sub_anim_nums, 0, 4), 0);

    const std::wstring text = action->BuildScriptText();
    EXPECT_NE(text.find(L"x=(getSubAnim Veltrik.currentUIAction.references[1] 3).value\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"n=Veltrik.currentUIAction.references[2]\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"k=(1+2\n)\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"e=undefined\n"), std::wstring::npos);
    EXPECT_EQ(text.rfind(L"try(\nundo \"UI Action\" on(\n", 0), 0u);

    EXPECT_EQ(action->GetDescription(Which(L"n")), WStr(L"Node: $A"));
    EXPECT_EQ(action->GetDescription(Which(L"e")), WStr(L"undefined"));
    EXPECT_EQ(action->GetDescription(Which(L"k")), WStr(L"Constant: 1+2"));
    EXPECT_EQ(action->GetNode(Which(L"n")), a);
    EXPECT_EQ(action->GetNode(Which(L"x")), nullptr);

    // The deleted track's variable turns undefined.
    core()->DeleteNode(a);
    OrvaneSDK::FlushDeferredDeletions();
    const std::wstring after = action->BuildScriptText();
    EXPECT_NE(after.find(L"x=undefined\n"), std::wstring::npos);
    EXPECT_NE(after.find(L"n=undefined\n"), std::wstring::npos);
    EXPECT_EQ(action->GetNode(Which(L"n")), nullptr);
}

// A target controller whose node an edit outside undo deleted is gone: an undo or redo that would give the variable
// that controller again leaves it empty, as the controller's deletion does; one whose node the undo brings back
// stays.
TEST_F(Action, AnUndoGivesNoTargetWhoseNodeWasDeletedOutsideUndo)
{
    for (bool outside : {true, false}) {
        SCOPED_TRACE(outside ? "node deleted outside undo" : "node deleted in the step");
        INode* a = MakePointNode(L"A");
        INode* b = MakePointNode(L"B");
        Control* ta = a->GetTMController();
        Control* tb = b->GetTMController();
        ASSERT_TRUE(ta && tb && ta->NumSubs() >= 3 && tb->NumSubs() >= 3);
        const WStr name = outside ? L"x" : L"y";
        ASSERT_TRUE(action->AddTarget(name.c_str(), ScriptVal(Bridge::FromSubAnim(ta, 2)), nullptr));
        const int i = action->pblock->Count(uic_references) - 1;
        theHold.Begin();
        ASSERT_TRUE(action->SetTarget(Which(name.c_str()), ScriptVal(Bridge::FromSubAnim(tb, 2)), nullptr));
        if (!outside)
            core()->DeleteNode(a);
        theHold.Accept(L"Target");
        if (outside)
            core()->DeleteNode(a);
        OrvaneSDK::FlushDeferredDeletions();
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, i), outside ? nullptr : ta);
        const std::wstring line = name + (outside ? L"=undefined\n" : L"=(getSubAnim");
        EXPECT_NE(action->BuildScriptText().find(line), std::wstring::npos);
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, i), tb);
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, i), outside ? nullptr : ta);
        theHold.ClearUndoBuffer();
    }
}

// Variables whose node leaves the scene in a step (deleted, its deletion redone, its creation undone) read undefined
// everywhere while it is out (descriptions, GetTarget, GetObject, GetNode, the values RunScript binds), and come back
// with the undo or redo that brings the node back; an edit outside undo comes between. Every state reads the same
// once saved and loaded.
TEST_F(Action, VariablesOfANodeOutOfTheSceneReadAsASavedSceneReadsThem)
{
    Bridge::Install(Script::Engine::Current());
    auto run = [](const std::wstring& text) { return testsupport::RunScript(text, "step"); };
    ASSERT_TRUE(run(
        L"X = Point name:\"X\" pos:[20,0,0]; X.pos.controller = Position_XYZ(); X.pos = [20,5,0]\n"
        L"Q = UIPanel name:\"Q\"; S = Q.baseObject.interface.AddControl #HorizontalSlider [0,0]; S.value = 0.6\n"
        L"P = UIPanel name:\"P\"; K = P.baseObject.interface.AddControl #Action [0,0]\n"
        L"K.interface.AddTarget \"t\" X.pos.controller.Y_Position.controller\n"
        L"K.interface.AddObject \"o\" X.pos.controller\n"
        L"K.interface.AddNode \"n\" X\n"
        L"K.interface.AddTarget \"v\" (getSubAnim (getSubAnim S 1) 1)\n"
        L"K.script = \"global actionRead = #(t, o, n, v) as string\"\n"
        L"fn actionReads = (\n"
        L"  local k = $P.baseObject.uiControls[1]; local s = \"\"\n"
        L"  for i in 1 to k.interface.NumVariables() do s += (k.interface.GetDescription i) + \"|\"\n"
        L"  s += (k.interface.GetTarget 1 as string) + \"|\" + (k.interface.GetObject 2 as string) + \"|\"\n"
        L"  s += (k.interface.GetNode 3 as string) + \"|\" + (k.interface.GetTarget 4 as string) + \"|\"\n"
        L"  s += (k.references as array) as string + \"|\"\n"
        L"  global actionRead = \"not run\"; k.interface.RunScript(); s + actionRead\n"
        L")"));
    theHold.ClearUndoBuffer();
    auto reads = [] {
        Script::Value v;
        Script::Execute(L"actionReads()", true, &v);
        return v.IsString() ? v.AsString() : std::wstring(L"no answer");
    };
    // One value read first, as a user would.
    Script::Execute(L"$P.baseObject.uiControls[1].interface.GetDescription 1", true, nullptr);
    const std::wstring live = reads();
    EXPECT_EQ(live.rfind(L"Target: $X.controller.Position.controller.'Y Position'|", 0), 0u)
        << QString::fromStdWString(live).toStdString();
    EXPECT_NE(live.find(L"|#(5.0, Controller:Position_XYZ, $X, 0.6)"), std::wstring::npos)
        << QString::fromStdWString(live).toStdString();
    // The four descriptions.
    const std::wstring described = live.substr(0, live.find(L"SubAnim:'Y Position'"));

    struct State {
        std::string what;
        std::wstring reads;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<State> states;
    auto note = [&](const std::string& what) {
        states.push_back({what, reads(), SceneBytes()});
        EXPECT_FALSE(states.back().bytes.empty()) << what;
        return states.back().reads;
    };
    const std::wstring gone = L"undefined|undefined|undefined|";
    auto out = [&](const std::wstring& r) {
        return r.rfind(gone, 0) == 0 && r.find(L"|undefined|undefined|undefined|") != std::wstring::npos &&
               r.find(L"#(undefined, undefined, undefined, 0.6)") != std::wstring::npos;
    };
    auto text = [](const std::wstring& r) { return QString::fromStdWString(r).toStdString(); };

    EXPECT_EQ(note("start"), live);
    ASSERT_TRUE(run(L"undo \"d\" on (delete $X)"));
    const std::wstring deleted = note("deleted in a step");
    EXPECT_TRUE(out(deleted)) << text(deleted);
    ASSERT_TRUE(run(L"undo off ($P.baseObject.uiControls[1].interface.AddConstant \"c\" \"7\")"));
    const std::wstring edited = note("edited outside undo");
    EXPECT_TRUE(out(edited)) << text(edited);
    ASSERT_TRUE(run(L"orvaneOps.undo()"));
    const std::wstring back = note("undone");
    EXPECT_EQ(back.rfind(described + L"Constant: 7|SubAnim:'Y Position'|Controller:Position_XYZ|$X|", 0), 0u)
        << text(back);
    EXPECT_NE(back.find(L"|#(5.0, Controller:Position_XYZ, $X, 0.6)"), std::wstring::npos) << text(back);
    ASSERT_TRUE(run(L"orvaneOps.redo()"));
    const std::wstring redone = note("redone");
    EXPECT_TRUE(out(redone)) << text(redone);
    ASSERT_TRUE(run(L"orvaneOps.undo()"));
    EXPECT_EQ(note("undone again"), back);

    // The other panel's slider.
    ASSERT_TRUE(run(L"undo \"q\" on (delete $Q)"));
    const std::wstring noSlider = note("slider's panel deleted");
    EXPECT_NE(noSlider.find(L"|undefined|Constant: 7|"), std::wstring::npos) << text(noSlider);
    EXPECT_NE(noSlider.find(L", undefined)"), std::wstring::npos) << text(noSlider);
    ASSERT_TRUE(run(L"orvaneOps.undo()"));
    EXPECT_EQ(note("slider's panel back"), back);

    // A node whose creation is undone, and redone.
    ASSERT_TRUE(run(L"undo \"z\" on (Z = Point name:\"Z\")"));
    ASSERT_TRUE(run(L"undo off ($Z.pos.controller = Position_XYZ(); $P.baseObject.uiControls[1].interface.AddObject "
                    L"\"z\" $Z.pos.controller.X_Position.controller)"));
    const std::wstring made = note("made");
    EXPECT_NE(made.find(L"Constant: 7|Object: $Z.controller.Position.controller.'X Position'.controller|"),
              std::wstring::npos) << text(made);
    ASSERT_TRUE(run(L"orvaneOps.undo()"));
    const std::wstring unmade = note("creation undone");
    EXPECT_NE(unmade.find(L"Constant: 7|undefined|"), std::wstring::npos) << text(unmade);
    ASSERT_TRUE(run(L"orvaneOps.redo()"));
    EXPECT_EQ(note("creation redone"), made);

    // A controller given to its node in the step that made the node: the undo takes it off the node first, so
    // nothing holds it while the node is out.
    ASSERT_TRUE(run(L"undo \"y\" on (Y = Point name:\"Y\"; Y.pos.controller = Position_XYZ())"));
    ASSERT_TRUE(run(L"undo off ($P.baseObject.uiControls[1].interface.AddObject \"y\" $Y.pos.controller)"));
    const std::wstring given = note("given in the creation step");
    const std::wstring yObject = L"|Object: $Y.controller.Position.controller|";
    EXPECT_NE(given.find(yObject), std::wstring::npos) << text(given);
    ASSERT_TRUE(run(L"orvaneOps.undo()"));
    const std::wstring ungiven = note("creation with the controller undone");
    EXPECT_EQ(ungiven.find(yObject), std::wstring::npos) << text(ungiven);
    EXPECT_NE(ungiven.find(L"Object: $Z.controller.Position.controller.'X Position'.controller|undefined|"),
              std::wstring::npos) << text(ungiven);
    ASSERT_TRUE(run(L"undo off ($P.baseObject.uiControls[1].interface.AddConstant \"c2\" \"8\")"));
    const std::wstring ungivenEdited = note("edited outside undo while undone");
    EXPECT_NE(ungivenEdited.find(L"|undefined|Constant: 8|"), std::wstring::npos) << text(ungivenEdited);
    ASSERT_TRUE(run(L"orvaneOps.redo()"));
    const std::wstring regiven = note("creation with the controller redone");
    EXPECT_NE(regiven.find(yObject + L"Constant: 8|"), std::wstring::npos) << text(regiven);
    ASSERT_TRUE(run(L"orvaneOps.undo()"));
    EXPECT_EQ(note("undone again"), ungivenEdited);

    for (const State& st : states) {
        SCOPED_TRACE(st.what);
        MSTR error;
        ASSERT_TRUE(core()->LoadSceneFromBytes(st.bytes, &error)) << QString::fromStdWString(error.data()).toStdString();
        EXPECT_EQ(reads(), st.reads);
    }
}

// A variable reads what the scene's own save gives back: one whose track, controller or object the scene no longer
// holds while its node stays (a panel control deleted, a controller or sub-controller replaced, a modifier deleted, a
// control, controller or modifier whose addition is undone, an object no node holds yet) reads undefined everywhere,
// and comes back with the undo or redo that gives it back to the scene. Each row runs a step, an edit outside undo,
// the undo, another edit outside undo, the redo and the undo again; every state reads the same once saved and loaded.
TEST_F(Action, VariablesOnWhatLeftTheSceneWithoutItsNodeReadAsASavedSceneReadsThem)
{
    Bridge::Install(Script::Engine::Current());
    auto run = [](const std::wstring& text) { return testsupport::RunScript(text, "step"); };
    auto text = [](const std::wstring& r) { return QString::fromStdWString(r).toStdString(); };
    // The variable "v" as every reader gives it, then the number of variables.
    auto reads = [] {
        Script::Value v;
        Script::Execute(L"vReads()", true, &v);
        return v.IsString() ? v.AsString() : std::wstring(L"no answer");
    };
    const std::wstring gone = L"undefined|undefined|undefined|undefined|undefined|undefined|undefined|";
    // What v reads while it names the slider (0.6), the second slider (0.3), the modifier or the Z controller.
    const wchar_t* const kSlider1 =
        L"Target: $Q.baseObject.'Slider 001'.object.Parameters.object.Value|SubAnim:Value|Controller:No_Controller|"
        L"SubAnim:Value|undefined|ParamBlock2:ParamBlock2|0.6|";
    const wchar_t* const kModifier =
        L"Object: $X.modifiers[1]|EmptyModifier:Attribute Holder|EmptyModifier:Attribute Holder|"
        L"EmptyModifier:Attribute Holder|undefined|EmptyModifier:Attribute Holder|EmptyModifier:Attribute Holder|";
    const wchar_t* const kZController =
        L"Object: $X.controller.Position.controller.'Z Position'.controller|Controller:Bezier_Float|"
        L"Controller:Bezier_Float|Controller:Bezier_Float|undefined|Controller:Bezier_Float|Controller:Bezier_Float|";

    struct Row {
        const char* what;
        const wchar_t* setup;    // before the step (the undo list is cleared after it)
        const wchar_t* step;     // the step
        const wchar_t* outside;  // outside undo, right after the step
        bool heldBefore;         // whether v reads its target before the step (else after it)
        const wchar_t* held;     // v's reads while its target is held
    };
    const Row rows[] = {
        {"a slider deleted from its panel", L"K.interface.AddTarget \"v\" (getSubAnim (getSubAnim S 1) 1)",
         L"$Q.baseObject.interface.DeleteControl 1", L"", true,
         kSlider1},
        {"selected controls deleted", L"K.interface.AddTarget \"v\" (getSubAnim (getSubAnim S 1) 1); S.selected = true",
         L"$Q.baseObject.interface.DeleteSelectedControls()", L"", true,
         kSlider1},
        {"the panel's control table written", L"K.interface.AddTarget \"v\" (getSubAnim (getSubAnim S 1) 1)",
         L"$Q.baseObject.uiControls = #()", L"", true, kSlider1},
        {"a controller replaced", L"K.interface.AddTarget \"v\" $X.pos.controller.Y_Position.controller",
         L"$X.pos.controller = Position_XYZ()", L"", true,
         L"Target: $X.controller.Position.controller.'Y Position'|SubAnim:'Y Position'|Controller:Bezier_Float|"
         L"SubAnim:'Y Position'|undefined|Controller:Position_XYZ|5.0|"},
        {"a sub-controller replaced", L"K.interface.AddObject \"v\" $X.pos.controller.Y_Position.controller",
         L"$X.pos.controller.Y_Position.controller = Bezier_Float()", L"", true,
         L"Object: $X.controller.Position.controller.'Y Position'.controller|Controller:Bezier_Float|"
         L"Controller:Bezier_Float|Controller:Bezier_Float|undefined|Controller:Bezier_Float|Controller:Bezier_Float|"},
        {"a modifier deleted", L"addModifier $X (EmptyModifier()); K.interface.AddObject \"v\" $X.modifiers[1]",
         L"deleteModifier $X 1", L"", true,
         kModifier},
        {"a control whose addition is undone", L"",
         L"global S2 = $Q.baseObject.interface.AddControl #HorizontalSlider [0,40]",
         L"S2.value = 0.3; K.interface.AddTarget \"v\" (getSubAnim (getSubAnim S2 1) 1)", false,
         L"Target: $Q.baseObject.'Slider 002'.object.Parameters.object.Value|SubAnim:Value|Controller:No_Controller|"
         L"SubAnim:Value|undefined|ParamBlock2:ParamBlock2|0.3|"},
        {"a controller whose assignment is undone", L"", L"$X.pos.controller.Z_Position.controller = Bezier_Float()",
         L"K.interface.AddObject \"v\" $X.pos.controller.Z_Position.controller", false,
         kZController},
        {"a modifier whose addition is undone", L"", L"addModifier $X (EmptyModifier())",
         L"K.interface.AddObject \"v\" $X.modifiers[1]", false,
         kModifier},
        {"an object no node holds until the step", L"global F = Bezier_Float(); K.interface.AddObject \"v\" F",
         L"$X.pos.controller.Z_Position.controller = F", L"", false,
         kZController},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OrvaneSDK::ResetScene();
        ASSERT_TRUE(run(
            L"global X = Point name:\"X\" pos:[20,0,0]; X.pos.controller = Position_XYZ(); X.pos = [20,5,0]\n"
            L"global Q = UIPanel name:\"Q\"\n"
            L"global S = Q.baseObject.interface.AddControl #HorizontalSlider [0,0]; S.value = 0.6\n"
            L"global P = UIPanel name:\"P\"; global K = P.baseObject.interface.AddControl #Action [0,0]\n"
            L"K.script = \"global actionRead = v as string\"\n"
            L"fn vReads = (\n"
            L"  local k = $P.baseObject.uiControls[1]; local a = k.interface; local i = a.GetIndex \"v\"\n"
            L"  global actionRead = \"not run\"; a.RunScript()\n"
            L"  local s = (a.GetDescription \"v\") + \"|\" + (a.GetTarget \"v\" as string) + \"|\"\n"
            L"  s += (a.GetTarget \"v\" asObject:true as string) + \"|\" + (a.GetObject \"v\" as string) + \"|\"\n"
            L"  s += (a.GetNode \"v\" as string) + \"|\" + (if i > 0 then k.references[i] else undefined) as string\n"
            L"  s + \"|\" + actionRead + \"|\" + (a.NumVariables() as string)\n"
            L")"));
        ASSERT_TRUE(run(row.setup));
        theHold.ClearUndoBuffer();
        struct State {
            std::string what;
            std::wstring reads;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<State> states;
        // Notes the state and checks that v reads held or gone, with n variables.
        auto note = [&](const std::string& what, bool held, int n) {
            const std::wstring r = reads();
            states.push_back({what, r, SceneBytes()});
            EXPECT_FALSE(states.back().bytes.empty()) << what;
            EXPECT_EQ(r, (held ? std::wstring(row.held) : gone) + std::to_wstring(n)) << what << ": " << text(r);
        };
        const int n0 = std::wcsstr(row.setup, L"\"v\"") ? 1 : 0;
        // One value read first, as a user would.
        Script::Execute(L"$P.baseObject.uiControls[1].interface.GetDescription \"v\"", true, nullptr);
        note("before", row.heldBefore, n0);
        ASSERT_TRUE(run(std::wstring(L"undo \"s\" on (") + row.step + L")"));
        if (*row.outside) {
            ASSERT_TRUE(run(std::wstring(L"undo off (") + row.outside + L")"));
        }
        ASSERT_TRUE(run(L"undo off (K.interface.AddConstant \"c\" \"7\")"));
        note("step", !row.heldBefore, 2);
        ASSERT_TRUE(run(L"orvaneOps.undo()"));
        note("undone", row.heldBefore, 2);
        ASSERT_TRUE(run(L"undo off (K.interface.AddConstant \"d\" \"8\")"));
        note("edited outside undo", row.heldBefore, 3);
        ASSERT_TRUE(run(L"orvaneOps.redo()"));
        note("redone", !row.heldBefore, 3);
        ASSERT_TRUE(run(L"orvaneOps.undo()"));
        note("undone again", row.heldBefore, 3);
        for (const State& st : states) {
            SCOPED_TRACE(st.what);
            MSTR error;
            ASSERT_TRUE(core()->LoadSceneFromBytes(st.bytes, &error))
                << QString::fromStdWString(error.data()).toStdString();
            EXPECT_EQ(reads(), st.reads);
        }
        theHold.ClearUndoBuffer();
    }
}

// Sub-animatable numbers are 0-based inside and -1 for an object or node; scripts read them 1-based (0 for the
// object), and the scene file keeps the stored numbers.
TEST_F(Action, SubAnimNumbersReadOneBasedInScriptsAndSurviveTheSceneFile)
{
    INode* pnode = nullptr;
    UIPanel* p = MakePanel(&pnode);
    pnode->SetName(L"Panel");
    auto* act = static_cast<UIAction*>(AsUIControl(p->AddControl(kUICAction, Point2(0, 0), false)));
    INode* a = MakePointNode(L"A");
    Control* tm = a->GetTMController();
    ASSERT_GE(tm->NumSubs(), 3);
    ASSERT_TRUE(act->AddTarget(L"x", ScriptVal(Bridge::FromSubAnim(tm, 2)), nullptr));
    ASSERT_TRUE(act->AddNode(L"n", a));
    const wchar_t* read = L"$Panel.baseObject.uiControls[1].sub_anim_nums as array";
    EXPECT_EQ(Global(read).PrintForm(), L"#(3, 0)");

    ASSERT_TRUE(RoundTrip());
    INode* loaded = core()->GetINodeByName(L"Panel");
    ASSERT_NE(loaded, nullptr);
    auto* again = static_cast<UIAction*>(
        static_cast<UIPanel*>(GetNodeBaseObject(loaded))->GetControl(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pblock->GetInt(uic_sub_anim_nums, 0, 0), 2);
    EXPECT_EQ(again->pblock->GetInt(uic_sub_anim_nums, 0, 1), -1);
    EXPECT_EQ(Global(read).PrintForm(), L"#(3, 0)");
    const std::wstring text = again->BuildScriptText();
    EXPECT_NE(text.find(L"x=(getSubAnim Veltrik.currentUIAction.references[1] 3).value\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"n=Veltrik.currentUIAction.references[2]\n"), std::wstring::npos);
}

TEST_F(Action, ATargetOutsideTheSceneIsAScriptError)
{
    UIControl* loose = AsUIControl(
        ClassDirectory::GetInstance().CreateInstance(REF_TARGET_CLASS_ID, UISLIDER_CLASS_ID, FALSE));
    Recorder hold(loose);
    const std::wstring err = ErrorOf([&] { action->AddTarget(L"t", ScriptVal(Bridge::FromAnimatable(loose)), nullptr); });
    EXPECT_NE(err.find(L"SetTarget - could not find target controller in scene: "), std::wstring::npos);
    EXPECT_EQ(action->NumVariables(), 0);
    // With the owner given, the search starts there. The entry reads as the scene's save gives it back: empty
    // while the scene holds no such control, the control once a panel of the scene holds it.
    EXPECT_TRUE(action->AddTarget(L"t", ScriptVal(Bridge::FromAnimatable(loose->pblock)), loose));
    EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, 0), nullptr);
    EXPECT_EQ(action->GetDescription(Which(L"t")), WStr(L"undefined"));
    UIPanel* p = MakePanel();
    ReferenceTarget* given = loose;
    p->pblock->Append(uip_uiControls, 1, &given);
    EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, 0), loose);
    EXPECT_EQ(action->pblock->GetInt(uic_sub_anim_nums, 0, 0), 0);
}

TEST_F(Action, RunningBindsVariablesInsideOneUndoStep)
{
    INode* a = MakePointNode(L"A");
    action->AddNode(L"obj", a);
    action->AddConstant(L"k", L"1+2");
    SetScript(L"global uiActionResult = k\nobj.name = \"Renamed\"");
    action->RunScript();
    EXPECT_EQ(Global(L"uiActionResult").AsInteger(), 3);
    EXPECT_EQ(WStr(a->GetName()), WStr(L"Renamed"));
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Action"));
    EXPECT_EQ(GetCurrentUIAction(), nullptr);
    EXPECT_TRUE(OrvaneSDK::GetHostUI().Messages().empty());
}

// Constants are expressions of the action itself: they see the variables before them.
TEST_F(Action, ConstantsUseTheVariablesBeforeThem)
{
    INode* a = MakePointNode(L"Arm");
    a->SetNodeTM(0, TransMatrix(Point3(4, 0, 0)));
    action->AddNode(L"arm", a);
    action->AddConstant(L"twice", L"arm.pos.x * 2");
    action->AddConstant(L"more", L"twice + 1 -- a comment to the end of the line");
    SetScript(L"global uiActionResult = #(twice, more)");
    action->RunScript();
    EXPECT_TRUE(OrvaneSDK::GetHostUI().Messages().empty());
    EXPECT_EQ(Global(L"uiActionResult").PrintForm(), L"#(8.0, 9.0)");
}

TEST_F(Action, NeitherAConstantNorTheScriptCanLeaveTheWrapper)
{
    Script::Execute(L"global uiPwned = false; global uiActionRan = false", true, nullptr);
    // A constant that tries to close the wrapper and run a statement of its own.
    action->AddConstant(L"k", L"1)\n)catch()\nglobal uiPwned = true\n(");
    SetScript(L"global uiActionRan = true");
    action->RunScript();
    EXPECT_FALSE(Global(L"uiPwned").AsBool());
    EXPECT_FALSE(Global(L"uiActionRan").AsBool());
    ASSERT_EQ(OrvaneSDK::GetHostUI().Messages().size(), 1u);
    EXPECT_EQ(OrvaneSDK::GetHostUI().Messages()[0].title, L"UI Action");
    EXPECT_NE(OrvaneSDK::GetHostUI().Messages()[0].text.find(L"k: -- Syntax error"), std::wstring::npos)
        << QString::fromStdWString(OrvaneSDK::GetHostUI().Messages()[0].text).toStdString();
    EXPECT_EQ(GetCurrentUIAction(), nullptr);

    // Other constants that would reach past their brackets alone: each stops the action with its syntax error.
    for (const wchar_t* bad : {L"1 /* )\n)catch()\nglobal uiPwned = true\n(", L"\"1)\n)catch()\nglobal uiPwned = true",
                               L"(1", L"1)", L"1 )(global uiPwned = true"}) {
        OrvaneSDK::GetHostUI().Reset();
        action->SetConstant(Which(1), bad);
        action->RunScript();
        EXPECT_FALSE(Global(L"uiPwned").AsBool()) << QString::fromWCharArray(bad).toStdString();
        EXPECT_FALSE(Global(L"uiActionRan").AsBool());
        EXPECT_EQ(OrvaneSDK::GetHostUI().Messages().size(), 1u);
    }

    // A script with an unbalanced bracket runs nothing and reports the error in the box.
    OrvaneSDK::GetHostUI().Reset();
    action->DeleteVariable(Which(1));
    SetScript(L"))\nglobal uiPwned = true\n((");
    action->RunScript();
    EXPECT_FALSE(Global(L"uiPwned").AsBool());
    ASSERT_EQ(OrvaneSDK::GetHostUI().Messages().size(), 1u);
    EXPECT_EQ(OrvaneSDK::GetHostUI().Messages()[0].title, L"UI Action");

    // A name that is no plain name (only a damaged file could hold one) is left out.
    OrvaneSDK::GetHostUI().Reset();
    {
        OrvaneSDK::HoldSuspend suspend;
        const MCHAR* bad = L"x=1)\nglobal uiPwned = true\n(y";
        action->pblock->Append(uic_variables, 1, &bad);
    }
    SetScript(L"1");
    action->RunScript();
    EXPECT_FALSE(Global(L"uiPwned").AsBool());
}

TEST_F(Action, AFailingScriptShowsTheBoxAndClearsTheCurrentAction)
{
    SetScript(L"undefinedFunctionOfNobody 1 2");
    action->RunScript();
    ASSERT_EQ(OrvaneSDK::GetHostUI().Messages().size(), 1u);
    EXPECT_EQ(OrvaneSDK::GetHostUI().Messages()[0].title, L"UI Action");
    EXPECT_EQ(GetCurrentUIAction(), nullptr);
}

TEST_F(Action, PicksSetTheVariableFromTheDialog)
{
    INode* a = MakePointNode(L"A");
    action->AddConstant(L"v", L"1");
    TrackViewPick pick;
    pick.anim = a;
    OrvaneSDK::QueueTrackViewPick(pick);
    action->PickNode(Which(1), nullptr);
    EXPECT_EQ(action->GetNode(Which(1)), a);
    EXPECT_EQ(action->GetConstant(Which(1)), WStr());
    // Cancelled: nothing changes.
    OrvaneSDK::ClearTrackViewPickQueue();
    action->PickTarget(Which(1), nullptr);
    EXPECT_EQ(action->GetNode(Which(1)), a);
}

TEST_F(Action, PicksCalledWithoutAParentWindowOpenUnderTheMainWindow)
{
    // A script that leaves parent_hwnd out passes a value that holds none: each pick opens as the dialog does
    // (answered here from the queue), and cancels when nothing answers.
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    action->AddConstant(L"v", L"1");
    FPValue none;
    none.Load(TYPE_FPVALUE, nullptr);
    auto* fp = static_cast<IUIAction*>(action);
    for (FunctionID fid : {IUIAction::fnPickNode, IUIAction::fnPickObject, IUIAction::fnPickTarget}) {
        SCOPED_TRACE(fid);
        TrackViewPick pick;
        if (fid == IUIAction::fnPickObject)
            pick.anim = a->GetObjectRef();
        else
            pick.anim = fid == IUIAction::fnPickNode ? a : b;
        OrvaneSDK::QueueTrackViewPick(pick);
        FPParams params{Which(1), none};
        FPValue result;
        EXPECT_EQ(fp->Invoke(fid, 0, result, &params), FPS_OK);
        EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, 0), pick.anim);
        OrvaneSDK::ClearTrackViewPickQueue();
        FPParams again{Which(1), none};
        EXPECT_EQ(fp->Invoke(fid, 0, result, &again), FPS_OK);  // cancelled: nothing changes
        EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, 0), pick.anim);
    }
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

using ActionValues = Fixture;

TEST_F(ActionValues, TargetsAndObjectsReadBackAsScriptValues)
{
    INode* a = MakePointNode(L"A");
    UIPanel* p = MakePanel();
    auto* action = static_cast<UIAction*>(AsUIControl(p->AddControl(kUICAction, Point2(0, 0), false)));
    Control* tm = a->GetTMController();
    FPValue sub;
    sub.Load(TYPE_VALUE, OrvaneSDK::ScriptBridge::FromSubAnim(tm, 0));
    FPValue node;
    node.Load(TYPE_VALUE, OrvaneSDK::ScriptBridge::FromNode(a));
    EXPECT_TRUE(action->AddObject(L"pos", sub));   // a sub-animatable value becomes a target
    EXPECT_TRUE(action->AddObject(L"obj", node));
    EXPECT_EQ(action->pblock->GetInt(uic_sub_anim_nums, 0, 0), 0);
    EXPECT_EQ(action->pblock->GetReferenceTarget(uic_references, 0, 1), a);

    const FPValue asSub = action->GetTarget(FPValue(TYPE_INT, 1), false);
    ASSERT_NE(asSub.GetScriptValue(), nullptr);
    Animatable* owner = nullptr;
    int index = -1;
    bool deleted = true;
    EXPECT_TRUE(OrvaneSDK::ScriptBridge::ToSubAnim(*asSub.GetScriptValue(), owner, index, deleted));
    EXPECT_EQ(owner, tm);
    EXPECT_EQ(index, 0);
    const FPValue asObject = action->GetTarget(FPValue(TYPE_INT, 1), true);
    EXPECT_EQ(OrvaneSDK::ScriptBridge::ToAnimatable(*asObject.GetScriptValue()), tm->SubAnim(0));
    const FPValue obj = action->GetObject(FPValue(TYPE_STRING, L"obj"));
    EXPECT_EQ(OrvaneSDK::ScriptBridge::ToNode(*obj.GetScriptValue()), a);
    EXPECT_TRUE(action->GetTarget(FPValue(TYPE_INT, 5), false).GetScriptValue()->IsUndefined());

    // Pasted copies of the action keep its variables and what they refer to.
    Select(p, {0});
    p->CopySelectedControls();
    p->PasteControls(Point2(0, 0), false);
    auto* copy = static_cast<UIAction*>(p->GetControl(1));
    ASSERT_NE(copy, action);
    EXPECT_EQ(copy->NumVariables(), 2);
    EXPECT_EQ(copy->GetNode(FPValue(TYPE_STRING, L"obj")), a);
}

}  // namespace
}  // namespace uitest
