// Fuzz target: the dialog-template reader on arbitrary bytes. What it accepts
// must build into a template that reads back to the same form.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ui/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::optional<DialogSpec> tmpl = ParseDialogTemplate(bytes);
  if (!tmpl) return 0;
  std::vector<uint8_t> built = BuildDialogTemplate(*tmpl);
  std::optional<DialogSpec> again = ParseDialogTemplate(built);
  if (!again || BuildDialogTemplate(*again) != built) std::abort();
  return 0;
}
