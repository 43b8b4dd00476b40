// Calls guarded bodies the way the engine's C callbacks do, with the program's one error
// handler installed as the application installs it.
#include "callback_guard.h"

#include <glibmm/exceptionhandler.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orvando {
namespace {

class CallbackGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = Glib::add_exception_handler([this] {
      try {
        // Runs while the exception is still being handled, so a bare rethrow recovers its type;
        // one not derived from std::exception would leave this handler uncaught.
        throw;
      } catch (const std::exception& e) {
        caught.push_back(e.what());
      }
    });
  }
  // The handler captures this fixture, so it must be disconnected before the fixture dies, or a
  // later exception would write into a destroyed vector.
  void TearDown() override { handler_.disconnect(); }

  std::vector<std::string> caught;

 private:
  sigc::connection handler_;
};

TEST_F(CallbackGuard, AnExceptionGoesToTheProgramsHandlerAndTheFallbackAnswers) {
  // The body only throws, so its return type must be spelled out: it would otherwise be deduced as
  // void, at odds with the fallback's int.
  const int answer =
      Guarded([]() -> int { throw std::runtime_error("en el manejador"); }, [] { return 7; });
  EXPECT_EQ(answer, 7);
  Guarded([] { throw std::logic_error("sin valor"); });
  EXPECT_EQ(caught, (std::vector<std::string>{"en el manejador", "sin valor"}));
}

TEST_F(CallbackGuard, ABodyThatReturnsIsLeftAlone) {
  bool fallback_ran = false;
  EXPECT_EQ(Guarded([] { return 3; },
                    [&] {
                      // Reached only if the fallback runs; its 0 differs from the body's 3, so the
                      // result would show it too.
                      fallback_ran = true;
                      return 0;
                    }),
            3);
  EXPECT_FALSE(fallback_ran);
  EXPECT_TRUE(caught.empty());
}

}  // namespace
}  // namespace orvando
