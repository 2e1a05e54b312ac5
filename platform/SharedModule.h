// A module (shared library) loaded while the program runs, only from a
// folder the program names: the file must be a plain name inside that
// folder, and what it resolves to (links followed) must still lie inside.
// No search path is ever consulted.
//
//   CSharedModule module;
//   if (module.Load("/usr/lib/plovik", "mapiitf.so", error)) {
//     auto start = reinterpret_cast<StartFunction>(module.Symbol("_Start"));
//   }
//
// One thread at a time per object.
#pragma once

#include <string>

namespace Zorv::Platform {

class CSharedModule {
 public:
  CSharedModule() = default;
  ~CSharedModule() { Unload(); }
  CSharedModule(const CSharedModule&) = delete;
  CSharedModule& operator=(const CSharedModule&) = delete;

  // Loads `name` from the absolute `folder`; false with the reason.
  bool Load(const std::string& folder, const std::string& name, std::string& error);
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an exported name; null when it is missing.
  void* Symbol(const char* name) const;
  void Unload();
  // Forgets the module without unloading it: it stays for the process's
  // life (its threads may still run).
  void Keep() { handle_ = nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace Zorv::Platform
