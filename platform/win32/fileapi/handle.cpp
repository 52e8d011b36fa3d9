/*
 * Keeps every kernel object in one process-wide table; RegisterHandle turns the table's integer
 * key into a HANDLE, and the lookup and removal paths cast it back, so CloseHandle fails with
 * ERROR_INVALID_HANDLE for any value not live there.
 */
#include "win32/fileapi/handle.h"

#include "win32/base/handle_table.h"
#include "win32/fileapi/last_error.h"

namespace win32 {

namespace {

HandleTable<KernelObject>& Table() {
  // Outlives static destructors.
  static HandleTable<KernelObject>* table = new HandleTable<KernelObject>(0x1000);
  return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  return reinterpret_cast<HANDLE>(Table().Add(std::move(object)));
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  return Table().Find(reinterpret_cast<std::uintptr_t>(handle));
}

bool UnregisterHandle(HANDLE handle) {
  // The lambda is true for objects whose Closable() is false, such as a FileObject made with owned
  // false.
  return Table().Remove(reinterpret_cast<std::uintptr_t>(handle),
                        [](const KernelObject& object) { return !object.Closable(); });
}

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
  if (!win32::UnregisterHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
