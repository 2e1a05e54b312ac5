// One file moved from one user to another over a connected peer-to-peer
// session.
//
// The sending side offers the file (FileStart with its name and size); the
// receiving side's owner accepts with a destination path or rejects. The
// file then travels in chunks of at most 8,192 bytes, each acknowledged
// before the next is sent, so exactly one chunk is in flight. The receiver
// writes into a temporary file of its own private folder and moves it to
// the destination at the end; a failed transfer leaves no temporary file.
// The transfer reports to its owner through one callback, whose final call
// (FileFailed or FileCompleted) is always the last step of an event, so the
// owner may destroy the transfer inside it.
//
//   CP2PFileTransfer transfer(host, &OnTransferEvent, this);
//   transfer.Send(slotId, "/home/anna/picture.png");
//
// Threads: Send, Receive, Cancel, Reject and Accept take the framework lock;
// the session's callbacks and the accept timer arrive with it held.
#pragma once

#include <cstdint>
#include <string>

#include "framework/timers/TimersImplementation.h"
#include "p2p/session/P2PSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"

class CP2PFileTransfer : public Zorv::Ng::TimersV2::ITimers {
 public:
  enum ECode : uint32_t { FileProgress = 0, FileOffered = 1, FileFailed = 2, FileCompleted = 3 };
  enum EState : uint32_t {
    FileTransferIdle = 0,
    FileTransferWaitingForAccept = 1,
    FileTransferOffered = 2,
    FileTransferSending = 3,
    FileTransferReceiving = 4,
    FileTransferEnded = 5,
  };
  enum EEvent : uint32_t {
    FileEvSend = 0,
    FileEvCancel = 1,
    FileEvReject = 2,
    FileEvAccept = 3,
    FileEvReceive = 4,
    FileEvAccepted = 5,
    FileEvRejected = 6,
    FileEvRemoteEnd = 7,
    FileEvData = 8,
    FileEvDataAck = 9,
    FileEvSessionGone = 10,
    FileEvAcceptTimer = 11,
  };
  // What FileOffered carries.
  struct SOffer {
    std::string fileName;
    uint32_t fileSize = 0;
  };
  using Callback = void (*)(void* context, uint32_t code, const void* data);

  static constexpr uint32_t kChunkSize = 8192;
  static constexpr uint32_t kAcceptTimeoutMs = 30000;

  CP2PFileTransfer(IP2PSessionHost& host, Callback callback, void* context);
  ~CP2PFileTransfer();
  CP2PFileTransfer(const CP2PFileTransfer&) = delete;
  CP2PFileTransfer& operator=(const CP2PFileTransfer&) = delete;

  void Send(int slotId, const std::string& path);
  void Receive(int slotId, const CVoipSignalingMessageV2& fileStart);
  void Cancel();
  void Reject();
  void Accept(const std::string& destination);

  uint32_t GetState() const { return state_; }
  uint32_t GetFileSize() const { return fileSize_; }
  uint32_t GetBytesDone() const { return bytesDone_; }
  const std::string& GetTempFilePath() const { return tempPath_; }

 private:
  void ITimersTimerExpired(Zorv::Ng::TimersV2::TimerHandle handle, void* context) override;
  static void P2PSessionStateChangeCallback(void* context, int slotId, uint32_t oldState, uint32_t newState);
  static void P2PSessionMessageCallback(void* context, int slotId, const CVoipSignalingMessageV2& message);

  void StateMachine(uint32_t event);
  void SetState(uint32_t state);
  void EndWith(uint32_t code);
  void Fail(bool tellPeer);
  bool CheckAndSetSndParameters();
  bool CheckAndSetRcvParameters();
  bool OpenFileForRead();
  bool OpenTempFileForWrite();
  bool MoveTempFileToDestination();
  bool SendData();
  bool HandleData();
  void CloseFile();
  void RemoveTempFile();
  void Register();
  void Unregister();
  void StopAcceptTimer();
  bool SendMessage(uint32_t type, CVoipSignalingMessageV2& message);
  void SendSimple(uint32_t type);
  void SendStartResponse(bool accept);

  IP2PSessionHost& host_;
  Callback callback_;
  void* context_;
  Zorv::Ng::TimersV2::TimerHandle acceptTimer_ = Zorv::Ng::TimersV2::kNoTimer;
  const CVoipSignalingMessageV2* currentMessage_ = nullptr;
  uint32_t state_ = FileTransferIdle;
  int slotId_ = -1;
  bool registered_ = false;
  std::string filePath_;
  std::string fileName_;
  std::string tempPath_;
  int fd_ = -1;
  uint32_t fileSize_ = 0;
  uint32_t bytesDone_ = 0;
  uint8_t chunk_[kChunkSize];
  bool sender_ = false;
  uint32_t fileId_ = 0;
};
