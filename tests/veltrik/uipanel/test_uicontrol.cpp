// The control model: descriptors, defaults, change messages, key state, keys of value controls, cloning, images.
#include "uipanel_fixture.h"

#include "registry.h"

#include <orvane/assets.h>
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/script.h>

#include <cmath>
#include <limits>

namespace uitest {
namespace {

using Controls = Fixture;

TEST_F(Controls, EveryClassHasItsDescriptorDefaultsAndCommonParameters)
{
    // One row for each class: its id, descriptor function, class name, and the default label, size
    // and colour of a new control. The names are pinned exactly as the descriptors return them,
    // "Vertical Offset" for the action and "UI Label" with its space included.
    struct Case {
        Class_ID cid;
        ClassDesc2* (*desc)();
        const wchar_t* name;
        const wchar_t* label;
        Point2 size;
        float grey;
    } cases[] = {
        {UIGROUP_CLASS_ID, GetUIGroupDesc, L"UIGroup", L"Group", Point2(100, 100), 0.0f},
        {UIIMAGE_CLASS_ID, GetUIImageDesc, L"UIImage", L"", Point2(200, 200), 0.0f},
        {UIVISIBILITY_CLASS_ID, GetUIVisibilityDesc, L"UIVisibility", L"Visibility", Point2(22, 18), 0.392f},
        {UITOGGLE_CLASS_ID, GetUIToggleDesc, L"UIToggle", L"Toggle", Point2(80, 30), 0.392f},
        {UIACTION_CLASS_ID, GetUIActionDesc, L"Vertical Offset", L"Action", Point2(80, 30), 0.392f},
        {UISLIDER_CLASS_ID, GetUISliderDesc, L"UISlider", L"Slider", Point2(100, 20), 0.78f},
        {UI2DSLIDER_CLASS_ID, GetUI2DSliderDesc, L"UI2DSlider", L"2D Slider", Point2(100, 100), 0.78f},
        {UISPINNER_CLASS_ID, GetUISpinnerDesc, L"UISpinner", L"Spinner", Point2(30, 30), 0.78f},
        {UI2DSPINNER_CLASS_ID, GetUI2DSpinnerDesc, L"UI2DSpinner", L"2D Spinner", Point2(50, 50), 0.78f},
        {UILABEL_CLASS_ID, GetUILabelDesc, L"UI Label", L"Label", Point2(100, 30), 0.0f},
    };
    for (const Case& c : cases) {
        // Puts the class name into each failure message of the loop, which would otherwise not
        // tell which row failed.
        SCOPED_TRACE(QString::fromWCharArray(c.name).toStdString());
        ClassDesc2* cd = c.desc();
        EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
        EXPECT_EQ(cd->SuperClassID(), REF_TARGET_CLASS_ID);
        EXPECT_EQ(cd->ClassID(), c.cid);
        EXPECT_EQ(WStr(cd->ClassName()), WStr(c.name));
        UIControl* ctl = Make(c.cid);
        ASSERT_NE(ctl, nullptr);
        ASSERT_NE(ctl->pblock, nullptr);
        EXPECT_EQ(WStr(ctl->pblock->GetStr(uic_label, 0)), WStr(c.label));
        EXPECT_EQ(ctl->pblock->GetPoint2(uic_size, 0), c.size);
        // One channel is enough for the rows listed here, whose default colours are greys; the
        // picker is checked apart, after the loop.
        EXPECT_NEAR(ctl->pblock->GetColor(uic_color, 0).b, c.grey, 1e-6f);
        EXPECT_EQ(ctl->pblock->GetInt(uic_selected, 0), 0);
        EXPECT_EQ(ctl->NumSubs(), 1);
        // There is one sub-animation, and the index is not looked at: 3 still gives the parameter
        // block and 5 still gives its name.
        EXPECT_EQ(ctl->SubAnim(3), ctl->pblock);
        EXPECT_EQ(WStr(ctl->SubAnimName(5)), WStr(L"Parameters"));
    }
    // The picker's colour is not grey.
    UIControl* picker = Make(UIPICKER_CLASS_ID);
    EXPECT_EQ(picker->pblock->GetColor(uic_color, 0), Color(0.1f, 0.5f, 0.5f));
}

TEST_F(Controls, ChangesAreReportedWithTheParameterAndTheKeyPart)
{
    UIControl* slider = Make(UISLIDER_CLASS_ID);
    // The recorder collects the change messages that the control sends, in order. It keeps adding
    // to its list, hence the clearing between steps.
    Recorder rec(slider);
    slider->pblock->SetValue(uic_label, 0, L"Arm");
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_label}));
    rec.got.clear();
    slider->pblock->SetValue(uic_value, 0, 0.5f);
    // Setting an animatable value can also change whether there is a key, so a second message for
    // uic_has_key follows the value's own. The label above and the maximum below send only their
    // own.
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_value, uic_has_key}));
    rec.got.clear();
    slider->pblock->SetValue(uic_value_max, 0, 10.0f);
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_value_max}));

    UIControl* group = Make(UIGROUP_CLASS_ID);
    Recorder groupRec(group);
    group->pblock->SetValue(uic_size, 0, Point2(5, 5));
    group->pblock->SetValue(uic_label, 0, L"x");
    // A group sends no key message for its size or label: one message for each change, in the
    // order made.
    EXPECT_EQ(groupRec.ControlParts(), (std::vector<PartID>{uic_size, uic_label}));

    UIControl* toggle = Make(UITOGGLE_CLASS_ID);
    Recorder toggleRec(toggle);
    toggle->pblock->SetValue(uic_state, 0, 1);
    // A toggle's state counts as a value here and brings the key message too.
    EXPECT_EQ(toggleRec.ControlParts(), (std::vector<PartID>{uic_state, uic_has_key}));
}

