/*
 * Checks the resizer at two levels: Place alone against a table of flags and sizes, and a whole
 * dialog that is grown, shrunk and brought back. CEditor wires the resizer in as a dialog would,
 * with Init and the anchors in OnInitDialog and Layout in OnSize. The last test covers the grip's
 * hit area and cursor, and a resizer without a window.
 */
#include "ui/skin/base/DialogResizer.h"

#include <gtest/gtest.h>

#include "ui/platform/Application.h"
#include "ui/platform/DialogWindow.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

TEST(DialogResizer, EdgesFollowTheFlagTable) {
  // A control from 10 to 40 in a dialog of 200 that grows to 300 (ratio
  // 1.5, growth 100), and one from 7 to 33 in one that shrinks to 150.
  struct Case {
    uint32_t flags;
    int nearEdge, farEdge, reference, current;
    int newNear, newFar;
  };
  // In the shrinking row with flags 1, 7 * 0.75 is cut to 5 and the size of 26 is added, giving
  // 31. Flags 7 give the same result as 6, since one branch serves both.
  const Case cases[] = {
      {0, 10, 40, 200, 300, 15, 60},                                    // both scale
      {1, 10, 40, 200, 300, 15, 45},                                    // near scales, size kept
      {2, 10, 40, 200, 300, 10, 60},                                    // near kept, far scales
      {3, 10, 40, 200, 300, 10, 40},                                    // stays
      {4, 10, 40, 200, 300, 15, 140}, {5, 10, 40, 200, 300, 110, 140},  // moves with the far edge
      {6, 10, 40, 200, 300, 10, 140},                                   // grows
      {7, 10, 40, 200, 300, 10, 140}, {0, 7, 33, 200, 150, 5, 24},      // 5.25 and 24.75, cut toward zero
      {1, 7, 33, 200, 150, 5, 31},    {0, 7, 33, 0, 150, 7, 33},        // no reference size: no ratio, the edges stay
  };
  for (const Case& c : cases) {
    // No row expects -1, so an output that Place left unwritten would fail the comparison.
    int newNear = -1;
    int newFar = -1;
    CDialogResizer::Place(c.flags, c.nearEdge, c.farEdge, c.reference, c.current, newNear, newFar);
    EXPECT_EQ(newNear, c.newNear) << "flags " << c.flags << " reference " << c.reference;
    EXPECT_EQ(newFar, c.newFar) << "flags " << c.flags << " reference " << c.reference;
  }
}

// The language editor with the anchors its code gives.
class CEditor final : public CDialogWindow {
 public:
  CEditor() : CDialogWindow(747) {}
  CDialogResizer resizer;

 protected:
  bool OnInitDialog() override {
    // Has to come before the anchors, because SetAnchor finds only controls that Init recorded.
    resizer.Init(GetId());
    EXPECT_TRUE(resizer.SetAnchor(1098, 6, 6));
    EXPECT_TRUE(resizer.SetAnchor(1260, 6, 5));
    EXPECT_TRUE(resizer.SetAnchor(1020, 6, 5));
    // Keeps its left edge and width and follows the bottom, so it only moves down.
    EXPECT_TRUE(resizer.SetAnchor(1263, 3, 5));
    EXPECT_FALSE(resizer.SetAnchor(4242, 6, 6));  // no such control: nothing changes
    return true;
  }
  // A size change that comes before Init finds no parent in the resizer and does nothing.
  void OnSize(int, int) override { resizer.Layout(); }
};

// Takes the children's rectangles in client coordinates, as Init does, so the dialog's place on
// the screen does not matter. Entries are keyed by control id; controls sharing an id would leave
// only the last one.
std::map<int, SRect> Rectangles(const CDialogWindow& dialog) {
  std::map<int, SRect> rects;
  const SPoint origin = dialog.ClientToScreen(SPoint{0, 0});
  for (const WindowId child : dialog.GetChildren()) {
    SRect rect = GetWindowRectOf(child);
    rect.Offset(-origin.x, -origin.y);
    rects[GetControlIdOf(child)] = rect;
  }
  return rects;
}

