// A telephone call end to end, timed and weighed from outside: the headless
// client (plovik-testclient, its own process) logs on to the
// connection-server stand-in over UDP on loopback and calls a number that
// the PSTN gateway stand-in answers and echoes.
//
// BM_PstnEchoCall/<vocoder type> (1 G.711 A-law, 16 G.729A): tone bursts
// (200 ms of 1 kHz every second) go into the client's fake microphone, to
// the gateway and back to its fake speaker. Counters:
//   mouth_to_ear_ms   a burst's start at the microphone to its rise at the
//                     speaker (the client's "delay": median of 4 s of bursts)
//   mouth_to_gw_ms    the burst's start at the microphone to the arrival at
//                     the gateway of the datagram that carries it (both on
//                     the machine's monotonic clock; median of the same bursts)
//   gw_to_ear_ms      the rest: the echo (sent at once), the client's
//                     receiving, jitter buffer, decoder and speaker queue
//   speaker_q_ms      the audio queued for the speaker (the voice engine's
//                     statistics, median of samples every 250 ms), of which
//                     the jitter buffer's target window is part
//   jitter_ms         the jitter buffer's estimate of the arrival jitter
//   concealed         frames concealed over the whole call
//   stretched_pct     of the jitter buffer's decisions, those that lengthened
//                     or shortened a frame (whole call)
//   gw_peak_db        the bursts' peak as the gateway decodes them, over
//   gw_late_peak_db   the whole call and over its last 2 s (-10.5 dBFS at
//                     the microphone)
//   gw_tone_db        the 1 kHz power of the last second the gateway heard
//   ear_tone_db       and of the speaker's last second (one burst in it:
//                     -24.4 dB when it is as loud as the microphone's)
//   send_gap_max_ms   the longest pause between two datagrams at the gateway
//                     over the measured stretch (20 ms when the client sends
//                     evenly)
//   cpu_pct           user + system CPU of the client process per second of
//                     call, in percent of one core (10 s of call)
// BM_ClientToClientCall/<codec>/<proxied>: two clients (two processes) log
// on, find their NAT through the V-Stun stand-in (open models: a direct
// path; symmetric: through the service's proxy, proxied 1) and call each
// other; each microphone plays bursts (1 kHz at the caller, 1.5 kHz at the
// callee). Codec 0: as the clients agree by themselves (the callee takes the
// first of the caller's list it can answer with: IMA ADPCM); 1: the service
// lets only G.711 A-law through in the offer. (G.729A never comes up
// between users: an answering client does not pick it.) Counters:
//   codec             the vocoder type the call ran with
//   mouth_to_ear_ms   caller's microphone to callee's speaker (as above:
//   back_ms           a burst's first rise; and the other way), both from
//                     the two clients' clocks
//   speaker_q_ms      the callee's speaker queue, jitter_ms its jitter
//   jitter_ms         estimate, concealed its concealed frames (the
//   concealed         caller's: speaker_q_back_ms, jitter_back_ms,
//                     concealed_back)
//   cpu_caller_pct    each client's CPU per second of call, percent of one
//   cpu_callee_pct    core (10 s of call)
//   caller_hears_db   the other's tone at each speaker over its last 4 s,
//   callee_hears_db   and one's own coming back (caller_own_db,
//                     callee_own_db); the delays count the other's tone only
// BM_HundredCalls: two clients (open NATs: a direct path) call each other a
// hundred times in a row, each call as soon as the last is hung up (the
// callee hangs up; the caller's ended call stays on show for its 8 s
// meanwhile, so some two dozen of them wait for their clean-up at a
// time). After call 10 and after call 100, once every call of both sides
// has gone and its threads have ended, what each client holds. Counters,
// each after call 100 less after call 10, for the caller and the callee:
//   *_rss_growth_mb       VmRSS (target: within 2 MB)
//   *_anon_growth_mb      RssAnon: the same without the pages of files,
//                         which the kernel drops and reads back as memory
//                         runs short elsewhere on the machine
//   *_heap_growth_mb      what the allocations hold (the test client's
//                         "heap": blocks mapped on their own included)
// and caller_rss_mb (VmRSS after call 100), calls_per_s (over the hundred).
// BM_IdleLoggedOnClient/<contacts>: the client logged on with that many
// contacts (half users, half telephone numbers; none and 1,000), no call.
// Counters: rss_mb (VmRSS once every contact came and 5 s passed),
// wakeups_per_s (voluntary and involuntary context switches of all its
// threads over the next 10 s).
//
// ZORV_TESTCLIENT=<path> runs another build of plovik-testclient.
//
// Run (bench/call-figures.sh does this and prints the load):
//   build/release/bench/bench_call --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessFigures.h"
#include "calls/CallP2P.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/GatewayStandIn.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/testclient/TestClientProcess.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vstun/VStunStandIn.h"
#include "voice/Vocoder.h"

