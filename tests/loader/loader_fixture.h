// Running the loader entry on a virtual board with the KX_PMU controller model, and the exact
// texts it prints.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loader/loader.h"
#include "orv/api_version.h"
#include "vboard/intel_hex.h"
#include "vboard/loader_board.h"

namespace loader_test {

struct RunResult {
  int status = 0;
  std::string output;
  int descriptor = -1;  // the one the loader's file and then its port got
};

// Runs the loader entry with `arguments` (after the program name), capturing standard output.
inline RunResult run_loader(const std::vector<std::string>& arguments) {
  std::vector<std::string> storage = arguments;
  std::string program = "kxpmu_loader";
  std::vector<char*> argv{program.data()};
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunResult result;
  testing::internal::CaptureStdout();
  result.status = orv::loader::run_loader(static_cast<int>(argv.size() - 1), argv.data());
  result.output = testing::internal::GetCapturedStdout();
  // The descriptor the board handed out for the port named on the command line.
  const std::string port = arguments.size() >= 2 ? arguments[1] : "/dev/ttyUSB4";
  if (vboard::Board* board = vboard::Board::current()) {
    if (const vboard::SerialLine* line = board->serial_line(port)) {
      result.descriptor = line->last_descriptor();
    }
  }
  return result;
}

inline std::string format(const char* format, const std::string& a, const std::string& b = "",
                          const std::string& c = "") {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str(), c.c_str());
  return buffer;
}

// What the device API prints as the loader starts it, with its module mask.
inline std::string api_start_lines() {
  return std::string("orv_api ") + ORV_API_VERSION_TEXT +
         "\nPriority of PM task set to 65 and policy FIFO\n"
         "Priority of bt task set to 20 and policy FIFO\n";
}

// The argument line and the board preparation that follows it on every run that proceeds.
inline std::string start_lines(const std::string& file, const std::string& port = "/dev/ttyUSB4",
                               const std::string& baud = "115200") {
  return format("\nFile %s, port=%s, baudRate=%s\n", file, port, baud) + api_start_lines() +
         "POWER ECP ON - begin ... end\n";
}

inline std::string loaded_line(const std::string& file, std::size_t size) {
  return format("File %s loaded... image size : %s\n", file, std::to_string(size));
}

inline std::string port_line(int descriptor, const std::string& port = "/dev/ttyUSB4") {
  return format("COM-Port %s opened %s...\n", port, std::to_string(descriptor));
}

inline std::string version_line(const std::string& version) {
  return "KX_PMU Controler Version : " + version + "\n";
}

inline std::string progress(std::size_t lines, const std::string& end) {
  return "DOWNLOAD  BEG " + std::string(lines, '.') + end;
}

// A file of these lines, each ended by CR LF.
inline std::string hex_file(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

inline std::string data_record(std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  return vboard::intel_hex::encode(vboard::intel_hex::RecordType::kData, offset, data);
}

inline std::string linear_address_record(std::uint16_t upper) {
  return vboard::intel_hex::encode(
      vboard::intel_hex::RecordType::kExtendedLinearAddress, 0,
      {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper & 0xFF)});
}

constexpr char kEndRecord[] = ":00000001";

inline vboard::LoaderBoard::Options controller_options(
    vboard::KxPmuController::Options controller = {}) {
  vboard::LoaderBoard::Options options;
  options.controller = std::move(controller);
  return options;
}

}  // namespace loader_test
