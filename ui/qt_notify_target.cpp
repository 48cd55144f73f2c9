/*
 * Packs a message number and its parameter into a custom event and queues it for the receiver.
 */
#include "ui/qt_notify_target.h"

#include <QCoreApplication>

NotificationEvent::NotificationEvent(std::uint32_t msg, std::uintptr_t lParam)
    : QEvent(EventType()), m_msg(msg), m_lParam(lParam) {}

QEvent::Type NotificationEvent::EventType() {
    // Registered once, on first use; the initialization is thread-safe, so all threads see the
    // same type.
    static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kType;
}

void QtNotifyTarget::Post(std::uint32_t msg, std::uintptr_t lParam) {
    // postEvent is thread-safe and takes ownership of the event.
    QCoreApplication::postEvent(m_pReceiver, new NotificationEvent(msg, lParam));
}
