// Controllers of animatable parameters: assignment, sub-animatables, animate mode, swapping, deletion.
#include "pb_fixture.h"

#include <orvane/nocontroller.h>

using namespace pbt;

TEST_F(PB, SubAnimatablesAreTheAnimatableEntries) {
    // Animatable: float, pcnt, angle, color, point3, 2 float-tab entries, 2 point3-tab entries.
    EXPECT_EQ(pb->NumSubs(), 9);
    int tab = -1;
    EXPECT_EQ(pb->AnimNumToParamNum(0, tab), pb->IDtoIndex(p_float));
    EXPECT_EQ(tab, 0);
    EXPECT_EQ(pb->AnimNumToParamNum(6, tab), pb->IDtoIndex(p_floats));
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(pb->AnimNumToParamNum(9, tab), -1);
    EXPECT_EQ(pb->GetAnimNum(p_floats, 1), 6);
    EXPECT_EQ(pb->GetAnimNum(p_int), -1);  // not animatable
    EXPECT_EQ(pb->GetAnimParamControlType(0), CTRL_FLOAT_CLASS_ID);
    EXPECT_EQ(pb->GetAnimParamControlType(pb->GetAnimNum(p_point3)), CTRL_POINT3_CLASS_ID);
    EXPECT_EQ(pb->GetAnimParamControlType(pb->GetAnimNum(p_color)), CTRL_POINT3_CLASS_ID);

    EXPECT_EQ(pb->SubAnimName(0), WStr(L"Amount"));
    EXPECT_EQ(pb->SubAnimName(6), WStr(L"Floats 2"));
    // Computed names come from the accessor.
    EXPECT_EQ(pb->SubAnimName(pb->GetAnimNum(p_points, 1)), WStr(L"Point #1"));
    EXPECT_EQ(pb->GetParamDimension(pb->GetAnimNum(p_angle)), stdAngleDim);
    EXPECT_EQ(pb->GetParamDimension(pb->GetAnimNum(p_pcnt)), stdPercentDim);
    // The definition carries its dimension (the type's, or the one declared) and its control type.
    EXPECT_EQ(pb->GetParamDef(p_angle).dim, stdAngleDim);
    EXPECT_EQ(pb->GetParamDef(p_point3).dim, defaultDim);
    EXPECT_EQ(pb->GetParamDef(p_float).dim, stdWorldDim);
    EXPECT_EQ(pb->GetParamDimension(pb->GetAnimNum(p_float)), stdWorldDim);
    EXPECT_EQ(pb->GetParamDef(p_float).ctrl_type, TYPE_SPINNER);
    EXPECT_EQ(pb->GetParamDef(p_angle).ctrl_type, TYPE_CTRL_NONE);

    // Tabs change the numbering.
    pb->Append(p_floats, 1, static_cast<const float*>(nullptr));
    EXPECT_EQ(pb->NumSubs(), 10);
    EXPECT_EQ(pb->GetAnimNum(p_points, 0), 8);
}

TEST_F(PB, EntriesWithoutControllerAnswerTheNoControllerTrack) {
    // Every sub-animatable exists: the controller where there is one, else the block's "No Controller" track.
    Animatable* plain = pb->SubAnim(0);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(IsNoControllerTrack(plain));
    EXPECT_EQ(plain->SuperClassID(), CTRL_USERTYPE_CLASS_ID);
    EXPECT_EQ(plain->ClassID(), Class_ID(0xEFFFFFFF, 0));
    EXPECT_EQ(dynamic_cast<Control*>(plain), nullptr);  // no controller: values stay in the block
    EXPECT_EQ(plain->NumSubs(), 0);
    EXPECT_EQ(plain->NumKeys(), 0);
    EXPECT_FALSE(plain->IsAnimated());
    EXPECT_FALSE(pb->IsAnimated());
    EXPECT_EQ(pb->SubAnim(pb->NumSubs()), nullptr);
    EXPECT_EQ(pb->SubAnimIndex(plain), 0);
    // It is the block's own: not a reference, not saved, the same object while the block lives.
    for (int r = 0; r < pb->NumRefs(); ++r)
        EXPECT_NE(pb->GetReference(r), plain);
    EXPECT_EQ(pb->SubAnim(0), plain);
    EXPECT_NE(pb->SubAnim(1), plain);

    auto* c = new KeyedFloat;
    ASSERT_TRUE(pb->SetControllerByID(p_float, 0, c, TRUE));
    EXPECT_EQ(pb->SubAnim(0), c);
    pb->RemoveController(p_float, 0, 0);
    EXPECT_EQ(pb->SubAnim(0), plain);

    // A script (or anything else) that holds one past the block's end sees it deleted, then lets it go.
    NoControllerTrack* held = static_cast<NoControllerTrack*>(pb->SubAnim(1));
    std::shared_ptr<ReferenceMaker*> token = held->LifeToken();
    held->IncKeepAlive();
    owner->DecKeepAlive();
    owner->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    ASSERT_TRUE(*token);
    EXPECT_TRUE(held->TestAFlag(A_IS_DELETED));
    held->DecKeepAlive();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_FALSE(*token);
    owner = new Owner(false);  // for TearDown
    owner->IncKeepAlive();
    pb = owner->pblock;
}

