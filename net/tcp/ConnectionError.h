// The connection error record and the framework's connection error codes.
//
// Every framework TCP and TLS operation that can fail fills an optional
// SConnectionError: a code of the enumeration below, a detail (usually the
// system error, an errno value here) and, for the TLS layer, a text. The
// client library's engine shares the codes. ConnectionErrorName and
// ConnectionErrorMessage give each code's name and message text.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::Connections {

enum EConnectionError : uint32_t {
  eNoError = 0,
  eInitAlreadyInitialized = 1,
  eWSAStartupFailed = 2,
  eWSAConnectError = 3,
  eWSASendFailed = 4,
  eWSASendWouldBlock = 5,
  eWSARecvFailed = 6,
  eSocketReadError = 7,
  eCompletionPortFailed = 8,
  eWorkerThreadFailed = 9,
  eInvalidWinsockVersion = 10,
  eNotInitialized = 11,
  eOpenSocketFailed = 12,
  eBindFailed = 13,
  eListenFailed = 14,
  eSocketFailedShutdown = 15,
  eInvalidHandle = 16,
  eInvalidNullHandle = 17,
  eNoListenSocketActive = 18,
  eUnknownConnectionType = 19,
  eGetHostNameFailed = 20,
  eMaxOpenConnectsReached = 21,
  eEventSelectError = 22,
  eConnextExFailed = 23,
  eDisConnectExFailed = 24,
  eCloseAlreadyInProgress = 25,
  eShutdownInProgress = 26,
  eMaxOpenSendBuffer = 27,
  eBufferTooSmall = 28,
  eReferenceAlreadySet = 29,
  eNoMoreAcceptsPosted = 30,
  eEndByWatchdog = 31,
  eClosedByLocalHost = 32,
  eClosedByLocalOrRemoteHost = 33,
  eClosedByRemoteHost = 34,
  eSetSocketOptionFailed = 35,
  eNotSupportedInSycMode = 36,
  eFlowControlMaxQueuedMessagesReached = 37,
  eFlowControlArraySizeError = 38,
  eTcpWriteQueueOverrun = 39,
  eSslError = 40,
};

// The record an operation fills when it fails (when the caller passes one).
struct SConnectionError {
  static constexpr size_t kTextSize = 150;  // the text holds at most 149 characters

  uint32_t code = eNoError;
  uint32_t detail = 0;
  std::string text;

  void Set(uint32_t newCode, uint32_t newDetail = 0) {
    code = newCode;
    detail = newDetail;
  }
  // Cut to what the record holds.
  void SetText(const std::string& newText) { text = newText.substr(0, kTextSize - 1); }
};

// Fills `error` when there is one.
inline void SetError(SConnectionError* error, uint32_t code, uint32_t detail = 0) {
  if (error) error->Set(code, detail);
}

// "NoError", "InvalidHandle", ...; "UnknownError" for a code without one.
const char* ConnectionErrorName(uint32_t code);
// The message with the detail in it: "Binding of socket failed with error 98";
// "Unknown Error %d with code %d" for a code without one.
std::string ConnectionErrorMessage(const SConnectionError& error);

}  // namespace Zorv::Ng::Connections
