// Settings in the host's ini file: the script settings of section "Veltrik" and the profile functions.
#include "settings.h"

#include "frame_fixture.h"

#include <orvane/core.h>
#include <orvane/profile.h>
#include <orvane/script.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test a settings folder of its own: SetUp points the host's user settings directory at
// dir, so the orvane.ini that the script settings and profile functions write lands there and no
// key stored by one test is seen by the next. The directory is global host state, which is why
// TearDown sets it again.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp before SetDir and makes the framework skip the test
        // body, so no test writes settings without a folder of its own.
        ASSERT_FALSE(dir.path().empty());
        GetCOREInterface()->SetDir(APP_USER_SETTINGS_DIR, dir.path().wstring());
        // The listener is shared by the whole process; clearing it lets a check for an empty error
        // text speak for the current test alone.
        the_listener->Clear();
    }
    void TearDown() override { GetCOREInterface()->SetDir(APP_USER_SETTINGS_DIR, L""); }

    std::string FileText() const
    {
        // Binary mode keeps the bytes as stored. If the file cannot be opened the result is an
        // empty string, so a search in it fails instead of crashing.
        std::ifstream in(dir.path() / "orvane.ini", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    frametest::TempDir dir;
};

TEST_F(Settings, IntegersRoundTripAndMissingKeysLeaveTheCallersValue)
{
    // 77 is neither 0 nor a value stored below, so a read that wrote a default on a missing key
    // would show.
    int value = 77;
    EXPECT_FALSE(ReadIniInt(L"BakeSceneEndFrame", &value));
    EXPECT_EQ(value, 77);

    WriteIniInt(L"BakeSceneEndFrame", 250);
    EXPECT_TRUE(ReadIniInt(L"BakeSceneEndFrame", &value));
    EXPECT_EQ(value, 250);
    WriteIniInt(L"ImportStartFrame", -12);
    EXPECT_TRUE(ReadIniInt(L"ImportStartFrame", &value));
    EXPECT_EQ(value, -12);

    // The script settings and the profile functions reach the same file and section.
    EXPECT_EQ(ReadProfileInt(L"Veltrik", L"BakeSceneEndFrame"), 250);
    EXPECT_NE(FileText().find("[Veltrik]"), std::string::npos);
    EXPECT_TRUE(the_listener->Errors().empty()) << std::string(the_listener->Errors().begin(), the_listener->Errors().end());
}

TEST_F(Settings, StoredTextsReadAsIntegers)
{
    struct Case {
        const wchar_t* stored;
        int expected;
    };
    // Parsing takes an optional sign and decimal digits and stops at the first other character:
    // "12abc" gives 12, and "0x10" gives 0 because the x ends the number. Digits beyond the int
    // range clamp to 2147483647.
    const Case cases[] = {
        {L"12abc", 12}, {L"abc", 0}, {L"-7", -7}, {L"+5", 5}, {L"99999999999", 2147483647}, {L"0x10", 0},
    };
    for (const Case& c : cases) {
        WriteIniString(L"Number", c.stored);
        // No case expects -1, so a read that reports success without storing a number fails the
        // next check.
        int value = -1;
        EXPECT_TRUE(ReadIniInt(L"Number", &value)) << "a stored text counts as found: " << c.stored;
        EXPECT_EQ(value, c.expected) << c.stored;
    }
}

TEST_F(Settings, TextsComeBackUnchangedAndCannotChangeTheStatement)
{
    // Each text travels inside a quoted literal of a script statement. An unescaped quote would
    // end that literal early, and an unescaped backslash at the end would swallow the closing
    // quote. The fourth text holds a complete statement that would store the key Injected if its
    // first quote got through.
    const wchar_t* values[] = {
        L"say \"hi\"",
        L"C:\\Program Files\\Orvane\\",
        L"a\" \"Injected\" \"1",
        L"x\"; SetINISetting (getOrvaneIniFile()) \"Veltrik\" \"Injected\" \"1\"; \"",
        L"'single'",
        L"\"quoted whole\"",
        L"  blanks at both ends  ",
        L"tab\tinside",
        L"\u00C4rger \u20AC",
    };
    for (const wchar_t* v : values) {
        WriteIniString(L"Text", v);
        // Reset on every round, so a read that leaves the output alone cannot pass on the text of
        // the round before.
        MSTR back = L"unchanged";
        EXPECT_TRUE(ReadIniString(L"Text", &back)) << v;
        EXPECT_EQ(std::wstring(back), std::wstring(v));
    }
    MSTR injected;
    EXPECT_FALSE(ReadIniString(L"Injected", &injected)) << "a value never becomes a statement of its own";

    // The escaping spelled out: both quotes around hi gain a backslash and the single trailing
    // backslash is doubled, while the quotes that delimit the literal stay bare.
    EXPECT_EQ(std::wstring(Veltrik::IniWriteStatement(L"Key", L"say \"hi\" \\")),
              L"SetINISetting (getOrvaneIniFile()) \"Veltrik\" \"Key\" \"say \\\"hi\\\" \\\\\";");
    EXPECT_EQ(std::wstring(Veltrik::IniReadStatement(L"Key")),
              L"GetINISetting (getOrvaneIniFile()) \"Veltrik\" \"Key\";");
}

TEST_F(Settings, EmptyTextsAndLineBreaksAreNotStored)
{
    // Stored first so that a refused write can be told from one that cleared or cut the value.
    WriteIniString(L"Note", L"old");
    WriteIniString(L"Note", L"two\nlines");
    MSTR back;
    EXPECT_TRUE(ReadIniString(L"Note", &back));
    EXPECT_EQ(std::wstring(back), L"old") << "a value with a line break is refused, the old one stays";

    WriteIniString(L"Note", L"");
    // A fresh marker: the failed read must leave the caller's text as it was, just as the integer
    // read does.
    back = L"kept";
    EXPECT_FALSE(ReadIniString(L"Note", &back)) << "an empty text reads as missing";
    EXPECT_EQ(std::wstring(back), L"kept");

    int value = 5;
    EXPECT_FALSE(ReadIniInt(nullptr, &value));
    WriteIniInt(L"Bad\nKey", 1);
    EXPECT_EQ(value, 5);
}

TEST_F(Settings, ProfileFunctionsReadAndWriteAnySection)
{
    // Unlike ReadIniInt, these readers have no found flag: a missing key and a stored 0 look the
    // same to the caller.
    EXPECT_EQ(ReadProfileInt(L"AnimationManager", L"isTrack"), 0);
    EXPECT_EQ(ReadProfileFloat(L"AnimationManager", L"missing"), 0.0f);
    EXPECT_EQ(std::wstring(ReadProfileString(L"AnimationManager", L"missing")), L"");

    EXPECT_NE(WriteProfileInt(L"AnimationManager", L"isTrack", 1), FALSE);
    EXPECT_EQ(ReadProfileInt(L"AnimationManager", L"isTrack"), 1);

    // Floats are stored as text with six decimals. 0.5 and -1234.25 are exact in binary, so their
    // texts can be compared literally.
    EXPECT_NE(WriteProfileFloat(L"PoseManager", L"scale", 0.5f), FALSE);
    EXPECT_EQ(std::wstring(ReadProfileString(L"PoseManager", L"scale")), L"0.500000");
    EXPECT_FLOAT_EQ(ReadProfileFloat(L"PoseManager", L"scale"), 0.5f);
    EXPECT_NE(WriteProfileFloat(L"PoseManager", L"neg", -1234.25f), FALSE);
    EXPECT_EQ(std::wstring(ReadProfileString(L"PoseManager", L"neg")), L"-1234.250000");
    // The leading blank is skipped, the exponent is honoured and reading stops at the x: 2.5e1 is
    // 25.
    EXPECT_NE(WriteProfileString(L"PoseManager", L"float", L" 2.5e1xyz"), FALSE);
    EXPECT_FLOAT_EQ(ReadProfileFloat(L"PoseManager", L"float"), 25.0f);
    EXPECT_NE(WriteProfileString(L"PoseManager", L"int", L"12abc"), FALSE);
    EXPECT_EQ(ReadProfileInt(L"PoseManager", L"int"), 12);

    // Strings are read through a buffer of 256 characters.
    const std::wstring longText(300, L'x');
    EXPECT_NE(WriteProfileString(L"PoseManager", L"long", longText.c_str()), FALSE);
    // One of the 256 places goes to the terminating null, so 255 of the 300 characters come back.
    EXPECT_EQ(std::wstring(ReadProfileString(L"PoseManager", L"long")), std::wstring(255, L'x'));

    // A null section or key never lists or deletes sections.
    EXPECT_EQ(WriteProfileString(L"PoseManager", nullptr, L"x"), FALSE);
    EXPECT_EQ(WriteProfileString(nullptr, L"isTrack", L"x"), FALSE);
    EXPECT_EQ(ReadProfileInt(L"AnimationManager", L"isTrack"), 1);
    EXPECT_EQ(std::wstring(ReadProfileString(nullptr, nullptr)), L"");
}

// Runs without the fixture, so it sets the host directory itself and must put it back at the end.
// A folder that ends in either kind of slash is used as it is; otherwise a backslash is added.
TEST(SettingsPath, IniPathIsTheHostFolderAndFileName)
{
    EXPECT_EQ(std::wstring(Veltrik::JoinIniPath(L"C:\\Orvane\\", L"orvane.ini")), L"C:\\Orvane\\orvane.ini");
    EXPECT_EQ(std::wstring(Veltrik::JoinIniPath(L"C:\\Orvane", L"orvane.ini")), L"C:\\Orvane\\orvane.ini");
    EXPECT_EQ(std::wstring(Veltrik::JoinIniPath(L"/home/u/", L"orvane.ini")), L"/home/u/orvane.ini");

    // The folder is the one the core interface answers for the ini file; one that ends in a separator gets none.
    Interface* ip = GetCOREInterface();
    ip->SetDir(APP_USER_SETTINGS_DIR, L"/tmp/settings-folder\\");
    EXPECT_EQ(std::wstring(Veltrik::GetINIPath()), L"/tmp/settings-folder\\orvane.ini");
    ip->SetDir(APP_USER_SETTINGS_DIR, L"/tmp/settings-folder");
    MCHAR buffer[Veltrik::kIniPathSize];
    GetINIPath(buffer);
    EXPECT_EQ(std::wstring(buffer), L"/tmp/settings-folder\\orvane.ini");
    // The joined path mixes both kinds of slash, so both sides go through NativePath before they
    // are compared.
    EXPECT_EQ(OrvaneSDK::Profile::NativePath(buffer), OrvaneSDK::Profile::NativePath(OrvaneSDK::Profile::HostIniPath()))
        << "the file the host's script functions use";

    // A path that does not fit the buffer is not cut into the name of another file.
    ip->SetDir(APP_USER_SETTINGS_DIR, L"/tmp/" + std::wstring(300, L'd'));
    GetINIPath(buffer);
    EXPECT_EQ(std::wstring(buffer), L"");
    ip->SetDir(APP_USER_SETTINGS_DIR, L"");
}

}  // namespace
