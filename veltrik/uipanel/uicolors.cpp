// The panel palette: its entries, their host refresh, gamma conversion and the colour functions.
#include "uipanel/uicolors.h"

#include "maths.h"

#include <orvane/core.h>

#include <cmath>
#include <cstring>

namespace UIPanelColors {
namespace {

// A row's index is the only link between this table, the palette variables and kEntries, so all
// three must keep the same order and gain or lose entries together with kNamedCount.
struct Named {
    const char* key;
    int r, g, b;
    int hostId;  // -1: never refreshed; -2: takes "hilight" at every refresh
};

// Row order matters to the refresh loop: "hilight" (2) stands before "uiborder" (3), so the copy
// takes the colour just read from the host. With the rows swapped, "uiborder" would lag one
// refresh behind.
constexpr Named kNamed[kNamedCount] = {
    {"background", 68, 68, 68, 111},          {"background_even", 81, 81, 81, 112},
    {"hilight", 56, 56, 56, 5},               {"uiborder", 56, 56, 56, -2},
    {"shadow", 11, 11, 11, 6},                {"button", 100, 100, 100, 113},
    {"text", 255, 255, 255, 1},               {"pressedButton", 95, 138, 193, 25},
    {"text_light", 219, 219, 219, -1},        {"text_dark", 36, 36, 36, -1},
    {"previewHighlights", 255, 255, 0, 109},  {"selectionHighlights", 0, 178, 255, 110},
    {"trackbarSelKeys", 255, 255, 255, 23},
};

QColor Default(int i) { return QColor(kNamed[i].r, kNamed[i].g, kNamed[i].b, 255); }

}  // namespace

// Default reads nothing but the constexpr table, so these starting values do not depend on another
// object being initialised first.
QColor background = Default(0);
QColor background_even = Default(1);
QColor hilight = Default(2);
QColor uiborder = Default(3);
QColor shadow = Default(4);
QColor button = Default(5);
QColor text = Default(6);
QColor pressedButton = Default(7);
QColor text_light = Default(8);
QColor text_dark = Default(9);
QColor previewHighlights = Default(10);
QColor selectionHighlights = Default(11);
QColor trackbarSelKeys = Default(12);

const QColor white(255, 255, 255);
const QColor black(0, 0, 0);
const QColor red(255, 0, 0);
const QColor magenta(255, 0, 255);

namespace {
// Holds addresses, not copies: a write through this table is seen at once by code that reads the
// variables directly.
QColor* const kEntries[kNamedCount] = {&background, &background_even, &hilight, &uiborder, &shadow,
                                        &button, &text, &pressedButton, &text_light, &text_dark,
                                        &previewHighlights, &selectionHighlights, &trackbarSelKeys};
}  // namespace

// An index out of range gives an empty string rather than null, so the result can go straight into
// a std::string.
const char* NamedKey(int i) { return i >= 0 && i < kNamedCount ? kNamed[i].key : ""; }

// The result points at the live palette entry, so writing through it changes the colour for all
// readers. The fixed colours are not in the table and cannot be reached by name.
QColor* FindNamed(const std::string& key)
{
    for (int i = 0; i < kNamedCount; ++i)
        if (key == kNamed[i].key)
            return kEntries[i];
    return nullptr;
}

QColor NamedDefault(int i) { return i >= 0 && i < kNamedCount ? Default(i) : QColor(0, 0, 0); }

void ResetToDefaults()
{
    for (int i = 0; i < kNamedCount; ++i)
        *kEntries[i] = Default(i);
}

// The host colour id of entry i (-1 never refreshed, -2 copies "hilight").
int HostId(int i) { return kNamed[i].hostId; }

}  // namespace UIPanelColors

namespace {

int Channel(float v)
{
    // Truncation toward zero, then clamped; NaN counts as 0.
    const float scaled = v * 255.0f;
    // The negated test is what catches NaN, for which every ordering comparison is false. Both
    // range tests must precede the cast, because converting NaN or a float outside the int range
    // is undefined. Example: 0.5 gives 127.5, then 127.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<int>(scaled);
}

// Expects a value already on the 0..255 scale, unlike Channel, which multiplies by 255 first.
int ClampChannel(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<int>(v);
}

IGammaMgr* GammaManager()
{
    Interface* core = GetCOREInterface();
    return core ? core->GetGammaManager() : nullptr;
}

}  // namespace

