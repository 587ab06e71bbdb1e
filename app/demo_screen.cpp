/*
 * Builds a fixed 1080 by 1920 layout under the given root, without looking at saved data or the
 * network. The panel gets two named animator clips, and the button's listener picks between them
 * from the panel's current alpha, so no separate shown or hidden flag is kept. The picture is
 * decoded while the screen is built, through the image codec in the current Runtime's services.
 */
#include "demo_screen.h"

#include "platform/image.h"
#include "platform/log.h"
#include "platform/runtime.h"

extern const uint8_t kDemoPicturePng[];
extern const std::size_t kDemoPicturePngSize;

namespace fw {

void BuildDemoScreen(Element& root) {
  Element& background = root.AddChild("Background");
  background.size = {1080, 1920};
  background.EnsurePicture().color = {0.13f, 0.11f, 0.22f, 1};

  Element& panel = root.AddChild("Panel");
  panel.position = {90, 260};
  panel.size = {900, 1040};
  panel.EnsurePicture().color = {0.98f, 0.93f, 0.86f, 1};
  Animator& animator = panel.EnsureAnimator();
  animator.clips["FadeOut"].tweens = {{TweenProperty::Alpha, 1, 0.2f, 0.5f, 0}};
  animator.clips["FadeIn"].tweens = {{TweenProperty::Alpha, 0.2f, 1, 0.5f, 0}};

  Element& picture = panel.AddChild("Picture");
  picture.EnsurePicture();
  // A missing codec and a failed decode both end in the else branch, which still sets a size
  // because the centring below divides up whatever width is there.
  ImageCodec* codec = Runtime::Current().services.images;
  std::vector<uint8_t> png(kDemoPicturePng, kDemoPicturePng + kDemoPicturePngSize);
  if (ImagePtr image = codec ? codec->Decode(png) : nullptr) {
    picture.picture->image = image;
    picture.SetNativeSize();
  } else {
    LogError("Demo: the picture did not decode");
    picture.size = {256, 256};
  }
  picture.scale = {1.6f, 1.6f};
  // Centres by the unscaled width: the 256 fallback in the 900 panel gives x = 322.
  picture.position = {(panel.size.x - picture.size.x) / 2, 180};

  Element& welcome = panel.AddChild("Welcome");
  welcome.position = {40, 700};
  welcome.size = {820, 200};
  Text& text = welcome.EnsureText();
  text.text = "Добро пожаловать в Fablewick";
  text.fontSize = 64;
  text.bold = true;
  text.align = TextAlign::Center;
  text.color = {0.25f, 0.12f, 0.3f, 1};

  Element& name = root.AddChild("NameField");
  name.position = {140, 1360};
  name.size = {800, 110};
  name.EnsurePicture().color = {1, 1, 1, 0.9f};
  Text& nameStyle = name.EnsureText();
  nameStyle.fontSize = 48;
  nameStyle.marginLeft = nameStyle.marginRight = 24;
  nameStyle.marginTop = 24;
  nameStyle.color = {0.1f, 0.1f, 0.1f, 1};
  name.input.emplace();
  name.input->hint = "Как зовут героиню?";
  name.input->characterLimit = 24;

  Element& button = root.AddChild("FadeButton");
  button.position = {240, 1560};
  button.size = {600, 150};
  button.EnsurePicture().color = {0.86f, 0.3f, 0.45f, 1};
  Element& label = button.AddChild("Label");
  label.size = button.size;
  Text& labelText = label.EnsureText();
  labelText.text = "Скрыть панель";
  labelText.fontSize = 52;
  labelText.align = TextAlign::Center;
  labelText.color = {1, 1, 1, 1};
  // The panel and label text are held by reference, so both must live as long as this listener.
  button.EnsureButton().AddListener([&panel, &labelText] {
    // 0.5 lies between the clips' end values, 1 and 0.2. A press during a fade goes by the alpha
    // reached so far.
    bool hide = panel.alpha > 0.5f;
    panel.animator->Play(hide ? "FadeOut" : "FadeIn");
    labelText.text = hide ? "Показать панель" : "Скрыть панель";
  });
}

}  // namespace fw
