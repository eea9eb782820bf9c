// A minimal Qt 5 plain-text edit where simpledemo has its memo (client 192,208, 297x33), words
// wrapped, the caret steady so that only the text changes what the watcher sees. For the key
// latency benchmark.
#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0);
    QWidget window;
    window.setWindowTitle("bench qt peer");
    window.resize(640, 480);
    QPlainTextEdit edit(&window);
    edit.setGeometry(192, 208, 297, 33);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.show();
    edit.setFocus();
    return app.exec();
}
