/*
 * Prints each message box as "[caption] text", converted from GBK to UTF-8, and answers a Yes/No
 * question with the fixed choice given at construction.
 */
#include "app/console_messages.h"

#include "platform/text_encoding.h"

namespace norra::app {

int ConsoleMessages::showMessage(const std::string& text, int style, const std::string& caption) {
  bool question = style == platform::message_style::kYesNo;
  out_ << "[" << platform::gbkToUtf8(caption) << "] " << platform::gbkToUtf8(text);
  if (question) out_ << platform::gbkToUtf8(answerYes_ ? " -> 是" : " -> 否");
  out_ << '\n';
  // 7 is the No button's result.
  return question && answerYes_ ? platform::kMessageResultYes : 7;
}

}  // namespace norra::app
