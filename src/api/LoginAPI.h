// The login and exam-user-index requests, and the process-wide API client:
// one LoginAPI object that also holds one object of every other request
// class and the candidate's SessionData.
#pragma once

#include <string>
#include <vector>

#include "api/BaseAPI.h"
#include "api/CheckCodeAPI.h"
#include "api/CheckVersionAPI.h"
#include "api/GetRemoteSoftwareListAPI.h"
#include "api/GetVirtualCameraListAPI.h"
#include "api/LogoutAPI.h"
#include "api/ResetPasswordAPI.h"
#include "api/SessionData.h"
#include "api/UploadLogAPI.h"
#include "api/VerifyCodeForPwdsAPI.h"

class LoginAPI : public BaseAPI {
 public:
  LoginAPI();
  LoginAPI(const LoginAPI&) = delete;
  LoginAPI& operator=(const LoginAPI&) = delete;

  // Mode 2 (exam-user-index): the body becomes UserInfo::indexPage.
  int OnRawResponse(const std::string& body, int mode) override;
  // Mode 1 (login): "userInfo" into UserInfo, "secondTime".
  int OnResponseData(const Json::Value& data, int mode) override;

  // Synchronous POST of "login.do" with the encrypted password, signed with
  // the token of `session`, whose user record the reply fills.
  bool RequestLogin(const std::wstring& userName, const std::wstring& password,
                    SessionData* session, std::vector<std::string>* cookies);
  // Synchronous POST of "examUserIndex.do", signed with the token of
  // `session`; the reply is taken as raw text into its index page.
  bool RequestExamUserIndex(const std::string& userId, SessionData* session);

  // Facades of the API client. The synchronous ones return msgCode and the
  // message as wide text; the asynchronous ones return whether the request
  // was started, the outcome arriving in the callback on thread 0.
  int Login(const std::wstring& userName, const std::wstring& password, std::wstring& message,
            std::vector<std::string>* cookies);
  int GetExamUserIndex(const std::string& userId, std::wstring& message);
  // The same into `record` instead of the client's session: for a thread
  // other than the UI thread, which alone writes the session and commits
  // the record when the login is done (the record starts as a copy of the
  // session, whose token signs the requests).
  int Login(SessionData& record, const std::wstring& userName, const std::wstring& password,
            std::wstring& message, std::vector<std::string>* cookies);
  int GetExamUserIndex(SessionData& record, const std::string& userId, std::wstring& message);
  int VerifyCodeForPwds(const std::wstring& userName, const std::wstring& userNo,
                        const std::wstring& phoneNumber, std::wstring& message);
  bool CheckCode(const std::wstring& userName, const std::wstring& userNo,
                 const std::wstring& phoneNumber, const std::wstring& phoneCode,
                 ApiCallback callback);
  bool ResetPassword(const std::wstring& userId, const std::wstring& userName,
                     const std::wstring& newPassword, ApiCallback callback);
  bool Logout(ApiCallback callback);
  bool GetRemoteSoftwareList(const std::wstring& userName, ApiCallback callback);
  bool GetVirtualCameraList(const std::wstring& userName, ApiCallback callback);
  bool CheckVersion(ApiCallback callback);
  bool UploadLog(const std::string& userId, int logType, const std::wstring& logDate,
                 const std::wstring& filePath, ApiCallback callback);

  int secondTime = 0;

  LogoutAPI logoutApi;
  VerifyCodeForPwdsAPI verifyCodeForPwdsApi;
  CheckCodeAPI checkCodeApi;
  ResetPasswordAPI resetPasswordApi;
  GetRemoteSoftwareListAPI remoteSoftwareListApi;
  GetVirtualCameraListAPI virtualCameraListApi;
  CheckVersionAPI checkVersionApi;
  UploadLogAPI uploadLogApi;
  SessionData* sessionData;  // points at `session`
  SessionData session;
};

// The API client, created on the first call (made on the main thread at
// start-up) and never destroyed.
LoginAPI* GetApiClient();
