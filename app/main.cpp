// Entry point: start-up in a fixed order, the control loop, shutdown in a
// fixed order, exit code 0 (1 when there is no display to show the window
// on). Single-threaded until the camera transfer and the web server start;
// every object here lives for the whole run.
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "app/clip_save.h"
#include "app/control_loop.h"
#include "app/options.h"
#include "app/version.h"
#include "camera/camera.h"
#include "camera/decode.h"
#include "camera/record_store.h"
#include "diag/crash_dump.h"
#include "diag/environment.h"
#include "diag/run_log.h"
#include "diag/viewer_addresses.h"
#include "display/window.h"
#include "platform/console.h"
#include "platform/display.h"
#include "web/command.h"
#include "web/hub.h"
#include "web/server.h"

namespace {

const char* const no_display_line =
    "no display: start the program from the desktop, or set DISPLAY";

}  // namespace

int main(int argc, char** argv) {
    set_console_utf8();
    set_dpi_awareness();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_WARNING);

    Settings settings;
    const ParsedOptions options = parse_options(settings, argc, argv);
    // Asked what the program is: nothing is opened and no log is written.
    if (options.request == StartRequest::help) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }
    if (options.request == StartRequest::version) {
        std::printf("SlateView %s\n", SLATEVIEW_VERSION);
        return 0;
    }

    init_run_log();
    install_crash_dump_filter();
    log_line("SlateView start (shutter=1/%u, record %.1f s, pre-trigger %.2f s, port %d)",
             settings.shutter, settings.record_seconds, settings.pre_seconds, settings.port);
    log_line("version %s", SLATEVIEW_VERSION);
    for (const std::string& note : options.notes) log_line("%s", note.c_str());
    report_environment();
    // Some toolkits end the process when there is no display: ask first,
    // before the camera and the server are started for nothing.
    if (!display_available()) {
        log_line("%s", no_display_line);
        close_run_log();
        return 1;
    }
    remove_clip_save_leftovers(logs_directory());

    CameraState camera;
    start_camera(camera, {settings.shutter, settings.record_seconds, settings.pre_seconds});

    // Detached connection threads may touch the hub and the server until the
    // process ends, so neither is ever destroyed; only the hub's contents are
    // released at the end.
    static WebHub* const hub = new WebHub;
    static WebServer* const server = new WebServer;
    server->clips_folder = logs_directory();
    server->max_viewers = settings.max_viewers;
    std::string control_key;
    if (settings.control_key) {
        control_key = new_control_key();
        server->control_key.required = true;
        server->control_key.key = control_key;
        if (control_key.empty()) log_line("control key: no random source, tablet commands are off");
    }
    start_web_server(*server, *hub, settings.port);

    const std::vector<std::string> addresses = viewer_addresses();
    for (const std::string& address : addresses) {
        const std::string url =
            tablet_url(address, settings.port) + (control_key.empty() ? "" : key_query(control_key));
        log_line("address: %s", url.c_str());
    }

    OperatorWindow window;
    const bool window_made = create_window(window, settings.fullscreen);
    DecodeBuffers decode;
    ClipSaver saver;
    if (window_made) {
        init_decode_buffers(decode, camera);
        LoopResources resources{&settings, &camera, hub,    &addresses, &window,
                                &decode,   &saver,  &control_key};
        resources.port_busy = server->port_unavailable;
        run_control_loop(resources);
    } else {
        log_line("%s", no_display_line);
    }

    log_line("stopping");
    stop_clip_saver(saver);
    stop_web_server(*server);
    close_record_window(*camera.store);
    stop_camera(camera);
    close_window();
    log_line("SlateView end");
    close_run_log();

    release_hub_contents(*hub);
    return window_made ? 0 : 1;
}
