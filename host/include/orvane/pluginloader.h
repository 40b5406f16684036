// Loads a plug-in library and asks it for its class descriptors.
#pragma once

#include <orvane/plugin.h>

#include <string>
#include <vector>

namespace OrvaneSDK {

struct LoadedPlugin {
    std::string path;
    void* handle = nullptr;
    std::wstring description;
    ULONG version = 0;
    int numClasses = 0;
    std::vector<ClassDesc*> classes;  // index i holds LibClassDesc(i); may be null
};

// Opens the library at path and queries its exports. On failure returns false and sets error.
bool LoadPlugin(const std::string& path, LoadedPlugin& plugin, std::string& error);

}  // namespace OrvaneSDK
