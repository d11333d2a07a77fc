// Ripplesmith: start-up. One window; the program reads no command line, configuration or saved state.
#include <QApplication>

#include "app/Unit1.h"
#include "app/command_errors.h"
#include "work/memory_reuse.h"

int main(int argc, char** argv) {
  work::KeepFreedMemoryForReuse();
  QApplication application(argc, argv);
  // The application's name, not its display name: Qt would append a display name to every window title,
  // and the window's caption stands alone. Error boxes carry this title.
  QApplication::setApplicationName(kApplicationTitle);
  QApplication::setApplicationVersion(QStringLiteral(RIPPLESMITH_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/ripplesmith.png")));
  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
