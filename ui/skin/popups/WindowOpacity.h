// Window opacity for the fades of popups, balloons and ghosts. Where the
// platform cannot make windows translucent (the tests' offscreen platform,
// a desktop without compositing on some platforms) the windows simply
// stay opaque: they work without fading.
#pragma once

class QWidget;

namespace Zorv::Ui {

bool SupportsWindowOpacity();
// 0 invisible .. 255 opaque; nothing where opacity is not supported.
void SetWindowAlpha(QWidget* window, int alpha);

}  // namespace Zorv::Ui
