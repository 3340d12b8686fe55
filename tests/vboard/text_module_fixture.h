// The fixture of the text-module engine's tests: a board with one serial line, an engine on
// it configured as a modem frames its answers, and an API-like client on the line's slave.
// A failing test prints the module's transcript.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "support/line_client.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/text_module.h"

namespace text_module_test {

using namespace std::chrono_literals;
using vboard::TextModule;
using Context = vboard::TextModule::Context;

inline constexpr char kLinePath[] = "/dev/ttyS1";

inline TextModule::Options modem_options() {
  TextModule::Options options;
  options.name = "modem";
  options.terminator = "\r";
  options.ignored = "\n";
  options.line_prefix = "\r\n";
  options.line_suffix = "\r\n";
  return options;
}

class TextModuleTest : public ::testing::Test {
 protected:
  void start(const TextModule::Options& options = modem_options()) {
    module_ = std::make_unique<TextModule>(line_, board_.time(), options);
    client_ = std::make_unique<testing_support::LineClient>(kLinePath);
  }
  // A driver's reader task on the client's descriptor, once it waits on the line: a reader
  // counts for board time from its first wait.
  std::unique_ptr<testing_support::ReaderTask> start_reader(
      std::function<void(const std::string&)> handle = {}) {
    const int waiting = line_.traffic().waiting_readers();
    auto reader = std::make_unique<testing_support::ReaderTask>(client_->fd(), std::move(handle));
    EXPECT_TRUE(
        testing_support::wait_until([&] { return line_.traffic().waiting_readers() > waiting; }));
    return reader;
  }
  void TearDown() override {
    if (HasFailure() && module_ != nullptr) std::cout << module_->transcript();
  }
  // Board time since `since_ns`.
  std::chrono::milliseconds board_ms_since(std::int64_t since_ns) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(board_.time().now_ns() - since_ns));
  }

  vboard::Board board_;
  vboard::SerialLine& line_ = board_.add_serial_line(kLinePath);
  std::unique_ptr<TextModule> module_;
  std::unique_ptr<testing_support::LineClient> client_;
};

}  // namespace text_module_test
