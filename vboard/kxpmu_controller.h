// The KX_PMU power-management controller as seen from its USB serial line: a model that serves
// the master of a pty in its own thread and speaks the controller's sentence protocol.
//
//  - "$PVRTQ,RID" is answered with the controller's version line.
//  - "$PVRTS,PMU,PRG" erases the flash and starts programming; it is answered "$PVRTR,PRG,READY".
//  - While programming, each line is an Intel HEX record without its record mark. The record is
//    decoded and checked (digits, length, checksum, type, address range, and that the flash can
//    take the bytes without an erase) and programmed; it is answered "OK", or with a reason that
//    starts with "X" ("XHEX", "XLEN", "XCHK", "XTYPE", "XADDR", "XPROG", "XREJ" when a rejection
//    was injected).
//  - The end record in its short form "00000001" and a complete end-of-file record are answered
//    "$PVRTR,ACK" when no record was rejected since programming began, "$PVRTR,NAK" otherwise.
//
// Line speed: when emulated, each byte costs 10 bit times at the speed the line was last asked
// for (its recorded termios settings), in both directions, in real time. The answer latency is
// added between the end of a received line and the start of its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vboard/model_thread.h"
#include "vboard/serial_line.h"

namespace vboard {

class KxPmuController {
 public:
  enum class Silence {
    kNone,           // answers everything
    kAfterIdentity,  // answers the identity query only
    kAll,            // answers nothing
  };

  struct Options {
    std::string version_line = "$PVRTR,RID,KX_PMU,FW 3.07,BL 1.02,HW C\r\n";
    std::uint32_t flash_base = 0x08000000;
    std::uint32_t flash_size = 512 * 1024;
    std::chrono::microseconds latency{0};
    // Added to the latency of every record's answer: a controller slow to program, whose
    // answers come after the loader has moved on to the next line.
    std::chrono::microseconds record_latency{0};
    bool emulate_line_speed = false;
    Silence silence = Silence::kNone;
    // Faults, by record number (1 for the first record after the programming request; 0: none).
    std::size_t reject_record = 0;       // answered "XREJ" and not programmed
    std::size_t drop_answer_record = 0;  // programmed, but not answered
    std::size_t hang_up_record = 0;      // the line hangs up when the record arrives
  };

  struct Statistics {
    int identity_queries = 0;
    bool programming = false;  // a programming request was seen
    std::size_t lines_received = 0;
    std::size_t records_received = 0;
    std::size_t records_accepted = 0;
    std::size_t records_rejected = 0;
    bool end_acknowledged = false;
    bool hung_up = false;
    std::size_t bytes_programmed = 0;
    std::uint32_t lowest_address = 0;  // of the programmed bytes, when there are any
    std::uint32_t highest_address = 0;
    bool has_start_address = false;
    std::uint32_t start_address = 0;
    std::size_t bytes_received = 0;  // everything the line brought
    std::size_t bytes_sent = 0;      // every answer byte
    std::size_t answers_sent = 0;
  };

  // Starts serving `line`, which must outlive the controller.
  KxPmuController(SerialLine& line, Options options);
  ~KxPmuController();
  KxPmuController(const KxPmuController&) = delete;
  KxPmuController& operator=(const KxPmuController&) = delete;

  // Inspection, from any thread.
  Statistics statistics() const;
  std::vector<std::uint8_t> flash() const;   // the whole flash from flash_base; erased bytes 0xFF
  std::vector<std::string> records() const;  // each record line as received, without CR LF
  // CRC-32 of the flash from the lowest to the highest programmed address; 0 when none.
  std::uint32_t programmed_crc32() const;
  // Waits until `count` lines have been received and handled; false at the deadline.
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const;

  const Options& options() const { return options_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Answer {
    std::string text;  // empty: no answer
    bool hang_up = false;
    Clock::duration delay{};  // beyond the latency
  };

  void serve(int stop_fd);
  // These run under the lock.
  Answer handle_line(const std::string& received);
  Answer handle_record(const std::string& digits);
  std::string apply_record(const std::string& digits);  // the answer: accepted, rejected or end
  std::string program(std::uint64_t address, const std::vector<std::uint8_t>& data);
  std::string end_of_download();
  void start_programming();
  // These run on the model thread alone.
  bool answer(const Answer& reply, Clock::time_point line_end, int stop_fd);
  Clock::duration byte_time() const;

  SerialLine& line_;
  const Options options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Statistics stats_;
  std::vector<std::uint8_t> flash_;
  std::vector<std::string> records_;
  std::uint32_t address_base_ = 0;     // from the last extended address record
  std::size_t record_number_ = 0;      // records since the programming request
  bool rejected_since_start_ = false;  // a rejected record makes the end unacknowledged
  // Model thread only.
  std::string pending_;                  // bytes of a line not yet complete
  Clock::time_point receive_free_{};     // when the last received byte is through the wire
  Clock::time_point send_free_{};        // when the last answer byte is through the wire
  std::unique_ptr<ModelThread> thread_;  // last: stopped before the state goes
};

}  // namespace vboard
