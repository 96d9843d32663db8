// Dialog data exchange: moves values between controls and members.
#pragma once

#include "platform/ui/controls.h"

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dlg, bool saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
  bool m_bSaveAndValidate;  // true: controls into members; false: members into controls
  CDialog* m_pDlgWnd;
};

// Attaches the wrapper to control `id` on the first exchange.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// Combo text: saving takes the edit text (or the selected entry's text).
// Showing leaves a box that already shows the text as it is; otherwise it
// selects the entry equal to the text, else the first entry that begins
// with it (both ignoring case), else, in an editable combo, puts the text
// into its edit field.
void DDX_CBString(CDataExchange* pDX, int id, CString& value);
// Combo selection index (-1 for none).
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// List box selection index.
void DDX_LBIndex(CDataExchange* pDX, int id, int& index);
// Edit text.
void DDX_Text(CDataExchange* pDX, int id, CString& value);
// Check box state (0 or 1).
void DDX_Check(CDataExchange* pDX, int id, BOOL& value);
