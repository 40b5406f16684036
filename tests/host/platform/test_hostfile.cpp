// Whole-file writes and the file-name codec.
#include <orvane/hostfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using OrvaneSDK::DecodeFileName;
using OrvaneSDK::EncodeFileName;
using OrvaneSDK::ReadWholeFile;
using OrvaneSDK::WriteFileReplacing;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class HostFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("hostfile-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::wstring W(const std::string& name) { return DecodeFileName((dir / name).string()); }
    fs::path dir;
};

TEST(FileNameCodec, NamesThatAreNotUtf8ComeBackByteForByte)
{
    const std::string cases[] = {
        "plain.scene", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // valid UTF-8 of 2, 3 and 4 bytes
        "latin1-\xE9\xFF", "\xC0\xAF overlong", "\xED\xA0\x80 surrogate", "cut \xE2\x82", "\xF4\x90\x80\x80 too high",
        "\x80\x80\x80",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(EncodeFileName(DecodeFileName(name)), name);
    }
    EXPECT_EQ(DecodeFileName("caf\xC3\xA9"), L"caf\u00e9");
    EXPECT_EQ(DecodeFileName("x\xE9"), std::wstring(L"x") + static_cast<wchar_t>(0xDCE9));
    // A lone surrogate that stands for no byte has no name of its own.
    EXPECT_EQ(EncodeFileName(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST_F(HostFile, ReplacesWholeKeepsModeAndLeavesNothingBeside)
{
    const fs::path target = dir / "a.bin";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    std::wstring error;
    ASSERT_TRUE(WriteFileReplacing(W("a.bin"), "new bytes", 9, error)) << EncodeFileName(error);
    EXPECT_EQ(ReadAll(target), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.bin"});

    std::vector<std::uint8_t> back;
    ASSERT_TRUE(ReadWholeFile(W("a.bin"), back, error));
    EXPECT_EQ(std::string(back.begin(), back.end()), "new bytes");
}

TEST_F(HostFile, FailuresSayWhyAndChangeNothing)
{
    fs::create_directories(dir / "folder");
    std::wstring error;
    EXPECT_FALSE(WriteFileReplacing(W("folder"), "x", 1, error));
    EXPECT_NE(error.find(L"Is a directory"), std::wstring::npos) << EncodeFileName(error);
    EXPECT_FALSE(WriteFileReplacing(W("missing/a.bin"), "x", 1, error));
    EXPECT_NE(error.find(L"No such file or directory"), std::wstring::npos) << EncodeFileName(error);
    EXPECT_FALSE(WriteFileReplacing(L"", "x", 1, error));
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(ReadWholeFile(W("folder"), bytes, error));
    EXPECT_NE(error.find(L"Is a directory"), std::wstring::npos) << EncodeFileName(error);
    EXPECT_FALSE(ReadWholeFile(W("nothing"), bytes, error));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"folder"});
}

// Past a file-size limit (in a child process, SIGXFSZ ignored) the write fails partway: the old file stays byte for
// byte, no temporary file is left and the reason is the system's.
TEST_F(HostFile, AWriteCutShortByASizeLimitKeepsTheOldFile)
{
    const fs::path target = dir / "big.bin";
    std::ofstream(target) << "the old contents";
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const std::string data(9000, 'n');
        std::wstring why;
        const bool ok = WriteFileReplacing(W("big.bin"), data.data(), data.size(), why);
        ::_exit(ok ? 1 : why.find(L"File too large") != std::wstring::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: another reason";
    EXPECT_EQ(ReadAll(target), "the old contents");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"big.bin"});
}

}  // namespace
