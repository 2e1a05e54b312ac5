// An opt-in cross-check of the number rules against python3-phonenumbers:
// with ZORV_PHONENUMBERS_CROSSCHECK set (to a count of numbers, or 1 for
// 4000) the test has testdata/crosscheck.py generate numbers as users type
// them for every region, answers each with NormalizePhoneNumber (for the
// region's key) and both prefix tables, and has the script compare the
// answers with phonenumbers' parse. It prints every class of difference
// with examples and fails when one fits no known class. Our rules are the
// service's, not phonenumbers': the classes are expected, not faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "phone/numbers/CountryOfNumber.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"

namespace {

const std::string kScript = ZORV_SOURCE_DIR + "/phone/numbers/testdata/crosscheck.py";

// Runs the command; its output, and whether it exited 0.
bool RunCommand(const std::string& command, std::string& output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  return ::pclose(pipe) == 0;
}

std::string Answer(const std::string& line) {
  // key, region, form, typed
  std::istringstream fields(line);
  std::string key, region, form, typed;
  std::getline(fields, key, '\t');
  std::getline(fields, region, '\t');
  std::getline(fields, form, '\t');
  std::getline(fields, typed);
  std::string number = typed;
  const bool ok = NormalizePhoneNumber(number, std::stoi(key), false);
  int32_t detailed = 0, coarse = 0;
  if (ok) {
    FindCountryOfNumberDetailed(number, detailed);
    FindCountryOfNumber(number, coarse);
  }
  return line + "\t" + (ok ? number : "-") + "\t" + std::to_string(detailed) + "\t" + std::to_string(coarse);
}

TEST(CrossCheck, AgainstPhonenumbers) {
  const char* requested = std::getenv("ZORV_PHONENUMBERS_CROSSCHECK");
  if (requested == nullptr || *requested == '\0') GTEST_SKIP() << "set ZORV_PHONENUMBERS_CROSSCHECK to run it";
  const int count = std::atoi(requested) > 1 ? std::atoi(requested) : 4000;
  Zorv::Platform::CTestTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());

  std::string generated;
  ASSERT_TRUE(RunCommand("/usr/bin/python3 " + std::string(kScript) + " generate " + std::to_string(count) + " 83", generated))
      << generated;
  std::ofstream answers(folder / "answers.tsv");
  std::istringstream lines(generated);
  int numbers = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    answers << Answer(line) << '\n';
    ++numbers;
  }
  answers.close();
  EXPECT_EQ(numbers, count);

  std::string report;
  const bool explained = RunCommand("/usr/bin/python3 " + std::string(kScript) + " compare " + (folder / "answers.tsv"), report);
  std::printf("%s\n", report.c_str());
  EXPECT_TRUE(explained) << "a difference fits no known class (see the report above)";
}

}  // namespace
