// Preloaded (LD_PRELOAD) by the end-to-end tests into the converter, to
// make one libc call fail on one file as a failing disk or file server
// makes it fail. FAIL_CALL names the call (stat, lstat, fstat, realpath,
// open, read, pread, lseek, ftruncate, write, pwrite, fsync, fdatasync; each
// with its 64-bit and older glibc variants), FAIL_FILE the file's name
// without its folder (for a call on a descriptor, the name behind
// /proc/self/fd/N; a hidden temporary name .NAME.PID.N.tmp counts as NAME),
// FAIL_ERRNO the error it fails with (EIO when unset), and FAIL_NTH, when
// set, the only matching call that fails, counted from 1.
//
// The wrappers may run in a signal handler (the converter's interrupt
// handler looks at files before it removes them): they take no lock,
// allocate nothing and call only getenv, readlink and the real call.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> matched{0};

// The digits of `p` up to `end`, all of them digits and at least one.
bool allDigits(const char* p, const char* end) {
    if (p == end) return false;
    for (; p < end; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Whether the name `base` (length n) is `wanted` or its hidden temporary .wanted.PID.N.tmp.
bool sameName(const char* base, std::size_t n, const char* wanted) {
    const std::size_t w = std::strlen(wanted);
    if (n == w && std::memcmp(base, wanted, n) == 0) return true;
    if (n < w + 1 + 4 || base[0] != '.' || std::memcmp(base + 1, wanted, w) != 0) return false;
    const char* end = base + n;
    if (std::memcmp(end - 4, ".tmp", 4) != 0) return false;
    end -= 4;
    const char* p = base + 1 + w;
    if (*p != '.') return false;
    const char* dot = static_cast<const char*>(std::memchr(p + 1, '.', static_cast<std::size_t>(end - p - 1)));
    return dot != nullptr && allDigits(p + 1, dot) && allDigits(dot + 1, end);
}

bool pathNamesWanted(const char* path, std::size_t n, const char* wanted) {
    while (n > 1 && path[n - 1] == '/') --n;
    const char* base = path;
    for (std::size_t k = 0; k < n; ++k)
        if (path[k] == '/') base = path + k + 1;
    return sameName(base, static_cast<std::size_t>(path + n - base), wanted);
}

// Whether this call is the one to fail; counts the matching calls.
bool failing(const char* call, const char* path, std::size_t n) {
    const char* wantedCall = std::getenv("FAIL_CALL");
    const char* wantedFile = std::getenv("FAIL_FILE");
    if (wantedCall == nullptr || wantedFile == nullptr || path == nullptr || std::strcmp(wantedCall, call) != 0)
        return false;
    if (!pathNamesWanted(path, n, wantedFile)) return false;
    const long count = matched.fetch_add(1) + 1;
    const char* nth = std::getenv("FAIL_NTH");
    return nth == nullptr || *nth == '\0' || std::atol(nth) == count;
}

bool failingPath(const char* call, const char* path) {
    return path != nullptr && failing(call, path, std::strlen(path));
}

bool failingFd(const char* call, int fd) {
    if (fd < 0) return false;
    char link[32] = "/proc/self/fd/";
    char digits[12];
    int d = 0;
    for (unsigned v = static_cast<unsigned>(fd); d == 0 || v > 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
    std::size_t at = std::strlen(link);
    while (d > 0) link[at++] = digits[--d];
    link[at] = '\0';
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 && failing(call, target, static_cast<std::size_t>(n));
}

// Sets errno to the chosen error and returns `result`.
template <class R>
R fail(R result) {
    const char* e = std::getenv("FAIL_ERRNO");
    errno = e != nullptr && *e != '\0' ? std::atoi(e) : EIO;
    return result;
}

// The next definition of `name` after this library, looked up once.
template <class F>
F real(std::atomic<void*>& slot, const char* name) {
    void* p = slot.load(std::memory_order_relaxed);
    if (p == nullptr) {
        p = ::dlsym(RTLD_NEXT, name);
        slot.store(p, std::memory_order_relaxed);
    }
    return reinterpret_cast<F>(p);
}

// Forwards to the real `name`, or fails when the call is the chosen one.
#define FORWARD(name, test, failed, type, ...)                                    \
    static std::atomic<void*> slot{nullptr};                                        \
    const auto next = real<type>(slot, #name);                                      \
    if (test) return fail(failed);                                                  \
    if (next == nullptr) return fail(failed);                                       \
    return next(__VA_ARGS__)

mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int stat(const char* path, struct stat* st) noexcept {
    FORWARD(stat, failingPath("stat", path), -1, int (*)(const char*, struct stat*), path, st);
}
int stat64(const char* path, struct stat64* st) noexcept {
    FORWARD(stat64, failingPath("stat", path), -1, int (*)(const char*, struct stat64*), path, st);
}
int __xstat(int ver, const char* path, struct stat* st) noexcept {
    FORWARD(__xstat, failingPath("stat", path), -1, int (*)(int, const char*, struct stat*), ver, path, st);
}
int __xstat64(int ver, const char* path, struct stat64* st) noexcept {
    FORWARD(__xstat64, failingPath("stat", path), -1, int (*)(int, const char*, struct stat64*), ver, path,
            st);
}
int lstat(const char* path, struct stat* st) noexcept {
    FORWARD(lstat, failingPath("lstat", path), -1, int (*)(const char*, struct stat*), path, st);
}
int lstat64(const char* path, struct stat64* st) noexcept {
    FORWARD(lstat64, failingPath("lstat", path), -1, int (*)(const char*, struct stat64*), path, st);
}
int __lxstat(int ver, const char* path, struct stat* st) noexcept {
    FORWARD(__lxstat, failingPath("lstat", path), -1, int (*)(int, const char*, struct stat*), ver, path, st);
}
int __lxstat64(int ver, const char* path, struct stat64* st) noexcept {
    FORWARD(__lxstat64, failingPath("lstat", path), -1, int (*)(int, const char*, struct stat64*), ver, path,
            st);
}
int fstat(int fd, struct stat* st) noexcept {
    FORWARD(fstat, failingFd("fstat", fd), -1, int (*)(int, struct stat*), fd, st);
}
int fstat64(int fd, struct stat64* st) noexcept {
    FORWARD(fstat64, failingFd("fstat", fd), -1, int (*)(int, struct stat64*), fd, st);
}
int __fxstat(int ver, int fd, struct stat* st) noexcept {
    FORWARD(__fxstat, failingFd("fstat", fd), -1, int (*)(int, int, struct stat*), ver, fd, st);
}
int __fxstat64(int ver, int fd, struct stat64* st) noexcept {
    FORWARD(__fxstat64, failingFd("fstat", fd), -1, int (*)(int, int, struct stat64*), ver, fd, st);
}

char* realpath(const char* path, char* resolved) noexcept {
    FORWARD(realpath, failingPath("realpath", path), static_cast<char*>(nullptr),
            char* (*)(const char*, char*), path, resolved);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    FORWARD(open, failingPath("open", path), -1, int (*)(const char*, int, ...), path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    FORWARD(open64, failingPath("open", path), -1, int (*)(const char*, int, ...), path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    FORWARD(openat, failingPath("open", path), -1, int (*)(int, const char*, int, ...), dir, path, flags,
            mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    FORWARD(openat64, failingPath("open", path), -1, int (*)(int, const char*, int, ...), dir, path, flags,
            mode);
}
int __open_2(const char* path, int flags) {
    FORWARD(__open_2, failingPath("open", path), -1, int (*)(const char*, int), path, flags);
}
int __open64_2(const char* path, int flags) {
    FORWARD(__open64_2, failingPath("open", path), -1, int (*)(const char*, int), path, flags);
}

ssize_t read(int fd, void* to, size_t n) {
    FORWARD(read, failingFd("read", fd), ssize_t{-1}, ssize_t (*)(int, void*, size_t), fd, to, n);
}
ssize_t pread(int fd, void* to, size_t n, off_t at) {
    FORWARD(pread, failingFd("pread", fd), ssize_t{-1}, ssize_t (*)(int, void*, size_t, off_t), fd, to, n,
            at);
}
ssize_t pread64(int fd, void* to, size_t n, off64_t at) {
    FORWARD(pread64, failingFd("pread", fd), ssize_t{-1}, ssize_t (*)(int, void*, size_t, off64_t), fd, to,
            n, at);
}
off_t lseek(int fd, off_t at, int whence) noexcept {
    FORWARD(lseek, failingFd("lseek", fd), off_t{-1}, off_t (*)(int, off_t, int), fd, at, whence);
}
off64_t lseek64(int fd, off64_t at, int whence) noexcept {
    FORWARD(lseek64, failingFd("lseek", fd), off64_t{-1}, off64_t (*)(int, off64_t, int), fd, at, whence);
}
int ftruncate(int fd, off_t length) noexcept {
    FORWARD(ftruncate, failingFd("ftruncate", fd), -1, int (*)(int, off_t), fd, length);
}
int ftruncate64(int fd, off64_t length) noexcept {
    FORWARD(ftruncate64, failingFd("ftruncate", fd), -1, int (*)(int, off64_t), fd, length);
}
ssize_t write(int fd, const void* from, size_t n) {
    FORWARD(write, failingFd("write", fd), ssize_t{-1}, ssize_t (*)(int, const void*, size_t), fd, from, n);
}
ssize_t pwrite(int fd, const void* from, size_t n, off_t at) {
    FORWARD(pwrite, failingFd("pwrite", fd), ssize_t{-1}, ssize_t (*)(int, const void*, size_t, off_t), fd,
            from, n, at);
}
ssize_t pwrite64(int fd, const void* from, size_t n, off64_t at) {
    FORWARD(pwrite64, failingFd("pwrite", fd), ssize_t{-1},
            ssize_t (*)(int, const void*, size_t, off64_t), fd, from, n, at);
}
int fsync(int fd) { FORWARD(fsync, failingFd("fsync", fd), -1, int (*)(int), fd); }
int fdatasync(int fd) { FORWARD(fdatasync, failingFd("fdatasync", fd), -1, int (*)(int), fd); }

}  // extern "C"
