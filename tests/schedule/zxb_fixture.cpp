#include "tests/schedule/zxb_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/codepage/codepage.h"

namespace zxbtest {

std::string Ansi(std::string_view utf8) {
  auto ansi = codepage::Utf8ToAnsi(utf8);
  if (!ansi) throw std::invalid_argument("text outside code page 936");
  return *ansi;
}

Bytes& Bytes::Signature() { return Raw(std::string_view("ZXB\0", 4)); }

Bytes& Bytes::Int(int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) m_bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  return *this;
}

Bytes& Bytes::Raw(std::string_view bytes) {
  m_bytes.append(bytes);
  return *this;
}

Bytes& Bytes::Text(std::string_view utf8) {
  std::string ansi = Ansi(utf8);
  Int(static_cast<int32_t>(ansi.size() + 1));
  Raw(ansi);
  return Raw(std::string_view("\0", 1));
}

Bytes& Bytes::Item(const zxbtest::Item& item) {
  Int(item.extra1).Int(item.extra2).Int(item.extra3);
  Text(item.title).Text(item.trackName).Text(item.fileName).Text(item.params);
  Int(item.useDefaultParams).Int(item.extendedRun).Int(item.startSeconds);
  return Int(item.trackSource).Int(item.playMode).Int(item.extra4);
}

Bytes Bytes::File(std::string_view title, const std::vector<zxbtest::Item> (&days)[7]) {
  Bytes b;
  b.Signature().Text(title);
  for (const auto& day : days) {
    b.Int(static_cast<int32_t>(day.size()));
    for (const auto& item : day) b.Item(item);
  }
  return b;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zxbtest.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::string path = m_path + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace zxbtest
