// Inside the dialog kit: a window destroyed by another program is closed as
// by its close box (see destroyed_window.cpp).
#pragma once

namespace cuekit {
// Installs the watch once per application; later calls do nothing.
void WatchForDestroyedWindows();
}  // namespace cuekit
