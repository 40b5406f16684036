// Whole-file writes, plain-file reads, the path rule and the file-name codec.
#include <orvane/hostfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using OrvaneSDK::CheckPlainFile;
using OrvaneSDK::DecodeFileName;
using OrvaneSDK::EncodeFileName;
using OrvaneSDK::kMaxFlatBufferFileBytes;
using OrvaneSDK::kMaxSceneFileBytes;
using OrvaneSDK::kMaxScriptFileBytes;
using OrvaneSDK::NativeFilePath;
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

// Runs body in a child process (its result is the exit status) after the setup a case needs: SIGXFSZ ignored and
// a file-size limit when limit is given, and, when the test runs as root, the rights of an ordinary user (so that a
// folder without write permission holds for it).
int InChild(const std::function<int()>& body, rlim_t limit = RLIM_INFINITY)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        if (limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            ::_exit(120);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(121);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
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

// No file can be made in a read-only folder: an existing file the user may write is written in place, but only when
// the whole new content fits; a write past the size limit fails with the reason and the old file stays whole.
TEST_F(HostFile, InAReadOnlyFolderTheFileIsWrittenInPlaceOnlyWhenTheContentFits)
{
    const fs::path folder = dir / "readonly";
    fs::create_directories(folder);
    const fs::path target = folder / "kit.pkit";
    const std::string old(3000, 'o');
    std::ofstream(target, std::ios::binary) << old;
    // The owner of both is the user the child runs as; the folder is then made read-only.
    const uid_t user = ::getuid() == 0 ? 65534 : ::getuid();
    ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
    ASSERT_EQ(::chown(target.c_str(), user, user), 0);
    ::chmod(dir.c_str(), 0755);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::wstring path = W("readonly/kit.pkit");

    // Larger than the limit: refused before anything is written.
    const std::string large(9000, 'n');
    EXPECT_EQ(InChild([&] {
                  std::wstring why;
                  if (WriteFileReplacing(path, large.data(), large.size(), why))
                      return 1;
                  return why.find(L"File too large") != std::wstring::npos ? 0 : 2;
              },
              4096),
              0)
        << "1: reported success, 2: another reason";
    EXPECT_EQ(ReadAll(target), old);

    // Smaller and larger contents within the limit are written whole.
    for (const std::string& content : {std::string("short"), std::string(3500, 'l')}) {
        SCOPED_TRACE(content.size());
        EXPECT_EQ(InChild([&] {
                      std::wstring why;
                      return WriteFileReplacing(path, content.data(), content.size(), why) ? 0 : 1;
                  },
                  4096),
                  0);
        EXPECT_EQ(ReadAll(target), content);
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{"kit.pkit"});

    // A new file cannot be made there: the folder's reason.
    EXPECT_EQ(InChild([&] {
                  std::wstring why;
                  if (WriteFileReplacing(W("readonly/new.pkit"), "x", 1, why))
                      return 1;
                  return why.find(L"Permission denied") != std::wstring::npos ? 0 : 2;
              }),
              0);
    ::chmod(folder.c_str(), 0755);
}

// A file whose mode lets nobody write it is refused for every user (the test may run as root, whom the system lets
// write anything): the rename beside it would need only a writable folder. Through a link too.
TEST_F(HostFile, AReadOnlyFileIsRefusedAndKept)
{
    struct Case {
        mode_t mode;
        bool written;
    };
    const Case cases[] = {{0444, false}, {0400, false}, {0555, false}, {0644, true}, {0200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const fs::path target = dir / "kept.txt";
        fs::remove(target);
        std::ofstream(target) << "old";
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        std::wstring error;
        EXPECT_EQ(WriteFileReplacing(W("kept.txt"), "new", 3, error), c.written) << EncodeFileName(error);
        ::chmod(target.c_str(), 0644);
        EXPECT_EQ(ReadAll(target), c.written ? "new" : "old");
        if (!c.written) {
            EXPECT_EQ(error, W("kept.txt") + L": the file is read-only");
        }
        EXPECT_EQ(Names(dir), std::vector<std::string>{"kept.txt"});
    }
    // A link to a read-only file: the file it leads to is what counts.
    std::ofstream(dir / "kit.pkit") << "old";
    ::chmod((dir / "kit.pkit").c_str(), 0444);
    fs::create_symlink("kit.pkit", dir / "link.pkit");
    std::wstring error;
    EXPECT_FALSE(WriteFileReplacing(W("link.pkit"), "new", 3, error));
    EXPECT_EQ(error, W("link.pkit") + L": the file is read-only");
    EXPECT_EQ(ReadAll(dir / "kit.pkit"), "old");
    EXPECT_TRUE(fs::is_symlink(dir / "link.pkit"));
}

// Every writer of the host and the plug-in goes through the one writer: each refuses a read-only file, says so in
// its own way (a false answer with the reason in the error output, or a script error) and leaves the file as it was.
TEST_F(HostFile, EveryWriterRefusesAReadOnlyFile)
{
    const std::vector<std::string> files = {"old.scene", "saved.scene", "old.png", "old.obj", "old.ini", "rig.anim",
                                             "track.anim", "old.pose", "old.pkit", "old.rig"};
    for (const std::string& f : files) {
        std::ofstream(dir / f) << "old";
        ::chmod((dir / f).c_str(), 0444);
    }
    const std::string script = "importFile @\"" + std::string(VELTRIK_SOURCE_DIR) + "/examples/morph-head.obj\"" + R"(
hips = Point name:"Hips"
arm = Point name:"Arm_L" parent:hips
m = AnimationManagerMod()
addModifier hips m
m.root = true
with animate on (at time 10 hips.pos = [10, 0, 0])
select #(hips, arm)
kit = (PoseKit name:"Kit").baseObject.interface
kit.CreatePoseFromSelection()
r = Rig()
try (saveScene "old.scene") catch (print (getCurrentException()))
try (renderViewport "old.png") catch (print (getCurrentException()))
try (exportFile "old.obj") catch (print (getCurrentException()))
print (SetINISetting "old.ini" "S" "k" "v")
try (AnimationManager.SaveRigAnimation "rig.anim") catch (print (getCurrentException()))
try (AnimationManager.SaveTrack "track.anim") catch (print (getCurrentException()))
try (AnimationManager.SavePose "old.pose") catch (print (getCurrentException()))
print (kit.Save "old.pkit")
try (r.Save "old.rig") catch (print (getCurrentException()))
)";
    std::ofstream(dir / "writers.ms") << script;
    const std::string out = (dir / "out.txt").string();
    const std::string cmd = "cd '" + dir.string() + "' && '" + std::string(VELTRIK_BINARY_DIR) +
                            "/orvane' writers.ms --save saved.scene >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "the --save fails: " << ReadAll(out);
    const std::string said = ReadAll(out);
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        EXPECT_EQ(ReadAll(dir / f), "old");
        EXPECT_NE(said.find(f + ": the file is read-only"), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("true"), std::string::npos) << said;
    std::vector<std::string> expected = files;
    expected.insert(expected.end(), {"out.txt", "writers.ms"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir), expected) << "no temporary file is left";
}

// Every name the system allows can be written: the temporary file beside it has a short name of its own.
TEST_F(HostFile, NamesUpToTheSystemsLimitAreWritten)
{
    for (std::size_t length : {std::size_t{200}, std::size_t{248}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        std::ofstream(dir / name) << "old";
        std::wstring error;
        EXPECT_TRUE(WriteFileReplacing(W(name), "new", 3, error)) << EncodeFileName(error);
        EXPECT_EQ(ReadAll(dir / name), "new");
        EXPECT_EQ(Names(dir), std::vector<std::string>{name});
        fs::remove(dir / name);
        EXPECT_TRUE(WriteFileReplacing(W(name), "made", 4, error)) << EncodeFileName(error);
        EXPECT_EQ(ReadAll(dir / name), "made");
        fs::remove(dir / name);
    }
    std::wstring error;
    EXPECT_FALSE(WriteFileReplacing(W(std::string(256, 'n')), "x", 1, error));
    EXPECT_NE(error.find(L"File name too long"), std::wstring::npos) << EncodeFileName(error);
    EXPECT_TRUE(Names(dir).empty());
}

// A symbolic link is written through, also when it leads to no file yet: the file it names is made and the link
// stays a link. A link that leads into a missing folder, or round in a loop, fails with the reason.
TEST_F(HostFile, ALinkIsWrittenThroughEvenWhenItsFileIsMissing)
{
    fs::create_directories(dir / "sub");
    struct Case {
        std::string link;  // in dir
        std::string to;    // what the link holds
        std::string file;  // the file the write must make, in dir ("" when the write fails)
        const wchar_t* reason;
    };
    const Case cases[] = {
        {"relative", "made.txt", "made.txt", nullptr},
        {"into-sub", "sub/inner.txt", "sub/inner.txt", nullptr},
        {"absolute", (dir / "abs.txt").string(), "abs.txt", nullptr},
        {"chain", "relative", "made.txt", nullptr},
        {"sub/up", "../up.txt", "up.txt", nullptr},
        {"nowhere", "missing/file.txt", "", L"No such file or directory"},
        {"loop", "loop", "", L"Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.to, dir / c.link);
        std::wstring error;
        const bool ok = WriteFileReplacing(W(c.link), "through", 7, error);
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        if (c.file.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.reason), std::wstring::npos) << EncodeFileName(error);
        } else {
            EXPECT_TRUE(ok) << EncodeFileName(error);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.file)));
            EXPECT_EQ(ReadAll(dir / c.file), "through");
        }
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"abs.txt", "absolute", "chain", "into-sub", "loop", "made.txt",
                                                    "nowhere", "relative", "sub", "up.txt"}));
    EXPECT_EQ(Names(dir / "sub"), (std::vector<std::string>{"inner.txt", "up"}));
}

