// UIPanelColors: the one colour palette of the panel view, its painters, the panel manager and the pose-kit views.
//
// Thirteen named entries follow the host's interface colours (RefreshUIColorsFromHost) and can be set by name from
// scripts (SetUIColorByName, through the panel interface's SetColor); four fixed entries never change. The palette is
// process-wide, starts from the built-in defaults whenever the library loads, and is never saved. Entries are 8-bit
// RGB QColors with alpha 255. Host UI thread only; nothing is locked.
//
// Float channels v (nominally 0..1) become trunc(v * 255) clamped to 0..255. Colours stored in controls are linear:
// ApplyDisplayGamma turns a display colour into the stored one, RemoveDisplayGamma the other way (both pass the
// colour through unchanged while the host's gamma correction is off).
#pragma once

#include <orvane/color.h>

#include <QColor>

#include <string>

namespace UIPanelColors {

// ---- named entries (keys as written: "background", "background_even", "hilight", "uiborder", "shadow", "button",
// "text", "pressedButton", "text_light", "text_dark", "previewHighlights", "selectionHighlights", "trackbarSelKeys")
extern QColor background;
extern QColor background_even;
extern QColor hilight;
extern QColor uiborder;
extern QColor shadow;
extern QColor button;
extern QColor text;
extern QColor pressedButton;
extern QColor text_light;
extern QColor text_dark;
extern QColor previewHighlights;
extern QColor selectionHighlights;
extern QColor trackbarSelKeys;

// ---- fixed entries
extern const QColor white;
extern const QColor black;
extern const QColor red;
extern const QColor magenta;

// Number of named entries and their keys in comparison order.
inline constexpr int kNamedCount = 13;
const char* NamedKey(int i);
// The named entry of that key (exact, case-sensitive), or null.
QColor* FindNamed(const std::string& key);
// The built-in default of the named entry i (black outside 0..12).
QColor NamedDefault(int i);
// Puts every named entry back to its default (library load; tests).
void ResetToDefaults();

}  // namespace UIPanelColors

// Sets the named entry from r, g, b in 0..1 (alpha 255); any other name changes nothing.
void SetUIColorByName(const std::string& name, float r, float g, float b);
// Reloads the ten host-driven entries from the host colour manager ("uiborder" takes "hilight"); an entry whose host
// colour has a negative component falls back to its default. Nothing without a colour manager.
void RefreshUIColorsFromHost();
// Linear to display (each channel ^ 1/g) and display to linear (^ g), g the host display gamma; unchanged while the
// host's gamma correction is off or there is no gamma manager.
Color ApplyDisplayGamma(const Color& c);
Color RemoveDisplayGamma(const Color& c);
// The text colour on that background: luminance (0.2126 R + 0.7152 G + 0.0722 B) / 255 above 0.5 gives dark text
// (black when pure), else light text (white when pure).
QColor GetContrastTextColor(const QColor& background, bool pure);
// Magenta on a strongly red colour (R > 200, G < 55, B < 55), red otherwise.
QColor GetKeyMarkColor(const QColor& color);
// Each RGB channel times factor, truncated and clamped; alpha kept.
QColor ScaleColor(const QColor& color, float factor);
// Each RGB channel (a + b) / 2 in integers; alpha 255.
QColor AverageColors(const QColor& a, const QColor& b);
// "pressedButton" x 0.76, "previewHighlights" x 2, "selectionHighlights" x 2, computed at each call.
QColor GetPressedButtonDarkColor();
QColor GetPreviewHighlightLightColor();
QColor GetSelectionHighlightLightColor();
