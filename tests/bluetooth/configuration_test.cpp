// The configuration operations against the module model: the lines they send, what they keep
// and save in NOR, the settings read from the listing, the profile checks, refused arguments,
// and the escape around a command during a link.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bluetooth_fixture.h"

namespace bluetooth_test {
namespace {

// The API is started in SetUp, so each test begins after start-up with that traffic already
// forgotten.
class Configuration : public BluetoothTest {
 protected:
  void SetUp() override {
    BluetoothTest::SetUp();
    start();
  }
  std::vector<std::uint8_t> nor(std::uint32_t address, std::size_t size) const {
    return core.nor.contents(address, size);
  }
  std::string name() {
    char buffer[API_BT_NAME_SIZE] = {};
    std::int32_t length = -1;
    EXPECT_EQ(API_Bluetooth_GetName(buffer, &length), API_ERR_NO_ERROR);
    EXPECT_EQ(static_cast<std::size_t>(length), std::string(buffer).size());
    return buffer;
  }
  // The board time this thread waited since `since` sleeps, in ms, one entry per sleep.
  std::vector<std::int64_t> sleeps_ms_since(std::size_t since) const {
    std::vector<std::int64_t> out;
    const auto sleeps = board.time().sleeps_of(pthread_self());
    for (std::size_t i = since; i < sleeps.size(); ++i)
      out.push_back(sleeps[i].nanoseconds / 1000000);
    return out;
  }
};

// The steps run in order and share state. The PIN from the second step is reused when
// authentication is switched on, and an empty line means nothing reached the module.
// GetFirmwareVersion with no text buffer still sets length to 5, the length of "5.0.2".
TEST_F(Configuration, EachOperationSendsItsLineKeepsAndSavesWhatTheModuleTook) {
  using Bytes = std::vector<std::uint8_t>;
  char text[API_BT_NAME_SIZE] = {};
  std::int32_t length = -1;
  std::uint8_t address[6] = {};
  const struct Step {
    const char* name;
    std::function<std::int32_t()> call;
    const char* line;
  } steps[] = {
      {"name", [] { return API_Bluetooth_SetName("Field Unit 7"); }, "SET BT NAME Field Unit 7\n"},
      {"PIN", [] { return API_Bluetooth_SetPin("1234"); }, "SET BT AUTH * 1234\n"},
      {"auth off", [] { return API_Bluetooth_EnableAuth(0); }, "SET BT AUTH * \n"},
      {"auth on with the kept PIN", [] { return API_Bluetooth_EnableAuth(1); },
       "SET BT AUTH * 1234\n"},
      {"auth off, saved", [] { return API_Bluetooth_EnableAuthAndSave(0); }, "SET BT AUTH * \n"},
      {"a command", [] { return API_Bluetooth_SendCommand("SET BT CLASS 200404"); },
       "SET BT CLASS 200404\n"},
      {"DEBUG sends nothing", [] { return API_Bluetooth_SendCommand("DEBUG"); }, ""},
      {"the kept name", [&] { return API_Bluetooth_GetName(text, &length); }, ""},
      {"the address, saved", [&] { return API_Bluetooth_SaveAddress(address); }, ""},
      {"the firmware version from the module",
       [&] { return API_Bluetooth_GetFirmwareVersion(nullptr, &length); }, "INFO\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.call(), API_ERR_NO_ERROR);
    EXPECT_EQ(sent(), step.line);
    forget_sent();
  }
  const BtModuleModel::Settings took = module.settings();
  EXPECT_EQ(took.name, "Field Unit 7");
  EXPECT_EQ(took.pin, "1234");
  EXPECT_FALSE(took.auth);
  EXPECT_EQ(took.device_class, "200404");
  EXPECT_EQ(std::string(text), "Field Unit 7") << "the name kept by SetName";
  EXPECT_EQ(Bytes(address, address + 6), Bytes({0x00, 0x07, 0x80, 0x4B, 0x2C, 0x19}));
  EXPECT_EQ(length, 5);

  // The PIN is stored as 16 bytes padded with zeros at 0x39187. The byte before it reads '0' after
  // EnableAuthAndSave(0).
  Bytes pin = {'1', '2', '3', '4'};
  pin.resize(16, 0);
  EXPECT_EQ(nor(0x39187, 16), pin);
  EXPECT_EQ(nor(0x39186, 1), Bytes{'0'});
  EXPECT_EQ(nor(0x39198, 6), Bytes({0x00, 0x07, 0x80, 0x4B, 0x2C, 0x19}));

  char version[API_BT_VERSION_SIZE] = {};
  ASSERT_EQ(API_Bluetooth_GetFirmwareVersion(version, &length), API_ERR_NO_ERROR);
  EXPECT_EQ(std::string(version), "5.0.2");
  char pin_text[API_BT_PIN_SIZE] = {};
  ASSERT_EQ(API_Bluetooth_GetPin(pin_text, &length), API_ERR_NO_ERROR);
  EXPECT_EQ(std::string(pin_text), "1234");
  // Reading the version and the PIN after the loop causes no traffic: both come from kept values.
  EXPECT_EQ(sent(), "") << "all kept";
}

// Names may have up to 63 characters and PINs 1 to 15, none with line ends or control characters,
// and PINs with no blanks. A 511-character command is refused. Every refusal returns invalid
// parameters before anything is written.
TEST_F(Configuration, TextTheModuleCannotTakeIsRefusedAndNothingIsSent) {
  const std::string long_command(511, 'A');
  const struct {
    const char* name;
    std::function<std::int32_t()> call;
  } cases[] = {
      {"CR in a name", [] { return API_Bluetooth_SetName("Unit\rRESET"); }},
      {"LF in a name", [] { return API_Bluetooth_SetName("Unit\nRESET"); }},
      {"a control character in a name", [] { return API_Bluetooth_SetName("Unit\x01"); }},
      {"a name of 64", [] { return API_Bluetooth_SetName(std::string(64, 'n').c_str()); }},
      {"a blank in a PIN", [] { return API_Bluetooth_SetPin("12 34"); }},
      {"LF in a PIN", [] { return API_Bluetooth_SetPin("1234\nRESET"); }},
      {"an empty PIN", [] { return API_Bluetooth_SetPin(""); }},
      {"a PIN of 16", [] { return API_Bluetooth_SetPin("1234567890123456"); }},
      {"a command of 511", [&] { return API_Bluetooth_SendCommand(long_command.c_str()); }},
      {"LF in a command", [] { return API_Bluetooth_SendCommand("INFO\nRESET"); }},
      {"no command", [] { return API_Bluetooth_SendCommand(nullptr); }},
      {"no length", [] { return API_Bluetooth_GetName(nullptr, nullptr); }},
      {"no address", [] { return API_Bluetooth_GetAddress(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), API_ERR_INVALID_PARAMETERS);
  }
  EXPECT_EQ(sent(), "");
  // The module still has its starting name, so no refused call changed it.
  EXPECT_EQ(module.settings().name, "ORV-Receiver");
  // The limits themselves are accepted: a 63-character name and a 15-character PIN. A null name
  // succeeds without sending anything.
  EXPECT_EQ(API_Bluetooth_SetName(std::string(63, 'n').c_str()), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Bluetooth_SetPin("123456789012345"), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Bluetooth_SetName(nullptr), API_ERR_NO_ERROR) << "nothing to do";
  EXPECT_EQ(sent(), "SET BT NAME " + std::string(63, 'n') + "\nSET BT AUTH * 123456789012345\n");
}

// Each case on a fresh start-up: the settings read once are kept, a forced read only looks
// for the profile again.
TEST_F(Configuration, TheSettingsAreReadFromTheListingAndCheckedForTheProfile) {
  using Field = BtModuleModel::Field;
  struct Case {
    const char* name;
    std::function<void(BtModuleModel&)> fault;
    std::int32_t result;
    int polls;  // of the listing
  };
  // A good listing takes one poll. A listing that fails the check times out after 21 polls.
  const Case cases[] = {
      {"the usual listing", [](BtModuleModel&) {}, API_ERR_NO_ERROR, 1},
      {"a name cut across two reads: taken once whole",
       [](BtModuleModel& m) {
         // "SET BT BDADDR 00:07:80:4b:2c:19\r\n" is 33 bytes, the name starts 12 later.
         m.engine().override_answer(Match::exact("SET"),
                                    Override::usual().split_at({48}).pieces_apart(150ms));
       },
       API_ERR_NO_ERROR, 2},
      {"a listing of more than 4096 bytes", [](BtModuleModel& m) { m.set_listing_padding(6000); },
       API_ERR_NO_ERROR, 1},
      {"the profile not listed",
       [](BtModuleModel& m) { m.set_profile_listing(BtModuleModel::ProfileListing::kNever); },
       API_ERR_TIMEOUT, 21},
      {"the class missing", [](BtModuleModel& m) { m.omit_from_listing(Field::kClass); },
       API_ERR_TIMEOUT, 21},
      {"a name longer than its 63 characters",
       [](BtModuleModel& m) {
         BtModuleModel::Settings s = m.settings();
         s.name = std::string(64, 'x');
         m.set_settings(s);
       },
       API_ERR_TIMEOUT, 21},
  };
  const BtModuleModel::Settings usual = module.settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleanup before each init makes every case a full fresh start-up. The module's usual state is
    // restored after the case.
    API_Bluetooth_Cleanup();
    c.fault(module);
    const std::size_t sleeps = sleeps_now();
    EXPECT_EQ(init(), c.result);
    // INFO's answer at the first poll, the reset's after three.
    EXPECT_EQ(polls_since(sleeps), 1 + 3 + c.polls);
    if (c.result == API_ERR_NO_ERROR) {
      EXPECT_EQ(name(), module.settings().name);
    }
    module.set_settings(usual);
    module.set_listing_padding(0);
    module.set_profile_listing(BtModuleModel::ProfileListing::kAsSet);
    module.omit_from_listing(Field::kClass, false);
    module.engine().clear_overrides();
  }
  // Authentication off: the module lists no PIN, the kept one (its default) is the answer.
  API_Bluetooth_Cleanup();
  // start() compares sent() with the start-up lines exactly, so the lines left over from the cases
  // above are forgotten first.
  forget_sent();
  start();
  char pin[API_BT_PIN_SIZE] = {};
  std::int32_t length = 0;
  EXPECT_EQ(API_Bluetooth_GetPin(pin, &length), API_ERR_NO_ERROR);
  // With authentication off the module lists no PIN, so GetPin answers with the kept default and
  // sends nothing.
  EXPECT_EQ(std::string(pin), "8642");
  EXPECT_EQ(sent(), "");

  // With the profile always listed, SetProfile(0) fails its check. The lines end at the listing
  // request, with no RESET.
  module.set_profile_listing(BtModuleModel::ProfileListing::kAlways);
  EXPECT_EQ(API_Bluetooth_SetProfile(0), API_ERR_BT_PROFILE);
  EXPECT_EQ(sent(), "SET PROFILE SPP\nSET\n") << "no reset after a failed check";
}

// During a link a command is wrapped in "+++" and "SELECT 0", with 1000 ms guard sleeps around
// each and one 100 ms poll for READY. Payload still flows both ways afterwards.
TEST_F(Configuration, DuringALinkACommandEscapesAndReselectsDataMode) {
  connect();
  const std::size_t sleeps = sleeps_now();
  ASSERT_EQ(API_Bluetooth_SetName("Field Unit 7"), API_ERR_NO_ERROR);
  EXPECT_EQ(sent(), "+++SET BT NAME Field Unit 7\nSELECT 0\n");
  // The guard times around the escape, one poll for its "READY.", the guard times around the
  // re-selection.
  EXPECT_EQ(sleeps_ms_since(sleeps), (std::vector<std::int64_t>{1000, 1000, 100, 1000, 1000}));
  EXPECT_EQ(module.remote().received(), "") << "no command reached the remote";
  EXPECT_EQ(module.settings().name, "Field Unit 7");
  EXPECT_EQ(API_Bluetooth_IsConnected(), 1);

  ASSERT_TRUE(module.remote().push("after the command"));
  EXPECT_EQ(read_payload(17), "after the command");
  std::int32_t written = 0;
  ASSERT_EQ(API_Bluetooth_Write("reply", 5, &written), API_ERR_NO_ERROR);
  EXPECT_TRUE(module.remote().wait_for_received(5, 5000ms));
  EXPECT_EQ(module.remote().received(), "reply");
}

// The module ignores the escape, so "+++" reaches the remote as payload and the call fails with
// the invalid-mode error. The kept name stays as it was.
TEST_F(Configuration, AnUnansweredEscapeGives51AndOnlyTheEscapeReachesTheRemote) {
  connect();
  module.ignore_escape(true);
  EXPECT_EQ(API_Bluetooth_SetName("Field Unit 7"), API_ERR_BT_INVALID_MODE);
  EXPECT_EQ(sent(), "+++");
  EXPECT_EQ(module.remote().received(), "+++");
  EXPECT_EQ(module.settings().name, "ORV-Receiver");
  EXPECT_EQ(API_Bluetooth_IsConnected(), 1) << "still in data mode";
  EXPECT_EQ(name(), "ORV-Receiver") << "the kept name did not change";

  std::int32_t written = 0;
  ASSERT_EQ(API_Bluetooth_Write("on", 2, &written), API_ERR_NO_ERROR);
  // Five bytes are expected: the earlier "+++" plus "on".
  EXPECT_TRUE(module.remote().wait_for_received(5, 5000ms));
}

}  // namespace
}  // namespace bluetooth_test
