#pragma once
// Message boxes as the updater uses them: a text, a style number and a
// caption. The view realises this interface; tests record and answer it.
#include <string>

namespace norra::platform {

/// Style numbers of the message boxes (icon and buttons), as the updater's
/// texts are written against them.
namespace message_style {
inline constexpr int kError = 16;        // error icon, OK
inline constexpr int kWarning = 48;      // warning icon, OK
inline constexpr int kInformation = 64;  // information icon, OK
inline constexpr int kYesNo = 292;       // question icon, Yes and No, No the default
}  // namespace message_style

/// The result a Yes button gives; the only result any caller tests.
inline constexpr int kMessageResultYes = 6;

/// The caption a box gets when its caller names none.
inline const std::string kDefaultMessageCaption = "信息：";

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  /// Shows a task-modal box and returns the pressed button (kMessageResultYes
  /// for Yes).
  virtual int showMessage(const std::string& text, int style, const std::string& caption) = 0;
};

}  // namespace norra::platform
