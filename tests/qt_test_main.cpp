// The main of the tests of the Qt layers that need no display: one QCoreApplication for the whole run (the
// image format plugins are found through it), with a fixed C locale so texts do not depend on the machine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

int main(int argc, char** argv) {
  QLocale::setDefault(QLocale::c());
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
