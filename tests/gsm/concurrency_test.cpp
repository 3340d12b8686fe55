// A writer, a reader and a command caller at once on one call (run under the thread sanitizer
// too): the data arrive whole and in order, the commands are answered, nothing is lost.
#include <atomic>
#include <thread>

#include "gsm/gsm_state.h"
#include "gsm_fixture.h"

namespace gsm_test {
namespace {

using GsmConcurrency = GsmTest;

TEST_F(GsmConcurrency, AWriterAReaderAndQueriesAtOnce) {
  auto echo = std::make_shared<vboard::BufferRemote>(true);
  modem.set_call_endpoint(echo);
  modem.handle("AT+CSQ", [](GsmModem::Context& c) { c.line("+CSQ: 20,0").line("OK"); });
  connect_call();

  const std::string sent = call_data(24 * 1024, 7);
  std::string received;
  std::int32_t read_rc = API_ERR_NO_ERROR;
  std::thread reader([&] { received = read_call(sent.size(), &read_rc, 1000); });
  std::atomic<int> write_failures{0};
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size(); at += 512) {
      if (write_call(sent.substr(at, 512)) != API_ERR_NO_ERROR) write_failures.fetch_add(1);
    }
  });
  int query_failures = 0;
  for (int i = 0; i < 3; ++i) {
    if (API_GSM_SendCommand("AT+CSQ\r") != API_ERR_NO_ERROR) ++query_failures;
  }
  writer.join();
  reader.join();
  EXPECT_EQ(query_failures, 0);
  EXPECT_EQ(write_failures.load(), 0);
  EXPECT_EQ(read_rc, API_ERR_NO_ERROR);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
  EXPECT_TRUE(echo->received() == sent);
  EXPECT_EQ(orv::gsm::state().lost_bytes.load(), 0U);
  EXPECT_EQ(modem.engine().escapes_taken(), 3);
}

}  // namespace
}  // namespace gsm_test
