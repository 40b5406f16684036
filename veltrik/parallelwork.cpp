#include "parallelwork.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Veltrik {
namespace {

using RangeFn = std::function<void(size_t, size_t)>;

// How long a worker polls for the next job before it sleeps, and the caller for the workers to leave its job.
constexpr int kWorkerPollMicros = 100;
constexpr int kCallerPollMicros = 1000;

thread_local bool insideWork = false;

// Waits for done() by polling it for up to `micros` microseconds: a thread woken from sleep starts tens of
// microseconds late, about the time a load's keys take between one spread job and the next. True once done().
template <class Done>
bool PollFor(int micros, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (unsigned i = 0;; ++i) {
        if (done())
            return true;
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until)
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

int AllowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// One job at a time: its ranges are taken in turn by the caller and the workers, each range by whoever asks first.
struct Job {
    const RangeFn* f = nullptr;
    size_t n = 0, chunk = 0, ranges = 0;
    std::atomic<size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;

    void Work()
    {
        insideWork = true;
        for (size_t r = next.fetch_add(1); r < ranges; r = next.fetch_add(1)) {
            const size_t begin = r * chunk;
            try {
                (*f)(begin, std::min(n, begin + chunk));
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::current_exception();
            }
        }
        insideWork = false;
    }
};

class Pool {
public:
    explicit Pool(int workers)
    {
        threads.reserve(static_cast<size_t>(workers));
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([this] { WorkerLoop(); });
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        wake.notify_all();
        for (std::thread& t : threads)
            t.join();
    }
    int Threads() const { return static_cast<int>(threads.size()) + 1; }

    // False where another thread's job runs: the caller then does the work itself.
    bool Run(size_t n, size_t chunk, const RangeFn& f)
    {
        std::unique_lock<std::mutex> busy(jobMutex, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        Job job;
        job.f = &f;
        job.n = n;
        job.chunk = chunk;
        job.ranges = (n + chunk - 1) / chunk;
        {
            std::lock_guard<std::mutex> lock(m);
            current = &job;
            ++generation;
        }
        wake.notify_all();
        job.Work();
        {
            // Every range is taken once the caller's own loop has ended; the job may go once no worker holds it.
            std::unique_lock<std::mutex> lock(m);
            current = nullptr;
        }
        if (!PollFor(kCallerPollMicros, [this] { return holding.load() == 0; })) {
            std::unique_lock<std::mutex> lock(m);
            idle.wait(lock, [this] { return holding.load() == 0; });
        }
        if (job.error)
            std::rethrow_exception(job.error);
        return true;
    }

private:
    void WorkerLoop()
    {
        unsigned long long seen = 0;
        for (;;) {
            Job* job = nullptr;
            PollFor(kWorkerPollMicros, [&] { return generation.load() != seen || stop.load(); });
            {
                std::unique_lock<std::mutex> lock(m);
                wake.wait(lock, [&] { return stop.load() || generation.load() != seen; });
                if (stop)
                    return;
                seen = generation;
                job = current;
                if (!job)
                    continue;
                ++holding;
            }
            job->Work();
            {
                std::lock_guard<std::mutex> lock(m);
                --holding;
            }
            idle.notify_all();
        }
    }

    std::vector<std::thread> threads;
    std::mutex jobMutex;  // held by the caller of the job that runs
    std::mutex m;         // guards what follows
    std::condition_variable wake, idle;
    Job* current = nullptr;
    std::atomic<unsigned long long> generation{0};
    std::atomic<int> holding{0};  // workers inside current's Work
    std::atomic<bool> stop{false};
};

Pool& ThePool()
{
    static Pool pool(std::min(AllowedCores(), 8) - 1);
    return pool;
}

}  // namespace

void ParallelFor(size_t n, size_t grain, const RangeFn& f)
{
    if (n == 0)
        return;
    grain = std::max<size_t>(grain, 1);
    if (ParallelWorkEnabled() && !insideWork && n >= 2 * grain) {
        Pool& pool = ThePool();
        const size_t threads = static_cast<size_t>(pool.Threads());
        // A few ranges per thread, so that a thread slowed by others sharing its core holds up little.
        const size_t chunk = std::max(grain, (n + 4 * threads - 1) / (4 * threads));
        if (threads > 1 && n > chunk && pool.Run(n, chunk, f))
            return;
    }
    f(0, n);
}

bool& ParallelWorkEnabled()
{
    static bool on = true;
    return on;
}

}  // namespace Veltrik
