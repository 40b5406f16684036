// Shared set-up of the function-publishing tests: a core interface and two helper classes carrying mixins (one
// interface id used by both classes), a fresh scene and an engine with the bridge installed.
#pragma once

#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/object.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace fptest {

using OrvaneSDK::Script::Engine;
using OrvaneSDK::Script::Listener;
using OrvaneSDK::Script::RunResult;
using OrvaneSDK::Script::ToUtf8;

// Gives tests a core interface, two scriptable classes and a fresh engine to run text against. A
// call arrives as a function id with an argument array, and _dispatch_fn reads the arguments by
// position, loads the result and answers a status. Descriptors, class descriptors and interfaces
// are function-local statics, so they are built on first use and their state outlives a single
// test. RegisterTestClasses must therefore run before scripts or class lookups need them, and
// SetUp does that before it installs the bridge. Out, Val and Err then run script text and turn
// the outcome into strings to compare.
inline constexpr Interface_ID TEST_CORE_ID(0x51A7F001, 0x1);
inline constexpr Interface_ID TEST_MIXIN_ID(0x51A7F002, 0x1);  // both helper classes publish this id
inline constexpr Class_ID TEST_THING_CLASS_ID(0x51A7F003, 0x1);
inline constexpr Class_ID TEST_OTHER_CLASS_ID(0x51A7F003, 0x2);

// ---------------------------------------------------------------- the core interface
enum CoreFn {
    fnAdd,
    fnScale,
    fnPickIndex,
    fnDescribe,
    fnMissing,
    fnFail,
    fnReadsTooMuch,
    fnKindOf,
    fnCountNodes,
    fnEcho,
    fnTimeSeen,
    fnMaybe,
    fnTypeOf,
    // Starts at 20, so the property accessors run from 20 to 24, clear of the plain functions,
    // which end at 12.
    fnGetCount = 20,
    fnSetCount,
    fnGetRatio,
    fnGetKind,
    fnSetKind,
    // Bump and MinAt take 30 and 31. Their BR parameters are the ones the dispatcher writes back
    // to.
    fnBump = 30,
    fnMinAt,
};

// Pairs a table of declared functions with the switch that carries them out. An id and its
// parameter order have to agree in both places, because the switch reads arguments by number.
class TestCore : public FPStaticInterface {
public:
    // Positional parameters are stored ahead of keyword ones, whatever the order of declaration.
    // PickIndex declares start before items, yet items is argument 0 and start argument 1. OfEnum
    // applies to what was declared just before it: a parameter in Describe, the result in KindOf.
    TestCore()
        : FPStaticInterface(FPInterfaceBuilder(TEST_CORE_ID, L"FPTestCore", 0, nullptr, FP_CORE)
                                .Function(fnAdd, L"Add", TYPE_INT).Param(L"a", TYPE_INT).Param(L"b", TYPE_INT)
                                .Function(fnScale, L"Scale", TYPE_POINT3_BV)
                                    .Param(L"p", TYPE_POINT3).KeyParam(L"factor", TYPE_FLOAT, 2.0f)
                                .Function(fnPickIndex, L"PickIndex", TYPE_INDEX)
                                    .KeyParam(L"start", TYPE_INDEX, 0).Param(L"items", TYPE_INT_TAB)
                                .Function(fnDescribe, L"Describe", TYPE_STRING)
                                    .Param(L"kind", TYPE_ENUM).OfEnum(0).KeyParam(L"angle", TYPE_ANGLE, 0.5f)
                                .Function(fnMissing, L"Missing", TYPE_VOID)
                                .Function(fnFail, L"Fail", TYPE_VOID)
                                .Function(fnReadsTooMuch, L"ReadsTooMuch", TYPE_INT).Param(L"a", TYPE_INT)
                                .Function(fnKindOf, L"KindOf", TYPE_ENUM).OfEnum(0).Param(L"code", TYPE_INT)
                                .Function(fnCountNodes, L"CountNodes", TYPE_INT).Param(L"nodes", TYPE_INODE_TAB)
                                .Function(fnEcho, L"Echo", TYPE_VALUE).Param(L"v", TYPE_VALUE)
                                .Function(fnTimeSeen, L"TimeSeen", TYPE_TIMEVALUE)
                                .Function(fnMaybe, L"Maybe", TYPE_INODE).Param(L"give", TYPE_BOOL)
                                    .KeyParam(L"weight", TYPE_PCNT_FRAC, 0.5f).Range(0.0, 1.0)
                                .Function(fnTypeOf, L"TypeOf", TYPE_INT).Param(L"v", TYPE_FPVALUE)
                                .Function(fnBump, L"Bump", TYPE_BOOL).Param(L"n", TYPE_INT_BR)
                                    .KeyParam(L"step", TYPE_INT_BR, 1)
                                .Function(fnMinAt, L"MinAt", TYPE_INT)
                                    .Param(L"items", TYPE_INT_TAB).Param(L"at", TYPE_INDEX_BR)
                                .Property(L"count", fnGetCount, fnSetCount, TYPE_INT)
                                .Property(L"ratio", fnGetRatio, FP_NO_FUNCTION, TYPE_PCNT_FRAC)
                                .Property(L"kind", fnGetKind, fnSetKind, TYPE_ENUM).OfEnum(0)
                                .Enumeration(0, {{L"Smooth", 3}, {L"Corner", 2}, {L"Linear", 7}}))
    {
    }

