// The one rule of the run-time loaders: what is found is bound, a library
// is unloaded with its owner unless kept, and a missing one is no library.
#include "platform/runtime_library/runtime_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Whether a file whose name holds `name` is mapped into this process.
bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// libasound: installed with the programs, and linked by nothing in this test.
constexpr char kLibrary[] = "libasound.so.2";

TEST(RuntimeLibrary, BindsWhatIsThereAndUnloadsWithItsOwnerUnlessKept) {
  ASSERT_FALSE(Mapped("libasound")) << "the test needs a library it does not link";
  {
    std::optional<RuntimeLibrary> library = RuntimeLibrary::Open(kLibrary);
    ASSERT_TRUE(library);
    EXPECT_TRUE(Mapped("libasound"));
    int (*open)(void**, const char*, int, int) = nullptr;
    EXPECT_TRUE(library->Bind("snd_pcm_open", open));
    EXPECT_NE(open, nullptr);
    void (*missing)() = reinterpret_cast<void (*)()>(1);
    EXPECT_FALSE(library->Bind("no_such_entry_point", missing));
    EXPECT_EQ(missing, nullptr);
    // Moved, the library has one owner: the moved-from object unloads nothing.
    RuntimeLibrary owner = std::move(*library);
    library.reset();
    EXPECT_TRUE(Mapped("libasound"));
  }
  EXPECT_FALSE(Mapped("libasound"));  // unloaded with its owner

  {
    std::optional<RuntimeLibrary> kept =
        RuntimeLibrary::Open(kLibrary, RuntimeLibrary::Binding::Lazy);
    ASSERT_TRUE(kept);
    kept->Keep();
  }
  EXPECT_TRUE(Mapped("libasound"));

  EXPECT_FALSE(RuntimeLibrary::Open("libno-such-library.so.9"));
}

}  // namespace
