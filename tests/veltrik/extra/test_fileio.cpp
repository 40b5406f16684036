// Byte buffers to and from files and the clipboard, the file dialogs and the UTF-8 conversions.
#include "extra/fileio.h"

#include "frame_fixture.h"

#include <orvane/hostfile.h>
#include <orvane/hostui.h>

#include <flatbuffers/flatbuffers.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using frametest::TempDir;

void Put(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string Get(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int FilesIn(const fs::path& dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

TEST(FileBytes, ReadWholeFilesOrLeaveTheBufferAlone)
{
    TempDir dir;
    ByteBuffer bytes = {1, 2, 3};
    EXPECT_FALSE(ReadFileBytes(bytes, dir.File("missing.bin")));
    EXPECT_EQ(bytes, (ByteBuffer{1, 2, 3}));
    EXPECT_FALSE(ReadFileBytes(bytes, dir.path().wstring())) << "a folder is no file";
    EXPECT_EQ(bytes, (ByteBuffer{1, 2, 3}));
    // A named pipe is refused before it is opened (nothing waits for a writer), with the reason.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    std::wstring why;
    EXPECT_FALSE(ReadFileBytes(bytes, dir.File("pipe"), &why));
    EXPECT_EQ(why, dir.File("pipe") + L": not a plain file");
    EXPECT_EQ(bytes, (ByteBuffer{1, 2, 3}));

    Put(dir.path() / "empty.bin", "");
    EXPECT_TRUE(ReadFileBytes(bytes, dir.File("empty.bin")));
    EXPECT_TRUE(bytes.empty());

    const std::string data("\x00\x01\xFFrig\x00", 7);
    Put(dir.path() / "data.bin", data);
    EXPECT_TRUE(ReadFileBytes(bytes, dir.File("data.bin")));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);

    // Backslashes are folder separators; non-ASCII names go to the file system as UTF-8.
    fs::create_directory(dir.path() / "sub");
    Put(dir.path() / "sub" / "K\xC3\xA4se.bin", "x");
    EXPECT_TRUE(ReadFileBytes(bytes, dir.path().wstring() + L"\\sub\\K\u00E4se.bin"));
    EXPECT_EQ(bytes, ByteBuffer{'x'});
}

// Pose kits and rig templates are FlatBuffers buffers, which the verifier takes only below 2^31 - 1 bytes (it stops
// the program on a larger one): a larger file is refused from its size before it is read, with the reason, also for
// the callers that ask for it later. Sparse files: no room on the disk, no memory.
TEST(FileBytes, FilesTooLargeForABufferAreRefusedUnread)
{
    TempDir dir;
    static_assert(OrvaneSDK::kMaxFlatBufferFileBytes < FLATBUFFERS_MAX_BUFFER_SIZE);
    for (std::uint64_t size : {std::uint64_t{3000000000u}, std::uint64_t{FLATBUFFERS_MAX_BUFFER_SIZE}}) {
        SCOPED_TRACE(size);
        Put(dir.path() / "big.pkit", "x");
        fs::resize_file(dir.path() / "big.pkit", size);
        ByteBuffer bytes = {1, 2, 3};
        std::wstring why;
        EXPECT_FALSE(ReadFileBytes(bytes, dir.File("big.pkit"), &why));
        const std::wstring said = dir.File("big.pkit") + L": the file is " + std::to_wstring(size) +
                                  L" bytes long, more than the 2147483646 bytes this reader takes";
        EXPECT_EQ(why, said);
        EXPECT_EQ(Veltrik::LastFileError(), said);
        EXPECT_EQ(bytes, (ByteBuffer{1, 2, 3}));
    }
}

TEST(FileBytes, WritesReplaceTheFileWhole)
{
    TempDir dir;
    const fs::path file = dir.path() / "kit.pkit";
    const ByteBuffer data = {'p', 'o', 's', 'e', 0, 7};
    EXPECT_TRUE(WriteFileBytes(data, file.wstring()));
    EXPECT_EQ(Get(file), std::string("pose\0\x07", 6));

    EXPECT_TRUE(WriteFileBytes({}, file.wstring())) << "an empty buffer truncates the file";
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(FilesIn(dir.path()), 1) << "no temporary file is left behind";

    // An existing file keeps its permissions; a link keeps pointing at the file it names.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, dir.path() / "link.pkit");
    EXPECT_TRUE(WriteFileBytes(data, dir.File("link.pkit")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.pkit"));
    EXPECT_EQ(Get(file), std::string("pose\0\x07", 6));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FileBytes, FailedWritesAreReportedAndKeepTheOldFile)
{
    TempDir dir;
    const ByteBuffer data(1000, 'n');
    // Places no file can be written to.
    EXPECT_FALSE(WriteFileBytes(data, dir.File("no/such/folder/x.rig")));
    EXPECT_FALSE(WriteFileBytes(data, dir.path().wstring())) << "a folder";
    Put(dir.path() / "plain", "x");
    EXPECT_FALSE(WriteFileBytes(data, dir.File("plain/x.rig"))) << "below a file";
    EXPECT_FALSE(WriteFileBytes(data, L"/proc/self/veltrik-unwritable.rig")) << "a folder nobody may write to";
    EXPECT_FALSE(WriteFileBytes(data, L"/dev/full")) << "a device that has no room";

    // A write that fails halfway (the file-size limit stands in for a full disk) answers false, and the old
    // content survives whole.
    const fs::path file = dir.path() / "old.rig";
    Put(file, "old content");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::wstring why;
    const bool written = WriteFileBytes(data, file.wstring(), &why);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(why, file.wstring() + L": File too large") << "the system's reason";
    EXPECT_EQ(Veltrik::LastFileError(), why);
    EXPECT_EQ(Get(file), "old content");
    EXPECT_EQ(FilesIn(dir.path()), 2) << "the old file and 'plain', no temporary file";
}

TEST(Clipboard, BytesRoundTripUnderThePrivateFormat)
{
    const ByteBuffer data = {0x10, 0x00, 0x00, 0x00, 'k', 'i', 't', 0};
    ASSERT_TRUE(PutClipboardBytes(data));
    ByteBuffer back = {9};
    ASSERT_TRUE(GetClipboardBytes(back));
    EXPECT_EQ(back, data);
    // The data travels under the host's private type for our format, never as a bitmap.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat(QStringLiteral("application/x-orvane-clipboard-format-8")));
    EXPECT_FALSE(mime->hasImage());

    // Another program's data (text, an image) is no data of ours.
    QGuiApplication::clipboard()->setText(QStringLiteral("some text"));
    back = {9};
    EXPECT_FALSE(GetClipboardBytes(back));
    EXPECT_EQ(back, ByteBuffer{9});
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/bmp"), QByteArray("BM\0\0", 4));
    QGuiApplication::clipboard()->setMimeData(image);
    EXPECT_FALSE(GetClipboardBytes(back));
    EXPECT_EQ(back, ByteBuffer{9});
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override { OrvaneSDK::GetHostUI().Reset(); }
    void TearDown() override { OrvaneSDK::GetHostUI().Reset(); }
    TempDir dir;
};

TEST_F(FileDialogs, OpenOffersTheFilterAndAllFiles)
{
    auto& ui = OrvaneSDK::GetHostUI();
    Put(dir.path() / "walk.pkit", "k");
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.File("walk.pkit")));
    std::wstring path = L"unchanged";
    EXPECT_TRUE(OpenFileDialog(L"Pose Kit Files (*.pkit)", L"*.pkit", L"Load Pose Kit File", path));
    EXPECT_EQ(path, dir.File("walk.pkit"));
    ASSERT_EQ(ui.Log().size(), 1u);
    EXPECT_EQ(ui.Log()[0].kind, OrvaneSDK::UIKind::OpenFile);
    EXPECT_EQ(ui.Log()[0].title, L"Load Pose Kit File");
    EXPECT_EQ(ui.Log()[0].text, L"Pose Kit Files (*.pkit)|*.pkit|All Files (*.*)|*.*");

    // Cancel, and a file that does not exist: false, the path is left as it was.
    path = L"unchanged";
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Cancel());
    EXPECT_FALSE(OpenFileDialog(L"Rig Template Files (*.rig)", L"*.rig", L"Load", path));
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.File("missing.rig")));
    EXPECT_FALSE(OpenFileDialog(L"Rig Template Files (*.rig)", L"*.rig", L"Load", path));
    EXPECT_FALSE(OpenFileDialog(L"Rig Template Files (*.rig)", L"*.rig", L"Load", path)) << "no answer: cancel";
    EXPECT_EQ(path, L"unchanged");
}

