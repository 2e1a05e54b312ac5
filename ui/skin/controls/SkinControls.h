// Start-up of the skinned controls: registers each skinned class built here
// under the name the skinned dialog asks for (SkinControl.h), the window
// classes they take over (the date picker), and the pictures built into the
// program (":/zorv/pictures/<number>.png": the call-quality levels 947 to
// 952, the flag sprite 1002, the contact list's pictures) as PNG resources.
// Once per process; later calls change nothing. A class already registered
// under a name (a test's stand-in) keeps it.
//
//   RegisterSkinControls();                  // before the first skinned dialog
//
// GUI thread.
#pragma once

namespace Zorv::Ui {

void RegisterSkinControls();
// The embedded pictures only.
void RegisterControlPictures();

}  // namespace Zorv::Ui
