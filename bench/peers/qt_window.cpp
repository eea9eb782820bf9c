// A minimal Qt 5 window for the Wayland benchmark: the size of simpledemo's output, simpledemo's
// gray, and the red rectangle filled in its paint event.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(160, 160, 164));
        painter.fillRect(20, 20, 180, 180, Qt::red);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Window window;
    window.setWindowTitle("bench qt peer");
    window.resize(1024, 768);
    window.show();
    return application.exec();
}
