// The example examples/import.ms: a walk cycle imported onto the default two-legged rig moves its bones, the renders
// of two frames differ, Bake Scene keeps every bone where it was at several frames, and one undo brings the rig back.
#include "rig_fixture.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

using ImportExampleTest = rigtest::SceneTest;

TEST_F(ImportExampleTest, WalkCycleMovesTheRigAndTheBakeKeepsIt)
{
    QTemporaryDir home;
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/import.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const std::wstring text =
        L"importInputDir = " + OrvaneSDK::Script::QuoteString(VELTRIK_SOURCE_DIR L"/examples") +
        L"\nimportOutputDir = " + OrvaneSDK::Script::QuoteString(home.path().toStdWString()) + L"\n" +
        QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"import.ms");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    const std::wstring printed = engine.listener().TakeOutput();
    EXPECT_NE(printed.find(L"built the two-legged rig: 174 nodes, 73 bones\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"imported; the loaded nodes are gone again: true\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"baked: the same positions at frames 0, 8, 16, 24: true\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"after one undo the main control carries its marker again: true\n"), std::wstring::npos);

    const QImage first(home.filePath(QStringLiteral("import-walk-0.png")));
    const QImage middle(home.filePath(QStringLiteral("import-walk-16.png")));
    const QImage baked(home.filePath(QStringLiteral("import-walk-baked-16.png")));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(middle.isNull());
    ASSERT_FALSE(baked.isNull());
    EXPECT_NE(first, middle);  // the walk moves the rig
}

}  // namespace
