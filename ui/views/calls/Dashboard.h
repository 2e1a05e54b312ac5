// CDashboard: the "Dashboard" window (template 1055) with the connected
// call's quality figures, over CDashboardModel. It shows one of two pages:
// the standard page (template 1054) with the audio-delay dial, or the expert
// page (template 1058) with five dials, three figures and a graph of recent
// sample values. The context menu switches between them; the window takes
// the shown page's size and title. It is modeless, made by the main window
// with itself as parent, and keeps its place in the profile ("Dashboard").
//
//   auto dashboard = std::make_unique<CDashboard>(MakeKernelDashboardSource(kernel), main.GetId());
//   dashboard->Create();
//   dashboard->Show(true);
//
// Closing saves the position and destroys the window; Enter and Escape do
// nothing. GUI thread only.
#pragma once

#include <array>
#include <memory>

#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/controls/GraphCtrl.h"
#include "ui/skin/controls/SpeedMeterCtrl.h"
#include "ui/skin/popups/InfoWnd.h"
#include "ui/views/model/DashboardModel.h"

namespace Zorv::Views {

// The standard page: one audio-delay dial with its hover hint.
class CDashboardCompact final : public Ui::CChildDialog {
 public:
  explicit CDashboardCompact(Ui::WindowId parent) : CChildDialog(Dashboard::kStandardTemplate, parent) {}
  Ui::CSpeedMeterCtrl& Dial() { return dial_; }

 protected:
  bool OnInitDialog() override;
  bool OnClose() override { return true; }

 private:
  Ui::CSpeedMeterCtrl dial_;
  Ui::CInfoWnd hint_;
};

// The expert page: five dials, the figures, the graph.
class CDashboardExpert final : public Ui::CChildDialog {
 public:
  explicit CDashboardExpert(Ui::WindowId parent) : CChildDialog(Dashboard::kExpertTemplate, parent) {}
  // The dial of control 1618 to 1622.
  Ui::CSpeedMeterCtrl& Dial(int controlId) { return dials_[static_cast<size_t>(controlId - Dashboard::kShortDelayDial)]; }
  Ui::CGraphCtrl& Graph() { return graph_; }

 protected:
  bool OnInitDialog() override;
  bool OnClose() override { return true; }

 private:
  std::array<Ui::CSpeedMeterCtrl, 5> dials_;
  Ui::CGraphCtrl graph_;
};

class CDashboard final : public Ui::CDialogWindow, private IDashboardView {
 public:
  CDashboard(std::unique_ptr<IDashboardSource> source, Ui::WindowId parent);
  ~CDashboard() override;

  CDashboardModel& Model() { return model_; }
  CDashboardCompact& StandardPage() { return standard_; }
  CDashboardExpert& ExpertPage() { return expert_; }
  // The context menu as it would show: the entry of the other mode only.
  std::unique_ptr<Ui::CMenu> BuildContextMenu();
  // For the tests: a timer as if it had fired.
  void FireTimer(uint32_t timerId) { OnTimer(timerId); }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnContextMenu(Ui::SPoint screenPoint) override;
  void OnTimer(uint32_t timerId) override { model_.OnTimer(timerId); }
  bool OnClose() override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  Ui::CSpeedMeterCtrl& DialOf(Dashboard::EDial dial);

  // IDashboardView
  void SetDial(Dashboard::EDial dial, double value, const std::string& text) override;
  void SetDialAnimation(Dashboard::EDial dial, int intervalMs, int durationMs) override;
  void SetFigures(const std::string& lost, const std::string& silence, const std::string& frequency) override;
  void ClearGraph() override;
  void ShowGraph(const std::vector<double>& values) override;
  void ShowMode(bool standard) override;

  std::unique_ptr<IDashboardSource> source_;
  CDashboardModel model_;
  CDashboardCompact standard_;
  CDashboardExpert expert_;
};

}  // namespace Zorv::Views
