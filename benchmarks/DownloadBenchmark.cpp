// Downloads one URL into a file with the URL session, as benchmarks/comparisons/download-https
// runs it side by side with the curl command line:
//
//   bench_download <url> <ca-file> <output-file>
//
// Prints "bytes=<n> seconds=<wall> user=<s> sys=<s> maxrss_kb=<n>" for the whole process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Net/URLError.h"
#include "Platform/Net/URLSession.h"

namespace {

// Moves the finished file into place (a rename: the download folder is beside it).
class Saver : public pf::URLSessionDelegate {
public:
    // output is the absolute destination path given by main.
    explicit Saver(std::string output) : output_(std::move(output)) {}

    // This is a rename within one folder because main sets downloadDirectory to output's parent. A
    // failure is only reported; the byte count and error are still recorded when the task
    // completes.
    void downloadTaskDidFinishDownloadingToURL(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::DownloadTask>&,
                                               const pf::URL& location) override {
        std::error_code error;
        std::filesystem::rename(location.path(), output_, error);
        if (error) std::fprintf(stderr, "bench_download: %s\n", error.message().c_str());
    }
    // Called once when the task ends; error is null on success. It records the result and then
    // wakes main.
    void taskDidCompleteWithError(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::URLSessionTask>& task,
                                  const pf::Ref<pf::Error>& error) override {
        error_ = error;
        bytes_ = task->countOfBytesReceived();
        done_.signal();
    }

    // Public so main can read them. main reads error_ and bytes_ only after done_.wait(), which
    // follows the signal sent after they are written.
    pf::DispatchSemaphore done_;
    pf::Ref<pf::Error> error_;
    std::int64_t bytes_ = 0;

private:
    std::string output_;
};

// Converts to seconds; 1 s and 250000 µs give 1.25.
double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

// Exit status 2 means bad arguments, 1 a failed download and 0 success.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_download <url> <ca-file> <output-file>\n");
        return 2;
    }
    const auto url = pf::URL::fromString(argv[1]);
    if (!url) {
        std::fprintf(stderr, "bench_download: not a URL: %s\n", argv[1]);
        return 2;
    }
    // Made absolute so parent_path is never empty; for "out.bin" it is the current folder.
    const std::string output = std::filesystem::absolute(argv[3]).string();
    pf::URLSessionConfiguration configuration;
    configuration.additionalCertificateAuthorityFiles = {argv[2]};
    configuration.downloadDirectory = std::filesystem::path(output).parent_path().string();
    auto saver = std::make_shared<Saver>(output);

    // The clock starts before the session is created, so session setup is part of the wall time.
    const auto start = std::chrono::steady_clock::now();
    auto session = pf::URLSession::make(configuration, saver);
    auto task = session->downloadTaskWithURL(*url);
    task->resume();
    saver->done_.wait();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (saver->error_) {
        std::fprintf(stderr, "bench_download: %s\n", saver->error_->description().c_str());
        return 1;
    }
    session->finishTasksAndInvalidate();
    rusage usage{};
    // RUSAGE_SELF covers every thread of this process. On Linux ru_maxrss is given in kilobytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes=%lld seconds=%.3f user=%.3f sys=%.3f maxrss_kb=%ld\n", static_cast<long long>(saver->bytes_),
                wall, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    return 0;
}
