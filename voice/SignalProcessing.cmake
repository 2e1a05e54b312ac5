# Outside libraries of the signal-processing helpers, included at the end of
# voice/CMakeLists.txt once the voice targets exist.
#   kissfft          the FFT behind CRealFft; only RealFft.cpp includes it
#   libsamplerate    a reference resampler that the tests measure ours against
#   speexdsp         its preprocessor: the noise canceller's anchor (tests only)
#   webrtc-audio-processing  its voice detection: the VAD's anchor (tests only)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
target_link_libraries(voice PRIVATE PkgConfig::KISSFFT)
if(ZORV_BUILD_TESTS)
  zorv_test_package(SAMPLERATE samplerate)
  zorv_test_package(TEST_SPEEXDSP speexdsp)
  zorv_test_package(TEST_WEBRTC_AP webrtc-audio-processing)
  target_link_libraries(voice_tests PRIVATE PkgConfig::SAMPLERATE PkgConfig::TEST_SPEEXDSP PkgConfig::TEST_WEBRTC_AP)
endif()
