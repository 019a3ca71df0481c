#pragma once
// An immutable text shared by reference: one buffer however many readers hold it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kavel::channels {

class SharedText {
 public:
  SharedText() : text_(empty()) {}
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}

  const std::string& str() const { return *text_; }
  operator const std::string&() const { return *text_; }
  const char* data() const { return text_->data(); }
  std::size_t size() const { return text_->size(); }
  // Iteration over the bytes (lets JSON readers take the text directly).
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }

  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }

 private:
  static const std::shared_ptr<const std::string>& empty() {
    static const auto none = std::make_shared<const std::string>();
    return none;
  }
  std::shared_ptr<const std::string> text_;
};

}  // namespace kavel::channels
