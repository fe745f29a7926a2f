// The console listener: which stream each event level reaches, prompts with
// numbered choices answered from standard input, and report lines in a
// chosen code page.
#include <gtest/gtest.h>

#include <unicode/ustream.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIListener.h"
#include "foundation/UnicodeConverter.h"
#include "logalyze/ConsoleUIListener.h"

namespace {

// Standard input, output and error redirected to strings for one test.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldOut = std::cout.rdbuf(m_out.rdbuf());
    m_oldErr = std::cerr.rdbuf(m_err.rdbuf());
    m_oldIn = std::cin.rdbuf(m_in.rdbuf());
  }
  void TearDown() override {
    std::cout.rdbuf(m_oldOut);
    std::cerr.rdbuf(m_oldErr);
    std::cin.rdbuf(m_oldIn);
    std::cin.clear();
  }

  static UIEvent Event(const icu::UnicodeString& text, UIEvent::eLevel level) {
    UIEvent e(text);
    e.SetLevel(level);
    return e;
  }

  std::ostringstream m_out, m_err;
  std::istringstream m_in;
  std::streambuf* m_oldOut = nullptr;
  std::streambuf* m_oldErr = nullptr;
  std::streambuf* m_oldIn = nullptr;
  ConsoleUIListener m_listener;
};

TEST_F(Console, EachLevelReachesItsStream) {
  UIDirector::addListener(&m_listener);
  for (auto [text, level] : {std::pair{u"report line", UIEvent::LEVEL_OUTPUT}, {u"warning", UIEvent::LEVEL_WARNING},
                             {u"error", UIEvent::LEVEL_ERROR}, {u"S0000001.LOG", UIEvent::LEVEL_PROGRESS},
                             {u" more", UIEvent::LEVEL_OUTPUT}}) {
    UIEvent e = Event(text, level);
    UIDirector::fireStatusEvent(e);
  }
  UIDirector::removeListener(&m_listener);
  EXPECT_EQ(m_out.str(), "report line more");
  // One message a line, even though the texts carry no line end.
  EXPECT_EQ(m_err.str(), "warning\nerror\n");
}

TEST_F(Console, PromptShowsNumberedChoicesAndReadsTheAnswer) {
  m_in.str("2\nabc\n1\n");
  UIEvent question(icu::UnicodeString(u"Which one?"));
  for (const char* choice : {"first", "second", "third"}) question.addPrompt(choice);
  EXPECT_EQ(m_listener.prompt(question), 2);
  EXPECT_EQ(m_out.str(), "Which one?\n0 - first\n1 - second\n2 - third\n");
  EXPECT_EQ(m_listener.prompt(question), -1) << "not a number";
  EXPECT_EQ(m_listener.prompt(question), 1) << "the line after a refused answer is read";
  EXPECT_EQ(m_listener.prompt(question), -1) << "end of input";
}

TEST_F(Console, ReportLinesUseTheChosenCodePage) {
  const icu::UnicodeString text(u"caf\u00e9");
  std::ostringstream defaultForm;
  defaultForm << text;

  m_listener.SetCodepage("ISO-8859-1");
  UIEvent line = Event(text, UIEvent::LEVEL_OUTPUT);
  UIEvent warning = Event(text, UIEvent::LEVEL_WARNING);
  m_listener.status(line);
  m_listener.status(warning);
  EXPECT_EQ(m_out.str(), "caf\xe9");
  EXPECT_EQ(m_err.str(), defaultForm.str() + "\n") << "warnings keep the default conversion";

  // Every byte of a code page with zero bytes inside.
  m_out.str("");
  m_listener.SetCodepage("UTF-16BE");
  UIEvent ab = Event(u"AB", UIEvent::LEVEL_OUTPUT);
  m_listener.status(ab);
  EXPECT_EQ(m_out.str(), std::string("\0A\0B", 4));

  m_out.str("");
  m_listener.SetCodepage("NO-SUCH-CODEPAGE");
  m_listener.status(ab);
  EXPECT_EQ(m_out.str(), UnicodeConverter::UNDEFINED_FROM_UNICODE);

  m_out.str("");
  m_listener.SetCodepage(nullptr);
  m_listener.status(ab);
  EXPECT_EQ(m_out.str(), "AB");
}

