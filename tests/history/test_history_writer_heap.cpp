// The memory of the history's writer thread, in a process of its own: which heap each thread
// gets from the C library depends on the threads that came before it.

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/freed_memory.h"
#include "history/history_recorder.h"
#include "support/history_rows.h"

namespace {

int threads_of_this_process() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Resident KiB of the heaps the C library gives threads other than the first: anonymous
// mappings at a multiple of 64 MiB, the size each of them is reserved in.
qint64 thread_heaps_kib() {
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
    qint64 total = 0;
    bool thread_heap = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-')) {
            const quint64 start = fields[0].left(fields[0].indexOf('-')).toULongLong(nullptr, 16);
            thread_heap = fields.size() == 5 && fields[1] == "rw-p" && start % (64ULL << 20) == 0;
        } else if (thread_heap && fields.size() >= 2 && fields[0] == "Rss:") {
            total += fields[1].toLongLong();
        }
    }
    return total;
}

}  // namespace

class TestHistoryWriterHeap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The writer's thread leaves nothing allocated behind that would hold its heap, and the
    // heap goes back to the system when the thread ends, as the program sets it up.
    void the_writers_heap_goes_back_when_its_thread_ends() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizers' allocator keeps heaps of its own");
#endif
        freed_memory::give_back_promptly();
        // A running program's queue of posted events has long had room for a few; a thread
        // that posts to a queue with none grows it, and the queue then lives in that thread's heap.
        QObject receiver;
        for (int i = 0; i < 64; ++i) QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&receiver);
        QTemporaryDir dir;
        HistoryRecorder recorder(dir.path(), [](const QString&) {});
        QSignalSpy done(&recorder, &HistoryRecorder::row_done);
        const int threads_before = threads_of_this_process();
        const qint64 before = thread_heaps_kib();
        QVERIFY(before >= 0);
        const QDateTime t(QDate(2026, 4, 1), QTime(9, 0));
        for (int i = 0; i < 20; ++i)
            recorder.record(history_row(t.addSecs(i), HistoryOutcome::Ok, QStringLiteral("198.51.100.1")));
        QTRY_COMPARE(done.size(), 20);
        QTRY_VERIFY(!recorder.busy());
        QTRY_COMPARE(threads_of_this_process(), threads_before);
        // The thread's heap at its smallest, and what may lie free at its top untrimmed.
        const qint64 kept = thread_heaps_kib() - before;
        QVERIFY2(kept <= 96, qPrintable(QStringLiteral("%1 KiB kept").arg(kept)));
    }
};

QTEST_MAIN(TestHistoryWriterHeap)
#include "test_history_writer_heap.moc"
