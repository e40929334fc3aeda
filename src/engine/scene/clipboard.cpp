/*
 * Keeps one process-wide clipboard state: reads go to the installed reader, or to the stored text
 * without one, and writes go to the stored text and then to any writer.
 */
#include "engine/scene/clipboard.h"

#include <utility>

namespace engine {
namespace {

struct State {
  std::string text;
  Clipboard::Reader reader;
  Clipboard::Writer writer;
};

State& S() {
  static State s;
  return s;
}

}  // namespace

std::string Clipboard::GetText() {
  State& s = S();
  return s.reader ? s.reader() : s.text;
}

void Clipboard::SetText(std::string_view text) {
  State& s = S();
  s.text = std::string(text);
  if (s.writer) s.writer(text);
}

void Clipboard::Install(Reader reader, Writer writer) {
  State& s = S();
  s.reader = std::move(reader);
  s.writer = std::move(writer);
}

// Judged by the reader alone; a writer without a reader leaves this false.
bool Clipboard::IsSystem() { return static_cast<bool>(S().reader); }

}  // namespace engine
