// The loader's serial link on a plain pty the test talks to: the port settings, the baud-rate
// text, the answer collection and its budget, the traces and the failures.
#include "loader/serial_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "loader/loader_context.h"
#include "loader/loader_log.h"
#include "vboard/board.h"

namespace {

using namespace std::chrono_literals;
namespace ld = orv::loader;

// Registers a serial line at /dev/ttyUSB4 on its own board and points the context at it; the log
// threshold is reset because tests here raise it, and the destructor closes the port, so a test
// may leave it open.
class SerialLink : public ::testing::Test {
 protected:
  SerialLink() : line_(board_.add_serial_line("/dev/ttyUSB4")) {
    context_.port_path = "/dev/ttyUSB4";
    context_.baud_text = "115200";
    ld::set_log_threshold(ld::kDefaultLogThreshold);
  }
  ~SerialLink() override { ld::close_serial_port(context_); }

  // Opens the port; returns what it printed.
  std::string open_port(const char* baud_text) {
    context_.baud_text = baud_text;
    testing::internal::CaptureStdout();
    // Opening and closing /dev/null finds the lowest free descriptor, the one the port open takes
    // next; refused cases use it to prove that descriptor was closed.
    next_fd_ = ::open("/dev/null", O_RDONLY);  // the lowest free descriptor: the port's
    ::close(next_fd_);
    result_ = ld::open_serial_port(context_);
    return testing::internal::GetCapturedStdout();
  }

  static std::string opened(int fd) {
    return "COM-Port /dev/ttyUSB4 opened " + std::to_string(fd) + "...\n";
  }

  vboard::Board board_;
  vboard::SerialLine& line_;
  ld::LoaderContext context_;
  std::int32_t result_ = 0;
  int next_fd_ = -1;
};

TEST_F(SerialLink, ThePortIsRawEightBitsWithTenthSecondReads) {
  const std::string output = open_port("115200");

  ASSERT_GE(result_, 0);
  EXPECT_EQ(context_.port_fd, result_);
  EXPECT_EQ(output, opened(result_));
  ASSERT_EQ(line_.requested_settings().size(), 1u);
  // Raw input ignoring breaks and parity errors, no output or local processing, 8 data bits,
  // receiver on and modem lines ignored; VMIN 0 with VTIME 1 makes each read wait at most a tenth
  // of a second.
  const termios t = line_.last_requested_settings();
  EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNBRK | IGNPAR));
  EXPECT_EQ(t.c_oflag, 0u);
  EXPECT_EQ(t.c_cflag, static_cast<tcflag_t>(CS8 | CREAD | CLOCAL | B115200));
  EXPECT_EQ(t.c_lflag, 0u);
  EXPECT_EQ(t.c_line, 0);
  for (std::size_t i = 0; i < NCCS; ++i) {
    EXPECT_EQ(t.c_cc[i], i == VTIME ? 1 : 0) << "control character " << i;
  }
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  // Exactly one flush, of both directions, before any traffic.
  EXPECT_EQ(line_.flushes(), std::vector<int>{TCIOFLUSH}) << "pending bytes dropped first";
}

struct BaudCase {
  const char* text;
  speed_t speed;      // 0: refused
  const char* extra;  // printed after the opening line
};
void PrintTo(const BaudCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class SerialLinkBaud : public SerialLink, public ::testing::WithParamInterface<BaudCase> {};

// Leading digits count and trailing text is ignored, so "115200abc" gives B115200; no digits, or a
// rate outside the list such as 4800, is refused. Only 38400 adds a printed line after the opening
// one.
TEST_P(SerialLinkBaud, TheTextIsReadAsTheCLibraryReadsANumber) {
  const BaudCase& c = GetParam();
  const std::string output = open_port(c.text);

  if (c.speed == 0) {
    EXPECT_EQ(result_, -1);
    EXPECT_EQ(context_.port_fd, -1);
    // A refused rate still prints the opening line with the descriptor it got, then closes it
    // without requesting settings.
    EXPECT_EQ(output, opened(next_fd_) + c.extra);
    EXPECT_EQ(::fcntl(next_fd_, F_GETFD), -1) << "the refused port's descriptor was closed";
    EXPECT_FALSE(line_.has_requested_settings());
    return;
  }
  ASSERT_GE(result_, 0);
  EXPECT_EQ(output, opened(result_) + c.extra);
  const termios t = line_.last_requested_settings();
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CBAUD, c.speed);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialLinkBaud,
                         ::testing::Values(BaudCase{"115200", B115200, ""},
                                           BaudCase{"115200abc", B115200, ""},
                                           BaudCase{"38400", B38400, "38400\r\n"},
                                           BaudCase{"9600", B9600, ""},
                                           BaudCase{"1152000", B1152000, ""},
                                           BaudCase{"abc", 0, "unknown baudrate abc\n"},
                                           BaudCase{"4800", 0, "unknown baudrate 4800\n"},
                                           BaudCase{"", 0, "unknown baudrate \n"}));

