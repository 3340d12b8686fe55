#include "loader/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <new>

#include "loader/loader_log.h"
#include "platform/sys.h"

namespace orv::loader {

namespace {

constexpr std::uint64_t kMaxImageSize = UINT32_MAX;  // its size is kept in 32 bits

enum class LineFault {
  kNone,
  kEmptyFile,
  kNoLineEnd,
  kLineFeedAlone,
  kCarriageReturnAlone,
  kEmptyLine,
  kTooLong
};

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

struct LineCheck {
  LineFault fault = LineFault::kNone;
  unsigned long line = 0;
};

// Every line, the last one included, must be 1 to kMaxLineLength characters ended by CR LF;
// nothing is looked at beyond `size`.
LineCheck check_lines(const char* image, std::size_t size) {
  if (size == 0) return {LineFault::kEmptyFile, 0};
  unsigned long line = 1;
  for (std::size_t start = 0; start < size; ++line) {
    std::size_t end = start;
    while (end < size && image[end] != '\r' && image[end] != '\n') ++end;
    if (end == size) return {LineFault::kNoLineEnd, line};
    if (image[end] == '\n') return {LineFault::kLineFeedAlone, line};
    if (end + 1 == size) return {LineFault::kNoLineEnd, line};
    if (image[end + 1] != '\n') return {LineFault::kCarriageReturnAlone, line};
    if (end == start) return {LineFault::kEmptyLine, line};
    if (end - start > kMaxLineLength) return {LineFault::kTooLong, line};
    start = end + 2;
  }
  return {};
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

std::int32_t load_image(LoaderContext& context) {
  const FileDescriptor file(sys::open(context.file_path, O_RDONLY));
  if (file.get() < 0) {
    loader_log(1, "Can't open file %s\n", context.file_path);
    return -1;
  }
  // A directory opens and seeks like a file of a huge length: say what it is.
  struct stat info {};
  if (sys::stat(context.file_path, &info) == 0 && S_ISDIR(info.st_mode)) {
    loader_log(1, "File %s is a directory\n", context.file_path);
    return -1;
  }
  const off_t length = sys::lseek(file.get(), 0, SEEK_END);
  if (length < 0) {
    loader_log(1, "\nFileLength = -1 !?!\n");
    return -1;
  }
  if (static_cast<std::uint64_t>(length) > kMaxImageSize) {
    loader_log(1, "File %s is too large (%lld bytes)\n", context.file_path,
               static_cast<long long>(length));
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
  const ssize_t got = sys::lseek(file.get(), 0, SEEK_SET) == 0
                          ? sys::read(file.get(), context.image.get(), size)
                          : -1;
  if (got < 0 || static_cast<std::uint64_t>(got) != size) {
    loader_log(1, "File %s: read %ld of %lu bytes\n", context.file_path,
               static_cast<long>(got < 0 ? 0 : got), static_cast<unsigned long>(size));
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
