/*
 * Runs a TestDialog under the simulated window system and checks its modal life: clicks, keys, OK,
 * closing, errors and calls from workers. A session is scripted with OnNextModal before DoModal,
 * which runs it and returns the dialog's result. An expected message box needs its Answer queued
 * beforehand. In the worker tests the session joins the worker on the window thread, and that wait
 * has to run the calls the worker sends to the window.
 */
#include "framework/dialog.h"

#include <gtest/gtest-spi.h>

#include <stdexcept>

#include "framework/sim/sim_window_system.h"
#include "platform/clock.h"
#include "support/sim_test.h"
#include "unit/framework/test_dialog.h"

namespace {
using framework::sim::SimWindow;

class DialogTest : public SimTest {};

TEST_F(DialogTest, AutomaticControlsChangeBeforeTheHandlerAndDisabledOnesIgnoreClicks) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    EXPECT_TRUE(w.Click(kCheck));
    // OnCheck stores what GetCheck returns while it runs, so this fails if the handler is called
    // before the box is toggled.
    EXPECT_EQ(dlg.checkSeenByHandler, BST_CHECKED);
    EXPECT_FALSE(w.Click(kDisabledButton));
    EXPECT_EQ(dlg.disabledClicks, 0);
    w.Click(kRadio1);
    EXPECT_TRUE(w.Checked(kRadio1));
    EXPECT_FALSE(w.Checked(kRadio0));
    w.Close();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, FocusStartsOnTheFirstTabStopAndKeysReachTheDialogManager) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    // The radio buttons and the group box come earlier in the template but have no kTabStop, so
    // the focus passes over them.
    EXPECT_EQ(w.Focus(), kEditA);
    EXPECT_TRUE(w.PressKey(VK_RETURN));  // the dialog's OK: a read, then the end
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(DialogTest, OkStaysOpenWhenTheReadFails) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    // One above the 0 to 99 range of b: the read fails and OK must not end the dialog; 5 then
    // passes.
    w.SetText(kEditB, "100");
    Answer(IDOK);
    w.PressKey(VK_RETURN);
    EXPECT_FALSE(w.Dialog().IsEnded());
    w.SetText(kEditB, "5");
    w.PressKey(VK_RETURN);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.b, 5u);
}

TEST_F(DialogTest, AMessageBoxWithoutAScriptedAnswerFailsInsteadOfHanging) {
  EXPECT_NONFATAL_FAILURE(AfxMessageBox("unexpected"), "scripted no answer");
}

TEST_F(DialogTest, AnUnscriptedDialogFailsInsteadOfHanging) {
  TestDialog dlg;
  // The outer macro wants exactly one failure, so a result other than IDCANCEL would add a second
  // and fail the test.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(dlg.DoModal(), IDCANCEL), "scripted no session");
}

// A worker's call into the window must not deadlock while the window thread waits for that worker.
UINT WriteLabelLater(void* param) {
  // Gives the window thread time to be waiting in Join; the clock is simulated, so the test can
  // expect exactly 30 ms.
  Sleep(30);
  static_cast<TestDialog*>(param)->check.SetWindowText("from worker");
  return 0;
}

TEST_F(DialogTest, WaitingForAWorkerStillRunsTheCallsItCarriesToTheWindow) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    auto worker = AfxBeginThread(WriteLabelLater, &dlg);
    worker->Join();
    EXPECT_EQ(w.Text(kCheck), "from worker");
    EXPECT_EQ(scheduler().Now(), std::chrono::milliseconds(30));
    w.Close();
  });
  dlg.DoModal();
}

// A worker's carried call runs as the window thread does, so it may use controls itself.
UINT ReadCheckFromACarriedCall(void* p) {
  auto* dlg = static_cast<TestDialog*>(p);
  Sleep(10);
  dlg->Invoke([dlg] { dlg->checkSeenByHandler = dlg->check.GetCheck(); });
  return 0;
}

TEST_F(DialogTest, ACarriedCallMayUseAControl) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    auto worker = AfxBeginThread(ReadCheckFromACarriedCall, &dlg);
    worker->Join();
    // The member starts at -1, so BST_UNCHECKED also proves that the carried call ran.
    EXPECT_EQ(dlg.checkSeenByHandler, BST_UNCHECKED);
    w.Close();
  });
  dlg.DoModal();
}

TEST_F(DialogTest, AMessagePostedAfterTheEndDoesNotReachTheNextRun) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    w.Dialog().EndDialog(IDOK);
    w.Close();  // posts the cancel command, too late for this run
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  bool sawOpen = false;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    sawOpen = !w.Dialog().IsEnded();
    w.Dialog().EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(sawOpen);
}

TEST_F(DialogTest, AHandlerThatThrowsShowsTheErrorAndTheWindowGoesOn) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    Answer(IDOK);
    w.Click(kThrowButton);
    ASSERT_EQ(BoxCount(), 1u);
    EXPECT_EQ(LastBox().text, "디스크 공간이 부족하여 파일을 쓸 수 없습니다: /tmp/full.tpr");
    EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(w.Dialog().IsEnded());
    w.Click(kCheck);
    EXPECT_EQ(dlg.checkSeenByHandler, BST_CHECKED);
    w.Close();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

UINT CarryAThrowingCall(void* param) {
  auto* dlg = static_cast<TestDialog*>(param);
  // The exception is shown on the window thread and does not come back out of Invoke; otherwise
  // the label below would never change.
  dlg->Invoke([] { throw std::runtime_error("disk gone"); });
  dlg->check.SetWindowText("went on");
  return 0;
}

TEST_F(DialogTest, ACarriedCallThatThrowsIsShownAndItsWorkerGoesOn) {
  TestDialog dlg;
  windows().OnNextModal(kTestDialogId, [&](SimWindow& w) {
    Answer(IDOK);
    auto worker = AfxBeginThread(CarryAThrowingCall, &dlg);
    worker->Join();
    EXPECT_EQ(LastBox().text, "명령을 끝내지 못했습니다: disk gone");
    EXPECT_EQ(w.Text(kCheck), "went on");
    w.Close();
  });
  dlg.DoModal();
}

}  // namespace
