/*
 * Opens a plug-in as a shared library, checks what it exports, runs its start-up hooks and passes
 * its classes to the class directory. The caller's plugin record is filled after the last check,
 * so a failed load leaves it unchanged, closes any open handle and puts the reason in error. On
 * success the handle stays open, because the class descriptors come from the library.
 */
#include <orvane/classdir.h>
#include <orvane/pluginloader.h>

#include <dlfcn.h>

namespace OrvaneSDK {

bool LoadPlugin(const std::string& path, LoadedPlugin& plugin, std::string& error)
{
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // one plug-in's Lib* functions from satisfying lookups in another.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load plug-in " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    auto description = reinterpret_cast<LibDescriptionFn>(dlsym(handle, "LibDescription"));
    auto numClasses = reinterpret_cast<LibNumberClassesFn>(dlsym(handle, "LibNumberClasses"));
    auto classDesc = reinterpret_cast<LibClassDescFn>(dlsym(handle, "LibClassDesc"));
    auto version = reinterpret_cast<LibVersionFn>(dlsym(handle, "LibVersion"));
    auto initialize = reinterpret_cast<LibInitializeFn>(dlsym(handle, "LibInitialize"));
    auto init = reinterpret_cast<LibInitFn>(dlsym(handle, "LibInit"));
    if (!description || !numClasses || !classDesc || !version) {
        error = "cannot load plug-in " + path + ": it does not export LibDescription, LibNumberClasses, LibClassDesc and LibVersion";
        dlclose(handle);
        return false;
    }
    if (init)
        init();
    if (initialize && !initialize()) {
        error = "plug-in " + path + " refused to initialize";
        dlclose(handle);
        return false;
    }
    // Checked before the loop below, which calls classDesc for each index from 0 to count - 1.
    const int count = numClasses();
    if (count < 0 || count > 100000) {
        error = "plug-in " + path + " reports " + std::to_string(count) + " classes";
        dlclose(handle);
        return false;
    }
    plugin.path = path;
    plugin.handle = handle;
    plugin.description = description() ? description() : L"";
    plugin.version = version();
    plugin.numClasses = count;
    plugin.classes.clear();
    for (int i = 0; i < plugin.numClasses; ++i)
        plugin.classes.push_back(classDesc(i));
    // The plug-in's classes join the directory; a class that clashes with one already there is left out and
    // named in the directory's Problems().
    RegisterPluginClasses(plugin.classes);
    return true;
}

}  // namespace OrvaneSDK
