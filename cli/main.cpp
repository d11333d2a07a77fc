// ripplesmith-render: renders and writes height maps from settings, without a display.
#include <QCoreApplication>

#include "cli/render_command.h"
#include "work/memory_reuse.h"

int main(int argc, char** argv) {
  work::KeepFreedMemoryForReuse();
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ripplesmith-render"));
  QCoreApplication::setApplicationVersion(QStringLiteral(RIPPLESMITH_VERSION));
  return RunRenderCommand(QCoreApplication::arguments());
}
