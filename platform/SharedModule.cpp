#include "platform/SharedModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

namespace Zorv::Platform {

namespace {

// The path with every link followed; empty when it does not exist.
std::string Resolved(const std::string& path, std::string& error) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) {
    error = path + ": " + std::strerror(errno);
    return {};
  }
  return buffer;
}

}  // namespace

bool CSharedModule::Load(const std::string& folder, const std::string& name, std::string& error) {
  Unload();
  if (folder.empty() || folder[0] != '/') {
    error = "the module folder is not an absolute path: " + folder;
    return false;
  }
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    error = "not a plain module name: " + name;
    return false;
  }
  const std::string home = Resolved(folder, error);
  if (home.empty()) return false;
  const std::string path = Resolved(home + "/" + name, error);
  if (path.empty()) return false;
  if (path.compare(0, home.size() + 1, home + "/") != 0) {
    error = name + " lies outside " + home + " (" + path + ")";
    return false;
  }
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : path + ": not loadable";
    return false;
  }
  return true;
}

void* CSharedModule::Symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void CSharedModule::Unload() {
  if (handle_ == nullptr) return;
  ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace Zorv::Platform
