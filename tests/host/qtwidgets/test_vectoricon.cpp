// The host's vector icons: SVG pictures found by name and painted at the size asked for, what of the format is
// drawn, what is refused, and the host's own icons.
#include <orvane/qtwidgets.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace OrvaneSDK;

namespace {

// A folder of icon files searched by name; the icon cache is forgotten around each test.
class VectorIconTest : public ::testing::Test {
protected:
    // An invalid temporary folder ends the set-up at the first assertion, before its path joins
    // the search list.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AddIconSearchPath(dir.path());
        ClearIconCache();
    }
    // QTemporaryDir deletes its folder together with the fixture, so the cache is emptied here to
    // keep icons read from it out of the next test.
    void TearDown() override { ClearIconCache(); }

    // Writes NAME.svg (or another file) into the folder.
    void Write(const QString& file, const QByteArray& bytes)
    {
        // QFile does not create missing folders, so the parent is made first: "Case/Draw0.svg"
        // needs "Case" to exist.
        QDir().mkpath(QFileInfo(dir.filePath(file)).path());
        QFile f(dir.filePath(file));
        // A failed assertion returns from this helper only; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Forgetting the cache after the write makes the next load look at the folder again, even
        // for a name already asked for.
        ClearIconCache();
    }

    QTemporaryDir dir;
};

// One fixed pixel format, with colour not multiplied by alpha, lets the callers compare pixels and
// whole images whatever format the pixmap had.
QImage Render(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(side, side, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A pixel probe at a point of a 24 x 24 rendering: the colour expected there (alpha 0: nothing painted).
struct Probe {
    // With a 24 unit view box one unit is one pixel, so a probe reads as an SVG coordinate. In the
    // 48 unit case a unit is half a pixel: the 24 unit square covers pixels 0 to 11, so 6 is
    // painted and 18 is not.
    int x, y;
    QRgb colour;
};

constexpr QRgb kNone = 0;

struct DrawCase {
    const char* what;
    const char* svg;
    std::vector<Probe> probes;
};

// Each case pairs a small picture with points that must be painted and points that must stay
// empty, so that a shape drawn too large fails as well as one left out.
TEST_F(VectorIconTest, DrawsWhatTheFileDescribes)
{
    // The arc cases follow from the geometry. The chord from x 4 to 20 at y 14 has half length 8,
    // so with radius 10 the centre lies 6 away from it. The small arc has its centre at y 20 and
    // peaks at y 10, which leaves (12,6) empty. The large arc has its centre at y 8, reaches x 2
    // on the left and so covers (3,8). In the rotation case a point (x, y) goes to (24 - y, x),
    // which lays the upright bar over x 12 to 24 and y 10 to 14.
    const DrawCase cases[] = {
        {"a filled rectangle",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="4" y="4" width="16" height="16"
            fill="#ff0000"/></svg>)svg",
         {{12, 12, qRgba(255, 0, 0, 255)}, {2, 2, kNone}, {21, 21, kNone}}},
        {"relative path commands and the default black fill",
         R"svg(<svg viewBox="0 0 24 24"><path d="m4 4h16v8h-16z"/></svg>)svg",
         {{12, 6, qRgba(0, 0, 0, 255)}, {12, 16, kNone}}},
        {"a stroked circle is hollow",
         R"svg(<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="8" fill="none" stroke="#0000ff"
            stroke-width="2"/></svg>)svg",
         {{12, 12, kNone}, {19, 12, qRgba(0, 0, 255, 255)}}},
        {"a group passes its fill and transform to its children",
         R"svg(<svg viewBox="0 0 24 24"><g fill="#00ff00" transform="translate(12 0)"><rect width="12"
            height="24"/></g></svg>)svg",
         {{6, 12, kNone}, {18, 12, qRgba(0, 255, 0, 255)}}},
        {"even-odd leaves a hole",
         R"svg(<svg viewBox="0 0 24 24"><path fill-rule="evenodd" fill="#ff0000"
            d="M2 2H22V22H2Z M8 8H16V16H8Z"/></svg>)svg",
         {{12, 12, kNone}, {4, 12, qRgba(255, 0, 0, 255)}}},
        {"a half circle over the top",
         R"svg(<svg viewBox="0 0 24 24"><path fill="#000" d="M2 12 A10 10 0 0 1 22 12 Z"/></svg>)svg",
         {{12, 5, qRgba(0, 0, 0, 255)}, {12, 18, kNone}}},
        {"the small arc over a chord shorter than the diameter",
         R"svg(<svg viewBox="0 0 24 24"><path fill="#000" d="M4 14 A10 10 0 0 1 20 14 Z"/></svg>)svg",
         {{12, 12, qRgba(0, 0, 0, 255)}, {12, 6, kNone}, {12, 18, kNone}}},
        {"the large arc over the same chord",
         R"svg(<svg viewBox="0 0 24 24"><path fill="#000" d="m4 14 a10 10 0 1 1 16 0 z"/></svg>)svg",
         {{12, 4, qRgba(0, 0, 0, 255)}, {3, 8, qRgba(0, 0, 0, 255)}, {12, 18, kNone}}},
        {"the view box scales the picture",
         R"svg(<svg viewBox="0 0 48 48"><rect width="24" height="24" fill="#ff0000"/></svg>)svg",
         {{6, 6, qRgba(255, 0, 0, 255)}, {18, 18, kNone}}},
        {"a style attribute and opacity",
         R"svg(<svg viewBox="0 0 24 24"><rect width="24" height="24" style="fill:#0000ff; opacity:0.5"/></svg>)svg",
         {{12, 12, qRgba(0, 0, 255, 128)}}},
        {"rotate about a centre",
         R"svg(<svg viewBox="0 0 24 24"><rect x="10" y="0" width="4" height="12" fill="#000"
            transform="rotate(90 12 12)"/></svg>)svg",
         {{18, 12, qRgba(0, 0, 0, 255)}, {12, 4, kNone}}},
        {"elements that are not drawn are passed over with their content",
         R"svg(<svg viewBox="0 0 24 24"><title>x</title><defs><rect width="24" height="24"/></defs>
            <polygon points="0,0 24,0 24,24" fill="#ff0000"/></svg>)svg",
         {{20, 4, qRgba(255, 0, 0, 255)}, {4, 20, kNone}}},
    };
    int n = 0;
    for (const DrawCase& c : cases) {
        // The running number gives each case a file and icon name of its own, such as Case/Draw0.
        const QString name = QStringLiteral("Case/Draw%1").arg(n++);
        Write(name + ".svg", c.svg);
        const QIcon icon = LoadOrvaneMultiResIcon(name);
        ASSERT_FALSE(icon.isNull()) << c.what;
        const QImage img = Render(icon, 24);
        // The size is asserted before probing because QImage::pixel is only valid for coordinates
        // inside the image.
        ASSERT_EQ(img.size(), QSize(24, 24)) << c.what;
        for (const Probe& p : c.probes) {
            const QRgb got = img.pixel(p.x, p.y);
            // A fully transparent pixel has no meaningful colour, so only its alpha is checked.
            if (qAlpha(p.colour) == 0) {
                EXPECT_EQ(qAlpha(got), 0) << c.what << " at " << p.x << "," << p.y;
                continue;
            }
            // Half opacity falls between two byte values, 127 and 128, hence the tolerance.
            EXPECT_NEAR(qAlpha(got), qAlpha(p.colour), 2) << c.what << " at " << p.x << "," << p.y;
            // Premultiplied colour is compared unpremultiplied.
            const QColor seen = QColor::fromRgba(got);
            // At alpha 128 one step of a premultiplied channel becomes about two steps once the
            // alpha is divided out, so rounding needs a little room here.
            EXPECT_NEAR(seen.red(), qRed(p.colour), 3) << c.what;
            EXPECT_NEAR(seen.green(), qGreen(p.colour), 3) << c.what;
            EXPECT_NEAR(seen.blue(), qBlue(p.colour), 3) << c.what;
        }
    }
}

