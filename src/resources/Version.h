// Focusgate's version, kept here only: the resource script's version block, CMake's
// project version and the release zip's name all read it.
#pragma once

#define FOCUSGATE_VERSION_MAJOR 0
#define FOCUSGATE_VERSION_MINOR 0
#define FOCUSGATE_VERSION_PATCH 0
#define FOCUSGATE_VERSION_BUILD 1
// The same four numbers as text; CMake stops the build when the two disagree.
#define FOCUSGATE_VERSION_TEXT "0.0.0.1"
