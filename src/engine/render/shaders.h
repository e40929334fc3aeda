#pragma once
// The built-in shaders, found by a material's shader name. Each is a way of drawing a vertex
// stream with SDL's geometry call:
//   default   texture (first UV set) times vertex colour, alpha blended;
//   additive  the same, added onto what is behind;
//   emoji     like default, but triangles whose second UV set is not zero sample the
//             material's "_EmojiTex" at that set instead (icons inside a text mesh);
//   shine     like default, then a band across the first UV set added on top: centre
//             "_ShineLocation" (0..1, default 0.5), "_ShineWidth" (default 0.2), slant
//             "_ShineSlant" (default 0.5: u + slant * v is constant along the band), colour
//             "_ShineColor" (default white) — an animated float moves the band.
// A material's "_Color" (default white) multiplies the vertex colours of every shader.

#include <string_view>

namespace engine {
class Material;
}

namespace engine::render {

enum class ShaderKind { Default, Additive, Emoji, Shine };

// The shader of a name: "UI/Default", "Sprites/Default" and "" are the default; "UI/Additive",
// "UI/Emoji" and "UI/Shine" the others; otherwise a name containing "Additive", "Emoji" or
// "Shine" (any case) picks that one, and anything else is drawn with the default (logged once
// per name).
[[nodiscard]] ShaderKind FindShader(std::string_view name);
[[nodiscard]] ShaderKind ShaderOf(const Material* material);

}  // namespace engine::render
