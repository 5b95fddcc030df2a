# Sound: the mixer's arithmetic and the loader's bounds as pure units, and the
# engine through SDL's disk audio driver (what it mixed is read back from the
# driver's file). No display.
if(SAPLING_WITH_AUDIO)
  set(_audio ${CMAKE_CURRENT_LIST_DIR}/audio)
  # libsndfile encodes the tests' own OGG and FLAC files.
  sapling_add_test(audio_test
    SOURCES ${_audio}/engine_test.cpp ${_audio}/follow_test.cpp ${_audio}/mixer_test.cpp
            ${_audio}/sound_check_test.cpp ${_audio}/sound_load_test.cpp
    LIBS sapling_internals PkgConfig::SNDFILE LABELS audio TIMEOUT 120)
  # The SDL backend's device and music decoder, built only with sound.
  set(_sdl_audio ${CMAKE_CURRENT_LIST_DIR}/sdl)
  sapling_add_test(sdl_audio_test
    SOURCES ${_sdl_audio}/audio_test.cpp ${_sdl_audio}/music_stream_test.cpp
    LIBS sapling_internals LABELS audio TIMEOUT 120)
endif()
