# Outside libraries of the signal-processing helpers, included at the end of
# voice/CMakeLists.txt once the voice targets exist.
#   kissfft          the FFT behind CRealFft; only RealFft.cpp includes it
#   libsamplerate    a reference resampler that the tests measure ours against
find_package(PkgConfig REQUIRED)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
target_link_libraries(voice PRIVATE PkgConfig::KISSFFT)
target_link_libraries(voice_tests PRIVATE PkgConfig::SAMPLERATE)
