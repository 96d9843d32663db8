// espeak-ng is loaded by the first voice, not at start; a missing engine
// library gives no voice (and no crash), and a later try loads it. Runs in a
// process of its own, which is not linked against espeak-ng.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/speech/espeak_engine.h"
#include "platform/speech/speech_voice.h"

namespace {

bool EngineLoaded() {
  void* library = dlopen(speech_engine::kEngineLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}

TEST(SpeechEngineLoad, LoadedOnFirstUseAndAMissingLibraryGivesNoVoice) {
  EXPECT_FALSE(EngineLoaded()) << "espeak-ng was loaded before any voice was made";

  speech_engine::UseLibrary("libespeak-ng-missing.so.1");
  EXPECT_EQ(CreateSpeechVoice(), nullptr);
  EXPECT_EQ(CreateSpeechVoice(), nullptr);
  std::vector<short> samples;
  int rate = 0;
  EXPECT_FALSE(SynthesizeToMemory(u"上课了", samples, rate));
  EXPECT_TRUE(samples.empty());
  EXPECT_FALSE(EngineLoaded());

  speech_engine::UseLibrary(nullptr);
  EXPECT_NE(CreateSpeechVoice(), nullptr);
  EXPECT_TRUE(EngineLoaded());
  ASSERT_TRUE(SynthesizeToMemory(u"上课了", samples, rate));
  EXPECT_GT(samples.size(), static_cast<std::size_t>(rate / 2));
}

}  // namespace
