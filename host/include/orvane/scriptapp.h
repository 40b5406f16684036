// Hooks of the orvane command that other parts of the host fill in: loading and saving scene files
// (--scene, --save). Until the scene is wired they are empty and the command reports that the option is not
// available yet.
#pragma once

#include <functional>
#include <string>

namespace OrvaneSDK::App {

struct SceneFileHooks {
    // Each answers true on success, or false with a message in error.
    std::function<bool(const std::wstring& file, std::wstring& error)> load;
    std::function<bool(const std::wstring& file, std::wstring& error)> save;
};

SceneFileHooks& SceneHooks();

}  // namespace OrvaneSDK::App
