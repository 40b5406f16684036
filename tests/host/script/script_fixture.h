// A private engine with a buffered listener for each test.
#pragma once

#include <orvane/script.h>

#include <gtest/gtest.h>

#include <string>

namespace OrvaneSDK::Script {

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.SetListener(&listener);
        Engine::SetCurrent(&engine);
    }
    void TearDown() override { Engine::SetCurrent(nullptr); }

    // Runs text; answers what it printed. Fails the test on a script error.
    std::wstring Out(const std::wstring& text)
    {
        listener.Clear();
        RunResult r = engine.Run(text);
        EXPECT_TRUE(r.ok) << ToUtf8(text) << "\n" << ToUtf8(r.ErrorReport());
        return listener.TakeOutput();
    }
    // Runs text; answers the print form of its value.
    std::wstring Val(const std::wstring& text)
    {
        RunResult r = engine.Run(text);
        EXPECT_TRUE(r.ok) << ToUtf8(text) << "\n" << ToUtf8(r.ErrorReport());
        return r.value.PrintForm();
    }
    // Runs text that must fail; answers the error text.
    std::wstring Err(const std::wstring& text)
    {
        RunResult r = engine.Run(text);
        EXPECT_FALSE(r.ok) << ToUtf8(text) << " ran without error";
        return r.error ? r.error->text() : std::wstring();
    }

    Engine engine;
    Listener listener;
};

inline std::string U8(const std::wstring& s) { return ToUtf8(s); }

}  // namespace OrvaneSDK::Script
