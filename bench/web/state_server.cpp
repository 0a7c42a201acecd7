// The web server alone with a published state document, for load tests of
// "/state": state_server PORT SECONDS.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "web/server.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: state_server PORT SECONDS\n");
        return 2;
    }
    // Both outlive the connection threads.
    static WebHub* hub = new WebHub;
    static WebServer* server = new WebServer;
    LoopView view;  // playback at 1/30 of a 1 s clip, the camera on
    view.mode = Mode::playback;
    view.t = 437;
    view.k = 438;
    view.n = 1101;
    view.clip_length_ms = 1000;
    view.camera_ok = true;
    publish_state(*hub, view);
    if (!start_web_server(*server, *hub, std::atoi(argv[1]))) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    stop_web_server(*server);
    return 0;
}