TEST_F(PB, AssignedControllerDrivesTheValueAndKeepsTheOldOne) {
    pb->SetValue(p_float, 0, 4.0f);
    auto* c = new KeyedFloat;
    EXPECT_TRUE(pb->SetControllerByID(p_float, 0, c, TRUE));
    EXPECT_EQ(pb->GetControllerByID(p_float), c);
    EXPECT_EQ(pb->SubAnim(0), c);
    EXPECT_EQ(pb->GetReference(pb->SubNumToRefNum(0)), c);
    EXPECT_FLOAT_EQ(c->value, 4.0f);  // preserved value
    EXPECT_FLOAT_EQ(F(p_float), 4.0f);

    // Values now come from and go to the controller.
    c->keys = {{0, 0.0f}, {100, 10.0f}};
    Interval iv = FOREVER;
    float f = 0.0f;
    ASSERT_TRUE(pb->GetValue(p_float, 50, f, iv));
    EXPECT_FLOAT_EQ(f, 5.0f);
    EXPECT_EQ(iv, Interval(50, 50));
    EXPECT_TRUE(pb->KeyFrameAtTime(p_float, 100));
    EXPECT_FALSE(pb->KeyFrameAtTime(p_float, 50));
    EXPECT_TRUE(pb->IsAnimated());
    pb->SetValue(p_float, 100, 8.0f);
    EXPECT_FLOAT_EQ(c->keys[100], 8.0f);

    // A controller change reaches the owner naming the parameter.
    owner->changes = 0;
    c->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(owner->changes, 1);
    EXPECT_EQ(owner->lastParam, p_float);

    // Removing it keeps the value it had.
    pb->RemoveController(p_float, 0, 100);
    EXPECT_EQ(pb->GetControllerByID(p_float), nullptr);
    EXPECT_FLOAT_EQ(F(p_float), 8.0f);
}

TEST_F(PB, ParametersThatAreNotAnimatableTakeNoController) {
    auto* c = new KeyedFloat;
    c->IncKeepAlive();
    EXPECT_FALSE(pb->SetControllerByID(p_int, 0, c));
    c->DecKeepAlive();
    OrvaneSDK::FlushDeferredDeletions();
}

TEST_F(PB, ControllersOfTheWrongKindAreRefused) {
    auto* f = new KeyedFloat;
    auto* p = new ConstPoint3;
    f->IncKeepAlive();
    p->IncKeepAlive();
    EXPECT_FALSE(pb->SetControllerByID(p_point3, 0, f));
    EXPECT_FALSE(pb->SetControllerByID(p_float, 0, p));
    EXPECT_FALSE(pb->SetControllerByID(p_string, 0, f));
    EXPECT_FALSE(pb->SetControllerByID(p_floats, 5, f));  // no such entry
    // Point3 and colour parameters take point3 controllers.
    EXPECT_TRUE(pb->SetControllerByID(p_point3, 0, p));
    EXPECT_EQ(p->value, Point3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(pb->SetValue(p_point3, 0, Point3(4, 5, 6)));
    EXPECT_EQ(pb->GetPoint3(p_point3), Point3(4, 5, 6));
    f->DecKeepAlive();
    p->DecKeepAlive();
}

TEST_F(PB, AssignControllerThroughTheSubAnimInterface) {
    auto* c = new KeyedFloat;
    const int sub = pb->GetAnimNum(p_floats, 1);
    EXPECT_TRUE(pb->CanAssignController(sub));
    EXPECT_FALSE(pb->CanAssignController(-1));
    EXPECT_TRUE(pb->AssignController(c, sub));
    EXPECT_EQ(pb->GetControllerByID(p_floats, 1), c);
    EXPECT_FLOAT_EQ(c->value, 1.0f);
    EXPECT_EQ(pb->GetControllerByID(p_floats, 0), nullptr);
}

TEST_F(PB, AnimateModeGivesTheParameterADefaultController) {
    // The default float controller: the host's own when it is registered, else our keyed one in its place.
    if (Control* probe = NewDefaultFloatController())
        probe->MaybeAutoDelete();
    else {
        static struct StandIn : ClassDesc2 {
            int IsPublic() override { return 0; }
            Animatable* Create(BOOL) override { return new KeyedFloat; }
            const MCHAR* ClassName() override { return L"Bezier Float"; }
            SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
            Class_ID ClassID() override { return BEZIER_FLOAT_CLASS_ID; }
            const MCHAR* Category() override { return L"Test"; }
        } standIn;
        ClassDirectory::GetInstance().AddClass(&standIn);
    }
    OrvaneSDK::FlushDeferredDeletions();

    pb->SetValue(p_float, 0, 2.0f);
    {
        OrvaneSDK::AnimateScope animate(true);
        ASSERT_TRUE(Animating());
        EXPECT_TRUE(pb->SetValue(p_float, 4800, 6.0f));
    }
    EXPECT_FALSE(Animating());
    Control* c = pb->GetControllerByID(p_float);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->SuperClassID(), CTRL_FLOAT_CLASS_ID);
    EXPECT_FLOAT_EQ(F(p_float, 4800), 6.0f);
    // Outside animate mode the parameter changes its value through the controller, not by a new controller.
    AnimateOff();
    EXPECT_TRUE(pb->SetValue(p_float, 4800, 5.0f));
    EXPECT_EQ(pb->GetControllerByID(p_float), c);
    EXPECT_FLOAT_EQ(F(p_float, 4800), 5.0f);
    // A parameter that is not animatable just takes the value.
    OrvaneSDK::AnimateScope animate(true);
    EXPECT_TRUE(pb->SetValue(p_world, 4800, 3.0f));
    EXPECT_EQ(pb->GetControllerByID(p_world), nullptr);
}

