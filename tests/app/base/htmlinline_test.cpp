// HTML inlining through the resource system, and the 2D ray meeting.
#include <gtest/gtest.h>

#include "gameengine/app/base/htmlinline.h"
#include "support/templocation.h"

namespace htmlinline_test {

// Puts small text files where the resource system can find them, then runs the inliners on a page
// held in a String that is rewritten in place. Files are written under bare names, while pages may
// refer to them through a folder such as scripts/ or css/.
class HtmlInlineTest : public TempLocationTest {
protected:
    // Copies the bytes as they are, with no terminating zero, so the line ends under test reach
    // the inliner unchanged.
    void Write(const std::string& name, const std::string& text) {
        WriteResource(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

TEST_F(HtmlInlineTest, TwoReferencesToOneScriptAreReplacedInOnePass) {
    // The mixed line ends at the end are all dropped from the inlined text; the single newline
    // before it comes from the inliner.
    Write("menu.js", "var menu = 1;\r\n\n");
    String html(
        "<p><script type=\"text/javascript\" src=\"scripts/menu.js\"></script>"
        "<script type=\"text/javascript\" src=\"scripts/menu.js\"></script></p>");
    HtmlInlineScripts(html);
    EXPECT_EQ(html, String("<p><script type=\"text/javascript\">\nvar menu = 1;</script>"
                           "<script type=\"text/javascript\">\nvar menu = 1;</script></p>"));
}

TEST_F(HtmlInlineTest, MissingFilesAndOtherElementFormsAreSkipped) {
    Write("b.js", "b();");
    // The element that can be replaced stands last, so the test fails if a missing file or an
    // attribute after src ends the search early.
    const char* kDocument =
        "<script type=\"text/javascript\" src=\"missing.js\"></script>"
        "<script type=\"text/javascript\" src=\"b.js\" defer></script>"
        "<script type=\"text/javascript\" src=\"b.js\"></script>";
    String html(kDocument);
    HtmlInlineScripts(html);  // ends, although the first two stay
    EXPECT_EQ(html, String("<script type=\"text/javascript\" src=\"missing.js\"></script>"
                           "<script type=\"text/javascript\" src=\"b.js\" defer></script>"
                           "<script type=\"text/javascript\">\nb();</script>"));
}

TEST_F(HtmlInlineTest, AScriptNamingItselfIsInlinedOnce) {
    // The file has no closing tag: the one the inliner appends completes an element identical to
    // the one replaced, so a search resuming at the inserted text would match forever.
    Write("self.js", "<script type=\"text/javascript\" src=\"self.js\">");
    String html("<script type=\"text/javascript\" src=\"self.js\"></script>");
    HtmlInlineScripts(html);
    EXPECT_EQ(html, String("<script type=\"text/javascript\">\n<script type=\"text/javascript\" "
                           "src=\"self.js\"></script>"));
}

TEST_F(HtmlInlineTest, InsertedTextIsNeverSearchedAgain) {
    // Each copy of the file names the file twice: searching inserted text
    // would double the page with every round.
    Write("grow.css",
          "<link rel=\"stylesheet\" href=\"grow.css\">x<link rel=\"stylesheet\" href=\"grow.css\">");
    String html("<link rel=\"stylesheet\" href=\"grow.css\"><link rel=\"stylesheet\" href=\"grow.css\">");
    HtmlInlineStylesheets(html);
    // The space before the first > stays even when no attributes follow href.
    const String once(
        "<STYLE type=\"text/css\" >\n<link rel=\"stylesheet\" href=\"grow.css\">x<link rel=\"stylesheet\" "
        "href=\"grow.css\"></STYLE>\n");
    String twice(once);
    twice.append(once);
    EXPECT_EQ(html, twice);
}

TEST_F(HtmlInlineTest, StylesheetsKeepFurtherLinkAttributes) {
    Write("site.css", "body { color: black; }\n");
    String html(
        "<head><link rel=\"stylesheet\" href=\"css/site.css\" media=\"screen\"></head>"
        "<link rel=\"stylesheet\" href=\"gone.css\">");
    HtmlInlineStylesheets(html);
    // What follows href is carried over with its own leading space, hence two spaces before media.
    // The link to the absent file stays whole.
    EXPECT_EQ(html,
              String("<head><STYLE type=\"text/css\"  media=\"screen\">\nbody { color: black; }</STYLE>\n"
                     "</head><link rel=\"stylesheet\" href=\"gone.css\">"));
}

TEST(IntersectRays2DTest, MeetingsBehindAnOriginAndParallelRays) {
    // The rays are a + t*d and b + u*e, and they meet only where t and u are both at least 0. In
    // the first row t = 1 and u = 1 give (1, 0); in the third u would be -1.
    struct Case {
        Vector2 a, d, b, e;
        bool meets;
        Vector2 point;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {1, -1}, {0, 1}, true, {1, 0}}, {{0, 0}, {0, 1}, {1, 1}, {-1, 0}, true, {0, 1}},
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}, false, {}},     // behind b's origin: u < 0
        {{0, 0}, {-1, 0}, {1, -1}, {0, 1}, false, {}},   // behind a's origin: t < 0
        {{0, 0}, {1, 1}, {0, 1}, {2, 2}, false, {}},     // parallel
        {{0, 0}, {1, 0}, {0, 0}, {0, 1}, true, {0, 0}},  // at both origins
    };
    for (const Case& c : cases) {
        // No row expects (-7, -7), so a hit reported without writing the point fails below.
        Vector2 point(-7, -7);
        EXPECT_EQ(IntersectRays2D(c.a, c.d, c.b, c.e, &point), c.meets);
        // On a miss the content of point is left unchecked.
        if (c.meets) {
            EXPECT_NEAR(point.x, c.point.x, 1e-5f);
            EXPECT_NEAR(point.y, c.point.y, 1e-5f);
        }
    }
}

}  // namespace htmlinline_test
