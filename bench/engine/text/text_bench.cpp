// Layout of a page of mixed markup (2,000 characters, wrapped at 600 px) beside the floor it is
// measured against: one HarfBuzz shaping of the same text with the tags taken out, same font.
// The ratio is printed at the end of the run as a figure (floor 2x).

#include <hb.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/text/text_generator.h"
#include "figures.h"

namespace {

std::string Page() {
  const char* pieces[] = {"The <b>grand</b> prize ",           "<color=#ffcc00>doubles</color> tonight; ",
                          "<size=32>spin</size> the reels ",   "<i>and</i> collect ",
                          "<a href=\"bonus\">free games</a> ", "before <material=1>midnight</material>. "};
  std::string page;
  for (size_t i = 0; engine::text::StripMarkup(page).size() < 2000; ++i) page += pieces[i % 6];
  return page;
}

void BM_PlainShaping(benchmark::State& state) {
  auto font = engine::text::Font::Default();
  std::u32string plain = engine::text::StripMarkup(Page());
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(plain.data()), static_cast<int>(plain.size()), 0,
                        static_cast<int>(plain.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font->hb(), buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buf, nullptr));
  }
  hb_buffer_destroy(buf);
  state.counters["chars"] = static_cast<double>(plain.size());
}
BENCHMARK(BM_PlainShaping);

void BM_MarkupLayout(benchmark::State& state) {
  engine::Log::SetStderrEnabled(false);
  std::string page = Page();
  engine::text::TextSettings s;
  s.fontSize = 24;
  s.rect = {0, 0, 600, 4000};
  engine::text::TextGenerator g;
  for (auto _ : state) {
    g.Populate(page, s);
    benchmark::DoNotOptimize(g.vertices().data());
  }
  state.counters["lines"] = g.lineCount();
}
BENCHMARK(BM_MarkupLayout);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithFigures(argc, argv,
                               {{"layout of 2,000 characters of markup, wrapped, vs plain shaping of the text",
                                 "BM_MarkupLayout", "BM_PlainShaping", 2.0}});
}
