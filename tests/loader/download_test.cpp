// The loader entry end to end: a real pty, the KX_PMU controller model behind it, the exact
// standard output, the exit status and what the controller programmed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loader/download.h"
#include "loader/loader_context.h"
#include "loader/loader_log.h"
#include "loader/serial_link.h"
#include "loader_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace loader_test;
using Controller = vboard::KxPmuController;

constexpr char kFirmware[] = "/fw/kxpmu_fw.hex";

// The identity line the controller model sends with default options, which the loader echoes as
// its version line.
std::string version() { return Controller::Options{}.version_line; }

// The text of a run that reaches the download; `download` is what follows the version line.
std::string run_text(const RunResult& run, std::size_t file_size, const std::string& download) {
  // Builds the expected standard output of a run that gets past the identity check: start lines,
  // load line, the port line with the run's descriptor, the version line, then the download text.
  return start_lines(kFirmware) + loaded_line(kFirmware, file_size) + port_line(run.descriptor) +
         version_line(version()) + download;
}

// What close_serial_port leaves on the line after the opening and the identity query.
const std::vector<int> kFlushesOfACompleteRun{TCIOFLUSH, TCIOFLUSH, TCOFLUSH, TCIFLUSH};

// 200 data bytes make 13 data records, so 16 lines in all, and the controller must accept every
// one, including the address, start-address and end records.
TEST(LoaderDownload, ASuccessfulRunProgramsTheWholeImage) {
  vboard::LoaderBoard board;
  vboard::intel_hex::FirmwareLayout layout;
  layout.data_bytes = 200;  // 13 records, the last one short
  const std::string file = vboard::intel_hex::make_firmware(layout);
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  const std::size_t lines = 1 + 13 + 1 + 1;  // address, data, start address, end
  EXPECT_EQ(run.output, run_text(run, file.size(), progress(lines, " END\n")));
  EXPECT_EQ(run.status, 0);
  const auto stats = board.controller()->statistics();
  EXPECT_EQ(stats.identity_queries, 1);
  EXPECT_EQ(stats.records_accepted, lines);
  EXPECT_EQ(stats.records_rejected, 0u);
  EXPECT_TRUE(stats.end_acknowledged);
  EXPECT_EQ(stats.bytes_programmed, layout.data_bytes);
  const auto flash = board.controller()->flash();
  const auto expected = vboard::intel_hex::firmware_data(layout);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
  // Each record went out once, without its record mark.
  const auto records = board.controller()->records();
  ASSERT_EQ(records.size(), lines);
  // The first record sent, restored with ":" and "\r\n", equals the file's first line: the loader
  // sends each line without its record mark.
  EXPECT_EQ(":" + records.front() + "\r\n", file.substr(0, file.find('\n') + 1));
  // The end record goes out as "00000001", the exact form the loader waits to see acknowledged.
  EXPECT_EQ(records.back(), "00000001");

  const termios asked = board.controller_line()->last_requested_settings();
  EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B115200));
  // The close is checked through the flush sequence left on the controller's line.
  EXPECT_EQ(board.controller_line()->flushes(), kFlushesOfACompleteRun) << "port closed";
}

struct RejectionCase {
  const char* name;
  Controller::Options controller;
  std::vector<std::string> lines;
  // Counts the progress dots the run prints, one per line sent, including the refused line.
  std::size_t dots;  // lines sent before the download stopped
};
// Named in a failing assertion and in the case list by its name, not by its bytes.
void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.name; }

class LoaderRejection : public ::testing::TestWithParam<RejectionCase> {};

// An answer starting with "X" stops the download at once. The output shows the dots then "
// BAD_END", the status is -1, no later line is sent, and the port is still closed.
TEST_P(LoaderRejection, AnAnswerStartingWithXStopsTheDownloadThere) {
  const RejectionCase& c = GetParam();
  vboard::LoaderBoard board(controller_options(c.controller));
  const std::string file = hex_file(c.lines);
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output,
            run_text(run, file.size(), progress(c.dots, " BAD_END\n")) + "Download File failed\n");
  EXPECT_EQ(run.status, -1);
  const auto stats = board.controller()->statistics();
  EXPECT_EQ(stats.records_received, c.dots) << "nothing is sent after the rejected record";
  EXPECT_EQ(stats.records_rejected, 1u);
  EXPECT_FALSE(stats.end_acknowledged);
  EXPECT_EQ(board.controller_line()->flushes(), kFlushesOfACompleteRun) << "port closed";
}

