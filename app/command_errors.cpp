/*
 * Runs a command and turns whatever it throws into text for one modal error box. ErrorMessage
 * picks the text by exception type, and ErrorBoxText finishes it before it is shown.
 */
#include "app/command_errors.h"

#include <exception>
#include <new>
#include <stdexcept>

#include <QMessageBox>

#include "work/user_message.h"

QString ErrorBoxText(const QString& message) {
  return QString::fromStdString(work::UserMessage(message.toStdString()));
}

namespace {

// The message of an exception that escaped a command, as text for the user.
QString ErrorMessage(const std::exception_ptr& error) {
  // Rethrowing lets the handlers sort the error by type. std::bad_alloc derives from
  // std::exception, so its handler must stay first or its own wording would never be reached.
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Not enough memory to complete the command");
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unexpected error");
  }
}

}  // namespace

void RunCommand(QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    QMessageBox::critical(parent, kApplicationTitle, ErrorBoxText(ErrorMessage(std::current_exception())));
  }
}
