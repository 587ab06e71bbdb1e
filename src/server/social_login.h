#pragma once
// The sign-in buttons. No sign-in flow is wired yet, so they only log; a flow that obtains a
// Google or Facebook identity calls ParseJson::LoginWithSocial or RestoreWithSocial.
#include <functional>
#include <string>

#include "platform/element.h"
#include "platform/routine.h"

namespace fw {

class SocialLogin : public Component {
 public:
  std::string token;  // not used

  void LogInGoogle();
  void LogInFB() {}
  void SignIn() {}
  Routine FBInitLogin();
  void UpdateTextField(bool result);

  // Whether the Google sign-in service has a signed-in user; none without a sign-in service.
  static std::function<bool()>& GoogleSignedIn();
};

}  // namespace fw
