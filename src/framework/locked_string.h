// A string shared between the window thread and a worker: every access is whole and locked.
#pragma once
#include <mutex>
#include <string>

class LockedString {
 public:
  LockedString() = default;
  explicit LockedString(std::string value) : value_(std::move(value)) {}
  LockedString& operator=(const std::string& value) {
    Set(value);
    return *this;
  }
  void Set(std::string value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  std::string Get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::string value_;
};
