// The rules of the dialogs a page raises, without a display and on a clock of the test's own:
// how much of a message shows, when a page counts as raising dialogs without end, and how long
// the program's own question excuses a web process that does not answer.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "page_dialogs.h"

namespace orvando {
namespace {

using namespace std::chrono_literals;

struct MessageCase {
  const char* name;
  std::string message;
  std::string shown;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class MessageCut : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageCut, ShowsAReadableLengthWithAnEllipsisWhenCut) {
  const MessageCase& c = GetParam();
  const std::string shown = ReadableMessage(c.message);
  EXPECT_EQ(shown, c.shown);
  EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  EXPECT_LE(g_utf8_strlen(shown.c_str(), -1), static_cast<long>(kMessageChars + 1));
}

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, MessageCut,
    ::testing::Values(
        MessageCase{"Short", "¿Seguir en esta página?", "¿Seguir en esta página?"},
        MessageCase{"Empty", "", ""},
        MessageCase{"ExactlyTheLimit", std::string(kMessageChars, 'a'),
                    std::string(kMessageChars, 'a')},
        MessageCase{"OneOver", std::string(kMessageChars + 1, 'a'),
                    std::string(kMessageChars, 'a') + std::string(kEllipsis)},
        // The 3 MB alert of a hostile page: cut at the last whole word's blank.
        MessageCase{"Megabytes", Repeat("palabra ", 400000),
                    Repeat("palabra ", kMessageChars / 8).substr(0, kMessageChars - 1) +
                        std::string(kEllipsis)},
        // Two-byte characters count as one each, and are never split.
        MessageCase{"Accents", Repeat("ñ", kMessageChars + 50),
                    Repeat("ñ", kMessageChars) + std::string(kEllipsis)},
        MessageCase{"ManyLines", Repeat("línea\n", 100),
                    Repeat("línea\n", kMessageLines - 1) + "línea" + std::string(kEllipsis)},
        // Bytes that are no text are shown as the replacement character.
        MessageCase{"NotUtf8",
                    std::string("a\xff"
                                "b"),
                    "a\xef\xbf\xbd"
                    "b"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// A message of megabytes, as a hostile page raises it: the cut looks at its beginning only.
// Everything past the stretch that can hold the characters shown is memory that may not be
// read, so that a cut that went through the whole message (and held the program's main loop
// for as long) crashes here instead of passing.
TEST(LongMessage, OnlyItsBeginningIsReadHoweverLong) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t readable = (kMessageChars * 4 + 4 + page - 1) / page * page;
  const std::size_t length = 3 * 1024 * 1024;
  void* region = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region, readable, PROT_READ | PROT_WRITE), 0);
  char* text = static_cast<char*>(region);
  const std::string word = "palabra ";
  for (std::size_t i = 0; i < readable; ++i) text[i] = word[i % word.size()];
  const std::string shown = ReadableMessage(std::string_view(text, length));
  munmap(region, length);
  EXPECT_EQ(shown,
            Repeat(word, kMessageChars / 8).substr(0, kMessageChars - 1) + std::string(kEllipsis));
}

TEST(DialogFlood, ABoundOfAnswersWithinASecondMakesAFloodOnceAPage) {
  DialogFlood flood;
  const auto t0 = DialogFlood::Clock::time_point{} + 1h;
  // Fifty questions in a row, answered as fast as they come, and a page that goes on.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(flood.AnsweredUnseen(t0));
  EXPECT_FALSE(flood.Flooding());
  // One answer every tenth of a second, for ever: never kFlood within a second.
  auto t = t0 + 2s;
  for (int i = 0; i < 10 * DialogFlood::kFlood; ++i, t += 100ms) {
    EXPECT_FALSE(flood.AnsweredUnseen(t)) << "answer " << i;
  }
  EXPECT_FALSE(flood.Flooding());
  // As many as the bound, the first of them just too long ago.
  t += 1s;
  const auto first = t;
  EXPECT_FALSE(flood.AnsweredUnseen(first));
  for (int i = 1; i < DialogFlood::kFlood - 1; ++i) {
    EXPECT_FALSE(flood.AnsweredUnseen(first + 500ms));
  }
  EXPECT_FALSE(flood.AnsweredUnseen(first + DialogFlood::kWithin)) << "the first is a second old";
  // The bound within the second: told once, and it lasts until the next page.
  EXPECT_TRUE(flood.AnsweredUnseen(first + DialogFlood::kWithin)) << "a loop without end";
  EXPECT_TRUE(flood.Flooding());
  EXPECT_FALSE(flood.AnsweredUnseen(first + DialogFlood::kWithin)) << "told only once";
  EXPECT_TRUE(flood.Flooding());
  flood.NewPage();
  EXPECT_FALSE(flood.Flooding()) << "a new page starts afresh";
  for (int i = 0; i < DialogFlood::kFlood - 1; ++i) EXPECT_FALSE(flood.AnsweredUnseen(t));
  EXPECT_TRUE(flood.AnsweredUnseen(t));
}

TEST(QuestionHold, HoldsWhileOpenAndUntilTheProcessAnswersAgain) {
  QuestionHold hold;
  const auto t0 = QuestionHold::Clock::time_point{} + 1h;
  EXPECT_FALSE(hold.Holds(t0));
  hold.Asked();
  EXPECT_TRUE(hold.Holds(t0 + 1h)) << "an open question holds for as long as it is open";
  hold.Answered(t0, /*responsive=*/false);
  EXPECT_TRUE(hold.Holds(t0 + QuestionHold::kAnswerGrace - 1ms));
  EXPECT_FALSE(hold.Holds(t0 + QuestionHold::kAnswerGrace)) << "stuck by its own doing";
  hold.Asked();
  hold.Answered(t0, /*responsive=*/false);
  hold.Responsive();
  EXPECT_FALSE(hold.Holds(t0)) << "answering again ends the hold";
  hold.Asked();
  hold.Answered(t0, /*responsive=*/true);
  EXPECT_FALSE(hold.Holds(t0)) << "a process that never read unresponsive is not held";
  hold.Asked();
  hold.Released();
  EXPECT_FALSE(hold.Holds(t0)) << "a new page or a new process";
  hold.Answered(t0, /*responsive=*/false);
  EXPECT_FALSE(hold.Holds(t0)) << "no question was open";
}

}  // namespace
}  // namespace orvando
