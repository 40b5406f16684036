// The example examples/curve-ik-tail.ms: builds a tail with CreateCurveIKSolver, animates its points and wave, and
// renders four frames from above.
#include "test_curveik_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace curveiktest {
namespace {

using CurveExampleTest = CurveTest;

// Runs the shipped example script in the script engine, then judges it by two things it leaves
// behind: the text printed to the listener and the PNG frames written to a temporary folder. The
// listener is cleared before the run, so the printed text comes from this run only. The folder is
// removed when the test ends.
TEST_F(CurveExampleTest, TailExampleSwaysAndRendersFrames)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/curve-ik-tail.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    // One assignment goes in front of the script's own text, so its frames land in the temporary
    // folder; QuoteString makes the path a valid string literal.
    const std::wstring text = L"curveIKOutputDir = " + OrvaneSDK::Script::QuoteString(home.path().toStdWString()) +
                              L"\n" + QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"curve-ik-tail.ms");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    const std::wstring printed = engine.listener().TakeOutput();
    EXPECT_NE(printed.find(L"points: 4, joints: 9, length: 80.0\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"frame 0: tip at [80.0, 19.0]\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"frame 15: tip at [80.0, -19.0]\n"), std::wstring::npos);
    QImage frames[4];
    for (int k = 0; k < 4; ++k) {
        frames[k] = QImage(home.filePath(QStringLiteral("curve-ik-tail-%1.png").arg(k)));
        // A missing or unreadable file loads as a null image, so this stops before the
        // comparisons.
        ASSERT_FALSE(frames[k].isNull()) << k;
    }
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
}

}  // namespace
}  // namespace curveiktest
