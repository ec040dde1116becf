/*
 * Shows a text in a frameless Qt label that takes no activation. Each tip enters its Impl in a
 * shared set, through which destroyTipWindows deletes the labels while the TipWindow objects live
 * on. From then on the label is null, which each method checks: setters do nothing and getters
 * give 0 or false.
 */
#include "platform/ui/tip_window.h"

#include "platform/ui/shown_text.h"

#include <QLabel>

#include <set>

namespace Platform::Ui {

namespace {
// The live tips, whose windows the application's shut-down destroys.
std::set<TipWindow::Impl*> liveTips;
} // namespace

struct TipWindow::Impl {
    std::unique_ptr<QLabel> label = std::make_unique<QLabel>();
};

TipWindow::TipWindow() : impl_(std::make_unique<Impl>())
{
    QLabel& label = *impl_->label;
    label.setObjectName(QStringLiteral("ToolTips"));
    label.setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    label.setAttribute(Qt::WA_ShowWithoutActivating);
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(false);
    label.setMargin(3);
    label.setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; color: #000000; border: 1px solid #767676; }"));
    liveTips.insert(impl_.get());
}

TipWindow::~TipWindow()
{
    // Without this, destroyTipWindows would reach a freed Impl.
    liveTips.erase(impl_.get());
}

// Deletes only the labels; the entries stay in the set, so the loop's iterators hold and each
// destructor still finds its own.
void destroyTipWindows()
{
    for (TipWindow::Impl* tip : liveTips)
        tip->label.reset();
}

void TipWindow::setText(const std::wstring& text)
{
    if (!impl_->label)
        return;
    // Sized at once, so that width and height fit the text before the tip is placed or shown.
    impl_->label->setText(QString::fromStdWString(shownText(text)));
    impl_->label->adjustSize();
}

void TipWindow::moveTo(int x, int y)
{
    if (impl_->label)
        impl_->label->move(x, y);
}

void TipWindow::show()
{
    if (!impl_->label)
        return;
    impl_->label->show();
    impl_->label->raise();
}

void TipWindow::hide()
{
    if (impl_->label)
        impl_->label->hide();
}

bool TipWindow::isVisible() const
{
    return impl_->label && impl_->label->isVisible();
}

int TipWindow::width() const
{
    return impl_->label ? impl_->label->width() : 0;
}

int TipWindow::height() const
{
    return impl_->label ? impl_->label->height() : 0;
}

int TipWindow::x() const
{
    return impl_->label ? impl_->label->x() : 0;
}

int TipWindow::y() const
{
    return impl_->label ? impl_->label->y() : 0;
}

} // namespace Platform::Ui