// line_limit and timeout_ms are passed straight to collect_answer; total is the count it must
// return.
struct CollectCase {
  const char* name;
  std::string incoming;  // written by the far end before the collection starts
  std::int32_t line_limit;
  std::uint32_t timeout_ms;
  std::int32_t total;
  std::string trace;  // at level 3
};
// Named in a failing assertion and in the case list by its name, not by its bytes.
void PrintTo(const CollectCase& c, std::ostream* out) { *out << c.name; }

class SerialLinkCollect : public SerialLink, public ::testing::WithParamInterface<CollectCase> {};

TEST_P(SerialLinkCollect, EndsWhereTheRulesSay) {
  const CollectCase& c = GetParam();
  open_port("115200");
  ASSERT_GE(result_, 0);
  if (!c.incoming.empty()) line_.write_master(c.incoming);
  ld::set_log_threshold(3);

  char buffer[128];
  // The '#' fill makes the NUL at buffer[total] visible as written by collect_answer, and passing
  // 127 of 128 bytes leaves it room.
  std::memset(buffer, '#', sizeof buffer);
  testing::internal::CaptureStdout();
  const std::int32_t total = ld::collect_answer(context_, buffer, 127, c.line_limit, c.timeout_ms);
  const std::string trace = testing::internal::GetCapturedStdout();

  EXPECT_EQ(total, c.total);
  EXPECT_EQ(buffer[total], '\0');
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(total)),
            c.incoming.substr(0, static_cast<std::size_t>(total)));
  EXPECT_EQ(trace, c.trace);
}

// With 127 bytes offered at most 126 are kept, so 200 'A' give 126. The 0xFF byte and LF each end
// the collection and are kept; NUL does not end it. Bytes that are not printable are traced as
// (XX) in hex. With no data, a 300 ms budget prints two dashes, 100 ms prints none, and a line
// limit of 0 makes a single read, printing one dash.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLinkCollect,
    ::testing::Values(
        CollectCase{"FullBufferWithoutLineFeed", std::string(200, 'A'), 1, 100, 126,
                    "Answer(Length=126): '" + std::string(126, 'A') + "'\n"},
        CollectCase{"HighByteEndsIt", "AB\xFF", 1, 300, 3, "Answer(Length=3): 'AB(FF)'\n"},
        CollectCase{"LineFeedEndsIt", "OK\r\n", 1, 300, 4, "Answer(Length=4): 'OK(0D)(0A)'\n"},
        CollectCase{"NulIsAnOrdinaryByte", std::string("A\0B\n", 4), 1, 100, 4,
                    "Answer(Length=4): 'A(00)B(0A)'\n"},
        CollectCase{"SilenceWithOneStepPrintsNoDash", "", 1, 100, 0, ""},
        CollectCase{"SilenceWithThreeStepsPrintsTwoDashes", "", 1, 300, 0, "--"},
        CollectCase{"LineLimitZeroIsOneRead", "", 0, 300, 0, "-"}),
    [](const ::testing::TestParamInfo<CollectCase>& param_info) { return param_info.param.name; });

// At level 4 the sent text is traced with CR LF shown as (0D)(0A); read_master takes the 12 bytes
// at the pty's far end, waiting up to 2 s.
TEST_F(SerialLink, SendingIsTracedAtLevelFourAndReachesTheLine) {
  open_port("115200");
  ASSERT_GE(result_, 0);
  ld::set_log_threshold(4);

  testing::internal::CaptureStdout();
  ld::send_string(context_, "$PVRTQ,RID\r\n");
  const std::string trace = testing::internal::GetCapturedStdout();

  EXPECT_EQ(trace, "Sending '$PVRTQ,RID(0D)(0A)'\n");
  EXPECT_EQ(line_.read_master(12, 2s), "$PVRTQ,RID\r\n");
}

