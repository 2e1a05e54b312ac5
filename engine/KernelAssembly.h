// CKernelAssembly: the engine's lower services as the program runs them.
//
// It builds every service the kernel is given (KernelServices.h) over the
// real objects of the networking, VTP and peer-to-peer folders, and wires
// the layers that wait for their owner:
//   - the VTP facade's parts: its configuration and stored state, DNS, web
//     requests, emergency proxy retrievers, the TLS trust anchor (setting
//     "VtpCaFile"), UTC time, the browser-proxy facade's Init and Exit, and
//     the device information;
//   - the web-request wrapper's environment, the request sessions' engine
//     (Session::SetEngine), the WAN test's environment;
//   - the NAT detection's V-Stun lookups and the framework TCP engine's
//     host resolver, over the DNS worker, which Wire starts when it does
//     not run yet (the client TCP engine resolves on a DNS worker of its
//     own).
//
//   CKernelAssembly assembly(options);
//   CKernel& kernel = CKernel::GetInstance();
//   assembly.Wire(kernel);
//   kernel.SetServices(assembly.Services());
//   ... kernel.Init(...) ... kernel.Shutdown1() ... Shutdown7()
//   assembly.Unwire();
//
// Tests give their own facade, connection or key container through the
// options; everything left empty is the process-wide object.
//
// The VTP layer's links run on the framework's TCP engine (net/tcp/Tcp.h),
// which the framework start-up starts, not the assembly: without it the
// VTP layer keeps trying proxies and never comes up.
//
// Threads: construct, Wire and Unwire from one thread without the framework
// lock; the services are called as KernelServices.h says.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/KernelServices.h"

class CP2PInterface;
class CP2PConnection;
class CP2PDetection;

namespace Zorv::Engine {

class CKernel;

// The account's name and password while the program runs (the logon view
// sets them).
class CLoginCredentials final : public ILoginCredentials {
 public:
  static CLoginCredentials& GetInstance();
  void Set(const std::string& userName, const std::string& password);
  std::string GetUsername() override;
  std::string GetPassword() override;

 private:
  std::mutex mutex_;
  std::string userName_;
  std::string password_;
};

// What only the program's windows can answer for the engine's host: the
// keyboard, the problem reports (through the report upload) and the
// live-update window's notices of VTP. The desktop shell attaches one when
// its windows run (CKernelAssembly::SetDesktop); until then the Ctrl key
// counts as up, a report goes to the log and the notices to the trace.
//
// Threads: called from the engine's threads, with the framework lock held.
class IKernelDesktop {
 public:
  virtual bool IsControlKeyDown() = 0;
  virtual void SendProblemReport(const std::string& title, const std::string& body) = 0;
  virtual void VtpConnectionOk() = 0;
  virtual void VtpConnectionFailed() = 0;

 protected:
  ~IKernelDesktop() = default;
};

struct SKernelAssemblyOptions {
  CP2PInterface* facade = nullptr;
  CP2PConnection* connection = nullptr;
  CP2PDetection* detection = nullptr;
  // False: the NAT detection's DNS stays as it is (a test names the V-Stun
  // server itself).
  bool vstunLookups = true;
  IKernelKeyContainer* keyContainer = nullptr;  // nullptr: the engine's own key container
  ILoginCredentials* credentials = nullptr;     // nullptr: CLoginCredentials::GetInstance()
  // The user's client settings (the caller id for calls among them);
  // nullptr: the assembly's own, read from the registry.
  IClientSettings* settings = nullptr;
  IKernelHost* host = nullptr;                  // nullptr: the system's (see SetDesktop)
  // Where the VTP state is kept; empty: the user's configuration folder.
  std::string vtpStateFolder;
};

class CKernelAssembly {
 public:
  explicit CKernelAssembly(const SKernelAssemblyOptions& options = {});
  ~CKernelAssembly();
  CKernelAssembly(const CKernelAssembly&) = delete;
  CKernelAssembly& operator=(const CKernelAssembly&) = delete;

  // Hands the layers above and beside the kernel their hooks into it.
  void Wire(CKernel& kernel);
  // Takes the hooks back (after the kernel's shut-down).
  void Unwire();
  SKernelServices Services();
  // The windows' side of the system host (nullptr: none); any time, from
  // any thread. The desktop must outlive its attachment.
  void SetDesktop(IKernelDesktop* desktop);

  // For tests: which hooks are in place.
  struct SWiring {
    bool sessionEngine = false;
    bool webRequestEnvironment = false;
    bool wanTestEnvironment = false;
    bool dnsWorker = false;
    bool vtpParts = false;
    bool tcpResolvers = false;
  };
  SWiring Wiring() const;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Engine
