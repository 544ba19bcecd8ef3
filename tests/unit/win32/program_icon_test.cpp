// The program's first icon (resource 1, which this suite carries as the
// programs do) is the one the framework's windows show: the application
// window's class has it, so that the taskbar and Alt-Tab show it while the
// save dialog that window owns is open.

#include <gtest/gtest.h>

#include <string>

#include "Forms.h"

// After Forms.h: the system headers make SHIFTJIS_CHARSET a macro.
#include <windows.h>

#include "ApplicationWindow.h"

namespace {

// An icon's colour pixels as 32-bit BGRA rows, or empty when it has none.
std::string Pixels(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::string pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4, '\0');
  const HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return rows == bitmap.bmHeight ? pixels : std::string();
}

HICON OwnIcon(int size) {
  return static_cast<HICON>(
      LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, 0));
}

TEST(ProgramIcon, TheApplicationWindowsClassCarriesTheProgramsFirstIcon) {
  const HICON own = OwnIcon(GetSystemMetrics(SM_CXICON));
  ASSERT_NE(own, nullptr) << "the suite carries no icon resource 1";
  const std::string expected = Pixels(own);
  DestroyIcon(own);
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected, Pixels(LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION))));

  const HWND window = win32ui::ApplicationWindow();
  // Under Wine without a display no window can be made; the icon scenario
  // runs this test with one.
  if (window == nullptr) GTEST_SKIP() << "no window can be made here (no display)";
  const auto big = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON));
  const auto small = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICONSM));
  EXPECT_EQ(Pixels(big), expected);
  // The system makes the small one from it, for the taskbar button.
  EXPECT_NE(small, nullptr);
  win32ui::DestroyApplicationWindow();
}

}  // namespace
