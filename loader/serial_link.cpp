/*
 * Opens, configures, reads, writes and closes the loader's serial port, keeping the descriptor,
 * the settings and the empty-read budget in the shared LoaderContext. open_serial_port must
 * succeed before read_serial, collect_answer or send_bytes use port_fd; close_serial_port sets it
 * back to -1. collect_answer turns its timeout into read_budget and loops over read_serial, which
 * charges each empty or failed read against it until the budget reaches zero. Sent bytes and
 * collected answers are traced through dump_bytes at levels 4 and 3.
 */
#include "loader/serial_link.h"

#include <fcntl.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/baud_rates.h"
#include "loader/board_steps.h"
#include "loader/loader_log.h"
#include "platform/sys.h"

namespace orv::loader {

namespace {

constexpr std::int32_t kAnswerLevel = 3;
constexpr std::int32_t kSendLevel = 4;
constexpr cc_t kReadWaitTenths = 1;           // one read waits at most 0.1 s for its first byte
// Example: a 1000 ms timeout allows 10 empty reads.
constexpr std::uint32_t kBudgetStepMs = 100;  // what one empty read costs
constexpr long kNoticedBaud = 38400;
constexpr unsigned char kFirstHighByte = 0x80;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
// Kept equal to loader_log's 1999-character limit so that each dumped piece prints whole.
constexpr std::size_t kDumpPieceSize = 1999;  // what one log message can carry

// The speeds the loader accepts on its command line, looked up in the board's speed table.
constexpr std::array<long, 8> kAcceptedBauds{9600,   19200,  38400,  57600,
                                             115200, 230400, 576000, 1152000};

// Maps an errno value to the fixed text printed for it; a value missing from a table prints
// nothing.
struct ErrorText {
  int error;
  const char* text;
};
constexpr std::array<ErrorText, 6> kReadErrors{{{EAGAIN, "Read Error EAGAIN"},
                                                {EBADF, "Read Error EBADF"},
                                                {EFAULT, "Read Error EFAULT"},
                                                {EINVAL, "Read Error EINVAL"},
                                                {EIO, "Read Error EIO"},
                                                {EISDIR, "Read Error EISDIR"}}};
constexpr std::array<ErrorText, 9> kWriteErrors{{{EAGAIN, "Write Error EAGAIN"},
                                                 {EBADF, "Write Error EBADF"},
                                                 {EFAULT, "Write Error EFAULT"},
                                                 {EFBIG, "Write Error EFBIG"},
                                                 {EINVAL, "Write Error EINVAL"},
                                                 {EIO, "Write Error EIO"},
                                                 {EISDIR, "Write Error EISDIR"},
                                                 {ENOSPC, "Write Error ENOSPC"},
                                                 {EPIPE, "Write Error EPIPE"}}};

// Linear search by errno. EINTR is in neither table, so interrupted calls that are retried print
// nothing.
template <std::size_t N>
void print_error(const std::array<ErrorText, N>& table, int error) {
  for (const ErrorText& e : table) {
    if (e.error == error) {
      loader_print("%s\n", e.text);
      return;
    }
  }
}

// Raw 8N1, no flow control, no processing; a read returns what has come, waiting at most 0.1 s.
termios raw_settings(speed_t speed) {
  termios settings;
  std::memset(&settings, 0, sizeof settings);
  // With VMIN 0 and VTIME 1, a read returns as soon as any byte is there, or returns 0 after 0.1 s
  // without one. CRTSCTS is cleared so that no hardware flow control holds the link.
  settings.c_iflag = IGNBRK | IGNPAR;
  settings.c_cflag = CS8 | CREAD | CLOCAL | speed;
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  settings.c_cc[VTIME] = kReadWaitTenths;
  settings.c_cc[VMIN] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  return settings;
}

// Refuses the open port with the reason the system gave, closing it; -1.
std::int32_t refuse_port(LoaderContext& context) {
  const int error = errno;
  loader_log(1, "Can't configure COM-Port %s: %s !\n", context.port_path, std::strerror(error));
  sys::close(context.port_fd);
  context.port_fd = -1;
  return -1;
}

// A budget of 1 or 0 drops straight to 0, which ends collection at this empty read. A larger
// budget logs "-" at level 3 and loses one. Example: 3 goes to 2, then 1, then 0, so three empty
// reads are allowed.
void charge_read_budget(LoaderContext& context) {
  if (context.read_budget <= 1) {
    context.read_budget = 0;
    return;
  }
  loader_log(kAnswerLevel, "-");
  --context.read_budget;
}

}  // namespace

// strtol stops at the first non-digit, so "115200x" reads as 115200. Text without digits gives 0,
// which matches no accepted speed.
const core::BaudRate* baud_rate_of(const char* baud_text) {
  const long number = std::strtol(baud_text, nullptr, 10);
  for (const long accepted : kAcceptedBauds) {
    if (accepted == number) return core::find_baud(number);
  }
  return nullptr;
}

std::int32_t open_serial_port(LoaderContext& context) {
  context.port_fd = sys::open(context.port_path, O_RDWR | O_NOCTTY);
  // Any negative result is stored as -1, so later checks only need port_fd < 0.
  if (context.port_fd < 0) {
    context.port_fd = -1;
    loader_log(1, "Can't open COM-Port %s !\n", context.port_path);
    return -1;
  }
  loader_print("COM-Port %s opened %ld...\n", context.port_path,
               static_cast<long>(context.port_fd));

  if (std::strtol(context.baud_text, nullptr, 10) == kNoticedBaud) loader_print("38400\r\n");
  const core::BaudRate* rate = baud_rate_of(context.baud_text);
  if (rate == nullptr) {
    loader_print("unknown baudrate %s\n", context.baud_text);
    sys::close(context.port_fd);
    context.port_fd = -1;
    return -1;
  }
  // The settings are only built here. They take effect after the flush below, once the port has
  // proved to be a terminal.
  context.settings = raw_settings(rate->code);

  // What is not a terminal (a file, a pipe) would take the firmware as data, and its contents
  // would pass for the controller's answers: refused before the board step and before anything
  // is written to it.
  termios present{};
  if (sys::tcgetattr(context.port_fd, &present) != 0) return refuse_port(context);

  port_opening_board_step();

  // Nothing left over from before this run may pass for an answer, and the settings must be in
  // force before the first byte goes out.
  if (sys::tcflush(context.port_fd, TCIOFLUSH) != 0 ||
      sys::tcsetattr(context.port_fd, TCSANOW, &context.settings) != 0) {
    return refuse_port(context);
  }
  return context.port_fd;
}

void close_serial_port(LoaderContext& context) {
  if (context.port_fd < 0) return;
  // Pending output is discarded before pending input, and only after that is the descriptor
  // closed.
  sys::tcflush(context.port_fd, TCOFLUSH);
  sys::tcflush(context.port_fd, TCIFLUSH);
  sys::close(context.port_fd);
  context.port_fd = -1;
}

// After EINTR the read is retried. Any other error is printed and counted as an empty read, so a
// read that keeps failing still uses up the budget and ends collect_answer.
std::int32_t read_serial(LoaderContext& context, char* buffer, std::size_t count) {
  ssize_t got = 0;
  for (;;) {
    got = sys::read(context.port_fd, buffer, count);
    if (got >= 0) break;
    const int error = errno;
    print_error(kReadErrors, error);
    if (error != EINTR) {
      got = 0;
      break;
    }
  }
  if (got == 0) charge_read_budget(context);
  return static_cast<std::int32_t>(got);
}

// Example: size 64, line_limit 2 and timeout 500 give a budget of 5. Reads of "OK\r\n" and then
// "READY.\r\n" bring lines to 2 and stop the loop. With line_limit 0 the check lines >= 0 ends the
// loop after the first read.
std::int32_t collect_answer(LoaderContext& context, char* buffer, std::size_t size,
                            std::int32_t line_limit, std::uint32_t timeout_ms) {
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  const std::size_t capacity = size - 1;  // the NUL takes the last place
  context.read_budget = timeout_ms / kBudgetStepMs;
  std::size_t total = 0;
  std::int32_t lines = 0;
  bool high_byte = false;
  for (;;) {
    const std::int32_t got = read_serial(context, buffer + total, capacity - total);
    // Only the bytes this read added are scanned for line feeds and high bytes.
    for (std::size_t i = total; i < total + static_cast<std::size_t>(got); ++i) {
      const auto byte = static_cast<unsigned char>(buffer[i]);
      if (byte == '\n') ++lines;
      if (byte >= kFirstHighByte) high_byte = true;
    }
    total += static_cast<std::size_t>(got);
    // A byte of 0x80 or more stops collection, but the rest of that read stays in the answer.
    if (total >= capacity || context.read_budget == 0 || lines >= line_limit || high_byte) break;
  }
  // capacity is size - 1, so the terminator always lands inside the buffer even when it is full.
  buffer[total] = '\0';
  if (total != 0) {
    char header[48];
    std::snprintf(header, sizeof header, "Answer(Length=%ld): ", static_cast<long>(total));
    dump_bytes(kAnswerLevel, buffer, total, header);
  }
  return static_cast<std::int32_t>(total);
}

// A write that returns 0 ends the send silently. EINTR is retried, and any other error is printed
// and also ends the send. The caller is not told how much went out.
void send_bytes(LoaderContext& context, const char* data, std::size_t length) {
  dump_bytes(kSendLevel, data, length, "Sending ");
  std::size_t sent = 0;
  while (sent < length) {
    const ssize_t n = sys::write(context.port_fd, data + sent, length - sent);
    if (n > 0) {
      // A record cut short would reach the controller as a different record: finish it.
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return;
    const int error = errno;
    print_error(kWriteErrors, error);
    if (error != EINTR) return;
  }
}

void send_string(LoaderContext& context, const char* text) {
  send_bytes(context, text, std::strlen(text));
}

// Example: the bytes 'A' and 0x0D dump as 'A(0D)'. The header, the quotes and each piece are
// separate messages. The level is checked first, so hidden levels cost no formatting.
void dump_bytes(std::int32_t level, const char* data, std::size_t length, const char* header) {
  if (!log_enabled(level)) return;
  loader_log(level, "%s", header);
  loader_log(level, "'");
  char piece[kDumpPieceSize + 1];
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    // sizeof "(HH)" is 5, so a piece is flushed once fewer than 4 characters and a NUL would still
    // fit.
    if (used + sizeof "(HH)" > sizeof piece) {
      loader_log(level, "%s", piece);
      used = 0;
    }
    const bool printable = byte >= kFirstPrintable && byte <= kLastPrintable;
    const int n = printable ? std::snprintf(piece + used, sizeof piece - used, "%c", byte)
                            : std::snprintf(piece + used, sizeof piece - used, "(%02X)", byte);
    used += static_cast<std::size_t>(n);
  }
  if (used != 0) loader_log(level, "%s", piece);
  loader_log(level, "'\n");
}

}  // namespace orv::loader
