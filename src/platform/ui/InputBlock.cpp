#include "platform/ui/InputBlock.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui {

InputBlock::InputBlock(QWidget* window) : window_(window != nullptr ? window->window() : nullptr) {
    qApp->installEventFilter(this);
}

InputBlock::~InputBlock() {
    qApp->removeEventFilter(this);
}

// Input reaches a window first as an event of its platform window, then of the widget under
// the pointer or with the focus; short cuts go to actions and short-cut objects, which count
// as their owning widget's. One owned by no widget is blocked.
bool InputBlock::isBlocked(QObject* target) const {
    if (window_.isNull()) {
        return false;
    }
    if (target->isWindowType()) {
        return static_cast<QWindow*>(target) == window_->windowHandle();
    }
    for (QObject* o = target; o != nullptr; o = o->parent()) {
        if (o->isWidgetType()) {
            return static_cast<QWidget*>(o)->window() == window_;
        }
    }
    return true;
}

bool InputBlock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::ContextMenu:
        return isBlocked(watched);
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace ui
