// A running call's device pair on a PulseAudio null sink: the capture thread
// of the core-audio style microphone hands every 20 ms frame to the speaker
// (as a call's pipeline does), against the loop a careful ALSA user writes:
// one thread reading a 20 ms period from a blocking capture handle and
// writing it to a blocking playback handle. Both reach the daemon through
// ALSA's pulse plugin, whose own threads count on both sides.
//
// Reported per run of 3 s (after 1.5 s for the null sink to settle):
// wake-ups per second of the process's threads (voluntary context switches;
// the benchmark's own thread left out), of the threads we started, and the
// CPU time per second of wall time, in percent of one core, of the process
// and of the daemon (which converts formats for the plain loop). Target: no more
// wake-ups than periods (50 per second per stream direction driven) plus
// one per second.
//
//   scripts/bench audio_devices -- --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "audio/computation/WmAudio_Play.h"
#include "audio/computation/WmAudio_Record.h"
#include "audio/devices/AlsaSoundSystem.h"
#include "audio/devices/PulseAudioTestServer.h"

namespace {

using namespace Zorv::Audio;

constexpr auto kSettle = std::chrono::milliseconds(1500);
constexpr auto kMeasure = std::chrono::seconds(3);

Testing::CPulseAudioTestServer& Server() {
  static auto* server = [] {
    auto* started = new Testing::CPulseAudioTestServer;
    if (!started->Start()) std::fprintf(stderr, "PulseAudio did not start:\n%s\n", started->Output().c_str());
    return started;
  }();
  return *server;
}

struct SThreadSwitches {
  std::string name;
  uint64_t voluntary = 0;
  uint64_t cpuTicks = 0;
};

// Every thread's voluntary context switches but the calling thread's.
std::map<uint32_t, SThreadSwitches> Switches() {
  std::map<uint32_t, SThreadSwitches> all;
  const auto self = static_cast<uint32_t>(::gettid());
  DIR* tasks = ::opendir("/proc/self/task");
  while (const dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
    if (entry->d_name[0] == '.') continue;
    const auto id = static_cast<uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
    if (id == self) continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    SThreadSwitches counts;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) counts.name = line.substr(6);
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) counts.voluntary = std::stoull(line.substr(24));
    }
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    if (const size_t close = line.rfind(')'); close != std::string::npos) {
      std::istringstream fields(line.substr(close + 2));
      std::string field;
      for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) counts.cpuTicks += std::stoull(field);
    }
    all[id] = counts;
  }
  if (tasks) ::closedir(tasks);
  return all;
}

// The daemon's CPU seconds: it converts for the plain loop, which asks it
// for the call's format, while our devices take the sink's own.
double ServerCpuSeconds() {
  std::ifstream stat("/proc/" + std::to_string(Server().Pid()) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Measures the process while `body` runs for kMeasure; `ours` names our threads.
void Measure(benchmark::State& state, const char* ours) {
  const auto before = Switches();
  const double cpuBefore = CpuSeconds();
  const double serverBefore = ServerCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;
  const double server = ServerCpuSeconds() - serverBefore;
  const auto after = Switches();
  uint64_t all = 0, own = 0;
  for (const auto& [id, counts] : after) {
    auto was = before.find(id);
    const uint64_t woke = counts.voluntary - (was == before.end() ? 0 : was->second.voluntary);
    all += woke;
    if (std::getenv("ZORV_BENCH_THREADS"))
      std::fprintf(stderr, "  %-16s woke %6.1f/s cpu %5.1f%%\n", counts.name.c_str(), woke / seconds,
                   100.0 * (counts.cpuTicks - (was == before.end() ? 0 : was->second.cpuTicks)) /
                       static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds);
    if (counts.name.find(ours) != std::string::npos) own += woke;
  }
  state.counters["wakeups_per_s"] = all / seconds;
  state.counters["own_wakeups_per_s"] = own / seconds;
  state.counters["cpu_percent"] = 100 * cpu / seconds;
  state.counters["server_cpu_percent"] = 100 * server / seconds;
}

void OurDevicePair(benchmark::State& state) {
  Server();
  for (auto _ : state) {
    std::string name;
    for (const SSoundDevice& device : AlsaSoundSystem().Devices(EDataFlow::Render))
      if (device.id == "pulse") name = device.name;
    CWmAudio_Play speaker;
    if (!speaker.Init(nullptr, kProgramAudioSession, 0, 640, 16000, 3000, 50, name)) {
      state.SkipWithError("the speaker did not open");
      return;
    }
    struct SLoop {
      CWmAudio_Play* speaker;
      static void Consume(void* context, const int16_t* samples, uint32_t bytes, int64_t, bool) {
        auto* self = static_cast<SLoop*>(context);
        self->speaker->Write(samples, bytes);
        self->speaker->Flush();
      }
    } loop{&speaker};
    CWmAudio_Record microphone;
    if (!microphone.Start(kProgramAudioSession, 640, 16000, name, false, &loop, &SLoop::Consume, nullptr) ||
        !microphone.Start()) {
      state.SkipWithError("the microphone did not open");
      return;
    }
    std::this_thread::sleep_for(kSettle);
    Measure(state, "CWmAudio_Rec");
    microphone.Cancel();
    speaker.Stop();
  }
}
BENCHMARK(OurDevicePair)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The careful user's loop: blocking handles, one period read, one written.
void PlainAlsaLoop(benchmark::State& state) {
  Server();
  for (auto _ : state) {
    snd_pcm_t* capture = nullptr;
    snd_pcm_t* playback = nullptr;
    if (snd_pcm_open(&capture, "pulse", SND_PCM_STREAM_CAPTURE, 0) < 0 ||
        snd_pcm_open(&playback, "pulse", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      state.SkipWithError("pulse did not open");
      return;
    }
    // 20 ms periods, 60 ms of latency.
    snd_pcm_set_params(capture, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 16000, 1, 60000);
    snd_pcm_set_params(playback, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 16000, 1, 60000);
    std::atomic<bool> stop{false};
    std::thread loop([&] {
      pthread_setname_np(pthread_self(), "plain loop");
      int16_t frame[320] = {};
      snd_pcm_writei(playback, frame, 320);
      snd_pcm_writei(playback, frame, 320);
      while (!stop) {
        snd_pcm_sframes_t got = snd_pcm_readi(capture, frame, 320);
        if (got < 0) got = snd_pcm_recover(capture, static_cast<int>(got), 1);
        if (got > 0 && snd_pcm_writei(playback, frame, static_cast<snd_pcm_uframes_t>(got)) < 0)
          snd_pcm_recover(playback, -EPIPE, 1);
      }
    });
    std::this_thread::sleep_for(kSettle);
    Measure(state, "plain loop");
    stop = true;
    loop.join();
    snd_pcm_close(capture);
    snd_pcm_close(playback);
  }
}
BENCHMARK(PlainAlsaLoop)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
