/*
 * Keeps exit handlers and key handlers for widgets and runs them at the right moments. A single
 * watcher object, created on first use and owned by the application, listens to
 * QApplication::focusChanged. When the focus moves between two widgets of the same top-level
 * window, it runs the handler stored for the widget that lost the focus. A running flag blocks any
 * nested run while a handler executes. Key handlers live in a filter object that is a child of its
 * control and is installed as that control's event filter; it is found again by scanning the
 * control's children. Every handler is called through guard.
 */
#include "platform/ui/Focus.h"

#include "platform/ui/Guard.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <unordered_map>
#include <vector>

namespace ui {

namespace {

// One watcher per application, on QApplication::focusChanged: focusOutEvent cannot tell a
// move inside the window from another window opening over it.
class ExitWatcher : public QObject {
public:
    // Parented to the application, so the watcher is deleted with it; the QPointer in exitWatcher
    // notices that and builds a new one for a later application.
    explicit ExitWatcher(QApplication* app) : QObject(app) {
        connect(app, &QApplication::focusChanged, this, &ExitWatcher::focusChanged);
    }

    void set(QWidget* control, std::function<void()> handler) {
        // An empty handler means "remove", so the map never holds an empty function that run would
        // call.
        if (!handler) {
            handlers_.erase(control);
            return;
        }
        // The destroyed connection is made when the control first gets a handler, so a deleted
        // control's pointer is dropped from the map before the address can be reused.
        if (handlers_.find(control) == handlers_.end()) {
            connect(control, &QObject::destroyed, this,
                    [this, control] { handlers_.erase(control); });
        }
        handlers_[control] = std::move(handler);
    }

    void run(QWidget* control) {
        const auto it = handlers_.find(control);
        // While a handler runs, focus moves it makes reach focusChanged and then this point, and
        // return here; runExit called from a handler is blocked the same way.
        if (running_ || it == handlers_.end()) {
            return;
        }
        // The copy keeps the function alive if the handler calls onExit on its own control and
        // replaces or erases the map entry.
        const std::function<void()> handler = it->second; // may be replaced while it runs
        running_ = true;
        // The destructor clears running_ on every way out of run, so one failing handler cannot
        // block all later exit handlers.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{running_};
        guard(handler)();
    }

private:
    void focusChanged(QWidget* old, QWidget* now) {
        // Ignores the focus entering or leaving the application (null), a refocus of the same
        // widget, and moves into another window such as a message box opening over this one.
        if (old == nullptr || now == nullptr || old == now || old->window() != now->window()) {
            return;
        }
        run(old);
    }

    std::unordered_map<QWidget*, std::function<void()>> handlers_;
    bool running_ = false;
};

ExitWatcher& exitWatcher() {
    static QPointer<ExitWatcher> watcher;
    if (watcher.isNull()) {
        // Q_ASSERT only checks in debug builds; the watcher needs a QApplication, not a bare
        // QCoreApplication.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        Q_ASSERT(app != nullptr);
        watcher = new ExitWatcher(app);
    }
    return *watcher;
}

class KeyFilter : public QObject {
public:
    // The control is the parent, so the filter dies with it, and parent() in eventFilter
    // identifies the control.
    explicit KeyFilter(QWidget* control) : QObject(control) { control->installEventFilter(this); }

    std::vector<KeyHandler> handlers;

    bool run(QKeyEvent& event) {
        // Iterating over a copy lets a handler call onKeyDown on the same control without
        // invalidating the loop; the new handler applies from the next key.
        const std::vector<KeyHandler> current = handlers; // a handler may attach another
        for (const KeyHandler& handler : current) {
            // used starts true, so a handler that throws inside the guard, and never assigns it,
            // counts as having used the key.
            bool used = true;
            guard([&] { used = handler(event); })();
            if (used) {
                return true;
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true swallows the key press before the control sees it; other events always
        // pass through.
        if (watched == parent() && event->type() == QEvent::KeyPress) {
            return run(*static_cast<QKeyEvent*>(event));
        }
        return false;
    }
};

// onKeyDown reuses the filter it finds, so each control has at most one KeyFilter.
KeyFilter* keyFilterOf(QWidget* control) {
    for (QObject* child : control->children()) {
        if (auto* filter = dynamic_cast<KeyFilter*>(child)) {
            return filter;
        }
    }
    return nullptr;
}

bool isTabStop(const QWidget* w, const QWidget* window) {
    // Qt::StrongFocus and Qt::WheelFocus include the TabFocus bit, so they qualify. Widgets that
    // hand their focus to a proxy are skipped.
    return w->window() == window && w->isEnabled() && w->isVisible() &&
           (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->focusProxy() == nullptr;
}

} // namespace

void onExit(QWidget* control, std::function<void()> handler) {
    exitWatcher().set(control, std::move(handler));
}

void runExit(QWidget* control) {
    if (control != nullptr) {
        exitWatcher().run(control);
    }
}

void leaveFocus(QWidget* window) {
    if (window != nullptr) {
        // Normalised to the top-level window; focusWidget may be null, which runExit ignores.
        runExit(window->window()->focusWidget());
    }
}

void focusNextTabStop(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    window = window->window();
    // With no focused widget, the walk starts from the window itself. If no widget qualifies, the
    // loop returns to start and the focus stays where it was.
    QWidget* start = window->focusWidget();
    if (start == nullptr) {
        start = window;
    }
    // The focus chain is circular, so walking it from the focused widget wraps by itself.
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
        if (isTabStop(w, window)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void onKeyDown(QWidget* control, KeyHandler handler) {
    KeyFilter* filter = keyFilterOf(control);
    if (filter == nullptr) {
        filter = new KeyFilter(control);
    }
    filter->handlers.push_back(std::move(handler));
}

bool runKeyHandlers(QWidget* control, QKeyEvent& event) {
    KeyFilter* filter = keyFilterOf(control);
    return filter != nullptr && filter->run(event);
}

} // namespace ui

namespace ui {

bool previewWindowKey(QWidget* window, QObject* watched, QEvent* event,
                      const std::function<bool(QWidget* control, QKeyEvent& key)>& handler) {
    // Events that are not key presses, or that belong to other windows, return false so they go on
    // to their target.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window) {
        return false;
    }
    bool used = true;
    guard(
        [&] { used = handler(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event)); })();
    return used;
}

} // namespace ui
