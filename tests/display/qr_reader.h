// QR codes read back from pixels by zbar, as a phone would read them.
#ifndef TESTS_DISPLAY_QR_READER_H
#define TESTS_DISPLAY_QR_READER_H

#include <string>

#include <opencv2/core.hpp>

// What zbar reads in a region of an image, one symbol per line.
std::string decode_qr(const cv::Mat& image, const cv::Rect& r);

#endif
