// The host's vector icons: a small SVG subset read once and painted by QPainter at whatever size a button asks for.
//
// Read: <svg> (viewBox, else width and height), <g>, <path>, <rect> (rx, ry), <circle>, <ellipse>, <line>,
// <polyline>, <polygon>. Presentation attributes, also inside a style attribute: fill, stroke (a colour QColor
// reads, or "none"), stroke-width, stroke-dasharray, stroke-linecap, stroke-linejoin, fill-rule, opacity,
// fill-opacity, stroke-opacity; groups pass them to their children. transform: translate, scale, rotate (with a
// centre), matrix. Path data: every command of M L H V C S Q T A Z, absolute and relative. Other elements are
// passed over with what they hold; attributes it does not know are passed over.
// A file that is not well-formed or whose path data does not parse gives no picture at all: a half-read icon
// would show something other than what was drawn.
#pragma once

#include <QByteArray>
#include <QIcon>

namespace OrvaneSDK {

// The icon of an SVG file's bytes; null when the bytes are not such a file or paint nothing.
QIcon VectorIconFromSvg(const QByteArray& svg);

}  // namespace OrvaneSDK