TEST_F(Controls, ValuesAreNeverClampedByTheControl)
{
    UIControl* spinner = Make(UISPINNER_CLASS_ID);
    // The parameter block takes the number as it is, so a limit on the value has to be applied by
    // whoever writes it. Geometry is treated differently, as the next test shows.
    spinner->pblock->SetValue(uic_value, 0, 5000.0f);
    EXPECT_FLOAT_EQ(spinner->pblock->GetFloat(uic_value, 0), 5000.0f);
}

// Positions, sizes and handle radii read back within the limit whatever reached them (a caller, a script, a file):
// the view turns them into whole pixels. The stored value stays.
TEST_F(Controls, GeometryReadsBackWithinTheLimit)
{
    // Infinities and huge numbers go to the limit of their own sign, NaN becomes 0, and an
    // ordinary value such as -12.5 passes unchanged, negative or not.
    const float L = kUIControlCoordLimit, inf = std::numeric_limits<float>::infinity();
    const struct {
        float in, out;
    } cases[] = {{1e21f, L}, {-1e21f, -L}, {inf, L}, {-inf, -L}, {std::nanf(""), 0.0f}, {-12.5f, -12.5f}};
    UIControl* slider = Make(UISLIDER_CLASS_ID);
    IParamBlock2* pb = slider->pblock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The second component is an ordinary number in each pair, to show that each component is
        // limited by itself: (1e21, 3) reads back as (L, 3).
        pb->SetValue(uic_position, 0, Point2(c.in, 3.0f));
        pb->SetValue(uic_size, 0, Point2(7.0f, c.in));
        pb->SetValue(uic_joystick_radius, 0, c.in);
        EXPECT_EQ(pb->GetPoint2(uic_position, 0), Point2(c.out, 3.0f));
        EXPECT_EQ(pb->GetPoint2(uic_size, 0), Point2(7.0f, c.out));
        EXPECT_EQ(pb->GetFloat(uic_joystick_radius, 0), c.out);
    }

    // Through the panel's interface and a script alike.
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    // The script below finds the node by this name.
    node->SetName(L"Panel");
    panel->AddControl(kUICToggle, Point2(0, 0), false);
    // The lists are control indices, x, y, widths and heights. So x 1e21 becomes L, y NaN becomes
    // 0, the width -1e21 becomes -L and the height 20 stays.
    panel->SetControlsPositionSize(Ints({0}), Floats({1e21f}), Floats({std::nanf("")}), Floats({-1e21f}),
                                   Floats({20.0f}));
    EXPECT_EQ(PB(panel, 0)->GetPoint2(uic_position, 0), Point2(L, 0.0f));
    EXPECT_EQ(PB(panel, 0)->GetPoint2(uic_size, 0), Point2(-L, 20.0f));
    // Script arrays count from 1, so uiControls[1] is the control with index 0 in the calls above.
    ASSERT_TRUE(OrvaneSDK::Script::Execute(L"$Panel.baseObject.uiControls[1].position = [1e21, -4]", true, nullptr));
    EXPECT_EQ(PB(panel, 0)->GetPoint2(uic_position, 0), Point2(L, -4.0f));
    OrvaneSDK::Script::Value read;
    // Reading through a script gives the limited value as well, and shows that the limit is 1e6.
    ASSERT_TRUE(OrvaneSDK::Script::Execute(L"$Panel.baseObject.uiControls[1].position.x == 1e6", true, &read));
    EXPECT_TRUE(read.AsBool());
}

