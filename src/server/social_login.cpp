/*
 * Logs sign-in outcomes, judged by one replaceable predicate that the whole program shares and
 * that answers false until another is assigned.
 */
#include "server/social_login.h"

#include "platform/log.h"

namespace fw {

std::function<bool()>& SocialLogin::GoogleSignedIn() {
  static std::function<bool()> signedIn = [] { return false; };
  return signedIn;
}

void SocialLogin::LogInGoogle() { Log("GoogleLogin"); }

Routine SocialLogin::FBInitLogin() { co_await NextFrame(); }

void SocialLogin::UpdateTextField(bool result) {
  auto& signedIn = GoogleSignedIn();
  // An empty function counts as signed out; calling it would throw.
  if (!signedIn || !signedIn())
    Log(std::string("Sign in failed ") + (result ? "True" : "False"));
  else
    Log("GoogleLogin: True");
}

}  // namespace fw
