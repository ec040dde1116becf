// A drag source for tests on an X display, as a file manager is one: a small
// window at the place given that, on a press of the left button, drags the
// files named after it (as file URLs) until the button goes up, over the
// display's own drag-and-drop protocol. Prints "dragging" once the drag
// runs, "taken" or "refused" as the window under the pointer answers, and
// "dropped <action>" at its end (0: nobody took the files); it then hides and
// answers for the files until it is ended.
//
//   velmora2-drag-source x y file...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> files) : files_(std::move(files)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;
        data->setUrls(files_);
        // Kept with the window: the files are asked for after the drop.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // What the window under the pointer answers, as the pointer's shape shows it.
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            std::printf(action == Qt::IgnoreAction ? "refused\n" : "taken\n");
            std::fflush(stdout);
        });
        std::printf("dragging\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
        // The target asks for the files after the drop: the source answers
        // until it is ended, as a file manager does.
        hide();
    }

private:
    QList<QUrl> files_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s x y file...\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QList<QUrl> files;
    for (int i = 3; i < argc; ++i)
        files.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    Source source(files);
    source.setWindowTitle(QStringLiteral("drag source"));
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 80, 60);
    source.show();
    std::printf("shown\n");
    std::fflush(stdout);
    // wait rule: the main loop of a helper program of the tests, which holds no project.
    return app.exec();
}