namespace {

using Zorv::ConnServer::CGatewayStandIn;
using Zorv::Bench::CpuSeconds;
using Zorv::Bench::StatusValue;
using Zorv::Tools::CTestClientProcess;

constexpr const char* kNumber = "31201234567";
constexpr int kBurstHz = 1000, kBurstOnMs = 200, kBurstPeriodMs = 1000;
constexpr int kMicRate = 16000, kSpeakerRate = 48000;  // the test client's fake devices
constexpr int kSettleS = 5;   // of call before measuring: the jitter buffer finds its depth
constexpr int kWindowS = 10;  // of CPU time and context switches
// The bursts are back: their 1 kHz power over the speaker's last second
// (-24.4 dB when they come back as loud as they went; G.729A, a speech
// coder, returns a pure tone some 10 dB weaker).
constexpr double kHeardDb = -45;

// The service: the connection-server stand-in with one account and its PSTN
// gateway offering `codec`, each on a loopback address of its own.
struct SService {
  SService(int16_t codec, int contacts) {
    Zorv::ConnServer::SServiceAccount anna;
    anna.userName = "anna";
    anna.password = "s3cret";
    anna.displayName = "Anna Berg";
    anna.balance = 1250;
    anna.groups.push_back({1, 0, "Friends"});
    for (int i = 0; i < contacts; ++i) {
      Zorv::ConnServer::SServiceContact contact;
      // Half users of the service, half telephone numbers.
      contact.kind = i % 2 == 0 ? 1 : 2;
      contact.userName = "friend" + std::to_string(i);
      contact.group = 1;
      contact.displayName = "Friend Number " + std::to_string(i);
      if (contact.kind == 2) contact.number = "3120" + std::to_string(1000000 + i);
      anna.contacts.push_back(contact);
    }
    server.EnableService({anna});
    config.address = Zorv::TestPeers::PickLoopbackAddress();
    gateway.SetScript({CGatewayStandIn::EOutcome::kAnswer, 50, 300, codec});
    started = gateway.Start(Zorv::TestPeers::PickLoopbackAddress(), Zorv::Calls::AesMediaMasterSalt(), &error);
    if (started) gateway.Attach(server.Service());
    started = started && net.Start(config, &error);
  }
  ~SService() {
    net.Stop();
    gateway.Stop();
  }

