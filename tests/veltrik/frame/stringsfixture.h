// Stores a module handle for the duration of a test, as the library entry does at load, and restores the old one.
#pragma once

#include "stringtable.h"

#include <gtest/gtest.h>

class WithModuleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Veltrik::GetModuleInstance();
        Veltrik::SetModuleInstance(&marker_);
    }
    void TearDown() override { Veltrik::SetModuleInstance(saved_); }

private:
    static inline int marker_ = 0;
    HINSTANCE saved_ = nullptr;
};
