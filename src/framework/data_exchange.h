// Dialog data exchange: moving values between controls and members with the reading, range-check,
// message and focus rules of the framework. Window thread only.
#pragma once
#include <atomic>
#include <string>

#include "framework/locked_string.h"
#include "framework/wnd.h"

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

  BOOL m_bSaveAndValidate;  // TRUE: controls to members (a read)
  CDialog* m_pDlgWnd;

  void PrepareCtrl(int id);
  void PrepareEditCtrl(int id);
  // Puts the focus on the last prepared control (its whole text selected for an edit) and ends
  // the exchange.
  [[noreturn]] void Fail();

 private:
  int lastControl_ = 0;
  bool lastIsEdit_ = false;
};

// Thrown by Fail, caught by UpdateData.
struct DataExchangeFailure {};

void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
void DDX_Text(CDataExchange* pDX, int id, std::atomic<UINT>& value);
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, LockedString& value);
void DDX_Radio(CDataExchange* pDX, int firstId, int& value);
void DDX_Radio(CDataExchange* pDX, int firstId, std::atomic<int>& value);
void DDX_Check(CDataExchange* pDX, int id, int& value);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);

// The number reading of the exchange: leading blanks skipped, an optional sign (minus gives the
// two's complement), decimal digits up to the first other character, of the first 63 characters.
enum class NumberRead { Ok, NotANumber, TooLarge };
NumberRead ReadUnsigned(const std::string& text, UINT* value);
