// Fills the placeholders of a text that comes from the resources or a file.
// Such a text is never handed to printf as a format: a translated string
// with one placeholder too many would read past the arguments. Each
// placeholder the text declares (%s, %d, %ld, %u, %lu, %x with flags and
// width, %%) takes the next argument; a number placed in %s is written in
// decimal and a text placed in %d is written as it is; placeholders beyond
// the arguments stay empty, and anything else is copied literally.
#pragma once

#include <cstddef>
#include <initializer_list>

struct FillArg {
  FillArg(const char* text) : text(text ? text : "") {}
  FillArg(long number) : number(number), isNumber(true) {}
  FillArg(int number) : number(number), isNumber(true) {}
  const char* text = "";
  long number = 0;
  bool isNumber = false;
};

// Writes at most size - 1 bytes and a terminator; returns the length the
// whole text would have had (as snprintf does).
size_t FillText(char* out, size_t size, const char* pattern, std::initializer_list<FillArg> args);

// The other placeholder form of message texts: "^0", "^1" and "^2" take the
// argument of that index (empty when there is none); a "^" before anything
// else is copied. Same buffer rules as FillText.
size_t FillCaretText(char* out, size_t size, const char* pattern, std::initializer_list<const char*> args);
