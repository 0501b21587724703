#pragma once
// Message boxes of the console front end: printed to the run's problems (its
// standard error) in UTF-8 as "[caption] text"; a question is answered from a
// fixed choice given on the command line, since nobody sits at the console.
#include <ostream>

#include "platform/message_box.h"

namespace norra::app {

class ConsoleMessages final : public platform::MessageBoxes {
 public:
  /// `out` is borrowed and must outlive the boxes.
  ConsoleMessages(bool answerYes, std::ostream& out) : answerYes_(answerYes), out_(out) {}
  int showMessage(const std::string& text, int style, const std::string& caption) override;

 private:
  bool answerYes_;
  std::ostream& out_;
};

}  // namespace norra::app
