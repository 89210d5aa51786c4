#include "records/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "records/fatal.h"
#include "records/file_names.h"

namespace velmorin {

namespace {

// A descriptor above the standard streams: with one of them closed a file could get its
// descriptor, and the console's bytes would land in it.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    ::close(fd);
    errno = err;
    return moved;
}

// A new file beside target ("DIR/.NAME.PID-N"), created with the mode a plain create gives it.
int createTemporary(const std::string& target, std::string& temporary) {
    const std::filesystem::path t(target);
    for (int n = 0;; ++n) {
        temporary = (t.parent_path() / ("." + t.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                        std::to_string(n)))
                        .string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || n == 99) return fd;
    }
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void OutputFile::fail(const char* what, int err) {
    discard();
    throw FatalStop({FreeRecord{" Output error: cannot " + std::string(what) + " " + name_ + ": " +
                                std::strerror(err)}});
}

void OutputFile::open() {
    if (fd_ >= 0) return;
    struct stat st {};
    target_ = name_;
    if (replace_ == Replace::whole) {
        target_ = resolvedFile(name_).string();
        const bool exists = ::stat(target_.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) fail("create", EISDIR);
        if (!exists || S_ISREG(st.st_mode)) {
            fd_ = aboveStandardStreams(createTemporary(target_, temporary_));
            if (fd_ < 0) {
                const int err = errno;
                temporary_.clear();
                fail("create", err);
            }
            // A file replaced keeps its permissions.
            if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
            return;
        }
    }
    fd_ = aboveStandardStreams(::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd_ < 0) fail("create", errno);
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
    if (::close(fd) != 0) fail("write", errno);
    if (temporary_.empty()) return;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("create", errno);
    temporary_.clear();
}

}  // namespace velmorin
