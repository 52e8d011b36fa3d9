// Endpoint paths below the server base URL.
#pragma once

namespace api_path {
// Each path is relative, with no leading slash, and BuildApiUrl joins it to the server base URL.
// Every endpoint sits under the same api/exam/client/new prefix.
constexpr const char kLogin[] = "api/exam/client/new/login.do";
constexpr const char kExamUserIndex[] = "api/exam/client/new/examUserIndex.do";
constexpr const char kVerifyCodeForPwds[] = "api/exam/client/new/verifyCodeForPwds.do";
constexpr const char kCheckCode[] = "api/exam/client/new/checkCode.do";
constexpr const char kResetPassword[] = "api/exam/client/new/resetPassword.do";
constexpr const char kRemoteSoftwareList[] = "api/exam/client/new/getRemoteSoftwareList.do";
constexpr const char kVirtualCameraList[] = "api/exam/client/new/getVirtualCameraList.do";
constexpr const char kUpgradeVersion[] = "api/exam/client/new/upgradeVersion.do";
constexpr const char kLoginOut[] = "api/exam/client/new/loginOut.do";
// Used by UploadLogAPI; the text must match the server's path exactly as written here.
constexpr const char kUploadUserLog[] = "api/exam/client/new/uploadUeserLog.do";
}  // namespace api_path
