#pragma once
// The one owner of a GDI object (brush, font, pen, bitmap): DeleteObject is
// written only here.
#include <windows.h>

namespace norra::platform::win32 {

template <typename Object>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Object object) : object_(object) {}
  ~GdiObject() { reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  Object get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  /// Deletes the object held, then holds `object` (none by default).
  void reset(Object object = nullptr) {
    if (object_) DeleteObject(object_);
    object_ = object;
  }

 private:
  Object object_ = nullptr;
};

}  // namespace norra::platform::win32
