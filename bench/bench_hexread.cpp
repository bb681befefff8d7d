// Reads generated Intel HEX files with the program's reader and with srec_cat
// (package srecord), each in a child process of its own started through
// /usr/bin/time (package time), and prints the time and the peak memory of
// both side by side. Both write the binary to /dev/null. Each figure is the
// median of several runs. The peak is taken by /usr/bin/time because a child's
// peak as wait4() reports it includes the memory of the process that started it.
//
// A last line reads, as the HEX page does, a 700 KB file of 16000 tiny parts
// that would each be padded to 64 KB: it must be refused within 2 s and 150 MB.
//
//   bench_hexread [size ...]       sizes in bytes, with K or M (default: 512K 8M 64M)
//   bench_hexread --read FILE      the child: reads FILE with the parts where the
//                                  file puts them and writes their bytes to /dev/null
//   bench_hexread --read-hex FILE  the child: reads FILE as the HEX page does
//
// BENCH_OTHER_READER=PROGRAM adds a third reader (PROGRAM FILE, exit code 0 when
// it read the file), such as an earlier build of the reader, to the same run.

#include "commontools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

QByteArray Record(int type, quint16 offset, const uchar *data, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray line(11 + 2 * count + 1, '\0');
    char *p = line.data();
    *p++ = ':';
    uchar sum = 0;
    auto put = [&](uchar b) {
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
        sum = uchar(sum + b);
    };
    put(uchar(count));
    put(uchar(offset >> 8));
    put(uchar(offset));
    put(uchar(type));
    for (int i = 0; i < count; ++i)
        put(data[i]);
    put(uchar(-sum));
    *p = '\n';
    return line;
}

// 16-byte data records from address 0 on, an extended linear address record
// every 64 KB, until the text reaches size bytes.
void Generate(const QString &path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    quint32 x = 0x2468ACE1;
    uchar data[16];
    QByteArray chunk;
    qint64 written = 0;
    for (quint32 address = 0; written < size; address += 16) {
        if ((address & 0xFFFF) == 0) {
            const uchar upper[2] = {uchar(address >> 24), uchar(address >> 16)};
            chunk += Record(4, 0, upper, 2);
        }
        for (uchar &b : data) {
            x = x * 1664525u + 1013904223u;
            b = uchar(x >> 24);
        }
        chunk += Record(0, quint16(address), data, 16);
        if (chunk.size() > (1 << 20)) {
            written += file.write(chunk);
            chunk.clear();
        }
    }
    chunk += ":00000001FF\n";
    file.write(chunk);
}

