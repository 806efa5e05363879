// A library without any of the companion entries.
extern "C" int SomethingElse() { return 1; }
