// One GUI application for the whole program: the renderer draws the tripod's labels only with one.
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QGuiApplication::instance())
            app = new QGuiApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }

private:
    int argc = 1;
    char name[32] = "test_veltrik_shapes";
    char* argv[2] = {name, nullptr};
    QGuiApplication* app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
