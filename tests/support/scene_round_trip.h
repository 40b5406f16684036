// SceneRoundTrip: saves the scene to bytes, resets it and loads the bytes back; false (with a test failure naming
// the step) when a step failed. bytes: the first save; again: a second save after the load (for byte comparisons).
#pragma once

#include <orvane/core.h>

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace testsupport {

inline bool SceneRoundTrip(std::vector<std::uint8_t>* bytes = nullptr, std::vector<std::uint8_t>* again = nullptr)
{
    Interface* core = GetCOREInterface();
    std::vector<std::uint8_t> first;
    MSTR error;
    if (!core->SaveSceneToBytes(first, &error)) {
        ADD_FAILURE() << "save: " << QString::fromStdWString(error).toStdString();
        return false;
    }
    core->ResetScene();
    if (!core->LoadSceneFromBytes(first, &error)) {
        ADD_FAILURE() << "load: " << QString::fromStdWString(error).toStdString();
        return false;
    }
    if (bytes)
        *bytes = first;
    if (again && !core->SaveSceneToBytes(*again, &error)) {
        ADD_FAILURE() << "save again: " << QString::fromStdWString(error).toStdString();
        return false;
    }
    return true;
}

}  // namespace testsupport
