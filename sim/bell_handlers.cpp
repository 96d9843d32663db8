// The stand-in server's message handlers: each reads the rest of its
// message, records it, carries it out and answers as the script says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "link/wire.h"
#include "platform/codepage/codepage.h"
#include "sim/bell_server.h"
#include "sim/bell_session.h"

namespace bellsim {

bool CBellServer::DropHere(Session& s, Message& m) {
  ++s.messages;
  if (s.script.dropAfter <= 0 || s.messages != s.script.dropAfter) return false;
  m.dropped = true;
  m.line += " -> dropped the connection";
  RecordMessage(std::move(m));
  s.reason = CloseReason::Dropped;
  return true;
}

bool CBellServer::OnGreeting(Session& s) {
  unsigned char rest[3];
  if (!s.Read(rest, 3, s.Deadline(), "Greeting")) return false;
  if (std::memcmp(rest, "OLQ", 3) != 0) return s.Malformed("\"TOLQ\" expected");
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Greeting;
  m.line = s.Prefix() + "Greeting";
  if (DropHere(s, m)) return false;
  if (s.script.silent) {
    m.line += " -> no reply (silent)";
  } else {
    m.reply = s.script.greetingReply;
    m.line += " -> " + ShowBytes(m.reply) + (m.reply == "OK" ? "" : " (refused)");
  }
  bool sent = s.Reply(m.reply);
  if (!sent) m.line += ", reply could not be sent";
  RecordMessage(std::move(m));
  return sent;
}

bool CBellServer::OnCommand(Session& s) {
  unsigned char b[2];
  if (!s.Read(b, 2, s.Deadline(), "CommandPacket")) return false;
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Command;
  m.code = b[0];
  m.arg = b[1];
  std::string name;
  switch (m.code) {
    case SwitchScheduleCode:
      name = "SwitchSchedule";
      break;
    case PlayCommonTrack:
      name = "PlayCommonTrack";
      break;
    case PlayListTrack:
      name = "PlayListTrack";
      break;
    case PlayerControl:
      name = "PlayerControl";
      break;
    case PlaySongListEntry:
      name = "PlaySongListEntry";
      break;
    default:
      name = "Command code " + std::to_string(m.code);
      break;
  }
  m.line = s.Prefix() + name + " " + std::to_string(m.arg);
  if (DropHere(s, m)) return false;

  std::string effect;
  std::string reply;
  {
    std::lock_guard lock(m_mutex);
    PlayerState& p = m_record.player;
    const int n = static_cast<int>(p.songs.size());
    switch (m.code) {
      case SwitchScheduleCode:
        if (m.arg < kScheduleCount) m.line += std::string(" (") + kScheduleNames[m.arg] + ")";
        if (m.arg <= 2) {
          reply = s.script.switchReplies[m.arg];
          if (reply == "OK") p.schedule = m.arg;
        } else if (m.arg == 3) {
          p.schedulePlaying = false;
        } else if (m.arg == 4) {
          p.schedulePlaying = true;
        } else {
          effect = "unknown schedule, no reply";
        }
        break;
      case PlayCommonTrack:
        p.commonTrack = m.arg;
        break;
      case PlayListTrack:
        p.listTrack = m.arg;
        break;
      case PlaySongListEntry:
        if (m.arg < n) {
          p.current = m.arg;
          p.paused = false;
          effect = DescribeCurrent(p);
        } else {
          effect = "no such entry, ignored";
        }
        break;
      case PlayerControl:
        switch (m.arg) {
          case PlayPause:
            m.line += " PlayPause";
            if (p.current >= 0) {
              p.paused = !p.paused;
            } else if (n > 0) {
              p.current = 0;
              p.paused = false;
            }
            effect = DescribeCurrent(p);
            break;
          case PreviousTrack:
          case NextTrack:
            m.line += m.arg == NextTrack ? " NextTrack" : " PreviousTrack";
            if (n > 0) {
              if (m.arg == NextTrack)
                p.current = p.current < 0 ? 0 : (p.current + 1) % n;
              else
                p.current = p.current < 0 ? n - 1 : (p.current + n - 1) % n;
              p.paused = false;
            }
            effect = DescribeCurrent(p);
            break;
          case StopPlayback:
            m.line += " StopPlayback";
            p.current = -1;
            p.paused = false;
            effect = DescribeCurrent(p);
            break;
          case VolumeUp:
            m.line += " VolumeUp";
            p.volume = std::min(100, p.volume + 10);
            effect = DescribeVolume(p);
            break;
          case VolumeDown:
            m.line += " VolumeDown";
            p.volume = std::max(0, p.volume - 10);
            effect = DescribeVolume(p);
            break;
          case Mute:
            m.line += " Mute";
            p.muted = !p.muted;
            effect = DescribeVolume(p);
            break;
          case MaxVolume:
            m.line += " MaxVolume";
            p.volume = 100;
            p.muted = false;
            effect = DescribeVolume(p);
            break;
          default:
            effect = "unknown player control, ignored";
            break;
        }
        break;
      default:
        effect = "unknown command, ignored";
        break;
    }
  }
  if (!reply.empty()) {
    if (s.script.silent) {
      m.line += " -> no reply (silent)";
    } else {
      m.reply = reply;
      m.line += " -> " + ShowBytes(reply);
    }
  }
  if (!effect.empty()) m.line += (reply.empty() ? " -> " : ", ") + effect;
  bool sent = s.Reply(m.reply);
  if (!sent) m.line += ", reply could not be sent";
  RecordMessage(std::move(m));
  return sent;
}

bool CBellServer::OnStatusQuery(Session& s) {
  unsigned char b[2];
  if (!s.Read(b, 2, s.Deadline(), "StatusQuery")) return false;
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::StatusQuery;
  m.count = wire::GetLe16(b);
  m.line = s.Prefix() + "StatusQuery count " + std::to_string(m.count);
  if (DropHere(s, m)) return false;
  std::string reply;
  {
    std::lock_guard lock(m_mutex);
    ++m_record.statusQueries;
    const PlayerState& p = m_record.player;
    reply += wire::Le32(static_cast<uint32_t>(p.current));
    if (p.current < 0) {
      if (p.readyText.ansi.empty()) {
        reply += wire::Le32(0);
      } else {
        reply += wire::Le32(static_cast<uint32_t>(p.readyText.ansi.size() + 1));
        reply += p.readyText.ansi;
        reply += '\0';
      }
      m.line += " -> " + DescribeCurrent(p);
    } else {
      reply += wire::Le32(static_cast<uint32_t>(p.songs.size()));
      for (const Song& song : p.songs) {
        reply += wire::Le32(static_cast<uint32_t>(song.ansi.size() + 1));
        reply += song.ansi;
        reply += '\0';
      }
      m.line += " -> " + DescribeCurrent(p) + ", " + std::to_string(p.songs.size()) + " entries";
    }
  }
  if (s.script.silent) {
    m.line += ", no reply (silent)";
  } else {
    m.reply = std::move(reply);
  }
  bool sent = s.Reply(m.reply);
  if (!sent) m.line += ", reply could not be sent";
  RecordMessage(std::move(m));
  return sent;
}

bool CBellServer::OnReadText(Session& s) {
  Clock::time_point until = s.Deadline();
  unsigned char b[2];
  if (!s.Read(b, 2, until, "ReadText")) return false;
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::ReadText;
  m.count = wire::GetLe16(b);
  std::string raw(m.count, '\0');
  if (m.count > 0 && !s.Read(raw.data(), raw.size(), until, "ReadText")) return false;
  m.bytes = BeforeNul(raw);
  m.text = codepage::AnsiToUtf8(m.bytes);
  m.line = s.Prefix() + "ReadText " + Quote(m.text);
  if (raw.empty() || raw.back() != '\0')
    m.line += " (length " + std::to_string(m.count) + ", no NUL at its end)";
  if (DropHere(s, m)) return false;
  {
    std::lock_guard lock(m_mutex);
    m_record.texts.push_back(m.text);
  }
  RecordMessage(std::move(m));
  return true;
}

void CBellServer::RecordUpload(Upload upload) {
  {
    std::lock_guard lock(m_mutex);
    m_record.uploads.push_back(std::move(upload));
    Trim();
  }
  m_changed.notify_all();
}

bool CBellServer::OnUpload(Session& s) {
  Clock::time_point until = s.Deadline();
  unsigned char head[6];
  if (!s.Read(head, 2, until, "UploadFile")) return false;
  if (head[0] != 'P' || head[1] != 'F') return s.Malformed("\"UPF\" expected");
  if (!s.Read(head + 2, 4, until, "UploadFile")) return false;
  uint32_t nameLength = wire::GetLe32(head + 2);
  if (nameLength == 0 || nameLength > kMaxUploadNameLength)
    return s.Malformed("upload name length " + std::to_string(nameLength));
  std::string rawName(nameLength, '\0');
  if (!s.Read(rawName.data(), rawName.size(), until, "UploadFile")) return false;

  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Upload;
  m.bytes = BeforeNul(rawName);
  m.text = codepage::AnsiToUtf8(m.bytes);
  Upload up;
  up.client = s.slot.id;
  up.name = m.text;
  // The last component only, split after conversion so that a trail byte
  // of a double-byte character is never taken for a backslash.
  size_t cut = up.name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? up.name : up.name.substr(cut + 1);
  bool usable = !last.empty() && last != "." && last != ".." && !last.starts_with(kPartialPrefix) &&
                last.size() <= NAME_MAX;
  if (usable) up.storedName = last;
  m.line =
      s.Prefix() + "Upload " + (up.storedName == up.name ? PlainOrQuoted(up.name) : Quote(up.name));
  if (DropHere(s, m)) return false;

  auto finish = [&](bool goOn) {
    RecordUpload(up);
    RecordMessage(std::move(m));
    return goOn;
  };

  if (s.script.silent) {
    up.result = UploadResult::Silent;
    m.line += " -> no reply (silent)";
    return finish(true);
  }
  // The file is created before 'K' goes out, so 'E' can tell a failure.
  int file = -1;
  std::string partial;
  char reply = s.script.uploadReply;
  std::string why;
  if (reply == kUploadGoOn) {
    if (!usable) {
      reply = kUploadFailed;
      why = "no usable file name";
    } else if (m_options.storeUploads) {
      partial = m_uploadDir + "/" + std::string(kPartialPrefix) + "XXXXXX";
      file = mkostemp(partial.data(), O_CLOEXEC);
      if (file >= 0) fchmod(file, 0644);  // an ordinary file, not a private temporary one
      if (file < 0) {
        reply = kUploadFailed;
        why = std::string("cannot create the file: ") + std::strerror(errno);
      }
    }
  } else {
    why = "as scripted";
  }
  up.reply = reply;
  m.reply = std::string(1, reply);
  bool sent = s.Reply(m.reply);
  if (reply != kUploadGoOn) {
    up.result = UploadResult::Refused;
    m.line += " -> " + ShowBytes(m.reply) + " (refused, " + why + ")";
    return finish(sent);
  }
  auto discard = [&] {
    if (file >= 0) {
      close(file);
      unlink(partial.c_str());
      file = -1;
    }
  };
  if (!sent) {
    discard();
    up.result = UploadResult::Incomplete;
    m.line += " -> K could not be sent";
    return finish(false);
  }

  unsigned char lengthBytes[4];
  if (!s.Read(lengthBytes, 4, s.Deadline(), "UploadFile length")) {
    discard();
    up.result = UploadResult::Incomplete;
    m.line += " -> K, no file length";
    return finish(false);
  }
  up.length = wire::GetLe32(lengthBytes);
  std::vector<char> buffer(kUploadChunk);
  bool writeFailed = false;
  while (up.received < up.length) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), up.length - up.received));
    size_t got = 0;
    Io io = ReadSome(s.fd, buffer.data(), want, s.script.stallTimeout, got);
    if (io != Io::Ok) {
      discard();
      up.result = UploadResult::Incomplete;
      s.reason = CloseReason::Stalled;
      s.detail = (io == Io::TimedOut
                      ? "no byte for " + std::to_string(s.script.stallTimeout.count()) + " ms"
                      : std::string("connection closed")) +
                 " inside the upload content, after " + std::to_string(up.received) + " of " +
                 std::to_string(up.length) + " bytes";
      m.line += " -> K, " + std::to_string(up.received) + " of " + std::to_string(up.length) +
                " bytes, incomplete, nothing kept";
      return finish(false);
    }
    up.received += got;
    if (file >= 0 && !writeFailed) {
      size_t written = 0;
      while (written < got) {
        ssize_t w = write(file, buffer.data() + written, got - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          writeFailed = true;
          break;
        }
        written += static_cast<size_t>(w);
      }
    }
  }
  std::string size = std::to_string(up.length) + " bytes";
  if (!m_options.storeUploads) {
    up.result = UploadResult::Discarded;
    m.line += " " + size + " received, not kept";
    return finish(true);
  }
  if (close(file) != 0) writeFailed = true;
  file = -1;
  up.path = m_uploadDir + "/" + up.storedName;
  if (!writeFailed && rename(partial.c_str(), up.path.c_str()) != 0) writeFailed = true;
  if (writeFailed) {
    unlink(partial.c_str());
    up.path.clear();
    up.result = UploadResult::WriteFailed;
    m.line += " " + size + " received, could not be stored";
    return finish(true);
  }
  up.result = UploadResult::Stored;
  m.line += " " + size + " stored" +
            (up.storedName == up.name ? "" : " as " + PlainOrQuoted(up.storedName));
  return finish(true);
}

bool CBellServer::OnLeave(Session& s) {
  unsigned char rest[2];
  if (!s.Read(rest, 2, s.Deadline(), "Leave")) return false;
  if (rest[0] != 'Q' || rest[1] != 'Q') return s.Malformed("\"QQQ\" expected");
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Leave;
  m.line = s.Prefix() + "Leave";
  if (DropHere(s, m)) return false;
  RecordMessage(std::move(m));
  s.reason = CloseReason::Left;
  return false;
}

}  // namespace bellsim