// Sets only which record the controller refuses (1 for the first); every other option keeps its
// default.
Controller::Options reject_record(std::size_t n) {
  Controller::Options o;
  o.reject_record = n;
  return o;
}

const std::vector<std::string> kThreeRecords{linear_address_record(0x0800),
                                             data_record(0x0000, {1, 2, 3, 4}),
                                             data_record(0x0004, {5, 6, 7, 8}), kEndRecord};

// Flips the last hex digit so the checksum always differs: a final '0' becomes '1' and any other
// digit becomes '0'.
std::string with_bad_checksum(std::string record) {
  record.back() = record.back() == '0' ? '1' : '0';
  return record;
}

// Refusal at the first line gives one dot. A bad checksum on the third line gives three. An
// address record for 0x0900 is accepted but the data record after it is refused, giving two.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderRejection,
    ::testing::Values(RejectionCase{"FirstRecord", reject_record(1), kThreeRecords, 1},
                      RejectionCase{"BadChecksumOfTheThirdRecord",
                                    {},
                                    {kThreeRecords[0], kThreeRecords[1],
                                     with_bad_checksum(kThreeRecords[2]), kEndRecord},
                                    3},
                      RejectionCase{"OutsideTheFlash",
                                    {},
                                    {linear_address_record(0x0900), kThreeRecords[1], kEndRecord},
                                    2}),
    [](const ::testing::TestParamInfo<RejectionCase>& param_info) {
      return param_info.param.name;
    });

// The controller answers the identity query, then nothing else.
Controller::Options silent_records() {
  Controller::Options o;
  o.silence = Controller::Silence::kAfterIdentity;
  return o;
}

// Unanswered ordinary records pass, but the exact end record needs its acknowledgement, so the run
// ends with " BAD_END at last line". The 2 + 4 lines are the identity query, the programming
// request and the four records.
TEST(LoaderDownload, ASilentControllerFailsTheExactEndRecordOnly) {
  vboard::LoaderBoard board(controller_options(silent_records()));
  const std::string file = hex_file(kThreeRecords);
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, run_text(run, file.size(), progress(4, " BAD_END at last line\n")) +
                            "Download File failed\n");
  EXPECT_EQ(run.status, -1);
  ASSERT_TRUE(board.controller()->wait_for_lines(2 + 4, 2s));
  EXPECT_EQ(board.controller()->statistics().records_received, 4u);
}

TEST(LoaderDownload, TheEndRecordWithItsChecksumIsAnOrdinaryRecord) {
  // A silent controller fails ":00000001"; ":00000001FF" passes like any record not answered "X".
  vboard::LoaderBoard board(controller_options(silent_records()));
  const std::string file =
      hex_file({kThreeRecords[0], kThreeRecords[1], kThreeRecords[2], ":00000001FF"});
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, run_text(run, file.size(), progress(4, " END\n")));
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(board.controller()->wait_for_lines(2 + 4, 2s));
  EXPECT_EQ(board.controller()->records().back(), "00000001FF");
}

TEST(LoaderDownload, LinesAfterTheEndRecordAreStillSent) {
  vboard::LoaderBoard board;
  const std::string trailing = data_record(0x0100, {0xAA, 0x55});
  const std::string file = hex_file({kThreeRecords[0], kThreeRecords[1], kEndRecord, trailing});
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, run_text(run, file.size(), progress(4, " END\n")));
  EXPECT_EQ(run.status, 0);
  const auto records = board.controller()->records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(":" + records[3], trailing);
  EXPECT_EQ(board.controller()->flash()[0x100], 0xAA);
}

// The second record gets no answer, yet the download continues and the end is still acknowledged.
TEST(LoaderDownload, AMissingAnswerToAnOrdinaryRecordPasses) {
  Controller::Options options;
  options.drop_answer_record = 2;
  vboard::LoaderBoard board(controller_options(options));
  const std::string file = hex_file(kThreeRecords);
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, run_text(run, file.size(), progress(4, " END\n")));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(board.controller()->statistics().end_acknowledged);
}

TEST(LoaderDownload, AHungUpLineFailsAtTheEndWithEveryWriteReported) {
  Controller::Options options;
  options.hang_up_record = 2;
  vboard::LoaderBoard board(controller_options(options));
  const std::string file = hex_file(kThreeRecords);
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  // Failed writes and reads do not end the download; the end record's answer does. A read
  // under way when the line goes fails with EIO; one started after it finds nothing.
  const std::string after = ".Write Error EIO\n.Write Error EIO\n BAD_END at last line\n";
  // Either text is accepted, because the hang-up may land during a read or before the next one
  // starts.
  EXPECT_THAT(run.output,
              ::testing::AnyOf(
                  run_text(run, file.size(), "DOWNLOAD  BEG .." + after) + "Download File failed\n",
                  run_text(run, file.size(), "DOWNLOAD  BEG ..Read Error EIO\n" + after) +
                      "Download File failed\n"));
  EXPECT_EQ(run.status, -1);
  EXPECT_TRUE(board.controller()->statistics().hung_up);
}

