// The host's vector icons (vectoricon.h).
#include "qtwidgets/vectoricon.h"

#include <QColor>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <QPixmap>
#include <QTransform>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace OrvaneSDK {
namespace {

// One drawable outline with its transforms already applied, so path, stroke width and dashes are
// all in the viewBox's units. An empty fill or stroke means that part is not painted.
struct Shape {
    QPainterPath path;
    std::optional<QColor> fill;
    std::optional<QColor> stroke;
    qreal strokeWidth = 1.0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    std::vector<qreal> dashes;  // in picture units
    qreal opacity = 1.0;
};

// The shapes are in document order, so later ones paint over earlier ones. ReadPicture hands out
// only pictures with a viewBox of positive size and at least one shape.
struct Picture {
    QRectF viewBox;
    std::vector<Shape> shapes;
};

// What a group hands to its children.
struct Style {
    // These defaults follow SVG: black fill and no stroke until an attribute says otherwise.
    std::optional<QColor> fill = QColor(Qt::black);
    std::optional<QColor> stroke;
    qreal strokeWidth = 1.0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    Qt::FillRule rule = Qt::WindingFill;
    std::vector<qreal> dashes;
    // Multiplies down the tree, whereas fillOpacity and strokeOpacity are inherited and replaced.
    qreal opacity = 1.0;
    qreal fillOpacity = 1.0;
    qreal strokeOpacity = 1.0;
    // Maps the element's own units to those of the picture, with the transforms of all enclosing
    // groups included.
    QTransform transform;
};

// ---------------------------------------------------------------- numbers
// Reads numbers one after another from SVG number lists and path data ("1.5.5-2e1" is 1.5, .5, -20).
class Scanner {
public:
    explicit Scanner(const QString& text) : s(text) {}

    void SkipSeparators()
    {
        while (i < s.size() && (s[i].isSpace() || s[i] == QLatin1Char(',')))
            ++i;
    }
    bool AtEnd()
    {
        SkipSeparators();
        return i >= s.size();
    }
    // Only looks at the first character. ParsePathData uses it to tell a new command letter from
    // further numbers for the previous command.
    bool AtNumber()
    {
        SkipSeparators();
        if (i >= s.size())
            return false;
        const QChar c = s[i];
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.');
    }
    // Must not be called at the end of the text, as the index is not checked.
    QChar Take() { return s[i++]; }

    // Returns nullopt when there is no number. The position may then already be past a sign or a
    // dot, so the callers give up at that point and do not try again.
    std::optional<qreal> Number()
    {
        SkipSeparators();
        const int start = i;
        if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
            ++i;
        bool digits = false, dot = false;
        // A second dot ends the number, which is how "1.5.5" splits into 1.5 and .5.
        while (i < s.size() && (s[i].isDigit() || (s[i] == QLatin1Char('.') && !dot))) {
            if (s[i] == QLatin1Char('.'))
                dot = true;
            else
                digits = true;
            ++i;
        }
        if (!digits)
            return std::nullopt;
        if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
            int j = i + 1;
            if (j < s.size() && (s[j] == QLatin1Char('-') || s[j] == QLatin1Char('+')))
                ++j;
            // The e belongs to the number only if digits follow. In "2em" the number is 2 and "em"
            // stays unread, which lets Length refuse the unit.
            if (j < s.size() && s[j].isDigit()) {
                i = j;
                while (i < s.size() && s[i].isDigit())
                    ++i;
            }
        }
        bool ok = false;
        const qreal v = s.mid(start, i - start).toDouble(&ok);
        // A value too large for a double, such as 1e999, is refused, so no infinity reaches the
        // geometry.
        if (!ok || !std::isfinite(v))
            return std::nullopt;
        return v;
    }
    // An arc flag: a single 0 or 1, which may run into the next number ("a1 1 0 013 4").
    std::optional<bool> Flag()
    {
        SkipSeparators();
        // Takes exactly one character. In "013" Number would read 13, while two flags and then a
        // number give 0, 1 and 3.
        if (i < s.size() && (s[i] == QLatin1Char('0') || s[i] == QLatin1Char('1')))
            return s[i++] == QLatin1Char('1');
        return std::nullopt;
    }

private:
    QString s;
    int i = 0;
};