// Report lines are written from their UTF-8 bytes where the code page
// keeps them; every line reads exactly as the converter or ICU's stream
// conversion writes it, whatever the text holds.
TEST_F(Console, EveryCodePageWritesWhatItsConversionWrites) {
  const icu::UnicodeString texts[] = {
      u"plain ASCII line\n",
      u"caf\u00e9 \u65e5\u672c\n",
      icu::UnicodeString(u"zero ") + icu::UnicodeString(static_cast<char16_t>(0)) + u" inside\n",
      icu::UnicodeString(u"lone ") + icu::UnicodeString(static_cast<char16_t>(0xDC00)) + u"\n",
      u"\U0001F600 beyond the BMP\n",
  };
  for (const char* codepage : {static_cast<const char*>(nullptr), "UTF-8", "ISO-8859-1", "UTF-16BE", "ISO-2022-JP",
                               "ibm-037"}) {
    SCOPED_TRACE(codepage != nullptr ? codepage : "default");
    m_listener.SetCodepage(codepage);
    for (const icu::UnicodeString& text : texts) {
      std::string expected;
      if (codepage != nullptr) {
        UnicodeConverter converter(codepage);
        expected = converter.fromUnicodeString(text);
      } else {
        std::ostringstream stream;
        stream << text;
        expected = stream.str();
      }
      m_out.str("");
      UIEvent line = Event(text, UIEvent::LEVEL_OUTPUT);
      m_listener.status(line);
      EXPECT_EQ(m_out.str(), expected);
    }
  }
}

// A report line whose UTF-8 bytes lie in a buffer of lines, as the
// detailed pass's workers prepare them; with told, saying what its
// composition would have found out about them.
class PreparedEvent : public UIEvent {
 public:
  PreparedEvent(const std::string& bytes, size_t offset, size_t length, bool told)
      : UIEvent(icu::UnicodeString::fromUTF8(bytes.substr(offset, length))), m_view(bytes.data() + offset, length) {
    SetLevel(LEVEL_OUTPUT);
    if (told) m_nKnown = KnownOf(m_message);
  }
  bool PreparedUTF8(std::string_view& out) const override {
    out = m_view;
    return true;
  }
  unsigned PreparedKnown() const override { return m_nKnown; }

 private:
  std::string_view m_view;
  unsigned m_nKnown = 0;
};

// A listener that keeps the text of every event, one at a time.
class Recorder : public UIListener {
 public:
  int prompt(UIEvent&) override { return -1; }
  void status(UIEvent& event) override {
    icu::UnicodeString text;
    event.GetMessage(text);
    texts.emplace_back();
    text.toUTF8String(texts.back());
  }
  std::vector<std::string> texts;
};

// Lines prepared one after another and delivered in a run (with a warning
// and a line that is not prepared among them) read as each delivered alone,
// in every code page, whatever the texts hold, and whether or not the lines
// say what their bytes hold; with a second listener each event reaches
// both, in order.
TEST_F(Console, LinesDeliveredInARunReadAsOneByOne) {
  const icu::UnicodeString texts[] = {
      u"plain ASCII line\n",
      u"caf\u00e9 \u65e5\u672c\n",
      icu::UnicodeString(u"zero ") + icu::UnicodeString(static_cast<char16_t>(0)) + u" inside\n",
      u"\U0001F600 beyond the BMP\n",
      u"last\n",
  };
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> places;
  for (const icu::UnicodeString& text : texts) {
    const size_t at = bytes.size();
    text.toUTF8String(bytes);
    places.emplace_back(at, bytes.size() - at);
  }
  std::vector<std::unique_ptr<UIEvent>> events[2];
  for (bool told : {false, true})
    for (size_t i = 0; i < places.size(); ++i) {
      events[told].push_back(std::make_unique<PreparedEvent>(bytes, places[i].first, places[i].second, told));
      if (i == 1) events[told].push_back(std::make_unique<UIEvent>(Event(u"a warning", UIEvent::LEVEL_WARNING)));
      if (i == 2)
        events[told].push_back(std::make_unique<UIEvent>(Event(u"not prepared\n", UIEvent::LEVEL_OUTPUT)));
    }
  for (const char* codepage : {static_cast<const char*>(nullptr), "UTF-8", "ISO-8859-1", "UTF-16BE", "ibm-037"}) {
    for (bool told : {false, true}) {
      SCOPED_TRACE(codepage != nullptr ? codepage : "default");
      SCOPED_TRACE(told ? "told" : "not told");
      std::vector<UIEvent*> run;
      for (const auto& e : events[told]) run.push_back(e.get());
      m_listener.SetCodepage(codepage);
      m_out.str("");
      m_err.str("");
      // The lines as read one by one, nothing told.
      for (const auto& e : events[false]) m_listener.status(*e);
      const std::string out = m_out.str(), err = m_err.str();
      m_out.str("");
      for (UIEvent* e : run) m_listener.status(*e);
      EXPECT_EQ(m_out.str(), out);
      m_out.str("");
      m_err.str("");
      UIDirector::addListener(&m_listener);
      UIDirector::fireStatusEvents(run.data(), run.size());
      EXPECT_EQ(m_out.str(), out);
      EXPECT_EQ(m_err.str(), err);
      m_out.str("");
      Recorder recorder;
      UIDirector::addListener(&recorder);
      UIDirector::fireStatusEvents(run.data(), run.size());
      UIDirector::removeListener(&recorder);
      UIDirector::removeListener(&m_listener);
      EXPECT_EQ(m_out.str(), out);
      EXPECT_EQ(recorder.texts.size(), run.size());
    }
  }
}

