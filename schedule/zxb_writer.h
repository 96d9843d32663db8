// Writes a schedule in the .zxb layout. The programs only read schedules;
// this serves the build, which makes the two sample schedules with it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "schedule/zxb.h"

using ZxbDays = std::array<std::vector<ZxbItem>, CZxb::kDays>;

// The file's bytes for a title (UTF-8) and seven days, texts in code page
// 936. nullopt when a text has a character code page 936 cannot carry or
// is longer than its limit.
std::optional<std::string> ZxbFileBytes(const std::string& title, const ZxbDays& days);

// Writes the bytes to `path` (UTF-8); false when they cannot be made or written.
bool WriteZxbFile(const std::string& path, const std::string& title, const ZxbDays& days);