// Accepts a plain number or one in px, so "12px" gives 12. Anything left over, as in "50%" or
// "2em", gives nullopt.
std::optional<qreal> Length(QStringView text)
{
    QString t = text.trimmed().toString();
    if (t.endsWith(QLatin1String("px")))
        t.chop(2);
    Scanner sc(t);
    auto v = sc.Number();
    return v && sc.AtEnd() ? v : std::nullopt;
}

// All or nothing: one unreadable item gives an empty list with ok false. Text without any numbers
// gives an empty list with ok true, so callers check the count themselves.
std::vector<qreal> Numbers(const QString& text, bool* ok)
{
    std::vector<qreal> out;
    Scanner sc(text);
    *ok = true;
    while (!sc.AtEnd()) {
        auto v = sc.Number();
        if (!v) {
            *ok = false;
            return {};
        }
        out.push_back(*v);
    }
    return out;
}

// ---------------------------------------------------------------- path data
// An elliptical arc from `from` to `to` as cubic curves (at most a quarter turn each).
void ArcTo(QPainterPath& path, QPointF from, qreal rx, qreal ry, qreal angleDeg, bool large, bool sweep, QPointF to)
{
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Equal end points leave the ellipse undetermined, and SVG draws nothing then. A zero radius
    // degenerates to a straight line, which also avoids the divisions below.
    if (from == to)
        return;
    if (rx == 0.0 || ry == 0.0) {
        path.lineTo(to);
        return;
    }
    const qreal phi = qDegreesToRadians(angleDeg);
    const qreal cs = std::cos(phi), sn = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes, where the centre is easier to solve for.
    const qreal dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const qreal x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    // Radii too small for the chord grow until they reach it.
    const qreal lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const qreal num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const qreal den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can make num slightly negative when the radii only just reach, so it is held at 0
    // before the root. With radii 1 from (0, 0) to (4, 0), lambda is 4, both radii grow to 2, num
    // is 16 - 16 = 0 and the centre is the chord's midpoint.
    qreal k = den > 0 ? std::sqrt(std::max<qreal>(0, num / den)) : 0;
    // Two ellipses pass through both points; the sign picks the centre whose arc matches the two
    // flags.
    if (large == sweep)
        k = -k;
    const qreal cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
    // Turned back from the ellipse's axes and moved from the chord's midpoint to picture
    // coordinates.
    const qreal cx = cs * cxp - sn * cyp + (from.x() + to.x()) / 2;
    const qreal cy = sn * cxp + cs * cyp + (from.y() + to.y()) / 2;
    const auto angle = [](qreal ux, qreal uy, qreal vx, qreal vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const qreal t1 = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    qreal dt = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // atan2 yields the shorter way round. A full turn is added or taken off when its direction
    // disagrees with sweep, which asks for growing angles.
    if (!sweep && dt > 0)
        dt -= 2 * M_PI;
    else if (sweep && dt < 0)
        dt += 2 * M_PI;
    // The small subtraction keeps rounding from adding a piece: a half turn gives 2 segments, not
    // 3.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9)));
    const qreal step = dt / segments;
    // The usual handle length for approximating an arc with a cubic. For a quarter turn it is 4/3
    // * tan(22.5 degrees), about 0.552 of the radius. It takes the sign of step, so the handles
    // also point the right way for negative turns.
    const qreal alpha = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](qreal t) {
        return QPointF(cx + rx * std::cos(t) * cs - ry * std::sin(t) * sn,
                       cy + rx * std::cos(t) * sn + ry * std::sin(t) * cs);
    };
    const auto derivative = [&](qreal t) {
        return QPointF(-rx * std::sin(t) * cs - ry * std::cos(t) * sn, -rx * std::sin(t) * sn + ry * std::cos(t) * cs);
    };
    qreal t = t1;
    for (int n = 0; n < segments; ++n) {
        const qreal t2 = t + step;
        const QPointF p1 = point(t), p2 = point(t2);
        // The last piece ends on the given point itself, so rounding leaves no gap to the next
        // segment.
        path.cubicTo(p1 + alpha * derivative(t), p2 - alpha * derivative(t2), n + 1 == segments ? to : p2);
        t = t2;
    }
}

