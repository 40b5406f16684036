// orvane: the command-line host. Loads the plug-in, loads a scene, runs OrvaneScript texts and files in order in
// one engine, and saves the scene.
#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/notify.h>
#include <orvane/hostfile.h>
#include <orvane/hostui.h>
#include <orvane/pluginloader.h>
#include <orvane/profile.h>
#include <orvane/qtwidgets.h>
#include <orvane/rollup.h>
#include <orvane/trackviewpick.h>
#include <orvane/script.h>
#include <orvane/scriptapp.h>

#include <QApplication>
#include <QFileInfo>
#include <QString>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kUsage =
    "usage: orvane [--plugin PATH] [--scene FILE] [-e TEXT]... [FILE.ms]... [--save FILE] [--list-classes]\n"
    "              [--gui] [--max-steps N] [--help]\n"
    "\n"
    "Runs OrvaneScript in the Orvane host stand-in with the Veltrik plug-in loaded.\n"
    "\n"
    "  --plugin PATH    the plug-in library to load (default: the one built beside orvane)\n"
    "  --no-plugin      run without loading a plug-in\n"
    "  --scene FILE     load this scene before running any script\n"
    "  -e TEXT          run an OrvaneScript text\n"
    "  FILE.ms          run an OrvaneScript file\n"
    "  --save FILE      save the scene after the scripts ran\n"
    "  --list-classes   print the classes the plug-in registers\n"
    "  --gui            show dialogs and windows on the display (otherwise nothing is shown: dialogs\n"
    "                   take queued answers or their safe default, windows are drawn off screen)\n"
    "  --max-steps N    stop a script after N loop iterations and function calls in one run\n"
    "                   (N: decimal digits, 1 to 18446744073709551615; default 10000000)\n"
    "  --help           show this text\n"
    "\n"
    "Texts (-e) and files run in the order given, all in one engine: globals set by one are seen by the\n"
    "next. Script output goes to standard output, errors to standard error.\n"
    "\n"
    "Exit status: 0 when everything ran, 1 when a script ended with an uncaught error (the remaining\n"
    "scripts are not run and the scene is not saved), 2 for a bad command line (an option given twice,\n"
    "--gui without a display), a file that cannot be read, a plug-in that cannot be loaded, a scene\n"
    "that cannot be loaded or saved, or output that cannot be written (a full device, a closed pipe:\n"
    "the remaining scripts are not run and the scene is not saved).\n";

std::string DefaultPluginPath(const char* argv0)
{
    QString dir = QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
    return (dir + "/" + VELTRIK_PLUGIN_NAME).toStdString();
}

struct Job {
    bool isText;
    std::string textOrPath;
    std::wstring content;
};

// The script file's text. A directory, a device or an unreadable file is an error with the system's reason.
bool ReadFile(const std::string& path, std::wstring& out, std::wstring& error)
{
    std::vector<std::uint8_t> data;
    if (!OrvaneSDK::ReadWholeFile(OrvaneSDK::DecodeFileName(path), data, error, OrvaneSDK::kMaxScriptFileBytes))
        return false;
    std::string bytes(data.begin(), data.end());
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    out = OrvaneSDK::Script::FromUtf8(bytes);
    return true;
}

// A step count: decimal digits only (no sign, no blanks), 1 to 2^64 - 1. False for anything else.
bool ParseStepCount(const char* text, std::uint64_t& steps)
{
    if (!text || !*text)
        return false;
    std::uint64_t n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        if (n > (UINT64_MAX - digit) / 10)
            return false;  // out of range
        n = n * 10 + digit;
    }
    if (n == 0)
        return false;
    steps = n;
    return true;
}

int BadCommandLine(const std::string& message)
{
    std::fprintf(stderr, "orvane: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool g_guiRequested = false;

// Qt's message handler while the application is made: a fatal message there means no window system could be
// reached (no display for --gui); the program ends with status 2 and says so instead of aborting.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    std::fprintf(stderr, "orvane: %s\norvane: %s\n", message.toLocal8Bit().constData(),
                 g_guiRequested ? "--gui needs a display (is DISPLAY or WAYLAND_DISPLAY set?)"
                                : "the window system cannot be started");
    std::fflush(stderr);
    std::_Exit(2);
}

