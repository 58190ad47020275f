# The fuzz targets, one fuzz/<name>.cpp each: built for libFuzzer by
# fuzz/CMakeLists.txt and replayed from their corpora by the tests.
set(FUZZ_TARGETS
  fuzz_encoders
  fuzz_format
  fuzz_jpeg
  fuzz_path_file
  fuzz_png
  fuzz_pnm
  fuzz_project_text
  fuzz_raster
  fuzz_records
  fuzz_tiff)