// Turns SVG path data into a painter path. Any error gives nullopt for the whole string, not the
// part read so far.
std::optional<QPainterPath> ParsePathData(const QString& d)
{
    QPainterPath path;
    Scanner sc(d);
    QChar command;
    // cur is the pen position, start the beginning of the subpath. lastControl means something
    // only when lastCommand is a curve of the same family.
    QPointF cur, start, lastControl;
    QChar lastCommand;
    while (!sc.AtEnd()) {
        // Numbers where a letter could stand repeat the previous command, so "L1 1 2 2" draws two
        // lines.
        if (!sc.AtNumber()) {
            command = sc.Take();
            if (!QStringLiteral("MmLlHhVvCcSsQqTtAaZz").contains(command))
                return std::nullopt;
        } else if (command.isNull() || command == QLatin1Char('Z') || command == QLatin1Char('z')) {
            return std::nullopt;  // numbers without a command to take them
        }
        const bool rel = command.isLower();
        // Relative commands add the pen position as it was before the command. All points of one
        // curve share this base.
        const QPointF base = rel ? cur : QPointF();
        auto num = [&sc]() { return sc.Number(); };
        auto pt = [&](QPointF& out) {
            auto x = num();
            auto y = x ? num() : std::nullopt;
            if (!y)
                return false;
            out = base + QPointF(*x, *y);
            return true;
        };
        const QChar up = command.toUpper();
        if (up == QLatin1Char('Z')) {
            path.closeSubpath();
            // Closing moves the pen back, and a following relative command counts from there.
            cur = start;
        } else if (up == QLatin1Char('M')) {
            QPointF p;
            if (!pt(p))
                return std::nullopt;
            path.moveTo(p);
            cur = start = p;
            command = rel ? QLatin1Char('l') : QLatin1Char('L');  // further pairs are lines
        } else if (up == QLatin1Char('L')) {
            QPointF p;
            if (!pt(p))
                return std::nullopt;
            path.lineTo(p);
            cur = p;
        } else if (up == QLatin1Char('H') || up == QLatin1Char('V')) {
            auto v = num();
            if (!v)
                return std::nullopt;
            if (up == QLatin1Char('H'))
                cur.setX(rel ? cur.x() + *v : *v);
            else
                cur.setY(rel ? cur.y() + *v : *v);
            path.lineTo(cur);
        } else if (up == QLatin1Char('C') || up == QLatin1Char('S')) {
            QPointF c1, c2, p;
            const QChar prev = lastCommand.toUpper();
            if (up == QLatin1Char('C')) {
                if (!pt(c1))
                    return std::nullopt;
            } else {
                // A smooth curve mirrors the previous control point about the pen: with the pen at
                // (10, 0) and the last control at (8, 3) it is (12, -3). After any other command
                // the pen position itself is used.
                c1 = (prev == QLatin1Char('C') || prev == QLatin1Char('S')) ? 2 * cur - lastControl : cur;
            }
            if (!pt(c2) || !pt(p))
                return std::nullopt;
            path.cubicTo(c1, c2, p);
            lastControl = c2;
            cur = p;
        } else if (up == QLatin1Char('Q') || up == QLatin1Char('T')) {
            QPointF c, p;
            const QChar prev = lastCommand.toUpper();
            if (up == QLatin1Char('Q')) {
                if (!pt(c))
                    return std::nullopt;
            } else {
                c = (prev == QLatin1Char('Q') || prev == QLatin1Char('T')) ? 2 * cur - lastControl : cur;
            }
            if (!pt(p))
                return std::nullopt;
            path.quadTo(c, p);
            // For T this stores the mirrored point, so a chain of T commands goes on mirroring
            // from it.
            lastControl = c;
            cur = p;
        } else {  // A
            // Each value is read only if the one before it was, so a single test of sweep covers
            // all five.
            auto rx = num();
            auto ry = rx ? num() : std::nullopt;
            auto rot = ry ? num() : std::nullopt;
            auto large = rot ? sc.Flag() : std::nullopt;
            auto sweep = large ? sc.Flag() : std::nullopt;
            QPointF p;
            if (!sweep || !pt(p))
                return std::nullopt;
            ArcTo(path, cur, *rx, *ry, *rot, *large, *sweep, p);
            cur = p;
        }
        // Stored in upper case, and as M even though command has already become a line for the
        // pairs that follow.
        lastCommand = up == QLatin1Char('M') ? QChar(QLatin1Char('M')) : up;
    }
    return path;
}