void SetUIColorByName(const std::string& name, float r, float g, float b)
{
    if (QColor* entry = UIPanelColors::FindNamed(name))
        *entry = QColor(Channel(r), Channel(g), Channel(b), 255);
}

// Colours set earlier by name are overwritten here, except in the rows marked -1, which keep them.
void RefreshUIColorsFromHost()
{
    Interface* core = GetCOREInterface();
    IColorManager* cm = core ? core->GetColorManager() : nullptr;
    // Leaves before any entry is touched, so the palette keeps its current colours, not the
    // defaults.
    if (!cm)
        return;
    using namespace UIPanelColors;
    for (int i = 0; i < kNamedCount; ++i) {
        const int id = HostId(i);
        if (id == -1)
            continue;
        // Must be handled before the host query, since -2 is a marker and not a colour id.
        if (id == -2) {
            *FindNamed(NamedKey(i)) = hilight;
            continue;
        }
        const Point3 c = cm->GetColorAsPoint3(id, 0);
        QColor* entry = FindNamed(NamedKey(i));
        // Tested on the raw floats, because Channel would clamp a negative component to 0 and turn
        // (-1, -1, -1) into black instead of the default.
        if (c.x < 0.0f || c.y < 0.0f || c.z < 0.0f)
            *entry = NamedDefault(i);
        else
            *entry = QColor(Channel(c.x), Channel(c.y), Channel(c.z), 255);
    }
}

Color ApplyDisplayGamma(const Color& c)
{
    IGammaMgr* gm = GammaManager();
    if (!gm || !gm->IsEnabled())
        return c;
    Point3 out;
    ApplyGammaToColor(out, Point3(c.r, c.g, c.b), gm->GetDisplayGamma());
    return Color(out);
}

Color RemoveDisplayGamma(const Color& c)
{
    IGammaMgr* gm = GammaManager();
    if (!gm || !gm->IsEnabled())
        return c;
    const float g = gm->GetDisplayGamma();
    Point3 out;
    // The reciprocal of the gamma that ApplyDisplayGamma passes. A gamma of 0 has no reciprocal,
    // so 1 is passed instead of dividing by zero.
    ApplyGammaToColor(out, Point3(c.r, c.g, c.b), g != 0.0f ? 1.0f / g : 1.0f);
    return Color(out);
}

// With the defaults, "pressedButton" (95, 138, 193) has luminance about 0.52 and gets dark text,
// while "button" (100, 100, 100) has about 0.39 and gets light text. Unless pure is set, the
// result follows the current text_dark or text_light entry.
QColor GetContrastTextColor(const QColor& bg, bool pure)
{
    const float l = (0.2126f * static_cast<float>(bg.red()) + 0.7152f * static_cast<float>(bg.green()) +
                     0.0722f * static_cast<float>(bg.blue())) /
                    255.0f;
    if (l > 0.5f)
        return pure ? UIPanelColors::black : UIPanelColors::text_dark;
    return pure ? UIPanelColors::white : UIPanelColors::text_light;
}

// A red mark would not show on a red ground. The limits are strict: a red of exactly 200, or a
// green or blue of 55, still gives the red mark.
QColor GetKeyMarkColor(const QColor& c)
{
    return c.red() > 200 && c.green() < 55 && c.blue() < 55 ? UIPanelColors::magenta : UIPanelColors::red;
}

// Clamping keeps each channel in QColor's valid range for any factor: a negative one gives 0, a
// large one 255. Example: 95 * 0.76 = 72.2 becomes 72.
QColor ScaleColor(const QColor& c, float factor)
{
    return QColor(ClampChannel(static_cast<double>(static_cast<float>(c.red()) * factor)),
                  ClampChannel(static_cast<double>(static_cast<float>(c.green()) * factor)),
                  ClampChannel(static_cast<double>(static_cast<float>(c.blue()) * factor)), c.alpha());
}

QColor AverageColors(const QColor& a, const QColor& b)
{
    // Integer division drops the half: 255 and 56 give 311 / 2 = 155.
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2, 255);
}

QColor GetPressedButtonDarkColor() { return ScaleColor(UIPanelColors::pressedButton, 0.76f); }
QColor GetPreviewHighlightLightColor() { return ScaleColor(UIPanelColors::previewHighlights, 2.0f); }
// Channels clamp separately, so the hue can shift: the default (0, 178, 255) becomes (0, 255,
// 255).
QColor GetSelectionHighlightLightColor() { return ScaleColor(UIPanelColors::selectionHighlights, 2.0f); }