    // Backs the count property. It lives in a shared static object, so SetUp puts it back to 0.
    int count = 0;
    // Holds the enumeration's code, not its name; 3 is Smooth.
    int kind = 3;
    // The weight seen by the latest Maybe call, stored as a fraction; -1 lies outside the declared
    // range of 0 to 1 and so means no call yet.
    float lastWeight = -1.0f;

protected:
    // Failing branches return before they load a result, so the caller's value stays as it was.
    // Reading an argument past the end of p throws FPParamsOutOfRange.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override
    {
        switch (fid) {
        case fnAdd: result.Load(TYPE_INT, p->GetInt(0) + p->GetInt(1)); return FPS_OK;
        case fnScale: result.Load(TYPE_POINT3_BV, p->GetPoint3(0) * p->GetFloat(1)); return FPS_OK;
        case fnPickIndex: {
            // The 0-based index of the largest item at or after start.
            Tab<int> items = p->GetIntTab(0);
            // -1 stands for nothing found, which is also the answer for an empty list or a start
            // past the end.
            int best = -1;
            // For items 5, 9, 9 and start 0, best goes from 0 to 1 and stays there, since an equal
            // item does not replace the earlier one. The i >= 0 test keeps a negative start from
            // indexing before the first item.
            for (int i = p->GetInt(1); i < items.Count(); ++i)
                if (i >= 0 && (best < 0 || items[i] > items[best]))
                    best = i;
            result.Load(TYPE_INDEX, best);
            return FPS_OK;
        }
        case fnDescribe:
            // The angle arrives in radians. The default 0.5 becomes "0.500000", cut to five
            // characters, so kind 3 gives "kind=3 angle=0.500".
            result.Load(TYPE_STRING, L"kind=" + std::to_wstring(p->GetInt(0)) + L" angle=" +
                                         std::to_wstring(p->GetFloat(1)).substr(0, 5));
            return FPS_OK;
        case fnFail: return FPS_FAIL;
        // Add's arithmetic on a function declared with one parameter: asking for argument 1 is
        // what provokes the out-of-range exception.
        case fnReadsTooMuch: result.Load(TYPE_INT, p->GetInt(0) + p->GetInt(1)); return FPS_OK;
        case fnKindOf: result.Load(TYPE_ENUM, p->GetInt(0)); return FPS_OK;
        case fnCountNodes: {
            int n = 0;
            // Null entries in the tab are skipped, so the count can be lower than the tab's
            // length.
            for (INode* node : p->GetNodeTab(0))
                n += node ? 1 : 0;
            result.Load(TYPE_INT, n);
            return FPS_OK;
        }
        // Copies the whole value, type included, instead of loading it under a fixed type.
        case fnEcho: result = (*p)[0]; return FPS_OK;
        case fnTimeSeen: result.Load(TYPE_TIMEVALUE, t); return FPS_OK;
        case fnMaybe:
            // Recorded before the branch, so the weight can be checked whichever way give is set.
            lastWeight = p->GetFloat(1);
            // With give true the result is a node-typed null; with give false the result is not
            // touched at all.
            if (p->GetBool(0))
                result.Load(TYPE_INODE, nullptr);
            return FPS_OK;
        case fnTypeOf: result.Load(TYPE_INT, static_cast<int>((*p)[0].type)); return FPS_OK;
        case fnBump:
            // n += step, and step counts its uses; fails (writing nothing back) when n reaches 100.
            if (p->GetInt(0) >= 100)
                return FPS_FAIL;
            // Writing into the argument array is how a by-reference parameter gets its new value.
            // This line must come before the next, which changes step: n 5 with step 2 ends as n 7
            // and step 3.
            p->GetParam(0).Load(TYPE_INT, p->GetInt(0) + p->GetInt(1));
            p->GetParam(1).Load(TYPE_INT, p->GetInt(1) + 1);
            result.Load(TYPE_BOOL, true);
            return FPS_OK;
        case fnMinAt: {
            // The smallest item; at := its 0-based index (-1 for none).
            Tab<int> items = p->GetIntTab(0);
            int at = -1;
            // Items 4, 2, 2 give at 1, because the strict comparison keeps the first of equal
            // items.
            for (int i = 0; i < items.Count(); ++i)
                if (at < 0 || items[i] < items[at])
                    at = i;
            p->GetParam(1).Load(TYPE_INDEX, at);
            // The test on at keeps an empty list from being indexed with -1; such a call answers 0
            // with at set to -1.
            result.Load(TYPE_INT, at < 0 ? 0 : items[at]);
            return FPS_OK;
        }
        case fnGetCount: result.Load(TYPE_INT, count); return FPS_OK;
        case fnSetCount: count = p->GetInt(0); return FPS_OK;
        // A fraction. Scripts see this type as a percentage, so 0.25 reads as 25.0.
        case fnGetRatio: result.Load(TYPE_PCNT_FRAC, 0.25f); return FPS_OK;
        case fnGetKind: result.Load(TYPE_ENUM, kind); return FPS_OK;
        case fnSetKind: kind = p->GetInt(0); return FPS_OK;
        default: return FPS_NO_SUCH_FUNCTION;  // fnMissing among them
        }
    }
};

