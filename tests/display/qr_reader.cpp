/*
 * Passes the image region to zbar through a temporary PNG and returns what it prints.
 */
#include "qr_reader.h"

#include <cstdio>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

std::string decode_qr(const cv::Mat& image, const cv::Rect& r) {
    char path[] = "/tmp/slateview-qr-XXXXXX.png";
    // The 4 keeps the suffix .png, by which imwrite picks the format.
    const int fd = mkstemps(path, 4);
    if (fd < 0) return "(no temporary file)";
    close(fd);
    cv::imwrite(path, image(r));
    std::string out;
    const std::string command = std::string(ZBARIMG) + " --raw -q " + path;
    if (FILE* p = popen(command.c_str(), "r")) {
        // Lines over 255 characters arrive in pieces and are joined in out.
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    unlink(path);
    return out;
}
