#include "core/background_work.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

// What the object and its workers share: whom to deliver to (none once the object goes) and
// how many workers are still at work.
struct BackgroundWork::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    QObject* receiver = nullptr;
    int working = 0;
};

namespace {
QEvent::Type delivery_type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}
}  // namespace

BackgroundWork::Delivery::Delivery() : QEvent(delivery_type()) {}

BackgroundWork::BackgroundWork(std::chrono::milliseconds shutdown_bound, QObject* parent)
    : QObject(parent), shutdown_bound_(shutdown_bound), shared_(std::make_shared<Shared>()) {
    shared_->receiver = this;
}

BackgroundWork::~BackgroundWork() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // From here on a worker drops its result: no callback runs for an owner that is gone.
    shared_->receiver = nullptr;
    shared_->ended.wait_for(lock, shutdown_bound_, [this] { return shared_->working == 0; });
    // Results posted and not yet delivered go with this object's posted events.
}

int BackgroundWork::running() const { return undelivered_; }

void BackgroundWork::start(std::function<void()> body, Delivery* delivery) {
    ++undelivered_;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        ++shared_->working;
    }
    std::thread([body = std::move(body), delivery, shared = shared_]() mutable {
        body();
        body = nullptr;  // what the job held goes before its owner may be told
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->receiver != nullptr)
            QCoreApplication::postEvent(shared->receiver, delivery);
        else
            delete delivery;
        --shared->working;
        shared->ended.notify_all();
    }).detach();
}

bool BackgroundWork::event(QEvent* event) {
    if (event->type() != delivery_type()) return QObject::event(event);
    --undelivered_;
    static_cast<Delivery*>(event)->deliver();
    return true;
}
