/*
 * Gives all callers one shared SceneFileHooks, built on first call.
 */
#include <orvane/scriptapp.h>

namespace OrvaneSDK::App {

SceneFileHooks& SceneHooks()
{
    static SceneFileHooks hooks;
    return hooks;
}

}  // namespace OrvaneSDK::App
