// The window behind a form, for the backend's files that reach it.
#pragma once

#include <windows.h>

#include <string>

#include "Forms.h"

// The window of a form, with what the window draws with, and the place and
// caption last given to it.
struct TForm::Window {
  HWND handle = nullptr;
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  bool ownsBackground = false;
  int left = 0, top = 0, width = 0, height = 0;
  std::string caption;
};
