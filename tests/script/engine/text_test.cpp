// Engine.Font, Engine.TextGenerationSettings and Engine.TextGenerator from a script.

#include <gmock/gmock.h>

#include "engine_fixture.h"

namespace enginelua_test {
namespace {

// Lays text out without a canvas or scene objects: a font and settings go into Populate, and the
// generator then answers for that layout. The checks are Lua asserts, so a failed one raises an
// error inside Run.
class TextTest : public EngineLuaTest {};

TEST_F(TextTest, ScriptsLayTextOutWithAFont) {
  // A font path that does not exist still yields a usable font. Indices count the markup: in
  // "<b>ab</b> c", 3 is a with quad 0, 0 belongs to a tag and gives -1, and 10 is c with quad 2.
  Run(R"(
    local font = Engine.Font.Load("/no/such/font.ttf")
    assert(font.familyName == "DejaVu Sans", font.familyName)
    assert(font:HasCharacter("A") and not font:HasCharacter("\u{4E2D}"))
    local s = Engine.TextGenerationSettings()
    s.font = font
    s.fontSize = 20
    s.rect = Engine.Rect(0, 0, 100, 500)
    local g = Engine.TextGenerator()
    assert(g:Populate("<b>ab</b> c", s))
    assert(g.vertexCount == 12, g.vertexCount)
    assert(g:QuadOf(3) == 0 and g:QuadOf(0) == -1 and g:QuadOf(10) == 2)
    assert(g:GetAdvance(3) > 0)
    assert(g:GetVertexPosition(0).y <= 500)
    local long = "one two three four five six"
    assert(g:GetPreferredWidth(long, s) > 100)
    g:Populate(long, s)
    local wrapped = g.lineCount
    s.horizontalOverflow = Engine.HorizontalWrapMode.Overflow
    g:Populate(long, s)
    assert(wrapped > 1 and g.lineCount == 1, wrapped)
    s.resizeTextForBestFit = true
    s.resizeTextMinSize = 2
    s.resizeTextMaxSize = 60
    s.rect = Engine.Rect(0, 0, 100, 20)
    g:Populate(long, s)
    assert(g.fontSizeUsedForBestFit < 20, g.fontSizeUsedForBestFit)
  )");
}

}  // namespace
}  // namespace enginelua_test
