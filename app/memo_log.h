#pragma once

#include "heightfield/settings_log.h"

class QPlainTextEdit;

// The log panel as the core's settings log. Each line becomes a new last line of the memo, after whatever
// it holds (its initial empty line and any text the user typed), and the memo scrolls to show it.
class MemoLog : public heightfield::SettingsLog {
 public:
  explicit MemoLog(QPlainTextEdit* memo) : memo_(memo) {}
  void AppendLine(std::string_view line) override;

 private:
  QPlainTextEdit* memo_;
};
