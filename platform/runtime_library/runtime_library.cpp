#include "platform/runtime_library/runtime_library.h"

#include <dlfcn.h>

std::optional<RuntimeLibrary> RuntimeLibrary::Open(const std::string& name, Binding binding) {
  void* handle =
      dlopen(name.c_str(), (binding == Binding::Lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  return RuntimeLibrary(handle);
}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
  if (this != &other) {
    if (m_handle) dlclose(m_handle);
    m_handle = std::exchange(other.m_handle, nullptr);
  }
  return *this;
}

RuntimeLibrary::~RuntimeLibrary() {
  // A library another user in the process opened too stays loaded: the
  // system counts each opening.
  if (m_handle) dlclose(m_handle);
}

void* RuntimeLibrary::Symbol(const char* name) const {
  return m_handle ? dlsym(m_handle, name) : nullptr;
}
