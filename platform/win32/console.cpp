#include "platform/console.h"

#include <windows.h>

void set_console_utf8() { SetConsoleOutputCP(65001); }

void set_dpi_awareness() {
    // Looked up by name: the call exists from Windows 10 1703 on.
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (!user32) return;
    auto fn = reinterpret_cast<SetContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (fn) fn(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));
}
