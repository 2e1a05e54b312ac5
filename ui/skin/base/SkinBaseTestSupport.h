// For the tests of the window bases: dialog templates put together in the
// test, so that each test shows the layout it is about.
#pragma once

#include <string>
#include <vector>

#include "ui/platform/Resources.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Ui::UiTest {

struct SControlLine {
  int id;
  const char* className;
  const char* text;
  SRect units;
  uint32_t style = 0;
};

inline SDialogTemplate MakeTemplate(int id, SRect units, uint32_t style, const std::vector<SControlLine>& controls,
                                    const std::string& caption = "Test") {
  SDialogTemplate tpl;
  tpl.id = id;
  tpl.caption = caption;
  tpl.units = units;
  tpl.style = style;
  for (const SControlLine& line : controls) {
    tpl.controls.push_back(SControlTemplate{line.id, line.className, line.text, line.units, line.style});
  }
  return tpl;
}

}  // namespace Zorv::Ui::UiTest
