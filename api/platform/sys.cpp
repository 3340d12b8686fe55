/*
 * Routes each board access through an atomically published backend pointer: every forward loads it
 * and calls the installed backend, or the system function of the same name when none is installed.
 * install_backend stores with release and each forward loads with acquire, so whatever a backend
 * set up before being installed is visible to any thread that sees the pointer. The Backend
 * defaults for threads and semaphores call pthread_create and sem_init directly.
 * keep_standard_descriptors_open never consults the pointer and always works on the real process
 * descriptors.
 */
#include "platform/sys.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace orv::sys {
namespace {

// Null means the system calls; a lock-free atomic read keeps the forwards usable from signal
// handlers.
std::atomic<Backend*> g_backend{nullptr};

Backend* backend() { return g_backend.load(std::memory_order_acquire); }

}  // namespace

void install_backend(Backend* b) { g_backend.store(b, std::memory_order_release); }
Backend* installed_backend() { return backend(); }

// Each call is a one-line forward: to the installed backend, or to the system.
int open(const char* p, int f, mode_t m) {
  Backend* b = backend();
  return b ? b->open(p, f, m) : ::open(p, f, m);
}
int close(int fd) {
  Backend* b = backend();
  return b ? b->close(fd) : ::close(fd);
}
ssize_t read(int fd, void* buf, size_t n) {
  Backend* b = backend();
  return b ? b->read(fd, buf, n) : ::read(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
  Backend* b = backend();
  return b ? b->write(fd, buf, n) : ::write(fd, buf, n);
}
off_t lseek(int fd, off_t o, int w) {
  Backend* b = backend();
  return b ? b->lseek(fd, o, w) : ::lseek(fd, o, w);
}
int ioctl(int fd, unsigned long r, void* a) {
  Backend* b = backend();
  return b ? b->ioctl(fd, r, a) : ::ioctl(fd, r, a);
}
int poll(struct pollfd* f, nfds_t n, int t) {
  Backend* b = backend();
  return b ? b->poll(f, n, t) : ::poll(f, n, t);
}
int stat(const char* p, struct ::stat* st) {
  Backend* b = backend();
  return b ? b->stat(p, st) : ::stat(p, st);
}
int mknod(const char* p, mode_t m, dev_t d) {
  Backend* b = backend();
  return b ? b->mknod(p, m, d) : ::mknod(p, m, d);
}
int unlink(const char* p) {
  Backend* b = backend();
  return b ? b->unlink(p) : ::unlink(p);
}
int system(const char* c) {
  Backend* b = backend();
  return b ? b->system(c) : std::system(c);
}
int nanosleep(const struct timespec* r, struct timespec* rem) {
  Backend* b = backend();
  return b ? b->nanosleep(r, rem) : ::nanosleep(r, rem);
}
int tcgetattr(int fd, struct termios* t) {
  Backend* b = backend();
  return b ? b->tcgetattr(fd, t) : ::tcgetattr(fd, t);
}
int tcsetattr(int fd, int a, const struct termios* t) {
  Backend* b = backend();
  return b ? b->tcsetattr(fd, a, t) : ::tcsetattr(fd, a, t);
}
int tcflush(int fd, int q) {
  Backend* b = backend();
  return b ? b->tcflush(fd, q) : ::tcflush(fd, q);
}
int Backend::create_thread(pthread_t* handle, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  return pthread_create(handle, attributes, body, argument);
}
// A pshared argument of 0 makes the semaphore private to this process's threads.
int Backend::init_semaphore(sem_t* semaphore, unsigned value) { return sem_init(semaphore, 0, value); }

int create_thread(pthread_t* handle, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  Backend* b = backend();
  return b ? b->create_thread(handle, attributes, body, argument) : pthread_create(handle, attributes, body, argument);
}
int init_semaphore(sem_t* semaphore, unsigned value) {
  Backend* b = backend();
  return b ? b->init_semaphore(semaphore, value) : sem_init(semaphore, 0, value);
}

bool keep_standard_descriptors_open() {
  constexpr int kStandardDescriptors = 3;
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    // F_GETFD fails with EBADF only on a closed descriptor; an open one, or any other failure,
    // leaves the number alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken: this one, since the lower ones are open by now.
    const int null = ::open("/dev/null", O_RDWR);
    // Descriptors reopened earlier in this loop stay open on this early return.
    if (null < 0) return false;
    if (null != fd) {
      ::close(null);  // another thread took the number first: it is open now, all the same
    }
  }
  return true;
}

int set_fifo_priority(pthread_t t, int prio) {
  Backend* b = backend();
  // Backend::set_fifo_priority has no default, so every backend must decide what a priority change
  // does.
  if (b) return b->set_fifo_priority(t, prio);
  // Value-initialising zeroes any other fields of sched_param before only the priority is set.
  sched_param param{};
  param.sched_priority = prio;
  // Returns an errno value such as EPERM when the process may not use SCHED_FIFO; the thread then
  // keeps its policy.
  return pthread_setschedparam(t, SCHED_FIFO, &param);
}

}  // namespace orv::sys
