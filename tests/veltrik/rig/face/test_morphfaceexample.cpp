// The morph face example: examples/morph-face.ms builds a morph-based face, poses a head mesh through the panel's
// sliders and renders the head and the panel; both pictures must be written and the head must have moved.
#include "rigsystem_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>
#include <QString>

using namespace rigsys;

namespace {

class MorphFaceExample : public Fixture {};

TEST_F(MorphFaceExample, PosesTheHeadAndRendersHeadAndPanel)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/morph-face.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString head = home.filePath(QStringLiteral("morph-face.png"));
    const QString panel = home.filePath(QStringLiteral("morph-face-panel.png"));
    const std::wstring text =
        L"morphFaceInputDir = " + OrvaneSDK::Script::QuoteString(QStringLiteral(VELTRIK_SOURCE_DIR "/examples").toStdWString()) +
        L"\nmorphFaceOutputPath = " + OrvaneSDK::Script::QuoteString(head.toStdWString()) + L"\n" +
        L"morphFacePanelOutputPath = " + OrvaneSDK::Script::QuoteString(panel.toStdWString()) + L"\n" +
        QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"test");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    const std::wstring out = engine.listener().TakeOutput();
    EXPECT_NE(out.find(L"channels shared: 59"), std::wstring::npos);
    // The open jaw takes the chin below the neutral head's -11.
    EXPECT_NE(out.find(L"lowest point of the head: -13.4"), std::wstring::npos);
    EXPECT_NE(out.find(L": true"), std::wstring::npos);
    EXPECT_FALSE(QImage(head).isNull());
    EXPECT_FALSE(QImage(panel).isNull());
}

}  // namespace
