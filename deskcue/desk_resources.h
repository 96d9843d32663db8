// The desktop remote's resources: dialog templates 100 and 102, the
// built-in list entries of template 102, and the string table.
#pragma once

#include <vector>

#include "dialog_template.h"
#include "wnd.h"

class CDialog;

// Registers templates 100 and 102 and icon 128 with the dialog kit (once;
// later calls do nothing). Needs the QApplication.
void RegisterDeskResources();

// The tables the templates are built from (also read by tests).
const DialogSpec& MainDialogSpec();
const DialogSpec& AboutDialogSpec();

// The entries a template's combo boxes hold when the dialog opens.
struct BuiltInList {
  int controlId;
  std::vector<const char*> entries;  // UTF-8
};
const std::vector<BuiltInList>& MainDialogBuiltInLists();
// Fills the combo boxes of `dlg` (created from template 102) with them.
void FillBuiltInLists(CDialog& dlg);

// The string table; an empty string for an unknown id.
CString LoadResString(int id);
