// Ini files as files: the size an ini file may have, and writes from several processes at once.
#include <orvane/hostfile.h>
#include <orvane/profile.h>
#include <orvane/scriptengine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace Profile = OrvaneSDK::Profile;

class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("profile-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = OrvaneSDK::DecodeFileName((dir / "settings.ini").string());
        Listener().Clear();
    }
    void TearDown() override { fs::remove_all(dir); }
    static OrvaneSDK::Script::Listener& Listener() { return OrvaneSDK::Script::Engine::Current().listener(); }
    std::string Contents() const
    {
        std::ifstream in(dir / "settings.ini", std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir;
    std::wstring file;
};

// An ini file holds settings: one past 4 MiB is not read (the callers' defaults are used, and the listener says why
// once), no write changes it, and no write makes a file grow past the limit.
TEST_F(IniFile, OnePastTheSizeLimitIsNotReadNorChanged)
{
    constexpr std::size_t kLimit = 4u << 20;
    const std::string head = "[S]\nkey=value\n";
    auto fill = [&](std::size_t size) {
        std::ofstream(dir / "settings.ini", std::ios::binary)
            << head << "[Pad]\n" << std::string(size - head.size() - 7, 'p') << "\n";
    };
    fill(kLimit);
    ASSERT_EQ(fs::file_size(dir / "settings.ini"), kLimit);
    EXPECT_EQ(Profile::Read(file, L"S", L"key"), std::optional<std::wstring>(L"value")) << "at the limit: read";
    EXPECT_TRUE(Listener().Errors().empty());

    fill(kLimit + 1);
    const std::string before = Contents();
    EXPECT_EQ(Profile::Read(file, L"S", L"key"), std::nullopt);
    EXPECT_TRUE(Profile::Sections(file).empty());
    EXPECT_EQ(OrvaneSDK::Util::GetPrivateProfileIntW(L"S", L"key", 7, file.c_str()), 7u);
    const std::wstring said = Listener().Errors();
    EXPECT_EQ(said, L"-- " + file + L": the file is 4194305 bytes long, an ini file may be at most 4 MiB; its "
                                    L"settings are not read\n")
        << "said once for all three reads";
    std::wstring error;
    EXPECT_FALSE(Profile::Write(file, L"S", L"key", L"changed", &error));
    EXPECT_EQ(error, file + L": the file is 4194305 bytes long, an ini file may be at most 4 MiB");
    EXPECT_FALSE(Profile::DeleteSection(file, L"Pad", &error));
    EXPECT_EQ(Contents(), before);

    // Just under the limit: a write that would pass it is refused, a smaller one goes through.
    fill(kLimit - 10);
    EXPECT_FALSE(Profile::Write(file, L"S", L"more", L"a longer value", &error));
    EXPECT_EQ(error, file + L": the file would be " + std::to_wstring(kLimit + 10) + L" bytes long, an ini file may "
                                                                                   L"be at most 4 MiB");
    EXPECT_EQ(fs::file_size(dir / "settings.ini"), kLimit - 10);
    EXPECT_TRUE(Profile::Write(file, L"S", L"key", L"v2", &error));
    EXPECT_EQ(Profile::Read(file, L"S", L"key"), std::optional<std::wstring>(L"v2"));
}

// Processes writing keys into one file at the same time take turns: every key of every process is there after.
TEST_F(IniFile, WritesFromSeveralProcessesAtOnceAllSurvive)
{
    constexpr int kProcesses = 2;
    constexpr int kKeys = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int k = 0; k < kKeys; ++k)
                if (!Profile::Write(file, L"Keys", L"p" + std::to_wstring(p) + L"k" + std::to_wstring(k),
                                    std::to_wstring(k)))
                    ::_exit(1);
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    EXPECT_EQ(Profile::Keys(file, L"Keys").size(), static_cast<std::size_t>(kProcesses * kKeys));
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; k += 37)
            EXPECT_EQ(Profile::Read(file, L"Keys", L"p" + std::to_wstring(p) + L"k" + std::to_wstring(k)),
                      std::optional<std::wstring>(std::to_wstring(k)));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"settings.ini"}) << "no lock or temporary file is left";
}

}  // namespace