// ---------------------------------------------------------------- attributes
std::optional<QTransform> ParseTransform(const QString& text)
{
    QTransform total;
    int i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i].isSpace() || text[i] == QLatin1Char(',')))
            ++i;
        if (i >= text.size())
            break;
        const int open = text.indexOf(QLatin1Char('('), i), close = text.indexOf(QLatin1Char(')'), i);
        // Missing brackets, or a closing one ahead of the opening one, refuse the whole list.
        if (open < 0 || close < open)
            return std::nullopt;
        const QString name = text.mid(i, open - i).trimmed();
        bool ok = false;
        const std::vector<qreal> v = Numbers(text.mid(open + 1, close - open - 1), &ok);
        if (!ok)
            return std::nullopt;
        // The number of arguments selects the form: translate(5) moves along x only, scale(3)
        // scales both axes, and rotate with three numbers turns about the given point. Any other
        // combination is refused.
        QTransform t;
        if (name == QLatin1String("translate") && (v.size() == 1 || v.size() == 2))
            t.translate(v[0], v.size() == 2 ? v[1] : 0);
        else if (name == QLatin1String("scale") && (v.size() == 1 || v.size() == 2))
            t.scale(v[0], v.size() == 2 ? v[1] : v[0]);
        else if (name == QLatin1String("rotate") && v.size() == 1)
            t.rotate(v[0]);
        else if (name == QLatin1String("rotate") && v.size() == 3)
            t.translate(v[1], v[2]).rotate(v[0]).translate(-v[1], -v[2]);
        else if (name == QLatin1String("matrix") && v.size() == 6)
            t = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        else
            return std::nullopt;
        // QTransform applies the left factor first. For "translate(10) scale(2)" this gives scale
        // * translate, so x = 1 becomes 2 and then 12.
        total = t * total;  // the first named is applied last
        i = close + 1;
    }
    return total;
}

// Returns nullopt for "none" without touching ok, so the caller has to set ok to true beforehand.
// Values QColor cannot parse, such as "url(#a)", clear it.
std::optional<QColor> Paint(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("none"))
        return std::nullopt;
    QColor c(t);
    *ok = c.isValid();
    return c;
}

// Applies one presentation attribute; false when its value cannot be read.
bool Apply(Style& s, QStringView name, const QString& value)
{
    bool ok = true;
    const QString v = value.trimmed();
    if (name == QLatin1String("fill")) {
        s.fill = Paint(v, &ok);
    } else if (name == QLatin1String("stroke")) {
        s.stroke = Paint(v, &ok);
    } else if (name == QLatin1String("stroke-width")) {
        auto w = Length(v);
        ok = w && *w >= 0;
        if (ok)
            s.strokeWidth = *w;
    } else if (name == QLatin1String("stroke-linecap")) {
        // Unknown keywords fall back to the default here, and likewise for the joins and the fill
        // rule, without failing the picture.
        s.cap = v == QLatin1String("round")    ? Qt::RoundCap
                : v == QLatin1String("square") ? Qt::SquareCap
                                               : Qt::FlatCap;
    } else if (name == QLatin1String("stroke-linejoin")) {
        s.join = v == QLatin1String("round")   ? Qt::RoundJoin
                 : v == QLatin1String("bevel") ? Qt::BevelJoin
                                               : Qt::MiterJoin;
    } else if (name == QLatin1String("stroke-dasharray")) {
        std::vector<qreal> d;
        if (v != QLatin1String("none")) {
            d = Numbers(v, &ok);
            // One negative dash makes the whole attribute invalid.
            for (qreal x : d)
                ok = ok && x >= 0;
            if (d.size() % 2 != 0)  // an odd list is repeated to make it even
                d.insert(d.end(), d.begin(), d.end());
        }
        if (ok)
            s.dashes = d;
    } else if (name == QLatin1String("fill-rule")) {
        s.rule = v == QLatin1String("evenodd") ? Qt::OddEvenFill : Qt::WindingFill;
    } else if (name == QLatin1String("opacity") || name == QLatin1String("fill-opacity") ||
               name == QLatin1String("stroke-opacity")) {
        auto o = Length(v);
        ok = o.has_value();
        // Values outside the range are pulled in, so 1.7 counts as 1; only unreadable text is an
        // error.
        const qreal clamped = ok ? std::clamp<qreal>(*o, 0, 1) : 1;
        if (name == QLatin1String("opacity"))
            s.opacity *= clamped;
        else if (name == QLatin1String("fill-opacity"))
            s.fillOpacity = clamped;
        else
            s.strokeOpacity = clamped;
    } else if (name == QLatin1String("transform")) {
        auto t = ParseTransform(v);
        ok = t.has_value();
        // The new transform goes on the left and so acts on the element's points first.
        if (ok)
            s.transform = *t * s.transform;
    }
    // Names not handled above, such as id or width, leave ok true and are ignored.
    return ok;
}

