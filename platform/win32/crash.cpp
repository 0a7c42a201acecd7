#include "platform/crash.h"

void crash_prepare_thread() {}

void install_crash_handler(const std::string&, CrashLogFile) {}