  Zorv::ConnServer::CConnectionServerNet::SConfig config;
  Zorv::ConnServer::CConnectionServerStandIn server;
  Zorv::ConnServer::CConnectionServerNet net{server};
  CGatewayStandIn gateway;
  bool started = false;
  std::string error;
};

// The service for calls between users: the connection-server stand-in with
// two accounts, its relay of calls between them (with the proxy) and the
// V-Stun stand-in playing the clients' NAT, each on a loopback address of
// its own. `codecs`: what the relay lets through in an offer (empty: all).
struct SPeerService {
  SPeerService(Zorv::Tools::ENatKind nat, const std::vector<int16_t>& codecs) {
    std::vector<Zorv::ConnServer::SServiceAccount> accounts;
    for (const char* name : {"anna", "bert"}) {
      Zorv::ConnServer::SServiceAccount account;
      account.userName = name;
      account.password = "s3cret";
      account.displayName = name;
      accounts.push_back(account);
    }
    server.EnableService(accounts);
    config.address = Zorv::TestPeers::PickLoopbackAddress();
    relay.SetOfferedCodecs(codecs);
    started = relay.Start(Zorv::TestPeers::PickLoopbackAddress(), &error);
    if (started) relay.Attach(server.Service());
    started = started && net.Start(config, &error);
    Zorv::Tools::SNatModel model;
    model.kind = nat;
    for (int attempt = 0; started && attempt < 20 && vstunPort == 0; ++attempt) {
      vstunAddress = Zorv::TestPeers::PickLoopbackAddress();
      const auto base = static_cast<uint16_t>(20000 + (::getpid() * 7919 + attempt * 104729) % 40000);
      if (vstun.Start(vstunAddress, base, model, &error)) vstunPort = base;
    }
    started = started && vstunPort != 0;
  }
  ~SPeerService() {
    net.Stop();
    relay.Stop();
    vstun.Stop();
  }

  Zorv::ConnServer::CConnectionServerNet::SConfig config;
  Zorv::ConnServer::CConnectionServerStandIn server;
  Zorv::ConnServer::CConnectionServerNet net{server};
  Zorv::ConnServer::CPeerCallRelay relay;
  Zorv::Tools::CVStunStandIn vstun;
  std::string vstunAddress;
  uint16_t vstunPort = 0;
  bool started = false;
  std::string error;
};

// Context switches of every thread of a process, voluntary and not.
uint64_t ContextSwitches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  uint64_t sum = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string status = task.path().string() + "/status";
    sum += StatusValue(status, "voluntary_ctxt_switches") + StatusValue(status, "nonvoluntary_ctxt_switches");
  }
  return sum;
}