bool ApplyAll(Style& s, const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == QLatin1String("style")) {
            // Splits "fill:red;stroke:none" into declarations and treats each like an attribute of
            // that name. One without a colon fails the picture.
            for (const QString& decl : a.value().toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const int colon = decl.indexOf(QLatin1Char(':'));
                if (colon < 0)
                    return false;
                if (!Apply(s, QStringView(decl).left(colon).trimmed(), decl.mid(colon + 1)))
                    return false;
            }
        } else if (!Apply(s, a.name(), a.value().toString())) {
            return false;
        }
    }
    return true;
}

// A missing attribute counts as 0, the default in SVG. ok is only ever cleared, so a run of calls
// can share one flag that is tested at the end.
qreal Attr(const QXmlStreamAttributes& a, const char* name, bool* ok)
{
    const QStringView v = a.value(QLatin1String(name));
    if (v.isEmpty())
        return 0;
    auto n = Length(v);
    if (!n)
        *ok = false;
    return n.value_or(0);
}

// The geometry of a shape element (in its own units); nullopt for elements that are not shapes, an empty path
// when the element is a shape with broken attributes (flagged through ok).
std::optional<QPainterPath> Geometry(QStringView element, const QXmlStreamAttributes& a, bool* ok)
{
    QPainterPath p;
    if (element == QLatin1String("path")) {
        auto d = ParsePathData(a.value(QLatin1String("d")).toString());
        if (!d)
            *ok = false;
        return d.value_or(QPainterPath());
    }
    if (element == QLatin1String("rect")) {
        const qreal x = Attr(a, "x", ok), y = Attr(a, "y", ok), w = Attr(a, "width", ok), h = Attr(a, "height", ok);
        qreal rx = Attr(a, "rx", ok), ry = Attr(a, "ry", ok);
        // If only one radius is given it serves for both axes. Testing the text and not the value
        // keeps an explicit 0 apart from a missing one.
        if (a.value(QLatin1String("ry")).isEmpty())
            ry = rx;
        if (a.value(QLatin1String("rx")).isEmpty())
            rx = ry;
        // Each radius is limited to half its side: 40 by 10 with rx 8 gives radii 8 and 5. A
        // rectangle without area gives an empty path, which ReadPicture drops without an error.
        if (w > 0 && h > 0)
            p.addRoundedRect(QRectF(x, y, w, h), std::min(rx, w / 2), std::min(ry, h / 2));
        return p;
    }
    if (element == QLatin1String("circle") || element == QLatin1String("ellipse")) {
        const qreal cx = Attr(a, "cx", ok), cy = Attr(a, "cy", ok);
        qreal rx, ry;
        if (element == QLatin1String("circle"))
            rx = ry = Attr(a, "r", ok);
        else
            rx = Attr(a, "rx", ok), ry = Attr(a, "ry", ok);
        if (rx > 0 && ry > 0)
            p.addEllipse(QPointF(cx, cy), rx, ry);
        return p;
    }
    if (element == QLatin1String("line")) {
        p.moveTo(Attr(a, "x1", ok), Attr(a, "y1", ok));
        p.lineTo(Attr(a, "x2", ok), Attr(a, "y2", ok));
        return p;
    }
    if (element == QLatin1String("polyline") || element == QLatin1String("polygon")) {
        bool numbersOk = false;
        const std::vector<qreal> v = Numbers(a.value(QLatin1String("points")).toString(), &numbersOk);
        // The points come in pairs and at least two are needed, so fewer than four numbers or an
        // odd count is an error.
        if (!numbersOk || v.size() % 2 != 0 || v.size() < 4) {
            *ok = false;
            return p;
        }
        p.moveTo(v[0], v[1]);
        for (size_t i = 2; i < v.size(); i += 2)
            p.lineTo(v[i], v[i + 1]);
        if (element == QLatin1String("polygon"))
            p.closeSubpath();
        return p;
    }
    return std::nullopt;
}

