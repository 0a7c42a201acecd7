// The web server alone, for tests that drive it from outside the process
// (under a descriptor limit, say, or a browser on saved clips):
// serve_probe PORT [CLIPS_FOLDER [SPARE]] (an empty CLIPS_FOLDER: none).
// With SPARE, the probe then takes every descriptor the process may still
// open but SPARE, as another part of the program could, so that accept runs
// short before the server's own share is used up. Serves until its standard
// input ends.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "web/server.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: serve_probe PORT [CLIPS_FOLDER [SPARE]]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the log lines reach the test at once
    // Both outlive the connection threads.
    static WebHub* hub = new WebHub;
    static WebServer* server = new WebServer;
    if (argc > 2) server->clips_folder = argv[2];
    LoopView view;  // live at 1/30, a 1 s clip, the camera on
    view.clip_length_ms = 1000;
    view.camera_ok = true;
    publish_state(*hub, view);
    if (!start_web_server(*server, *hub, std::atoi(argv[1]))) return 1;
    std::vector<std::FILE*> taken;
    if (argc > 3) {
        while (std::FILE* f = std::fopen("/dev/null", "r")) taken.push_back(f);
        for (int i = std::atoi(argv[3]); i > 0 && !taken.empty(); --i) {
            std::fclose(taken.back());
            taken.pop_back();
        }
        std::printf("probe: holding %zu descriptors\n", taken.size());
    }
    while (std::getchar() != EOF) {
    }
    stop_web_server(*server);
    for (std::FILE* f : taken) std::fclose(f);
    return 0;
}
