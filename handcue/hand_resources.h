// The handheld remote's resources: dialog templates 102 (portrait, the main
// dialog) and 103 (landscape), the built-in list entries, the program icon
// and the string table.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/wnd.h"

const DialogSpec& MainDialogSpec();       // template 102
const DialogSpec& LandscapeDialogSpec();  // template 103

// The entries the dialog's resource puts into its combos, control by control.
struct BuiltInList {
  int controlId;
  std::vector<std::string> entries;  // UTF-8
};
const std::vector<BuiltInList>& MainDialogBuiltInLists();

// The two default server addresses: the initial m_serverAddress (a
// private-network address) and the one built-in entry of the server combo
// (a public address).
inline constexpr const char* kDefaultServerAddress = "192.168.1.10";
inline constexpr const char* kBuiltInServerAddress = "203.0.113.10";

// Registers the templates, the built-in lists and the icon (once).
void RegisterHandResources();
// A string of the string table; empty for an unknown id.
CString LoadResString(int id);
