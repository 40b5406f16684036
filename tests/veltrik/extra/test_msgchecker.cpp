// The message checker: one listener line per message of the watched object, its script, and its references.
#include "extra/msgchecker.h"
#include "registry.h"

#include "frame_fixture.h"

#include <orvane/script.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace frametest;

class Checker : public WithBlock {
protected:
    void SetUp() override
    {
        // The base's set-up runs first and the listener is cleared last, so lines printed while
        // the objects are made do not reach a test's first Output().
        WithBlock::SetUp();
        checker = new MsgChecker;
        checker->IncKeepAlive();
        target = new Target;
        target->IncKeepAlive();
        the_listener->Clear();
    }
    // The checker goes before the target it may still watch, because a live checker prints a line
    // when its target is deleted. The flush carries out pending deletions before the listener is
    // cleared.
    void TearDown() override
    {
        checker->DecKeepAlive();
        checker->DeleteMe();
        target->DecKeepAlive();
        target->DeleteMe();
        OrvaneSDK::FlushDeferredDeletions();
        the_listener->Clear();
        WithBlock::TearDown();
    }
    // Reading also empties the text, so each call gives what was printed since the last one. Tests
    // call it and ignore the result to drop the lines of their set-up.
    std::wstring Output() { return the_listener->TakeOutput(); }

    MsgChecker* checker = nullptr;
    Target* target = nullptr;
};

TEST_F(Checker, PrintsOneLinePerMessage)
{
    checker->SetRef(target);
    EXPECT_EQ(checker->GetWatched(), target);
    EXPECT_EQ(Output(), L"");

    struct Case {
        RefMessage message;
        PartID part;
        const wchar_t* line;
    };
    // The lines are compared to the character, including the names' trailing blanks and the tab.
    // Part ids print as signed 32-bit numbers: PART_ALL shows as -2147469313, the bit pattern
    // 0x800037FF. A code without a name prints in decimal, so 0x10001, one past REFMSG_USER, gives
    // 65537.
    const Case cases[] = {
        {REFMSG_CHANGE, PART_ALL, L"Msg: REFMSG_CHANGE , PartID: -2147469313\n"},
        {REFMSG_CHANGE, PART_TM, L"Msg: REFMSG_CHANGE , PartID: 4096\n"},
        {0xF9, 0, L"Msg: REFMSG_MODIFIER_ADDED\t, PartID: 0\n"},
        {0x102, 1, L"Msg: REFMSG_SUBANIM_STRUCTURE_CHANGED , PartID: 1\n"},
        {0x10000, 0, L"Msg: REFMSG_USER, PartID: 0\n"},
        {0x10001, 0, L"Msg: UNKNOWN - 65537, PartID: 0\n"},
        {0x60, 0, L"Msg: UNKNOWN - 96, PartID: 0\n"},
        {0x271, 0, L"Msg: REFMSG_OBJECT_DEFINITION_CHANGE_END, PartID: 0\n"},
    };
    for (const Case& c : cases) {
        target->Send(c.message, c.part);
        EXPECT_EQ(Output(), c.line);
    }
    // The name lookup needs no checker object. It hands back a blank at the end as part of the
    // name, and null for a code it does not know.
    EXPECT_STREQ(MsgChecker::MessageName(REFMSG_TARGET_DELETED), L"REFMSG_TARGET_DELETED");
    EXPECT_STREQ(MsgChecker::MessageName(0x255), L"REFMSG_NODE_PRE_DELETE ");
    EXPECT_EQ(MsgChecker::MessageName(0x11), nullptr);
}

TEST_F(Checker, MessagesGoNoFurther)
{
    // A second checker watching the first hears nothing: the first answers REF_STOP.
    auto* outer = new MsgChecker;
    outer->IncKeepAlive();
    // The chain runs from target to checker to outer, so a message that passed the first checker
    // would print a second line.
    outer->SetRef(checker);
    checker->SetRef(target);
    Output();
    target->Send(REFMSG_CHANGE);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313\n");
    outer->DecKeepAlive();
    outer->DeleteMe();
}

