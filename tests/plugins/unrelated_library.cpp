// A shared library that exports a function but neither generation's entry:
// modhost must call it no plug-in, without running it.
extern "C" __attribute__((visibility("default"))) int unrelatedAnswer() { return 42; }
