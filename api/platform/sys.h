// The system seam: every access of the API and the loader to the board passes through these
// functions. By default each forwards to the system call of the same name; a backend (the virtual
// board) can be installed in their place.
//
// Signal context: `read`, `write`, `ioctl` and `stat` are called from the API's signal handlers,
// so both the default path and every backend must keep them async-signal-safe (no locks, no
// allocation). The backend pointer itself is an atomic read.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

namespace orv::sys {

// What a backend replaces. Results and errno follow the system calls' conventions.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t read(int fd, void* buf, size_t count) = 0;
  virtual ssize_t write(int fd, const void* buf, size_t count) = 0;
  virtual off_t lseek(int fd, off_t offset, int whence) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int poll(struct pollfd* fds, nfds_t count, int timeout_ms) = 0;
  virtual int stat(const char* path, struct ::stat* st) = 0;
  virtual int mknod(const char* path, mode_t mode, dev_t dev) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int system(const char* command) = 0;
  virtual int nanosleep(const struct timespec* request, struct timespec* remain) = 0;
  virtual int tcgetattr(int fd, struct termios* settings) = 0;
  virtual int tcsetattr(int fd, int action, const struct termios* settings) = 0;
  virtual int tcflush(int fd, int queue) = 0;
  virtual int set_fifo_priority(pthread_t thread, int priority) = 0;
};

// Installs `backend` (nullptr restores the system calls). The caller keeps ownership and must
// keep it alive until it is removed.
void install_backend(Backend* backend);
Backend* installed_backend();

int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buf, size_t count);
ssize_t write(int fd, const void* buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
int ioctl(int fd, unsigned long request, void* arg);
int poll(struct pollfd* fds, nfds_t count, int timeout_ms);
int stat(const char* path, struct ::stat* st);
int mknod(const char* path, mode_t mode, dev_t dev);
int unlink(const char* path);
int system(const char* command);
int nanosleep(const struct timespec* request, struct timespec* remain);
int tcgetattr(int fd, struct termios* settings);
int tcsetattr(int fd, int action, const struct termios* settings);
int tcflush(int fd, int queue);
// Puts `thread` under SCHED_FIFO at `priority`; 0 or an errno value, as pthread_setschedparam.
int set_fifo_priority(pthread_t thread, int priority);

}  // namespace orv::sys