inline TestCore& Core()
{
    // Constructing the object enters it among the core interfaces and destroying it takes it out,
    // so a static stays registered from the first call on.
    static TestCore core;
    return core;
}

// ---------------------------------------------------------------- helpers with mixins
class ThingDesc;
class OtherDesc;
ClassDesc2* GetThingDesc();
ClassDesc2* GetOtherDesc();

// Both mixin descriptors use fnPoke, so Poke on one class and Nudge on the other end in the same
// case.
enum ThingFn { fnPoke, fnGetLevel, fnSetLevel, fnOwnerName };

// The counters sit in the interface object itself, so each instance that carries the mixin has its
// own.
class IThing : public FPMixinInterface {
public:
    FPInterfaceDesc* GetDesc() override;
    // A running total over calls, not the times argument of the latest one.
    int pokes = 0;
    int level = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override
    {
        switch (fid) {
        // Reads argument 0 whether the descriptor declared times as a keyword or as positional,
        // since it is the single parameter in both.
        case fnPoke: pokes += p->GetInt(0); result.Load(TYPE_INT, pokes); return FPS_OK;
        case fnGetLevel: result.Load(TYPE_INT, level); return FPS_OK;
        case fnSetLevel: level = p->GetInt(0); return FPS_OK;
        default: return FPS_NO_SUCH_FUNCTION;
        }
    }
};

