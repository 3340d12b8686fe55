// Power events: the PM task's start-up, its wake-up per interrupt, the event word's two reads
// and the callback on the PM task.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pm_fixture.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using testing_support::pmu_request;
using vboard::PmuBytes;
using vboard::PmuFault;

// Upper bound for every wait in these tests, so a lost callback or frame fails the test after five
// seconds instead of hanging it.
constexpr auto kDeadline = 5s;

// What the callbacks saw. The callback is a plain function, so its record is global; each test
// runs in a process of its own.
struct Events {
  // Guards every field below: record_event on the PM task and the test thread both take it, and
  // both waits on changed use it.
  std::mutex mutex;
  std::condition_variable changed;
  // One entry per callback in call order; threads holds the calling thread at the same index.
  std::vector<std::int32_t> words;
  std::vector<pthread_t> threads;
  bool hold_first = false;  // the first callback waits until released
  // Set by release() and never reset, so once the held first callback is let go no later callback
  // waits.
  bool released = false;

  // Waits until at least count callbacks are recorded and returns false if kDeadline passes first;
  // the predicate is checked under the lock, so a notification sent before the wait began is not
  // missed.
  bool wait_for(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kDeadline, [&] { return words.size() >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  // Returns a copy taken under the lock, so the test can compare it while the PM task may still
  // append.
  std::vector<std::int32_t> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return words;
  }
};
Events g_events;

// Runs on the PM task. It records the word and thread and notifies before any hold, so the test's
// wait_for(1) returns while the task is still inside this callback. The wait releases the mutex,
// which lets release() and seen() run from the test thread.
void record_event(std::int32_t word) {
  std::unique_lock<std::mutex> lock(g_events.mutex);
  g_events.words.push_back(word);
  g_events.threads.push_back(pthread_self());
  g_events.changed.notify_all();
  if (g_events.hold_first && g_events.words.size() == 1) {
    g_events.changed.wait(lock, [] { return g_events.released; });
  }
}

class PmEvents : public testing_support::PmFixture {
 protected:
  // The callback is registered before the base SetUp runs, so no event handled after the start-up
  // can find it missing.
  void SetUp() override {
    ASSERT_EQ(API_PM_SetCallback(record_event), API_ERR_NO_ERROR);
    testing_support::PmFixture::SetUp();
  }

  // Byte 1 of each sent frame is its command, as in the 0x02, command, argument, XOR request
  // layout; these tests compare only the commands.
  std::vector<std::uint8_t> commands() const {
    std::vector<std::uint8_t> out;
    for (const auto& f : sent()) out.push_back(f[1]);
    return out;
  }
};

TEST_F(PmEvents, StartUpRaisesThePmTaskToFifo65) {
  EXPECT_EQ(start_output, "Priority of PM task set to 65 and policy FIFO\n");
  const auto requests = board.time().priority_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].priority, 65);
  // The priority request must come from a thread other than the test's; later tests take the PM
  // task's id from this record.
  EXPECT_FALSE(pthread_equal(requests[0].thread, pthread_self()));
  EXPECT_TRUE(sent().empty()) << "the task waits for the first interrupt";
}

TEST_F(PmEvents, AnInterruptDeliversLowOrHighShiftedToTheCallbackOnThePmTask) {
  // 0x7F reads the low byte 0x5A and 0x74 the high byte 0xA5, which the task joins back into
  // 0xA55A.
  pmu.raise_interrupt(0xA55A);
  ASSERT_TRUE(g_events.wait_for(1));
  EXPECT_EQ(g_events.seen(), std::vector<std::int32_t>{0xA55A});
  EXPECT_EQ(sent(), (std::vector<PmuBytes>{pmu_request(0x7F, 0), pmu_request(0x74, 0)}));

  // Needed because threads is written by the PM task under this mutex.
  std::lock_guard<std::mutex> lock(g_events.mutex);
  const pthread_t task = board.time().priority_requests().at(0).thread;
  EXPECT_TRUE(pthread_equal(g_events.threads[0], task)) << "the callback runs on the PM task";
  EXPECT_FALSE(pthread_equal(g_events.threads[0], pthread_self()));
}

