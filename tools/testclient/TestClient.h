// CTestClient: a headless client for end-to-end runs — the real engine, the
// real calls and the real voice engine on the fake sound system, driven by
// text commands and telling what its user would see as text lines.
//
// It plays the part the desktop shell will play: it assembles the engine
// (CKernel with the production assembly, the command line naming the
// server and transport), fills the calls' default environment (the voice
// engine factory on the fake sound system, the local sounds, the
// notification bus and the media encryption keyed with the logon's media
// key), and delivers the bus on a thread of its own, printing every
// notification and deleting a call when it asks to be cleaned up.
//
// Commands (one a line; each answered "ok <command>" or "error <command>
// <reason>" before its effects are printed):
//   logon NAME PASSWORD   log on as that account
//   dial NUMBER           a telephone call
//   call USER             a call to another user of the service (a call to
//                         this user starts by itself: "call incoming ID NAME";
//                         while one is in progress it is refused as busy)
//                         Either starts while the current call is held: that
//                         one steps aside, held; hold, resume, answer, dtmf
//                         and hangup act on the newest call, and once it is
//                         cleaned up, on the one held before it
//   conference            every call in progress joins the local conference;
//                         prints "conference calls=<n> state=<state>"
//   nat                   prints "nat type=<NAT type> address=<public address>
//                         port=<port>", or "nat none" before the NAT detection ends
//   hangup [CLEANUP_MS]   ends the call (the call goes CLEANUP_MS after its end,
//                         8000 unless given)
//   hold | resume | answer
//   dtmf DIGITS           the digits, one after another, into the call
//   tone HZ [AMPLITUDE [ON_MS OFF_MS]]
//                         the fake microphone hears a tone, steady or in
//                         bursts (silence: "tone 0")
//   heard HZ MS [whole]   prints "heard HZ <dBFS>": the tone's level in the
//                         last MS of the fake speaker's air (its amplitude in
//                         each 20 ms, averaged; "whole": one correlation over
//                         all of it, the tone's phase kept throughout)
//   delay [FROM_US PERIOD_MS [HZ]]
//                         prints "delay <ms>": how late the microphone's bursts
//                         come out of the speaker (median of the last 4 s); or
//                         another client's bursts, which started at FROM_US on
//                         the steady clock (its "clocks") every PERIOD_MS
//                         (HZ: their tone, the only sound that counts then)
//   heap                  prints "heap <bytes>": what the program's allocations hold
//                         (blocks mapped on their own included); without a
//                         sanitizer followed by " mapped=<bytes> free=<bytes>
//                         arenas=<n>": those blocks, the free memory the
//                         allocator keeps, and its arenas
//   status                prints "status state=<state> codec=<vocoder> encryption=<method>"
//   stats                 prints "stats speaker=<ms> jitter=<ms> late=<n> concealed=<n>
//                         received=<n> expanded=<%> compressed=<%>": the call's
//                         voice statistics (speaker: the audio queued for it)
//   clocks                prints "clocks now=<µs> mic=<frames> spk=<frames>": the
//                         steady clock (CLOCK_MONOTONIC, as other processes read
//                         it) and the frames the fake microphone (16 kHz) and
//                         speaker (48 kHz) had run through at that moment, so
//                         that another process can time the call's audio
//   chat USER TEXT        types TEXT into the chat with USER (opened when
//                         none is) and sends it
//   type USER [TEXT]      the chat's input field now holds TEXT (the writing
//                         notice follows it); pause USER: its 5 s pass
//   chathistory USER      prints "chat history <path>": the history file
//   picture NAME FILE     the file becomes the own display picture NAME and is
//                         announced (prints "picture set NAME <bytes> <sum>");
//                         a contact asking for it is sent it; a contact's
//                         announced picture is fetched and prints "picture
//                         arrived USER <bytes> <sum> <path>"
//   sendcontacts USERS NAMES  sends the contacts NAMES (',' between them) to
//                         USERS (';' between them) over contact-transfer
//                         sessions; each contact another user sends prints
//                         "contacts received SENDER NAME KIND NUMBER"
//   addreceived NAME      adds a contact received
//   logoff | quit
// Switches: -udp|-tcp, -server:ADDRESS, -port:PORT as the engine reads
// them; -vstun:ADDRESS:PORT names the V-Stun server of the NAT detection;
// -dtmf:inband sends the calls' DTMF digits in their audio (the web
// configuration's default, which the client keeps, sends them as
// signalling); -control starts the control interface
// (update/control/VoipApi.h) with its host on this client
// (app/ControlHost.h) and prints "control <socket path>": other programs
// of the user then drive the client, and the calls they place are the
// host's (they hear every call's codes). A call that does not start
// answers "error dial the call did not start: cause <end cause> (<text>)".
// Lines printed: "engine <code name> <value>", "call <code name> <id>",
// "session <event> <slot>", "chat view|status|input <peer> <text>" (a chat
// window's conversation gained text, line breaks as '|'; its status bar;
// its input turned on or off),
// "history <field>=<value> ...", "sound <player> <resource>".
//
// The internet test and the web configuration have no stand-ins here: the
// logon is told the internet answers and the web configuration does not.
// Over VTP (the command line's -vtp) the engine's own VTP layer runs, on
// the framework's TCP engine, with the proxy of -vtpproxy:ADDRESS as the
// one it knows and the authority of -vtpca:FILE as the one its proxies'
// certificates chain to.
//
// Threads: Command runs on the caller's thread; the bus is delivered on
// the client's own; output lines are whole and serialised.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Zorv::Tools {

class CTestClient {
 public:
  using Output = std::function<void(const std::string& line)>;
  explicit CTestClient(Output output);
  ~CTestClient();
  CTestClient(const CTestClient&) = delete;
  CTestClient& operator=(const CTestClient&) = delete;

  // Starts the engine; false with the reason printed.
  bool Start();
  // One command line; false for "quit".
  bool Command(const std::string& line);
  // Ends a live call, logs off and shuts the engine down.
  void Stop();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Tools
