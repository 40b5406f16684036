// All 43 control shapes drawn in a grid and painted to a PNG under the build folder: every cell must show its shape.
#include "helpers/shapecatalog.h"
#include "helpers/shapedraw.h"
#include "shapes_fixture.h"

#include <orvane/render.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace shapetest;

namespace {

constexpr int kColumns = 7;
constexpr int kRows = 7;
constexpr int kCell = 120;             // pixels per cell
constexpr float kCellWorld = 30.0f;    // world units per cell
constexpr float kShapeSize = 20.0f;

// Whether a pixel shows the shapes' yellow rather than the background or the white labels.
bool IsShapePixel(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 100;
}

}  // namespace

using ShapeGallery = WithStrings;

TEST_F(ShapeGallery, EveryShapeDrawsInItsCell)
{
    GraphicsWindow gw(kColumns * kCell, kRows * kCell, VIEW_TOP);
    gw.camera().SetWorldWidth(kColumns * kCellWorld);
    gw.resetForRedraw();

    // Cell centre of type i, in world units, with row 0 at the top of the picture.
    auto centre = [](int type) {
        const int col = type % kColumns, row = type / kColumns;
        return Point3((static_cast<float>(col) - (kColumns - 1) * 0.5f) * kCellWorld,
                      ((kRows - 1) * 0.5f - static_cast<float>(row)) * kCellWorld, 0.0f);
    };
    for (int type = 0; type < kControlShapeTypeCount; ++type) {
        ControlShapeParams p;
        p.type = type;
        p.size = kShapeSize;
        // None shows only its offset line: move its shape so that the line is seen.
        if (type == 0) {
            p.offsetLine = true;
            p.gizmo = TransMatrix(Point3(8, 8, 0));
        }
        ControlShapeDrawState s;
        s.objectTM = TransMatrix(centre(type));
        s.wireColor = Color(1.0f, 0.85f, 0.1f);
        // Tilt the solids a little so that their depth shows from above.
        if (type == 9 || type == 10 || type == 12 || type == 14 || type == 15 || type == 19 || type == 35 ||
            type == 38 || type == 39 || type == 42) {
            Matrix3 tilt = RotateXMatrix(-0.6f);
            tilt.RotateZ(0.4f);
            tilt.SetTrans(centre(type));
            s.objectTM = tilt;
        }
        ASSERT_EQ(DrawControlShape(&gw, p, s), 1) << type;

        // The name under the shape, in window coordinates.
        gw.setColor(TEXT_COLOR, 1.0f, 1.0f, 1.0f);
        const int col = type % kColumns, row = type / kColumns;
        const Point3 at(static_cast<float>(col * kCell + 6), static_cast<float>(row * kCell + kCell - 6), 0.0f);
        const std::wstring label = std::to_wstring(type) + L" " + GetControlShapeTypeName(type);
        gw.wText(&at, label.c_str());
    }

    RenderOptions options;
    options.background = Color(0.12f, 0.12f, 0.14f);
    const QImage image = RenderRecording(gw, gw.camera(), options);
    ASSERT_EQ(image.width(), kColumns * kCell);
    ASSERT_EQ(image.height(), kRows * kCell);

    const std::wstring dir = QDir(QStringLiteral(VELTRIK_BINARY_DIR)).filePath(QStringLiteral("shapes")).toStdWString();
    QDir().mkpath(QString::fromStdWString(dir));
    const std::wstring path = dir + L"/control_shapes.png";
    std::wstring error;
    ASSERT_TRUE(WriteImagePNG(image, path, &error)) << QString::fromStdWString(error).toStdString();
    EXPECT_TRUE(QFileInfo(QString::fromStdWString(path)).size() > 0);

    for (int type = 0; type < kControlShapeTypeCount; ++type) {
        const int col = type % kColumns, row = type / kColumns;
        int count = 0;
        for (int y = row * kCell; y < row * kCell + kCell - 20; ++y)
            for (int x = col * kCell; x < (col + 1) * kCell; ++x)
                if (IsShapePixel(image.pixel(x, y)))
                    ++count;
        EXPECT_GT(count, 20) << "type " << type << " draws nothing in its cell";
    }
    // The two cells past the catalogue stay empty.
    for (int cell = kControlShapeTypeCount; cell < kColumns * kRows; ++cell) {
        const int col = cell % kColumns, row = cell / kColumns;
        int count = 0;
        for (int y = row * kCell; y < (row + 1) * kCell; ++y)
            for (int x = col * kCell; x < (col + 1) * kCell; ++x)
                if (IsShapePixel(image.pixel(x, y)))
                    ++count;
        EXPECT_EQ(count, 0) << "cell " << cell;
    }
}