// "key=value" of a line the client printed.
double Field(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  return at == std::string::npos ? -1 : std::stod(line.substr(at + key.size() + 2));
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Starts the client and logs it on as `user`; false with the reason in the state.
template <class Service>
bool LogOn(Service& service, CTestClientProcess& client, const Zorv::Platform::CTestTempFolder& folder, benchmark::State& state,
           const std::string& user = "anna", const std::vector<std::string>& more = {}) {
  std::string error;
  if (!service.started) {
    state.SkipWithError(("the stand-ins did not start: " + service.error).c_str());
    return false;
  }
  std::vector<std::string> args = {"-udp", "-server:" + service.config.address,
                                   "-port:" + std::to_string(ntohs(service.net.UdpAddress().sin_port))};
  args.insert(args.end(), more.begin(), more.end());
  // ZORV_TESTCLIENT names another build of the client (an ASan one, say).
  const char* program = std::getenv("ZORV_TESTCLIENT");
  if (!client.Start(program != nullptr ? program : ZORV_TESTCLIENT_PROGRAM, args, folder.Path(), &error) || client.WaitFor("ready") < 0) {
    state.SkipWithError(("the client did not start: " + error + client.Transcript()).c_str());
    return false;
  }
  client.Send("logon " + user + " s3cret");
  if (client.WaitFor("engine msgLOGGED_ON") < 0) {
    state.SkipWithError(("no logon:" + client.Transcript()).c_str());
    return false;
  }
  return true;
}

// The power of `hz` in the client's fake speaker over its last `ms` (dBFS).
double HeardDb(CTestClientProcess& client, int hz = kBurstHz, int ms = 1000) {
  const std::string line = client.Ask("heard " + std::to_string(hz) + " " + std::to_string(ms), "heard ");
  return line.empty() ? -200 : std::stod(line.substr(line.rfind(' ') + 1));
}

// The time (steady clock, µs) at which the client's fake microphone ran its
// frame 0, from a "clocks" line.
double MicrophoneStartUs(const std::string& clocks) {
  return Field(clocks, "now") - Field(clocks, "mic") * 1e6 / kMicRate;
}

// When the gateway received each burst that started at the microphone
// between `fromUs` and `toUs`: for each, the arrival of the first datagram
// whose decoded audio carries the burst, less the burst's start.
std::vector<double> MouthToGatewayMs(const CGatewayStandIn::SCall& call, int16_t codec, double micStartUs,
                                     double fromUs, double toUs, double* gapMaxMs, double* peakDb,
                                     double* latePeakDb, double* toneDb) {
  CVocoder decoder;
  decoder.Init(static_cast<uint32_t>(codec), 320, false);
  std::vector<int> peaks;
  std::vector<int16_t> decoded;
  for (const auto& arrival : call.arrivals) {
    int16_t pcm[1920] = {};
    int32_t bytes = sizeof pcm;
    int peak = 0;
    if (decoder.Decode(arrival.payload.data(), static_cast<int32_t>(arrival.payload.size()), pcm, bytes)) {
      for (int32_t i = 0; i < bytes / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
      decoded.insert(decoded.end(), pcm, pcm + bytes / 2);
    }
    peaks.push_back(peak);
  }
  // The 1 kHz power of the last second the gateway decoded, as the client's
  // "heard" reckons its speaker's (8 kHz here).
  const size_t count = std::min<size_t>(decoded.size(), 8000);
  double re = 0, im = 0;
  for (size_t i = 0; i < count; ++i) {
    const double phase = 2 * M_PI * kBurstHz * static_cast<double>(i) / 8000;
    re += decoded[decoded.size() - count + i] / 32768.0 * std::cos(phase);
    im += decoded[decoded.size() - count + i] / 32768.0 * std::sin(phase);
  }
  const double amplitude = count > 0 ? 2 * std::sqrt(re * re + im * im) / static_cast<double>(count) : 0;
  *toneDb = amplitude > 0 ? 20 * std::log10(amplitude) : -200;
  const int highest = peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
  *peakDb = highest > 0 ? 20 * std::log10(highest / 32768.0) : -200;
  const int loud = highest / 4;
  // The bursts' peak over the last two seconds the gateway heard.
  int late = 0;
  for (size_t i = 0; i < call.arrivals.size(); ++i) {
    if (call.arrivals[i].atUs + 2e6 >= call.arrivals.back().atUs) late = std::max(late, peaks[i]);
  }
  *latePeakDb = late > 0 ? 20 * std::log10(late / 32768.0) : -200;
  std::vector<double> delays;
  *gapMaxMs = 0;
  for (size_t i = 1; i < call.arrivals.size(); ++i) {
    if (call.arrivals[i].atUs >= fromUs && call.arrivals[i].atUs <= toUs)
      *gapMaxMs = std::max(*gapMaxMs, (call.arrivals[i].atUs - call.arrivals[i - 1].atUs) / 1000.0);
  }
  const double periodUs = kBurstPeriodMs * 1000.0;
  for (double start = micStartUs + std::ceil((fromUs - micStartUs) / periodUs) * periodUs; start < toUs;
       start += periodUs) {
    for (size_t i = 0; i < call.arrivals.size(); ++i) {
      if (call.arrivals[i].atUs < start || peaks[i] < loud) continue;
      delays.push_back((call.arrivals[i].atUs - start) / 1000.0);
      break;
    }
  }
  return delays;
}

void BM_PstnEchoCall(benchmark::State& state) {
  const auto codec = static_cast<int16_t>(state.range(0));
  for (auto _ : state) {
    SService service(codec, 0);
    Zorv::Platform::CTestTempFolder folder;
    CTestClientProcess client;
    if (!LogOn(service, client, folder, state)) break;
    std::string failure;
    if (!client.Run(std::string("dial ") + kNumber, &failure) || client.WaitFor("call msgConnected") < 0) {
      state.SkipWithError(("no call: " + failure + client.Transcript()).c_str());
      break;
    }
    // Bursts: the call's noise cancelling would take a steady tone for noise.
    client.Run("tone " + std::to_string(kBurstHz) + " 0.3 " + std::to_string(kBurstOnMs) + " " +
               std::to_string(kBurstPeriodMs - kBurstOnMs));
    const auto heardBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    double heard = -200;
    for (;;) {
      heard = HeardDb(client);
      if (heard > kHeardDb || std::chrono::steady_clock::now() > heardBy) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (heard <= kHeardDb) {
      state.SkipWithError(("the tone never came back: " + std::to_string(heard) + client.Transcript()).c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSettleS));
    const double cpuBefore = CpuSeconds(client.Pid());
    const auto before = std::chrono::steady_clock::now();
    // The speaker's queue, sampled (the client's answers cost it little).
    std::vector<double> queued, jitter;
    std::string stats;
    while (std::chrono::steady_clock::now() < before + std::chrono::seconds(kWindowS)) {
      stats = client.Ask("stats", "stats ");
      queued.push_back(Field(stats, "speaker"));
      jitter.push_back(Field(stats, "jitter"));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const double cpu = CpuSeconds(client.Pid()) - cpuBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    const std::string clocks = client.Ask("clocks", "clocks ");
    const std::string delay = client.Ask("delay", "delay ");
    const std::string status = client.Ask("status", "status ");
    if (delay.empty() || clocks.empty() || Field(status, "codec") != codec) {
      state.SkipWithError(("no delay, clocks or codec: " + status + client.Transcript()).c_str());
      break;
    }
    // The bursts the client's "delay" looked at: those its speaker played
    // over the last 4 s, which left the microphone a little earlier.
    const double nowUs = Field(clocks, "now");
    const double mouthToEar = std::stod(delay.substr(6));
    const double toUs = nowUs - mouthToEar * 1000;
    double gapMaxMs = 0, gatewayPeakDb = -200, gatewayLatePeakDb = -200, gatewayToneDb = -200;
    const double mouthToGateway =
        Median(MouthToGatewayMs(service.gateway.Calls().back(), codec, MicrophoneStartUs(clocks), toUs - 4e6, toUs,
                                &gapMaxMs, &gatewayPeakDb, &gatewayLatePeakDb, &gatewayToneDb));
    state.counters["mouth_to_ear_ms"] = mouthToEar;
    state.counters["mouth_to_gw_ms"] = mouthToGateway;
    state.counters["gw_to_ear_ms"] = mouthToEar - mouthToGateway;
    state.counters["send_gap_max_ms"] = gapMaxMs;
    state.counters["speaker_q_ms"] = Median(queued);
    state.counters["speaker_q_max_ms"] = *std::max_element(queued.begin(), queued.end());
    state.counters["jitter_ms"] = Median(jitter);
    state.counters["concealed"] = Field(stats, "concealed");
    state.counters["stretched_pct"] = Field(stats, "expanded") + Field(stats, "compressed");
    state.counters["cpu_pct"] = 100 * cpu / seconds;
    // The bursts' level: their peak as the gateway decodes them (the
    // microphone's is -10.5 dBFS) and the 1 kHz power over the speaker's
    // last second (one 200 ms burst in it: -24.4 dB for a lossless path).
    state.counters["gw_peak_db"] = gatewayPeakDb;
    state.counters["gw_late_peak_db"] = gatewayLatePeakDb;
    state.counters["gw_tone_db"] = gatewayToneDb;
    state.counters["ear_tone_db"] = HeardDb(client);
    client.Run("hangup 200");
    client.WaitFor("call msgCleanup");
    client.Run("logoff");
    client.WaitFor("engine msgLOGGED_OFF");
    client.Quit();
  }
}

// Logs `client` on as `user` and waits for its NAT detection to end.
bool LogOnWithNat(SPeerService& service, CTestClientProcess& client, const Zorv::Platform::CTestTempFolder& folder,
                  benchmark::State& state, const std::string& user) {
  if (!LogOn(service, client, folder, state, user,
             {"-vstun:" + service.vstunAddress + ":" + std::to_string(service.vstunPort)}))
    return false;
  const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    const std::string nat = client.Ask("nat", "nat ");
    if (nat.rfind("nat type=", 0) == 0 && nat.rfind("nat type=0 ", 0) != 0) return true;
    if (std::chrono::steady_clock::now() > by) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  state.SkipWithError(("no NAT result for " + user + client.Transcript()).c_str());
  return false;
}

// Waits until `client` hears `hz` above kHeardDb; false after a minute.
bool Hears(CTestClientProcess& client, int hz) {
  const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (HeardDb(client, hz) > kHeardDb) return true;
    if (std::chrono::steady_clock::now() > by) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void BM_ClientToClientCall(benchmark::State& state) {
  const auto codec = static_cast<int16_t>(state.range(0));
  const bool proxied = state.range(1) != 0;
  constexpr int kCallerHz = kBurstHz, kCalleeHz = 1500;
  for (auto _ : state) {
    SPeerService service(proxied ? Zorv::Tools::ENatKind::Symmetric : Zorv::Tools::ENatKind::Open,
                         codec == 0 ? std::vector<int16_t>{} : std::vector<int16_t>{codec});
    Zorv::Platform::CTestTempFolder annaFolder, bertFolder;
    CTestClientProcess anna, bert;
    if (!LogOnWithNat(service, anna, annaFolder, state, "anna") ||
        !LogOnWithNat(service, bert, bertFolder, state, "bert"))
      break;
    std::string failure;
    const size_t bertFrom = bert.Count();
    if (!anna.Run("call bert", &failure) || bert.WaitFor("call msgPresentInboundCall", bertFrom) < 0 ||
        !bert.Run("answer", &failure) || bert.WaitFor("call msgConnected", bertFrom) < 0 ||
        anna.WaitFor("call msgConnected") < 0) {
      state.SkipWithError(("no call: " + failure + "\nanna:" + anna.Transcript() + "\nbert:" + bert.Transcript())
                              .c_str());
      break;
    }
    const std::string period = " " + std::to_string(kBurstOnMs) + " " + std::to_string(kBurstPeriodMs - kBurstOnMs);
    anna.Run("tone " + std::to_string(kCallerHz) + " 0.3" + period);
    bert.Run("tone " + std::to_string(kCalleeHz) + " 0.3" + period);
    if (!Hears(bert, kCallerHz) || !Hears(anna, kCalleeHz)) {
      state.SkipWithError(("the tones did not cross\nanna:" + anna.Transcript() + "\nbert:" + bert.Transcript())
                              .c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSettleS));
    const double annaCpuBefore = CpuSeconds(anna.Pid()), bertCpuBefore = CpuSeconds(bert.Pid());
    const auto before = std::chrono::steady_clock::now();
    std::vector<double> queued, jitter, queuedBack, jitterBack;
    std::string stats, statsBack;
    while (std::chrono::steady_clock::now() < before + std::chrono::seconds(kWindowS)) {
      stats = bert.Ask("stats", "stats ");
      queued.push_back(Field(stats, "speaker"));
      jitter.push_back(Field(stats, "jitter"));
      statsBack = anna.Ask("stats", "stats ");
      queuedBack.push_back(Field(statsBack, "speaker"));
      jitterBack.push_back(Field(statsBack, "jitter"));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const double annaCpu = CpuSeconds(anna.Pid()) - annaCpuBefore, bertCpu = CpuSeconds(bert.Pid()) - bertCpuBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // Each speaker's rises against the other microphone's burst starts.
    const double annaMicUs = MicrophoneStartUs(anna.Ask("clocks", "clocks "));
    const double bertMicUs = MicrophoneStartUs(bert.Ask("clocks", "clocks "));
    // Only the other's tone counts: a client hears some of its own come back.
    const std::string there = bert.Ask("delay " + std::to_string(annaMicUs) + " " + std::to_string(kBurstPeriodMs) +
                                           " " + std::to_string(kCallerHz),
                                       "delay ");
    const std::string back = anna.Ask("delay " + std::to_string(bertMicUs) + " " + std::to_string(kBurstPeriodMs) +
                                          " " + std::to_string(kCalleeHz),
                                      "delay ");
    // Each speaker's last 4 s: the other's tone and one's own coming back.
    state.counters["caller_hears_db"] = HeardDb(anna, kCalleeHz, 4000);
    state.counters["caller_own_db"] = HeardDb(anna, kCallerHz, 4000);
    state.counters["callee_hears_db"] = HeardDb(bert, kCallerHz, 4000);
    state.counters["callee_own_db"] = HeardDb(bert, kCalleeHz, 4000);
    const std::string status = bert.Ask("status", "status ");
    const auto paths = service.relay.Paths();
    const bool pathAsAsked = proxied ? paths.size() == 1 && paths[0].toCallee > 50 && paths[0].toCaller > 50
                                     : paths.empty();
    if (there.empty() || back.empty() || (codec != 0 && Field(status, "codec") != codec) || !pathAsAsked) {
      state.SkipWithError(("no delay, not the codec or not the path: " + status + "\nanna:" + anna.Transcript() +
                           "\nbert:" + bert.Transcript())
                              .c_str());
      break;
    }
    state.counters["codec"] = Field(status, "codec");
    state.counters["mouth_to_ear_ms"] = std::stod(there.substr(6));
    state.counters["back_ms"] = std::stod(back.substr(6));
    state.counters["speaker_q_ms"] = Median(queued);
    state.counters["jitter_ms"] = Median(jitter);
    state.counters["concealed"] = Field(stats, "concealed");
    state.counters["speaker_q_back_ms"] = Median(queuedBack);
    state.counters["jitter_back_ms"] = Median(jitterBack);
    state.counters["concealed_back"] = Field(statsBack, "concealed");
    state.counters["cpu_caller_pct"] = 100 * annaCpu / seconds;
    state.counters["cpu_callee_pct"] = 100 * bertCpu / seconds;
    const size_t annaFrom = anna.Count();
    bert.Run("hangup 200");
    bert.WaitFor("call msgCleanup");
    anna.WaitFor("history ", annaFrom);
    for (CTestClientProcess* client : {&anna, &bert}) {
      client->Run("logoff");
      client->WaitFor("engine msgLOGGED_OFF");
      client->Quit();
    }
  }
}

// The threads a call has of its own (the voice engine's devices and
// microphone) are gone from `pid`.
bool CallThreadsGone(pid_t pid) {
  static const char* const kCallThreads[] = {"WaveIn device", "WaveOut device", "HandleMicFrameT", "WavOut calibrat"};
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    for (const char* callThread : kCallThreads) {
      if (name == callThread) return false;
    }
  }
  return true;
}

// What a client holds once its `calls` calls have all been cleaned up and
// their threads have ended; false after a minute.
struct SHolding {
  double rssKb = 0;      // VmRSS
  double anonKb = 0;     // RssAnon: VmRSS without the pages of files (the
                         // libraries' code, which the kernel may drop and read
                         // back as memory runs short elsewhere)
  double heapBytes = 0;  // what the allocations hold
};
bool SettledHolding(CTestClientProcess& client, size_t calls, SHolding& holding) {
  const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (client.Count("call msgCleanup") < calls || !CallThreadsGone(client.Pid())) {
    if (std::chrono::steady_clock::now() > by) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string heap = client.Ask("heap", "heap ");
  if (heap.empty()) return false;
  const std::string status = "/proc/" + std::to_string(client.Pid()) + "/status";
  holding.heapBytes = std::stod(heap.substr(5));
  holding.rssKb = static_cast<double>(StatusValue(status, "VmRSS"));
  holding.anonKb = static_cast<double>(StatusValue(status, "RssAnon"));
  return true;
}

void BM_HundredCalls(benchmark::State& state) {
  constexpr size_t kCalls = 100, kFirstMeasured = 10;
  for (auto _ : state) {
    SPeerService service(Zorv::Tools::ENatKind::Open, {});
    Zorv::Platform::CTestTempFolder annaFolder, bertFolder;
    CTestClientProcess anna, bert;
    if (!LogOnWithNat(service, anna, annaFolder, state, "anna") ||
        !LogOnWithNat(service, bert, bertFolder, state, "bert"))
      break;
    anna.Run("tone 1000 0.3 200 800");
    bert.Run("tone 1500 0.3 200 800");
    SHolding held[2][2];  // [after call 10, after call 100][anna, bert]
    std::string failure;
    const auto started = std::chrono::steady_clock::now();
    double seconds = 0;
    for (size_t call = 1; call <= kCalls && failure.empty(); ++call) {
      const size_t annaFrom = anna.Count(), bertFrom = bert.Count();
      if (!anna.Run("call bert", &failure) || bert.WaitFor("call msgPresentInboundCall", bertFrom) < 0 ||
          !bert.Run("answer", &failure) || bert.WaitFor("call msgConnected", bertFrom) < 0 ||
          anna.WaitFor("call msgConnected", annaFrom) < 0) {
        failure += " call " + std::to_string(call) + " did not connect";
        break;
      }
      const size_t annaEnding = anna.Count(), bertEnding = bert.Count();
      if (!bert.Run("hangup 200", &failure) || bert.WaitFor("history ", bertEnding) < 0 ||
          anna.WaitFor("history ", annaEnding) < 0 || bert.WaitFor("call msgCleanup", bertEnding) < 0) {
        failure += " call " + std::to_string(call) + " did not end";
        break;
      }
      if (call == kCalls) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (call != kFirstMeasured && call != kCalls) continue;
      const int at = call == kCalls ? 1 : 0;
      if (!SettledHolding(anna, call, held[at][0]) || !SettledHolding(bert, call, held[at][1]))
        failure = "the calls did not go after call " + std::to_string(call);
    }
    if (!failure.empty()) {
      state.SkipWithError((failure + "\nanna:" + anna.Transcript() + "\nbert:" + bert.Transcript()).c_str());
      break;
    }
    const char* const sides[2] = {"caller", "callee"};
    for (int i = 0; i < 2; ++i) {
      const std::string side = sides[i];
      state.counters[side + "_rss_growth_mb"] = (held[1][i].rssKb - held[0][i].rssKb) / 1024;
      state.counters[side + "_anon_growth_mb"] = (held[1][i].anonKb - held[0][i].anonKb) / 1024;
      state.counters[side + "_heap_growth_mb"] = (held[1][i].heapBytes - held[0][i].heapBytes) / (1 << 20);
    }
    state.counters["caller_rss_mb"] = held[1][0].rssKb / 1024;
    state.counters["calls_per_s"] = static_cast<double>(kCalls) / seconds;
    for (CTestClientProcess* client : {&anna, &bert}) {
      client->Run("logoff");
      client->WaitFor("engine msgLOGGED_OFF");
      client->Quit();
    }
  }
}

void BM_IdleLoggedOnClient(benchmark::State& state) {
  const int contacts = static_cast<int>(state.range(0));
  for (auto _ : state) {
    SService service(1, contacts);
    Zorv::Platform::CTestTempFolder folder;
    CTestClientProcess client;
    if (!LogOn(service, client, folder, state)) break;
    // The contacts come after the logon, one notification each; then the
    // client settles.
    const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client.Count("engine msgCONTACT_RECEIVED") < static_cast<size_t>(contacts) &&
           std::chrono::steady_clock::now() < by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (client.Count("engine msgCONTACT_RECEIVED") < static_cast<size_t>(contacts)) {
      state.SkipWithError(("only " + std::to_string(client.Count("engine msgCONTACT_RECEIVED")) + " contacts came")
                              .c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSettleS));
    const std::string status = "/proc/" + std::to_string(client.Pid()) + "/status";
    const uint64_t switches = ContextSwitches(client.Pid());
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kWindowS));
    const uint64_t woke = ContextSwitches(client.Pid()) - switches;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    state.counters["rss_mb"] = static_cast<double>(StatusValue(status, "VmRSS")) / 1024;
    state.counters["wakeups_per_s"] = static_cast<double>(woke) / seconds;
    client.Run("logoff");
    client.WaitFor("engine msgLOGGED_OFF");
    client.Quit();
  }
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_PstnEchoCall)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);
BENCHMARK(BM_ClientToClientCall)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);
BENCHMARK(BM_HundredCalls)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);
BENCHMARK(BM_IdleLoggedOnClient)
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);
BENCHMARK_MAIN();
