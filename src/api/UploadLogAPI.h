// Uploads a day log (logType 1) or the crash archive (logType 2) ("uploadUeserLog.do").
#pragma once

#include <string>

#include "api/BaseAPI.h"
#include "api/SessionData.h"

class UploadLogAPI : public ApiRequest<UploadLogAPI> {
 public:
  bool Request(const std::string& userId, int logType, const std::wstring& logDate,
               const std::wstring& filePath, ApiCallback callback);
};
