// The example examples/morph.ms: loads the symmetric head, builds the sculpted copy, applies Mirror Morph (Flip and
// "+ to -") and Corrective Morph from script, renders the row before and after, and writes the flipped head.
#include "morph_fixture.h"

#include <orvane/mesh.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>

using namespace morphtest;

using MorphExampleTest = Fixture;

// Runs the example script as a user would and judges it by what it leaves behind: the printed
// extents, the two images and the written mesh, which is compared with the sculpted node still in
// the scene.
TEST_F(MorphExampleTest, MorphExampleRendersBeforeAndAfterAndWritesTheFlippedHead)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    // Drops earlier output, so that the text taken after the run comes from this script.
    engine.listener().Clear();
    QFile script(QStringLiteral(VELTRIK_SOURCE_DIR "/examples/morph.ms"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const std::wstring out = home.path().toStdWString();
    // The folders are set in lines put before the script's own text, quoted as script strings;
    // output goes to the fixture's temporary directory, which is removed with it.
    const std::wstring text = L"morphInputDir = " + OrvaneSDK::Script::QuoteString(VELTRIK_SOURCE_DIR L"/examples") +
                              L"\nmorphOutputDir = " + OrvaneSDK::Script::QuoteString(out) + L"\n" +
                              QString::fromUtf8(script.readAll()).toStdWString();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"morph.ms");
    ASSERT_TRUE(r.ok) << QString::fromStdWString(r.ErrorReport()).toStdString();
    const std::wstring printed = engine.listener().TakeOutput();
    // The sculpted head reaches 10.5 on +X and 8.0 on -X. Flip swaps the two, "+ to -" gives both
    // sides 10.5, and the corrective morph ends at the sculpted extents again.
    EXPECT_NE(printed.find(L"sculpted: +X 10.5 -X 8.0\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"flip: +X 8.0 -X 10.5\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"plus to minus: +X 10.5 -X 10.5\n"), std::wstring::npos);
    EXPECT_NE(printed.find(L"corrective: +X 10.5 -X 8.0\n"), std::wstring::npos);

    const QImage before(home.filePath(QStringLiteral("morph-before.png")));
    const QImage after(home.filePath(QStringLiteral("morph-after.png")));
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(before, after);

    // The flipped head is the sculpted one mirrored across X.
    MNMesh flipped;
    ASSERT_TRUE(OrvaneSDK::ReadObjMeshFile(home.filePath(QStringLiteral("morph-flip.obj")).toStdWString(), flipped));
    PolyObject* sculpted = Base(core()->GetINodeByName(L"Sculpted"));
    ASSERT_NE(sculpted, nullptr);
    ASSERT_EQ(flipped.VNum(), sculpted->mm.VNum());
    // Flipping gives a point the mirrored place of its partner, so vertex i need not match
    // sculpted vertex i and all are searched. The break counts each flipped vertex once at most,
    // so a full count means that every one found a match.
    int mirrored = 0;
    for (int i = 0; i < flipped.VNum(); ++i)
        for (int j = 0; j < flipped.VNum(); ++j) {
            const Point3 s = sculpted->mm.P(j);
            if (Near(flipped.P(i), Point3(-s.x, s.y, s.z), 1e-3f)) {
                ++mirrored;
                break;
            }
        }
    EXPECT_EQ(mirrored, flipped.VNum());
}
