// The pango, fontconfig, HarfBuzz and GObject calls of the renderer (cairo's
// only for the font options pango's fonts take), through pointers looked up
// when the first document or text measurement needs them (printsys/lazy.h).
// Include it after the libraries' own headers, last; a call missing here fails
// to link.
#pragma once

#include "printsys/lazy.h"

// Inside its own expansion a macro's name is not replaced again, so ZM_LAZY still sees the real
// function for both its type and its look-up text. One soname serves all the libraries here
// because dlsym on a handle also searches that library's dependencies.
#define cairo_font_options_create ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_create)
#define cairo_font_options_destroy ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_destroy)
#define cairo_font_options_set_hint_metrics \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_set_hint_metrics)
#define cairo_font_options_set_hint_style \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_set_hint_style)
// Frees the list's links only; items from pango_itemize_with_base_dir each need pango_item_free as
// well.
#define g_list_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, g_list_free)
#define pango_context_set_font_description \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_context_set_font_description)
#define pango_get_log_attrs ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_get_log_attrs)
#define pango_itemize_with_base_dir ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_itemize_with_base_dir)
#define pango_shape_with_flags ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_shape_with_flags)
// Gives back one reference, as owed for contexts and layouts the caller created.
#define g_object_unref ZM_LAZY(ZM_SONAME_PANGOCAIRO, g_object_unref)
#define pango_cairo_context_set_font_options \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_context_set_font_options)
#define pango_cairo_context_set_resolution \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_context_set_resolution)
// The default font map belongs to pango: the caller must not unref it.
#define pango_cairo_font_map_get_default \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_font_map_get_default)
// Returns a reference the caller owns and gives back with pango_font_metrics_unref.
#define pango_context_get_metrics ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_context_get_metrics)
#define pango_context_set_round_glyph_positions \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_context_set_round_glyph_positions)
#define pango_font_description_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_free)
#define pango_font_description_new ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_new)
// Takes device units times PANGO_SCALE, not points: a size of 12 is passed as 12 * 1024 = 12288.
#define pango_font_description_set_absolute_size \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_set_absolute_size)
#define pango_font_description_set_family \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_set_family)
#define pango_font_description_set_style \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_set_style)
#define pango_font_description_set_weight \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_set_weight)
#define pango_font_map_create_context ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_map_create_context)
#define pango_font_metrics_get_approximate_char_width \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_metrics_get_approximate_char_width)
#define pango_font_metrics_get_ascent ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_metrics_get_ascent)
#define pango_font_metrics_get_descent ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_metrics_get_descent)
#define pango_font_metrics_get_height ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_metrics_get_height)
#define pango_font_metrics_unref ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_metrics_unref)
#define pango_glyph_string_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_glyph_string_free)
#define pango_glyph_string_new ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_glyph_string_new)
#define pango_glyph_string_set_size ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_glyph_string_set_size)
// The copy is the caller's own and needs its own pango_item_free.
#define pango_item_copy ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_item_copy)
#define pango_item_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_item_free)
#define pango_layout_get_baseline ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_baseline)
// The context stays the layout's, so it is not unreffed.
#define pango_layout_get_context ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_context)
// The list and its lines belong to the layout; they must be neither changed nor freed.
#define pango_layout_get_lines_readonly \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_lines_readonly)
// The array is the layout's too. It has one entry more than the text has characters, for the
// position after the last.
#define pango_layout_get_log_attrs_readonly \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_log_attrs_readonly)
// Sizes come in pango units, 1024 to a device unit.
#define pango_layout_get_size ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_size)
#define pango_layout_new ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_new)
#define pango_layout_set_font_description \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_set_font_description)
#define pango_layout_set_text ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_set_text)
// The FcPattern getters return a result code and store the value through a pointer, which is
// meaningful only on FcResultMatch.
#define FcPatternGetBool ZM_LAZY(ZM_SONAME_PANGOCAIRO, FcPatternGetBool)
#define FcPatternGetDouble ZM_LAZY(ZM_SONAME_PANGOCAIRO, FcPatternGetDouble)
// The matrix stored is a pointer into the pattern, not a copy to free.
#define FcPatternGetMatrix ZM_LAZY(ZM_SONAME_PANGOCAIRO, FcPatternGetMatrix)
// GLib makes it a macro keeping the argument's type; the function is what is loaded.
#undef g_object_ref
// The plain function takes and returns an untyped pointer, so C++ callers cast the result.
#define g_object_ref ZM_LAZY(ZM_SONAME_PANGOCAIRO, g_object_ref)
// The face remains owned by the font.
#define hb_font_get_face ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_font_get_face)
// The coordinates are the font's own array, with its length stored through the second argument.
#define hb_font_get_var_coords_normalized \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_font_get_var_coords_normalized)
// Returns zero when the font has no glyph for the character.
#define hb_font_get_nominal_glyph ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_font_get_nominal_glyph)
#define pango_fc_font_get_pattern ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_fc_font_get_pattern)
// The HarfBuzz font is owned by the pango font and is not destroyed by the caller.
#define pango_font_get_hb_font ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_get_hb_font)
// The iterator is the caller's and is released with pango_layout_iter_free.
#define pango_layout_get_iter ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_iter)
#define pango_layout_iter_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_iter_free)
#define pango_layout_iter_get_baseline ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_iter_get_baseline)
#define pango_layout_iter_get_run_extents \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_iter_get_run_extents)
// Gives null at the end of each line, so a loop over runs must test for it.
#define pango_layout_iter_get_run_readonly \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_iter_get_run_readonly)
// Returns false once the last run has been passed, which ends such a loop.
#define pango_layout_iter_next_run ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_iter_next_run)