TEST_F(Checker, ParameterBlockMessagesNameTheParameterAndItsValue)
{
    // The checker now watches the parameter block itself, so SetValue sends the message, and the
    // line gains the parameter's id, tab index and value.
    checker->SetRef(pb);
    Output();
    pb->SetValue(p_amount, 0, 2.5f);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 5, tabIndex: 0, value: 2.500000\n");
    pb->SetValue(p_int, 0, -3);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 1, tabIndex: 0, value: -3\n");
    pb->SetValue(p_start, 0, 320);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 13, tabIndex: 0, value: 320\n");
    pb->SetValue(p_name, 0, L"arm_l");
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 10, tabIndex: 0, value: arm_l\n");
    pb->SetValue(p_point, 0, Point3(1.0f, -2.0f, 0.5f));
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 9, tabIndex: 0, "
                        L"valueX: 1.000000, valueY: -2.000000, valueZ: 0.500000\n");
    pb->SetValue(p_tint, 0, AColor(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 14, tabIndex: 0, "
                        L"valueX: 0.250000, valueY: 0.500000, valueZ: 0.750000, valueW: 1.000000\n");
    // The matrix's numbers are not printed; its line ends in "ref: 0" instead.
    pb->SetValue(p_matrix, 0, Matrix3());
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 11, tabIndex: 0, ref: 0\n");
    // A tab entry: the tab's size, then the entry's value.
    pb->SetValue(p_weights, 0, 0.75f, 1);
    // The 1 at the end of the SetValue call is the tab index. A tab of size 2 has the indices 0
    // and 1, so this is its last entry.
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313, ParamID: 12, tabIndex: 1, tabSize: 2, "
                        L"value: 0.750000\n");
}

TEST_F(Checker, RunsItsScriptAfterEachMessage)
{
    checker->SetRef(target);
    checker->SetScript(L"format \"script ran\\n\"");
    Output();
    target->Send(REFMSG_CHANGE);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313\nscript ran\n");

    // A failing script is reported by the script engine; the checker goes on.
    checker->SetScript(L"undefinedFunctionOfTheTest()");
    the_listener->Clear();
    target->Send(REFMSG_CHANGE);
    // The message line is printed before the script runs, so a failing script does not lose it.
    // The failure goes to Errors() and leaves Output() as it was.
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313\n");
    EXPECT_FALSE(the_listener->Errors().empty());

    checker->SetScript(L"");
    // Clear also empties the errors, which Output() leaves in place; without it the failure above
    // would still be there when Errors() is checked.
    the_listener->Clear();
    target->Send(REFMSG_CHANGE);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313\n");
    EXPECT_TRUE(the_listener->Errors().empty());
    // A null script is taken as the empty one.
    checker->SetScript(nullptr);
    EXPECT_EQ(std::wstring(checker->GetScript()), L"");
}

TEST_F(Checker, ReferencesInterfaceAndClone)
{
    EXPECT_EQ(checker->NumRefs(), 1);
    EXPECT_EQ(checker->GetReference(0), nullptr);
    checker->SetRef(target);
    auto* other = new Target;
    other->IncKeepAlive();
    checker->SetRef(other);  // replaces the target
    EXPECT_EQ(checker->GetReference(0), other);
    Output();
    target->Send(REFMSG_CHANGE);
    EXPECT_EQ(Output(), L"") << "the old target is no longer watched";

    // Asking by the checker's own interface id or by the general mixin id gives the same pointer;
    // an unknown id gives null.
    auto* mixin = checker->GetInterface(MSGCHECKER_INTERFACE_ID);
    ASSERT_NE(mixin, nullptr);
    EXPECT_EQ(mixin->GetID(), MSGCHECKER_INTERFACE_ID);
    static_cast<MsgCheckerInterface*>(mixin)->SetScript(L"1 + 1");
    EXPECT_EQ(std::wstring(checker->GetScript()), L"1 + 1");
    EXPECT_EQ(checker->GetInterface(Interface_ID(1, 2)), nullptr);
    EXPECT_EQ(checker->GetInterface(FPMIXININTERFACE_ID), mixin);

    WStr name;
    checker->GetClassName(name);
    EXPECT_EQ(std::wstring(name), L"MsgChecker");

    // A clone is a checker of its own: the same script, watching the same object. Deleting it leaves the
    // original working.
    DefaultRemapDir remap;
    // CloneRef copies the checker but not the object it watches: the copy refers to other itself.
    auto* copy = static_cast<MsgChecker*>(remap.CloneRef(checker));
    remap.Backpatch();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, checker);
    EXPECT_EQ(copy->GetWatched(), other);
    EXPECT_EQ(std::wstring(copy->GetScript()), L"1 + 1");
    copy->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    // With the script emptied, only message lines can appear, and a single line also shows that
    // the deleted copy no longer listens.
    checker->SetScript(L"");
    other->Send(REFMSG_CHANGE);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313\n");

    // Dropping the reference before other is deleted keeps the checker from reporting that
    // deletion.
    checker->SetRef(nullptr);
    EXPECT_EQ(checker->GetWatched(), nullptr);
    other->DecKeepAlive();
    other->DeleteMe();
}