// A helper object that is its own mixin.
class Thing : public HelperObject, public IThing {
public:
    // The class id given here decides the class name and the descriptor, which lets one C++ type
    // serve as two scene classes.
    explicit Thing(Class_ID id = TEST_THING_CLASS_ID) : cid(id) {}
    Class_ID cid;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = cid == TEST_THING_CLASS_ID ? L"FP Thing" : L"FP Other"; }
    Class_ID ClassID() override { return cid; }
    const MCHAR* GetObjectName() override { return L"Thing"; }
    // Tries the mixin's own id first, then the generic ids the mixin answers, and last the
    // helper's interfaces. The qualified calls matter: an unqualified one would come back to this
    // override and recurse.
    BaseInterface* GetInterface(Interface_ID id) override
    {
        if (id == TEST_MIXIN_ID)
            return static_cast<IThing*>(this);
        if (BaseInterface* bi = IThing::GetInterface(id))
            return bi;
        return HelperObject::GetInterface(id);
    }
    using HelperObject::GetInterface;
    // Replaces IThing's answer, so code that holds just the mixin pointer still gets the
    // descriptor of the object's real class.
    FPInterfaceDesc* GetDesc() override;
};

class ThingDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // Ignores the loading flag, as a Thing has no parameter block to build. The new object is
    // released through DeleteThis.
    Animatable* Create(BOOL) override { return new Thing(TEST_THING_CLASS_ID); }
    const MCHAR* ClassName() override { return L"FP Thing"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return TEST_THING_CLASS_ID; }
    const MCHAR* Category() override { return L"Test"; }
};

// Shares the super class and the C++ type with ThingDesc but has its own class id and name, so a
// lookup that went by interface id alone could not tell the two apart.
class OtherDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL) override { return new Thing(TEST_OTHER_CLASS_ID); }
    const MCHAR* ClassName() override { return L"FP Other"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return TEST_OTHER_CLASS_ID; }
    const MCHAR* Category() override { return L"Test"; }
};

inline ClassDesc2* GetThingDesc()
{
    // One address for the whole run, which the interface descriptors and the class directory both
    // refer to.
    static ThingDesc desc;
    return &desc;
}

inline ClassDesc2* GetOtherDesc()
{
    static OtherDesc desc;
    return &desc;
}

// The same interface id, two descriptors: the Thing's "interface" and the Other's "otherface".
inline FPInterfaceDesc& ThingInterfaceDesc()
{
    // Passing the class descriptor to the builder is what ties the interface to its class;
    // GetThingDesc()->GetInterface finds it from then on. times defaults to 1, so a bare Poke adds
    // one.
    static FPInterfaceDesc desc(FPInterfaceBuilder(TEST_MIXIN_ID, L"interface", 0, GetThingDesc(), FP_MIXIN)
                                    .Function(fnPoke, L"Poke", TYPE_INT).KeyParam(L"times", TYPE_INT, 1)
                                    .Property(L"level", fnGetLevel, fnSetLevel, TYPE_INT));
    return desc;
}

inline FPInterfaceDesc& OtherInterfaceDesc()
{
    // Same id as the Thing's descriptor but another owner, another function name and a positional
    // times without a default.
    static FPInterfaceDesc desc(FPInterfaceBuilder(TEST_MIXIN_ID, L"otherface", 0, GetOtherDesc(), 0)
                                    .Function(fnPoke, L"Nudge", TYPE_INT).Param(L"times", TYPE_INT));
    return desc;
}

inline FPInterfaceDesc* Thing::GetDesc()
{
    return cid == TEST_THING_CLASS_ID ? &ThingInterfaceDesc() : &OtherInterfaceDesc();
}
// Applies to a mixin that does not override it; Thing does.
inline FPInterfaceDesc* IThing::GetDesc() { return &ThingInterfaceDesc(); }

