// The framework's exceptions and the boundary that reports them: a handler that throws ends its
// own command, the error is shown, and the window goes on with the next message. Window thread.
#pragma once
#include <exception>
#include <string>

class CException {
 public:
  virtual ~CException() = default;
  // The text the user is shown.
  virtual std::string GetErrorMessage() const = 0;
  // Shows the text in a message box owned by the main window.
  void ReportError() const;
};

// Memory ran out during a command that put back what it could; the text says what failed.
class CMemoryException : public CException {
 public:
  explicit CMemoryException(std::string text) : text_(std::move(text)) {}
  std::string GetErrorMessage() const override { return text_; }

 private:
  std::string text_;
};

namespace framework {
// Shows what the exception says (a CException its own text, anything else a general text).
void ReportException(std::exception_ptr error);
}  // namespace framework
