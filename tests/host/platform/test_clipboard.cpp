// The clipboard: byte buffers under a private MIME type per format number.
#include <orvane/clipboard.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace OrvaneSDK;

TEST(Clipboard, RoundTripUnderTheFormatsOwnMimeType)
{
    ASSERT_TRUE(ClipboardIsSystem()) << "the test program runs a GUI application";
    const std::vector<BYTE> data = {0x00, 0x10, 0xFF, 0x00, 'k', 'i', 't'};
    ASSERT_TRUE(ClipboardPut(8, data));
    EXPECT_TRUE(ClipboardHas(8));
    EXPECT_FALSE(ClipboardHas(9));
    std::vector<BYTE> back = {1, 2, 3};
    ASSERT_TRUE(ClipboardGet(8, back));
    EXPECT_EQ(back, data);  // exactly the bytes: no trailing padding
    EXPECT_EQ(ClipboardMimeType(8), QStringLiteral("application/x-orvane-clipboard-format-8"));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->formats(), QStringList{ClipboardMimeType(8)});

    // Another format replaces the content, as emptying the clipboard first does.
    ASSERT_TRUE(ClipboardPut(9, std::vector<BYTE>{7}));
    EXPECT_FALSE(ClipboardGet(8, back));
    EXPECT_EQ(back, data) << "a failed read leaves the buffer alone";

    // An empty buffer is data too.
    ASSERT_TRUE(ClipboardPut(8, std::vector<BYTE>{}));
    back = {1};
    EXPECT_TRUE(ClipboardGet(8, back));
    EXPECT_TRUE(back.empty());
}

TEST(Clipboard, ForeignOrEmptyClipboardReadsAsNoData)
{
    std::vector<BYTE> out = {42};
    // Text and an image put there by someone else.
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    EXPECT_FALSE(ClipboardGet(8, out));
    auto* foreign = new QMimeData;
    foreign->setData(QStringLiteral("image/bmp"), QByteArray("BM....", 6));
    foreign->setData(QStringLiteral("application/x-qt-windows-mime;value=\"DeviceIndependentBitmap\""),
                     QByteArray(40, '\0'));
    QGuiApplication::clipboard()->setMimeData(foreign);
    EXPECT_FALSE(ClipboardGet(8, out));
    EXPECT_FALSE(ClipboardHas(8));
    ClipboardClear();
    EXPECT_FALSE(ClipboardGet(8, out));
    EXPECT_EQ(out, std::vector<BYTE>{42});
    EXPECT_FALSE(ClipboardPut(8, nullptr, 4)) << "no data pointer for a non-empty buffer";
}
