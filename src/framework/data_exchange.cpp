/*
 * Carries values between the controls of a dialog and program variables during one UpdateData
 * pass, in the direction m_bSaveAndValidate gives. The DDX functions first record their control
 * through PrepareCtrl or PrepareEditCtrl, then read or write its ControlState. When a value is
 * refused, a message is shown and Fail uses that record to place the focus before it throws
 * DataExchangeFailure, which skips the rest of the pass and makes UpdateData return FALSE. The
 * order of calls in DoDataExchange therefore decides which control is blamed.
 */
#include "framework/data_exchange.h"

#include <cctype>
#include <cstdint>

#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/format.h"

namespace {
// The framework's standard texts of a failed read.
constexpr const char* kNotANumber = "양의 정수를 입력하십시오.";
constexpr const char* kRangeFormat = "%1에서 %2 사이의 정수를 입력하십시오.";

std::string RangeMessage(UINT minVal, UINT maxVal) {
  std::string text = kRangeFormat;
  auto replace = [&](const std::string& key, const std::string& value) {
    if (auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
  };
  // The inserted numbers contain no percent sign, so the first replacement cannot create a second
  // %2.
  replace("%1", std::to_string(minVal));
  replace("%2", std::to_string(maxVal));
  return text;
}

ControlState& Control(CDataExchange* pDX, int id) {
  ControlState* c = pDX->m_pDlgWnd->FindControl(id);
  if (c == nullptr) throw DataExchangeFailure{};  // a template without the control: nothing to exchange
  return *c;
}

void SetText(CDataExchange* pDX, int id, const std::string& text) {
  ControlState& c = Control(pDX, id);
  c.text = text;
  c.selectAll = false;
  pDX->m_pDlgWnd->ControlChanged(c, ControlAspect::Text);
}

// Writes *value only on success. Fail never returns, so the failing cases do not run on into the
// next one.
void ReadNumber(CDataExchange* pDX, int id, UINT* value) {
  pDX->PrepareEditCtrl(id);
  UINT read = 0;
  switch (ReadUnsigned(Control(pDX, id).text, &read)) {
    case NumberRead::Ok:
      *value = read;
      return;
    case NumberRead::NotANumber:
      AfxMessageBox(kNotANumber, MB_OK);
      pDX->Fail();
    case NumberRead::TooLarge:
      // More than 32 bits can hold: say so instead of keeping a wrapped value.
      AfxMessageBox(RangeMessage(0, 4294967295u), MB_ICONEXCLAMATION);
      pDX->Fail();
  }
}
}  // namespace

// Examples: "12abc" gives 12, "-1" gives 4294967295, and an empty text or a lone sign is
// NotANumber. *value is untouched unless the result is Ok.
NumberRead ReadUnsigned(const std::string& text, UINT* value) {
  const std::string s = text.substr(0, 63);
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return NumberRead::NotANumber;
  std::uint64_t n = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
    // Tested after each digit, so the 64-bit sum cannot overflow however many digits follow;
    // 4294967296 stops here, with or without a minus.
    if (n > 0xFFFFFFFFull) return NumberRead::TooLarge;
  }
  const auto v = static_cast<UINT>(n);
  *value = negative ? static_cast<UINT>(0u - v) : v;
  return NumberRead::Ok;
}

void CDataExchange::PrepareCtrl(int id) {
  lastControl_ = id;
  lastIsEdit_ = false;
}

void CDataExchange::PrepareEditCtrl(int id) {
  lastControl_ = id;
  lastIsEdit_ = true;
}

