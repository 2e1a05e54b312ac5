// Machine facts read from Linux, over files of the test's making where the
// kernel's own would not show the case.
#include "app/SystemInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "app/TextFormats.h"
#include "platform/File.h"
#include "platform/ProcessControl.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

// The reader drops the first line of the table unread, so test tables need this header or their
// first route would be lost.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// inet_addr gives network byte order, while ChooseLocalIpAddress expects host order in its entries
// and turns it back; hence the ntohl.
Platform::SIPv4Address Address(const char* text, const char* interfaceName) {
  Platform::SIPv4Address address;
  address.address = ntohl(::inet_addr(text));
  address.interfaceName = interfaceName;
  return address;
}

TEST(SystemInfo, TheRoutingTableNamesTheInterfacesOfTheDefaultRoutes) {
  Platform::CTestTempFolder folder;
  // The addresses are written as the kernel does on a little-endian machine: 0102A8C0 is
  // 192.168.2.1. Only the two wlan0 rows have destination 0, a gateway and flags 0003, and they
  // must give the name once. "broken line" has two fields and is skipped.
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "route",
                                            std::string(kRouteHeader) +
                                                "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                                "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                                "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n"
                                                "eth1\t00000000\t0101A8C0\t0002\t0\t0\t50\t00000000\t0\t0\t0\n"
                                                "broken line\n"
                                                "wlan0\t00000000\t0103A8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"));
  // A link route, a default without gateway and one that is down are no default routes.
  EXPECT_EQ(DefaultRouteInterfaces(folder / "route"), std::vector<std::string>{"wlan0"});
  // A file that cannot be opened gives no lines, so the list is empty and there is no error to
  // handle.
  EXPECT_TRUE(DefaultRouteInterfaces(folder / "missing").empty());
}

TEST(SystemInfo, TheLocalAddressPrefersTheInterfaceWithTheDefaultRoute) {
  // Loopback stands first to show that it is passed over, and wlan0 has two addresses to show that
  // its first is taken.
  const std::vector<Platform::SIPv4Address> machine = {
      Address("127.0.0.1", "lo"), Address("10.0.0.5", "eth0"), Address("192.168.1.20", "wlan0"),
      Address("192.168.1.21", "wlan0")};
  struct Case {
    const char* name;
    std::vector<Platform::SIPv4Address> addresses;
    std::vector<std::string> routed;
    bool found;
    const char* expected;
  } cases[] = {
      {"the second interface has the gateway", machine, {"wlan0"}, true, "192.168.1.20"},
      {"no gateway anywhere: the first interface", machine, {}, true, "10.0.0.5"},
      {"a gateway on an interface without an address", machine, {"ppp0"}, true, "10.0.0.5"},
      {"only loopback", {Address("127.0.0.1", "lo")}, {"lo"}, false, "0.0.0.0"},
  };
  // In the ppp0 row the routed interface has no address in the list, so the fallback to the first
  // interface must hold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t address = 0;
    EXPECT_EQ(ChooseLocalIpAddress(c.addresses, c.routed, address), c.found);
    // Both sides are in network byte order, so they compare without a swap.
    EXPECT_EQ(address, ::inet_addr(c.expected));
  }
}

TEST(SystemInfo, UptimeComesFromProcOrTheBootClock) {
  Platform::CTestTempFolder folder;
  // 350000 seconds are 4 days (345600) and 4400 more: 1 hour, 13 minutes and 20 seconds. The
  // second number in the file is not read.
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "uptime", "350000.12 1234.56\n"));
  STimeSpan span;
  ASSERT_TRUE(GetSystemUptime(span, folder / "uptime"));
  EXPECT_EQ(FormatTimeSpan(span), "4 days 01:13:20");
  ASSERT_TRUE(GetSystemUptime(span, folder / "missing"));
  // Without the file the boot clock answers. Its value depends on the machine, so only its sign is
  // checked.
  EXPECT_GE(span.days * 86400 + span.hours * 3600 + span.minutes * 60 + span.seconds, 0);
  EXPECT_EQ(FormatTimeSpan(TimeSpanFromSeconds(59)), "0 days 00:00:59");
}

