// The page's files (cueweb/web), built into the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace cueweb {

struct WebAsset {
  const char* path;  // "/" for index.html, else "/NAME"
  const char* type;  // Content-Type
  std::string_view body;
};

extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

}  // namespace cueweb