TEST_F(Controls, KeysMakeControllersAndHasKeyFollowsThem)
{
    // Times are in ticks, so a frame number has to be multiplied by the ticks of one frame.
    const int tpf = GetTicksPerFrame();
    UIControl* slider = Make(UISLIDER_CLASS_ID);
    EXPECT_EQ(slider->pblock->GetInt(uic_has_key, 0), 0);
    // The first key makes the controller for uic_value. The next lines need it, so its presence is
    // asserted before it is used.
    slider->AddNewKey(10 * tpf, 0);
    Control* c = slider->pblock->GetControllerByID(uic_value);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->NumKeys(), 1);
    EXPECT_EQ(slider->pblock->GetInt(uic_has_key, 10 * tpf), 1);
    // uic_has_key is answered for the time asked, not for the control as a whole: 1 at frame 10, 0
    // one frame later.
    EXPECT_EQ(slider->pblock->GetInt(uic_has_key, 11 * tpf), 0);

    UIControl* spin2 = Make(UI2DSPINNER_CLASS_ID);
    // One call keys both axes: x and y have separate controllers with two keys in total, and one
    // deletion at the same time removes both.
    spin2->AddNewKey(0, 0);
    Control* cx = spin2->pblock->GetControllerByID(uic_x_value);
    Control* cy = spin2->pblock->GetControllerByID(uic_y_value);
    ASSERT_TRUE(cx && cy);
    EXPECT_EQ(cx->NumKeys() + cy->NumKeys(), 2);
    spin2->DeleteKeyAtTime(0);
    EXPECT_EQ(cx->NumKeys() + cy->NumKeys(), 0);

    UIControl* toggle = Make(UITOGGLE_CLASS_ID);
    Recorder rec(toggle);
    // Deleting keys where there is no controller must not create one, nor send any change message.
    toggle->DeleteKeys(2);
    EXPECT_EQ(toggle->pblock->GetControllerByID(uic_state), nullptr);
    EXPECT_TRUE(rec.got.empty());
}

TEST_F(Controls, CloneGivesAnIndependentBlockWithEqualValues)
{
    UIControl* slider = Make(UISLIDER_CLASS_ID);
    slider->pblock->SetValue(uic_label, 0, L"Leg");
    slider->pblock->SetValue(uic_value, 0, 0.25f);
    // Cloning goes through a remap directory, as the host does when it copies objects with their
    // references.
    DefaultRemapDir remap;
    auto* copy = AsUIControl(remap.CloneRef(slider));
    ASSERT_NE(copy, nullptr);
    // The copy did not come from Make, so it is added to the fixture's list by hand.
    made.emplace_back(copy);
    // A shared block would pass the equality checks below, so the pointers are compared first;
    // writing 0.75 to the copy then shows that the original keeps its 0.25.
    ASSERT_NE(copy->pblock, slider->pblock);
    EXPECT_EQ(WStr(copy->pblock->GetStr(uic_label, 0)), WStr(L"Leg"));
    EXPECT_FLOAT_EQ(copy->pblock->GetFloat(uic_value, 0), 0.25f);
    copy->pblock->SetValue(uic_value, 0, 0.75f);
    EXPECT_FLOAT_EQ(slider->pblock->GetFloat(uic_value, 0), 0.25f);
}

// Takes both ways in which a control can report a file: RecordAsset is handed just the file,
// DeclareAsset an accessor through which the file can also be replaced.
class Assets : public AssetEnumCallback {
public:
    void RecordAsset(const OrvaneSDK::AssetManagement::AssetUser& a) override { recorded.push_back(a.GetFileName()); }
    void DeclareAsset(IAssetAccessor& accessor) override
    {
        // The name is noted before any relinking, so declared holds the old path. An empty
        // relinkTo means list only.
        declared.push_back(accessor.GetAsset().GetFileName());
        if (!relinkTo.empty())
            accessor.SetAsset(OrvaneSDK::AssetManagement::AssetUser(relinkTo));
    }
    std::vector<WStr> recorded, declared;
    WStr relinkTo;
};

TEST_F(Controls, ImagesReportTheirFileOnceAndRelinkThroughTheAccessor)
{
    UIControl* image = Make(UIIMAGE_CLASS_ID);
    Assets empty;
    // Without an image name neither way reports anything, not even an empty path.
    image->EnumAuxFiles(empty, 0);
    image->EnumAuxFiles(empty, FILE_ENUM_ACCESSOR_INTERFACE);
    EXPECT_TRUE(empty.recorded.empty() && empty.declared.empty());

    image->pblock->SetValue(uic_image, 0, L"/maps/face.png");
    Assets listed;
    // With this flag a control already marked A_WORK1 is skipped, so a file is listed once when a
    // control is visited repeatedly. The mark is set by hand below, and the second call adds
    // nothing.
    image->EnumAuxFiles(listed, FILE_ENUM_CHECK_AWORK1);
    EXPECT_EQ(listed.recorded, (std::vector<WStr>{L"/maps/face.png"}));
    image->SetAFlag(A_WORK1);
    image->EnumAuxFiles(listed, FILE_ENUM_CHECK_AWORK1);
    EXPECT_EQ(listed.recorded.size(), 1u);
    image->ClearAFlag(A_WORK1);

    // Attached only after the first path was set, so it records the relinking alone.
    Recorder rec(image);
    Assets relink;
    relink.relinkTo = L"/other/face.png";
    image->EnumAuxFiles(relink, FILE_ENUM_ACCESSOR_INTERFACE);
    EXPECT_EQ(relink.declared, (std::vector<WStr>{L"/maps/face.png"}));
    EXPECT_EQ(WStr(image->pblock->GetStr(uic_image, 0)), WStr(L"/other/face.png"));
    // Replacing the file through the accessor changes the parameter itself, and so sends the usual
    // message for it.
    EXPECT_EQ(rec.ControlParts(), (std::vector<PartID>{uic_image}));
}

}  // namespace
}  // namespace uitest
