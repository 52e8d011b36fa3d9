/*
 * Remembers, in one global slot, the last toast the flows opened. Each toast's closed callback
 * empties the slot only while the slot still names that toast, so an older toast closing never
 * forgets a newer one.
 */
#include "app/ActiveToast.h"

nim_comp::Toast* g_activeToast = nullptr;

nim_comp::Toast* ShowActiveToast(const std::wstring& text, int duration, HWND parent) {
  nim_comp::Toast* toast = nim_comp::Toast::Popup(text, duration, parent);
  g_activeToast = toast;
  if (toast) {
    toast->SetClosedCallback([toast]() {
      if (g_activeToast == toast) g_activeToast = nullptr;
    });
  }
  return toast;
}

void CloseActiveToast() {
  nim_comp::Toast* toast = g_activeToast;
  // The slot is emptied before closing, so it is empty whether or not the closed callback runs.
  g_activeToast = nullptr;
  if (toast) toast->CloseWithCode(1);
}