TEST(SystemInfo, KernelReleasesReadAsNumbers) {
  // The second row has four numbers, and the fourth is ignored. The third has two, so its build is
  // 0.
  struct Case {
    const char* release;
    bool ok;
    uint32_t major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", true, 6, 1, 0},
      {"5.15.133.1-microsoft-standard-WSL2", true, 5, 15, 133},
      {"4.19", true, 4, 19, 0},
      {"unknown", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The outputs start at 0 for each row, so the "unknown" row shows that a failed parse writes
    // nothing.
    uint32_t major = 0, minor = 0, build = 0;
    EXPECT_EQ(ParseKernelRelease(c.release, major, minor, build), c.ok) << c.release;
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, c.build);
  }
  uint32_t platform = 0, major = 0, minor = 0, build = 0;
  // This reads the running kernel, whose numbers the test cannot know; only the platform number is
  // fixed.
  EXPECT_TRUE(GetOsVersion(platform, major, minor, build));
  EXPECT_EQ(platform, kPlatformLinux);
}

TEST(SystemInfo, TheAddressSpaceLessWhatIsMapped) {
  Platform::CTestTempFolder folder;
  // VmPeak stands before VmSize with another figure, so a reader that matched loosely would be
  // caught. 1048576 kB are 1024 MiB.
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "status", "Name:\tx\nVmPeak:\t 9999 kB\nVmSize:\t 1048576 kB\n"));
  double total = 0, available = 0;
  ASSERT_TRUE(GetVirtualMemoryMiB(total, available, folder / "status"));
  // The total depends on the limit the test runs under, so the difference is compared, not the two
  // figures.
  EXPECT_EQ(total - available, 1024.0);
  EXPECT_FALSE(GetVirtualMemoryMiB(total, available, folder / "missing"));
  EXPECT_TRUE(GetVirtualMemoryMiB(total, available));
  EXPECT_GT(available, 0.0);
}

TEST(SystemInfo, TheUserAndTheMachineAreNamed) {
  char host[256] = {};
  // One byte less than the buffer is offered, so the zero at its end stays even if the name is
  // cut.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(GetComputerNameString(), host);
  EXPECT_NE(GetWindowsUserName(), "");
  // Starts as true so that a run by an ordinary user shows that the function writes its answer.
  bool elevated = true;
  EXPECT_TRUE(IsProcessElevated(elevated));
  EXPECT_EQ(elevated, ::geteuid() == 0);

  // The locale format is set for the whole process, so it must be reset at the end or later tests
  // would see the one from here. A default SLocaleFormat stands for a locale without a decimal
  // comma.
  SLocaleFormat comma;
  comma.decimalSeparator = ",";
  SetLocaleFormat(comma);
  EXPECT_EQ(GetListSeparator(), ";");
  SetLocaleFormat(SLocaleFormat{});
  EXPECT_EQ(GetListSeparator(), ",");
  SetLocaleFormat(std::nullopt);
}

}  // namespace
}  // namespace Zorv::App

namespace Zorv::App {
namespace {

// The numbers of a line of a program's output that starts with `label`.
std::vector<double> NumbersOfLine(const std::string& output, const std::string& label) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    // The first word must equal the label, colon included. Reading then goes on until something is
    // not a number, and a missing label gives an empty list.
    if (first != label) continue;
    std::vector<double> numbers;
    for (double value; fields >> value;) numbers.push_back(value);
    return numbers;
  }
  return {};
}