TEST_F(FileDialogs, SaveAddsThePatternsExtension)
{
    auto& ui = OrvaneSDK::GetHostUI();
    std::wstring path;
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.File("walk")));
    EXPECT_TRUE(SaveFileDialog(L"Pose Kit Files (*.pkit)", L"*.pkit", L"Save Pose Kit File", path));
    EXPECT_EQ(path, dir.File("walk.pkit"));
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.File("run.anim")));
    EXPECT_TRUE(SaveFileDialog(L"Pose Kit Files (*.pkit)", L"*.pkit", L"Save", path));
    EXPECT_EQ(path, dir.File("run.anim"));

    path = L"unchanged";
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Path(dir.File("no/folder/walk.pkit")));
    EXPECT_FALSE(SaveFileDialog(L"Pose Kit Files (*.pkit)", L"*.pkit", L"Save", path)) << "the folder must exist";
    ui.QueueAnswer(OrvaneSDK::UIAnswer::Cancel());
    EXPECT_FALSE(SaveFileDialog(L"Pose Kit Files (*.pkit)", L"*.pkit", L"Save", path));
    EXPECT_EQ(path, L"unchanged");
}

TEST(Utf8, ConversionsAreStrict)
{
    EXPECT_EQ(std::wstring(Utf8ToWide(static_cast<const flatbuffers::String*>(nullptr))), L"");
    EXPECT_EQ(std::wstring(Utf8ToWide(static_cast<const char*>(nullptr))), L"");
    EXPECT_EQ(std::wstring(Utf8ToWide("K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x98\x80")), L"K\u00E4se \u20AC \U0001F600");
    EXPECT_EQ(WideToUtf8(L"K\u00E4se \u20AC \u4E2D"), "K\xC3\xA4se \xE2\x82\xAC \xE4\xB8\xAD");
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab") << "up to the first NUL";

    // A FlatBuffers string with a NUL inside keeps only what comes before it.
    flatbuffers::FlatBufferBuilder builder;
    const auto s = builder.CreateString(std::string("left\0right", 10));
    builder.Finish(s);
    const auto* fbs = flatbuffers::GetRoot<flatbuffers::String>(builder.GetBufferPointer());
    EXPECT_EQ(fbs->size(), 10u);
    EXPECT_EQ(std::wstring(Utf8ToWide(fbs)), L"left");

    // Invalid input gives the empty text, never a part of it.
    for (const char* bad : {"\xC3\x28", "abc\xFF", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"})
        EXPECT_EQ(std::wstring(Utf8ToWide(std::string(bad))), L"") << bad;
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
    EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

}  // namespace
