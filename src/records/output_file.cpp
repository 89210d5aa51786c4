#include "records/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "records/fatal.h"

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
    // With a standard stream closed the file could get its descriptor, and the console's bytes
    // would land in it: keep the file above them.
    if (fd_ <= STDERR_FILENO) {
        const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int err = errno;
        ::close(fd_);
        fd_ = moved;
        if (fd_ < 0) fail("create", err);
    }
}

void OutputFile::record(std::string_view rec) {
    std::string line(rec);
    line += '\n';
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);  // -1 where the file cannot seek
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            const int err = n < 0 ? errno : EIO;
            // A record cut short (a full disk, a file-size limit) is taken back, so that the
            // file ends with the last whole record.
            if (left < line.size() && start >= 0) (void)::ftruncate(fd_, start);
            fail("write", err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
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
