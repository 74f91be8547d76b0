// Linked into every test program: the tests pin the Chinese edition's texts,
// so they ask for Chinese whatever the machine's locale, also when a test
// program is run by hand. Tests of other languages set VALLO_LANG
// themselves; programs they start inherit it.
#include <cstdlib>

namespace {
[[maybe_unused]] const int kChinese = setenv("VALLO_LANG", "zh", 1);
}  // namespace
