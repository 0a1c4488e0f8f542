// The window's capitals under a Turkish locale, as a player there starts
// the launcher: the program's locale comes from its environment when the
// application is made. Qt shapes every text in the language HarfBuzz takes
// from LC_CTYPE the first time it shapes, and keeps for the process, so
// this program sets the environment before anything runs and has a main
// of its own kind: the themed application of every window test.

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvo/window/elements/elements.h"

namespace orvo::window {
namespace {

constexpr const char* turkish = "tr_TR.UTF-8";

// Before main: the test main's QApplication reads it, as the program's does.
const bool turkish_environment = [] {
  ::setenv("LC_ALL", turkish, 1);
  return true;
}();

class TurkishLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(turkish_environment);
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype != nullptr && std::string_view(ctype).starts_with("tr_TR")) return;
    const char* ci = std::getenv("CI");
    const std::string why = std::string("the locale ") + turkish +
                            " is not generated on this machine (scripts/setup generates it); LC_CTYPE is " +
                            (ctype != nullptr ? ctype : "unset");
    if (ci != nullptr && std::string_view(ci) == "true") FAIL() << why;
    GTEST_SKIP() << why;
  }
};

// The glyphs Qt draws for the text in the font, and those the font maps its
// characters to: a local form (the dotted capital I of Turkish) is a glyph
// of its own.
struct Glyphs {
  QList<quint32> drawn;
  QList<quint32> mapped;
  QStringList families;
};

Glyphs glyphs_of(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  Glyphs glyphs;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    glyphs.drawn += run.glyphIndexes();
    glyphs.mapped += run.rawFont().glyphIndexesForString(text);
    glyphs.families << run.rawFont().familyName();
  }
  return glyphs;
}

TEST_F(TurkishLocale, CinzelTextsKeepTheirEnglishCapitals) {
  // The labels that showed "VERİFY & REPAİR", "ORVO İS İNSTALLED İN" and
  // "CONTİNUE", in the faces and sizes of their builders.
  const struct {
    const char* text;
    QFont font;
  } cases[] = {
      {"Verify & repair", cinzel_font(700, 13)},
      {"Orvo is installed in", cinzel_font(400, 12)},
      {"Continue", cinzel_font(700, 16)},
      {"i", cinzel_font(400, 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    const Glyphs glyphs = glyphs_of(text, c.font);
    ASSERT_EQ(glyphs.families, QStringList{QStringLiteral("Cinzel")});
    ASSERT_EQ(glyphs.drawn.size(), text.size());
    EXPECT_EQ(glyphs.drawn, glyphs.mapped);
  }
}

TEST_F(TurkishLocale, ThePlayersLocaleStaysTheProgramsLocale) {
  // Only the shaping language is fixed; the rest of the program still runs
  // in the player's locale.
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), turkish);
  EXPECT_STREQ(std::setlocale(LC_COLLATE, nullptr), turkish);
}

}  // namespace
}  // namespace orvo::window
