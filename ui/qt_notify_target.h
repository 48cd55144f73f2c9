#pragma once
// Delivers the worker's and the reader's notifications to a window: each Post queues a
// NotificationEvent for the receiver's thread, so the receiver handles them one at a time, in
// posting order, on its own thread. Posting never waits.

#include <QEvent>
#include <QObject>
#include <cstdint>

#include "base/notifications.h"

class NotificationEvent : public QEvent {
public:
    NotificationEvent(std::uint32_t msg, std::uintptr_t lParam);
    static QEvent::Type EventType();

    const std::uint32_t m_msg;
    const std::uintptr_t m_lParam;
};

class QtNotifyTarget : public NotifyTarget {
public:
    explicit QtNotifyTarget(QObject* pReceiver) : m_pReceiver(pReceiver) {}
    void Post(std::uint32_t msg, std::uintptr_t lParam) override;

private:
    QObject* const m_pReceiver;
};
