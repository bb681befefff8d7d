/*
 * Stands in for write() and logs the calls that reach one watched descriptor, with the time just
 * before and just after the real call. A watch arms the descriptor when it is built and disarms it
 * when it goes. The log is global, so a second watch would empty the list of the first. The mutex
 * guards that list, while the atomic descriptor lets unwatched writes pass without a lock.
 */
#include "hostwrites.h"

#include <atomic>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<int> g_fd{-1};
std::mutex g_mutex;
QList<HostWrite> g_writes;

using WriteFunction = ssize_t (*)(int, const void *, size_t);

WriteFunction RealWrite()
{
    // RTLD_NEXT looks past this definition; an ordinary lookup could find the write() below, which
    // would then call itself.
    static const WriteFunction real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return real;
}

} // namespace

// Stands in front of the C library's write() for the whole process, the Qt
// libraries included; only writes to the watched descriptor are recorded.
extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    const WriteFunction real = RealWrite();
    if (fd < 0 || fd != g_fd.load(std::memory_order_acquire))
        return real(fd, buf, count);
    HostWrite done;
    done.called = std::chrono::steady_clock::now();
    const ssize_t n = real(fd, buf, count);
    done.returned = std::chrono::steady_clock::now();
    // A failed or empty write leaves no record, and a short one keeps just the n bytes taken.
    if (n > 0) {
        done.bytes = QByteArray(static_cast<const char *>(buf), int(n));
        std::lock_guard<std::mutex> lock(g_mutex);
        g_writes << done;
    }
    return n;
}

HostWriteWatch::HostWriteWatch(int fd)
{
    RealWrite();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_writes.clear();
    g_fd.store(fd, std::memory_order_release);
}

HostWriteWatch::~HostWriteWatch()
{
    g_fd.store(-1, std::memory_order_release);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_writes.clear();
}

QList<HostWrite> HostWriteWatch::writes() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_writes;
}

QByteArray HostWriteWatch::bytes() const
{
    QByteArray all;
    for (const HostWrite &w : writes())
        all += w.bytes;
    return all;
}
