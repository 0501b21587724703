#pragma once
// Message boxes for tests: remembers every box shown and answers with a
// fixed button (No unless told otherwise).
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace norra::testing {

class RecordingMessages final : public platform::MessageBoxes {
 public:
  struct Shown {
    std::string text;
    int style;
    std::string caption;
  };

  int showMessage(const std::string& text, int style, const std::string& caption) override {
    shown.push_back({text, style, caption});
    return answer;
  }

  std::vector<Shown> shown;
  int answer = 7;  // No
};

}  // namespace norra::testing