// Reads an SVG document into shapes and returns null on anything it cannot read, so an icon is
// drawn whole or not at all. Elements that are not shapes are skipped and are no error.
std::shared_ptr<const Picture> ReadPicture(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    auto pic = std::make_shared<Picture>();
    // Holds one style for each open element: the root, its groups and the shapes. The back is what
    // the next child inherits.
    std::vector<Style> styles;
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Stays balanced because skipCurrentElement consumes the end of a skipped element, so
            // only elements that pushed a style get here.
            if (!styles.empty())
                styles.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        if (!sawRoot) {
            if (name != QLatin1String("svg"))
                return nullptr;
            sawRoot = true;
            bool ok = true;
            const QString vb = a.value(QLatin1String("viewBox")).toString();
            if (!vb.isEmpty()) {
                const std::vector<qreal> v = Numbers(vb, &ok);
                if (!ok || v.size() != 4)
                    return nullptr;
                pic->viewBox = QRectF(v[0], v[1], v[2], v[3]);
            } else {
                // Without a viewBox, the width and height in pixels define the picture's units.
                pic->viewBox = QRectF(0, 0, Attr(a, "width", &ok), Attr(a, "height", &ok));
            }
            // PaintPicture divides by both sides, so a zero or missing size is refused here.
            if (!ok || !(pic->viewBox.width() > 0) || !(pic->viewBox.height() > 0))
                return nullptr;
            Style root;
            if (!ApplyAll(root, a))
                return nullptr;
            styles.push_back(root);
            continue;
        }
        if (styles.empty())
            return nullptr;  // content after the root
        Style s = styles.back();
        // Cleared so that only the element's own transform is collected. The parent's is
        // multiplied in below, and without this reset it would count twice.
        s.transform = QTransform();
        if (!ApplyAll(s, a))
            return nullptr;
        s.transform = s.transform * styles.back().transform;
        if (name == QLatin1String("g")) {
            styles.push_back(s);
            continue;
        }
        bool ok = true;
        std::optional<QPainterPath> geometry = Geometry(name, a, &ok);
        if (!ok)
            return nullptr;
        if (!geometry) {
            xml.skipCurrentElement();  // not drawn, nor anything inside it
            continue;
        }
        // A shape may contain children such as a title, and its end tag pops one style like that
        // of a group.
        styles.push_back(s);  // popped at the element's end
        Shape shape;
        shape.path = s.transform.map(*geometry);
        shape.path.setFillRule(s.rule);
        if (s.fill) {
            shape.fill = *s.fill;
            // The colour's own alpha and the opacity attribute multiply, so an alpha of 0.5 with
            // fill-opacity 0.5 gives 0.25.
            shape.fill->setAlphaF(shape.fill->alphaF() * s.fillOpacity);
        }
        // Width 0 means no stroke in SVG, whereas a QPen of width 0 would draw a hairline.
        if (s.stroke && s.strokeWidth > 0) {
            shape.stroke = *s.stroke;
            shape.stroke->setAlphaF(shape.stroke->alphaF() * s.strokeOpacity);
        }
        // The stroke is drawn in the picture's units: a transform's scale widens it as it does the shape.
        const qreal scale = std::sqrt(std::fabs(s.transform.determinant()));
        // The scale is the root of the area factor, an average for uneven scaling: scale(2, 8) has
        // determinant 16, so a width of 1 becomes 4. A collapsed transform keeps the width
        // unchanged.
        shape.strokeWidth = s.strokeWidth * (scale > 0 ? scale : 1);
        shape.cap = s.cap;
        shape.join = s.join;
        for (qreal d : s.dashes)
            shape.dashes.push_back(d * (scale > 0 ? scale : 1));
        shape.opacity = s.opacity;
        // Shapes that would paint nothing are left out, and a picture without any shapes is
        // refused below.
        if ((shape.fill || shape.stroke) && !shape.path.isEmpty())
            pic->shapes.push_back(std::move(shape));
    }
    if (xml.hasError() || !sawRoot || pic->shapes.empty())
        return nullptr;
    return pic;
}

