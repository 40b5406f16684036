// Ini files: the profile-string rules and the script functions over them.
#include "script_fixture.h"

#include <orvane/profile.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace OrvaneSDK::Script {
namespace {

namespace fs = std::filesystem;
using namespace OrvaneSDK::Util;

class ProfileTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        dir = fs::temp_directory_path() / ("veltrik-profile-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = FromUtf8((dir / "test.ini").string());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
        Profile::SetHostIniDirectory(L"");
        ScriptTest::TearDown();
    }
    std::string Contents() const
    {
        std::ifstream in(Profile::NativePath(file), std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void SetContents(const std::string& text) const
    {
        std::ofstream out(Profile::NativePath(file), std::ios::binary);
        out << text;
    }
    std::wstring Get(const wchar_t* section, const wchar_t* key, const wchar_t* def = L"")
    {
        wchar_t buf[256];
        DWORD n = GetPrivateProfileStringW(section, key, def, buf, 256, file.c_str());
        EXPECT_EQ(n, std::wcslen(buf));
        return buf;
    }

    fs::path dir;
    std::wstring file;
};

TEST_F(ProfileTest, MissingFileReadsAsEmptyAndTheFirstWriteCreatesIt)
{
    wchar_t buf[16];
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"dflt  ", buf, 16, file.c_str()), 4u);
    EXPECT_STREQ(buf, L"dflt");
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", nullptr, buf, 16, file.c_str()), 0u);
    EXPECT_STREQ(buf, L"");
    EXPECT_FALSE(fs::exists(Profile::NativePath(file)));

    EXPECT_TRUE(WritePrivateProfileStringW(L"Veltrik", L"ImportStartFrame", L"12", file.c_str()));
    EXPECT_EQ(Profile::Read(file, L"veltrik", L"importstartframe").value_or(L"?"), L"12");
}

// A write makes no folders: into a missing folder it fails with the system's reason, as every writer does, and
// leaves nothing behind. SetINISetting answers false and says why.
TEST_F(ProfileTest, AWriteIntoAMissingFolderFailsWithTheReason)
{
    const fs::path missing = dir / "a" / "b";
    const std::wstring nested = FromUtf8((missing / "new.ini").string());
    std::wstring why;
    EXPECT_FALSE(Profile::Write(nested, L"Veltrik", L"ImportStartFrame", L"12", &why));
    EXPECT_EQ(why, nested + L": No such file or directory");
    EXPECT_FALSE(WritePrivateProfileStringW(L"Veltrik", L"ImportStartFrame", L"12", nested.c_str()));
    EXPECT_EQ(Val(L"SetINISetting " + QuoteString(nested) + L" \"Veltrik\" \"k\" 1"), L"false");
    EXPECT_NE(listener.Errors().find(L"-- SetINISetting: " + nested + L": No such file or directory\n"),
              std::wstring::npos)
        << U8(listener.Errors());
    EXPECT_FALSE(fs::exists(dir / "a"));
}

// The host makes its own ini folder once, when it starts: the plug-in's settings go there from the first run on.
TEST_F(ProfileTest, TheHostMakesItsOwnIniFolder)
{
    const fs::path home = dir / "home" / "orvane";
    Profile::SetHostIniDirectory(FromUtf8(home.string()));
    EXPECT_TRUE(Profile::MakeHostIniDirectory());
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_TRUE(Profile::MakeHostIniDirectory());  // already there
    EXPECT_EQ(Val(L"SetINISetting (getOrvaneIniFile()) \"Veltrik\" \"k\" 1"), L"true");
    // A file where the folder should be: no folder, with a reason.
    std::ofstream(dir / "plain") << "x";
    Profile::SetHostIniDirectory(FromUtf8((dir / "plain" / "orvane").string()));
    std::wstring why;
    EXPECT_FALSE(Profile::MakeHostIniDirectory(&why));
    EXPECT_EQ(why, FromUtf8((dir / "plain" / "orvane").string()) + L": Not a directory");
}

TEST_F(ProfileTest, SectionsAndKeysAreCaseInsensitiveAndValuesTrimmedAndUnquoted)
{
    SetContents("; comment\n[Veltrik]\n  Spaced Key  =   value with blanks   \nquoted=\"  keep  \"\nsingle='x'\n"
                "empty=\n\n[Other]\nkey=other\n[VELTRIK]\nlater=ignored section\n");
    EXPECT_EQ(Get(L"veltrik", L"SPACED KEY"), L"value with blanks");
    EXPECT_EQ(Get(L"Veltrik", L"quoted"), L"  keep  ");
    EXPECT_EQ(Get(L"Veltrik", L"single"), L"x");
    EXPECT_EQ(Get(L"Veltrik", L"empty", L"d"), L"");
    EXPECT_EQ(Get(L"Veltrik", L"later", L"d"), L"d");
    EXPECT_EQ(Get(L"other", L"key"), L"other");
}

