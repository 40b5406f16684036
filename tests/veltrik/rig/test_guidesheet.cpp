// The example sheet of rig guides: examples/rig-guides.ms renders four rig types from the front and the side into
// one picture; every one of the eight cells must hold drawn guides.
#include "rigsystem_fixture.h"

#include <orvane/render.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>
#include <orvane/viewport.h>

#include <QFile>
#include <QImage>
#include <QString>

using namespace rigsys;

namespace {

// Runs the example script through the script engine, then checks its result twice: by the text it
// printed and by the pixels of the picture it saved. The scene the script leaves behind supplies
// each rig's bounding box, which a viewport of the picture's size turns into the pixel area to
// search.
class GuideSheet : public Fixture {};

TEST_F(GuideSheet, ExampleDrawsEveryCell)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    // The engine is the current shared one, so older output is dropped before the search for the
    // summary line.
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/rig-guides.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString png = home.filePath(QStringLiteral("guides.png"));
    // The path is assigned ahead of the script's own text, so it is already set when that text
    // runs.
    const std::wstring text = L"rigGuideSheetPath = " + OrvaneSDK::Script::QuoteString(png.toStdWString()) + L"\n" +
                              QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"test");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    EXPECT_NE(engine.listener().TakeOutput().find(L"4 rig types rendered"), std::wstring::npos);

    QImage image(png);
    ASSERT_FALSE(image.isNull());
    // Same size as the picture, so projected points are its pixel coordinates. The redraw must
    // come before the zoom, which fits the view to what was recorded.
    ViewExp vpt(VIEW_FRONT, image.width(), image.height());
    OrvaneSDK::InstallSceneHooks(vpt);
    RedrawViewport(vpt, [](ViewExp& v) { OrvaneSDK::DisplayScene(v, 0); });
    vpt.ZoomExtentsRecording();
    const ViewCamera& cam = vpt.getGW()->camera();
    // Holds as the background only while nothing is drawn in the top left corner.
    const QRgb background = image.pixel(0, 0);
    for (const wchar_t* type : {L"Biped", L"Quadruped", L"Insect", L"Face"}) {
        for (const wchar_t* view : {L"_front", L"_side"}) {
            const std::wstring name = std::wstring(L"Rig_") + type + view;
            SCOPED_TRACE(N(name));
            INode* n = core()->GetINodeByName(name.c_str());
            ASSERT_NE(n, nullptr);
            auto* rig = dynamic_cast<RigSystem*>(n->GetObjectRef());
            ASSERT_NE(rig, nullptr);
            Box3 box;
            box.Init();
            rig->GetWorldBoundBox(0, n, &vpt, box);
            Point3 lo, hi;
            ASSERT_TRUE(cam.WorldToScreen(box.pmin, image.width(), image.height(), lo));
            ASSERT_TRUE(cam.WorldToScreen(box.pmax, image.width(), image.height(), hi));
            int drawn = 0;
            // Screen y may run against world z, hence the min and max: lo.y 180.6 and hi.y 40.2
            // scan rows 40 to 180.
            for (int y = static_cast<int>(std::min(lo.y, hi.y)); y <= static_cast<int>(std::max(lo.y, hi.y)); ++y)
                for (int x = static_cast<int>(std::min(lo.x, hi.x)); x <= static_cast<int>(std::max(lo.x, hi.x)); ++x)
                    if (image.valid(x, y) && image.pixel(x, y) != background)
                        ++drawn;
            EXPECT_GT(drawn, 200);
        }
    }
}

}  // namespace