TEST_F(PmEvents, TwoInterruptsWhileTheTaskIsBusyGiveTwoMoreReads) {
  {
    std::lock_guard<std::mutex> lock(g_events.mutex);
    // Set under the lock because record_event reads hold_first under it.
    g_events.hold_first = true;
  }
  pmu.raise_interrupt(0x0102);
  ASSERT_TRUE(g_events.wait_for(1));  // the task is now inside the first callback
  // Both interrupts count although the task is busy, and the model's event word ends as 0x8005.
  pmu.raise_interrupt(0x0304);
  pmu.raise_interrupt(0x8005);
  g_events.release();
  ASSERT_TRUE(g_events.wait_for(3));
  // Six frames: one 0x7F and 0x74 pair for each of the three interrupts.
  ASSERT_TRUE(pmu.wait_for_frames(6, kDeadline));
  // The word is read when the task gets to it: both later reads find the latest one.
  EXPECT_EQ(g_events.seen(), (std::vector<std::int32_t>{0x0102, 0x8005, 0x8005}));
  EXPECT_EQ(commands(), (std::vector<std::uint8_t>{0x7F, 0x74, 0x7F, 0x74, 0x7F, 0x74}));
}

TEST_F(PmEvents, AFailedHalfOfTheWordGivesNoCallback) {
  // First event: the low read fails its checksum, so no 0x74 and no callback. Second: 0x7F
  // succeeds, 0x74 gets no answer, no callback. Third: both succeed, giving 1 + 2 + 2 = 5 frames.
  pmu.inject_fault(PmuFault::kWrongChecksum, 1, 0x7F);
  pmu.raise_interrupt(0x1111);
  pmu.inject_fault(PmuFault::kNoAnswer, 1, 0x74);
  pmu.raise_interrupt(0x2222);
  pmu.raise_interrupt(0x3333);  // events are handled in order: this one ends the test
  ASSERT_TRUE(g_events.wait_for(1));
  ASSERT_TRUE(pmu.wait_for_frames(5, kDeadline));
  EXPECT_EQ(g_events.seen(), std::vector<std::int32_t>{0x3333});
  // After a failed low byte the high byte is not asked for.
  EXPECT_EQ(commands(), (std::vector<std::uint8_t>{0x7F, 0x7F, 0x74, 0x7F, 0x74}));
}

TEST_F(PmEvents, ANullCallbackIsRefusedAndTheFormerOneKept) {
  // The null is rejected and record_event, set in SetUp, stays registered, so the next event still
  // reaches it.
  EXPECT_EQ(API_PM_SetCallback(nullptr), API_ERR_PMU_NULL_CALLBACK);
  pmu.raise_interrupt(0x0042);
  ASSERT_TRUE(g_events.wait_for(1));
  EXPECT_EQ(g_events.seen(), std::vector<std::int32_t>{0x0042});
}

// No callback is set in this fixture, so the first event runs with none registered.
class PmEventsWithoutCallback : public testing_support::PmFixture {};

TEST_F(PmEventsWithoutCallback, AnEventBeforeTheCallbackIsReadAndDropped) {
  pmu.raise_interrupt(0x0001);
  ASSERT_TRUE(pmu.wait_for_frames(2, kDeadline));
  ASSERT_TRUE(wait_until_pm_task_waits());  // done with the event, callback or none
  // Registered only once the task has finished the first event, so 0x0001 can never reach the
  // callback late.
  ASSERT_EQ(API_PM_SetCallback(record_event), API_ERR_NO_ERROR);
  pmu.raise_interrupt(0x0002);
  ASSERT_TRUE(g_events.wait_for(1));
  EXPECT_EQ(g_events.seen(), std::vector<std::int32_t>{0x0002});
}

// Atomic because the handler runs on the PM task while the test thread polls the count.
std::atomic<int> g_interruptions{0};
void count_interruption(int) { g_interruptions.fetch_add(1); }

