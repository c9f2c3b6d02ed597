/*
 * Makes a word-wrapped QLabel that reports its height for a given width. It asks its layout to
 * measure again whenever its width changes, because the number of wrapped lines depends on that
 * width.
 */
#include "app/WrappingTextField.hpp"

#include <QResizeEvent>

WrappingTextField::WrappingTextField(QWidget* parent) : WrappingTextField(QString(), parent)
{
}

WrappingTextField::WrappingTextField(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // The Minimum vertical policy keeps the label from shrinking below its hint, and
    // height-for-width lets the layout ask what height a given width needs.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum, QSizePolicy::Label);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setWordWrap(true);
}

QSize WrappingTextField::intrinsicContentSize() const
{
    if (!wordWrap())
    {
        return QLabel::sizeHint();
    }
    return QSize(width(), heightForWidth(width()));
}

void WrappingTextField::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Only a width change can alter the wrapped height, so a resize that changes height alone
    // requests nothing.
    if (wordWrap() && event->size().width() != event->oldSize().width())
    {
        // A new width may need a different number of lines: let the layout ask again.
        updateGeometry();
    }
}
