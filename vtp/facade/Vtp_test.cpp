#include "vtp/facade/Vtp.h"

#include <gtest/gtest.h>

#include "vtp/ApplicationTimers.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/VtpProxyTestSupport.h"
#include "vtp/VtpSettingsTestSupport.h"
#include "vtp/VtpTestFakes.h"
#include "vtp/sessions/Rtp.h"

namespace Vtp::Test {
namespace {

using Lines = std::vector<std::string>;
using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;

// One callback becomes one line with its arguments, so a single comparison covers order and
// values. The log is held by reference and has to outlive the kernel.
class CRecordingKernel final : public IVtp {
 public:
  explicit CRecordingKernel(CEventLog& log) : log_(log) {}
  void IVtp_TransportUp(int32_t delay) override { log_.Add("TransportUp " + std::to_string(delay)); }
  void IVtp_TransportDown() override { log_.Add("TransportDown"); }
  void IVtp_TransportNotPossible(const std::string& reason) override { log_.Add("NotPossible " + reason); }
  void IVtp_StopRequest() override { log_.Add("StopRequest"); }
  void IVtp_PreferredWanToUseDetermined(int32_t value) override {
    log_.Add("PreferredWan " + std::to_string(value));
  }
  void IVtp_Error(const std::string& text) override { log_.Add("Error " + text); }

 private:
  CEventLog& log_;
};

// Connection control as far as the facade's wiring goes.
class CScriptedControl final : public CSslConnectionControl {
 public:
  explicit CScriptedControl(CEventLog& log) : log_(log) {}
  bool Init(const SClientIdentity& identity, const SOsAdaptors& adaptors, ISslConnectionControl*,
            ISslConnectionControlLog*) override {
    // The line shows what the facade handed down: the device model comes from the bench's
    // deviceInfo, and "unconfigured" means that no configuration was set in the parts.
    log_.Add("transport Init " + identity.applicationType + " " + identity.deviceModel + " " +
             (adaptors.configuration != nullptr ? "configured" : "unconfigured"));
    // Kept so that a test can compare the adaptors' pointers after Init.
    received = adaptors;
    return initResult;
  }
  void Start(const bool* keepTrying) override {
    // A null pointer and a pointer to false both read as "once".
    log_.Add(std::string("transport Start ") + (keepTrying != nullptr && *keepTrying ? "keep trying" : "once"));
  }
  void Cancel() override { log_.Add("transport Cancel"); }
  void Exit() override { log_.Add("transport Exit"); }

  // Set to false before Init to act out a transport that fails to start.
  bool initResult = true;
  SOsAdaptors received;

 private:
  CEventLog& log_;
};

// Member order matters: the log comes first because the kernel and the control take a reference to
// it, and the facade comes last so that it is destroyed before the parts it points to.
struct SFacadeBench {
  SFacadeBench() {
    parts.timers = &timers;
    parts.connector = &connector;
    // A loadable certificate is needed even with a scripted control, because Init gives up without
    // a trust anchor before it starts anything.
    parts.connectorSettings.caFile = SVtpProxyCertificates::Get().certs.caCert;
    parts.transport = &transport;
    // These functions capture the bench's address, so a bench must stay where it was built and not
    // be copied.
    parts.startUtcTime = [this] { log.Add("utc Start"); };
    parts.cancelUtcTime = [this] { log.Add("utc Cancel"); };
    parts.initConfiguration = [this](Zorv::Ng::Synchronization::MeasuredCriticalSection&, IVtpStorage*) {
      log.Add("configuration Init");
      // Read when Init calls it, so a test may change the result after SetParts.
      return configurationResult;
    };
    parts.initBrowserProxy = [this](Zorv::Ng::Synchronization::MeasuredCriticalSection&, IOs_Configuration*) {
      log.Add("browser proxy Init");
    };
    parts.exitBrowserProxy = [this] { log.Add("browser proxy Exit"); };
    parts.deviceInfo = [](std::string& model, std::string& version) {
      model = "x86_64";
      version = "Linux";
    };
    vtp.SetParts(parts);
  }
  bool Init() {
    // Held only for this call; tests that need the lock afterwards take their own once Init has
    // returned.
    CFrameworkLock lock;
    return vtp.Init(Zorv::Ng::FrameworkLock(), 3, 1, 722, "Plovik", "Plovik", "3.1.722", &kernel, nullptr, nullptr);
  }

