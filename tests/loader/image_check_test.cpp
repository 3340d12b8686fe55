// Files that are not CR LF-ended lines of 1 to 510 characters, or that cannot be read whole, are
// refused before anything reaches the controller.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "loader_fixture.h"
#include "vboard/device_model.h"

namespace {

using namespace loader_test;

// The expected messages spell this path out as text, so changing it means changing them too.
constexpr char kFile[] = "/fw/bad.hex";

// Together these show the loader stopped before it opened the port: no byte reached the
// controller, no settings were requested and its line was never flushed.
void expect_controller_untouched(vboard::LoaderBoard& board) {
  EXPECT_EQ(board.controller()->statistics().bytes_received, 0u);
  EXPECT_FALSE(board.controller_line()->has_requested_settings()) << "the port was never opened";
  EXPECT_TRUE(board.controller_line()->flushes().empty());
}

// The bytes to write and the single message line expected between the start lines and the closing
// error; name is used for printing and for the test's name.
struct MalformedCase {
  const char* name;
  std::string contents;
  std::string message;
};
// Named in a failing assertion and in the case list by its name, not by its bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class LoaderMalformedFile : public ::testing::TestWithParam<MalformedCase> {};

// The start lines must appear in full, so the board is prepared before the file is checked; then
// comes the case's message naming the bad line, then the closing error, with status -1.
TEST_P(LoaderMalformedFile, IsRefusedNamingTheLine) {
  const MalformedCase& c = GetParam();
  vboard::LoaderBoard board;
  board.board().write_file(kFile, c.contents);

  const RunResult run = run_loader({kFile, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, start_lines(kFile) + c.message + "Error in loading file /fw/bad.hex\n");
  EXPECT_EQ(run.status, -1);
  expect_controller_untouched(board);
}

// Encoded by the board's Intel HEX helper: a data record at offset 0 holding four bytes.
const std::string kRecord = data_record(0, {1, 2, 3, 4});  // a good line

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderMalformedFile,
    ::testing::Values(MalformedCase{"Empty", "", "File /fw/bad.hex is empty\n"},
                      MalformedCase{"LastLineWithoutLineEnd", kRecord + "\r\n" + kEndRecord,
                                    "File /fw/bad.hex, line 2: not ended by CR LF\n"},
                      MalformedCase{"LastLineEndedByCrOnly", kRecord + "\r\n" + kEndRecord + "\r",
                                    "File /fw/bad.hex, line 2: not ended by CR LF\n"},
                      MalformedCase{"LineFeedAlone",
                                    kRecord + "\r\n" + kRecord + "\n" + kEndRecord + "\r\n",
                                    "File /fw/bad.hex, line 2: ended by LF alone\n"},
                      MalformedCase{"CarriageReturnWithoutLineFeed",
                                    kRecord + "\r" + kRecord + "\r\n" + kEndRecord + "\r\n",
                                    "File /fw/bad.hex, line 1: CR not followed by LF\n"},
                      MalformedCase{"EmptyLine", kRecord + "\r\n\r\n" + kEndRecord + "\r\n",
                                    "File /fw/bad.hex, line 2: empty line\n"},
                      MalformedCase{"LineOf511Characters",
                                    kRecord + "\r\n" + kRecord + "\r\n:" + std::string(510, '0') +
                                        "\r\n" + kEndRecord + "\r\n",
                                    "File /fw/bad.hex, line 3: longer than 510 characters\n"},
                      MalformedCase{"NulBytesDoNotEndTheSearch",
                                    kRecord + "\r\n" + std::string("\0\0\n", 3),
                                    "File /fw/bad.hex, line 2: ended by LF alone\n"}),
    [](const ::testing::TestParamInfo<MalformedCase>& param_info) {
      // gtest test names take only letters, digits and underscores, which every case name here
      // keeps to.
      return param_info.param.name;
    });

// The limit is inclusive: a colon plus 509 zeros is 510 characters, passes the check and must
// reach the controller uncut.
TEST(LoaderImageCheck, ALineOf510CharactersGoesOutWhole) {
  vboard::LoaderBoard board;
  const std::string longest = ":" + std::string(509, '0');
  const std::string file = hex_file({longest, kEndRecord});
  board.board().write_file(kFile, file);

  const RunResult run = run_loader({kFile, "/dev/ttyUSB4", "115200"});

  // The controller refuses the odd number of digits, but it got all of them.
  EXPECT_EQ(run.status, -1);
  // Exactly one record is expected: the long line's 509 digits, without its leading colon.
  const auto records = board.controller()->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::string(509, '0'));
}

