#pragma once
// A small world for the server client: a runtime on the manual clock with the scripted
// transport, a data folder, a fixed device id, and two screens (library 0, reader 1) that hold
// the state objects, a loading screen with its error panel, and a server client.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "assets/loading_helper.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "server/parse_json.h"
#include "server/scripted_http_fake.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "support/test_device.h"
#include "support/tls_fixture.h"

namespace fw::test {

using FixedDevice = TestDevice;  // id "device-1"

// The loading screen with an error panel laid out as the client expects: the panel's first
// child holds the close button as its fourth child.
inline LoadingHelper& BuildLoading(Element& root) {
  Element& host = root.AddChild("LoadingHelper");
  auto& loading = host.AddComponent<LoadingHelper>();
  Element& panel = root.AddChild("ErrorPanel");
  Element& content = panel.AddChild("Content");
  for (const char* name : {"Title", "Icon", "Message", "Close"}) content.AddChild(name);
  content.Child(3)->EnsureButton();
  content.Child(2)->EnsureText();
  panel.SetActive(false);
  loading.errorRewardPanel = &panel;
  loading.messageErrorReward = content.Child(2);
  return loading;
}

struct ClientWorld {
  explicit ClientWorld(const std::string& dataFolder, Http& http, const std::string& server = "https://game.test")
      : files(dataFolder) {
    settings.Set(Settings::kServerUrl, server);
    rt.services.http = &http;
    rt.services.files = &files;
    rt.services.device = &device;
    rt.services.settings = &settings;
    rt.AddPoller([&http] { http.Poll(); });
    for (int index : {0, 1})
      rt.RegisterScreen(index, index == 0 ? "Library" : "Reader", [](Element& root) {
        CreateStorageData(root);
        CreateVariableManager(root);
        BuildLoading(root);
        root.AddChild("ParseJson").AddComponent<ParseJson>();
      });
  }
  void Open(int screen) {
    rt.LoadScreen(screen);
    rt.RunFrame();
  }

  ParseJson& client() { return *rt.FindObjectOfType<ParseJson>(); }
  StorageData& storage() { return *StorageData::Instance(); }
  VariableManager& variables() { return *VariableManager::Instance(); }
  LoadingHelper& loading() { return *LoadingHelper::Instance(); }

  Files files;
  FixedDevice device;
  Settings settings;
  Runtime rt;
};

}  // namespace fw::test
