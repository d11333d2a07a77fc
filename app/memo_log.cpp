#include "app/memo_log.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

void MemoLog::AppendLine(std::string_view line) {
  QTextDocument* document = memo_->document();
  // The user may edit the log, and undo takes back those edits; the lines the program appends are the
  // record of what was drawn and must not be undone. The document cannot leave an insertion out of its
  // history while keeping the rest, so the history ends here: without this, Ctrl+Z would take back the
  // program's lines, and the history would grow with every command for the whole session.
  document->setUndoRedoEnabled(false);
  // appendPlainText() would put the first line into a lone empty block instead of after it; inserting a
  // block at the end keeps every line the memo already holds.
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  cursor.insertText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  document->setUndoRedoEnabled(true);
  memo_->setTextCursor(cursor);
  memo_->ensureCursorVisible();
}
