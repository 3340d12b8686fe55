/*
 * Models a Bluetooth serial module that speaks a line-based text protocol over a serial line,
 * built on a TextModule engine set up by engine_options. install_handlers matches commands by
 * exact text or by prefix. The handlers store settings, list them back, reboot the module, or
 * enter data mode when a link is open. The test-facing setters and getters run inside
 * engine_.locked, so they touch the state the handlers use under the engine's lock. wire_reset
 * lets a PMU command post a reboot, and the destructor removes that hook; connect schedules an
 * incoming-call report, optionally cut into timed pieces, then enters data mode.
 */
#include "vboard/bt_module_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "vboard/pmu_model.h"

namespace vboard {

namespace {

constexpr std::uint8_t kPmuBluetoothReset = 0xD3;
constexpr const char* kReady = "READY.";
constexpr const char* kBanner = "ORV Bluetooth serial module";
constexpr const char* kProfileName = "Bluetooth Serial Port";
constexpr const char* kSyntaxError = "SYNTAX ERROR";
constexpr const char* kHangUpReport = "NO CARRIER 0 ERROR 0";
// The settings the module stores and lists back as they were given.
constexpr std::array<const char*, 3> kStoredCommands = {"SET BT PAGEMODE", "SET BT ROLE",
                                                        "SET CONTROL ECHO"};

// Six bytes as lowercase hex pairs joined by colons: 17 characters plus the terminator exactly
// fill the 18-byte buffer.
std::string address_text(const std::array<std::uint8_t, 6>& address) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  return text;
}

}  // namespace

// Commands end at "\n" with "\r" dropped, and answers end with "\r\n". "+++" under a one-second
// guard time leaves data mode and is answered with READY.
TextModule::Options BtModuleModel::engine_options(const Options& options) {
  TextModule::Options o;
  o.name = "bluetooth";
  o.terminator = "\n";
  o.ignored = "\r";
  o.line_prefix = "";
  o.line_suffix = "\r\n";
  o.escape = "+++";
  o.guard_time = std::chrono::seconds(1);
  o.escape_answer = kReady;
  o.hang_up_answer = kHangUpReport;
  o.transcript_limit = options.transcript_limit;
  return o;
}

BtModuleModel::BtModuleModel(SerialLine& line, VirtualTime& time)
    : BtModuleModel(line, time, Options{}) {}

BtModuleModel::BtModuleModel(SerialLine& line, VirtualTime& time, Options options)
    : settings_(std::move(options.settings)),
      boot_time_(options.boot_time),
      engine_(line, time, engine_options(options)) {
  install_handlers();
}

BtModuleModel::~BtModuleModel() {
  if (pmu_ != nullptr) pmu_->set_command_hook(kPmuBluetoothReset, nullptr);
}

void BtModuleModel::wire_reset(PmuModel& pmu) {
  pmu_ = &pmu;
  // The hook only posts the work, so the reboot runs through the engine like any command; it
  // raises both pmu_resets_ and resets_.
  pmu.set_command_hook(kPmuBluetoothReset, [this] {
    engine_.post([this](Context& c) {
      ++pmu_resets_;
      reboot(c);
    });
  });
}

void BtModuleModel::install_handlers() {
  TextModule& e = engine_;
  e.on("INFO", [this](Context& c) { info(c); });
  e.on("SET", [this](Context& c) { listing(c); });
  e.on_prefix("SET BT NAME ", [this](Context& c) { settings_.name = c.argument(); });
  e.on_prefix("SET BT CLASS ", [this](Context& c) { settings_.device_class = c.argument(); });
  // An empty argument turns authentication off and leaves the previous pin as it was.
  e.on_prefix("SET BT AUTH * ", [this](Context& c) {
    settings_.auth = !c.argument().empty();
    if (settings_.auth) settings_.pin = c.argument();
  });
  // The bare command clears the profile flag; with any argument the flag is set, but the argument
  // itself is not kept, since the listing prints kProfileName.
  e.on("SET PROFILE SPP", [this](Context&) { settings_.profile = false; });
  e.on_prefix("SET PROFILE SPP ", [this](Context&) { settings_.profile = true; });
  // Each stored command keeps only its latest argument, keyed by the command text; listing writes
  // them back in kStoredCommands order.
  for (const char* command : kStoredCommands) {
    e.on_prefix(std::string(command) + " ",
                [this, command](Context& c) { stored_[command] = c.argument(); });
  }
  e.on("RESET", [this](Context& c) { reboot(c); });
  // Without an open link this answers exactly as an unknown command does.
  e.on("SELECT 0", [](Context& c) {
    if (c.module().link_open()) {
      c.enter_data_mode();
    } else {
      c.line(kSyntaxError);
    }
  });
  e.on_unknown([](Context& c) { c.line(kSyntaxError); });
  e.on_remote_hang_up([](Context& c) { c.line(kHangUpReport); });
}

