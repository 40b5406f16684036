// renderUIPanel: the picture of the active panel written as a PNG file; a write that fails answers false, leaves the
// old file and says why on the listener's error output, as the other writers do.
#include "uipanel_fixture.h"

#include "uipanel/uiimagecache.h"

#include <orvane/script.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>

#include <sys/stat.h>

namespace {

using uitest::Fixture;
namespace Script = OrvaneSDK::Script;

class RenderUIPanel : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        panel = MakePanel(&node);
        SetActiveUIPanel(node);
    }
    void TearDown() override
    {
        SetActiveUIPanel(nullptr);
        Fixture::TearDown();
    }
    // The answer of the call and what it printed as errors.
    std::pair<bool, std::wstring> Render(const std::wstring& call)
    {
        Script::Engine::Current().listener().Clear();
        Script::Value done;
        EXPECT_TRUE(Script::Execute(call.c_str(), true, &done));
        return {done.IsBool() && done.AsBool(), Script::Engine::Current().listener().Errors()};
    }
    INode* node = nullptr;
    UIPanel* panel = nullptr;
};

TEST_F(RenderUIPanel, AFailedWriteSaysWhy)
{
    const std::wstring dir = home.path().toStdWString();
    const std::wstring readOnly = dir + L"/read-only.png";
    {
        QFile f(QString::fromStdWString(readOnly));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(QString::fromStdWString(readOnly)).constData(), 0444), 0);
    const std::wstring written = dir + L"/panel.png";
    struct Case {
        std::wstring call;
        bool result;
        std::wstring said;
    } cases[] = {
        {L"renderUIPanel " + Script::QuoteString(written) + L" width:40 height:30", true, L""},
        {L"renderUIPanel " + Script::QuoteString(readOnly), false,
         L"-- Cannot write " + readOnly + L": the file is read-only\n"},
        {L"renderUIPanel " + Script::QuoteString(dir + L"/missing/panel.png"), false,
         L"-- Cannot write " + dir + L"/missing/panel.png: No such file or directory\n"},
        {L"renderUIPanel \"\"", false, L"-- renderUIPanel: no file name given\n"},
        {L"renderUIPanel " + Script::QuoteString(written) + L" width:0", false,
         L"-- renderUIPanel: the width and the height are 1 to 16384 pixels\n"},
        {L"renderUIPanel " + Script::QuoteString(written) + L" height:16385", false,
         L"-- renderUIPanel: the width and the height are 1 to 16384 pixels\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdWString(c.call).toStdString());
        const auto [result, said] = Render(c.call);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(said, c.said);
    }
    EXPECT_EQ(QImage(QString::fromStdWString(written)).size(), QSize(40, 30));
    QFile old(QString::fromStdWString(readOnly));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

// With no panel to draw, the call writes no picture (a blank one passed for the panel) and says how to make one
// active.
TEST_F(RenderUIPanel, NoActivePanelWritesNothing)
{
    const std::wstring file = home.path().toStdWString() + L"/none.png";
    const std::wstring call = L"renderUIPanel " + Script::QuoteString(file) + L" width:60 height:40";
    INode* point = MakePointNode(L"Pt");
    struct Case {
        INode* active;
        std::wstring said;
    } cases[] = {
        {nullptr, L"-- renderUIPanel: no panel is active: set Veltrik.activeUIPanel to a panel's node, or open one "
                  L"in the panel manager\n"},
        {point, L"-- renderUIPanel: the active panel node Pt holds no UI panel: set Veltrik.activeUIPanel to a "
                L"panel's node\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active ? "a point" : "none");
        SetActiveUIPanel(c.active);
        const auto [result, said] = Render(call);
        EXPECT_FALSE(result);
        EXPECT_EQ(said, c.said);
        EXPECT_FALSE(QFile::exists(QString::fromStdWString(file)));
    }
    SetActiveUIPanel(node);
    EXPECT_TRUE(Render(call).first);
    EXPECT_EQ(QImage(QString::fromStdWString(file)).size(), QSize(60, 40));
}

// A panel whose controls reach past the largest picture is refused as too large when no size is given (the call
// named no width or height to blame); a size given renders its top-left part.
TEST_F(RenderUIPanel, APanelTooLargeToRenderWholeSaysSo)
{
    ReferenceTarget* far = panel->AddControl(kUICPicker, Point2(0, 0), false);
    {
        OrvaneSDK::HoldSuspend suspend;
        AsUIControl(far)->pblock->SetValue(uic_position, 0, Point2(20000, 10));
        AsUIControl(far)->pblock->SetValue(uic_size, 0, Point2(40, 20));
    }
    const std::wstring file = home.path().toStdWString() + L"/large.png";
    auto tooLarge = [](int h) {
        return L"-- renderUIPanel: the panel is too large to render whole (20140 x " + std::to_wstring(h) +
               L" pixels; at most 16384 a side): give a width and a height\n";
    };
    const std::wstring outOfRange = L"-- renderUIPanel: the width and the height are 1 to 16384 pixels\n";
    struct Case {
        std::wstring size;
        bool result;
        std::wstring said;
    } cases[] = {
        {L"", false, tooLarge(400)},
        {L" height:300", false, tooLarge(300)},
        {L" width:20000", false, outOfRange},
        {L" width:300", true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdWString(c.size).toStdString());
        const auto [result, said] = Render(L"renderUIPanel " + Script::QuoteString(file) + c.size);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(said, c.said);
    }
    EXPECT_EQ(QImage(QString::fromStdWString(file)).size(), QSize(300, 400));
}

// Each render is a view that opens and closes: a picture file that failed is not read again while it stays the same.
TEST_F(RenderUIPanel, AJunkPictureIsReadOnceAcrossRenders)
{
    const QString junk = home.filePath("junk.png");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    ReferenceTarget* image = panel->AddControl(kUICImage, Point2(0, 0), false);
    {
        OrvaneSDK::HoldSuspend suspend;
        AsUIControl(image)->pblock->SetValue(uic_size, 0, Point2(50, 50));
        AsUIControl(image)->pblock->SetValue(uic_image, 0, junk.toStdWString().c_str());
    }
    const std::wstring call = L"renderUIPanel " + Script::QuoteString(home.path().toStdWString() + L"/p.png");
    const std::uint64_t reads = PanelPictureFileReads();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Render(call).first);
    EXPECT_FALSE(HasUIImageCacheWatcher());
    EXPECT_EQ(PanelPictureFileReads(), reads + 1);
    // Changed, it is read again.
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
    }
    EXPECT_TRUE(Render(call).first);
    EXPECT_EQ(PanelPictureFileReads(), reads + 2);
}

}  // namespace