TEST(MachineFacts, MemoryAgreesWithFree) {
  std::string output;
  // The test needs the program free; -b makes it print bytes, the unit GetMemorySize gives for
  // kBytes.
  ASSERT_TRUE(Platform::RunProgram({"free", "-b"}, &output)) << output;
  const std::vector<double> memory = NumbersOfLine(output, "Mem:");  // total used free shared buff/cache available
  const std::vector<double> swap = NumbersOfLine(output, "Swap:");   // total used free
  // The sizes are asserted because the lines below index into both lists; with fewer columns they
  // would read past the end.
  ASSERT_EQ(memory.size(), 6u) << output;
  ASSERT_EQ(swap.size(), 3u) << output;
  EXPECT_EQ(CSystemInfo::GetMemorySize(CSystemInfo::kTotalPhysical, CSystemInfo::kBytes), memory[0]);
  EXPECT_EQ(CSystemInfo::GetMemorySize(CSystemInfo::kTotalPageFile, CSystemInfo::kBytes), swap[0]);
  // What is available moves while the machine works: within 5% of the total.
  const double tolerance = memory[0] / 20;
  EXPECT_NEAR(CSystemInfo::GetMemorySize(CSystemInfo::kAvailablePhysical, CSystemInfo::kBytes), memory[5], tolerance);
  // Swap in use moves too; the margin is again a twentieth of the physical memory, not of the
  // swap.
  EXPECT_NEAR(CSystemInfo::GetMemorySize(CSystemInfo::kAvailablePageFile, CSystemInfo::kBytes), swap[2], tolerance);
  EXPECT_EQ(CSystemInfo::GetMemorySize(CSystemInfo::kTotalPhysical, CSystemInfo::kMegabytes),
            std::floor(memory[0] / 1024 / 1024));
  // The two percentages come from separate readings, so they may differ by up to 5 points.
  const double percent = CSystemInfo::GetMemorySize(CSystemInfo::kAvailablePhysical, CSystemInfo::kPercent);
  EXPECT_NEAR(percent, std::floor(memory[5] / memory[0] * 100), 5);
  // The address space, as the problem reports give it.
  double total = 0, available = 0;
  ASSERT_TRUE(GetVirtualMemoryMiB(total, available));
  // Only the total can be compared exactly, since what is mapped changes while the test runs.
  // GetMemorySize cuts to whole megabytes, hence the floor.
  EXPECT_EQ(CSystemInfo::GetMemorySize(CSystemInfo::kTotalVirtual, CSystemInfo::kMegabytes), std::floor(total));
}

TEST(MachineFacts, DiskSpaceAgreesWithDf) {
  std::vector<std::string> drives;
  ASSERT_TRUE(CSystemInfo::GetDrives(drives));
  ASSERT_FALSE(drives.empty());
  // The root is always tried, and the first mount point ties the result of GetDrives to a file
  // system that df knows too.
  for (const std::string& root : {std::string("/"), drives.front()}) {
    std::string output;
    // Size less used is compared, not the available column: df leaves the blocks reserved for root
    // out of that one, while GetDiskSpace counts them as free.
    ASSERT_TRUE(Platform::RunProgram({"df", "-B1", "--output=target,size,used", root}, &output)) << output;
    std::istringstream lines(output);
    std::string header, target;
    // The line of column names is read away before the figures.
    std::getline(lines, header);
    double size = 0, used = 0;
    ASSERT_TRUE(lines >> target >> size >> used) << output;
    EXPECT_EQ(CSystemInfo::GetDiskSpace(root, CSystemInfo::kDiskTotal, CSystemInfo::kBytes), size) << root;
    // Other programs write meanwhile: within 1 GiB.
    EXPECT_NEAR(CSystemInfo::GetDiskSpace(root, CSystemInfo::kDiskFree, CSystemInfo::kBytes), size - used,
                1024.0 * 1024 * 1024)
        << root;
    // The percentage is not rounded, so it may differ from the one worked out here by one point at
    // most.
    EXPECT_NEAR(CSystemInfo::GetDiskSpace(root, CSystemInfo::kDiskFree, CSystemInfo::kPercent),
                (size - used) / size * 100, 1.0)
        << root;
  }
  EXPECT_EQ(CSystemInfo::GetDiskSpace("/no/such/drive", CSystemInfo::kDiskTotal, CSystemInfo::kBytes), -1);
}

TEST(MachineFacts, UptimeAgreesWithProcUptime) {
  // Cuts the fraction just as the function under test does, so the bounds below compare whole
  // seconds.
  auto seconds = [] {
    std::string text;
    EXPECT_TRUE(Platform::ReadWholeFile("/proc/uptime", text));
    return static_cast<int64_t>(std::stod(text));
  };
  // The uptime is read before and after the call; the result must lie between the two however
  // slowly the test runs.
  const int64_t before = seconds();
  STimeSpan span;
  std::string error;
  // Starts at 1, so the 0 expected below can only come from the call.
  int status = 1;
  ASSERT_TRUE(CSystemInfo::GetUptime(span, &error, &status)) << error;
  const int64_t after = seconds();
  EXPECT_EQ(status, 0);
  const int64_t read = span.days * 86400 + span.hours * 3600 + span.minutes * 60 + span.seconds;
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
  STimeSpan localised;
  EXPECT_TRUE(CSystemInfo::GetUptimeLocalised(localised));
  // There is no upper bound here, because this reading is taken after the second bound.
  EXPECT_GE(localised.days * 86400 + localised.hours * 3600 + localised.minutes * 60 + localised.seconds, before);
}

