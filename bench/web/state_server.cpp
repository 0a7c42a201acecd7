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
    publish_state(*hub, "playback", 2, true, 437, 438, 1101, 1000, true, 0);
    if (!start_web_server(*server, *hub, std::atoi(argv[1]))) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    stop_web_server(*server);
    return 0;
}
