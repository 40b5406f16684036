// orvane: the command-line host. Loads the plug-in, runs scripts, saves scenes and renders viewports.
#include <orvane/pluginloader.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: orvane [--plugin PATH] [--list-classes] [-e TEXT]... [FILE.ms]...\n"
    "\n"
    "  --plugin PATH    the plug-in library to load (default: the one built beside orvane)\n"
    "  --list-classes   print the classes the plug-in registers\n"
    "  -e TEXT          run an OrvaneScript expression\n"
    "  FILE.ms          run an OrvaneScript file\n"
    "  --help           show this text\n";

std::string DefaultPluginPath(const char* argv0)
{
    QString dir = QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
    return (dir + "/" + VELTRIK_PLUGIN_NAME).toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pluginPath;
    bool listClasses = false;
    std::vector<std::pair<bool, std::string>> jobs;  // (is expression, text or path)
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--plugin") {
            if (++i >= argc) {
                std::fprintf(stderr, "orvane: --plugin needs a path\n%s", kUsage);
                return 2;
            }
            pluginPath = argv[i];
        } else if (a == "--list-classes") {
            listClasses = true;
        } else if (a == "-e") {
            if (++i >= argc) {
                std::fprintf(stderr, "orvane: -e needs a text\n%s", kUsage);
                return 2;
            }
            jobs.emplace_back(true, argv[i]);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "orvane: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else {
            jobs.emplace_back(false, a);
        }
    }
    if (pluginPath.empty())
        pluginPath = DefaultPluginPath(argv[0]);

    QCoreApplication app(argc, argv);
    OrvaneSDK::LoadedPlugin plugin;
    std::string error;
    if (!OrvaneSDK::LoadPlugin(pluginPath, plugin, error)) {
        std::fprintf(stderr, "orvane: %s\n", error.c_str());
        return 2;
    }
    if (listClasses) {
        std::printf("%ls (version 0x%08X) from %s: %d classes\n", plugin.description.c_str(),
                    static_cast<unsigned>(plugin.version), plugin.path.c_str(), plugin.numClasses);
        for (int i = 0; i < plugin.numClasses; ++i)
            std::printf("%3d %s\n", i, plugin.classes[i] ? "(descriptor)" : "(not built yet)");
    }
    if (!jobs.empty()) {
        std::fprintf(stderr, "orvane: scripting is not built yet\n");
        return 1;
    }
    return 0;
}
