// The engine's side of the desktop while the main window runs
// (Engine::IKernelDesktop, attached through SEngineWindows): whether Ctrl is
// held, which the engine reads at each connect (a held Ctrl asks for TCP);
// the engine's problem reports, which go out as the client's silent reports
// (ProblemReport.h); and the VTP notices, which only the trace hears, as no
// window of the client shows them.
//
// Qt tells the keyboard only on the GUI thread, and the engine asks from its
// own, so the GUI thread keeps the answer: a filter on the application sees
// every key and pointer event of the client's windows, and whenever the
// client gains or loses the focus the state is read from the desktop itself
// (a Ctrl released in another program never reaches our windows). Where
// the desktop tells nothing (offscreen) the key counts as up until an event
// says otherwise.
//
//   CKernelDesktop desktop;                   // on the GUI thread, after QApplication
//   SEngineWindows windows{..., &desktop};    // the engine parts attach it
//
// Threads: made and destroyed on the GUI thread, which runs its filter; the
// engine's calls come from any thread and take no lock of the window's.
#pragma once

#include <memory>
#include <string>

#include "engine/KernelAssembly.h"

namespace Zorv::App {

class CKernelDesktop final : public Engine::IKernelDesktop {
 public:
  CKernelDesktop();
  ~CKernelDesktop();
  CKernelDesktop(const CKernelDesktop&) = delete;
  CKernelDesktop& operator=(const CKernelDesktop&) = delete;

  bool IsControlKeyDown() override;
  void SendProblemReport(const std::string& title, const std::string& body) override;
  void VtpConnectionOk() override;
  void VtpConnectionFailed() override;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::App
