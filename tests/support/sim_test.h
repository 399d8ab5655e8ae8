// Base fixture of the tests on the simulated backends: a fresh desktop, virtual clock and window
// system per test, with this thread as the window thread. A scheduling fault or an unscripted
// modal window fails the test; scripts left unused at the end fail it too.
#pragma once
#include <gtest/gtest.h>

#include <ostream>

#include "framework/program_ending.h"
#include "framework/remote_control.h"
#include "framework/sim/sim_control_bus.h"
#include "framework/sim/sim_window_system.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_hooks.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_scheduler.h"
#include "platform/sim/sim_timing.h"

// Readable packets in test failures.
inline void PrintTo(const INPUT& p, std::ostream* os) {
  if (p.type == INPUT_KEYBOARD) {
    *os << "key{vk=" << p.ki.wVk << " flags=" << p.ki.dwFlags << "}";
  } else {
    *os << "mouse{flags=0x" << std::hex << p.mi.dwFlags << std::dec << " dx=" << p.mi.dx << " dy=" << p.mi.dy << "}";
  }
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduler().SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    scheduler().Reset();
    desktop().Reset();
    hooks().Reset();
    keyboard().Reset();
    timing().Reset();
    windows().Reset();
    framework::ResetProgramEnding();
    framework::WithdrawRemoteControl();
    bus().Reset();
    scheduler().EnterWindowThread();
  }
  void TearDown() override {
    scheduler().LeaveWindowThread();
    EXPECT_EQ(windows().PendingAnswers(), 0u) << "message-box answers scripted but never used";
    EXPECT_EQ(windows().PendingSessions(), 0u) << "dialog sessions scripted but never run";
    EXPECT_EQ(scheduler().LiveThreads(), 0u) << "a worker outlived the test";
  }

  static platform::sim::Scheduler& scheduler() { return platform::sim::Scheduler::Get(); }
  static platform::sim::Desktop& desktop() { return platform::sim::Desktop::Get(); }
  static framework::sim::WindowSystem& windows() { return framework::sim::WindowSystem::Get(); }
  static platform::sim::Hooks& hooks() { return platform::sim::Hooks::Get(); }
  static platform::sim::Keyboard& keyboard() { return platform::sim::Keyboard::Get(); }
  static platform::sim::Timing& timing() { return platform::sim::Timing::Get(); }
  static framework::sim::ControlBus& bus() { return framework::sim::ControlBus::Get(); }

  // Answers the next message box with button and returns nothing; read the box afterwards with LastBox().
  static void Answer(int button) { windows().AnswerNextMessageBox(button); }
  static const framework::sim::ShownMessageBox& LastBox() { return windows().MessageBoxes().back(); }
  static std::size_t BoxCount() { return windows().MessageBoxes().size(); }
};
