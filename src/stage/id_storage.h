#pragma once
// What one side of the stage currently shows. Only the _value fields are used: the left side keeps
// the shown option value of each layer, the right side only its emotion (value followed by VarId).
#include <string>

namespace fw {

struct IdStorage {
  std::string face_id;
  std::string face_value;
  std::string emotion_value;
  std::string dress_id;
  std::string dress_value;
  std::string hair_id;
  std::string hair_value;
  std::string decoration_id;
  std::string decoration_value;
};

}  // namespace fw
