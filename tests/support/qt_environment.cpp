// One QApplication for each test program: rollups, dialogs, the clipboard and the renderer's text need a GUI
// application. Linked into every test program.
#include <orvane/qtwidgets.h>

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QApplication::instance())
            app = new QApplication(argc, argv);
        // The host's font, so that texts measure as they do in orvane.
        OrvaneSDK::ApplyHostUIFont();
    }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }

private:
    int argc = 1;
    char name[16] = "veltrik-tests";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
