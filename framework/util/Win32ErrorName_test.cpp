/*
 * Compares the error-name lookup with fixed expectations from three sides: chosen codes with
 * unusual spellings, the constants of the platform layer, and a sweep over a whole range of codes.
 * A separate test covers the special argument that reads the calling thread's last error. The
 * expected names and ranges are written out here, so a change to the lookup has to be repeated in
 * this file.
 */
#include "framework/util/Win32ErrorName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/File.h"
#include "platform/LastError.h"

namespace Zorv::Ng {
namespace {

// Passed as a code, this asks for the thread's last error instead of a name of its own; one less,
// 0xFFFFFFFE, is looked up like an ordinary code.
constexpr uint32_t kLastError = 0xFFFFFFFF;
constexpr const char* kUnspecified = "Unspecified error";

TEST(Win32ErrorName, NamesAsTheWindowsHeadersSpellThem) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  // The rows favour entries that are easy to "correct" by mistake: the sentence for 3, the small k
  // in 194 and 199, and XEEDS in 201. Others sit at the edge of a named range, such as 1250 with a
  // name and 1251 without.
  const Case cases[] = {
      {0, "NO_ERROR"},
      {2, "ERROR_FILE_NOT_FOUND"},
      {3, "The system cannot find the path specified"},
      {35, kUnspecified},
      {194, "ERROR_ITERATED_DATA_EXCEEDS_64k"},
      {199, "ERROR_AUTODATASEG_EXCEEDS_64k"},
      {201, "ERROR_RELOC_CHAIN_XEEDS_SEGLIM"},
      {1250, "ERROR_DOMAIN_CONTROLLER_EXISTS"},
      {1251, kUnspecified},
      {2108, "ERROR_CONNECTED_OTHER_PASSWORD"},
      {2202, "ERROR_BAD_USERNAME"},
      {2250, "ERROR_NOT_CONNECTED"},
      {2401, "ERROR_OPEN_FILES"},
      {2402, "ERROR_ACTIVE_CONNECTIONS"},
      {2404, "ERROR_DEVICE_IN_USE"},
      {8200, "ERROR_DS_NOT_INSTALLED"},
      {10054, kUnspecified},  // socket codes are not in the table
      {0xFFFFFFFE, kUnspecified},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetWin32ErrorName(c.code), c.name) << c.code;
}

// The platform layer's own codes must come out under their own names.
TEST(Win32ErrorName, NamesTheCodesThePlatformLayerLeaves) {
  using namespace Platform;
  struct Case {
    uint32_t code;
    const char* name;
  };
  // The codes come from the platform constants and the names are literal, so a constant with a
  // wrong value shows up as a wrong name. The last three rows are codes the platform layer defines
  // but the lookup has no name for; they must give the fallback text and not a neighbour's name.
  const Case cases[] = {
      {kErrorInvalidFunction, "ERROR_INVALID_FUNCTION"},
      {kErrorTooManyOpenFiles, "ERROR_TOO_MANY_OPEN_FILES"},
      {kErrorAccessDenied, "ERROR_ACCESS_DENIED"},
      {kErrorInvalidHandle, "ERROR_INVALID_HANDLE"},
      {kErrorNotEnoughMemory, "ERROR_NOT_ENOUGH_MEMORY"},
      {kErrorOutOfMemory, "ERROR_OUTOFMEMORY"},
      {kErrorNotSameDevice, "ERROR_NOT_SAME_DEVICE"},
      {kErrorWriteProtect, "ERROR_WRITE_PROTECT"},
      {kErrorGenFailure, "ERROR_GEN_FAILURE"},
      {kErrorSharingViolation, "ERROR_SHARING_VIOLATION"},
      {kErrorLockViolation, "ERROR_LOCK_VIOLATION"},
      {kErrorSharingBufferExceeded, "ERROR_SHARING_BUFFER_EXCEEDED"},
      {kErrorHandleEof, "ERROR_HANDLE_EOF"},
      {kErrorHandleDiskFull, "ERROR_HANDLE_DISK_FULL"},
      {kErrorNotSupported, "ERROR_NOT_SUPPORTED"},
      {kErrorDevNotExist, "ERROR_DEV_NOT_EXIST"},
      {kErrorFileExists, "ERROR_FILE_EXISTS"},
      {kErrorInvalidParameter, "ERROR_INVALID_PARAMETER"},
      {kErrorBrokenPipe, "ERROR_BROKEN_PIPE"},
      {kErrorDiskFull, "ERROR_DISK_FULL"},
      {kErrorCallNotImplemented, "ERROR_CALL_NOT_IMPLEMENTED"},
      {kErrorInsufficientBuffer, "ERROR_INSUFFICIENT_BUFFER"},
      {kErrorInvalidName, "ERROR_INVALID_NAME"},
      {kErrorSeekOnDevice, "ERROR_SEEK_ON_DEVICE"},
      {kErrorDirNotEmpty, "ERROR_DIR_NOT_EMPTY"},
      {kErrorBusy, "ERROR_BUSY"},
      {kErrorAlreadyExists, "ERROR_ALREADY_EXISTS"},
      {kErrorBadExeFormat, "ERROR_BAD_EXE_FORMAT"},
      {kErrorEnvvarNotFound, "ERROR_ENVVAR_NOT_FOUND"},
      {kErrorFilenameExcedRange, "ERROR_FILENAME_EXCED_RANGE"},
      {kErrorMoreData, "ERROR_MORE_DATA"},
      {kErrorNoMoreItems, "ERROR_NO_MORE_ITEMS"},
      {kErrorDirectory, "ERROR_DIRECTORY"},
      {kErrorOperationAborted, "ERROR_OPERATION_ABORTED"},
      {kErrorIoPending, "ERROR_IO_PENDING"},
      {kErrorNoaccess, "ERROR_NOACCESS"},
      {kErrorNoUnicodeTranslation, "ERROR_NO_UNICODE_TRANSLATION"},
      {kErrorIoDevice, "ERROR_IO_DEVICE"},
      {kErrorPossibleDeadlock, "ERROR_POSSIBLE_DEADLOCK"},
      {kErrorTooManyLinks, "ERROR_TOO_MANY_LINKS"},
      {kErrorNotFound, "ERROR_NOT_FOUND"},
      {kErrorTimeout, kUnspecified},
      {kErrorCantAccessFile, kUnspecified},
      {kErrorCantResolveFilename, kUnspecified},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetWin32ErrorName(c.code), c.name) << c.code;
}

TEST(Win32ErrorName, MinusOneNamesTheThreadsLastError) {
  Platform::CFile file;
  // Opening a file in a missing folder must leave code 3, the one whose name is a sentence. The
  // assertion stops the test if the open succeeds, since the last error would then mean nothing.
  ASSERT_FALSE(file.Open("/nonexistent-zorv-folder/file", Platform::CFile::EMode::Read));
  EXPECT_STREQ(GetWin32ErrorName(kLastError), "The system cannot find the path specified");
  // Setting the code by hand shows that the name is looked up at each call and not remembered from
  // the one before.
  Platform::SetLastError(Platform::kErrorAccessDenied);
  EXPECT_STREQ(GetWin32ErrorName(kLastError), "ERROR_ACCESS_DENIED");
  Platform::SetLastError(Platform::kErrorSuccess);
  EXPECT_STREQ(GetWin32ErrorName(kLastError), "NO_ERROR");
}

// Exactly these codes have a name; every other one, up to well past the
// highest, is "Unspecified error".
TEST(Win32ErrorName, ExactlyTheListedCodesHaveNames) {
  // Both ends are included; a single code has first equal to last.
  struct Range {
    uint32_t first;
    uint32_t last;
  };
  // This list is the reference for the sweep below. Adding a name to the lookup means extending a
  // range here and raising the total at the end.
  const Range named[] = {
      {0, 34},       {36, 36},     {38, 39},     {50, 72},     {80, 80},     {82, 89},     {100, 114},
      {117, 162},    {164, 164},   {167, 167},   {170, 170},   {173, 174},   {180, 180},   {182, 183},
      {186, 203},    {205, 210},   {212, 212},   {214, 216},   {230, 234},   {240, 240},   {254, 255},
      {259, 259},    {266, 267},   {275, 278},   {282, 282},   {288, 288},   {298, 301},   {317, 317},
      {487, 487},    {534, 536},   {994, 999},   {1001, 1022}, {1051, 1082}, {1100, 1132}, {1140, 1142},
      {1150, 1173},  {1200, 1250}, {2108, 2108}, {2202, 2202}, {2250, 2250}, {2401, 2402}, {2404, 2404},
      {8200, 8200},
  };
  const auto isListed = [&](uint32_t code) {
    for (const Range& range : named) {
      if (code >= range.first && code <= range.last) return true;
    }
    return false;
  };
  std::set<std::string> names;
  int namedCount = 0;
  // The highest named code is 8200, so the sweep also covers a long stretch that must give the
  // fallback text.
  for (uint32_t code = 0; code <= 20000; ++code) {
    const std::string name = GetWin32ErrorName(code);
    if (!isListed(code)) {
      EXPECT_EQ(name, kUnspecified) << code;
      continue;
    }
    ++namedCount;
    // insert reports false when the name is already in the set, which catches a name copied to a
    // second code.
    EXPECT_TRUE(names.insert(name).second) << code << " repeats " << name;
    // Codes 0 and 3 are left out because "NO_ERROR" and the sentence for 3 do not follow the
    // pattern.
    if (code != 0 && code != 3) {
      // With a start position of 0, rfind can match only at the beginning, so this is a prefix
      // test. It also catches a listed code that falls through to "Unspecified error".
      EXPECT_EQ(name.rfind("ERROR_", 0), 0u) << code << " " << name;
      // The lower-case k is allowed for the two names that end in "64k".
      EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_k"), std::string::npos) << code;
    }
  }
  // The sum of all range lengths. It catches an edit to the ranges that the loop alone would
  // accept, such as dropping a code here and in the lookup together.
  EXPECT_EQ(namedCount, 371);
}

}  // namespace
}  // namespace Zorv::Ng
