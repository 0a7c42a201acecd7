// Keeps a Wine session up for a test run: while it lives the Wine server,
// its service processes and the desktop process stay up, so no test's own
// program starts them (they would inherit that test's output pipes and hold
// its end back). It touches the window toolkit once so that the desktop is
// started now, then sleeps until the session is ended (wineserver -k), or
// for half an hour at most, should nobody end it.
//   wine_keeper READY_FILE
#include <chrono>
#include <fstream>
#include <thread>

#include <opencv2/highgui.hpp>

int main(int argc, char** argv) {
    cv::waitKey(1);
    if (argc > 1) std::ofstream(argv[1]) << "ready\n";
    std::this_thread::sleep_for(std::chrono::minutes(30));
    return 0;
}
