#include "driver/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/fatal.h"

namespace velmorin {

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::fail(const char* what, int err) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw FatalStop({FreeRecord{" Output error: cannot " + std::string(what) + " " + name_ + ": " +
                                std::strerror(err)}});
}

void OutputFile::open() {
    if (fd_ >= 0) return;
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail("create", errno);
}

void OutputFile::record(std::string_view rec) {
    std::string line(rec);
    line += '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        if (n == 0) fail("write", EIO);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void OutputFile::free(const FreeRecord& items) {
    for (const std::string& r : freeRecords(items)) record(r);
}

void OutputFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        throw FatalStop({FreeRecord{" Output error: cannot write " + name_ + ": " + std::strerror(err)}});
    }
}

}  // namespace velmorin