TEST_F(ProfileTest, WritesReplaceAddAndDelete)
{
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"one", L"1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"two", L"2", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"x", L"y", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"ONE", L"uno", file.c_str()));
    EXPECT_EQ(Contents(), "[A]\nONE=uno\ntwo=2\n\n[B]\nx=y\n");
    // A null value deletes the key, a null key the section.
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"two", nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(Contents(), "[A]\nONE=uno\n\n");
    // Deleting what is not there succeeds and changes nothing.
    EXPECT_TRUE(WritePrivateProfileStringW(L"Nope", L"k", nullptr, file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", file.c_str()));
}

TEST_F(ProfileTest, EveryValueReadsBackAsWritten)
{
    const std::wstring values[] = {L"plain", L"\"quoted\"", L"'single'", L"  blanks  ", L"say \"hi\" now",
                                   L"C:\\path\\file.ini", L"a=b;c", L"", L"\"", L"\u00e9t\u00e9 \u2603"};
    for (const std::wstring& v : values) {
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", v.c_str(), file.c_str())) << U8(v);
        EXPECT_EQ(U8(Get(L"S", L"k", L"missing")), U8(v));
    }
    // Line breaks would change the file's structure: refused, file unchanged.
    std::string before = Contents();
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"x\n[Evil]\ny=1", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"a=b", L"1", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(L"S]", L"k", L"1", file.c_str()));
    EXPECT_EQ(Contents(), before);
}

TEST_F(ProfileTest, ListsOfSectionsAndKeysEndInTwoNulls)
{
    SetContents("[One]\na=1\nb=2\n[Two]\n[one]\nc=3\n");
    wchar_t buf[64];
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 64, file.c_str());
    EXPECT_EQ(std::wstring(buf, n), std::wstring(L"One\0Two\0", 8));
    EXPECT_EQ(buf[n], L'\0');
    n = GetPrivateProfileStringW(L"one", nullptr, L"", buf, 64, file.c_str());
    EXPECT_EQ(std::wstring(buf, n), std::wstring(L"a\0b\0", 4));
    EXPECT_EQ(buf[n], L'\0');
    // Too small: cut, two nulls, size - 2.
    n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 6, file.c_str());
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[4], L'\0');
    EXPECT_EQ(buf[5], L'\0');
    // A value longer than the buffer is cut to size - 1.
    SetContents("[S]\nk=abcdefgh\n");
    n = GetPrivateProfileStringW(L"S", L"k", L"", buf, 4, file.c_str());
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(buf, L"abc");
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"", buf, 0, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"missing", 7, file.c_str()), 7u);
    SetContents("[S]\nk=12abc\n");
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"k", 7, file.c_str()), 12u);
}

TEST_F(ProfileTest, AFailedWriteReportsFailureAndKeepsTheFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"old", file.c_str()));
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"new", file.c_str()));
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(Get(L"S", L"k"), L"old");
}

TEST_F(ProfileTest, AWriteIntoAnUnwritablePlaceReportsFailure)
{
    // A directory where the file should be: the rename cannot replace it.
    fs::create_directories(Profile::NativePath(file));
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
    EXPECT_TRUE(fs::is_directory(Profile::NativePath(file)));
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST_F(ProfileTest, FileNamesWithBackslashesNameTheSameFile)
{
    std::wstring windowsStyle = FromUtf8(dir.string()) + L"\\test.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", windowsStyle.c_str()));
    EXPECT_EQ(Get(L"S", L"k"), L"v");
}

// Writing one key changes that line only: the other lines keep their bytes (text that is not UTF-8, their own line
// ends, a byte-order mark, UTF-16, a last line without a line end).
TEST_F(ProfileTest, WritingOneKeyKeepsEveryOtherByte)
{
    const std::string utf16 = std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0", 22);
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"latin-1 value", "[S]\nname=caf\xE9\nk=old\n", "[S]\nname=caf\xE9\nk=new\n"},
        {"stray bytes in a comment", "; \xFF\xFE\x80\n[S]\nk=old\n", "; \xFF\xFE\x80\n[S]\nk=new\n"},
        {"mixed line ends", "[S]\r\na=1\nk=old\r\nb=2", "[S]\r\na=1\nk=new\r\nb=2"},
        {"byte-order mark and CRLF", "\xEF\xBB\xBF[S]\r\na=\xE9\r\n", "\xEF\xBB\xBF[S]\r\na=\xE9\r\nk=new\r\n"},
        {"no last line end", "[S]\na=caf\xE9", "[S]\na=caf\xE9\nk=new\n"},
        {"UTF-16", utf16, std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0n\0e\0w\0\r\0\n\0", 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetContents(c.before);
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"new", file.c_str()));
        EXPECT_EQ(Contents(), c.after);
    }
    // A key read from UTF-16 text reads as text.
    SetContents(utf16);
    EXPECT_EQ(Get(L"S", L"k"), L"\u00e9");
}