TEST_F(Checker, ADeletedTargetIsReportedAndLetGo)
{
    // Unlike the fixture's objects, this one has no keep-alive count, so DeleteMe and the flush
    // end it.
    auto* gone = new Target;
    checker->SetRef(gone);
    Output();
    gone->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    const std::wstring out = Output();
    // rfind from position 0 matches at the start or not at all. The part id after the prefix is
    // left open.
    EXPECT_EQ(out.rfind(L"Msg: REFMSG_TARGET_DELETED, PartID: ", 0), 0u) << std::string(out.begin(), out.end());
    EXPECT_EQ(checker->GetWatched(), nullptr);
    target->Send(REFMSG_CHANGE);
    EXPECT_EQ(Output(), L"");
}

TEST_F(Checker, PublishesTheMsgInterface)
{
    // The descriptor: "Msg", with the class id as its id, registered with the class's descriptor.
    ClassDesc2* cd = GetMsgCheckerDesc();
    auto* desc = static_cast<FPInterfaceDesc*>(cd->GetInterface(MSGCHECKER_INTERFACE_ID));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(std::wstring(desc->internal_name), L"Msg");
    EXPECT_EQ(desc->description, 0);
    EXPECT_TRUE(desc->IsMixin());
    // The two functions have the ids 0 and 1. Invoke takes the same numbers further down, so 2 and
    // -1 lie just outside.
    ASSERT_EQ(desc->functions.size(), 2u);
    const FPFunctionDef* setRef = desc->FindFunction(L"SetRef");
    ASSERT_NE(setRef, nullptr);
    EXPECT_EQ(setRef->ID, 0);
    ASSERT_EQ(setRef->params.size(), 1u);
    EXPECT_EQ(std::wstring(setRef->params[0].internal_name), L"RefTarg");
    EXPECT_EQ(setRef->params[0].type, TYPE_REFTARG);
    const FPFunctionDef* setScript = desc->FindFunction(L"SetScript");
    ASSERT_NE(setScript, nullptr);
    EXPECT_EQ(setScript->ID, 1);
    EXPECT_EQ(std::wstring(setScript->params[0].internal_name), L"Script");

    // The object carries it, and calls by id reach the checker.
    const std::vector<FPInterface*> published = OrvaneSDK::GetObjectInterfaces(checker);
    ASSERT_EQ(published.size(), 1u);
    FPInterface* msg = published[0];
    EXPECT_EQ(msg->GetDesc(), desc);
    FPParams ref{FPValue(TYPE_REFTARG, static_cast<ReferenceTarget*>(target))};
    EXPECT_EQ(msg->Invoke(MsgCheckerInterface::kSetRef, 0, &ref), FPS_OK);
    EXPECT_EQ(checker->GetWatched(), target);
    FPParams text{FPValue(TYPE_STRING, L"format \"hello\\n\"")};
    EXPECT_EQ(msg->Invoke(MsgCheckerInterface::kSetScript, 0, &text), FPS_OK);
    Output();
    target->Send(REFMSG_CHANGE);
    EXPECT_EQ(Output(), L"Msg: REFMSG_CHANGE , PartID: -2147469313\nhello\n");

    // An unknown id comes back as a status, while a known id with no parameters throws. The failed
    // SetRef leaves the watched object as it was.
    EXPECT_EQ(msg->Invoke(2, 0, &text), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(msg->Invoke(-1, 0, nullptr), FPS_NO_SUCH_FUNCTION);
    EXPECT_THROW(msg->Invoke(MsgCheckerInterface::kSetRef, 0, nullptr), FPParamsOutOfRange);
    EXPECT_THROW(msg->Invoke(MsgCheckerInterface::kSetScript, 0, nullptr), FPParamsOutOfRange);
    EXPECT_EQ(checker->GetWatched(), target);
}

}  // namespace