void BtModuleModel::info(Context& c) const {
  c.line(kBanner).line("Firmware version " + settings_.firmware + " build 117");
  if (ready_after_info_) c.line(kReady);
}

void BtModuleModel::listing(Context& c) const {
  std::string text;
  // Filler lines are added until the text reaches padding_ bytes, each 19 bytes long. Example:
  // padding 40 gives three lines (19, 38, then 57 bytes); padding 0 gives none.
  for (std::size_t i = 0; text.size() < padding_; ++i) {
    text += "SET BT LAP 9e8b3" + std::to_string(i % 10) + "\r\n";
  }
  const auto listed = [this](Field f) { return !omitted_[static_cast<std::size_t>(f)]; };
  if (listed(Field::kAddress)) text += "SET BT BDADDR " + address_text(settings_.address) + "\r\n";
  if (listed(Field::kName)) text += "SET BT NAME " + settings_.name + "\r\n";
  if (listed(Field::kClass)) text += "SET BT CLASS " + settings_.device_class + "\r\n";
  if (listed(Field::kAuth) && settings_.auth) text += "SET BT AUTH * " + settings_.pin + "\r\n";
  for (const char* command : kStoredCommands) {
    if (const auto it = stored_.find(command); it != stored_.end()) {
      text += std::string(command) + " " + it->second + "\r\n";
    }
  }
  // kAlways lists the profile whatever was set, kAsSet follows settings_.profile, and any other
  // value leaves it out.
  const bool profile = profile_listing_ == ProfileListing::kAlways ||
                       (profile_listing_ == ProfileListing::kAsSet && settings_.profile);
  if (profile) text += std::string("SET PROFILE SPP ") + kProfileName + "\r\n";
  c.raw(text);
}

// The link closes first; the banner comes after boot_time_, followed by READY when
// ready_after_reset_ is set.
void BtModuleModel::reboot(Context& c) {
  ++resets_;
  c.close_link();
  c.after(boot_time_).line(kBanner);
  if (ready_after_reset_) c.line(kReady);
}

// Each cut splits the framed text, with `gap` between the pieces. Example: "AB" framed as "AB\r\n"
// with cuts {1,3} sends "A", "B\r", "\n". Cuts at 0, at or past the end, or not beyond the
// previous one are skipped.
void BtModuleModel::pieces(Context& c, const std::string& text,
                           const std::vector<std::size_t>& cuts, std::chrono::nanoseconds gap) {
  const std::string framed = text + "\r\n";
  std::size_t begin = 0;
  for (const std::size_t cut : cuts) {
    if (cut <= begin || cut >= framed.size()) continue;
    c.raw(framed.substr(begin, cut - begin)).after(gap);
    begin = cut;
  }
  c.raw(framed.substr(begin));
}

void BtModuleModel::connect(std::chrono::nanoseconds in, std::vector<std::size_t> cuts,
                            std::chrono::nanoseconds gap) {
  // pieces skips any cut not beyond the one before it, so unsorted cuts would be lost.
  std::sort(cuts.begin(), cuts.end());
  engine_.post(
      [cuts = std::move(cuts), gap](Context& c) {
        pieces(c, std::string("RING 0 ") + kRemoteAddress + " 1 RFCOMM ", cuts, gap);
        c.enter_data_mode();
      },
      in);
}

void BtModuleModel::omit_from_listing(Field field, bool omit) {
  engine_.locked([&] { omitted_[static_cast<std::size_t>(field)] = omit; });
}

void BtModuleModel::set_profile_listing(ProfileListing listing) {
  engine_.locked([&] { profile_listing_ = listing; });
}

void BtModuleModel::set_ready_after_info(bool ready) {
  engine_.locked([&] { ready_after_info_ = ready; });
}

void BtModuleModel::set_ready_after_reset(bool ready) {
  engine_.locked([&] { ready_after_reset_ = ready; });
}

void BtModuleModel::set_listing_padding(std::size_t bytes) {
  engine_.locked([&] { padding_ = bytes; });
}

BtModuleModel::Settings BtModuleModel::settings() const {
  return engine_.locked([&] { return settings_; });
}

void BtModuleModel::set_settings(const Settings& settings) {
  engine_.locked([&] { settings_ = settings; });
}

std::map<std::string, std::string> BtModuleModel::stored_lines() const {
  return engine_.locked([&] { return stored_; });
}

int BtModuleModel::resets() const {
  return engine_.locked([&] { return resets_; });
}

int BtModuleModel::pmu_resets() const {
  return engine_.locked([&] { return pmu_resets_; });
}

}  // namespace vboard
