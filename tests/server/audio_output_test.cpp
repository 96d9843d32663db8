// The sound output's bus: what a file that ended or failed says reaches
// the server only while that file is the one playing.
#include "server/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cuebell_process.h"

namespace {

using namespace cuebell_test;

// Runs the default main context (where the bus is watched) for `ms`.
void RunLoop(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class AudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    std::string error;
    ASSERT_TRUE(output.Init(error)) << error;
    WriteWhole(folder.path / "short.wav", SineWav(440, 0.05));
    WriteWhole(folder.path / "long.wav", SineWav(440, 5));
    output.onEnd = [this] { ++ends; };
    output.onError = [this](const std::string&) { ++errors; };
  }

  TempFolder folder;
  cuebell::CAudioOutput output{"null"};
  int ends = 0;
  int errors = 0;
};

// A file that ends (or fails) while the main loop is busy leaves its word
// on the bus. A file started, or a stop made, before the loop reads it must
// not be taken for that word: the next bell would be cut off, a song
// skipped, or music that was stopped start again.
TEST_F(AudioOutputTest, WhatAnEarlierFileLeftOnTheBusDoesNotEndTheNext) {
  // A file that ends is said to, once (this also loads what playing needs).
  output.Play((folder.path / "short.wav").string());
  RunLoop(1500);
  ASSERT_EQ(ends, 1);

  for (const char* first : {"short.wav", "missing.wav"}) {
    SCOPED_TRACE(first);
    ends = errors = 0;
    output.Play((folder.path / first).string());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its word is on the bus
    output.Play((folder.path / "long.wav").string());
    RunLoop(600);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(errors, 0);
    EXPECT_GT(output.Position(), 0) << "the second file plays";

    ends = errors = 0;
    output.Play((folder.path / first).string());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    output.Stop();
    RunLoop(200);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(errors, 0);
  }
  // A file that cannot be played is still said to be, once.
  output.Play((folder.path / "missing.wav").string());
  RunLoop(500);
  EXPECT_EQ(errors, 1);
}

}  // namespace