// A fault anywhere refuses the whole picture, with no partial drawing: the path "M4 4 L x 9"
// begins with a valid move and still gives a null icon. Well-formed files that would paint nothing
// are refused as well.
TEST_F(VectorIconTest, BrokenOrEmptyFilesGiveNoIcon)
{
    const std::pair<const char*, const char*> cases[] = {
        {"not XML", "this is not a picture"},
        {"not well-formed", R"svg(<svg viewBox="0 0 24 24"><rect width="4" height="4">)svg"},
        {"another root", R"svg(<html><rect width="4" height="4"/></html>)svg"},
        {"path data that does not parse", R"svg(<svg viewBox="0 0 24 24"><path d="M4 4 L x 9"/></svg>)svg"},
        {"numbers before any command", R"svg(<svg viewBox="0 0 24 24"><path d="4 4 L 9 9"/></svg>)svg"},
        {"a colour that is not one", R"svg(<svg viewBox="0 0 24 24"><rect width="4" height="4" fill="#zz"/></svg>)svg"},
        {"no size", R"svg(<svg><rect width="4" height="4"/></svg>)svg"},
        {"a view box of three numbers", R"svg(<svg viewBox="0 0 24"><rect width="4" height="4"/></svg>)svg"},
        {"nothing drawn", R"svg(<svg viewBox="0 0 24 24"/>)svg"},
        {"neither fill nor stroke", R"svg(<svg viewBox="0 0 24 24"><rect width="4" height="4" fill="none"/></svg>)svg"},
        {"a broken transform", R"svg(<svg viewBox="0 0 24 24"><rect width="4" height="4" transform="skew(3"/></svg>)svg"},
    };
    int n = 0;
    for (const auto& [what, svg] : cases) {
        const QString name = QStringLiteral("Case/Broken%1").arg(n++);
        Write(name + ".svg", svg);
        // A non-fatal check lets the remaining cases run after one fails.
        EXPECT_TRUE(LoadOrvaneMultiResIcon(name).isNull()) << what;
    }
}

TEST_F(VectorIconTest, PaintedSharpAtEverySizeAndGreyWhenDisabled)
{
    Write("Case/Sizes.svg", R"svg(<svg viewBox="0 0 24 24"><rect x="12" width="12" height="24" fill="#ff0000"/></svg>)svg");
    const QIcon icon = LoadOrvaneMultiResIcon(QStringLiteral("Case/Sizes"));
    ASSERT_FALSE(icon.isNull());
    // The red half begins at side / 2, which is pixel 8 at size 16 and pixel 48 at size 96. The
    // probes sit near the outer edges, away from that boundary, so its blending cannot affect
    // them.
    for (int side : {16, 24, 36, 48, 96}) {
        const QImage img = Render(icon, side);
        ASSERT_EQ(img.size(), QSize(side, side));
        EXPECT_EQ(img.pixel(side - 2, side / 2), qRgba(255, 0, 0, 255)) << side;
        EXPECT_EQ(qAlpha(img.pixel(1, side / 2)), 0) << side;
    }
    const QImage disabled = Render(icon, 24, QIcon::Disabled);
    // Pixel (20, 12) lies in the red half, so equal channels here show that the colour was
    // removed, and the alpha between the limits shows that the picture was also faded.
    const QRgb d = disabled.pixel(20, 12);
    EXPECT_GT(qAlpha(d), 0);
    EXPECT_LT(qAlpha(d), 255);
    const QColor grey = QColor::fromRgba(d);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

TEST_F(VectorIconTest, ImagesComeBeforeTheVectorPicture)
{
    // This must come before the PNG is saved: Write creates the "Case" folder, which QImage::save
    // would not do.
    Write("Case/Both.svg", R"svg(<svg viewBox="0 0 24 24"><rect width="24" height="24" fill="#ff0000"/></svg>)svg");
    QImage png(16, 16, QImage::Format_ARGB32);
    png.fill(QColor(0, 0, 255));
    ASSERT_TRUE(png.save(dir.filePath("Case/Both_16.png")));
    // The PNG was saved without going through Write, so the cache has to be cleared by hand.
    ClearIconCache();
    // The name uses a backslash where the files were written with a slash; both must lead to the
    // same icon. Blue then means the PNG was used and red the SVG.
    const QImage img = Render(LoadOrvaneMultiResIcon(QStringLiteral("Case\\Both")), 16);
    EXPECT_EQ(img.pixel(8, 8), qRgba(0, 0, 255, 255));
}

// Pictures, not blank squares: a fair share of the pixels differs from the corner.
bool ShowsAPicture(const QImage& img)
{
    // A null image has no corner pixel to compare with.
    if (img.isNull())
        return false;
    int differ = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            differ += img.pixel(x, y) != img.pixel(0, 0);
    // At least a tenth of the pixels must differ, written as a product to avoid integer division:
    // a 24 x 24 image has 576 pixels and needs 58.
    return differ * 10 >= img.width() * img.height();
}

TEST(HostIcons, EveryHostIconIsItsOwnPicture)
{
    const char* names[] = {kIconAlignToX,
                           kIconAlignToY,
                           kIconAlignToZ,
                           kIconLink,
                           kIconLayers,
                           "AnimationLayer/AddAnimLayer",
                           "AnimationLayer/DeleteAnimLayer",
                           "AnimationLayer/CollapseAnimLayer",
                           "AnimationLayer/DisableAnimLayer"};
    std::vector<QImage> seen;
    for (const char* name : names) {
        const QIcon icon = LoadOrvaneMultiResIcon(QString::fromLatin1(name));
        ASSERT_FALSE(icon.isNull()) << name;
        const QImage img = Render(icon, 24);
        EXPECT_TRUE(ShowsAPicture(img)) << name;
        for (const QImage& other : seen)
            EXPECT_NE(img, other) << name << " looks like another icon";
        // Added only after the comparisons, so an icon is never compared with itself while each
        // pair is still checked once.
        seen.push_back(img);
    }
}

}  // namespace
