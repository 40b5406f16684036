// The panel palette: contrast text, key marks, derived colours, setting by name, host refresh and display gamma.
#include "uipanel_fixture.h"

#include <orvane/core.h>

namespace uitest {
namespace {

using Palette = Fixture;

::testing::AssertionResult Rgb(const QColor& c, int r, int g, int b)
{
    // Compares the 8-bit channels instead of using QColor's ==, which also looks at the colour
    // model and the finer 16-bit channels. The colour must be fully opaque as well.
    if (c.red() == r && c.green() == g && c.blue() == b && c.alpha() == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c.red() << ", " << c.green() << ", " << c.blue() << ", "
                                         << c.alpha() << ") instead of (" << r << ", " << g << ", " << b << ")";
}

TEST_F(Palette, ContrastTextFollowsLuminance)
{
    // With pure set the answer is black or white, otherwise the softer 36 or 219 grey. The switch
    // lies between 127 (127/255 = 0.498, light text) and 128 (0.502, dark text).
    struct Case {
        QColor bg;
        bool pure;
        QColor want;
    } cases[] = {
        {QColor(68, 68, 68), false, QColor(219, 219, 219)},  // default background: light text
        {QColor(68, 68, 68), true, QColor(255, 255, 255)},
        {QColor(128, 128, 128), false, QColor(36, 36, 36)},  // L about 0.502
        {QColor(127, 127, 127), false, QColor(219, 219, 219)},  // L about 0.498
        {QColor(255, 255, 0), false, QColor(36, 36, 36)},
        {QColor(255, 255, 0), true, QColor(0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Rgb(GetContrastTextColor(c.bg, c.pure), c.want.red(), c.want.green(), c.want.blue()))
            << c.bg.name().toStdString() << (c.pure ? " pure" : "");
}

TEST_F(Palette, KeyMarkIsMagentaOnlyOnStrongRed)
{
    // The cases pin the strict limits: red must be above 200 with green and blue both below 55.
    // 201, 54, 54 passes; red at exactly 200, or green or blue at exactly 55, falls back to the
    // plain red mark.
    EXPECT_TRUE(Rgb(GetKeyMarkColor(QColor(201, 54, 54)), 255, 0, 255));
    EXPECT_TRUE(Rgb(GetKeyMarkColor(QColor(200, 0, 0)), 255, 0, 0));
    EXPECT_TRUE(Rgb(GetKeyMarkColor(QColor(255, 55, 0)), 255, 0, 0));
    EXPECT_TRUE(Rgb(GetKeyMarkColor(QColor(255, 0, 55)), 255, 0, 0));
}

TEST_F(Palette, DerivedColoursScaleTheirEntries)
{
    EXPECT_TRUE(Rgb(GetSelectionHighlightLightColor(), 0, 255, 255));
    EXPECT_TRUE(Rgb(GetPreviewHighlightLightColor(), 255, 255, 0));
    EXPECT_TRUE(Rgb(GetPressedButtonDarkColor(), 72, 104, 146));
    // The halves are cut, not rounded: (1 + 2) / 2 gives 1, (10 + 11) / 2 gives 10 and 255 / 2
    // gives 127.
    EXPECT_TRUE(Rgb(AverageColors(QColor(1, 10, 255), QColor(2, 11, 0)), 1, 10, 127));
    // Only the colour channels are scaled (green 200 becomes 100); alpha stays at 80.
    const QColor half = ScaleColor(QColor(100, 200, 50, 80), 0.5f);
    EXPECT_EQ(half.alpha(), 80);
    EXPECT_EQ(half.green(), 100);
}

TEST_F(Palette, SetByNameIsExactAndClamps)
{
    // Names are case-sensitive: the capital letter matches no entry, so the background keeps its
    // 68 grey.
    SetUIColorByName("Background", 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(Rgb(UIPanelColors::background, 68, 68, 68));
    // 1.2 is clamped to 1 and -0.1 to 0; 0.5 * 255 = 127.5 is cut to 127.
    SetUIColorByName("text", 1.2f, -0.1f, 0.5f);
    EXPECT_TRUE(Rgb(UIPanelColors::text, 255, 0, 127));
    SetUIColorByName("nonsense", 0.0f, 0.0f, 0.0f);
    // Goes through every named entry to show that the unknown name changed nothing: only "text"
    // may differ from its default.
    for (int i = 0; i < UIPanelColors::kNamedCount; ++i) {
        const std::string key = UIPanelColors::NamedKey(i);
        if (key != "text")
            EXPECT_EQ(*UIPanelColors::FindNamed(key), UIPanelColors::NamedDefault(i)) << key;
    }
}

TEST_F(Palette, SetColorOfThePanelInterfaceReachesThePalette)
{
    UIPanel* p = MakePanel();
    p->SetColor(L"selectionHighlights", 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(Rgb(UIPanelColors::selectionHighlights, 255, 0, 0));
}

TEST_F(Palette, RefreshFollowsTheHostAndFallsBackPerKey)
{
    IColorManager* cm = core()->GetColorManager();
    ASSERT_NE(cm, nullptr);
    // The colour manager belongs to the host and outlives the test, so both colours are saved here
    // and put back at the end.
    const Point3 oldHilight = cm->GetColorAsPoint3(5), oldText = cm->GetColorAsPoint3(1);
    // All three entries are first moved off their values, so the checks can tell a refreshed entry
    // from an untouched one.
    SetUIColorByName("uiborder", 1.0f, 0.0f, 0.0f);
    SetUIColorByName("text_dark", 0.0f, 1.0f, 0.0f);
    SetUIColorByName("text", 0.0f, 0.0f, 1.0f);
    // 0.5 * 255 = 127.5 and 0.25 * 255 = 63.75 are cut to 127 and 63.
    cm->SetColor(5, Point3(0.5f, 0.25f, 1.0f));
    cm->SetColor(1, Point3(-1.0f, 0.0f, 0.0f));
    RefreshUIColorsFromHost();
    EXPECT_TRUE(Rgb(UIPanelColors::hilight, 127, 63, 255));
    EXPECT_TRUE(Rgb(UIPanelColors::uiborder, 127, 63, 255));  // takes "hilight"
    EXPECT_TRUE(Rgb(UIPanelColors::text_dark, 0, 255, 0));    // never refreshed
    EXPECT_TRUE(Rgb(UIPanelColors::text, 255, 255, 255));     // negative host colour: the default
    cm->SetColor(5, oldHilight);
    cm->SetColor(1, oldText);
}

TEST_F(Palette, DisplayGammaConvertsOnlyWhenEnabled)
{
    IGammaMgr* gm = core()->GetGammaManager();
    ASSERT_NE(gm, nullptr);
    // The gamma settings are shared by the whole process. The checks below are expectations, which
    // do not leave the function on failure, so the restoring lines still run.
    const bool wasOn = gm->IsEnabled();
    const float wasGamma = gm->GetDisplayGamma();
    gm->Enable(false);
    EXPECT_FLOAT_EQ(ApplyDisplayGamma(Color(0.5f, 0.2f, 0.1f)).g, 0.2f);
    EXPECT_FLOAT_EQ(RemoveDisplayGamma(Color(0.5f, 0.2f, 0.1f)).r, 0.5f);
    gm->Enable(true);
    gm->SetDisplayGamma(2.2f);
    // Removing the gamma raises to its power: 0.5 ^ 2.2 is about 0.218. Applying it takes the
    // inverse power and leads back to 0.5.
    EXPECT_NEAR(RemoveDisplayGamma(Color(0.5f, 0.5f, 0.5f)).r, 0.218f, 1e-3f);
    EXPECT_NEAR(ApplyDisplayGamma(Color(0.218f, 0.218f, 0.218f)).b, 0.5f, 1e-3f);
    gm->SetDisplayGamma(wasGamma);
    gm->Enable(wasOn);
}

}  // namespace
}  // namespace uitest
