// Dialog templates: the standard binary layout, byte for byte, and a reader
// that refuses damaged bytes without reading past them.
#include <gtest/gtest.h>

#include "platform/ui/dialog_template.h"

namespace {

// Hand assembly of the expected bytes, independent of the builder.
struct Bytes {
  // The padding align adds is counted from the start of this vector, so each item's offset depends
  // on everything written before it.
  std::vector<uint8_t> v;
  // Low byte first: 0x00C8 becomes C8 00. Returning the object lets a whole record be written as
  // one chain.
  Bytes& w(uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
    return *this;
  }
  // The low half goes first, so 0x00C800C0 becomes C0 00 C8 00.
  Bytes& d(uint32_t x) { return w(x & 0xFFFF).w(x >> 16); }
  // UTF-16 units with a closing zero word. An empty string is that zero word alone, the same bytes
  // as w(0).
  Bytes& s(std::u16string str) {
    for (char16_t c : str) w(c);
    return w(0);
  }
  Bytes& align() {
    while (v.size() % 4) v.push_back(0);
    return *this;
  }
};

// Each item takes a different path: a class atom with text, a class name with Visible taken away,
// an ordinal with id -1, a negative height with an extended style. The font is left to
// DialogSpec's defaults, which the expected bytes show to be 宋体 at 9 points.
DialogSpec SmallSpec() {
  DialogSpec tmpl;
  tmpl.caption = "测试";
  tmpl.cx = 100;
  tmpl.cy = 50;
  tmpl.style = ws::DsModalFrame | ws::Caption | ws::SysMenu;
  tmpl.items = {
      {1, ControlClass::Button, "OK", 10, 20, 40, 14, ws::BsDefPushButton | ws::TabStop},
      {1029, ControlClass::Progress, "", 5, 5, 30, 8, 0, 0, ws::Visible},
      {-1, ControlClass::Static, "#128", 1, 2, 20, 20, ws::SsIcon},
      {1000, ControlClass::ComboBox, "", 3, 4, 60, -7, ws::CbsDropDown, 0x200},
  };
  return tmpl;
}

std::vector<uint8_t> SmallSpecBytes() {
  Bytes b;
  // The two zero words after the size stand for no menu and no window class. The header takes 36
  // bytes, already a multiple of four, so the first align adds nothing.
  b.d(0x00C800C0).d(0).w(4).w(0).w(0).w(100).w(50).w(0).w(0).s(u"测试").w(9).s(u"宋体");
  b.align().d(0x50010001).d(0).w(10).w(20).w(40).w(14).w(1).w(0xFFFF).w(0x80).s(u"OK").w(0);
  // The first item ends at 66, so two zero bytes bring this one to 68. Its style lacks 0x10000000
  // because notStyle removes Visible, which the builder otherwise adds along with Child.
  b.align().d(0x40000000).d(0).w(5).w(5).w(30).w(8).w(1029).s(u"msctls_progress32").s(u"").w(0);
  b.align()
      .d(0x50000003)
      .d(0)
      .w(1)
      .w(2)
      .w(20)
      .w(20)
      .w(0xFFFF)
      .w(0xFFFF)
      .w(0x82)
      .w(0xFFFF)
      .w(128)
      .w(0);
  // 0xFFF9 is -7 as a 16-bit two's complement number.
  b.align().d(0x50000002).d(0x200).w(3).w(4).w(60).w(0xFFF9).w(1000).w(0xFFFF).w(0x85).s(u"").w(0);
  return b.v;
}

TEST(DialogTemplate, BuildsTheStandardLayoutByteForByte) {
  std::vector<uint8_t> bytes = BuildDialogTemplate(SmallSpec());
  EXPECT_EQ(bytes, SmallSpecBytes());
  // A few header fields read straight off the bytes.
  ASSERT_GE(bytes.size(), 0x24u);
  EXPECT_EQ(bytes[0], 0xC0);                // DS_SETFONT | DS_MODALFRAME
  EXPECT_EQ(bytes[8], 4);                   // cdit
  EXPECT_EQ(bytes[0x0E], 100);              // cx
  EXPECT_EQ(bytes[0x12] | bytes[0x13], 0);  // no menu
  EXPECT_EQ(bytes[0x16], 0x4B);             // 测 = U+6D4B, little-endian
  EXPECT_EQ(bytes[0x17], 0x6D);
  EXPECT_EQ(bytes[0x1C], 9);     // point size
  EXPECT_EQ(bytes[0x1E], 0x8B);  // 宋 = U+5B8B
}

// Parsing starts from the hand-made bytes, not the builder's output, so a mistake shared by
// builder and parser cannot cancel out.
TEST(DialogTemplate, ParsesBackWhatWasBuilt) {
  std::vector<uint8_t> bytes = SmallSpecBytes();
  std::optional<DialogSpec> tmpl = ParseDialogTemplate(bytes);
  ASSERT_TRUE(tmpl);
  EXPECT_EQ(tmpl->caption, "测试");
  EXPECT_EQ(tmpl->font, "宋体");
  EXPECT_EQ(tmpl->pointSize, 9);
  EXPECT_EQ(tmpl->cx, 100);
  EXPECT_EQ(tmpl->cy, 50);
  ASSERT_EQ(tmpl->items.size(), 4u);
  EXPECT_EQ(tmpl->items[0].text, "OK");
  EXPECT_EQ(tmpl->items[0].cls, ControlClass::Button);
  EXPECT_EQ(tmpl->items[0].style, 0x50010001u);
  EXPECT_EQ(tmpl->items[1].cls, ControlClass::Progress);
  EXPECT_EQ(tmpl->items[1].id, 1029);
  // A control stored without Visible must say so in notStyle, or building it again would add the
  // bit.
  EXPECT_EQ(tmpl->items[1].notStyle, ws::Visible);
  EXPECT_EQ(tmpl->items[2].id, -1);
  EXPECT_EQ(tmpl->items[2].text, "#128");
  EXPECT_EQ(tmpl->items[3].cy, -7);
  EXPECT_EQ(tmpl->items[3].exStyle, 0x200u);
  // And building the parsed form again gives the same bytes.
  EXPECT_EQ(BuildDialogTemplate(*tmpl), bytes);
}

TEST(DialogTemplate, EveryClassAndTextFormRoundTrips) {
  DialogSpec tmpl;
  tmpl.caption = "Remote";
  tmpl.cx = 210;
  tmpl.cy = 129;
  tmpl.font = "MS Shell Dlg";
  tmpl.pointSize = 8;
  const ControlClass classes[] = {ControlClass::Button,   ControlClass::Edit,
                                  ControlClass::Static,   ControlClass::ListBox,
                                  ControlClass::ComboBox, ControlClass::Progress,
                                  ControlClass::ListView, ControlClass::TabControl};
  int id = 200;
  // The coordinates test sign and range: -3 must come back negative, and 32767 is the largest
  // signed 16-bit value.
  for (ControlClass cls : classes)
    tmpl.items.push_back({id++, cls, "文字 &x", -3, 32767, 1, 0, 0x1234, 0x5});
  // The largest ordinal a 16-bit word can hold. Its value word equals the marker word before it,
  // so the two must be told apart by position.
  tmpl.items.push_back({id++, ControlClass::Static, "#65535", 0, 0, 1, 1, ws::SsBitmap});
  tmpl.items.push_back(
      {id++, ControlClass::Static, "#128", 0, 0, 1, 1, ws::SsLeft});  // text, not an ordinal
  std::vector<uint8_t> bytes = BuildDialogTemplate(tmpl);
  std::optional<DialogSpec> back = ParseDialogTemplate(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->items.size(), tmpl.items.size());
  for (size_t i = 0; i < tmpl.items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back->items[i].cls, tmpl.items[i].cls);
    EXPECT_EQ(back->items[i].text, tmpl.items[i].text);
    EXPECT_EQ(back->items[i].x, tmpl.items[i].x);
    EXPECT_EQ(back->items[i].y, tmpl.items[i].y);
    // The parsed style is the stored one, with the added bits in it: 0x1234 returns as 0x50001234.
    EXPECT_EQ(back->items[i].style, tmpl.items[i].style | ws::Child | ws::Visible);
  }
  // This also covers fields the loop does not compare, such as id and exStyle: a value lost in
  // parsing would change the rebuilt bytes.
  EXPECT_EQ(BuildDialogTemplate(*back), bytes);
}