  CEventLog log;
  CRecordingKernel kernel{log};
  CScriptedControl control{log};
  CVtpSslTransport transport{&control};
  CTestEngine engine;
  win32::CSslConnector connector{&engine.engine};
  win32::CApplicationTimers timers;
  bool configurationResult = true;
  SVtpParts parts;
  CVtp vtp;
};

// Each block builds a fresh bench and lets Init fail at a later step than the block before, after
// a first block in which it succeeds.
TEST(CVtp, InitWiresTheLayerInOrderAndUndoesWhatFailed) {
  {
    SFacadeBench bench;
    ASSERT_TRUE(bench.Init());
    EXPECT_EQ(bench.log.Take(), (Lines{"utc Start", "configuration Init", "browser proxy Init",
                                        "transport Init Calvanet x86_64 unconfigured"}));
    CFrameworkLock lock;
    bench.vtp.Exit();
    // Exit goes backwards through what Init started; the configuration has no closing step to
    // record.
    EXPECT_EQ(bench.log.Take(), (Lines{"transport Exit", "browser proxy Exit", "utc Cancel"}));
  }
  {
    // A trust anchor that cannot be loaded: nothing else starts.
    SFacadeBench bench;
    bench.parts.connectorSettings.caFile = "/nonexistent/ca.pem";
    // The changed parts are handed over again before Init.
    bench.vtp.SetParts(bench.parts);
    EXPECT_FALSE(bench.Init());
    EXPECT_TRUE(bench.log.Take().empty());
  }
  {
    SFacadeBench bench;
    bench.configurationResult = false;
    EXPECT_FALSE(bench.Init());
    // A failed configuration ends Init before the browser proxy and the transport are touched.
    EXPECT_EQ(bench.log.Take(), (Lines{"utc Start", "configuration Init"}));
  }
  {
    // The time query keeps running after a failed transport init.
    SFacadeBench bench;
    bench.control.initResult = false;
    EXPECT_FALSE(bench.Init());
    EXPECT_EQ(bench.log.Take(), (Lines{"utc Start", "configuration Init", "browser proxy Init",
                                        "transport Init Calvanet x86_64 unconfigured", "browser proxy Exit"}));
  }
}

// Raises the control's events directly on the transport and expects them at the kernel in the same
// order.
TEST(CVtp, TransportEventsReachTheKernel) {
  SFacadeBench bench;
  ASSERT_TRUE(bench.Init());
  CFrameworkLock lock;
  bench.vtp.Start();
  bench.transport.ISslConnectionControl_Connected(37);
  bench.transport.ISslConnectionControl_PreferredWan(4);
  // Leaves no line in the expected list: a failed probe is not reported to the kernel.
  bench.transport.ISslConnectionControl_ProbeFailed();
  bench.transport.ISslConnectionControl_Error("frame out of step");
  bench.transport.ISslConnectionControl_ShutdownRequested();
  // The code and the text stop here; the kernel hears only "TransportDown".
  bench.transport.ISslConnectionControl_Disconnected(0, "gone");
  EXPECT_EQ(bench.log.Take(),
            (Lines{"utc Start", "configuration Init", "browser proxy Init", "transport Init Calvanet x86_64 unconfigured",
                   "transport Start keep trying", "TransportUp 37", "PreferredWan 4", "Error frame out of step",
                   "StopRequest", "TransportDown"}));
  // Neither the kernel nor the control records anything for an emergency address.
  bench.vtp.SetEmergencyVtpProxyAddress("192.0.2.1", "proxy9");
  EXPECT_TRUE(bench.log.Take().empty());
  bench.vtp.Exit();
}

// Without the retrievers a client whose stored proxies all fail has no
// emergency addresses to try.
TEST(CVtp, TheRetrieversReachConnectionControl) {
  SFacadeBench bench;
  CFakeRetrieverFactory retrievers{bench.log};
  bench.parts.retrievers = &retrievers;
  bench.vtp.SetParts(bench.parts);
  ASSERT_TRUE(bench.Init());
  // Compares addresses: the control has to receive the very factory that was put in the parts.
  EXPECT_EQ(bench.control.received.retrievers, &retrievers);
  CFrameworkLock lock;
  bench.vtp.Exit();
}

TEST(CVtp, ApplicationTypeNames) {
  // Besides known types, the table tries 0 and 8, on either side of the range 1 to 7, which must
  // give "Unknown" and not a null name.
  const std::pair<uint32_t, const char*> cases[] = {{1, "Pellaro"},      {6, "Ferrano"}, {7, "Calvanet"},
                                                    {8, "Unknown"},      {0, "Unknown"}, {100, "QuintaroTest"}};
  for (const auto& [type, name] : cases) EXPECT_STREQ(GetApplicationTypeName(type), name) << type;
}

// The proxies' trust anchor is the setting's when the parts name none, and
// without a loadable one nothing starts: the system's store, in which any
// public authority could vouch for a proxy's address, is never the fallback.
TEST(CVtp, WithoutTheTrustAnchorOfTheSettingsNothingStarts) {
  CVtpSettingsFolder settings;
  SFacadeBench bench;
  // With no file in the parts, Init turns to the settings for the path.
  bench.parts.connectorSettings.caFile.clear();
  bench.vtp.SetParts(bench.parts);
  EXPECT_FALSE(bench.Init());  // the default file beside the test program is not there
  EXPECT_TRUE(bench.log.Take().empty());
  // Now the settings do name a file, but one that cannot be loaded, and Init has to fail just the
  // same.
  settings.SetText(kTrustAnchorFileValue, "/nonexistent/ca.pem");
  EXPECT_FALSE(bench.Init());
}

// The whole layer against the proxy stand-in, trusting the authority the
// settings name: up with the measured delay, an RTP session refused before
// the link is up, and a dropped link reported down, with the session told
// that it is lost.
TEST(CVtp, UpAndDownAgainstTheProxyStandIn) {
  SVtpProxyCertificates& tls = SVtpProxyCertificates::Get();
  // Stops here with the reason if the test certificates could not be prepared, since nothing below
  // can work without them.
  ASSERT_TRUE(tls.ok) << tls.error;
  CVtpSettingsFolder settings;
  settings.SetText(kTrustAnchorFileValue, tls.certs.caCert);
  Zorv::VtpProxy::CVtpProxy proxy;
  ASSERT_TRUE(StartStandIn(proxy));
  // The clock gets a log of its own, so its lines do not disturb the line counts the waits below
  // rely on.
  CEventLog log, utcLog;
  CRecordingKernel kernel(log);
  CFakeUtcTime utc(utcLog);
  CSslConnectionControl control;
  CVtpSslTransport transport(&control);
  CTestEngine engine;
  win32::CSslConnector connector(&engine.engine);
  win32::CApplicationTimers timers;
  // The connector settings in these parts stay at their defaults, so the trust anchor comes from
  // the settings folder filled above.
  SVtpParts parts;
  parts.timers = &timers;
  parts.connector = &connector;
  parts.transport = &transport;
  parts.utcTime = &utc;
  CFakeConfiguration configuration;
  configuration.realClock = true;
  configuration.IOs_Configuration_SetProxyList({{tls.address, "proxy1"}});
  // One probe: the spread of several round trips on a loaded machine
  // could fail the proxy's probe, and these tests are not about probing.
  configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "1");
  parts.configuration = &configuration;
  CVtp vtp;
  vtp.SetParts(parts);
  // This is static state shared by all RTP sessions, so it is cleared at the end, before the local
  // transport goes away.
  Rtp::Session::CRtpSession::SetTransport(&transport);
  CRecordingRxRtp call(log);
  struct CCall final : Rtp::IRtp {
    explicit CCall(CEventLog& log) : log_(log) {}
    void IRtp_Data(CVtpChannel*, uintptr_t, uint16_t, uint32_t, const uint8_t*, uint32_t) override {}
    // Only the end of a session is recorded; received data is ignored.
    void IRtp_SessionStopped(CVtpChannel*, uintptr_t, int32_t code, const std::string& text) override {
      log_.Add("rtp stopped " + std::to_string(code) + " " + text);
    }
    CEventLog& log_;
  } rtpCall(log);
  CVtpChannel* session = nullptr;
  std::string reason;
  {
    // The lock is released at the end of this block, so the wait that follows does not hold it
    // while the link comes up.
    CFrameworkLock lock;
    EXPECT_FALSE(Rtp::CRtp::GetInstance().SessionStart(0, "10.0.0.7", 5004, 8, 160, 4, &rtpCall, session, reason));
    // The refusal text tells the stages apart: before Init there is no transport, and after Init
    // but before Start there is one without a proxy.
    EXPECT_EQ(reason, "Transport not up");
    ASSERT_TRUE(vtp.Init(Zorv::Ng::FrameworkLock(), 3, 1, 722, "Plovik", "Plovik", "3.1.722", &kernel, nullptr,
                         nullptr));
    EXPECT_FALSE(Rtp::CRtp::GetInstance().SessionStart(0, "10.0.0.7", 5004, 8, 160, 4, &rtpCall, session, reason));
    EXPECT_EQ(reason, "No proxy operational");
    vtp.Start();
  }
  // Up with the largest round trip of the link's probe.
  ASSERT_TRUE(Eventually([&] { return !log.Lines().empty(); }, std::chrono::seconds(20)));
  const Lines up = log.Take();
  ASSERT_EQ(up.size(), 1u);
  // The measured delay differs from run to run, so only the start of the line is compared; rfind
  // from position 0 returns 0 exactly when the line begins with that text.
  EXPECT_EQ(up[0].rfind("TransportUp ", 0), 0u) << up[0];
  {
    CFrameworkLock lock;
    ASSERT_TRUE(Rtp::CRtp::GetInstance().SessionStart(0, "10.0.0.7", 5004, 8, 160, 4, &rtpCall, session, reason))
        << reason;
  }
  // Drops the link from the proxy's side, so the client has to notice the loss by itself.
  proxy.CloseLink();
  ASSERT_TRUE(Eventually([&] { return log.Lines().size() >= 2; }, std::chrono::seconds(20)));
  // The order counts: the session learns of the loss before the kernel hears that the transport is
  // down.
  EXPECT_EQ(log.Take(), (Lines{"rtp stopped 0 Lost connection to VtpProxy", "TransportDown"}));
  {
    CFrameworkLock lock;
    vtp.Exit();
  }
  Rtp::Session::CRtpSession::SetTransport(nullptr);
}

}  // namespace
}  // namespace Vtp::Test
