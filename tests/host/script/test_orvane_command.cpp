// The orvane command: texts and files in order in one engine, output and errors apart, exit statuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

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

Outcome Orvane(const std::vector<std::string>& args)
{
    std::string errFile = ::testing::TempDir() + "orvane-err-" + std::to_string(::getpid()) + ".txt";
    std::string cmd = Quote(std::string(VELTRIK_BINARY_DIR) + "/orvane");
    for (const std::string& a : args)
        cmd += " " + Quote(a);
    cmd += " 2>" + Quote(errFile);
    Outcome o;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return o;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        o.out.append(buf.data(), n);
    int status = ::pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::ostringstream ss;
    ss << in.rdbuf();
    o.err = ss.str();
    std::remove(errFile.c_str());
    return o;
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(OrvaneCommand, RunsTextsAndFilesInOrderInOneEngine)
{
    Outcome o = Orvane({"-e", "print (1 + 2)"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "3\n");

    std::string file = ::testing::TempDir() + "orvane-cmd-" + std::to_string(::getpid()) + ".ms";
    std::ofstream(file) << "print (shared * 2)\nshared = 100\n";
    o = Orvane({"-e", "shared = 21", file, "-e", "print shared"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "42\n100\n");
    std::remove(file.c_str());
}

TEST(OrvaneCommand, ExitStatusesAndErrorsOnStandardError)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errPart;
    };
    const Case cases[] = {
        {{"-e", "print 1", "-e", "missingFunction 2", "-e", "print 3"}, 1, "1\n",
         "-- Call needs function or class, got: undefined"},
        {{"-e", "print (1 +"}, 1, "", "-- Syntax error: unexpected end of text at line 1, column 11"},
        {{"--max-steps", "1000", "-e", "while true do ()"}, 1, "", "more than 1000 steps"},
        {{"-e", "try (throw \"x\") catch (print #caught)"}, 0, "#caught\n", ""},
        {{"--bogus"}, 2, "", "unknown option --bogus"},
        {{"-e"}, 2, "", "-e needs a text"},
        {{"--max-steps", "zero"}, 2, "", "--max-steps needs a positive number"},
        {{"-e", "print 1", "/nonexistent/dir/script.ms"}, 2, "", "cannot read /nonexistent/dir/script.ms"},
        {{"--scene", "/nonexistent/scene.ovs", "-e", "print 1"}, 2, "", "--scene"},
        {{"--plugin", "/nonexistent/libnothing.so", "-e", "print 1"}, 2, "", "cannot load plug-in"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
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
    for (const char* part : {"usage: orvane", "--plugin PATH", "--scene FILE", "-e TEXT", "FILE.ms", "--save FILE",
                             "--list-classes", "Exit status"})
        EXPECT_TRUE(Contains(o.out, part)) << part;
}

}  // namespace
