// A second process for the window tests: finds a window of the first by its
// class name and restores and raises it, as a second start of the client
// does with the first one's main window.
#include <cstdio>
#include <cstring>
#include <string>

#include "win32/window/window.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "restore") != 0) return 64;
  std::wstring class_name(argv[2], argv[2] + std::strlen(argv[2]));
  HWND hwnd = FindWindowW(class_name.c_str(), nullptr);
  if (!hwnd || !IsWindow(hwnd)) {
    std::printf("not found\n");
    return 2;
  }
  bool iconic = IsIconic(hwnd);
  bool visible = IsWindowVisible(hwnd);
  if (iconic) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
  BringWindowToTop(hwnd);
  std::printf("found iconic=%d visible=%d\n", iconic ? 1 : 0, visible ? 1 : 0);
  return 0;
}
