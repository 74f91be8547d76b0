// A module whose resources name an entry point it does not export (the
// loader must refuse it with a clear message).
extern "C" __attribute__((visibility("default"))) int SomethingElse(void) { return 0; }
