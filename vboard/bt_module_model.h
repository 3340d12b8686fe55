// The board's Bluetooth module on `bt_iface` ("/dev/ttyS3"), built on the text-module engine
// (text_module.h). Its command language: lines end at LF (a CR before it is left out), answers
// are lines ended by CR LF with nothing before them.
//
//   INFO                      the module's banner, "Firmware version <word> build 117", "READY."
//   SET                       the settings listing, one command line per setting:
//                             "SET BT BDADDR 00:07:80:4b:2c:19", "SET BT NAME <name>",
//                             "SET BT CLASS <class>", "SET BT AUTH * <pin>" (authentication on),
//                             the stored PAGEMODE, ROLE and CONTROL ECHO lines, and
//                             "SET PROFILE SPP Bluetooth Serial Port" (profile on)
//   SET BT NAME <name>        SET BT CLASS <class>      SET BT AUTH * <pin> (empty: auth off)
//   SET PROFILE SPP <name>    profile on;   "SET PROFILE SPP" alone: profile off
//   SET BT PAGEMODE ..., SET BT ROLE ..., SET CONTROL ECHO ...    stored, listed back
//   RESET                     the link closes; after the boot time the banner and "READY."
//   SELECT 0                  back to data mode on the open link (no answer)
//   anything else             "SYNTAX ERROR"
//
// A remote device that connects is reported as "RING 0 <address> 1 RFCOMM " (the blank before
// CR LF is the module's) and the module enters data mode; the escape "+++" between 1 s guard
// times leaves it ("READY."), the link staying open; a remote hang-up is reported as
// "NO CARRIER 0 ERROR 0". The PMU's command 0xD3 resets the module as "RESET" does (`wire_reset`).
// Settings survive resets (the module keeps them in its own flash).
//
// Faults for tests: a field left out of the listing, the profile line always or never there,
// no "READY." after INFO or after a reset, the escape ignored, the link event split into separate
// reads, padding that makes a listing larger than 4096 bytes; and
// everything the engine offers (overrides, silence, line hang-up, write faults).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vboard/serial_line.h"
#include "vboard/text_module.h"
#include "vboard/virtual_time.h"

namespace vboard {

class PmuModel;

class BtModuleModel {
 public:
  static constexpr const char* kLinePath = "/dev/ttyS3";
  static constexpr const char* kRemoteAddress = "00:1a:7d:da:71:13";

  struct Settings {
    std::string name = "ORV-Receiver";
    std::string pin = "8642";  // the module's default PIN
    bool auth = false;
    std::string device_class = "001f00";
    std::array<std::uint8_t, 6> address = {0x00, 0x07, 0x80, 0x4B, 0x2C, 0x19};
    std::string firmware = "5.0.2";
    bool profile = false;
  };
  enum class Field { kAddress, kName, kClass, kAuth };
  enum class ProfileListing { kAsSet, kAlways, kNever };

  struct Options {
    Settings settings;
    std::chrono::nanoseconds boot_time = std::chrono::milliseconds(300);  // reset to "READY."
    std::size_t transcript_limit = Transcript::kDefaultLimit;
  };

  BtModuleModel(SerialLine& line, VirtualTime& time);
  BtModuleModel(SerialLine& line, VirtualTime& time, Options options);
  ~BtModuleModel();
  BtModuleModel(const BtModuleModel&) = delete;
  BtModuleModel& operator=(const BtModuleModel&) = delete;

  // The board's wiring: the PMU's Bluetooth reset (0xD3) resets this module. Undone when the
  // model goes.
  void wire_reset(PmuModel& pmu);

  // ---- Link events (any thread).
  // A remote device connects `in` board time from now: the link event, then data mode. The
  // event line can be cut at `cuts` (offsets into it), the pieces `gap` board time apart, so
  // that each reaches the API in a read of its own.
  void connect(std::chrono::nanoseconds in = {}, std::vector<std::size_t> cuts = {},
               std::chrono::nanoseconds gap = std::chrono::milliseconds(10));
  // The far end: push data, read what the API sent, hang up.
  BufferRemote& remote() { return engine_.remote(); }

  // ---- Faults (any thread).
  void omit_from_listing(Field field, bool omit = true);
  void set_profile_listing(ProfileListing listing);
  void set_ready_after_info(bool ready);
  void set_ready_after_reset(bool ready);
  // `bytes` of further setting lines before the real ones: a listing larger than the API's
  // 4096-byte answer buffer.
  void set_listing_padding(std::size_t bytes);
  void ignore_escape(bool ignore) { engine_.set_escape_enabled(!ignore); }

  // ---- State (any thread).
  Settings settings() const;
  void set_settings(const Settings& settings);
  // The stored PAGEMODE, ROLE and CONTROL ECHO lines by their command ("SET BT ROLE"...).
  std::map<std::string, std::string> stored_lines() const;
  int resets() const;      // "RESET" commands and PMU resets
  int pmu_resets() const;  // of them through the PMU

  TextModule& engine() { return engine_; }
  std::vector<std::string> commands() const { return engine_.commands(); }
  Transcript transcript() const { return engine_.transcript(); }

 private:
  using Context = TextModule::Context;
  static TextModule::Options engine_options(const Options& options);
  void install_handlers();
  void info(Context& c) const;
  void listing(Context& c) const;
  void reboot(Context& c);  // under the engine's lock
  static void pieces(Context& c, const std::string& text, const std::vector<std::size_t>& cuts,
                     std::chrono::nanoseconds gap);

  // Guarded by the engine's lock (handlers run under it; accessors use `locked`).
  Settings settings_;
  std::chrono::nanoseconds boot_time_;
  std::map<std::string, std::string> stored_;
  std::array<bool, 4> omitted_{};
  ProfileListing profile_listing_ = ProfileListing::kAsSet;
  bool ready_after_info_ = true;
  bool ready_after_reset_ = true;
  std::size_t padding_ = 0;
  int resets_ = 0;
  int pmu_resets_ = 0;
  PmuModel* pmu_ = nullptr;

  TextModule engine_;  // last: its thread stops before the model's state goes
};

}  // namespace vboard
