// Built-ins that tell a script where its file is and run other script files: getSourceFileName, the file-name
// parts, fileIn.
#include "script_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace OrvaneSDK::Script {
namespace {

using BuiltinsTest = ScriptTest;

// Writes a script file (UTF-8, optionally with a byte-order mark) and answers its name.
std::wstring WriteScript(const QString& path, const std::string& text, bool byteOrderMark = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream out(path.toStdString(), std::ios::binary);
    if (byteOrderMark)
        out << "\xEF\xBB\xBF";
    out << text;
    return path.toStdWString();
}

// Runs the test body in another current folder and goes back afterwards.
struct CurrentFolder {
    explicit CurrentFolder(const QString& dir) : saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir.toStdString());
    }
    ~CurrentFolder() { std::filesystem::current_path(saved); }
    std::filesystem::path saved;
};

TEST_F(BuiltinsTest, FileNamesComeApartIntoFolderNameAndType)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* path;
        const wchar_t* file;
        const wchar_t* type;
    };
    const Case cases[] = {
        {L"/work/examples/face.ms", L"/work/examples/", L"face", L".ms"},
        {L"face.ms", L"", L"face", L".ms"},
        {L"walk-cycle.gltf.zorvex", L"", L"walk-cycle.gltf", L".zorvex"},
        {L"old.dir/readme", L"old.dir/", L"readme", L""},
        {L"C:\\rigs\\arm.ms", L"C:\\rigs\\", L"arm", L".ms"},
        {L"/home/.hidden", L"/home/", L".hidden", L""},
        {L"out/", L"out/", L"", L""},
        {L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        const std::wstring q = QuoteString(c.name);
        EXPECT_EQ(Val(L"getFilenamePath " + q), QuoteString(c.path)) << U8(c.name);
        EXPECT_EQ(Val(L"getFilenameFile " + q), QuoteString(c.file)) << U8(c.name);
        EXPECT_EQ(Val(L"getFilenameType " + q), QuoteString(c.type)) << U8(c.name);
    }
    EXPECT_EQ(Err(L"getFilenamePath 3"), L"-- Unable to convert: 3 to type: String");
}

TEST_F(BuiltinsTest, SourceFileNameIsTheRunningFileMadeAbsolute)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = QDir(dir.path()).canonicalPath();
    CurrentFolder in(home);

    RunResult relative = engine.Run(L"getSourceFileName()", L"./rigs/./arm.ms");
    ASSERT_TRUE(relative.ok) << U8(relative.ErrorReport());
    EXPECT_EQ(relative.value.PrintForm(), QuoteString((home + "/rigs/arm.ms").toStdWString()));

    RunResult absolute = engine.Run(L"getFilenamePath (getSourceFileName())", L"/elsewhere/face.ms");
    ASSERT_TRUE(absolute.ok) << U8(absolute.ErrorReport());
    EXPECT_EQ(absolute.value.PrintForm(), L"\"/elsewhere/\"");

    // Text that comes from no file has no source file.
    EXPECT_EQ(Val(L"getSourceFileName()"), L"undefined");
}

TEST_F(BuiltinsTest, FileInRunsAScriptThatSeesItsOwnFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = QDir(dir.path()).canonicalPath();
    CurrentFolder in(home);
    const std::wstring outer = (home + "/outer.ms").toStdWString();
    const std::wstring inner = WriteScript(home + "/lib/inner.ms",
                                           "format \"inner: %\\n\" (getSourceFileName())\n"
                                           "fn whereDefined = getFilenameFile (getSourceFileName())\n"
                                           "innerLoaded = true\n"
                                           "42\n",
                                           true);

    listener.Clear();
    RunResult r = engine.Run(L"format \"outer: %\\n\" (getSourceFileName())\n"
                             L"v = fileIn \"lib/inner.ms\"\n"
                             L"format \"back: % %, value %\\n\" (getSourceFileName()) innerLoaded v\n"
                             L"format \"function from: %\\n\" (whereDefined())\n",
                             outer);
    ASSERT_TRUE(r.ok) << U8(r.ErrorReport());
    // The nested script sees its own file while it runs; afterwards the outer script sees its own again. Its
    // globals and functions stay; a function reports the file that defines it.
    EXPECT_EQ(listener.TakeOutput(), L"outer: " + outer + L"\ninner: " + inner + L"\nback: " + outer +
                                         L" true, value 42\nfunction from: inner\n");
}

TEST_F(BuiltinsTest, FileInErrorsNameTheFileTheyHappenedIn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = QDir(dir.path()).canonicalPath();
    const std::wstring broken = WriteScript(home + "/broken.ms", "x = 1\ny = x + \"a\"\n");
    const std::wstring loop = WriteScript(home + "/loop.ms", "fileIn (getSourceFileName())\n");

    RunResult failed = engine.Run(L"fileIn " + QuoteString(broken), L"main.ms");
    ASSERT_FALSE(failed.ok);
    EXPECT_NE(failed.ErrorReport().find(L"-- in " + broken + L", line 2"), std::wstring::npos)
        << U8(failed.ErrorReport());

    const std::wstring missing = (home + "/missing.ms").toStdWString();
    EXPECT_NE(Err(L"fileIn " + QuoteString(missing)).find(L"fileIn cannot read the script: " + missing),
              std::wstring::npos);
    EXPECT_EQ(Err(L"fileIn 3"), L"-- Unable to convert: 3 to type: String");

    // A script that files itself in ends with an error, not with the program.
    RunResult endless = engine.Run(L"fileIn " + QuoteString(loop), L"main.ms");
    ASSERT_FALSE(endless.ok);
    EXPECT_NE(endless.ErrorReport().find(L"nested too deeply"), std::wstring::npos) << U8(endless.ErrorReport());
}

}  // namespace
}  // namespace OrvaneSDK::Script
