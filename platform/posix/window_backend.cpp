// Debian's image library draws its windows with Qt. Its own showing converts
// the whole canvas twice (to RGB for a QImage, then to the screen's 32-bit
// layout while painting) and fills and repaints the whole window for every
// picture. Here the window's viewport paints the caller's pixels instead,
// already in Qt's 32-bit layout, and only the rectangle that changed. The
// library keeps everything else: the window, keys, the mouse callback and
// full screen. Main thread only (Qt's GUI thread).
#include "platform/window_backend.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QWidget>

namespace {

// A window manager's title bar and borders, which cannot be asked before the
// window is on the screen. Where a window is moved to is its content's place
// or its frame's, depending on whether the frame is known by then (a race
// with the window manager): the area leaves room for either.
const int title_bar_height = 40;
const int border_width = 8;

// Paints the caller's pixels into the viewport, and keeps the library's own
// zoom (which its viewport applies to mouse points on a wheel turn) at 1, so
// that a mouse point always means the same place of the image.
class ViewportPainter : public QObject {
public:
    QPointer<QGraphicsView> view;
    QImage image;  // wraps the caller's pixels, never owns them

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Paint:
                if (image.isNull()) return false;
                paint(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->region());
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
                if (view) QMetaObject::invokeMethod(view.data(), "resetZoom", Qt::DirectConnection);
                return false;
            default:
                return false;
        }
    }

private:
    void paint(QWidget* viewport, const QRegion& region) {
        QPainter painter(viewport);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& inside : region.intersected(image.rect())) {
            painter.drawImage(inside.topLeft(), image, inside);
        }
        // Outside the pixels (for the moment between a resize and the next
        // picture): black, as the letterbox.
        for (const QRect& r : region.subtracted(QRegion(image.rect()))) painter.fillRect(r, Qt::black);
    }
};

ViewportPainter* painter = nullptr;  // made once, lives as long as the process

QGraphicsView* find_view(const char* title) {
    if (!QApplication::instance()) return nullptr;
    const QString name = QString::fromUtf8(title);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name) return widget->findChild<QGraphicsView*>();
    }
    return nullptr;
}

}  // namespace

// waitKeyEx reports X keysyms here.
BackendKeys backend_keys() { return BackendKeys{0xff51, 0xff53, 0xffc8}; }

int backend_window_flags() {
    // Flags 0 would add a tool bar and a status bar and scale the canvas.
    // Free ratio: the shown image fills the window, and the window code
    // letterboxes it in black itself (Qt's own margins are light grey).
    const int window_normal = 0x00000000;
    const int window_gui_normal = 0x00000010;
    const int window_free_ratio = 0x00000100;
    return window_normal | window_gui_normal | window_free_ratio;
}

bool window_content_area(ScreenRect& area) {
    if (!QGuiApplication::instance()) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect work = screen->availableGeometry();
    if (work.width() <= 4 * border_width || work.height() <= 2 * title_bar_height + border_width) return false;
    area.x = work.x() + border_width;
    area.y = work.y() + title_bar_height;
    area.width = work.width() - 4 * border_width;
    area.height = work.height() - 2 * title_bar_height - border_width;
    return true;
}

void backend_window_made(const char* title) {
    QGraphicsView* view = find_view(title);
    if (!view) return;
    if (!painter) painter = new ViewportPainter;
    painter->view = view;
    painter->image = QImage();
    QWidget* viewport = view->viewport();
    // Every pixel is painted by the painter: no background fill before it.
    viewport->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport->setAutoFillBackground(false);
    viewport->installEventFilter(painter);
}

// Without the painter (no Qt window found: another backend) the library
// shows the canvas itself.
int backend_pixel_bytes() { return painter ? 4 : 3; }

bool present_pixels(const char*, const unsigned char* pixels, int width, int height, int stride,
                    int x, int y, int w, int h) {
    if (!painter) return false;
    // The window is gone (closed by its user): nothing to show into, and the
    // library's own call would open it again.
    if (!painter->view) return true;
    const QImage& image = painter->image;
    if (image.constBits() != pixels || image.width() != width || image.height() != height ||
        image.bytesPerLine() != stride) {
        painter->image = QImage(pixels, width, height, stride, QImage::Format_RGB32);
        painter->view->viewport()->update();
        return true;
    }
    painter->view->viewport()->update(QRect(x, y, w, h));
    return true;
}
