// Descriptors, dispatch by id, the generic interface ids, mixins found through their class, core interfaces.
#include "fp_fixture.h"

namespace fptest {
namespace {

// Checks the publishing layer from C++, without running any script. The tests look functions up in
// descriptors, call them by id through Invoke, and ask objects, classes and the core list for
// interfaces. They are plain tests without the fixture, so they share the static core object and
// have to register the test classes themselves where they need them. A test that changes the
// shared state puts it back.
TEST(FPDescriptorTest, BuilderKeepsFunctionsParametersPropertiesAndEnums)
{
    TestCore& core = Core();
    EXPECT_TRUE(core.IsCore());
    EXPECT_FALSE(core.IsMixin());
    EXPECT_EQ(core.ID, TEST_CORE_ID);

    // Name lookups ignore case, here and for keywords, properties and enumeration names below.
    const FPFunctionDef* pick = core.FindFunction(L"pickindex");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->ID, fnPickIndex);
    EXPECT_EQ(pick->result_type, TYPE_INDEX);
    // The keyword parameter was declared first; positional ones come first in the argument array.
    ASSERT_EQ(pick->params.size(), 2u);
    EXPECT_EQ(pick->params[0].internal_name, L"items");
    EXPECT_FALSE(pick->params[0].IsKeyword());
    EXPECT_EQ(pick->params[1].internal_name, L"start");
    EXPECT_TRUE(pick->params[1].IsKeyword());
    // Counts items alone; start is a keyword.
    EXPECT_EQ(pick->NumPositional(), 1);
    EXPECT_EQ(pick->FindKeyword(L"START"), &pick->params[1]);

    const FPFunctionDef* scale = core.GetFunction(fnScale);
    ASSERT_NE(scale, nullptr);
    EXPECT_FLOAT_EQ(scale->params[1].defaultValue.GetFloat(), 2.0f);

    const FPFunctionDef* maybe = core.GetFunction(fnMaybe);
    ASSERT_NE(maybe, nullptr);
    // The range belongs to weight, which is argument 1 after give.
    EXPECT_TRUE(maybe->params[1].flags & FPP_HAS_RANGE);
    EXPECT_DOUBLE_EQ(maybe->params[1].rangeHigh.GetDouble(), 1.0);

    const FPFunctionDef* kindOf = core.GetFunction(fnKindOf);
    // KindOf calls OfEnum before it declares a parameter, so enumeration 0 lands on the result and
    // code keeps -1, meaning none. Describe calls it after kind, so there the parameter carries
    // it.
    EXPECT_EQ(kindOf->resultEnumID, 0);
    EXPECT_EQ(kindOf->params[0].enumID, -1);
    EXPECT_EQ(core.GetFunction(fnDescribe)->params[0].enumID, 0);

    const FPPropDef* kind = core.FindProperty(L"Kind");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->getter_ID, fnGetKind);
    EXPECT_EQ(kind->setter_ID, fnSetKind);
    EXPECT_EQ(kind->enumID, 0);
    // A property without a setter is read-only and holds FP_NO_FUNCTION in the setter's place.
    EXPECT_EQ(core.FindProperty(L"ratio")->setter_ID, FP_NO_FUNCTION);

    const FPEnum* e = core.GetEnum(0);
    ASSERT_NE(e, nullptr);
    // CodeOf answers whether the name exists and hands the number back through this variable.
    int code = 0;
    EXPECT_TRUE(e->CodeOf(L"corner", code));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(e->CodeOf(L"Bezier", code));
    // Codes are the declared numbers, not positions: Linear is third in the list but has code 7.
    EXPECT_STREQ(e->NameOf(7), L"Linear");
    EXPECT_EQ(e->NameOf(99), nullptr);
    EXPECT_EQ(core.GetEnum(1), nullptr);

    EXPECT_EQ(core.FindFn(L"add"), fnAdd);
    // A property's name resolves to its getter, so count gives 20.
    EXPECT_EQ(core.FindFn(L"count"), fnGetCount);
    EXPECT_EQ(core.FindFn(L"nothing"), FP_NO_FUNCTION);
}

