#include "schedule/zxb_string.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

// Four of these in every item: the size is what the memory bound of a huge
// timetable rests on.
static_assert(sizeof(ZxbString) == 16);

void ZxbString::Assign(std::u16string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("ZxbString");
  std::unique_ptr<char16_t[]> copy;
  if (!text.empty()) {
    copy.reset(new char16_t[text.size()]);
    std::copy(text.begin(), text.end(), copy.get());
  }
  m_text = std::move(copy);
  m_size = static_cast<uint32_t>(text.size());
}
