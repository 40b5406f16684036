// The orvane command: texts and files in order in one engine, output and errors apart, exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tests run the built orvane program in child processes and judge it by exit status, standard
// output, standard error and the files it leaves. Orvane goes through a shell,
// OrvaneWithFileSizeLimit forks to set a limit first, and both fill an Outcome; the last two tests
// build their own shell commands, as they need special redirections or environment. Most tests
// walk a table of command lines and compare each result with its row. Scratch names carry the
// process id, and each test removes its own files at the end.
struct Outcome {
    // Stays -1 when the command could not be started, a value no test expects.
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word in which nothing is expanded. A single quote closes the word, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'. An empty string becomes '', which
// still counts as an argument; the rows with an empty file name or step count need that.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Goes through popen, whose pipe carries standard output only, so standard error takes a detour
// through a file that is read back after the child has ended.
Outcome Orvane(const std::vector<std::string>& args)
{
    std::string errFile = ::testing::TempDir() + "orvane-err-" + std::to_string(::getpid()) + ".txt";
    std::string cmd = Quote(std::string(VELTRIK_BINARY_DIR) + "/orvane");
    for (const std::string& a : args)
        cmd += " " + Quote(a);
    // Added after the arguments and outside their quotes, so the shell takes it as a redirection
    // and orvane never sees it as an argument.
    cmd += " 2>" + Quote(errFile);
    Outcome o;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return o;
    std::array<char, 4096> buf;
    size_t n;
    // Read to the end before pclose: closing early would break the pipe under a child that is
    // still printing. Appending by count keeps null bytes.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        o.out.append(buf.data(), n);
    int status = ::pclose(p);
    // This is the status of the shell that popen starts, which hands on the status of its command.
    // -1 stands for an end by a signal.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::ostringstream ss;
    ss << in.rdbuf();
    o.err = ss.str();
    std::remove(errFile.c_str());
    return o;
}

// An empty part is found in every string, so a table row with an empty error text makes no claim
// about standard error.
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// orvane in a child process that may write no file longer than limit bytes (SIGXFSZ ignored, so that writes past
// the limit fail with their reason). Standard error is returned in err, standard output is dropped.
Outcome OrvaneWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit, const std::string& dir)
{
    const std::string errFile = ::testing::TempDir() + "orvane-limit-err-" + std::to_string(::getpid()) + ".txt";
    Outcome o;
    // A fork of its own, not popen: the directory, the ignored signal and the size limit must hold
    // for the child alone, as the test process goes on writing files.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before chdir, so that a relative temporary directory still means the parent's.
        // The size limit set below covers this file too, so the messages must fit in it.
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        // 120, 121 and 122 tell which step before the start of orvane failed; no row expects them.
        // _exit leaves out the exit handlers and the buffered output copied from the parent, which
        // would otherwise run or appear twice.
        if (err < 0 || null < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(120);
        ::dup2(err, 2);
        ::dup2(null, 1);
        // An ignored signal stays ignored across execv, while a handler would be reset. The write
        // then fails with EFBIG, "File too large", instead of ending the program.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are the same, so an unprivileged child cannot raise it again.
        // RLIM_INFINITY lifts the limit, if the inherited hard limit allows it.
        const rlimit lim{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            ::_exit(121);
        // The list must be complete before pointers into it are taken: a later insert could move
        // the strings and leave argv dangling.
        std::vector<std::string> all{std::string(VELTRIK_BINARY_DIR) + "/orvane"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        // execv finds the end of the arguments by this null. It returns only when it fails, so the
        // exit after it is reached only then.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(122);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after waitpid, when the child has written all it will.
    o.err = ReadAll(errFile);
    std::remove(errFile.c_str());
    return o;
}

TEST(OrvaneCommand, RunsTextsAndFilesInOrderInOneEngine)
{
    Outcome o = Orvane({"-e", "print (1 + 2)"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "3\n");

    std::string file = ::testing::TempDir() + "orvane-cmd-" + std::to_string(::getpid()) + ".ms";
    std::ofstream(file) << "print (shared * 2)\nshared = 100\n";
    // The first text sets 21, the file prints 21 * 2 = 42 and sets 100, the last text prints 100.
    // Any other order, or a fresh engine for each part, would give different output.
    o = Orvane({"-e", "shared = 21", file, "-e", "print shared"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "42\n100\n");
    std::remove(file.c_str());
}

TEST(OrvaneCommand, ExitStatusesAndErrorsOnStandardError)
{
    // out must match exactly, errPart needs only to occur somewhere in standard error.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errPart;
    };
    // Status 1 is a script that failed, 2 a bad command line or a file that cannot be used. In the
    // first row "1" is printed but not "3": the run stops at the first error. The rows with an
    // unreadable file expect no output although "print 1" comes first, so files are checked before
    // any text runs. 18446744073709551626 is 2^64 + 10 and would pass as 10 if the sum wrapped;
    // 0012 means twelve, not octal ten.
    const Case cases[] = {
        {{"-e", "print 1", "-e", "missingFunction 2", "-e", "print 3"}, 1, "1\n",
         "-- Call needs function or class, got: undefined"},
        {{"-e", "print (1 +"}, 1, "", "-- Syntax error: unexpected end of text at line 1, column 11"},
        {{"--max-steps", "1000", "-e", "while true do ()"}, 1, "", "more than 1000 steps"},
        {{"-e", "try (throw \"x\") catch (print #caught)"}, 0, "#caught\n", ""},
        {{"--bogus"}, 2, "", "unknown option --bogus"},
        {{"-e"}, 2, "", "-e needs a text"},
        {{"--max-steps", "zero"}, 2, "", "--max-steps needs a whole number from 1 to 18446744073709551615"},
        // Plain decimal digits in range only: no sign, no blanks, nothing past 2^64 - 1, not 0.
        {{"--max-steps", "+5", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "-5", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", " 10", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "10 ", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "0", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "0x10", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "18446744073709551626", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "18446744073709551616", "-e", "print 1"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps"}, 2, "", "--max-steps needs a whole number"},
        {{"--max-steps", "18446744073709551615", "-e", "print 1"}, 0, "1\n", ""},
        {{"--max-steps", "0012", "-e", "for i in 1 to 100 do ()"}, 1, "", "more than 12 steps"},
        {{"-e", "print 1", "/nonexistent/dir/script.ms"}, 2, "", "cannot read /nonexistent/dir/script.ms"},
        {{"--scene", "/nonexistent/scene.ovs", "-e", "print 1"}, 2, "", "--scene"},
        {{"--plugin", "/nonexistent/libnothing.so", "-e", "print 1"}, 2, "", "cannot load plug-in"},
        {{"-e", "print 1", "/"}, 2, "", "cannot read /: Is a directory"},
        {{"-e", "print 1", "--save", ""}, 2, "", "--save needs a file"},
        {{"-e", "print 1", "--save"}, 2, "", "--save needs a file"},
        {{"--scene", "", "-e", "print 1"}, 2, "", "--scene needs a file"},
        {{"--plugin", "", "-e", "print 1"}, 2, "", "--plugin needs a path"},
        {{"--scene", "a.scene", "--scene", "b.scene", "-e", "print 1"}, 2, "", "--scene given twice"},
        {{"-e", "print 1", "--save", "a.scene", "--save", "b.scene"}, 2, "", "--save given twice"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        // Names the command line in a failure message, since all rows share the same expectations.
        SCOPED_TRACE(shown);
        Outcome o = Orvane(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_TRUE(Contains(o.err, c.errPart)) << o.err;
    }
}

TEST(OrvaneCommand, HelpDocumentsTheOptions)
{
    Outcome o = Orvane({"--help"});
    EXPECT_EQ(o.status, 0);
    // Only these pieces are looked for, so the wording around them may change freely.
    for (const char* part : {"usage: orvane", "--plugin PATH", "--scene FILE", "-e TEXT", "FILE.ms", "--save FILE",
                             "--list-classes", "Exit status"})
        EXPECT_TRUE(Contains(o.out, part)) << part;
}

// A save that fails partway (here: past a file-size limit) is reported with its reason and leaves the old file as
// it was, with no temporary file beside it: scenes (--save and saveScene), PNG images (renderViewport and
// renderUIPanel), ini files, animation files, pose kits and rig templates.
TEST(OrvaneCommand, FailedWritesKeepTheOldFileAndSayWhy)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("orvane-limit-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, as the test later
    // compares the whole listing.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // 100 bytes, well below the limit of 4096, so a partly written or emptied file cannot pass for
    // the old one.
    const std::string old(100, 'o');
    // Eighty named points make the saved files longer than 4096 bytes; with fewer, a save could
    // fit and the row would fail.
    const std::string points = "ps = for i in 1 to 80 collect (point name:(\"p\" + i as string) pos:[i, 0, 0])";
    const std::string longValue(8000, 'v');
    // Four poses of the selected points make the kit pass the limit as well. It relies on ps, so
    // the text with the points must run first.
    const std::string kit = "kn = PoseKit name:\"Kit\"; kit = kn.baseObject.interface; select ps; "
                            "for i in 1 to 4 do kit.CreatePoseFromSelection()";
    struct Case {
        std::string file;
        std::vector<std::string> args;
        int status;
        std::string errPart;
    };
    // The names are relative because the child runs inside dir. Functions that answer false
    // instead of raising an error are wrapped in "if not ... do throw", which turns the false into
    // status 1. Only the --save row ends with 2, as there the command line asks for the save.
    const Case cases[] = {
        {"old.scene", {"-e", points, "--save", "old.scene"}, 2, "--save old.scene failed: cannot save the scene to"},
        {"old.scene", {"-e", points, "-e", "saveScene \"old.scene\""}, 1, "saveScene failed"},
        {"old.png", {"-e", points, "-e", "renderViewport \"old.png\" grid:true"}, 1, "could not write the image"},
        {"old.ini", {"-e", "if not (SetINISetting \"old.ini\" \"s\" \"k\" \"" + longValue + "\") do throw \"not set\""}, 1,
         "-- SetINISetting: old.ini: File too large"},
        {"old.pose", {"-e", points, "-e", "select ps; AnimationManager.SavePose \"old.pose\""}, 1,
         "Cannot write old.pose"},
        {"old.pkit", {"-e", points, "-e", kit, "-e", "if not (kit.Save \"old.pkit\") do throw \"not saved\""}, 1,
         "-- Cannot write old.pkit: File too large"},
        {"old.rig", {"-e", "r = Rig(); r.type = #Biped", "-e", "r.Save \"old.rig\""}, 1,
         "-- Runtime error: Cannot write old.rig: File too large"},
        {"old.png", {"-e", "Veltrik.activeUIPanel = UIPanel name:\"Panel\"; if not (renderUIPanel \"old.png\" width:2000 height:2000) do throw \"not written\""}, 1,
         "-- Cannot write old.png: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.args.back());
        // The temporary stream closes at the end of this statement, so the old content is in the
        // file before the child starts.
        std::ofstream((dir / c.file).string(), std::ios::binary) << old;
        const Outcome o = OrvaneWithFileSizeLimit(c.args, 4096, dir.string());
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.err, c.errPart)) << o.err;
        // Checked for every row, as some of the expected texts above do not include the system's
        // reason.
        EXPECT_TRUE(Contains(o.err, "File too large")) << o.err;
        EXPECT_EQ(ReadAll((dir / c.file).string()), old);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir))
            left.push_back(e.path().filename().string());
        // The listing must hold the target and nothing else, which also catches a temporary file
        // under any name.
        EXPECT_EQ(left, std::vector<std::string>{c.file}) << "no temporary file is left";
        // Otherwise the next row with another file name would find two entries.
        fs::remove(dir / c.file);
    }
    // Without the limit the same saves succeed.
    const Outcome o = OrvaneWithFileSizeLimit({"-e", points, "--save", "new.scene"}, RLIM_INFINITY, dir.string());
    EXPECT_EQ(o.status, 0) << o.err;
    // Shows that this scene really is longer than the limit, so the failure above came from the
    // limit and not from a scene that cannot be saved.
    EXPECT_GT(fs::file_size(dir / "new.scene"), 4096u);
    fs::remove_all(dir);
}

// Every reader refuses a file larger than it takes from its size, at once and before reading it, with its message,
// and nothing changes: pose kits, rig templates, poses and animations (an .anim of exactly 2^31 - 1 bytes, one more
// than a FlatBuffers buffer may have, too), scripts (fileIn and on the command line) and scenes whose header agrees
// with their size. The files are sparse: no room on the disk.
TEST(OrvaneCommand, FilesTooLargeForTheirReadersAreRefusedUnread)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("orvane-large-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Above every limit named below, and above 2^31 - 1, so a size squeezed into a signed 32-bit
    // number would turn negative and slip under them.
    const std::uint64_t big = 3000000000u;
    // Writes the start, then stretches the file; the added part is a hole that reads as zeros. The
    // stream must be closed before the resize, which the end of its statement sees to.
    auto sparse = [&dir](const std::string& name, std::uint64_t size, const std::string& start = "x") {
        std::ofstream(dir / name, std::ios::binary) << start;
        fs::resize_file(dir / name, size);
        return (dir / name).string();
    };
    // A scene header that agrees with the size: "ORVSCENE", version 1, flags 0, the body length, checksum, reserved.
    std::string header = "ORVSCENE";
    // Lowest byte first: 1 becomes the bytes 01 00 00 00, then 0 gives four zero bytes.
    for (std::uint32_t v : {1u, 0u})
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xFF);
    // The header is 8 + 4 + 4 + 8 + 8 = 32 bytes, so the body length is 3000000000 - 32 =
    // 2999999968. It needs all eight bytes of the loop's 64-bit shift. With a length that
    // disagreed, the scene could be refused for that instead of for its size.
    for (int i = 0; i < 8; ++i)
        header += static_cast<char>(((big - 32) >> (8 * i)) & 0xFF);
    header.append(8, '\0');
    const std::string pkit = sparse("big.pkit", big), rig = sparse("big.rig", big), pose = sparse("big.pose", big);
    // One byte over the limit of 2147483646, so this row tests the boundary itself.
    const std::string anim = sparse("edge.anim", 2147483647u), script = sparse("big.ms", big);
    const std::string scene = sparse("big.scene", big, header);
    // Builds the message the readers share, so that a row gives only the file, its size and the
    // limit.
    auto more = [](const std::string& file, std::uint64_t size, const char* limit) {
        return file + ": the file is " + std::to_string(size) + " bytes long, more than the " + limit +
               " bytes this reader takes";
    };
    const std::string flat = "2147483646";
    // Something to lose: after the refused load the point must still have its position and name.
    const std::string points = "p = Point name:\"Keep\" pos:[1, 2, 3]";
    const std::string after = "print (for n in objects collect n.name)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // Loads that raise an error are caught and printed, so their message is expected in out, in
    // the quotes print puts around a string; quotes inside it come out escaped. kit.Load answers
    // false instead, and its reason goes to standard error. The second print in a row shows the
    // state after the refusal: no poses, the type still #Insect, the point still at [1,2,3].
    const Case cases[] = {
        {{"-e", "kit = (PoseKit name:\"Kit\").baseObject.interface; print (kit.Load \"" + pkit +
                    "\"); print (kit.NumPoses())"},
         0, "false\n0\n", "-- Cannot read " + more(pkit, big, flat.c_str())},
        {{"-e", "r = Rig(); r.type = #Insect; try (r.Load \"" + rig + "\") catch (print (getCurrentException()))",
          "-e", "print r.type"},
         0, "\"-- Runtime error: Cannot read " + more(rig, big, flat.c_str()) + "\"\n#Insect\n", ""},
        {{"-e", points, "-e", "select p; try (AnimationManager.LoadPose \"" + pose +
                                  "\") catch (print (getCurrentException()))", "-e", "print p.pos"},
         0, "\"-- Runtime error: Cannot read " + more(pose, big, flat.c_str()) + "\"\n[1,2,3]\n", ""},
        {{"-e", points, "-e", "select p; try (AnimationManager.LoadRigAnimation \"" + anim +
                                  "\") catch (print (getCurrentException()))", "-e", "print p.pos"},
         0, "\"-- Runtime error: Cannot read " + more(anim, 2147483647u, flat.c_str()) + "\"\n[1,2,3]\n", ""},
        {{"-e", "try (fileIn \"" + script + "\") catch (print (getCurrentException()))"},
         0, "\"-- Runtime error: fileIn cannot read the script: " + more(script, big, "16777216") + "\"\n", ""},
        {{"-e", "print 1", script}, 2, "", "orvane: cannot read " + more(script, big, "16777216")},
        {{"-e", points, "-e", "try (loadScene \"" + scene + "\") catch (print (getCurrentException()))", "-e", after},
         0, "\"-- Runtime error: loadScene failed: cannot load the scene from " + more(scene, big, "2147483648") +
                ": \\\"" + scene + "\\\"\"\n#(\"Keep\")\n", ""},
        {{"--scene", scene, "-e", "print 1"}, 2, "",
         "--scene " + scene + " failed: cannot load the scene from " + more(scene, big, "2147483648")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const Outcome o = Orvane(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, c.out) << o.err;
        EXPECT_TRUE(Contains(o.err, c.err)) << o.err;
    }
    fs::remove_all(dir);
}

// An ini write makes no folders: into a missing one it fails with the reason. The host's own ini folder, where the
// plug-in keeps its settings, is made when orvane starts, so the plug-in's settings are written from the first run.
TEST(OrvaneCommand, TheHostsIniFolderIsMadeAtStartAndNoOtherFolder)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::path(::testing::TempDir()) / ("orvane-home-" + std::to_string(::getpid()));
    fs::remove_all(base);
    // Two levels are missing, so orvane has to make "new" as well as "home".
    const fs::path home = base / "new" / "home";
    const char* saved = std::getenv("ORVANE_HOME");
    // Copied, because setenv may invalidate what getenv returned. Afterwards saved serves only to
    // tell an unset variable from an empty one.
    const std::string keep = saved ? saved : "";
    ::setenv("ORVANE_HOME", home.c_str(), 1);
    const std::string elsewhere = (base / "missing" / "other.ini").string();
    // The child inherits the environment, so the variable must be set before this call. It is put
    // back before the checks, so that later tests see the old value whatever these find.
    const Outcome o = Orvane({"-e", "print (SetINISetting (getOrvaneIniFile()) \"Veltrik\" \"k\" \"1\")", "-e",
                              "print (SetINISetting \"" + elsewhere + "\" \"s\" \"k\" \"v\")"});
    if (saved)
        ::setenv("ORVANE_HOME", keep.c_str(), 1);
    else
        ::unsetenv("ORVANE_HOME");
    EXPECT_EQ(o.status, 0) << o.err;
    // The failed write answers false and is no script error, hence status 0.
    EXPECT_EQ(o.out, "true\nfalse\n");
    EXPECT_TRUE(Contains(o.err, "-- SetINISetting: " + elsewhere + ": No such file or directory")) << o.err;
    EXPECT_TRUE(fs::is_regular_file(home / "orvane.ini"));
    EXPECT_FALSE(fs::exists(base / "missing"));
    fs::remove_all(base);
}

// File names that are not UTF-8 reach the file system byte for byte: scripts, --scene and --save.
TEST(OrvaneCommand, FileNamesThatAreNotUtf8)
{
    namespace fs = std::filesystem;
    const std::string dir = ::testing::TempDir() + "orvane-names-" + std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // 0xFF occurs in no UTF-8 text, and 0xE9 would need two continuation bytes after it. A
    // conversion to UTF-8 and back that replaced them would name another file.
    const std::string script = dir + "/script-\xE9\xFF.ms";
    const std::string scene = dir + "/scene-\xE9\xFF.scene";
    std::ofstream(script) << "point name:\"latin1\"\nprint \"ran\"\n";
    Outcome o = Orvane({script, "--save", scene});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\"ran\"\n");
    EXPECT_TRUE(fs::exists(scene));
    // A second process loads the saved scene, so the point can come only from the file that the
    // first run wrote under this name.
    o = Orvane({"--scene", scene, "-e", "print (getNodeByName \"latin1\" != undefined)"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "true\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order.
    std::sort(names.begin(), names.end());
    // Exactly these two names, byte for byte: a converted spelling or a leftover temporary file
    // would show up here.
    EXPECT_EQ(names, (std::vector<std::string>{"scene-\xE9\xFF.scene", "script-\xE9\xFF.ms"}));
    fs::remove_all(dir);
}

// A named pipe (or another file that is not plain) is refused by every reader before it is opened: nothing waits
// for a writer that never comes.
TEST(OrvaneCommand, NamedPipesAreRefusedNotWaitedFor)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("orvane-pipes-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string pipe = (dir / "pipe").string();
    // Without the pipe the rows would test a missing file instead, so the test stops here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string q = "\"" + pipe + "\"";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errPart;
    };
    // No process ever opens the pipe for writing, so a reader that opened it in the usual blocking
    // way would hang the test rather than fail it. GetINISetting is the one row without a reason:
    // it reads such a file as having no value and answers an empty string.
    const Case cases[] = {
        {{"--scene", pipe, "-e", "print 1"}, 2, "", "not a plain file"},
        {{pipe}, 2, "", "cannot read " + pipe + ": not a plain file"},
        {{"-e", "loadScene " + q}, 1, "", "not a plain file"},
        {{"-e", "importFile " + q}, 1, "", "not a plain file"},
        {{"-e", "print (GetINISetting " + q + " \"S\" \"k\")"}, 0, "\"\"\n", ""},
        // Loads by name say why they failed: a script error, or false with the reason.
        {{"-e", "r = Rig(); r.Load " + q + "; print r.type"}, 1, "", "Cannot read " + pipe + ": not a plain file"},
        {{"-e", "kn = PoseKit(); print (kn.baseObject.interface.Load " + q + ")"}, 0, "false\n",
         "Cannot read " + pipe + ": not a plain file"},
        {{"-e", "AnimationManager.LoadPose " + q + "; print 1"}, 1, "", "Cannot read " + pipe + ": not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Outcome o = Orvane(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_TRUE(Contains(o.err, c.errPart)) << o.err;
    }
    // Still a pipe, so no row replaced or removed it.
    EXPECT_TRUE(fs::is_fifo(pipe));
    fs::remove_all(dir);
}

// Output that cannot be written fails the run (a full device) or ends it quietly (a closed pipe), never with a
// signal or a success status.
TEST(OrvaneCommand, OutputThatCannotBeWrittenFailsTheRun)
{
    // At least 37 bytes a line, some 740000 in all, far more than the 65536 a Linux pipe holds by
    // default. The program is therefore still writing when the reader has gone.
    const std::string lots = "for i in 1 to 20000 do print \"a line of output that fills the pipe\"";
    // A full device.
    const std::string errFile = ::testing::TempDir() + "orvane-full-" + std::to_string(::getpid()) + ".txt";
    // Built by hand because Orvane always takes standard output through its pipe. Every write to
    // /dev/full fails with "No space left on device".
    std::string cmd = Quote(std::string(VELTRIK_BINARY_DIR) + "/orvane") + " -e 'print 1' >/dev/full 2>" +
                      Quote(errFile);
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(Contains(ReadAll(errFile), "cannot write the output: No space left on device")) << ReadAll(errFile);
    // A reader that stops early: the status tells, no signal ends the program.
    cmd = "set -o pipefail; " + Quote(std::string(VELTRIK_BINARY_DIR) + "/orvane") + " -e " + Quote(lots) +
          " 2>" + Quote(errFile) + " | head -c 10 >/dev/null; echo $? >" + Quote(errFile + ".rc");
    // bash, because not every sh knows pipefail. With it the pipeline takes the status of orvane,
    // as head ends with 0. The last command is echo, so bash itself returns 0 and the status has
    // to travel through the .rc file.
    ASSERT_EQ(std::system(("bash -c " + Quote(cmd)).c_str()), 0);
    EXPECT_EQ(ReadAll(errFile + ".rc"), "2\n") << "141 would be death by SIGPIPE";
    EXPECT_EQ(ReadAll(errFile), "") << "a closed pipe ends the run quietly";
    std::remove(errFile.c_str());
    std::remove((errFile + ".rc").c_str());
}

// --gui without any display is a bad command line, not an abort.
TEST(OrvaneCommand, GuiWithoutADisplayIsABadCommandLine)
{
    // QT_QPA_PLATFORM goes too, since a platform such as offscreen would let Qt start without a
    // display.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                            Quote(std::string(VELTRIK_BINARY_DIR) + "/orvane") + " --gui -e 'print 1'";
    const std::string errFile = ::testing::TempDir() + "orvane-gui-" + std::to_string(::getpid()) + ".txt";
    const int status = std::system((cmd + " >/dev/null 2>" + Quote(errFile)).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    // If the shell outlives an aborted orvane, it reports 128 + 6 = 134 as a normal exit, so this
    // check catches the abort that the one above would let through.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(Contains(ReadAll(errFile), "--gui needs a display")) << ReadAll(errFile);
    std::remove(errFile.c_str());
}

}  // namespace