// At the default threshold neither sending nor a complete four-byte answer prints anything.
TEST_F(SerialLink, AtThresholdTwoNothingIsTraced) {
  open_port("115200");
  ASSERT_GE(result_, 0);
  line_.write_master("OK\r\n");
  char buffer[128] = {};

  testing::internal::CaptureStdout();
  ld::send_string(context_, "X\r\n");
  EXPECT_EQ(ld::collect_answer(context_, buffer, 127, 1, 300), 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A closed descriptor makes both calls fail with EBADF, each printing the errno name; the read
// returns 0 and still takes one from read_budget, 3 to 2. port_fd is set to -1 so the fixture's
// close does not act on that number.
TEST_F(SerialLink, FailedReadsAndWritesArePrintedAndEndTheCall) {
  char buffer[8];
  testing::internal::CaptureStdout();
  context_.port_fd = ::open("/dev/null", O_RDONLY);
  ::close(context_.port_fd);  // a descriptor that is no longer open
  context_.read_budget = 3;
  EXPECT_EQ(ld::read_serial(context_, buffer, sizeof buffer), 0);
  ld::send_string(context_, "$PVRTQ,RID\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read Error EBADF\nWrite Error EBADF\n");
  EXPECT_EQ(context_.read_budget, 2u) << "a failed read counts as an empty one";
  context_.port_fd = -1;
}

// What is not a terminal would take the firmware as data: refused, closed, nothing written.
TEST(SerialLinkPort, APortThatIsNoTerminalIsRefusedBeforeAnythingIsWritten) {
  vboard::Board board;
  board.write_file("/fw/port.txt", "not a controller\n");
  ld::LoaderContext context;
  context.port_path = "/fw/port.txt";
  context.baud_text = "115200";
  testing::internal::CaptureStdout();
  const std::int32_t result = ld::open_serial_port(context);
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(result, -1);
  EXPECT_EQ(context.port_fd, -1);
  EXPECT_NE(output.find("Can't configure COM-Port /fw/port.txt: " +
                        std::string(std::strerror(ENOTTY)) + " !\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(board.calls(vboard::SeamCall::kTcsetattr), 0u) << "no settings, no board step";
  EXPECT_EQ(board.calls(vboard::SeamCall::kTcflush), 0u);
  std::string contents;
  ASSERT_TRUE(board.read_file("/fw/port.txt", contents));
  EXPECT_EQ(contents, "not a controller\n");
}

// The log cuts a message at 1999 characters but keeps its line end, so the next one starts a
// line of its own.
TEST(LoaderLog, AnOverLongMessageKeepsItsLineEnd) {
  ld::set_log_threshold(ld::kDefaultLogThreshold);
  const std::string long_text(2500, 'a');
  for (const char* end : {"\n", "\r\n", ""}) {
    SCOPED_TRACE(std::strlen(end));
    testing::internal::CaptureStdout();
    ld::loader_log(1, "%s%s", long_text.c_str(), end);
    ld::loader_log(1, "next\n");
    const std::string output = testing::internal::GetCapturedStdout();
    // The line end counts within the 1999: with "\r\n", 1997 'a' plus CR LF; with no line end,
    // 1999 'a' and nothing added, so "next" follows directly.
    const std::size_t cut = 1999 - std::strlen(end);
    EXPECT_EQ(output, std::string(cut, 'a') + end + "next\n");
  }
}

TEST_F(SerialLink, ClosingDropsOutputThenInput) {
  open_port("115200");
  ASSERT_GE(result_, 0);
  const int fd = context_.port_fd;

  ld::close_serial_port(context_);

  EXPECT_EQ(context_.port_fd, -1);
  // After the open's TCIOFLUSH, closing flushes output and then input before closing the
  // descriptor and setting port_fd to -1.
  EXPECT_EQ(line_.flushes(), (std::vector<int>{TCIOFLUSH, TCOFLUSH, TCIFLUSH}));
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "descriptor closed";
}

}  // namespace