// A file that exists but cannot be read (here a named pipe) is never replaced by a write, and the reader does not
// wait for a writer; the script functions say why a write failed.
TEST_F(ProfileTest, AFileThatCannotBeReadIsNotReplaced)
{
    const fs::path pipe = dir / "pipe.ini";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::wstring name = FromUtf8(pipe.string());
    EXPECT_FALSE(Profile::Read(name, L"S", L"k").has_value());
    std::wstring why;
    EXPECT_FALSE(Profile::Write(name, L"S", L"k", L"v", &why));
    EXPECT_NE(why.find(L"not a plain file"), std::wstring::npos) << U8(why);
    EXPECT_TRUE(fs::is_fifo(pipe));

    listener.Clear();
    EXPECT_EQ(Val(L"SetINISetting " + QuoteString(name) + L" \"S\" \"k\" \"v\""), L"false");
    EXPECT_NE(listener.Errors().find(L"-- SetINISetting: " + name + L": not a plain file"), std::wstring::npos)
        << U8(listener.Errors());
    EXPECT_EQ(Val(L"delINISetting " + QuoteString(name) + L" \"S\""), L"false");
}

TEST_F(ProfileTest, ScriptFunctionsReadAndWriteTheHostIniFile)
{
    Profile::SetHostIniDirectory(FromUtf8(dir.string()));
    EXPECT_EQ(Val(L"getOrvaneIniFile()"), QuoteString(FromUtf8((dir / "orvane.ini").string())));
    // The statements the plug-in builds for its settings.
    EXPECT_EQ(Val(L"SetINISetting (getOrvaneIniFile()) \"Veltrik\" \"BakeSceneEndFrame\" \"250\";"), L"true");
    EXPECT_EQ(Val(L"GetINISetting (getOrvaneIniFile()) \"Veltrik\" \"BakeSceneEndFrame\";"), L"\"250\"");
    EXPECT_EQ(Val(L"GetINISetting (getOrvaneIniFile()) \"Veltrik\" \"NeverWritten\";"), L"\"\"");
    EXPECT_EQ(Val(L"SetINISetting (getOrvaneIniFile()) \"Veltrik\" \"Path\" @\"C:\\dir\\x\";"), L"true");
    EXPECT_EQ(Val(L"GetINISetting (getOrvaneIniFile()) \"Veltrik\" \"Path\""), L"\"C:\\\\dir\\\\x\"");
    // A value with quotes, written through a quoted literal, comes back unchanged.
    std::wstring value = L"\"a\" and \"b\"";
    EXPECT_EQ(Val(L"SetINISetting (getOrvaneIniFile()) \"Veltrik\" \"Q\" " + QuoteString(value)), L"true");
    EXPECT_EQ(Val(L"GetINISetting (getOrvaneIniFile()) \"Veltrik\" \"Q\""), QuoteString(value));
    // The same file through the profile functions, with the path built the Windows way.
    std::wstring windowsPath = FromUtf8(dir.string()) + L"\\" + Profile::kHostIniFileName;
    wchar_t buf[64];
    GetPrivateProfileStringW(L"Veltrik", L"BakeSceneEndFrame", L"", buf, 64, windowsPath.c_str());
    EXPECT_STREQ(buf, L"250");
    // Lists, presence and deletion.
    EXPECT_EQ(Val(L"GetINISetting (getOrvaneIniFile())"), L"#(\"Veltrik\")");
    EXPECT_EQ(Val(L"GetINISetting (getOrvaneIniFile()) \"veltrik\""), L"#(\"BakeSceneEndFrame\", \"Path\", \"Q\")");
    EXPECT_EQ(Val(L"hasINISetting (getOrvaneIniFile()) \"Veltrik\" \"Path\""), L"true");
    EXPECT_EQ(Val(L"delINISetting (getOrvaneIniFile()) \"Veltrik\" \"Path\""), L"true");
    EXPECT_EQ(Val(L"hasINISetting (getOrvaneIniFile()) \"Veltrik\" \"Path\""), L"false");
    EXPECT_EQ(U8(Err(L"GetINISetting 1 \"a\" \"b\"")), "-- Unable to convert: 1 to type: String");
}

TEST_F(ProfileTest, HostIniDirectoryDefaults)
{
    Profile::SetHostIniDirectory(L"");
    const char* saved = std::getenv("ORVANE_HOME");
    std::string keep = saved ? saved : "";
    ::setenv("ORVANE_HOME", "/tmp/orvane-home-test", 1);
    EXPECT_EQ(Profile::HostIniPath(), L"/tmp/orvane-home-test/orvane.ini");
    ::unsetenv("ORVANE_HOME");
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(Profile::HostIniDirectory(), FromUtf8(home) + L"/.orvane");
    }
    if (saved)
        ::setenv("ORVANE_HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace OrvaneSDK::Script
