// The framework's own DNS requests: one name resolved for one requester by
// asking DNS servers directly, with our own DNS messages over UDP or TCP,
// without the system's resolver.
//
//   class CMine : public Zorv::Ng::Dns::IDns { ... };
//   CFrameworkLock lock;
//   uint32_t reference = 0;
//   Dns::StartQuery(Dns::kTransportUdp, Dns::kTypeAddress, "cs.example.test", &mine, context, &reference);
//   ...                             // later, with the framework lock held:
//   void CMine::IDns_Success(uint32_t reference, uint32_t context, const std::vector<std::string>& results) {
//     reference_ = 0;                // the request is gone after this call
//   }
//
// The system's servers come from /etc/resolv.conf (DnsServers.h); the second
// form of StartQuery asks one given server only. Each request asks its
// servers one after the other, on port 53, and takes as its answer only a
// message from the server it asked, with the query's random id and the
// question it asked; anything else is ignored until the time-out.
//
// Threading: StartQuery and CancelQuery are called with the framework lock
// held; the outcome is reported later, never during StartQuery, on a
// framework thread holding the framework lock. Exactly one of IDns_Success
// and IDns_Failed is called for a request that is not cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Dns {

// Record types of a request.
inline constexpr uint32_t kTypeAddress = 0;         // A: dotted IPv4 texts
inline constexpr uint32_t kTypeMailExchanger = 1;   // MX: the exchangers' names
inline constexpr uint32_t kTypePointer = 2;         // PTR of a dotted IPv4 address: the names
inline constexpr uint32_t kTypeText = 3;            // TXT: the strings (always over TCP)

// Transports of a request.
inline constexpr uint32_t kTransportUdp = 0;
inline constexpr uint32_t kTransportTcp = 1;

// The code every failure carries.
inline constexpr int32_t kFailureCode = -1;

// The requester's interface; called with the framework lock held.
class IDns {
 public:
  virtual void IDns_Success(uint32_t reference, uint32_t context, const std::vector<std::string>& results) = 0;
  virtual void IDns_Failed(uint32_t reference, uint32_t context, const std::string& text, int32_t code) = 0;

 protected:
  ~IDns() = default;
};

namespace _Private {
class CDnsRequest;
}

// Starts a request for `name` at the system's DNS servers and writes its
// system reference to *reference before it returns. A TXT request always
// goes over TCP. `requester` may be null (nothing is reported then).
void StartQuery(uint32_t transport, uint32_t type, const std::string& name, IDns* requester, uint32_t context,
                uint32_t* reference);
// The same at one given server (a dotted IPv4 address) only.
void StartQuery(uint32_t transport, uint32_t type, const std::string& name, const std::string& server,
                IDns* requester, uint32_t context, uint32_t* reference);
// The same as the second form, answering the request object (or null when
// none could be made; *reference then keeps its value). Callers keep only
// the reference.
_Private::CDnsRequest* StartQueryAtServer(uint32_t transport, uint32_t type, std::string name, std::string server,
                                          IDns* requester, uint32_t context, uint32_t* reference);

// Destroys the request that *reference names, without any callback, and
// sets *reference to 0. A reference that names nothing any more (the
// request already reported) only becomes 0.
void CancelQuery(uint32_t* reference);

// Ends every request still pending, each with its failure (kTextStopped),
// so that a requester frees what it keeps for it: the networking services
// call it at their exit, while the transports' engines still run, since a
// request whose requester went away (a link cancelled while its name
// resolves) would otherwise outlive the program. Framework lock held.
inline constexpr const char* kTextStopped = "The DNS requests were stopped";
void StopAllQueries();
// How many requests are pending (for tests); framework lock held.
size_t PendingQueryCount();

}  // namespace Zorv::Ng::Dns