// With no identity answer, only the query line is ever sent, and the port is still closed with the
// full flush sequence.
TEST(LoaderDownload, AControllerThatDoesNotAnswerItsIdentityGetsNothingElse) {
  Controller::Options options;
  options.silence = Controller::Silence::kAll;
  vboard::LoaderBoard board(controller_options(options));
  const std::string file = hex_file(kThreeRecords);
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, start_lines(kFirmware) + loaded_line(kFirmware, file.size()) +
                            port_line(run.descriptor) + "Check KX_PMU identifier failed\n");
  EXPECT_EQ(run.status, -1);
  ASSERT_TRUE(board.controller()->wait_for_lines(1, 2s));
  const auto stats = board.controller()->statistics();
  EXPECT_EQ(stats.identity_queries, 1);
  EXPECT_EQ(stats.lines_received, 1u);
  EXPECT_EQ(board.controller_line()->flushes(), kFlushesOfACompleteRun) << "port closed";
}

// Two runs in one process must each print the full output and query the identity again; the second
// run's PM task line is removed from the expected text.
TEST(LoaderDownload, RepeatedRunsInOneProcessStartAfresh) {
  vboard::LoaderBoard board;
  const std::string file = hex_file(kThreeRecords);
  board.board().write_file(kFirmware, file);
  for (int i = 0; i < 2; ++i) {
    const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});
    std::string expected = run_text(run, file.size(), progress(4, " END\n"));
    if (i == 1) {
      // The PM task outlives the API's shut-down: the second start-up reuses it.
      const std::string priority = "Priority of PM task set to 65 and policy FIFO\n";
      expected.erase(expected.find(priority), priority.size());
    }
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(board.controller()->statistics().identity_queries, 2);
}

// Answers that come later than the 0.1 s after their line are read with later lines: the end
// record's acknowledgement then comes after the answers still due, and is waited for.
TEST(LoaderDownload, LateAnswersStillEndWithTheAcknowledgement) {
  // 150 ms is longer than the 0.1 s the loader waits after each line, so each answer is read with
  // a later line.
  Controller::Options late;
  late.record_latency = 150ms;
  vboard::LoaderBoard board(controller_options(late));
  const std::string file = hex_file(kThreeRecords);
  board.board().write_file(kFirmware, file);

  const RunResult run = run_loader({kFirmware, "/dev/ttyUSB4", "115200"});

  EXPECT_EQ(run.output, run_text(run, file.size(), progress(4, " END\n")));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(board.controller()->statistics().end_acknowledged);
}

// A controller on a plain line that answers each line it gets from a script: the answer given
// for the line with that text (empty: none), each written at once.
class ScriptedController {
 public:
  // thread_ is declared last, so line_, script_ and stop_ are already initialised when the thread
  // starts running serve.
  ScriptedController(vboard::SerialLine& line,
                     std::vector<std::pair<std::string, std::string>> script)
      : line_(line), script_(std::move(script)), thread_([this] { serve(); }) {}
  // serve checks stop_ between reads, and each read gives up after 20 ms, so join returns soon
  // after the flag is set.
  ~ScriptedController() {
    stop_.store(true);
    thread_.join();
  }

 private:
  // Collects bytes until a full "\r\n"-ended line is present, then answers every script entry
  // whose text equals the line and whose answer is not empty. Lines that match nothing are
  // dropped.
  void serve() {
    std::string pending;
    while (!stop_.load()) {
      // Reads with a 20 ms limit so that the stop flag is checked regularly.
      pending += line_.read_master(1, 20ms);
      for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        const std::string received = pending.substr(0, end);
        pending.erase(0, end + 2);
        for (const auto& [text, answer] : script_) {
          if (text == received && !answer.empty()) line_.write_master(answer);
        }
      }
    }
  }

  vboard::SerialLine& line_;
  std::vector<std::pair<std::string, std::string>> script_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One read may bring several answers: a refusal in any of them fails the download.
