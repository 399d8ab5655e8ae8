/*
 * Checks how dialog members and control texts are copied to each other, and what a refused input
 * leaves behind. A table drives ReadUnsigned directly; the other tests go through WithDialog,
 * which runs the test body as the scripted session of a modal TestDialog. There UpdateData(TRUE)
 * reads the controls in the order of DoDataExchange. Where a read is expected to fail, Answer
 * comes first, because the failure shows a message box.
 */
#include "framework/data_exchange.h"

#include "support/sim_test.h"
#include "unit/framework/test_dialog.h"

namespace {

TEST(ReadUnsignedTest, ReadsLikeTheFrameworksNumberConversion) {
  struct Case {
    std::string text;
    NumberRead result;
    UINT value;
  };
  const std::string sixtyThreeZeros(63, '0');
  // The limit is that of a 32-bit UINT: 4294967295 still fits, 4294967296 is one too many. A minus
  // sign wraps instead of failing, so -1 becomes 2^32 - 1, but the sign must touch its digits.
  const Case cases[] = {
      {"42", NumberRead::Ok, 42},
      {"  \t7", NumberRead::Ok, 7},
      {"12abc", NumberRead::Ok, 12},
      {"+5", NumberRead::Ok, 5},
      {"-1", NumberRead::Ok, 4294967295u},
      {"4294967295", NumberRead::Ok, 4294967295u},
      {sixtyThreeZeros + "9", NumberRead::Ok, 0},  // only the first 63 characters count
      {"", NumberRead::NotANumber, 0},
      {"abc", NumberRead::NotANumber, 0},
      {"-", NumberRead::NotANumber, 0},
      {" - 3", NumberRead::NotANumber, 0},
      {"4294967296", NumberRead::TooLarge, 0},
      {"99999999999999999999", NumberRead::TooLarge, 0},
  };
  for (const Case& c : cases) {
    UINT value = 0;
    EXPECT_EQ(ReadUnsigned(c.text, &value), c.result) << '"' << c.text << '"';
    if (c.result == NumberRead::Ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

class DataExchangeTest : public SimTest {
 protected:
  // Opens the test dialog, runs body in it and closes it.
  void WithDialog(const std::function<void(TestDialog&, framework::sim::SimWindow&)>& body) {
    TestDialog dlg;
    windows().OnNextModal(kTestDialogId, [&](framework::sim::SimWindow& w) {
      body(dlg, w);
      // Ends the dialog directly, without the read that OK does, so bad text left by a body raises
      // no second message.
      w.Dialog().EndDialog(IDCANCEL);
    });
    dlg.DoModal();
  }
};

TEST_F(DataExchangeTest, FirstWriteShowsEveryMember) {
  WithDialog([](TestDialog&, framework::sim::SimWindow& w) {
    EXPECT_EQ(w.Text(kEditA), "1");
    EXPECT_EQ(w.Text(kEditB), "2");
    EXPECT_EQ(w.Text(kEditC), "three");
    EXPECT_TRUE(w.Checked(kRadio0));
    EXPECT_FALSE(w.Checked(kRadio1));
  });
}

TEST_F(DataExchangeTest, ANonNumberStopsTheReadWithItsMessageAndFocus) {
  WithDialog([](TestDialog& dlg, framework::sim::SimWindow& w) {
    w.SetText(kEditA, "");
    // This text and the next are valid, so old values in b and c can only mean that the read
    // stopped at kEditA.
    w.SetText(kEditB, "50");
    w.SetText(kEditC, "new");
    Answer(IDOK);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(LastBox().text, "양의 정수를 입력하십시오.");
    EXPECT_EQ(LastBox().caption, "Tapora");
    EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(w.Focus(), kEditA);
    EXPECT_TRUE(w.Control(kEditA).selectAll);
    // Nothing after the failing step was read.
    EXPECT_EQ(dlg.a, 1u);
    EXPECT_EQ(dlg.b, 2u);
    EXPECT_EQ(dlg.c, "three");
  });
}

TEST_F(DataExchangeTest, ARangeFailureKeepsTheValueReadAndStopsThere) {
  WithDialog([](TestDialog& dlg, framework::sim::SimWindow& w) {
    w.SetText(kEditA, "8");
    w.SetText(kEditB, "150");
    w.SetText(kEditC, "new");
    Answer(IDOK);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(LastBox().text, "0에서 99 사이의 정수를 입력하십시오.");
    EXPECT_EQ(LastBox().type, MB_ICONEXCLAMATION);
    EXPECT_EQ(dlg.a, 8u);
    // The range check is a step after the one that stores b, so 150 is already in the member when
    // it is refused; a failed UpdateData does not roll back.
    EXPECT_EQ(dlg.b, 150u);
    EXPECT_EQ(dlg.c, "three");
    EXPECT_EQ(w.Focus(), kEditB);
  });
}

TEST_F(DataExchangeTest, ANumberBeyond32BitsIsRefusedWithTheRangeMessage) {
  WithDialog([](TestDialog& dlg, framework::sim::SimWindow& w) {
    w.SetText(kEditA, "4294967296");
    Answer(IDOK);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(LastBox().text, "0에서 4294967295 사이의 정수를 입력하십시오.");
    EXPECT_EQ(dlg.a, 1u);
  });
}

TEST_F(DataExchangeTest, RadioReadsMinusOneWhenNoneCheckedAndWriteOutsideClearsAll) {
  WithDialog([](TestDialog& dlg, framework::sim::SimWindow& w) {
    w.Click(kRadio2);
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.radio, 2);
    EXPECT_FALSE(w.Checked(kRadio0));
    // The member is an index counted from kRadio0, so only 0 to 2 match a button; 7 unchecks all
    // three, and reading that back gives -1.
    dlg.radio = 7;
    dlg.UpdateData(FALSE);
    EXPECT_FALSE(w.Checked(kRadio0) || w.Checked(kRadio1) || w.Checked(kRadio2));
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.radio, -1);
  });
}

TEST_F(DataExchangeTest, NotificationsAreHeldBackDuringAnExchangeOnly) {
  WithDialog([](TestDialog& dlg, framework::sim::SimWindow& w) {
    EXPECT_EQ(dlg.changesOfA, 0);  // the first write did not notify
    dlg.a = 99;
    dlg.UpdateData(FALSE);
    EXPECT_EQ(dlg.changesOfA, 0);
    // Typing replaces the 99 written above, and unlike that write it notifies the dialog.
    w.Type(kEditA, "12");
    EXPECT_EQ(dlg.changesOfA, 2);  // one change per character typed
    EXPECT_EQ(w.Text(kEditA), "12");
  });
}

}  // namespace
