// Preloaded (LD_PRELOAD) by the end-to-end tests into the converter, to
// hold a run at one call while the test or another run acts: the first
// call named by PAUSE_CALL on the file named PAUSE_FILE (a name without its
// folder) creates PAUSE_AT.paused and waits until PAUSE_AT.go exists, at
// most a minute. PAUSE_CALL is "flock" (before the lock is taken),
// "flock_held" (once it is held), "rename" (before a file takes that name),
// "pread" (before the first read of the file) or "write" (before the first
// write(2) or pwrite(2) to the file, as a line added to a log makes it).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> paused{false};

// Whether the run is still to pause at `call`, on whatever file.
bool callWanted(const char* call) {
    const char* wantedCall = std::getenv("PAUSE_CALL");
    return !paused.load() && wantedCall != nullptr && std::strcmp(wantedCall, call) == 0;
}

bool wanted(const char* call, const char* path) {
    const char* wantedFile = std::getenv("PAUSE_FILE");
    if (wantedFile == nullptr || !callWanted(call)) return false;
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash == nullptr ? path : slash + 1, wantedFile) == 0 && !paused.exchange(true);
}

std::string pathOf(int fd) {
    char link[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

void holdHere() {
    const char* at = std::getenv("PAUSE_AT");
    if (at == nullptr) return;
    const int mark = ::open((std::string(at) + ".paused").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (mark >= 0) ::close(mark);
    const std::string go = std::string(at) + ".go";
    for (int wait = 0; wait < 60000 && ::access(go.c_str(), F_OK) != 0; ++wait) ::usleep(1000);
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const Flock flockReal = real<Flock>("flock");
    const bool exclusive = (operation & LOCK_EX) != 0;
    const std::string path = exclusive ? pathOf(fd) : std::string();
    if (exclusive && wanted("flock", path.c_str())) holdHere();
    const int result = flockReal(fd, operation);
    if (result == 0 && exclusive && wanted("flock_held", path.c_str())) holdHere();
    return result;
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const Pread preadReal = real<Pread>("pread64");
    if (callWanted("pread") && wanted("pread", pathOf(fd).c_str())) holdHere();
    return preadReal(fd, buf, count, offset);
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) { return pread64(fd, buf, count, offset); }

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write writeReal = real<Write>("write");
    if (callWanted("write") && wanted("write", pathOf(fd).c_str())) holdHere();
    return writeReal(fd, buf, count);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const Pwrite pwriteReal = real<Pwrite>("pwrite64");
    if (callWanted("write") && wanted("write", pathOf(fd).c_str())) holdHere();
    return pwriteReal(fd, buf, count, offset);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    return pwrite64(fd, buf, count, offset);
}

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename renameReal = real<Rename>("rename");
    if (wanted("rename", to)) holdHere();
    return renameReal(from, to);
}
