/*
 * Uploads a log file with signed userId, logDate and logType fields, and reports the outcome to
 * the callback.
 */
#include "api/UploadLogAPI.h"

#include "api/RequestPaths.h"
#include "utils/RequestSigner.h"
#include "utils/TextConvert.h"

bool UploadLogAPI::Request(const std::string& userId, int logType, const std::wstring& logDate,
                           const std::wstring& filePath, ApiCallback callback) {
  FormMap form;
  form["formMap.userId"] = userId;
  form["formMap.logDate"] = WideToUtf8(logDate);
  // The type is sent as decimal text, so 2 becomes "2".
  form["formMap.logType"] = std::to_string(logType);
  SignForm(form, SessionToken());
  std::string url = BuildApiUrl(api_path::kUploadUserLog, &form);
  return SendUpload(url, form, filePath, 1, std::move(callback));
}