// The first failure to write standard output (errno), 0 while none.
int g_outputError = 0;

// The listener's output and error sinks: console output that notes a failed write instead of losing it.
void WriteOutput(const std::wstring& text)
{
    const std::string bytes = OrvaneSDK::Script::ToUtf8(text);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && !g_outputError)
        g_outputError = errno ? errno : EIO;
}

void WriteErrors(const std::wstring& text)
{
    errno = 0;
    if (std::fflush(stdout) != 0 && !g_outputError)
        g_outputError = errno ? errno : EIO;
    const std::string bytes = OrvaneSDK::Script::ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

// True when standard output could not be written (a full device, a closed pipe): the run failed. Says why, except
// for a closed pipe, whose reader chose to stop reading.
bool OutputFailed()
{
    errno = 0;
    if (std::fflush(stdout) != 0 && !g_outputError)
        g_outputError = errno ? errno : EIO;
    if (!g_outputError && std::ferror(stdout))
        g_outputError = EIO;
    if (!g_outputError)
        return false;
    if (g_outputError != EPIPE)
        std::fprintf(stderr, "orvane: cannot write the output: %s\n", std::strerror(g_outputError));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace OrvaneSDK;
    // A write past a file-size limit fails with its reason instead of ending the program; saves report it. A
    // closed pipe on the output is a failed write as well (see OutputFailed), not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::string pluginPath;
    bool noPlugin = false;
    bool listClasses = false;
    bool gui = false;
    std::string scenePath, savePath;
    std::uint64_t maxSteps = 0;  // 0: the engine's default
    std::vector<Job> jobs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc)
                return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return OutputFailed() ? 2 : 0;
        } else if (a == "--plugin") {
            const char* v = value("path");
            if (!v || !*v)
                return BadCommandLine("--plugin needs a path");
            pluginPath = v;
        } else if (a == "--no-plugin") {
            noPlugin = true;
        } else if (a == "--scene") {
            const char* v = value("file");
            if (!v || !*v)
                return BadCommandLine("--scene needs a file");
            if (!scenePath.empty())
                return BadCommandLine("--scene given twice: one scene is loaded");
            scenePath = v;
        } else if (a == "--save") {
            const char* v = value("file");
            if (!v || !*v)
                return BadCommandLine("--save needs a file");
            if (!savePath.empty())
                return BadCommandLine("--save given twice: the scene is saved to one file");
            savePath = v;
        } else if (a == "--gui") {
            gui = true;
        } else if (a == "--list-classes") {
            listClasses = true;
        } else if (a == "--max-steps") {
            if (!ParseStepCount(value("count"), maxSteps))
                return BadCommandLine("--max-steps needs a whole number from 1 to 18446744073709551615");
        } else if (a == "-e") {
            const char* v = value("text");
            if (!v)
                return BadCommandLine("-e needs a text");
            jobs.push_back({true, v, Script::FromUtf8(v)});
        } else if (a.size() > 1 && a[0] == '-') {
            return BadCommandLine("unknown option " + a);
        } else {
            jobs.push_back({false, a, {}});
        }
    }

    // Every file is read before anything runs: a missing file is a command-line error, not a half-done run.
    for (Job& job : jobs) {
        std::wstring why;
        if (!job.isText && !ReadFile(job.textOrPath, job.content, why)) {
            std::fprintf(stderr, "orvane: cannot read %s\n", EncodeFileName(why).c_str());
            return 2;
        }
    }

    // Widgets can be made without a display: off screen unless --gui or the caller chose a platform.
    if (!gui && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime directory and complains on every start without one.
        std::string dir = "/tmp/orvane-runtime-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700)
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // Without a display Qt ends the program when the application is made: a bad command line instead.
    g_guiRequested = gui;
    const QtMessageHandler previousHandler = qInstallMessageHandler(NoDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    OrvaneSDK::ApplyHostUIFont();
    GetHostUI().SetGuiMode(gui);
    Script::Engine& engine = Script::Engine::Current();
    engine.listener().SetMode(Script::Listener::Mode::Console);
    engine.listener().SetSinks(WriteOutput, WriteErrors);
    if (maxSteps > 0)
        engine.SetStepBudget(maxSteps);
    // The host's ini folder, where the plug-in keeps its settings: made once here (an ini write never makes
    // folders). When it cannot be made, the settings' writes fail and say why.
    OrvaneSDK::Profile::MakeHostIniDirectory();

    LoadedPlugin plugin;
    if (!noPlugin) {
        if (pluginPath.empty())
            pluginPath = DefaultPluginPath(argv[0]);
        std::string error;
        if (!LoadPlugin(pluginPath, plugin, error)) {
            std::fprintf(stderr, "orvane: %s\n", error.c_str());
            return 2;
        }
    }
    // The scene: scripts see its time, animate mode, undo and ini file; --scene and --save go through it.
    InstallSceneScriptHost(engine);
    App::SceneHooks().load = [](const std::wstring& file, std::wstring& error) {
        MSTR why;
        if (GetCOREInterface()->LoadScene(MSTR(file), &why))
            return true;
        error = why;
        return false;
    };
    App::SceneHooks().save = [](const std::wstring& file, std::wstring& error) {
        MSTR why;
        if (GetCOREInterface()->SaveScene(MSTR(file), &why))
            return true;
        error = why;
        return false;
    };
    // The command panel holds the rollups objects open; with --gui it is shown and track picks use a dialog.
    QRollupPanel commandPanel;
    commandPanel.Install();
    if (gui)
        InstallTrackViewPickDialog();
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    struct ShutdownNotice {
        ~ShutdownNotice() { BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN); }
    } shutdownNotice;

    if (listClasses) {
        if (noPlugin) {
            std::printf("no plug-in loaded\n");
        } else {
            std::printf("%ls (version 0x%08X) from %s: %d classes\n", plugin.description.c_str(),
                        static_cast<unsigned>(plugin.version), plugin.path.c_str(), plugin.numClasses);
            for (int i = 0; i < plugin.numClasses; ++i) {
                ClassDesc* cd = plugin.classes[i];
                if (!cd) {
                    std::printf("%3d (not built yet)\n", i);
                    continue;
                }
                // Class names and categories may share one string buffer: copy each before asking the next.
                const wchar_t* rawName = cd->ClassName();
                std::wstring name = rawName ? rawName : L"?";
                const wchar_t* rawCategory = cd->Category();
                std::wstring category = rawCategory ? rawCategory : L"";
                Class_ID id = cd->ClassID();
                std::printf("%3d %-32ls superclass 0x%04X  class (0x%08X, 0x%08X)  %ls\n", i, name.c_str(),
                            static_cast<unsigned>(cd->SuperClassID()), static_cast<unsigned>(id.PartA()),
                            static_cast<unsigned>(id.PartB()), category.c_str());
            }
        }
        if (OutputFailed())
            return 2;
    }

    auto sceneStep = [](const std::function<bool(const std::wstring&, std::wstring&)>& hook, const std::string& file,
                        const char* what) {
        if (!hook) {
            std::fprintf(stderr, "orvane: %s is not available yet: this host has no scene files\n", what);
            return false;
        }
        std::wstring error;
        if (!hook(DecodeFileName(file), error)) {
            std::fprintf(stderr, "orvane: %s %s failed: %s\n", what, file.c_str(), EncodeFileName(error).c_str());
            return false;
        }
        return true;
    };

    if (!scenePath.empty() && !sceneStep(App::SceneHooks().load, scenePath, "--scene"))
        return 2;

    for (const Job& job : jobs) {
        std::wstring file = job.isText ? std::wstring() : DecodeFileName(job.textOrPath);
        Script::RunResult result = engine.Run(job.content, file);
        if (OutputFailed())
            return 2;
        if (!result.ok) {
            engine.listener().WriteError(result.ErrorReport() + L"\n");
            return 1;
        }
    }

    if (!savePath.empty() && !sceneStep(App::SceneHooks().save, savePath, "--save"))
        return 2;
    if (OutputFailed())
        return 2;
    // With --gui, windows the scripts opened stay until the last one is closed.
    if (gui) {
        bool anyVisible = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            anyVisible = anyVisible || w->isVisible();
        if (anyVisible)
            return app.exec() == 0 ? 0 : 1;
    }
    return 0;
}
