// The example sheet of all control shapes: the script examples/control-shapes-splines.ms builds one shape node of
// each type in a grid and renders it from above; every grid cell of the picture must hold drawn pixels. Also the
// shape's class and interface as scripts see them.
#include "controlshape_fixture.h"

#include "helpers/shapecatalog.h"

#include <orvane/render.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>
#include <QString>

#include <string>

using namespace cstest;

namespace {

class SheetTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        engine = &OrvaneSDK::Script::Engine::Current();
        OrvaneSDK::ScriptBridge::Install(*engine);
        engine->listener().Clear();
    }
    // Runs script text; an error fails the test with its report.
    bool Run(const std::wstring& text)
    {
        const OrvaneSDK::Script::RunResult r = engine->Run(text, L"test");
        if (!r.ok)
            ADD_FAILURE() << QString::fromStdWString(r.ErrorReport()).toStdString();
        return r.ok;
    }
    std::wstring Output() { return engine->listener().TakeOutput(); }

    OrvaneSDK::Script::Engine* engine = nullptr;
};

}  // namespace

TEST_F(SheetTest, ExampleRendersEveryShapeTypeIntoItsCell)
{
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/control-shapes-splines.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const std::wstring text = QString::fromUtf8(script.readAll()).toStdWString();
    const QString png = home.filePath(QStringLiteral("sheet.png"));
    ASSERT_TRUE(Run(L"controlShapeSheetPath = " + OrvaneSDK::Script::QuoteString(png.toStdWString())));
    ASSERT_TRUE(Run(text));
    EXPECT_NE(Output().find(L"43 control shapes rendered to"), std::wstring::npos);

    QImage image(png);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 1120);

    // The camera the script's render used: a top view framed on what the scene drew.
    ViewExp vpt(VIEW_TOP, image.width(), image.height());
    OrvaneSDK::InstallSceneHooks(vpt);
    auto draw = [](ViewExp& v) { OrvaneSDK::DisplayScene(v, 0); };
    RedrawViewport(vpt, draw);
    vpt.ZoomExtentsRecording();
    const ViewCamera& cam = vpt.getGW()->camera();

    const QRgb background = image.pixel(0, 0);
    Point3 a, b;
    ASSERT_TRUE(cam.WorldToScreen(Point3(0, 0, 0), image.width(), image.height(), a));
    ASSERT_TRUE(cam.WorldToScreen(Point3(40, 0, 0), image.width(), image.height(), b));
    const int half = static_cast<int>((b.x - a.x) * 0.45f);
    ASSERT_GT(half, 10);
    for (int type = 0; type < kControlShapeTypeCount; ++type) {
        SCOPED_TRACE(GetControlShapeTypeName(type).size() ? QString::fromStdWString(GetControlShapeTypeName(type))
                                                                  .toStdString()
                                                            : std::string("?"));
        INode* n = core()->GetINodeByName((L"Shape_" + std::to_wstring(type)).c_str());
        ASSERT_NE(n, nullptr);
        auto* s = dynamic_cast<ControlShape*>(n->GetObjectRef());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetType(), type);
        Point3 c;
        ASSERT_TRUE(cam.WorldToScreen(n->GetNodeTM(0).GetTrans(), image.width(), image.height(), c));
        int drawn = 0;
        for (int y = static_cast<int>(c.y) - half; y <= static_cast<int>(c.y) + half; ++y)
            for (int x = static_cast<int>(c.x) - half; x <= static_cast<int>(c.x) + half; ++x)
                if (image.valid(x, y) && image.pixel(x, y) != background)
                    ++drawn;
        EXPECT_GT(drawn, 5);
    }
}

TEST_F(SheetTest, ScriptsReachTheInterfaceAndTheBlock)
{
    ASSERT_TRUE(Run(L"s = ControlShape name:\"C1\" size:12\n"
                    L"print s.type\n"
                    L"s.type = #Gear\n"
                    L"print s.type\n"
                    L"s.gizmoPos = [1,2,3]\n"
                    L"print s.gizmoPos\n"
                    L"print s.size\n"
                    L"print s.baseObject.scale\n"
                    L"s.selector_face_sel = #(2, 4)\n"
                    L"print s.selector_face_sel\n"));
    EXPECT_EQ(Output(), L"#Sphere\n#Gear\n[1,2,3]\n12.0\n100.0\n#(2, 4)\n");
    // A wrong value is a script error, not a crash.
    const OrvaneSDK::Script::RunResult r = engine->Run(L"$C1.type = #Blob", L"test");
    EXPECT_FALSE(r.ok);
}