TEST_F(PmEvents, ASignalInterruptingTheWaitIsNotAnEvent) {
  pmu.raise_interrupt(0x0007);
  ASSERT_TRUE(g_events.wait_for(1));
  // The task is back in its wait before the signal, so the signal interrupts that wait and not an
  // exchange.
  ASSERT_TRUE(wait_until_pm_task_waits());

  struct sigaction action {};
  action.sa_handler = count_interruption;  // no SA_RESTART: the wait really is interrupted
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  const pthread_t task = board.time().priority_requests().at(0).thread;
  // Directed at the PM task alone, found through its priority request.
  ASSERT_EQ(pthread_kill(task, SIGUSR1), 0);
  ASSERT_TRUE(testing_support::wait_until([] { return g_interruptions.load() != 0; }, kDeadline))
      << "the signal never arrived";

  pmu.raise_interrupt(0x0008);
  ASSERT_TRUE(g_events.wait_for(2));
  EXPECT_EQ(g_events.seen(), (std::vector<std::int32_t>{0x0007, 0x0008}));
  EXPECT_EQ(sent().size(), 4u) << "one event read per interrupt, none for the signal";
  // Restores the handler saved at install, so this SIGUSR1 handler does not outlast the test.
  sigaction(SIGUSR1, &previous, nullptr);
}

// Each is one acknowledged exchange, 0x7E to enable events and 0xFD for the FD command; the later
// faults map a wrong echo to API_ERR_PMU_INVALID_COMMAND and a short read to API_ERR_SPI_READ.
TEST_F(PmEvents, EnablingEventsAndCommandFdAreAcknowledgedCommands) {
  EXPECT_EQ(API_PM_EnablePowerEvents(), API_ERR_NO_ERROR);
  EXPECT_TRUE(pmu.power_events_enabled());
  EXPECT_EQ(API_PM_CommandFD(), API_ERR_NO_ERROR);
  EXPECT_EQ(pmu.command_fd_count(), 1);
  EXPECT_EQ(sent(), (std::vector<PmuBytes>{pmu_request(0x7E, 0), pmu_request(0xFD, 0)}));

  pmu.inject_fault(PmuFault::kWrongEcho);
  EXPECT_EQ(API_PM_EnablePowerEvents(), API_ERR_PMU_INVALID_COMMAND);
  pmu.inject_fault(PmuFault::kShortRead);
  EXPECT_EQ(API_PM_CommandFD(), API_ERR_SPI_READ);
}

// Each test runs in its own process, so here nothing has been started and pm_signal_event must
// still return 0.
TEST(PmSignal, BeforeTheStartUpAnInterruptIsHarmless) { EXPECT_EQ(orv::pm::pm_signal_event(), 0); }

}  // namespace

namespace {

// The task and its semaphore are made by the start-up: their failures have their own codes,
// and a later start-up makes what is missing.
TEST(PmStartUp, TaskAndSemaphoreFailuresGiveTheirCodes) {
  // No fixture, so the board and PMU are made here and the start-up can be made to fail.
  vboard::Board board;
  auto& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  pmu.set_interrupt_hook([] { orv::pm::pm_signal_event(); });
  testing::internal::CaptureStdout();
  // The expected codes require that only the first Initialize meets the semaphore failure, the
  // second gets past it to the thread failure, and the third succeeds.
  board.fail_semaphore_creation(ENOSPC);
  const std::int32_t no_semaphore = API_PM_Initialize();
  board.fail_thread_creation(EAGAIN);
  const std::int32_t no_task = API_PM_Initialize();
  const std::int32_t started = API_PM_Initialize();
  // Captured only to keep the start-up output off the console; its text is not checked.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(no_semaphore, API_ERR_PMU_SEMAPHORE_CREATE);
  EXPECT_EQ(no_task, API_ERR_PMU_THREAD_CREATE);
  EXPECT_EQ(started, API_ERR_NO_ERROR);

  pmu.set_event_word(0x0001);
  pmu.raise_interrupt(0x0001);
  // The task made by the third start-up reads both halves of the word: two frames.
  EXPECT_TRUE(pmu.wait_for_frames(2, std::chrono::seconds(5))) << "the task reads the event";
  // Closed before board goes out of scope, because the PM task outlives the test.
  orv::pm::close_pmu_descriptor();
}

}  // namespace