TEST(DialogResizer, AnchorsHoldOnResizeAndTheFirstLayoutComesBack) {
  UiTest::Application();
  CEditor editor;
  ASSERT_TRUE(editor.Create());
  editor.Show(true);
  const std::map<int, SRect> first = Rectangles(editor);
  const SRect window = editor.GetWindowRect();

  // The growth differs between the axes, so a mix-up of width and height would show in the
  // rectangles.
  editor.SetWindowSize(window.Width() + 101, window.Height() + 57);
  ASSERT_TRUE(UiTest::WaitFor([&] { return editor.GetWindowRect().Width() == window.Width() + 101; }));
  // Runs the pending events before the rectangles are read, so that outstanding size changes reach
  // Layout first.
  UiTest::ProcessEvents();
  const std::map<int, SRect> grown = Rectangles(editor);
  // A control without an anchor has the default flags 3 on both axes and must keep its rectangle,
  // which is why expected starts as a copy.
  for (const auto& [id, rect] : first) {
    SRect expected = rect;
    if (id == 1098) {
      expected.right += 101;
      expected.bottom += 57;
    } else if (id == 1260 || id == 1020) {
      expected.right += 101;
      expected.Offset(0, 57);
    } else if (id == 1263) {
      expected.Offset(0, 57);
    }
    EXPECT_EQ(grown.at(id), expected) << "control " << id;
  }
  const SRect client = editor.GetClientRect();
  const int grip = GetSystemMetric(ESystemMetric::kCxVScroll);
  // One metric stands for both sides of the grip, so this holds only where kCxVScroll and
  // kCyHScroll are equal.
  EXPECT_EQ(editor.resizer.GripRect(), (SRect{client.right - grip, client.bottom - grip, client.right, client.bottom}));

  // Goes below the starting size before returning to it, so errors from scaling in either
  // direction would show in the last comparison.
  editor.SetWindowSize(window.Width() - 33, window.Height() - 21);
  ASSERT_TRUE(UiTest::WaitFor([&] { return editor.GetWindowRect().Width() == window.Width() - 33; }));
  editor.SetWindowSize(window.Width(), window.Height());
  ASSERT_TRUE(UiTest::WaitFor([&] { return editor.GetWindowRect().Width() == window.Width(); }));
  UiTest::ProcessEvents();
  EXPECT_EQ(Rectangles(editor), first);  // exactly, after shrinking and growing
}

TEST(DialogResizer, TheGripStartsSizingOnlyUnderThePointer) {
  UiTest::Application();
  CEditor editor;
  ASSERT_TRUE(editor.Create());
  editor.Show(true);
  const SRect grip = editor.resizer.GripRect();
  ASSERT_FALSE(grip.IsEmpty());
  // One pixel outside the top-left corner is refused, while a point just inside the bottom-left
  // corner counts as the grip.
  EXPECT_FALSE(editor.resizer.OnLButtonDown(grip.left - 1, grip.top - 1));
  EXPECT_TRUE(editor.resizer.OnLButtonDown(grip.left + 1, grip.bottom - 1));
  // This overload takes a screen point, unlike OnLButtonDown, so the client position is converted.
  EXPECT_TRUE(editor.resizer.OnSetCursor(editor.ClientToScreen(SPoint{grip.left + 2, grip.top + 2})));
  EXPECT_EQ(editor.Widget()->cursor().shape(), Qt::SizeFDiagCursor);
  EXPECT_FALSE(editor.resizer.OnSetCursor(editor.ClientToScreen(SPoint{5, 5})));
  // Off the grip the widget has no cursor of its own any more, which Qt shows by clearing this
  // attribute.
  EXPECT_FALSE(editor.Widget()->testAttribute(Qt::WA_SetCursor));

  // Without a window nothing happens.
  CDialogResizer idle;
  // With no window to find, each call ends at its parent check and the control list stays empty.
  idle.Init(kNoWindow);
  idle.Layout();
  EXPECT_TRUE(idle.Controls().empty());
  EXPECT_FALSE(idle.OnLButtonDown(0, 0));
}

}  // namespace
}  // namespace Zorv::Ui
