/*
 * Loads the built plug-in library through LoadPlugin and checks the description, version and class
 * count it reports against the classes listed; a path with no library must give false and an error
 * text.
 */
#include <orvane/pluginloader.h>

#include <gtest/gtest.h>

TEST(PluginLoader, LoadsTheBuiltPlugin)
{
    OrvaneSDK::LoadedPlugin plugin;
    std::string error;
    ASSERT_TRUE(OrvaneSDK::LoadPlugin(VELTRIK_BINARY_DIR "/libveltrik.so", plugin, error)) << error;
    EXPECT_EQ(plugin.description, L"Veltrik");
    EXPECT_EQ(plugin.numClasses, 68);
    EXPECT_EQ(plugin.version, 0x55F03700u);
    EXPECT_EQ(plugin.classes.size(), 68u);
}

TEST(PluginLoader, MissingLibraryIsAnError)
{
    OrvaneSDK::LoadedPlugin plugin;
    std::string error;
    EXPECT_FALSE(OrvaneSDK::LoadPlugin("/nonexistent/libnothing.so", plugin, error));
    EXPECT_NE(error.find("cannot load plug-in"), std::string::npos);
}
