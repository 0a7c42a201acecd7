// Threading: start_web_server and stop_web_server run on the main thread. One
// accept thread (joined by stop_web_server) starts one detached thread per
// connection; those use the hub until they end, so the hub lives until the
// process ends. listen_socket is written only by the main thread: the accept
// thread gets its value when it starts and never reads the field.
#include "web/server.h"

#include <cstring>
#include <system_error>

#include "diag/run_log.h"
#include "platform/crash.h"
#include "web/clip_routes.h"
#include "web/command.h"
#include "web/http.h"
#include "web/stream.h"
#include "web/tablet_page.h"

bool start_web_server(WebHub& hub, int32_t port) {
    // Only the low 16 bits would reach the socket layer, and 0 would bind a
    // random port nobody can find: refuse instead of serving somewhere else.
    if (port < 1 || port > 65535) {
        log_line("web: port %d is out of range", port);
        return false;
    }
    if (!net_startup()) {
        log_line("web: WSAStartup failed");
        return false;
    }
    hub.listen_socket = tcp_socket();
    if (hub.listen_socket == invalid_socket_handle) {
        log_line("web: socket failed");
        return false;
    }
    set_reuse_address(hub.listen_socket);
    if (!bind_any_address(hub.listen_socket, port) || !listen_on(hub.listen_socket, 8)) {
        int error = last_socket_error();
        log_line("web: port %d is not available (error %d)", port, error);
        close_socket(hub.listen_socket);
        hub.listen_socket = invalid_socket_handle;
        return false;
    }
    try {
        hub.accept_thread = std::thread(accept_loop, std::ref(hub), hub.listen_socket);
    } catch (const std::system_error&) {
        close_socket(hub.listen_socket);
        hub.listen_socket = invalid_socket_handle;
        log_line("web: cannot start the accept thread");
        return false;
    }
    log_line("web: listening on port %d", port);
    return true;
}

void stop_web_server(WebHub& hub) {
    hub.stop_requested.store(true);
    if (hub.listen_socket != invalid_socket_handle) {
        wake_and_close_listener(hub.listen_socket);
        hub.listen_socket = invalid_socket_handle;
    }
    hub.jpeg_ready.notify_all();
    if (hub.accept_thread.joinable()) hub.accept_thread.join();
}

void accept_loop(WebHub& hub, socket_handle listener) {
    crash_prepare_thread();
    while (!hub.stop_requested.load()) {
        socket_handle s = accept_connection(listener);
        if (s == invalid_socket_handle) break;
        try {
            std::thread(handle_connection, std::ref(hub), s).detach();
        } catch (const std::system_error&) {
            // Out of threads: this tablet request goes unanswered, the
            // program and the next requests go on.
            close_socket(s);
            log_line("web: cannot start a connection thread");
        }
    }
}

void answer_request(WebHub& hub, socket_handle s, const std::string& request_text) {
    std::string target = request_target(request_text);
    switch (route_of_path(request_path(target))) {
    case Route::page:
        send_response(s, "200 OK", "text/html; charset=utf-8", tablet_page_bytes,
                      tablet_page_size);
        break;
    case Route::state:
        serve_state(hub, s);
        break;
    case Route::command:
        serve_command(hub, s, target);
        break;
    case Route::stream:
        serve_stream(hub, s);
        break;
    case Route::clips:
        serve_clip_route(hub, s, request_text, request_path(target));
        break;
    case Route::not_found: {
        static const char body[] = "not found";
        send_response(s, "404 Not Found", "text/plain", body, std::strlen(body));
        break;
    }
    }
}

void handle_connection(WebHub& hub, socket_handle s) {
    crash_prepare_thread();
    std::string request_text = read_request(s);
    answer_request(hub, s, request_text);
    close_socket(s);
}
