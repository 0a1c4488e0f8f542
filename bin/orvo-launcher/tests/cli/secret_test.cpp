/*
 * Tests read_secret, which takes a secret from the variable the SecretSource names, or else reads
 * one line from the context's stdin after writing a prompt to stderr. The fixture fills a pipe
 * with the input and closes it, so a read meets the end of input right after that text. Its
 * environment answers only for SECRET. The cases cover which source wins, which line ends are
 * stripped, reads of one line at a time, an empty input, a line that is not UTF-8 and a descriptor
 * that cannot be read.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "orvo/app/cli/cli.h"

namespace orvo::app {
namespace {

// The variable name, the prompt word ("password: ") and the word used in the error ("no secret
// given: set SECRET ...").
constexpr SecretSource secret_source{"SECRET", "password", "secret"};

// A context whose stdin is a pipe holding `input` (then closed) and whose
// stderr is collected.
class SecretFixture {
 public:
  // The whole input is written and the write end is closed before any read. Failures abort because
  // a constructor cannot use ASSERT.
  SecretFixture(std::optional<std::string> env_value, const std::string& input) : env_value_(std::move(env_value)) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    ::close(fds[1]);
    read_fd_ = fds[0];
    context_.env = [this](std::string_view name) -> std::optional<std::string> {
      if (name != "SECRET") return std::nullopt;
      return env_value_;
    };
    context_.stdin_fd = read_fd_;
    context_.write_err = [this](std::string_view text) { err_ += text; };
    context_.write_out = [](std::string_view) {};
  }
  ~SecretFixture() { ::close(read_fd_); }

  std::expected<std::string, launcher::IoError> read() { return read_secret(secret_source, context_); }
  const std::string& err() const { return err_; }

 private:
  std::optional<std::string> env_value_;
  int read_fd_ = -1;
  CliContext context_;
  std::string err_;
};

struct SecretCase {
  std::optional<std::string> env;
  std::string input;
  std::string secret;
  bool prompts;
};

TEST(ReadSecret, TakesTheVariableElseOneLineOfInput) {
  // A variable that is set, even to an empty value, is taken with no prompt. In the third case the
  // variable's value is not taken and the typed line is used. Trailing "\n", "\r\n" and "\r\r\n"
  // are removed, while spaces and tabs are kept. A last line with no line end counts whole.
  const std::vector<SecretCase> cases = {
      {"env pw", "typed\n", "env pw", false},
      {"", "typed\n", "", false},
      {"\xff", "typed\n", "typed", true},
      {std::nullopt, "pw  \r\n", "pw  ", true},
      {std::nullopt, " pw\t\r\r\n", " pw\t", true},
      {std::nullopt, "\r\n\r\n", "", true},
      {std::nullopt, "\n", "", true},
      {std::nullopt, "no line end", "no line end", true},
  };
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    SecretFixture fixture(c.env, c.input);
    const auto secret = fixture.read();
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(*secret, c.secret);
    // The answer was not shown, so the prompt's line is ended for it.
    EXPECT_EQ(fixture.err(), c.prompts ? "password: \n" : "");
  }
}

// Each call takes only one line from the pipe. After the third line the pipe is at its end, so the
// fourth call fails.
TEST(ReadSecret, ReadsOnlyItsOwnLine) {
  SecretFixture fixture(std::nullopt, "first\nsecond\n\n");
  EXPECT_EQ(fixture.read(), "first");
  EXPECT_EQ(fixture.read(), "second");
  EXPECT_EQ(fixture.read(), "");
  EXPECT_FALSE(fixture.read().has_value());
}

TEST(ReadSecret, TheEndOfInputBeforeAnyByteIsAnError) {
  SecretFixture fixture(std::nullopt, "");
  const auto secret = fixture.read();
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error().text, "no secret given: set SECRET or type it at the prompt");
  EXPECT_EQ(fixture.err(), "password: \n");
}

TEST(ReadSecret, ALineThatIsNotUtf8IsAnIoError) {
  SecretFixture fixture(std::nullopt, "p\xe9w\n");
  const auto secret = fixture.read();
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error().text, "stream did not contain valid UTF-8");
}

TEST(ReadSecret, AReadErrorIsTheSystemsText) {
  CliContext context;
  context.env = [](std::string_view) { return std::nullopt; };
  context.write_err = [](std::string_view) {};
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Reading a write-only end fails with EBADF, and its system text is the error.
  context.stdin_fd = fds[1];  // a write-only end cannot be read
  const auto secret = read_secret(secret_source, context);
  ::close(fds[1]);
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error().text, "Bad file descriptor");
}

}  // namespace
}  // namespace orvo::app
