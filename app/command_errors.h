#pragma once

#include <functional>

#include <QString>

class QWidget;

// The caption of every error box: the application's title, not the window's caption.
inline const QString kApplicationTitle = QStringLiteral("Ripplesmith");

// The message as the error box shows it: a "." is appended when the last character sorts above "."
// ("... is not a valid integer value" gets one; a message ending in "." or ")" does not).
QString ErrorBoxText(const QString& message);

// Runs a command of the window. Whatever it throws ends the command there, with everything it did so far
// left in place, and is shown in a critical message box over `parent`; the window then carries on with the
// next event. This is the one place that catches the errors of the commands: exceptions never travel
// through Qt's event loop.
void RunCommand(QWidget* parent, const std::function<void()>& command);
