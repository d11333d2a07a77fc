#pragma once

#include <string>

// The decimal separator the window reads and logs its numbers with: the system locale's, read at start-up
// and again whenever the regional settings change (the window passes QEvent::LocaleChange on as Reread).
class LocaleSeparator {
 public:
  LocaleSeparator() { Reread(); }

  void Reread();
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