// ---------------------------------------------------------------- the icon
void PaintPicture(QPainter* p, const Picture& pic, const QRectF& target)
{
    // The smaller ratio fits the whole picture in: a 24 by 24 viewBox in a 48 by 32 target gives
    // min(2, 1.33), so 32 by 32 is drawn with 8 free on the left and right.
    const qreal scale = std::min(target.width() / pic.viewBox.width(), target.height() / pic.viewBox.height());
    if (!(scale > 0))
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Centred in the target, the picture's aspect kept.
    p->translate(target.center());
    p->scale(scale, scale);
    // Acts first on the points: the viewBox's centre goes to the origin, is scaled there and then
    // lands on the target's centre.
    p->translate(-pic.viewBox.center());
    const qreal base = p->opacity();
    for (const Shape& s : pic.shapes) {
        // Multiplied with the opacity the painter came with, so a caller's fading still applies.
        p->setOpacity(base * s.opacity);
        if (s.fill)
            p->fillPath(s.path, *s.fill);
        if (s.stroke) {
            QPen pen(*s.stroke, s.strokeWidth, Qt::SolidLine, s.cap, s.join);
            // Qt counts dashes in pen widths.
            if (!s.dashes.empty() && s.strokeWidth > 0 &&
                std::any_of(s.dashes.begin(), s.dashes.end(), [](qreal d) { return d > 0; })) {
                // Width and dashes were scaled alike, so the ratio is that of the document: a dash
                // of 6 at width 2 becomes 3. A list of zeros only is drawn as a solid line, as SVG
                // asks.
                QVector<qreal> pattern;
                for (qreal d : s.dashes)
                    pattern << d / s.strokeWidth;
                pen.setDashPattern(pattern);
            }
            p->strokePath(s.path, pen);
        }
    }
    p->restore();
}

// Draws the picture anew at each requested size, so it stays sharp. The picture is constant and
// shared, which makes clones cheap.
class VectorIconEngine : public QIconEngine {
public:
    explicit VectorIconEngine(std::shared_ptr<const Picture> picture) : pic(std::move(picture)) {}

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Greying needs finished pixels, so the disabled state goes through a pixmap while the
        // others draw straight to the painter.
        if (mode == QIcon::Disabled)
            p->drawPixmap(rect, pixmap(rect.size(), mode, QIcon::Off));
        else
            PaintPicture(p, *pic, rect);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and the uncovered parts must be transparent.
        img.fill(Qt::transparent);
        if (size.isEmpty())
            return QPixmap::fromImage(img);
        {
            // The extra block ends the painter before the image is read or converted.
            QPainter p(&img);
            PaintPicture(&p, *pic, QRectF(QPointF(0, 0), size));
        }
        if (mode == QIcon::Disabled) {
            // Grey and faded, as disabled buttons show their pictures.
            QImage out = img.convertToFormat(QImage::Format_ARGB32);
            // Works on straight alpha, so the grey value and the alpha can change independently;
            // premultiplied pixels would need their colours reduced too. An opaque pixel goes from
            // alpha 255 to 102.
            for (int y = 0; y < out.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb c = row[x];
                    const int g = qGray(c);
                    row[x] = qRgba(g, g, g, qAlpha(c) * 2 / 5);
                }
            }
            return QPixmap::fromImage(out);
        }
        return QPixmap::fromImage(img);
    }

    // Any size can be drawn, so the request is granted as it is.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new VectorIconEngine(pic); }
    QString key() const override { return QStringLiteral("OrvaneVectorIcon"); }

private:
    std::shared_ptr<const Picture> pic;
};

}  // namespace

QIcon VectorIconFromSvg(const QByteArray& svg)
{
    std::shared_ptr<const Picture> pic = ReadPicture(svg);
    // Unreadable data gives a null QIcon, which callers can test with isNull(). The icon takes
    // ownership of the engine.
    return pic ? QIcon(new VectorIconEngine(std::move(pic))) : QIcon();
}

}  // namespace OrvaneSDK
