#pragma once
// Message boxes of the console front end: printed to standard error in UTF-8
// as "[caption] text"; a question is answered from a fixed choice given on the
// command line, since nobody sits at the console.
#include "platform/message_box.h"

namespace norra::app {

class ConsoleMessages final : public platform::MessageBoxes {
 public:
  explicit ConsoleMessages(bool answerYes) : answerYes_(answerYes) {}
  int showMessage(const std::string& text, int style, const std::string& caption) override;

 private:
  bool answerYes_;
};

}  // namespace norra::app
