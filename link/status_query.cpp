// The status exchange: the query, then the reply read from the link's
// input buffer, its song list handed out in runs of entries as it is read.
#include <string_view>

#include "link/control_link.h"
#include "link/receive_buffer.h"

using link_detail::FieldTimer;
using link_detail::KeepStatusText;

namespace {
// The most entries handed out in one run.
constexpr size_t kEntryRun = 512;
}  // namespace

StatusOutcome CControlLink::QueryStatus(int entryCount, const StatusHandlers& handlers) {
  BeginExchange(true);
  if (!m_connected) return StatusOutcome::NotConnected;
  unsigned char query[3] = {kStatusQuery};
  wire::PutLe16(query + 1, static_cast<uint16_t>(entryCount & 0xFFFF));
  auto lost = [this](int error) {
    SetError(error);
    Close();
    return TimedOut() ? StatusOutcome::TimedOut : StatusOutcome::ConnectionLost;
  };
  if (PeerHasClosed() || !SendAll(query, sizeof query)) return lost(0);

  auto bad = [this] {
    Close();
    return StatusOutcome::BadReply;
  };
  // Each field is bounded as if read on its own: the reply limit per field,
  // and the exchange's limit.
  link_detail::ReceiveBuffer& input = m_input;
  const uint64_t replyStart = input.Consumed();
  auto timer = [this] { return FieldTimer(m_limits.replyMs, m_exchangeDeadline); };
  auto readInt = [&](int32_t& value) {
    if (input.Available() < 4) {
      FieldTimer field = timer();
      if (int error = input.Need(4, field)) return error;
    }
    value = wire::GetLe32Signed(reinterpret_cast<const unsigned char*>(input.Data()));
    input.Use(4);
    return 0;
  };
  // Reads a whole text field of `length` bytes (0 < length <=
  // kMaxStatusFieldLength) and hands what the 260-byte buffer keeps of it to
  // `take`; the rest is passed over, so the stream stays in step. A field
  // cut short hands out nothing.
  auto readText = [&](int32_t length, const auto& take) {
    FieldTimer field = timer();
    const size_t total = static_cast<size_t>(length);
    if (total <= kStatusTextBuffer) {
      if (int error = input.Need(total, field)) return error;
      take(KeepStatusText(input.Data(), total));
      input.Use(total);
      return 0;
    }
    char buffer[kStatusTextBuffer];
    if (int error = input.Read(buffer, sizeof buffer, field)) return error;
    if (int error = input.Skip(total - sizeof buffer, field)) return error;
    take(KeepStatusText(buffer, sizeof buffer));
    return 0;
  };
  // The end of a whole reply: a reply as long comes in one piece next time.
  auto done = [&] {
    input.GrowFor(input.Consumed() - replyStart);
    return StatusOutcome::Done;
  };

  int32_t current = 0;
  if (int error = readInt(current)) return lost(error);
  if (handlers.current) handlers.current(current);

  if (current == -1) {
    int32_t textLength = 0;
    if (int error = readInt(textLength)) return lost(error);
    if (textLength > kMaxStatusFieldLength) return bad();
    if (textLength > 0) {
      auto take = [&](std::string_view text) {
        if (handlers.readyText) handlers.readyText(text);
      };
      if (int error = readText(textLength, take)) return lost(error);
    }
    return done();
  }

  int32_t count = 0;
  if (int error = readInt(count)) return lost(error);
  if (count > kMaxStatusEntries) return bad();
  if (count <= 0) return done();
  if (handlers.entriesBegin) handlers.entriesBegin(count);
  // Entries go out in runs of views into the buffer. A run is handed out
  // before the buffer can move (an entry not all there yet) and at the end.
  std::string_view run[kEntryRun];
  auto handOut = [&](size_t length) {
    if (length > 0 && handlers.entries) handlers.entries({run, length});
  };
  auto take = [&](std::string_view entry) {
    if (handlers.entries) handlers.entries({&entry, 1});
  };
  int32_t i = 0;
  for (;;) {
    // The entries whose length and text are both in the buffer already: no
    // waiting, no clock, no copy. (Kept in locals: this loop is the reader's
    // hot path.)
    const char* const begin = input.Data();
    const char* const end = begin + input.Available();
    const char* at = begin;
    size_t runLength = 0;
    while (i < count && end - at >= 4) {
      const int32_t length = wire::GetLe32Signed(reinterpret_cast<const unsigned char*>(at));
      if (length <= 0 || length > static_cast<int32_t>(kStatusTextBuffer) || end - at - 4 < length)
        break;
      run[runLength++] =
          KeepStatusText(at + 4, static_cast<size_t>(length), static_cast<size_t>(end - at - 4));
      at += 4 + length;
      ++i;
      if (runLength == kEntryRun) {
        handOut(runLength);
        runLength = 0;
      }
    }
    input.Use(static_cast<size_t>(at - begin));
    handOut(runLength);
    if (i == count) break;
    // An entry that is not all there yet, a long one, or the end mark.
    int32_t length = 0;
    if (int error = readInt(length)) return lost(error);
    if (length == 0) break;
    if (length < 0 || length > kMaxStatusFieldLength) return bad();
    if (int error = readText(length, take)) return lost(error);
    ++i;
  }
  return done();
}
