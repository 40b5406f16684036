// The control painters: contrast text, image fitting, eye and spinner geometry, and the example picture of a panel
// with one control of each class (examples/picker-panel.ms) checked against the painters' colours.
#include "uipanel_fixture.h"

#include "uipanel/uipanelpainters.h"
#include "uipanel/uipanelview.h"
#include "nodehelpers.h"

#include <orvane/script.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

namespace {

using uitest::Fixture;

class Painters : public Fixture {};

// Pixels of the image painted exactly in c.
int Count(const QImage& image, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == c)
                ++n;
    return n;
}

TEST_F(Painters, ContrastTextSwitchesBetweenGrey132And133)
{
    const QColor onDark(255, 255, 255), onLight(63, 63, 63);
    for (const auto& [grey, light] : {std::pair{132, true}, std::pair{133, false}, std::pair{68, true}}) {
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(grey, grey, grey));
        QPainter p(&image);
        QFont f = p.font();
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        PanelPainters::DrawContrastText(p, image.rect(), Qt::AlignCenter, "MM", onDark, onLight);
        p.end();
        EXPECT_GT(Count(image, light ? onDark : onLight), 10) << grey;
        EXPECT_EQ(Count(image, light ? onLight : onDark), 0) << grey;
    }
    // Not an image: nothing drawn, nothing crashes.
    QPixmap pixmap(10, 10);
    QPainter p(&pixmap);
    PanelPainters::DrawContrastText(p, QRect(0, 0, 10, 10), Qt::AlignCenter, "x", onDark, onLight);
}

// The text mask is made for what the image shows of the text's box, not for the whole box: a label as large as the
// panel allows renders into a small view with a small mask, and its text still shows.
TEST_F(Painters, TextMasksCostWhatIsVisible)
{
    using PanelPainters::ContrastTextWorkRect;
    const QRect view(0, 0, 200, 200);
    EXPECT_EQ(ContrastTextWorkRect(QTransform(), QSize(40000, 40000), view), QRect(-2, -2, 204, 204));
    EXPECT_EQ(ContrastTextWorkRect(QTransform(), QSize(1000000, 1000000), view.translated(20000, 20000)),
              QRect(19998, 19998, 204, 204));
    EXPECT_EQ(ContrastTextWorkRect(QTransform(), QSize(50, 20), view), QRect(-2, -2, 54, 24));
    EXPECT_TRUE(ContrastTextWorkRect(QTransform(), QSize(50, 20), view.translated(500, 0)).isEmpty());
    EXPECT_EQ(ContrastTextWorkRect(QTransform::fromScale(2, 2), QSize(50, 20), view), QRect(-2, -2, 104, 44));

    // A 40,000 x 40,000 label centred on a 200 x 200 view.
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    ReferenceTarget* label = panel->AddControl(kUICLabel, Point2(0, 0), false);
    {
        OrvaneSDK::HoldSuspend suspend;
        IParamBlock2* pb = AsUIControl(label)->pblock;
        pb->SetValue(uic_position, 0, Point2(-19900, -19900));
        pb->SetValue(uic_size, 0, Point2(40000, 40000));
        pb->SetValue(uic_label, 0, L"MMMM");
        pb->SetValue(uic_selected, 0, 0);
    }
    const QImage frame = QUIPanelView::RenderPanelImage(QSize(200, 200));
    const QSize work = PanelPainters::LastContrastTextWorkSize();
    EXPECT_LE(work.width(), 204);
    EXPECT_LE(work.height(), 204);
    EXPECT_GT(Count(frame, QColor(255, 255, 255)) + Count(frame, QColor(63, 63, 63)), 10);
    SetActiveUIPanel(nullptr);
}

