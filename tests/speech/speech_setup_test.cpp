// Setting espeak-ng up fails when its data or its Mandarin voice is missing:
// no voice is made then, and the next try starts afresh. Runs in a process
// of its own, since espeak-ng stays set up once it has been.

#include "platform/speech/speech_voice.h"

#include <espeak-ng/espeak_ng.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The data folder espeak-ng would use by itself.
fs::path InstalledData() {
  unsetenv("ESPEAK_DATA_PATH");
  espeak_ng_InitializePath(nullptr);
  const char* path = nullptr;
  espeak_Info(&path);
  return path != nullptr ? fs::path(path) : fs::path();
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "speech_setup_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

TEST(SpeechSetup, MissingDataOrVoiceGivesNoVoiceAndTheNextTryStartsAfresh) {
  const fs::path installed = InstalledData();
  ASSERT_TRUE(fs::exists(installed / "phontab")) << installed;
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());

  // No data at all.
  const fs::path empty = scratch.path() / "empty";
  fs::create_directories(empty / "espeak-ng-data");
  setenv("ESPEAK_DATA_PATH", empty.c_str(), 1);
  EXPECT_EQ(CreateSpeechVoice(), nullptr);
  EXPECT_EQ(CreateSpeechVoice(), nullptr);
  std::vector<short> samples;
  int rate = 0;
  EXPECT_FALSE(SynthesizeToMemory(u"上课了", samples, rate));
  EXPECT_TRUE(samples.empty());

  // The engine's data without any voice or the Mandarin dictionary.
  const fs::path noVoice = scratch.path() / "novoice";
  fs::create_directories(noVoice / "espeak-ng-data");
  for (const auto& entry : fs::directory_iterator(installed)) {
    const std::string name = entry.path().filename().string();
    if (name == "lang" || name == "voices" || name == "cmn_dict") continue;
    fs::create_symlink(entry.path(), noVoice / "espeak-ng-data" / name);
  }
  setenv("ESPEAK_DATA_PATH", noVoice.c_str(), 1);
  EXPECT_EQ(CreateSpeechVoice(), nullptr);
  EXPECT_FALSE(SynthesizeToMemory(u"上课了", samples, rate));

  // Installed data again: the next press gets its voice.
  unsetenv("ESPEAK_DATA_PATH");
  const auto start = std::chrono::steady_clock::now();
  auto voice = CreateSpeechVoice();
  std::printf(
      "[ figures  ] first CreateSpeechVoice (sets espeak-ng up) %.1f ms\n",
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  ASSERT_NE(voice, nullptr);
  EXPECT_TRUE(voice->Speak(u"上课了", SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  ASSERT_TRUE(SynthesizeToMemory(u"上课了", samples, rate));
  EXPECT_GT(samples.size(), static_cast<std::size_t>(rate / 2));
}

}  // namespace
