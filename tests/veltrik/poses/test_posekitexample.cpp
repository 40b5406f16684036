// The example examples/pose-kit.ms: three poses of the demo arm, the thumbnail view saved as a picture, and each
// pose applied back.
#include "posekit_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>

namespace posetest {
namespace {

using PoseKitExample = PoseKitTest;

TEST_F(PoseKitExample, CapturesThreeDifferentPosesAndSavesTheView)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    // The listener is emptied first, so the output taken after the run is this script's alone.
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/pose-kit.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString out = home.filePath(QStringLiteral("pose-kit.png"));
    // An assignment of poseKitPath is put in front of the script's text, so that the picture lands
    // in the test's temporary folder. QuoteString makes the path a valid script string, whatever
    // characters it holds.
    const std::wstring text = L"poseKitPath = " + OrvaneSDK::Script::QuoteString(out.toStdWString()) + L"\n" +
                              QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"pose-kit.ms");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    const std::wstring printed = engine.listener().TakeOutput();
    EXPECT_NE(printed.find(L"poses: 3\n"), std::wstring::npos);
    // The text is compared literally, so a change in how numbers are printed fails here as well as
    // a change of pose.
    EXPECT_NE(printed.find(L"Raised hand: [28.57, 0.0, 35.65]\n"), std::wstring::npos);

    // The kit is found through the active node, so the script has to leave its kit active.
    PoseKit* kit = NodePoseKit(GetActivePoseKitNode());
    ASSERT_NE(kit, nullptr);
    ASSERT_EQ(kit->NumPoses(), 3);
    QImage thumbs[3];
    for (int i = 0; i < 3; ++i) {
        const std::vector<BYTE>& png = kit->GetPose(i)->thumbnail;
        ASSERT_TRUE(thumbs[i].loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) << i;
    }
    // Only neighbouring poses are compared; the first and third pictures are not checked against
    // each other.
    EXPECT_NE(thumbs[0], thumbs[1]);
    EXPECT_NE(thumbs[1], thumbs[2]);
    const QImage view(out);
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view.width(), 320);
}

}  // namespace
}  // namespace posetest