// A named pipe, a device or a folder is refused by the readers before it is opened (a pipe nobody writes to would
// block the program); a pipe nobody reads fails a write at once.
TEST_F(HostFile, ReadersRefuseWhatIsNotAPlainFileWithoutWaiting)
{
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "plain") << "text";
    struct Case {
        std::wstring path;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {W("pipe"), L"not a plain file"},
        {L"/dev/null", L"not a plain file"},
        {W("folder"), L"Is a directory"},
        {W("missing"), L"No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EncodeFileName(c.path));
        std::vector<std::uint8_t> bytes{1, 2};
        std::wstring error;
        EXPECT_FALSE(ReadWholeFile(c.path, bytes, error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << EncodeFileName(error);
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2})) << "the buffer is untouched";
        EXPECT_FALSE(CheckPlainFile(c.path, error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << EncodeFileName(error);
    }
    std::wstring error;
    std::uint64_t size = 0;
    EXPECT_TRUE(CheckPlainFile(W("plain"), error, &size));
    EXPECT_EQ(size, 4u);

    EXPECT_FALSE(WriteFileReplacing(W("pipe"), "x", 1, error));
    EXPECT_NE(error.find(L"no program reads this pipe"), std::wstring::npos) << EncodeFileName(error);
    // With a reader, the pipe is written as it is.
    const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(WriteFileReplacing(W("pipe"), "abc", 3, error)) << EncodeFileName(error);
    char got[4] = {};
    EXPECT_EQ(::read(reader, got, 3), 3);
    EXPECT_STREQ(got, "abc");
    ::close(reader);
}

// A reader's limit is looked at from the opened file's size before anything is read: a file of the limit is read,
// one byte more is refused with the sizes, and a sparse 3 GB file is refused at once without taking its memory.
TEST_F(HostFile, AFileLargerThanTheReadersLimitIsRefusedUnread)
{
    std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
    std::vector<std::uint8_t> bytes{1, 2};
    std::wstring error;
    EXPECT_TRUE(ReadWholeFile(W("ten"), bytes, error, 10));
    EXPECT_EQ(bytes.size(), 10u);
    bytes = {1, 2};
    EXPECT_FALSE(ReadWholeFile(W("ten"), bytes, error, 9));
    EXPECT_EQ(error, W("ten") + L": the file is 10 bytes long, more than the 9 bytes this reader takes");
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2})) << "the buffer is untouched";

    const std::uint64_t big = 3000000000u;
    {
        std::ofstream(dir / "big", std::ios::binary) << "x";
    }
    fs::resize_file(dir / "big", big);
    for (std::uint64_t limit : {kMaxFlatBufferFileBytes, kMaxScriptFileBytes, kMaxSceneFileBytes}) {
        SCOPED_TRACE(limit);
        EXPECT_FALSE(ReadWholeFile(W("big"), bytes, error, limit));
        EXPECT_EQ(error, W("big") + L": the file is 3000000000 bytes long, more than the " + std::to_wstring(limit) +
                             L" bytes this reader takes");
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2}));
    }
    // The FlatBuffers verifier takes buffers below 2^31 - 1 bytes: the limit stays below it.
    EXPECT_EQ(kMaxFlatBufferFileBytes, 2147483646u);
    fs::resize_file(dir / "big", kMaxFlatBufferFileBytes + 1);
    EXPECT_FALSE(ReadWholeFile(W("big"), bytes, error, kMaxFlatBufferFileBytes));
    EXPECT_EQ(error,
              W("big") + L": the file is 2147483647 bytes long, more than the 2147483646 bytes this reader takes");
}

// One path rule for every reader and writer: a backslash is a directory separator.
TEST_F(HostFile, ABackslashIsADirectorySeparator)
{
    EXPECT_EQ(NativeFilePath(L"a\\b/c.ini"), "a/b/c.ini");
    EXPECT_EQ(NativeFilePath(std::wstring(L"x\\") + static_cast<wchar_t>(0xDCE9)), "x/\xE9");
    EXPECT_EQ(NativeFilePath(L""), "");
    EXPECT_EQ(NativeFilePath(std::wstring(L"a\0b", 3)), "");
    EXPECT_EQ(NativeFilePath(std::wstring(1, static_cast<wchar_t>(0xD800))), "") << "a surrogate that is no byte";

    fs::create_directories(dir / "sub");
    std::wstring error;
    const std::wstring path = DecodeFileName(dir.string()) + L"\\sub\\file.scene";
    ASSERT_TRUE(WriteFileReplacing(path, "data", 4, error)) << EncodeFileName(error);
    EXPECT_EQ(ReadAll(dir / "sub" / "file.scene"), "data");
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes, error));
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"sub"});
}

}  // namespace
