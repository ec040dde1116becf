#pragma once
// The application's widget style: the desktop's, with a focus ring in the
// highlight colour on every focused push button (see focus_style.cpp).

namespace Platform::Ui {

// Called once, right after the application object is made.
void installFocusMarkStyle();

} // namespace Platform::Ui
