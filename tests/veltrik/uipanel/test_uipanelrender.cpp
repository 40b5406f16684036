// renderUIPanel: the picture of the active panel written as a PNG file; a write that fails answers false, leaves the
// old file and says why on the listener's error output, as the other writers do.
#include "uipanel_fixture.h"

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
        MakePanel(&node);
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

}  // namespace
