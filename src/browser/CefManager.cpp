#include "browser/CefManager.h"

#include <vector>

#include "include/cef_command_line.h"
#include "kit/nbase/file_util.h"
#include "win32/fileapi/fileapi.h"
#include "win32/sysinfo/sysinfo.h"

namespace nim_cef {

CefManager* CefManager::GetInstance() {
  static CefManager* manager = new CefManager();
  return manager;
}

void CefManager::AddCefDllToPath(const std::wstring& folder) {
  // The previous value is read whole, however long it is.
  std::vector<wchar_t> buffer(4096, L'\0');
  DWORD needed = GetEnvironmentVariableW(L"PATH", buffer.data(), static_cast<DWORD>(buffer.size()));
  if (needed >= buffer.size()) {
    buffer.assign(needed + 1, L'\0');
    GetEnvironmentVariableW(L"PATH", buffer.data(), static_cast<DWORD>(buffer.size()));
  }
  // ":" separates the entries of PATH on this platform. An empty entry
  // would mean the current folder, so none is added for an empty PATH.
  std::wstring previous(buffer.data());
  std::wstring path = previous.empty() ? folder : folder + L":" + previous;
  SetEnvironmentVariableW(L"PATH", path.c_str());
}

ProcessType CefManager::GetProcessType() {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromString(CefProcessCommandLineText());
  if (!command_line->HasSwitch("type")) return BrowserProcess;
  std::string type = command_line->GetSwitchValue("type").ToString();
  return type == "renderer" ? RendererProcess : OtherProcess;
}

void CefManager::GetCefSettings(const std::wstring& app_data_dir, CefSettings& settings) {
  DWORD attributes = GetFileAttributesW(app_data_dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    nbase::CreateDirectoryTree(app_data_dir);
  settings.no_sandbox = 1;
  settings.cache_path = app_data_dir + L"CefLocalStorage";
  settings.log_file = app_data_dir + L"cef.log";
  settings.single_process = 0;
  settings.multi_threaded_message_loop = 1;
  settings.windowless_rendering_enabled = 0;
}

}  // namespace nim_cef
