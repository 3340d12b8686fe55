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
#include <semaphore.h>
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
  // Threads and semaphores are real on every PC; a backend takes them only to make their
  // creation fail, so the defaults create them.
  virtual int create_thread(pthread_t* handle, const pthread_attr_t* attributes, void* (*body)(void*), void* argument);
  virtual int init_semaphore(sem_t* semaphore, unsigned value);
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
// A thread running body(argument); 0 or an errno value, as pthread_create.
int create_thread(pthread_t* handle, const pthread_attr_t* attributes, void* (*body)(void*), void* argument);
// A process-private semaphore of initial count `value`; 0 or -1 with errno, as sem_init.
int init_semaphore(sem_t* semaphore, unsigned value);

// Makes sure descriptors 0, 1 and 2 are open, opening "/dev/null" on each closed one, so that
// no device the API or the loader opens later becomes standard input, output or error (and
// receives what is printed). A process matter, not the board's: never through a backend.
// Call it before opening anything; false when "/dev/null" cannot be opened.
bool keep_standard_descriptors_open();

}  // namespace orv::sys
