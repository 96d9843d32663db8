// Lays a dialog's controls out again from a dialog template, control by
// control, as the handheld does when its screen turns: the template's bytes
// are walked in the standard layout and every control they name that the
// dialog has is moved to its place there and given its text again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

// One control item of a template as the walk reads it.
struct TemplateItem {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int id = 0;
  std::optional<uint16_t> classOrdinal;  // a predefined class; nullopt: a class name
  std::u16string className;
  std::optional<uint16_t> textOrdinal;  // a resource ordinal; nullopt: a text
  std::u16string text;
};

// Applies template `templateId` of `module` to `dialog`: every item whose id
// names a control of the dialog moves that control to the item's rectangle
// (all moves applied together at the end) and refreshes it. Items the dialog
// lacks are stepped over. False, with nothing moved, when the template is
// missing or damaged, or the dialog has no window.
bool RelayoutFromTemplate(ResourceModule module, CDialog& dialog, int templateId);

// Restores the child's text, picture or selection from its item: a button or
// a static gets the item's text again, or its icon or bitmap when the text
// is a resource ordinal; a list box or combo box selects its current entry
// again; any other class, and a class given by name, is left alone.
void RefreshControlFromTemplate(const TemplateItem& item, CWnd& child);