// A static interface of the Thing class: functions of the class, not of an instance.
class ThingTools : public FPStaticInterface {
public:
    ThingTools()
        : FPStaticInterface(FPInterfaceBuilder(Interface_ID(0x51A7F005, 1), L"tools", 0, GetThingDesc(), FP_STATIC)
                                .Function(0, L"Twice", TYPE_INT).Param(L"n", TYPE_INT))
    {
    }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override
    {
        // Twice is the one function declared, under id 0.
        if (fid != 0)
            return FPS_NO_SUCH_FUNCTION;
        result.Load(TYPE_INT, 2 * p->GetInt(0));
        return FPS_OK;
    }
};

inline ThingTools& Tools()
{
    static ThingTools tools;
    return tools;
}

// The order puts the interfaces and class descriptors ahead of the mixin descriptors. The last two
// calls look idle, but they build the descriptors; without them a class would not list its mixin
// until something asked a Thing for it. Repeated calls construct nothing again.
inline void RegisterTestClasses()
{
    Tools();
    Core();
    ClassDirectory::GetInstance().AddClass(GetThingDesc());
    ClassDirectory::GetInstance().AddClass(GetOtherDesc());
    ThingInterfaceDesc();
    OtherInterfaceDesc();
}

// ---------------------------------------------------------------- the fixture
class FPTest : public ::testing::Test {
protected:
    // Classes and interfaces are registered first, then the scene and the recorded host UI state
    // are emptied, and the bridge goes in last, once the engine has its listener and is the
    // current one.
    void SetUp() override
    {
        RegisterTestClasses();
        ip = GetCOREInterface();
        ip->SetHomeDir(WStr(home.path().toStdWString()));
        ip->ResetScene();
        OrvaneSDK::GetHostUI().Reset();
        engine.SetListener(&listener);
        Engine::SetCurrent(&engine);
        OrvaneSDK::ScriptBridge::Install(engine);
        // The core object is shared between tests, so a value set by an earlier script would show
        // up here.
        Core().count = 0;
        Core().kind = 3;
    }
    // Globals go first, because script values can keep scene objects alive; the scene is emptied
    // after that. The current engine is unset because it is a member of this fixture and is about
    // to be destroyed.
    void TearDown() override
    {
        engine.ClearGlobals();
        Engine::SetCurrent(nullptr);
        ip->ResetScene();
    }

    // Runs text; answers what it printed. Fails the test on a script error.
    std::wstring Out(const std::wstring& text)
    {
        // Drops what earlier runs printed, so the answer holds the output of this text alone.
        listener.Clear();
        RunResult r = engine.Run(text);
        EXPECT_TRUE(r.ok) << ToUtf8(text) << "\n" << ToUtf8(r.ErrorReport());
        return listener.TakeOutput();
    }
    // Runs text; answers the print form of its value.
    std::wstring Val(const std::wstring& text)
    {
        RunResult r = engine.Run(text);
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value. After a failure the caller still gets a string to compare.
        EXPECT_TRUE(r.ok) << ToUtf8(text) << "\n" << ToUtf8(r.ErrorReport());
        return r.value.PrintForm();
    }
    // Runs text that must fail; answers the error text.
    std::wstring Err(const std::wstring& text)
    {
        RunResult r = engine.Run(text);
        EXPECT_FALSE(r.ok) << ToUtf8(text) << " ran without error";
        // An empty string when nothing failed, so a comparison with the expected message fails as
        // well.
        return r.error ? r.error->text() : std::wstring();
    }

    // A new directory for each test, deleted together with its contents when the fixture is
    // destroyed.
    QTemporaryDir home;
    // Null until SetUp has run.
    Interface* ip = nullptr;
    Engine engine;
    Listener listener;
};

// Narrows text for the failure messages.
inline std::string U8(const std::wstring& s) { return ToUtf8(s); }

}  // namespace fptest
