// CVtpFileStorage: the VTP layer's state strings in one file of the user's
// configuration folder ("vtp.state" beside the registry files), until the
// application's settings store takes the role of IVtpStorage.
//
// The file holds one "name<TAB>value" line per value, with backslash,
// tab, line feed and carriage return escaped. Every save rewrites it
// atomically (temporary file, sync, rename) with mode 0600; a file that
// cannot be read as a whole is set aside ("vtp.state.bad") and not
// overwritten in place.
//
// Threads: any; one mutex guards the file.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "vtp/VtpStorage.h"

namespace Vtp {

class CVtpFileStorage final : public IVtpStorage {
 public:
  static constexpr const char* kFileName = "vtp.state";

  // Empty folder: the registry's folder.
  explicit CVtpFileStorage(std::string folder = "");

  void IVtpStorage_Save(const std::string& name, const std::string& value) override;
  bool IVtpStorage_Load(const std::string& name, std::string& value) override;
  void IVtpStorage_Remove(const std::string& name) override;

  std::string Path() const;

 private:
  // False when the file exists but is not ours to read.
  bool Read(std::map<std::string, std::string>& values) const;
  void Write(const std::map<std::string, std::string>& values, const std::string& name) const;

  const std::string folder_;
  std::mutex mutex_;
};

}  // namespace Vtp