// In the host's user-interface font every text of the two-legged rig's panel fits the place the painters give it:
// button, picker and label captions inside their rectangles on one line, slider titles inside the frame of the group
// around them, group titles within the group's width. Measured as the painters measure (the application font at
// normal weight) against the rectangles the view paints.
TEST_F(Painters, TheTwoLeggedRigsPanelTextsFitTheirControls)
{
    OrvaneSDK::Script::Engine::Current().listener().Clear();
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    ASSERT_TRUE(OrvaneSDK::Script::Execute(L"r = Rig name:\"Guides_Biped\"; r.type = #Biped; r.helper_size = 100.0; "
                                           L"r.rig_name = \"Biped\"; r.CreateRig()",
                                           true, nullptr))
        << QString::fromStdWString(OrvaneSDK::Script::Engine::Current().listener().Errors()).toStdString();
    INode* node = core()->GetINodeByName(L"Biped_UIPanel");
    ASSERT_NE(node, nullptr);
    auto* panel = static_cast<UIPanel*>(GetNodeBaseObject(node));
    ASSERT_NE(panel, nullptr);
    SetActiveUIPanel(node);
    QUIPanelView view;
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    const QFontMetrics fm(font);
    const int h = fm.height();
    ASSERT_GT(panel->NumControls(), 40);

    std::vector<QRect> groups;
    for (int i = 0; i < panel->NumControls(); ++i)
        if (panel->GetControl(i)->ClassID() == UIGROUP_CLASS_ID)
            groups.push_back(view.GetControlQRect(i).normalized());
    int checked = 0;
    for (int i = 0; i < panel->NumControls(); ++i) {
        UIControl* c = panel->GetControl(i);
        IParamBlock2* pb = c->pblock;
        const MCHAR* text = pb->GetStr(uic_label, 0);
        const QString label = text ? QString::fromWCharArray(text) : QString();
        if (label.trimmed().isEmpty())
            continue;
        const QRect r = view.GetControlQRect(i).normalized();
        const int adv = fm.horizontalAdvance(label);
        const Class_ID cid = c->ClassID();
        SCOPED_TRACE(label.toStdString() + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                     std::to_string(r.width()) + "x" + std::to_string(r.height()) + ", text " + std::to_string(adv) +
                     "x" + std::to_string(h));
        if (cid == UIACTION_CLASS_ID || cid == UITOGGLE_CLASS_ID || cid == UIPICKER_CLASS_ID ||
            cid == UILABEL_CLASS_ID) {
            EXPECT_LE(adv, r.width());
            EXPECT_LE(h, r.height());
            ++checked;
        } else if (cid == UIGROUP_CLASS_ID) {
            EXPECT_LE(adv + 4, r.width());
            ++checked;
        } else if ((cid == UISLIDER_CLASS_ID || cid == UISPINNER_CLASS_ID) && pb->GetInt(uic_display_label, 0) &&
                   pb->GetInt(uic_type, 0) == 0) {
            // The title box: adv + 4 wide, centred on the control.
            const int left = r.left() + r.width() / 2 - adv / 2, right = left + adv + 4 - 1;
            const QRect* around = nullptr;
            for (const QRect& g : groups)
                if (g.contains(r) && (!around || g.width() * g.height() < around->width() * around->height()))
                    around = &g;
            ASSERT_NE(around, nullptr);
            EXPECT_GE(left, around->left());
            EXPECT_LE(right, around->right());
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
    // And the panel paints with them.
    const QImage frame = QUIPanelView::RenderPanelImage(QSize(900, 750));
    EXPECT_FALSE(frame.isNull());
    SetActiveUIPanel(nullptr);
}

TEST_F(Painters, Geometry)
{
    EXPECT_EQ(PanelPainters::FitImageRect(QSize(200, 100), QRect(0, 0, 100, 100)), QRect(0, 25, 100, 50));
    EXPECT_EQ(PanelPainters::VisibilityEyeRect(QRect(0, 0, 22, 18)), QRect(0, 0, 22, 18));
    EXPECT_EQ(PanelPainters::VisibilityEyeRect(QRect(0, 0, 30, 10)), QRect(9, 0, 12, 10));
    struct Case {
        float w, h;
        int type;
        QRect body;
    };
    const Case cases[] = {{40, 20, 0, QRect(7, 0, 25, 20)}, {20, 40, 1, QRect(0, 7, 20, 25)},
                          {20, 40, 0, QRect(0, 12, 20, 16)}};
    const float pos[2] = {0, 0};
    for (const Case& c : cases) {
        const float size[2] = {c.w, c.h};
        EXPECT_EQ(PanelPainters::SpinnerBodyRect(pos, size, c.type), c.body) << c.w << "x" << c.h;
    }
    EXPECT_EQ(PanelPainters::ValueText2D(0.5f, -1.0f), "[0.5,-1]");
}

TEST_F(Painters, SliderBarThickness)
{
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    UIControl* c = AsUIControl(panel->AddControl(kUICHorizontalSlider, Point2(0, 0), false));
    {
        OrvaneSDK::HoldSuspend suspend;
        c->pblock->SetValue(uic_position, 0, Point2(10, 20));
        c->pblock->SetValue(uic_size, 0, Point2(200, 20));
        c->pblock->SetValue(uic_joystick_radius, 0, 6.0f);
        c->pblock->SetValue(uic_color, 0, Color(1.0f, 0.0f, 0.0f));
        c->pblock->SetValue(uic_value_min, 0, 0.0f);
        c->pblock->SetValue(uic_value_max, 0, 1.0f);
        c->pblock->SetValue(uic_value, 0, 1.0f);
        c->pblock->SetValue(uic_display_label, 0, 0);
        c->pblock->SetValue(uic_display_value, 0, 0);
        c->pblock->SetValue(uic_selected, 0, 0);
    }
    auto column = [&](const QColor& colour) {
        const QImage image = QUIPanelView::RenderPanelImage(QSize(240, 60));
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += QColor(image.pixel(60, y)) == colour;
        return n;
    };
    EXPECT_EQ(column(QColor(255, 0, 0)), 10);  // inner bar D - 2
    EXPECT_EQ(column(UIPanelColors::uiborder), 2);  // outline of width D, no extra border
    {
        OrvaneSDK::HoldSuspend suspend;
        c->pblock->SetValue(uic_selected, 0, 1);
    }
    EXPECT_EQ(column(QColor(255, 0, 0)), 10);
    EXPECT_EQ(column(GetSelectionHighlightLightColor()), 4);  // D + 2 when selected
    SetActiveUIPanel(nullptr);
}

// A control colour beyond 0..1 or no number at all paints held to the channel range (NaN as 0).
TEST_F(Painters, ColourChannelsOutOfRangeAreHeld)
{
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    UIControl* c = AsUIControl(panel->AddControl(kUICHorizontalSlider, Point2(0, 0), false));
    {
        OrvaneSDK::HoldSuspend suspend;
        c->pblock->SetValue(uic_position, 0, Point2(10, 20));
        c->pblock->SetValue(uic_size, 0, Point2(200, 20));
        c->pblock->SetValue(uic_color, 0, Color(1e21f, std::nanf(""), -1e21f));
        c->pblock->SetValue(uic_value, 0, 1.0f);
        c->pblock->SetValue(uic_display_label, 0, 0);
        c->pblock->SetValue(uic_selected, 0, 0);
    }
    const QImage image = QUIPanelView::RenderPanelImage(QSize(240, 60));
    EXPECT_EQ(QColor(image.pixel(60, 30)), QColor(255, 0, 0));
    SetActiveUIPanel(nullptr);
}

// The 2D slider follows its drawing rule at the pad's corner too: with the knob at the top left, the bottom-right
// quarter fill covers the pad (QuarterMix, not only HalfMix, shows beside the cross-hair).
TEST_F(Painters, TwoDSliderAtTheTopLeftCornerKeepsItsDrawingRule)
{
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    UIControl* c = AsUIControl(panel->AddControl(kUIC2DSlider, Point2(0, 0), false));
    {
        OrvaneSDK::HoldSuspend suspend;
        c->pblock->SetValue(uic_position, 0, Point2(10, 10));
        c->pblock->SetValue(uic_size, 0, Point2(100, 100));
        c->pblock->SetValue(uic_joystick_radius, 0, 3.0f);
        c->pblock->SetValue(uic_color, 0, Color(0.2f, 0.4f, 0.6f));
        c->pblock->SetValue(uic_x_value_min, 0, -1.0f);
        c->pblock->SetValue(uic_x_value_max, 0, 1.0f);
        c->pblock->SetValue(uic_y_value_min, 0, -1.0f);
        c->pblock->SetValue(uic_y_value_max, 0, 1.0f);
        c->pblock->SetValue(uic_display_label, 0, 0);
        c->pblock->SetValue(uic_display_value, 0, 0);
        c->pblock->SetValue(uic_selected, 0, 0);
    }
    // Knob in the middle: the three fills in their quadrants.
    const QImage middle = QUIPanelView::RenderPanelImage(QSize(130, 130));
    const QColor quarter(middle.pixel(30, 30)), half(middle.pixel(90, 30)), colour(middle.pixel(30, 90));
    EXPECT_EQ(QColor(middle.pixel(90, 90)), quarter);
    EXPECT_NE(quarter, half);
    EXPECT_NE(quarter, colour);
    {
        OrvaneSDK::HoldSuspend suspend;
        c->pblock->SetValue(uic_x_value, 0, -1.0f);
        c->pblock->SetValue(uic_y_value, 0, 1.0f);
    }
    const QImage corner = QUIPanelView::RenderPanelImage(QSize(130, 130));
    for (const QPoint p : {QPoint(60, 60), QPoint(100, 30), QPoint(30, 100), QPoint(100, 100)})
        EXPECT_EQ(QColor(corner.pixel(p)), quarter) << p.x() << "," << p.y();
    SetActiveUIPanel(nullptr);
}

TEST_F(Painters, ExamplePictureShowsEachClassInItsColours)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/picker-panel.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString png = home.filePath("panel.png");
    const std::wstring text = L"pickerPanelPath = " + OrvaneSDK::Script::QuoteString(png.toStdWString()) + L"\n" +
                              QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"picker-panel");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();

    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(400, 400));
    auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    EXPECT_EQ(at(395, 395), QColor(68, 68, 68));       // background
    EXPECT_EQ(at(35, 55), QColor(200, 60, 60));        // picker fill
    EXPECT_EQ(at(150, 56), QColor(95, 138, 193));      // toggle on: pressedButton
    EXPECT_EQ(at(260, 56), QColor(90, 160, 90));       // action fill
    EXPECT_EQ(at(41, 124), QColor(49, 49, 49));        // visible eye: the pupil
    EXPECT_EQ(at(34, 210), QColor(230, 160, 40));      // slider: the filled part of the bar
    EXPECT_EQ(at(110, 280), QColor(64, 124, 124));     // 2D slider: HalfMix above and right of the knob
    EXPECT_EQ(at(25, 360), QColor(60, 180, 180));      // 2D slider: the control colour below and left
}

}  // namespace
