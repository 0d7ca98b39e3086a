#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace skribel {

// How far work done item by item (the characters of a text) got before it failed: `done`
// items for certain, then `unsure` more that may or may not have been done, when what would
// have told stopped answering.
struct Progress {
  std::size_t done = 0;
  std::size_t unsure = 0;
  bool operator==(const Progress&) const = default;
};

// A failure with a message a person can read. Wrapping keeps the cause inside, so that
// "failed to get local IP: no valid IP address found" still knows what it grew from.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The error "<context>: <cause's message>", holding the cause, its progress and its
  // withheld part.
  static Error wrap(std::string_view context, Error cause) {
    Error wrapped(std::string(context) + ": " + cause.message_);
    wrapped.progress_ = cause.progress_;
    if (cause.withheld_) {
      wrapped.withheld_ = {cause.withheld_->first + context.size() + 2, cause.withheld_->second};
    }
    wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
    return wrapped;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // How far the failed work got, when it had begun.
  const std::optional<Progress>& progress() const { return progress_; }
  Error& setProgress(Progress progress) {
    progress_ = progress;
    return *this;
  }

  // Marks `length` bytes of the message from `offset` as text a user typed: the message shows
  // it to whoever the error is answered to, the log never (see loggable()).
  Error& withhold(std::size_t offset, std::size_t length) {
    withheld_ = {offset, length};
    return *this;
  }
  // The message with its withheld part replaced by "[withheld]".
  std::string loggable() const {
    if (!withheld_) return message_;
    std::string text = message_;
    return text.replace(withheld_->first, withheld_->second, "[withheld]");
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::optional<Progress> progress_;
  std::optional<std::pair<std::size_t, std::size_t>> withheld_;  // offset, length
};

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success, or the error of an operation that yields nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace skribel
