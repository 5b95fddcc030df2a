#pragma once

// The whole public API in one include, for games built on Sapling. Every
// header it pulls in stays includable on its own, e.g. "sapling/node/node.hpp".

// Values, errors and logging.
#include "sapling/core/error.hpp"
#include "sapling/core/format.hpp"
#include "sapling/core/frame_delta.hpp"
#include "sapling/core/log.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"

// The contracts the scene draws and reads input through.
#include "sapling/input/gamepads.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/input/mouse.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/rendering/centered_camera2d.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/rendering/texture2d.hpp"

// The scene tree.
#include "sapling/actions/action_map.hpp"
#include "sapling/node/animated_sprite2d.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/inode.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"

// Text: fonts, measuring and layout.
#include "sapling/text/font.hpp"

// The SDL2 backend: window and renderer, textures, keyboard, mouse and scancodes.
#include "sapling/sdl/event_fanout.hpp"
#include "sapling/sdl/event_handler.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/gamepads.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/mouse.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "sapling/sdl/texture_cache.hpp"

// The frame: its five steps in their one right order, the loop around it,
// frame time and pacing.
#include "sapling/frame_loop.hpp"
#include "sapling/frame_time.hpp"
#include "sapling/game_loop.hpp"