TEST(MachineFacts, TheProcessorAgreesWithProcCpuinfo) {
  std::string cpuinfo;
  ASSERT_TRUE(Platform::ReadWholeFile("/proc/cpuinfo", cpuinfo));
  // Some processors, ARM ones among them, have no such line; the comparison is then left out.
  const size_t model = cpuinfo.find("model name");
  if (model != std::string::npos) {
    const size_t start = cpuinfo.find(": ", model) + 2;
    const std::string name = cpuinfo.substr(start, cpuinfo.find('\n', start) - start);
    // rfind from position 0 tests whether the text begins with the name. The clock that follows is
    // not compared, as it may change between the reads.
    EXPECT_EQ(CSystemInfo::GetProcessorName().rfind(name + " ", 0), 0u) << CSystemInfo::GetProcessorName();
  }
  const size_t mhz = cpuinfo.find("cpu MHz");
  if (mhz != std::string::npos) {
    const double listed = std::stod(cpuinfo.substr(cpuinfo.find(": ", mhz) + 2));
    // A clock that scales may move between the two reads.
    EXPECT_NEAR(CSystemInfo::GetProcessorSpeed(), listed, listed / 2);
  }
  bool x64 = false;
  EXPECT_TRUE(CSystemInfo::IsX64(x64));
#if defined(__x86_64__)
  // A program built for x86-64 needs such a machine, so on this build the answer is known.
  EXPECT_TRUE(x64);
#endif
}

