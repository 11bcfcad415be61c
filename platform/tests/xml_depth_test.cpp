/*
 * Checks platform::XmlElementDepth, which gives the deepest element nesting of a text without
 * needing it to be well formed. Comments, CDATA, processing instructions and quoted values must
 * not count as tags, and the count stops one past the given limit.
 */
#include "platform/xml_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Nested(std::size_t levels, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// Depth is the highest level reached, not the level at the end: "<a><b><c" gives 3 though nothing
// closes. Stray closing tags do not push the level below zero, so the "<a><b/></a>" after two of
// them still gives 2.
TEST(XmlDepth, CountsElementNestingAsAParserEntersIt) {
  const struct {
    const char* name;
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"empty", "", 0},
      {"text only", "just text > here", 0},
      {"one element", "<a/>", 1},
      {"siblings", "<r><a/><b></b><c x='1'/></r>", 2},
      {"model-like", "<?xml version=\"1.0\"?>\n<Model><Group_A priority=\"1\"><Motion_Format value=\"H264\"/>"
                     "<DLL_MotionVisualizer value=\"X\"><param name=\"n\" value=\"v\"/></DLL_MotionVisualizer>"
                     "</Group_A></Model>", 4},
      {"markup that hides tags", "<r><!-- <a><b> --><![CDATA[<a><b>]]><?pi <a> ?></r>", 1},
      {"doctype with subset", "<!DOCTYPE r [ <!ELEMENT r ANY> ]><r><a/></r>", 2},
      {"quoted brackets", "<r v=\"/>\" w='<a>'><a/></r>", 2},
      {"self-closing after quote", "<r v=\"x/\"><a/></r>", 2},
      {"unfinished tags count", "<a><b><c", 3},
      {"stray closing tags", "</x></y><a><b/></a>", 2},
      // A "<!" that is no document type ends at its first '>': what follows is parsed.
      {"other declaration", "<r><!x [ ><a><b/></a> ]></r>", 3},
  };
  // The limit of 100 lies above every expected depth, so it never cuts a result short here.
  for (const auto& c : cases) EXPECT_EQ(platform::XmlElementDepth(c.text, 100), c.depth) << c.name;
}

TEST(XmlDepth, StopsPastTheLimit) {
  const std::string deep = Nested(60000, "<a>", "</a>");
  // With 60000 levels and a limit of 64 the answer is 65, which tells the caller only that the
  // limit was passed.
  EXPECT_EQ(platform::XmlElementDepth(deep, 64), 65u);
  EXPECT_EQ(platform::XmlElementDepth(Nested(64, "<Group_x>", "</Group_x>"), 64), 64u);
  EXPECT_EQ(platform::XmlElementDepth(Nested(65, "<Group_x>", "</Group_x>"), 64), 65u);
  // Depth is nesting, not count: many siblings stay shallow.
  std::string wide = "<r>";
  for (int i = 0; i < 100000; ++i) wide += "<Motion_Fps value=\"1\"/>";
  wide += "</r>";
  EXPECT_EQ(platform::XmlElementDepth(wide, 64), 2u);
}

}  // namespace
