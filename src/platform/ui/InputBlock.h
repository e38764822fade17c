#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ui {

// While alive, no key press, click or wheel turn reaches the given window: work that lets
// the event loop run to repaint (progress texts) cannot be started again or interrupted by
// the user meanwhile. Input made in that time is dropped, not delivered afterwards. Every
// other window, above all a message, question or error dialog shown while the work runs,
// takes its own keys and clicks.
class InputBlock : public QObject {
public:
    explicit InputBlock(QWidget* window);
    ~InputBlock() override;
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isBlocked(QObject* target) const;

    QPointer<QWidget> window_;
};

} // namespace ui
