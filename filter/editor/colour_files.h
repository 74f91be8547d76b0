// The two small text files of the tool panels' colour dialogs: a defined
// colour (three slider values) and a preset colour (a memory colour with its
// name and tag). Plain functions over plain records; no toolkit.
#pragma once

#include <cstddef>

#include "filter/settings/settings.h"

// A defined colour is stored as the three balance-slider values C-R, M-G,
// Y-B (-100..100); in memory as positions 0..1 (0.5 = grey).
constexpr int kDefineColourLineMax = 50;
// The longest first line of a preset file that is read; the name is cut
// there (and at 20 bytes) rather than spilling into the next line.
constexpr int kPresetLineMax = 53;
constexpr int kPresetNameMax = 20;

// Slider value of a position: round(position x 200) - 100, halves away
// from zero; positions outside 0..1 are held at the ends.
int DefineColourValueOf(float position);

// Parses the file's bytes. kErrFormat (and positions untouched) unless the
// first line holds exactly three integers within -100..100.
int DefineColourParse(const char* bytes, size_t size, float positions[3]);
// kErrOpen / kErrRead when the file cannot be read, else as the parser.
int DefineColourRead(const char* path, float positions[3]);
int DefineColourWrite(const char* path, const float positions[3]);

// Parses a preset file into *colour (enabled, chroma, hueAngle, amount,
// name, tag); kErrFormat leaves *colour untouched.
int PresetColourParse(const char* bytes, size_t size, MemoryColour* colour);
int PresetColourRead(const char* path, MemoryColour* colour);
int PresetColourWrite(const char* path, const MemoryColour& colour);

// A name as the dialogs keep it: control characters become spaces and it
// is cut to at most kPresetNameMax bytes without splitting a UTF-8
// character. out holds kPresetNameMax + 1 bytes.
void PresetCleanName(const char* in, size_t length, char* out);
