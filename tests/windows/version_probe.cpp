// Code for the version-resource test library; only its resource matters.
extern "C" int version_probe_answer() { return 42; }
