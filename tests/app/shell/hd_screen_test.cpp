// The main window's native pages on a 1920x1080 screen: the caption spans
// the width and the cards stay centred.
#include <gtest/gtest.h>

#include "api/LoginAPI.h"
#include "shell_test_support.h"
#include "win32/window/window.h"

namespace shelltest {
namespace {

class HdScreenTest : public ShellWindowTest {};

TEST_F(HdScreenTest, NativePagesFillTheLargeScreen) {
  MainWnd* window = OpenMain();
  BaseAPI reply;
  reply.msgCode = 200;
  window->OnLogoutReply(true, &reply);
  PumpFor(400);
  RECT client;
  GetClientRect(window->GetHWND(), &client);
  EXPECT_GE(client.right, 1900);
  std::string shot = Screenshot(window->GetHWND(), "main_login_form_1920x1080");
  EXPECT_EQ(PixelOf(shot, client.right - 160, 4), 0xFF1E5BB8u);  // left of the buttons
  ui::UiRect card = window->ControlByName(L"login_card")->CurrentRect();
  EXPECT_NEAR((card.left + card.right) / 2, client.right / 2, 2);
  EXPECT_NEAR((card.top + card.bottom) / 2, (48 + client.bottom - 40) / 2, 48);

  window->ForgotPasswordStep(0);
  PumpFor(400);
  Screenshot(window->GetHWND(), "main_forgot_password_1920x1080");
  ui::UiRect form = window->ControlByName(L"forget_card")->CurrentRect();
  EXPECT_NEAR((form.left + form.right) / 2, client.right / 2, 2);
}

}  // namespace
}  // namespace shelltest