// Standard output's descriptor going to a file for one test, standard
// output's streams left as they are.
class StdoutToFile {
 public:
  StdoutToFile() {
    std::cout.flush();
    std::fflush(stdout);
    m_path = ::testing::TempDir() + "console_held_out.txt";
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    m_saved = ::dup(STDOUT_FILENO);
    ::dup2(m_fd, STDOUT_FILENO);
  }
  ~StdoutToFile() { Restore(); }
  // What reached the file, with standard output back in place.
  std::string Restore() {
    if (m_saved >= 0) {
      std::cout.flush();
      std::fflush(stdout);
      ::dup2(m_saved, STDOUT_FILENO);
      ::close(m_saved);
      ::close(m_fd);
      m_saved = -1;
    }
    std::ifstream in(m_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_path;
  int m_fd = -1;
  int m_saved = -1;
};

TEST(ConsoleHeld, HeldRunsReachStandardOutputInTheirPlace) {
  // Operations' lines in buffers of their own (more than are held at once),
  // and between them lines written at once and a line of another kind.
  const int kOperations = 700;
  std::vector<std::string> buffers(kOperations);
  std::vector<std::vector<std::unique_ptr<UIEvent>>> runs(kOperations);
  std::string expected;
  for (int k = 0; k < kOperations; ++k) {
    buffers[k] = "op " + std::to_string(k) + " first line\n" + std::string(static_cast<size_t>(k % 97), 'x') + "\n";
    const size_t split = buffers[k].find('\n') + 1;
    runs[k].push_back(std::make_unique<PreparedEvent>(buffers[k], 0, split, k % 2 == 0));
    runs[k].push_back(std::make_unique<PreparedEvent>(buffers[k], split, buffers[k].size() - split, k % 2 == 0));
  }
  ConsoleUIListener listener;
  UIDirector::addListener(&listener);
  std::string out;
  {
    StdoutToFile redirect;
    UIDirector::holdRuns(true);
    for (int k = 0; k < kOperations; ++k) {
      std::vector<UIEvent*> run = {runs[k][0].get(), runs[k][1].get()};
      UIDirector::fireStatusEvents(run.data(), run.size());
      expected += buffers[k];
      if (k % 50 == 7) {
        UIEvent plain(icu::UnicodeString(u"not prepared ") + icu::UnicodeString(std::to_string(k).c_str()) + u"\n");
        plain.SetLevel(UIEvent::LEVEL_OUTPUT);
        UIDirector::fireStatusEvent(plain);
        expected += "not prepared " + std::to_string(k) + "\n";
      }
      if (k % 100 == 99) UIDirector::flushRuns();
    }
    UIDirector::holdRuns(false);
    out = redirect.Restore();
  }
  UIDirector::removeListener(&listener);
  EXPECT_EQ(out, expected);
}

}  // namespace
