#include "tools/cuectl_zxb.h"

#include <optional>
#include <ostream>

#include "schedule/zxb.h"
#include "schedule/zxb_text.h"

namespace {

// One field of a line: UTF-8, control characters as spaces.
std::string Field(std::u16string text) {
  for (char16_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = u' ';
  }
  return codepage::Utf16ToUtf8(text);
}

}  // namespace

int RunCuectlZxb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) {
    err << "usage: cuectl zxb FILE\n";
    return 2;
  }
  const std::string& path = args[1];
  CZxb zxb;
  std::optional<ZxbMessage> message;
  zxb.SetReporter([&](ZxbMessage m) {
    message = m;
    err << ZxbMessageText(m) << "\n";
  });
  if (!zxb.Load(codepage::Utf8ToUtf16(path))) {
    if (!message) err << "cuectl: cannot open " << path << "\n";
    return 1;
  }
  out << "title\t" << Field(ZxbTitleText(zxb)) << "\n";
  for (unsigned d = 0; d < CZxb::kDays; ++d) {
    const std::vector<ZxbItem>& items = *zxb.GetDay(d);
    out << "day\t" << d << "\t" << items.size() << "\n";
    for (const ZxbItem& item : items) {
      auto texts = ZxbColumnTexts(item);
      for (int c = 0; c < kZxbColumns; ++c) out << (c ? "\t" : "") << Field(std::move(texts[c]));
      out << "\n";
    }
  }
  out.flush();
  return 0;
}
