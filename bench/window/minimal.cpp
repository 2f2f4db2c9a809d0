// The yardsticks for the start-up benchmark: the least a Qt Widgets program
// does to show a window; given "text", the window holds one line of text,
// so it also pays for starting the font system, as every window with text does.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    const bool text = argc > 1 && std::strcmp(argv[1], "text") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("minimal");
    if (text) (new QVBoxLayout(&window))->addWidget(new QLabel("Hello world!"));
    window.show();
    return application.exec();
}
