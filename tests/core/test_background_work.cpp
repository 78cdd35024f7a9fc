// Work off the owner's thread: where the job and its callback run, and how the owner's end
// waits for a job that is still running.

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <semaphore>

#include "core/background_work.h"

using namespace std::chrono_literals;

namespace {
// Holds a job until the test lets it go.
struct Gate {
    std::binary_semaphore open{0};
    std::atomic<bool> job_ended{false};
};
}  // namespace

class TestBackgroundWork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_job_runs_off_the_thread_and_the_result_comes_back_on_it() {
        BackgroundWork work(1s);
        auto gate = std::make_shared<Gate>();
        QThread* job_thread = nullptr;
        QThread* done_thread = nullptr;
        QString result;
        work.run(
            [gate, &job_thread] {
                job_thread = QThread::currentThread();
                gate->open.acquire();
                return QStringLiteral("done");
            },
            [&](QString answer) {
                done_thread = QThread::currentThread();
                result = answer;
            });
        // The owner's event loop runs while the job waits.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(1);
        QTRY_VERIFY(ticks >= 3);
        QCOMPARE(work.running(), 1);
        QVERIFY(result.isEmpty());

        gate->open.release();
        QTRY_COMPARE(result, QStringLiteral("done"));
        QVERIFY(job_thread != nullptr && job_thread != QThread::currentThread());
        QCOMPARE(done_thread, QThread::currentThread());
        QCOMPARE(work.running(), 0);
    }

    void jobs_without_a_result_are_told_too() {
        BackgroundWork work(1s);
        std::atomic<int> ran{0};
        int told = 0;
        for (int i = 0; i < 3; ++i) work.run([&ran] { ++ran; }, [&told] { ++told; });
        QTRY_COMPARE(told, 3);
        QCOMPARE(ran.load(), 3);
    }

    // A job that does not end within the bound is left running: the owner goes after the
    // bound, the job ends later on its own, and its callback is never called.
    void the_owner_waits_no_longer_than_its_bound() {
        auto gate = std::make_shared<Gate>();
        bool told = false;
        QElapsedTimer clock;
        {
            auto work = std::make_unique<BackgroundWork>(300ms);
            work->run(
                [gate] {
                    gate->open.acquire();
                    gate->job_ended = true;
                    return 1;
                },
                [&told](int) { told = true; });
            clock.start();
            work.reset();
        }
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!gate->job_ended);

        gate->open.release();
        QTRY_VERIFY(gate->job_ended);
        QTest::qWait(20);  // a callback wrongly posted would run now
        QVERIFY(!told);
    }

    // A job that ends within the bound is waited for, no longer than it takes.
    void the_owner_waits_for_a_job_that_ends_within_the_bound() {
        auto gate = std::make_shared<Gate>();
        bool told = false;
        QElapsedTimer clock;
        {
            BackgroundWork work(60s);
            work.run(
                [gate] {
                    gate->open.acquire();
                    gate->job_ended = true;
                },
                [&told] { told = true; });
            std::thread([gate] {
                std::this_thread::sleep_for(50ms);
                gate->open.release();
            }).detach();
            clock.start();
        }
        QVERIFY(gate->job_ended);
        QVERIFY(clock.elapsed() < 30000);
        QTest::qWait(20);
        QVERIFY(!told);  // its owner was gone before the result could be handed over
    }
};

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "test_background_work.moc"
