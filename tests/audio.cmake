# Sound through SDL's disk audio driver: what the engine mixed is read back
# from the driver's file. No display.
if(SAPLING_WITH_AUDIO)
  set(_audio ${CMAKE_CURRENT_LIST_DIR}/audio)
  # libsndfile encodes the tests' own OGG and FLAC files.
  sapling_add_test(audio_test SOURCES ${_audio}/audio_test.cpp LIBS PkgConfig::SNDFILE
    LABELS audio TIMEOUT 120)
  sapling_add_test(sound_files_test SOURCES ${_audio}/sound_files_test.cpp
    LIBS sapling_internals PkgConfig::SNDFILE LABELS audio TIMEOUT 120)
  sapling_add_test(music_stream_test SOURCES ${_audio}/music_stream_test.cpp
    LIBS sapling_internals LABELS audio TIMEOUT 120)
endif()
