// Kernel object handles (HANDLE) of the stand-ins: files, find listings,
// processes, snapshots and mutexes share one table, so that CloseHandle
// works on all of them and a stale or foreign value is refused instead of
// being dereferenced.
#pragma once

#include <memory>

#include "win32/base/win_types.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

BOOL CloseHandle(HANDLE handle);

namespace win32 {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Standard handles stay valid when closed.
  virtual bool Closable() const { return true; }
};

// Adds an object and returns its new handle (never null or
// INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The live object of a handle, or null.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Removes a handle; false when it is not live.
bool UnregisterHandle(HANDLE handle);

}  // namespace win32
