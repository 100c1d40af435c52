#pragma once
// A hidden launcher window whose actions are recorded; no worker threads run.

#include <windows.h>

#include <gtest/gtest.h>

#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/recording_actions.h"

namespace varnholt::testing {

class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.actions = &actions;
        window = CreateLauncherWindow(app, ::GetModuleHandleW(nullptr));
        ASSERT_NE(window, nullptr);
    }
    // Tests may close the window themselves; whatever it posted is dropped so
    // the next test starts with an empty queue.
    void TearDown() override {
        if (::IsWindow(window)) ::DestroyWindow(window);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    RecordingActions actions;
    LauncherApp app;
    HWND window = nullptr;
};

}  // namespace varnholt::testing
