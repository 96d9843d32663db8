// Dialog templates in the standard binary layout.
//
// DLGTEMPLATE: style, exStyle (DWORDs), cdit, x, y, cx, cy (WORDs), then the
// menu, class and title fields (0x0000, 0xFFFF + ordinal, or a NUL-terminated
// UTF-16LE string), then with DS_SETFONT the point size and the face name.
// Each DLGITEMTEMPLATE starts on a DWORD boundary: style, exStyle, x, y, cx,
// cy, id, class (0xFFFF + atom or a string), title (0xFFFF + ordinal or a
// string), and the creation-data count WORD (which counts itself; 0 when none).
#include "platform/ui/dialog_template.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <limits>
#include <map>

#include "platform/ui/template_reader.h"

namespace {

constexpr uint16_t kOrdinalMarker = 0xFFFF;

struct CommonClass {
  ControlClass cls;
  const char16_t* name;
};
constexpr CommonClass kCommonClasses[] = {
    {ControlClass::Progress, u"msctls_progress32"},
    {ControlClass::ListView, u"SysListView32"},
    {ControlClass::TabControl, u"SysTabControl32"},
};

bool IsAtomClass(ControlClass cls) { return static_cast<uint16_t>(cls) < 0x100; }

class Writer {
 public:
  void Word(uint16_t v) {
    m_bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(static_cast<uint16_t>(v & 0xFFFF));
    Word(static_cast<uint16_t>(v >> 16));
  }
  void Short(int v) {
    v = std::clamp(v, int(std::numeric_limits<int16_t>::min()),
                   int(std::numeric_limits<int16_t>::max()));
    Word(static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  void String(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  void AlignDword() {
    while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
  }
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

 private:
  std::vector<uint8_t> m_bytes;
};

// UTF-8 and UTF-16 both ways, every character kept: a leading U+FEFF is
// text here, not a byte-order mark to drop (Qt's plain conversions drop it).
std::u16string ToUtf16(const std::string& utf8) {
  QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  QString s = decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<size_t>(s.size()));
}

std::string ToUtf8(const std::u16string& utf16) {
  QByteArray b =
      QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<qsizetype>(utf16.size()))
          .toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// An item's text field that begins with 0xFFFF is read as an ordinal, so a
// text never starts with that unit: a leading U+FFFF (a noncharacter) is
// written as U+FFFD, the replacement character.
std::u16string ItemText(const std::string& utf8) {
  std::u16string text = ToUtf16(utf8);
  if (!text.empty() && text.front() == kOrdinalMarker) text.front() = u'\uFFFD';
  return text;
}

// "#128" names a resource by number (icon and bitmap statics).
std::optional<uint16_t> ResourceOrdinal(const std::string& text) {
  if (text.size() < 2 || text.size() > 6 || text[0] != '#') return std::nullopt;
  unsigned v = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

bool TakesOrdinalText(const DialogItem& item) {
  if (item.cls != ControlClass::Static) return false;
  uint32_t type = item.style & 0x1F;
  return type == ws::SsIcon || type == ws::SsBitmap;
}

std::map<int, std::vector<uint8_t>>& Templates() {
  static std::map<int, std::vector<uint8_t>> table;
  return table;
}

std::map<int, std::vector<DialogInitEntry>>& Inits() {
  static std::map<int, std::vector<DialogInitEntry>> table;
  return table;
}

}  // namespace

std::vector<uint8_t> BuildDialogTemplate(const DialogSpec& tmpl) {
  Writer w;
  w.Dword(tmpl.style | ws::DsSetFont);
  w.Dword(tmpl.exStyle);
  w.Word(static_cast<uint16_t>(std::min<size_t>(tmpl.items.size(), 0xFFFF)));
  w.Short(0);
  w.Short(0);
  w.Short(tmpl.cx);
  w.Short(tmpl.cy);
  w.Word(0);  // no menu
  w.Word(0);  // the standard dialog class
  w.String(ToUtf16(tmpl.caption));
  w.Word(static_cast<uint16_t>(std::clamp(tmpl.pointSize, 0, 0xFFFF)));
  w.String(ToUtf16(tmpl.font));

  size_t count = 0;
  for (const DialogItem& item : tmpl.items) {
    if (++count > 0xFFFF) break;
    w.AlignDword();
    w.Dword((item.style | ws::Child | ws::Visible) & ~item.notStyle);
    w.Dword(item.exStyle);
    w.Short(item.x);
    w.Short(item.y);
    w.Short(item.cx);
    w.Short(item.cy);
    w.Word(static_cast<uint16_t>(item.id));
    if (IsAtomClass(item.cls)) {
      w.Word(kOrdinalMarker);
      w.Word(static_cast<uint16_t>(item.cls));
    } else {
      const char16_t* name = u"";
      for (const CommonClass& c : kCommonClasses)
        if (c.cls == item.cls) name = c.name;
      w.String(name);
    }
    std::optional<uint16_t> ordinal =
        TakesOrdinalText(item) ? ResourceOrdinal(item.text) : std::nullopt;
    if (ordinal) {
      w.Word(kOrdinalMarker);
      w.Word(*ordinal);
    } else {
      w.String(ItemText(item.text));
    }
    w.Word(0);  // no creation data
  }
  return w.Take();
}

std::optional<DialogSpec> ParseDialogTemplate(const std::vector<uint8_t>& bytes) {
  TemplateReader r(bytes);
  DialogSpec tmpl;
  uint16_t cdit = 0;
  int x = 0, y = 0;
  std::u16string text;
  std::optional<uint16_t> ordinal;
  if (!r.Dword(tmpl.style) || !r.Dword(tmpl.exStyle) || !r.Word(cdit) || !r.Short(x) ||
      !r.Short(y) || !r.Short(tmpl.cx) || !r.Short(tmpl.cy))
    return std::nullopt;
  if (!r.NameOrOrdinal(text, ordinal)) return std::nullopt;  // menu
  if (!r.NameOrOrdinal(text, ordinal)) return std::nullopt;  // window class
  if (!r.String(text)) return std::nullopt;                  // title
  tmpl.caption = ToUtf8(text);
  if (tmpl.style & ws::DsSetFont) {
    uint16_t points;
    if (!r.Word(points) || !r.String(text)) return std::nullopt;
    tmpl.pointSize = points;
    tmpl.font = ToUtf8(text);
  } else {
    tmpl.pointSize = 0;
    tmpl.font.clear();
  }

  // An item takes at least 24 bytes; a count the bytes cannot hold reserves no more than they can.
  tmpl.items.reserve(std::min<size_t>(cdit, bytes.size() / 24));
  for (unsigned i = 0; i < cdit; ++i) {
    DialogItem item{};
    uint16_t id;
    if (!r.AlignDword() || !r.Dword(item.style) || !r.Dword(item.exStyle) || !r.Short(item.x) ||
        !r.Short(item.y) || !r.Short(item.cx) || !r.Short(item.cy) || !r.Word(id))
      return std::nullopt;
    item.id = id == 0xFFFF ? -1 : id;
    item.notStyle = (ws::Child | ws::Visible) & ~item.style;

    if (!r.NameOrOrdinal(text, ordinal)) return std::nullopt;
    if (ordinal) {
      switch (*ordinal) {
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83:
        case 0x85:
          item.cls = static_cast<ControlClass>(*ordinal);
          break;
        default:
          return std::nullopt;
      }
    } else {
      bool known = false;
      for (const CommonClass& c : kCommonClasses) {
        if (text == c.name) {
          item.cls = c.cls;
          known = true;
        }
      }
      if (!known) return std::nullopt;
    }

    if (!r.NameOrOrdinal(text, ordinal)) return std::nullopt;
    item.text = ordinal ? "#" + std::to_string(*ordinal) : ToUtf8(text);

    uint16_t extra;
    if (!r.Word(extra)) return std::nullopt;
    if (extra == 1) return std::nullopt;  // the count includes its own two bytes
    if (extra > 2 && !r.Skip(extra - 2u)) return std::nullopt;
    tmpl.items.push_back(std::move(item));
  }
  return tmpl;
}

void RegisterDialogTemplate(int resourceId, std::vector<uint8_t> bytes) {
  Templates()[resourceId] = std::move(bytes);
}

const std::vector<uint8_t>* FindDialogTemplate(int resourceId) {
  auto it = Templates().find(resourceId);
  return it == Templates().end() ? nullptr : &it->second;
}

ResourceModule AfxGetResourceHandle() { return &FindDialogTemplate; }

void RegisterDialogInit(int resourceId, std::vector<DialogInitEntry> entries) {
  Inits()[resourceId] = std::move(entries);
}

const std::vector<DialogInitEntry>* FindDialogInit(int resourceId) {
  auto it = Inits().find(resourceId);
  return it == Inits().end() ? nullptr : &it->second;
}