TEST(MachineFacts, FilesReadAsTheMachineWouldGiveThem) {
  Platform::CTestTempFolder folder;
  struct SCpu {
    const char* text;
    const char* name;
    int32_t mhz;
  };
  // The first row lists two processors and must answer with the first, its 2399.6 MHz rounded up.
  // The second has no "model name", so "Processor" serves, and BogoMIPS must not be taken for a
  // clock. The third is an empty file.
  const SCpu cpus[] = {
      {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5 CPU\ncpu MHz\t\t: 2399.6\n"
       "processor\t: 1\nmodel name\t: other\ncpu MHz\t\t: 800.000\n",
       "Intel(R) Core(TM) i5 CPU 2400 MHz", 2400},
      {"Processor\t: ARMv7 Processor rev 4 (v7l)\nBogoMIPS\t: 38.40\n", "ARMv7 Processor rev 4 (v7l) unknown MHz", -1},
      {"", "Unknown unknown MHz", -1},
  };
  for (const SCpu& cpu : cpus) {
    const std::string path = folder / "cpuinfo";
    ASSERT_TRUE(Platform::WriteFileAtomically(path, cpu.text));
    EXPECT_EQ(CSystemInfo::GetProcessorName(path), cpu.name);
    EXPECT_EQ(CSystemInfo::GetProcessorSpeed(path), cpu.mhz);
  }

  const std::string meminfo = folder / "meminfo";
  // The figures are 8 GiB in total and 3 GiB available. MemFree is far smaller, so the rows for
  // available memory show that MemAvailable is preferred.
  ASSERT_TRUE(Platform::WriteFileAtomically(
      meminfo, "MemTotal:        8388608 kB\nMemFree:          100000 kB\nMemAvailable:    3145728 kB\n"
               "SwapTotal:       0 kB\nSwapFree:        0 kB\n"));
  struct SMemory {
    int kind, unit;
    double expected;
  };
  // The percent row is 3 of 8, or 37.5, cut to 37. Kind 9 is not in the enumeration and must give
  // -1.
  const SMemory memory[] = {
      {CSystemInfo::kTotalPhysical, CSystemInfo::kGigabytes, 8},
      {CSystemInfo::kAvailablePhysical, CSystemInfo::kPercent, 37},  // 3 GB of 8 GB
      {CSystemInfo::kAvailablePhysical, CSystemInfo::kMegabytes, 3072},
      {CSystemInfo::kAvailablePhysical, CSystemInfo::kKilobytes, 3145728},
      {CSystemInfo::kTotalPageFile, CSystemInfo::kPercent, 0},  // no swap: a total of 0 leaves bytes
      {CSystemInfo::kAvailablePageFile, CSystemInfo::kBytes, 0},
      {9, CSystemInfo::kBytes, -1},
  };
  for (const SMemory& row : memory) {
    EXPECT_EQ(CSystemInfo::GetMemorySize(row.kind, row.unit, meminfo), row.expected) << row.kind << " " << row.unit;
  }
  EXPECT_EQ(CSystemInfo::GetMemorySize(CSystemInfo::kTotalPhysical, CSystemInfo::kBytes, folder / "none"), -1);

  struct SConversion {
    uint64_t figure, reference;
    int unit;
    double memory, disk;
  };
  // The rows show where the two conversions part: 3 * 1024 * 1024 + 1023 bytes are 3072 whole
  // kilobytes for memory, but nearly 3073 for a disk. With a reference of 0, percent gives the
  // figure back unchanged in both.
  const SConversion conversions[] = {
      {1048575, 0, CSystemInfo::kMegabytes, 0, 1048575.0 / 1024 / 1024},  // whole megabytes for memory only
      {3 * 1024 * 1024 + 1023, 0, CSystemInfo::kKilobytes, 3072, (3 * 1024 * 1024 + 1023) / 1024.0},
      {1, 3, CSystemInfo::kPercent, 33, 100.0 / 3},
      {5, 0, CSystemInfo::kPercent, 5, 5},
  };
  for (const SConversion& row : conversions) {
    // Memory results are whole numbers and compare exactly; disk results carry fractions, so they
    // get the tolerant comparison.
    EXPECT_EQ(CSystemInfo::ConvertMemory(row.figure, row.reference, row.unit), row.memory);
    EXPECT_DOUBLE_EQ(CSystemInfo::ConvertDisk(static_cast<double>(row.figure), static_cast<double>(row.reference),
                                              row.unit),
                     row.disk);
  }

  const std::string mounts = folder / "mounts";
  // The proc, tmpfs and cgroup2 lines must drop out, and /home, mounted twice, must appear once.
  // The doubled backslash puts "\040" into the file, which is read back as a blank.
  ASSERT_TRUE(Platform::WriteFileAtomically(
      mounts,
      "overlay / overlay rw,relatime 0 0\nproc /proc proc rw 0 0\ntmpfs /dev tmpfs rw 0 0\n"
      "/dev/sda1 /home ext4 rw 0 0\ncgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n/dev/sdb1 /mnt/my\\040disk vfat rw 0 0\n"
      "/dev/sda1 /home ext4 rw 0 0\n"));
  std::vector<std::string> drives;
  EXPECT_TRUE(CSystemInfo::GetDrives(drives, mounts));
  EXPECT_EQ(drives, (std::vector<std::string>{"/", "/home", "/mnt/my disk"}));

  const std::string release = folder / "os-release";
  // NAME stands before PRETTY_NAME to show that the key is compared whole, and the quotes must be
  // gone from the result.
  ASSERT_TRUE(Platform::WriteFileAtomically(
      release, "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"));
  const std::string name = CSystemInfo::GetOSName(false, release);
  // Only the beginning is compared, because " (x64)" follows on some machines and not on others.
  EXPECT_EQ(name.rfind("Debian GNU/Linux 12 (bookworm)", 0), 0u) << name;
  utsname system{};
  ASSERT_EQ(::uname(&system), 0);
  const std::string withBuild = CSystemInfo::GetOSName(true, release);
  // The distribution comes from the test's file but the release from the running kernel, so the
  // expected text is built from uname.
  EXPECT_NE(withBuild.find(std::string("(Linux ") + system.release + ")"), std::string::npos) << withBuild;
}

}  // namespace
}  // namespace Zorv::App
