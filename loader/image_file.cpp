#include "loader/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include "loader/image_lines.h"
#include "loader/loader_log.h"
#include "platform/sys.h"

namespace orv::loader {

namespace {

// The largest file taken: a whole 4 MiB flash written as one-byte records (15 file bytes per
// flash byte) is 60 MiB, eight times the controller's 512 KiB flash; anything larger is not a
// firmware image, and is refused before it is allocated or read.
constexpr std::uint64_t kMaxImageSize = std::uint64_t{64} << 20;
// One read takes at most this much, so no single call has to move the whole file.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// What a path that is not a regular file names, as the level-1 text that refuses it.
struct FileTypeText {
  mode_t type;
  const char* text;
};
constexpr std::array<FileTypeText, 5> kFileTypeTexts{{
    {S_IFDIR, "File %s is a directory\n"},
    {S_IFIFO, "File %s is a FIFO, not a regular file\n"},
    {S_IFSOCK, "File %s is a socket, not a regular file\n"},
    {S_IFCHR, "File %s is a character device, not a regular file\n"},
    {S_IFBLK, "File %s is a block device, not a regular file\n"},
}};

// Level-1 texts by fault: the file's path, then (but for the empty file) the line number.
constexpr std::array<const char*, 7> kLineFaultTexts{{
    "",
    "File %s is empty\n",
    "File %s, line %lu: not ended by CR LF\n",
    "File %s, line %lu: ended by LF alone\n",
    "File %s, line %lu: CR not followed by LF\n",
    "File %s, line %lu: empty line\n",
    "File %s, line %lu: longer than 510 characters\n",
}};

// Refuses, with its level-1 message, what is not a regular file or is larger than any image.
// A path that cannot be examined is left to the open, which says why.
bool acceptable_file(const char* path) {
  struct stat info {};
  if (sys::stat(path, &info) != 0) return true;
  if (!S_ISREG(info.st_mode)) {
    const mode_t type = info.st_mode & S_IFMT;
    const auto known = std::find_if(kFileTypeTexts.begin(), kFileTypeTexts.end(),
                                    [type](const FileTypeText& t) { return t.type == type; });
    if (known != kFileTypeTexts.end()) {
      loader_log(1, known->text, path);
    } else {
      loader_log(1, "File %s is not a regular file\n", path);
    }
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxImageSize) {
    loader_log(1, "File %s is too large (%lld bytes; an image has at most %llu)\n", path,
               static_cast<long long>(info.st_size),
               static_cast<unsigned long long>(kMaxImageSize));
    return false;
  }
  return true;
}

// Reads `size` bytes in pieces, again after an interruption; the count read.
std::size_t read_whole(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = sys::read(fd, buffer + done, std::min(kReadChunk, size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) sys::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::int32_t check_image_file(const LoaderContext& context) {
  return acceptable_file(context.file_path) ? 0 : -1;
}

std::int32_t load_image(LoaderContext& context) {
  // Never blocking: should the path have become a FIFO since it was checked, the open must not
  // wait for a writer.
  const FileDescriptor file(sys::open(context.file_path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    loader_log(1, "Can't open file %s\n", context.file_path);
    return -1;
  }
  // A directory opens and seeks like a file of a huge length, a device like an empty one:
  // say what it is.
  if (!acceptable_file(context.file_path)) return -1;
  const off_t length = sys::lseek(file.get(), 0, SEEK_END);
  if (length < 0) {
    loader_log(1, "\nFileLength = -1 !?!\n");
    return -1;
  }
  if (static_cast<std::uint64_t>(length) > kMaxImageSize) {
    loader_log(1, "File %s is too large (%lld bytes; an image has at most %llu)\n",
               context.file_path, static_cast<long long>(length),
               static_cast<unsigned long long>(kMaxImageSize));
    return -1;
  }
  const auto size = static_cast<std::uint32_t>(length);
  context.image.reset(new (std::nothrow) char[size == 0 ? 1 : size]);
  if (!context.image) {
    loader_log(1, "File %s: no memory for %lu bytes\n", context.file_path,
               static_cast<unsigned long>(size));
    return -1;
  }
  context.image_size = size;
  const std::size_t got = sys::lseek(file.get(), 0, SEEK_SET) == 0
                              ? read_whole(file.get(), context.image.get(), size)
                              : 0;
  if (got != size) {
    loader_log(1, "File %s: read %lu of %lu bytes\n", context.file_path,
               static_cast<unsigned long>(got), static_cast<unsigned long>(size));
    return -1;
  }

  const LineCheck check = check_lines(context.image.get(), size);
  if (check.fault != LineFault::kNone) {
    loader_log(1, kLineFaultTexts[static_cast<std::size_t>(check.fault)], context.file_path,
               check.line);
    return -1;
  }

  loader_log(2, "File %s loaded... ", context.file_path);
  loader_log(2, "image size : %ld\n", static_cast<long>(size));
  return 0;
}

}  // namespace orv::loader
