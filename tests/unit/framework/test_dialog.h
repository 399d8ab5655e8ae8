// A small dialog of every exchange kind, for the framework's own tests.
#pragma once
#include "framework/afx.h"

constexpr int kTestDialogId = 9001;
enum : int { kEditA = 10, kEditB = 11, kEditC = 12, kRadio0 = 20, kRadio1 = 21, kRadio2 = 22, kCheck = 30, kDisabledButton = 40, kThrowButton = 41 };

// Registered once: a template replaced while a dialog is open would pull its controls' data away.
inline void RegisterTestDialog() {
  static const bool registered = [] {
  using K = ControlKind;
  DialogTemplate t;
  t.id = kTestDialogId;
  t.caption = "test";
  t.width = 200;
  t.height = 100;
  // kGroup on kRadio0 starts the radio group and kGroup on the group box ends it, which leaves
  // DDX_Radio the three buttons in between.
  t.controls = {
      {kRadio0, K::RadioButton, "r0", {}, kAutomatic | kGroup},
      {kRadio1, K::RadioButton, "r1", {}, kAutomatic},
      {kRadio2, K::RadioButton, "r2", {}, kAutomatic},
      {-1, K::GroupBox, "g", {}, kGroup},
      {kEditA, K::Edit, "", {}, kTabStop},
      {kEditB, K::Edit, "", {}, kTabStop},
      {kEditC, K::Edit, "", {}, kTabStop},
      {kCheck, K::CheckBox, "c", {}, kAutomatic | kTabStop},
      {kDisabledButton, K::PushButton, "d", {}, kDisabled | kTabStop},
      {kThrowButton, K::PushButton, "t", {}, kTabStop},
  };
  RegisterDialogTemplate(t);
  return true;
  }();
  (void)registered;
}

class TestDialog : public CDialogEx {
 public:
  // The base constructor runs first with the id alone; the template is registered after it, but
  // before DoModal can need it.
  TestDialog() : CDialogEx(kTestDialogId) { RegisterTestDialog(); }

  UINT a = 1;
  UINT b = 2;
  std::string c = "three";
  int radio = 0;
  CButton check;
  int changesOfA = 0;
  // -1 is no check state, so a test can tell that the handler never ran.
  int checkSeenByHandler = -1;
  int disabledClicks = 0;

  const MessageMap* GetMessageMap() const override {
    using M = MessageMapFor<TestDialog>;
    // Built once and chained to the base class's map, so a message without an entry here is still
    // looked up in CDialogEx.
    static const MessageMap map{CDialogEx::GetMessageMap(),
                                {M::EnChange(kEditA, &TestDialog::OnChangeA), M::BnClicked(kCheck, &TestDialog::OnCheck),
                                 M::BnClicked(kDisabledButton, &TestDialog::OnDisabled),
                                 M::BnClicked(kThrowButton, &TestDialog::OnThrow)}};
    return &map;
  }
  // The order matters: a failing step ends the read, so later members keep their old values.
  // DDV_MinMaxUInt has to follow the DDX_Text of b directly, since it checks the value just stored
  // and a failure puts the focus on that control.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, kEditA, a);
    DDX_Text(pDX, kEditB, b);
    DDV_MinMaxUInt(pDX, b, 0, 99);
    DDX_Text(pDX, kEditC, c);
    DDX_Radio(pDX, kRadio0, radio);
    DDX_Control(pDX, kCheck, check);
  }
  void OnChangeA() { ++changesOfA; }
  void OnCheck() { checkSeenByHandler = check.GetCheck(); }
  void OnDisabled() { ++disabledClicks; }
  void OnThrow() { AfxThrowFileException(CFileException::diskFull, 28, "/tmp/full.tpr"); }
};