void CDataExchange::Fail() {
  // When writing to controls, or before any control is prepared, the focus stays put and only the
  // exception is raised.
  if (m_bSaveAndValidate && lastControl_ != 0) {
    if (ControlState* c = m_pDlgWnd->FindControl(lastControl_)) {
      if (lastIsEdit_) {
        c->selectAll = true;
        m_pDlgWnd->ControlChanged(*c, ControlAspect::Selection);
      }
      m_pDlgWnd->FocusControl(lastControl_);
    }
  }
  throw DataExchangeFailure{};
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  // UpdateData runs many times over a dialog's life; only the first pass attaches the wrapper.
  if (!control.IsAttached()) {
    pDX->PrepareCtrl(id);
    control.Attach(pDX->m_pDlgWnd, id);
  }
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
  if (pDX->m_bSaveAndValidate) {
    ReadNumber(pDX, id, &value);
  } else {
    pDX->PrepareEditCtrl(id);
    SetText(pDX, id, std::to_string(value));
  }
}

void DDX_Text(CDataExchange* pDX, int id, std::atomic<UINT>& value) {
  // Works on a copy: a failed read throws before the store, so other threads never see a value
  // from it.
  UINT v = value.load();
  DDX_Text(pDX, id, v);
  if (pDX->m_bSaveAndValidate) value.store(v);
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
  pDX->PrepareEditCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    value = Control(pDX, id).text;
  } else {
    SetText(pDX, id, value);
  }
}

void DDX_Text(CDataExchange* pDX, int id, LockedString& value) {
  std::string v = value.Get();
  DDX_Text(pDX, id, v);
  if (pDX->m_bSaveAndValidate) value.Set(v);
}

namespace {
// The radio buttons of the group that starts at firstId, in template order.
std::vector<ControlState*> RadioGroup(CDataExchange* pDX, int firstId) {
  std::vector<ControlState*> group;
  // The returned pointers point into this vector and hold only while no control is added or
  // removed.
  auto& controls = pDX->m_pDlgWnd->Controls();
  std::size_t i = 0;
  while (i < controls.size() && controls[i].id != firstId) ++i;
  for (std::size_t j = i; j < controls.size(); ++j) {
    // The next control with kGroup ends the group; controls of other kinds in between are passed
    // over. An unknown firstId gives an empty group.
    if (j != i && controls[j].tmpl && (controls[j].tmpl->style & kGroup)) break;
    if (controls[j].kind == ControlKind::RadioButton) group.push_back(&controls[j]);
  }
  return group;
}
}  // namespace

// value is the position within the group, not a control id: the third button is 2. Reading a group
// with nothing checked gives -1, and writing -1 clears every button.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value) {
  pDX->PrepareCtrl(firstId);
  auto group = RadioGroup(pDX, firstId);
  if (pDX->m_bSaveAndValidate) {
    value = -1;
    for (std::size_t k = 0; k < group.size(); ++k) {
      if (group[k]->check == BST_CHECKED) {
        value = static_cast<int>(k);
        break;
      }
    }
  } else {
    for (std::size_t k = 0; k < group.size(); ++k) {
      group[k]->check = static_cast<int>(k) == value ? BST_CHECKED : BST_UNCHECKED;
      pDX->m_pDlgWnd->ControlChanged(*group[k], ControlAspect::Check);
    }
  }
}

void DDX_Radio(CDataExchange* pDX, int firstId, std::atomic<int>& value) {
  int v = value.load();
  DDX_Radio(pDX, firstId, v);
  if (pDX->m_bSaveAndValidate) value.store(v);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
  pDX->PrepareCtrl(id);
  ControlState& c = Control(pDX, id);
  if (pDX->m_bSaveAndValidate) {
    value = c.check == BST_CHECKED ? 1 : 0;
  } else {
    // Only 1 checks the box; any other value, 2 included, clears it.
    c.check = value == 1 ? BST_CHECKED : BST_UNCHECKED;
    pDX->m_pDlgWnd->ControlChanged(c, ControlAspect::Check);
  }
}

// Both bounds are allowed. Fail focuses the control prepared last, so this has to follow the
// DDX_Text of the same value directly.
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  if (!pDX->m_bSaveAndValidate) return;
  if (value >= minVal && value <= maxVal) return;
  AfxMessageBox(RangeMessage(minVal, maxVal), MB_ICONEXCLAMATION);
  pDX->Fail();
}
