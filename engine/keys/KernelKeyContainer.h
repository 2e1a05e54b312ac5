// The key container as the engine holds it (IKernelKeyContainer), and the
// container and provider its account's key pair is opened with.
#pragma once

#include <cstdint>

#include "p2p/CryptKeyContainer.h"

namespace Zorv::Engine {

inline constexpr const char* kAccountKeyContainerName = "P2P Calvanet";
inline constexpr uint32_t kAccountKeyProvider = 1;

class IKernelKeyContainer : public ICryptKeyContainer {
 public:
  virtual uint32_t GetLastErrorCode() = 0;
  // Closes the container (the key pair stays stored).
  virtual void Release() = 0;
};

}  // namespace Zorv::Engine
