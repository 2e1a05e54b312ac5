/*
 * Keeps one replaceable set of framework services and picks from it at every call, so a
 * replacement reaches the next caller and an unset pointer falls back to the framework's own
 * instance.
 */
#include "net/dns/DnsTransport.h"

#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "net/tcp/Tcp.h"

namespace Zorv::Ng::Dns::_Private {

namespace {

SDnsServices gServices;  // guarded by the framework lock

}  // namespace

// Replaces the whole set, so passing a default SDnsServices restores all three framework services.
void SetDnsServices(const SDnsServices& services) { gServices = services; }
Timers::CTimers& DnsTimers() { return gServices.timers ? *gServices.timers : Timers::CTimers::GetInstance(); }
CFrameworkThreadPool& DnsThreadPool() { return gServices.pool ? *gServices.pool : CFrameworkThreadPool::GetInstance(); }
Connections::CAsyncTcp64& DnsTcpEngine() { return gServices.tcp ? *gServices.tcp : Connections::CTcp::GetInstance(); }

}  // namespace Zorv::Ng::Dns::_Private
