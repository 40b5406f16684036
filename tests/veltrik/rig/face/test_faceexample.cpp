// The face example: examples/face.ms builds a face rig, poses its main controls and renders the face and its
// panel; both pictures must be written and the panel must show its picture behind the pickers.
#include "rigsystem_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>
#include <QString>

using namespace rigsys;

namespace {

class FaceExample : public Fixture {};

TEST_F(FaceExample, BuildsPosesAndRendersFaceAndPanel)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/face.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString face = home.filePath(QStringLiteral("face.png"));
    const QString panel = home.filePath(QStringLiteral("face-panel.png"));
    const std::wstring text =
        L"faceOutputPath = " + OrvaneSDK::Script::QuoteString(face.toStdWString()) + L"\n" +
        L"facePanelOutputPath = " + OrvaneSDK::Script::QuoteString(panel.toStdWString()) + L"\n" +
        QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"test");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    const std::wstring out = engine.listener().TakeOutput();
    EXPECT_NE(out.find(L"face controls: 62"), std::wstring::npos);
    EXPECT_NE(out.find(L": true"), std::wstring::npos);

    const QImage faceImage(face);
    ASSERT_FALSE(faceImage.isNull());
    const QImage panelImage(panel);
    ASSERT_FALSE(panelImage.isNull());
    // The picture's skin tone fills the panel between the pickers (between the eyes, above the nose).
    const QColor skin = panelImage.pixelColor(428, 380);
    EXPECT_GT(skin.red(), 200);
    EXPECT_GT(skin.red(), skin.blue());
}

}  // namespace
