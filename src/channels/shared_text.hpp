#pragma once
// An immutable text shared by reference: one buffer however many readers hold it, with the
// kind its sender marked it as (0 unless marked), so a reader can pass over a kind unread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavel::channels {

class SharedText {
 public:
  SharedText() : text_(empty()) {}
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  SharedText(std::string text, std::uint8_t kind) : SharedText(std::move(text)) { kind_ = kind; }

  std::uint8_t kind() const { return kind_; }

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
  std::uint8_t kind_ = 0;
};

}  // namespace kavel::channels
