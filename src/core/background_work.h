#pragma once

#include <QEvent>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Runs jobs on worker threads and hands each result back on the thread of this object, to a
// callback that is never called once this object is gone. A job takes only what it owns or
// holds shared: it may outlive its owner. Going, the object waits for running jobs up to its
// bound and then leaves them to end on their own; their results are dropped. Each job has a
// thread of its own, started with the job and ended with it, so that the idle program keeps
// no thread; the result's delivery is allocated here, before the job starts.
class BackgroundWork final : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWork(std::chrono::milliseconds shutdown_bound, QObject* parent = nullptr);
    // Waits for the running jobs, the bound at most.
    ~BackgroundWork() override;

    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // `job()` runs on a worker thread; `done(result)` (or `done()` for a job without one) on
    // this object's thread, once the job has ended.
    template <typename Job, typename Done>
    void run(Job job, Done done);

    // Jobs started and not yet ended, their results not yet delivered included.
    int running() const;

protected:
    bool event(QEvent* event) override;

private:
    struct Delivery : QEvent {
        Delivery();
        virtual void deliver() = 0;
    };
    template <typename Result>
    struct ResultDelivery final : Delivery {
        explicit ResultDelivery(std::function<void(Result)> done) : done(std::move(done)) {}
        void deliver() override { done(std::move(*result)); }
        std::function<void(Result)> done;
        std::optional<Result> result;
    };
    struct PlainDelivery final : Delivery {
        explicit PlainDelivery(std::function<void()> done) : done(std::move(done)) {}
        void deliver() override { done(); }
        std::function<void()> done;
    };
    struct Shared;

    void start(std::function<void()> body, Delivery* delivery);

    std::chrono::milliseconds shutdown_bound_;
    std::shared_ptr<Shared> shared_;
    int undelivered_ = 0;
};

template <typename Job, typename Done>
void BackgroundWork::run(Job job, Done done) {
    using Result = std::invoke_result_t<Job&>;
    if constexpr (std::is_void_v<Result>) {
        auto* delivery = new PlainDelivery(std::function<void()>(std::move(done)));
        start([job = std::move(job)]() mutable { job(); }, delivery);
    } else {
        auto* delivery = new ResultDelivery<Result>(std::function<void(Result)>(std::move(done)));
        start([job = std::move(job), delivery]() mutable { delivery->result.emplace(job()); }, delivery);
    }
}
