// A shared library that is not a plug-in module: no resource table.
extern "C" __attribute__((visibility("default"))) int PlainLibraryFunction(void) { return 42; }
