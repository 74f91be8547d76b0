// How deep a JSON text nests, found by a scan of its brackets before any
// parser sees it: a parser that recurses, or code that later walks or
// re-dumps the tree, would overflow its stack on a hostile file. Header-only,
// so plughost can use it without linking the modules' platform layer.
#pragma once

#include <string_view>

// True when no bracket outside a string nests deeper than `limit`.
inline bool JsonNestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}
