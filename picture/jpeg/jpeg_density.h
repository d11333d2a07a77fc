#pragma once

#include <cstdint>

// The resolution a JPEG states in its JFIF segment, in dots a metre as Qt keeps it on its images. Qt gives
// an image 100 dots an inch (3937 a metre) where no GUI application runs, as in the command line and the
// Python module, and the screen's logical resolution once one does (96 dots an inch, 3780 a metre, on every
// ordinary Qt 6 screen): the window passes what Qt gives it, so each writes the bytes it always wrote.
struct JpegDensity {
  int dotsPerMetreX = 3937;
  int dotsPerMetreY = 3937;
};

// The JFIF segment's fields: the unit (1 dots an inch, 2 dots a centimetre) and the two densities.
struct JfifDensity {
  std::uint8_t unit;
  std::uint16_t x;
  std::uint16_t y;
};

// In whole dots an inch or whole dots a centimetre, whichever states `density` more nearly (a centimetre when
// both are as near); Qt's JPEG writer chooses so, and rounds the same way.
JfifDensity JfifDensityOf(JpegDensity density);
