// The cairo, pango and GObject calls of the renderer, through pointers looked up
// when the first document or text measurement needs them (printsys/lazy.h).
// Include it after the libraries' own headers, last; a call missing here fails
// to link.
#pragma once

#include "printsys/lazy.h"

#define cairo_create ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_create)
#define cairo_destroy ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_destroy)
#define cairo_font_options_create ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_create)
#define cairo_font_options_destroy ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_destroy)
#define cairo_font_options_set_hint_metrics \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_set_hint_metrics)
#define cairo_font_options_set_hint_style \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_font_options_set_hint_style)
#define cairo_set_scaled_font ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_set_scaled_font)
#define cairo_show_text_glyphs ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_show_text_glyphs)
#define pango_cairo_font_get_scaled_font \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_font_get_scaled_font)
#define cairo_move_to ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_move_to)
#define cairo_paint ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_paint)
#define cairo_pdf_surface_create_for_stream \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_pdf_surface_create_for_stream)
#define cairo_pdf_surface_set_metadata ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_pdf_surface_set_metadata)
#define cairo_pdf_surface_set_size ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_pdf_surface_set_size)
#define cairo_recording_surface_create ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_recording_surface_create)
#define cairo_restore ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_restore)
#define cairo_save ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_save)
#define cairo_set_source_surface ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_set_source_surface)
#define cairo_show_page ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_show_page)
#define cairo_status ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_status)
#define cairo_status_to_string ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_status_to_string)
#define cairo_surface_destroy ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_surface_destroy)
#define cairo_surface_finish ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_surface_finish)
#define cairo_surface_status ZM_LAZY(ZM_SONAME_PANGOCAIRO, cairo_surface_status)
#define g_list_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, g_list_free)
#define pango_cairo_create_context ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_create_context)
#define pango_context_set_font_description \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_context_set_font_description)
#define pango_get_log_attrs ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_get_log_attrs)
#define pango_itemize_with_base_dir ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_itemize_with_base_dir)
#define pango_shape_with_flags ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_shape_with_flags)
#define g_object_unref ZM_LAZY(ZM_SONAME_PANGOCAIRO, g_object_unref)
#define g_utf8_strlen ZM_LAZY(ZM_SONAME_PANGOCAIRO, g_utf8_strlen)
#define pango_cairo_context_set_font_options \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_context_set_font_options)
#define pango_cairo_context_set_resolution \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_context_set_resolution)
#define pango_cairo_create_layout ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_create_layout)
#define pango_cairo_font_map_get_default \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_font_map_get_default)
#define pango_cairo_show_glyph_item ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_show_glyph_item)
#define pango_cairo_show_layout ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_cairo_show_layout)
#define pango_context_get_metrics ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_context_get_metrics)
#define pango_context_set_round_glyph_positions \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_context_set_round_glyph_positions)
#define pango_font_description_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_free)
#define pango_font_description_new ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_font_description_new)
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
#define pango_glyph_string_get_width ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_glyph_string_get_width)
#define pango_glyph_string_new ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_glyph_string_new)
#define pango_glyph_string_set_size ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_glyph_string_set_size)
#define pango_item_copy ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_item_copy)
#define pango_item_free ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_item_free)
#define pango_layout_context_changed ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_context_changed)
#define pango_layout_get_baseline ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_baseline)
#define pango_layout_get_context ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_context)
#define pango_layout_get_lines_readonly \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_lines_readonly)
#define pango_layout_get_log_attrs_readonly \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_log_attrs_readonly)
#define pango_layout_get_size ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_get_size)
#define pango_layout_new ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_new)
#define pango_layout_set_font_description \
  ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_set_font_description)
#define pango_layout_set_text ZM_LAZY(ZM_SONAME_PANGOCAIRO, pango_layout_set_text)