// A regular file the board serves through a model, for the reads a sandbox file never fails:
// it claims `length` bytes and holds `contents`.
class OddFile : public vboard::DeviceModel {
 public:
  // length_ is the size a seek to the end reports; contents_ is all a read can return, so a
  // claimed length above the contents makes reading end short.
  OddFile(off_t length, std::string contents) : length_(length), contents_(std::move(contents)) {}
  mode_t file_type() const override { return S_IFREG; }
  // A negative length fails every seek with ESPIPE. SEEK_END moves to the claimed length; any
  // other whence takes offset as an absolute position. With length 100, seeking to the end returns
  // 100 and a later read returns 0 bytes.
  off_t on_lseek(int, off_t offset, int whence) override {
    if (length_ < 0) return -ESPIPE;
    position_ = whence == SEEK_END ? static_cast<size_t>(length_) : static_cast<size_t>(offset);
    return static_cast<off_t>(position_);
  }
  // Copies up to count bytes from position_ and returns 0 once position_ is at or past the end of
  // contents_, whatever length_ claims.
  ssize_t on_read(int, void* buf, size_t count) override {
    const size_t n =
        position_ < contents_.size() ? std::min(count, contents_.size() - position_) : 0;
    std::memcpy(buf, contents_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  off_t length_;
  std::string contents_;
  // Shared by seeks and reads, so a seek to the end followed by a seek to 0 restarts reading from
  // the first byte.
  size_t position_ = 0;
};

// The model claims the size of a whole two-line file but holds only its first 20 bytes, so the
// loader must report "read 20 of" that size.
TEST(LoaderImageCheck, AFileReadShortIsRefused) {
  vboard::LoaderBoard board;
  const std::string whole = hex_file({kRecord, kEndRecord});
  board.board().add_device<OddFile>(kFile, static_cast<off_t>(whole.size()), whole.substr(0, 20));

  const RunResult run = run_loader({kFile, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, start_lines(kFile) + "File /fw/bad.hex: read 20 of " +
                            std::to_string(whole.size()) + " bytes\n" +
                            "Error in loading file /fw/bad.hex\n");
  EXPECT_EQ(run.status, -1);
  // An open count of zero means the loader closed the file after refusing it.
  EXPECT_EQ(board.board().open_count(kFile), 0) << "file closed";
  expect_controller_untouched(board);
}

// A length of -1 makes the seek fail; the expected text shows the loader printing that result as
// FileLength.
TEST(LoaderImageCheck, AFileWithoutLengthIsRefusedAndClosed) {
  vboard::LoaderBoard board;
  board.board().add_device<OddFile>(kFile, -1, "");

  const RunResult run = run_loader({kFile, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output,
            start_lines(kFile) + "\nFileLength = -1 !?!\n" + "Error in loading file /fw/bad.hex\n");
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(board.board().open_count(kFile), 0) << "file closed";
  expect_controller_untouched(board);
}

// Nothing exists at this path, and the start lines still come first: the board is prepared before
// the open is tried.
TEST(LoaderImageCheck, AMissingFileIsRefused) {
  vboard::LoaderBoard board;

  const RunResult run = run_loader({"/fw/none.hex", "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, start_lines("/fw/none.hex") + "Can't open file /fw/none.hex\n" +
                            "Error in loading file /fw/none.hex\n");
  EXPECT_EQ(run.status, -1);
  expect_controller_untouched(board);
}

// What is not a regular file is refused by its type before the board is touched: reading a FIFO
// waits for a writer for ever, a device like "/dev/zero" never ends.
TEST(LoaderImageCheck, WhatIsNoRegularFileIsRefusedByTypeBeforeTheBoard) {
  vboard::LoaderBoard board;
  board.board().write_file("/fw/dir/placeholder", "");  // makes the directory /fw/dir
  const std::string fifo = board.board().sandbox_path("/fw/fifo");
  // The FIFO and the socket are made in the host directory behind the sandbox path, so the loader
  // finds real special files.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = board.board().sandbox_path("/fw/socket");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than sun_path holds keeps the zeroed last byte as the
  // terminator.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A plain DeviceModel, which the expected message reports as a character device.
  board.board().add_device<vboard::DeviceModel>("/fw/zero");  // a character device

  struct Case {
    const char* path;
    const char* what;
  };
  for (const Case& c :
       {Case{"/fw/dir", "is a directory"}, Case{"/fw/fifo", "is a FIFO, not a regular file"},
        Case{"/fw/socket", "is a socket, not a regular file"},
        Case{"/fw/zero", "is a character device, not a regular file"}}) {
    SCOPED_TRACE(c.path);
    const RunResult run = run_loader({c.path, "/dev/ttyUSB4", "115200"});
    // Only the argument line precedes the refusal, with no API start or ECP power-on: the type is
    // checked before the board.
    EXPECT_EQ(run.output, format("\nFile %s, port=/dev/ttyUSB4, baudRate=115200\n", c.path) +
                              "File " + c.path + " " + c.what + "\n" + "Error in loading file " +
                              c.path + "\n");
    EXPECT_EQ(run.status, -1);
  }
  ::close(listener);
  // These counts cover all four runs at once.
  EXPECT_EQ(board.peripherals().ecp_power_ons(), 0) << "the board was never touched";
  EXPECT_TRUE(board.board().opened_devices().empty());
  expect_controller_untouched(board);
}

// A file larger than any image is refused before it is read, and before the board is touched.
TEST(LoaderImageCheck, AFileLargerThanAnyImageIsRefusedUpFront) {
  vboard::LoaderBoard board;
  board.board().write_file(kFile, "");
  // (64 << 20) + 1 is 67108865 bytes, one above the 67108864 the message names as the largest
  // image; truncate grows the file without writing it.
  ASSERT_EQ(::truncate(board.board().sandbox_path(kFile).c_str(), (off_t{64} << 20) + 1), 0);

  const RunResult run = run_loader({kFile, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output,
            "\nFile /fw/bad.hex, port=/dev/ttyUSB4, baudRate=115200\n"
            "File /fw/bad.hex is too large (67108865 bytes; an image has at most "
            "67108864)\nError in loading file /fw/bad.hex\n");
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(board.peripherals().ecp_power_ons(), 0);
  // No read call passed through the board, so the size is checked before reading.
  EXPECT_EQ(board.board().calls(vboard::SeamCall::kRead), 0u) << "nothing read";
}

// A file of the largest size is read in pieces, none of them the whole file.
class PieceCounter : public OddFile {
 public:
  using OddFile::OddFile;
  // The largest count any read call asked for.
  std::size_t largest_read = 0;
  ssize_t on_read(int fd, void* buf, size_t count) override {
    largest_read = std::max(largest_read, count);
    return OddFile::on_read(fd, buf, count);
  }
};

TEST(LoaderImageCheck, AFileIsReadInPieces) {
  vboard::LoaderBoard board;
  const std::string whole = hex_file({kRecord, kEndRecord});
  // Claims exactly 64 MiB, the largest accepted size, so it passes the size check, while holding
  // only a short file.
  auto& file = board.board().add_device<PieceCounter>(kFile, off_t{64} << 20, whole);

  const RunResult run = run_loader({kFile, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.status, -1) << "it holds less than it claims";
  // Each read asks for at most 1 MiB (1 << 20), never the whole 64 MiB claimed.
  EXPECT_LE(file.largest_read, std::size_t{1} << 20);
}

}  // namespace