TEST(LoaderDownload, ARefusalAfterAnotherAnswerInTheSameReadFails) {
  vboard::LoaderBoard board;
  board.peripherals().set_usb_serial_present(true, false);
  const std::vector<std::string> records = {data_record(0, {1}), data_record(1, {2}),
                                            data_record(2, {3})};
  // records[0] gets no answer. records[1]'s answer carries the first record's late "OK" and then a
  // refusal in one write, so the refusal comes after an acceptance in the same read.
  ScriptedController controller(
      *board.board().serial_line("/dev/ttyS1"),
      {{"$PVRTS,PMU,PRG", "$PVRTR,PRG,READY\r\n"},
       {records[1].substr(1), "OK\r\nXCHK\r\n"},  // the first record's answer, late, and its own
       {records[2].substr(1), "OK\r\n"},
       {"00000001", "$PVRTR,ACK\r\n"}});
  // The image is copied into an owned buffer of exactly the file's size, with no terminator;
  // image_size bounds it.
  orv::loader::LoaderContext context;
  context.port_path = "/dev/ttyS1";
  context.baud_text = "115200";
  const std::string image = hex_file({records[0], records[1], records[2], kEndRecord});
  context.image.reset(new char[image.size()]);
  std::copy(image.begin(), image.end(), context.image.get());
  context.image_size = static_cast<std::uint32_t>(image.size());

  testing::internal::CaptureStdout();
  // The port is opened and the download started directly, without identify_controller. The script
  // answers the programming request, so the download begins.
  const std::int32_t opened = orv::loader::open_serial_port(context);
  const std::int32_t result = orv::loader::download_image(context);
  orv::loader::close_serial_port(context);
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_GE(opened, 0);
  EXPECT_EQ(result, -1);
  // Two dots: the refusal is seen after the second record, before the third is sent.
  EXPECT_NE(output.find("DOWNLOAD  BEG .. BAD_END\n"), std::string::npos) << output;
}

// The traces of levels 3 and 4, which the entry's threshold of 2 never shows.
TEST(LoaderDownloadTrace, EverySendingAndAnswerIsDumpedInOrder) {
  // A flash base of 0 lets a data record at address 0 fit without a linear address record.
  Controller::Options flash_at_zero;
  flash_at_zero.flash_base = 0;
  vboard::LoaderBoard board(controller_options(flash_at_zero));
  board.peripherals().set_usb_serial_present(true, false);  // as if the ECP were powered
  orv::loader::LoaderContext context;
  context.port_path = "/dev/ttyUSB4";
  context.baud_text = "115200";
  const std::string image = hex_file({data_record(0, {0x41}), kEndRecord});
  context.image.reset(new char[image.size()]);
  std::copy(image.begin(), image.end(), context.image.get());
  context.image_size = static_cast<std::uint32_t>(image.size());

  testing::internal::CaptureStdout();
  ASSERT_GE(orv::loader::open_serial_port(context), 0);
  // The opening's output is captured and thrown away, so the check below starts at the identity
  // query.
  testing::internal::GetCapturedStdout();
  // Threshold 4 shows the level 3 and 4 traces that the entry's default of 2 hides.
  orv::loader::set_log_threshold(4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(orv::loader::identify_controller(context), 0);
  EXPECT_EQ(orv::loader::download_image(context), 0);
  const std::string output = testing::internal::GetCapturedStdout();
  orv::loader::close_serial_port(context);

  // substr(1) drops the ":" record mark, since the trace shows each record as sent, without it.
  const std::string data = data_record(0, {0x41}).substr(1);
  // Each trace shows CR and LF as (0D)(0A), and Length counts the raw bytes:
  // "$PVRTR,PRG,READY\r\n" is 16 characters plus 2, giving 18, and "OK\r\n" gives 4.
  EXPECT_EQ(output,
            "Sending '$PVRTQ,RID(0D)(0A)'\n"
            "Answer(Length=40): '$PVRTR,RID,KX_PMU,FW 3.07,BL 1.02,HW C(0D)(0A)'\n"
            "KX_PMU Controler Version : $PVRTR,RID,KX_PMU,FW 3.07,BL 1.02,HW C\r\n\n"
            "DOWNLOAD  BEG Sending '$PVRTS,PMU,PRG(0D)(0A)'\n"
            "Answer(Length=18): '$PVRTR,PRG,READY(0D)(0A)'\n" +
                data + "\r\n.Sending '" + data + "(0D)(0A)'\n" +
                "Answer(Length=4): 'OK(0D)(0A)'\n"
                "00000001\r\n.Sending '00000001(0D)(0A)'\n"
                "Answer(Length=12): '$PVRTR,ACK(0D)(0A)'\n"
                " END\n");
}

}  // namespace
