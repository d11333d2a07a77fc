#include "app/memo_log.h"

#include <QPlainTextEdit>
#include <QTextCursor>

void MemoLog::AppendLine(std::string_view line) {
  // appendPlainText() would put the first line into a lone empty block instead of after it; inserting a
  // block at the end keeps every line the memo already holds.
  QTextCursor cursor(memo_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  cursor.insertText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  memo_->setTextCursor(cursor);
  memo_->ensureCursorVisible();
}
