// The desktop remote's resources: dialog templates 100 and 102, the
// built-in list entries of template 102, and the string table.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/wnd.h"

// Registers templates 100 and 102 and icon 128 with the dialog kit (once;
// later calls do nothing). Needs the QApplication.
void RegisterDeskResources();

// The tables the templates are built from (also read by tests).
const DialogSpec& MainDialogSpec();
const DialogSpec& AboutDialogSpec();

// The entries the combo boxes of template 102 hold when the dialog opens
// (registered as its dialog-init resource).
struct BuiltInList {
  int controlId;
  std::vector<std::string> entries;  // UTF-8
};
const std::vector<BuiltInList>& MainDialogBuiltInLists();

// The string table; an empty string for an unknown id.
CString LoadResString(int id);
