// Threading: log_line may run on any thread. log_mutex guards log_file and
// the console write; the message is formatted before it is taken. The crash
// handler reads log_file without the mutex (it must not block).
#include "diag/run_log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "diag/paths.h"
#include "diag/stamped_file.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

std::mutex log_mutex;                      // guards log_file and the two writes
std::atomic<std::FILE*> log_file{nullptr}; // atomic only so the crash handler may peek
std::string logs_dir;                      // written once by init_run_log

std::string format_line_stamp(const LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

}  // namespace

const std::string& logs_directory() { return logs_dir; }

std::FILE* run_log_file() { return log_file.load(); }

void init_run_log() {
    const char sep = path_separator();
    logs_dir = executable_directory() + sep + "logs";
    create_directory(logs_dir);  // an existing folder and a failure both pass
    std::FILE* file = nullptr;
    const std::string path = create_stamped_file(
        logs_dir, "", ".log", [&file](const std::string& p) { return create_held_text_file(p, &file); });
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        log_file.store(file);
    }
    log_line("log file: %s", path.c_str());
}

void log_line(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(log_mutex);
    std::string line = format_line_stamp(local_time());
    line += "  ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (std::FILE* file = log_file.load()) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
    }
    // Flushed whatever the console is (a pipe or a file is block-buffered),
    // so that a killed run's console still holds every line it logged.
    std::fflush(stdout);
}

void close_run_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (std::FILE* file = log_file.exchange(nullptr)) std::fclose(file);
}
