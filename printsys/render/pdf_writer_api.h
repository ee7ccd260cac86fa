// The HarfBuzz, subsetter and zlib calls of the PDF writer, through pointers
// looked up when the first document needs them (printsys/lazy.h). HarfBuzz
// itself comes with pango; the subsetter and zlib are loaded on their own.
// Include it after the libraries' own headers, last.
#pragma once

#include "printsys/lazy.h"

#define ZM_SONAME_HB_SUBSET "libharfbuzz-subset.so.0"
#define ZM_SONAME_ZLIB "libz.so.1"

#define hb_blob_destroy ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_blob_destroy)
#define hb_blob_get_data ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_blob_get_data)
#define hb_face_destroy ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_face_destroy)
#define hb_face_get_upem ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_face_get_upem)
#define hb_face_reference ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_face_reference)
#define hb_face_reference_blob ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_face_reference_blob)
#define hb_face_reference_table ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_face_reference_table)
#define hb_font_create ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_font_create)
#define hb_font_destroy ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_font_destroy)
#define hb_font_get_glyph_h_advance ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_font_get_glyph_h_advance)
#define hb_ot_name_get_utf8 ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_ot_name_get_utf8)
#define hb_set_add ZM_LAZY(ZM_SONAME_PANGOCAIRO, hb_set_add)
#define hb_subset_input_create_or_fail ZM_LAZY(ZM_SONAME_HB_SUBSET, hb_subset_input_create_or_fail)
#define hb_subset_input_destroy ZM_LAZY(ZM_SONAME_HB_SUBSET, hb_subset_input_destroy)
#define hb_subset_input_glyph_set ZM_LAZY(ZM_SONAME_HB_SUBSET, hb_subset_input_glyph_set)
#define hb_subset_input_set_flags ZM_LAZY(ZM_SONAME_HB_SUBSET, hb_subset_input_set_flags)
#define hb_subset_or_fail ZM_LAZY(ZM_SONAME_HB_SUBSET, hb_subset_or_fail)
#define compress2 ZM_LAZY(ZM_SONAME_ZLIB, compress2)
#define compressBound ZM_LAZY(ZM_SONAME_ZLIB, compressBound)