TEST(FPDispatchTest, InvokeAnswersTheDispatcherStatus)
{
    TestCore& core = Core();
    FPValue result;
    FPParams args{FPValue(TYPE_INT, 2), FPValue(TYPE_INT, 40)};
    EXPECT_EQ(core.Invoke(fnAdd, 0, result, &args), FPS_OK);
    EXPECT_EQ(result.GetInt(), 42);

    // Starts at 5 so that a failing call which wrote to its result would be noticed.
    FPValue untouched(TYPE_INT, 5);
    EXPECT_EQ(core.Invoke(fnMissing, 0, untouched, nullptr), FPS_NO_SUCH_FUNCTION);
    // An id that was never declared ends the same way as fnMissing, which is declared but has no
    // case in the dispatcher.
    EXPECT_EQ(core.Invoke(999, 0, untouched, nullptr), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(untouched.GetInt(), 5);
    EXPECT_EQ(core.Invoke(fnFail, 0, untouched, nullptr), FPS_FAIL);

    // A call without arguments gives the dispatcher an empty array: reading it throws, it does not crash.
    EXPECT_THROW(core.Invoke(fnAdd, 0, result, nullptr), FPParamsOutOfRange);
    FPParams one{FPValue(TYPE_INT, 1)};
    // One argument satisfies the declaration, but the dispatcher asks for a second.
    EXPECT_THROW(core.Invoke(fnReadsTooMuch, 0, result, &one), FPParamsOutOfRange);

    // Properties are functions of their own ids.
    FPParams three{FPValue(TYPE_INT, 3)};
    EXPECT_EQ(core.Invoke(fnSetCount, &three), FPS_OK);
    // This overload and the one above leave out the time and whichever of result or arguments the
    // accessor does not need.
    EXPECT_EQ(core.Invoke(fnGetCount, result), FPS_OK);
    EXPECT_EQ(result.GetInt(), 3);
    // Restores the shared object, since no fixture does it for this test.
    core.count = 0;
}

TEST(FPDispatchTest, GenericIdsAnswerTheInterfaceAndItsDescriptor)
{
    TestCore& core = Core();
    EXPECT_EQ(core.GetInterface(FPINTERFACE_ID), &core);
    // A static interface is its own descriptor, so both generic ids lead to one object. A mixin
    // differs: further down its descriptor is a separate object.
    EXPECT_EQ(core.GetInterface(FPINTERFACEDESC_ID), &core);
    EXPECT_EQ(core.GetInterface(TEST_CORE_ID), &core);
    EXPECT_EQ(core.GetInterface(Interface_ID(1, 2)), nullptr);

    RegisterTestClasses();
    // On the heap because DeleteThis ends in delete this.
    Thing* thingp = new Thing();
    Thing& thing = *thingp;
    // GetInterface answers a BaseInterface, so a cast is needed to reach GetDesc and the dispatch
    // side.
    auto* mixin = dynamic_cast<FPInterface*>(thing.GetInterface(TEST_MIXIN_ID));
    ASSERT_NE(mixin, nullptr);
    EXPECT_EQ(mixin->GetDesc(), &ThingInterfaceDesc());
    EXPECT_EQ(mixin->GetInterface(FPMIXININTERFACE_ID), mixin);
    EXPECT_EQ(mixin->GetInterface(FPINTERFACE_ID), mixin);
    EXPECT_EQ(mixin->GetInterface(FPINTERFACEDESC_ID), &ThingInterfaceDesc());
    // The object is asked here, not the mixin: Thing::GetInterface passes the id on to IThing.
    EXPECT_EQ(thing.GetInterface(FPINTERFACEDESC_ID), &ThingInterfaceDesc());
    thingp->DeleteThis();
}

TEST(FPDispatchTest, MixinsAreFoundThroughTheObjectsOwnClassWhenIdsRepeat)
{
    RegisterTestClasses();
    // Both class descriptors list a descriptor with the same interface id.
    EXPECT_EQ(GetThingDesc()->GetInterface(TEST_MIXIN_ID), &ThingInterfaceDesc());
    // The same id asked of the other class gives the other descriptor, so the lookup stays within
    // the class.
    EXPECT_EQ(GetOtherDesc()->GetInterface(TEST_MIXIN_ID), &OtherInterfaceDesc());
    EXPECT_EQ(GetThingDesc()->GetInterface(L"interface"), &ThingInterfaceDesc());
    // Names are kept per class too: this one belongs to the Thing's descriptor.
    EXPECT_EQ(GetOtherDesc()->GetInterface(L"interface"), nullptr);

    Thing* thing = new Thing(TEST_THING_CLASS_ID);
    Thing* other = new Thing(TEST_OTHER_CLASS_ID);
    // Takes any object and collects its interfaces by way of its class. Both objects are one C++
    // type, so the class id is what separates the answers.
    std::vector<FPInterface*> a = OrvaneSDK::GetObjectInterfaces(thing);
    std::vector<FPInterface*> b = OrvaneSDK::GetObjectInterfaces(other);
    // Fatal on purpose, as the lines below index the first element.
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0]->GetDesc()->internal_name, L"interface");
    EXPECT_EQ(b[0]->GetDesc()->internal_name, L"otherface");
    thing->DeleteThis();
    other->DeleteThis();
    // A null object gives an empty list.
    EXPECT_TRUE(OrvaneSDK::GetObjectInterfaces(nullptr).empty());
}

TEST(FPCoreTest, CoreInterfacesAreFoundByIdAndNameAndLeaveWhenDestroyed)
{
    EXPECT_EQ(GetCOREInterface(TEST_CORE_ID), &Core());
    EXPECT_EQ(GetCOREInterfaceByName(L"fptestcore"), &Core());
    EXPECT_EQ(GetCOREInterfaceByName(nullptr), nullptr);
    // The host's own core interfaces are there from the start.
    EXPECT_NE(GetCOREInterfaceByName(L"orvaneOps"), nullptr);
    EXPECT_NE(GetCOREInterfaceByName(L"hostUI"), nullptr);

    // Compared against a starting count because the host's own interfaces are in the list as well.
    const int before = NumCOREInterfaces();
    const Interface_ID tempID(0x51A7F0FF, 9);
    {
        // Construction is enough to register, without a dispatcher, and the closing brace takes it
        // out again. The block exists to place that destruction before the checks that follow.
        FPStaticInterface temp(FPInterfaceBuilder(tempID, L"FPTempCore", 0, nullptr, FP_CORE));
        EXPECT_EQ(NumCOREInterfaces(), before + 1);
        EXPECT_EQ(GetCOREInterface(tempID), &temp);
        // A core interface also becomes a name that scripts can use, which has to vanish together
        // with the interface.
        EXPECT_TRUE(OrvaneSDK::Script::Registry::Instance().Find(L"FPTempCore") != nullptr);
    }
    EXPECT_EQ(NumCOREInterfaces(), before);
    EXPECT_EQ(GetCOREInterface(tempID), nullptr);
    EXPECT_EQ(OrvaneSDK::Script::Registry::Instance().Find(L"FPTempCore"), nullptr);

    // A mixin descriptor is no core interface.
    EXPECT_EQ(GetCOREInterfaceByName(L"interface"), nullptr);
}

}  // namespace
}  // namespace fptest