// 16000 parts of two bytes each, one at either end of a 64 KB range.
void GenerateTinyParts(const QString &path)
{
    QByteArray text;
    const uchar one = 1;
    for (int k = 0; k < 16000; ++k) {
        const uchar upper[2] = {uchar((0x1000 + k) >> 8), uchar(0x1000 + k)};
        text += Record(4, 0, upper, 2) + Record(0, 0, &one, 1) + Record(0, 0xFFFF, &one, 1);
    }
    text += ":00000001FF\n";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

struct Measure
{
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

const char TimeTool[] = "/usr/bin/time";

Measure RunChild(const std::vector<std::string> &args)
{
    QTemporaryDir dir;
    const std::string report = dir.filePath("peak").toStdString();
    std::vector<std::string> all = {TimeTool, "-f", "%M", "-o", report};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const std::string &a : all)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    Measure m;
    const auto start = std::chrono::steady_clock::now();
    // The readers' own messages (a refusal) are not part of the table.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return m;
    int status = 0;
    waitpid(pid, &status, 0);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile peak(QString::fromStdString(report));
    if (peak.open(QIODevice::ReadOnly))
        m.peakKb = peak.readAll().trimmed().split('\n').last().toLong();
    return m;
}

template <typename T> T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median time and median peak of a few runs; the status of the last.
Measure MedianOf(const std::vector<std::string> &args, int runs)
{
    std::vector<double> seconds;
    std::vector<long> peaks;
    Measure out;
    for (int i = 0; i < runs; ++i) {
        const Measure m = RunChild(args);
        seconds.push_back(m.seconds);
        peaks.push_back(m.peakKb);
        out.status = m.status;
    }
    out.seconds = Median(seconds);
    out.peakKb = Median(peaks);
    return out;
}

qint64 ParseSize(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper.endsWith('K'))
        return upper.chopped(1).toLongLong() << 10;
    if (upper.endsWith('M'))
        return upper.chopped(1).toLongLong() << 20;
    return upper.toLongLong();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && (QByteArray(argv[1]) == "--read" || QByteArray(argv[1]) == "--read-hex")) {
        QCoreApplication app(argc, argv);
        CommonTools tools;
        tools.guiMode = false;
        const bool hexPage = QByteArray(argv[1]) == "--read-hex";
        const HexPackList parts = tools.ReadHexFile(QString::fromLocal8Bit(argv[2]),
                                                    hexPage ? HexLayout::Hex : HexLayout::Hexf);
        if (parts.isEmpty())
            return 1;
        if (!hexPage) {
            QFile out(QStringLiteral("/dev/null"));
            if (!out.open(QIODevice::WriteOnly))
                return 1;
            for (const HexPack &part : parts)
                out.write(part.bytes());
        }
        return 0;
    }

    QCoreApplication app(argc, argv);
    if (!QFile::exists(TimeTool)) {
        std::printf("%s not found (package time)\n", TimeTool);
        return 1;
    }
    QStringList sizes = app.arguments().mid(1);
    if (sizes.isEmpty())
        sizes = QStringList{QStringLiteral("512K"), QStringLiteral("8M"), QStringLiteral("64M")};
    const QString srecCat = QStandardPaths::findExecutable("srec_cat");
    if (srecCat.isEmpty())
        std::printf("srec_cat not found (package srecord): only the program's reader is measured\n");
    QTemporaryDir dir;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    const QString other = qEnvironmentVariable("BENCH_OTHER_READER");
    // "read ms": the reading alone, in this process, without a process start.
    std::printf("%8s | %10s %10s %6s %8s | %10s %10s | %16s", "file", "ours ms", "srec ms", "ratio", "read ms", "ours MB",
                "srec MB", "ours peak / file");
    if (!other.isEmpty())
        std::printf(" | %10s %10s %6s", "other ms", "other MB", "ratio");
    std::printf("\n");
    for (const QString &sizeText : sizes) {
        const qint64 size = ParseSize(sizeText);
        const QString path = dir.filePath("image.hex");
        Generate(path, size);
        const qint64 fileSize = QFile(path).size();
        const int runs = size > (16 << 20) ? 2 : 5;
        const Measure ours = MedianOf({self, "--read", path.toStdString()}, runs);
        Measure srec;
        if (!srecCat.isEmpty())
            srec = MedianOf({srecCat.toStdString(), path.toStdString(), "-intel", "-o", "/dev/null", "-binary"}, runs);
        bool failed = ours.status != 0 || (!srecCat.isEmpty() && srec.status != 0);
        std::vector<double> reads;
        for (int i = 0; i < runs; ++i) {
            CommonTools tools;
            tools.guiMode = false;
            const auto start = std::chrono::steady_clock::now();
            failed |= tools.ReadHexFile(path, HexLayout::Hexf).isEmpty();
            reads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double inProcess = Median(reads);
        std::printf("%8s | %10.1f %10.1f %6.2f %8.1f | %10.1f %10.1f | %16.2f", qPrintable(sizeText), ours.seconds * 1000,
                    srec.seconds * 1000, srec.seconds > 0 ? ours.seconds / srec.seconds : 0.0, inProcess * 1000,
                    ours.peakKb / 1024.0, srec.peakKb / 1024.0, ours.peakKb * 1024.0 / double(fileSize));
        if (!other.isEmpty()) {
            const Measure m = MedianOf({other.toStdString(), path.toStdString()}, runs);
            failed |= m.status != 0;
            std::printf(" | %10.1f %10.1f %6.2f", m.seconds * 1000, m.peakKb / 1024.0,
                        srec.seconds > 0 ? m.seconds / srec.seconds : 0.0);
        }
        std::printf("%s\n", failed ? "  (a reader failed)" : "");
        std::fflush(stdout);
        QFile::remove(path);
    }

    const QString tiny = dir.filePath("tiny.hex");
    GenerateTinyParts(tiny);
    const Measure refused = MedianOf({self, "--read-hex", tiny.toStdString()}, 5);
    const bool met = refused.status == 1 && refused.seconds <= 2.0 && refused.peakKb <= 150 * 1024;
    std::printf("\n16000 tiny parts (%lld KB) as the HEX page reads them: %s in %.1f ms, peak %.1f MB "
                "(goal: refused within 2000 ms and 150 MB: %s)\n",
                QFile(tiny).size() / 1024, refused.status == 1 ? "refused" : "NOT refused", refused.seconds * 1000,
                refused.peakKb / 1024.0, met ? "met" : "NOT met");
    return 0;
}
