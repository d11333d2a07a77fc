#pragma once

#include "picture/jpeg/jpeg_density.h"

// The resolution Qt gives a new image while the window runs, taken from the screen: what the JPEGs the
// window saves and exports have always stated (96 dots an inch on ordinary Qt 6 screens, where the command
// line states Qt's 100 without a screen).
JpegDensity ScreenJpegDensity();
