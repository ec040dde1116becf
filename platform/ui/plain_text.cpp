#include "platform/ui/plain_text.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace Platform::Ui {

namespace {

// A widget that chooses how to lay its text out says so by its text format
// (a label's, a box's): whatever its class, it is set to plain text before
// the widget lays anything out.
void takePlainText(QWidget& widget)
{
    if (widget.metaObject()->indexOfProperty("textFormat") >= 0 &&
        widget.property("textFormat").toInt() != Qt::PlainText)
        widget.setProperty("textFormat", QVariant::fromValue(Qt::PlainText));
}

// Every widget is polished once, before its first size or paint: the
// toolkit's tip and box polish theirs before they measure the text they
// were made with.
class PlainTextGate : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType())
            takePlainText(*static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

void installPlainTextGate()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application)
        application->installEventFilter(new PlainTextGate(application));
}

} // namespace Platform::Ui
