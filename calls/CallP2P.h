// What a call uses of the peer-to-peer facade: its slot and the media path
// to the gateway, with the facade's media description in its neutral form.
//
// The facade's media record and the signalling message's share a name, so
// no file may see both: this header names neither, and the facade's real
// form (CCallP2PFacade, CallP2PFacade.cpp) sees only the facade's.
//
// Threads: called with the framework lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct SMediaDescription;
struct sockaddr_in;
class CP2PInterface;
class CP2PReference;
class ICryptKeyContainer;
class IMediaEncryptionContext;

namespace Zorv::Calls {

// The peer-to-peer facade's slots and media paths, with the facade's media
// description in its neutral form.
class ICallP2P {
 public:
  virtual ~ICallP2P() = default;
  // 0 UDP, 1 TCP, 2 VTP.
  virtual uint32_t GetConnectionType() = 0;
  virtual bool StartOutboundPSTNSession(CP2PReference* owner, int& id, SMediaDescription& media) = 0;
  virtual bool StartInboundPSTNSession(CP2PReference* owner, int serverCallId, int& id,
                                       SMediaDescription& media) = 0;
  // `relay`: the gateway's relay address or nullptr.
  virtual bool ConnectPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay,
                                  int32_t encryption, ICryptKeyContainer* cipher,
                                  IMediaEncryptionContext* context) = 0;
  virtual bool ModifyPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay,
                                 int32_t encryption, ICryptKeyContainer* cipher,
                                 IMediaEncryptionContext* context) = 0;
  virtual void DisconnectPSTNSession(int id) = 0;
  virtual void StopSendingTestMessages(int id) = 0;
  // The frame has 18 bytes of room in front of the payload.
  virtual bool SendMediaMessage(int id, uint16_t sequence, uint32_t timestamp, uint8_t* frame,
                                uint32_t length) = 0;
  // The gateway's media address of a telephone call; false while it has none.
  virtual bool GetPSTNGatewayAddress(int id, sockaddr_in& address) {
    (void)id;
    (void)address;
    return false;
  }
};

// The media encryption context's protect and unprotect (0 on success), for
// the files that may not see its class.
int ProtectMediaPayload(IMediaEncryptionContext& context, uint8_t* payload, uint32_t length, uint16_t sequence,
                        uint32_t ssrc);
int UnprotectMediaPayload(IMediaEncryptionContext& context, uint8_t* payload, uint32_t length, uint16_t sequence,
                          uint32_t ssrc);

// A media encryption context (AES counter mode, CAesMediaContext) on a
// 16-byte master key and the fixed master salt; nullptr for a key of
// another length or a cipher that cannot be set up.
std::shared_ptr<IMediaEncryptionContext> MakeAesMediaContext(const std::vector<uint8_t>& masterKey);
// The fixed master salt of every call's media encryption (14 bytes).
std::vector<uint8_t> AesMediaMasterSalt();

// The real facade (nullptr: the process-wide one).
std::unique_ptr<ICallP2P> MakeCallP2PFacade(CP2PInterface* facade = nullptr);

}  // namespace Zorv::Calls