// Texts keep every character through the bytes and back: a leading U+FEFF
// is text, not a byte-order mark; an item text that would begin with the
// ordinal marker 0xFFFF is never written as text.
TEST(DialogTemplate, TextsRoundTripWhateverTheirFirstCharacter) {
  struct Case {
    const char* text;      // UTF-8
    const char* readBack;  // what the template gives back
  } cases[] = {
      {"\xEF\xBB\xBF\xE6\xA0\x87\xE9\xA2\x98",
       "\xEF\xBB\xBF\xE6\xA0\x87\xE9\xA2\x98"},  // U+FEFF 标题
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},          // U+FEFF alone
      {"\xEF\xBF\xBF\x01", "\xEF\xBF\xBD\x01"},  // U+FFFF U+0001: not the ordinal 1
      {"a\xEF\xBF\xBF", "a\xEF\xBF\xBF"},        // U+FFFF further on is text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DialogSpec tmpl;
    tmpl.caption = c.text;
    tmpl.font = c.text;
    tmpl.cx = tmpl.cy = 10;
    tmpl.items.push_back({7, ControlClass::Button, c.text, 0, 0, 1, 1, ws::BsPushButton});
    std::vector<uint8_t> bytes = BuildDialogTemplate(tmpl);
    std::optional<DialogSpec> back = ParseDialogTemplate(bytes);
    ASSERT_TRUE(back);
    // Caption and font keep even a leading U+FFFF; only the item text has it replaced, by U+FFFD.
    EXPECT_EQ(back->caption, c.text);
    EXPECT_EQ(back->font, c.text);
    ASSERT_EQ(back->items.size(), 1u);
    EXPECT_EQ(back->items[0].text, c.readBack);
    EXPECT_EQ(BuildDialogTemplate(*back), bytes);
  }
}

