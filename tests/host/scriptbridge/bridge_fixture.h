// A scene with the script bridge installed on the current engine: each test starts from an empty scene and undo
// history with an empty listener; Run runs a text, records a failed run as a test failure and answers what the
// text printed.
#pragma once

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <gtest/gtest.h>

#include <QString>

#include <string>

class BridgeScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetCOREInterface()->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        engine = &OrvaneSDK::Script::Engine::Current();
        OrvaneSDK::ScriptBridge::Install(*engine);
        engine->listener().Clear();
    }
    void TearDown() override
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        GetCOREInterface()->ResetScene();
    }
    std::wstring Run(const std::wstring& text)
    {
        const OrvaneSDK::Script::RunResult r = engine->Run(text, L"test");
        if (!r.ok)
            ADD_FAILURE() << QString::fromStdWString(r.ErrorReport()).toStdString();
        return engine->listener().TakeOutput();
    }

    OrvaneSDK::Script::Engine* engine = nullptr;
};
