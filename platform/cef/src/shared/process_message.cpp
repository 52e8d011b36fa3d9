/*
 * Makes a named message with an empty, writable argument list.
 */
#include "src/shared/process_message.h"

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new cef_internal::ProcessMessageImpl(name, CefListValue::Create());
}