TEST(DialogTemplate, RefusesEveryTruncation) {
  const std::vector<uint8_t> whole = SmallSpecBytes();
  // The whole template must parse first, otherwise the refusals below would prove nothing about
  // length. It has 182 bytes, so the loop tries 0 to 181.
  ASSERT_TRUE(ParseDialogTemplate(whole));
  for (size_t n = 0; n < whole.size(); ++n) {
    // An exact-size copy, so a read past the end is an ASan error.
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_FALSE(ParseDialogTemplate(part))
        << "accepted " << n << " of " << whole.size() << " bytes";
  }
}

TEST(DialogTemplate, RefusesDamagedTemplates) {
  const std::vector<uint8_t> whole = SmallSpecBytes();
  // Offsets in SmallSpecBytes: items at 36, 68, 128, 156 (see the layout above).
  const size_t item1 = 36, item2 = 68, item3 = 128, item4 = 156;
  // These pin the offsets to the low style bytes, or for the second item the high one. If the
  // layout changes, the test stops here instead of damaging the wrong bytes.
  ASSERT_EQ(whole[item1], 0x01);
  ASSERT_EQ(whole[item2 + 3], 0x40);
  ASSERT_EQ(whole[item3], 0x03);
  ASSERT_EQ(whole[item4], 0x02);

  // Each case edits its own copy of the valid bytes, so one damage never carries over to the next.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"one item more than present", [](auto& b) { b[8] = 5; }},
      {"count 0xFFFF", [](auto& b) { b[8] = b[9] = 0xFF; }},
      {"unknown class atom 0x84", [&](auto& b) { b[item1 + 20] = 0x84; }},
      {"unknown class name", [&](auto& b) { b[item2 + 18] = 'X'; }},
      {"creation data count 1", [&](auto& b) { b[b.size() - 2] = 1; }},
      {"creation data past the end", [&](auto& b) { b[b.size() - 2] = 0x40; }},
      {"caption never ends",
       [](auto& b) {
         // Cut where the caption starts, then five letters without a closing zero.
         b.resize(0x16);
         for (int i = 0; i < 5; ++i) b.insert(b.end(), {0x41, 0});
       }},
      {"ordinal marker without a value",
       [](auto& b) {
         // Cut at the menu field, which then holds the marker and nothing after it.
         b.resize(0x12);
         b.insert(b.end(), {0xFF, 0xFF});
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = whole;
    c.damage(bytes);
    bytes.shrink_to_fit();
    EXPECT_FALSE(ParseDialogTemplate(bytes)) << c.what;
  }

  // Creation data that is really there is stepped over.
  std::vector<uint8_t> withData = whole;
  withData.resize(withData.size() - 2);
  // The count includes its own two bytes: 6 means four bytes of data follow. That is also why a
  // count of 1 is refused above.
  withData.insert(withData.end(), {6, 0, 0xAA, 0xBB, 0xCC, 0xDD});
  std::optional<DialogSpec> tmpl = ParseDialogTemplate(withData);
  ASSERT_TRUE(tmpl);
  EXPECT_EQ(tmpl->items.size(), 4u);
}

TEST(DialogTemplate, WithoutSetFontHasNoFont) {
  Bytes b;
  // Style 0x80 lacks the 0x40 font bit, so the bytes end after the caption. The menu is an ordinal
  // and the class a name; both must be stepped over to reach "t".
  b.d(0x80).d(0).w(0).w(0).w(0).w(10).w(10).w(0xFFFF).w(7).s(u"MyClass").s(u"t");
  std::optional<DialogSpec> tmpl = ParseDialogTemplate(b.v);
  ASSERT_TRUE(tmpl);
  EXPECT_EQ(tmpl->font, "");
  EXPECT_EQ(tmpl->pointSize, 0);
  EXPECT_EQ(tmpl->caption, "t");
}

TEST(DialogTemplate, RegistryKeepsTemplatesById) {
  // Nothing else in the test program may register this id, since the first lookup expects none.
  EXPECT_EQ(FindDialogTemplate(424242), nullptr);
  RegisterDialogTemplate(424242, {1, 2, 3});
  ASSERT_NE(FindDialogTemplate(424242), nullptr);
  EXPECT_EQ(*FindDialogTemplate(424242), (std::vector<uint8_t>{1, 2, 3}));
  // Registering an id again replaces its bytes; it neither appends nor keeps the first.
  RegisterDialogTemplate(424242, {4});
  EXPECT_EQ(*FindDialogTemplate(424242), (std::vector<uint8_t>{4}));
}

}  // namespace
