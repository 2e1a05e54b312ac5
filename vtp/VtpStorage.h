// IVtpStorage: where the VTP layer keeps its state strings across restarts.
// The application's settings store implements it; the configuration adaptor
// is its only user and owns the value names and what the texts mean.
#pragma once

#include <string>

namespace Vtp {

class IVtpStorage {
 public:
  // Stores `value` under `name`, replacing an earlier value.
  virtual void IVtpStorage_Save(const std::string& name, const std::string& value) = 0;
  // False when no value is stored under `name`.
  virtual bool IVtpStorage_Load(const std::string& name, std::string& value) = 0;
  // Forgets the value under `name`. A storage that cannot forget keeps an
  // empty value, which the configuration adaptor reads as absent.
  virtual void IVtpStorage_Remove(const std::string& name) { IVtpStorage_Save(name, ""); }
  virtual ~IVtpStorage() = default;
};

}  // namespace Vtp
