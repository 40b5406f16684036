// One QApplication for the whole program: the layers rollout and its dialog need a GUI application.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QApplication::instance())
            app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }

private:
    int argc = 1;
    char name[40] = "test_veltrik_animationmanager";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
