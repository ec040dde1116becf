#include "platform/ui/focus_style.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionButton>

namespace Platform::Ui {

namespace {

// The desktop's style, with one change: a focused push button always shows a
// ring in the palette's highlight colour. The style alone marks focus only
// after a key moved it inside that window, so a dialog that gives a button the
// focus when it opens showed no mark, and a person could not see which button
// Enter presses. The same ring is drawn however the focus came, by the mouse,
// by Tab or by the program.
class FocusMarkStyle : public QProxyStyle {
public:
    static constexpr int FocusRingWidth = 2;
    static constexpr int FocusRingInset = 2; // pixels inside the button's edge
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button || !(option->state & State_HasFocus)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The style's own faint mark would sit under ours only after a key press.
        QStyleOptionButton plain = *button;
        plain.state &= ~State_KeyboardFocusChange;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Highlight), FocusRingWidth));
        painter->setBrush(Qt::NoBrush);
        const qreal inset = FocusRingInset + FocusRingWidth / 2.0;
        painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), 2, 2);
        painter->restore();
    }
};

} // namespace

void installFocusMarkStyle()
{
    QApplication::setStyle(new FocusMarkStyle);
}

} // namespace Platform::Ui