TEST_F(PB, SwapControllersOfTwoEntries) {
    auto* a = new KeyedFloat;
    auto* b = new KeyedFloat;
    pb->SetControllerByID(p_floats, 0, a);
    pb->SetControllerByID(p_floats, 1, b);
    EXPECT_TRUE(pb->SwapControllers(p_floats, 0, p_floats, 1));
    EXPECT_EQ(pb->GetControllerByID(p_floats, 0), b);
    EXPECT_EQ(pb->GetControllerByID(p_floats, 1), a);
    // With one side empty the controller moves over.
    pb->SetControllerByID(p_floats, 1, nullptr);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_TRUE(pb->SwapControllers(p_floats, 0, p_floats, 1));
    EXPECT_EQ(pb->GetControllerByID(p_floats, 0), nullptr);
    EXPECT_EQ(pb->GetControllerByID(p_floats, 1), b);
    EXPECT_FALSE(pb->SwapControllers(p_floats, 0, p_point3, 0));  // different kinds
}

TEST_F(PB, DeletingEntriesReleasesTheirControllers) {
    auto* c = new KeyedFloat;
    pb->SetControllerByID(p_floats, 1, c);
    EXPECT_EQ(c->NumDependents(), 1);
    auto token = c->LifeToken();
    pb->Delete(p_floats, 0, 2);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(*token, nullptr);  // nothing holds it any more
}

TEST_F(PB, UndoOfAControllerAssignment) {
    auto* c = new KeyedFloat;
    theHold.Begin();
    pb->SetControllerByID(p_pcnt, 0, c);
    theHold.Accept(L"Assign");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pb->GetControllerByID(p_pcnt), nullptr);
    EXPECT_FLOAT_EQ(F(p_pcnt), 0.5f);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(pb->GetControllerByID(p_pcnt), c);
}

TEST_F(PB, AControllerInPlaceOfAnotherTakesOverItsTrack) {
    Control* first = NewDefaultFloatController();
    ASSERT_TRUE(pb->SetControllerByID(p_float, 0, first));
    {
        OrvaneSDK::AnimateScope on(true);
        float v = 1.0f;
        first->SetValue(0, &v, 1, CTRL_ABSOLUTE);
        v = 3.0f;
        first->SetValue(1600, &v, 1, CTRL_ABSOLUTE);
    }
    Control* second = NewDefaultFloatController();
    theHold.Begin();
    ASSERT_TRUE(pb->AssignController(second, pb->GetAnimNum(p_float)));
    theHold.Accept(L"Assign");
    EXPECT_EQ(second->NumKeys(), 2);
    EXPECT_FLOAT_EQ(F(p_float, 1600), 3.0f);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(pb->GetControllerByID(p_float), first);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(pb->GetControllerByID(p_float), second);
    EXPECT_FLOAT_EQ(F(p_float, 1600), 3.0f);
}

TEST_F(PB, DeletedControllerLeavesItsValueBehind) {
    auto* c = new KeyedFloat;
    pb->SetControllerByID(p_float, 0, c);
    pb->SetValue(p_float, 0, 7.5f);
    c->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pb->GetControllerByID(p_float), nullptr);
    EXPECT_FLOAT_EQ(F(p_float), 7.5f);
}
